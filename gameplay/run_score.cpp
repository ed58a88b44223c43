/*
 * Counts a run's score and coin pickups, shows the score on its labels, and calls virtual hooks
 * through which a subclass adds best-score keeping and wallet credit.
 */
#include "gameplay/run_score.h"

#include <string>

#include "economy/play_values.h"
#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace ringshot {

thread_local RunScore* RunScore::Instance = nullptr;

void RunScore::SetText(engine::UIText* label, const std::string& text) {
  if (label) label->text = text;
}

RunScore::~RunScore() {
  if (Instance == this) Instance = nullptr;
}

void RunScore::Awake() {
  // A second instance removes itself; its OnDestroy then leaves the first one registered.
  if (Instance && Instance != this) {
    world().Destroy(gameObject());
    return;
  }
  Instance = this;
}

void RunScore::OnDestroy() {
  if (Instance == this) Instance = nullptr;
}

void RunScore::Start() {
  currentScore = 0;
  SetText(currentScoreLabel, "0");
  // The score is zeroed before this virtual call, so an override cannot take a leftover score for
  // a new best.
  UpdateHighScore();
  currentScore = 0;
  UpdateScore(0);
}

void RunScore::UpdateScore(std::int32_t value) {
  currentScore += value;
  SetText(currentScoreLabel, std::to_string(currentScore));
}

void RunScore::ResetCurrentScore() {
  currentScore = 0;
  SetText(currentScoreLabel, "0");
}

void RunScore::UpdateCoin() {
  ++coinPickups;
  // Without PlayValues the pickup is still counted, but adds no coins.
  if (PlayValues::Instance) runCoins += PlayValues::Instance->WinCoinAmount;
  if (replaying) return;  // a watched run's coins are not the player's
  CreditPickup();
}

void RunScore::UpdateScoreGameover() {
  UpdateHighScore();
  SetText(currentScoreGameOverLabel, std::to_string(currentScore));
}

}  // namespace ringshot
