#pragma once
// Small screen effects that move by themselves, in real time so they also move while the game
// is paused: a row of pulsing dots for waits, and a burst of sparks for a celebration.
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace ringshot {

namespace engine {
class GameObject;
}

// Fades its children in and out one after another, like "...".
class PulseDots : public engine::Component {
 public:
  float period = 1.2f;  // seconds for the wave to cross every dot
  void Update() override;

 private:
  double m_time = 0;
};

// Sparks from the centre of its own element that fly out, fall and fade; the burst destroys its
// root object (the one the template made) when the last spark has gone.
class SparkBurst : public engine::Component {
 public:
  int count = 26;
  float speedMin = 260, speedMax = 620;  // reference pixels per second
  float gravity = 520;
  float drag = 1.6f;
  float lifetime = 1.2f;
  float size = 14;
  std::vector<engine::Color> colors{engine::Color::Rgb(0xffd23f)};

  void Start() override;
  void Update() override;

 private:
  struct Spark {
    engine::GameObject* object;
    engine::Vec2 position, velocity;
    float life;
  };
  std::vector<Spark> m_sparks;
  double m_age = 0;
};

}  // namespace ringshot
