#include "server/page_builds.h"

#include <algorithm>
#include <utility>

#include "backend/answer_batch.h"

namespace ringshot::server {
namespace {
constexpr std::size_t kMaxKeys = 256;  // many shapes asked for: the idle ones are dropped

PageBuilds::Stamp Newest(PageBuilds::Stamp a, PageBuilds::Stamp b) {
  return {std::max(a.generation, b.generation), std::max(a.boardsVersion, b.boardsVersion)};
}

bool AnyCovers(const std::vector<PageBuilds::Stamp>& building, const PageBuilds::Stamp& stamp) {
  return std::any_of(building.begin(), building.end(),
                     [&](const PageBuilds::Stamp& b) { return b.Covers(stamp); });
}
}  // namespace

PageBuilds::PageBuilds() : m_work(std::make_unique<services::WorkerPool>(1)) {}

PageBuilds::~PageBuilds() { m_work.reset(); }

void PageBuilds::Serve(const std::string& key, Stamp stamp, Build build, Reply reply) {
  std::unique_lock lock(m_mutex);
  if (m_slots.size() >= kMaxKeys && !m_slots.count(key)) {
    std::erase_if(m_slots, [](const auto& entry) { return entry.second.building.empty(); });
  }
  Slot& slot = m_slots[key];
  if (slot.body && slot.kept.Covers(stamp)) {
    HttpResponse cached;
    cached.sharedBody = slot.body;
    lock.unlock();
    return reply(std::move(cached));
  }
  const bool covered = AnyCovers(slot.building, stamp);
  slot.waiting.push_back({stamp, std::move(reply)});
  if (covered) return;
  if (slot.building.size() >= kBuildsAtOnce) {
    if (!slot.next_build) slot.next_build = std::move(build);
    return;
  }
  // Read before the build starts, so the page it reads covers this request.
  slot.building.push_back(stamp);
  lock.unlock();
  Run(key, stamp, std::move(build));
}

void PageBuilds::Run(const std::string& key, Stamp stamp, Build build) {
  HttpResponse answer = build();
  std::unique_lock lock(m_mutex);
  Slot& slot = m_slots[key];
  slot.building.erase(std::find_if(slot.building.begin(), slot.building.end(), [&](const Stamp& b) {
    return b.generation == stamp.generation && b.boardsVersion == stamp.boardsVersion;
  }));
  if (answer.status == 200 && answer.sharedBody && !(slot.body && slot.kept.Covers(stamp))) {
    slot.body = answer.sharedBody;
    slot.kept = stamp;
  }
  std::vector<Reply> answered;
  std::vector<Waiter> left;
  for (auto& w : slot.waiting) {
    if (stamp.Covers(w.stamp)) {
      answered.push_back(std::move(w.reply));
    } else {
      left.push_back(std::move(w));
    }
  }
  slot.waiting = std::move(left);
  // Every waiter left that nothing under way covers read its stamp before now, so a build
  // started now with the newest of them covers them all.
  bool more = false;
  Stamp nextStamp;
  for (const auto& w : slot.waiting) {
    if (AnyCovers(slot.building, w.stamp)) continue;
    nextStamp = more ? Newest(nextStamp, w.stamp) : w.stamp;
    more = true;
  }
  Build nextBuild;
  if (more) {
    nextBuild = slot.next_build ? std::move(slot.next_build) : std::move(build);
    slot.next_build = nullptr;
    slot.building.push_back(nextStamp);
  }
  lock.unlock();
  {
    backend::AnswerBatch answers;  // one hand-over per network loop for all the waiters
    for (auto& r : answered) r(answer);
  }
  if (more) {
    m_work->Post(0, [this, key, nextStamp, nextBuild = std::move(nextBuild)]() mutable {
      Run(key, nextStamp, std::move(nextBuild));
    });
  }
}

}  // namespace ringshot::server
