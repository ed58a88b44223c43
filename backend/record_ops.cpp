/*
 * Turns a write to a player's record into an operation, and applies that operation to a record
 * that may have changed since. RecordOpOf compares the written fields with the record the writer
 * saw, ToJson and FromJson carry the result as JSON, and ApplyRecordOp works it into the current
 * record or returns why it is refused. Balances travel as differences and best scores as minimums,
 * so what another device did meanwhile is kept.
 */
#include "backend/record_ops.h"

#include <charconv>

#include "backend/value_json.h"

namespace ringshot::services {

namespace {

// A leading minus is read, but a plus sign, blanks or trailing text are not: "-5" gives -5 and
// "12a" gives nothing. Nineteen digits can still exceed 64 bits, and from_chars then reports that
// in ec.
std::optional<std::int64_t> ParseWhole(const std::string& text) {
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::optional<std::int64_t> WholeOf(const Value& v) {
  if (v.IsInt()) return v.AsInt();
  if (v.IsString()) return ParseWhole(v.AsString());
  return std::nullopt;
}

constexpr std::int64_t kMaxCoins = 2147483647;  // the balance is read as a 32-bit integer

}  // namespace

std::optional<std::int64_t> RecordCoins(const FieldMap& record) {
  auto it = record.find("TotalCoin");
  if (it == record.end() || !it->second.IsString()) return std::nullopt;
  return ParseWhole(it->second.AsString());
}

nlohmann::json RecordOp::ToJson() const {
  nlohmann::json j = nlohmann::json::object();
  if (create) j["create"] = services::ToJson(*create);
  if (coins != 0) j["coins"] = coins;
  if (!grant.empty()) j["grant"] = services::ToJson(grant);
  // Tested as an optional, so a best of 0 is still written, while coins of 0 mean no change and
  // are left out.
  if (best) j["best"] = *best;
  if (!merge.empty()) j["merge"] = services::ToJson(merge);
  return j;
}

std::optional<RecordOp> RecordOp::FromJson(const nlohmann::json& j, std::string* why) {
  auto fail = [&](const std::string& w) -> std::optional<RecordOp> {
    if (why) *why = w;
    return std::nullopt;
  };
  if (!j.is_object()) return fail("the operation must be an object");
  RecordOp op;
  for (const auto& [key, value] : j.items()) {
    if (key == "coins" || key == "best") {
      if (!value.is_number_integer()) return fail(key + " must be a whole number");
      std::int64_t n = value.get<std::int64_t>();
      if (n > kMaxCoins || n < -kMaxCoins) return fail(key + " is out of range");
      if (key == "coins")
        op.coins = n;
      else
        op.best = n;
    } else if (key == "create" || key == "grant" || key == "merge") {
      std::string reason;
      auto fields = FieldMapFromJson(value, &reason);
      if (!fields) return fail(key + ": " + reason);
      if (key == "create")
        op.create = std::move(*fields);
      else if (key == "grant")
        op.grant = std::move(*fields);
      else
        op.merge = std::move(*fields);
    } else {
      return fail("unknown part \"" + key + "\"");
    }
  }
  // ApplyRecordOp takes every grant entry as a map without looking, so the shape is settled here.
  for (const auto& [ball, entry] : op.grant)
    if (!entry.IsMap()) return fail("grant: the entry of " + ball + " must be an object");
  return op;
}

std::string ApplyRecordOp(std::optional<FieldMap>& record, const RecordOp& op) {
  // The steps below change this copy, and it replaces the record only at the end, so a refusal
  // half way through leaves nothing applied.
  std::optional<FieldMap> out = record;
  if (op.create) {
    if (!out) out = FieldMap{};
    for (const auto& [key, value] : *op.create) out->emplace(key, value);  // what is there stays
  }
  if (!out) {
    if (op.Empty()) return {};
    return "there is no record to change";
  }
  // A charge that comes with balls is refused here only when every one of them is held; with at
  // least one new ball it goes on to the balance check. A grant without a charge skips this test.
  if (op.coins < 0 && !op.grant.empty()) {
    // A ball bought on another device meanwhile is not paid for twice.
    bool allOwned = true;
    const Value* purchase = out->count("Purchase") ? &out->at("Purchase") : nullptr;
    const Value* balls = purchase && purchase->IsMap() && purchase->AsMap().count("Balls")
                             ? &purchase->AsMap().at("Balls")
                             : nullptr;
    for (const auto& [ball, entry] : op.grant)
      allOwned = allOwned && balls && balls->IsMap() && balls->AsMap().count(ball) == 1;
    if (allOwned) return op.grant.begin()->first + " is owned already";
  }
  if (op.coins != 0) {
    auto coins = RecordCoins(*out);
    if (!coins) return "the record's \"TotalCoin\" is not a balance";
    // A balance of "100" with coins of -150 gives -50 and is refused; with -30 it becomes "70",
    // kept as text because RecordCoins reads nothing else.
    std::int64_t next = *coins + op.coins;
    if (next < 0)
      return "the balance " + std::to_string(*coins) + " does not cover " +
             std::to_string(-op.coins);
    if (next > kMaxCoins) return "the balance would pass " + std::to_string(kMaxCoins);
    (*out)["TotalCoin"] = std::to_string(next);
  }
  if (!op.grant.empty()) {
    // The lookups add "Purchase" and "Balls" where they are missing, so a first ball needs no
    // prepared record. An entry already there is merged into, not replaced.
    FieldMap& balls = (*out)["Purchase"].MutableMap()["Balls"].MutableMap();
    for (const auto& [ball, entry] : op.grant) {
      FieldMap& have = balls[ball].MutableMap();
      MergeInto(have, entry.AsMap());
    }
  }
  if (op.best) {
    auto it = out->find("Trophies");
    std::optional<std::int64_t> now = it == out->end() ? std::nullopt : WholeOf(it->second);
    // A stored 12 stays for a best of 9 and becomes 15 for a best of 15. A missing or unreadable
    // score gives way to whatever best is given.
    if (!now || *op.best > *now) (*out)["Trophies"] = *op.best;
  }
  if (!op.merge.empty()) MergeInto(*out, op.merge);
  record = std::move(out);
  return {};
}

std::optional<RecordOp> RecordOpOf(const std::optional<FieldMap>& seen, const FieldMap& fields,
                                   WriteMode mode) {
  if (mode == WriteMode::Set) return std::nullopt;
  RecordOp op;
  if (!seen) {
    if (mode == WriteMode::Update)
      return std::nullopt;  // the store refuses it; so shall the server
    op.create = fields;
    return op;
  }
  for (const auto& [key, value] : fields) {
    if (key == "TotalCoin") {
      // With "100" seen and "70" written, coins is -30, which turns a later balance of "250" into
      // "220". If either side is unreadable, the field falls through to the merge below and is
      // written as it is.
      auto before = RecordCoins(*seen);
      auto after = value.IsString() ? ParseWhole(value.AsString()) : std::nullopt;
      if (before && after) {
        op.coins += *after - *before;
        continue;
      }
    } else if (key == "Trophies") {
      if (auto n = WholeOf(value)) {
        op.best = *n;
        continue;
      }
    } else if (key == "Purchase" && value.IsMap()) {
      // Only a "Balls" map becomes a grant; the other categories are gathered under "Purchase"
      // again for the merge. Balls are not compared with `seen`, so one the writer already saw is
      // in the grant too.
      FieldMap rest;
      for (const auto& [category, items] : value.AsMap()) {
        if (category == "Balls" && items.IsMap()) {
          for (const auto& [ball, entry] : items.AsMap())
            op.grant[ball] = entry.IsMap() ? entry : Value(FieldMap{});
        } else {
          rest[category] = items;
        }
      }
      if (!rest.empty()) op.merge["Purchase"] = Value(std::move(rest));
      continue;
    }
    op.merge[key] = value;
  }
  return op;
}

FieldMap ChangedFields(const std::optional<FieldMap>& before, const FieldMap& after) {
  FieldMap changed;
  for (const auto& [key, value] : after) {
    if (before) {
      // Whole top-level values are compared, so one new ball brings the entire "Purchase" along.
      // Without a `before`, every field counts as changed.
      auto it = before->find(key);
      if (it != before->end() && it->second == value) continue;
    }
    changed[key] = value;
  }
  return changed;
}

}  // namespace ringshot::services
