#pragma once
// The assembled game: the world with every object of the screen set-up, for either backend.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/world.h"

namespace ringshot::sim {
struct RunFile;
}

namespace ringshot::app {

using sim::RunFile;

struct GameOptions {
  std::uint64_t seed = 0;
  std::string dataDir;    // per-user files; empty means the default data directory
  bool headless = false;  // no window, no sound device
  bool localAds = false;  // headless: serve the local ad network (the window always does)
  std::string server;     // a game server's address; empty: setup.json's "server", else none
  // Hosts besides the server whose pictures the game downloads (players' avatars on the board).
  std::vector<std::string> avatarHosts;
  bool recordRuns = true;       // every run goes to runs/ in the data directory
  bool randomRunSeeds = false;  // each run's seed from the system (the window without --seed)
  // The game only plays a recorded run back (`--replay`): no ads, no consent question and no
  // pause on the loading screen, none of which is part of a run; the menu is up once the
  // player's data is in.
  bool playback = false;
  // The constructor waits (a few rounds at most) for the sign-in to finish, so the first frame
  // already knows the player. A browser page must not wait on its own thread: there the loading
  // screen shows until the sign-in is in.
  bool waitForSignIn = true;
};

class RunRecorder;

class GameHost {
 public:
  explicit GameHost(const GameOptions& options);
  ~GameHost();
  GameHost(const GameHost&) = delete;
  GameHost& operator=(const GameHost&) = delete;

  engine::World& world();

  // The game's fields for the headless `dump` line (the runner adds frame, time and the rest).
  nlohmann::json Dump();

  // The built-in player. Returns false when the game cannot be played by it. With startRuns it
  // also leaves the menu and the game-over screen by itself for a new endless run (a window
  // demo; the headless runner's scripts choose their screens themselves).
  bool SetAutoplay(bool on, bool startRuns = false);

  // Runs before every World::Tick in both backends (the built-in player feeds input here).
  void BeforeTick();

  // The runs: the recorder, and a recorded run played back as the next run (false, with
  // *error, when the game cannot start it: the file needs other game data, or no field).
  RunRecorder* runs();
  bool StartReplay(const RunFile& run, std::string* error);
  // Digest of the game data that shapes play, as it stands.
  std::uint64_t DataDigest();

  // Flushes what must survive (preferences, pending writes) before the process ends.
  void Shutdown();

 private:
  struct Impl;
  static void StartRun(Impl& m);
  static void FollowServer(Impl& m);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace ringshot::app
