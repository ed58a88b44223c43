/*
 * Counts answered requests in atomics and renders them as Prometheus text. Count adds to a route
 * and status cell, a latency bucket and the latency sum; Text reads these, the store's health and
 * the network counters without a lock. The updates are separate and relaxed, so a scrape taken
 * during a Count may see one of them and not yet the others.
 */
#include "server/metrics.h"

#include <cstdio>

namespace ringshot::server {

// The trailing () zeroes the cells; without it the counters could start at arbitrary values.
Metrics::Metrics(std::vector<std::string> routes)
    : m_routes(std::move(routes)),
      m_requests(new std::atomic<std::uint64_t>[m_routes.size() * kStatuses.size()]()) {}

// The search stops before the last slot, the 0 that stands for every unlisted status: 503 gives
// slot 12, 302 gives 13.
std::size_t Metrics::StatusSlot(int status) const {
  for (std::size_t i = 0; i + 1 < kStatuses.size(); ++i) {
    if (kStatuses[i] == status) return i;
  }
  return kStatuses.size() - 1;  // any other status
}

void Metrics::Count(std::size_t route, int status, std::chrono::microseconds took) {
  // An unknown route is counted under the last label, so at least one route is needed.
  if (route >= m_routes.size()) route = m_routes.size() - 1;
  // One row of 14 statuses per route: route 2 with a 404 (slot 4) is cell 32.
  m_requests[route * kStatuses.size() + StatusSlot(status)].fetch_add(1, std::memory_order_relaxed);
  const std::int64_t us = took.count();
  // Bounds are inclusive, as `le` requires: 100 us lands in bucket 1, 101 us in bucket 2, and
  // anything above 2000000 us in the extra last bucket.
  std::size_t bucket = 0;
  while (bucket < kBucketsUs.size() && us > kBucketsUs[bucket]) ++bucket;
  m_buckets[bucket].fetch_add(1, std::memory_order_relaxed);
  // A negative duration adds nothing; cast to unsigned it would become a huge number.
  m_latencySumUs.fetch_add(static_cast<std::uint64_t>(us < 0 ? 0 : us), std::memory_order_relaxed);
}

std::string Metrics::Text() const {
  std::string out;
  out += "# HELP ringshot_requests_total Requests answered, by route and HTTP status.\n";
  out += "# TYPE ringshot_requests_total counter\n";
  for (std::size_t r = 0; r < m_routes.size(); ++r) {
    for (std::size_t s = 0; s < kStatuses.size(); ++s) {
      std::uint64_t n = m_requests[r * kStatuses.size() + s].load(std::memory_order_relaxed);
      // Pairs that never occurred are left out, which keeps the scrape short.
      if (n == 0) continue;
      std::string status = kStatuses[s] == 0 ? "other" : std::to_string(kStatuses[s]);
      out += "ringshot_requests_total{route=\"" + m_routes[r] + "\",status=\"" + status + "\"} " +
             std::to_string(n) + "\n";
    }
  }
  out += "# HELP ringshot_request_duration_seconds Time from a request's header to its answer.\n";
  out += "# TYPE ringshot_request_duration_seconds histogram\n";
  std::uint64_t cumulative = 0;
  char bound[32];
  for (std::size_t b = 0; b <= kBucketsUs.size(); ++b) {
    // Buckets are stored apart but reported as running totals: counts of 3, 2 and 0 come out as 3,
    // 5 and 5.
    cumulative += m_buckets[b].load(std::memory_order_relaxed);
    if (b < kBucketsUs.size()) {
      // Microseconds become seconds, so 2500 prints as 0.0025 and 50 as 5e-05, a form Prometheus
      // also reads.
      std::snprintf(bound, sizeof bound, "%g", static_cast<double>(kBucketsUs[b]) / 1e6);
    } else {
      std::snprintf(bound, sizeof bound, "+Inf");
    }
    out += std::string("ringshot_request_duration_seconds_bucket{le=\"") + bound + "\"} " +
           std::to_string(cumulative) + "\n";
  }
  char sum[48];
  std::snprintf(sum, sizeof sum, "%.6f",
                static_cast<double>(m_latencySumUs.load(std::memory_order_relaxed)) / 1e6);
  out += std::string("ringshot_request_duration_seconds_sum ") + sum + "\n";
  // Reuses the running total rather than loading the buckets again, which could give a different
  // number by now.
  out += "ringshot_request_duration_seconds_count " + std::to_string(cumulative) + "\n";
  // Writes a metric that has no labels, with its help and type lines ahead of the value.
  auto one = [&out](const char* name, const char* type, const char* help, std::uint64_t value) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" +
           name + " " + std::to_string(value) + "\n";
  };
  auto load = [](const std::atomic<std::uint64_t>& a) { return a.load(std::memory_order_relaxed); };
  one("ringshot_store_errors_total", "counter", "Requests the store failed to serve.",
      load(m_storeErrors));
  one("ringshot_store_degraded", "gauge", "1 while the store fails writes or its probe, else 0.",
      m_health.Degraded() ? 1 : 0);
  one("ringshot_connections_open", "gauge", "Client connections open now.",
      load(m_network.connectionsOpen));
  one("ringshot_connections_refused_total", "counter",
      "Connections refused at once past the connection cap.", load(m_network.connectionsRefused));
  one("ringshot_connection_faults_total", "counter",
      "Connections ended by a fault while serving them.", load(m_network.connectionFaults));
  one("ringshot_requests_shed_total", "counter",
      "Requests answered 503 at once because the work queue or the body memory was full.",
      load(m_network.requestsShed));
  one("ringshot_work_queued", "gauge", "Requests waiting for a worker.",
      load(m_network.workQueued));
  one("ringshot_work_running", "gauge", "Requests a worker is running.",
      load(m_network.workRunning));
  one("ringshot_store_slow", "gauge",
      "1 while a store call has lately taken long and store calls are run by the workers, else 0.",
      load(m_network.storeSlow));
  one("ringshot_log_lines_dropped_total", "counter",
      "Request log lines dropped because standard error did not take them in time.",
      load(m_network.logLinesDropped));
  return out;
}

}  // namespace ringshot::server
