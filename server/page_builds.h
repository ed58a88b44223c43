#pragma once
// Encoded leaderboard pages, each built once for all the requests waiting on it. A page is
// valid for a stamp: the server's write generation (moved before any write through this server
// is acknowledged) and the store's boards version (moved by writes through other instances),
// both read before the page is. A request is served a page whose stamp covers the one it read;
// while a build runs, requests it covers wait for it and the others wait for the one build that
// follows, so a stream of writes costs one build per build's time, not one per request.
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

  PageBuilds();
  ~PageBuilds();

  // Answers through `reply` (here, or later on another thread) with a page for `key` whose stamp
  // covers `stamp`, built by `build` if none is kept or under way.
  void Serve(const std::string& key, Stamp stamp, Build build, Reply reply);

 private:
  struct Slot {
    Stamp kept;
    std::shared_ptr<const std::string> body;
    bool building = false;
    Stamp building_stamp;
    std::vector<Reply> current;  // wait for the build under way
    std::vector<Reply> next;     // wait for the one after it
    Stamp next_stamp;
    Build next_build;
  };
  // Runs builds for `key` while requests wait for one; `stamp` is the newest they read.
  void Run(const std::string& key, Stamp stamp, Build build, std::vector<Reply> waiting);

  std::mutex m_mutex;
  std::unordered_map<std::string, Slot> m_slots;
  // Builds after the first of a run go here, so no network loop is kept building for long.
  std::unique_ptr<services::WorkerPool> m_work;
};

}  // namespace ringshot::server
