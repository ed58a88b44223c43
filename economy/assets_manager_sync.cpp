// The catalog and inventory sync, and the loads of the player's record into the screens.
#include <algorithm>

#include "economy/assets_manager.h"
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "services/document_store.h"

namespace ringshot {

using services::DocumentSnapshot;
using services::FieldMap;
using services::PendingResult;

// Returns an empty id when GlobalValues is gone; callers check PlayerKnown first, which is false
// in that case.
std::string AssetsManager::PlayerDocumentId() const {
  GlobalValues* gv = GlobalValues::Instance;
  return gv ? FirebaseData::DocumentId(gv->PlayerName, gv->myPlayfabId) : std::string();
}

bool AssetsManager::PlayerKnown() const {
  GlobalValues* gv = GlobalValues::Instance;
  return gv && !gv->PlayerName.empty() && !gv->myPlayfabId.empty();
}

// A bad index or an empty slot gives an empty name instead of a failure, so the loops that compare
// names can pass over null balls.
std::string AssetsManager::BallName(int index) const {
  if (index < 0 || index >= static_cast<int>(Balls.size()) || !Balls[index]) return {};
  return Balls[index]->name;
}

// Head of the load chain: catalog prices, then GetUserInventory for ownership, then GetPlayerData
// for coins and trophies. Each step starts the next from its own reply. The loading screen raised
// here comes down in LoadingDeactivate at the end of the chain, or in OfferLoadRetry when a read
// fails.
void AssetsManager::GetItems() {
  SetLoading(true);
  if (!db) {
    engine::Log::Error("GetItems => no document store");
    return;
  }
  auto alive = Alive();
  db->Collection("Catalog").Document("Items").Read().ContinueWithOnMainThread(
      [this, alive](const PendingResult<DocumentSnapshot>& read) {
        if (alive.expired()) return;
        if (!read.IsSucceeded()) {
          engine::Log::Error("GetItems => " + read.Error());
          OfferLoadRetry();
          return;
        }
        DocumentSnapshot snapshot = read.Value();
        if (!snapshot.Exists()) {
          engine::Log::Error("GetItems => the catalog Catalog/Items is missing");
          OfferLoadRetry();
          return;
        }
        FieldMap fields = snapshot.ToFieldMap();
        auto balls = fields.find("Balls");
        if (balls == fields.end() || !balls->second.IsMap()) {
          engine::Log::Error("GetItems => the catalog has no \"Balls\" map");
          OfferLoadRetry();
          return;
        }
        for (const auto& [item, entry] : balls->second.AsMap()) {
          // An entry that is not a map, or has no Price, keeps 0 and so counts as a free ball,
          // unlocked below.
          std::int32_t price = 0;
          if (entry.IsMap()) {
            auto p = entry.AsMap().find("Price");
            if (p != entry.AsMap().end()) {
              // A price may be stored as a number or as its text.
              std::optional<std::int32_t> parsed = ParseCoins(p->second.ToText());
              // A malformed price such as "12a" ends the load instead of falling back to 0,
              // because 0 would unlock the ball for nothing.
              if (!parsed) {
                engine::Log::Error("GetItems => the price of " + item +
                                   " is not an integer: " + p->second.ToText());
                OfferLoadRetry();
                return;
              }
              price = *parsed;
            }
          }
          // The scan does not stop at the first match, so two slots with the same name both get
          // the price. A catalog item that matches no ball is ignored.
          for (std::size_t i = 0; i < Balls.size() && i < bcost.size(); ++i) {
            if (BallName(static_cast<int>(i)) != item) continue;
            bcost[i] = price;
            bottlename[i] = item;
            // The flag is only ever raised here, so a ball bought earlier stays unlocked when a
            // reload finds a price on it.
            if (price == 0) bact[i] = true;
          }
        }
        engine::Log::Outcome("GetItems", "Success!");
        // Ownership is read only after the prices are in; GetUserInventory then adds the purchased
        // balls to the free ones.
        GetUserInventory();
      });
}

void AssetsManager::GetUserInventory() {
  if (!db || !PlayerKnown()) {
    engine::Log::Error("GetUserInventory => the player is not known yet");
    return;
  }
  auto alive = Alive();
  // The id is captured by the callback, so the default ball is written to the very document that
  // was read, even if the sign-in values change in between.
  std::string id = PlayerDocumentId();
  db->Collection(FirebaseData::Collection)
      .Document(id)
      .Read()
      .ContinueWithOnMainThread([this, alive, id](const PendingResult<DocumentSnapshot>& read) {
        if (alive.expired()) return;
        if (!read.IsSucceeded()) {
          engine::Log::Error("GetUserInventory => " + read.Error());
          OfferLoadRetry();
          return;
        }
        DocumentSnapshot snapshot = read.Value();
        // SetPlayerData goes on to GetPlayerData by itself once the record is written, so the
        // chain continues from there and must not be continued here as well.
        if (!snapshot.Exists()) {
          engine::Log::Debug("GetUserInventory => no record yet; creating it");
          SetPlayerData();
          return;
        }
        FieldMap fields = snapshot.ToFieldMap();
        // The test is for the field, not for its contents: a record that has the field but lists
        // no balls is taken as it is and gets no default ball.
        if (fields.count(FirebaseData::PurchaseField)) {
          for (const std::string& owned : FirebaseData::OwnedBalls(fields)) {
            for (std::size_t i = 0; i < Balls.size() && i < bact.size(); ++i) {
              if (BallName(static_cast<int>(i)) != owned) continue;
              bitemname[i] = owned;
              bact[i] = true;
            }
          }
          engine::Log::Outcome("GetUserInventory", "Success!");
          GetPlayerData();
          return;
        }
        if (given) {
          // The default ball was written but this read does not show it yet: look again soon.
          StartRoutine(FirstTime());
          return;
        }
        db->Collection(FirebaseData::Collection)
            .Document(id)
            .Update(FirebaseData::DefaultBallGrant())
            .ContinueWithOnMainThread([this, alive](const PendingResult<void>& write) {
              if (alive.expired()) return;
              if (write.IsFaulted()) engine::Log::Error("DefaultBall => " + write.Error());
              // Set before the second read: if that read still lacks the purchase field, it goes
              // to FirstTime and not to another write.
              given = true;
              GetUserInventory();
              PrefManager::SetString(PrefKeys::CurrentBalls, FirebaseData::DefaultBall);
              if (GlobalValues::Instance)
                GlobalValues::Instance->currentBottle = FirebaseData::DefaultBall;
            });
      });
}

engine::Routine AssetsManager::FirstTime() {
  co_await engine::WaitForSeconds(3);
  GetUserInventory();
}

// A record without TotalCoin leaves the coin labels and the global balance as they were, instead
// of blanking them. Coins stay text throughout, while trophies are a number turned into text here.
void AssetsManager::ShowRecord(const FirebaseData& record, bool withTrophies) {
  lastRecord = record;
  GlobalValues* gv = GlobalValues::Instance;
  if (record.TotalCoin) {
    for (auto* label : totalcoin)
      if (label) label->text = *record.TotalCoin;
    if (gv) gv->totalCoin = *record.TotalCoin;
  }
  if (!withTrophies) return;
  std::string trophies = std::to_string(record.Trophies);
  for (auto* label : Trophy_text)
    if (label) label->text = trophies;
  if (gv) gv->CurrentTrophy = trophies;
}

// With finishLoad true this is the last step of the load chain, so a failed read offers a retry
// and success closes the loading screen. With false it only refreshes the labels, and a failure is
// just logged.
void AssetsManager::LoadRecord(bool finishLoad) {
  if (!db || !PlayerKnown()) {
    engine::Log::Error("GetPlayerData => the player is not known yet");
    return;
  }
  auto alive = Alive();
  db->Collection(FirebaseData::Collection)
      .Document(PlayerDocumentId())
      .Read()
      .ContinueWithOnMainThread(
          [this, alive, finishLoad](const PendingResult<DocumentSnapshot>& read) {
            if (alive.expired()) return;
            if (read.IsFaulted() || read.IsCancelled()) {
              engine::Log::Debug("this is faulted" + read.Error());
              if (finishLoad) OfferLoadRetry();
              return;
            }
            std::optional<FirebaseData> record = read.Value().ToRecord<FirebaseData>();
            // No usable record came back, so one is created; SetPlayerData then calls
            // GetPlayerData, which brings the flow back here.
            if (!record) {
              SetPlayerData();
              return;
            }
            ShowRecord(*record, true);
            if (!finishLoad) return;
            // Releases the waits in Effects and TellAfterReload, which also need the loading
            // screen gone. m_loadedOnce then keeps LoadWatch and later failures from offering a
            // retry.
            inventoryloaded = true;
            m_loadedOnce = true;
            if (loadFailedNotice) loadFailedNotice->SetActive(false);
            StartRoutine(LoadingDeactivate());
          });
}

void AssetsManager::GetPlayerData() { LoadRecord(true); }

void AssetsManager::updatedata() { LoadRecord(false); }

// Refreshes the balance alone and leaves the trophies on screen untouched. A failed read keeps the
// old labels and does not disturb the load state.
void AssetsManager::GetCoin() {
  if (!db || !PlayerKnown()) return;
  auto alive = Alive();
  db->Collection(FirebaseData::Collection)
      .Document(PlayerDocumentId())
      .Read()
      .ContinueWithOnMainThread([this, alive](const PendingResult<DocumentSnapshot>& read) {
        if (alive.expired()) return;
        if (!read.IsSucceeded()) {
          engine::Log::Debug("GetCoin => " + read.Error());
          return;
        }
        if (auto record = read.Value().ToRecord<FirebaseData>()) ShowRecord(*record, false);
      });
}

// The wait doubles with each failure in a row: 1, 2, 4, 8 and 16 s for failures one to five. The
// sixth reaches 32 and is cut to 30, where it stays. Zero or fewer failures give no wait.
double AssetsManager::CreationBackoffSeconds(int failures) {
  if (failures <= 0) return 0;
  double seconds = 1;
  for (int i = 1; i < failures && seconds < 30; ++i) seconds *= 2;
  return std::min(seconds, 30.0);
}

void AssetsManager::SetPlayerData() {
  if (!db || !PlayerKnown()) {
    engine::Log::Error("SetPlayerData => the player is not known yet");
    return;
  }
  GlobalValues* gv = GlobalValues::Instance;
  FirebaseData fresh;
  if (facebookUserName) fresh.playerName = facebookUserName();
  fresh.UserId = gv->myPlayfabId;
  // A new player starts with the configured coins when they are a plain amount, else none.
  fresh.TotalCoin = ParseCoins(gv->NewUserCoin) ? gv->NewUserCoin : std::string("0");
  lastRecord = fresh;
  // Fetched here, on the calling thread, because the continuation below may run on a store worker
  // and may not reach through the manager, which could be gone by then.
  engine::MainThreadQueue* mainThread = &world().mainThread();
  auto alive = Alive();
  db->Collection(FirebaseData::Collection)
      .Document(PlayerDocumentId())
      .SetMergeAll(fresh)
      .ContinueWith([this, alive, mainThread](const PendingResult<void>& write) {
        if (write.IsFaulted()) engine::Log::Debug("this is faulted " + write.Error());
        if (!write.IsCompleted()) return;
        engine::Log::Outcome("SetPlayerData", "Completed");
        // Reduced to a plain bool so that the posted task carries its own copy and does not refer
        // to the write result after this callback returns.
        bool failed = !write.IsSucceeded();
        // The follow-up touches the screens: it runs on the main thread.
        mainThread->Post([this, alive, failed] {
          if (alive.expired()) return;
          if (!failed) {
            m_creationFailures = 0;
            GetPlayerData();
            GetCoin();
            return;
          }
          // The document stays missing, so the load would create it again at once: wait first.
          ++m_creationFailures;
          // The counter was raised just before, so the first failure waits 1 s and the third 4 s.
          // A success sets it back to zero.
          StartRoutine(RetryCreation(CreationBackoffSeconds(m_creationFailures)));
        });
      });
}

// Tries again through a read, not a direct write: if the record has appeared meanwhile it is
// loaded as it stands, and if not, LoadRecord calls SetPlayerData once more. The wait runs in real
// time, so a held game clock does not delay it.
engine::Routine AssetsManager::RetryCreation(double seconds) {
  engine::Log::Error("SetPlayerData => failed " + std::to_string(m_creationFailures) +
                     " time(s); trying again in " + std::to_string(static_cast<int>(seconds)) +
                     " s");
  co_await engine::WaitForSecondsRealtime(seconds);
  GetPlayerData();
  GetCoin();
}

}  // namespace ringshot
