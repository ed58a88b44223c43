/*
 * Feeds typed text and keys into a text field in a ticking world and checks what the field stores,
 * shows and submits. FieldWorld puts the label and the field on one object, and its Type and Key
 * helpers queue input and then run one frame before the tests look at the result. Focus, Blur and
 * SetActive are called directly, and their effects are checked without a further frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui.h"
#include "engine/ui_text_field.h"
#include "engine/world.h"

namespace ringshot::engine {
namespace {

struct FieldWorld {
  FieldWorld() {
    GameObject& o = world.CreateObject("Field");
    label = &o.AddComponent<UIText>();
    field = &o.AddComponent<UITextField>();
    field->label = label;
    field->placeholder = "Your name";
    // Counted in bytes, not characters: eight digits fill it, and so do six digits and one
    // two-byte letter.
    field->maxBytes = 8;
    // The callback holds this, so a FieldWorld has to stay at the address where it was built.
    field->onSubmit = [this](const std::string& t) { submitted.push_back(t); };
    world.Tick();
  }
  void Type(const std::string& text) {
    world.input().FeedText(text);
    world.Tick();
  }
  void Key(const char* key) {
    world.input().FeedKeyDown(key);
    world.Tick();
  }
  World world{1};
  UIText* label = nullptr;
  UITextField* field = nullptr;
  std::vector<std::string> submitted;
};

TEST(UITextField, TakesTypingOnlyWhileFocused) {
  FieldWorld f;
  f.Type("ignored");
  EXPECT_EQ(f.field->text, "");
  f.field->Focus();
  f.Type("Zo\t\xc3\xab");  // control characters are dropped
  EXPECT_EQ(f.field->text, "Zo\xc3\xab");
  // The trailing bar belongs to the label while the field is focused; the stored text stays
  // without it.
  EXPECT_EQ(f.label->text, "Zo\xc3\xab|");
  f.field->Blur();
  EXPECT_EQ(f.label->text, "Zo\xc3\xab");
  f.Type("more");
  EXPECT_EQ(f.field->text, "Zo\xc3\xab");
}

TEST(UITextField, BackspaceTakesAWholeCharacterAndEnterSubmits) {
  FieldWorld f;
  f.field->Focus();
  f.Type("Ab\xc3\xab");
  f.Key("backspace");
  EXPECT_EQ(f.field->text, "Ab");
  f.Key("backspace");
  f.Key("backspace");
  f.Key("backspace");  // nothing left: no harm
  EXPECT_EQ(f.field->text, "");
  f.field->Blur();
  EXPECT_EQ(f.label->text, "Your name");
  f.field->Focus();
  f.Type("0123456789");  // kept to its bound
  EXPECT_EQ(f.field->text, "01234567");
  f.Key("enter");
  EXPECT_EQ(f.submitted, (std::vector<std::string>{"01234567"}));
  // Two digits go, which leaves 6 of the 8 bytes used and room for one two-byte letter.
  f.Key("backspace");
  f.Key("backspace");
  f.Type("\xc3\xab\xc3\xab");  // the second would pass the bound: it is left out whole
  EXPECT_EQ(f.field->text, "012345\xc3\xab");
  f.Key("backspace");
  f.Type("\xc3\xab\xc3\xab");  // 6 + 2 bytes fit, 6 + 4 do not; no half character stays
  EXPECT_EQ(f.field->text, "012345\xc3\xab");
}

TEST(UITextField, ADisabledFieldLetsGoOfTheFocus) {
  FieldWorld f;
  f.field->Focus();
  EXPECT_EQ(UITextField::FocusedField(), f.field);
  f.field->gameObject().SetActive(false);
  EXPECT_EQ(UITextField::FocusedField(), nullptr);
}

}  // namespace
}  // namespace ringshot::engine
