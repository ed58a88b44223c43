#pragma once
// A headless game on a temporary data directory, with the script's moves as helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "app/game_host.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "platform/prefs/player_prefs.h"
#include "tests/support/temp_dir.h"

namespace ringshot::testing_app {

// The game's data directory for a test: the shared temporary directory, with the preferences
// closed before it goes (they are still open on the file the game kept in it).
class TempDir : public ringshot::testing::TempDir {
 public:
  TempDir() : ringshot::testing::TempDir("app") {}
  ~TempDir() { platform::PlayerPrefs::Close(); }
};

// Drives a host frame by frame, the way the headless runner does.
class Driver {
 public:
  explicit Driver(app::GameHost& host) : m_host(host) {}

  engine::World& world() { return m_host.world(); }

  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      m_host.BeforeTick();
      world().Tick(engine::Clock::kFrame);
    }
  }

  // Frames until the condition holds; false when it never did within `limit` frames.
  bool Until(const std::function<bool()>& condition, int limit = 600) {
    for (int i = 0; i < limit; ++i) {
      if (condition()) return true;
      Frames(1);
    }
    return condition();
  }

  // The centre of the visible button with that object name.
  std::optional<engine::Vec2> ButtonCentre(const std::string& name) {
    if (engine::GameObject* button = world().ui().FindVisibleButton(name))
      return world().ui().RectOf(*button).center;
    return std::nullopt;
  }

  // Taps the button as a player would: press, a frame, release, a frame.
  bool Click(const std::string& name) {
    auto at = ButtonCentre(name);
    if (!at) return false;
    world().input().FeedPointerDown(*at);
    Frames(1);
    world().input().FeedPointerUp(*at);
    Frames(1);
    return true;
  }

  nlohmann::json Dump() { return m_host.Dump(); }

  // What a player does at a launch before anything else: answers the consent question when it
  // is asked, and waits until the loading screen has gone with the player's data loaded.
  bool Ready(int limit = 600) {
    auto loaded = [&] {
      auto d = Dump();
      return !d["loading"].get<bool>() && !d["consent"].get<bool>() && !d["best"].is_null();
    };
    if (!Until([&] { return ButtonCentre("ConsentYesButton").has_value() || loaded(); }, limit))
      return false;
    if (ButtonCentre("ConsentYesButton")) {
      Frames(10);  // the panel has scaled in
      if (!Click("ConsentYesButton")) return false;
    }
    return Until(loaded, limit);
  }

  // From the menu into a run: the mode chooser, a moment for it to scale in, then the mode's
  // button (EndlessButton or FastShotButton).
  bool StartRun(const std::string& modeButton) {
    if (!Click("PlayButton")) return false;
    Frames(10);
    return Click(modeButton);
  }

 private:
  app::GameHost& m_host;
};

struct Game {
  explicit Game(std::uint64_t seed = 1) : host(Options(seed, dir.Path())), drive(host) {}
  ~Game() { host.Shutdown(); }

  static app::GameOptions Options(std::uint64_t seed, const std::filesystem::path& dir) {
    app::GameOptions o;
    o.seed = seed;
    o.dataDir = dir.string();
    o.headless = true;
    return o;
  }

  engine::World& world() { return host.world(); }
  void Frames(int n) { drive.Frames(n); }
  bool Until(const std::function<bool()>& condition, int limit = 600) {
    return drive.Until(condition, limit);
  }
  std::optional<engine::Vec2> ButtonCentre(const std::string& name) {
    return drive.ButtonCentre(name);
  }
  bool Click(const std::string& name) { return drive.Click(name); }
  nlohmann::json Dump() { return host.Dump(); }
  bool Ready() { return drive.Ready(); }
  bool StartRun(const std::string& modeButton) { return drive.StartRun(modeButton); }

  TempDir dir;  // before the host: the host's files live in it and go after it
  app::GameHost host;
  Driver drive;
};

}  // namespace ringshot::testing_app
