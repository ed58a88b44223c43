#pragma once
// The server's counters for GET /metrics, in the Prometheus text format: requests by route and
// status, a latency histogram, storage failures and the store's health, and what the network
// side refused or lost. Counting is lock-free, as every request counts from whatever thread
// answers it.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ringshot::server {

// Whether the store is serving, as /healthz and /metrics report it: set by the routes from what
// their store calls returned and by a periodic read probe, read without touching the store.
class StoreHealth {
 public:
  // A write failed: degraded until a write succeeds.
  void WriteFailed() {
    if (!m_writeFailing.load(std::memory_order_relaxed))
      m_writeFailing.store(true, std::memory_order_relaxed);
  }
  void WriteSucceeded() {
    if (m_writeFailing.load(std::memory_order_relaxed))
      m_writeFailing.store(false, std::memory_order_relaxed);
  }
  bool WriteFailing() const { return m_writeFailing.load(std::memory_order_relaxed); }
  // The probe's last read of the store.
  void Probed(bool ok) { m_probeFailing.store(!ok, std::memory_order_relaxed); }
  bool Degraded() const {
    return m_writeFailing.load(std::memory_order_relaxed) ||
           m_probeFailing.load(std::memory_order_relaxed);
  }

 private:
  std::atomic<bool> m_writeFailing{false};
  std::atomic<bool> m_probeFailing{false};
};

// What the connection side counts (the HTTP server writes these, /metrics reads them).
struct NetworkCounters {
  std::atomic<std::uint64_t> connectionsOpen{0};
  std::atomic<std::uint64_t> connectionsRefused{0};  // past --max-connections
  std::atomic<std::uint64_t> connectionFaults{0};    // connections ended by an exception
  std::atomic<std::uint64_t> requestsShed{0};        // 503 for a full work queue or body budget
  std::atomic<std::uint64_t> logLinesDropped{0};     // request lines standard error could not take
  std::atomic<std::uint64_t> workQueued{0};          // requests waiting for a worker now
  std::atomic<std::uint64_t> workRunning{0};         // requests a worker is on now
  std::atomic<std::uint64_t> storeSlow{0};           // 1 while store calls go to the workers
};

class Metrics {
 public:
  // `routes` are the labels requests are counted under (fixed once the server starts).
  explicit Metrics(std::vector<std::string> routes);

  void Count(std::size_t route, int status, std::chrono::microseconds took);
  void StoreError() { m_storeErrors.fetch_add(1, std::memory_order_relaxed); }
  StoreHealth& Health() { return m_health; }
  NetworkCounters& Network() { return m_network; }
  std::string Text() const;

 private:
  static constexpr std::array<int, 14> kStatuses = {200, 400, 401, 403, 404, 405, 409,
                                                    413, 414, 429, 431, 500, 503, 0};
  // Upper bounds of the latency buckets, in microseconds.
  static constexpr std::array<std::int64_t, 12> kBucketsUs = {50,    100,    250,    500,
                                                              1000,  2500,   5000,   10000,
                                                              25000, 100000, 500000, 2000000};

  std::size_t StatusSlot(int status) const;

  std::vector<std::string> m_routes;
  std::unique_ptr<std::atomic<std::uint64_t>[]> m_requests;  // route x status slot
  // The histogram's count is the sum of its buckets as read, so a scrape's +Inf bucket and its
  // count are always the same number, whatever is counted while it reads.
  std::array<std::atomic<std::uint64_t>, kBucketsUs.size() + 1> m_buckets{};
  std::atomic<std::uint64_t> m_latencySumUs{0};
  std::atomic<std::uint64_t> m_storeErrors{0};
  StoreHealth m_health;
  NetworkCounters m_network;
};

}  // namespace ringshot::server
