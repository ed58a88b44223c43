/*
 * Gathers log lines in one string under a mutex and writes them to a file descriptor from a
 * background thread, so Add and Note do not wait for the file. Both format a line for Append,
 * which drops it when the string has no room; the thread swaps the string out and hands it to
 * Write. Flush makes the same swap on its caller's thread, with a deadline. Write holds a second
 * mutex for the whole block, so lines can still be gathered during a slow write.
 */
#include "server/request_log.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace ringshot::server {
namespace {
constexpr std::size_t kBlock = 64 * 1024;
constexpr auto kEvery = std::chrono::milliseconds(50);
// At most this much per write(2), and only once poll(2) says the file takes more: a pipe with
// room for a page takes it whole, so the writer never sleeps inside write(2) where a stop
// cannot reach it.
constexpr std::size_t kPiece = 4096;
using Clock = std::chrono::steady_clock;

void Printable(std::string& line, const std::string& text, std::size_t max) {
  for (std::size_t i = 0; i < text.size() && i < max; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A newline becomes '?' as well, so one call stays one line and the drop count can go by '\n'.
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text.
    line += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  if (text.size() > max) line += "...";
}
}  // namespace

// A bound below kBlock is raised to it, or the wake on a full block could never fire.
RequestLog::RequestLog(int fd, std::size_t maxPending)
    : m_fd(fd), m_maxPending(std::max(maxPending, kBlock)) {
  m_flusher = std::thread([this] {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
      m_wake.wait_for(lock, kEvery, [this] { return m_stop || m_pending.size() >= kBlock; });
      if (m_pending.empty()) continue;
      std::string block;
      block.swap(m_pending);
      lock.unlock();
      Write(block, Clock::time_point::max());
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
  // Joined before the last Flush, so a block the thread has already taken is written or counted
  // ahead of the newer lines.
  m_flusher.join();
  Flush();
}

void RequestLog::Add(const std::string& method, const std::string& path, int status,
                     std::int64_t micros) {
  std::string line;
  line.reserve(48 + path.size());
  Printable(line, method.empty() ? "-" : method, 16);
  line += ' ';
  Printable(line, path.empty() ? "-" : path, 256);
  line += ' ' + std::to_string(status) + ' ' + std::to_string(micros) + "us\n";
  Append(line);
}

void RequestLog::Note(const std::string& text) {
  std::string line = "ringshot-server: ";
  Printable(line, text, 512);
  line += '\n';
  Append(line);
}

void RequestLog::Append(const std::string& line) {
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_pending.size() + line.size() > m_maxPending) {
      if (m_dropped) m_dropped->fetch_add(1, std::memory_order_relaxed);
      return;
    }
    // Only the line that crosses kBlock wakes the thread; those after it need no further notice.
    const bool wasShort = m_pending.size() < kBlock;
    m_pending += line;
    wake = wasShort && m_pending.size() >= kBlock;
  }
  if (wake) m_wake.notify_one();
}

void RequestLog::Flush(std::chrono::milliseconds within) {
  std::string block;
  {
    std::lock_guard lock(m_mutex);
    block.swap(m_pending);
  }
  Write(block, Clock::now() + within);
}

bool RequestLog::Write(const std::string& block, Clock::time_point deadline) {
  std::lock_guard lock(m_writeMutex);
  std::size_t done = 0;
  // What is not written is dropped and counted; the server goes on.
  auto giveUp = [&] {
    if (m_dropped) {
      // Counts from the first unwritten byte: if three lines stop midway through the second, two
      // are counted, the cut one included.
      m_dropped->fetch_add(static_cast<std::uint64_t>(
                               std::count(block.begin() + static_cast<std::ptrdiff_t>(done),
                                          block.end(), '\n')),
                           std::memory_order_relaxed);
    }
    return false;
  };
  while (done < block.size()) {
    pollfd p{m_fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, 100);
    if (ready < 0 && errno != EINTR) return giveUp();
    // Timed out or interrupted. The thread's own writes have no deadline and end on m_stop; the
    // destructor's Flush runs with m_stop already set, so it goes by its deadline alone.
    if (ready <= 0) {
      // A stop gives up on a file that takes nothing.
      if ((m_stop && deadline == Clock::time_point::max()) || Clock::now() >= deadline)
        return giveUp();
      continue;
    }
    if (p.revents & (POLLERR | POLLNVAL)) return giveUp();
    ssize_t n = ::write(m_fd, block.data() + done, std::min(kPiece, block.size() - done));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return giveUp();  // standard error is gone
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace ringshot::server
