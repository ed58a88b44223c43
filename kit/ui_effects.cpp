/*
 * Both effects run on the clock's unscaled delta time and write to the objects they drive as they
 * update. The dots derive each child's alpha afresh from one running time, while the burst makes
 * its spark objects in Start and then moves them itself. Start has to come first: an update that
 * finds no living spark destroys the whole tree.
 */
#include "kit/ui_effects.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/game_object.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace ringshot {

void PulseDots::Update() {
  m_time += world().clock().unscaledDeltaTime;
  const auto& dots = gameObject().Children();
  if (dots.empty() || period <= 0) return;
  float phase = static_cast<float>(std::fmod(m_time, static_cast<double>(period)) / period);
  for (std::size_t i = 0; i < dots.size(); ++i) {
    // Each dot peaks a little after the one before it.
    float at = phase - static_cast<float>(i) / static_cast<float>(dots.size() + 1);
    // With three dots the divisor is 4, so at phase 0.25 the second dot is at its peak alpha of 1
    // and the first has dropped to 0.625.
    float wave = 0.5f + 0.5f * std::cos(2 * 3.14159265f * at);
    dots[i]->alpha = 0.25f + 0.75f * wave;
  }
}

void SparkBurst::Start() {
  // The look's own randomness: the game's seeded draws stay as they were.
  std::mt19937& rng = world().visualRandom();
  std::uniform_real_distribution<float> angle(0, 2 * 3.14159265f), speed(speedMin, speedMax),
      life(lifetime * 0.6f, lifetime);
  for (int i = 0; i < count; ++i) {
    engine::GameObject& o = world().CreateObject("Spark", &gameObject());
    auto& rect = o.AddComponent<engine::UIRect>();
    rect.size = {size, size};
    auto& img = o.AddComponent<engine::UIImage>();
    img.shape = engine::ImageShape::Circle;
    img.color =
        colors.empty() ? engine::Color{} : colors[static_cast<std::size_t>(i) % colors.size()];
    img.raycastTarget = false;
    float a = angle(rng), v = speed(rng);
    m_sparks.push_back({&o, {0, 0}, {std::cos(a) * v, std::sin(a) * v}, life(rng)});
  }
}

void SparkBurst::Update() {
  float dt = static_cast<float>(world().clock().unscaledDeltaTime);
  m_age += dt;
  bool alive = false;
  for (Spark& s : m_sparks) {
    float left = s.life - static_cast<float>(m_age);
    if (left <= 0) {
      s.object->SetActive(false);
      continue;
    }
    alive = true;
    // The clamp stops a long frame from turning the spark round: at drag 1.6, that is one above
    // 0.625 s.
    s.velocity = s.velocity * std::max(0.0f, 1 - drag * dt);
    s.velocity.y += gravity * dt;  // screen y grows downwards
    s.position = s.position + s.velocity * dt;
    if (auto* rect = s.object->GetComponent<engine::UIRect>()) rect->offset = s.position;
    // Alpha holds at 1 for the first half of the life, then falls evenly to 0.
    s.object->alpha = std::min(1.0f, left / (s.life * 0.5f));
    s.object->SetLocalScale(engine::Vec2{1, 1} * (0.5f + 0.5f * left / s.life));
  }
  if (!alive) {
    engine::GameObject* root = &gameObject();
    while (root->Parent()) root = root->Parent();
    world().Destroy(*root);
  }
}

}  // namespace ringshot
