#include "engine/ui_text_field.h"

#include "engine/input.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace ringshot::engine {

namespace {

// Drops a whole UTF-8 character from the end.
void PopCharacter(std::string& s) {
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s.back());
    s.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

}  // namespace

void UITextField::SetText(std::string value) {
  text = std::move(value);
  Refresh();
}

void UITextField::Update() {
  if (!Focused()) return;
  Input& in = world().input();
  bool changed = false;
  for (char c : in.TypedText()) {
    if (static_cast<unsigned char>(c) < 0x20) continue;
    text.push_back(c);
    changed = true;
  }
  // Over the bound, whole characters come off the end, so no character is ever cut in two.
  while (text.size() > maxBytes) PopCharacter(text);
  if (in.KeyDown("backspace") && !text.empty()) {
    PopCharacter(text);
    changed = true;
  }
  if (changed) Refresh();
  if (in.KeyDown("enter") && onSubmit) onSubmit(text);
}

void UITextField::Refresh() {
  if (!label) return;
  // The caret shows where typing goes; the placeholder only while nothing is typed.
  std::string shown = text;
  if (masked) {
    shown.clear();
    for (unsigned char c : text)
      if ((c & 0xC0) != 0x80) shown.push_back('*');
  }
  if (text.empty() && !Focused())
    label->text = placeholder;
  else
    label->text = shown + (Focused() ? "|" : "");
}

}  // namespace ringshot::engine
