/*
 * Serves lookups by a linear scan and inserts at the front, each holding the mutex throughout and
 * copying the page, so no caller is left with a reference into the deque.
 */
#include "backend/page_cache.h"

#include <vector>

namespace ringshot::backend {
using namespace services;

// The profile flags are left out, so requests that differ only in the fields they show share one
// page.
bool PageCache::Same(const LeaderboardRequest& a, const LeaderboardRequest& b) {
  return a.statisticName == b.statisticName && a.startPosition == b.startPosition &&
         a.maxResultsCount == b.maxResultsCount;
}

std::optional<LeaderboardResult> PageCache::Find(std::int64_t version,
                                                 const LeaderboardRequest& request) {
  std::lock_guard lock(m_mutex);
  for (const auto& page : m_pages) {
    if (page.version == version && Same(page.request, request)) return page.board;
  }
  return std::nullopt;
}

void PageCache::Keep(std::int64_t version, const LeaderboardRequest& request,
                     const LeaderboardResult& board) {
  std::lock_guard lock(m_mutex);
  // A page for the same request goes first, whatever its version, so a request never takes two of
  // the kept slots.
  std::erase_if(m_pages, [&](const Page& p) { return Same(p.request, request); });
  m_pages.push_front({version, request, board});
  if (m_pages.size() > kPagesKept) m_pages.pop_back();
}

LeaderboardResult PageCache::Shown(const LeaderboardRequest& request, LeaderboardResult board) {
  for (auto& row : board.leaderboard) {
    if (!request.profile.showDisplayName) row.profile.displayName.reset();
    if (!request.profile.showAvatarUrl) row.profile.avatarUrl.reset();
  }
  return board;
}

}  // namespace ringshot::backend
