// The offline journal: kept across launches, bounded (the newest stay), and set aside when it
// cannot be read.
#include <gtest/gtest.h>

#include <fstream>

#include "services/offline_journal.h"
#include "tests/support/temp_dir.h"

namespace ringshot::services {
namespace {

// Takes an OfflineJournal through appending, reopening, rebinding, overflowing and starting on a
// damaged file, with a temporary directory for each test. Pending returns operations oldest first
// with the kind, body and id they were appended with, while document copies and named values are
// kept beside them and looked up by key. A new launch is acted out by letting one journal go out
// of scope before another opens the same file.
TEST(OfflineJournal, KeepsItsOperationsCopiesAndAnswersAcrossLaunches) {
  testing::TempDir dir("journal");
  const auto file = dir.Path() / OfflineJournal::kFileName;
  std::string firstId;
  {
    OfflineJournal j(file);
    EXPECT_EQ(j.OpenNotice(), "");
    firstId = j.Append("record", {{"n", 1}}).id;
    j.Append("statistics", {{"n", 2}});
    j.SetCopy("PlayerId", "A_1", FieldMap{{"TotalCoin", "5"}});
    j.SetCopy("PlayerId", "gone_1", std::nullopt);
    j.SetValue("player", "1");
  }
  OfflineJournal j(file);
  auto ops = j.Pending();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].id, firstId);
  EXPECT_EQ(ops[0].body["n"], 1);
  EXPECT_EQ(ops[1].kind, "statistics");
  EXPECT_NE(ops[0].id, ops[1].id);
  EXPECT_EQ((*j.Copy("PlayerId", "A_1"))->at("TotalCoin").AsString(), "5");
  // Copy answers on two levels: the outer optional says whether anything is kept for the id, the
  // inner one whether the document existed. "gone_1" has the outer only, "never" has neither.
  ASSERT_TRUE(j.Copy("PlayerId", "gone_1").has_value());
  EXPECT_FALSE(j.Copy("PlayerId", "gone_1")->has_value()) << "a copy of an absent document";
  EXPECT_FALSE(j.Copy("PlayerId", "never").has_value());
  EXPECT_EQ(j.Value("player"), "1");
  // Removal goes by seq, not by id, and the next oldest operation becomes the front.
  j.Remove(ops[0].seq);
  EXPECT_EQ(j.Front()->id, ops[1].id);
}

// A guest's documents move from the id it had here to the server's: in the operations and the
// copies, and nothing else (another player whose id only ends alike, another collection, the
// operations' own ids and order).
TEST(OfflineJournal, RebindingAPlayerMovesOnlyItsDocuments) {
  testing::TempDir dir("journal-rebind");
  OfflineJournal j(dir.Path() / OfflineJournal::kFileName);
  const auto first =
      j.Append("record", {{"collection", "PlayerId"}, {"id", "Guest1_local-7"}, {"op", {}}});
  // This body names no collection or id, so rebinding has to pass over operations that belong to
  // no document.
  j.Append("statistics", {{"statistics", nlohmann::json::array()}});
  j.Append("write", {{"collection", "PlayerId"}, {"id", "Guest1_xlocal-7"}, {"fields", {}}});
  j.Append("write", {{"collection", "Other"}, {"id", "Guest1_local-7"}, {"fields", {}}});
  j.SetCopy("PlayerId", "Guest1_local-7", FieldMap{{"TotalCoin", "120"}});
  j.SetCopy("PlayerId", "Guest2_xlocal-7", std::nullopt);

  // The part before the underscore survives: Guest1_local-7 becomes Guest1_4F2A, and its copy is
  // then found under the new id only.
  j.RebindPlayer("local-7", "4F2A");
  auto ops = j.Pending();
  ASSERT_EQ(ops.size(), 4u);
  EXPECT_EQ(ops[0].id, first.id);
  EXPECT_EQ(ops[0].body["id"], "Guest1_4F2A");
  EXPECT_EQ(ops[1].kind, "statistics");
  EXPECT_EQ(ops[2].body["id"], "Guest1_xlocal-7");
  EXPECT_EQ(ops[3].body["id"], "Guest1_local-7");
  EXPECT_FALSE(j.Copy("PlayerId", "Guest1_local-7").has_value());
  EXPECT_EQ((*j.Copy("PlayerId", "Guest1_4F2A"))->at("TotalCoin").AsString(), "120");
  EXPECT_TRUE(j.Copy("PlayerId", "Guest2_xlocal-7").has_value());
}

TEST(OfflineJournal, PastItsBoundItKeepsTheNewest) {
  testing::TempDir dir("journal-bound");
  {
    // The byte bound is far out of reach, so the count of 5 acts alone: of eight operations 1 to 3
    // are dropped and 4 to 8 stay.
    OfflineJournal j(dir.Path() / "count.sqlite", 5, 1 << 20);
    for (int i = 1; i <= 8; ++i) j.Append("record", {{"n", i}});
    auto ops = j.Pending();
    ASSERT_EQ(ops.size(), 5u);
    EXPECT_EQ(ops.front().body["n"], 4);
    EXPECT_EQ(ops.back().body["n"], 8);
    EXPECT_EQ(j.Dropped(), 3u);
  }
  // Here the bytes decide, as four operations never come near 100. Each new one pushes out the one
  // before it, leaving the fourth.
  OfflineJournal j(dir.Path() / "bytes.sqlite", 100, 2000);
  const std::string kb(1000, 'x');
  for (int i = 1; i <= 4; ++i) j.Append("record", {{"n", i}, {"pad", kb}});
  auto ops = j.Pending();
  ASSERT_EQ(ops.size(), 1u) << "two of ~1 KB pass 2000 bytes";
  EXPECT_EQ(ops.front().body["n"], 4);
}

TEST(OfflineJournal, AFileThatCannotBeReadIsSetAsideAndANewOneBegins) {
  testing::TempDir dir("journal-corrupt");
  const auto file = dir.Path() / OfflineJournal::kFileName;
  {
    std::ofstream bad(file, std::ios::binary);
    // Begins like a database header and goes on with filler, so the file is there but cannot be
    // read as a database.
    bad << "SQLite format 3" << std::string(4096, '\x01');
  }
  OfflineJournal j(file);
  EXPECT_NE(j.OpenNotice().find("set aside"), std::string::npos) << j.OpenNotice();
  j.Append("record", {{"n", 1}});
  EXPECT_EQ(j.Size(), 1u);
  // Counts names that start with the prefix, whatever follows it; each comparison adds 0 or 1.
  int aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
    aside += e.path().filename().string().rfind("journal.sqlite.corrupt-", 0) == 0;
  EXPECT_EQ(aside, 1);
}

}  // namespace
}  // namespace ringshot::services
