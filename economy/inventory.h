#pragma once
// One store card per ball, on the ball's own object (named like the item: "Balls01".."Balls12").
// Locked, it shows the price and a tap starts a purchase; open, a tap selects the ball for play.
// A card refreshes whenever the catalog and inventory sync has finished.
//
// Wiring: the card object carries a UIButton (its name is the ball's, so "click Balls03" taps
// it); LockedImage, currentimage and current_image (the selected mark) are its child objects,
// costtext the price label, BallImage the look the confirmation shows.
#include <cstdint>
#include <string>

#include "engine/component.h"

namespace ringshot {

namespace engine {
class GameObject;
class UIText;
}  // namespace engine

class Inventory : public engine::Component {
 public:
  enum class State { LOCKED = 0, OPEN = 1 };

  bool Bottles = true;  // configured: a ball card; false for a theme card
  State states = State::LOCKED;
  engine::GameObject* LockedImage = nullptr;    // configured
  engine::GameObject* currentimage = nullptr;   // configured
  engine::GameObject* current_image = nullptr;  // configured: the selected mark
  std::string BallImage;                        // configured
  engine::UIText* costtext = nullptr;           // configured
  std::int32_t price = 0;
  int thisno = 0;
  std::int32_t cost = 0;

  void checkupdate();
  engine::Routine CheckForUpdates();
  void setitemstate();
  void setstate();
  void UnSelectAll_Bottle();
  void Usethis();
  void setusage();

  // The selected mark is showing (for dumps).
  bool Selected() const;
  static const char* StateName(State state) { return state == State::OPEN ? "OPEN" : "LOCKED"; }

  void Start() override;
  void OnDestroy() override;

 private:
  engine::RoutineHandle m_refresh;
  std::uint64_t m_unselectListener = 0;
};

}  // namespace ringshot
