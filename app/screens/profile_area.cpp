// The player on the menu: picture, name, and the account controls (link a social account,
// log in to it, log out, share). The online set-up keeps it up to date.
#include "app/screens/screen_def.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  return Screen(
      "Profile",
      {
          Image(
              "ProfileCard", Top({0, 436}, {470, 100}),
              Rounded(s.panel.WithAlpha(0.92f)).Corner(22),
              {
                  Image("AvatarBack", Centre({-188, 0}, {64, 64}), Disc(s.secondary),
                        {
                            Label("AvatarInitial", Centre({0, 1}, {54, 54}), "?", Bold(28, s.text)),
                        }),
                  // The player's picture, over the initial while there is none.
                  Image("Avatar", Centre({-188, 0}, {64, 64}), Disc(s.cool)),
                  Label("ProfileName", Centre({30, -32}, {330, 26}), "", Bold(21, s.text)),
                  Label("ProfileState", Centre({30, -11}, {330, 18}), "", Regular(14, s.mutedText)),
                  Button("SocialLinkButton", Bottom({-80, -30}, {130, 36}), "LINK",
                         {s.cool, s.darkText, 18}),
                  Button("SocialLoginButton", Bottom({-80, -30}, {130, 36}), "LOG IN",
                         {s.cool, s.darkText, 18}),
                  Button("ShareButton", Bottom({50, -30}, {120, 36}), "SHARE",
                         {s.warm, s.darkText, 18}),
                  Button("LogOutButton", Bottom({175, -30}, {110, 36}), "LOG OUT",
                         {s.secondary, s.text, 18}),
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
