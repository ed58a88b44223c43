// The panel kit: the audio manager's flags and sources, the animated panel, the info popup, and
// the ad controller's answers.
#include <gtest/gtest.h>

#include "ads/admob_banner.h"
#include "economy/pref_manager.h"
#include "engine/tween.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "kit/animated_panel.h"
#include "kit/audio_manager.h"
#include "kit/info_popup.h"
#include "platform/ads/scripted_ad_sdk.h"
#include "platform/audio_out.h"
#include "platform/prefs/player_prefs.h"

namespace ringshot {
namespace {

using platform::RecordingAudioOut;

class AudioManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::PlayerPrefs::Close(); }  // a fresh, empty store
  void TearDown() override { platform::PlayerPrefs::Close(); }

  AudioManager& Make() {
    auto& m = world.CreateObject("AudioManager").AddComponent<AudioManager>(out);
    world.Tick();  // Start: reads the flags and starts the menu music
    return m;
  }

  RecordingAudioOut out;  // outlives the world: the manager stops its music as the world ends
  engine::World world;
};

struct StartCase {
  const char* name;
  std::optional<int> muteMusic, muteEfx;
  bool musicMuted, effectsMuted;
};

TEST_F(AudioManagerTest, FlagsAtStartAreMutedOnlyByAStoredOne) {
  const StartCase cases[] = {
      {"first start", {}, {}, false, false}, {"music 2 is not muted", 2, 0, false, false},
      {"music 1", 1, {}, true, false},       {"effects 1", 0, 1, false, true},
      {"effects -1", {}, -1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::PlayerPrefs::Close();
    if (c.muteMusic) PrefManager::SetInt("MuteMusic", *c.muteMusic);
    if (c.muteEfx) PrefManager::SetInt("MuteEfx", *c.muteEfx);
    RecordingAudioOut o;  // outlives the world
    engine::World w;
    auto& m = w.CreateObject("AudioManager").AddComponent<AudioManager>(o);
    w.Tick();
    EXPECT_EQ(m.MusicMuted(), c.musicMuted);
    EXPECT_EQ(m.EffectsMuted(), c.effectsMuted);
    EXPECT_EQ(o.musicPlaying, !c.musicMuted);
    if (!c.musicMuted) {
      EXPECT_EQ(o.music, "MenuMusic");
    }
    m.PlayEffect(AudioClip::ButtonClick);
    EXPECT_EQ(o.effects.size(), c.effectsMuted ? 0u : 1u);
  }
}

TEST_F(AudioManagerTest, MutingMusicStopsItAtOnceAndUnmutingRestartsTheMenuMusic) {
  auto& m = Make();
  ASSERT_TRUE(out.musicPlaying);
  m.ToggleMusic();
  EXPECT_TRUE(m.MusicMuted());
  EXPECT_FALSE(out.musicPlaying);
  EXPECT_EQ(PrefManager::GetInt("MuteMusic"), 1);
  m.PlayMusic(AudioClip::GameMusic);  // nothing while muted
  EXPECT_FALSE(out.musicPlaying);
  m.ToggleMusic();
  EXPECT_FALSE(m.MusicMuted());
  EXPECT_TRUE(out.musicPlaying);
  EXPECT_EQ(out.music, "MenuMusic");
  EXPECT_EQ(PrefManager::GetInt("MuteMusic"), 0);
}

TEST_F(AudioManagerTest, EffectsMutedPlayNothingAndTheToggleIsStored) {
  auto& m = Make();
  m.ToggleEffects();
  EXPECT_EQ(PrefManager::GetInt("MuteEfx"), 1);
  m.PlayEffect(AudioClip::Bullet);
  PlayEffect(AudioClip::GameOver);  // through the registered instance
  EXPECT_TRUE(out.effects.empty());
  m.ToggleEffects();
  EXPECT_EQ(PrefManager::GetInt("MuteEfx"), 0);
  PlayEffect(AudioClip::GameOver);
  EXPECT_EQ(out.effects, std::vector<std::string>{"GameOver"});
}

// The play field plays its effects through the effect player alone: the registered manager while
// it lives, and nothing (never a manager gone with its world) after.
TEST_F(AudioManagerTest, TheEffectPlayerIsTheRegisteredManagerUntilItsWorldIsGone) {
  {
    engine::World gone;
    auto& m = gone.CreateObject("AudioManager").AddComponent<AudioManager>(out);
    EXPECT_EQ(EffectPlayer::Registered(), &m);
    PlayEffect(AudioClip::Bullet);
  }  // torn down without its moments
  EXPECT_EQ(EffectPlayer::Registered(), nullptr);
  PlayEffect(AudioClip::GameOver);  // silent
  EXPECT_EQ(out.effects, std::vector<std::string>{"Bullet"});
}

TEST_F(AudioManagerTest, ASecondManagerRemovesItself) {
  auto& first = Make();
  RecordingAudioOut other;
  auto& second = world.CreateObject("AudioManager2").AddComponent<AudioManager>(other);
  engine::GameObject* secondObject = &second.gameObject();
  EXPECT_TRUE(secondObject->IsDestroyed());
  world.Tick();
  EXPECT_EQ(AudioManager::Instance(), &first);
  EXPECT_FALSE(other.musicPlaying);
}

// --- Animated panel and info popup --------------------------------------------------------------

class PopupTest : public ::testing::Test {
 protected:
  PopupTest() {
    auto& canvas = world.CreateObject("Canvas");
    canvas.AddComponent<engine::Canvas>();
    popupObject = &world.CreateObject("InfoPopup", &canvas);
    popupObject->AddComponent<engine::UIRect>().size = {540, 960};
    popup = &popupObject->AddComponent<InfoPopup>();
    auto& title = world.CreateObject("Title", popupObject);
    popup->titleLabel = &title.AddComponent<engine::UIText>();
    auto& message = world.CreateObject("Message", popupObject);
    popup->messageLabel = &message.AddComponent<engine::UIText>();
    auto& ok = world.CreateObject("PopupOkButton", popupObject);
    ok.AddComponent<engine::UIRect>().size = {200, 80};
    ok.AddComponent<engine::UIImage>();
    ok.AddComponent<engine::UIButton>();
    popup->okButton = &ok;
    popupObject->SetActive(false);
  }

  bool TickUntil(const std::function<bool()>& done, int limit = 90) {
    for (int i = 0; i < limit && !done(); ++i) world.Tick();
    return done();
  }

  engine::World world;
  engine::GameObject* popupObject;
  InfoPopup* popup;
};

TEST_F(PopupTest, ShowAnimatesInRealTimeAndCompletesOnce) {
  int completed = 0;
  world.clock().timeScale = 0;  // paused: panels still animate
  popup->Show(true, [&] { ++completed; });
  EXPECT_TRUE(popupObject->ActiveSelf());
  EXPECT_FLOAT_EQ(popupObject->LocalScale().x, 0.85f);
  EXPECT_FLOAT_EQ(popupObject->alpha, 0);
  ASSERT_TRUE(TickUntil([&] { return completed > 0; }));
  world.TickFrames(5);
  EXPECT_EQ(completed, 1);
  EXPECT_FLOAT_EQ(popupObject->LocalScale().x, 1);
  EXPECT_FLOAT_EQ(popupObject->alpha, 1);

  popup->Hide(true, [&] { ++completed; });
  EXPECT_TRUE(popupObject->ActiveSelf());  // until the hide has played
  ASSERT_TRUE(TickUntil([&] { return completed > 1; }));
  EXPECT_FALSE(popupObject->ActiveSelf());
}

TEST_F(PopupTest, WithoutAnimationShowAndHideCompleteAtOnce) {
  int completed = 0;
  popup->Show(false, [&] { ++completed; });
  EXPECT_EQ(completed, 1);
  EXPECT_TRUE(popupObject->ActiveSelf());
  popup->Hide(false, [&] { ++completed; });
  EXPECT_EQ(completed, 2);
  EXPECT_FALSE(popupObject->ActiveSelf());
}

TEST_F(PopupTest, OkClosesThePopupAndDoesNothingElse) {
  popup->ShowInfo("Advertisement", "Ads Not Ready....Please Try Again Later");
  EXPECT_TRUE(popup->IsShowing());
  EXPECT_EQ(popup->titleLabel->text, "Advertisement");
  EXPECT_EQ(popup->messageLabel->text, "Ads Not Ready....Please Try Again Later");
  world.TickFrames(15);
  popup->okButton->GetComponent<engine::UIButton>()->Click();
  EXPECT_FALSE(popup->IsShowing());
  EXPECT_TRUE(popup->Title().empty());
  ASSERT_TRUE(TickUntil([&] { return !popupObject->ActiveSelf(); }));
  // Shown again, it works the same way (the button keeps a single action).
  popup->ShowInfo("A", "B");
  EXPECT_EQ(popup->okButton->GetComponent<engine::UIButton>()->onClick.size(), 1u);
  EXPECT_TRUE(popup->IsShowing());
}

TEST_F(PopupTest, ASecondMessageWhileShowingReplacesTheText) {
  popup->ShowInfo("One", "first");
  world.TickFrames(2);
  popup->ShowInfo("Two", "second");
  EXPECT_EQ(popup->titleLabel->text, "Two");
  EXPECT_EQ(popup->Message(), "second");
  EXPECT_TRUE(TickUntil([&] { return popupObject->alpha >= 1; }));
}

// --- The ad controller -------------------------------------------------------------------------

using ScriptedSdk = platform::ScriptedAdSdk;

TEST(AdmobBannerTest, OutcomesReachTheirPurposeOnceOnALaterFrame) {
  engine::World world;
  ScriptedSdk sdk;
  auto& ads = world.CreateObject("Ads").AddComponent<AdmobBanner>(sdk);
  EXPECT_EQ(AdmobBanner::admob, &ads);
  std::vector<std::string> got;
  sdk.answers = {true};
  ads.showcoinsReward([&](bool ok) { got.push_back(ok ? "coins:true" : "coins:false"); });
  EXPECT_TRUE(got.empty());  // never inside the show call
  world.Tick();
  EXPECT_EQ(got, std::vector<std::string>{"coins:true"});
  EXPECT_FALSE(ads.pendingCallback_coins);
  ads.RewardedVideoAdRewardedEvent();  // a second reward: the slot is empty
  EXPECT_EQ(got.size(), 1u);

  // A coins video closed early gets no answer; a continue video then rewarded answers continue.
  ads.showcoinsReward([&](bool) { got.push_back("coins2"); });
  sdk.answers = {true};
  ads.showrewarded([&](bool ok) { got.push_back(ok ? "continue:true" : "continue:false"); });
  world.Tick();
  EXPECT_EQ(got.back(), "continue:true");
  EXPECT_TRUE(ads.pendingCallback_coins);  // still waiting

  sdk.answers = {false};
  ads.showshopReward([&](bool ok) { got.push_back(ok ? "shop:true" : "shop:false"); });
  world.Tick();
  EXPECT_EQ(got.back(), "shop:false");
}

TEST(AdmobBannerTest, InterstitialIsShownAtOnceOnlyWhenReady) {
  engine::World world;
  ScriptedSdk sdk;
  auto& ads = world.CreateObject("Ads").AddComponent<AdmobBanner>(sdk);
  ads.RequestInterstitial();
  EXPECT_EQ(sdk.loads, 1);
  EXPECT_EQ(sdk.interstitials, 0);
  sdk.interstitialReady = true;
  ads.RequestInterstitial();
  EXPECT_EQ(sdk.interstitials, 1);
}

// The screens ask for an interstitial through the interstitial source: the registered controller
// while it lives, and nothing once it is gone, even when the instance was reset by hand first
// (as the fixtures do between worlds).
TEST(AdmobBannerTest, TheInterstitialSourceIsTheRegisteredControllerAndGoesWithIt) {
  ScriptedSdk sdk;
  {
    engine::World gone;
    auto& ads = gone.CreateObject("Ads").AddComponent<AdmobBanner>(sdk);
    ASSERT_EQ(InterstitialSource::Registered(), &ads);
    InterstitialSource::Registered()->RequestInterstitial();
    EXPECT_EQ(sdk.loads, 1);
    AdmobBanner::admob = nullptr;
  }  // torn down without its moments
  EXPECT_EQ(InterstitialSource::Registered(), nullptr);

  engine::World world;
  auto& ads = world.CreateObject("Ads").AddComponent<AdmobBanner>(sdk);
  world.Tick();
  world.Destroy(&ads.gameObject());
  world.Tick();
  EXPECT_EQ(InterstitialSource::Registered(), nullptr);
  EXPECT_EQ(AdmobBanner::admob, nullptr);
}

// Start-up: the SDK starts with the key, again once consent is set up, and the first
// interstitial is asked for only when the player's data is in.
TEST(AdmobBannerTest, StartUpWaitsForConsentThenForThePlayersData) {
  engine::World world;
  ScriptedSdk sdk;
  auto& ads = world.CreateObject("Ads").AddComponent<AdmobBanner>(sdk);
  ads.YOUR_APP_KEY = "app-key";
  bool consent = false, data = false;
  ads.consentSetUp = [&] { return consent; };
  ads.playerDataReady = [&] { return data; };
  sdk.interstitialReady = true;
  world.TickFrames(3);
  EXPECT_EQ(sdk.inits, std::vector<std::string>{"app-key"});
  data = true;
  world.TickFrames(3);
  EXPECT_EQ(sdk.loads, 0) << "the data alone does not start the request";
  consent = true;
  world.TickFrames(3);
  EXPECT_EQ(sdk.inits, (std::vector<std::string>{"app-key", "app-key"}));
  EXPECT_EQ(sdk.loads, 1);
  EXPECT_EQ(sdk.interstitials, 1);
  EXPECT_EQ(ads.interstitialShown, 1);
}

// Events the controller does not act on, and a reward with nothing pending, change nothing;
// a failure while another purpose is named answers that purpose only.
TEST(AdmobBannerTest, EventsAnswerOnlyThePurposeNamedWhenTheyArrive) {
  engine::World world;
  ScriptedSdk sdk;
  auto& ads = world.CreateObject("Ads").AddComponent<AdmobBanner>(sdk);
  std::vector<std::string> got;
  ads.showshopReward([&](bool ok) { got.push_back(ok ? "shop:true" : "shop:false"); });
  ads.showcoinsReward([&](bool ok) { got.push_back(ok ? "coins:true" : "coins:false"); });
  for (auto k : {platform::AdEventKind::Opened, platform::AdEventKind::Clicked,
                 platform::AdEventKind::Started, platform::AdEventKind::Ended,
                 platform::AdEventKind::Closed, platform::AdEventKind::AvailabilityChanged})
    sdk.Send(k);
  world.Tick();
  EXPECT_TRUE(got.empty());
  sdk.Send(platform::AdEventKind::ShowFailed, "gone");
  EXPECT_TRUE(got.empty()) << "events are handled on the main thread, not in the SDK's call";
  world.Tick();
  EXPECT_EQ(got, std::vector<std::string>{"coins:false"});
  EXPECT_TRUE(ads.pendingCallback_store);
  EXPECT_EQ(ads.GameAds, AdmobBanner::WatchAdsType::Coins);
}

TEST(AdmobBannerTest, WithNoAdNetworkNothingIsReadyAndAShowFails) {
  engine::World world;
  platform::NoAdsSdk sdk;
  auto& ads = world.CreateObject("Ads").AddComponent<AdmobBanner>(sdk);
  EXPECT_FALSE(ads.isloaded());
  bool answered = false, value = true;
  ads.showrewarded([&](bool ok) {
    answered = true;
    value = ok;
  });
  world.Tick();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(value);
}

}  // namespace
}  // namespace ringshot
