/*
 * Keeps the panel pointers in one function-local static, made on first use, and owns none of them.
 * A panel has to be forgotten before it is destroyed, or lookups would return a dangling pointer.
 */
#include "kit/ui_registry.h"

#include <iterator>

#include "kit/info_popup.h"

namespace ringshot {

namespace {
struct Registry {
  InfoPopup* info = nullptr;
  std::map<std::string, AnimatedPanel*> panels;
};
Registry& Get() {
  static Registry r;
  return r;
}
}  // namespace

InfoPopup* UIRegistry::InfoPanel() {
  // A popup that was set wins; otherwise the answer is the popup class's own instance.
  if (Get().info) return Get().info;
  return InfoPopup::Instance();
}

void UIRegistry::SetInfoPanel(InfoPopup* popup) { Get().info = popup; }

AnimatedPanel* UIRegistry::Panel(const std::string& name) {
  auto& panels = Get().panels;
  auto it = panels.find(name);
  return it == panels.end() ? nullptr : it->second;
}

void UIRegistry::Register(const std::string& name, AnimatedPanel* panel) {
  if (panel)
    Get().panels[name] = panel;
  else
    Get().panels.erase(name);
}

void UIRegistry::Forget(const AnimatedPanel* panel) {
  auto& r = Get();
  if (r.info == panel) r.info = nullptr;
  // One panel may stand under several names, so the walk goes on after a match.
  for (auto it = r.panels.begin(); it != r.panels.end();)
    it = it->second == panel ? r.panels.erase(it) : std::next(it);
}

void UIRegistry::Clear() {
  Get().info = nullptr;
  Get().panels.clear();
}

}  // namespace ringshot
