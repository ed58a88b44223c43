#include "app/auto_player.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "engine/physics.h"
#include "gameplay/game_manager.h"
#include "gameplay/obstacle.h"
#include "gameplay/player.h"
#include "gameplay/shield.h"
#include "gameplay/ui_manager.h"
#include "kit/info_popup.h"

namespace ringshot::app {

using engine::Clock;
using engine::GameObject;
using engine::Vec2;

namespace {
constexpr int kMaxSteps = 400;  // 8 s of flight: nothing aimed takes that long

// Physics steps taken by the time the clock reads `time`.
long StepsBy(double time) {
  return static_cast<long>(std::floor((time + Clock::kEpsilon) / Clock::kFixedStep));
}

float DistanceToSegment(Vec2 p, Vec2 a, Vec2 b) {
  Vec2 ab = b - a;
  float len2 = ab.x * ab.x + ab.y * ab.y;
  float t = len2 > 0 ? ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2 : 0;
  t = std::clamp(t, 0.0f, 1.0f);
  return (p - (a + ab * t)).Length();
}
}  // namespace

AutoPlayer::AutoPlayer(engine::World& world, GameManager& gameManager, Player& player,
                       UIManager& ui, Tuning tuning)
    : m_world(world),
      m_game(gameManager),
      m_player(player),
      m_ui(ui),
      m_tuning(tuning),
      m_bulletRadius(tuning.defaultBulletRadius),
      m_bulletMass(tuning.bulletMass) {}

void AutoPlayer::Observe() {
  double now = m_world.clock().time;
  std::unordered_set<engine::ObjectId> present;
  engine::ObjectId maxId = m_maxSeen;
  for (GameObject* o : m_world.FindObjectsWithTag("Obstacle")) {
    if (o->IsDestroyed()) continue;
    auto* obstacle = o->GetComponent<Obstacle>();
    if (!obstacle) continue;
    present.insert(o->Id());
    maxId = std::max(maxId, o->Id());
    auto shields = obstacle->Shields();
    std::int32_t speed = 0;
    for (GameObject* s : shields)
      if (auto* sh = s->GetComponent<Shield>()) {
        speed = sh->shieldSpeed;
        break;
      }
    auto [it, fresh] = m_phases.try_emplace(o->Id());
    Phase& p = it->second;
    float delay = obstacle->delayBetweenChangingDirection;
    if (fresh) {
      // Made in the frame just run: its shields set off then, so the first halt is due a
      // delay later. A circle already there when watching began waits for its next restart.
      p.known = m_watching && o->Id() > m_maxSeen && speed != 0;
      p.halted = false;
      p.nextHalt = now + delay;
    } else if (p.lastSpeed != 0 && speed == 0) {
      p.known = true;
      p.halted = true;
      p.restartAt = now + Shield::kHaltSeconds;
    } else if (p.lastSpeed == 0 && speed != 0) {
      p.known = true;
      p.halted = false;
      p.nextHalt = now + delay;
    }
    p.lastSpeed = speed;
  }
  std::erase_if(m_phases, [&](const auto& kv) { return !present.count(kv.first); });
  m_maxSeen = maxId;
  m_watching = true;

  // Learn the bullets' make-up from the first one in flight.
  if (GameObject* b = m_world.FindWithTag("Bullet")) {
    if (auto* c = b->GetComponent<engine::CircleCollider2D>()) {
      Vec2 s = b->LossyScale();
      m_bulletRadius = c->radius * std::max(std::abs(s.x), std::abs(s.y));
    }
    if (auto* rb = b->GetComponent<engine::Rigidbody2D>(); rb && rb->mass > 0)
      m_bulletMass = rb->mass;
  }
}

std::optional<float> AutoPlayer::TurnAfter(const Phase& phase, std::int32_t speed,
                                           int frames) const {
  if (frames <= 0) return 0.0f;
  const double dt = Clock::kFrame;
  const double now = m_world.clock().time;
  if (speed == 0 && !phase.halted) return 0.0f;  // folded, or never set off
  if (!phase.known) return std::nullopt;
  // Frame i (0 = the coming frame) runs its Update at time now + (i + 1) dt; the routine that
  // changes the speed runs after the Updates of its frame.
  double turn = 0;
  double haltFrameTime = -1;
  for (int i = 0; i < frames; ++i) {
    double t = now + (i + 1) * dt;
    if (phase.halted) {
      // Standing still through the frame the new speed is drawn in; unknown after it.
      if (i > 0 && now + i * dt + Clock::kEpsilon >= phase.restartAt) return std::nullopt;
      continue;
    }
    if (haltFrameTime < 0) {
      turn += speed * dt;
      if (t + Clock::kEpsilon >= phase.nextHalt) haltFrameTime = t;
      continue;
    }
    double previous = now + i * dt;
    if (previous > haltFrameTime + Clock::kEpsilon &&
        previous + Clock::kEpsilon >= haltFrameTime + Shield::kHaltSeconds)
      return std::nullopt;
  }
  return static_cast<float>(turn);
}

float AutoPlayer::BulletSpeed() const {
  return Player::kBulletPush * static_cast<float>(Clock::kFixedStep) / m_bulletMass;
}

void AutoPlayer::CollectParts(std::vector<Part>& parts, Vec2 from, Vec2 to) {
  for (GameObject* o : m_world.FindObjectsWithTag("Obstacle")) {
    if (o->IsDestroyed()) continue;
    auto* obstacle = o->GetComponent<Obstacle>();
    if (!obstacle) continue;
    auto phaseIt = m_phases.find(o->Id());
    for (GameObject* shieldObject : obstacle->Shields()) {
      auto* shield = shieldObject->GetComponent<Shield>();
      if (!shield || !shieldObject->ActiveInHierarchy()) continue;
      for (GameObject* partObject : shieldObject->Children()) {
        auto* collider = partObject->GetComponent<engine::Collider2D>();
        if (!collider || !collider->IsActiveAndEnabled()) continue;
        Part p;
        p.pivot = shieldObject->Position().xy();
        Vec2 s = partObject->LossyScale();
        float scale = std::max(std::abs(s.x), std::abs(s.y));
        p.rotation = partObject->Rotation();
        p.centre =
            partObject->Position().xy() + engine::Rotate(collider->offset * scale, p.rotation);
        if (auto* box = dynamic_cast<engine::BoxCollider2D*>(collider)) {
          p.box = true;
          p.halfSize = {box->size.x * std::abs(s.x) / 2, box->size.y * std::abs(s.y) / 2};
          p.extent = p.halfSize.Length();
        } else if (auto* circle = dynamic_cast<engine::CircleCollider2D*>(collider)) {
          p.radius = circle->radius * scale;
          p.extent = p.radius;
        } else {
          continue;
        }
        p.speed = shield->shieldSpeed;
        // Folded shields shrink onto their circle's centre; one caught half-way cannot be
        // foreseen and holds fire while it is near the path.
        p.folded = scale < 0.1f;
        p.folding = !p.folded && scale < 0.95f;
        p.phase = phaseIt != m_phases.end() ? &phaseIt->second : nullptr;
        // Only parts the shot could ever reach matter: within their orbit of the path.
        float orbit = (p.centre - p.pivot).Length() + p.extent;
        float reach = DistanceToSegment(p.pivot, from, to);
        if (reach > orbit + m_bulletRadius + m_tuning.margin + 0.5f) continue;
        parts.push_back(p);
      }
    }
  }
}

bool AutoPlayer::CanShoot() const {
  if (m_ui.gameState != GameState::PLAYING) return false;
  if (m_game.notshoot || m_game.movingPlayer || m_game.readyToShoot || m_game.shooting)
    return false;
  if (auto* popup = InfoPopup::Instance(); popup && popup->IsShowing()) return false;
  return true;
}

bool AutoPlayer::ClearToFire() {
  GameObject* targetObject = m_game.TempObstacle();
  if (!targetObject || targetObject->IsDestroyed()) return false;
  auto* target = targetObject->GetComponent<Obstacle>();
  if (!target || target->shield || target->Value() <= 0) return false;
  // Enough bullets already on their way: a spare one would only meet folded shields.
  int inFlight = 0;
  for (GameObject* b : m_world.FindObjectsWithTag("Bullet"))
    if (!b->IsDestroyed()) ++inFlight;
  if (inFlight >= target->Value()) return false;

  Vec2 from = m_player.gameObject().Position().xy();
  Vec2 to = m_player.targetPos;
  Vec2 d = (to - from).Normalized();
  float distance = (to - from).Length();
  if (distance <= 0) return false;

  std::vector<Part> parts;
  CollectParts(parts, from, to);
  if (parts.empty()) return true;

  const float perStep = BulletSpeed() * static_cast<float>(Clock::kFixedStep);
  const float clearance = m_bulletRadius + m_tuning.margin;
  const double now = m_world.clock().time;

  // The gap between the bullet and a part turned by `angle` degrees about its pivot.
  auto gapAt = [](const Part& part, Vec2 bullet, float angle) {
    Vec2 centre = part.pivot + engine::Rotate(part.centre - part.pivot, angle);
    Vec2 rel = bullet - centre;
    if (!part.box) return rel.Length() - part.radius;
    Vec2 local = engine::Rotate(rel, -(part.rotation + angle));
    Vec2 nearest{std::clamp(local.x, -part.halfSize.x, part.halfSize.x),
                 std::clamp(local.y, -part.halfSize.y, part.halfSize.y)};
    return (local - nearest).Length();
  };

  // The bullet is made in the coming frame (j = 0) and first moves in the frame after it.
  long stepsBefore = StepsBy(now + Clock::kFrame);
  long travelled = 0;
  for (int j = 1; travelled < kMaxSteps; ++j) {
    long steps = StepsBy(now + (j + 1) * Clock::kFrame) - stepsBefore;
    long frameSteps = steps - travelled;
    for (long n = 0; n < frameSteps; ++n) {
      // Overlaps are judged at the step's start and end positions and between them.
      float a = perStep * static_cast<float>(travelled);
      float b = perStep * static_cast<float>(travelled + 1);
      ++travelled;
      for (const Part& part : parts) {
        if (part.folded) continue;
        std::optional<float> turn =
            part.phase ? TurnAfter(*part.phase, part.speed, j) : std::optional<float>(0.0f);
        float orbit = (part.centre - part.pivot).Length();
        for (int k = 0; k <= 4; ++k) {
          float along = std::min(a + (b - a) * static_cast<float>(k) / 4, distance + 2);
          Vec2 bullet = from + d * along;
          float fromPivot = (bullet - part.pivot).Length();
          if (std::abs(fromPivot - orbit) > part.extent + clearance) continue;  // not near it
          if (!turn || part.folding) return false;  // would pass while it cannot be foreseen
          for (int sample = -2; sample <= 2; ++sample) {
            float angle = *turn + m_tuning.angleSlack * static_cast<float>(sample) / 2;
            if (gapAt(part, bullet, angle) <= clearance) return false;
          }
        }
      }
    }
    // A shield folded onto its circle's centre still counts when the bullet overlaps it as a
    // frame's physics ends; a touch the frame's later step undoes is never reported.
    if (frameSteps > 0) {
      Vec2 atLastCheck = from + d * (perStep * static_cast<float>(travelled - 1));
      for (const Part& part : parts)
        if (part.folded && gapAt(part, atLastCheck, 0) <= m_bulletRadius + m_tuning.foldedMargin)
          return false;
    }
    // At the target's centre the bullet has long been taken in by the circle.
    if (perStep * static_cast<float>(travelled) >= distance) return true;
  }
  return false;
}

void AutoPlayer::Play() {
  if (!CanShoot() || !ClearToFire()) return;
  auto& in = m_world.input();
  // A press and release inside one frame counts as held for that frame: one shot.
  in.FeedPointerDown(m_tuning.pressPoint);
  in.FeedPointerUp(m_tuning.pressPoint);
}

}  // namespace ringshot::app
