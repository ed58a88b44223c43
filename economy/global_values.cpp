/*
 * Keeps the game-wide record: it registers the one instance of the thread, loads the chosen ball,
 * and reloads the balance from the player's document. Awake sets both this class's and the base
 * class's instance pointers, and the teardown paths clear them only if they still point here. The
 * document read finishes later on the main thread, so its continuation looks the instance up
 * again.
 */
#include "economy/global_values.h"

#include <algorithm>
#include <ctime>

#include "economy/pref_manager.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/world.h"
#include "services/document_store.h"

namespace ringshot {

thread_local GlobalValues* GlobalValues::Instance = nullptr;

std::uint64_t NotificationList::Add(std::function<void()> listener) {
  // Ids start at 1 and are not reused, which lets a holder use 0 for "not registered".
  std::uint64_t id = nextId++;
  listeners.emplace_back(id, std::move(listener));
  return id;
}

void NotificationList::Remove(std::uint64_t id) {
  std::erase_if(listeners, [id](const auto& entry) { return entry.first == id; });
}

void NotificationList::Invoke() {
  // A listener may add or remove others; run over a copy.
  auto copy = listeners;
  // A listener removed during the round is still called in it, and one added waits for the next
  // round.
  for (auto& [id, fn] : copy)
    if (fn) fn();
}

namespace {
// The chosen ball's key, read and written in one place.
std::string LoadChosenBall() {
  if (PrefManager::HasKey(PrefKeys::CurrentBalls))
    return PrefManager::GetString(PrefKeys::CurrentBalls);
  // Stores the default on first use, so later readers of the key find the same ball.
  PrefManager::SetString(PrefKeys::CurrentBalls, PrefValues::DefaultBall);
  return PrefValues::DefaultBall;
}

std::chrono::year_month_day LocalToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0: 124 and 1 become February 2024.
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}
}  // namespace

GlobalValues::~GlobalValues() {
  if (Instance == this) Instance = nullptr;
}

void GlobalValues::Awake() {
  if (Instance && Instance != this) {
    // A second instance removes its object and returns before it touches the registration or the
    // store.
    world().Destroy(gameObject());
    return;
  }
  Instance = this;
  // The base Awake is not called here, so its separate pointer must be set too, or code reading
  // PlayValues::Instance would find nothing.
  PlayValues::Instance = this;
  // A store assigned beforehand is kept; otherwise dbHold owns the default one for as long as db
  // points to it.
  if (!db) {
    dbHold = services::DocumentStore::DefaultInstance();
    db = dbHold.get();
  }
  currentBottle = LoadChosenBall();
}

void GlobalValues::OnDestroy() {
  if (Instance == this) Instance = nullptr;
  PlayValues::OnDestroy();
}

int GlobalValues::getlastdate(std::optional<std::chrono::year_month_day> today) {
  using namespace std::chrono;
  year_month_day date = today ? *today : LocalToday();
  // One month on, day 1 of that month, one day back: the last day of this month.
  year_month next = year_month{date.year(), date.month()} + months{1};
  // For February 2024, 1 March less one day gives 29. December carries into January of the next
  // year.
  year_month_day last{sys_days{next.year() / next.month() / day{1}} - days{1}};
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

void GlobalValues::SavePlayer() {
  if (Instance) Instance->loggedIn = true;
}

void GlobalValues::GetPlayerData() {
  if (!db) {
    engine::Log::Error("GetPlayerData => no document store");
    return;
  }
  // PlayerName and myPlayfabId must be set before the call, as together they name the document.
  db->Collection(FirebaseData::Collection)
      .Document(FirebaseData::DocumentId(PlayerName, myPlayfabId))
      .Read()
      .ContinueWithOnMainThread([](const services::PendingResult<services::DocumentSnapshot>& r) {
        if (r.IsFaulted()) engine::Log::Debug("this is faulted" + r.Error());
        services::DocumentSnapshot snapshot = r.Value();
        if (!snapshot.Exists()) return;
        // Looked up again instead of capturing `this`, since the object may be gone when the read
        // completes.
        GlobalValues* gv = GlobalValues::Instance;
        if (!gv) return;
        std::optional<FirebaseData> record = snapshot.ToRecord<FirebaseData>();
        if (!record) return;
        gv->lastRecord = *record;
        // A record without a balance leaves the previous totalCoin standing, although lastRecord
        // is replaced whole.
        if (record->TotalCoin) gv->totalCoin = *record->TotalCoin;
      });
}

}  // namespace ringshot
