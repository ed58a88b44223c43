/*
 * Runs the object world: it owns the GameObjects and drives their components and coroutines
 * through one fixed sequence per Tick. New components enter flat lists through OnComponentAttached
 * and are woken at once, or after the outermost Instantiate has built its tree. Destroy only marks
 * and queues; DestroyPending later runs the closing hooks, deletes the objects and sweeps the
 * lists, so raw pointers stay usable until then. Component hooks may create objects, start
 * routines or destroy things, so flags are set before hooks run and passes fix their length
 * beforehand.
 */
#include "engine/world.h"

#include <algorithm>
#include <unordered_set>

#include "engine/animation.h"
#include "engine/log.h"
#include "engine/physics.h"
#include "engine/random.h"
#include "engine/renderer.h"
#include "engine/tween.h"
#include "engine/ui.h"

namespace ringshot::engine {

// Called while the exception is still being handled, so the bare throw raises it again just to
// sort it by type. Nothing leaves this function, so a failing routine ends by itself and the frame
// that resumed it carries on.
void Routine::promise_type::unhandled_exception() {
  failed = true;
  try {
    throw;
  } catch (const std::exception& e) {
    Log::Error(std::string("routine failed: ") + e.what());
  } catch (...) {
    Log::Error("routine failed");
  }
}

// Both generators use only the low 32 bits of the seed, and the XOR gives them different starting
// states. UISystem and Tweens receive a World still under construction: the clock, input and
// generators exist by then, but the object and routine lists declared after them do not.
World::World(std::uint64_t seed)
    : m_random(static_cast<std::mt19937::result_type>(seed)),
      m_visualRandom(static_cast<std::mt19937::result_type>(seed ^ 0x9e3779b9u)),
      m_physics(std::make_unique<Physics2D>()),
      m_ui(std::make_unique<UISystem>(*this)),
      m_tweens(std::make_unique<Tweens>(*this)) {}

World::~World() {
  // Quitting ends every object as a destroy would, in phases over the whole world so that no
  // moment meets an object already deleted: OnDisable everywhere, routines ended, OnDestroy
  // everywhere, then everything goes.
  for (GameObject* o : m_order) o->m_destroyPending = true;
  // The hooks run over a copy, so one that attaches a component cannot invalidate these loops by
  // growing m_components.
  std::vector<Component*> all = m_components;
  for (Component* c : all) DeactivateComponent(*c);
  for (auto& r : m_routines)
    if (r->handle) {
      r->stopped = true;
      // The record gives up its handle before the frame is destroyed, so a destructor in that
      // frame that stops routines finds nothing left to destroy twice.
      auto h = std::exchange(r->handle, {});
      h.destroy();
    }
  for (Component* c : all) {
    if (c->m_destroyed) continue;
    c->m_destroyed = true;
    if (c->m_awoken) c->OnDestroy();
  }
  // The lists of plain pointers are emptied before m_objects, which owns what they point at.
  m_routines.clear();
  m_components.clear();
  m_renderers.clear();
  m_animators.clear();
  m_order.clear();
  m_objects.clear();
}

int World::RandomRange(int a, int b) { return rng::Range(m_random, a, b); }

// Reversed bounds interpolate as well: from 5 to 2, a draw of 0.5 gives 5 + (-3) * 0.5 = 3.5.
float World::RandomRange(float a, float b) {
  double u = rng::UnitClosed(m_random);
  return static_cast<float>(a + (b - a) * static_cast<double>(u));
}

void World::Reseed(std::uint64_t seed) {
  // mt19937 takes 32 bits: both halves of the seed are folded in, so no two run seeds that
  // differ only above bit 31 share a field.
  m_random.seed(static_cast<std::mt19937::result_type>(rng::Mix64(seed) >> 32));
}

// Deletion happens inside this call, so it must not be made from a hook or routine of an object
// that is itself marked.
void World::FlushDestroys() { DestroyPending(); }

// Ids count up and are not reused, so an id kept after its object is gone makes Get return null.
// The map holds unique_ptrs, so the plain pointers in m_order and m_children survive a rehash.
GameObject& World::CreateObject(std::string name, GameObject* parent) {
  ObjectId id = m_nextId++;
  auto owned = std::make_unique<GameObject>(*this, id, std::move(name));
  GameObject& obj = *owned;
  m_objects.emplace(id, std::move(owned));
  m_order.push_back(&obj);
  if (parent) {
    obj.m_parent = parent;
    parent->m_children.push_back(&obj);
  }
  return obj;
}

GameObject& World::Instantiate(const Template& tmpl, std::optional<Vec3> position,
                               GameObject* parent) {
  // A build function may call Instantiate itself; the depth then goes 1, 2, 1, and only the return
  // to 0 wakes the components gathered by all levels.
  ++m_buildDepth;
  GameObject& obj = CreateObject(tmpl.name, parent);
  if (tmpl.build) tmpl.build(obj);
  // Placed before the wake-up below, so Awake already sees the final position.
  if (position) obj.SetPosition(*position);
  if (--m_buildDepth == 0) {
    // Awake and OnEnable once the whole tree exists, so components can find their siblings.
    auto pending = std::move(m_deferredAwake);
    // The list is taken away first because an Awake may call Instantiate, which fills and drains
    // m_deferredAwake anew. Components skipped below as inactive get their Awake when their object
    // is activated.
    m_deferredAwake.clear();
    for (Component* c : pending)
      if (!c->m_destroyed && c->m_object->ActiveInHierarchy()) ActivateComponent(*c);
  }
  return obj;
}

void World::OnComponentAttached(Component& c) {
  m_components.push_back(&c);
  // The casts see the derived type only once the component is fully constructed, so attaching must
  // not be reported from a base constructor.
  if (auto* r = dynamic_cast<Renderer*>(&c)) m_renderers.push_back(r);
  if (auto* a = dynamic_cast<Animator*>(&c)) m_animators.push_back(a);
  if (m_buildDepth > 0)
    m_deferredAwake.push_back(&c);
  else if (c.m_object->ActiveInHierarchy())
    ActivateComponent(c);
}

void World::ActivateComponent(Component& c) {
  if (!c.m_awoken) {
    // Set before the call, so activation re-entered from within Awake does not run it again.
    c.m_awoken = true;
    c.Awake();
  }
  // Everything is tested after Awake, which may have disabled the component or deactivated its
  // object.
  if (c.m_enabled && !c.m_live && !c.m_destroyed && c.m_object->ActiveInHierarchy()) {
    c.m_live = true;
    c.OnEnable();
  }
}

void World::DeactivateComponent(Component& c) {
  if (!c.m_live) return;
  c.m_live = false;
  c.OnDisable();
}

void World::OnHierarchyActiveChanged(GameObject& root, bool nowActive) {
  // Walk the part of the tree whose active-in-hierarchy flips; inactive children stay as they are.
  std::vector<GameObject*> affected;
  // The tree is gathered before any hook runs, since hooks can change the children. Pushing
  // children in reverse visits them in order: for children A and B, B is pushed first and A is
  // popped first, so A's whole branch precedes B.
  std::vector<GameObject*> stack{&root};
  while (!stack.empty()) {
    GameObject* o = stack.back();
    stack.pop_back();
    affected.push_back(o);
    for (auto it = o->m_children.rbegin(); it != o->m_children.rend(); ++it)
      if ((*it)->m_activeSelf) stack.push_back(*it);
  }
  for (GameObject* o : affected) {
    if (nowActive) {
      for (std::size_t i = 0; i < o->m_components.size(); ++i) {
        Component& c = *o->m_components[i];
        // During a build, a component not yet awoken is left to the deferred list; one that has
        // had its Awake can go live again at once.
        if (!c.m_destroyed && (m_buildDepth == 0 || c.m_awoken)) ActivateComponent(c);
      }
    } else {
      for (std::size_t i = 0; i < o->m_components.size(); ++i)
        DeactivateComponent(*o->m_components[i]);
      // A routine belongs to its object: deactivating ends it for good.
      EndRoutinesOf(*o);
    }
  }
}

// Marking the whole subtree hides it from the Find functions and the component passes right away,
// while only its top is queued. Destroying a child and then its parent queues both, child first,
// and the child is detached and deleted before the parent is walked. In the opposite order the
// second call returns at once.
void World::Destroy(GameObject& object) {
  if (object.m_destroyPending) return;
  std::vector<GameObject*> subtree;
  CollectSubtree(object, subtree);
  for (GameObject* o : subtree) o->m_destroyPending = true;
  m_destroyQueue.push_back(&object);
}

void World::CollectSubtree(GameObject& root, std::vector<GameObject*>& out) {
  out.push_back(&root);
  for (std::size_t i = 0; i < root.m_children.size(); ++i) CollectSubtree(*root.m_children[i], out);
}

void World::DestroyPending() {
  if (m_destroyQueue.empty()) return;
  // Holds addresses of deleted objects and components purely for comparison; they are never
  // dereferenced.
  std::unordered_set<const void*> dead;
  // OnDisable and OnDestroy may destroy further objects, so this repeats until a round queues
  // nothing.
  while (!m_destroyQueue.empty()) {
    auto queue = std::move(m_destroyQueue);
    m_destroyQueue.clear();
    for (GameObject* root : queue) {
      std::vector<GameObject*> subtree;
      CollectSubtree(*root, subtree);
      // The whole subtree gets OnDisable before any part of it gets OnDestroy, so a closing hook
      // can still reach its parent and children.
      for (GameObject* o : subtree)
        for (std::size_t i = 0; i < o->m_components.size(); ++i)
          DeactivateComponent(*o->m_components[i]);
      for (GameObject* o : subtree) {
        EndRoutinesOf(*o);
        for (std::size_t i = 0; i < o->m_components.size(); ++i) {
          Component& c = *o->m_components[i];
          if (c.m_destroyed) continue;
          c.m_destroyed = true;
          if (c.m_awoken) c.OnDestroy();
        }
      }
      // A surviving parent must drop its pointer before the object is deleted.
      if (root->m_parent) {
        auto& siblings = root->m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), root), siblings.end());
        root->m_parent = nullptr;
      }
      for (GameObject* o : subtree) {
        // Tweens are ended while the object they act on still exists.
        m_tweens->KillAll(*o);
        dead.insert(o);
        for (auto& c : o->m_components) dead.insert(c.get());
      }
      for (GameObject* o : subtree) {
        o->m_children.clear();
        o->m_parent = nullptr;
        m_objects.erase(o->m_id);  // deletes the object and its components
      }
    }
  }
  // The frame lists drop what is gone before anything reads it again.
  std::erase_if(m_routines, [](const std::unique_ptr<RoutineRecord>& r) { return !r->handle; });
  auto isDead = [&dead](const void* p) { return dead.count(p) != 0; };
  std::erase_if(m_components, isDead);
  // The set holds Component addresses, and a base part may lie at another address than the whole
  // object, so the pointer is converted before it is compared.
  std::erase_if(m_renderers, [&](Renderer* r) { return isDead(static_cast<Component*>(r)); });
  std::erase_if(m_animators, [&](Animator* a) { return isDead(static_cast<Component*>(a)); });
  std::erase_if(m_order, isDead);
  std::erase_if(m_deferredAwake, isDead);
}

// Unlike the Find functions, this also returns inactive objects and ones already marked for
// destruction.
GameObject* World::Get(ObjectId id) const {
  auto it = m_objects.find(id);
  return it == m_objects.end() ? nullptr : it->second.get();
}

GameObject* World::Find(const std::string& name) const {
  for (GameObject* o : m_order)
    if (!o->m_destroyPending && o->name == name && o->ActiveInHierarchy()) return o;
  return nullptr;
}

GameObject* World::FindWithTag(const std::string& tag) const {
  for (GameObject* o : m_order)
    if (!o->m_destroyPending && o->tag == tag && o->ActiveInHierarchy()) return o;
  return nullptr;
}

std::vector<GameObject*> World::FindObjectsWithTag(const std::string& tag) const {
  std::vector<GameObject*> out;
  for (GameObject* o : m_order)
    if (!o->m_destroyPending && o->tag == tag && o->ActiveInHierarchy()) out.push_back(o);
  return out;
}

std::vector<GameObject*> World::Roots() const {
  std::vector<GameObject*> out;
  for (GameObject* o : m_order)
    if (!o->m_parent) out.push_back(o);
  return out;
}

std::size_t World::RoutineCount() const {
  std::size_t n = 0;
  for (auto& r : m_routines)
    if (r->handle && !r->stopped) ++n;
  return n;
}

// --- routines ---------------------------------------------------------------------------------

RoutineHandle World::StartRoutine(Component& owner, Routine routine) {
  if (!routine) return {};
  if (!owner.m_object->ActiveInHierarchy() || owner.m_object->m_destroyPending) {
    Log::Error("routine not started: its object '" + owner.m_object->name + "' is inactive");
    return {};
  }
  auto record = std::make_unique<RoutineRecord>();
  record->id = m_nextRoutineId++;
  record->owner = &owner;
  record->handle = routine.Release();
  RoutineRecord& r = *record;
  m_routines.push_back(std::move(record));
  RoutineHandle handle{r.id};
  ResumeRoutine(r);
  return handle;
}

void World::ResumeRoutine(RoutineRecord& r) {
  RoutineRecord* previous = m_runningRoutine;
  m_runningRoutine = &r;
  r.running = true;
  r.handle.resume();
  r.running = false;
  m_runningRoutine = previous;
  // A routine that stopped itself while running is destroyed here, once it has suspended;
  // StopRoutine cannot free a frame that is still executing.
  if (r.handle.done() || r.stopped) {
    r.handle.destroy();
    r.handle = {};
    r.stopped = true;
    return;
  }
  ResolveWait(r.handle.promise().wait);
}

// Deadlines count from the moment of suspension: a game-time wait of 0.5 seconds begun at 2.0 ends
// at 2.5. A next-frame wait begun in frame 10 is not over in that same Tick's routine step, since
// 10 > 10 fails, and ends in frame 11.
void World::ResolveWait(RoutineWait& wait) {
  if (wait.resolved) return;
  wait.resolved = true;
  switch (wait.kind) {
    case RoutineWait::Kind::GameTime: wait.deadline = m_clock.time + wait.seconds; break;
    case RoutineWait::Kind::RealTime: wait.deadline = m_clock.unscaledTime + wait.seconds; break;
    case RoutineWait::Kind::NextFrame: wait.frame = m_clock.frameCount; break;
    default: break;
  }
}

bool World::WaitOver(const RoutineWait& wait) const {
  switch (wait.kind) {
    // The small allowance keeps rounding in the summed frame times from delaying a wait by a whole
    // frame.
    case RoutineWait::Kind::GameTime: return m_clock.time + Clock::kEpsilon >= wait.deadline;
    case RoutineWait::Kind::RealTime:
      return m_clock.unscaledTime + Clock::kEpsilon >= wait.deadline;
    case RoutineWait::Kind::Until: return !wait.predicate || wait.predicate();
    case RoutineWait::Kind::NextFrame: return m_clock.frameCount > wait.frame;
    case RoutineWait::Kind::None: return true;
  }
  return true;
}

void World::StopRoutine(RoutineHandle handle) {
  if (!handle) return;
  for (auto& r : m_routines) {
    if (r->id != handle.id || !r->handle || r->stopped) continue;
    r->stopped = true;
    // The routine running right now ends when it next suspends.
    if (!r->running) {
      // The emptied record stays in the list until a sweep, so loops going through m_routines by
      // index are not disturbed.
      auto h = std::exchange(r->handle, {});
      h.destroy();
    }
    return;
  }
}

void World::StopAllRoutines(Component& owner) {
  for (std::size_t i = 0; i < m_routines.size(); ++i)
    if (m_routines[i]->handle && m_routines[i]->owner == &owner) StopRoutine({m_routines[i]->id});
}

void World::EndRoutinesOf(const GameObject& object) {
  // Ended records may outlive their owners until they are swept; only live ones are asked.
  for (std::size_t i = 0; i < m_routines.size(); ++i)
    if (m_routines[i]->handle && m_routines[i]->owner->m_object == &object)
      StopRoutine({m_routines[i]->id});
}

void World::StepRoutines() {
  // Routines started during this pass have already run to their first suspension, so they are left
  // for the next frame.
  std::size_t n = m_routines.size();
  for (std::size_t i = 0; i < n; ++i) {
    RoutineRecord* r = m_routines[i].get();
    if (!r->handle || r->stopped || r->owner->m_object->m_destroyPending) continue;
    if (WaitOver(r->handle.promise().wait)) {
      // Cleared before resuming, so the old resolved mark cannot make ResolveWait skip the next
      // wait.
      r->handle.promise().wait = {};
      ResumeRoutine(*r);
    }
  }
  std::erase_if(m_routines, [](const std::unique_ptr<RoutineRecord>& r) { return !r->handle; });
}

// --- the frame --------------------------------------------------------------------------------

template <class Fn>
void World::ForEachLiveComponent(Fn&& fn) {
  // Components attached during the pass wait for the next one; the second bound in the loop covers
  // a list that has become shorter.
  std::size_t n = m_components.size();
  for (std::size_t i = 0; i < n && i < m_components.size(); ++i) {
    Component* c = m_components[i];
    if (!c->m_live || c->m_destroyed || c->m_object->m_destroyPending) continue;
    fn(*c);
  }
}

void World::Tick(double unscaledDelta) {
  m_clock.Advance(unscaledDelta);
  m_input.Snapshot();
  m_ui->ProcessPointer();
  if (afterPointerPass) afterPointerPass();

  ForEachLiveComponent([](Component& c) {
    if (!c.m_started) {
      c.m_started = true;
      c.Start();
    }
  });

  m_physics->Simulate(m_clock.deltaTime);

  // Components that appeared after the first Start pass, for instance during physics, are started
  // here, so Start precedes Update in every case.
  ForEachLiveComponent([](Component& c) {
    if (!c.m_started) {
      c.m_started = true;
      c.Start();
      // Start may have disabled its own component, which then gets no Update.
      if (!c.m_live) return;
    }
    c.Update();
  });

  m_mainThread.RunPending();
  StepRoutines();

  float dt = static_cast<float>(m_clock.deltaTime);
  float udt = static_cast<float>(m_clock.unscaledDeltaTime);
  for (std::size_t i = 0; i < m_animators.size(); ++i) {
    Animator* a = m_animators[i];
    if (a->m_live && !a->m_destroyed) a->Advance(dt, udt);
  }
  m_tweens->Advance(dt, udt);

  ForEachLiveComponent([](Component& c) {
    // A component created after the Update pass has not started yet and gets no LateUpdate this
    // frame.
    if (c.m_started) c.LateUpdate();
  });

  DestroyPending();
}

int World::Advance(double realSeconds, const std::function<void()>& beforeStep) {
  int steps = m_fixedStep.Add(realSeconds);
  // The quit flag is read before each step, so a quit requested in one step cancels the rest of
  // the batch.
  for (int i = 0; i < steps && !quitRequested; ++i) {
    if (beforeStep) beforeStep();
    Tick(Clock::kFrame);
  }
  return steps;
}

void World::BuildDrawList(DrawList& out) {
  out.Clear();
  // The first live camera in creation order wins; without one, the camera keeps what Clear left.
  for (Component* c : m_components) {
    if (!c->m_live) continue;
    if (auto* cam = dynamic_cast<Camera*>(c)) {
      out.camera.center = cam->gameObject().DrawPosition();
      out.camera.orthographicSize = cam->orthographicSize;
      out.camera.background = cam->background;
      break;
    }
  }
  std::vector<Renderer*> visible;
  for (Renderer* r : m_renderers)
    if (r->m_live && r->visible && !r->m_destroyed && r->gameObject().DrawVisible())
      visible.push_back(r);
  // Stable, so renderers with equal sortingOrder keep creation order and do not swap places
  // between frames.
  std::stable_sort(visible.begin(), visible.end(),
                   [](Renderer* a, Renderer* b) { return a->sortingOrder < b->sortingOrder; });
  for (Renderer* r : visible) r->Draw(out);
  // The UI adds its items before looks are assigned, so its sprites receive them too.
  m_ui->Draw(out);
  if (m_looks)
    for (auto* items : {&out.world, &out.screen})
      for (DrawItem& item : *items)
        if (item.shape == DrawShape::Sprite) item.look = m_looks(item.sprite, item.color);
}

}  // namespace ringshot::engine
