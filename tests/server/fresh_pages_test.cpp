// Pages and ranks served while writes flow: none shows less than what was acknowledged before it
// was asked for, to the asking client or to any other, however the page builds line up.
#include <atomic>
#include <thread>

#include "server_fixture.h"

using namespace ringshot::testing;
using nlohmann::json;

namespace {

class FreshPages : public ServerFixture {};

constexpr int kWriters = 4;
constexpr int kReaders = 4;
// Values are v * kWriters + w, so they run from 4 (v 1, w 0) to 243 (v 60, w 3). They rise for
// each writer, and no two writers ever post the same one.
constexpr int kPosts = 60;

TEST_P(FreshPages, NoPageOrRankShowsLessThanWasAcknowledgedBeforeIt) {
  std::vector<Guest> writers;
  {
    HttpClient c = Client();
    for (int w = 0; w < kWriters; ++w) writers.push_back(SignIn(c, "writer-" + std::to_string(w)));
  }
  const json top = {{"statisticName", "Trophies"}, {"startPosition", 0}, {"maxResultsCount", 100}};
  // Slot w is stored only by writer w's thread, after a 200, and only grows, so a copy taken
  // earlier remains a valid lower bound.
  std::atomic<int> acknowledged[kWriters] = {};
  std::atomic<int> writing{kWriters};
  std::atomic<int> pagesRead{0};
  // Each thread appends to its own list, writers at 0 to 3 and readers at 4 to 7, so no lock is
  // needed; the main thread reports them after the joins.
  std::vector<std::string> faults[kWriters + kReaders];

  // The page's value for each writer (0 when not on it) must be at least what `floor` held
  // before the page was asked for.
  auto check = [&](std::vector<std::string>& out, const HttpAnswer& page, const int* floor) {
    if (page.status != 200) return out.push_back("page: " + page.body + page.error);
    std::map<std::string, int> shown;
    const json body = page.Json();
    for (const auto& row : body["result"]["leaderboard"]) {
      shown[row["playerId"].get<std::string>()] = row["statValue"].get<int>();
    }
    for (int w = 0; w < kWriters; ++w) {
      // operator[] gives 0 for a writer not on the page, which passes while its floor is 0 and is
      // a fault once anything of its was acknowledged.
      if (shown[writers[w].playerId] < floor[w]) {
        out.push_back("writer " + std::to_string(w) + " shown " +
                      std::to_string(shown[writers[w].playerId]) + " after " +
                      std::to_string(floor[w]) + " was acknowledged");
      }
    }
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      HttpClient c = Client();
      for (int v = 1; v <= kPosts && faults[w].size() < 5; ++v) {
        json body = {
            {"statistics", {{{"statisticName", "Trophies"}, {"value", v * kWriters + w}}}}};
        auto posted = c.Post("/v1/backend/UpdatePlayerStatistics", body, writers[w].ticket);
        if (posted.status != 200) {
          faults[w].push_back("post: " + posted.body + posted.error);
          break;
        }
        // Stored before the floor is copied, so the writer's own new value is part of it: writer 1
        // at v 2 must see at least 9.
        acknowledged[w] = v * kWriters + w;
        // The writer's own next reads show its write.
        int floor[kWriters];
        // Copy first, ask second: a floor taken after the answer could hold a post the page was
        // too early to show.
        for (int i = 0; i < kWriters; ++i) floor[i] = acknowledged[i];
        check(faults[w], c.Post("/v1/backend/GetLeaderboard", top, writers[w].ticket), floor);
        auto rank =
            c.Post("/v1/backend/GetPlayerRank", {{"statisticName", "Trophies"}}, writers[w].ticket);
        // Equality holds here, unlike on the page, because no other thread posts for this player.
        if (rank.status != 200 || rank.Json()["result"]["statValue"] != v * kWriters + w) {
          faults[w].push_back("rank after " + std::to_string(v * kWriters + w) + ": " + rank.body);
        }
      }
      // Also reached after the break above; the readers loop until this count is 0.
      --writing;
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      HttpClient c = Client();
      Guest me = SignIn(c, "reader-" + std::to_string(r));
      std::vector<std::string>& out = faults[kWriters + r];
      while (writing > 0 && out.size() < 5) {
        int floor[kWriters];
        for (int i = 0; i < kWriters; ++i) floor[i] = acknowledged[i];
        check(out, c.Post("/v1/backend/GetLeaderboard", top, me.ticket), floor);
        ++pagesRead;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& list : faults) {
    for (const auto& fault : list) ADD_FAILURE() << fault;
  }
  // Readers that found all writers done would have checked nothing, so at least one page must have
  // been read.
  EXPECT_GT(pagesRead.load(), 0);
}

RINGSHOT_ON_BOTH_STORES(FreshPages);

}  // namespace
