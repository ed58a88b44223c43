// The coin wallet: credits, purchases and grants, each one change of the per-client queue.
#include <limits>

#include "economy/assets_manager.h"
#include "economy/global_values.h"
#include "economy/inventory.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/world.h"
#include "kit/info_popup.h"
#include "kit/ui_registry.h"
#include "services/document_store.h"

namespace ringshot {

using services::DocumentSnapshot;
using services::FieldMap;
using Decision = CoinQueue::Decision;
using Result = CoinQueue::Result;

namespace {

// The stored balance, or why a change must not touch it.
struct StoredBalance {
  std::int32_t coins = 0;
  std::string refusal;
};

StoredBalance ReadBalance(const DocumentSnapshot& stored) {
  StoredBalance out;
  if (!stored.Exists()) {
    out.refusal = "the player record " + stored.Id() + " is missing";
    return out;
  }
  FirebaseData record = stored.ToRecord<FirebaseData>().value_or(FirebaseData{});
  std::string text = record.TotalCoin.value_or("");
  std::optional<std::int32_t> coins = ParseCoins(text);
  if (!coins) {
    out.refusal = "\"TotalCoin\" is not a decimal integer: \"" + text + "\"";
    return out;
  }
  out.coins = *coins;
  return out;
}

Decision Credit(const DocumentSnapshot& stored, std::int32_t amount) {
  StoredBalance balance = ReadBalance(stored);
  if (!balance.refusal.empty()) return Decision::Refuse(balance.refusal);
  std::int64_t sum = static_cast<std::int64_t>(balance.coins) + amount;
  if (sum > std::numeric_limits<std::int32_t>::max() || sum < std::numeric_limits<std::int32_t>::min())
    return Decision::Refuse("the balance would leave the 32-bit range");
  Decision d;
  d.fields = FieldMap{{"TotalCoin", std::to_string(sum)}};
  d.mode = services::WriteMode::Update;
  return d;
}

}  // namespace

void AssetsManager::AddCash(const std::string& currId, std::int32_t curramt) {
  if (currId != FirebaseData::CoinCurrency) {
    engine::Log::Error("AddCash => refused: currency \"" + currId + "\" is not " + FirebaseData::CoinCurrency);
    return;
  }
  engine::MainThreadQueue* mainThread = &world().mainThread();
  auto alive = Alive();
  std::optional<CoinQueue::Change> queued = RecordChange("AddCash", false);
  if (!queued) return;
  CoinQueue::Change& change = *queued;
  change.decide = [curramt](const DocumentSnapshot& stored) { return Credit(stored, curramt); };
  change.done = [this, alive, mainThread](const CoinQueue::Outcome& outcome) {
    // A store worker: log and hand the visible part to the main thread.
    if (outcome.result != Result::Written) {
      engine::Log::Error("AddCash => " + outcome.message);
      return;
    }
    engine::Log::Outcome("AddCash", "Success!");
    std::optional<FirebaseData> record = outcome.stored.ToRecord<FirebaseData>();
    mainThread->Post([this, alive, record] {
      if (alive.expired()) return;
      if (record) lastRecord = *record;
      GetCoin();
    });
  };
  m_coins->Enqueue(std::move(change));
}

void AssetsManager::AddPickupCoins(std::int32_t amount) {
  auto alive = Alive();
  std::optional<CoinQueue::Change> queued = RecordChange("UpdateCoin", true);
  if (!queued) return;
  CoinQueue::Change& change = *queued;
  change.decide = [amount](const DocumentSnapshot& stored) { return Credit(stored, amount); };
  change.done = [this, alive](const CoinQueue::Outcome& outcome) {
    if (alive.expired()) return;
    if (outcome.result == Result::Refused || outcome.result == Result::ReadFailed) {
      engine::Log::Error("UpdateCoin => " + outcome.message);
      return;
    }
    if (outcome.result == Result::WriteFailed) engine::Log::Debug("this is faulted " + outcome.message);
    engine::Log::Outcome("UpdateCoin", "Completed");
    updatedata();
  };
  m_coins->Enqueue(std::move(change));
}

void AssetsManager::StoreHighScore(std::int32_t trophies) {
  auto alive = Alive();
  std::optional<CoinQueue::Change> queued = RecordChange("UpdateHighScore", true);
  if (!queued) return;
  CoinQueue::Change& change = *queued;
  change.decide = [trophies](const DocumentSnapshot& stored) {
    StoredBalance balance = ReadBalance(stored);
    if (!balance.refusal.empty()) return Decision::Refuse(balance.refusal);
    // The balance is written back as stored, never from a local copy that may be behind.
    Decision d;
    d.fields = FieldMap{{"Trophies", trophies}, {"TotalCoin", std::to_string(balance.coins)}};
    d.mode = services::WriteMode::MergeAll;
    return d;
  };
  change.done = [this, alive](const CoinQueue::Outcome& outcome) {
    if (alive.expired()) return;
    if (outcome.result == Result::Refused || outcome.result == Result::ReadFailed) {
      engine::Log::Error("UpdateHighScore => " + outcome.message);
      return;
    }
    if (outcome.result == Result::WriteFailed) engine::Log::Debug("this is faulted " + outcome.message);
    engine::Log::Outcome("UpdateHighScore", "Completed");
    updatedata();
  };
  m_coins->Enqueue(std::move(change));
}

void AssetsManager::BuyBottle(std::int32_t amt, int id) { BuyManager("Balls", amt, id); }

std::optional<std::string> AssetsManager::ItemToGrant(int index) const {
  if (index < 0 || index >= static_cast<int>(bact.size())) return std::nullopt;
  if (!bact[index]) return choosenitem.empty() ? BallName(index) : choosenitem;
  // An owned ball in the first five stands for the first ball not yet owned; beyond, nothing.
  if (index > 4) return std::nullopt;
  for (std::size_t i = 0; i < bact.size(); ++i)
    if (!bact[i]) return BallName(static_cast<int>(i));
  return std::nullopt;
}

void AssetsManager::BuyManager(const std::string& mode, std::int32_t coin, int id) {
  if (mode != FirebaseData::BallsCategory) {
    engine::Log::Error("BuyManager => refused: unknown category \"" + mode + "\"");
    return;
  }
  if (id < 0 || id >= static_cast<int>(Balls.size()) || id >= static_cast<int>(bact.size()) || coin < 0) {
    engine::Log::Error("BuyManager => refused: no ball " + std::to_string(id) + " for " + std::to_string(coin));
    return;
  }
  auto alive = Alive();
  std::optional<CoinQueue::Change> queued = RecordChange("BuyManager", true);
  if (!queued) return;
  CoinQueue::Change& change = *queued;
  change.decide = [this, alive, coin, id](const DocumentSnapshot& stored) {
    if (alive.expired()) return Decision::Refuse("the store is gone");
    StoredBalance balance = ReadBalance(stored);
    if (!balance.refusal.empty()) return Decision::Refuse(balance.refusal);
    if (balance.coins < coin)
      return Decision::Refuse("the stored balance " + std::to_string(balance.coins) + " does not cover " +
                              std::to_string(coin));
    choosenitem = BallName(id);
    std::optional<std::string> item = ItemToGrant(id);
    if (!item) return Decision::Refuse("nothing to grant for ball " + std::to_string(id));
    // The debit and the ball land in one write: the record holds both or neither.
    Decision d;
    d.fields = FirebaseData::ItemGrant(*item);
    d.fields["TotalCoin"] = std::to_string(balance.coins - coin);
    d.mode = services::WriteMode::MergeAll;
    SetLoading(true);
    return d;
  };
  change.done = [this, alive, coin](const CoinQueue::Outcome& outcome) {
    if (alive.expired()) return;
    switch (outcome.result) {
      case Result::Written:
        engine::Log::Outcome("BuyManager", "Success!");
        AfterGrant();
        return;
      case Result::Refused:
        engine::Log::Error("BuyManager => refused: " + outcome.message);
        if (auto record = outcome.stored.ToRecord<FirebaseData>()) {
          ShowRecord(*record, false);
          auto coins = ParseCoins(record->TotalCoin.value_or(""));
          if (coins && *coins < coin && Lowamount) Lowamount->SetActive(true);
        }
        return;
      case Result::ReadFailed:
      case Result::WriteFailed:
        engine::Log::Error("BuyManager => " + outcome.message);
        SetLoading(false);
        GetCoin();
        return;
    }
  };
  m_coins->Enqueue(std::move(change));
}

void AssetsManager::BottleCallBack(int index) {
  if (index < 0 || index >= static_cast<int>(bact.size())) {
    engine::Log::Error("BottleCallBack => refused: no ball " + std::to_string(index));
    return;
  }
  std::optional<CoinQueue::Change> queued = RecordChange("BottleCallBack", true);
  if (!queued) return;
  CoinQueue::Change& change = *queued;
  auto alive = Alive();
  change.decide = [this, alive, index](const DocumentSnapshot& stored) {
    if (alive.expired()) return Decision::Refuse("the store is gone");
    // A grant on a missing record would leave a record without a balance.
    if (!stored.Exists()) return Decision::Refuse("the player record " + stored.Id() + " is missing");
    std::optional<std::string> item = ItemToGrant(index);
    if (!item) return Decision::Refuse("nothing to grant for ball " + std::to_string(index));
    Decision d;
    d.fields = FirebaseData::ItemGrant(*item);
    d.mode = services::WriteMode::MergeAll;
    return d;
  };
  change.done = [this, alive](const CoinQueue::Outcome& outcome) {
    if (alive.expired()) return;
    if (outcome.result == Result::Written) {
      AfterGrant();
      return;
    }
    engine::Log::Error("BottleCallBack => " + outcome.message);
  };
  m_coins->Enqueue(std::move(change));
}

void AssetsManager::AfterGrant() {
  GetItems();
  for (auto* ball : Balls) {
    if (ball)
      if (auto* card = ball->GetComponent<Inventory>()) card->checkupdate();
    inventoryloaded = false;
    StartRoutine(Effects());
  }
}

engine::Routine AssetsManager::Effects() {
  co_await engine::WaitUntil([this] { return inventoryloaded && !LoadingShown(); });
  if (!firework) co_return;
  engine::GameObject& effect = world().Instantiate(firework, gameObject().Position());
  effect.SetLocalRotation(0);
  ++m_fireworksPlayed;
  engine::ObjectId id = effect.Id();
  co_await engine::WaitForSeconds(fireworkSeconds);
  if (engine::GameObject* still = world().Get(id)) world().Destroy(*still);
}

void AssetsManager::BuyBottle_ads() {
  if (!rewardedReady || !rewardedReady() || !showStoreReward) {
    if (showInfo) {
      showInfo("Advertisement", "Ads Not Ready....Please Try Again Later");
    } else if (InfoPopup* popup = UIRegistry::InfoPanel()) {
      popup->ShowInfo("Advertisement", "Ads Not Ready....Please Try Again Later");
    }
    return;
  }
  auto alive = Alive();
  showStoreReward([this, alive](bool watched) {
    if (alive.expired() || !watched || Balls.empty()) return;
    int index = world().RandomRange(0, static_cast<int>(Balls.size()));
    BuyManager(FirebaseData::BallsCategory, 0, index);
  });
}

std::optional<CoinQueue::Change> AssetsManager::RecordChange(const char* operation, bool mainThread) {
  if (!db || !PlayerKnown()) {
    engine::Log::Error(std::string(operation) + " => refused: the player is not known yet");
    return std::nullopt;
  }
  CoinQueue::Change change;
  change.store = db;
  change.documentId = PlayerDocumentId();
  change.mainThread = mainThread;
  return change;
}

}  // namespace ringshot
