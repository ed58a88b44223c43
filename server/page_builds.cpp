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
}  // namespace

PageBuilds::PageBuilds() : m_work(std::make_unique<services::WorkerPool>(1)) {}

PageBuilds::~PageBuilds() { m_work.reset(); }

void PageBuilds::Serve(const std::string& key, Stamp stamp, Build build, Reply reply) {
  std::unique_lock lock(m_mutex);
  if (m_slots.size() >= kMaxKeys && !m_slots.count(key)) {
    std::erase_if(m_slots, [](const auto& entry) { return !entry.second.building; });
  }
  Slot& slot = m_slots[key];
  if (slot.body && slot.kept.Covers(stamp)) {
    HttpResponse cached;
    cached.sharedBody = slot.body;
    lock.unlock();
    return reply(std::move(cached));
  }
  if (slot.building) {
    if (slot.building_stamp.Covers(stamp)) {
      slot.current.push_back(std::move(reply));
    } else {
      slot.next_stamp = slot.next.empty() ? stamp : Newest(slot.next_stamp, stamp);
      slot.next.push_back(std::move(reply));
      if (!slot.next_build) slot.next_build = std::move(build);
    }
    return;
  }
  slot.building = true;
  slot.building_stamp = stamp;
  lock.unlock();
  std::vector<Reply> waiting;
  waiting.push_back(std::move(reply));
  Run(key, stamp, std::move(build), std::move(waiting));
}

void PageBuilds::Run(const std::string& key, Stamp stamp, Build build, std::vector<Reply> waiting) {
  HttpResponse answer = build();
  std::unique_lock lock(m_mutex);
  Slot& slot = m_slots[key];
  if (answer.status == 200 && answer.sharedBody && !(slot.body && slot.kept.Covers(stamp))) {
    slot.body = answer.sharedBody;
    slot.kept = stamp;
  }
  for (auto& r : slot.current) waiting.push_back(std::move(r));
  slot.current.clear();
  const bool more = !slot.next.empty();
  std::vector<Reply> following;
  Stamp nextStamp;
  Build nextBuild;
  if (more) {
    // Every request waiting for the next build read its stamp before the build starts, so a
    // build started now covers them all.
    following.swap(slot.next);
    nextStamp = slot.next_stamp;
    nextBuild = std::move(slot.next_build);
    slot.next_build = nullptr;
    slot.building_stamp = nextStamp;
  } else {
    slot.building = false;
  }
  lock.unlock();
  {
    backend::AnswerBatch answers;  // one hand-over per network loop for all the waiters
    for (auto& r : waiting) r(answer);
  }
  if (more) {
    m_work->Post(0, [this, key, nextStamp, nextBuild = std::move(nextBuild),
                     following = std::move(following)]() mutable {
      Run(key, nextStamp, std::move(nextBuild), std::move(following));
    });
  }
}

}  // namespace ringshot::server
