/*
 * Hides the unselected markers before showing the selected one, so a marker listed as both ends up
 * shown.
 */
#include "presentation/home.h"

#include "engine/game_object.h"

namespace ringshot {

void home::OnEnable() {
  for (engine::GameObject* o : unselected)
    if (o) o->SetActive(false);
  if (selected) selected->SetActive(true);
}

}  // namespace ringshot
