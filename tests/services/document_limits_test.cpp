// What a document may hold: nesting depth, size and field count are bounded with a clear error
// and nothing written, duplicate keys are refused, and an over-deep document already on disk
// fails its reads instead of crashing the reader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services_cli.h"
#include "backend/sqlite/sqlite_document_engine.h"
#include "backend/value_json.h"
#include "services/embedded_document_store.h"
#include "tests/support/service_pump.h"
#include "tests/support/services_cli_run.h"

namespace ringshot::services {
namespace {
using namespace ::ringshot::backend;
using testing::TempDir;

// `depth` levels of objects: {"a":{"a":...1...}}.
std::string NestedObjects(std::size_t depth) {
  // A depth of 2 gives {"a":{"a":1}}. The text is built in a loop, so that 25000 levels need no
  // recursion in the test itself.
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text.append(depth, '}');
  return text;
}

// The document plus `depth - 1` levels of lists: {"a":[[...1...]]}.
std::string NestedLists(std::size_t depth) {
  // The outer object counts as the first level, so a depth of 3 gives {"a":[[1]]}. The depth must
  // be at least 1, because depth - 1 is unsigned and would wrap at zero.
  return "{\"a\":" + std::string(depth - 1, '[') + "1" + std::string(depth - 1, ']') + "}";
}

// This builds the map directly, without parsing text. For a depth of 3 the loop wraps the 1 twice
// and the return adds the third map, giving {"a":{"a":{"a":1}}}.
FieldMap NestedFields(std::size_t depth) {
  Value v(1);
  for (std::size_t i = 1; i < depth; ++i) v = Value(FieldMap{{"a", std::move(v)}});
  return FieldMap{{"a", std::move(v)}};
}

TEST(DocumentJson, TextIsRefusedPastTheRulesWithAClearReason) {
  // The inputs follow the default limit, but the expected messages spell out 32, so changing the
  // default means changing those rows too.
  const std::size_t deepest = DocumentLimits{}.maxDepth;
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // nullptr: parses
  };
  // Keys need to be unique only within their own object, which is why "x" may appear in both "a"
  // and "b". The integer 18446744073709551615 is 2^64 - 1: it fits an unsigned 64-bit number but
  // not a signed one, and it is refused rather than rounded or wrapped.
  const Case cases[] = {
      {"objects at the depth bound", NestedObjects(deepest), nullptr},
      {"objects one past it", NestedObjects(deepest + 1), "nesting is deeper than 32 levels"},
      {"lists one past it", NestedLists(deepest + 1), "nesting is deeper than 32 levels"},
      {"objects 25k deep", NestedObjects(25000), "nesting is deeper"},
      {"lists 25k deep", NestedLists(25000), "nesting is deeper"},
      {"a key twice", R"({"TotalCoin":"5","TotalCoin":"9"})", "duplicate key \"TotalCoin\""},
      {"a key twice in a nested map", R"({"Purchase":{"Balls":{"B1":{},"B1":{}}}})",
       "duplicate key \"B1\""},
      {"one key in two maps", R"({"a":{"x":1},"b":{"x":1}})", nullptr},
      {"broken text", R"({"a":)", "not valid JSON"},
      {"not an object", "[1,2]", "expected a JSON object"},
      {"an integer past 64 bits", R"({"a":18446744073709551615})", "out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    auto fields = FieldMapFromJsonText(c.text, &why);
    if (!c.error) {
      EXPECT_TRUE(fields.has_value()) << why;
    } else {
      EXPECT_FALSE(fields.has_value());
      // Only part of the message is matched, so the parser may add details such as a position
      // around it.
      EXPECT_NE(why.find(c.error), std::string::npos) << why;
    }
  }
}

TEST(DocumentJson, FieldsAreCountedAtEveryLevel) {
  DocumentLimits limits;
  limits.maxFields = 4;
  std::string why;
  // Here a, m, b and c make exactly 4, which is allowed. In the next call the list item 3 counts
  // as well and brings the total to 5, so lists cannot be used to get round the bound.
  EXPECT_TRUE(FieldMapFromJsonText(R"({"a":1,"m":{"b":2,"c":3}})", &why, limits)) << why;
  EXPECT_FALSE(FieldMapFromJsonText(R"({"a":1,"m":{"b":2,"c":[3]}})", &why, limits));
  EXPECT_NE(why.find("more than 4 fields"), std::string::npos) << why;
}

// A store with small configured limits, holding one document the failed writes must not touch.
class DocumentLimitsTest : public ::testing::Test {
 protected:
  static DocumentEngineSettings Small() {
    DocumentEngineSettings settings;
    // The stored document already sits at this depth: the document, Purchase and Balls01 make 3
    // levels, so one more map inside Balls01 is too many.
    settings.limits.maxDepth = 3;
    settings.limits.maxBytes = 120;
    settings.limits.maxFields = 6;
    return settings;
  }
  // The directory is declared before the engine, so it exists when the engine opens its file and
  // is removed only after the engine has closed it.
  TempDir dir;
  SqliteDocumentEngine engine{dir.File("store.sqlite"), Small()};
  const FieldMap original{{"TotalCoin", "5"},
                          {"Purchase", Value(FieldMap{{"Balls01", Value(FieldMap{})}})}};

  void SetUp() override {
    ASSERT_TRUE(engine.Write("PlayerId", "p", original, WriteMode::Set).Ok());
  }
};

TEST_F(DocumentLimitsTest, AWritePastALimitFailsAndWritesNothing) {
  struct Case {
    const char* name;
    WriteMode mode;
    FieldMap patch;
    const char* error;
  };
  // The limits apply to the document that would result, not just to the patch. The 90-character
  // Time is about 101 bytes of JSON by itself, but with the original's 43 or so it passes 120.
  // Likewise the original counts 3 fields, so 4 more make 7, over the limit of 6.
  const Case cases[] = {
      {"set too deep", WriteMode::Set, NestedFields(4), "nesting is deeper than 3 levels"},
      {"merge making it too deep",
       WriteMode::MergeAll,
       {{"Purchase", Value(FieldMap{{"Balls01", Value(FieldMap{{"x", Value(FieldMap{})}})}})}},
       "nesting is deeper than 3 levels"},
      {"set too big",
       WriteMode::Set,
       {{"Name", std::string(120, 'x')}},
       "more than the limit of 120"},
      {"update making it too big",
       WriteMode::Update,
       {{"Time", std::string(90, 'x')}},
       "more than the limit of 120"},
      {"merge making too many fields",
       WriteMode::MergeAll,
       {{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}},
       "more than 6 fields"},
  };
  // All rows write to the same document. The read at the end of each proves it is unchanged, so
  // the next row starts from the same state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = engine.Write("PlayerId", "p", c.patch, c.mode);
    EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
    EXPECT_NE(out.error.find("PlayerId/p"), std::string::npos) << out.error;
    auto read = engine.Read("PlayerId", "p");
    ASSERT_TRUE(read.Ok()) << read.error;
    EXPECT_EQ(read.fields, original);
  }
  // Within the limits the same kinds of write go through.
  EXPECT_TRUE(engine.Write("PlayerId", "p", {{"a", 1}, {"b", 2}}, WriteMode::MergeAll).Ok());
}

TEST(DocumentLimitsSeed, ABatchWithOneOversizedDocumentWritesNone) {
  TempDir dir;
  SqliteDocumentEngine engine(dir.File("store.sqlite"), 1);
  // The oversized document, 2 MiB of text, comes second. The first one is valid and would stay
  // behind if the batch were written piece by piece.
  auto out =
      engine.WriteAll({{"Catalog", "Items", {{"a", 1}}, WriteMode::Set},
                       {"Catalog", "Big", {{"a", std::string(2 << 20, 'x')}}, WriteMode::Set}});
  EXPECT_NE(out.error.find("Catalog/Big"), std::string::npos) << out.error;
  auto read = engine.Read("Catalog", "Items");
  // An absent document is a successful read without fields, not an error.
  ASSERT_TRUE(read.Ok());
  EXPECT_FALSE(read.fields.has_value());
}

// A document nested far too deep that got onto disk some other way (an older build, a hand
// edit) is reported as damaged by every reader; a plain set still replaces it.
TEST(DocumentLimitsOnDisk, AnOverDeepStoredDocumentFailsItsReadsCleanly) {
  TempDir dir;
  const std::string path = dir.File("store.sqlite");
  {
    SqliteDocumentEngine engine(path, 1);
    ASSERT_TRUE(engine.Write("PlayerId", "deep", {{"x", 1}}, WriteMode::Set).Ok());
    SqliteDb raw(path);
    // The row is first made by the engine, then overwritten with plain SQL, because the engine
    // would refuse text this deep. The scope closes both connections before the file is opened
    // again.
    SqliteDb::Statement put(raw, "UPDATE documents SET fields = ?1 WHERE id = 'deep'");
    put.Bind(1, NestedObjects(25000));
    ASSERT_TRUE(put.Run()) << raw.LastError();
  }
  SqliteDocumentEngine engine(path, 1);
  auto read = engine.Read("PlayerId", "deep");
  EXPECT_NE(read.error.find("PlayerId/deep is damaged: nesting is deeper"), std::string::npos)
      << read.error;
  // A merge has to combine the patch with the stored fields, and these cannot be read, so it fails
  // instead of starting from an empty document.
  EXPECT_FALSE(engine.Write("PlayerId", "deep", {{"y", 1}}, WriteMode::MergeAll).Ok());

  engine::MainThreadQueue queue;
  EmbeddedDocumentStore store(path, queue);
  auto async = store.Read("PlayerId", "deep");
  store.WaitIdle();
  EXPECT_TRUE(async.IsFaulted());
  EXPECT_NE(async.Error().find("damaged"), std::string::npos) << async.Error();

  ASSERT_TRUE(engine.Write("PlayerId", "deep", {{"y", 1}}, WriteMode::Set).Ok());
  EXPECT_EQ(engine.Read("PlayerId", "deep").fields, (FieldMap{{"y", 1}}));
}

int RunCli(std::vector<std::string> args, const TempDir& dir, std::string* err = nullptr) {
  auto run = testing::RunServicesCliOn(dir.Path(), std::move(args));
  if (err) *err = run.err;
  return run.status;
}

TEST(DocumentLimitsCli, DeepOrDuplicatedJsonIsBadInputAndNothingIsWritten) {
  TempDir dir;
  std::string err;
  // Status 2 means bad input. The get at the end returns 1 on the same directory, which is how an
  // absent document is told apart.
  EXPECT_EQ(RunCli({"store", "set", "PlayerId", "p", NestedObjects(25000)}, dir, &err), 2);
  EXPECT_NE(err.find("nesting is deeper"), std::string::npos) << err;
  EXPECT_EQ(RunCli({"store", "set", "PlayerId", "p", R"({"a":1,"a":2})"}, dir, &err), 2);
  EXPECT_NE(err.find("duplicate key"), std::string::npos) << err;
  EXPECT_EQ(RunCli({"store", "get", "PlayerId", "p"}, dir), 1);
}

}  // namespace
}  // namespace ringshot::services
