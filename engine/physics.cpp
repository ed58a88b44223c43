#include "engine/physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "engine/clock.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace ringshot::engine {

// Every collider gets its own Box2D body. A collider with no Rigidbody2D is a static body that
// follows its transform; one with a kinematic Rigidbody2D is dynamic inside Box2D (a contact needs
// one dynamic body in the pair) but also follows its transform. As in most engines, two colliders
// without any Rigidbody2D never report an overlap.
// User data holds an index into our records, never a component pointer.
struct Physics2D::Impl {
  b2World world{b2Vec2(0, -9.81f)};
  struct Record {
    Collider2D* collider = nullptr;
    Rigidbody2D* rigidbody = nullptr;  // for bodies that move themselves
    b2Body* body = nullptr;
    float builtScale = 1;
    std::array<float, 4> builtKey{};
    ColliderShape builtOutline{};
    Vec3 lastWritten{};
    float lastRotation = 0;
    bool rotationMatters = false;  // boxes and off-centre shapes turn with their object
    bool alive = false;
  };
  std::vector<Record> records;
  std::vector<std::size_t> freeSlots;
  std::unordered_map<const Collider2D*, std::size_t> byCollider;
  std::unordered_map<const Rigidbody2D*, std::size_t> byBody;

  std::size_t NewRecord() {
    if (!freeSlots.empty()) {
      std::size_t i = freeSlots.back();
      freeSlots.pop_back();
      records[i] = Record{};
      return i;
    }
    records.emplace_back();
    return records.size() - 1;
  }

  b2Body* MakeBody(std::size_t index, const GameObject& obj, bool selfMoving, float gravityScale,
                   bool isStatic = false) {
    b2BodyDef def;
    def.type = isStatic ? b2_staticBody : b2_dynamicBody;
    Vec3 p = obj.Position();
    def.position.Set(p.x, p.y);
    def.angle = 0;  // a turn is put into the shape itself (Turn)
    (void)obj.Rotation();
    def.fixedRotation = true;
    def.gravityScale = selfMoving ? gravityScale : 0;
    def.bullet = false;  // sensors get no continuous collision anyway
    def.userData.pointer = static_cast<uintptr_t>(index + 1);
    return world.CreateBody(&def);
  }

  void AttachShape(Record& r) {
    if (!r.collider) return;
    Vec2 s = r.collider->gameObject().LossyScale();
    float scale = std::max(std::abs(s.x), std::abs(s.y));
    r.builtScale = scale;
    r.builtKey = r.collider->ShapeKey();
    if (scale < 1e-4f) return;  // scaled to nothing: it overlaps nothing
    ColliderShape outline = r.collider->Shape(scale);
    r.builtOutline = outline;
    b2CircleShape circle;
    b2PolygonShape box;
    b2FixtureDef fd;
    if (outline.kind == ColliderShape::Kind::Circle) {
      circle.m_radius = outline.radius;
      circle.m_p.Set(outline.center.x, outline.center.y);
      fd.shape = &circle;
    } else {
      box.SetAsBox(outline.halfSize.x, outline.halfSize.y,
                   b2Vec2(outline.center.x, outline.center.y), 0);
      fd.shape = &box;
    }
    fd.isSensor = true;
    fd.density = 0;
    fd.userData.pointer = r.body->GetUserData().pointer;
    r.body->CreateFixture(&fd);
  }

  // Turns the record's shape about its body's origin by `degrees`, by the game's own sine and
  // cosine: bodies keep angle 0, so Box2D's own trigonometry (the C library's sinf and cosf)
  // never decides an overlap. Called before the body's transform is set, which brings the
  // broad phase up to date.
  void Turn(Record& r, float degrees) {
    b2Fixture* f = r.body ? r.body->GetFixtureList() : nullptr;
    if (!f) return;
    const ColliderShape& o = r.builtOutline;
    if (auto* circle = dynamic_cast<b2CircleShape*>(f->GetShape())) {
      Vec2 c = Rotate(o.center, degrees);
      circle->m_p.Set(c.x, c.y);
    } else if (auto* box = dynamic_cast<b2PolygonShape*>(f->GetShape())) {
      const Vec2 corners[4] = {{-o.halfSize.x, -o.halfSize.y},
                               {o.halfSize.x, -o.halfSize.y},
                               {o.halfSize.x, o.halfSize.y},
                               {-o.halfSize.x, o.halfSize.y}};
      const Vec2 normals[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
      box->m_count = 4;
      for (int i = 0; i < 4; ++i) {
        Vec2 v = Rotate(o.center + corners[i], degrees);
        Vec2 n = Rotate(normals[i], degrees);
        box->m_vertices[i].Set(v.x, v.y);
        box->m_normals[i].Set(n.x, n.y);
      }
      Vec2 c = Rotate(o.center, degrees);
      box->m_centroid.Set(c.x, c.y);
    }
  }

  void SetMass(Record& r, float mass) {
    b2MassData md;
    md.mass = mass > 0 ? mass : 1;
    md.center.SetZero();
    md.I = 1;
    r.body->SetMassData(&md);
  }
};

bool Physics2D::PairLess(const Pair& x, const Pair& y) {
  auto key = [](const Collider2D* c) { return std::pair(c->gameObject().Id(), c->m_serial); };
  return std::pair(key(x.a), key(x.b)) < std::pair(key(y.a), key(y.b));
}

ColliderShape CircleCollider2D::Shape(float scale) const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Circle;
  s.radius = radius * scale;
  s.center = {offset.x * scale, offset.y * scale};
  return s;
}

ColliderShape BoxCollider2D::Shape(float scale) const {
  ColliderShape s;
  s.kind = ColliderShape::Kind::Box;
  s.halfSize = {size.x * scale / 2, size.y * scale / 2};
  s.center = {offset.x * scale, offset.y * scale};
  return s;
}

Physics2D::Physics2D() : m_impl(std::make_unique<Impl>()) {
  m_impl->world.SetAllowSleeping(false);
  m_impl->world.SetContinuousPhysics(false);
  m_impl->world.SetGravity(b2Vec2(m_gravity.x, m_gravity.y));
}

Physics2D::~Physics2D() = default;

void Physics2D::SetGravity(Vec2 g) {
  m_gravity = g;
  m_impl->world.SetGravity(b2Vec2(g.x, g.y));
}

std::size_t Physics2D::BodyCount() const {
  return static_cast<std::size_t>(m_impl->world.GetBodyCount());
}

void Physics2D::Add(Collider2D& c) {
  if (m_impl->byCollider.count(&c)) return;
  static std::atomic<std::uint64_t> serials{0};  // worlds may run on several threads
  if (c.m_serial == 0) c.m_serial = ++serials;
  // A collider shares the body of a dynamic Rigidbody2D on its own object.
  Rigidbody2D* rb = c.gameObject().GetComponent<Rigidbody2D>();
  if (rb && rb->m_removing) rb = nullptr;
  bool selfMoving = rb && rb->IsActiveAndEnabled() && rb->bodyType == BodyType::Dynamic;
  std::size_t index = m_impl->NewRecord();
  auto& r = m_impl->records[index];
  r.collider = &c;
  r.rigidbody = selfMoving ? rb : nullptr;
  r.alive = true;
  bool isStatic = !rb || !rb->IsActiveAndEnabled() || rb->bodyType == BodyType::Static;
  r.body = m_impl->MakeBody(index, c.gameObject(), selfMoving, rb ? rb->gravityScale : 0, isStatic);
  m_impl->AttachShape(r);
  if (!isStatic) m_impl->SetMass(r, selfMoving ? rb->mass : 1);
  r.lastWritten = c.gameObject().Position();
  r.rotationMatters = dynamic_cast<BoxCollider2D*>(&c) || c.offset.x != 0 || c.offset.y != 0;
  r.lastRotation = r.rotationMatters ? c.gameObject().Rotation() : 0;
  m_impl->Turn(r, r.lastRotation);
  r.body->SetTransform(r.body->GetPosition(), 0);
  if (selfMoving) {
    r.body->SetLinearVelocity(b2Vec2(rb->m_velocity.x, rb->m_velocity.y));
    if (auto it = m_impl->byBody.find(rb); it != m_impl->byBody.end()) {
      // A bare body record made before the collider arrived gives way to this one.
      auto& old = m_impl->records[it->second];
      if (!old.collider && old.body) {
        b2Vec2 v = old.body->GetLinearVelocity();
        r.body->SetLinearVelocity(v);
        m_impl->world.DestroyBody(old.body);
        old = {};
        m_impl->freeSlots.push_back(it->second);
      }
    }
    m_impl->byBody[rb] = index;
    rb->m_hasBody = true;
  }
  m_impl->byCollider[&c] = index;
  c.m_registered = true;
}

void Physics2D::Remove(Collider2D& c) {
  auto it = m_impl->byCollider.find(&c);
  if (it == m_impl->byCollider.end()) return;
  std::size_t index = it->second;
  m_impl->byCollider.erase(it);
  auto& r = m_impl->records[index];
  if (r.rigidbody) {
    r.rigidbody->m_velocity = {r.body->GetLinearVelocity().x, r.body->GetLinearVelocity().y};
    r.rigidbody->m_hasBody = false;
    m_impl->byBody.erase(r.rigidbody);
  }
  m_impl->world.DestroyBody(r.body);
  r = {};
  m_impl->freeSlots.push_back(index);
  c.m_registered = false;
  DispatchExitFor(c);
}

void Physics2D::Add(Rigidbody2D& rb) {
  if (m_impl->byBody.count(&rb)) return;
  // Colliders already registered on this object are rebuilt to match the new body.
  std::vector<Collider2D*> colliders = rb.gameObject().GetComponents<Collider2D>();
  bool any = false;
  for (Collider2D* c : colliders)
    if (c->m_registered) {
      Remove(*c);
      Add(*c);
      any = true;
    }
  if (any || rb.bodyType != BodyType::Dynamic) return;
  std::size_t index = m_impl->NewRecord();
  auto& r = m_impl->records[index];
  r.rigidbody = &rb;
  r.alive = true;
  r.body = m_impl->MakeBody(index, rb.gameObject(), true, rb.gravityScale);
  m_impl->SetMass(r, rb.mass);
  r.body->SetLinearVelocity(b2Vec2(rb.m_velocity.x, rb.m_velocity.y));
  r.lastWritten = rb.gameObject().Position();
  m_impl->byBody[&rb] = index;
  rb.m_hasBody = true;
}

void Physics2D::Remove(Rigidbody2D& rb) {
  auto it = m_impl->byBody.find(&rb);
  if (it == m_impl->byBody.end() || !m_impl->records[it->second].collider) {
    if (it != m_impl->byBody.end()) {
      auto& r = m_impl->records[it->second];
      rb.m_velocity = {r.body->GetLinearVelocity().x, r.body->GetLinearVelocity().y};
      m_impl->world.DestroyBody(r.body);
      r = {};
      m_impl->freeSlots.push_back(it->second);
      m_impl->byBody.erase(it);
    }
  }
  rb.m_hasBody = false;
  // Colliders left behind go back to static bodies that follow their transform. The body is
  // treated as gone from here on, so they must not join it again.
  rb.m_removing = true;
  for (Collider2D* c : rb.gameObject().GetComponents<Collider2D>())
    if (c->m_registered) {
      Remove(*c);
      if (c->IsActiveAndEnabled()) Add(*c);
    }
  rb.m_removing = false;
}

void Physics2D::ApplyImpulse(Rigidbody2D& rb, Vec2 impulse) {
  auto it = m_impl->byBody.find(&rb);
  if (it == m_impl->byBody.end()) return;
  m_impl->records[it->second].body->ApplyLinearImpulseToCenter(b2Vec2(impulse.x, impulse.y), true);
}

Vec2 Physics2D::BodyVelocity(const Rigidbody2D& rb) const {
  auto it = m_impl->byBody.find(&rb);
  if (it == m_impl->byBody.end()) return rb.m_velocity;
  b2Vec2 v = m_impl->records[it->second].body->GetLinearVelocity();
  return {v.x, v.y};
}

void Physics2D::SetBodyVelocity(Rigidbody2D& rb, Vec2 v) {
  auto it = m_impl->byBody.find(&rb);
  if (it == m_impl->byBody.end()) return;
  m_impl->records[it->second].body->SetLinearVelocity(b2Vec2(v.x, v.y));
}

void Physics2D::Simulate(double deltaTime) {
  if (deltaTime <= 0) return;
  m_accumulator += deltaTime;
  std::vector<std::pair<Pair, bool>> events;  // (pair, entered)
  while (m_accumulator + Clock::kEpsilon >= Clock::kFixedStep) {
    m_accumulator -= Clock::kFixedStep;
    std::vector<Pair> before = m_pairs;
    Step();
    std::vector<Pair> changed;
    std::set_difference(before.begin(), before.end(), m_pairs.begin(), m_pairs.end(),
                        std::back_inserter(changed), PairLess);
    for (const Pair& p : changed) events.push_back({p, false});
    changed.clear();
    std::set_difference(m_pairs.begin(), m_pairs.end(), before.begin(), before.end(),
                        std::back_inserter(changed), PairLess);
    for (const Pair& p : changed) events.push_back({p, true});
  }
  if (m_accumulator < 0) m_accumulator = 0;
  // Trigger events after the steps, in the order the steps saw them: a touch that began and
  // ended within this frame's steps still gets its enter and its exit. Nothing is created or
  // destroyed inside Box2D's callbacks.
  m_gone.clear();
  m_dispatching = true;
  for (auto& [pair, entered] : events) {
    // A side switched off by an earlier handler has already sent its exit.
    if (m_gone.count(pair.a) || m_gone.count(pair.b)) continue;
    const bool enter = entered;  // clang 14 cannot capture a structured binding in a lambda
    auto deliver = [&](Collider2D* self, Collider2D* other) {
      GameObject& obj = self->gameObject();
      if (!obj.ActiveInHierarchy() || obj.IsDestroyed()) return;
      const auto& comps = obj.Components();
      for (std::size_t i = 0; i < comps.size(); ++i) {
        Component* c = comps[i].get();
        if (enter)
          c->OnTriggerEnter2D(*other);
        else
          c->OnTriggerExit2D(*other);
        if (m_gone.count(self) || m_gone.count(other)) return;
      }
    };
    deliver(pair.a, pair.b);
    if (!m_gone.count(pair.a) && !m_gone.count(pair.b)) deliver(pair.b, pair.a);
  }
  m_dispatching = false;
  m_gone.clear();
}

void Physics2D::Step() {
  auto& impl = *m_impl;
  // Bodies that follow their transform are put where their objects are now.
  for (auto& r : impl.records) {
    if (!r.alive || !r.body) continue;
    const GameObject& obj = r.collider ? r.collider->gameObject() : r.rigidbody->gameObject();
    Vec3 p = obj.Position();
    if (r.collider) {
      Vec2 s = obj.LossyScale();
      float scale = std::max(std::abs(s.x), std::abs(s.y));
      if (std::abs(scale - r.builtScale) > 1e-4f || r.collider->ShapeKey() != r.builtKey) {
        while (b2Fixture* f = r.body->GetFixtureList()) r.body->DestroyFixture(f);
        impl.AttachShape(r);
        const Collider2D& c = *r.collider;
        r.rotationMatters =
            dynamic_cast<const BoxCollider2D*>(&c) || c.offset.x != 0 || c.offset.y != 0;
        // The new shape is built unturned: turn it and move the body, whatever changed.
        r.lastRotation = std::numeric_limits<float>::quiet_NaN();
        if (r.body->GetType() != b2_staticBody)
          impl.SetMass(r, r.rigidbody ? r.rigidbody->mass : 1);
      }
    }
    if (!r.rigidbody) {
      // Moving a body re-inserts it in the broad phase: only when it really moved.
      float rot = r.rotationMatters ? obj.Rotation() : 0;
      if (!(p == r.lastWritten) || rot != r.lastRotation) {
        if (rot != r.lastRotation) impl.Turn(r, rot);
        r.body->SetTransform(b2Vec2(p.x, p.y), 0);
        r.lastWritten = p;
        r.lastRotation = rot;
      }
      if (r.body->GetType() != b2_staticBody) r.body->SetLinearVelocity(b2Vec2(0, 0));
    } else {
      if (!(p == r.lastWritten)) r.body->SetTransform(b2Vec2(p.x, p.y), 0);
      Rigidbody2D& rb = *r.rigidbody;
      if (rb.m_pendingForce.x != 0 || rb.m_pendingForce.y != 0) {
        r.body->ApplyForceToCenter(b2Vec2(rb.m_pendingForce.x, rb.m_pendingForce.y), true);
        rb.m_pendingForce = {};
      }
    }
  }
  impl.world.Step(static_cast<float>(Clock::kFixedStep), 8, 3);
  for (auto& r : impl.records) {
    if (!r.alive || !r.body || !r.rigidbody) continue;
    GameObject& obj = r.rigidbody->gameObject();
    b2Vec2 bp = r.body->GetPosition();
    Vec3 p = obj.Position();
    obj.SetPosition({bp.x, bp.y, p.z});
    r.lastWritten = obj.Position();
    r.rigidbody->m_velocity = {r.body->GetLinearVelocity().x, r.body->GetLinearVelocity().y};
  }
  // The overlapping pairs as they stand after this step, in a stable order.
  m_pairs.clear();
  for (b2Contact* c = impl.world.GetContactList(); c; c = c->GetNext()) {
    if (!c->IsTouching()) continue;
    auto ia = c->GetFixtureA()->GetUserData().pointer;
    auto ib = c->GetFixtureB()->GetUserData().pointer;
    if (!ia || !ib) continue;
    Collider2D* a = impl.records[ia - 1].collider;
    Collider2D* b = impl.records[ib - 1].collider;
    if (!a || !b || a == b) continue;
    if (b->gameObject().Id() < a->gameObject().Id()) std::swap(a, b);
    m_pairs.push_back({a, b});
  }
  std::sort(m_pairs.begin(), m_pairs.end(), PairLess);
}

void Physics2D::DispatchExitFor(Collider2D& gone) {
  if (m_dispatching) m_gone.insert(&gone);
  // Either side going away ends the overlap at once, with exactly one exit for the other side.
  std::vector<Collider2D*> others;
  for (auto it = m_pairs.begin(); it != m_pairs.end();) {
    if (it->a == &gone || it->b == &gone) {
      others.push_back(it->a == &gone ? it->b : it->a);
      it = m_pairs.erase(it);
    } else {
      ++it;
    }
  }
  for (Collider2D* other : others) {
    GameObject& obj = other->gameObject();
    if (!obj.ActiveInHierarchy() || obj.IsDestroyed()) continue;
    const auto& comps = obj.Components();
    for (std::size_t i = 0; i < comps.size(); ++i) comps[i]->OnTriggerExit2D(gone);
  }
}

// --- components -------------------------------------------------------------------------------

void Rigidbody2D::AddForce(Vec2 force, ForceMode mode) {
  if (mode == ForceMode::Impulse) {
    if (m_hasBody)
      world().physics().ApplyImpulse(*this, force);
    else
      m_velocity = m_velocity + force * (1.0f / (mass > 0 ? mass : 1));
    return;
  }
  m_pendingForce = m_pendingForce + force;
}

Vec2 Rigidbody2D::Velocity() const {
  return m_hasBody ? gameObject().GetWorld().physics().BodyVelocity(*this) : m_velocity;
}

void Rigidbody2D::SetVelocity(Vec2 v) {
  m_velocity = v;
  if (m_hasBody) world().physics().SetBodyVelocity(*this, v);
}

void Rigidbody2D::OnEnable() { world().physics().Add(*this); }
void Rigidbody2D::OnDisable() { world().physics().Remove(*this); }
void Rigidbody2D::OnDestroy() { world().physics().Remove(*this); }

void Collider2D::OnEnable() { world().physics().Add(*this); }
void Collider2D::OnDisable() { world().physics().Remove(*this); }
void Collider2D::OnDestroy() { world().physics().Remove(*this); }

}  // namespace ringshot::engine
