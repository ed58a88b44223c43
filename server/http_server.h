#pragma once
// HTTP/1.1 with keep-alive on Boost.Beast: one io_context per thread, each connection on one of
// them, requests of one connection answered in order. A stop (SIGTERM, SIGINT) closes the
// listener and idle connections at once, lets the requests in flight finish for a bounded time,
// then ends the threads.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "server/router.h"

namespace ringshot::server {

struct HttpSettings {
  std::size_t threads = 1;
  std::size_t bodyLimit = 256 * 1024;
  std::chrono::seconds idleTimeout{60};       // a connection with no request in that time ends
  std::chrono::milliseconds drainTimeout{5000};  // how long a stop waits for requests in flight
};

class HttpServer {
 public:
  explicit HttpServer(HttpSettings settings);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the address ("127.0.0.1", "0.0.0.0", "::1"); false with *error when it cannot.
  bool Listen(const std::string& address, unsigned short port, std::string* error);
  unsigned short Port() const;
  // Serves until SIGTERM or SIGINT (or Stop()), then drains; true when every request in flight
  // finished within the drain time.
  bool Run(Router& router);
  // Asks Run() to stop, from any thread.
  void Stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ringshot::server
