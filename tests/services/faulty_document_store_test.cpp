// The fault decorator of the document store: each planned fault takes exactly the next call.
#include <gtest/gtest.h>

#include "services/embedded_document_store.h"
#include "services/faulty_document_store.h"
#include "tests/support/service_pump.h"

namespace ringshot::services {
namespace {
using testing::Drain;

// Members are built in declaration order: the queue goes to both stores, and the embedded store
// goes to the decorator under test.
class FaultyDocumentStoreTest : public ::testing::Test {
 protected:
  engine::MainThreadQueue queue;
  std::shared_ptr<EmbeddedDocumentStore> embedded =
      std::make_shared<EmbeddedDocumentStore>(":memory:", queue);
  FaultyDocumentStore store{embedded, queue};

  // Reads from the embedded store itself, so the check neither uses up a planned fault nor gets
  // held. WaitIdle() must come before Value(), because the read finishes in the background.
  bool Exists(const std::string& id) {
    auto r = embedded->Read("PlayerId", id);
    embedded->WaitIdle();
    return r.Value().Exists();
  }
};

TEST_F(FaultyDocumentStoreTest, FailAndCancelEndTheNextCallOnlyWithoutWriting) {
  // Plans are taken in the order they are made: the failure goes to "a", the cancellation to "b",
  // and "c" runs normally.
  store.FailNext("network down");
  store.CancelNext();
  auto failed = store.Write("PlayerId", "a", {{"x", 1}}, WriteMode::MergeAll);
  auto cancelled = store.Write("PlayerId", "b", {{"x", 1}}, WriteMode::MergeAll);
  auto normal = store.Write("PlayerId", "c", {{"x", 1}}, WriteMode::MergeAll);
  std::string seen;
  // A failed result also counts as completed, so one run of this callback appends both parts.
  failed.ContinueWithOnMainThread([&](const PendingResult<void>& r) {
    if (r.IsFaulted()) seen += "faulted:" + r.Error();
    if (r.IsCompleted()) seen += ";completed";
  });
  Drain(store, queue);

  EXPECT_EQ(seen, "faulted:network down;completed");
  EXPECT_TRUE(cancelled.IsCancelled());
  EXPECT_TRUE(cancelled.IsCompleted());
  EXPECT_FALSE(cancelled.IsFaulted());
  EXPECT_TRUE(normal.IsSucceeded());
  EXPECT_FALSE(Exists("a"));
  EXPECT_FALSE(Exists("b"));
  EXPECT_TRUE(Exists("c"));
}

TEST_F(FaultyDocumentStoreTest, AHungCallStartsOnlyWhenReleased) {
  store.HangNext();
  auto hung = store.Write("PlayerId", "a", {{"x", 1}}, WriteMode::MergeAll);
  // Drain returns although the hung call is still open; a held call does not count as work to wait
  // for.
  Drain(store, queue);
  EXPECT_FALSE(hung.IsCompleted());
  EXPECT_FALSE(Exists("a"));
  EXPECT_EQ(store.Held(), 1u);

  EXPECT_EQ(store.Release(), 1u);
  // Release() only lets the write start, so a second Drain is needed before its result and its
  // document can be checked.
  Drain(store, queue);
  EXPECT_TRUE(hung.IsSucceeded());
  EXPECT_TRUE(Exists("a"));
  EXPECT_EQ(store.Held(), 0u);
}

TEST_F(FaultyDocumentStoreTest, ALateAnswerArrivesAfterTheWriteHasHappened) {
  store.AnswerLateNext();
  auto late = store.Write("PlayerId", "a", {{"x", 1}}, WriteMode::MergeAll);
  int continuations = 0;
  late.ContinueWithOnMainThread([&](const auto&) { ++continuations; });
  Drain(store, queue);
  EXPECT_TRUE(Exists("a")) << "the write itself is not held";
  // The document is already stored, but the caller can't know it yet: only the answer is held.
  EXPECT_FALSE(late.IsCompleted());
  EXPECT_EQ(continuations, 0);

  store.Release();
  Drain(store, queue);
  EXPECT_TRUE(late.IsSucceeded());
  EXPECT_EQ(continuations, 1);
}

TEST_F(FaultyDocumentStoreTest, ALateReadCarriesItsSnapshot) {
  ASSERT_TRUE([&] {
    auto w = embedded->Write("Catalog", "Items", {{"Balls", Value(FieldMap{})}}, WriteMode::Set);
    embedded->WaitIdle();
    return w.IsSucceeded();
  }());
  store.AnswerLateNext();
  auto read = store.Read("Catalog", "Items");
  Drain(store, queue);
  store.Release();
  // No Drain is needed here. The read itself finished before Release(), which only had to hand
  // over the held snapshot.
  EXPECT_TRUE(read.IsSucceeded());
  EXPECT_TRUE(read.Value().Exists());
  EXPECT_TRUE(read.Value().ToFieldMap().at("Balls").IsMap());
}

}  // namespace
}  // namespace ringshot::services
