/*
 * Remembers the first answer to a keyed write in one document per player, a map from key to time,
 * status and body. OnceOnlyGate asks Find first: a hit is replayed and the request goes no
 * further, a miss yields a wrapped reply that stores the answer through Keep and then sends it.
 * Keeping reads the whole document and replaces it, so two writers for one player must not
 * overlap; the wrapped reply holds LockOf for that.
 */
#include "server/idempotency.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace ringshot::server {

using services::FieldMap;
using services::Value;

// maxKept is raised to at least 1: with 0, the eviction loop in Keeping would reach i ==
// ages.size() and index past the end.
OnceOnly::OnceOnly(services::DocumentEngine& store, std::chrono::seconds keep, Clock clock,
                   std::size_t maxKept)
    : m_store(store),
      m_keep(keep),
      m_clock(std::move(clock)),
      m_maxKept(std::max<std::size_t>(maxKept, 1)) {}

std::int64_t OnceOnly::Now() const {
  if (m_clock) return m_clock();
  return static_cast<std::int64_t>(std::time(nullptr));
}

bool OnceOnly::ValidKey(const std::string& key) {
  if (key.size() < 8 || key.size() > 100) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

bool OnceOnly::Keeps(int status) {
  return (status >= 200 && status < 300) || status == 400 || status == 403 || status == 404 ||
         status == 409;
}

// Players are spread over a fixed set of mutexes by hash, so two players can share one. A thread
// that holds one player's lock must not take another's, as it may be the same mutex.
std::mutex& OnceOnly::LockOf(const std::string& player) {
  return m_locks[std::hash<std::string>{}(player) % std::size(m_locks)];
}

std::optional<OnceOnly::Answer> OnceOnly::Find(const std::string& player, const std::string& key) {
  auto read = m_store.Read(kCollection, player);
  // A failed read looks like an unknown key, so the caller goes on as if the request were new.
  if (!read.Ok() || !read.fields) return std::nullopt;
  auto it = read.fields->find(key);
  if (it == read.fields->end() || !it->second.IsMap()) return std::nullopt;
  const FieldMap& kept = it->second.AsMap();
  auto at = kept.find("at");
  // The bound is exclusive: with a keeping time of 60 s, an answer kept at 1000 is found at 1059
  // and gone at 1060.
  if (at == kept.end() || Now() - at->second.AsInt() >= m_keep.count()) return std::nullopt;
  Answer a;
  if (auto s = kept.find("status"); s != kept.end()) a.status = static_cast<int>(s->second.AsInt());
  if (auto b = kept.find("body"); b != kept.end()) a.body = b->second.AsString();
  return a;
}

services::DocumentWriteRequest OnceOnly::Keeping(const std::string& player, const std::string& key,
                                                 const Answer& answer) {
  const std::int64_t now = Now();
  FieldMap kept;
  if (auto read = m_store.Read(kCollection, player); read.Ok() && read.fields) {
    std::vector<std::pair<std::int64_t, std::string>> ages;
    for (const auto& [k, v] : *read.fields) {
      if (!v.IsMap()) continue;
      auto at = v.AsMap().find("at");
      std::int64_t t = at == v.AsMap().end() ? 0 : at->second.AsInt();
      // The key itself is skipped because it is added anew below and must not count towards the
      // limit twice.
      if (now - t >= m_keep.count() || k == key) continue;
      ages.emplace_back(t, k);
      kept[k] = v;
    }
    if (ages.size() >= m_maxKept) {
      std::sort(ages.begin(), ages.end());
      // Leaves room for the new answer. With m_maxKept 3 and 4 live answers, i = 0 and 1 pass the
      // test, the two oldest go, and the new one makes three.
      for (std::size_t i = 0; i + m_maxKept <= ages.size(); ++i) kept.erase(ages[i].second);
    }
  }
  kept[key] = Value(FieldMap{{"at", now}, {"status", answer.status}, {"body", answer.body}});
  return services::DocumentWriteRequest{kCollection, player, std::move(kept),
                                        services::WriteMode::Set};
}

bool OnceOnly::Keep(const std::string& player, const std::string& key, const Answer& answer) {
  return m_store.WriteAll({Keeping(player, key, answer)}).Ok();
}

std::optional<Reply> OnceOnlyGate(OnceOnly& once, const std::string& player, const std::string& key,
                                  Reply reply) {
  if (auto first = once.Find(player, key)) {
    HttpResponse r;
    r.status = first->status;
    r.body = first->body;
    r.headers.emplace_back("Idempotency-Replayed", "true");
    reply(std::move(r));
    return std::nullopt;
  }
  // `once` is held by reference and must outlive every reply made here.
  return Reply([&once, player, key, reply = std::move(reply)](HttpResponse r) {
    // The answer goes out only once it is kept, so a repeat never finds the key applied but
    // unanswered. A store that fails to keep it leaves the answer unkept: the request was
    // applied, and a statistic or a merge sent twice comes to the same.
    const std::size_t size = r.sharedBody ? r.sharedBody->size() : r.body.size();
    if (OnceOnly::Keeps(r.status) && size <= OnceOnly::kMaxBody) {
      const std::string body = r.sharedBody ? *r.sharedBody : r.body;
      std::lock_guard lock(once.LockOf(player));
      once.Keep(player, key, OnceOnly::Answer{r.status, body});
    }
    reply(std::move(r));
  });
}

}  // namespace ringshot::server
