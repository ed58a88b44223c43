/*
 * Turns components into DrawItems that the renderers paint later. SpriteRenderer and TextMesh read
 * their object's transform and alpha afresh on each Draw. ParticleBurst keeps its own state: Start
 * fills the particle list, Update moves and ages it, and Draw only reads it.
 */
#include "engine/renderer.h"

#include <algorithm>
#include <cmath>

#include "engine/game_object.h"
#include "engine/world.h"

namespace ringshot::engine {

void SpriteRenderer::Draw(DrawList& out) {
  const GameObject& obj = gameObject();
  DrawItem item;
  item.shape = shape;
  item.center = obj.DrawPosition();
  item.rotation = obj.Rotation();
  Vec2 s = obj.LossyScale();
  // Radius, thickness and corner have one value for both axes, so the larger scale wins: a scale
  // of (2, -3) makes a radius of 0.5 into 1.5. The size keeps each axis and its sign.
  float k = std::max(std::abs(s.x), std::abs(s.y));
  item.radius = radius * k;
  item.thickness = thickness * k;
  item.arcStart = arcStart + obj.Rotation();
  item.arcSweep = arcSweep;
  item.size = {size.x * s.x, size.y * s.y};
  item.corner = corner * k;
  item.color = color.WithAlpha(color.a * obj.DrawAlpha());
  item.sprite = sprite;
  item.layer = sortingOrder;
  if (item.color.a <= 0.001f || k <= 1e-4f) return;
  out.world.push_back(std::move(item));
}

void TextMesh::Draw(DrawList& out) {
  if (text.empty()) return;
  const GameObject& obj = gameObject();
  DrawItem item;
  item.shape = DrawShape::Text;
  item.center = obj.DrawPosition();
  Vec2 s = obj.LossyScale();
  item.fontSize = fontSize * std::max(std::abs(s.x), std::abs(s.y));
  item.text = text;
  item.bold = bold;
  item.color = color.WithAlpha(color.a * obj.DrawAlpha());
  item.layer = sortingOrder;
  if (item.color.a <= 0.001f) return;
  out.world.push_back(std::move(item));
}

void ParticleBurst::Start() {
  // Standard distributions may give other values with another library, so these draws must not
  // feed the play state.
  auto& rng = world().visualRandom();
  std::uniform_real_distribution<float> angle(0, 360), speed(speedMin, speedMax), life(0.6f, 1.0f),
      grow(0.6f, 1.4f);
  Vec2 origin = gameObject().Position().xy();
  for (int i = 0; i < count; ++i) {
    Particle p;
    p.position = origin;
    p.velocity = Rotate({speed(rng), 0}, angle(rng));
    p.age = 0;
    p.life = lifetime * life(rng);
    p.size = size * grow(rng);
    p.color = colors.empty() ? Color{} : colors[static_cast<std::size_t>(i) % colors.size()];
    m_particles.push_back(p);
  }
}

void ParticleBurst::Update() {
  float dt = static_cast<float>(world().clock().deltaTime);
  m_age += dt;
  // Exponential damping gives the same slowing however time is cut: two steps of 0.05 s multiply
  // to one of 0.1 s.
  float damp = std::exp(-drag * dt);
  for (auto& p : m_particles) {
    p.age += dt;
    p.velocity = p.velocity * damp;
    p.position = p.position + p.velocity * dt;
  }
  std::erase_if(m_particles, [](const Particle& p) { return p.age >= p.life; });
  // Particles live at most `lifetime`, but may all end sooner, so a ring holds the object until it
  // has finished growing.
  if (m_particles.empty() && destroyWhenDone && (!ring || m_age >= lifetime))
    world().Destroy(gameObject());
}

void ParticleBurst::Draw(DrawList& out) {
  float groupAlpha = gameObject().DrawAlpha();
  if (ring && m_age < lifetime) {
    float t = m_age / lifetime;
    DrawItem item;
    item.shape = DrawShape::Ring;
    item.center = gameObject().DrawPosition();
    item.radius = 0.3f + t * 1.6f;
    item.thickness = 0.12f * (1 - t) + 0.02f;
    Color c = colors.empty() ? Color{} : colors.front();
    item.color = c.WithAlpha(c.a * (1 - t) * groupAlpha);
    item.layer = sortingOrder;
    out.world.push_back(item);
  }
  for (const auto& p : m_particles) {
    float t = p.age / p.life;
    DrawItem item;
    item.shape = DrawShape::Disc;
    item.center = p.position;
    item.radius = p.size * (1 - 0.5f * t);
    item.color = p.color.WithAlpha(p.color.a * (1 - t) * groupAlpha);
    item.layer = sortingOrder;
    out.world.push_back(item);
  }
}

}  // namespace ringshot::engine
