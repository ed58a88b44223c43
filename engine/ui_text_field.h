#pragma once
// A one-line text field: a tap focuses it, typed text goes in, backspace takes the last
// character off and enter submits. It shows its text (or its placeholder) in a UIText.
#include <cstddef>
#include <functional>
#include <string>

#include "engine/component.h"

namespace ringshot::engine {

class UIText;

class UITextField : public Component {
 public:
  std::string text;
  std::string placeholder;
  std::size_t maxBytes = 40;
  bool masked = false;  // shows one '*' per character, never the text (passwords)
  UIText* label = nullptr;
  std::function<void(const std::string&)> onSubmit;

  bool Focused() const { return s_focused == this; }
  void Focus() {
    s_focused = this;
    Refresh();
  }
  void Blur() {
    if (s_focused == this) s_focused = nullptr;
    Refresh();
  }
  void SetText(std::string value);
  // The field that takes typing now, if any.
  static UITextField* FocusedField() { return s_focused; }

  void Update() override;
  void OnDisable() override { Blur(); }
  void OnDestroy() override {
    if (s_focused == this) s_focused = nullptr;
  }

 private:
  void Refresh();
  static inline UITextField* s_focused = nullptr;
};

}  // namespace ringshot::engine
