#include "server/request_log.h"

#include <unistd.h>

#include <cerrno>

namespace ringshot::server {
namespace {
constexpr std::size_t kBlock = 64 * 1024;
constexpr auto kEvery = std::chrono::milliseconds(50);
}  // namespace

RequestLog::RequestLog() {
  m_flusher = std::thread([this] {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
      m_wake.wait_for(lock, kEvery, [this] { return m_stop; });
      std::string block;
      block.swap(m_pending);
      lock.unlock();
      Write(block);
      lock.lock();
    }
  });
}

RequestLog::~RequestLog() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_flusher.join();
  Flush();
}

void RequestLog::Add(const std::string& method, const std::string& path, int status, std::int64_t micros) {
  std::string line;
  line.reserve(48 + path.size());
  auto printable = [&](const std::string& text, std::size_t max) {
    for (std::size_t i = 0; i < text.size() && i < max; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      line += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
    }
    if (text.size() > max) line += "...";
  };
  printable(method.empty() ? "-" : method, 16);
  line += ' ';
  printable(path.empty() ? "-" : path, 256);
  line += ' ' + std::to_string(status) + ' ' + std::to_string(micros) + "us\n";
  std::string full;
  {
    std::lock_guard lock(m_mutex);
    m_pending += line;
    if (m_pending.size() >= kBlock) full.swap(m_pending);
  }
  if (!full.empty()) Write(full);
}

void RequestLog::Flush() {
  std::string block;
  {
    std::lock_guard lock(m_mutex);
    block.swap(m_pending);
  }
  Write(block);
}

void RequestLog::Write(const std::string& block) {
  std::lock_guard lock(m_writeMutex);
  std::size_t done = 0;
  while (done < block.size()) {
    ssize_t n = ::write(2, block.data() + done, block.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // standard error is gone: the lines are dropped, the server goes on
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace ringshot::server
