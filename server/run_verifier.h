#pragma once
// A served world's check of the run statistics (Trophies, FastShot): the value is stored only
// with the run file that made it, once the play field (sim/) has played the run again and it
// ends exactly as posted, on a seed this server issued to that player and that was not used.
// Bounded: the run's length, the CPU one player's runs may take each minute, and the runs that
// may wait; past those the post is refused at once (429, 503) rather than queued.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/backend_types.h"
#include "backend/worker_pool.h"
#include "server/http_types.h"
#include "server/run_store.h"

namespace ringshot {
class SetupConfig;
}

namespace ringshot::server {

struct RunVerifierSettings {
  bool enabled = true;                    // --verify-runs
  std::uint64_t maxRunSeconds = 30 * 60;  // longer runs are refused unplayed
  std::size_t maxRunBytes = 1u << 20;     // a run file's text
  std::chrono::milliseconds cpuPerPlayerPerMinute{3000};
  std::size_t queueLimit = 64;  // runs waiting or being played
  std::size_t threads = 2;
  std::string storeFile;  // the run store (runs.db in the data folder)
};

class RunVerifier {
 public:
  // What a verified post leads to: the statistics to store (none when the run does not beat
  // the row's kept one), or the refusal to answer.
  struct Verdict {
    std::optional<HttpResponse> refusal;
    std::vector<services::StatisticUpdate> store;
  };
  using Done = std::function<void(Verdict)>;

  // Nothing (with *error) when the game data or the run store cannot be opened.
  static std::unique_ptr<RunVerifier> Open(const RunVerifierSettings& settings, std::string* error);
  ~RunVerifier();

  // Whether the update names a statistic only a run may set.
  static bool Covers(const services::UpdateStatisticsRequest& request);
  // Checks the post; `done` runs once, at once for a refusal that needs no play, else on the
  // verifier's threads.
  void Submit(const std::string& playerId, services::UpdateStatisticsRequest request, Done done);

  std::optional<std::uint64_t> IssueSeed(const std::string& playerId) {
    return m_store->IssueSeed(playerId);
  }
  std::optional<std::string> KeptRun(const std::string& statistic, const std::string& playerId) {
    return m_store->Run(statistic, playerId);
  }
  // Until every run posted has been answered.
  void WaitIdle() { m_pool->WaitIdle(); }
  // The verifier's lines for /metrics.
  std::string MetricsText() const;

 private:
  RunVerifier(const RunVerifierSettings& settings, std::unique_ptr<SetupConfig> config,
              std::unique_ptr<RunStore> store);
  Verdict Check(const std::string& playerId, const services::UpdateStatisticsRequest& request);
  // The CPU budget: false when the player's runs have used this minute's.
  bool Admit(const std::string& playerId, std::chrono::milliseconds* wait);
  void Spent(const std::string& playerId, std::chrono::nanoseconds cpu);

  RunVerifierSettings m_settings;
  std::unique_ptr<SetupConfig> m_config;
  std::unique_ptr<RunStore> m_store;

  struct Budget {
    std::chrono::steady_clock::time_point windowStart;
    std::chrono::nanoseconds spent{0};
  };
  std::mutex m_budgetMutex;
  std::unordered_map<std::string, Budget> m_budgets;

  std::atomic<std::size_t> m_waiting{0};
  std::atomic<std::uint64_t> m_accepted{0}, m_notBetter{0}, m_notReproduced{0}, m_badSeed{0},
      m_unusable{0}, m_missing{0}, m_shed{0}, m_overBudget{0};
  std::atomic<std::uint64_t> m_cpuNs{0};
  std::unique_ptr<services::WorkerPool> m_pool;  // last: finishes its work first
};

}  // namespace ringshot::server
