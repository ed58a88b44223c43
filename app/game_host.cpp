// The assembled game: set-up data, game-wide values, sound, ads, the screens, the play field, the
// cloud stores on the data directory, the economy, and the player's online identity.
#include "app/game_host.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>

#include "ads/ad_overlay.h"
#include "ads/admob_banner.h"
#include "app/ad_setup.h"
#include "app/auto_player.h"
#include "app/economy_setup.h"
#include "app/online_setup.h"
#include "app/replay.h"
#include "app/run_poster.h"
#include "app/run_recorder.h"
#include "app/screens.h"
#include "backend/paths.h"
#include "backend/sqlite/identity_provider.h"
#include "economy/assets_manager.h"
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/renderer.h"
#include "engine/ui.h"
#include "gameplay/bullet.h"
#include "gameplay/camera_follow_target.h"
#include "gameplay/field_builder.h"
#include "gameplay/game_manager.h"
#include "gameplay/game_snapshot.h"
#include "gameplay/obstacle.h"
#include "gameplay/player.h"
#include "gameplay/score_manager.h"
#include "gameplay/setup_config.h"
#include "gameplay/timer.h"
#include "gameplay/ui_manager.h"
#include "kit/audio_manager.h"
#include "kit/info_popup.h"
#include "kit/ui_registry.h"
#include "leaderboard/leader_board.h"
#include "leaderboard/leader_board_entry.h"
#include "online/playfab_authentication.h"
#include "platform/data_dir.h"
#include "platform/platform_factory.h"
#include "presentation/settings_snapshot.h"
#include "presentation/vibration.h"
#include "services/offline_sync.h"
#include "services/remote_server_session.h"
#include "services/service_factory.h"
#include "sim/run_tally.h"

namespace ringshot::app {

namespace {

constexpr const char* kTitleId = "ringshot";

SetupConfig LoadConfig() {
  std::filesystem::path path = SetupConfig::DefaultPath();
  try {
    return SetupConfig::Load(path);
  } catch (const std::exception& e) {
    // The game still starts, with the classes' own defaults and one colour.
    engine::Log::Error(std::string("ringshot: ") + e.what() + "; starting with built-in defaults");
    return SetupConfig::Parse(nlohmann::json{{"colorTable", {"#35C7FF", "#FF5A7A", "#FFB23E"}}},
                              "built-in defaults");
  }
}

// The game server to play on: the command line's, else setup.json's "server"; empty for none (the
// embedded services). A setting that is no address is reported and the game plays without it.
std::string ServerAddress(const GameOptions& options, const SetupConfig& config) {
  std::string text = options.server;
  const char* source = "--server";
  if (text.empty()) {
    auto setting = config.raw.find("server");
    if (setting == config.raw.end() || setting->is_null()) return {};
    if (!setting->is_string()) {
      engine::Log::Error(
          "ringshot: setup.json's \"server\" must be a text; playing without a server");
      return {};
    }
    text = setting->get<std::string>();
    source = "setup.json's \"server\"";
  }
  if (text.empty()) return {};
  std::string error;
  auto base = services::ServerSession::ParseBaseUrl(text, &error);
  if (!base)
    engine::Log::Error(std::string("ringshot: ") + source + ": " + error +
                       "; playing without a server");
  return base.value_or("");
}

#ifndef RINGSHOT_GAME_VERSION
#define RINGSHOT_GAME_VERSION "unknown"
#endif
constexpr const char* kGameVersion = RINGSHOT_GAME_VERSION;

}  // namespace

// The form of a game with a screen: the desktop window, or the page in the web build.
#ifdef __EMSCRIPTEN__
constexpr platform::PlatformForm kWindowForm = platform::PlatformForm::Web;
#else
constexpr platform::PlatformForm kWindowForm = platform::PlatformForm::Desktop;
#endif

struct GameHost::Impl {
  explicit Impl(const GameOptions& o)
      : options(o), platformLayers(LayerOptions(o)), world(o.seed) {}
  static platform::PlatformOptions LayerOptions(const GameOptions& o) {
    platform::PlatformOptions p{o.headless ? platform::PlatformForm::Headless : kWindowForm};
    p.ads = !o.playback;
    return p;
  }
  ~Impl() {
    runs.reset();
    if (backend) backend->WaitIdle();
    poster.reset();
    if (screens.leaderBoard) screens.leaderBoard->downloader = nullptr;
    pictures.reset();  // its worker posts to the world's queue: it goes first
    if (serverPictures) serverPictures->WaitIdle();
    if (store) store->WaitIdle();
    if (backend) backend->WaitIdle();
    if (identity) identity->WaitIdle();
    if (auth) auth->WaitIdle();
    // The components' own OnDestroy lets go of their registered instances when the world goes;
    // the registry and the default stores are not components.
    UIRegistry::Clear();
    platform::Haptics::Use(nullptr);
    platform::Haptics::SetGate({});
    if (services::DocumentStore::DefaultInstance() == store)
      services::DocumentStore::SetDefaultInstance(nullptr);
    if (services::GameBackend::DefaultInstance() == backend)
      services::GameBackend::SetDefaultInstance(nullptr);
    if (services::AuthService::DefaultInstance() == auth)
      services::AuthService::SetDefaultInstance(nullptr);
  }

  GameOptions options;
  platform::PlatformFactory platformLayers;
  std::unique_ptr<platform::AudioOut> audio;
  std::unique_ptr<platform::AdSdk> adSdk;
  std::unique_ptr<platform::VideoPlayerMaker> videos;
  std::unique_ptr<platform::PictureDownloader> pictures;
  std::string pictureBase;  // the server's avatars, when playing on one
  std::unique_ptr<platform::HttpClient> serverPictures;  // avatars a game server hands out
  std::unique_ptr<platform::HapticsOut> haptics;
  std::unique_ptr<platform::LinkOpener> links;
  std::unique_ptr<platform::DeviceIdentity> device;
  std::shared_ptr<services::DocumentStore> store;
  std::shared_ptr<services::GameBackend> backend;
  std::shared_ptr<platform::SocialIdentityService> identity;
  std::unique_ptr<platform::SocialSdk> social;
  std::shared_ptr<services::AuthService> auth;
  std::shared_ptr<services::OfflineSync> sync;  // on a server only
  // The world goes before the stores and the sound it uses.
  engine::World world;
  SetupConfig config;
  std::filesystem::path dataDir;
  Screens screens;
  PlayField field;
  GlobalValues* globals = nullptr;
  AdmobBanner* admob = nullptr;
  AssetsManager* assets = nullptr;
  std::unique_ptr<AutoPlayer> bot;
  std::unique_ptr<RunRecorder> runs;
  std::unique_ptr<RunPoster>
      poster;  // on a server: run seeds, and statistics posted with their runs
  std::uint64_t runCount = 0;
  bool autoplay = false;
  bool startRuns = false;
  // startRuns: a button held down this frame (released in the next), then a pause for the
  // screen it opens to come in.
  std::optional<engine::Vec2> pressed;
  int settle = 0;
  PlayFabAuthentication* account = nullptr;
  std::shared_ptr<services::IdentityProvider> provider;
};

GameHost::GameHost(const GameOptions& options) : m_impl(std::make_unique<Impl>(options)) {
  Impl& m = *m_impl;
  engine::World& w = m.world;

  // Per-user files.
  std::string error;
  std::optional<std::string> overrideDir;
  if (!options.dataDir.empty()) overrideDir = options.dataDir;
  if (auto dir = platform::DataDir::Ensure(overrideDir, &error)) {
    m.dataDir = *dir;
    m.platformLayers.OpenPrefs(m.dataDir);
  } else {
    engine::Log::Error("ringshot: no data directory (" + error + "); nothing will be kept");
  }
  m.config = LoadConfig();
  services::ServiceOptions serviceOptions;
  serviceOptions.serverUrl = ServerAddress(options, m.config);
  serviceOptions.dataDir = m.dataDir;
  serviceOptions.makeHttpClient = [&m] { return m.platformLayers.MakeHttpClient(); };
  serviceOptions.pictureBaseUrl = OnlineSetup::kPictureBase;
  services::Services made =
      services::ServiceFactory(std::move(serviceOptions)).Make(w.mainThread());
  if (made.documentEngine) {
    // Every start writes the operator's documents the store lacks (the catalog of balls among
    // them; a first start cut short, or an empty file, lacks them all) and changes none that is
    // there.
    EconomySetup::SeedMissing(*made.documentEngine, EconomySetup::SeedPath());
  }
  // On a server's world, the same documents stand in for those never read from it, so a first
  // start with no network has its catalog of balls.
  if (made.sync) EconomySetup::SeedOfflineCopies(made.sync->Journal(), EconomySetup::SeedPath());
  m.store = made.store;
  m.backend = made.backend;
  m.identity = made.identity;
  m.auth = made.auth;
  m.provider = made.provider;
  m.sync = made.sync;
  m.social = m.platformLayers.MakeSocialSdk(w.mainThread(), m.identity);
  if (!made.serverUrl.empty()) {
    m.serverPictures = m.platformLayers.MakeHttpClient();
    m.poster = std::make_unique<RunPoster>(made.session, m.platformLayers.MakeHttpClient(),
                                           w.mainThread(), *m.backend, m.config,
                                           m.dataDir.empty() ? std::filesystem::path()
                                                             : m.dataDir / "runs" / "unposted");
    m.pictureBase = made.serverUrl + backend::paths::kAvatarPictures;
    engine::Log::Debug("ringshot: playing on the server at " + made.serverUrl);
  }
  services::AuthService::SetDefaultInstance(m.auth);
  m.backend->SetTitleId(kTitleId);
  services::DocumentStore::SetDefaultInstance(m.store);
  services::GameBackend::SetDefaultInstance(m.backend);

  // Game-wide values before anything that reads them.
  m.globals = &FieldBuilder::BuildGlobalValues(w, m.config);

  m.audio = m.platformLayers.MakeAudioOut();
  AdSetup adSetup = AdSetupFromConfig(m.config, options.seed);
  m.adSdk = m.platformLayers.MakeAdSdk(adSetup.network, options.localAds || adSetup.headless);
  m.haptics = m.platformLayers.MakeHaptics();
  m.links = m.platformLayers.MakeLinkOpener();
  platform::Haptics::Use(m.haptics.get());
  // Every haptic of the game, the play field's own included, honours the vibration setting.
  platform::Haptics::SetGate(&Vibration::IsOn);
  w.CreateObject("AudioManager").AddComponent<AudioManager>(*m.audio);
  m.admob = &w.CreateObject("AdmobBanner").AddComponent<AdmobBanner>(*m.adSdk);

  m.screens = ScreenBuilder::Build(w, ScreenBuilder::StyleFromSetup(m.config));
  if (m.screens.leaderBoard) {
    m.screens.leaderBoard->_maxResultsCount = m.config._maxResultsCount.value_or(100);
    m.screens.leaderBoard->db = m.store.get();
  }
  FieldBuilder::Configure(*m.screens.uiManager, m.config);
  FieldBuilder::Configure(*m.screens.scoreManager, m.config);
  m.screens.scoreManager->db = m.store.get();
  m.screens.scoreManager->backend = m.backend.get();
  m.field = FieldBuilder::Build(w, m.config, m.screens.uiManager, m.screens.scoreManager);
  ScreenBuilder::Wire(m.screens, *m.field.gameManager);
  m.assets = &EconomySetup::Build(w, m.screens, m.config, *m.store, m.links.get());
  WireAds(*m.admob, *m.assets, adSetup);
  if (options.playback) {
    // Nothing stands between the launch and the run played back: the question is not asked and
    // the loading screen goes as soon as the player's data is in.
    m.assets->consentPanel = nullptr;
    m.globals->loadingtime = 0;
  }
  m.videos = m.platformLayers.MakeVideoPlayers();
  m.pictures = m.platformLayers.MakePictureDownloader(w.mainThread());
  WirePromotion(*m.screens.ourGame, *m.videos, *m.pictures);

  AutoPlayer::Tuning tuning;
  tuning.bulletMass = m.config.bulletMass > 0 ? m.config.bulletMass : 1;
  tuning.pressPoint = ScreenBuilder::FieldPoint();
  m.bot = std::make_unique<AutoPlayer>(w, *m.field.gameManager, *m.field.ball, *m.screens.uiManager,
                                       tuning);

  RunRecorder::Parts runParts{&w,
                              m.field.gameManager,
                              m.screens.uiManager,
                              m.screens.scoreManager,
                              m.field.player,
                              m.field.camera};
  std::filesystem::path runsDir =
      options.recordRuns && !m.dataDir.empty() ? m.dataDir / "runs" : std::filesystem::path();
  Impl* impl = &m;
  m.runs = std::make_unique<RunRecorder>(
      runParts, [impl] { return sim::PlayDataDigest(impl->config); }, kGameVersion, runsDir,
      [impl] {
        // Headless, a run's seed follows from --seed and how many runs came before, so a script
        // plays the same fields every time; the window draws each run's seed afresh.
        std::uint64_t n = impl->runCount++;
        // On a server, a seed it issued: the run it makes can be posted (once).
        if (impl->poster)
          if (auto issued = impl->poster->TakeSeed()) return *issued;
        if (impl->options.randomRunSeeds) {
          std::random_device device;
          return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ n;
        }
        return engine::rng::Mix64(impl->options.seed ^ engine::rng::Mix64(n));
      });
  // A run ended while not signed in to the server (offline) waits for the next sign-in.
  m.runs->onRecorded = [impl](const RunFile& run) {
    if (impl->poster && run.outcome.over && !(impl->globals && impl->globals->loggedIn))
      impl->poster->Keep(run.Serialize());
  };
  m.screens.scoreManager->postWithRun = [impl](const std::string& statistic, std::int32_t value,
                                               std::function<void()> stored) {
    if (!impl->poster || !impl->runs || !impl->runs->LastRun() ||
        !impl->runs->LastRun()->outcome.over)
      return false;
    impl->poster->Post({statistic, value}, impl->runs->LastRun()->Serialize(), std::move(stored));
    return true;
  };
  // On a server, a board row's watch control fetches the run kept for it and plays it here; the
  // player's own ball comes back when it has ended.
  if (m.poster && m.screens.leaderBoard) {
    GameHost* self = this;
    m.screens.leaderBoard->watch = [impl, self](const std::string& statistic,
                                                const std::string& playerId) {
      impl->poster->FetchRun(
          statistic, playerId, [impl, self](std::optional<RunFile> run, std::string why) {
            if (run && impl->screens.uiManager->gameState != GameState::MENU)
              why = "Watch a run from the menu.";
            if (run && why.empty()) {
              std::string ownBall = impl->globals ? impl->globals->currentBottle : std::string();
              if (self->StartReplay(*run, &why)) {
                if (impl->screens.leaderboard) impl->screens.leaderboard->SetActive(false);
                impl->runs->onPlaybackEnd = [impl, ownBall, recorded = run->outcome] {
                  if (impl->globals) impl->globals->currentBottle = ownBall;
                  if (const auto& got = impl->runs->PlayedOutcome())
                    engine::Log::Outcome("Watch", DescribeOutcome(*got) +
                                                      (*got == recorded ? " (as played)"
                                                                        : " (not as played)"));
                };
                return;
              }
            }
            if (impl->screens.leaderBoard->showInfo)
              impl->screens.leaderBoard->showInfo("CAN'T WATCH", why);
          });
    };
  }
  w.afterPointerPass = [impl] {
    if (impl->runs) impl->runs->AfterPointerPass();
  };

  // Sign in before the first frame (the embedded backend answers at once); the economy
  // component then syncs the store and loads the player's record behind the loading screen.
  m.device = m.platformLayers.MakeDeviceIdentity(m.dataDir);
  m.account =
      &OnlineSetup::Build(w, m.screens,
                          OnlineParts{m.backend.get(), m.store.get(), m.social.get(),
                                      m.device.get(), m.auth, m.provider, kTitleId,
                                      m.serverPictures.get(), m.pictureBase, options.avatarHosts});
  m.account->Launch();
  for (int turn = 0;
       options.waitForSignIn && turn < 16 && !m.globals->loggedIn && !m.account->SignInFailed();
       ++turn) {
    m.backend->WaitIdle();
    w.mainThread().RunPending();
  }
}

GameHost::~GameHost() = default;

engine::World& GameHost::world() { return m_impl->world; }

bool GameHost::SetAutoplay(bool on, bool startRuns) {
  m_impl->autoplay = on && m_impl->bot != nullptr;
  m_impl->startRuns = m_impl->autoplay && startRuns;
  return m_impl->bot != nullptr || !on;
}

void GameHost::BeforeTick() {
  Impl& m = *m_impl;
  if (m.options.headless) {
    // A headless frame lasts no real time: let what the last frame asked of the stores finish,
    // so its answer arrives in this frame and a script runs the same every time.
    if (m.store) m.store->WaitIdle();
    if (m.backend) m.backend->WaitIdle();
    if (m.identity) m.identity->WaitIdle();
    if (m.auth) m.auth->WaitIdle();
    if (m.serverPictures) m.serverPictures->WaitIdle();
    if (m.sync) m.sync->WaitSettledWhileOnline(std::chrono::seconds(15));
    if (m.poster) m.poster->WaitIdle();
  }
  if (m.sync) FollowServer(m);
  if (m.poster) m.poster->BeforeFrame(m.globals && m.globals->loggedIn);
  if (m.runs) m.runs->BeginPending();
  // A script may switch the bot on at any frame, so headless it always watches; the window's bot
  // is on from the start or never. A replay's input is the file's: the bot has nothing to watch.
  if (m.bot && (m.options.headless || m.autoplay) && !(m.runs && m.runs->Playing())) {
    m.bot->Observe();
    if (m.startRuns) StartRun(m);
    if (m.autoplay) m.bot->Play();
  }
  if (m.runs) m.runs->CaptureInput();
}

RunRecorder* GameHost::runs() { return m_impl->runs.get(); }

std::uint64_t GameHost::DataDigest() { return sim::PlayDataDigest(m_impl->config); }

bool GameHost::StartReplay(const RunFile& run, std::string* error) {
  Impl& m = *m_impl;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!m.runs || !m.screens.uiManager || !m.field.gameManager)
    return fail("this game has no play field");
  if (run.simulation != RunFile::kSimulation)
    return fail("the run was recorded by a game with other rules (simulation " +
                std::to_string(run.simulation) + "; this game has " +
                std::to_string(RunFile::kSimulation) + ")");
  if (run.dataDigest != DataDigest())
    return fail("the run was recorded with other game data (data " + Hex64(run.dataDigest) +
                "; this game's is " + Hex64(DataDigest()) + ")");
  if (std::find(m.config.balls.begin(), m.config.balls.end(), run.ball) == m.config.balls.end())
    return fail("the run's ball '" + run.ball + "' is not one of this game's");
  if (m.globals) m.globals->currentBottle = run.ball;
  m.runs->Play(run);
  if (run.mode == "FastShotRoad")
    m.screens.uiManager->FastShot();
  else
    m.screens.uiManager->EndlessRoad();
  return true;
}

void GameHost::FollowServer(Impl& m) {
  if (m.screens.offlineMark && m.screens.offlineMark->ActiveSelf() != m.sync->Offline())
    m.screens.offlineMark->SetActive(m.sync->Offline());
  std::vector<std::string> notices = m.sync->TakeNotices();
  if (m.sync->TakeReconciled() && m.assets && m.globals->loggedIn) {
    // The record as the server has it now, other devices' changes and refusals included.
    if (notices.empty())
      m.assets->updatedata();
    else
      m.assets->GetItems();
  }
  for (const std::string& notice : notices)
    if (InfoPopup* popup = UIRegistry::InfoPanel()) popup->ShowInfo("Offline", notice);
}

void GameHost::StartRun(Impl& m) {
  engine::Input& input = m.world.input();
  if (m.pressed) {
    input.FeedPointerUp(*m.pressed);
    m.pressed.reset();
    m.settle = 15;
    return;
  }
  if (m.settle > 0) {
    --m.settle;
    return;
  }
  if (m.screens.uiManager->gameState == GameState::PLAYING) return;
  // Out of a run and back into the next: the way a player goes, one button at a time.
  for (const char* name : {"AdCloseButton", "PopupOkButton", "RateLaterButton",
                           "GameOverMenuButton", "EndlessButton", "PlayButton"}) {
    if (engine::GameObject* button = m.world.ui().FindVisibleButton(name)) {
      m.pressed = m.world.ui().RectOf(*button).center;
      input.FeedPointerDown(*m.pressed);
      return;
    }
  }
}

void GameHost::Shutdown() {
  Impl& m = *m_impl;
  // Continuations of the last writes (and any preference they set) before the final save; a
  // coin change takes a few rounds (read, decide on the main thread, write).
  for (int turn = 0; turn < 16; ++turn) {
    if (m.store) m.store->WaitIdle();
    if (m.backend) m.backend->WaitIdle();
    m.world.mainThread().RunPending();
    if (!m.assets || m.assets->WalletIdle()) break;
  }
  // What the journal holds goes now if the server answers (else at the next launch).
  if (m.sync) m.sync->WaitSettledWhileOnline(std::chrono::seconds(5));
  PrefManager::Save();
}

nlohmann::json GameHost::Dump() {
  Impl& m = *m_impl;
  const Screens& s = m.screens;
  GameSnapshot::Sources from{m.world,    m.field,    *s.uiManager, *s.scoreManager,
                             *m.globals, s.runTimer, s.infoPopup};
  from.economy = m.assets;
  from.store = s.store;
  from.confirm = s.confirm;
  nlohmann::json dump = GameSnapshot::Take(from).ToJson();
  dump["settings"] = SettingsSnapshot::Current().ToJson();
  if (dump.contains("screens")) dump["screens"]["login"] = s.login && s.login->ActiveInHierarchy();
  if (dump.contains("screens"))
    dump["screens"]["logOut"] = s.logOut && s.logOut->ActiveInHierarchy();
  // What the login dialog's message line says while it is open, as one line.
  std::string loginMessage =
      s.login && s.login->ActiveInHierarchy() && s.loginMessage ? s.loginMessage->text : "";
  for (char& c : loginMessage)
    if (c == '\n') c = ' ';
  dump["loginMessage"] = loginMessage;
  if (dump.contains("screens"))
    dump["screens"]["leaderboard"] = s.leaderboard && s.leaderboard->ActiveInHierarchy();
  // "CAN'T LOAD": the player's data or the sign-in failed; Retry and the close control are up.
  if (dump.contains("screens"))
    dump["screens"]["loadFailed"] = s.loadFailed && s.loadFailed->ActiveInHierarchy();
  if (s.leaderBoard) {
    // What each row was handed to show, never its labels.
    auto rowsOf = [](const std::vector<engine::GameObject*>& objects) {
      nlohmann::json rows = nlohmann::json::array();
      for (engine::GameObject* row : objects) {
        const LeaderBoardEntry::Shown& shown = row->GetComponent<LeaderBoardEntry>()->Published();
        rows.push_back({{"rank", shown.position},
                        {"name", shown.name},
                        {"you", shown.you},
                        {"coins", shown.timeBoard ? "" : shown.coins},
                        {"time", shown.timeBoard ? shown.time : ""},
                        {"trophies", shown.trophies},
                        {"watch", shown.watchable}});
      }
      return rows;
    };
    dump["leaderboard"] = {{"name", s.leaderBoard->lName},
                           {"rows", rowsOf(s.leaderBoard->Rows())},
                           {"rewarded", LeaderBoard::Rewarded()}};
    // The player's place below the list, with the rows shown there (the player and neighbours).
    const auto& own = s.leaderBoard->OwnRank();
    dump["leaderboard"]["own"] =
        own ? nlohmann::json{{"rank", own->position + 1},
                             {"value", own->statValue},
                             {"rows", rowsOf(s.leaderBoard->OwnRankRows())}}
            : nlohmann::json(nullptr);
  }
  dump["player"] = {{"name", m.globals->PlayerName},
                    {"id", m.globals->myPlayfabId},
                    {"loggedIn", m.globals->loggedIn},
                    {"social", m.account && m.account->IsLoggedOnFacebook()},
                    {"avatar",
                     s.avatar && s.avatar->ActiveInHierarchy() && !m.globals->userI.empty()}};
  if (m.admob) dump["ads"] = AdsSnapshot(*m.admob);
  dump["screens"]["adOverlay"] = s.adOverlay && s.adOverlay->Shown();
  dump["screens"]["offline"] = s.offlineMark && s.offlineMark->ActiveInHierarchy();
  if (s.ourGame) dump["promo"] = PromoSnapshot(*s.ourGame);
  return dump;
}

}  // namespace ringshot::app
