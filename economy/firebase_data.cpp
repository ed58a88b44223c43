/*
 * Translates between the player document's field map and typed data. FromFields fills a record
 * through ReadText and ReadInt, which leave a default in place when a value does not fit, and
 * ToFields writes the same names back. The grant builders and OwnedBalls handle the nested
 * purchase map separately, so owned items pass through neither FromFields nor ToFields.
 */
#include "economy/firebase_data.h"

#include <cmath>
#include <limits>

namespace ringshot {
namespace {
using services::FieldMap;
using services::Value;

void ReadText(const FieldMap& fields, const char* name, std::optional<std::string>& out) {
  auto it = fields.find(name);
  if (it == fields.end()) return;
  const Value& v = it->second;
  if (v.IsNull()) {
    // A stored null clears the text, while an absent field or one of another type leaves it as it
    // was.
    out.reset();
  } else if (v.IsString() || v.IsInt() || v.IsDouble()) {
    out = v.ToText();
  }
}

void ReadInt(const FieldMap& fields, const char* name, std::int32_t& out) {
  auto it = fields.find(name);
  if (it == fields.end()) return;
  const Value& v = it->second;
  double d;
  if (v.IsInt()) {
    // Every 32-bit integer is exact in a double, so sharing one range check with the double case
    // loses nothing.
    d = static_cast<double>(v.AsInt());
  } else if (v.IsDouble() && std::trunc(v.AsDouble()) == v.AsDouble()) {
    d = v.AsDouble();
  } else {
    return;
  }
  // Checked before the cast, because converting an out-of-range double to an integer is undefined.
  // A stored 12.0 gives 12; 12.5 and NaN already fail the whole-number test, and infinity stops
  // here.
  if (d >= std::numeric_limits<std::int32_t>::min() &&
      d <= std::numeric_limits<std::int32_t>::max()) {
    out = static_cast<std::int32_t>(d);
  }
}
}  // namespace

FirebaseData FirebaseData::FromFields(const FieldMap& fields) {
  FirebaseData data;
  ReadText(fields, "playerName", data.playerName);
  ReadText(fields, "UserId", data.UserId);
  ReadText(fields, "ImageUrl", data.ImageUrl);
  ReadText(fields, "TotalCoin", data.TotalCoin);
  ReadInt(fields, "Trophies", data.Trophies);
  ReadInt(fields, "LevelCompleted_easy", data.LevelCompleted_easy);
  ReadInt(fields, "LevelCompleted_normal", data.LevelCompleted_normal);
  ReadInt(fields, "LevelCompleted_hard", data.LevelCompleted_hard);
  ReadText(fields, "Time", data.Time);
  return data;
}

FieldMap FirebaseData::ToFields() const {
  return FieldMap{
      {"playerName", Value(playerName)},
      {"UserId", Value(UserId)},
      {"ImageUrl", Value(ImageUrl)},
      {"TotalCoin", Value(TotalCoin)},
      {"Trophies", Value(Trophies)},
      {"LevelCompleted_easy", Value(LevelCompleted_easy)},
      {"LevelCompleted_normal", Value(LevelCompleted_normal)},
      {"LevelCompleted_hard", Value(LevelCompleted_hard)},
      {"Time", Value(Time)},
  };
}

// "Ann" and "7F" give "Ann_7F". The display name is part of the id, so a changed name addresses a
// different document.
std::string FirebaseData::DocumentId(const std::string& playerName, const std::string& playfabId) {
  return playerName + "_" + playfabId;
}

FieldMap FirebaseData::DefaultBallGrant() {
  FieldMap entry{{"ItemId", DefaultBall}, {"Price", 0}, {"currency", CoinCurrency}};
  FieldMap balls{{DefaultBall, Value(std::move(entry))}};
  return FieldMap{{PurchaseField, Value(FieldMap{{BallsCategory, Value(std::move(balls))}})}};
}

FieldMap FirebaseData::ItemGrant(const std::string& itemName) {
  // No "ItemId" or "Price" is needed for ownership, since OwnedBalls looks only at the key.
  FieldMap entry{{"currency", StoreCurrency}};
  FieldMap balls{{itemName, Value(std::move(entry))}};
  return FieldMap{{PurchaseField, Value(FieldMap{{BallsCategory, Value(std::move(balls))}})}};
}

std::vector<std::string> FirebaseData::OwnedBalls(const FieldMap& fields) {
  std::vector<std::string> owned;
  auto purchase = fields.find(PurchaseField);
  // Each level must be present and be a map before AsMap is called on it; otherwise the result is
  // an empty list.
  if (purchase == fields.end() || !purchase->second.IsMap()) return owned;
  const auto& categories = purchase->second.AsMap();
  auto balls = categories.find(BallsCategory);
  if (balls == categories.end() || !balls->second.IsMap()) return owned;
  for (const auto& [name, entry] : balls->second.AsMap()) owned.push_back(name);
  return owned;
}

}  // namespace ringshot
