#pragma once
// The server's counters for GET /metrics, in the Prometheus text format: requests by route and
// status, a latency histogram, and storage failures. Counting is lock-free, as every request
// counts from whatever thread answers it.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ringshot::server {

class Metrics {
 public:
  // `routes` are the labels requests are counted under (fixed once the server starts).
  explicit Metrics(std::vector<std::string> routes);

  void Count(std::size_t route, int status, std::chrono::microseconds took);
  void StoreError() { m_storeErrors.fetch_add(1, std::memory_order_relaxed); }
  std::string Text() const;

 private:
  static constexpr std::array<int, 11> kStatuses = {200, 400, 401, 403, 404, 405, 409, 413, 500, 503, 0};
  // Upper bounds of the latency buckets, in microseconds.
  static constexpr std::array<std::int64_t, 12> kBucketsUs = {
      50, 100, 250, 500, 1000, 2500, 5000, 10000, 25000, 100000, 500000, 2000000};

  std::size_t StatusSlot(int status) const;

  std::vector<std::string> m_routes;
  std::unique_ptr<std::atomic<std::uint64_t>[]> m_requests;  // route x status slot
  std::array<std::atomic<std::uint64_t>, kBucketsUs.size() + 1> m_buckets{};
  std::atomic<std::uint64_t> m_latencySumUs{0};
  std::atomic<std::uint64_t> m_latencyCount{0};
  std::atomic<std::uint64_t> m_storeErrors{0};
};

}  // namespace ringshot::server
