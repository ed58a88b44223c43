/*
 * Drives one store card: it waits for the catalog, shows the ball as open or locked, and handles
 * taps. The refresh routine calls setitemstate, which copies the ball's index and price from
 * AssetsManager; Usethis then either selects an open ball or asks for confirmation before
 * BuyBottle. Cards share the selection through GlobalValues, whose notification clears the mark on
 * every listening card before the chosen one sets its own again.
 */
#include "economy/inventory.h"

#include "economy/assets_manager.h"
#include "economy/coin_queue.h"
#include "economy/confirm_buy_popup.h"
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "kit/ui_registry.h"

namespace ringshot {

namespace {
void Show(engine::GameObject* object, bool shown) {
  if (object) object->SetActive(shown);
}
}  // namespace

void Inventory::Start() {
  checkupdate();
  setstate();
  if (GlobalValues::Instance)
    m_unselectListener =
        GlobalValues::Instance->Unselectall_Bottle.Add([this] { UnSelectAll_Bottle(); });
  if (auto* button = gameObject().GetComponent<engine::UIButton>())
    button->AddListener([this] { Usethis(); });
}

void Inventory::OnDestroy() {
  // The listener holds a raw `this`, so it must be removed before the card goes away.
  if (GlobalValues::Instance && m_unselectListener)
    GlobalValues::Instance->Unselectall_Bottle.Remove(m_unselectListener);
  m_unselectListener = 0;
}

void Inventory::checkupdate() {
  // Stops a refresh still waiting, so that repeated calls leave one routine per card.
  if (m_refresh) StopRoutine(m_refresh);
  m_refresh = StartRoutine(CheckForUpdates());
}

engine::Routine Inventory::CheckForUpdates() {
  co_await engine::WaitUntil(
      [] { return AssetsManager::assetsManager && AssetsManager::assetsManager->inventoryloaded; });
  setitemstate();
}

void Inventory::setstate() {
  if (!Bottles) return;
  GlobalValues* gv = GlobalValues::Instance;
  Show(current_image, gv && gv->currentBottle == gameObject().name);
}

bool Inventory::Selected() const { return current_image && current_image->ActiveSelf(); }

void Inventory::UnSelectAll_Bottle() {
  if (Bottles) Show(current_image, false);
}

void Inventory::setitemstate() {
  AssetsManager* am = AssetsManager::assetsManager;
  if (!Bottles || !am) return;
  for (std::size_t i = 0; i < am->Balls.size(); ++i) {
    if (am->BallName(static_cast<int>(i)) != gameObject().name) continue;
    thisno = static_cast<int>(i);
    // An index beyond the end of bact counts as locked, and one beyond bcost gets price 0.
    if (i < am->bact.size() && am->bact[i]) {
      states = State::OPEN;
      Show(currentimage, true);
      Show(LockedImage, false);
    } else {
      cost = price = i < am->bcost.size() ? am->bcost[i] : 0;
      states = State::LOCKED;
      if (costtext) costtext->text = std::to_string(cost);
      Show(currentimage, false);
      Show(LockedImage, true);
    }
  }
}

void Inventory::Usethis() {
  if (states == State::OPEN) {
    setusage();
    return;
  }
  AssetsManager* am = AssetsManager::assetsManager;
  GlobalValues* gv = GlobalValues::Instance;
  // Text that is not a 32-bit integer, such as a balance not yet loaded, yields nothing and ends
  // the purchase below.
  std::optional<std::int32_t> balance = gv ? ParseCoins(gv->totalCoin) : std::nullopt;
  if (!am || !balance) {
    engine::Log::Error("Usethis => the balance is not loaded; no purchase");
    return;
  }
  // The balance must be greater than the price.
  if (price >= *balance) {
    // With a balance of 100, a price of 100 ends here and a price of 99 goes on.
    if (am->Lowamount) am->Lowamount->SetActive(true);
    return;
  }
  // The cast also gives null when the panel registered under this name is of another type.
  auto* popup = dynamic_cast<ConfirmBuyPopUp*>(UIRegistry::Panel(ConfirmBuyPopUp::kRegistryName));
  if (!popup) {
    engine::Log::Error("Usethis => no purchase confirmation registered");
    return;
  }
  // Copied so that the purchase uses the price the player was shown, even if a refresh changes the
  // card or the card is destroyed before the answer.
  std::int32_t amount = price;
  int index = thisno;
  popup->ShowAsConfirmation(BallImage, std::to_string(amount), [amount, index](bool buy) {
    if (buy && AssetsManager::assetsManager) AssetsManager::assetsManager->BuyBottle(amount, index);
  });
}

void Inventory::setusage() {
  if (Bottles) {
    const std::string& name = gameObject().name;
    if (GlobalValues* gv = GlobalValues::Instance) gv->currentBottle = name;
    PrefManager::DeleteKey(PrefKeys::CurrentBalls);
    PrefManager::SetString(PrefKeys::CurrentBalls, name);
    // Clears this card's mark as well, so setstate must come after it; setstate compares with
    // currentBottle, which is why that is written first.
    if (GlobalValues::Instance) GlobalValues::Instance->Unselectall_Bottle.Invoke();
  }
  setstate();
  setitemstate();
}

}  // namespace ringshot
