#pragma once
// One row of the leaderboard: rank, short name, picture, and the values read from that player's
// record (coins or the last timed run's time, and trophies).
#include <cstdint>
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

  void SetUserPosition(std::int32_t position);
  void SetUserName(const std::string& name);
  void SetUserPictureSprite(std::shared_ptr<const engine::Picture> picture);
  void setUserLevel(const std::string& level);
  void setuserscore(const std::string& time);
  void SetCoin(std::int32_t amount);
  void SetYou();

  // The abbreviated coin text: 999, 1K ... 1000K, 1M ...
  static std::string AbbreviateCoins(std::int32_t amount);
};

}  // namespace ringshot
