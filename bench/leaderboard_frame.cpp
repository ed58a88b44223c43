// The leaderboard screen in the whole headless game: a board of 100 rows is built, then the list
// is scrolled to its end and back, every frame ticked and drawn with the software renderer. Each
// row's picture comes from a slow loopback HTTP server (every answer held back longer than a
// whole frame) through the picture download layer, so one download done on the main thread
// would show as a frame over budget.
// Goal: no frame over the 33 ms budget; goal_ratio = worst frame / 33 ms (mean reported beside).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/game_host.h"
#include "backend/avatar_picture.h"
#include "economy/global_values.h"
#include "engine/draw_list.h"
#include "engine/sdl/draw_renderer.h"
#include "engine/ui.h"
#include "leaderboard/leader_board.h"
#include "leaderboard/leader_board_entry.h"
#include "platform/media/picture_download.h"
#include "platform/prefs/player_prefs.h"
#include "services/document_store.h"

namespace {

using namespace ringshot;
using Clock = std::chrono::steady_clock;

constexpr double kBudgetMs = 33.0;
constexpr int kRows = 100;
constexpr auto kAnswerDelay = std::chrono::milliseconds(50);  // longer than a frame's budget
constexpr int kFrameLimit = 20000;                            // bounds a run that goes wrong
constexpr auto kTimeLimit = std::chrono::seconds(60);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Answers every GET with the same PNG, each after kAnswerDelay, one connection at a time.
class SlowPictureServer {
 public:
  explicit SlowPictureServer(std::string body) : m_body(std::move(body)) {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_socket, 16) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { Serve(); });
  }
  ~SlowPictureServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_socket >= 0) ::close(m_socket);
  }
  bool Ok() const { return m_port != 0; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }
  int Answered() const { return m_answered; }

 private:
  void Serve() {
    while (!m_stop) {
      pollfd p{m_socket, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int client = ::accept(m_socket, nullptr, nullptr);
      if (client < 0) continue;
      Answer(client);
      ::close(client);
    }
  }
  void Answer(int client) {
    std::string request;
    char buffer[2048];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 16384) {
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) return;
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    std::this_thread::sleep_for(kAnswerDelay);
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                        std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body;
    for (std::size_t sent = 0; sent < reply.size();) {
      ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
    ++m_answered;
  }

  std::string m_body;
  int m_socket = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_answered{0};
  std::thread m_thread;
};

class Game {
 public:
  Game() : m_dir(MakeDir()), m_host(Options(m_dir)) {}
  ~Game() {
    m_host.Shutdown();
    platform::PlayerPrefs::Close();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
  }
  engine::World& world() { return m_host.world(); }
  app::GameHost& host() { return m_host; }

  void Tick() {
    m_host.BeforeTick();
    world().Tick(engine::Clock::kFrame);
  }
  bool Click(const std::string& name) {
    engine::GameObject* button = world().ui().FindVisibleButton(name);
    if (!button) return false;
    const engine::Vec2 at = world().ui().RectOf(*button).center;
    world().input().FeedPointerDown(at);
    Tick();
    world().input().FeedPointerUp(at);
    Tick();
    return true;
  }
  // Up to the menu with the player's data loaded, the consent question answered.
  bool Ready() {
    for (int i = 0; i < 900; ++i) {
      if (world().ui().FindVisibleButton("ConsentYesButton")) {
        for (int k = 0; k < 10; ++k) Tick();  // the panel has scaled in
        Click("ConsentYesButton");
      }
      auto d = m_host.Dump();
      if (!d["loading"].get<bool>() && !d["consent"].get<bool>() && !d["best"].is_null() &&
          GlobalValues::Instance && GlobalValues::Instance->loggedIn)
        return true;
      Tick();
    }
    return false;
  }

 private:
  static std::filesystem::path MakeDir() {
    std::random_device rd;
    auto dir =
        std::filesystem::temp_directory_path() / ("ringshot-bench-board-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
  }
  static app::GameOptions Options(const std::filesystem::path& dir) {
    app::GameOptions o;
    o.seed = 11;
    o.dataDir = dir.string();
    o.headless = true;
    return o;
  }
  std::filesystem::path m_dir;
  app::GameHost m_host;
};

int PicturesShown(LeaderBoard& board) {
  int shown = 0;
  for (engine::GameObject* row : board.Rows())
    if (const auto* e = row->GetComponent<LeaderBoardEntry>(); e && e->userPictureImage->picture)
      ++shown;
  return shown;
}

void BM_LeaderboardFrames(benchmark::State& state) {
  std::vector<double> frames;
  std::vector<double> tickMs;
  std::vector<double> menuFrames;
  double buildMs = 0, downloadSeconds = 0, worstWhileDownloading = 0;
  int shown = 0, answered = 0, lastRowSeen = 0;
  for (auto _ : state) {
    Game game;
    if (!game.Ready()) {
      state.SkipWithError("the game did not reach its menu");
      return;
    }
    engine::World& world = game.world();
    LeaderBoard* board = world.Find("LeaderBoard")->GetComponent<LeaderBoard>();
    SlowPictureServer server(services::AvatarPicture::Png("bench", "Pat", 320, 320));
    if (!server.Ok()) {
      state.SkipWithError("no loopback server");
      return;
    }
    platform::FilePictureDownloader pictures(world.mainThread(), 10, true);
    board->downloader = &pictures;

    // The players' records, so every row fills its coins and trophies as it would in play.
    services::LeaderboardResult page;
    auto store = services::DocumentStore::DefaultInstance();
    for (int i = 0; i < kRows; ++i) {
      services::LeaderboardRow row;
      row.position = i;
      row.displayName = "Player" + std::to_string(i) + " B";
      row.playerId = "B" + std::to_string(1000 + i);
      row.profile.playerId = row.playerId;
      row.profile.avatarUrl = server.Url("/avatar/" + row.playerId + ".png");
      page.leaderboard.push_back(row);
      store->Collection(FirebaseData::Collection)
          .Document(*row.displayName + "_" + row.playerId)
          .SetMergeAll(services::FieldMap{{"TotalCoin", std::to_string(1500 * (kRows - i))},
                                          {"Trophies", 5000 - i},
                                          {"Time", "00:42"}});
    }
    store->WaitIdle();

    std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(
        SDL_CreateRGBSurfaceWithFormat(0, 540, 960, 32, SDL_PIXELFORMAT_ARGB8888), SDL_FreeSurface);
    std::unique_ptr<SDL_Renderer, void (*)(SDL_Renderer*)> renderer(
        surface ? SDL_CreateSoftwareRenderer(surface.get()) : nullptr, SDL_DestroyRenderer);
    if (!renderer) {
      state.SkipWithError("no software renderer");
      return;
    }
    {
      engine::sdl::DrawRenderer draw(renderer.get());  // its textures go before the renderer
      engine::DrawList list;
      auto frame = [&](auto before) {
        const auto t0 = Clock::now();
        before();
        game.Tick();
        const auto t1 = Clock::now();
        tickMs.push_back(Ms(t1 - t0));
        list = engine::DrawList{};
        world.BuildDrawList(list);
        draw.Draw(list, 540, 960);
        SDL_RenderFlush(renderer.get());
        return Ms(Clock::now() - t0);
      };
      // Beside it, the same game's menu frame, which the open board is drawn over.
      for (int i = 0; i < 90; ++i) menuFrames.push_back(frame([] {}));
      if (!game.Click("LeaderboardButton")) {
        state.SkipWithError("no leaderboard button");
        return;
      }
      for (int i = 0; i < 30; ++i) frame([] {});  // open, with the board the game asked for itself
      tickMs.clear();
      // The build: the old rows go and the page's 100 are made, in one frame.
      const auto built = Clock::now();
      buildMs = frame([&] {
        for (engine::GameObject* row : board->Rows()) world.Destroy(*row);
        board->GetLeaderboardCallback(page);
      });
      frames.push_back(buildMs);
      // Down to the end a notch every other frame, then back up, until every picture is in.
      engine::Input& in = world.input();
      bool down = true, backUp = false;
      for (int n = 0; n < kFrameLimit && Clock::now() - built < kTimeLimit; ++n) {
        const bool downloading = PicturesShown(*board) < kRows;
        const double ms = frame([&] {
          in.FeedPointerMove({270, 600});
          if (n % 2 == 0) in.FeedWheel(down ? -1 : 1);
        });
        frames.push_back(ms);
        if (downloading) {
          worstWhileDownloading = std::max(worstWhileDownloading, ms);
          if (PicturesShown(*board) == kRows)
            downloadSeconds = std::chrono::duration<double>(Clock::now() - built).count();
        }
        auto rows = board->Rows();
        if (down && !rows.empty() && rows.back()->ActiveSelf()) {
          lastRowSeen = 1;
          down = false;
        }
        if (!down && !rows.empty() && rows.front()->ActiveSelf()) backUp = true;
        if (backUp && PicturesShown(*board) == kRows) break;
      }
    }
    shown = PicturesShown(*board);
    answered = server.Answered();
    board->downloader = nullptr;
  }
  if (frames.empty()) return;
  const double worst = *std::max_element(frames.begin(), frames.end());
  const double mean =
      std::accumulate(frames.begin(), frames.end(), 0.0) / static_cast<double>(frames.size());
  state.counters["frames"] = static_cast<double>(frames.size());
  state.counters["tick_mean_ms"] =
      std::accumulate(tickMs.begin(), tickMs.end(), 0.0) / static_cast<double>(tickMs.size());
  state.counters["tick_worst_ms"] = *std::max_element(tickMs.begin(), tickMs.end());
  state.counters["worst_ms"] = worst;
  // The frame under which 99 in 100 fall: tells one slow frame from a slow board.
  std::vector<double> sorted = frames;
  std::sort(sorted.begin(), sorted.end());
  state.counters["p99_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
  state.counters["mean_ms"] = mean;
  state.counters["build_ms"] = buildMs;
  state.counters["menu_mean_ms"] = std::accumulate(menuFrames.begin(), menuFrames.end(), 0.0) /
                                   static_cast<double>(menuFrames.size());
  state.counters["worst_while_downloading_ms"] = worstWhileDownloading;
  state.counters["download_s"] = downloadSeconds;
  state.counters["pictures_shown"] = shown;
  state.counters["pictures_served"] = answered;
  state.counters["scrolled_to_end"] = lastRowSeen;
  state.counters["mean_budget_ratio"] = mean / kBudgetMs;
  state.counters["goal_ratio"] = worst / kBudgetMs;
}
BENCHMARK(BM_LeaderboardFrames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
