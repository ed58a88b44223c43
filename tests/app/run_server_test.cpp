// A served world that checks runs, against the real ringshot-server: the game's own run gets on
// the board; every score a cheater posts by hand, the run not reproducing it, does not.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/replay.h"
#include "app/run_recorder.h"
#include "backend/sqlite/sqlite_db.h"
#include "economy/global_values.h"
#include "gameplay/setup_config.h"
#include "sim/run_sim.h"
#include "tests/app/app_fixture.h"
#include "tests/support/http_client.h"
#include "tests/support/server_process.h"

namespace ringshot::testing_app {
namespace {

using ringshot::testing::HttpClient;
using ringshot::testing::ServerProcess;

struct Player {
  std::string ticket, id;
};

Player SignIn(HttpClient& c, const std::string& device) {
  auto a = c.Post("/v1/backend/LoginWithDevice",
                  {{"titleId", "ringshot"}, {"deviceId", device}, {"createAccount", true}});
  EXPECT_EQ(a.status, 200) << a.body << a.error;
  auto j = a.Json();
  if (!j.is_object() || !j.contains("sessionTicket")) return {};
  return {j["sessionTicket"].get<std::string>(), j["result"]["playerId"].get<std::string>()};
}

std::optional<std::int64_t> BoardValue(HttpClient& c, const Player& asker, const std::string& who) {
  auto a = c.Post("/v1/backend/GetLeaderboard",
                  {{"statisticName", "Trophies"}, {"startPosition", 0}, {"maxResultsCount", 100}},
                  asker.ticket);
  EXPECT_EQ(a.status, 200) << a.body;
  const nlohmann::json page = a.Json();
  for (const auto& row : page["result"]["leaderboard"])
    if (row.value("playerId", "") == who) return row["statValue"].get<std::int64_t>();
  return std::nullopt;
}

std::uint64_t IssueSeed(HttpClient& c, const Player& p) {
  auto a = c.Post("/v1/runs/seed", nlohmann::json::object(), p.ticket);
  EXPECT_EQ(a.status, 200) << a.body;
  return a.Json().value("seed", std::uint64_t{0});
}

testing::HttpAnswer PostScore(HttpClient& c, const Player& p, std::int64_t value,
                              const std::optional<std::string>& run) {
  nlohmann::json body = {{"statistics", {{{"statisticName", "Trophies"}, {"value", value}}}}};
  if (run) body["run"] = *run;
  return c.Post("/v1/backend/UpdatePlayerStatistics", body, p.ticket);
}

const SetupConfig& Config() {
  static const SetupConfig config = SetupConfig::Load(SetupConfig::DefaultPath());
  return config;
}

// A run that does reproduce on `seed`: the inputs of `like` played there (its last press held
// until the field ends the run), with the outcome they make.
app::RunFile Genuine(const app::RunFile& like, std::uint64_t seed) {
  app::RunFile r = like;
  r.seed = seed;
  r.outcome.over = true;
  r.outcome.frames = like.outcome.frames + 30 * 120;
  {
    sim::RunSim field(Config());
    auto v = field.Play(r);
    EXPECT_TRUE(v.ended) << v.why;
    r.outcome = v.replayed;
  }
  std::erase_if(r.inputs, [&](const app::RunInput& in) { return in.frame >= r.outcome.frames; });
  EXPECT_TRUE(sim::VerifyRun(Config(), r).Reproduced());
  return r;
}

TEST(RunsOnAServer, OnlyScoresTheirRunsReproduceGetOnTheBoard) {
  ServerProcess server(ServerProcess::OwnFolder({"--verify-runs"}));
  ASSERT_TRUE(server.Ok()) << server.Log();

  // A player plays on the server: the run's seed was issued to it, its score goes with its run.
  app::RunFile run;
  std::string playerId;
  {
    TempDir dir;
    auto options = Game::Options(5, dir.Path());
    options.server = server.Url();
    app::GameHost host(options);
    Driver drive(host);
    ASSERT_TRUE(drive.Ready());
    drive.Frames(30);  // the seeds arrive
    playerId = drive.Dump()["player"]["id"].get<std::string>();
    ASSERT_TRUE(drive.StartRun("EndlessButton"));
    host.SetAutoplay(true);
    drive.Frames(30 * 12);
    host.SetAutoplay(false);
    host.world().input().FeedPointerDown({270, 600});
    ASSERT_TRUE(drive.Until([&] { return host.runs()->LastRun().has_value(); }, 30 * 40));
    host.world().input().FeedPointerUp({270, 600});
    drive.Frames(10);  // the post is answered
    run = *host.runs()->LastRun();
    host.Shutdown();
  }
  ASSERT_TRUE(run.outcome.over);

  HttpClient c("127.0.0.1", server.Port());
  Player mallory = SignIn(c, "mallory-device");
  ASSERT_FALSE(mallory.ticket.empty());
  EXPECT_EQ(BoardValue(c, mallory, playerId), run.outcome.score)
      << c.Post("/v1/backend/GetLeaderboard",
                {{"statisticName", "Trophies"}, {"startPosition", 0}, {"maxResultsCount", 100}},
                mallory.ticket)
             .body;

  // The row's run, for anyone to watch, is the run as played.
  auto kept = c.Get("/v1/runs/Trophies/" + playerId, mallory.ticket);
  ASSERT_EQ(kept.status, 200) << kept.body;
  EXPECT_EQ(kept.body, run.Serialize());

  // What a cheater posts by hand.
  app::RunFile stolen = run;  // another player's run, posted as mallory's
  app::RunFile edited = run;
  edited.seed = IssueSeed(c, mallory);
  edited.outcome.score += 50;
  app::RunFile reseeded = run;  // the inputs on a seed of mallory's own
  reseeded.seed = IssueSeed(c, mallory);
  // A run that reproduces on a seed of mallory's, with one tap moved a few frames later (one that
  // changes how the run ends). The seed is the server's, so the run's taps are whatever it made
  // of them: the smallest move that changes the end is looked for, and the last resort is a tap
  // taken out (the one that ended the run, say).
  app::RunFile shifted = Genuine(run, IssueSeed(c, mallory));
  bool moved = false;
  const auto& in = shifted.inputs;
  // A tap: pressed, then released on the next frame.
  auto tap = [&](std::size_t i) {
    return i + 1 < in.size() && in[i].input.down && in[i + 1].frame == in[i].frame + 1;
  };
  for (std::uint64_t delta = 1; delta <= 10 && !moved; ++delta) {
    for (std::size_t i = 0; i + 1 < in.size() && !moved; ++i) {
      // Both of its lines moved, still before the next line and the run's end.
      const std::uint64_t until = i + 2 < in.size() ? in[i + 2].frame : shifted.outcome.frames;
      if (!tap(i) || in[i + 1].frame + delta >= until) continue;
      app::RunFile tried = shifted;
      tried.inputs[i].frame += delta;
      tried.inputs[i + 1].frame += delta;
      if (sim::VerifyRun(Config(), tried).Reproduced()) continue;
      shifted = std::move(tried);
      moved = true;
    }
  }
  for (std::size_t i = in.size(); i-- > 0 && !moved;) {
    if (!tap(i)) continue;
    app::RunFile tried = shifted;
    tried.inputs.erase(tried.inputs.begin() + static_cast<std::ptrdiff_t>(i),
                       tried.inputs.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    if (sim::VerifyRun(Config(), tried).Reproduced()) continue;
    shifted = std::move(tried);
    moved = true;
  }
  ASSERT_TRUE(moved) << shifted.Serialize();
  std::string whole = run.Serialize();
  struct Case {
    const char* name;
    std::int64_t value;
    std::optional<std::string> run;
    int status;
    const char* says;
  } cases[] = {
      {"a score without its run", 5000, std::nullopt, 400, "with the run"},
      {"another player's run", run.outcome.score, stolen.Serialize(), 403, "seed was not issued"},
      {"the score edited, on an issued seed", edited.outcome.score, edited.Serialize(), 422,
       "does not end"},
      {"the inputs on another seed", run.outcome.score, reseeded.Serialize(), 422, "does not end"},
      {"the same seed a second time", run.outcome.score, reseeded.Serialize(), 403, "used already"},
      {"one tap moved or taken out", run.outcome.score, shifted.Serialize(), 422, "does not end"},
      {"a file cut short", run.outcome.score, whole.substr(0, whole.size() / 2), 422, "cut short"},
      {"a value the run does not make", 9999, std::nullopt, 400, "with the run"},
  };
  for (const Case& k : cases) {
    auto a = PostScore(c, mallory, k.value, k.run);
    EXPECT_EQ(a.status, k.status) << k.name << ": " << a.body;
    EXPECT_NE(a.body.find(k.says), std::string::npos) << k.name << ": " << a.body;
  }
  // A run of mallory's own that reproduces, posted with a value it does not make.
  app::RunFile own = Genuine(run, IssueSeed(c, mallory));
  auto inflated = PostScore(c, mallory, own.outcome.score + 100, own.Serialize());
  EXPECT_EQ(inflated.status, 422) << inflated.body;
  EXPECT_NE(inflated.body.find("the run makes Trophies"), std::string::npos) << inflated.body;

  EXPECT_EQ(BoardValue(c, mallory, mallory.id), std::nullopt) << "a forged score got on the board";
  EXPECT_EQ(BoardValue(c, mallory, playerId), run.outcome.score);
  auto metrics = c.Get("/metrics");
  EXPECT_NE(metrics.body.find("ringshot_runs_total{outcome=\"stored\"} 1"), std::string::npos)
      << metrics.body;
  EXPECT_NE(metrics.body.find("ringshot_runs_total{outcome=\"not_reproduced\"} 4"),
            std::string::npos)
      << metrics.body;
  EXPECT_NE(metrics.body.find("ringshot_runs_total{outcome=\"seed_refused\"} 2"), std::string::npos)
      << metrics.body;

  // Another player watches the row from the board: the run plays in the game as it was played,
  // and nothing of it is credited to the watcher.
  {
    TempDir dir;
    auto options = Game::Options(8, dir.Path());
    options.server = server.Url();
    app::GameHost host(options);
    Driver drive(host);
    ASSERT_TRUE(drive.Ready());
    std::string watcher = drive.Dump()["player"]["id"].get<std::string>();
    ASSERT_TRUE(GlobalValues::Instance);
    GlobalValues::Instance->currentBottle = "Balls02";  // the watcher's own ball is another one
    ASSERT_NE(run.ball, "Balls02");
    ASSERT_TRUE(drive.Click("LeaderboardButton"));
    ASSERT_TRUE(drive.Until(
        [&] {
          auto rows = drive.Dump()["leaderboard"]["rows"];
          return rows.size() == 1 && rows[0]["watch"].get<bool>();
        },
        30 * 10))
        << drive.Dump()["leaderboard"].dump();
    drive.Frames(15);  // the rows have come in
    ASSERT_TRUE(drive.Click("WatchButton"));
    ASSERT_TRUE(drive.Until([&] { return host.runs()->PlayedOutcome().has_value(); },
                            static_cast<int>(run.outcome.frames) + 120));
    EXPECT_EQ(*host.runs()->PlayedOutcome(), run.outcome)
        << app::DescribeOutcome(*host.runs()->PlayedOutcome()) << " vs "
        << app::DescribeOutcome(run.outcome);
    EXPECT_FALSE(host.runs()->Playing());
    drive.Frames(30);
    EXPECT_EQ(BoardValue(c, mallory, watcher), std::nullopt)
        << "the watched run was credited to the watcher";
    EXPECT_EQ(GlobalValues::Instance->currentBottle, "Balls02");
    host.Shutdown();
  }
}

}  // namespace
}  // namespace ringshot::testing_app

namespace ringshot::testing_app {
namespace {

// Taps every 12 frames for 20 s, then fire held until the field ends the run.
app::RunFile Tapping() {
  app::RunFile r;
  r.outcome.over = true;
  r.outcome.frames = 30 * 120;
  for (std::uint64_t f = 0; f < 600; f += 12) {
    app::RunInput tap{f, {}, 0};
    tap.input.position = {270, 560};
    tap.input.held = tap.input.down = tap.input.up = true;
    app::RunInput rest = tap;
    rest.frame = f + 1;
    rest.input.held = rest.input.down = rest.input.up = false;
    r.inputs.push_back(tap);
    r.inputs.push_back(rest);
  }
  app::RunInput hold{601, {}, 0};
  hold.input.position = {270, 560};
  hold.input.held = hold.input.down = true;
  r.inputs.push_back(hold);
  sim::RunSim probe(Config());
  r.dataDigest = probe.DataDigest();
  return r;
}

TEST(RunsOnAServer, APlayersRunsAreBoundInCpuEachMinute) {
  // One millisecond of CPU a minute: the first run is checked (and takes more), the next waits.
  ServerProcess server(ServerProcess::OwnFolder({"--verify-runs", "--run-cpu-per-minute", "1"}));
  ASSERT_TRUE(server.Ok()) << server.Log();
  HttpClient c("127.0.0.1", server.Port());
  Player p = SignIn(c, "busy-device");
  app::RunFile first = Genuine(Tapping(), IssueSeed(c, p));
  app::RunFile second = Genuine(Tapping(), IssueSeed(c, p));
  auto a = PostScore(c, p, first.outcome.score, first.Serialize());
  EXPECT_EQ(a.status, 200) << a.body;
  auto b = PostScore(c, p, second.outcome.score, second.Serialize());
  EXPECT_EQ(b.status, 429) << b.body;
  EXPECT_FALSE(b.retryAfter.empty());
  EXPECT_NE(b.body.find("Too many runs"), std::string::npos) << b.body;
  // Another player is not held back by this one's runs.
  Player q = SignIn(c, "calm-device");
  app::RunFile theirs = Genuine(Tapping(), IssueSeed(c, q));
  EXPECT_EQ(PostScore(c, q, theirs.outcome.score, theirs.Serialize()).status, 200);
  EXPECT_NE(c.Get("/metrics").body.find("ringshot_runs_total{outcome=\"over_budget\"} 1"),
            std::string::npos);
}

}  // namespace
}  // namespace ringshot::testing_app

namespace ringshot::testing_app {
namespace {

TEST(RunsOnAServer, ARunPlayedOfflineIsPostedAtTheNextSignIn) {
  TempDir dir;
  std::filesystem::path unposted = dir.Path() / "runs" / "unposted";
  // The server cannot be reached: the first start plays as a guest kept on the device, and the
  // run is played on a seed of the game's own and kept in the journal with its statistic.
  {
    auto options = Game::Options(6, dir.Path());
    options.server = "http://127.0.0.1:9";  // nothing listens there
    app::GameHost host(options);
    Driver drive(host);
    // The refused connection comes back from another thread: within a generous bound of real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool ready = false;
    while (!(ready = drive.Ready(30)) && std::chrono::steady_clock::now() < deadline) {
    }
    ASSERT_TRUE(ready) << drive.Dump().dump();
    ASSERT_TRUE(drive.StartRun("EndlessButton")) << drive.Dump().dump();
    host.world().input().FeedPointerDown({270, 600});
    ASSERT_TRUE(drive.Until([&] { return host.runs()->LastRun().has_value(); }, 30 * 40));
    host.world().input().FeedPointerUp({270, 600});
    drive.Frames(3);
    host.Shutdown();
  }
  // Online again: the guest gets its account, and the run goes with its statistic from the
  // journal; it is refused, as its seed was not one the server issued.
  ServerProcess server(ServerProcess::OwnFolder({"--verify-runs"}));
  ASSERT_TRUE(server.Ok()) << server.Log();
  HttpClient metrics("127.0.0.1", server.Port());
  auto refused = [&] {
    return metrics.Get("/metrics").body.find("ringshot_runs_total{outcome=\"seed_refused\"} 1") !=
           std::string::npos;
  };
  {
    auto options = Game::Options(6, dir.Path());
    options.server = server.Url();
    app::GameHost host(options);
    Driver drive(host);
    ASSERT_TRUE(drive.Ready());
    // The journal is sent from its own thread: within a generous bound of real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!refused() && std::chrono::steady_clock::now() < deadline) drive.Frames(10);
    EXPECT_TRUE(refused()) << server.Log();
    host.Shutdown();
  }
  // Nothing is left to send again: no run waits beside the journal.
  std::error_code ec;
  EXPECT_FALSE(std::filesystem::exists(unposted, ec) && !std::filesystem::is_empty(unposted, ec));
  HttpClient c("127.0.0.1", server.Port());
  EXPECT_NE(c.Get("/metrics").body.find("ringshot_runs_total{outcome=\"seed_refused\"} 1"),
            std::string::npos)
      << c.Get("/metrics").body;
}

}  // namespace
}  // namespace ringshot::testing_app

namespace ringshot::testing_app {
namespace {

TEST(RunsOnAServer, AFullCheckQueueAnswers503UntilItHasDrained) {
  // A queue of one run. The first run is held in its check by the run store, locked here as
  // another writer would hold it: it waits inside the verifier, so the next post finds the queue
  // full. Once the lock goes, the first is answered and a later post is checked again.
  TempDir dir;
  ServerProcess server(dir.Path(), {"--verify-runs", "--max-queued-runs", "1"});
  ASSERT_TRUE(server.Ok()) << server.Log();
  HttpClient c("127.0.0.1", server.Port());
  Player p = SignIn(c, "queued-device");
  app::RunFile first = Genuine(Tapping(), IssueSeed(c, p));
  app::RunFile second = Genuine(Tapping(), IssueSeed(c, p));

  services::SqliteDb lock((dir.Path() / "runs.db").string());
  ASSERT_TRUE(lock.Ok()) << lock.OpenError();
  ASSERT_TRUE(lock.Exec("BEGIN IMMEDIATE"));  // the run store's writes wait on it
  testing::HttpAnswer held;
  std::thread poster([&] {
    HttpClient own("127.0.0.1", server.Port());
    held = PostScore(own, p, first.outcome.score, first.Serialize());
  });
  auto waiting = [&] {
    return c.Get("/metrics").body.find("ringshot_runs_waiting 1\n") != std::string::npos;
  };
  bool queued = false;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
       !queued && std::chrono::steady_clock::now() < until;)
    if (!(queued = waiting())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  testing::HttpAnswer full;
  if (queued) full = PostScore(c, p, second.outcome.score, second.Serialize());
  lock.Exec("COMMIT");
  poster.join();
  ASSERT_TRUE(queued) << "the first run never waited in the verifier";

  EXPECT_EQ(full.status, 503) << full.body;
  EXPECT_EQ(full.retryAfter, "1");
  EXPECT_NE(full.body.find("checking too many runs"), std::string::npos) << full.body;
  EXPECT_EQ(held.status, 200) << held.body;
  // Drained: the refused run (its seed unclaimed) is checked when posted again.
  EXPECT_NE(c.Get("/metrics").body.find("ringshot_runs_waiting 0\n"), std::string::npos);
  auto later = PostScore(c, p, second.outcome.score, second.Serialize());
  EXPECT_EQ(later.status, 200) << later.body;
  auto metrics = c.Get("/metrics").body;
  EXPECT_NE(metrics.find("ringshot_runs_total{outcome=\"shed\"} 1"), std::string::npos) << metrics;
  EXPECT_EQ(BoardValue(c, p, p.id), std::max(first.outcome.score, second.outcome.score));
}

}  // namespace
}  // namespace ringshot::testing_app
