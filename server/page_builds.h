#pragma once
// Encoded leaderboard pages, each built once for all the requests waiting on it. A page is
// valid for a stamp: the server's write generation (moved before any write through this server
// is acknowledged) and the store's boards version (moved by writes through other instances),
// both read before the page is. A request is served a page whose stamp covers the one it read.
// A request that no build under way covers starts one of its own at once, up to two under way
// for a page; past that it waits for the one build that follows, so a stream of writes costs
// about one build per build's time, not one per request, and no request waits for a whole
// build to finish before its own can start.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/worker_pool.h"
#include "server/http_types.h"

namespace ringshot::server {

class PageBuilds {
 public:
  struct Stamp {
    std::uint64_t generation = 0;
    std::int64_t boardsVersion = 0;
    bool Covers(const Stamp& other) const {
      return generation >= other.generation && boardsVersion >= other.boardsVersion;
    }
  };
  // Reads the page; a 200 answer carries its text in sharedBody and is kept.
  using Build = std::function<HttpResponse()>;
  // Builds of one page under way at once.
  static constexpr std::size_t kBuildsAtOnce = 2;

  PageBuilds();
  ~PageBuilds();

  // Answers through `reply` (here, or later on another thread) with a page for `key` whose stamp
  // covers `stamp`, built by `build` if none is kept or under way.
  void Serve(const std::string& key, Stamp stamp, Build build, Reply reply);

 private:
  struct Waiter {
    Stamp stamp;
    Reply reply;
  };
  struct Slot {
    Stamp kept;
    std::shared_ptr<const std::string> body;
    std::vector<Stamp> building;  // the stamps of the builds under way
    std::vector<Waiter> waiting;  // each answered by the first build to finish that covers it
    Build next_build;             // for the waiters no build under way covers
  };
  // Builds the page for `stamp` and answers every waiter it covers; starts the build that
  // follows when waiters are left that nothing under way covers.
  void Run(const std::string& key, Stamp stamp, Build build);

  std::mutex m_mutex;
  std::unordered_map<std::string, Slot> m_slots;
  // The builds that follow another go here, so no network loop is kept building for long.
  std::unique_ptr<services::WorkerPool> m_work;
};

}  // namespace ringshot::server
