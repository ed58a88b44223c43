// The platform factory picks each layer's form from the run's options, and the desktop's sound
// layer asks whether there is any sound hardware before it opens a device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/ads/scripted_ad_sdk.h"
#include "platform/device/scripted_link_opener.h"
#include "platform/platform_factory.h"
#include "platform/prefs/player_prefs.h"
#include "tests/support/temp_dir.h"

using namespace ringshot::platform;
namespace fs = std::filesystem;
using ringshot::testing::TempDir;

namespace {

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Sets SDL_AUDIODRIVER (or clears it) for one scope.
class AudioDriverEnv {
 public:
  explicit AudioDriverEnv(const char* value) {
    if (const char* old = std::getenv("SDL_AUDIODRIVER")) m_saved = old;
    if (value)
      ::setenv("SDL_AUDIODRIVER", value, 1);
    else
      ::unsetenv("SDL_AUDIODRIVER");
  }
  ~AudioDriverEnv() {
    if (m_saved)
      ::setenv("SDL_AUDIODRIVER", m_saved->c_str(), 1);
    else
      ::unsetenv("SDL_AUDIODRIVER");
  }

 private:
  std::optional<std::string> m_saved;
};

// A machine with nothing: no ALSA card file, no /dev/snd, no sound server.
SoundProbe EmptyMachine(const TempDir& dir) {
  SoundProbe probe;
  probe.alsaCards = dir.Path() / "proc" / "cards";
  probe.soundDevices = dir.Path() / "dev" / "snd";
  probe.runtimeDir = dir.Path() / "run";
  return probe;
}

TEST(SoundProbe, FindsACardADeviceNodeOrASoundServer) {
  struct Case {
    const char* name;
    const char* cards;       // contents of the ALSA card list (null: no such file)
    const char* deviceNode;  // a file under the device folder (null: none)
    const char* socket;      // a file under the runtime directory (null: none)
    const char* pulseServer;
    bool present;
  };
  const Case cases[] = {
      {"nothing at all", nullptr, nullptr, nullptr, "", false},
      {"the kernel's empty list", "--- no soundcards ---\n", nullptr, nullptr, "", false},
      {"a timer node is not a card", "--- no soundcards ---\n", "timer", nullptr, "", false},
      {"one listed card", " 0 [PCH            ]: HDA-Intel - HDA Intel PCH\n", nullptr, nullptr, "",
       true},
      {"a second card line", " 1 [Device         ]: USB-Audio - USB Audio\n", nullptr, nullptr, "",
       true},
      {"a playback node", nullptr, "pcmC0D0p", nullptr, "", true},
      {"a control node", nullptr, "controlC0", nullptr, "", true},
      {"a PulseAudio socket", nullptr, nullptr, "pulse/native", "", true},
      {"a PipeWire socket", nullptr, nullptr, "pipewire-0", "", true},
      {"a named remote server", nullptr, nullptr, nullptr, "tcp:speakers.local", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SoundProbe probe = EmptyMachine(dir);
    if (c.cards) Write(probe.alsaCards, c.cards);
    if (c.deviceNode) Write(probe.soundDevices / c.deviceNode, "");
    if (c.socket) Write(probe.runtimeDir / c.socket, "");
    probe.pulseServer = c.pulseServer;
    std::string why;
    EXPECT_EQ(SoundHardwarePresent(probe, &why), c.present);
    if (!c.present) {
      EXPECT_NE(why.find(probe.alsaCards.string()), std::string::npos) << why;
    }
  }
}

TEST(DesktopSound, WithNoHardwareSaysOnceThatSoundIsOffAndOpensNothing) {
  TempDir dir;
  AudioDriverEnv env(nullptr);
  PlatformOptions options;
  options.form = PlatformForm::Desktop;
  options.soundProbe = EmptyMachine(dir);
  PlatformFactory factory(options);

  ::testing::internal::CaptureStderr();
  auto first = factory.MakeAudioOut();
  first->PlayMusic("MenuMusic");
  first->PlayEffect("Bullet");
  auto second = factory.MakeAudioOut();
  std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_FALSE(first->Available());
  EXPECT_FALSE(second->Available());
  // Exactly one line, ours: no device was opened, so the sound library said nothing.
  EXPECT_EQ(err.rfind("ringshot: sound is off", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

TEST(DesktopSound, AChosenDriverSkipsTheProbe) {
  TempDir dir;
  AudioDriverEnv env("dummy");
  PlatformOptions options;
  options.soundProbe = EmptyMachine(dir);
  ::testing::internal::CaptureStderr();
  auto out = PlatformFactory(options).MakeAudioOut();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(out->Available());
  EXPECT_EQ(err.find("sound is off"), std::string::npos) << err;
}

TEST(PlatformFactory, EachFormMakesItsOwnLayers) {
  TempDir dir;
  struct Case {
    PlatformForm form;
    bool recordingAudio, scriptedAds;
    fs::path prefsFile;
  };
  const Case cases[] = {
      {PlatformForm::Headless, true, false, dir.Path() / PlayerPrefs::kFileName},
      {PlatformForm::Scripted, true, true, fs::path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.form));
    PlatformFactory factory(PlatformOptions{c.form});
    EXPECT_EQ(factory.Form(), c.form);
    auto audio = factory.MakeAudioOut();
    EXPECT_EQ(dynamic_cast<RecordingAudioOut*>(audio.get()) != nullptr, c.recordingAudio);
    EXPECT_FALSE(audio->Available());  // neither opens a sound device
    auto ads = factory.MakeAdSdk();
    EXPECT_EQ(dynamic_cast<ScriptedAdSdk*>(ads.get()) != nullptr, c.scriptedAds);
    // Headless runs have no network; the scripted SDK is ready until told otherwise.
    EXPECT_EQ(ads->RewardedReady(), c.scriptedAds);
    ASSERT_TRUE(factory.MakeHaptics());
    // Neither form may start a browser: both only record the address.
    auto links = factory.MakeLinkOpener();
    auto* recorded = dynamic_cast<ScriptedLinkOpener*>(links.get());
    ASSERT_NE(recorded, nullptr);
    EXPECT_TRUE(links->Open("https://example.com/privacy"));
    EXPECT_EQ(recorded->opened, std::vector<std::string>{"https://example.com/privacy"});
    PrefsStore& prefs = factory.OpenPrefs(dir.Path());
    EXPECT_EQ(prefs.File(), c.prefsFile);
    EXPECT_EQ(&prefs, &PlayerPrefs::Store());  // the store the game reads is the one opened
    PlayerPrefs::Close();
  }
}

TEST(PlatformFactory, HapticsReachTheMotorTheFactoryMade) {
  struct CountingMotor : HapticsOut {
    int played = 0;
    void Play(HapticType) override { ++played; }
  } motor;
  Haptics::Clear();
  Haptics::Use(&motor);
  Haptics::Play(HapticType::LightImpact);
  Haptics::Play(HapticType::Failure);
  Haptics::Use(nullptr);
  Haptics::Play(HapticType::Success);  // no motor: recorded only
  EXPECT_EQ(motor.played, 2);
  EXPECT_EQ(Haptics::Played().size(), 3u);
  Haptics::Clear();
}

TEST(PlatformFactory, AClosedGateDropsHapticsBeforeTheMotor) {
  struct CountingMotor : HapticsOut {
    int played = 0;
    void Play(HapticType) override { ++played; }
  } motor;
  bool open = false;
  Haptics::Clear();
  Haptics::Use(&motor);
  Haptics::SetGate([&open] { return open; });
  Haptics::Play(HapticType::HeavyImpact);
  EXPECT_EQ(motor.played, 0);
  EXPECT_TRUE(Haptics::Played().empty());
  open = true;  // asked at each request, so a changed setting counts at once
  Haptics::Play(HapticType::Selection);
  Haptics::SetGate({});
  Haptics::Play(HapticType::Success);  // no gate: always through
  Haptics::Use(nullptr);
  EXPECT_EQ(motor.played, 2);
  EXPECT_EQ(Haptics::Played().size(), 2u);
  Haptics::Clear();
}

// A headless run has no ad network unless asked for the local one; the window has it unless the
// options switch ads off (a game that only plays a recorded run back).
TEST(PlatformFactory, TheLocalAdNetworkServesTheWindowAndHeadlessRunsThatAskForIt) {
  struct Case {
    PlatformForm form;
    bool ask, local;
    bool ads = true;
  };
  for (const Case& c :
       {Case{PlatformForm::Desktop, false, true}, Case{PlatformForm::Headless, false, false},
        Case{PlatformForm::Headless, true, true}, Case{PlatformForm::Desktop, false, false, false},
        Case{PlatformForm::Headless, true, false, false}}) {
    PlatformOptions options{c.form};
    options.soundProbe = SoundProbe{};
    options.ads = c.ads;
    auto ads = PlatformFactory(options).MakeAdSdk(AdNetworkSettings{}, c.ask);
    EXPECT_EQ(dynamic_cast<LocalAdNetwork*>(ads.get()) != nullptr, c.local);
    EXPECT_EQ(dynamic_cast<NoAdsSdk*>(ads.get()) != nullptr, !c.local);
  }
}

}  // namespace
