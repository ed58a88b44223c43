#pragma once
// The server's routes: which path does what, who may do it, and what a refusal says. Every
// answer goes through `reply`, at once or later from the statistic writer's thread; requests are
// counted under a fixed set of route labels so the metrics stay bounded whatever paths arrive.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/worker_pool.h"
#include "server/http_types.h"
#include "server/idempotency.h"
#include "server/metrics.h"
#include "server/page_builds.h"
#include "server/request_body.h"
#include "server/run_verifier.h"
#include "server/world.h"

namespace ringshot::server {

struct RouterSettings {
  // Where the static promo clips and icons are looked for, first match wins.
  std::vector<std::filesystem::path> staticRoots;
  // The game's web build, served at / (empty: no page).
  std::filesystem::path webRoot;
  // What one player may keep in documents, all collections together (0: no bound).
  std::size_t playerDocuments = 100;
  std::size_t playerDocumentBytes = 4 << 20;
  // Where this server's own avatars are served ("http://host:port/v1/static/avatars/"), and the
  // hosts (with their port when not the scheme's) the operator trusts for pictures besides it. A
  // player's avatar address must be one of these, or the game's built-in picture.
  std::string pictureBaseUrl;
  std::vector<std::string> avatarHosts;
  // How long the answer to an Idempotency-Key is kept (a repeat within it gets the first answer).
  std::chrono::seconds onceOnlyKeep{std::chrono::hours(24 * 30)};
  // --verify-runs: the run statistics are stored only with a run that reproduces them.
  std::shared_ptr<RunVerifier> runs;
};

class Router {
 public:
  using Handler = std::function<void(const HttpRequest&, Reply&)>;
  // What a route asks of a caller before its body is read.
  enum class Access { Open, Ticket, AuthToken };
  struct Route {
    std::string method;
    std::size_t label;
    Handler handler;
    Access access = Access::Open;
    // Answered on the network thread: touches no store and takes no lock a store call holds.
    bool quick = false;
  };

  Router(World& world, RouterSettings settings);

  // The route serving `path` (of any method); null when none does.
  const Route* Find(const std::string& path) const;
  // Answers `request` through `reply`, which may run before this returns; a null route, or a
  // method the route does not take, is refused at once.
  void Handle(const Route* route, const HttpRequest& request, Reply reply);
  // Whether `bearer` is what the route asks for (may read the store); the 401 to send if not.
  bool Admits(const Route& route, const std::string& bearer);
  static HttpResponse NotAdmitted(const Route& route);
  // Reads the store once and records in the health whether that worked.
  void ProbeStore();
  Metrics& Counters() { return *m_metrics; }
  // The label of paths no route knows.
  std::size_t OtherLabel() const { return m_labels.size() - 1; }

 private:
  struct Prefix {
    std::string prefix;
    Route route;
  };

  std::size_t Label(const std::string& name);
  void Add(const std::string& path, const std::string& method, Handler handler,
           Access access = Access::Open);
  void AddPrefix(const std::string& prefix, const std::string& method, Handler handler);

  void AddBackendRoutes();
  void AddDocumentRoutes();
  void AddAuthRoutes();
  void AddSocialRoutes();
  void AddStaticRoutes();
  void AddOperationRoutes();
  void AddApplyRoute();
  void AddRunRoutes();  // server/run_routes.cpp

  // The game backend's operations, one route each (backend/operations.h).
  template <class Op>
  void AddBackendRoute();
  template <class Op>
  void AddSignIn(const std::string& path);
  template <class Op>
  void AddSessionOperation(const std::string& path);
  void Leaderboard(const HttpRequest& request, Reply& reply);
  void UpdateStatistics(const HttpRequest& request, Reply& reply);
  void UpdateVerifiedStatistics(const std::string& bearer, const std::string& playerId,
                                services::UpdateStatisticsRequest request, Reply& reply);

  // The answer for a failed backend call, counting storage failures.
  HttpResponse Failure(const services::BackendError& error);
  HttpResponse StoreFailure(const std::string& message);
  // The same for a call that writes: the store's health shows the write failing until one succeeds.
  HttpResponse WriteFailure(const services::BackendError& error);
  HttpResponse StoreWriteFailure(const std::string& message);
  void WriteSucceeded() { m_metrics->Health().WriteSucceeded(); }

  World& m_world;
  RouterSettings m_settings;
  std::vector<std::string> m_labels;
  std::unordered_map<std::string, Route> m_exact;
  std::vector<Prefix> m_prefixes;
  std::unique_ptr<Metrics> m_metrics;
  std::unique_ptr<OnceOnly> m_onceOnly;

  // The write generation: moves before any write through this server is acknowledged.
  std::atomic<std::uint64_t> m_generation{0};
  // Encoded leaderboard pages by request shape, each built once for the requests waiting on it.
  std::unique_ptr<PageBuilds> m_pageBuilds = std::make_unique<PageBuilds>();

  // Social sign-ins hash passwords (tens of milliseconds each), so they run here, off the network
  // loops, with a bound on how many may wait.
  static constexpr std::size_t kMaxWaitingSignIns = 64;
  std::atomic<std::size_t> m_signInsWaiting{0};
  // One client address may hold only a few of those places, so it cannot keep everyone else out.
  static constexpr std::size_t kMaxWaitingSignInsPerAddress = 4;
  std::mutex m_signInsByAddressMutex;
  std::unordered_map<std::string, std::size_t> m_signInsByAddress;
  std::atomic<std::size_t> m_signInsPosted{0};
  std::unique_ptr<services::WorkerPool> m_passwordWork;  // last: finishes its work first
};

// %XX decoded; nothing when an escape is malformed.
std::optional<std::string> PercentDecode(const std::string& text);

}  // namespace ringshot::server
