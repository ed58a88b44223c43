/*
 * Fills one leaderboard row, writing most values twice: into m_shown, which Published() returns,
 * and into the label when the template bound one. Coins and time exclude each other on the row:
 * setuserscore switches to the time, and ClearValues switches back.
 */
#include "leaderboard/leader_board_entry.h"

#include <cmath>

#include "engine/game_object.h"
#include "engine/ui.h"

namespace ringshot {

void LeaderBoardEntry::SetUserPosition(std::int32_t position) {
  m_shown.position = position;
  if (userPositionText) userPositionText->text = std::to_string(position);
}

void LeaderBoardEntry::SetUserName(const std::string& name) {
  m_shown.name = name;
  if (userNameText) userNameText->text = name;
}

void LeaderBoardEntry::SetUserPictureSprite(std::shared_ptr<const engine::Picture> picture) {
  // A null picture leaves the one already showing in place.
  if (!picture || !userPictureImage) return;
  userPictureImage->picture = std::move(picture);
}

void LeaderBoardEntry::setUserLevel(const std::string& level) {
  m_shown.trophies = level;
  if (PlayerLevel) PlayerLevel->text = level;
}

void LeaderBoardEntry::setuserscore(const std::string& time) {
  if (Coin) Coin->SetActive(false);
  if (Times) Times->SetActive(true);
  if (Time) Time->text = time;
  // Here the copy follows what is bound: without Times the row stays a coins row, and without Time
  // the old time is kept.
  m_shown.timeBoard = Times != nullptr;
  if (Time) m_shown.time = time;
}

void LeaderBoardEntry::SetCoin(std::int32_t amount) {
  m_shown.coins = AbbreviateCoins(amount);
  if (coins) coins->text = m_shown.coins;
}

void LeaderBoardEntry::SetYou() {
  m_shown.you = you != nullptr;
  if (you) you->SetActive(true);
}

void LeaderBoardEntry::ClearValues() {
  if (Coin) Coin->SetActive(true);
  if (Times) Times->SetActive(false);
  m_shown.timeBoard = false;
  for (engine::UIText* value : {coins, Time, PlayerLevel})
    if (value) value->text = kNoValue;
  m_shown.coins = m_shown.time = m_shown.trophies = kNoValue;
}

std::string LeaderBoardEntry::AbbreviateCoins(std::int32_t amount) {
  // Negative amounts also end here and are written out in full.
  if (amount <= 999) return std::to_string(amount);
  // Single precision, rounded to the nearest whole number with halves away from zero.
  auto whole = [](float v) { return std::to_string(static_cast<long long>(std::round(v))); };
  // 1499 gives 1K, 1500 gives 2K, and 999999 rounds up to 1000K, not 1M.
  if (amount <= 999999) return whole(static_cast<float>(amount) / 1000.0f) + "K";
  return whole(static_cast<float>(amount) / 1000000.0f) + "M";
}

void LeaderBoardEntry::SetWatchable(std::function<void()> watch) {
  onWatch = std::move(watch);
  // An empty function takes the control down again.
  m_shown.watchable = onWatch != nullptr;
  if (watchButton) watchButton->SetActive(m_shown.watchable);
}

}  // namespace ringshot
