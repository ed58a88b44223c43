// The social login dialog: a name (typed, or one of the accounts known here) and its password.
// It opens while the social SDK waits for the player; the online set-up connects it to the SDK
// and shows in its message line why a name or password was refused.
#include "app/screens/screen_def.h"
#include "engine/ui_text_field.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  std::vector<Widget> card{
      Label("Title", Top({0, 56}, {400, 46}), "SIGN IN", Bold(34, s.text)),
      Label("Message", Top({0, 104}, {420, 56}), kLoginPrompt, Regular(19, s.mutedText)),
  };
  for (int i = 0; i < Screens::kLoginNames; ++i) {
    card.push_back(Button("LoginName" + std::to_string(i),
                          Top({0, 166.0f + 56.0f * static_cast<float>(i)}, {380, 48}), "",
                          {s.secondary, s.text, 22}));
  }
  card.push_back(TextField("LoginNameField", Bottom({0, -218}, {380, 60}), "Your name", s.page,
                           Regular(24, s.text)));
  card.push_back(TextField("LoginPasswordField", Bottom({0, -148}, {380, 60}), "Password", s.page,
                           Regular(24, s.text)));
  card.push_back(Button("LoginConfirmButton", Bottom({0, -62}, {260, 80}), "CONTINUE",
                        {s.accent, s.accentText, 30}));
  card.push_back(RoundButton("LoginCloseButton", kTopRight, {-36, 36}, 52, s.secondary,
                             {
                                 Label("X", Centre({0, 1}, {40, 40}), "\u2715", Bold(24, s.text)),
                             }));
  return Screen("Login", {
                             Backdrop(),
                             Panel("LoginCard", Centre({0, 0}, {460, 720}), std::move(card)),
                         });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.login = &root;
  out.loginField = &PartComponent<engine::UITextField>(root, "LoginNameField");
  out.loginField->maxBytes = 200;  // 50 characters of any script
  out.loginPasswordField = &PartComponent<engine::UITextField>(root, "LoginPasswordField");
  out.loginPasswordField->maxBytes = 128;
  out.loginPasswordField->masked = true;
  out.loginMessage = &PartComponent<engine::UIText>(root, "Message");
  for (int i = 0; i < Screens::kLoginNames; ++i)
    out.loginNames[i] = &Part(root, "LoginName" + std::to_string(i));
  PopIn(root, "LoginCard", 0.5f);
}

}  // namespace

const ScreenDef kLoginScreen{ScreenLayer::Popup, false, Describe, Attach, nullptr};

}  // namespace ringshot::app
