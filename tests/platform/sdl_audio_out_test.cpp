// Sound output must never stand in the game's way: with a device it plays, without one it is
// silent, and either way every call is safe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/audio_out.h"

using namespace ringshot::platform;

namespace {

TEST(SdlAudioOut, PlaysOnADeviceAndStaysSilentWithoutOne) {
  struct Case {
    const char* driver;
    bool available;
  };
  const char* old = std::getenv("SDL_AUDIODRIVER");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  for (Case c : {Case{"dummy", true}, Case{"no-such-audio-driver", false}, Case{"dummy", true}}) {
    SCOPED_TRACE(c.driver);
    ::setenv("SDL_AUDIODRIVER", c.driver, 1);
    auto out = MakeSdlAudioOut();
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Available(), c.available);
    out->PlayMusic("MenuMusic");
    out->PlayMusic("MenuMusic");  // asking again keeps it going
    for (const char* clip : {"ButtonClick", "Bullet", "GameOver", "NotAClip"})
      out->PlayEffect(clip);
    out->PlayMusic("GameMusic");
    out->PlayMusic("NotAClip");
    out->StopMusic();
    out->StopMusic();
  }
  if (saved)
    ::setenv("SDL_AUDIODRIVER", saved->c_str(), 1);
  else
    ::unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
