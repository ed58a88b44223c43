#pragma once
// The one line per request on standard error. A request only appends its line to a bounded
// block in memory; one writer thread takes the block (when it fills, and at least every 50 ms)
// and writes it. Standard error that stops taking lines (a paused terminal, a stalled log
// shipper) never holds a request up: once the block is full, lines are dropped and counted.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace ringshot::server {

class RequestLog {
 public:
  explicit RequestLog(int fd = 2, std::size_t maxPending = 1u << 20);
  ~RequestLog();  // writes what is gathered, for a bounded time
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  // Dropped lines are counted in `*dropped` from now on (set before the first line).
  void CountDropsIn(std::atomic<std::uint64_t>* dropped) { m_dropped = dropped; }

  // "METHOD PATH STATUS <n>us": only the method and path, never a header, body or query;
  // control characters become '?'.
  void Add(const std::string& method, const std::string& path, int status, std::int64_t micros);
  // A line of the server's own, same rules.
  void Note(const std::string& text);
  // Writes what is gathered, giving up after `within` when the file does not take it.
  void Flush(std::chrono::milliseconds within = std::chrono::milliseconds(1000));

 private:
  void Append(const std::string& line);
  // Writes `block`, waiting for the file without blocking in write(2); false when it gave up
  // (stopping, or past `deadline`).
  bool Write(const std::string& block, std::chrono::steady_clock::time_point deadline);

  const int m_fd;
  const std::size_t m_maxPending;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::string m_pending;
  std::atomic<bool> m_stop{false};
  std::atomic<std::uint64_t>* m_dropped = nullptr;
  std::mutex m_writeMutex;  // blocks reach the file whole and in order
  std::thread m_flusher;
};

}  // namespace ringshot::server
