// The game-facing backend client and its fault decorator: answers on the main thread, exactly
// one callback per call, one session per client.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "services/embedded_game_backend.h"
#include "services/faulty_game_backend.h"
#include "tests/support/fake_social.h"
#include "tests/support/service_pump.h"

namespace ringshot::services {
namespace {
using testing::Drain;

// Counts the callbacks of one call and where they ran.
template <class R>
struct Answer {
  int results = 0;
  int errors = 0;
  std::optional<R> value;
  BackendError error;
  // Once a callback has run on another thread this stays false, whatever later callbacks do.
  bool onMainThread = true;
  // Taken when the object is built, so an Answer has to be created on the thread that runs the
  // queue.
  std::thread::id mainThread = std::this_thread::get_id();

  // The callback holds a pointer to this object, so the Answer must stay where it is and outlive
  // the call, including one that is held and released later.
  ResultCallback<R> OnResult() {
    return [this](const R& r) {
      ++results;
      value = r;
      onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
    };
  }
  ErrorCallback OnError() {
    return [this](const BackendError& e) {
      ++errors;
      error = e;
      onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
    };
  }
  // Exactly one callback per call means that this is 1 after the answer and 0 before it.
  int Total() const { return results + errors; }
};

class GameBackendTest : public ::testing::Test {
 protected:
  engine::MainThreadQueue queue;
  // Shared so that a test can attach a second client to the same players, or look at stored data
  // without going through a client.
  std::shared_ptr<SqliteBackendEngine> engine = std::make_shared<SqliteBackendEngine>(":memory:");
  std::shared_ptr<EmbeddedGameBackend> client =
      std::make_shared<EmbeddedGameBackend>(engine, queue);
  // Tests call the decorator, which passes calls on to the client; without a planned fault it
  // changes nothing they can see.
  FaultyGameBackend backend{client, queue};

  void SetUp() override { backend.SetTitleId("TITLE"); }

  // Signs a device in and returns its player id, or an empty string if that failed. The session
  // stays with the client, so later calls on the same client act for this player.
  std::string SignIn(GameBackend& b, const std::string& device) {
    Answer<LoginResult> a;
    b.LoginWithDevice({"", device, true, {true, false}}, a.OnResult(), a.OnError());
    // The Answer is a local that the callbacks point to, so the call has to be over before this
    // function returns.
    Drain(b, queue);
    EXPECT_EQ(a.results, 1) << a.error.Report();
    return a.value ? a.value->playerId : "";
  }
};

TEST_F(GameBackendTest, AnswersArriveOnTheMainThreadThroughTheQueue) {
  Answer<LoginResult> login;
  backend.LoginWithDevice({"", "device-1", true, {true, false}}, login.OnResult(), login.OnError());
  // WaitIdle() finishes the background work but leaves the callbacks in the queue, and
  // RunPending() then runs them. Drain would do both and hide the difference.
  backend.WaitIdle();
  EXPECT_EQ(login.Total(), 0) << "nothing runs before the queue's turn";
  queue.RunPending();
  EXPECT_EQ(login.results, 1);
  EXPECT_TRUE(login.onMainThread);
  EXPECT_TRUE(login.value->newlyCreated);

  // A call made right after the sign-in (before its answer) already runs in its session.
  Answer<UpdateDisplayNameResult> name;
  backend.UpdateDisplayName("Guest48213", name.OnResult(), name.OnError());
  Drain(backend, queue);
  ASSERT_EQ(name.results, 1) << name.error.Report();
  EXPECT_EQ(name.value->displayName, "Guest48213");
}

TEST_F(GameBackendTest, CallsBeforeSignInAreRefused) {
  Answer<EmptyResult> stat;
  // No sign-in came first, so there is no session. The refusal arrives through the error callback
  // like other failures.
  backend.UpdatePlayerStatistics({{"Trophies", 10}}, stat.OnResult(), stat.OnError());
  Drain(backend, queue);
  EXPECT_EQ(stat.errors, 1);
  EXPECT_EQ(stat.error.code, BackendErrorCode::NotAuthenticated);
}

TEST_F(GameBackendTest, EachClientActsForItsOwnPlayer) {
  // A second client on the same engine: the data is shared, the session is not. It also needs its
  // own title, as SetUp() only gave one to the first.
  EmbeddedGameBackend other(engine, queue);
  other.SetTitleId("TITLE");
  std::string me = SignIn(backend, "device-me");
  std::string them = SignIn(other, "device-them");
  ASSERT_NE(me, them);

  Answer<EmptyResult> post;
  backend.UpdatePlayerStatistics({{"Trophies", 10}}, post.OnResult(), post.OnError());
  Answer<EmptyResult> theirs;
  other.UpdatePlayerStatistics({{"Trophies", 3}}, theirs.OnResult(), theirs.OnError());
  // The clients share the queue but do their work separately, so each is drained.
  Drain(backend, queue);
  Drain(other, queue);

  Answer<LeaderboardResult> board;
  backend.GetLeaderboard({"Trophies", 0, 10}, board.OnResult(), board.OnError());
  Drain(backend, queue);
  ASSERT_EQ(board.results, 1);
  ASSERT_EQ(board.value->leaderboard.size(), 2u);
  // The board is ordered from the highest value down: 10 for this player comes before 3 for the
  // other, which also shows that neither call landed on the wrong player.
  EXPECT_EQ(board.value->leaderboard[0].playerId, me);
  EXPECT_EQ(board.value->leaderboard[0].statValue, 10);
  EXPECT_EQ(board.value->leaderboard[1].playerId, them);
}

TEST_F(GameBackendTest, TwoResultCallbacksBothRunInOrder) {
  SignIn(backend, "device-1");
  std::string order;
  ResultCallback<EmptyResult> first = [&](const EmptyResult&) { order += "caller;"; };
  ResultCallback<EmptyResult> second = [&](const EmptyResult&) { order += "log;"; };
  // Both() joins two callbacks into one that runs them in argument order. A null error callback is
  // accepted for a call that succeeds.
  backend.UpdatePlayerStatistics({{"Trophies", 1}}, Both(first, second), nullptr);
  Drain(backend, queue);
  EXPECT_EQ(order, "caller;log;");
}

TEST_F(GameBackendTest, InjectedFaultsEndInExactlyOneCallback) {
  SignIn(backend, "device-1");
  Answer<PlayerProfile> failed, cancelled, hung, late;
  // Four plans for the next four calls, used up in this order, so the calls below must be made in
  // the same order.
  backend.FailNext("backend offline");
  backend.CancelNext();
  backend.HangNext();
  backend.AnswerLateNext();
  backend.GetPlayerProfile(failed.OnResult(), failed.OnError());
  backend.GetPlayerProfile(cancelled.OnResult(), cancelled.OnError());
  backend.GetPlayerProfile(hung.OnResult(), hung.OnError());
  backend.GetPlayerProfile(late.OnResult(), late.OnError());
  Drain(backend, queue);

  EXPECT_EQ(failed.errors, 1);
  EXPECT_EQ(failed.error.code, BackendErrorCode::ServiceUnavailable);
  EXPECT_EQ(failed.error.message, "backend offline");
  EXPECT_EQ(cancelled.errors, 1);
  EXPECT_EQ(cancelled.error.code, BackendErrorCode::RequestCancelled);
  EXPECT_EQ(hung.Total(), 0);
  EXPECT_EQ(late.Total(), 0);
  // The hung call, which has not started, and the late one, which has run but not answered, are
  // both held. The failed and cancelled calls have already been answered.
  EXPECT_EQ(backend.Held(), 2u);

  backend.Release();
  // The hung call only starts running now, so its answer needs another pass through the backend
  // and the queue.
  Drain(backend, queue);
  for (auto* a : {&failed, &cancelled, &hung, &late}) {
    EXPECT_EQ(a->Total(), 1);
    EXPECT_TRUE(a->onMainThread);
  }
  // Being held is not a failure: both calls end in the result callback, not the error callback.
  EXPECT_EQ(hung.results, 1);
  EXPECT_EQ(late.results, 1);
  EXPECT_EQ(backend.Held(), 0u);
}

TEST_F(GameBackendTest, ALateStatisticIsStoredBeforeItsAnswer) {
  SignIn(backend, "device-1");
  Answer<EmptyResult> post;
  backend.AnswerLateNext();
  backend.UpdatePlayerStatistics({{"Trophies", 42}}, post.OnResult(), post.OnError());
  Drain(backend, queue);
  EXPECT_EQ(post.Total(), 0);
  // Asks the engine directly, because the client's own answer is still held back.
  EXPECT_EQ(engine->Leaderboard({"Trophies", 0, 1}).result->leaderboard.at(0).statValue, 42);
  backend.Release();
  // The answer had already been prepared, so Release() runs the callback itself and no Drain is
  // needed.
  EXPECT_EQ(post.results, 1);
}

}  // namespace
}  // namespace ringshot::services

namespace ringshot::services {
namespace {

TEST_F(GameBackendTest, UpdatesInFlightAreAnsweredInOrderBeforeALaterRead) {
  SignIn(backend, "device-1");
  std::vector<int> answered;
  // Nothing is drained inside the loop, so the updates are in flight together. Each callback keeps
  // its own copy of v, since the loop variable moves on before the answers run.
  for (int v = 1; v <= 200; ++v) {
    backend.UpdatePlayerStatistics(
        {{"Trophies", v}}, [&answered, v](const EmptyResult&) { answered.push_back(v); }, nullptr);
  }
  Answer<PlayerRankResult> rank;
  // An empty player id asks for the rank of the signed-in player.
  backend.GetPlayerRank({"Trophies", ""}, rank.OnResult(), rank.OnError());
  Answer<LeaderboardResult> board;
  backend.GetLeaderboard({"Trophies", 0, 1}, board.OnResult(), board.OnError());
  Drain(backend, queue);
  ASSERT_EQ(answered.size(), 200u);
  EXPECT_TRUE(std::is_sorted(answered.begin(), answered.end()));
  ASSERT_EQ(board.results, 1);
  EXPECT_EQ(board.value->leaderboard.at(0).statValue, 200) << "the read saw every update before it";
  ASSERT_EQ(rank.results, 1) << rank.error.Report();
  EXPECT_EQ(rank.value->statValue, 200);
  EXPECT_TRUE(rank.onMainThread);
}

}  // namespace
}  // namespace ringshot::services
