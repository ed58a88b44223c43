// Start-up: the per-ball arrays, the launch counter, the waits on the sign-in, the consent
// question, the loading screen and the rating prompt, and the retry when nothing loads.
#include "economy/assets_manager.h"
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "kit/animated_panel.h"
#include "platform/device/link_opener.h"
#include "services/document_store.h"

namespace ringshot {

// Since the pointer is thread_local, each thread has its own copy: Awake sets it for the thread it
// runs on, and a different thread reads null.
thread_local AssetsManager* AssetsManager::assetsManager = nullptr;

// Tests only that the key exists, so a stored "no" counts as answered just as a "yes" does.
bool AssetsManager::HaveSetupConsent() { return PrefManager::HasKey(PrefKeys::ConsentActive); }

bool AssetsManager::ConsentActive() { return PrefManager::GetBool(PrefKeys::ConsentActive, false); }

void AssetsManager::ConsentActive(bool value) {
  PrefManager::SetBool(PrefKeys::ConsentActive, value);
}

void AssetsManager::Awake() {
  if (!assetsManager) assetsManager = this;
  // A store set before Awake is kept. Otherwise m_dbHold owns the default instance, because db is
  // a plain pointer that keeps nothing alive.
  if (!db) {
    m_dbHold = services::DocumentStore::DefaultInstance();
    db = m_dbHold.get();
  }
}

void AssetsManager::OnDestroy() {
  if (assetsManager == this) assetsManager = nullptr;
  // Store callbacks hold a weak handle to this token and test it first, so replies that arrive
  // after this point return without touching the destroyed manager.
  m_alive.reset();
}

void AssetsManager::Start() {
  // These four arrays run parallel to Balls, index for index. They are sized before Waituntill
  // starts, because GetItems and GetUserInventory write into them by ball index.
  bcost.assign(Balls.size(), 0);
  bact.assign(Balls.size(), false);
  bitemname.assign(Balls.size(), std::string());
  bottlename.assign(Balls.size(), std::string());
  StartRoutine(Waituntill());
  StartRoutine(checkgdpr());
  GetOurGame();
  // The first launch stores 0 and each later one adds 1, so the sixth launch stores 5, the first
  // value that RatingAvailable accepts.
  if (!PrefManager::HasKey(PrefKeys::Opening)) {
    PrefManager::SetInt(PrefKeys::Opening, 0);
  } else {
    std::int32_t opening = PrefManager::GetInt(PrefKeys::Opening, 0);
    engine::Log::Debug("Opening " + std::to_string(opening));
    PrefManager::SetInt(PrefKeys::Opening, opening + 1);
  }
  PrefManager::Save();
  m_loadWatch = StartRoutine(LoadWatch());
}

// Starts the load chain once the sign-in has filled in both the name and the id; together they
// form the key of the player's document.
engine::Routine AssetsManager::Waituntill() {
  co_await engine::WaitUntil([] {
    GlobalValues* gv = GlobalValues::Instance;
    return gv && !gv->PlayerName.empty() && !gv->myPlayfabId.empty();
  });
  GetItems();
}

engine::Routine AssetsManager::checkgdpr() {
  co_await engine::WaitUntil(
      [] { return GlobalValues::Instance && GlobalValues::Instance->loggedIn; });
  bool answered = HaveSetupConsent();
  engine::Log::Debug(std::string("HaveSetupConsent ") + (answered ? "true" : "false"));
  if (answered || !consentPanel) co_return;
  consentPanel->Show(true);
  // The clock is held under this manager as the key, and ConsentYes and ConsentNo release it with
  // the same key. The early return above leaves the clock running when there is no question to
  // show.
  world().clock().Hold(this);
  AnimatedPanel* panel = consentPanel;
  co_await engine::WaitUntil([panel] { return !panel->gameObject().ActiveSelf(); });
}

void AssetsManager::ConsentYes() {
  ConsentActive(true);
  world().clock().Release(this);
  if (requestInterstitial) requestInterstitial();
  if (consentPanel) consentPanel->Hide(true);
}

void AssetsManager::ConsentNo() {
  world().clock().Release(this);
  // Storing false still creates the key, so HaveSetupConsent turns true and the question is not
  // put again at the next launch.
  ConsentActive(false);
  if (requestInterstitial) requestInterstitial();
  if (consentPanel) consentPanel->Hide(true);
}

void AssetsManager::OpenPrivacyPolicy() {
  GlobalValues* gv = GlobalValues::Instance;
  if (!gv || !linkOpener) {
    engine::Log::Error("OpenPrivacyPolicy => no link opener");
    return;
  }
  if (!linkOpener->Open(gv->Privacypolicy))
    engine::Log::Error("OpenPrivacyPolicy => cannot open " + gv->Privacypolicy);
}

engine::Routine AssetsManager::LoadingDeactivate() {
  // The instance is fetched again after the wait, since it may have gone in the meantime. The
  // delay then drops to 0.5 s, so a longer configured time serves one load only.
  GlobalValues* gv = GlobalValues::Instance;
  co_await engine::WaitForSeconds(gv ? gv->loadingtime : 0.5);
  SetLoading(false);
  if (GlobalValues::Instance) GlobalValues::Instance->loadingtime = 0.5f;
  co_await engine::WaitForSeconds(1);
  if (RatingAvailable() && ratingPrompt && !ratingPrompt->gameObject().ActiveSelf())
    ratingPrompt->Show(true);
}

bool AssetsManager::RatingAvailable() const {
  return PrefManager::GetInt(PrefKeys::Rated, 0) != 1 &&
         PrefManager::GetInt(PrefKeys::Opening, 0) > 4;
}

void AssetsManager::RateGame() {
  std::string address = storeAddress + packageId;
  if (!linkOpener || !linkOpener->Open(address))
    engine::Log::Error("RateGame => cannot open " + address);
  PrefManager::SetInt(PrefKeys::Rated, 1);
  PrefManager::Save();
  if (ratingPrompt) ratingPrompt->Hide(true);
}

// The key stays present with 0, so the next launch stores 1 and the prompt can return on the fifth
// launch from here.
void AssetsManager::RateLater() {
  PrefManager::SetInt(PrefKeys::Opening, 0);
  PrefManager::Save();
  if (ratingPrompt) ratingPrompt->Hide(true);
}

void AssetsManager::HideLowamount() {
  if (Lowamount) Lowamount->SetActive(false);
}

bool AssetsManager::LoadingShown() const { return loadingScreen && loadingScreen->ActiveSelf(); }

void AssetsManager::SetLoading(bool shown) {
  if (loadingScreen) loadingScreen->SetActive(shown);
}

engine::Routine AssetsManager::LoadWatch() {
  // Real time: the consent question stops game time, and the watch must not stop with it.
  co_await engine::WaitForSecondsRealtime(loadRetrySeconds);
  // The consent question and the retry notice must not overlap, so the watch waits for the
  // question to close even when its time is up.
  co_await engine::WaitUntil(
      [this] { return !consentPanel || !consentPanel->gameObject().ActiveSelf(); });
  if (!m_loadedOnce) OfferLoadRetry();
}

void AssetsManager::OfferLoadRetry() {
  if (m_loadedOnce) {
    // A later reload that fails must not leave the loading screen over the game.
    SetLoading(false);
    return;
  }
  engine::Log::Error("Loading => the player's data could not be loaded; offering a retry");
  // Play stays possible: the loading screen steps aside for the notice.
  SetLoading(false);
  if (loadFailedText) loadFailedText->text = kLoadFailedMessage;
  if (loadFailedNotice) loadFailedNotice->SetActive(true);
}

void AssetsManager::PlayOffline() {
  if (loadFailedNotice) loadFailedNotice->SetActive(false);
  // The sign-in and the load share the notice: whichever raised it, the player has answered.
  StopRoutine(m_loadWatch);
}

void AssetsManager::RetryLoad() {
  if (loadFailedNotice) loadFailedNotice->SetActive(false);
  if (m_loadedOnce) return;
  // The old watch is stopped first; left running, it could raise the notice early, during the new
  // attempt.
  StopRoutine(m_loadWatch);
  m_loadWatch = StartRoutine(LoadWatch());
  // Before the sign-in has named the player, Waituntill is still waiting and starts the sync.
  if (PlayerKnown())
    GetItems();
  else
    SetLoading(true);
}

}  // namespace ringshot
