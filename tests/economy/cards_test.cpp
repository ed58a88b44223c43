// The store cards and the purchase confirmation.
#include <gtest/gtest.h>

#include "economy/pref_manager.h"
#include "engine/log.h"
#include "tests/economy/economy_world.h"

namespace ringshot {
namespace {

using services::FieldMap;
using services::Value;
using testing::EconomyOptions;
using testing::EconomyWorld;

// Clicks through the component directly. The lookup result is used unchecked, so the object must
// carry a UIButton, as the fixture's cards and popup buttons do.
void Click(engine::GameObject* object) { object->GetComponent<engine::UIButton>()->Click(); }

// Balls03 costs 100, Balls04 99; Balls06 is missing from the catalog.
EconomyOptions PricedCards() {
  // Starts from the default catalog, so every ball not touched here keeps its default price. The
  // map is a copy, so the edits count only once it is assigned back.
  EconomyOptions o;
  FieldMap balls = o.catalog.at("Balls").AsMap();
  balls["Balls03"] = FieldMap{{"Price", 100}};
  balls["Balls04"] = FieldMap{{"Price", 99}};
  balls.erase("Balls06");
  o.catalog["Balls"] = balls;
  return o;
}

// Puts the player in place before the first frame runs: a balance given as text and Balls01 as the
// one purchase. Call it right after building the world.
void Loaded(EconomyWorld& w, const char* coins) {
  w.PutRecord(FieldMap{{"TotalCoin", coins},
                       {"Purchase", FieldMap{{"Balls", FieldMap{{"Balls01", FieldMap{}}}}}}});
  // Waits for both signs of a finished load. A failed ASSERT in a helper leaves just the helper,
  // so the calling test would still run on.
  ASSERT_TRUE(w.RunUntil([&] { return w.assets->inventoryloaded && !w.loading->ActiveSelf(); }));
  w.Settle();
}

// Card indexes start at zero, so Card(0) is Balls01 and Card(2) is Balls03. One owned and one
// unowned card are compared, so each flag is seen in both positions.
TEST(CardsTest, CardsShowTheSyncedStateAndPrice) {
  EconomyWorld w(PricedCards());
  Loaded(w, "100");
  EXPECT_EQ(w.Card(0).states, Inventory::State::OPEN);
  EXPECT_TRUE(w.Card(0).currentimage->ActiveSelf());
  EXPECT_FALSE(w.Card(0).LockedImage->ActiveSelf());
  EXPECT_TRUE(w.Card(0).Selected()) << "Balls01 is the chosen ball";
  EXPECT_EQ(w.Card(2).states, Inventory::State::LOCKED);
  EXPECT_EQ(w.Card(2).costtext->text, "100");
  EXPECT_EQ(w.Card(2).thisno, 2);
  EXPECT_TRUE(w.Card(2).LockedImage->ActiveSelf());
  EXPECT_FALSE(w.Card(2).Selected());
}

// Pins the strict comparison at its edge. With 100 coins a price of 100 raises the low balance
// notice and no popup, while 99 opens the popup and leaves 100 - 99 = 1.
TEST(CardsTest, ThePriceMustBeBelowTheBalance) {
  EconomyWorld w(PricedCards());
  Loaded(w, "100");
  Click(w.assets->Balls[2]);  // 100 with 100
  EXPECT_TRUE(w.lowAmount->ActiveSelf());
  EXPECT_FALSE(w.popup->gameObject().ActiveSelf());
  // Hides the notice from the first click, so that finding it inactive after the second click says
  // something about that click.
  w.assets->HideLowamount();

  Click(w.assets->Balls[3]);  // 99 with 100
  EXPECT_FALSE(w.lowAmount->ActiveSelf());
  ASSERT_TRUE(w.popup->gameObject().ActiveSelf());
  EXPECT_EQ(w.popup->messageLabel->text, "99");
  EXPECT_EQ(w.popup->titleImage->sprite, "Balls04");
  // A confirmation uses two of the three buttons: index 0 is Later, index 1 is Buy, and the spare
  // one must be hidden.
  EXPECT_TRUE(w.popup->buttons[0]->ActiveSelf());
  EXPECT_TRUE(w.popup->buttons[1]->ActiveSelf());
  EXPECT_FALSE(w.popup->buttons[2]->ActiveSelf());
  Click(w.popup->buttons[1]);  // Buy
  // The purchase passes through the store, so the card opens some frames after the click. The
  // record is read once that has happened.
  ASSERT_TRUE(w.RunUntil([&] { return w.Card(3).states == Inventory::State::OPEN; }));
  EXPECT_EQ(w.Record().at("TotalCoin"), Value("1"));
  EXPECT_TRUE(w.RunUntil([&] { return !w.popup->gameObject().ActiveSelf(); }, 30));
}

TEST(CardsTest, LaterClosesTheConfirmationAndBuysNothing) {
  EconomyWorld w(PricedCards());
  Loaded(w, "500");
  FieldMap before = w.Record();
  Click(w.assets->Balls[3]);
  ASSERT_TRUE(w.popup->gameObject().ActiveSelf());
  Click(w.popup->buttons[0]);
  w.RunUntil([&] { return !w.popup->gameObject().ActiveSelf(); }, 30);
  EXPECT_FALSE(w.popup->gameObject().ActiveSelf());
  // Gives a purchase started by mistake time to reach the store. Without these frames the
  // comparison could pass before the write landed.
  w.Settle();
  EXPECT_EQ(w.Record(), before);
}

// Balls06 was erased from the catalog, so its price reads 0, yet it is not given away on load. A
// balance of 1 is above 0, so the confirmation opens, and buying leaves the balance at 1.
TEST(CardsTest, ABallTheCatalogDoesNotListCostsNothingButStaysLocked) {
  EconomyWorld w(PricedCards());
  Loaded(w, "1");
  EXPECT_EQ(w.Card(5).states, Inventory::State::LOCKED);
  EXPECT_EQ(w.Card(5).price, 0);
  Click(w.assets->Balls[5]);
  ASSERT_TRUE(w.popup->gameObject().ActiveSelf());
  Click(w.popup->buttons[1]);
  ASSERT_TRUE(w.RunUntil([&] { return w.Card(5).states == Inventory::State::OPEN; }));
  EXPECT_EQ(w.Record().at("TotalCoin"), Value("1"));
}

// The record lists just Balls01 as bought. Balls02 has a catalog price of 0, and a single click
// selects it without any answer to a confirmation.
TEST(CardsTest, SelectingAnOpenBallMovesTheMarkAndRewritesTheKey) {
  EconomyWorld w(PricedCards());
  Loaded(w, "100");
  Click(w.assets->Balls[1]);  // Balls02, free
  EXPECT_EQ(w.values->currentBottle, "Balls02");
  EXPECT_EQ(PrefManager::GetString(PrefKeys::CurrentBalls), "Balls02");
  for (int i = 0; i < 12; ++i) EXPECT_EQ(w.Card(i).Selected(), i == 1) << i;
  // Spoils the stored key by hand. It already held Balls02, so without this the test could not
  // tell whether the second click wrote it again.
  PrefManager::SetString(PrefKeys::CurrentBalls, "stale");
  Click(w.assets->Balls[1]);  // the same ball again
  EXPECT_EQ(PrefManager::GetString(PrefKeys::CurrentBalls), "Balls02");
  EXPECT_TRUE(w.Card(1).Selected());
}

TEST(ConfirmBuyPopUpTest, AModelWithMoreButtonsThanThePopupIsRefused) {
  EconomyWorld w;
  std::vector<std::string> errors;
  // The sink refers to a local vector, so it must be taken out before the test ends. The checks in
  // between are EXPECTs, which do not return early and so cannot skip that step.
  engine::Log::SetSink([&](bool isError, std::string_view line) {
    if (isError) errors.emplace_back(line);
  });
  ConfirmBuyPopUp::ViewModel model;
  model.Message = "four";
  // One more than the three buttons the fixture gives the popup.
  model.Buttons.resize(4);
  EXPECT_FALSE(w.popup->MViewModel(model));
  engine::Log::SetSink(nullptr);
  EXPECT_EQ(errors, std::vector<std::string>{"Too Many Buttons"});
  // The refusal has to come before anything is shown, so the label must not have taken the model's
  // message.
  EXPECT_NE(w.popup->messageLabel->text, "four");

  bool closed = false;
  w.popup->ShowAsInfo("Title", "Saved", [&](bool ok) { closed = ok; });
  EXPECT_TRUE(w.popup->buttons[0]->ActiveSelf());
  EXPECT_FALSE(w.popup->buttons[1]->ActiveSelf());
  EXPECT_FALSE(w.popup->buttons[2]->ActiveSelf());
  // The flag starts false and stores the callback's argument, so a true value shows both that the
  // callback ran and that an info popup's single button answers true.
  Click(w.popup->buttons[0]);
  EXPECT_TRUE(closed) << "the callback runs at once, during the hide";
  EXPECT_TRUE(w.RunUntil([&] { return !w.popup->gameObject().ActiveSelf(); }, 30));
}

TEST(ConfirmBuyPopUpTest, AShowingTakesOneAnswerHowEverFastTheClicksCome) {
  EconomyWorld w;
  std::vector<bool> answers;
  w.popup->ShowAsConfirmation("Balls03", "50", [&](bool buy) { answers.push_back(buy); });
  // The condition never holds, so this simply runs ten frames after the popup is shown.
  w.RunUntil([] { return false; }, 10);
  // A double tap and a stray tap on Later, all while the popup is still hiding.
  Click(w.popup->buttons[1]);
  Click(w.popup->buttons[1]);
  w.world->Tick();
  Click(w.popup->buttons[0]);
  // Three clicks reach two different buttons, with one frame between the second and the third, and
  // still only the first Buy is reported.
  EXPECT_EQ(answers, std::vector<bool>{true});
  ASSERT_TRUE(w.RunUntil([&] { return !w.popup->gameObject().ActiveSelf(); }, 30));

  // Shown again, it answers again.
  w.popup->ShowAsConfirmation("Balls04", "100", [&](bool buy) { answers.push_back(buy); });
  Click(w.popup->buttons[0]);
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

// A slow store: the first purchase's answer is held back, so the card still shows its lock and
// the player confirms the same ball once more. The held answer arrives and the store reloads
// (the ball is now open locally) before the second BUY.
TEST(CardsTest, AStaleConfirmationOnASlowStoreGrantsTheBallItShowsOrNothing) {
  EconomyWorld w(PricedCards());
  Loaded(w, "300");
  Click(w.assets->Balls[3]);  // Balls04 for 99
  // Must follow the opening of the confirmation and precede the Buy click, so that the delayed
  // answer is the one the purchase waits for.
  w.store->AnswerLateNext();  // the purchase's read: its answer waits
  Click(w.popup->buttons[1]);
  w.RunUntil([] { return false; }, 10);
  ASSERT_EQ(w.Card(3).states, Inventory::State::LOCKED) << "nothing has come back yet";
  Click(w.assets->Balls[3]);  // the stale card asks again
  ASSERT_TRUE(w.popup->gameObject().ActiveSelf());
  EXPECT_EQ(w.popup->messageLabel->text, "99");

  // The inventory was already reported loaded once, so bact[3] is what ties this wait to the
  // finished purchase. The charge is 300 - 99 = 201, and a second one would leave 102.
  w.store->Release();
  ASSERT_TRUE(w.RunUntil(
      [&] { return w.assets->inventoryloaded && w.assets->bact[3] && !w.loading->ActiveSelf(); }));
  EXPECT_EQ(w.StoredCoins(), "201");
  Click(w.popup->buttons[1]);  // BUY on the confirmation of a ball already owned
  w.Settle();
  EXPECT_EQ(w.StoredCoins(), "201") << "no second charge";
  std::vector<std::string> owned = FirebaseData::OwnedBalls(w.Record());
  EXPECT_EQ(owned, (std::vector<std::string>{"Balls01", "Balls04"}))
      << "no other ball in its place";
  EXPECT_EQ(w.coinLabels[0]->text, "201");
  EXPECT_FALSE(w.loading->ActiveSelf());
}

}  // namespace
}  // namespace ringshot
