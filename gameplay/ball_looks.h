#pragma once
// The ball skins, "Balls01" to "Balls09" (and on, repeating): each a pattern drawn in shades of
// the ball's own colour, so a ball keeps the colour of the circle it sits in whatever its skin.
// They are game data handed to the engine as looks: plain shapes on a unit disc.
#include <memory>
#include <string>

#include "engine/look.h"

namespace ringshot {

class BallLooks {
 public:
  static constexpr unsigned kStyles = 9;

  // "Balls07" -> 6; names without a number fall back to a hash so they still differ.
  static unsigned Index(const std::string& name);
  // The look of the named skin on a ball of this colour (its alpha included).
  static std::shared_ptr<const engine::Look> Make(const std::string& name, engine::Color color);
  // What a world draws its Sprite items with; it keeps the few looks in use between frames.
  static engine::LookSource Source();
};

}  // namespace ringshot
