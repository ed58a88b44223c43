#pragma once
// The one cache of leaderboard pages. A page is the same for every player, so the last few asked
// for are kept, each tagged with the store's change counter it was read at, and served again while
// the counter has not moved. Every change a page shows moves the counter (on every instance of a
// shared store), so that one comparison is the only way a page goes stale. Pages are kept with
// every profile field; each answer drops the fields its request does not show.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "backend/backend_types.h"

namespace ringshot::backend {

class PageCache {
 public:
  static constexpr std::size_t kPagesKept = 16;

  // The page for the request's statistic, start and count read at `version`, if kept.
  std::optional<services::LeaderboardResult> Find(std::int64_t version,
                                                  const services::LeaderboardRequest& request);
  // Keeps a page read with every profile field shown. Tag it with the counter read before the
  // page: a write that lands in between only makes the page look older than it is.
  void Keep(std::int64_t version, const services::LeaderboardRequest& request,
            const services::LeaderboardResult& board);

  // The request's view of a kept page: the profile fields it does not show are dropped.
  static services::LeaderboardResult Shown(const services::LeaderboardRequest& request,
                                           services::LeaderboardResult board);

 private:
  struct Page {
    std::int64_t version;
    services::LeaderboardRequest request;
    services::LeaderboardResult board;
  };
  static bool Same(const services::LeaderboardRequest& a, const services::LeaderboardRequest& b);

  std::mutex m_mutex;
  std::deque<Page> m_pages;  // newest first
};

}  // namespace ringshot::backend
