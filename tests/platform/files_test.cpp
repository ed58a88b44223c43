// The small files the game keeps beside its stores: preferences saved by two games at once, the
// random ids, and where the read-only data is found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/log.h"
#include "platform/prefs/prefs_store.h"
#include "platform/random_hex.h"
#include "platform/share_dir.h"
#include "tests/support/temp_dir.h"

using namespace ringshot;
namespace fs = std::filesystem;
using ringshot::testing::TempDir;

namespace {

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Saves `rounds` times under a key of its own; true when every save succeeded.
bool SaveRounds(const fs::path& file, const std::string& key, int rounds) {
  platform::PrefsStore prefs(file);
  bool ok = true;
  for (int i = 0; i < rounds; ++i) {
    prefs.SetInt(key, i);
    ok = prefs.Save() && ok;
  }
  return ok;
}

}  // namespace

TEST(PrefsFile, TwoProcessesSavingOneFileBothSucceedAndLeaveItWhole) {
  TempDir s;
  fs::path file = s.Path() / "prefs.json";
  engine::Log::SetSink([](bool, std::string_view) {});
  constexpr int kRounds = 300;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(SaveRounds(file, "Child", kRounds) ? 0 : 1);
  bool parentOk = SaveRounds(file, "Parent", kRounds);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  engine::Log::SetSink(nullptr);
  EXPECT_TRUE(parentOk);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Whichever saved last wins the file, but it is one whole save and nothing is left beside it.
  auto saved = nlohmann::json::parse(ReadAll(file));
  EXPECT_TRUE(saved.contains("Parent") || saved.contains("Child")) << saved.dump();
  EXPECT_EQ(Names(s.Path()), std::vector<std::string>{"prefs.json"});
}

TEST(PrefsFile, AFailedSaveLeavesNoTemporaryBehind) {
  TempDir s;
  // A directory where the file should be: the rename fails after the temporary was written.
  fs::path file = s.Path() / "prefs.json";
  int errors = 0;
  engine::Log::SetSink([&](bool isError, std::string_view) { errors += isError; });
  {
    platform::PrefsStore prefs(file);
    fs::create_directories(file / "inside");
    prefs.SetInt("Opening", 1);
    EXPECT_FALSE(prefs.Save());
    fs::remove_all(file);
  }
  engine::Log::SetSink(nullptr);
  EXPECT_GE(errors, 1);
  EXPECT_EQ(Names(s.Path()), std::vector<std::string>{"prefs.json"});  // the destructor's save
}

TEST(RandomHex, GivesTwoDigitsPerByteFreshEachTime) {
  for (std::size_t bytes : {0u, 1u, 16u, 300u}) {
    std::string hex = platform::RandomHex(bytes);
    EXPECT_EQ(hex.size(), bytes * 2);
    EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    std::string upper = platform::RandomHex(bytes, platform::HexDigits::Upper);
    EXPECT_EQ(upper.size(), bytes * 2);
    EXPECT_EQ(upper.find_first_not_of("0123456789ABCDEF"), std::string::npos) << upper;
  }
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) seen.insert(platform::RandomHex(16));
  EXPECT_EQ(seen.size(), 50u);
}

TEST(ShareDir, TheEnvironmentWinsElseTheSourceTreeForABuiltBinary) {
  const char* old = std::getenv(platform::ShareDir::kEnv);
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv(platform::ShareDir::kEnv, "/opt/elsewhere/ringshot", 1);
  EXPECT_EQ(platform::ShareDir::Locate(), fs::path("/opt/elsewhere/ringshot"));
  ::unsetenv(platform::ShareDir::kEnv);
  EXPECT_EQ(platform::ShareDir::Locate(), fs::path(RINGSHOT_SOURCE_DIR) / "data");
  EXPECT_TRUE(fs::exists(platform::ShareDir::File("setup.json")));
  if (saved) ::setenv(platform::ShareDir::kEnv, saved->c_str(), 1);
}

// Links to the files the game ships name them in the share folder of whichever installation
// reads them: "file://./X", and what older stores hold, a link into the source tree's data/.
TEST(ShareDir, ShippedLinksResolveInTheShareFolder) {
  const fs::path share = "/opt/game/share/ringshot";
  const std::string source = std::string("file://") + RINGSHOT_SOURCE_DIR + "/data/";
  const std::pair<std::string, std::string> cases[] = {
      {"file://./promo/a.png", "file:///opt/game/share/ringshot/promo/a.png"},
      {source + "promo/a.mkv", "file:///opt/game/share/ringshot/promo/a.mkv"},
      {"file:///elsewhere/promo/a.png", "file:///elsewhere/promo/a.png"},
      {"https://example.org/a.png", "https://example.org/a.png"},
      {"file://promo/a.png", "file://promo/a.png"},
      {"", ""},
  };
  for (const auto& [link, resolved] : cases)
    EXPECT_EQ(platform::ShareDir::ResolveLink(link, share), resolved) << link;
}
