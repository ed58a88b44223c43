#pragma once
// The player's cloud record: one document per player in the collection "PlayerId", named
// "<display name>_<backend player id>". FirebaseData carries its scalar fields; owned store items
// live in the "Purchase" map beside them:
//   "Purchase": { "Balls": { "<item name>": { "ItemId": ..., "Price": 0, "currency": "CN"|"CS" } } }
// Only the keys of "Balls" matter: an item is owned when its name is a key there.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/value.h"

namespace ringshot {

class FirebaseData {
 public:
  // Null strings are written as null values.
  std::optional<std::string> playerName;
  std::optional<std::string> UserId;
  std::optional<std::string> ImageUrl;
  std::optional<std::string> TotalCoin;
  std::int32_t Trophies = 0;
  std::int32_t LevelCompleted_easy = 0;
  std::int32_t LevelCompleted_normal = 0;
  std::int32_t LevelCompleted_hard = 0;
  std::optional<std::string> Time;

  // Fields matched by exact name; absent fields keep their defaults, others are ignored.
  // A number stored where text is expected is read as its decimal text; an integer field that
  // holds no whole number in the 32-bit range keeps its default.
  static FirebaseData FromFields(const services::FieldMap& fields);
  // All nine fields under their own names.
  services::FieldMap ToFields() const;

  // Names of the player record.
  static constexpr const char* Collection = "PlayerId";
  static constexpr const char* PurchaseField = "Purchase";
  static constexpr const char* BallsCategory = "Balls";
  static constexpr const char* CoinCurrency = "CN";   // the coin currency, on the default ball
  static constexpr const char* StoreCurrency = "CS";  // items obtained in the store
  static constexpr const char* DefaultBall = "Balls01";

  // The player document's id: display name + "_" + backend player id, both used unchanged.
  static std::string DocumentId(const std::string& playerName, const std::string& playfabId);

  // {"Purchase": {"Balls": {"Balls01": {"ItemId": "Balls01", "Price": 0, "currency": "CN"}}}},
  // written with update (it replaces any "Purchase").
  static services::FieldMap DefaultBallGrant();
  // {"Purchase": {"Balls": {item: {"currency": "CS"}}}}, written with merge-all (keeps others).
  static services::FieldMap ItemGrant(const std::string& itemName);
  // The item names owned in a player document's fields (no "Purchase" or "Balls": none).
  static std::vector<std::string> OwnedBalls(const services::FieldMap& fields);
};

}  // namespace ringshot
