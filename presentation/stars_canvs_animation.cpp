/*
 * Passes one call on to every configured fade, skipping null entries; the stagger comes from each
 * element's own sibling index.
 */
#include "presentation/stars_canvs_animation.h"

namespace ringshot {

void StarsCanvsAnimation::Open() {
  for (StarsAnimation* s : starsAnimations)
    if (s) s->ShowAnimation();
}

void StarsCanvsAnimation::Close() {
  for (StarsAnimation* s : starsAnimations)
    if (s) s->HideAnimation();
}

}  // namespace ringshot
