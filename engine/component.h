#pragma once
// Behaviour attached to a GameObject; the World calls its moments in a fixed frame order.
#include "engine/routine.h"

namespace ringshot::engine {

class GameObject;
class World;
class Collider2D;

class Component {
 public:
  virtual ~Component() = default;

  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void LateUpdate() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter2D(Collider2D& /*other*/) {}
  virtual void OnTriggerExit2D(Collider2D& /*other*/) {}

  GameObject& gameObject() const { return *m_object; }
  World& world() const;

  bool enabled() const { return m_enabled; }
  void SetEnabled(bool on);
  // Enabled and on an object that is active in the hierarchy.
  bool IsActiveAndEnabled() const;

  // Runs the routine at once up to its first co_await; it then belongs to this object.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();

 private:
  friend class GameObject;
  friend class World;
  GameObject* m_object = nullptr;
  bool m_enabled = true;
  bool m_awoken = false;
  bool m_started = false;
  bool m_live = false;  // OnEnable delivered and OnDisable not yet
  bool m_destroyed = false;
};

}  // namespace ringshot::engine
