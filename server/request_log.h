#pragma once
// The one line per request on standard error. Lines are gathered and written a block at a time
// (when a block fills, and at least every 50 ms by a flusher thread), so a busy server makes a
// few writes a second instead of one per request from every thread at once.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace ringshot::server {

class RequestLog {
 public:
  RequestLog();
  ~RequestLog();  // writes what is gathered
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // "METHOD PATH STATUS <n>us": only the method and path, never a header, body or query;
  // control characters become '?'.
  void Add(const std::string& method, const std::string& path, int status, std::int64_t micros);
  void Flush();

 private:
  void Write(const std::string& block);

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::string m_pending;
  bool m_stop = false;
  std::mutex m_writeMutex;  // blocks reach the file whole and in order
  std::thread m_flusher;
};

}  // namespace ringshot::server
