#pragma once
// A named, tagged object with a 2D transform, children and the components it owns.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/component.h"
#include "engine/math.h"

namespace ringshot::engine {

using ObjectId = std::uint64_t;

class GameObject {
 public:
  GameObject(World& world, ObjectId id, std::string name);
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  ObjectId Id() const { return m_id; }
  World& GetWorld() const { return *m_world; }

  std::string name;
  std::string tag;
  // Group transparency and a draw-only offset (shakes); both multiply/add down the hierarchy.
  float alpha = 1;
  Vec2 visualOffset{};
  bool drawVisible = true;

  bool ActiveSelf() const { return m_activeSelf; }
  bool ActiveInHierarchy() const;
  void SetActive(bool active);
  // Marked by World::Destroy; still readable until the frame's end.
  bool IsDestroyed() const { return m_destroyPending; }

  // Transform. Rotation is degrees about z, anticlockwise with y up.
  Vec3 LocalPosition() const { return m_localPosition; }
  void SetLocalPosition(Vec3 p) { m_localPosition = p; }
  float LocalRotation() const { return m_localRotation; }
  void SetLocalRotation(float degrees) { m_localRotation = degrees; }
  Vec2 LocalScale() const { return m_localScale; }
  void SetLocalScale(Vec2 s) { m_localScale = s; }
  Vec3 Position() const;
  void SetPosition(Vec3 world);
  float Rotation() const;
  Vec2 LossyScale() const;
  // Draw position: the world position plus every visual offset up the chain.
  Vec2 DrawPosition() const;
  float DrawAlpha() const;
  bool DrawVisible() const;

  GameObject* Parent() const { return m_parent; }
  const std::vector<GameObject*>& Children() const { return m_children; }
  void SetParent(GameObject* parent, bool worldPositionStays = false);
  // Direct child by name, or a path "a/b/c".
  GameObject* Find(const std::string& path) const;
  // First descendant with that name, depth first.
  GameObject* FindDeep(const std::string& name) const;

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *owned;
    Attach(std::move(owned));
    return ref;
  }

  template <class T>
  T* GetComponent() const {
    for (auto& c : m_components)
      if (!c->m_destroyed)
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }

  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : m_components)
      if (!c->m_destroyed)
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }

  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !ActiveInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (auto* child : m_children)
      if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }

  template <class T>
  T* GetComponentInParent() const {
    for (const GameObject* o = this; o; o = o->m_parent)
      if (auto* t = o->GetComponent<T>()) return t;
    return nullptr;
  }

  const std::vector<std::unique_ptr<Component>>& Components() const { return m_components; }

 private:
  friend class World;
  void Attach(std::unique_ptr<Component> component);

  World* m_world;
  ObjectId m_id;
  bool m_activeSelf = true;
  bool m_destroyPending = false;
  Vec3 m_localPosition{};
  float m_localRotation = 0;
  Vec2 m_localScale{1, 1};
  GameObject* m_parent = nullptr;
  std::vector<GameObject*> m_children;
  std::vector<std::unique_ptr<Component>> m_components;
};

}  // namespace ringshot::engine
