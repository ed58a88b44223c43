// The promotion card over several launches on one set of local keys: which game each fill
// takes, the label's alternation, the one-minute switch on real time, the players it keeps and
// the icon downloads that fail or never answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "economy/assets_manager.h"
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "platform/device/scripted_link_opener.h"
#include "platform/media/scripted_video_player.h"
#include "promotion/our_game.h"
#include "services/embedded_document_store.h"
#include "services/faulty_document_store.h"

namespace ringshot {
namespace {

using services::FieldMap;
using services::Value;

FieldMap Game(const std::string& slug) {
  return {{"Image", Value("file:///promo/" + slug + ".mkv")},
          {"Url", Value("https://games.example.com/" + slug)},
          {"AppImage", Value("file:///promo/" + slug + ".png")}};
}

// One launch: a world with the document store, the economy component and the card.
// With refuseFirstRead the player record exists but no one is signed in yet, and the store
// refuses the first read, as a served world does before the sign-in.
struct Launch {
  explicit Launch(FieldMap games, bool refuseFirstRead = false, bool signedIn = false) {
    store = std::make_shared<services::EmbeddedDocumentStore>(":memory:", world.mainThread());
    if (!games.empty()) store->Write("OurGame", "Games", games, services::WriteMode::Set);
    store->WaitIdle();
    if (refuseFirstRead) {
      values = &world.CreateObject("GlobalValues").AddComponent<GlobalValues>();
      if (signedIn) SignIn();
      faulty = std::make_shared<services::FaultyDocumentStore>(store, world.mainThread());
      faulty->FailNext("Sign in first");
    }
    engine::GameObject& cardObject = world.CreateObject("OurGameCard");
    cardObject.SetActive(false);  // as on the menu: hidden until it has a game
    card = &cardObject.AddComponent<OurGame>();
    label = &world.CreateObject("PromoLabel", &cardObject).AddComponent<engine::UIText>();
    label->text = OurGame::kPlayNow;
    card->gamename = label;
    card->videoMaker = &videos;
    card->downloader = &pictures;
    card->linkOpener = &links;
    assets = &world.CreateObject("AssetsManager").AddComponent<AssetsManager>();
    assets->db = faulty ? static_cast<services::DocumentStore*>(faulty.get()) : store.get();
    assets->ourGame = card;
    Settle();
  }
  ~Launch() { AssetsManager::assetsManager = nullptr; }
  void Settle() {
    for (int i = 0; i < 3; ++i) {
      store->WaitIdle();
      world.Tick();
    }
  }
  void Seconds(double s) { world.TickFrames(static_cast<int>(s * 30 + 0.5)); }
  void SignIn() {
    values->PlayerName = "Ann";
    values->myPlayfabId = "A1";
  }
  static int Count() { return PrefManager::GetInt(AssetsManager::kOurGameCount, -1); }

  engine::World world;
  std::shared_ptr<services::EmbeddedDocumentStore> store;
  std::shared_ptr<services::FaultyDocumentStore> faulty;
  GlobalValues* values = nullptr;
  platform::ScriptedVideoPlayerMaker videos;
  platform::ScriptedPictureDownloader pictures;
  platform::ScriptedLinkOpener links;
  OurGame* card = nullptr;
  engine::UIText* label = nullptr;
  AssetsManager* assets = nullptr;
};

FieldMap ThreeGames() {
  return {{"Alpha", Value(Game("alpha"))},
          {"Bravo", Value(Game("bravo"))},
          {"Charlie", Value(Game("charlie"))}};
}

class Promotion : public ::testing::Test {
 protected:
  void SetUp() override { PrefManager::Clear(); }
  void TearDown() override { PrefManager::Clear(); }
};

TEST_F(Promotion, ThreeGamesOverThreeLaunches) {
  {
    Launch l(ThreeGames());
    EXPECT_EQ(l.assets->ourgamename, (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    EXPECT_EQ(l.assets->ourgameAppUrl.size(), 3u);
    ASSERT_TRUE(l.card->gameObject().ActiveSelf());
    EXPECT_EQ(l.card->gameName, "Alpha");
    EXPECT_EQ(l.card->imageurl, "file:///promo/alpha.mkv");
    EXPECT_EQ(Launch::Count(), 1);
    l.Seconds(61);
    EXPECT_EQ(l.card->gameName, "Bravo");
    EXPECT_EQ(l.card->url, "https://games.example.com/bravo");
    EXPECT_EQ(Launch::Count(), 2);
    // The clip keeps playing the earlier game's link until the card is next switched on.
    EXPECT_EQ(l.card->videoPlayer->url, "file:///promo/alpha.mkv");
    l.card->Download();
    EXPECT_EQ(l.links.opened, std::vector<std::string>{"https://games.example.com/bravo"});
  }
  {
    Launch l(ThreeGames());
    EXPECT_EQ(l.card->gameName, "Charlie");
    EXPECT_EQ(Launch::Count(), 3);
    l.Seconds(61);
    EXPECT_EQ(l.card->gameName, "Alpha");
    EXPECT_EQ(Launch::Count(), 1);
    l.Seconds(61);
    EXPECT_EQ(l.card->gameName, "Alpha") << "the switch does not repeat";
  }
  Launch l(ThreeGames());
  EXPECT_EQ(l.card->gameName, "Bravo");
}

TEST_F(Promotion, ACountPastTheEndStartsAgainAtTheFirstGame) {
  PrefManager::SetInt(AssetsManager::kOurGameCount, 7);
  Launch l(ThreeGames());
  EXPECT_EQ(l.card->gameName, "Alpha");
  EXPECT_EQ(l.card->index, 0);
  EXPECT_EQ(Launch::Count(), 1);
}

TEST_F(Promotion, NoGamesOrABadEntryLeaveTheCardHidden) {
  {
    Launch l(FieldMap{});
    EXPECT_FALSE(l.card->gameObject().ActiveSelf());
    EXPECT_EQ(Launch::Count(), -1);
  }
  Launch l(FieldMap{{"Alpha", Value(Game("alpha"))},
                    {"Broken", Value("not a map")},
                    {"Charlie", Value(Game("charlie"))}});
  EXPECT_EQ(l.assets->ourgamename, std::vector<std::string>{"Alpha"});
  EXPECT_FALSE(l.card->gameObject().ActiveSelf());
}

// On a served world the store answers only once the player is signed in: a refused read made
// before the sign-in is made again after it, once; one refused after the sign-in is not repeated.
TEST_F(Promotion, AReadRefusedBeforeTheSignInIsMadeAgainOnceSignedIn) {
  {
    Launch l(ThreeGames(), true);
    EXPECT_FALSE(l.card->gameObject().ActiveSelf());
    l.Seconds(2);
    EXPECT_FALSE(l.card->gameObject().ActiveSelf()) << "no read again before the sign-in";
    l.SignIn();
    l.Settle();
    ASSERT_TRUE(l.card->gameObject().ActiveSelf());
    EXPECT_EQ(l.card->gameName, "Alpha");
    EXPECT_EQ(Launch::Count(), 1);
  }
  Launch l(ThreeGames(), true, true);
  l.Seconds(2);
  EXPECT_FALSE(l.card->gameObject().ActiveSelf());
  EXPECT_EQ(Launch::Count(), 1) << "no game taken from the list";
}

// The label alternates every 30 s; the switch changes the name it alternates with, but a label
// showing the earlier game's name is neither of the two, so it stays.
TEST_F(Promotion, TheLabelAfterTheSwitch) {
  for (double switchAt : {10.0, 40.0}) {
    SCOPED_TRACE(switchAt);
    PrefManager::Clear();
    Launch l(ThreeGames());
    EXPECT_EQ(l.label->text, "Alpha");
    l.Seconds(switchAt);
    l.assets->createourgame();
    EXPECT_EQ(l.card->gameName, "Bravo");
    l.Seconds(60.5 - switchAt);
    if (switchAt < 30) {
      EXPECT_EQ(l.label->text, "Alpha") << "the earlier game's name stays";
    } else {
      EXPECT_NE(l.label->text, "Alpha");
      EXPECT_EQ(l.label->text, l.card->gameName) << "Play Now! gives way to the new game's name";
    }
  }
}

TEST_F(Promotion, PausingDoesNotStretchTheWaits) {
  Launch l(ThreeGames());
  l.world.clock().timeScale = 0;
  l.Seconds(30.5);
  EXPECT_EQ(l.label->text, OurGame::kPlayNow);
  l.Seconds(30);
  EXPECT_EQ(l.card->gameName, "Bravo");
}

// Each activation adds a player and records it; only the recorded one is kept and played.
TEST_F(Promotion, OnlyTheRecordedPlayerIsKeptAndItPlaysWhenPrepared) {
  Launch l(ThreeGames());
  l.videos.prepareAll = false;
  for (int i = 0; i < 5; ++i) {
    l.card->gameObject().SetActive(false);
    l.card->gameObject().SetActive(true);
    l.world.Tick();
  }
  EXPECT_EQ(l.videos.made.size(), 7u);  // two at the first activation, then one each
  EXPECT_EQ(l.videos.Alive(), 1);
  EXPECT_EQ(l.card->PlayersHeld(), 1u);
  auto* recorded = l.videos.made.back().player;
  EXPECT_EQ(l.card->videoPlayer, recorded);
  EXPECT_TRUE(recorded->isLooping);
  EXPECT_FALSE(recorded->playOnAwake);
  EXPECT_FALSE(l.card->VideoPlaying());
  recorded->prepared = true;
  l.world.Tick();
  EXPECT_TRUE(l.card->VideoPlaying());
}

TEST_F(Promotion, ThePlayMarkGoesOnceTheClipShows) {
  Launch l(ThreeGames());
  engine::GameObject& mark = l.world.CreateObject("PromoClipMark", &l.card->gameObject());
  l.card->playMark = &mark;
  l.card->image =
      &l.world.CreateObject("PromoClip", &l.card->gameObject()).AddComponent<engine::UIImage>();
  l.world.Tick();
  ASSERT_TRUE(l.card->VideoPlaying());
  EXPECT_TRUE(mark.ActiveSelf());  // playing, but no frame yet: the mark still says a clip comes
  auto* player = l.videos.made.back().player;
  player->frame = {2, 2, std::vector<std::uint8_t>(16, 200), 0};
  l.world.Tick();
  ASSERT_TRUE(l.card->image->picture);
  EXPECT_FALSE(mark.ActiveSelf());
}

TEST_F(Promotion, AnIconThatFailsOrNeverAnswersChangesNothing) {
  Launch l(ThreeGames());
  ASSERT_EQ(l.pictures.requests.size(), 1u);
  EXPECT_EQ(l.pictures.requests[0].url, "file:///promo/alpha.png");
  // Never answered: given up after the time-out; a late answer is dropped.
  l.Seconds(OurGame::kIconTimeout + 1);
  platform::DownloadedPicture late;
  late.ok = true;
  late.image = {1, 1, {255, 0, 0, 255}};
  l.pictures.requests[0].done(late);
  EXPECT_FALSE(l.card->IconLoaded());
  // A failed download is logged and leaves the icon alone; a good one shows.
  l.card->getimage();
  platform::DownloadedPicture failed;
  failed.error = "404";
  l.pictures.requests.back().done(failed);
  l.world.Tick();
  EXPECT_FALSE(l.card->IconLoaded());
  l.card->getimage();
  l.pictures.requests.back().done(late);
  l.world.Tick();
  EXPECT_TRUE(l.card->IconLoaded());
  EXPECT_EQ(l.card->Icon().width, 1);
}

}  // namespace
}  // namespace ringshot
