#pragma once
// HTTP/1.1 with keep-alive on Boost.Beast: one io_context per network thread, each connection on
// one of them, requests of one connection answered in order. A route's store calls run on the
// loop that read the request while the store answers quickly; once a call is held up (a lock
// held elsewhere, a stalled disk) they go to a pool of workers behind a bounded queue until the
// store is quick again, and new connections are dealt to loops that are not held up. /healthz
// and /metrics are answered on the loop from memory. A stop (SIGTERM, SIGINT) closes the
// listener and idle connections at once, lets the requests in flight finish for a bounded time,
// then ends the threads. With a certificate the same routes are served over TLS, and a browser
// that comes to the port with plain HTTP is sent to its https:// address.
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
  std::size_t threads = 1;  // network loops (one more takes the listener and never calls the store)
  std::size_t bodyLimit = 256 * 1024;
  std::chrono::seconds idleTimeout{60};          // a connection with no request in that time ends
  std::chrono::milliseconds drainTimeout{5000};  // how long a stop waits for requests in flight
  // Past this many open connections a new one is answered 503 and closed at once.
  std::size_t maxConnections = 1000;
  std::size_t workers = 4;        // threads taking store calls while the store is slow
  std::size_t queueLimit = 1024;  // requests waiting for a worker; past it, 503 at once
  // Bytes of bodies not yet read in full that all connections together may have in hand.
  std::size_t bodyMemory = 64u << 20;
  std::chrono::milliseconds probeEvery{1000};  // how often the store's health is read
};

class HttpServer {
 public:
  explicit HttpServer(HttpSettings settings);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves over TLS with this certificate chain and private key (PEM files); false with *error
  // when either cannot be read or they do not belong together. Before Run().
  bool UseTls(const std::string& certFile, const std::string& keyFile, std::string* error);
  bool Tls() const;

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
