/*
 * Attaches matching pop-up animations to a card and its shadow, looked up by name under the
 * screen's root.
 */
#include "app/screens/screen_def.h"
#include "presentation/pop_up_animation.h"

namespace ringshot::app {

void PopIn(engine::GameObject& root, const std::string& card, float from) {
  for (const std::string& name : {card, card + "Shadow"}) {
    auto& pop = widgets::Part(root, name).AddComponent<PopUpAnimation>();
    pop.scaleX = pop.scaleY = from;
  }
}

}  // namespace ringshot::app
