/*
 * Gives HTTP client code a real peer whose replies the test decides. The constructor opens a port
 * and starts a thread, which accepts a client, reads its requests in turn, passes each to the
 * handler and sends the reply back, until the client leaves or the destructor raises the stop
 * flag. The handler runs on that thread, so whatever it captures must outlive the server and be
 * guarded if the test touches it meanwhile. Check Ok() before using Url().
 */
#pragma once
// A loopback HTTP/1.1 server that answers each request with what the test's function says, on
// one connection at a time, keeping it open between requests (keep-alive). Stopped and joined
// when the test is done.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace ringshot::testing {

class CannedServer {
 public:
  // `headers` starts with the request line and stops before the blank line.
  struct Seen {
    std::string method, target, headers, body;
  };
  struct Reply {
    int status = 200;
    std::string body = "{}";
  };
  using Handler = std::function<Reply(const Seen&)>;

  explicit CannedServer(Handler handler) : m_handler(std::move(handler)) {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in `addr` is 0, so the system picks a free one and getsockname reads it back. On
    // failure m_port stays 0 and no thread starts.
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_socket, 8) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~CannedServer() {
    // Stop, join, then close: the thread polls m_socket until it ends, which takes up to 20 ms
    // when idle.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_socket >= 0) ::close(m_socket);
  }
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  bool Ok() const { return m_port != 0; }
  std::string Url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  // Counts connections, not requests: two requests over one kept-open connection give 1.
  int Connections() const { return m_connections; }

 private:
  // Waits for `fd` to be readable, checking the stop flag every 20 ms.
  bool Readable(int fd) {
    while (!m_stop) {
      pollfd p{fd, POLLIN, 0};
      int n = ::poll(&p, 1, 20);
      if (n > 0) return true;
      if (n < 0) return false;
    }
    return false;
  }

  void Serve() {
    while (Readable(m_socket)) {
      int client = ::accept(m_socket, nullptr, nullptr);
      if (client < 0) continue;
      ++m_connections;
      Talk(client);
      ::close(client);
    }
  }

  void Talk(int client) {
    // Kept across requests, because one recv may also bring the start of the next request.
    std::string in;
    char buffer[4096];
    while (true) {
      std::size_t end = in.find("\r\n\r\n");
      while (end == std::string::npos) {
        if (!Readable(client)) return;
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        in.append(buffer, static_cast<std::size_t>(n));
        end = in.find("\r\n\r\n");
      }
      Seen seen;
      seen.headers = in.substr(0, end);
      // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving "GET" and the two characters "/a".
      std::size_t sp1 = seen.headers.find(' ');
      std::size_t sp2 = seen.headers.find(' ', sp1 + 1);
      seen.method = seen.headers.substr(0, sp1);
      seen.target = seen.headers.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t length = 0;
      for (const char* key : {"Content-Length: ", "content-length: "})
        if (auto at = seen.headers.find(key); at != std::string::npos)
          length = std::strtoul(seen.headers.c_str() + at + std::string(key).size(), nullptr, 10);
      // The 4 is the blank line's "\r\n\r\n"; with `end` 50 and a 10-byte body, 64 bytes are
      // needed.
      while (in.size() < end + 4 + length) {
        if (!Readable(client)) return;
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        in.append(buffer, static_cast<std::size_t>(n));
      }
      seen.body = in.substr(end + 4, length);
      in.erase(0, end + 4 + length);
      Reply reply = m_handler(seen);
      // Content-Length tells the client where the reply ends, since the connection stays open.
      std::string out = "HTTP/1.1 " + std::to_string(reply.status) +
                        " Canned\r\nContent-Type: application/json\r\n" +
                        "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n" +
                        reply.body;
      // Without MSG_NOSIGNAL, a client that has hung up would raise SIGPIPE and end the test
      // process.
      if (::send(client, out.data(), out.size(), MSG_NOSIGNAL) < 0) return;
    }
  }

  Handler m_handler;
  int m_socket = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::thread m_thread;
};

// A loopback port nothing listens on: taken, then given back.
inline int ClosedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(s);
  return ntohs(addr.sin_port);
}

}  // namespace ringshot::testing
