// The remote services over real loopback connections with libcurl: a server that never answers,
// a port nobody listens on, a server failing or refusing, and a connection kept between calls.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <atomic>
#include <thread>

#include "backend/backend_wire.h"
#include "engine/log.h"
#include "platform/platform_factory.h"
#include "services/remote_document_store.h"
#include "services/remote_game_backend.h"
#include "tests/remote/canned_server.h"
#include "tests/support/service_pump.h"
#include "tests/support/silent_server.h"

namespace ringshot {
namespace {

using services::BackendErrorCode;

// A client on `base` with short bounds, so a silent server ends the call quickly.
struct Rig {
  engine::MainThreadQueue queue;
  std::shared_ptr<services::ServerSession> session;
  std::unique_ptr<services::RemoteGameBackend> backend;
  std::unique_ptr<services::RemoteDocumentStore> store;

  explicit Rig(const std::string& base) : session(std::make_shared<services::ServerSession>(base)) {
    platform::PlatformFactory factory(platform::PlatformOptions{platform::PlatformForm::Headless});
    platform::HttpClientOptions quick{std::chrono::milliseconds(500),
                                      std::chrono::milliseconds(400)};
    backend = std::make_unique<services::RemoteGameBackend>(session, factory.MakeHttpClient(quick),
                                                            queue);
    store = std::make_unique<services::RemoteDocumentStore>(session, factory.MakeHttpClient(quick),
                                                            queue);
  }

  // The error a rank call ends in (nothing if it succeeded or never answered).
  std::optional<services::BackendError> RankError() {
    std::optional<services::BackendError> error;
    bool answered = false;
    backend->GetPlayerRank(
        {"Coins", ""}, [&](const auto&) { answered = true; },
        [&](const auto& e) {
          error = e;
          answered = true;
        });
    EXPECT_TRUE(testing::PumpUntil(*backend, queue, [&] { return answered; }));
    return error;
  }
};

// Failure lines go to the test, so a run's log stays readable, and are counted.
struct LogCapture {
  std::atomic<int> errors{0};
  LogCapture() {
    engine::Log::SetSink([this](bool isError, std::string_view) {
      if (isError) ++errors;
    });
  }
  ~LogCapture() { engine::Log::SetSink(nullptr); }
};

TEST(RemoteOverLoopback, ASilentServerEndsTheCallWithAnErrorInTime) {
  testing::SilentServer silent;
  ASSERT_TRUE(silent.Ok());
  LogCapture log;
  Rig rig(silent.Url(""));
  auto error = rig.RankError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, BackendErrorCode::ServiceUnavailable);
  EXPECT_NE(error->message.find("cannot be reached"), std::string::npos) << error->message;
  auto read = rig.store->Read("PlayerId", "Ann_P1");
  rig.store->WaitIdle();
  EXPECT_TRUE(read.IsFaulted());
  // One outage, one line: the second failure is not logged again.
  EXPECT_EQ(log.errors.load(), 1);
}

TEST(RemoteOverLoopback, AClosedPortIsAFailedCall) {
  LogCapture log;
  Rig rig("http://127.0.0.1:" + std::to_string(testing::ClosedPort()));
  auto error = rig.RankError();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, BackendErrorCode::ServiceUnavailable);
}

TEST(RemoteOverLoopback, FailuresAndRefusalsOfARealServer) {
  services::BackendError refused{BackendErrorCode::NotAuthenticated,
                                 "this ticket is not yours",
                                 {}};
  std::atomic<int> status{500};
  testing::CannedServer server([&](const testing::CannedServer::Seen&) {
    if (status == 500)
      return testing::CannedServer::Reply{500,
                                          R"({"error":{"code":1100,"message":"store failed"}})"};
    return testing::CannedServer::Reply{
        403, nlohmann::json({{"error", backend::wire::Encode(refused)}}).dump()};
  });
  ASSERT_TRUE(server.Ok());
  LogCapture log;
  Rig rig(server.Url());
  auto failed = rig.RankError();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, BackendErrorCode::ServiceUnavailable);
  EXPECT_NE(failed->message.find("store failed"), std::string::npos) << failed->message;
  status = 403;
  auto denied = rig.RankError();
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->code, BackendErrorCode::NotAuthenticated);
  EXPECT_EQ(denied->message, "this ticket is not yours");
}

TEST(RemoteOverLoopback, ContinuationsRunOnTheWorkerAndTheConnectionIsKept) {
  std::atomic<int> requests{0};
  // The first answer waits until its continuations are in place: one registered after the
  // result came would run at once, on the caller's thread, which says nothing of the worker.
  std::promise<void> registered;
  std::shared_future<void> mayAnswer = registered.get_future().share();
  testing::CannedServer server([&](const testing::CannedServer::Seen& seen) {
    if (++requests == 1) mayAnswer.wait_for(std::chrono::seconds(10));
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/v1/documents/read");
    return testing::CannedServer::Reply{200, R"({"exists":true,"fields":{"TotalCoin":3}})"};
  });
  ASSERT_TRUE(server.Ok());
  Rig rig(server.Url());
  const auto main = std::this_thread::get_id();
  std::thread::id plainOn;
  bool onMain = false;
  auto first = rig.store->Read("PlayerId", "Ann_P1");
  first.ContinueWith([&](const auto&) { plainOn = std::this_thread::get_id(); });
  first.ContinueWithOnMainThread([&](const auto& r) { onMain = r.IsSucceeded(); });
  registered.set_value();
  auto second = rig.store->Read("PlayerId", "Ann_P1");
  rig.store->WaitIdle();
  EXPECT_TRUE(second.IsSucceeded()) << second.Error();
  EXPECT_NE(plainOn, std::thread::id());
  EXPECT_NE(plainOn, main);
  EXPECT_FALSE(onMain);
  rig.queue.RunPending();
  EXPECT_TRUE(onMain);
  EXPECT_EQ(requests.load(), 2);
  EXPECT_EQ(server.Connections(), 1);
}

TEST(RemoteOverLoopback, DestroyingTheServicesWithCallsInFlightAnswersThem) {
  testing::SilentServer silent;
  ASSERT_TRUE(silent.Ok());
  int errors = 0;
  {
    Rig rig(silent.Url(""));
    for (int i = 0; i < 3; ++i)
      rig.backend->GetPlayerRank(
          {"Coins", ""}, [](const auto&) {}, [&](const auto&) { ++errors; });
    rig.backend.reset();  // waits for the three (each bounded), never hangs
    rig.queue.RunPending();
  }
  EXPECT_EQ(errors, 3);
}

}  // namespace
}  // namespace ringshot
