// The embedded document store through its game-facing interface: write kinds, ids, threads of
// the two continuation kinds, and failures.
#include <gtest/gtest.h>

#include <thread>

#include "backend/value.h"
#include "services/embedded_document_store.h"
#include "tests/support/service_pump.h"

namespace ringshot::services {
namespace {
using testing::Drain;
using testing::PumpUntil;
using testing::TempDir;

class DocumentStoreTest : public ::testing::Test {
 protected:
  // The store uses the queue and a file in the directory, so it is declared last: it is built
  // after both and destroyed before either.
  engine::MainThreadQueue queue;
  TempDir dir;
  EmbeddedDocumentStore store{dir.File("store.sqlite"), queue};

  // Blocking helpers for setting up and checking state; the game itself never waits.
  DocumentSnapshot ReadNow(const std::string& collection, const std::string& id) {
    auto r = store.Read(collection, id);
    store.WaitIdle();
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed read is recorded
    // here and the function still goes on to its return.
    EXPECT_TRUE(r.IsSucceeded()) << r.Error();
    return r.Value();
  }
  // The result is handed back unchecked, since some callers expect the write to fault.
  PendingResult<void> WriteNow(const std::string& id, const FieldMap& fields, WriteMode mode) {
    auto r = store.Write("PlayerId", id, fields, mode);
    store.WaitIdle();
    return r;
  }
};

// One row runs a single write: store before if there is one, apply patch with mode, then compare
// the document with after.
struct WriteCase {
  const char* name;
  std::optional<FieldMap> before;  // nothing: no document
  WriteMode mode;
  FieldMap patch;
  std::optional<FieldMap> after;  // nothing: the write faults and the document is unchanged
};

// The argument becomes the third level, Purchase.Balls, which is deep enough to tell a merge at
// every level from one that stops at the top.
FieldMap Nested(FieldMap inner) {
  return FieldMap{{"Purchase", Value(FieldMap{{"Balls", Value(std::move(inner))}})}};
}

// The two entries share only currency, with different values. Merging kRed over kBlue must keep
// ItemId and Price and change currency from CN to CS, while a replacement would leave currency
// alone.
const FieldMap kRed{{"currency", "CS"}};
const FieldMap kBlue{{"ItemId", "Balls01"}, {"Price", 0}, {"currency", "CN"}};

// The rows use kRed and kBlue while they are being built, so those constants must stay above the
// table: globals in one file are initialised from top to bottom. The same kind of nested patch
// appears under merge and update to show the difference: merge keeps Balls01 beside the new
// Balls02, whereas update drops the old Balls02 and leaves only Balls01.
const WriteCase kWriteCases[] = {
    {"merge creates an absent document",
     std::nullopt,
     WriteMode::MergeAll,
     {{"TotalCoin", "0"}},
     FieldMap{{"TotalCoin", "0"}}},
    {"merge keeps fields it does not name",
     FieldMap{{"TotalCoin", "5"}, {"Trophies", 3}},
     WriteMode::MergeAll,
     {{"Trophies", 7}},
     FieldMap{{"TotalCoin", "5"}, {"Trophies", 7}}},
    {"merge merges nested maps key by key", Nested({{"Balls01", Value(kBlue)}}),
     WriteMode::MergeAll, Nested({{"Balls02", Value(kRed)}}),
     Nested({{"Balls01", Value(kBlue)}, {"Balls02", Value(kRed)}})},
    {"merge into an existing entry keeps its other fields", Nested({{"Balls01", Value(kBlue)}}),
     WriteMode::MergeAll, Nested({{"Balls01", Value(kRed)}}),
     Nested(
         {{"Balls01", Value(FieldMap{{"ItemId", "Balls01"}, {"Price", 0}, {"currency", "CS"}})}})},
    {"merge of an empty map leaves an existing map alone",
     Nested({{"Balls01", Value(kBlue)}}),
     WriteMode::MergeAll,
     {{"Purchase", Value(FieldMap{})}},
     Nested({{"Balls01", Value(kBlue)}})},
    {"merge of an empty map creates the field when absent",
     FieldMap{{"TotalCoin", "1"}},
     WriteMode::MergeAll,
     {{"Purchase", Value(FieldMap{})}},
     FieldMap{{"TotalCoin", "1"}, {"Purchase", Value(FieldMap{})}}},
    {"merge of a map over a scalar replaces it", FieldMap{{"Purchase", "none"}},
     WriteMode::MergeAll, Nested({{"Balls01", Value(kRed)}}), Nested({{"Balls01", Value(kRed)}})},
    {"set replaces the whole document",
     FieldMap{{"TotalCoin", "5"}, {"Trophies", 3}},
     WriteMode::Set,
     {{"Time", "01:10"}},
     FieldMap{{"Time", "01:10"}}},
    {"update replaces a nested map whole", Nested({{"Balls02", Value(kRed)}}), WriteMode::Update,
     Nested({{"Balls01", Value(kBlue)}}), Nested({{"Balls01", Value(kBlue)}})},
    {"update keeps fields it does not name",
     FieldMap{{"TotalCoin", "5"}, {"Trophies", 3}},
     WriteMode::Update,
     {{"TotalCoin", "15"}},
     FieldMap{{"TotalCoin", "15"}, {"Trophies", 3}}},
    {"update of an absent document faults",
     std::nullopt,
     WriteMode::Update,
     {{"TotalCoin", "1"}},
     std::nullopt},
};

TEST_F(DocumentStoreTest, WriteKindsFollowTheirRules) {
  int n = 0;
  for (const auto& c : kWriteCases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own document, case0, case1 and so on, so no row depends on what an earlier
    // one left behind.
    std::string id = "case" + std::to_string(n++);
    if (c.before) {
      ASSERT_TRUE(WriteNow(id, *c.before, WriteMode::Set).IsSucceeded());
    }
    auto result = WriteNow(id, c.patch, c.mode);
    auto snapshot = ReadNow("PlayerId", id);
    if (c.after) {
      EXPECT_TRUE(result.IsSucceeded()) << result.Error();
      ASSERT_TRUE(snapshot.Exists());
      EXPECT_EQ(snapshot.ToFieldMap(), *c.after);
    } else {
      EXPECT_TRUE(result.IsCompleted());
      EXPECT_TRUE(result.IsFaulted());
      EXPECT_NE(result.Error().find("no document"), std::string::npos) << result.Error();
      // For the update of an absent document this checks that the failed write did not create it.
      EXPECT_EQ(snapshot.Exists(), c.before.has_value());
    }
  }
}

TEST_F(DocumentStoreTest, OddIdsAreDataAndRoundTrip) {
  const std::string ids[] = {"Mary Ann_0A1B2C", "O'Brien\"; DROP TABLE documents; --_X",
                             "a/b/c",           "under_score__twice_",
                             "Zoë 李_9",        "%_*?"};
  // All ids are written before any is read. If two of them were mapped to one document, the later
  // write would replace the UserId of the earlier, and the second loop would notice.
  for (const auto& id : ids) {
    ASSERT_TRUE(WriteNow(id, {{"UserId", id}}, WriteMode::MergeAll).IsSucceeded()) << id;
  }
  for (const auto& id : ids) {
    auto snapshot = ReadNow("PlayerId", id);
    ASSERT_TRUE(snapshot.Exists()) << id;
    EXPECT_EQ(snapshot.Id(), id);
    EXPECT_EQ(snapshot.ToFieldMap().at("UserId").AsString(), id);
  }
  // A LIKE-style id must not match its neighbours.
  EXPECT_FALSE(ReadNow("PlayerId", "%").Exists());
  // Deleting one odd id must remove that document alone, so another one is read afterwards to show
  // that it is still there.
  auto del = store.Delete("PlayerId", "a/b/c");
  store.WaitIdle();
  EXPECT_TRUE(del.IsSucceeded());
  EXPECT_FALSE(ReadNow("PlayerId", "a/b/c").Exists());
  EXPECT_TRUE(ReadNow("PlayerId", "under_score__twice_").Exists());
}

TEST_F(DocumentStoreTest, EmptyIdFaultsInsteadOfWriting) {
  auto r = store.Write("PlayerId", "", {{"a", 1}}, WriteMode::MergeAll);
  // The empty id is reported through the result like any other failure, so the test waits for
  // completion instead of expecting an error from the call.
  ASSERT_TRUE(PumpUntil(store, queue, [&] { return r.IsCompleted(); }));
  EXPECT_TRUE(r.IsFaulted());
}

TEST_F(DocumentStoreTest, ContinuationsRunOnTheThreadsTheyPromise) {
  const auto mainThread = std::this_thread::get_id();
  std::thread::id mainContinuationThread;
  bool mainDone = false;

  auto read = store.Read("Catalog", "Items");
  read.ContinueWithOnMainThread([&](const PendingResult<DocumentSnapshot>& r) {
    mainContinuationThread = std::this_thread::get_id();
    mainDone = r.IsCompleted();
  });
  // After this the read has finished, but its callback is only waiting in the queue. It runs
  // inside RunPending, on the thread that calls it, which is why mainDone changes between the two
  // checks.
  store.WaitIdle();
  EXPECT_FALSE(mainDone) << "a main-thread continuation waits for the queue";
  queue.RunPending();
  EXPECT_TRUE(mainDone);
  EXPECT_EQ(mainContinuationThread, mainThread);

  // On a result that has already finished, a plain continuation runs at once on the caller.
  std::thread::id lateThread;
  // The lambda refers to a local variable, and that is fine here because the call runs it before
  // returning. The check right after needs no waiting.
  read.ContinueWith([&](const auto&) { lateThread = std::this_thread::get_id(); });
  EXPECT_EQ(lateThread, mainThread);
}

TEST(PendingResultThreads, APlainContinuationRunsOnTheThreadThatFinishesTheWork) {
  // The store's own workers finish too quickly to be sure a continuation is attached first, so
  // the finishing thread here is one the test owns.
  engine::MainThreadQueue queue;
  PendingResult<int> result(&queue);
  std::thread::id plainThread, mainContinuationThread;
  // Both continuations are attached before the worker thread starts, so neither can find the
  // result already finished and run at once on this thread.
  result.ContinueWith([&](const PendingResult<int>&) { plainThread = std::this_thread::get_id(); });
  result.ContinueWithOnMainThread(
      [&](const PendingResult<int>&) { mainContinuationThread = std::this_thread::get_id(); });
  std::thread::id workerThread;
  std::thread worker([&] {
    workerThread = std::this_thread::get_id();
    result.Succeed(5);
  });
  // Joining also makes the thread ids written by the worker visible here, so they need no lock.
  worker.join();
  EXPECT_EQ(plainThread, workerThread);
  // A default thread id stands for no thread, so this shows that the main-thread continuation has
  // not run yet, although the result is finished.
  EXPECT_EQ(mainContinuationThread, std::thread::id{});
  queue.RunPending();
  EXPECT_EQ(mainContinuationThread, std::this_thread::get_id());
  EXPECT_EQ(result.Value(), 5);
}

TEST_F(DocumentStoreTest, CallsOnOneDocumentKeepTheirOrder) {
  // The 50 writes are issued without waiting in between, and the read comes last. It must see
  // "49", the last value written: a write that overtook another, or a read that overtook a write,
  // could leave a smaller number.
  std::vector<PendingResult<void>> writes;
  for (int i = 0; i < 50; ++i) {
    writes.push_back(
        store.Write("PlayerId", "p", {{"TotalCoin", std::to_string(i)}}, WriteMode::MergeAll));
  }
  auto read = store.Read("PlayerId", "p");
  ASSERT_TRUE(PumpUntil(store, queue, [&] { return read.IsCompleted(); }));
  EXPECT_EQ(read.Value().ToFieldMap().at("TotalCoin").AsString(), "49");
}

TEST_F(DocumentStoreTest, DataSurvivesReopeningTheFile) {
  // The values cover what a text format can easily lose: 2^40 does not fit in 32 bits, 0.5 must
  // stay a double, null must stay a present field, and the list mixes a number with a string.
  ASSERT_TRUE(WriteNow("p",
                       {{"Trophies", std::int64_t{1} << 40},
                        {"ratio", 0.5},
                        {"n", nullptr},
                        {"list", Value(ValueList{1, "two"})}},
                       WriteMode::Set)
                  .IsSucceeded());
  engine::MainThreadQueue otherQueue;
  // The fixture's own store is still open on this file, so the second one also shows that a
  // finished write is visible to another store without closing the first.
  EmbeddedDocumentStore reopened(dir.File("store.sqlite"), otherQueue);
  auto r = reopened.Read("PlayerId", "p");
  reopened.WaitIdle();
  auto fields = r.Value().ToFieldMap();
  EXPECT_EQ(fields.at("Trophies"), Value(std::int64_t{1} << 40));
  EXPECT_TRUE(fields.at("ratio").IsDouble());
  EXPECT_TRUE(fields.at("n").IsNull());
  EXPECT_EQ(fields.at("list"), Value(ValueList{1, "two"}));
}

TEST(DocumentStoreOpen, AnUnopenableFileFaultsEveryCall) {
  engine::MainThreadQueue queue;
  // Construction itself does not report the failure. It reaches the game as a faulted result with
  // a message, on a call made later.
  EmbeddedDocumentStore store("/nonexistent-dir/for/sure/store.sqlite", queue);
  auto r = store.Read("Catalog", "Items");
  store.WaitIdle();
  EXPECT_TRUE(r.IsFaulted());
  EXPECT_FALSE(r.Error().empty());
}

TEST(PendingResultTest, CompletedIsTrueAfterAFaultAndOnlyTheFirstFinishCounts) {
  engine::MainThreadQueue queue;
  PendingResult<void> r(&queue);
  EXPECT_FALSE(r.IsCompleted());
  // The checks inside the callback prove nothing unless it runs, so the count confirms that it
  // ran, and ran only once.
  int calls = 0;
  r.ContinueWithOnMainThread([&](const PendingResult<void>& done) {
    ++calls;
    EXPECT_TRUE(done.IsCompleted());
    EXPECT_TRUE(done.IsFaulted());
    EXPECT_EQ(done.Error(), "offline");
  });
  // The return value tells whether this call finished the result. Fault comes first and gets true;
  // Succeed comes too late, gets false and changes neither the state nor the error that the
  // callback sees.
  EXPECT_TRUE(r.Fault("offline"));
  EXPECT_FALSE(r.Succeed());
  queue.RunPending();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(r.IsCompleted());
  // A fault counts as completed but not as cancelled, so code that checks only for cancellation
  // would miss it.
  EXPECT_FALSE(r.IsCancelled());
}

}  // namespace
}  // namespace ringshot::services
