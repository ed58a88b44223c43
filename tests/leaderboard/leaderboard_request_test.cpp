// The account's leaderboard request: what it asks the backend for, global or over friends, and
// what an answer or an error does to the board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/log.h"
#include "engine/world.h"
#include "leaderboard/leader_board.h"
#include "online/playfab_authentication.h"
#include "platform/prefs/player_prefs.h"
#include "services/game_backend.h"

namespace ringshot {
namespace {

// Keeps every call; answers a leaderboard query with `rows`, or with an error when told to.
class BoardBackend : public services::GameBackend {
 public:
  explicit BoardBackend(engine::MainThreadQueue& queue) : m_queue(queue) {}
  std::vector<services::AnyBackendCall> calls;
  services::LeaderboardResult rows;
  bool fail = false;

  void SetTitleId(const std::string&) override {}
  void WaitIdle() override {}
  // Each call is stored before it is answered, and the answers are posted to the main-thread
  // queue. A caller hears nothing until the test runs RunPending, which keeps the request and its
  // answer apart.
  void Submit(services::AnyBackendCall call) override {
    calls.push_back(call);
    // The answer is picked by the call's Result type, not its request type. The global and the
    // friends board share LeaderboardResult, so one branch serves both.
    std::visit(
        [this](const auto& c) {
          using R = typename std::decay_t<decltype(c)>::Result;
          services::BackendError error{services::BackendErrorCode::ServiceUnavailable,
                                       "board is down",
                                       {}};
          if constexpr (std::is_same_v<R, services::LeaderboardResult>) {
            // `fail` and `rows` are read when the posted task runs, not when the call is
            // submitted. A test may still change them up to RunPending.
            m_queue.Post([c, error, this] { fail ? c.Fail(error) : c.onResult(rows); });
          } else if constexpr (std::is_same_v<R, services::FriendsListResult>) {
            // The friends list succeeds with no friends in it, even while `fail` is set.
            m_queue.Post([c] { c.onResult(services::FriendsListResult{}); });
          } else {
            m_queue.Post([c, error] { c.Fail(error); });
          }
        },
        call);
  }

 private:
  engine::MainThreadQueue& m_queue;
};

// Collects log lines for as long as it lives. The log's sink and development flag are static, and
// the sink holds `this`, so the destructor must take both back before `all` goes.
struct Lines {
  Lines() {
    engine::Log::SetDevelopment(true);  // the outcome lines show in development builds only
    engine::Log::SetSink([this](bool, std::string_view line) { all.emplace_back(line); });
  }
  ~Lines() {
    engine::Log::SetSink(nullptr);
    engine::Log::SetDevelopment(false);
  }
  // Matches any part of a line, so a test need not know what the log puts around the message.
  bool Has(const std::string& part) const {
    for (const auto& l : all)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> all;
};

TEST(LeaderboardRequest, GlobalAndFriendsBoardsAskForOnePageWithNamesAndPictures) {
  engine::World world(1);
  BoardBackend backend(world.mainThread());
  // The static pointer outlives the world of an earlier test, so it is cleared before a new
  // component is made.
  PlayFabAuthentication::playfabauth = nullptr;
  auto& account = world.CreateObject("Account").AddComponent<PlayFabAuthentication>();
  account.backend = &backend;
  Lines log;
  int answered = 0;
  account.GetLeaderboard(
      "Trophies", false, 100, [&](const services::LeaderboardResult&) { ++answered; }, 0);
  account.GetLeaderboard(
      "FastShot", true, 25, [&](const services::LeaderboardResult&) { ++answered; }, 3);
  // Until here both requests are only queued, and `answered` is still 0.
  world.mainThread().RunPending();
  // Two requests make three calls, because the friends board also asks for the friends list.
  ASSERT_EQ(backend.calls.size(), 3u);
  // std::get throws if the call holds another request type, so these lookups check the order of
  // the calls too.
  const auto& global =
      std::get<services::BackendCall<services::LeaderboardRequest>>(backend.calls[0]).request;
  EXPECT_EQ(global.statisticName, "Trophies");
  EXPECT_EQ(global.startPosition, 0);
  EXPECT_EQ(global.maxResultsCount, 100);
  EXPECT_TRUE(global.profile.showDisplayName);
  EXPECT_TRUE(global.profile.showAvatarUrl);
  const auto& friends =
      std::get<services::BackendCall<services::FriendLeaderboardRequest>>(backend.calls[1])
          .request.board;
  EXPECT_EQ(friends.statisticName, "FastShot");
  EXPECT_EQ(friends.startPosition, 3);
  EXPECT_EQ(friends.maxResultsCount, 25);
  EXPECT_TRUE(friends.includeFacebookFriends);
  EXPECT_TRUE(std::get<services::BackendCall<services::FriendsListRequest>>(backend.calls[2])
                  .request.includeFacebookFriends);
  // A board without rows is still an answer: both callbacks run, and the log counts 0 items.
  EXPECT_EQ(answered, 2);
  EXPECT_TRUE(log.Has("GetLeaderboard => Success! (Statistic 'Trophies', Global, 0 items found)"));
  EXPECT_TRUE(log.Has("GetLeaderboard => Success! (Statistic 'FastShot', Friends, 0 items found)"));
}

TEST(LeaderboardRequest, ABackendErrorIsReportedAndLeavesTheClearedListEmpty) {
  platform::PlayerPrefs::Close();
  engine::World world(1);
  BoardBackend backend(world.mainThread());
  PlayFabAuthentication::playfabauth = nullptr;
  auto& account = world.CreateObject("Account").AddComponent<PlayFabAuthentication>();
  account.backend = &backend;
  engine::GameObject& holder = world.CreateObject("Board");
  engine::GameObject& list = world.CreateObject("List", &holder);
  auto& board = holder.AddComponent<LeaderBoard>();
  board.playfab = &account;
  board._leaderboardEntryParent = &list;
  board._maxResultsCount = 100;
  services::LeaderboardRow row;
  row.displayName = "Ann";
  row.playerId = "A1";
  // The same row twice: the board shows one entry per row received and does not merge equal
  // players, hence the 2 below.
  backend.rows.leaderboard = {row, row};
  board.NewClearLeaderboard(true);
  world.mainThread().RunPending();
  world.Tick();
  EXPECT_EQ(board.Rows().size(), 2u);

  // Started only now, so the lines of the first, successful board cannot satisfy the check at the
  // end.
  Lines log;
  backend.fail = true;
  board.NewClearLeaderboard(false);
  world.mainThread().RunPending();
  world.Tick();
  // The two rows of the first board are gone and the error brought none in their place, while the
  // board's name has already changed to the one asked for.
  EXPECT_TRUE(board.Rows().empty());
  EXPECT_EQ(board.lName, "FastShot");
  EXPECT_TRUE(log.Has("PlayFabErrorCallback => board is down"));
}

}  // namespace
}  // namespace ringshot
