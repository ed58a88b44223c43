// Runs recorded as seed plus input, replayed frame for frame.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/replay.h"
#include "app/run_recorder.h"
#include "engine/det_math.h"
#include "engine/random.h"
#include "engine/sdl/sdl_backend.h"
#include "engine/ui.h"
#include "gameplay/game_manager.h"
#include "gameplay/setup_config.h"
#include "sim/run_file.h"
#include "sim/run_sim.h"
#include "tests/app/app_fixture.h"

namespace ringshot::testing_app {
namespace {

// A run of a few seconds: the bot plays, then a held press fires at random until a shield is
// struck and the game ends it.
app::RunFile RecordRun(Game& game, const std::string& mode = "EndlessButton", int botSeconds = 10,
                       int menuFrames = 0) {
  EXPECT_TRUE(game.drive.Ready());
  game.Frames(menuFrames);
  EXPECT_TRUE(game.drive.StartRun(mode));
  game.host.SetAutoplay(true);
  game.Frames(botSeconds * 30);
  game.host.SetAutoplay(false);
  game.world().input().FeedPointerDown({270, 600});
  EXPECT_TRUE(game.Until([&] { return game.host.runs()->LastRun().has_value(); }, 30 * 40));
  game.world().input().FeedPointerUp({270, 600});
  game.Frames(2);
  return game.host.runs()->LastRun().value_or(app::RunFile{});
}

// The run on the play field alone, as the server verifies it.
sim::RunVerdict VerifyOnField(const app::RunFile& run, sim::RunStatistic* statistic = nullptr) {
  static const SetupConfig config = SetupConfig::Load(SetupConfig::DefaultPath());
  return sim::VerifyRun(config, run, {}, statistic);
}

std::optional<app::RunOutcome> Replay(const app::RunFile& run,
                                      std::vector<std::uint64_t>* trace = nullptr,
                                      std::string* why = nullptr) {
  // Every run replayed in the game is also re-played on the field alone: both must agree.
  sim::RunVerdict field = VerifyOnField(run);
  EXPECT_TRUE(field.Reproduced()) << "on the field alone: " << field.why << " ("
                                  << (field.ended ? app::DescribeOutcome(field.replayed)
                                                  : "never ended")
                                  << " vs " << app::DescribeOutcome(run.outcome) << ")";
  TempDir dir;
  auto options = Game::Options(99, dir.Path());
  options.recordRuns = false;
  app::GameHost host(options);
  host.runs()->traceDigests = trace != nullptr;
  std::string error;
  auto got = app::ReplayHeadless(host, run, &error);
  if (why) *why = error;
  if (trace) *trace = host.runs()->Trace();
  host.Shutdown();
  return got;
}

// The game's parts are one to a process (the field's controllers register themselves), so a
// recording game is closed before its run is replayed.
struct Recorded {
  app::RunFile run;
  std::vector<std::uint64_t> trace;
};

Recorded RecordFresh(std::uint64_t seed, const std::string& mode = "EndlessButton",
                     int botSeconds = 10, int menuFrames = 0) {
  Game game(seed);
  game.host.runs()->traceDigests = true;
  Recorded r;
  r.run = RecordRun(game, mode, botSeconds, menuFrames);
  r.trace = game.host.runs()->Trace();
  return r;
}

TEST(Replay, ARecordedRunReproducesItsOutcomeAndField) {
  auto [run, recorded] = RecordFresh(7);
  ASSERT_TRUE(run.outcome.over);
  ASSERT_GT(run.outcome.score, 0);
  std::vector<std::uint64_t> replayed;
  std::string why;
  auto got = Replay(run, &replayed, &why);
  std::size_t parted = 0;
  while (parted < recorded.size() && parted < replayed.size() &&
         recorded[parted] == replayed[parted])
    ++parted;
  ASSERT_TRUE(got) << why << " (the field parts at frame " << parted << " of " << recorded.size()
                   << ")";
  EXPECT_EQ(*got, run.outcome) << app::DescribeOutcome(*got) << " vs "
                               << app::DescribeOutcome(run.outcome) << " (the field parts at frame "
                               << parted << ")";
}

// A coin circle's pickup is counted by the field's own score and worth the configured coins there
// too: the field alone (no wallet, no player record) ends the run with the same coins.
TEST(Replay, ARunWithACoinPickupReproducesOnTheFieldAlone) {
  auto [run, recorded] = RecordFresh(3, "EndlessButton", 70);
  ASSERT_TRUE(run.outcome.over);
  ASSERT_GT(run.outcome.pickups, 0) << "the bot's run picked up no coin circle";
  ASSERT_GT(run.outcome.coins, 0);
  sim::RunVerdict v = VerifyOnField(run);
  ASSERT_TRUE(v.Reproduced()) << v.why;
  EXPECT_EQ(v.replayed.pickups, run.outcome.pickups);
  EXPECT_EQ(v.replayed.coins, run.outcome.coins);
}

TEST(Replay, TimeSpentOnTheMenuBeforeTheRunChangesNothing) {
  // The physics steps (0.02 s) fall across the frames (1/30 s) from where the run begins, not
  // from the launch: a recording that idled on the menu for a few frames still replays.
  for (int menuFrames : {1, 2, 4}) {
    auto [run, recorded] = RecordFresh(31, "EndlessButton", 6, menuFrames);
    ASSERT_TRUE(run.outcome.over) << menuFrames;
    std::string why;
    std::vector<std::uint64_t> replayed;
    auto got = Replay(run, &replayed, &why);
    ASSERT_TRUE(got) << menuFrames << ": " << why;
    // The whole field (bullets in flight too) frame by frame, not just the outcome.
    EXPECT_EQ(replayed, recorded) << menuFrames;
    EXPECT_EQ(*got, run.outcome) << menuFrames << ": " << app::DescribeOutcome(*got) << " vs "
                                 << app::DescribeOutcome(run.outcome);
  }
}

TEST(Replay, ARunThatOpenedWithAnAdReplaysWithoutAds) {
  // As in the window: the local ad network, whose interstitial shows as a mode starts once it
  // has loaded. The run begins when the ad has closed.
  app::RunFile run;
  bool adShown = false;
  {
    TempDir dir;
    auto options = Game::Options(41, dir.Path());
    options.localAds = true;
    app::GameHost host(options);
    Driver drive(host);
    ASSERT_TRUE(drive.Ready());
    // The start-up's own interstitial first.
    ASSERT_TRUE(
        drive.Until([&] { return drive.ButtonCentre("AdCloseButton").has_value(); }, 30 * 8));
    ASSERT_TRUE(drive.Click("AdCloseButton"));
    drive.Frames(5);
    for (int attempt = 0; attempt < 3 && !adShown; ++attempt) {
      ASSERT_TRUE(drive.StartRun("EndlessButton"));
      drive.Frames(2);
      if (drive.Dump()["screens"]["adOverlay"].get<bool>()) {
        adShown = true;
        drive.Frames(3);
        // Not begun while the ad is up.
        ASSERT_TRUE(GameManager::Instance);
        EXPECT_TRUE(GameManager::Instance->RunStartPending());
        EXPECT_FALSE(GameManager::Instance->RunLive());
        ASSERT_TRUE(
            drive.Until([&] { return drive.ButtonCentre("AdCloseButton").has_value(); }, 30 * 8));
        ASSERT_TRUE(drive.Click("AdCloseButton"));
        break;
      }
      drive.Frames(30 * 2);  // the ad loads meanwhile; leave this run for the next
      ASSERT_TRUE(drive.Click("PauseButton"));
      drive.Frames(10);
      ASSERT_TRUE(drive.Click("MenuButton"));
      drive.Frames(10);
    }
    ASSERT_TRUE(adShown);
    host.SetAutoplay(true);
    drive.Frames(30 * 6);
    host.SetAutoplay(false);
    host.world().input().FeedPointerDown({270, 600});
    ASSERT_TRUE(
        drive.Until([&] { return host.runs()->LastRun() && host.runs()->LastRun()->outcome.over; },
                    30 * 40));
    run = *host.runs()->LastRun();
    host.world().input().FeedPointerUp({270, 600});
    drive.Frames(2);
    host.Shutdown();
  }
  std::string why;
  auto got = Replay(run, nullptr, &why);
  ASSERT_TRUE(got) << why;
  EXPECT_EQ(*got, run.outcome) << app::DescribeOutcome(*got) << " vs "
                               << app::DescribeOutcome(run.outcome);
}

TEST(Replay, APlaybackGameStartsTheRunAtOnceWithNothingInFrontOfIt) {
  // The window's game set up to play a run back (`--replay`): its local ad network, a first
  // launch's consent question, the loading screen's pause. The run is under way within a second
  // of the launch, and no ad covers it at any frame, nor the end screen after it.
  app::RunFile run = RecordFresh(7, "EndlessButton", 6).run;
  ASSERT_TRUE(run.outcome.over);
  TempDir dir;
  auto options = Game::Options(99, dir.Path());
  options.recordRuns = false;
  options.localAds = true;  // ads served as in the window
  options.playback = true;
  app::GameHost host(options);
  Driver drive(host);
  ASSERT_TRUE(app::BringToMenu(host, 30)) << drive.Dump().dump();
  std::string why;
  ASSERT_TRUE(host.StartReplay(run, &why)) << why;
  int covered = 0;
  std::uint64_t frames = 0;
  for (; frames < run.outcome.frames + 30 * 10; ++frames) {
    drive.Frames(1);
    auto d = drive.Dump();
    covered += d["screens"]["adOverlay"].get<bool>() || d["ads"]["overlay"] != "none";
  }
  EXPECT_EQ(covered, 0) << "frames under an ad";
  EXPECT_EQ(drive.Dump()["ads"]["interstitialShown"], 0);
  ASSERT_TRUE(host.runs()->PlayedOutcome()) << "the run never ended";
  EXPECT_EQ(*host.runs()->PlayedOutcome(), run.outcome)
      << app::DescribeOutcome(*host.runs()->PlayedOutcome()) << " vs "
      << app::DescribeOutcome(run.outcome);
  host.Shutdown();
}

int VerifyText(const std::string& text, std::string* said = nullptr) {
  TempDir dir;
  std::filesystem::path file = dir.Path() / "tampered.run";
  std::ofstream(file, std::ios::binary) << text;
  std::ostringstream out, err;
  int status = app::VerifyRunFile(file.string(), out, err);
  if (said) *said = out.str() + err.str();
  return status;
}

TEST(Replay, VerifyAcceptsTheRunAndRefusesEveryTamperedOne) {
  app::RunFile run = RecordFresh(11).run;
  ASSERT_TRUE(run.outcome.over);
  std::string said;
  ASSERT_EQ(VerifyText(run.Serialize(), &said), app::kReproduced) << said;
  EXPECT_NE(said.find("reproduced: score " + std::to_string(run.outcome.score)), std::string::npos)
      << said;

  // The bot's last tap (pressed and released in one frame, then a free frame) a frame later.
  app::RunFile moved = run;
  bool shifted = false;
  for (std::size_t i = moved.inputs.size(); i-- > 0 && !shifted;) {
    auto& in = moved.inputs;
    if (in[i].input.down && in[i].input.up && i + 1 < in.size() &&
        in[i + 1].frame == in[i].frame + 1 &&
        (i + 2 == in.size() || in[i + 2].frame > in[i].frame + 2)) {
      in[i].frame += 1;
      in[i + 1].frame += 1;
      shifted = true;
    }
  }
  ASSERT_TRUE(shifted);
  app::RunFile scored = run;
  scored.outcome.score += 1;
  app::RunFile reseeded = run;
  reseeded.seed ^= 1;
  app::RunFile otherData = run;
  otherData.dataDigest ^= 1;
  std::string whole = run.Serialize();
  std::string edited = whole;
  edited.replace(edited.find("score "), 7, "score 9");  // without its checksum made again

  struct Case {
    const char* name;
    std::string text;
    int status;
    const char* says;
  } cases[] = {
      {"one input moved by a frame", moved.Serialize(), app::kNotReproduced, "does not reproduce"},
      {"the score edited", scored.Serialize(), app::kNotReproduced, "does not reproduce"},
      {"the seed swapped", reseeded.Serialize(), app::kNotReproduced, "does not reproduce"},
      {"other game data", otherData.Serialize(), app::kUnusableRun, "other game data"},
      {"edited by hand", edited, app::kUnusableRun, "checksum"},
      {"cut short", whole.substr(0, whole.size() / 2), app::kUnusableRun, "cut short"},
      {"cut inside its checksum", whole.substr(0, whole.size() - 5), app::kUnusableRun,
       "cut short"},
      {"garbage", std::string("\x01\xff garbage \n\n", 14), app::kUnusableRun,
       "not a ringshot run"},
      {"empty", "", app::kUnusableRun, "not a ringshot run"},
      {"another format", "ringshot-run 9\ncheck 0000000000000000\n", app::kUnusableRun, "checksum"},
  };
  for (const Case& c : cases) {
    std::string what;
    EXPECT_EQ(VerifyText(c.text, &what), c.status) << c.name << ": " << what;
    EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
  }
}

TEST(Replay, AWindowPacedRunReplaysHeadlessAsPlayed) {
  // Display frames of uneven length (a 60 Hz display with jitter, a stall now and then), the
  // world stepping by its accumulator as the window does; the input arrives between displayed
  // frames, not between steps.
  app::RunFile run;
  int idle = 0, several = 0;  // displayed frames with no step, and with more than one
  {
    Game game(23);
    ASSERT_TRUE(game.drive.Ready());
    ASSERT_TRUE(game.drive.StartRun("FastShotButton"));
    std::mt19937 jitter(4);
    auto display = [&](int frames) {
      for (int i = 0; i < frames && !game.host.runs()->LastRun(); ++i) {
        double dt = (i % 97 == 96) ? 0.25 : 1.0 / 60 + (static_cast<int>(jitter() % 9) - 4) * 0.001;
        int steps = game.world().Advance(dt, [&] { game.host.BeforeTick(); });
        idle += steps == 0;
        several += steps > 1;
      }
    };
    game.host.SetAutoplay(true);
    display(600);
    game.host.SetAutoplay(false);
    game.world().input().FeedPointerDown({250, 620});
    display(60 * 40);
    run = game.host.runs()->LastRun().value_or(app::RunFile{});
  }
  ASSERT_TRUE(run.outcome.over) << "the run never ended";
  EXPECT_EQ(run.mode, "FastShotRoad");
  EXPECT_GT(idle, 100);
  EXPECT_GT(several, 5);
  std::string why;
  auto got = Replay(run, nullptr, &why);
  ASSERT_TRUE(got) << why;
  EXPECT_EQ(*got, run.outcome) << app::DescribeOutcome(*got) << " vs "
                               << app::DescribeOutcome(run.outcome);
}

TEST(Replay, ARunPlayedInTheWindowGameReplaysHeadlessAsPlayed) {
  // The window game itself on SDL's dummy video driver: its desktop services answering in their
  // own time, its local ad network (the start-up interstitial, closed by the bot), the window's
  // pacing by the real clock. The bot answers nothing but the ad: the consent question is
  // answered here, then the bot starts a run and plays it a while, and a held press ends it.
  struct Env {
    explicit Env(const char* name) : name(name) {
      if (const char* v = std::getenv(name)) old = v;
      ::setenv(name, "dummy", 1);
    }
    ~Env() { old ? ::setenv(name, old->c_str(), 1) : ::unsetenv(name); }
    const char* name;
    std::optional<std::string> old;
  } video("SDL_VIDEODRIVER"), audio("SDL_AUDIODRIVER");
  ASSERT_TRUE(engine::sdl::DisplayAvailable());
  app::RunFile run;
  int liveFrames = 0;
  bool adShown = false, timedOut = false;
  {
    TempDir dir;
    app::GameOptions options;
    options.dataDir = dir.Path().string();
    options.randomRunSeeds = true;  // as the window draws them
    app::GameHost host(options);
    host.SetAutoplay(true, true);
    engine::World& w = host.world();
    int consentFrames = 0;
    bool holding = false;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int status = engine::sdl::RunWindow(w, engine::sdl::WindowOptions{}, [&] {
      if (engine::GameObject* yes = w.ui().FindVisibleButton("ConsentYesButton")) {
        engine::Vec2 at = w.ui().RectOf(*yes).center;
        if (++consentFrames == 10) w.input().FeedPointerDown(at);
        if (consentFrames == 11) w.input().FeedPointerUp(at);
      }
      adShown |= host.Dump()["screens"]["adOverlay"].get<bool>();
      if (GameManager::Instance && GameManager::Instance->RunLive()) ++liveFrames;
      if (liveFrames > 30 * 6 && !holding) {
        host.SetAutoplay(false);
        w.input().FeedPointerDown({270, 600});  // fire held until a shield is struck
        holding = true;
      }
      if (host.runs()->LastRun()) w.quitRequested = true;
      if (std::chrono::steady_clock::now() > until) timedOut = w.quitRequested = true;
      host.BeforeTick();
    });
    EXPECT_EQ(status, 0);
    run = host.runs()->LastRun().value_or(app::RunFile{});
    host.Shutdown();
  }
  ASSERT_FALSE(timedOut) << "no run ended within two minutes (" << liveFrames << " frames of play)";
  EXPECT_TRUE(adShown) << "the window's start-up interstitial never showed";
  ASSERT_TRUE(run.outcome.over);
  std::string why;
  auto got = Replay(run, nullptr, &why);  // headless, and on the field alone
  ASSERT_TRUE(got) << why;
  EXPECT_EQ(*got, run.outcome) << app::DescribeOutcome(*got) << " vs "
                               << app::DescribeOutcome(run.outcome);
}

TEST(Replay, PausedLeftAndLaterRunsOfOneSessionVerifyOnTheFieldAlone) {
  // One session as a player plays it: a run paused by the back key in mid-play and resumed by
  // it, a press on the pause button, then left for the menu; a second run after it, which ends
  // by the game. Each verifies on the field alone, from a fresh field.
  std::vector<app::RunFile> runs;
  {
    Game game(17);
    ASSERT_TRUE(game.drive.Ready());
    ASSERT_TRUE(game.drive.StartRun("EndlessButton"));
    game.host.SetAutoplay(true);
    game.Frames(30 * 4);
    for (int i = 0; i < 2; ++i) {  // pause, a while paused (the bot keeps tapping), resume
      game.world().input().FeedKeyDown("escape");
      game.Frames(25);
    }
    game.Frames(30 * 3);
    game.host.SetAutoplay(false);
    game.Frames(3);
    ASSERT_TRUE(game.drive.Click("PauseButton"));
    game.Frames(12);
    ASSERT_TRUE(game.drive.Click("MenuButton"));
    game.Frames(3);
    ASSERT_TRUE(game.host.runs()->LastRun());
    runs.push_back(*game.host.runs()->LastRun());
    EXPECT_FALSE(runs.back().outcome.over);
    game.Frames(20);
    ASSERT_TRUE(game.drive.StartRun("EndlessButton"));
    game.host.SetAutoplay(true);
    game.Frames(30 * 8);
    game.host.SetAutoplay(false);
    game.world().input().FeedPointerDown({270, 600});
    ASSERT_TRUE(
        game.Until([&] { return game.host.runs()->LastRun()->seed != runs[0].seed; }, 30 * 40));
    game.world().input().FeedPointerUp({270, 600});
    runs.push_back(*game.host.runs()->LastRun());
    EXPECT_TRUE(runs.back().outcome.over);
  }
  bool sawPause = false;
  for (const auto& in : runs[0].inputs) sawPause |= (in.context & sim::kPaused) != 0;
  EXPECT_TRUE(sawPause) << "the pause was not recorded";
  for (const app::RunFile& run : runs) {
    sim::RunStatistic stat;
    sim::RunVerdict v = VerifyOnField(run, &stat);
    EXPECT_TRUE(v.Reproduced()) << "run " << (&run - runs.data()) << ": " << v.why << ": "
                                << (v.ended ? app::DescribeOutcome(v.replayed) : "never ended")
                                << " vs " << app::DescribeOutcome(run.outcome);
    EXPECT_EQ(stat.name, "Trophies");
    EXPECT_EQ(stat.value, run.outcome.score);
    std::string why;
    auto got = Replay(run, nullptr, &why);  // and in the game, through its screens
    ASSERT_TRUE(got) << why;
    EXPECT_EQ(*got, run.outcome);
  }
}

// Runs recorded by this build for the others to verify (`make test`: the Release and the
// sanitizer stages play the files the plain stage recorded), and the check of such files.
TEST(Replay, RecordsRunsForTheOtherBuilds) {
  std::filesystem::path out = std::filesystem::path(RINGSHOT_BUILD_DIR) / "replay-runs";
  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  auto endless = RecordFresh(13, "EndlessButton", 20).run;
  auto timed = RecordFresh(14, "FastShotButton", 15).run;
  for (const auto& [name, run] :
       {std::pair{"endless.run", endless}, std::pair{"timed.run", timed}}) {
    ASSERT_TRUE(run.outcome.over) << name;
    ASSERT_TRUE(VerifyOnField(run).Reproduced()) << name;
    std::ofstream(out / name, std::ios::binary) << run.Serialize();
  }
}

TEST(Replay, RunsAnotherBuildRecordedReproduceHere) {
  const char* from = std::getenv("RINGSHOT_RUNS_FROM");
  if (!from || !std::filesystem::is_directory(from))
    GTEST_SKIP() << "RINGSHOT_RUNS_FROM names no folder of runs another build recorded";
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(from)) {
    if (e.path().extension() != ".run") continue;
    ++files;
    std::string why;
    auto run = app::RunFile::Load(e.path().string(), &why);
    ASSERT_TRUE(run) << e.path() << ": " << why;
    sim::RunVerdict v = VerifyOnField(*run);
    EXPECT_TRUE(v.Reproduced()) << e.path() << ": " << v.why << " ("
                                << (v.ended ? app::DescribeOutcome(v.replayed) : "never ended")
                                << ")";
    EXPECT_EQ(v.replayed.state, run->outcome.state)
        << e.path();  // the final field's digest, bit for bit
  }
  EXPECT_GT(files, 0) << "no runs in " << from;
}

TEST(Replay, AFieldWhereAnotherLivesPlaysNothing) {
  // The field's controllers are one to a thread: a second field beside a live one would take the
  // first one's place, or crash. It says so instead.
  app::RunFile run = RecordFresh(19, "EndlessButton", 3).run;
  static const SetupConfig config = SetupConfig::Load(SetupConfig::DefaultPath());
  sim::RunSim first(config);
  sim::RunVerdict second = sim::VerifyRun(config, run);
  EXPECT_EQ(second.status, sim::RunVerdict::Status::Unusable);
  EXPECT_NE(second.why.find("another play field"), std::string::npos) << second.why;
  EXPECT_TRUE(first.Play(run).Reproduced());
}

TEST(Replay, RunsAreKeptInTheDataDirectoryWithTheBest) {
  TempDir dir;
  // Older runs than the kept number: the oldest go when the next run is kept.
  std::filesystem::create_directories(dir.Path() / "runs");
  for (int i = 0; i < 55; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "run-%015d-0000.run", i + 1);
    std::ofstream(dir.Path() / "runs" / name) << "old";
  }
  {
    app::GameHost host(Game::Options(5, dir.Path()));
    Driver drive(host);
    ASSERT_TRUE(drive.Ready());
    ASSERT_TRUE(drive.StartRun("EndlessButton"));
    drive.Frames(5);
    ASSERT_TRUE(drive.Click("PauseButton"));
    drive.Frames(10);
    ASSERT_TRUE(drive.Click("MenuButton"));  // play left for the menu: a run all the same
    drive.Frames(3);
    ASSERT_TRUE(host.runs()->LastRun().has_value());
    EXPECT_FALSE(host.runs()->LastRun()->outcome.over);
    host.Shutdown();
  }
  int runs = 0, best = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path() / "runs")) {
    std::string name = e.path().filename().string();
    runs += name.rfind("run-", 0) == 0;
    best += name == "best-EndlessRoad.run";
    std::string why;
    if (std::filesystem::file_size(e.path()) > 3) {
      EXPECT_TRUE(app::RunFile::Load(e.path().string(), &why)) << name << ": " << why;
    }
  }
  EXPECT_EQ(runs, 50);
  EXPECT_EQ(best, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "runs" / "run-000000000000006-0000.run"));
  EXPECT_TRUE(std::filesystem::exists(dir.Path() / "runs" / "run-000000000000007-0000.run"));
}

}  // namespace
}  // namespace ringshot::testing_app
