// A game on a real server that goes away and comes back: what the player does meanwhile is kept
// in the journal and reaches the server once, whatever way the server went (stopped, killed, hung
// mid-answer), and however the game ended meanwhile (killed -9 while offline).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "backend/sqlite/sqlite_document_engine.h"
#include "backend/value_json.h"
#include "platform/platform_factory.h"
#include "services/offline_document_store.h"
#include "services/offline_game_backend.h"
#include "services/remote_document_store.h"
#include "services/remote_game_backend.h"
#include "tests/support/process.h"
#include "tests/support/server_process.h"
#include "tests/support/service_pump.h"
#include "tests/support/temp_dir.h"

namespace ringshot {
namespace {

using nlohmann::json;
using services::FieldMap;
using namespace std::chrono_literals;

// The server on a data folder of the test's, restartable on the port it first got.
class Server {
 public:
  explicit Server(std::filesystem::path dir) : m_dir(std::move(dir)) { Start(); }

  void Start() {
    std::vector<std::string> extra;
    if (m_port != 0) extra = {"--listen", "127.0.0.1:" + std::to_string(m_port)};
    m_process.reset();
    m_process = std::make_unique<testing::ServerProcess>(
        testing::ServerProcess::Options{testing::ServerProcess::Binary(), m_dir, extra, 20s, false,
                                        m_dir / "err.log"});
    ASSERT_TRUE(m_process->Ok()) << m_process->Log();
    if (m_port == 0) {
      m_port = m_process->Port();
      m_url = m_process->Url();
    }
  }
  // A refusal: nothing listens on the port any more.
  void Kill() {
    m_process->Signal(SIGKILL);
    ASSERT_TRUE(m_process->Wait(10s).has_value());
  }
  void Hang() { ASSERT_TRUE(m_process->Stop()) << "the server did not stop"; }
  void Resume() { m_process->Signal(SIGCONT); }
  const std::string& Url() const { return m_url; }
  std::string Log() const { return m_process->LogWith("apply"); }

  // The world's document, read from its file (the server may be running: WAL readers are fine).
  std::optional<FieldMap> Document(const std::string& collection, const std::string& id) {
    services::SqliteDocumentEngine engine((m_dir / "world.db").string(), 1);
    auto read = engine.Read(collection, id);
    EXPECT_TRUE(read.Ok()) << read.error;
    return read.fields;
  }

 private:
  std::filesystem::path m_dir;
  unsigned short m_port = 0;
  std::string m_url;
  std::unique_ptr<testing::ServerProcess> m_process;
};

// Waits for `done`, polling, up to `limit`.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The tests that play the game itself need its binary (sanitizer builds make none).
#ifdef RINGSHOT_BINARY
std::vector<json> Dumps(const std::string& out) {
  std::vector<json> dumps;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) dumps.push_back(json::parse(line));
  return dumps;
}

struct Game {
  std::filesystem::path dir;
  std::string url;

  std::vector<std::string> Args(const std::string& seed, bool localAds) const {
    std::vector<std::string> a{"--headless", "--seed",     seed,        "--server",
                               url,          "--data-dir", dir.string()};
    if (localAds) a.push_back("--local-ads");
    return a;
  }
  std::vector<json> Launch(const std::string& script, const std::string& seed = "1",
                           bool localAds = false) {
    testing::ProcessSpec spec{Args(seed, localAds), RINGSHOT_BINARY, {}, {}};
    auto r = testing::RunProcess(spec, script, 120s);
    EXPECT_EQ(r.status, 0) << r.err;
    lastErr = r.err;
    return Dumps(r.out);
  }
  std::string lastErr;
};

// One endless run from the menu, the bot steering, ended by taps out of time; then the menu.
std::string OneRun() {
  std::string s = "click PlayButton\nframes 10\nclick EndlessButton\nautoplay 20\n";
  for (int i = 0; i < 40; ++i) s += "tap 270 700\nframes 7\n";
  return s +
         "seconds 3\nclick PopupOkButton\nframes 5\nclick GameOverMenuButton\nseconds 3\ndump\n";
}
const std::string kBuyBall3 =
    "click StoreButton\nframes 10\nclick BallsTabButton\nclick Balls03\nframes 10\nclick BuyButton\nseconds 2\n"
    "dump\nclick StoreCloseButton\nframes 10\n";
// The coins video of the store (the local ad network has one ready), watched to its end.
const std::string kCoinVideo =
    "click StoreButton\nframes 10\nclick CoinsVideoButton\nseconds 12\nclick AdCloseButton\nframes 20\n"
    "click StoreCloseButton\nframes 10\ndump\n";

const json& Card(const json& dump, const std::string& ball) {
  for (const auto& c : dump["store"]["cards"])
    if (c["name"] == ball) return c;
  static const json none;
  return none;
}

#endif  // RINGSHOT_BINARY

bool Owns(const FieldMap& record, const std::string& ball) {
  auto p = record.find("Purchase");
  if (p == record.end() || !p->second.IsMap()) return false;
  auto b = p->second.AsMap().find("Balls");
  return b != p->second.AsMap().end() && b->second.IsMap() && b->second.AsMap().count(ball) == 1;
}

std::string Coins(const FieldMap& record) {
  auto it = record.find("TotalCoin");
  return it == record.end() ? "" : it->second.ToText();
}

#ifdef RINGSHOT_BINARY
// The player on a train: three runs and a purchase with the server down, a coins video in a
// game then killed -9, the game opened again (all still there), then the server back: the coins,
// the ball, the best and the board position are all there, once.
TEST(Offline, RunsAPurchaseAndACoinVideoWithTheServerDownReachItOnce) {
  testing::TempDir tmp("offline-train");
  Server server(tmp.Dir("server"));
  Game game{tmp.Dir("game"), server.Url(), {}};

  auto first = game.Launch("frames 3\nclick ConsentYesButton\nseconds 6\ndump\n");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_FALSE(first[0]["screens"]["offline"].get<bool>());
  ASSERT_EQ(first[0]["coins"], 100);
  const std::string docId = first[0]["player"]["name"].get<std::string>() + "_" +
                            first[0]["player"]["id"].get<std::string>();

  server.Kill();
  auto away = game.Launch("seconds 6\ndump\n" + OneRun() + OneRun() + OneRun() + kBuyBall3, "2");
  ASSERT_EQ(away.size(), 5u) << game.lastErr;
  for (const auto& d : away) {
    EXPECT_TRUE(d["screens"]["offline"].get<bool>());
    EXPECT_TRUE(d["player"]["loggedIn"].get<bool>());
  }
  EXPECT_EQ(away[0]["coins"], 100);  // the balance from the journal's copy
  const int best = away[3]["best"].get<int>();
  ASSERT_GT(best, 0);
  // What the three runs picked up (coin circles), then the ball's 50.
  const int earned = away[3]["coins"].get<int>() - 100;
  ASSERT_GE(earned, 0);
  EXPECT_EQ(away[4]["coins"], 50 + earned);
  EXPECT_EQ(Card(away[4], "Balls03")["state"], "OPEN");

  // A coins video in a game that is then killed -9, still offline.
  {
    testing::ProcessSpec spec{game.Args("3", true), RINGSHOT_BINARY, {}, {}};
    testing::Process killed(spec);
    killed.Write("seconds 6\n" + kCoinVideo + "frames 100000000\n");
    auto line = killed.ReadLine(120s);
    ASSERT_TRUE(line.has_value());
    json d = json::parse(*line);
    EXPECT_EQ(d["coins"], 100 + earned);  // 50 + earned + the video's 50
    ::kill(killed.Pid(), SIGKILL);
    EXPECT_EQ(killed.Finish(30s).status, 128 + SIGKILL);
  }

  auto reopened = game.Launch("seconds 6\ndump\n", "4");
  ASSERT_EQ(reopened.size(), 1u);
  EXPECT_TRUE(reopened[0]["screens"]["offline"].get<bool>());
  EXPECT_EQ(reopened[0]["coins"], 100 + earned);
  EXPECT_EQ(reopened[0]["best"], best);

  server.Start();
  auto back = game.Launch(
      "seconds 8\ndump\nclick LeaderboardButton\nclick TrophiesTabButton\nseconds 2\ndump\n", "5");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_FALSE(back[0]["screens"]["offline"].get<bool>());
  EXPECT_EQ(back[0]["coins"], 100 + earned);
  EXPECT_EQ(back[0]["best"], best);
  const json& rows = back[1]["leaderboard"]["rows"];
  ASSERT_EQ(rows.size(), 1u) << back[1]["leaderboard"].dump();
  EXPECT_TRUE(rows[0]["you"].get<bool>());
  EXPECT_EQ(rows[0]["rank"], 1);
  EXPECT_EQ(rows[0]["trophies"], std::to_string(best));
  EXPECT_EQ(rows[0]["coins"], std::to_string(100 + earned));

  auto record = server.Document("PlayerId", docId);
  ASSERT_TRUE(record.has_value());
  // 100 + the runs' coins - 50 for the ball + 50 for the video: each once.
  EXPECT_EQ(Coins(*record), std::to_string(100 + earned));
  EXPECT_TRUE(Owns(*record, "Balls03"));
  EXPECT_EQ(record->at("Trophies").AsInt(), best);

  // Another launch sends nothing again.
  auto again = game.Launch("seconds 6\ndump\n", "6");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0]["coins"], 100 + earned);
  EXPECT_EQ(Coins(*server.Document("PlayerId", docId)), std::to_string(100 + earned));
}

// A device that has never reached the server: the first start plays as a guest kept on the device
// (its coins, a run's best, a ball bought), a relaunch still offline finds it all, and once the
// server answers the guest gets its account there with everything it did, once.
TEST(Offline, AFirstStartWithNoNetworkPlaysAsAGuestAndGetsItsAccountLater) {
  testing::TempDir tmp("offline-first");
  Server server(tmp.Dir("server"));
  server.Kill();  // its port is known; it has answered nobody
  Game game{tmp.Dir("game"), server.Url(), {}};

  auto away = game.Launch("frames 3\nclick ConsentYesButton\nseconds 6\ndump\n" + OneRun() +
                          OneRun() + kBuyBall3);
  ASSERT_EQ(away.size(), 4u) << game.lastErr;
  for (const auto& d : away) {
    EXPECT_TRUE(d["screens"]["offline"].get<bool>());
    EXPECT_TRUE(d["player"]["loggedIn"].get<bool>());
    EXPECT_FALSE(d["screens"]["loadFailed"].get<bool>());
  }
  EXPECT_EQ(away[0]["coins"], 100);
  const std::string name = away[0]["player"]["name"].get<std::string>();
  ASSERT_FALSE(name.empty());
  const int best = away[2]["best"].get<int>();
  ASSERT_GT(best, 0);
  const int earned = away[2]["coins"].get<int>() - 100;
  ASSERT_GE(earned, 0);
  EXPECT_EQ(away[3]["coins"], 50 + earned);
  EXPECT_EQ(Card(away[3], "Balls03")["state"], "OPEN");
  // No board without the server.
  EXPECT_TRUE(away[0]["leaderboard"]["rows"].empty());

  auto again = game.Launch("seconds 6\ndump\n", "2");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(again[0]["screens"]["offline"].get<bool>());
  EXPECT_EQ(again[0]["player"]["name"], name);
  EXPECT_EQ(again[0]["coins"], 50 + earned);
  EXPECT_EQ(again[0]["best"], best);

  server.Start();
  auto back = game.Launch("seconds 8\ndump\n", "3");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_FALSE(back[0]["screens"]["offline"].get<bool>());
  EXPECT_EQ(back[0]["coins"], 50 + earned);
  EXPECT_EQ(back[0]["best"], best);

  // The next launch signs in to the account the server made, under the guest's name.
  auto after = game.Launch(
      "seconds 6\ndump\nclick LeaderboardButton\nclick TrophiesTabButton\nseconds 2\ndump\n", "4");
  ASSERT_EQ(after.size(), 2u);
  const std::string id = after[0]["player"]["id"].get<std::string>();
  EXPECT_EQ(id.rfind("local-", 0), std::string::npos) << id;
  EXPECT_EQ(after[0]["player"]["name"], name);
  EXPECT_EQ(after[0]["coins"], 50 + earned);
  EXPECT_EQ(after[0]["best"], best);
  const json& rows = after[1]["leaderboard"]["rows"];
  ASSERT_EQ(rows.size(), 1u) << after[1]["leaderboard"].dump();
  EXPECT_TRUE(rows[0]["you"].get<bool>());
  EXPECT_EQ(rows[0]["trophies"], std::to_string(best));

  auto record = server.Document("PlayerId", name + "_" + id);
  ASSERT_TRUE(record.has_value()) << game.lastErr;
  EXPECT_EQ(Coins(*record), std::to_string(50 + earned));
  EXPECT_TRUE(Owns(*record, "Balls03"));
  EXPECT_EQ(record->at("Trophies").AsInt(), best);
}

// The server hangs (SIGSTOP) instead of refusing: the game's calls wait out their time, the game
// plays on from the journal, and what reached the hung server's sockets meanwhile is applied
// once when it wakes, together with what the game sends again.
TEST(Offline, AServerThatHangsDuringRunsAndAPurchaseGetsEachChangeOnce) {
  testing::TempDir tmp("offline-hang-game");
  Server server(tmp.Dir("server"));
  Game game{tmp.Dir("game"), server.Url(), {}};
  auto first = game.Launch("frames 3\nclick ConsentYesButton\nseconds 6\ndump\n");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(first[0]["coins"], 100);
  const std::string docId = first[0]["player"]["name"].get<std::string>() + "_" +
                            first[0]["player"]["id"].get<std::string>();

  server.Hang();
  auto hung = game.Launch("seconds 6\ndump\n" + OneRun() + kBuyBall3, "2");
  ASSERT_EQ(hung.size(), 3u) << game.lastErr;
  EXPECT_TRUE(hung[2]["screens"]["offline"].get<bool>());
  const int earned = hung[1]["coins"].get<int>() - 100;  // the run's coin circles
  ASSERT_GE(earned, 0);
  EXPECT_EQ(hung[2]["coins"], 50 + earned);
  const int best = hung[1]["best"].get<int>();
  server.Resume();

  auto back = game.Launch("seconds 8\ndump\n", "3");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_FALSE(back[0]["screens"]["offline"].get<bool>());
  EXPECT_EQ(back[0]["coins"], 50 + earned);
  auto record = server.Document("PlayerId", docId);
  ASSERT_TRUE(record);
  EXPECT_EQ(Coins(*record), std::to_string(50 + earned));
  EXPECT_TRUE(Owns(*record, "Balls03"));
  EXPECT_EQ(record->at("Trophies").AsInt(), best);
}

// Two installations of one player (the same device id): one buys a ball offline while the other
// buys the same ball on the server; back online, the first is not charged again (its purchase is
// refused and the player told), and the ball is owned once.
TEST(Offline, ABallBoughtOnBothDevicesIsPaidForOnceAndThePlayerTold) {
  testing::TempDir tmp("offline-refused");
  Server server(tmp.Dir("server"));
  Game phone{tmp.Dir("phone"), server.Url(), {}};
  Game tablet{tmp.Dir("tablet"), server.Url(), {}};
  const std::string consent = "frames 3\nclick ConsentYesButton\nseconds 6\ndump\n";
  auto first = phone.Launch(consent);
  ASSERT_EQ(first.size(), 1u);
  std::filesystem::copy_file(phone.dir / "device_id", tablet.dir / "device_id");
  auto same = tablet.Launch(consent);
  ASSERT_EQ(same.size(), 1u);
  ASSERT_EQ(same[0]["player"]["id"], first[0]["player"]["id"]);
  ASSERT_EQ(same[0]["player"]["name"], first[0]["player"]["name"]);
  ASSERT_EQ(same[0]["coins"], 100);
  const std::string docId = first[0]["player"]["name"].get<std::string>() + "_" +
                            first[0]["player"]["id"].get<std::string>();

  server.Kill();
  auto offline = phone.Launch("seconds 6\n" + kBuyBall3, "2");
  ASSERT_EQ(offline.size(), 1u) << phone.lastErr;
  EXPECT_EQ(offline[0]["coins"], 50);
  EXPECT_EQ(Card(offline[0], "Balls03")["state"], "OPEN");

  server.Start();
  auto spent = tablet.Launch("seconds 6\n" + kBuyBall3, "3");
  ASSERT_EQ(spent.size(), 1u) << tablet.lastErr;
  EXPECT_EQ(spent[0]["coins"], 50);

  auto back = phone.Launch(
      "seconds 8\ndump\nclick PopupOkButton\nframes 10\nclick StoreButton\nframes 10\n"
      "click BallsTabButton\nframes 10\ndump\n",
      "4");
  ASSERT_EQ(back.size(), 2u) << phone.lastErr;
  EXPECT_TRUE(back[0]["screens"]["popup"].get<bool>());
  EXPECT_EQ(back[0]["popup"]["title"], "Offline");
  const std::string message = back[0]["popup"]["message"];
  EXPECT_NE(message.find("Balls03 for 50 coins"), std::string::npos) << message;
  EXPECT_NE(message.find("you own it already"), std::string::npos) << message;
  EXPECT_EQ(back[1]["coins"], 50);
  EXPECT_NE(Card(back[1], "Balls03")["state"], "LOCKED");

  auto record = server.Document("PlayerId", docId);
  ASSERT_TRUE(record);
  EXPECT_EQ(Coins(*record), "50");
  EXPECT_TRUE(Owns(*record, "Balls03"));
}

#endif  // RINGSHOT_BINARY

// One device of a player, on the services (not the game): its own journal file, session, store and
// backend, as GameHost assembles them.
struct Device {
  engine::MainThreadQueue queue;
  std::shared_ptr<services::ServerSession> session;
  std::shared_ptr<services::OfflineSync> sync;
  std::shared_ptr<services::OfflineDocumentStore> store;
  std::shared_ptr<services::OfflineGameBackend> backend;
  std::string playerId;

  using Wrap = std::function<std::shared_ptr<services::DocumentStore>(
      std::shared_ptr<services::DocumentStore>)>;
  Device(const std::string& url, const std::filesystem::path& journal, const Wrap& wrap = {})
      : session(std::make_shared<services::ServerSession>(url)) {
    platform::PlatformFactory factory(platform::PlatformOptions{platform::PlatformForm::Headless});
    sync = std::make_shared<services::OfflineSync>(session, factory.MakeHttpClient(),
                                                   std::make_unique<services::OfflineJournal>(
                                                       journal));
    std::shared_ptr<services::DocumentStore> remote =
        std::make_shared<services::RemoteDocumentStore>(session, factory.MakeHttpClient(), queue);
    if (wrap) remote = wrap(remote);
    store = std::make_shared<services::OfflineDocumentStore>(remote, sync, queue);
    backend = std::make_shared<services::OfflineGameBackend>(
        std::make_shared<services::RemoteGameBackend>(session, factory.MakeHttpClient(), queue),
        sync, queue);
    backend->SetTitleId("ringshot");
  }

  void SignIn(const std::string& device) {
    services::DeviceLoginRequest login;
    login.deviceId = device;
    login.createAccount = true;
    bool answered = false;
    std::string error;
    backend->Submit(
        services::BackendCall<services::DeviceLoginRequest>{login,
                                                            [&](const services::LoginResult& r) {
                                                              playerId = r.playerId;
                                                              answered = true;
                                                            },
                                                            [&](const services::BackendError& e) {
                                                              error = e.Report();
                                                              answered = true;
                                                            }});
    ASSERT_TRUE(testing::PumpUntil(*backend, queue, [&] { return answered; }));
    ASSERT_EQ(error, "");
  }
  std::string Doc() const { return "P_" + playerId; }

  std::optional<FieldMap> Read() {
    auto r = store->Read("PlayerId", Doc());
    EXPECT_TRUE(testing::PumpUntil(*store, queue, [&] { return r.IsCompleted(); }));
    EXPECT_TRUE(r.IsSucceeded()) << r.Error();
    auto snap = r.Value();
    return snap.Exists() ? std::optional(snap.ToFieldMap()) : std::nullopt;
  }
  void Write(const FieldMap& fields, services::WriteMode mode) {
    auto w = store->Write("PlayerId", Doc(), fields, mode);
    EXPECT_TRUE(testing::PumpUntil(*store, queue, [&] { return w.IsCompleted(); }));
    EXPECT_TRUE(w.IsSucceeded()) << w.Error();
  }
  // As the wallet does: read, then write the new balance (and the ball, for a purchase).
  void Credit(std::int64_t n) {
    auto r = Read();
    ASSERT_TRUE(r);
    std::int64_t coins = std::stoll(Coins(*r));
    Write({{"TotalCoin", std::to_string(coins + n)}}, services::WriteMode::Update);
  }
  void Buy(const std::string& ball, std::int64_t price) {
    auto r = Read();
    ASSERT_TRUE(r);
    std::int64_t coins = std::stoll(Coins(*r));
    Write({{"Purchase", FieldMap{{"Balls", FieldMap{{ball, FieldMap{{"currency", "CS"}}}}}}},
           {"TotalCoin", std::to_string(coins - price)}},
          services::WriteMode::MergeAll);
  }
  bool Settle() { return sync->WaitSettled(30s); }
};

// The answer to a write is lost (the server hangs after taking it, the send times out): sent
// again, the server answers with the first answer and the credit counts once.
TEST(Offline, AWriteSentAgainAfterALostAnswerIsAppliedOnce) {
  testing::TempDir tmp("offline-hang");
  Server server(tmp.Dir("server"));
  Device phone(server.Url(), tmp.Path() / "journal.sqlite");
  phone.SignIn("hang-device");
  phone.Write({{"TotalCoin", "100"}, {"Trophies", 0}}, services::WriteMode::MergeAll);
  ASSERT_TRUE(phone.Settle());
  ASSERT_EQ(Coins(*phone.Read()), "100");

  server.Hang();
  // Sent at once; the server's socket takes it in, but no answer comes.
  phone.Write({{"TotalCoin", "125"}}, services::WriteMode::Update);
  // The send times out (5 s) and the device counts itself offline; the record shows the credit.
  ASSERT_TRUE(WaitFor([&] { return phone.sync->Offline(); }, 30s));
  EXPECT_EQ(Coins(*phone.Read()), "125");
  phone.Buy("Balls04", 100);
  EXPECT_EQ(Coins(*phone.Read()), "25");
  server.Resume();
  ASSERT_TRUE(phone.Settle());
  EXPECT_FALSE(phone.sync->Offline());
  std::cerr << server.Log();

  auto record = server.Document("PlayerId", phone.Doc());
  ASSERT_TRUE(record);
  EXPECT_EQ(Coins(*record), "25");
  EXPECT_TRUE(Owns(*record, "Balls04"));
  EXPECT_EQ(Coins(*phone.Read()), "25");
}

// The server's answers to reads, held back until the test lets them through (the read itself has
// reached the server and been answered at once).
class HeldReads : public services::DocumentStore {
 public:
  HeldReads(std::shared_ptr<services::DocumentStore> inner, engine::MainThreadQueue& queue)
      : m_inner(std::move(inner)), m_queue(queue) {}
  services::PendingResult<services::DocumentSnapshot> Read(const std::string& collection,
                                                           const std::string& id) override {
    auto inner = m_inner->Read(collection, id);
    if (!hold) return inner;
    services::PendingResult<services::DocumentSnapshot> outer(&m_queue);
    m_held.push_back({inner, outer});
    return outer;
  }
  services::PendingResult<void> Write(const std::string& collection, const std::string& id,
                                      const FieldMap& fields, services::WriteMode mode) override {
    return m_inner->Write(collection, id, fields, mode);
  }
  services::PendingResult<void> Delete(const std::string& collection,
                                       const std::string& id) override {
    return m_inner->Delete(collection, id);
  }
  void WaitIdle() override { m_inner->WaitIdle(); }

  bool Answered() const {
    for (const auto& h : m_held)
      if (!h.inner.IsCompleted()) return false;
    return !m_held.empty();
  }
  void Release() {
    for (auto& h : m_held)
      h.inner.ContinueWith([outer = h.outer](const auto& r) {
        if (r.IsSucceeded())
          outer.Succeed(r.Value());
        else
          outer.Fault(r.Error());
      });
    m_held.clear();
  }
  bool hold = false;

 private:
  struct Held {
    services::PendingResult<services::DocumentSnapshot> inner, outer;
  };
  std::shared_ptr<services::DocumentStore> m_inner;
  engine::MainThreadQueue& m_queue;
  std::vector<Held> m_held;
};

// A read answered by the server before a change the game then made, and that change sent and
// applied before the answer came back: the game sees the record with its change, not the older
// answer (the best it just set does not fall back to the one before).
TEST(Offline, AReadAnsweredBeforeAChangeThenAppliedShowsTheChange) {
  testing::TempDir tmp("offline-stale-read");
  Server server(tmp.Dir("server"));
  std::shared_ptr<HeldReads> held;
  Device phone(server.Url(), tmp.Path() / "journal.sqlite", [&](auto inner) {
    held = std::make_shared<HeldReads>(std::move(inner), phone.queue);
    return held;
  });
  phone.SignIn("stale-read-device");
  phone.Write({{"TotalCoin", "100"}, {"Trophies", 0}}, services::WriteMode::MergeAll);
  ASSERT_TRUE(phone.Settle());
  ASSERT_EQ(Coins(*phone.Read()), "100");

  held->hold = true;
  auto read = phone.store->Read("PlayerId", phone.Doc());
  ASSERT_TRUE(testing::PumpUntil(*phone.store, phone.queue, [&] { return held->Answered(); }));
  phone.Write({{"Trophies", 5}, {"TotalCoin", "130"}}, services::WriteMode::MergeAll);
  ASSERT_TRUE(phone.Settle());
  ASSERT_EQ(server.Document("PlayerId", phone.Doc())->at("Trophies").ToText(), "5");
  held->Release();
  ASSERT_TRUE(testing::PumpUntil(*phone.store, phone.queue, [&] { return read.IsCompleted(); }));
  ASSERT_TRUE(read.IsSucceeded()) << read.Error();
  FieldMap seen = read.Value().ToFieldMap();
  EXPECT_EQ(seen.at("Trophies").ToText(), "5");
  EXPECT_EQ(Coins(seen), "130");

  // Nothing stale was kept either: offline, the copy the game reads from holds the change.
  held->hold = false;
  server.Kill();
  ASSERT_TRUE(WaitFor(
      [&] {
        phone.Write({{"Misc", 1}}, services::WriteMode::MergeAll);
        return phone.sync->Offline();
      },
      30s));
  auto offline = phone.Read();
  ASSERT_TRUE(offline);
  EXPECT_EQ(offline->at("Trophies").ToText(), "5");
  EXPECT_EQ(Coins(*offline), "130");
}

// Two devices of one player: one offline changes the record while the other changes it on the
// server; when the first comes back the two are merged (coins as deltas, the higher best, the
// union of balls), and a purchase the server can no longer cover is refused, its ball returned,
// and the player told.
TEST(Offline, TwoDevicesOfOnePlayerAreMergedNotOverwritten) {
  testing::TempDir tmp("offline-devices");
  Server server(tmp.Dir("server"));
  const auto journalA = tmp.Path() / "a.sqlite";
  std::string doc;
  {
    Device a(server.Url(), journalA);
    a.SignIn("shared-device");
    doc = a.Doc();
    a.Write({{"TotalCoin", "300"}, {"Trophies", 10}}, services::WriteMode::MergeAll);
    ASSERT_TRUE(a.Settle());
    server.Kill();
    a.Credit(40);           // 340
    a.Buy("Balls05", 150);  // 190
    a.Write({{"Trophies", 12}, {"TotalCoin", "190"}}, services::WriteMode::MergeAll);
    a.Buy("Balls09", 100);  // 90, as far as this device knows
    EXPECT_EQ(Coins(*a.Read()), "90");
    EXPECT_TRUE(a.sync->Offline());
  }  // the game closes while offline; its journal stays

  server.Start();
  {
    Device b(server.Url(), tmp.Path() / "b.sqlite");
    b.SignIn("shared-device");
    ASSERT_EQ(b.Doc(), doc);
    ASSERT_EQ(Coins(*b.Read()), "300");
    b.Buy("Balls06", 200);  // 100 on the server
    b.Write({{"Trophies", 30}, {"TotalCoin", "100"}}, services::WriteMode::MergeAll);
    ASSERT_TRUE(b.Settle());
  }

  Device a(server.Url(), journalA);
  a.SignIn("shared-device");
  ASSERT_TRUE(a.Settle());
  auto record = server.Document("PlayerId", doc);
  ASSERT_TRUE(record);
  // In order on the 100 b left: +40 = 140; Balls05 for 150 is not covered and is refused whole;
  // Balls09 for 100 is: 40.
  EXPECT_EQ(Coins(*record), "40");
  EXPECT_TRUE(Owns(*record, "Balls06"));
  EXPECT_FALSE(Owns(*record, "Balls05"));
  EXPECT_TRUE(Owns(*record, "Balls09"));
  EXPECT_EQ(record->at("Trophies").AsInt(), 30);
  auto notices = a.sync->TakeNotices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find("Balls05 for 150 coins"), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find("The ball is returned"), std::string::npos) << notices[0];
  EXPECT_EQ(Coins(*a.Read()), "40");
}

#ifdef RINGSHOT_BINARY
// A journal that cannot be read is set aside with a message, and the game plays on.
TEST(Offline, ACorruptJournalIsSetAsideAndPlayGoesOn) {
  testing::TempDir tmp("offline-corrupt");
  Server server(tmp.Dir("server"));
  Game game{tmp.Dir("game"), server.Url(), {}};
  ASSERT_EQ(game.Launch("frames 3\nclick ConsentYesButton\nseconds 6\ndump\n").size(), 1u);
  {
    std::ofstream bad(game.dir / "journal.sqlite", std::ios::binary | std::ios::trunc);
    bad << std::string(8192, '\x5a');
  }
  auto dumps = game.Launch("seconds 6\ndump\n", "2");
  ASSERT_EQ(dumps.size(), 1u);
  EXPECT_TRUE(dumps[0]["player"]["loggedIn"].get<bool>());
  EXPECT_EQ(dumps[0]["coins"], 100);
  EXPECT_NE(game.lastErr.find("the offline journal"), std::string::npos) << game.lastErr;
  EXPECT_NE(game.lastErr.find("set aside"), std::string::npos) << game.lastErr;
  bool asideFound = false;
  for (const auto& entry : std::filesystem::directory_iterator(game.dir))
    asideFound =
        asideFound || entry.path().filename().string().rfind("journal.sqlite.corrupt-", 0) == 0;
  EXPECT_TRUE(asideFound);
}

#endif  // RINGSHOT_BINARY

}  // namespace
}  // namespace ringshot
