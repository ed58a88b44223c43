#include "kit/info_popup.h"

#include "engine/game_object.h"
#include "engine/ui.h"
#include "kit/ui_registry.h"

namespace ringshot {

namespace {
InfoPopup* g_instance = nullptr;
}

InfoPopup* InfoPopup::Instance() { return g_instance; }

InfoPopup::~InfoPopup() {
  if (g_instance == this) g_instance = nullptr;
  UIRegistry::Forget(this);
}

void InfoPopup::Awake() {
  if (!g_instance) g_instance = this;
}

void InfoPopup::OnDestroy() {
  if (g_instance == this) g_instance = nullptr;
  UIRegistry::Forget(this);
}

bool InfoPopup::IsShowing() const { return m_showing && gameObject().ActiveSelf(); }

void InfoPopup::ShowInfo(const std::string& title, const std::string& message,
                         std::function<void()> onClose) {
  if (!g_instance) g_instance = this;
  bool wasShowing = IsShowing();
  m_title = title;
  m_message = message;
  m_onClose = std::move(onClose);
  if (titleLabel) titleLabel->text = title;
  if (messageLabel) messageLabel->text = message;
  if (okButton) {
    if (auto* button = okButton->GetComponent<engine::UIButton>()) {
      // Ok closes the popup and runs only what the caller asked for.
      button->onClick.clear();
      button->AddListener([this] {
        auto onClose = std::move(m_onClose);
        m_onClose = {};
        m_title.clear();
        m_message.clear();
        m_showing = false;
        Hide(true);
        if (onClose) onClose();
      });
    }
  }
  // A second message while one is up replaces the text; the panel is not shown twice.
  m_showing = true;
  if (!wasShowing) Show(true);
}

}  // namespace ringshot
