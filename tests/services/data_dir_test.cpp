// Where the per-user files live, and the --data-dir flag.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/data_dir.h"
#include "tests/support/service_pump.h"

namespace ringshot::platform {
namespace {

// Sets (or clears) an environment variable for one test and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied into a string before the variable changes, because the pointer from
    // getenv may not stay valid after setenv.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was unset before is removed again rather than left as an empty string, and
  // nested instances unwind in reverse order.
  ~ScopedEnv() {
    if (m_old) {
      setenv(m_name, m_old->c_str(), 1);
    } else {
      unsetenv(m_name);
    }
  }

 private:
  const char* m_name;
  std::optional<std::string> m_old;
};

TEST(DataDirTest, OverrideThenXdgThenHome) {
  ScopedEnv home("HOME", "/home/player");
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/xdg/data");
    // The override comes back as given, with no "ringshot" appended, even though XDG_DATA_HOME is
    // set at the same time.
    EXPECT_EQ(DataDir::Locate(std::string("/tmp/mine")), "/tmp/mine");
    EXPECT_EQ(DataDir::Locate(std::nullopt), "/xdg/data/ringshot");
  }
  {
    ScopedEnv relative("XDG_DATA_HOME", "relative/dir");  // not absolute: ignored
    EXPECT_EQ(DataDir::Locate(std::nullopt), "/home/player/.local/share/ringshot");
  }
  ScopedEnv none("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(DataDir::Locate(std::nullopt), "/home/player/.local/share/ringshot");
}

TEST(DataDirTest, FlagParsing) {
  std::string error;
  // An unrelated flag stands first, so the parser has to step over arguments that are not its own.
  std::vector<std::string> args = {"ringshot", "--headless", "--data-dir", "/tmp/x"};
  std::vector<char*> argv;
  // These pointers refer into the strings of args, so args must not grow or change while argv is
  // in use.
  for (auto& a : args) argv.push_back(a.data());
  EXPECT_EQ(DataDir::FromArgs(static_cast<int>(argv.size()), argv.data(), &error), "/tmp/x");

  std::vector<std::string> joined = {"ringshot", "--data-dir=/tmp/y"};
  std::vector<char*> argv2 = {joined[0].data(), joined[1].data()};
  EXPECT_EQ(DataDir::FromArgs(2, argv2.data(), &error), "/tmp/y");

  std::vector<std::string> dangling = {"ringshot", "--data-dir"};
  std::vector<char*> argv3 = {dangling[0].data(), dangling[1].data()};
  EXPECT_FALSE(DataDir::FromArgs(2, argv3.data(), &error).has_value());
  EXPECT_FALSE(error.empty());
}

TEST(DataDirTest, EnsureCreatesTheDirectory) {
  testing::TempDir dir;
  // Neither "a" nor "b" exists in the fresh directory, so one call has to create both levels.
  auto target = (dir.Path() / "a" / "b").string();
  std::string error;
  auto made = DataDir::Ensure(target, &error);
  ASSERT_TRUE(made.has_value()) << error;
  EXPECT_TRUE(std::filesystem::is_directory(*made));
}

}  // namespace
}  // namespace ringshot::platform
