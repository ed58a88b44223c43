/*
 * Both tabs go through ShowPage, which sets all six elements on each call, so the result does not
 * depend on which page was showing before; unset elements are skipped.
 */
#include "presentation/store.h"

#include "engine/game_object.h"

namespace ringshot {

namespace {
void SetShown(engine::GameObject* o, bool shown) {
  if (o) o->SetActive(shown);
}
}  // namespace

void store::ShowCoins() { ShowPage(true); }

void store::ShowBalls() { ShowPage(false); }

void store::ShowPage(bool coins) {
  SetShown(Coinsselected, coins);
  SetShown(coinsscrollview, coins);
  SetShown(cointext, coins);
  SetShown(ballsselected, !coins);
  SetShown(ballsscrollview, !coins);
  SetShown(balltext, !coins);
}

}  // namespace ringshot
