#pragma once
// The purchase confirmation: a title picture (the ball), a message (the price) and a row of
// buttons, each of which closes the popup and then runs its own action. It registers itself in
// the kit's UI registry as "BuyPanel", where the store cards find it.
//
// Wiring: titleImage, messageLabel, and `buttons` in on-screen order: LaterButton first (its
// callback answers false), BuyButton second (answers true); a third one is hidden by both forms.
// Add it to an active object and then hide the object, so it registers before it is first shown.
// Each showing takes one answer: the first click closes it, later ones (a double tap while it
// hides) do nothing.
#include <functional>
#include <string>
#include <vector>

#include "kit/animated_panel.h"

namespace ringshot {

namespace engine {
class GameObject;
class UIImage;
class UIText;
}  // namespace engine

class ConfirmBuyPopUp : public AnimatedPanel {
 public:
  struct ViewModel {
    struct Button {
      std::string Title;  // the caller's name for it; the buttons carry their own labels
      std::function<void()> Callback;
    };
    std::string Title;  // the picture: a look name the game draws
    std::string Message;
    std::vector<Button> Buttons;
  };

  static constexpr const char* kRegistryName = "BuyPanel";
  static constexpr const char* kTooManyButtons = "Too Many Buttons";

  engine::UIImage* titleImage = nullptr;     // configured
  engine::UIText* messageLabel = nullptr;    // configured
  std::vector<engine::GameObject*> buttons;  // configured, on-screen order

  const ViewModel& MViewModel() const { return m_viewModel; }
  // Rebuilds the popup; false (logged "Too Many Buttons") and nothing changed when the model has
  // more buttons than the popup.
  bool MViewModel(ViewModel model);

  void ShowAsConfirmation(const std::string& title, const std::string& message,
                          std::function<void(bool)> callback);
  void ShowAsInfo(const std::string& title, const std::string& message,
                  std::function<void(bool)> onClose);
  // For a close control: hides with animation, runs nothing.
  void hidebutton();

  void Show(bool animate, std::function<void()> completed = {}) override;
  void Hide(bool animate, std::function<void()> completed = {}) override;

  void Awake() override;
  void OnDestroy() override;

 private:
  void Clicked(const std::function<void()>& callback);
  ViewModel m_viewModel;
  bool m_answered = false;  // a button was clicked since the model was last written
};

}  // namespace ringshot
