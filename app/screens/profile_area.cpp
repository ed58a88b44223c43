// The player on the menu: picture, name, and the account controls (link a social account,
// log in to it, log out, share). The online set-up keeps it up to date.
#include "app/screens/screen_def.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  return Screen("Profile", {
      Image("ProfileCard", Top({0, 470}, {470, 128}), Rounded(s.panel.WithAlpha(0.92f)).Corner(24), {
          Image("AvatarBack", Centre({-176, -18}, {72, 72}), Disc(s.secondary), {
              Label("AvatarInitial", Centre({0, 1}, {60, 60}), "?", Bold(32, s.text)),
          }),
          // The player's picture, over the initial while there is none.
          Image("Avatar", Centre({-176, -18}, {72, 72}), Disc(s.cool)),
          Label("ProfileName", Centre({30, -34}, {330, 34}), "", Bold(26, s.text)),
          Label("ProfileState", Centre({30, -2}, {330, 26}), "", Regular(18, s.mutedText)),
          Button("SocialLinkButton", Bottom({-150, -10}, {150, 46}), "LINK", {s.cool, s.darkText, 20}),
          Button("SocialLoginButton", Bottom({-150, -10}, {150, 46}), "LOG IN", {s.cool, s.darkText, 20}),
          Button("ShareButton", Bottom({10, -10}, {140, 46}), "SHARE", {s.warm, s.darkText, 20}),
          Button("LogOutButton", Bottom({164, -10}, {140, 46}), "LOG OUT", {s.secondary, s.text, 20}),
      }),
  });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.profile = &root;
  // It belongs to the menu: shown and hidden with it.
  if (out.mainMenu) root.SetParent(out.mainMenu);
  out.profileName = &PartComponent<engine::UIText>(root, "ProfileName");
  out.profileState = &PartComponent<engine::UIText>(root, "ProfileState");
  out.profileInitial = &PartComponent<engine::UIText>(root, "AvatarInitial");
  out.avatar = &Part(root, "Avatar");
}

}  // namespace

const ScreenDef kProfileScreen{ScreenLayer::Main, true, Describe, Attach, nullptr};

}  // namespace ringshot::app
