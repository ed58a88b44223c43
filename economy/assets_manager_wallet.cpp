// The coin wallet: credits, purchases and grants, each one change of the per-client queue.
#include <algorithm>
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
  // Meaningful only while refusal is empty; a refused read leaves it at 0, which must not be taken
  // for a real balance.
  std::int32_t coins = 0;
  std::string refusal;
};

StoredBalance ReadBalance(const DocumentSnapshot& stored) {
  StoredBalance out;
  if (!stored.Exists()) {
    out.refusal = "the player record " + stored.Id() + " is missing";
    return out;
  }
  // A record that cannot be converted, or one without TotalCoin, ends up as text that ParseCoins
  // is asked to judge. An absent balance becomes "", which it rejects, so a missing amount refuses
  // the change and is not treated as 0.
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

// Builds the change shared by AddCash and AddPickupCoins. It works from the balance just read from
// the store, so credits queued one after another add up instead of overwriting each other.
Decision Credit(const DocumentSnapshot& stored, std::int32_t amount) {
  StoredBalance balance = ReadBalance(stored);
  if (!balance.refusal.empty()) return Decision::Refuse(balance.refusal);
  // Summed in 64 bits so that the range check can see the overflow: 2147483647 + 1 gives
  // 2147483648 here and is refused, where a 32-bit sum would already have overflowed.
  std::int64_t sum = static_cast<std::int64_t>(balance.coins) + amount;
  if (sum > std::numeric_limits<std::int32_t>::max() ||
      sum < std::numeric_limits<std::int32_t>::min())
    return Decision::Refuse("the balance would leave the 32-bit range");
  Decision d;
  d.fields = FieldMap{{"TotalCoin", std::to_string(sum)}};
  d.mode = services::WriteMode::Update;
  return d;
}

}  // namespace

void AssetsManager::AddCash(const std::string& currId, std::int32_t curramt) {
  if (currId != FirebaseData::CoinCurrency) {
    engine::Log::Error("AddCash => refused: currency \"" + currId + "\" is not " +
                       FirebaseData::CoinCurrency);
    return;
  }
  engine::MainThreadQueue* mainThread = &world().mainThread();
  auto alive = Alive();
  // Passing false lets both callbacks run off the main thread. That is why decide captures nothing
  // but the amount, and why done posts its visible work to the queue fetched above.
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
    // This is the snapshot read before the write, so it still holds the old balance; the GetCoin
    // call below reads again to show the new one.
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
  // Passing true brings decide and done to the main thread, so done may use the manager directly
  // once the alive check has passed.
  std::optional<CoinQueue::Change> queued = RecordChange("UpdateCoin", true);
  if (!queued) return;
  CoinQueue::Change& change = *queued;
  change.decide = [amount](const DocumentSnapshot& stored) { return Credit(stored, amount); };
  change.done = [this, alive](const CoinQueue::Outcome& outcome) {
    if (alive.expired()) return;
    // In these two cases nothing was sent to the store, so there is nothing new to show. A failed
    // write, by contrast, still falls through to updatedata, which brings the labels back to what
    // the store holds.
    if (outcome.result == Result::Refused || outcome.result == Result::ReadFailed) {
      engine::Log::Error("UpdateCoin => " + outcome.message);
      return;
    }
    if (outcome.result == Result::WriteFailed)
      engine::Log::Debug("this is faulted " + outcome.message);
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
    // A balance that cannot be read refuses the whole change, so the trophies are not written
    // either.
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
    if (outcome.result == Result::WriteFailed)
      engine::Log::Debug("this is faulted " + outcome.message);
    engine::Log::Outcome("UpdateHighScore", "Completed");
    updatedata();
  };
  m_coins->Enqueue(std::move(change));
}

void AssetsManager::BuyBottle(std::int32_t amt, int id) { BuyManager("Balls", amt, id); }

// Either source is enough: the local flag also covers free balls, which the record need not list,
// and the stored list covers purchases the flags have not caught up with.
bool AssetsManager::Owned(int index, const std::vector<std::string>& stored) const {
  if (index < 0 || index >= static_cast<int>(bact.size())) return false;
  if (bact[index]) return true;
  return std::find(stored.begin(), stored.end(), BallName(index)) != stored.end();
}

// Chooses the ball for a grant. An unowned index gives choosenitem if one is set, else the ball's
// own name. With balls 0, 1 and 2 owned and 3 not, index 1 gives ball 3, while an owned index 7
// gives nothing. Nothing is also the answer when every ball is owned.
std::optional<std::string> AssetsManager::ItemToGrant(
    int index, const std::vector<std::string>& stored) const {
  if (index < 0 || index >= static_cast<int>(bact.size())) return std::nullopt;
  if (!Owned(index, stored)) return choosenitem.empty() ? BallName(index) : choosenitem;
  // An owned ball in the first five stands for the first ball not yet owned; beyond, nothing.
  if (index > 4) return std::nullopt;
  for (std::size_t i = 0; i < bact.size(); ++i)
    if (!Owned(static_cast<int>(i), stored)) return BallName(static_cast<int>(i));
  return std::nullopt;
}

void AssetsManager::BuyManager(const std::string& mode, std::int32_t coin, int id) {
  if (mode != FirebaseData::BallsCategory) {
    engine::Log::Error("BuyManager => refused: unknown category \"" + mode + "\"");
    return;
  }
  // The id must fit both arrays, since Balls gives the name and bact the flag. A negative price is
  // refused because subtracting it would add coins.
  if (id < 0 || id >= static_cast<int>(Balls.size()) || id >= static_cast<int>(bact.size()) ||
      coin < 0) {
    engine::Log::Error("BuyManager => refused: no ball " + std::to_string(id) + " for " +
                       std::to_string(coin));
    return;
  }
  auto alive = Alive();
  std::optional<CoinQueue::Change> queued = RecordChange("BuyManager", true);
  if (!queued) return;
  CoinQueue::Change& change = *queued;
  // A purchase buys exactly the ball its confirmation showed. Whether the player has it already
  // is decided from the stored record, read in this change: the local flags catch up only after
  // the reload, so a second confirmation of the same ball (a double tap, a card not refreshed yet
  // on a slow store) must find the first purchase there and charge nothing.
  auto heldAlready = std::make_shared<bool>(false);
  // The change may wait in the queue behind others, so the manager can be gone by the time this
  // runs. heldAlready is shared with done because the outcome carries a refusal only as text, and
  // done has to tell "owned" from "too poor".
  change.decide = [this, alive, coin, id, heldAlready](const DocumentSnapshot& stored) {
    if (alive.expired()) return Decision::Refuse("the store is gone");
    StoredBalance balance = ReadBalance(stored);
    if (!balance.refusal.empty()) return Decision::Refuse(balance.refusal);
    std::string item = BallName(id);
    if (Owned(id, FirebaseData::OwnedBalls(stored.ToFieldMap()))) {
      *heldAlready = true;
      return Decision::Refuse(item + " is owned already; nothing charged");
    }
    // An exact match is enough: 100 coins buy a ball priced 100 and leave 0, while 99 are refused.
    // With the price known not to be negative, the subtraction below cannot go under zero.
    if (balance.coins < coin)
      return Decision::Refuse("the stored balance " + std::to_string(balance.coins) +
                              " does not cover " + std::to_string(coin));
    // Kept on the manager after the purchase; ItemToGrant prefers this name over the one at the
    // index it is given.
    choosenitem = item;
    // The debit and the ball land in one write: the record holds both or neither.
    Decision d;
    d.fields = FirebaseData::ItemGrant(item);
    d.fields["TotalCoin"] = std::to_string(balance.coins - coin);
    d.mode = services::WriteMode::MergeAll;
    // Covers the screen from the decision until the reload ends. A failed write has no reload, so
    // done takes the screen down itself in that branch.
    SetLoading(true);
    return d;
  };
  change.done = [this, alive, coin, id, heldAlready](const CoinQueue::Outcome& outcome) {
    if (alive.expired()) return;
    switch (outcome.result) {
      case Result::Written:
        engine::Log::Outcome("BuyManager", "Success!");
        AfterGrant();
        return;
      case Result::Refused:
        engine::Log::Error("BuyManager => refused: " + outcome.message);
        // The refusal was based on this snapshot, so the labels are set from it and show the
        // balance that was actually judged. When the record is missing there is no balance to
        // show, and no low-coins notice either.
        if (auto record = outcome.stored.ToRecord<FirebaseData>()) {
          ShowRecord(*record, false);
          auto coins = ParseCoins(record->TotalCoin.value_or(""));
          if (!*heldAlready && coins && *coins < coin && Lowamount) Lowamount->SetActive(true);
        }
        // Owned in the record but still locked here (bought at another launch or on another
        // device): reload, so the card opens.
        if (*heldAlready && !bact[id]) Reload(false);
        return;
      // Neither case reloads the inventory, so the loading screen is dropped here and GetCoin
      // reads the balance the store really holds.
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

void AssetsManager::BottleCallBack(int index) { Grant(index, false); }

void AssetsManager::GrantDrawnBall(int index) { Grant(index, true); }

// Common path for both grants. tellPlayer makes the index name its own ball and reports the result
// to the player; without it, choosenitem may stand in for the ball and failures are only logged.
void AssetsManager::Grant(int index, bool tellPlayer) {
  if (index < 0 || index >= static_cast<int>(bact.size())) {
    engine::Log::Error("BottleCallBack => refused: no ball " + std::to_string(index));
    return;
  }
  std::optional<CoinQueue::Change> queued = RecordChange("BottleCallBack", true);
  if (!queued) return;
  CoinQueue::Change& change = *queued;
  auto alive = Alive();
  // What the draw came to, for the player's message.
  enum class Draw { Granted, OwnedBeyond, AllOwned, Failed };
  // Starts as Failed so that a refusal made before the draw is judged, such as a missing record,
  // is reported as a failure. decide sets it and done reads it, hence the shared pointer.
  auto verdict = std::make_shared<Draw>(Draw::Failed);
  change.decide = [this, alive, index, verdict, tellPlayer](const DocumentSnapshot& stored) {
    if (alive.expired()) return Decision::Refuse("the store is gone");
    // A grant on a missing record would leave a record without a balance.
    if (!stored.Exists())
      return Decision::Refuse("the player record " + stored.Id() + " is missing");
    // The draw names its ball, as a purchase does; a name left by an earlier purchase must not
    // stand in for it.
    if (tellPlayer) choosenitem = BallName(index);
    std::vector<std::string> owned = FirebaseData::OwnedBalls(stored.ToFieldMap());
    std::optional<std::string> item = ItemToGrant(index, owned);
    // Separates the two reasons for having nothing to give: the player owns every ball, or the
    // drawn one is owned and lies beyond the first five while others are still locked.
    if (!item) {
      bool all = true;
      for (std::size_t i = 0; i < bact.size(); ++i) all = all && Owned(static_cast<int>(i), owned);
      *verdict = all ? Draw::AllOwned : Draw::OwnedBeyond;
      return Decision::Refuse("nothing to grant for ball " + std::to_string(index));
    }
    *verdict = Draw::Granted;
    Decision d;
    d.fields = FirebaseData::ItemGrant(*item);
    d.mode = services::WriteMode::MergeAll;
    return d;
  };
  change.done = [this, alive, verdict, tellPlayer](const CoinQueue::Outcome& outcome) {
    if (alive.expired()) return;
    if (outcome.result == Result::Written) {
      // The reload must start first: it clears inventoryloaded, which TellAfterReload waits on.
      // The other way round, the message could appear before the new ball is loaded.
      AfterGrant();
      if (tellPlayer) StartRoutine(TellAfterReload(kDrawWonMessage));
      return;
    }
    engine::Log::Error("BottleCallBack => " + outcome.message);
    if (!tellPlayer) return;
    // After a failed write the verdict still says Granted from decide, so it is put back to Failed
    // before a message is chosen.
    if (outcome.result != Result::Refused) *verdict = Draw::Failed;
    switch (*verdict) {
      case Draw::OwnedBeyond: Tell(kDrawTitle, kDrawOwnedMessage); break;
      case Draw::AllOwned: Tell(kDrawTitle, kDrawAllOwnedMessage); break;
      default: Tell(kDrawTitle, kDrawFailedMessage); break;
    }
  };
  m_coins->Enqueue(std::move(change));
}

// The text is taken by value so that the routine owns it: the wait outlasts the call, and a
// reference could outlive the caller's string.
engine::Routine AssetsManager::TellAfterReload(std::string message) {
  // After the reload, so the message is not hidden behind the loading screen.
  co_await engine::WaitUntil([this] { return inventoryloaded && !LoadingShown(); });
  Tell(kDrawTitle, message);
}

// showInfo wins when it is set, the registered popup is used otherwise, and with neither the
// message is dropped.
void AssetsManager::Tell(const std::string& title, const std::string& message) {
  if (showInfo) {
    showInfo(title, message);
  } else if (InfoPopup* popup = UIRegistry::InfoPanel()) {
    popup->ShowInfo(title, message);
  }
}

void AssetsManager::AfterGrant() { Reload(true); }

// Runs the whole load chain again from the catalog. GetItems only starts the reads; the new flags
// and balance arrive later through the callbacks.
void AssetsManager::Reload(bool fireworks) {
  GetItems();
  for (auto* ball : Balls) {
    if (ball)
      if (auto* card = ball->GetComponent<Inventory>()) card->checkupdate();
    // Cleared so that Effects and TellAfterReload hold back until LoadRecord has set it again at
    // the end of the new load.
    inventoryloaded = false;
    if (fireworks) StartRoutine(Effects());
  }
}

engine::Routine AssetsManager::Effects() {
  co_await engine::WaitUntil([this] { return inventoryloaded && !LoadingShown(); });
  if (!firework) co_return;
  engine::GameObject& effect = world().Instantiate(firework, gameObject().Position());
  effect.SetLocalRotation(0);
  ++m_fireworksPlayed;
  // The id is kept in place of the reference because the effect may be destroyed by something else
  // during the wait; the lookup afterwards then finds nothing and the cleanup is skipped.
  engine::ObjectId id = effect.Id();
  co_await engine::WaitForSeconds(fireworkSeconds);
  if (engine::GameObject* still = world().Get(id)) world().Destroy(*still);
}

void AssetsManager::BuyBottle_ads() {
  if (!rewardedReady || !rewardedReady() || !showStoreReward) {
    Tell("Advertisement", "Ads Not Ready....Please Try Again Later");
    return;
  }
  auto alive = Alive();
  showStoreReward([this, alive](bool watched) {
    // An advertisement that was not watched grants nothing, and with no balls there is no index to
    // draw. The manager may also have gone while the advertisement was showing.
    if (alive.expired() || !watched || Balls.empty()) return;
    int index = world().RandomRange(0, static_cast<int>(Balls.size()));
    GrantDrawnBall(index);
  });
}

// Fills in the parts common to all changes and leaves decide and done to the caller. The document
// id is fixed now, so a change that waits in the queue still goes to the player who asked for it.
// Callers stop on an empty result, which is already logged here.
std::optional<CoinQueue::Change> AssetsManager::RecordChange(const char* operation,
                                                             bool mainThread) {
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
