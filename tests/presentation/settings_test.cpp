// The settings panel's toggles: what they show at start, what their clicks change and keep, and
// haptics that follow the vibration setting.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>

#include "economy/pref_manager.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "kit/audio_manager.h"
#include "platform/audio_out.h"
#include "platform/haptics.h"
#include "platform/prefs/player_prefs.h"
#include "platform/prefs/prefs_store.h"
#include "presentation/audio_button.h"
#include "presentation/haptics_buttons.h"
#include "presentation/settings_snapshot.h"
#include "presentation/vibration.h"
#include "tests/support/temp_dir.h"

namespace ringshot {
namespace {

using engine::Color;
using engine::GameObject;
using platform::HapticType;
using testing::TempDir;

// One toggle as the panel builds it: the picture, the two marks, and the click bound.
struct Toggle {
  // Borrowed pointers into the panel's world, valid only while that world lives.
  AudioButton* button = nullptr;
  engine::UIImage* image = nullptr;
  engine::UIButton* click = nullptr;

  // Both marks are checked, so a toggle showing both or neither counts as neither on nor off.
  bool ShowsOn() const { return button->On->ActiveSelf() && !button->Off->ActiveSelf(); }
  bool ShowsOff() const { return !button->On->ActiveSelf() && button->Off->ActiveSelf(); }
};

// The audio manager and the panel's three toggles on a small world.
class SettingsPanel {
 public:
  // The toggles get their kind, pictures and marks before the tick, because Start reads them to
  // choose the first look. The same tick starts the menu music unless it is muted.
  explicit SettingsPanel(platform::AudioOut& out) {
    audio = &world.CreateObject("AudioManager").AddComponent<AudioManager>(out);
    music = MakeToggle("MusicButton", false, false);
    efx = MakeToggle("EfxButton", true, false);
    vibration = MakeToggle("VibrationButton", false, true);
    world.Tick();  // Start: the manager reads its flags, the toggles show their state
  }

  // With both flags false the toggle is the music one.
  Toggle MakeToggle(const std::string& name, bool isEfx, bool isVibration) {
    GameObject& o = world.CreateObject(name);
    Toggle t;
    t.image = &o.AddComponent<engine::UIImage>();
    t.click = &o.AddComponent<engine::UIButton>();
    t.button = &o.AddComponent<AudioButton>();
    AudioButton& b = *t.button;
    b.efx = isEfx;
    b.vibration = isVibration;
    // Each toggle gets all six pictures under distinct names, so one that picks another setting's
    // picture fails on the sprite name.
    b.musicOnSprite = {"MusicOn", Color::Rgb(0x35d67a)};
    b.musicOffSprite = {"MusicOff", Color::Rgb(0x5a6480)};
    b.efxOnSprite = {"EfxOn", Color::Rgb(0x35d67a)};
    b.efxOffSprite = {"EfxOff", Color::Rgb(0x5a6480)};
    b.vibrationon = {"VibrationOn", Color::Rgb(0x35d67a)};
    b.vibrationoff = {"VibrationOff", Color::Rgb(0x5a6480)};
    b.spriteButton = t.image;
    // Both marks start shown, so a toggle that forgets one is caught.
    b.On = &world.CreateObject("On", &o);
    b.Off = &world.CreateObject("Off", &o);
    // From here a test can drive the toggle through `click->Click()`, the way a player's tap
    // would.
    b.BindTo(*t.click);
    return t;
  }

  engine::World world;
  AudioManager* audio = nullptr;
  Toggle music, efx, vibration;
};

// Preferences and the haptics record are static state shared by all tests in the process, so both
// are reset before and after each test.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::PlayerPrefs::Close();  // a fresh, empty in-memory store
    platform::Haptics::Clear();
  }
  void TearDown() override {
    platform::PlayerPrefs::Close();
    platform::Haptics::Clear();
  }

  platform::RecordingAudioOut out;  // outlives the panels: the manager stops music as it ends
};

TEST_F(SettingsTest, FirstStartHasEverythingOnAndCreatesTheVibrationKey) {
  ASSERT_FALSE(PrefManager::HasKey(PrefKeys::Vibration));
  SettingsPanel panel(out);

  ASSERT_TRUE(PrefManager::HasKey(PrefKeys::Vibration));
  // A stored 0 means vibration is on, the same way round as the mute flags. The -1 default can't
  // be mistaken for a stored value.
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::Vibration, -1), 0);
  EXPECT_TRUE(panel.music.ShowsOn());
  EXPECT_EQ(panel.music.image->sprite, "MusicOn");
  EXPECT_EQ(panel.music.image->color, Color::Rgb(0x35d67a));
  EXPECT_TRUE(panel.efx.ShowsOn());
  EXPECT_EQ(panel.efx.image->sprite, "EfxOn");
  EXPECT_TRUE(panel.vibration.ShowsOn());
  EXPECT_EQ(panel.vibration.image->sprite, "VibrationOn");
  EXPECT_TRUE(out.musicPlaying);
  EXPECT_EQ(out.music, "MenuMusic");
  EXPECT_EQ(SettingsSnapshot::Current().ToJson(),
            nlohmann::json({{"music", true}, {"efx", true}, {"vibration", true}}));
}

TEST_F(SettingsTest, StoredValuesShowAsTheirLooks) {
  // An empty optional leaves the key unwritten, so that case also covers the default.
  struct Case {
    const char* name;
    std::optional<int> muteMusic, muteEfx, vibration;
    bool musicOn, efxOn, vibrationOn;
  };
  // The two kinds of setting treat odd values differently. A mute flag mutes at 1, so a stored 2
  // still plays; vibration is on only at 0, so a stored 2 is off.
  const Case cases[] = {
      {"a stored 2 is not muted", 2, 2, {}, true, true, true},
      {"music muted", 1, 0, 0, false, true, true},
      {"effects muted", 0, 1, 0, true, false, true},
      {"vibration off", {}, {}, 1, true, true, false},
      {"any vibration but 0 is off", {}, {}, 2, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the previous case's keys. Otherwise the muted effects of the third case would still be
    // there in the fourth, which leaves that key unset.
    platform::PlayerPrefs::Close();
    if (c.muteMusic) PrefManager::SetInt(PrefKeys::MuteMusic, *c.muteMusic);
    if (c.muteEfx) PrefManager::SetInt(PrefKeys::MuteEfx, *c.muteEfx);
    if (c.vibration) PrefManager::SetInt(PrefKeys::Vibration, *c.vibration);
    // Declared before the panel so that it is destroyed after it, since the manager stops its
    // music through this object.
    platform::RecordingAudioOut o;
    SettingsPanel panel(o);
    EXPECT_EQ(panel.music.ShowsOn(), c.musicOn);
    EXPECT_EQ(panel.music.ShowsOff(), !c.musicOn);
    EXPECT_EQ(panel.music.image->sprite, c.musicOn ? "MusicOn" : "MusicOff");
    EXPECT_EQ(panel.efx.ShowsOn(), c.efxOn);
    EXPECT_EQ(panel.efx.image->sprite, c.efxOn ? "EfxOn" : "EfxOff");
    EXPECT_EQ(panel.vibration.ShowsOn(), c.vibrationOn);
    EXPECT_EQ(panel.vibration.ShowsOff(), !c.vibrationOn);
    EXPECT_EQ(panel.vibration.image->color,
              c.vibrationOn ? Color::Rgb(0x35d67a) : Color::Rgb(0x5a6480));
    EXPECT_EQ(o.musicPlaying, c.musicOn);
    SettingsSnapshot s = SettingsSnapshot::Current();
    EXPECT_EQ(s.music, c.musicOn);
    EXPECT_EQ(s.efx, c.efxOn);
    EXPECT_EQ(s.vibration, c.vibrationOn);
  }
}

TEST_F(SettingsTest, MutingMusicStopsItAtOnceAndUnmutingRestartsTheMenuMusic) {
  SettingsPanel panel(out);
  panel.audio->StopMusic();
  // Playing the game track first makes the later check meaningful: unmuting must start the menu
  // music, not resume what was playing when it was muted.
  panel.audio->PlayMusic(AudioClip::GameMusic);  // a run is on
  ASSERT_EQ(out.music, "GameMusic");

  panel.music.click->Click();
  EXPECT_FALSE(out.musicPlaying);  // no frame needed
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::MuteMusic, -1), 1);
  EXPECT_TRUE(panel.music.ShowsOff());
  EXPECT_EQ(panel.music.image->sprite, "MusicOff");
  // Muting music leaves effects alone, so the click is still heard.
  EXPECT_EQ(out.effects.back(), "ButtonClick");

  // No tick follows this click either: sound, stored value and marks all change inside the click.
  panel.music.click->Click();
  EXPECT_TRUE(out.musicPlaying);
  EXPECT_EQ(out.music, "MenuMusic");
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::MuteMusic, -1), 0);
  EXPECT_TRUE(panel.music.ShowsOn());
}

TEST_F(SettingsTest, MutingEffectsIsSilentAndUnmutingClicks) {
  SettingsPanel panel(out);
  // Forgets anything recorded during start-up, so the checks below see only what the clicks cause.
  out.effects.clear();

  panel.efx.click->Click();
  // The click that mutes is itself silent and the one that unmutes is heard, so the flag must flip
  // before the click sound is asked for.
  EXPECT_TRUE(out.effects.empty());
  EXPECT_TRUE(panel.audio->EffectsMuted());
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::MuteEfx, -1), 1);
  EXPECT_TRUE(panel.efx.ShowsOff());
  EXPECT_EQ(panel.efx.image->sprite, "EfxOff");
  // The music keeps playing; only effects are muted.
  EXPECT_TRUE(out.musicPlaying);

  panel.efx.click->Click();
  EXPECT_EQ(out.effects, std::vector<std::string>{"ButtonClick"});
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::MuteEfx, -1), 0);
  EXPECT_TRUE(panel.efx.ShowsOn());
}

TEST_F(SettingsTest, SwitchingVibrationOffSilencesTheTabBarHaptics) {
  SettingsPanel panel(out);
  GameObject& tab = panel.world.CreateObject("StoreTabButton");
  auto& tabClick = tab.AddComponent<engine::UIButton>();
  auto& haptics = tab.AddComponent<HapticsButtons>();
  haptics.BindTo(tabClick);
  // Heavy impact is the component's default; nothing has set it yet.
  EXPECT_EQ(haptics.HapticType, HapticType::HeavyImpact);

  tabClick.Click();
  EXPECT_EQ(platform::Haptics::Played(), std::vector<HapticType>{HapticType::HeavyImpact});

  // The tab's own click may have left effects behind; only the toggle's sound should be counted
  // below.
  out.effects.clear();
  panel.vibration.click->Click();
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::Vibration, -1), 1);
  EXPECT_TRUE(panel.vibration.ShowsOff());
  EXPECT_EQ(panel.vibration.image->sprite, "VibrationOff");
  EXPECT_EQ(out.effects, std::vector<std::string>{"ButtonClick"});
  EXPECT_FALSE(Vibration::IsOn());

  // Removes the impact from the first tab click, so an empty record means that nothing played
  // while vibration was off.
  platform::Haptics::Clear();
  tabClick.Click();
  // A direct request is dropped as well, which shows the setting is checked in Vibration and not
  // just by the tab button.
  Vibration::Play(HapticType::LightImpact);
  EXPECT_TRUE(platform::Haptics::Played().empty());

  panel.vibration.click->Click();
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::Vibration, -1), 0);
  EXPECT_TRUE(panel.vibration.ShowsOn());
  // Changed after BindTo, so the click has to read the type when it happens and not keep the one
  // it was bound with.
  haptics.HapticType = HapticType::Selection;
  tabClick.Click();
  EXPECT_EQ(platform::Haptics::Played(), std::vector<HapticType>{HapticType::Selection});
}

TEST_F(SettingsTest, EveryToggleIsOnTheDeviceAtOnceAndSurvivesARestart) {
  TempDir dir;
  // Moves the preferences from the in-memory store to a file in this folder.
  platform::PlayerPrefs::Open(dir.Path());
  {
    // The inner scope ends this panel and its audio manager before the store is reopened, as a
    // real exit would.
    SettingsPanel panel(out);
    panel.music.click->Click();
    panel.efx.click->Click();
    panel.vibration.click->Click();

    // Read the file while the game still runs, as if it were killed now.
    platform::PrefsStore onDisk(dir.Path() / platform::PlayerPrefs::kFileName);
    EXPECT_EQ(onDisk.GetInt(PrefKeys::MuteMusic, -1), 1);
    EXPECT_EQ(onDisk.GetInt(PrefKeys::MuteEfx, -1), 1);
    EXPECT_EQ(onDisk.GetInt(PrefKeys::Vibration, -1), 1);
  }
  // Closing and reopening discards the values held in memory, so the second panel can only know
  // what the file holds.
  platform::PlayerPrefs::Close();
  platform::PlayerPrefs::Open(dir.Path());

  // A fresh recorder, because `out` already carries the first panel's music; here a playing flag
  // could come only from the second start.
  platform::RecordingAudioOut again;
  SettingsPanel panel(again);
  EXPECT_TRUE(panel.music.ShowsOff());
  EXPECT_TRUE(panel.efx.ShowsOff());
  EXPECT_TRUE(panel.vibration.ShowsOff());
  EXPECT_FALSE(again.musicPlaying);
  EXPECT_EQ(SettingsSnapshot::Current().ToJson(),
            nlohmann::json({{"music", false}, {"efx", false}, {"vibration", false}}));
  // Closed here because TearDown runs only after `dir` has gone out of scope, and the store should
  // not outlive its folder.
  platform::PlayerPrefs::Close();
}

// Without an audio manager (a panel built alone) the toggles still keep the player's choice.
TEST_F(SettingsTest, WithoutAnAudioManagerTheTogglesStillFlipTheStoredSetting) {
  // No manager, no bound button and no picture: the toggle has only its two marks to show its
  // state.
  engine::World world;
  auto& o = world.CreateObject("EfxButton");
  auto& b = o.AddComponent<AudioButton>();
  b.efx = true;
  b.On = &world.CreateObject("On", &o);
  b.Off = &world.CreateObject("Off", &o);
  world.Tick();
  // If a manager were registered, the click below would go through it and the test would prove
  // nothing about the fallback.
  ASSERT_EQ(AudioManager::Instance(), nullptr);
  EXPECT_TRUE(b.On->ActiveSelf());

  // Called directly, since there is no button to click. The stored flag goes from unset to 1, and
  // the marks follow without another tick.
  b.EfxButtonClicked();
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::MuteEfx, -1), 1);
  EXPECT_FALSE(b.On->ActiveSelf());
  EXPECT_TRUE(b.Off->ActiveSelf());
  EXPECT_FALSE(SettingsSnapshot::Current().efx);
}

}  // namespace
}  // namespace ringshot
