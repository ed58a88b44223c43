// Reads change nothing on disk: they open the store read-only, so they work on a file or a
// directory this user may not write, behind another process's open write, and on a file that
// no write has reached yet, which they leave exactly as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/services_cli.h"
#include "backend/sqlite/sqlite_document_engine.h"
#include "child_process.h"
#include "services/embedded_document_store.h"
#include "tests/support/service_pump.h"
#include "tests/support/services_cli_run.h"

namespace ringshot::services {
namespace {
using namespace ::ringshot::backend;
namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::Pipe;
using testing::TempDir;

constexpr uid_t kNobody = 65534;

// What a read may not change: the file's bytes and time stamp, and (where asked) the files
// beside it. A reader of a WAL file in a directory it may write may leave SQLite's empty
// shared-memory and log files there, as SQLite's own readers do.
struct DiskState {
  std::string bytes;
  fs::file_time_type written;
  std::vector<std::string> names;

  static DiskState Of(const fs::path& file, bool withNeighbours = true) {
    DiskState s;
    std::ifstream in(file, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(in), {});
    s.written = fs::last_write_time(file);
    if (!withNeighbours) return s;
    for (const auto& e : fs::directory_iterator(file.parent_path())) {
      s.names.push_back(e.path().filename().string());
    }
    std::sort(s.names.begin(), s.names.end());
    return s;
  }
  bool operator==(const DiskState&) const = default;
};

int CliGet(const fs::path& dataDir, const std::string& id) {
  return testing::RunServicesCliOn(dataDir, {"store", "get", "PlayerId", id}).status;
}

TEST(ReadOnlyStore, AReadOfAnEmptyFileFindsNothingAndLeavesItEmpty) {
  TempDir dir;
  const fs::path file = dir.Path() / "store.sqlite";
  std::ofstream(file).close();
  const auto before = DiskState::Of(file);

  SqliteDocumentEngine engine(file.string(), 1);
  auto read = engine.Read("PlayerId", "p");
  EXPECT_TRUE(read.Ok()) << read.error;
  EXPECT_FALSE(read.fields.has_value());
  EXPECT_EQ(CliGet(dir.Path(), "p"), 1) << "found nothing";
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_TRUE(DiskState::Of(file) == before);

  // The first write makes the store in that same file.
  ASSERT_TRUE(engine.Write("PlayerId", "p", {{"a", 1}}, WriteMode::MergeAll).Ok());
  EXPECT_EQ(engine.Read("PlayerId", "p").fields, (FieldMap{{"a", 1}}));
}

TEST(ReadOnlyStore, AReadWaitsForNoWriter) {
  TempDir dir;
  const std::string path = dir.File("store.sqlite");
  {
    SqliteDocumentEngine engine(path, 1);
    ASSERT_TRUE(engine.Write("PlayerId", "p", {{"TotalCoin", "5"}}, WriteMode::Set).Ok());
  }
  // Another process holds a write open, changing the document, and does not commit.
  Pipe writing, done;
  ChildProcess writer([&] {
    writing.CloseRead();
    done.CloseWrite();
    SqliteDb db(path);
    if (!db.Exec("BEGIN IMMEDIATE") ||
        !db.Exec("UPDATE documents SET fields = '{\"TotalCoin\":\"9\"}'")) {
      return 1;
    }
    writing.CloseWrite();
    done.AwaitClose();
    return 0;
  });
  ASSERT_TRUE(writer.Started());
  writing.CloseWrite();
  done.CloseRead();
  writing.AwaitClose();

  DocumentEngineSettings settings;
  settings.busyTimeoutMs = 50;  // a read that waited for the writer would fail
  SqliteDocumentEngine engine(path, settings);
  auto read = engine.Read("PlayerId", "p");
  EXPECT_TRUE(read.Ok()) << read.error;
  EXPECT_EQ(read.fields, (FieldMap{{"TotalCoin", "5"}}));
  done.CloseWrite();
  EXPECT_EQ(writer.Wait(), 0);
}

// Reads by a user who may not write the file or, in the second case, its directory. Root may
// write anything, so as root the read runs in a child that has become nobody.
TEST(ReadOnlyStore, AReadWorksOnAReadOnlyFileAndDirectory) {
  for (bool directoryToo : {false, true}) {
    SCOPED_TRACE(directoryToo ? "read-only directory" : "read-only file");
    TempDir dir;
    const fs::path file = dir.Path() / "store.sqlite";
    {
      SqliteDocumentEngine engine(file.string(), 1);
      ASSERT_TRUE(engine.Write("PlayerId", "p", {{"TotalCoin", "5"}}, WriteMode::Set).Ok());
    }
    ASSERT_FALSE(fs::exists(file.string() + "-wal")) << "the last writer cleaned up";
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::permissions(dir.Path(), directoryToo ? fs::perms::owner_read | fs::perms::owner_exec |
                                                   fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec
                                             : fs::perms::all);
    const auto before = DiskState::Of(file, directoryToo);
    ChildProcess reader([&] {
      if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return 3;
      if (::access(file.c_str(), W_OK) == 0) return 4;  // the case would prove nothing
      SqliteDocumentEngine engine(file.string(), 1);
      auto read = engine.Read("PlayerId", "p");
      if (!read.Ok()) std::fprintf(stderr, "read: %s\n", read.error.c_str());
      if (!read.Ok() || read.fields != FieldMap{{"TotalCoin", "5"}}) return 1;
      // A write is refused with a clear error rather than half done.
      auto write = engine.Write("PlayerId", "p", {{"TotalCoin", "6"}}, WriteMode::Set);
      if (write.Ok()) return 2;
      return 0;
    });
    ASSERT_TRUE(reader.Started());
    EXPECT_EQ(reader.Wait(), 0);
    fs::permissions(dir.Path(), fs::perms::owner_all);
    EXPECT_TRUE(DiskState::Of(file, directoryToo) == before);
  }
}

}  // namespace
}  // namespace ringshot::services
