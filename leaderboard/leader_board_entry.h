#pragma once
// One row of the leaderboard: rank, short name, picture, and the values read from that player's
// record (coins or the last timed run's time, and trophies).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/component.h"

namespace ringshot {

namespace engine {
class GameObject;
class UIImage;
class UIText;
struct Picture;
}  // namespace engine

class LeaderBoardEntry : public engine::Component {
 public:
  // Bound in the row template.
  engine::UIImage* userPictureImage = nullptr;
  engine::GameObject* you = nullptr;
  engine::GameObject* Coin = nullptr;
  engine::GameObject* Times = nullptr;
  engine::UIText* userPositionText = nullptr;
  engine::UIText* userNameText = nullptr;
  engine::UIText* coins = nullptr;
  engine::UIText* Time = nullptr;
  engine::UIText* PlayerLevel = nullptr;
  engine::GameObject* watchButton = nullptr;  // plays the row's run; shown when it has one to play

  // The row's "watch" control: set by the board for a row whose run the server keeps.
  std::function<void()> onWatch;
  void Watch() {
    if (onWatch) onWatch();
  }

  // A value label no answer has filled yet.
  static constexpr const char* kNoValue = "-";

  // What the row shows, as it was handed to the row: the dump and tests read this, never the
  // labels.
  struct Shown {
    std::int32_t position = 0;  // the rank shown, from 1; 0 until one is set
    std::string name;
    bool you = false;
    bool timeBoard = false;        // the time is shown in place of the coins
    std::string coins = kNoValue;  // the abbreviated balance
    std::string time = kNoValue;
    std::string trophies = kNoValue;
    bool watchable = false;  // the row's watch control is up
  };
  const Shown& Published() const { return m_shown; }

  void SetUserPosition(std::int32_t position);
  void SetUserName(const std::string& name);
  void SetUserPictureSprite(std::shared_ptr<const engine::Picture> picture);
  void setUserLevel(const std::string& level);
  void setuserscore(const std::string& time);
  void SetCoin(std::int32_t amount);
  void SetYou();
  void SetWatchable(std::function<void()> watch);
  // Back to the coins and to kNoValue in every value label.
  void ClearValues();

  // The abbreviated coin text: 999, 1K ... 1000K, 1M ...
  static std::string AbbreviateCoins(std::int32_t amount);

 private:
  Shown m_shown;
};

}  // namespace ringshot
