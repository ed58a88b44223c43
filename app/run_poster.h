#pragma once
// A game playing on a server that verifies runs: it keeps a few run seeds the server issued to
// the player ready for the next runs, and posts each run statistic with the run that made it.
// A run the server could not be reached for (or played offline) waits in runs/unposted/ and is
// posted once the player is signed in again; the server may refuse it (a seed it never issued)
// and then it goes.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "backend/backend_types.h"
#include "engine/main_thread_queue.h"
#include "platform/http/http_client.h"
#include "sim/run_file.h"

namespace ringshot {
struct SetupConfig;
namespace services {
class GameBackend;
class ServerSession;
}  // namespace services
}  // namespace ringshot

namespace ringshot::app {

class RunPoster {
 public:
  static constexpr std::size_t kSeedsKept = 3;

  RunPoster(std::shared_ptr<services::ServerSession> session,
            std::unique_ptr<platform::HttpClient> http, engine::MainThreadQueue& mainThread,
            services::GameBackend& backend, const SetupConfig& config,
            std::filesystem::path unpostedDir);
  ~RunPoster();

  // Before each frame: asks for seeds while fewer than kSeedsKept are ready, and posts the runs
  // kept offline, once signed in.
  void BeforeFrame(bool signedIn);
  // A seed the server issued for the next run; nothing when none is ready (offline).
  std::optional<std::uint64_t> TakeSeed();
  // The statistic with its run; `stored` runs once the server has taken it.
  void Post(const services::StatisticUpdate& statistic, const std::string& runText,
            std::function<void()> stored);
  // The run the server keeps for a board row; `done` runs on the main thread with the run, or
  // nothing and a sentence for the player.
  void FetchRun(const std::string& statistic, const std::string& playerId,
                std::function<void(std::optional<sim::RunFile>, std::string)> done);
  void WaitIdle();
  std::size_t SeedsReady() const;
  // A run that could not be posted (played offline): kept in runs/unposted/ for the next sign-in.
  void Keep(const std::string& runText);

 private:
  void PostKept();

  std::shared_ptr<services::ServerSession> m_session;
  engine::MainThreadQueue& m_mainThread;
  services::GameBackend& m_backend;
  const SetupConfig& m_config;
  std::filesystem::path m_unpostedDir;
  mutable std::mutex m_mutex;
  std::deque<std::uint64_t> m_seeds;  // guarded by m_mutex
  bool m_asking = false;              // guarded by m_mutex
  int m_failures = 0;                 // seed requests failed in a row (guarded by m_mutex)
  int m_waitFrames = 0;               // frames before asking again after a failure
  bool m_keptPosted = false;
  // The kept runs are played again off the main thread (one field to a thread: the game's own
  // is on the main one) for the values they post.
  std::thread m_keptCheck;
  std::unique_ptr<platform::HttpClient> m_http;  // last: its worker ends first
};

}  // namespace ringshot::app
