/*
 * Copies what the running game holds into a plain GameSnapshot and turns that copy into JSON. Take
 * does all the reading in one pass; ToJson works from the copy alone, so it can run after the
 * objects it describes are gone. Parts that are absent leave their defaults, while a best score or
 * coin total that is not a number becomes null.
 */
#include "gameplay/game_snapshot.h"

#include <algorithm>
#include <charconv>

#include "economy/assets_manager.h"
#include "economy/global_values.h"
#include "economy/inventory.h"
#include "engine/renderer.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "gameplay/camera_follow_target.h"
#include "gameplay/field_builder.h"
#include "gameplay/game_manager.h"
#include "gameplay/obstacle.h"
#include "gameplay/score_manager.h"
#include "gameplay/timer.h"
#include "gameplay/ui_manager.h"
#include "kit/animated_panel.h"
#include "kit/info_popup.h"

namespace ringshot {

namespace {

// A missing screen counts as not shown; the object's own flag is asked, not its parents'.
bool Shown(const engine::GameObject* screen) { return screen && screen->ActiveSelf(); }

// Null keeps a record that has not loaded apart from a real 0.
nlohmann::json NumberOrNull(const std::optional<int>& v) {
  if (v) return *v;
  return nullptr;
}

}  // namespace

// from_chars must use up the whole text: "42" and "-7" pass, while "12a", " 5", "+5", an empty
// text and a number too large for int give nothing.
std::optional<int> GameSnapshot::Decimal(const std::string& text) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// The field's game manager, player and camera must exist, as they are used without a check; the
// pointers in Sources itself may be null.
GameSnapshot GameSnapshot::Take(const Sources& from) {
  const UIManager& ui = from.ui;
  const GameManager& gm = *from.field.gameManager;
  GameSnapshot s;
  s.state = GameStateName(ui.gameState);
  s.gameType = GameTypeName(ui.gameType);
  s.score = from.score.currentScore;
  s.best = Decimal(from.globals.CurrentTrophy);
  s.coins = Decimal(from.globals.totalCoin);
  s.shots = gm.ShotsFired();
  for (engine::GameObject* b : from.world.FindObjectsWithTag("Bullet"))
    if (!b->IsDestroyed()) ++s.bullets;

  engine::Vec3 ball = from.field.player->Position();
  s.ball = {ball.x, ball.y, gm.movingPlayer, gm.shooting, gm.readyToShoot, gm.notshoot};
  engine::Vec3 cam = from.field.camera->Position();
  s.camera = {cam.x, cam.y, from.field.cameraFollow && from.field.cameraFollow->Following()};

  std::vector<engine::GameObject*> circles;
  for (engine::GameObject* o : from.world.FindObjectsWithTag("Obstacle"))
    if (!o->IsDestroyed() && o->GetComponent<Obstacle>()) circles.push_back(o);
  // Object ids give the creation order the header promises, whatever order the tag search returns.
  std::sort(circles.begin(), circles.end(), [](auto* a, auto* b) { return a->Id() < b->Id(); });
  for (engine::GameObject* o : circles) {
    const Obstacle* c = o->GetComponent<Obstacle>();
    Circle circle;
    // A coin circle hides its text, so its label is empty while its value reads 1.
    if (c->textMesh && c->textMesh->IsActiveAndEnabled() && c->textMesh->visible &&
        c->textMesh->gameObject().DrawVisible())
      circle.label = c->textMesh->text;
    engine::Vec3 p = o->Position();
    circle.id = c->Id();
    circle.x = p.x;
    circle.y = p.y;
    circle.value = c->Value();
    circle.coin = c->IsCoin();
    circle.shields = c->Shields().size();
    circle.struck = c->shield;
    // The starting circle is laid out with value 0 unless it falls on the coin count, so it reads
    // as cleared before a shot is fired.
    circle.cleared = c->Value() == 0;
    circle.inside = c->PlayerInside();
    s.circles.push_back(std::move(circle));
  }

  s.timer.shown = ui.Timer && ui.Timer->ActiveInHierarchy();
  // The text is read even while the clock is hidden, so it has to be taken together with the shown
  // flag.
  if (from.runTimer && from.runTimer->timerText) s.timer.text = from.runTimer->timerText->text;
  if (ui.Watchads_Text) s.countdown.text = ui.Watchads_Text->text;
  s.countdown.fill = ui.Watchads ? ui.Watchads->fillAmount : 0.0f;

  bool popupShown = from.popup && from.popup->IsShowing();
  // Filled by position, so the order must match ScreensShown; store, lowBalance and confirm follow
  // popup there, start false and are set below.
  s.screens = {Shown(ui.mainMenuGui),
               Shown(ui.gamemodetype),
               Shown(ui.gameplayGui),
               Shown(ui.pauseGui),
               Shown(ui.settings),
               Shown(ui.gameOverGui),
               popupShown};
  if (popupShown) s.popup = {from.popup->Title(), from.popup->Message()};
  s.coinCounter = {gm.obsacles_count, gm.coinobstaclescount};

  s.screens.store = Shown(from.store);
  s.screens.confirm = Shown(from.confirm);
  // Without the economy the store stays empty and the low-balance, loading, consent and rating
  // flags stay false.
  if (const AssetsManager* am = from.economy) {
    for (const engine::GameObject* ball : am->Balls) {
      const Inventory* card = ball ? ball->GetComponent<Inventory>() : nullptr;
      // An entry without an Inventory is left out, so there can be fewer cards than balls.
      if (!card) continue;
      s.store.cards.push_back(
          {ball->name, Inventory::StateName(card->states), card->price, card->Selected()});
    }
    s.store.inventoryloaded = am->inventoryloaded;
    s.screens.lowBalance = Shown(am->Lowamount);
    s.loading = am->LoadingShown();
    s.consent = am->consentPanel && Shown(&am->consentPanel->gameObject());
    s.rating = am->ratingPrompt && Shown(&am->ratingPrompt->gameObject());
  }
  return s;
}

nlohmann::json GameSnapshot::ToJson() const {
  using nlohmann::json;
  // The default json object keeps its keys sorted, so the order of these lines does not shape the
  // output.
  json j;
  j["state"] = state;
  j["gameType"] = gameType;
  j["score"] = score;
  j["best"] = NumberOrNull(best);
  j["coins"] = NumberOrNull(coins);
  j["shots"] = shots;
  j["bullets"] = bullets;
  j["ball"] = {{"x", ball.x},
               {"y", ball.y},
               {"moving", ball.moving},
               {"shooting", ball.shooting},
               {"readyToShoot", ball.readyToShoot},
               {"notshoot", ball.notshoot}};
  j["camera"] = {{"x", camera.x}, {"y", camera.y}, {"follow", camera.follow}};
  // Made an array up front, so a field with no circles prints an empty list and not null.
  json list = json::array();
  for (const Circle& c : circles)
    list.push_back({{"id", c.id},
                    {"x", c.x},
                    {"y", c.y},
                    {"value", c.value},
                    {"label", c.label},
                    {"coin", c.coin},
                    {"shields", c.shields},
                    {"struck", c.struck},
                    {"cleared", c.cleared},
                    {"inside", c.inside}});
  j["circles"] = list;
  j["timer"] = {{"shown", timer.shown}, {"text", timer.text}};
  j["countdown"] = {{"text", countdown.text}, {"fill", countdown.fill}};
  j["screens"] = {{"mainMenu", screens.mainMenu},     {"modeChooser", screens.modeChooser},
                  {"gameplay", screens.gameplay},     {"pause", screens.pause},
                  {"settings", screens.settings},     {"gameOver", screens.gameOver},
                  {"popup", screens.popup},           {"store", screens.store},
                  {"lowBalance", screens.lowBalance}, {"confirm", screens.confirm}};
  j["popup"] = {{"title", popup.title}, {"message", popup.message}};
  j["coinCounter"] = {{"count", coinCounter.count}, {"next", coinCounter.next}};
  json cards = json::array();
  for (const StoreCard& c : store.cards)
    cards.push_back(
        {{"name", c.name}, {"state", c.state}, {"price", c.price}, {"selected", c.selected}});
  j["store"] = {{"cards", cards}, {"inventoryloaded", store.inventoryloaded}};
  j["loading"] = loading;
  j["consent"] = consent;
  j["rating"] = rating;
  return j;
}

}  // namespace ringshot
