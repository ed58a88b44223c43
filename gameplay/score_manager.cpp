/*
 * Keeps the best score and coin balance in GlobalValues as text and carries changes to the
 * player's cloud record and the statistics backend. RunScore calls in through the virtual
 * UpdateHighScore and CreditPickup; both stop without writing when the loaded text cannot be read
 * as a number. Best score, pickups and statistics go through a hook when one is set and takes
 * them, and otherwise directly to the store or backend. Start must settle the store before the
 * base Start, which already runs UpdateHighScore.
 */
#include "gameplay/score_manager.h"

#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include "economy/firebase_data.h"
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "gameplay/timer.h"
#include "gameplay/ui_manager.h"
#include "services/document_store.h"
#include "services/game_backend.h"

namespace ringshot {

thread_local ScoreManager* ScoreManager::Instance = nullptr;

namespace {
// Balances and the best score travel as decimal text, read as 32-bit integers.
bool ParseInt32(const std::string& text, std::int32_t& out) {
  if (text.empty()) return false;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [ptr, ec] = std::from_chars(first, last, out);
  // The whole text must be a number: "12a" stops at the letter and fails, though out already holds
  // 12, so callers must not use out on false.
  return ec == std::errc() && ptr == last;
}

// What every record write's main-thread continuation does: log, then refresh the wallet.
services::PendingResult<void>::Continuation RefreshAfterWrite(std::function<void()> updatedata,
                                                              const char* operation) {
  // The hook is copied, so the callback does not depend on the ScoreManager that started the
  // write; operation stays a bare pointer and must outlive the write, as the callers' literals do.
  return [updatedata = std::move(updatedata), operation](const services::PendingResult<void>& r) {
    if (r.IsFaulted()) engine::Log::Debug("this is faulted " + r.Error());
    if (r.IsCompleted()) {
      engine::Log::Outcome(operation, "Completed");
      if (updatedata) updatedata();
    }
  };
}
}  // namespace

ScoreManager::~ScoreManager() {
  if (Instance == this) Instance = nullptr;
}

void ScoreManager::Awake() {
  if (Instance && Instance != this) {
    world().Destroy(gameObject());
    return;
  }
  Instance = this;
  // Both Instance pointers name this object, so code that knows only RunScore reaches the
  // overrides here.
  RunScore::Instance = this;
}

void ScoreManager::OnDestroy() {
  if (Instance == this) Instance = nullptr;
  RunScore::OnDestroy();
}

void ScoreManager::Start() {
  if (!db) {
    // The shared pointer keeps the default store alive behind the raw db pointer.
    dbHold = services::DocumentStore::DefaultInstance();
    db = dbHold.get();
  }
  if (!PrefManager::HasKey(PrefKeys::HighScore)) PrefManager::SetInt(PrefKeys::HighScore, 0);
  RunScore::Start();
}

services::GameBackend* ScoreManager::Backend() {
  // Looked up on first use; after a null result the next call tries again.
  if (!backend) {
    backendHold = services::GameBackend::DefaultInstance();
    backend = backendHold.get();
  }
  return backend;
}

std::string ScoreManager::PlayerDocumentId() const {
  GlobalValues* gv = GlobalValues::Instance;
  return gv ? FirebaseData::DocumentId(gv->PlayerName, gv->myPlayfabId) : std::string();
}

void ScoreManager::UpdateHighScore() {
  if (replaying) {
    engine::Log::Debug("UpdateHighScore => a watched run; nothing written");
    return;
  }
  GlobalValues* gv = GlobalValues::Instance;
  std::int32_t best = 0;
  // Without a readable best there is nothing to compare with, and writing could replace the stored
  // record with a lower score.
  if (!gv || !ParseInt32(gv->CurrentTrophy, best)) {
    engine::Log::Debug("UpdateHighScore => player data not loaded; nothing written");
    return;
  }
  // With a best of 40, a run of 55 stores 55; a run of 30 leaves 40, which is still written and
  // shown again.
  if (currentScore > best) {
    best = currentScore;
    gv->CurrentTrophy = std::to_string(best);
  }
  SetText(highScoreLabel, gv->CurrentTrophy);

  const std::string docId = PlayerDocumentId();
  if (storeHighScore) {
    storeHighScore(best);
  } else if (db) {
    db->Collection(FirebaseData::Collection)
        .Document(docId)
        .SetMergeAll(services::FieldMap{{"Trophies", best}, {"TotalCoin", gv->totalCoin}})
        .ContinueWithOnMainThread(RefreshAfterWrite(updatedata, "UpdateHighScore"));
  } else {
    engine::Log::Error("UpdateHighScore => no document store");
  }

  PrefManager::SetInt(PrefKeys::HighScore, highScore);

  services::GameBackend* stats = Backend();
  GameType type = UIManager::uimanager ? UIManager::uimanager->gameType : GameType::EndlessRoad;
  if (type == GameType::FastShotRoad) {
    ringshot::Timer* timer = nullptr;
    if (UIManager::uimanager && UIManager::uimanager->Timer)
      timer = UIManager::uimanager->Timer->GetComponent<ringshot::Timer>();
    std::string time = timer && timer->timerText ? timer->timerText->text : std::string("00:00");
    std::int64_t minutes = timer ? timer->Min() : 0, seconds = timer ? timer->Sec() : 0;
    // A score of 12 at 1:05 gives 12 + 60 + 5 = 77, posted as -77. Capping at the 32-bit top
    // before the sign change keeps the result in range.
    std::int64_t total = currentScore + 60 * minutes + seconds;
    if (total > std::numeric_limits<std::int32_t>::max())
      total = std::numeric_limits<std::int32_t>::max();
    std::int32_t value = static_cast<std::int32_t>(-total);
    services::DocumentStore* timeStore = db;
    // Captures copies, since it runs only after the statistic has been taken, when the timer label
    // may have moved on.
    auto storeTime = [timeStore, docId, time] {
      if (!timeStore) return;
      timeStore->Collection(FirebaseData::Collection)
          .Document(docId)
          .SetMergeAll(services::FieldMap{{"Time", time}})
          .ContinueWith([](const services::PendingResult<void>& r) {
            if (r.IsFaulted()) engine::Log::Debug("this is faulted " + r.Error());
            if (r.IsCompleted()) engine::Log::Outcome("UpdateHighScore Time", "Completed");
          });
    };
    // True means the hook has taken over the statistic and storeTime; false falls through to the
    // direct post.
    if (postWithRun && postWithRun("FastShot", value, storeTime)) return;
    if (!stats) {
      engine::Log::Error("UpdateHighScore => no game backend");
      return;
    }
    stats->UpdatePlayerStatistics(
        {{"FastShot", value}},
        [storeTime](const services::EmptyResult&) {
          engine::Log::Debug("Updated Leaderboard");
          storeTime();
        },
        [](const services::BackendError& error) { engine::Log::Error(error.message); });
  } else {
    // The hook gets this run's own score, while the direct post below sends the best. The callback
    // is empty because this mode has no time to store.
    if (postWithRun && postWithRun("Trophies", currentScore, {})) return;
    if (!stats) {
      engine::Log::Error("UpdateHighScore => no game backend");
      return;
    }
    stats->UpdatePlayerStatistics(
        {{"Trophies", best}},
        [](const services::EmptyResult&) { engine::Log::Debug("Updated Leaderboard"); },
        [](const services::BackendError& error) { engine::Log::Error(error.message); });
  }
}

void ScoreManager::CreditPickup() {
  GlobalValues* gv = GlobalValues::Instance;
  std::int32_t coins = 0;
  if (!gv || !ParseInt32(gv->totalCoin, coins)) {
    engine::Log::Debug("UpdateCoin => balance not loaded; nothing written");
    return;
  }
  // Held as text, summed as 32-bit: a sum past the range stops at its top, never wraps.
  std::int64_t sum = static_cast<std::int64_t>(coins) + gv->WinCoinAmount;
  // For example, 2147483640 held plus 10 won is stored as 2147483647.
  if (sum > std::numeric_limits<std::int32_t>::max())
    sum = std::numeric_limits<std::int32_t>::max();
  if (sum < std::numeric_limits<std::int32_t>::min())
    sum = std::numeric_limits<std::int32_t>::min();
  gv->totalCoin = std::to_string(sum);
  if (showTotalCoin) showTotalCoin(gv->totalCoin);
  if (creditPickup) {
    // The wallet adds the pickup to the stored balance, not this local total.
    creditPickup(gv->WinCoinAmount);
    return;
  }
  if (!db) {
    engine::Log::Error("UpdateCoin => no document store");
    return;
  }
  db->Collection(FirebaseData::Collection)
      .Document(PlayerDocumentId())
      .SetMergeAll(services::FieldMap{{"TotalCoin", gv->totalCoin}})
      .ContinueWithOnMainThread(RefreshAfterWrite(updatedata, "UpdateCoin"));
}

void ScoreManager::UpdateScoreGameover() {
  // The base call runs UpdateHighScore first, so the label below shows a best this run may just
  // have raised.
  RunScore::UpdateScoreGameover();
  if (GlobalValues::Instance)
    SetText(highScoreGameOverLabel, GlobalValues::Instance->CurrentTrophy);
}

}  // namespace ringshot
