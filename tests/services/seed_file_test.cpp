// The seed reader the game, the server and `ringshot store seed` share.
#include <gtest/gtest.h>

#include <fstream>

#include "backend/seed_file.h"
#include "backend/sqlite/sqlite_document_engine.h"
#include "tests/support/temp_dir.h"

namespace ringshot::services {
namespace {
using namespace ::ringshot::backend;

TEST(SeedFile, RefusesWhatCannotBeSeededAndSaysWhy) {
  // Each text is paired with a fragment its error must contain, so the message has to name the
  // place or the key at fault. Duplicate keys are tried at three depths: collection, document and
  // field. The last text nests 100000 arrays inside one field, and the reader must answer that
  // with an error naming C/d rather than run out of stack.
  const std::pair<std::string, std::string> cases[] = {
      {"{\"Catalog\": [", "not valid JSON"},
      {"[]", "must be a JSON object of collections"},
      {R"({"Catalog": 5})", "collection \"Catalog\" must be an object"},
      {R"({"Catalog": {"Items": 5}})", "Catalog/Items"},
      {R"({"Catalog": {"Items": {"Price": 0, "Price": 50}}})", "duplicate key \"Price\""},
      {R"({"Catalog": {"Items": {}, "Items": {}}})", "duplicate key \"Items\""},
      {R"({"A": {}, "A": {}})", "duplicate key \"A\""},
      {R"({"": {"x": {}}})", "collection name must not be empty"},
      {"{\"C\": {\"d\": {\"f\": " + std::string(100000, '[') + std::string(100000, ']') + "}}}",
       "C/d"},
  };
  for (const auto& [text, says] : cases) {
    // Declared inside the loop, so a message left by an earlier text cannot satisfy a later one.
    std::string error;
    EXPECT_FALSE(ParseSeed(text, &error)) << text.substr(0, 80);
    EXPECT_NE(error.find(says), std::string::npos) << error;
  }
}

TEST(SeedFile, KeepsLinksAsWrittenInCollectionAndIdOrder) {
  std::string error;
  // OurGame is written first but must come back second. The result is a flat list with one entry
  // for each document, ordered by collection and then id, whatever the order in the file.
  auto seed = ParseSeed(R"({"OurGame": {"Games": {"G": {"Image": "file://./promo/g.mkv"}}},
                            "Catalog": {"Items": {"Price": 3}}})",
                        &error);
  ASSERT_TRUE(seed) << error;
  ASSERT_EQ(seed->size(), 2u);
  EXPECT_EQ((*seed)[0].id, "Items");
  EXPECT_EQ((*seed)[1].collection, "OurGame");
  EXPECT_EQ((*seed)[1].fields.at("G").AsMap().at("Image").ToText(), "file://./promo/g.mkv");
}

TEST(SeedFile, AMissingFileIsToldApartFromABadOne) {
  testing::TempDir dir;
  std::string error;
  bool missing = false;
  EXPECT_FALSE(ReadSeedFile(dir.Path() / "none.json", &error, &missing));
  EXPECT_TRUE(missing);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(dir.Path() / "bad.json") << "{";
  EXPECT_FALSE(ReadSeedFile(dir.Path() / "bad.json", &error, &missing));
  // The flag is still true from the call before, so the reader has to clear it itself for a file
  // that exists but does not parse.
  EXPECT_FALSE(missing);
  // Searching backwards from position 0 can match just at the start, so this asks that the message
  // begin with the file's path.
  EXPECT_EQ(error.rfind((dir.Path() / "bad.json").string() + ": ", 0), 0u) << error;
}

TEST(SeedFile, WritesOnlyTheDocumentsTheStoreLacks) {
  testing::TempDir dir;
  SqliteDocumentEngine engine(dir.File("store.sqlite"), 1);
  FieldMap mine;
  // A price of 7 differs from the seed's 0, so an overwrite would show.
  mine["Price"] = Value(std::int64_t{7});
  ASSERT_TRUE(engine.Write("Catalog", "Items", mine, WriteMode::Set).Ok());
  std::string error;
  auto seed = ParseSeed(R"({"Catalog": {"Items": {"Price": 0}, "More": {"Price": 1}}})", &error);
  ASSERT_TRUE(seed) << error;
  EXPECT_EQ(WriteMissingSeed(engine, *seed, &error), std::optional<std::size_t>(1)) << error;
  EXPECT_EQ(engine.Read("Catalog", "Items").fields->at("Price").AsInt(), 7);
  EXPECT_EQ(engine.Read("Catalog", "More").fields->at("Price").AsInt(), 1);
  // A second run writes nothing and answers 0, which is a success. An empty optional would not
  // compare equal to it.
  EXPECT_EQ(WriteMissingSeed(engine, *seed, &error), std::optional<std::size_t>(0)) << error;
}

}  // namespace
}  // namespace ringshot::services
