#pragma once
// The panel kit's shared info popup: a title, a message and one "Ok" button (object
// "PopupOkButton") that closes it and does nothing else.
#include <functional>
#include <string>

#include "kit/animated_panel.h"

namespace ringshot {

namespace engine {
class UIText;
}

class InfoPopup : public AnimatedPanel {
 public:
  static InfoPopup* Instance();

  engine::UIText* titleLabel = nullptr;    // configured
  engine::UIText* messageLabel = nullptr;  // configured
  engine::GameObject* okButton = nullptr;  // configured

  void ShowInfo(const std::string& title, const std::string& message,
                std::function<void()> onClose = {});
  bool IsShowing() const;
  const std::string& Title() const { return m_title; }
  const std::string& Message() const { return m_message; }

  ~InfoPopup() override;
  void Awake() override;
  void OnDestroy() override;

 private:
  std::string m_title, m_message;
  std::function<void()> m_onClose;
  bool m_showing = false;
};

}  // namespace ringshot
