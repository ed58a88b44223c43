// The shared info popup, on the layer above every other screen. Its Ok button is set up by the
// popup each time it shows.
#include "app/screens/screen_def.h"
#include "kit/info_popup.h"
#include "kit/ui_registry.h"

namespace ringshot::app {

namespace {

using namespace widgets;

Widget Describe(const UiStyle& s) {
  return Screen("InfoPopup",
                {
                    Backdrop(),
                    Panel("PopupCard", Centre({0, 0}, {480, 320}),
                          {
                              Label("Title", Top({0, 64}, {420, 48}), "", Bold(36, s.text)),
                              Label("Message", Centre({0, -14}, {436, 64}), "",
                                    Regular(22, s.mutedText)),
                              Button("PopupOkButton", Bottom({0, -66}, {240, 84}), "Ok",
                                     {s.accent, s.accentText, 36}),
                          }),
                });
}

void Attach(engine::GameObject& root, Screens& out) {
  auto& info = root.AddComponent<InfoPopup>();
  info.titleLabel = &PartComponent<engine::UIText>(root, "Title");
  info.messageLabel = &PartComponent<engine::UIText>(root, "Message");
  info.okButton = &Part(root, "PopupOkButton");
  out.popup = &root;
  out.infoPopup = &info;
  UIRegistry::SetInfoPanel(&info);
}

}  // namespace

const ScreenDef kInfoPopupScreen{ScreenLayer::Popup, false, Describe, Attach, nullptr};

}  // namespace ringshot::app
