#pragma once
// One of the settings panel's three toggles: music, effects or vibration. It flips its setting,
// keeps it on the device and shows the matching on or off look.
#include <string>

#include "engine/component.h"
#include "engine/math.h"

namespace ringshot {
namespace engine {
class GameObject;
class UIButton;
class UIImage;
}  // namespace engine

// How the button's picture looks in one state: the sprite it shows, tinted by the colour.
struct SpriteLook {
  std::string sprite;
  engine::Color color{};
};

class AudioButton : public engine::Component {
 public:
  bool efx = false;        // the effects button
  bool vibration = false;  // the vibration button; with neither flag, the music button
  SpriteLook musicOnSprite, musicOffSprite;
  SpriteLook efxOnSprite, efxOffSprite;
  SpriteLook vibrationon, vibrationoff;
  engine::UIImage* spriteButton = nullptr;  // set to the look of the current state
  engine::GameObject* On = nullptr;         // shown while the setting is on
  engine::GameObject* Off = nullptr;        // shown while it is off

  void Start() override;

  // Bound to the buttons' clicks.
  void MusicButtonClicked();
  void EfxButtonClicked();
  void vibrationbutton();

  // Shows the music or effects state (the vibration button shows its own in its click).
  void SetButton();

  // Adds the click that matches this button's kind to the button. The click finds this
  // component through its object, so a destroyed component is never called.
  void BindTo(engine::UIButton& button);

 private:
  void Show(const SpriteLook& look, bool on);
};

}  // namespace ringshot
