// Local preferences: the file store and the game's PrefManager over it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "economy/pref_manager.h"
#include "engine/log.h"
#include "platform/prefs/player_prefs.h"
#include "platform/prefs/prefs_store.h"
#include "tests/support/service_pump.h"

namespace ringshot {
namespace {
using platform::PrefsStore;
using testing::TempDir;

// Checks preferences at two levels: PrefManager, whose static calls work on the PlayerPrefs opened
// in SetUp and closed in TearDown, and PrefsStore objects built directly on a file. Several store
// tests first write damaged or unusual JSON by hand, then look at the values read and at what is
// left on disk. Tests that replace the global log sink set it back to nullptr before they end, as
// one sink refers to a local variable.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file,
// so a store opened next reads the whole text.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

class PrefManagerTest : public ::testing::Test {
 protected:
  // A fixture member outlives TearDown, so the preferences are closed before the directory object
  // goes away.
  TempDir dir;
  void SetUp() override { platform::PlayerPrefs::Open(dir.Path()); }
  void TearDown() override { platform::PlayerPrefs::Close(); }
};

TEST_F(PrefManagerTest, BooleansReadTrueOnlyForOne) {
  // A stored 2 reads as false even with a default of true: the default counts only when the key is
  // missing.
  PrefManager::SetInt(PrefKeys::Vibration, 2);
  EXPECT_FALSE(PrefManager::GetBool(PrefKeys::Vibration, true));
  PrefManager::SetBool(PrefKeys::Vibration, true);
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::Vibration), 1);
  EXPECT_TRUE(PrefManager::GetBool(PrefKeys::Vibration));
  EXPECT_TRUE(PrefManager::GetBool(PrefKeys::MuteMusic, true)) << "absent with default true";
  EXPECT_FALSE(PrefManager::GetBool(PrefKeys::MuteMusic));
  EXPECT_FALSE(PrefManager::HasKey(PrefKeys::MuteMusic)) << "reading does not create";
}

TEST_F(PrefManagerTest, DefaultsTypesAndClear) {
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::Opening), 0);
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::Opening, 7), 7);
  EXPECT_EQ(PrefManager::GetString(PrefKeys::CurrentBalls), "");
  PrefManager::SetString(PrefKeys::CurrentBalls, PrefValues::DefaultBall);
  PrefManager::SetInt(PrefKeys::Opening, -5);
  EXPECT_EQ(PrefManager::GetString(PrefKeys::CurrentBalls, "x"), "Balls01");
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::CurrentBalls, 3), 3) << "a string is not an int";
  EXPECT_EQ(PrefManager::GetInt(PrefKeys::Opening), -5);
  PrefManager::DeleteKey(PrefKeys::Opening);
  EXPECT_FALSE(PrefManager::HasKey(PrefKeys::Opening));
  PrefManager::Clear();
  EXPECT_FALSE(PrefManager::HasKey(PrefKeys::CurrentBalls));
}

TEST(PrefsStoreTest, ACrashAfterASaveLosesNothingSaved) {
  TempDir dir;
  const auto file = dir.Path() / "prefs.json";
  {
    PrefsStore prefs(file);
    prefs.SetInt("Opening", 3);
    prefs.SetString("LoggedIn", "DeviceID");
    ASSERT_TRUE(prefs.Save());
    prefs.SetInt("Opening", 4);  // not saved yet
    // A save interrupted halfway leaves a partial temporary file behind.
    WriteFile(dir.Path() / "prefs.json.tmp", "{\"Opening\": 99, \"Log");

    // What a crash right now would leave on disk:
    PrefsStore afterCrash(file);
    // The store reads the last saved file: 3, neither the unsaved 4 nor the 99 in the partial one.
    // At the end of the block afterCrash is destroyed before prefs.
    EXPECT_EQ(afterCrash.GetInt("Opening"), 3);
    EXPECT_EQ(afterCrash.GetString("LoggedIn"), "DeviceID");
  }
  // Quitting normally flushes the unsaved write.
  PrefsStore next(file);
  EXPECT_EQ(next.GetInt("Opening"), 4);
}

TEST(PrefsStoreTest, ACorruptFileIsMovedAsideReportedOnceAndStartsEmpty) {
  TempDir dir;
  const auto file = dir.Path() / "prefs.json";
  WriteFile(file, "{\"Opening\": 3, \"Logg");
  int errors = 0;
  // Stays in place until the block has ended, so the single error expected covers opening, saving
  // and closing the store.
  engine::Log::SetSink([&](bool isError, std::string_view) { errors += isError; });
  {
    PrefsStore prefs(file);
    EXPECT_FALSE(prefs.HasKey("Opening"));
    prefs.SetInt("Opening", 0);
    EXPECT_TRUE(prefs.Save());
  }
  engine::Log::SetSink(nullptr);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(ReadFile(dir.Path() / "prefs.json.corrupt"), "{\"Opening\": 3, \"Logg");
  PrefsStore reopened(file);
  // The default of -1 tells a stored 0 from a missing key.
  EXPECT_EQ(reopened.GetInt("Opening", -1), 0);
}

TEST(PrefsStoreTest, EntriesOfOtherTypesAreDroppedTheRestKept) {
  TempDir dir;
  const auto file = dir.Path() / "prefs.json";
  // 3000000000 is past the int maximum of 2147483647, 1.5 is no whole number and a list is no
  // value the store keeps. Each is dropped on its own, without the file being treated as corrupt.
  WriteFile(file, R"({"Opening": 2, "Big": 3000000000, "Huge": 18446744073709551615, "Half": 1.5,
                      "List": [1], "Name": "x"})");
  engine::Log::SetSink([](bool, std::string_view) {});
  PrefsStore prefs(file);
  engine::Log::SetSink(nullptr);
  EXPECT_EQ(prefs.GetInt("Opening"), 2);
  EXPECT_EQ(prefs.GetString("Name"), "x");
  EXPECT_FALSE(prefs.HasKey("Big"));
  EXPECT_FALSE(prefs.HasKey("Huge")) << prefs.GetInt("Huge");  // past 64 signed bits: not -1
  EXPECT_FALSE(prefs.HasKey("Half"));
  EXPECT_FALSE(prefs.HasKey("List"));
}

TEST(PrefsStoreTest, ASaveThatCannotWriteReportsAndKeepsTheValues) {
  TempDir dir;
  engine::Log::SetSink([](bool, std::string_view) {});
  {
    // The parent directory does not exist, so the file cannot be written there.
    PrefsStore prefs(dir.Path() / "missing-dir" / "prefs.json");
    prefs.SetInt("Opening", 1);
    EXPECT_FALSE(prefs.Save());
    EXPECT_EQ(prefs.GetInt("Opening"), 1);
  }
  // Put back only after the store is gone, so anything it logs while being destroyed is swallowed
  // too.
  engine::Log::SetSink(nullptr);
}

}  // namespace
}  // namespace ringshot
