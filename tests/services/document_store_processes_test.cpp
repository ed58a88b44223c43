// The document store shared by real processes: two of them opening one brand-new file at once,
// a lock that outlasts the wait, and a writer killed at random moments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "backend/sqlite/sqlite_document_engine.h"
#include "child_process.h"
#include "services/embedded_document_store.h"
#include "tests/support/service_pump.h"

namespace ringshot::services {
namespace {
using namespace ::ringshot::backend;
using testing::ChildProcess;
using testing::Pipe;
using testing::TempDir;

// Both children open the same fresh file the moment the parent says go, and each writes once.
TEST(DocumentStoreProcesses, TwoProcessesOpeningOneFreshStoreBothWrite) {
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempDir dir;
    const std::string path = dir.File("store.sqlite");
    Pipe go;
    auto writer = [&](const char* id) {
      return [&, id] {
        go.CloseWrite();
        go.AwaitClose();
        SqliteDocumentEngine engine(path, 1);
        auto out = engine.Write("PlayerId", id, {{"TotalCoin", "1"}}, WriteMode::MergeAll);
        if (!out.Ok()) std::fprintf(stderr, "%s: %s\n", id, out.error.c_str());
        return out.Ok() ? 0 : 1;
      };
    };
    ChildProcess a(writer("a")), b(writer("b"));
    ASSERT_TRUE(a.Started() && b.Started());
    go.CloseWrite();
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    SqliteDocumentEngine check(path, 1);
    EXPECT_TRUE(check.Read("PlayerId", "a").fields.has_value());
    EXPECT_TRUE(check.Read("PlayerId", "b").fields.has_value());
  }
}

// A lock held longer than the engine waits fails that one call; once it is gone the same
// engine works, without a restart.
TEST(DocumentStoreProcesses, ALockThatOutlastsTheWaitFailsOnlyTheCallsMadeMeanwhile) {
  TempDir dir;
  const std::string path = dir.File("store.sqlite");
  Pipe locked, release;
  ChildProcess holder([&] {
    locked.CloseRead();
    release.CloseWrite();
    SqliteDb db(path);
    if (!db.Exec("BEGIN EXCLUSIVE")) return 1;
    locked.CloseWrite();
    release.AwaitClose();
    return 0;
  });
  ASSERT_TRUE(holder.Started());
  locked.CloseWrite();
  release.CloseRead();
  locked.AwaitClose();

  DocumentEngineSettings settings;
  settings.busyTimeoutMs = 50;
  SqliteDocumentEngine engine(path, settings);
  auto blocked = engine.Write("PlayerId", "p", {{"TotalCoin", "1"}}, WriteMode::MergeAll);
  EXPECT_NE(blocked.error.find("locked"), std::string::npos) << blocked.error;

  release.CloseWrite();
  ASSERT_EQ(holder.Wait(), 0);
  auto later = engine.Write("PlayerId", "p", {{"TotalCoin", "2"}}, WriteMode::MergeAll);
  EXPECT_TRUE(later.Ok()) << later.error;
  EXPECT_EQ(engine.Read("PlayerId", "p").fields, (FieldMap{{"TotalCoin", "2"}}));
}

// A child writes through the game's async store, several documents at a time, and reports each
// write once its result has succeeded; it is killed after a random number of reports (none
// included, so some kills land while the file and its schema are being made). Every reported
// write must be on disk and the file must pass SQLite's integrity check.
TEST(DocumentStoreProcesses, EveryAcknowledgedWriteSurvivesAKill) {
  TempDir dir;
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<std::size_t> killAfter(0, 400);
  std::int64_t next = 0;
  std::size_t acknowledged = 0;
  std::string path;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    if (round % 5 == 0) path = dir.File("store" + std::to_string(round) + ".sqlite");
    const std::int64_t first = next;
    Pipe acks;
    ChildProcess writer([&]() -> int {
      acks.CloseRead();
      engine::MainThreadQueue queue;
      EmbeddedDocumentStore store(path, queue);
      for (std::int64_t n = first;; ++n) {
        auto doc = store.Collection("PlayerId").Document("p" + std::to_string(n % 7));
        PendingResult<void> r =
            n % 3 == 0 ? doc.SetMergeAll({{"last", n}, {"k" + std::to_string(n % 50), n}})
            : n % 3 == 1
                ? doc.Set({{"last", n}})
                : doc.SetMergeAll(
                      {{"last", n}, {"m", Value(FieldMap{{"k" + std::to_string(n % 5), n}})}});
        r.ContinueWith([&acks, n](const PendingResult<void>& done) {
          if (done.IsSucceeded()) acks.WriteNumber(n);
        });
        if (n % 7 == 6) store.WaitIdle();
      }
    });
    ASSERT_TRUE(writer.Started());
    acks.CloseWrite();
    auto acked = acks.ReadNumbers(killAfter(rng));
    writer.Kill();
    EXPECT_FALSE(writer.Wait().has_value()) << "the writer ended by itself";
    for (auto n : acks.ReadNumbers()) acked.push_back(n);
    for (auto n : acked) next = std::max(next, n + 1);
    acknowledged += acked.size();

    {
      SqliteDb db(path);
      ASSERT_TRUE(db.Ok()) << db.OpenError();
      SqliteDb::Statement check(db, "PRAGMA integrity_check");
      ASSERT_TRUE(check.Step()) << db.LastError();
      EXPECT_EQ(check.Text(0), "ok");
    }
    SqliteDocumentEngine engine(path, 1);
    std::map<std::string, std::int64_t> lastOf;
    for (auto n : acked) {
      auto& last = lastOf["p" + std::to_string(n % 7)];
      last = std::max(last, n);
    }
    for (const auto& [id, last] : lastOf) {
      auto read = engine.Read("PlayerId", id);
      ASSERT_TRUE(read.Ok()) << read.error;
      ASSERT_TRUE(read.fields.has_value()) << id << " lost";
      EXPECT_GE(read.fields->at("last").AsInt(), last) << id;
    }
  }
  EXPECT_GT(acknowledged, 0u) << "no write was acknowledged before a kill: nothing was checked";
}

}  // namespace
}  // namespace ringshot::services
