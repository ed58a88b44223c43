// A record change said as what it means, and applied to whatever the record has become.
#include <gtest/gtest.h>

#include "backend/record_ops.h"
#include "backend/value_json.h"

namespace ringshot::services {
namespace {

// Parses a record written as JSON. A literal that does not parse fails the test with the parser's
// reason, but the helper still returns, with an empty map, because a function that returns a value
// cannot use ASSERT.
FieldMap Rec(const std::string& json) {
  std::string why;
  auto f = FieldMapFromJsonText(json, &why);
  EXPECT_TRUE(f) << why;
  return f.value_or(FieldMap{});
}

TEST(RecordOps, AWriteBecomesWhatItMeansAgainstTheRecordSeen) {
  // The balance seen here is the text "120" and the best is the number 7. Every case below is
  // worked out against this one record.
  const FieldMap seen =
      Rec(R"({"TotalCoin":"120","Trophies":7,"Purchase":{"Balls":{"Balls01":{"currency":"CN"}}}})");
  struct Case {
    const char* what;
    FieldMap fields;
    WriteMode mode;
    const char* op;  // the operation's JSON
  };
  // Coins are said as the difference from the balance seen: 150 against 120 gives 30, 70 against
  // 120 gives -50, and 120 against 120 leaves no coins entry at all. The best is said as its own
  // value, 9, not as the rise from 7. A ball comes out of the nested Purchase/Balls maps as a
  // grant under its own name.
  const Case cases[] = {
      {"a credit", {{"TotalCoin", "150"}}, WriteMode::Update, R"({"coins":30})"},
      {"a purchase: charge and ball in one write",
       {{"TotalCoin", "70"},
        {"Purchase", FieldMap{{"Balls", FieldMap{{"Balls03", FieldMap{{"currency", "CS"}}}}}}}},
       WriteMode::MergeAll,
       R"({"coins":-50,"grant":{"Balls03":{"currency":"CS"}}})"},
      {"a best with the balance unchanged",
       {{"Trophies", 9}, {"TotalCoin", "120"}},
       WriteMode::MergeAll,
       R"({"best":9})"},
      {"other fields are merged",
       {{"Time", "01:10"}},
       WriteMode::MergeAll,
       R"({"merge":{"Time":"01:10"}})"},
      {"a balance that is no number is merged as it is",
       {{"TotalCoin", "lots"}},
       WriteMode::Update,
       R"({"merge":{"TotalCoin":"lots"}})"},
  };
  for (const Case& c : cases) {
    auto op = RecordOpOf(seen, c.fields, c.mode);
    ASSERT_TRUE(op) << c.what;
    // Comparing parsed JSON rather than text keeps the order of keys and the spacing out of the
    // test. It also fails if the operation carries an entry the case does not list.
    EXPECT_EQ(op->ToJson(), nlohmann::json::parse(c.op)) << c.what;
    std::string why;
    // The operation must survive being written out and read back. What comes back is compared
    // through its JSON form.
    auto back = RecordOp::FromJson(op->ToJson(), &why);
    ASSERT_TRUE(back) << why;
    EXPECT_EQ(back->ToJson(), op->ToJson()) << c.what;
  }
  EXPECT_FALSE(RecordOpOf(seen, {{"TotalCoin", "1"}}, WriteMode::Set))
      << "a whole replacement is no record change";
  EXPECT_FALSE(RecordOpOf(std::nullopt, {{"TotalCoin", "1"}}, WriteMode::Update))
      << "an update of nothing";
  // MergeAll with no record seen becomes a create, where the Update just above gives no operation
  // at all.
  auto create =
      RecordOpOf(std::nullopt, {{"TotalCoin", "100"}, {"Trophies", 0}}, WriteMode::MergeAll);
  ASSERT_TRUE(create && create->create);
}

TEST(RecordOps, ApplyingMergesWithWhatTheRecordHasBecome) {
  struct Case {
    const char* what;
    const char* record;  // "" for an absent record
    const char* op;
    const char* after;  // "" when refused
  };
  // The edges are worked in numbers. A balance of 100 less 100 leaves 0 and is covered, while 140
  // less 150 would go below zero, so the ball is withheld along with the charge. 2147483600 plus
  // 100 is 2147483700, past the 32-bit limit of 2147483647, and is refused. A best of 12 leaves 30
  // alone but raises the text "8", which is then stored as a number. A create fills in just the
  // fields the record lacks.
  const Case cases[] = {
      {"a credit adds to the balance as it is now", R"({"TotalCoin":"300"})", R"({"coins":40})",
       R"({"TotalCoin":"340"})"},
      {"a purchase covered",
       R"({"TotalCoin":"100","Purchase":{"Balls":{"Balls06":{"currency":"CS"}}}})",
       R"({"coins":-100,"grant":{"Balls09":{"currency":"CS"}}})",
       R"({"TotalCoin":"0","Purchase":{"Balls":{"Balls06":{"currency":"CS"},"Balls09":{"currency":"CS"}}}})"},
      {"a purchase not covered is refused whole", R"({"TotalCoin":"140"})",
       R"({"coins":-150,"grant":{"Balls05":{}}})", ""},
      {"a ball bought on another device meanwhile is not paid for again",
       R"({"TotalCoin":"100","Purchase":{"Balls":{"Balls03":{"currency":"CS"}}}})",
       R"({"coins":-50,"grant":{"Balls03":{"currency":"CS"}}})", ""},
      {"a free grant of an owned ball changes nothing but is no refusal",
       R"({"TotalCoin":"5","Purchase":{"Balls":{"Balls03":{"currency":"CS"}}}})",
       R"({"grant":{"Balls03":{"currency":"CS"}}})",
       R"({"TotalCoin":"5","Purchase":{"Balls":{"Balls03":{"currency":"CS"}}}})"},
      {"the best is the higher one", R"({"Trophies":30})", R"({"best":12})", R"({"Trophies":30})"},
      {"a higher best raises it", R"({"Trophies":"8"})", R"({"best":12})", R"({"Trophies":12})"},
      {"a new record's fields do not overwrite another device's",
       R"({"TotalCoin":"500","Trophies":3})",
       R"({"create":{"TotalCoin":"100","Trophies":0,"UserId":"u"}})",
       R"({"TotalCoin":"500","Trophies":3,"UserId":"u"})"},
      {"a new record where there is none", "", R"({"create":{"TotalCoin":"100"}})",
       R"({"TotalCoin":"100"})"},
      {"coins on no record", "", R"({"coins":5})", ""},
      {"coins on a balance that is no number", R"({"TotalCoin":"x"})", R"({"coins":5})", ""},
      {"past the 32-bit balance", R"({"TotalCoin":"2147483600"})", R"({"coins":100})", ""},
  };
  for (const Case& c : cases) {
    std::optional<FieldMap> record;
    // An empty string leaves the optional unset, so an absent record stays distinct from one with
    // no fields.
    if (*c.record) record = Rec(c.record);
    // ApplyRecordOp changes the record in place, so a copy is kept to compare a refused one with.
    const std::optional<FieldMap> before = record;
    std::string why;
    auto op = RecordOp::FromJson(nlohmann::json::parse(c.op), &why);
    ASSERT_TRUE(op) << c.what << ": " << why;
    // The answer is the reason for a refusal, and an empty string means the operation was applied.
    std::string refused = ApplyRecordOp(record, *op);
    if (*c.after) {
      EXPECT_EQ(refused, "") << c.what;
      ASSERT_TRUE(record) << c.what;
      EXPECT_EQ(ToJson(*record), nlohmann::json::parse(c.after)) << c.what;
    } else {
      EXPECT_NE(refused, "") << c.what;
      // A refusal must not bring a record into being either, so presence is compared before the
      // contents.
      EXPECT_EQ(record.has_value(), before.has_value()) << c.what;
      if (record) {
        EXPECT_EQ(ToJson(*record), ToJson(*before)) << c.what << ": a refusal changes nothing";
      }
    }
  }
  std::string why;
  // The parser is strict about shape: coins must be a number even though the balance may be stored
  // as text, an unknown entry is refused rather than skipped, and each granted ball needs an
  // object, not a bare 5.
  EXPECT_FALSE(RecordOp::FromJson(nlohmann::json::parse(R"({"coins":"5"})"), &why));
  EXPECT_FALSE(RecordOp::FromJson(nlohmann::json::parse(R"({"steal":1})"), &why));
  EXPECT_FALSE(RecordOp::FromJson(nlohmann::json::parse(R"({"grant":{"Balls01":5}})"), &why));
}

}  // namespace
}  // namespace ringshot::services
