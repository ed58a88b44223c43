#pragma once
// The panel kit's shared UI registry: where the shared panels (the info popup, and the popups
// and panels later screens add) are found by the code that opens them.
#include <map>
#include <string>

namespace ringshot {

class AnimatedPanel;
class InfoPopup;

class UIRegistry {
 public:
  UIRegistry() = delete;

  static InfoPopup* InfoPanel();
  static void SetInfoPanel(InfoPopup* popup);

  // Other shared panels by name ("BuyPanel", ...). Null when none is registered.
  static AnimatedPanel* Panel(const std::string& name);
  static void Register(const std::string& name, AnimatedPanel* panel);
  // Forgets the panel wherever it is registered (its object is being destroyed).
  static void Forget(const AnimatedPanel* panel);
  static void Clear();
};

}  // namespace ringshot
