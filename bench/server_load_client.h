#pragma once
// The server benchmark's load client: N keep-alive HTTP/1.1 connections on a few threads, each
// signed in as its own player, each sending its next request as soon as the last one is answered
// (closed loop, as redis-benchmark's clients do). Every answer is checked; a connection the
// server drops is counted as a failure and opened again.
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ringshot::bench {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

struct LoadRequest {
  std::string target;
  std::string body;
  std::string bearer;  // the session ticket, when the request needs one
  std::string expect;  // for the check: what the answer must name
  int group = 0;       // 0 or 1: the tail is also given for each of two kinds of request
};

// What one connection asks next (`n` counts its requests), and whether an answer is right.
struct LoadOperation {
  std::function<LoadRequest(std::size_t connection, std::uint64_t n)> make;
  std::function<bool(std::size_t connection, const LoadRequest& asked, unsigned status,
                     const std::string& body)>
      check;
};

struct LoadFigures {
  double perSecond = 0;
  std::int64_t answered = 0;  // in the measured window
  std::int64_t failed = 0;    // over warm-up and window together
  std::string firstFailure;
  // Of the answers in the window, from the moment each request was due (paced runs) or sent.
  double p50Ms = 0, p99Ms = 0;
  double groupP99Ms[2] = {0, 0};  // the same p99 for the requests of each group
};

class LoadClient {
 public:
  // Each thread runs its own connections on its own io_context, so the threads share no lock.
  LoadClient(std::string host, unsigned short port, std::size_t connections, int threads)
      : m_host(std::move(host)), m_port(port) {
    for (int t = 0; t < threads; ++t) {
      m_loops.push_back(std::make_unique<Loop>());
    }
    for (std::size_t i = 0; i < connections; ++i) {
      m_connections.push_back(std::make_unique<Connection>(m_loops[i % m_loops.size()]->io));
    }
    for (auto& loop : m_loops) loop->thread = std::thread([&io = loop->io] { io.run(); });
  }
  ~LoadClient() {
    for (std::size_t i = 0; i < m_connections.size(); ++i) {
      asio::post(m_loops[i % m_loops.size()]->io, [c = m_connections[i].get()] {
        beast::error_code ec;
        c->stream.socket().close(ec);
      });
    }
    for (auto& loop : m_loops) {
      loop->work.reset();
      loop->io.stop();
      loop->thread.join();
    }
  }
  LoadClient(const LoadClient&) = delete;
  LoadClient& operator=(const LoadClient&) = delete;

  std::size_t Connections() const { return m_connections.size(); }

  // Closes every connection, so the next run opens them afresh: one left idle past the server's
  // idle timeout would otherwise fail its first request.
  void Reopen() {
    std::vector<std::future<void>> closed;
    for (std::size_t i = 0; i < m_connections.size(); ++i) {
      auto done = std::make_shared<std::promise<void>>();
      closed.push_back(done->get_future());
      asio::post(m_loops[i % m_loops.size()]->io, [c = m_connections[i].get(), done] {
        beast::error_code ec;
        c->stream.socket().close(ec);
        c->open = false;
        done->set_value();
      });
    }
    for (auto& f : closed) f.wait();
  }

  // Runs `operation` on every connection: `warmup` unmeasured, then `window` measured, then
  // waits for the requests in flight. Requests/s counts the answers that arrived in the window.
  // `perSecond` above 0 paces the run instead (open loop): the connections together send that
  // many requests a second, each on its own schedule whatever the answers do, and a request's
  // time counts from when it was due, so a server that falls behind shows it in the tail.
  LoadFigures Run(const LoadOperation& operation, std::chrono::milliseconds warmup,
                  std::chrono::milliseconds window, double perSecond = 0) {
    m_interval = perSecond > 0 ? std::chrono::nanoseconds(static_cast<std::int64_t>(
                                     1e9 * static_cast<double>(m_connections.size()) / perSecond))
                               : std::chrono::nanoseconds(0);
    for (auto& c : m_connections) c->latencies.clear();
    Start(operation, 0);
    std::this_thread::sleep_for(warmup);
    const std::int64_t before = m_answered;
    m_measuring = true;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    m_measuring = false;
    const std::int64_t after = m_answered;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m_stop = true;
    AwaitAll();
    LoadFigures figures;
    figures.answered = after - before;
    figures.perSecond = static_cast<double>(after - before) / seconds;
    figures.failed = m_failed;
    auto at = [](std::vector<double>& all, double q) {
      if (all.empty()) return 0.0;
      auto k = static_cast<std::size_t>(q * static_cast<double>(all.size() - 1));
      std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(k), all.end());
      return all[k];
    };
    std::vector<double> all, group[2];
    for (auto& c : m_connections) {
      for (auto [ms, g] : c->latencies) {
        all.push_back(ms);
        group[g].push_back(ms);
      }
    }
    figures.p50Ms = at(all, 0.50);
    figures.p99Ms = at(all, 0.99);
    for (int g = 0; g < 2; ++g) figures.groupP99Ms[g] = at(group[g], 0.99);
    std::lock_guard lock(m_mutex);
    figures.firstFailure = m_firstFailure;
    return figures;
  }

  // Exactly `count` requests on each connection (signing in, say), all answered or failed.
  LoadFigures RunEach(const LoadOperation& operation, std::uint64_t count) {
    Start(operation, count);
    AwaitAll();
    LoadFigures figures;
    figures.answered = m_answered;
    figures.failed = m_failed;
    std::lock_guard lock(m_mutex);
    figures.firstFailure = m_firstFailure;
    return figures;
  }

 private:
  struct Loop {
    asio::io_context io{1};
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::thread thread;
  };
  struct Connection {
    explicit Connection(asio::io_context& io) : stream(io) {}
    beast::tcp_stream stream;
    beast::flat_buffer buffer;
    bool open = false;
    // Milliseconds and group of the answers in the measured window.
    std::vector<std::pair<double, int>> latencies;
  };

  void Start(const LoadOperation& operation, std::uint64_t count) {
    m_stop = false;
    m_answered = 0;
    m_failed = 0;
    m_firstFailure.clear();
    m_running = static_cast<int>(m_connections.size());
    for (std::size_t i = 0; i < m_connections.size(); ++i) {
      asio::co_spawn(m_loops[i % m_loops.size()]->io, Drive(i, operation, count), asio::detached);
    }
  }

  // Each connection ends after its request in flight, which the time-outs in Drive bound.
  void AwaitAll() {
    std::unique_lock lock(m_mutex);
    m_allDone.wait_for(lock, std::chrono::seconds(60), [&] { return m_running == 0; });
  }

  void Fail(const std::string& why) {
    ++m_failed;
    std::lock_guard lock(m_mutex);
    if (m_firstFailure.empty()) m_firstFailure = why;
  }

  // One connection's loop: `count` requests, or (0) until told to stop.
  asio::awaitable<void> Drive(std::size_t index, const LoadOperation& operation,
                              std::uint64_t count) {
    Connection& c = *m_connections[index];
    std::uint64_t n = 0;
    http::request<http::string_body> request;
    request.version(11);
    request.method(http::verb::post);
    request.set(http::field::host, m_host);
    request.set(http::field::content_type, "application/json");
    request.keep_alive(true);
    const auto interval = m_interval;
    // Paced connections start spread over one interval, so their requests do not come in waves.
    auto due =
        std::chrono::steady_clock::now() + interval * static_cast<std::int64_t>(index) /
                                               static_cast<std::int64_t>(m_connections.size());
    asio::steady_timer timer(c.stream.get_executor());
    while (!m_stop && (count == 0 || n < count)) {
      if (interval.count() > 0) {
        timer.expires_at(due);
        co_await timer.async_wait(asio::use_awaitable);
        if (m_stop) break;
      } else {
        due = std::chrono::steady_clock::now();
      }
      const auto sentFor = due;
      due += interval;
      LoadRequest asked = operation.make(index, n++);
      try {
        if (!c.open) {
          asio::ip::tcp::endpoint at(asio::ip::make_address(m_host), m_port);
          c.stream.expires_after(std::chrono::seconds(10));
          co_await c.stream.async_connect(at, asio::use_awaitable);
          c.buffer.clear();
          // Room for a whole page: Beast reads only as much as the buffer has room for, and a
          // 20 KB answer in 512-byte reads costs the client more than the server.
          c.buffer.reserve(256 * 1024);
          c.open = true;
        }
        request.target(asked.target);
        if (asked.bearer.empty()) {
          request.erase(http::field::authorization);
        } else {
          request.set(http::field::authorization, "Bearer " + asked.bearer);
        }
        request.body() = asked.body;
        request.prepare_payload();
        c.stream.expires_after(std::chrono::seconds(10));
        co_await http::async_write(c.stream, request, asio::use_awaitable);
        http::response_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        co_await http::async_read(c.stream, c.buffer, parser, asio::use_awaitable);
        auto& answer = parser.get();
        if (operation.check(index, asked, answer.result_int(), answer.body())) {
          ++m_answered;
          if (m_measuring) {
            c.latencies.emplace_back(std::chrono::duration<double, std::milli>(
                                         std::chrono::steady_clock::now() - sentFor)
                                         .count(),
                                     asked.group == 1 ? 1 : 0);
          }
        } else {
          Fail(asked.target + " answered " + std::to_string(answer.result_int()) + ": " +
               answer.body().substr(0, 300));
        }
        if (!answer.keep_alive()) {
          beast::error_code ec;
          c.stream.socket().close(ec);
          c.open = false;
        }
      } catch (const std::exception& e) {
        Fail(asked.target + ": " + e.what());
        beast::error_code ec;
        c.stream.socket().close(ec);
        c.open = false;
      }
    }
    std::lock_guard lock(m_mutex);
    if (--m_running == 0) m_allDone.notify_all();
  }

  const std::string m_host;
  const unsigned short m_port;
  std::vector<std::unique_ptr<Loop>> m_loops;
  std::vector<std::unique_ptr<Connection>> m_connections;

  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_measuring{false};
  std::chrono::nanoseconds m_interval{0};
  std::atomic<std::int64_t> m_answered{0}, m_failed{0};
  std::mutex m_mutex;
  std::condition_variable m_allDone;
  int m_running = 0;
  std::string m_firstFailure;
};

}  // namespace ringshot::bench
