// The device's unique identifier: made once, private, whole, and kept until the data directory
// goes; the factory gives tests a fixed one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/log.h"
#include "platform/device/device_id.h"
#include "platform/platform_factory.h"
#include "tests/support/temp_dir.h"

using namespace ringshot;
using platform::FileDeviceIdentity;
namespace fs = std::filesystem;

namespace {

// Creates device identities through the factory or directly, then checks the disk with plain file
// calls, so what was kept is judged apart from what the object returns. Each test works in a
// scratch directory of its own. Fresh objects on one directory stand for later launches, and a
// blocked or absent path stands for a machine that cannot keep the id.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

platform::PlatformFactory Factory(platform::PlatformForm form) {
  return platform::PlatformFactory(platform::PlatformOptions{form, platform::SoundProbe{}});
}

}  // namespace

TEST(DeviceId, MadeOnceKeptAcrossLaunchesAndGoneWithTheDirectory) {
  ringshot::testing::TempDir scratch{"device"};
  fs::path dir = scratch.Path();
  auto factory = Factory(platform::PlatformForm::Desktop);

  std::string first = factory.MakeDeviceIdentity(dir)->UniqueIdentifier();
  ASSERT_EQ(first.size(), 32u);  // 128 bits in hex
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  fs::path file = dir / FileDeviceIdentity::kFileName;
  // The file ends in a newline that the returned id does not carry, so reading it back has to drop
  // that character.
  EXPECT_EQ(ReadAll(file), first + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so exactly owner read and
  // write must be set.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // Only the id itself: no temporary left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // Later launches (new objects, headless or not) read the same id.
  EXPECT_EQ(factory.MakeDeviceIdentity(dir)->UniqueIdentifier(), first);
  EXPECT_EQ(Factory(platform::PlatformForm::Headless).MakeDeviceIdentity(dir)->UniqueIdentifier(),
            first);

  fs::remove_all(dir);
  fs::create_directories(dir);
  // The directory exists again but is empty, so nothing is left to read the old id from and a
  // different one has to appear.
  std::string after = factory.MakeDeviceIdentity(dir)->UniqueIdentifier();
  EXPECT_EQ(after.size(), 32u);
  EXPECT_NE(after, first);
  fs::remove_all(dir);
}

TEST(DeviceId, AnEmptyFileIsReplacedAndNoDirectoryMeansMemoryOnly) {
  ringshot::testing::TempDir scratch{"device"};
  fs::path dir = scratch.Path();
  // The temporary stream creates a file of zero length and closes it at the end of this statement,
  // before the identity looks.
  std::ofstream(dir / FileDeviceIdentity::kFileName) << "";
  FileDeviceIdentity device(dir);
  std::string id = device.UniqueIdentifier();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(device.UniqueIdentifier(), id);  // asked again, not made again
  EXPECT_EQ(ReadAll(dir / FileDeviceIdentity::kFileName), id + "\n");

  // Braces are needed here: with round brackets the line would declare a function.
  FileDeviceIdentity nowhere{fs::path()};
  EXPECT_EQ(nowhere.UniqueIdentifier().size(), 32u);
  EXPECT_NE(nowhere.UniqueIdentifier(), id);
  fs::remove_all(dir);
}

TEST(DeviceId, AnIdThatCannotBeKeptIsReportedAndTheRunStillGetsOne) {
  ringshot::testing::TempDir scratch{"device"};
  fs::path dir = scratch.Path();
  // A directory with a child can be neither replaced by renaming a file over it nor removed by a
  // plain remove, so the id cannot be stored here.
  fs::create_directories(dir / FileDeviceIdentity::kFileName / "inside");  // in the file's way
  int errors = 0;
  // The sink refers to the local counter, so it is taken out again before the test returns. Adding
  // the flag counts errors and ignores ordinary lines.
  engine::Log::SetSink([&](bool isError, std::string_view) { errors += isError; });
  std::string id = FileDeviceIdentity(dir).UniqueIdentifier();
  engine::Log::SetSink(nullptr);
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(fs::is_directory(dir / FileDeviceIdentity::kFileName));
  fs::remove_all(dir);
}

TEST(DeviceId, TheScriptedFormIsFixedAndTouchesNoDisk) {
  ringshot::testing::TempDir scratch{"device"};
  fs::path dir = scratch.Path() / "data";  // not made: the scripted form must not make it either
  auto factory = Factory(platform::PlatformForm::Scripted);
  std::string id = factory.MakeDeviceIdentity(dir)->UniqueIdentifier();
  EXPECT_EQ(id, platform::ScriptedDeviceIdentity::kDefaultId);
  EXPECT_EQ(factory.MakeDeviceIdentity(dir)->UniqueIdentifier(), id);
  EXPECT_FALSE(fs::exists(dir));
}
