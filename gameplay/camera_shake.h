#pragma once
// Marks the camera that shakes; the shake itself is the camera's "CameraShake" animation state.
#include "engine/component.h"

namespace ringshot {

class CameraShake : public engine::Component {};

}  // namespace ringshot
