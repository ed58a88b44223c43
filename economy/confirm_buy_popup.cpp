/*
 * Fills a popup from a view model and turns a click on one of its buttons into a single answer.
 * Both ShowAs forms build a model, hand it to MViewModel and show the panel only when that accepts
 * it; a click then passes through Clicked, which hides the panel and runs the button's action.
 * They share m_answered: writing a model clears it and the first click sets it.
 */
#include "economy/confirm_buy_popup.h"

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "kit/ui_registry.h"

namespace ringshot {

void ConfirmBuyPopUp::Awake() { UIRegistry::Register(kRegistryName, this); }

void ConfirmBuyPopUp::OnDestroy() { UIRegistry::Forget(this); }

void ConfirmBuyPopUp::Show(bool animate, std::function<void()> completed) {
  AnimatedPanel::Show(animate, std::move(completed));
}

void ConfirmBuyPopUp::Hide(bool animate, std::function<void()> completed) {
  AnimatedPanel::Hide(animate, std::move(completed));
}

bool ConfirmBuyPopUp::MViewModel(ViewModel model) {
  // Tested before anything is written, so a refused model leaves the earlier picture, text and
  // listeners in place.
  if (model.Buttons.size() > buttons.size()) {
    engine::Log::Error(kTooManyButtons);
    return false;
  }
  if (titleImage) titleImage->sprite = model.Title;
  if (messageLabel) messageLabel->text = model.Message;
  // Runs over the popup's own buttons, so spare ones are hidden: with three buttons and a
  // two-button model, j = 2 is switched off.
  for (std::size_t j = 0; j < buttons.size(); ++j) {
    engine::GameObject* button = buttons[j];
    if (!button) continue;
    bool shown = j < model.Buttons.size();
    button->SetActive(shown);
    if (!shown) continue;
    if (auto* click = button->GetComponent<engine::UIButton>()) {
      // Without this, a listener from an earlier showing could take the one answer.
      click->onClick.clear();
      click->AddListener([this, callback = model.Buttons[j].Callback] { Clicked(callback); });
    }
  }
  m_viewModel = std::move(model);
  m_answered = false;
  return true;
}

void ConfirmBuyPopUp::Clicked(const std::function<void()>& callback) {
  // One answer per showing: the buttons stay on screen while the popup hides, and a double tap
  // must not buy twice.
  if (m_answered) return;
  // Set before the action runs, so an action that writes a new model leaves the popup ready for
  // its own answer.
  m_answered = true;
  // The callback runs at once, while the hide animation is still playing.
  std::function<void()> run = callback;
  Hide(true);
  if (run) run();
}

void ConfirmBuyPopUp::ShowAsConfirmation(const std::string& title, const std::string& message,
                                         std::function<void(bool)> callback) {
  ViewModel model;
  model.Title = title;
  model.Message = message;
  model.Buttons.push_back({"Later", [callback] {
                             if (callback) callback(false);
                           }});
  model.Buttons.push_back({"Buy", [callback] {
                             if (callback) callback(true);
                           }});
  if (MViewModel(std::move(model))) Show(true);
}

void ConfirmBuyPopUp::ShowAsInfo(const std::string& title, const std::string& message,
                                 std::function<void(bool)> onClose) {
  ViewModel model;
  model.Title = title;
  model.Message = message;
  model.Buttons.push_back({"Ok", [onClose] {
                             if (onClose) onClose(true);
                           }});
  if (MViewModel(std::move(model))) Show(true);
}

void ConfirmBuyPopUp::hidebutton() { Hide(true); }

}  // namespace ringshot
