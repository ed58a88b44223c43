#pragma once
// The back key (Escape on the desktop, Back on a phone): it closes the topmost panel, pauses a
// run, and on the menu asks whether to leave the game. Over an ad it only closes the ad.
#include "engine/component.h"

namespace ringshot::app {

struct Screens;

class BackKey : public engine::Component {
 public:
  const Screens* screens = nullptr;  // configured

  // The key is read in the UI's pass, with the pointer, so a pause it makes holds the whole
  // frame as a tapped pause does.
  void Awake() override;
  void OnDestroy() override;
  // What one press does; false when it had nothing to do (while loading, say).
  bool Back();
};

}  // namespace ringshot::app
