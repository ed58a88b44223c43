#pragma once
// 2D physics on Box2D: bodies, trigger colliders and trigger enter/exit, stepped at 0.02 s.
// Box2D stays inside physics.cpp; game code sees only these types.
#include <array>
#include <memory>
#include <unordered_set>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace ringshot::engine {

class Physics2D;

enum class ForceMode { Force, Impulse };
enum class BodyType { Dynamic, Kinematic, Static };

class Rigidbody2D : public Component {
 public:
  BodyType bodyType = BodyType::Dynamic;
  float mass = 1;
  float gravityScale = 1;

  // Force acts for one physics step (dv = f*dt/m); Impulse changes the velocity at once.
  void AddForce(Vec2 force, ForceMode mode = ForceMode::Force);
  Vec2 Velocity() const;
  void SetVelocity(Vec2 v);

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  friend class Physics2D;
  Vec2 m_velocity{};
  Vec2 m_pendingForce{};
  bool m_hasBody = false;
  bool m_removing = false;
};

// A collider's outline in its body's frame, already scaled; physics.cpp turns it into Box2D's.
struct ColliderShape {
  enum class Kind { Circle, Box } kind = Kind::Circle;
  Vec2 center{};
  float radius = 0;  // circle
  Vec2 halfSize{};   // box
};

class Collider2D : public Component {
 public:
  bool isTrigger = true;  // only trigger colliders are used by the game
  Vec2 offset{};

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 protected:
  friend class Physics2D;
  virtual ColliderShape Shape(float scale) const = 0;
  // What the shape is made of; a change rebuilds it at the next step (fields may be set after
  // the collider was added).
  virtual std::array<float, 4> ShapeKey() const = 0;
  bool m_registered = false;
  // Orders two colliders of one object in the trigger events: the order they first came to the
  // physics, never where they lie in memory.
  std::uint64_t m_serial = 0;
};

class CircleCollider2D : public Collider2D {
 public:
  float radius = 0.5f;

 protected:
  ColliderShape Shape(float scale) const override;
  std::array<float, 4> ShapeKey() const override { return {radius, offset.x, offset.y, 0}; }
};

class BoxCollider2D : public Collider2D {
 public:
  Vec2 size{1, 1};

 protected:
  ColliderShape Shape(float scale) const override;
  std::array<float, 4> ShapeKey() const override { return {size.x, size.y, offset.x, offset.y}; }
};

class Physics2D {
 public:
  Physics2D();
  ~Physics2D();

  Vec2 Gravity() const { return m_gravity; }
  void SetGravity(Vec2 g);

  // A new run starts its physics steps afresh: the part of a step left over from before (the
  // menu, the last run) must not shift when its steps fall.
  void ResetStepPhase() { m_accumulator = 0; }
  // Fixed steps out of the accumulated game time, then the recorded trigger events.
  void Simulate(double deltaTime);
  std::size_t ContactCount() const { return m_pairs.size(); }
  std::size_t BodyCount() const;

  // Components register themselves.
  void Add(Collider2D& c);
  void Remove(Collider2D& c);
  void Add(Rigidbody2D& rb);
  void Remove(Rigidbody2D& rb);
  void ApplyImpulse(Rigidbody2D& rb, Vec2 impulse);
  Vec2 BodyVelocity(const Rigidbody2D& rb) const;
  void SetBodyVelocity(Rigidbody2D& rb, Vec2 v);

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  Vec2 m_gravity{0, -9.81f};
  double m_accumulator = 0;
  struct Pair {
    Collider2D* a;
    Collider2D* b;
    bool operator==(const Pair&) const = default;
  };
  static bool PairLess(const Pair& x, const Pair& y);
  std::vector<Pair> m_pairs;                     // sorted by PairLess
  std::unordered_set<const Collider2D*> m_gone;  // switched off while events are delivered
  bool m_dispatching = false;
  void Step();
  void DispatchExitFor(Collider2D& gone);
};

}  // namespace ringshot::engine
