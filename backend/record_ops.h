#pragma once
// What a change of a player's record means, rather than the fields it happened to write: a coin
// credit or charge, balls granted, a best score, a merge of other fields, or the fields of a new
// record. A journal of these can be applied to whatever the record has become meanwhile (another
// device's coins, balls and best stay), and the server applies the same rules.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "backend/document_types.h"
#include "backend/value.h"

namespace ringshot::services {

struct RecordOp {
  std::optional<FieldMap> create;    // a new record's fields: only those the record lacks are set
  std::int64_t coins = 0;            // added to "TotalCoin" (a charge is negative)
  FieldMap grant;                    // ball name -> entry, merged into "Purchase" -> "Balls"
  std::optional<std::int64_t> best;  // "Trophies" raised to at least this
  FieldMap merge;                    // any other fields, merged

  bool Empty() const { return !create && coins == 0 && grant.empty() && !best && merge.empty(); }
  nlohmann::json ToJson() const;
  // Nothing, with the reason in *why, for JSON that is not an operation.
  static std::optional<RecordOp> FromJson(const nlohmann::json& j, std::string* why);
};

// Applies `op` to `record` (nothing: the record is absent). Empty on success; otherwise why it is
// refused, and the record is left as it was: coins on a record without a readable balance, a
// charge the balance does not cover (a purchase refused takes its balls with it), or a purchase
// of balls the record holds already (bought on another device meanwhile).
std::string ApplyRecordOp(std::optional<FieldMap>& record, const RecordOp& op);

// The operation a write of `fields` with `mode` stands for, against the record as the writer saw
// it (`seen`): "TotalCoin" becomes the difference, new balls a grant, "Trophies" a best, the rest a
// merge; a write on an absent record creates it. Nothing for a write that replaces the record.
std::optional<RecordOp> RecordOpOf(const std::optional<FieldMap>& seen, const FieldMap& fields,
                                   WriteMode mode);

// The top-level fields of `after` that differ from `before`: what a merge-all must write to turn
// the one into the other, when nothing was taken away.
FieldMap ChangedFields(const std::optional<FieldMap>& before, const FieldMap& after);

// "TotalCoin" of a record as a number; nothing when absent or not decimal digits.
std::optional<std::int64_t> RecordCoins(const FieldMap& record);

}  // namespace ringshot::services
