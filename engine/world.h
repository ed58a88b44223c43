#pragma once
// The World owns every object and runs one frame in a fixed order (see Tick).
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/clock.h"
#include "engine/draw_list.h"
#include "engine/fixed_step.h"
#include "engine/game_object.h"
#include "engine/input.h"
#include "engine/main_thread_queue.h"

namespace ringshot::engine {

class Physics2D;
class UISystem;
class Tweens;
class Renderer;
class Animator;

// Data or a builder that makes an object tree; Instantiate makes a copy.
struct Template {
  std::string name;
  std::function<void(GameObject&)> build;
  explicit operator bool() const { return static_cast<bool>(build) || !name.empty(); }
};

class World {
 public:
  explicit World(std::uint64_t seed = 0);
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  ~World();

  // One frame: clock, input, Start, physics + triggers, Update, main-thread queue, routines,
  // tweens and animation states, LateUpdate, deferred destroys.
  void Tick(double unscaledDelta = Clock::kFrame);
  // A displayed frame of the window that lasted realSeconds: runs the whole fixed steps
  // (Clock::kFrame each) now due, 0 to FixedStep::kMaxStepsPerFrame, each after beforeStep.
  // Returns how many ran; the game state never sees the measured time itself.
  int Advance(double realSeconds, const std::function<void()>& beforeStep = {});
  void TickFrames(int frames) {
    for (int i = 0; i < frames; ++i) Tick();
  }

  GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
  // With a position the copy is placed there (world space); without, it keeps the template's
  // local placement under the parent.
  GameObject& Instantiate(const Template& tmpl, std::optional<Vec3> position = std::nullopt,
                          GameObject* parent = nullptr);
  // Marks the object and its children; they are gone after this frame's destroy step.
  void Destroy(GameObject& object);
  void Destroy(GameObject* object) {
    if (object) Destroy(*object);
  }

  GameObject* Get(ObjectId id) const;
  GameObject* Find(const std::string& name) const;  // first active object with that name
  GameObject* FindWithTag(const std::string& tag) const;
  std::vector<GameObject*> FindObjectsWithTag(const std::string& tag) const;
  std::vector<GameObject*> Roots() const;
  std::size_t ObjectCount() const { return m_objects.size(); }
  std::size_t RoutineCount() const;

  Clock& clock() { return m_clock; }
  const Clock& clock() const { return m_clock; }
  Input& input() { return m_input; }
  Physics2D& physics() { return *m_physics; }
  UISystem& ui() { return *m_ui; }
  Tweens& tweens() { return *m_tweens; }
  MainThreadQueue& mainThread() { return m_mainThread; }

  // The game's one seeded generator; every gameplay draw comes from here, in order.
  std::mt19937& random() { return m_random; }
  // Integer in [a, b); a when b <= a.
  int RandomRange(int a, int b);
  // Real in [a, b], both ends possible.
  float RandomRange(float a, float b);
  // Starts the gameplay draws afresh from a seed (a run's own, so nothing drawn before it
  // shapes its field).
  void Reseed(std::uint64_t seed);
  // Between frames: objects marked for destruction go now, not at the end of the next frame.
  void FlushDestroys();
  // A second generator for looks (particles) so they never shift the gameplay draws.
  std::mt19937& visualRandom() { return m_visualRandom; }

  int targetFrameRate = 30;
  bool quitRequested = false;
  // Runs in every Tick right after the UI's pointer pass (the screens have had their say for
  // the frame): the run recorder notes what they decided.
  std::function<void()> afterPointerPass;

  // What the backends draw this frame.
  void BuildDrawList(DrawList& out);
  // Where Sprite items find their looks (the game's own); without one they draw as plain discs.
  void SetLookSource(LookSource source) { m_looks = std::move(source); }

  // Routines (Component forwards here).
  RoutineHandle StartRoutine(Component& owner, Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines(Component& owner);

 private:
  friend class GameObject;
  friend class Component;

  struct RoutineRecord {
    std::uint64_t id;
    Component* owner;
    Routine::Handle handle;
    bool running = false;
    bool stopped = false;
  };

  void OnComponentAttached(Component& c);
  void ActivateComponent(Component& c);    // Awake (once) and OnEnable
  void DeactivateComponent(Component& c);  // OnDisable
  void OnHierarchyActiveChanged(GameObject& root, bool nowActive);
  void EndRoutinesOf(const GameObject& object);
  void ResumeRoutine(RoutineRecord& r);
  void ResolveWait(RoutineWait& wait);
  bool WaitOver(const RoutineWait& wait) const;
  void StepRoutines();
  void DestroyPending();
  void CollectSubtree(GameObject& root, std::vector<GameObject*>& out);

  template <class Fn>
  void ForEachLiveComponent(Fn&& fn);

  Clock m_clock;
  FixedStep m_fixedStep;
  Input m_input;
  MainThreadQueue m_mainThread;
  std::mt19937 m_random;
  std::mt19937 m_visualRandom;
  LookSource m_looks;
  std::unique_ptr<Physics2D> m_physics;
  std::unique_ptr<UISystem> m_ui;
  std::unique_ptr<Tweens> m_tweens;

  ObjectId m_nextId = 1;
  std::unordered_map<ObjectId, std::unique_ptr<GameObject>> m_objects;
  std::vector<GameObject*> m_order;      // creation order
  std::vector<Component*> m_components;  // creation order; compacted after destroys
  std::vector<Renderer*> m_renderers;
  std::vector<Animator*> m_animators;
  std::vector<GameObject*> m_destroyQueue;
  int m_buildDepth = 0;
  std::vector<Component*> m_deferredAwake;

  std::uint64_t m_nextRoutineId = 1;
  std::vector<std::unique_ptr<RoutineRecord>> m_routines;
  RoutineRecord* m_runningRoutine = nullptr;
};

}  // namespace ringshot::engine
