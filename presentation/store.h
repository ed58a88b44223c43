#pragma once
// The store screen's two pages, coins and balls. Opening the store always lands on coins.
#include "engine/component.h"

namespace ringshot {
namespace engine {
class GameObject;
}

class store : public engine::Component {
 public:
  // The coins page: its tab marker, its list and its title.
  engine::GameObject* Coinsselected = nullptr;
  engine::GameObject* coinsscrollview = nullptr;
  engine::GameObject* cointext = nullptr;
  // The balls page, the same three.
  engine::GameObject* ballsselected = nullptr;
  engine::GameObject* ballsscrollview = nullptr;
  engine::GameObject* balltext = nullptr;

  void OnEnable() override { ShowCoins(); }

  // Bound to the coins tab: the coins page shows, the balls page hides.
  void ShowCoins();
  // What the balls tab does: the balls page shows, the coins page hides.
  void ShowBalls();

 private:
  void ShowPage(bool coins);
};

}  // namespace ringshot
