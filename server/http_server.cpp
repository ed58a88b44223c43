#include "server/http_server.h"

#include "server/request_log.h"

#include <unistd.h>

#include <array>
#include <csignal>
#include <list>
#include <unordered_map>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace ringshot::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::chrono::seconds kTransferTimeout{30};  // a body or an answer on its way
// After refusing a body too large, its rest is read and dropped for a while, so the client
// sees the refusal instead of a connection reset.
constexpr std::chrono::seconds kLingerTimeout{2};
constexpr std::size_t kLingerBytes = 64u << 20;

}  // namespace

class Session;

struct HttpServer::Impl {
  explicit Impl(HttpSettings s) : settings(std::move(s)) {}

  void Joined(const std::shared_ptr<Session>& s);
  void Left(Session* s);
  void Accept();
  void RequestStop() {
    std::lock_guard lock(stopMutex);
    stopRequested = true;
    stopChanged.notify_all();
  }

  Router* router = nullptr;  // set by Run, before the first connection
  HttpSettings settings;
  RequestLog log;
  std::atomic<bool> stopping{false};

  std::mutex liveMutex;
  std::condition_variable liveChanged;
  std::list<std::weak_ptr<Session>> live;
  std::unordered_map<Session*, std::list<std::weak_ptr<Session>>::iterator> where;

  std::mutex stopMutex;
  std::condition_variable stopChanged;
  bool stopRequested = false;

  // One event loop per thread, each run by that thread alone: a connection lives on one loop
  // (dealt round-robin at accept), so its handlers need no strand, and a loop with work never
  // wakes an idle thread to share it.
  static std::vector<std::unique_ptr<net::io_context>> MakeLoops(std::size_t threads) {
    std::vector<std::unique_ptr<net::io_context>> loops;
    for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) {
      loops.push_back(std::make_unique<net::io_context>(1));
    }
    return loops;
  }
  net::io_context& NextLoop() { return *loops[nextLoop++ % loops.size()]; }

  // Last, so that they go first: the sessions they still hold reach the members above as they end.
  std::vector<std::unique_ptr<net::io_context>> loops = MakeLoops(settings.threads);
  std::size_t nextLoop = 0;  // only the accept handler, on the first loop, uses it
  tcp::acceptor acceptor{*loops[0]};
  net::signal_set signals{*loops[0]};
  net::steady_timer acceptRetry{*loops[0]};
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, HttpServer::Impl& server)
      : m_stream(std::move(socket)),
        m_strand(m_stream.get_executor()),
        m_server(server),
        m_label(server.router->OtherLabel()) {}
  ~Session() { m_server.Left(this); }

  const net::any_io_executor& Executor() const { return m_strand; }

  void Start() {
    net::dispatch(m_strand, [self = shared_from_this()] { self->ReadNext(); });
  }
  // On its loop: an idle connection ends now, a busy one after its answer.
  void Stop() {
    m_stopping = true;
    if (!m_busy) Close();
  }

 private:
  void ReadNext() {
    if (m_stopping || m_server.stopping) return Close();
    m_parser.emplace();
    m_parser->body_limit(m_server.settings.bodyLimit);
    m_parser->header_limit(kHeaderLimit);
    m_stream.expires_after(m_server.settings.idleTimeout);
    http::async_read_header(m_stream, m_buffer, *m_parser,
                            beast::bind_front_handler(&Session::OnHeader, shared_from_this()));
  }

  void OnHeader(beast::error_code ec, std::size_t) {
    m_started = Clock::now();
    m_method.clear();
    m_path.clear();
    // A declared length past the limit fails the header itself; the request line is read by then.
    if (ec && ec != http::error::body_limit) return Refuse(ec);
    m_busy = true;
    auto& req = m_parser->get();
    m_method = std::string(req.method_string());
    std::string_view target = req.target();
    m_path = std::string(target.substr(0, target.find('?')));
    if (ec) return TooLarge();
    if (auto length = m_parser->content_length(); length && *length > m_server.settings.bodyLimit) {
      return TooLarge();
    }
    m_stream.expires_after(kTransferTimeout);
    // A client that waits to be told to send its body (curl does for large ones) is told so.
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      m_continue = {http::status::continue_, 11};
      return http::async_write(m_stream, m_continue, [self = shared_from_this()](beast::error_code e, std::size_t) {
        if (e) return self->Close();
        self->ReadBody();
      });
    }
    ReadBody();
  }

  void ReadBody() {
    http::async_read(m_stream, m_buffer, *m_parser,
                     beast::bind_front_handler(&Session::OnBody, shared_from_this()));
  }

  void OnBody(beast::error_code ec, std::size_t) {
    if (ec == http::error::body_limit) return TooLarge();
    if (ec) return Refuse(ec);
    Dispatch();
  }

  // A request that could not be read: a malformed one is answered, a gone or silent peer is not.
  void Refuse(beast::error_code ec) {
    if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
      m_busy = true;
      m_close = true;
      return Write(Refusal(400, "The request is not well-formed HTTP/1.1."));
    }
    Close();
  }

  void TooLarge() {
    m_busy = true;
    m_close = true;
    m_linger = true;
    Write(Refusal(413, "The body is larger than " + std::to_string(m_server.settings.bodyLimit) +
                           " bytes."));
  }

  void Dispatch() {
    auto& req = m_parser->get();
    HttpRequest r;
    r.method = m_method;
    std::string_view target = req.target();
    if (target.empty() || target[0] != '/') {
      m_close = true;
      return Write(Refusal(400, "The request target must be a path."));
    }
    r.path = m_path;
    if (auto q = target.find('?'); q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
    std::string_view auth = req[http::field::authorization];
    if (auth.size() > 7 && beast::iequals(auth.substr(0, 7), "Bearer ")) {
      auth.remove_prefix(7);
      while (!auth.empty() && auth.front() == ' ') auth.remove_prefix(1);
      while (!auth.empty() && auth.back() == ' ') auth.remove_suffix(1);
      r.bearer = std::string(auth);
    }
    r.body = std::move(req.body());
    m_keepAlive = req.keep_alive();
    m_stream.expires_never();  // a statistic waits for its commit; the answer has its own bound
    auto self = shared_from_this();
    // An answer given at once is written at once, on this loop; one from another thread (the
    // statistic writer's) is handed to the loop.
    m_server.router->Handle(
        r,
        [self](HttpResponse answer) {
          net::dispatch(self->m_strand,
                        [self, answer = std::move(answer)]() mutable { self->Write(std::move(answer)); });
        },
        &m_label);
  }

  void Write(HttpResponse answer) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_started);
    const bool close = m_close || !m_keepAlive || m_stopping || m_server.stopping;
    m_response = {};
    m_response.version(11);
    m_response.result(static_cast<unsigned>(answer.status));
    m_response.set(http::field::server, "ringshot-server");
    m_response.set(http::field::content_type, answer.contentType);
    if (!answer.allow.empty()) m_response.set(http::field::allow, answer.allow);
    for (const auto& [name, value] : answer.headers) m_response.set(name, value);
    m_response.keep_alive(!close);
    m_sharedBody = std::move(answer.sharedBody);
    if (!m_sharedBody) m_ownedBody = std::move(answer.body);
    const std::string& body = m_sharedBody ? *m_sharedBody : m_ownedBody;
    m_response.body() = BodySpan(body.data(), body.size());
    m_response.prepare_payload();
    m_server.router->Counters().Count(m_label, answer.status, micros);
    m_server.log.Add(m_method, m_path, answer.status, micros.count());
    m_stream.expires_after(kTransferTimeout);
    http::async_write(m_stream, m_response,
                      [self = shared_from_this(), close](beast::error_code ec, std::size_t) {
                        self->OnWritten(ec, close);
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

  void Linger() {
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    m_stream.expires_after(kLingerTimeout);
    DrainSome();
  }
  void DrainSome() {
    m_stream.async_read_some(net::buffer(m_scratch), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->m_drained += n;
      if (ec || self->m_drained > kLingerBytes) return self->Close();
      self->DrainSome();
    });
  }

  void Close() {
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    m_stream.close();
  }

  beast::tcp_stream m_stream;
  net::any_io_executor m_strand;  // the connection's loop, run by one thread: its handlers never overlap
  HttpServer::Impl& m_server;
  beast::flat_buffer m_buffer;
  std::optional<http::request_parser<http::string_body>> m_parser;
  // The answer's bytes stay in one of these until written: a cached page is sent from the
  // cache's own copy.
  using BodySpan = http::span_body<const char>::value_type;
  http::response<http::span_body<const char>> m_response;
  std::string m_ownedBody;
  std::shared_ptr<const std::string> m_sharedBody;
  http::response<http::empty_body> m_continue;
  std::array<char, 16384> m_scratch{};
  std::size_t m_drained = 0;
  Clock::time_point m_started;
  std::string m_method, m_path;
  std::size_t m_label;  // the route the current request is counted under
  bool m_busy = false, m_stopping = false, m_keepAlive = false, m_close = false, m_linger = false;
};

void HttpServer::Impl::Joined(const std::shared_ptr<Session>& s) {
  std::lock_guard lock(liveMutex);
  where[s.get()] = live.insert(live.end(), s);
}

void HttpServer::Impl::Left(Session* s) {
  std::lock_guard lock(liveMutex);
  if (auto it = where.find(s); it != where.end()) {
    live.erase(it->second);
    where.erase(it);
  }
  liveChanged.notify_all();
}

void HttpServer::Impl::Accept() {
  acceptor.async_accept(net::any_io_executor(NextLoop().get_executor()), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of descriptors or the like: try again shortly instead of spinning.
      acceptRetry.expires_after(std::chrono::milliseconds(50));
      acceptRetry.async_wait([this](beast::error_code waited) {
        if (!waited) Accept();
      });
      return;
    }
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto session = std::make_shared<Session>(std::move(socket), *this);
    Joined(session);
    session->Start();
    Accept();
  });
}

HttpServer::HttpServer(HttpSettings settings) : m_impl(std::make_unique<Impl>(std::move(settings))) {}

HttpServer::~HttpServer() = default;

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
  m.signals.async_wait([&m](beast::error_code ec, int) {
    if (!ec) m.RequestStop();
  });
  m.Accept();
  std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
  std::vector<std::thread> threads;
  for (auto& loop : m.loops) {
    guards.push_back(net::make_work_guard(*loop));
    threads.emplace_back([&io = *loop] { io.run(); });
  }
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
    drained = m.liveChanged.wait_for(lock, m.settings.drainTimeout, [&m] { return m.live.empty(); });
  }
  guards.clear();
  for (auto& loop : m.loops) loop->stop();
  for (auto& t : threads) t.join();
  m.log.Flush();
  return drained;
}

}  // namespace ringshot::server
