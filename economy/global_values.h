#pragma once
// The game-wide record every part reads: who the player is, the chosen ball, the balance and best
// score as last loaded (both as decimal text), the configured rewards and tuning values (those
// the play field reads are its PlayValues, economy/play_values.h).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "economy/firebase_data.h"
#include "economy/play_values.h"

namespace ringshot {

namespace services {
class DocumentStore;
}

// A list of listeners without arguments; each Add returns the id that Remove takes.
class NotificationList {
 public:
  std::uint64_t Add(std::function<void()> listener);
  void Remove(std::uint64_t id);
  void Invoke();
  std::size_t Count() const { return listeners.size(); }

 private:
  std::vector<std::pair<std::uint64_t, std::function<void()>>> listeners;
  std::uint64_t nextId = 1;
};

class GlobalValues : public PlayValues {
 public:
  static thread_local GlobalValues* Instance;

  bool loggedIn = false;
  std::string PlayerName;
  std::string userI;  // the avatar picture as downloaded (encoded image bytes); empty for none
  std::string myPlayfabId;
  std::string CurrentTrophy;
  std::int32_t position1 = 0, position2 = 0, position3 = 0, position4to50 = 0;  // configured
  std::string totalCoin;
  std::string NewUserCoin;  // configured
  NotificationList Unselectall_Bottle;
  std::int32_t adsreward = 0;             // configured
  float loadingtime = 4;                  // configured
  services::DocumentStore* db = nullptr;  // the store handle, fetched when created
  FirebaseData lastRecord;
  std::string Privacypolicy = "https://example.com/privacy";  // configured

  ~GlobalValues() override;
  void Awake() override;
  void OnDestroy() override;

  // Day number of the last day of this month in local time (28 to 31); `today` for tests.
  static int getlastdate(std::optional<std::chrono::year_month_day> today = std::nullopt);
  void SavePlayer();
  // Light reload of the balance from the player's record.
  void GetPlayerData();

 private:
  std::shared_ptr<services::DocumentStore> dbHold;
};

}  // namespace ringshot
