#pragma once
// Components that publish what to draw: sprites, world text, particles, and the camera.
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/draw_list.h"

namespace ringshot::engine {

class Renderer : public Component {
 public:
  int sortingOrder = 0;
  bool visible = true;
  virtual void Draw(DrawList& out) = 0;
};

// A shape or a named look in the world, placed by its object's transform.
class SpriteRenderer : public Renderer {
 public:
  DrawShape shape = DrawShape::Disc;
  Color color{};
  float radius = 0.5f;
  float thickness = 0.1f;
  float arcStart = 0;
  float arcSweep = 360;
  Vec2 size{1, 1};
  float corner = 0;
  std::string sprite;  // name of the look; for DrawShape::Sprite
  void Draw(DrawList& out) override;
};

class TextMesh : public Renderer {
 public:
  std::string text;
  Color color{};
  float fontSize = 0.8f;  // world units
  bool bold = true;
  void Draw(DrawList& out) override;
};

// A burst of small discs that fly out, fade and then remove their object.
class ParticleBurst : public Renderer {
 public:
  int count = 16;
  float speedMin = 2, speedMax = 6;
  float lifetime = 0.6f;
  float size = 0.12f;
  float drag = 2.5f;
  std::vector<Color> colors{Color{}};
  bool ring = false;  // an expanding ring as well
  bool destroyWhenDone = true;

  void Start() override;
  void Update() override;
  void Draw(DrawList& out) override;
  std::size_t Alive() const { return m_particles.size(); }

 private:
  struct Particle {
    Vec2 position, velocity;
    float age, life, size;
    Color color;
  };
  std::vector<Particle> m_particles;
  float m_age = 0;
};

class Camera : public Component {
 public:
  float orthographicSize = 8;
  Color background = Color::Rgb(0x101522);
};

}  // namespace ringshot::engine
