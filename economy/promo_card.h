#pragma once
// The menu's card for a promoted game, as the store's list of promoted games sees it: the list
// (AssetsManager) hides the card until it has a game and then fills it in; the card itself
// (promotion/our_game.h) plays the clip, loads the icon and opens the store page.
#include <string>

namespace ringshot {

struct PromotedGame {
  std::string name;
  std::string clip;       // the looping clip
  std::string storePage;  // the store page the card opens
  std::string icon;       // the icon
  int index = -1;         // the game's place in the lists
};

class PromoCard {
 public:
  virtual ~PromoCard() = default;
  // Hidden before the first frame, until a game is filled in.
  virtual void HideCard() = 0;
  // Shows `game`: the icon is asked for when the card is already on screen, then it is shown.
  virtual void ShowGame(const PromotedGame& game) = 0;
};

}  // namespace ringshot
