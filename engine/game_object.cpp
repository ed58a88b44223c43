/*
 * Implements the object tree: transforms, active state and lookups are worked out by walking
 * parent or child links on every call, with nothing cached. Only local values are stored, so
 * moving a parent moves its descendants without any update. Changes that affect whether components
 * run are passed to the World, which delivers the matching calls. The Component methods that need
 * the owning object are here too, and they work only once Attach has set it.
 */
#include "engine/game_object.h"

#include <algorithm>

#include "engine/world.h"

namespace ringshot::engine {

GameObject::GameObject(World& world, ObjectId id, std::string name_)
    : name(std::move(name_)), m_world(&world), m_id(id) {}

GameObject::~GameObject() = default;

bool GameObject::ActiveInHierarchy() const {
  for (const GameObject* o = this; o; o = o->m_parent)
    if (!o->m_activeSelf) return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (active == m_activeSelf) return;
  // Under an inactive ancestor the effective state does not change, so only the flag is stored and
  // the World is not told.
  bool parentActive = !m_parent || m_parent->ActiveInHierarchy();
  m_activeSelf = active;
  if (parentActive) m_world->OnHierarchyActiveChanged(*this, active);
}

Vec3 GameObject::Position() const {
  if (!m_parent) return m_localPosition;
  Vec3 p = m_parent->Position();
  Vec2 s = m_parent->LossyScale();
  // Scale comes first, then rotation, then the parent's position. Local (1, 0) under a parent at
  // (10, 0), scaled by 2 and turned 90 degrees, becomes (2, 0), then (0, 2), then (10, 2). z is
  // only added.
  Vec2 local = Rotate({m_localPosition.x * s.x, m_localPosition.y * s.y}, m_parent->Rotation());
  return {p.x + local.x, p.y + local.y, p.z + m_localPosition.z};
}

void GameObject::SetPosition(Vec3 world) {
  if (!m_parent) {
    m_localPosition = world;
    return;
  }
  Vec3 p = m_parent->Position();
  Vec2 s = m_parent->LossyScale();
  // Undoes Position's steps in reverse order, so any change there needs its mirror here. An axis
  // with zero scale cannot be inverted and gets local 0.
  Vec2 d = Rotate({world.x - p.x, world.y - p.y}, -m_parent->Rotation());
  m_localPosition = {s.x != 0 ? d.x / s.x : 0, s.y != 0 ? d.y / s.y : 0, world.z - p.z};
}

float GameObject::Rotation() const {
  return m_parent ? m_parent->Rotation() + m_localRotation : m_localRotation;
}

Vec2 GameObject::LossyScale() const {
  if (!m_parent) return m_localScale;
  Vec2 s = m_parent->LossyScale();
  return {s.x * m_localScale.x, s.y * m_localScale.y};
}

Vec2 GameObject::DrawPosition() const {
  Vec2 p = Position().xy();
  for (const GameObject* o = this; o; o = o->m_parent) p = p + o->visualOffset;
  return p;
}

float GameObject::DrawAlpha() const {
  float a = 1;
  for (const GameObject* o = this; o; o = o->m_parent) a *= o->alpha;
  return a;
}

bool GameObject::DrawVisible() const {
  for (const GameObject* o = this; o; o = o->m_parent)
    if (!o->drawVisible) return false;
  return true;
}

void GameObject::SetParent(GameObject* parent, bool worldPositionStays) {
  if (parent == m_parent) return;
  for (GameObject* p = parent; p; p = p->m_parent)
    if (p == this) return;  // never a cycle
  // Taken before relinking, because these walk the old parent chain.
  Vec3 worldPos = Position();
  float worldRot = Rotation();
  bool wasActive = ActiveInHierarchy();
  if (m_parent) {
    auto& siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  m_parent = parent;
  if (parent) parent->m_children.push_back(this);
  // Otherwise the local values stay and the object moves with its new parent. Local scale is kept
  // in both cases, so the world size may change.
  if (worldPositionStays) {
    SetPosition(worldPos);
    m_localRotation = parent ? worldRot - parent->Rotation() : worldRot;
  }
  // Compared once the links are in place, so the World hears only of a real change and sees the
  // finished tree.
  bool nowActive = ActiveInHierarchy();
  if (wasActive != nowActive) m_world->OnHierarchyActiveChanged(*this, nowActive);
}

GameObject* GameObject::Find(const std::string& path) const {
  const GameObject* cur = this;
  std::size_t start = 0;
  while (cur && start <= path.size()) {
    // Takes one path part per level: "a/b" looks for a, then b among a's children. The first live
    // match wins, and a missing part gives null. An empty path looks for a child with an empty
    // name, not this object.
    std::size_t slash = path.find('/', start);
    std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const GameObject* next = nullptr;
    for (auto* c : cur->m_children)
      if (c->name == part && !c->m_destroyPending) {
        next = c;
        break;
      }
    cur = next;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return const_cast<GameObject*>(cur);
}

GameObject* GameObject::FindDeep(const std::string& target) const {
  for (auto* c : m_children) {
    // A child is tested before its descendants, and those before the next sibling.
    if (c->name == target && !c->m_destroyPending) return c;
    if (auto* found = c->FindDeep(target)) return found;
  }
  return nullptr;
}

void GameObject::Attach(std::unique_ptr<Component> component) {
  // Must precede the World's call, since gameObject() dereferences this pointer; it is still null
  // in a component's constructor.
  component->m_object = this;
  Component& ref = *component;
  m_components.push_back(std::move(component));
  m_world->OnComponentAttached(ref);
}

World& Component::world() const { return m_object->GetWorld(); }

void Component::SetEnabled(bool on) {
  if (on == m_enabled) return;
  m_enabled = on;
  // The new flag is stored first, so it still counts when the object becomes active later.
  if (!m_object->ActiveInHierarchy() || m_destroyed) return;
  if (on)
    world().ActivateComponent(*this);
  else
    world().DeactivateComponent(*this);
}

bool Component::IsActiveAndEnabled() const {
  return m_enabled && !m_destroyed && m_object->ActiveInHierarchy();
}

RoutineHandle Component::StartRoutine(Routine routine) {
  return world().StartRoutine(*this, std::move(routine));
}
void Component::StopRoutine(RoutineHandle handle) { world().StopRoutine(handle); }
void Component::StopAllRoutines() { world().StopAllRoutines(*this); }

}  // namespace ringshot::engine
