#include "server/http_server.h"

#include "backend/answer_batch.h"
#include "server/http_request.h"
#include "server/request_log.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

namespace ringshot::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::chrono::seconds kTransferTimeout{30};  // a body or an answer on its way
// After refusing a request whose body is not read, its rest is read and dropped for a while, so
// the client sees the refusal instead of a connection reset.
constexpr std::chrono::seconds kLingerTimeout{2};
constexpr std::size_t kLingerBytes = 64u << 20;

// A store call running longer than this on a thread marks the store slow: from then on store
// calls go to the workers, and new connections avoid the loops still held up.
constexpr std::chrono::milliseconds kStuckAfter{50};
// ... until no call has been held up that long for this long.
constexpr std::chrono::milliseconds kSlowFor{1000};
constexpr std::chrono::milliseconds kWatchEvery{10};

std::int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
      .count();
}

// When a thread's current store call started (microseconds of the steady clock), 0 when it is
// in none; each on its own cache line, written only by its thread.
struct alignas(64) BusyMark {
  std::atomic<std::int64_t> since{0};
  bool StuckAt(std::int64_t now) const {
    const std::int64_t t = since.load(std::memory_order_relaxed);
    return t != 0 &&
           now - t > std::chrono::duration_cast<std::chrono::microseconds>(kStuckAfter).count();
  }
};

HttpResponse Busy(const char* what) {
  HttpResponse r =
      ErrorAnswer(503, services::BackendErrorCode::ServiceUnavailable,
                  std::string("The server is busy (") + what + "); try again shortly.");
  r.retryAfter = 1;
  return r;
}

// What a connection past the cap is told, written straight from the accept without a session.
const std::string& RefusedConnection() {
  static const std::string text = [] {
    const std::string body =
        ErrorAnswer(503, services::BackendErrorCode::ServiceUnavailable,
                    "The server has too many connections open; try again shortly.")
            .body;
    return "HTTP/1.1 503 Service Unavailable\r\nServer: ringshot-server\r\nContent-Type: application/json\r\n"
           "Retry-After: 1\r\nConnection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
  }();
  return text;
}

// What a plain-HTTP request to a TLS port is told: the same address over https, for a browser to
// follow. Only a Host a browser could have typed is echoed back into the Location.
HttpResponse ToHttps(std::string_view host, std::string_view target) {
  const bool hostOk =
      !host.empty() && host.size() <= 255 && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
               c == '[' || c == ']';
      });
  if (!hostOk) {
    return Refusal(400, "This server speaks HTTPS only: use its https:// address.");
  }
  HttpResponse r;
  r.status = 308;
  r.contentType = "text/plain; charset=utf-8";
  const std::string location =
      "https://" + std::string(host) +
      (target.empty() || target.front() != '/' ? std::string("/") : std::string(target));
  r.headers.emplace_back("Location", location);
  r.body = "This server speaks HTTPS: " + location + "\n";
  return r;
}

// The first OpenSSL error queued on this thread, in words, and the queue emptied.
std::string TlsError() {
  const unsigned long code = ::ERR_get_error();
  ::ERR_clear_error();
  if (code == 0) return "not a usable PEM file";
  char text[256];
  ::ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

class Session;

// The worker threads and their bounded queue of sessions, each waiting for its request (or its
// ticket) to be handled. A queue slot is the session itself: nothing is allocated to queue one.
class WorkPool {
 public:
  WorkPool(std::size_t threads, std::size_t limit)
      : m_threads(std::max<std::size_t>(1, threads)), m_ring(std::max<std::size_t>(1, limit)) {}
  // Whether a worker has been in one call for too long.
  bool AnyStuck(std::int64_t now) const {
    for (std::size_t i = 0; i < m_threads; ++i) {
      if (m_marks[i].StuckAt(now)) return true;
    }
    return false;
  }
  ~WorkPool() { Stop(); }
  void Start();
  // False, at once, when the queue is full.
  bool TryPush(std::shared_ptr<Session> s) {
    {
      std::lock_guard lock(m_mutex);
      if (m_count == m_ring.size() || m_stop) return false;
      m_ring[(m_head + m_count) % m_ring.size()] = std::move(s);
      ++m_count;
      Show();
    }
    m_ready.notify_one();
    return true;
  }
  // Ends the threads after the item each is on; what still waits is dropped.
  void Stop();
  void ShowIn(NetworkCounters* counters) { m_counters = counters; }

 private:
  // Under m_mutex: the gauges /metrics shows.
  void Show() {
    if (!m_counters) return;
    m_counters->workQueued.store(m_count, std::memory_order_relaxed);
    m_counters->workRunning.store(m_busy, std::memory_order_relaxed);
  }

  NetworkCounters* m_counters = nullptr;
  std::size_t m_busy = 0;
  std::size_t m_threads;
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::vector<std::shared_ptr<Session>> m_ring;
  std::size_t m_head = 0, m_count = 0;
  bool m_stop = false;
  std::vector<std::thread> m_running;
  std::unique_ptr<BusyMark[]> m_marks{new BusyMark[m_threads]};
};

struct HttpServer::Impl {
  explicit Impl(HttpSettings s)
      : settings(std::move(s)), pool(settings.workers, settings.queueLimit) {
    limits.bodyBytes = settings.bodyLimit;
  }

  void Joined(const std::shared_ptr<Session>& s);
  void Left(Session* s);
  void Accept();
  void RequestStop() {
    std::lock_guard lock(stopMutex);
    stopRequested = true;
    stopChanged.notify_all();
  }
  // A connection's handler threw: that connection is gone (its session went with the handler
  // that held it), the loop goes on.
  void Fault(const char* what) {
    router->Counters().Network().connectionFaults.fetch_add(1, std::memory_order_relaxed);
    log.Note(std::string("a connection ended on a fault: ") + what);
  }
  // Takes `bytes` of the body budget; false when that would pass it.
  bool ReserveBody(std::size_t bytes) {
    std::size_t held = bodyBytes.load(std::memory_order_relaxed);
    do {
      if (held + bytes > settings.bodyMemory) return false;
    } while (!bodyBytes.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
  }
  void ReleaseBody(std::size_t bytes) { bodyBytes.fetch_sub(bytes, std::memory_order_relaxed); }
  NetworkCounters& Network() { return router->Counters().Network(); }

  Router* router = nullptr;  // set by Run, before the first connection
  HttpSettings settings;
  std::unique_ptr<net::ssl::context> tls;  // set when the server speaks TLS
  RequestLimits limits;
  RequestLog log;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> bodyBytes{0};
  WorkPool pool;

  std::mutex liveMutex;
  std::condition_variable liveChanged;
  std::list<std::weak_ptr<Session>> live;
  std::unordered_map<Session*, std::list<std::weak_ptr<Session>>::iterator> where;

  std::mutex stopMutex;
  std::condition_variable stopChanged;
  bool stopRequested = false;

  // One event loop per thread, each run by that thread alone: a connection lives on one loop
  // (dealt round-robin at accept), so its handlers need no strand, and a loop with work never
  // wakes an idle thread to share it. Store calls run on the loop that read the request while the
  // store answers quickly, with no hand-over; once one takes too long (a lock held elsewhere, a
  // disk that stalls) they go to the workers until the store is quick again, and new
  // connections are dealt to loops that are not held up. Loop 0 takes the listener and never
  // runs a store call itself: it is where connections go when every other loop is held up.
  static std::vector<std::unique_ptr<net::io_context>> MakeLoops(std::size_t threads) {
    std::vector<std::unique_ptr<net::io_context>> loops;
    for (std::size_t i = 0; i < std::max<std::size_t>(1, threads) + 1; ++i) {
      loops.push_back(std::make_unique<net::io_context>(1));
    }
    return loops;
  }
  // On loop 0: the loop for a new connection.
  std::size_t NextLoop() {
    const std::int64_t now = NowUs();
    for (std::size_t tries = 1; tries < loops.size(); ++tries) {
      const std::size_t i = 1 + nextLoop++ % (loops.size() - 1);
      if (!marks[i].StuckAt(now)) return i;
    }
    return 0;
  }
  // Whether store calls go to the workers instead of running on the loop.
  bool Offloading() const { return slow.load(std::memory_order_relaxed); }
  // On the watchdog thread, every few milliseconds.
  void Watch() {
    const std::int64_t now = NowUs();
    bool stuck = pool.AnyStuck(now);
    for (std::size_t i = 0; i < loops.size() && !stuck; ++i) stuck = marks[i].StuckAt(now);
    if (stuck) {
      lastStuckUs = now;
      if (!slow.load(std::memory_order_relaxed)) slow.store(true, std::memory_order_relaxed);
    } else if (slow.load(std::memory_order_relaxed) &&
               now - lastStuckUs >
                   std::chrono::duration_cast<std::chrono::microseconds>(kSlowFor).count()) {
      slow.store(false, std::memory_order_relaxed);
    }
    Network().storeSlow.store(slow.load(std::memory_order_relaxed) ? 1 : 0,
                              std::memory_order_relaxed);
  }

  // Last, so that they go first: the sessions they still hold reach the members above as they end.
  std::vector<std::unique_ptr<net::io_context>> loops = MakeLoops(settings.threads);
  std::unique_ptr<BusyMark[]> marks{new BusyMark[loops.size()]};
  std::atomic<bool> slow{false};
  std::int64_t lastStuckUs = 0;  // the watchdog's own
  std::size_t nextLoop = 0;      // only the accept handler, on the first loop, uses it
  tcp::acceptor acceptor{*loops[0]};
  net::signal_set signals{*loops[0]};
  net::steady_timer acceptRetry{*loops[0]};
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, HttpServer::Impl& server, std::size_t loop)
      : m_loop(loop),
        m_stream(std::in_place_index<0>, std::move(socket)),
        m_strand(Tcp().get_executor()),
        m_server(server),
        m_buffer(server.limits.BufferBytes()),
        m_label(server.router->OtherLabel()) {}
  ~Session() {
    ReleaseBody();
    m_server.Left(this);
  }

  const net::any_io_executor& Executor() const { return m_strand; }

  void Start() {
    net::dispatch(m_strand, [self = shared_from_this()] {
      if (self->m_server.tls) return self->Detect();
      self->ReadNext();
    });
  }
  // On its loop: an idle connection ends now, a busy one after its answer.
  void Stop() {
    m_stopping = true;
    if (!m_busy) Close();
  }

  // On a worker, or on the loop while the store is quick: the step that may call the store
  // (the caller's ticket, or the request itself).
  void Work() {
    if (m_checkingTicket) {
      bool ok = false;
      try {
        ok = m_server.router->Admits(*m_route, m_request.bearer);
      } catch (const std::exception&) {
        ok = false;
      }
      net::dispatch(m_strand, [self = shared_from_this(), ok] {
        if (ok) return self->ContinueBody();
        self->m_close = true;
        self->m_linger = true;
        self->Write(Router::NotAdmitted(*self->m_route));
      });
      return;
    }
    Handle();
  }

 private:
  using TlsStream = beast::ssl_stream<beast::tcp_stream>;

  // The connection itself, under TLS or not.
  beast::tcp_stream& Tcp() {
    return std::visit([](auto& s) -> beast::tcp_stream& { return beast::get_lowest_layer(s); },
                      m_stream);
  }
  // Runs `io` on the stream the requests and answers go through.
  template <class Io>
  void OnStream(Io&& io) {
    std::visit(io, m_stream);
  }

  // On a TLS port: a TLS client is handshaken with; plain HTTP is answered with the https
  // address. What was read to tell them apart is kept for the handshake or the request.
  void Detect() {
    Tcp().expires_after(kTransferTimeout);
    beast::async_detect_ssl(Tcp(), m_buffer,
                            [self = shared_from_this()](beast::error_code ec, bool tls) {
                              if (ec) return self->Close();
                              if (!tls) {
                                self->m_plainOnTls = true;
                                return self->ReadNext();
                              }
                              self->Handshake();
                            });
  }
  void Handshake() {
    beast::tcp_stream tcp = std::move(std::get<0>(m_stream));
    m_stream.emplace<1>(std::move(tcp), *m_server.tls);
    std::get<1>(m_stream).async_handshake(
        net::ssl::stream_base::server, m_buffer.data(),
        // (The default lets the handler pass the library's check, which names the unbuffered
        // handshake's signature.)
        [self = shared_from_this()](beast::error_code ec, std::size_t used = 0) {
          if (ec) return self->Close();
          self->m_buffer.consume(used);
          self->ReadNext();
        });
  }

  void ReadNext() {
    if (m_stopping || m_server.stopping) return Close();
    m_parser.emplace();
    m_parser->body_limit(m_server.settings.bodyLimit);
    m_parser->header_limit(static_cast<std::uint32_t>(m_server.limits.headerBytes));
    Tcp().expires_after(m_server.settings.idleTimeout);
    OnStream([this](auto& s) {
      http::async_read_header(s, m_buffer, *m_parser,
                              beast::bind_front_handler(&Session::OnHeader, shared_from_this()));
    });
  }

  void OnHeader(beast::error_code ec, std::size_t) {
    m_started = Clock::now();
    m_request.method.clear();
    m_request.path.clear();
    m_route = nullptr;
    m_checkingTicket = false;
    // A declared length past the limit fails the header itself; the request line is read by then.
    if (ec && ec != http::error::body_limit) return Refuse(ec, false);
    m_busy = true;
    auto& req = m_parser->get();
    FillRequest(m_request, req);
    beast::error_code peerError;
    auto peer = Tcp().socket().remote_endpoint(peerError);
    m_request.clientAddress = peerError ? std::string() : peer.address().to_string();
    if (ec) return Refuse(ec, true);
    if (m_plainOnTls) {
      m_close = true;
      m_linger = !m_parser->is_done();
      return Write(ToHttps(req[http::field::host], req.target()));
    }
    if (auto refusal = CheckHeader(req, m_parser->content_length(), m_server.limits)) {
      m_close = true;
      m_linger = !m_parser->is_done();
      return Write(std::move(*refusal));
    }
    m_keepAlive = req.keep_alive();
    m_route = m_server.router->Find(m_request.path);
    if (m_route) m_label = m_route->label;
    const auto length = m_parser->content_length();
    // Most requests come whole in their first read; those need no more before they are handled.
    const bool inHand = m_parser->is_done() || (length && *length <= m_buffer.size());
    if (!inHand) {
      // A body still to come is read into the shared budget only, and only for a caller the
      // route admits: an unsigned-in client cannot make the server hold its bodies.
      if (!ReserveBody(length ? static_cast<std::size_t>(*length) : m_server.settings.bodyLimit)) {
        return Shed("too many bodies arriving");
      }
      if (m_route && m_route->access != Router::Access::Open &&
          m_request.method == m_route->method) {
        if (m_request.bearer.empty()) {
          m_close = true;
          m_linger = true;
          return Write(Router::NotAdmitted(*m_route));
        }
        m_checkingTicket = true;
        return StoreStep();
      }
    }
    ContinueBody();
  }

  void ContinueBody() {
    m_checkingTicket = false;
    if (m_parser->is_done()) return Dispatch();
    Tcp().expires_after(kTransferTimeout);
    // A client that waits to be told to send its body (curl does for large ones) is told so.
    if (beast::iequals(m_parser->get()[http::field::expect], "100-continue")) {
      m_continue = {http::status::continue_, 11};
      return OnStream([this](auto& s) {
        http::async_write(s, m_continue,
                          [self = shared_from_this()](beast::error_code e, std::size_t) {
                            if (e) return self->Close();
                            self->ReadBody();
                          });
      });
    }
    ReadBody();
  }

  void ReadBody() {
    OnStream([this](auto& s) {
      http::async_read(s, m_buffer, *m_parser,
                       beast::bind_front_handler(&Session::OnBody, shared_from_this()));
    });
  }

  void OnBody(beast::error_code ec, std::size_t) {
    if (ec) return Refuse(ec, true);
    Dispatch();
  }

  // A request that could not be read: a malformed one is answered, a gone or silent peer is not.
  void Refuse(beast::error_code ec, bool headerRead) {
    auto answer = ReadFailure(ec, headerRead && m_parser->is_header_done(),
                              !m_parser->get().target().empty(), m_server.limits);
    if (!answer) return Close();
    m_busy = true;
    m_close = true;
    // The rest of what it sends is read and dropped, so that it sees the answer.
    m_linger = true;
    Write(std::move(*answer));
  }

  void Shed(const char* why) {
    m_server.Network().requestsShed.fetch_add(1, std::memory_order_relaxed);
    m_close = true;
    m_linger = !m_parser->is_done();
    Write(Busy(why));
  }

  void Dispatch() {
    m_request.body = std::move(m_parser->get().body());
    Tcp().expires_never();  // a statistic waits for its commit; the answer has its own bound
    // Refusals of the path or method, and the routes that touch no store, are answered here;
    // the rest wait for a worker.
    if (!m_route || m_request.method != m_route->method || m_route->quick) return Handle();
    StoreStep();
  }

  // Runs Work() here while the store is quick, marking the loop busy for the watchdog; hands it
  // to the workers otherwise (or on loop 0), and a full queue is told so at once.
  void StoreStep() {
    if (m_loop == 0 || m_server.Offloading()) {
      if (!m_server.pool.TryPush(shared_from_this())) Shed("too many requests waiting");
      return;
    }
    auto& mark = m_server.marks[m_loop];
    mark.since.store(NowUs(), std::memory_order_relaxed);
    Work();
    mark.since.store(0, std::memory_order_relaxed);
  }

  void Handle() {
    // An answer given on this loop is written at once; one from another thread (a worker's, the
    // statistic writer's) is handed to the loop.
    // Answers of one group commit reach each loop together (backend/answer_batch.h).
    m_server.router->Handle(m_route, m_request, [self = shared_from_this()](HttpResponse answer) {
      backend::AnswerBatch::Task write = [self, answer = std::move(answer)]() mutable {
        self->Write(std::move(answer));
      };
      const backend::AnswerBatch::Post post =
          [strand = self->m_strand](backend::AnswerBatch::Task task) {
            net::post(strand, std::move(task));
          };
      if (backend::AnswerBatch::Hold(self->m_loop, post, write)) return;
      net::dispatch(self->m_strand, std::move(write));
    });
  }

  void ReleaseBody() {
    if (m_reserved) m_server.ReleaseBody(m_reserved);
    m_reserved = 0;
  }
  bool ReserveBody(std::size_t bytes) {
    if (!m_server.ReserveBody(bytes)) return false;
    m_reserved = bytes;
    return true;
  }

  void Write(HttpResponse answer) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_started);
    const bool close = m_close || !m_keepAlive || m_stopping || m_server.stopping;
    if (m_reserved) {
      ReleaseBody();
      std::string().swap(m_request.body);
    }
    m_response = {};
    m_response.version(11);
    m_response.result(static_cast<unsigned>(answer.status));
    m_response.set(http::field::server, "ringshot-server");
    m_response.set(http::field::content_type, answer.contentType);
    if (!answer.allow.empty()) m_response.set(http::field::allow, answer.allow);
    if (answer.retryAfter > 0)
      m_response.set(http::field::retry_after, std::to_string(answer.retryAfter));
    for (const auto& [name, value] : answer.headers) m_response.set(name, value);
    m_response.keep_alive(!close);
    m_sharedBody = std::move(answer.sharedBody);
    if (!m_sharedBody) m_ownedBody = std::move(answer.body);
    const std::string& body = m_sharedBody ? *m_sharedBody : m_ownedBody;
    m_response.body() = BodySpan(body.data(), body.size());
    m_response.prepare_payload();
    m_server.router->Counters().Count(m_label, answer.status, micros);
    m_server.log.Add(m_request.method, m_request.path, answer.status, micros.count());
    Tcp().expires_after(kTransferTimeout);
    OnStream([this, close](auto& s) {
      http::async_write(s, m_response,
                        [self = shared_from_this(), close](beast::error_code ec, std::size_t) {
                          self->OnWritten(ec, close);
                        });
    });
  }

  void OnWritten(beast::error_code ec, bool close) {
    m_busy = false;
    m_sharedBody.reset();
    m_label = m_server.router->OtherLabel();
    if (ec) return Close();
    if (m_linger) return Linger();
    if (close) return Close();
    ReadNext();
  }

  // What follows the answer is read off the connection itself and dropped (under TLS too).
  void Linger() {
    beast::error_code ignored;
    Tcp().socket().shutdown(tcp::socket::shutdown_send, ignored);
    Tcp().expires_after(kLingerTimeout);
    DrainSome();
  }
  void DrainSome() {
    Tcp().async_read_some(net::buffer(m_scratch),
                          [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                            self->m_drained += n;
                            if (ec || self->m_drained > kLingerBytes) return self->Close();
                            self->DrainSome();
                          });
  }

  void Close() {
    beast::error_code ignored;
    Tcp().socket().shutdown(tcp::socket::shutdown_both, ignored);
    Tcp().close();
  }

  const std::size_t m_loop;  // which of the server's loops it lives on
  std::variant<beast::tcp_stream, TlsStream> m_stream;
  net::any_io_executor
      m_strand;  // the connection's loop, run by one thread: its handlers never overlap
  HttpServer::Impl& m_server;
  beast::flat_buffer m_buffer;  // bounded: what is read and not yet parsed
  std::optional<http::request_parser<http::string_body>> m_parser;
  HttpRequest m_request;  // the request being handled, read by a worker while the loop waits
  const Router::Route* m_route = nullptr;
  // The answer's bytes stay in one of these until written: a cached page is sent from the
  // cache's own copy.
  using BodySpan = http::span_body<const char>::value_type;
  http::response<http::span_body<const char>> m_response;
  std::string m_ownedBody;
  std::shared_ptr<const std::string> m_sharedBody;
  http::response<http::empty_body> m_continue;
  std::array<char, 16384> m_scratch{};
  std::size_t m_drained = 0;
  std::size_t m_reserved = 0;  // of the body budget, while a body is read and handled
  Clock::time_point m_started;
  std::size_t m_label;  // the route the current request is counted under
  bool m_busy = false, m_stopping = false, m_keepAlive = false, m_close = false, m_linger = false;
  bool m_checkingTicket = false;
  bool m_plainOnTls = false;  // plain HTTP came to a TLS port: each request is sent to https
};

void WorkPool::Start() {
  for (std::size_t i = 0; i < m_threads; ++i) {
    m_running.emplace_back([this, &mark = m_marks[i]] {
      std::unique_lock lock(m_mutex);
      for (;;) {
        m_ready.wait(lock, [this] { return m_stop || m_count > 0; });
        if (m_stop) return;
        std::shared_ptr<Session> s = std::move(m_ring[m_head]);
        m_head = (m_head + 1) % m_ring.size();
        --m_count;
        ++m_busy;
        Show();
        lock.unlock();
        mark.since.store(NowUs(), std::memory_order_relaxed);
        try {
          s->Work();
        } catch (...) {
          // The routes answer their own faults; this is a guard, and the connection times out.
        }
        mark.since.store(0, std::memory_order_relaxed);
        s.reset();
        lock.lock();
        --m_busy;
        Show();
      }
    });
  }
}

void WorkPool::Stop() {
  std::vector<std::shared_ptr<Session>> dropped;
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
    for (; m_count > 0; --m_count, m_head = (m_head + 1) % m_ring.size())
      dropped.push_back(std::move(m_ring[m_head]));
  }
  m_ready.notify_all();
  for (auto& t : m_running) t.join();
  m_running.clear();
}

void HttpServer::Impl::Joined(const std::shared_ptr<Session>& s) {
  Network().connectionsOpen.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(liveMutex);
  where[s.get()] = live.insert(live.end(), s);
}

void HttpServer::Impl::Left(Session* s) {
  Network().connectionsOpen.fetch_sub(1, std::memory_order_relaxed);
  std::lock_guard lock(liveMutex);
  if (auto it = where.find(s); it != where.end()) {
    live.erase(it->second);
    where.erase(it);
  }
  liveChanged.notify_all();
}

void HttpServer::Impl::Accept() {
  // Accepted onto loop 0, then dealt: the loop is chosen when the connection arrives, so it is
  // never one held up since the accept began.
  acceptor.async_accept(net::any_io_executor(loops[0]->get_executor()), [this](beast::error_code ec,
                                                                               tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors or the like: try again shortly instead of spinning.
      acceptRetry.expires_after(std::chrono::milliseconds(50));
      acceptRetry.async_wait([this](beast::error_code waited) {
        if (!waited) Accept();
      });
      return;
    }
    if (Network().connectionsOpen.load(std::memory_order_relaxed) >= settings.maxConnections) {
      // Told so at once, in one send that never waits, and closed: the connections already open
      // go on being served.
      Network().connectionsRefused.fetch_add(1, std::memory_order_relaxed);
      const std::string& text = RefusedConnection();
      [[maybe_unused]] auto sent =
          ::send(socket.native_handle(), text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      beast::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_send, ignored);
      socket.close(ignored);
      return Accept();
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::size_t loop = NextLoop();
    if (loop != 0) {
      const auto protocol = socket.local_endpoint(ec).protocol();
      const auto handle = ec ? tcp::socket::native_handle_type(-1) : socket.release(ec);
      if (ec) {
        loop = 0;  // it stays where it is
      } else {
        tcp::socket moved(*loops[loop]);
        moved.assign(protocol, handle, ec);
        if (ec) {
          ::close(handle);
          return Accept();
        }
        socket = std::move(moved);
      }
    }
    auto session = std::make_shared<Session>(std::move(socket), *this, loop);
    Joined(session);
    session->Start();
    Accept();
  });
}

HttpServer::HttpServer(HttpSettings settings)
    : m_impl(std::make_unique<Impl>(std::move(settings))) {}

HttpServer::~HttpServer() = default;

bool HttpServer::UseTls(const std::string& certFile, const std::string& keyFile,
                        std::string* error) {
  auto context = std::make_unique<net::ssl::context>(net::ssl::context::tls_server);
  context->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                       net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1 |
                       net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
  // A file that is not there or not readable is said so plainly, before OpenSSL's words.
  for (const auto& [what, file] :
       {std::pair{"certificate", &certFile}, {"private key", &keyFile}}) {
    std::FILE* f = std::fopen(file->c_str(), "rb");
    if (!f) {
      *error =
          std::string("cannot read the TLS ") + what + " " + *file + ": " + std::strerror(errno);
      return false;
    }
    std::fclose(f);
  }
  SSL_CTX* ctx = context->native_handle();
  ::ERR_clear_error();
  if (::SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
    *error = "cannot use the TLS certificate " + certFile + ": " + TlsError();
    return false;
  }
  // OpenSSL's words name the file's fault, never its content.
  const auto mismatch = [] {
    const unsigned long code = ::ERR_peek_error();
    return ERR_GET_LIB(code) == ERR_LIB_X509 &&
           (ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH ||
            ERR_GET_REASON(code) == X509_R_KEY_TYPE_MISMATCH);
  };
  if (::SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 && !mismatch()) {
    *error = "cannot use the TLS private key " + keyFile + ": " + TlsError();
    return false;
  }
  if (mismatch() || ::SSL_CTX_check_private_key(ctx) != 1) {
    *error = "the TLS private key " + keyFile + " is not the key of the certificate " + certFile;
    ::ERR_clear_error();
    return false;
  }
  m_impl->tls = std::move(context);
  return true;
}

bool HttpServer::Tls() const { return m_impl->tls != nullptr; }

bool HttpServer::Listen(const std::string& address, unsigned short port, std::string* error) {
  beast::error_code ec;
  auto ip = net::ip::make_address(address, ec);
  if (ec) {
    *error = "\"" + address + "\" is not an IP address";
    return false;
  }
  tcp::endpoint endpoint(ip, port);
  auto& a = m_impl->acceptor;
  a.open(endpoint.protocol(), ec);
  if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  // Taken over now, before the store opens and the port is announced: a SIGTERM that arrives
  // from here on waits in the set and stops the server cleanly once it runs, instead of
  // killing it outright.
  m_impl->signals.add(SIGTERM, ec);
  if (!ec) m_impl->signals.add(SIGINT, ec);
  if (ec) {
    *error = "cannot take over SIGTERM and SIGINT: " + ec.message();
    return false;
  }
  return true;
}

unsigned short HttpServer::Port() const {
  beast::error_code ec;
  auto endpoint = m_impl->acceptor.local_endpoint(ec);
  return ec ? 0 : endpoint.port();
}

void HttpServer::Stop() { m_impl->RequestStop(); }

bool HttpServer::Run(Router& router) {
  Impl& m = *m_impl;
  m.router = &router;
  m.log.CountDropsIn(&router.Counters().Network().logLinesDropped);
  m.signals.async_wait([&m](beast::error_code ec, int) {
    if (!ec) m.RequestStop();
  });
  m.pool.ShowIn(&router.Counters().Network());
  m.pool.Start();
  m.Accept();
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  std::vector<std::thread> threads;
  for (auto& loop : m.loops) {
    guards.push_back(net::make_work_guard(*loop));
    threads.emplace_back([&m, &io = *loop] {
      // A handler that throws (the HTTP library's own, inside a read) unwinds out of run(),
      // taking its connection's session with it; the loop is run again for the others.
      for (;;) {
        try {
          io.run();
          return;
        } catch (const std::exception& e) {
          m.Fault(e.what());
        } catch (...) {
          m.Fault("unknown exception");
        }
      }
    });
  }
  std::thread watchdog([&m] {
    std::unique_lock lock(m.stopMutex);
    while (!m.stopChanged.wait_for(lock, kWatchEvery, [&m] { return m.stopRequested; })) m.Watch();
  });
  // The store's health is read off the request path, so /healthz answers whatever the store does.
  std::thread probe([&m] {
    std::unique_lock lock(m.stopMutex);
    while (!m.stopRequested) {
      lock.unlock();
      m.router->ProbeStore();
      lock.lock();
      m.stopChanged.wait_for(lock, m.settings.probeEvery, [&m] { return m.stopRequested; });
    }
  });
  {
    std::unique_lock lock(m.stopMutex);
    m.stopChanged.wait(lock, [&m] { return m.stopRequested; });
  }
  // Stop taking connections, end the idle ones, and let the busy ones answer.
  m.stopping = true;
  net::post(*m.loops[0], [&m] {
    beast::error_code ignored;
    m.acceptor.close(ignored);
    m.signals.cancel(ignored);
    m.acceptRetry.cancel();
  });
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard lock(m.liveMutex);
    for (auto& weak : m.live) {
      if (auto s = weak.lock()) open.push_back(std::move(s));
    }
  }
  for (auto& s : open) {
    net::post(s->Executor(), [s] { s->Stop(); });
  }
  open.clear();
  bool drained;
  {
    std::unique_lock lock(m.liveMutex);
    drained =
        m.liveChanged.wait_for(lock, m.settings.drainTimeout, [&m] { return m.live.empty(); });
  }
  guards.clear();
  for (auto& loop : m.loops) loop->stop();
  for (auto& t : threads) t.join();
  m.pool.Stop();
  probe.join();
  watchdog.join();
  m.log.Flush();
  return drained;
}

}  // namespace ringshot::server
