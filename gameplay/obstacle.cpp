/*
 * Gives a circle its number, colour and turning shields, then answers what touches it. SetObstacle
 * sets it up and starts the routines that redraw the shields' spin and remove the circle once it
 * is well below the camera. Bullets take the number down to zero, which tells the GameManager that
 * the ball may fly on; the ball's arrival turns the aim towards the next circle. The counts behind
 * coin circles and the third-hit effect live in the GameManager, shared between circles.
 */
#include "gameplay/obstacle.h"

#include <cmath>
#include <string>

#include "economy/play_values.h"
#include "engine/animation.h"
#include "engine/physics.h"
#include "engine/renderer.h"
#include "gameplay/game_manager.h"
#include "gameplay/player.h"
#include "gameplay/run_score.h"
#include "gameplay/shield.h"
#include "gameplay/ui_manager.h"
#include "kit/audio_clip.h"

namespace ringshot {

using engine::GameObject;
using engine::Vec2;

namespace {
// Without a UI manager the state reads as MENU, so CheckPosition removes nothing while hits still
// count.
GameState State() {
  return UIManager::uimanager ? UIManager::uimanager->gameState : GameState::MENU;
}
std::int32_t Score() { return RunScore::Instance ? RunScore::Instance->currentScore : 0; }

// How many shields a circle gets, by its id and the score; draws only where the table draws.
std::int32_t ShieldCount(engine::World& world, std::int32_t id, std::int32_t score) {
  if (id == 0) return score == 0 ? 0 : 2;
  if (id == 1) return 2;
  // The upper bound is never drawn: 2 to 5 shields up to score 9, 3 to 5 up to 19, 4 or 5 up to
  // 39, and 5 up to 59. From 60 on, circles past the first two get none.
  if (score <= 9) return world.RandomRange(2, 6);
  if (score <= 19) return world.RandomRange(3, 6);
  if (score <= 39) return world.RandomRange(4, 6);
  if (score <= 59) return world.RandomRange(5, 6);
  return 0;
}

void Spawn(engine::World& world, const engine::Template& effect, engine::Vec3 at) {
  if (effect) world.Instantiate(effect, at);
}

void SetVisible(engine::GameObject* object, bool visible) {
  if (object) object->SetActive(visible);
}
}  // namespace

void Obstacle::SetObstacle(engine::Color colour, std::int32_t obstacleId,
                           std::int32_t initialValue) {
  GameManager* gm = GameManager::Instance;
  // Counts this circle towards the next coin: with coinobstaclescount at 5, the fifth circle since
  // the last reset is the coin one. It takes a single hit whatever initialValue says, and the
  // count starts again from 0.
  const std::int32_t count = gm ? ++gm->obsacles_count : 0;
  auto paint = [&] {
    if (aimAnim)
      if (auto* arrow = aimAnim->gameObject().GetComponent<engine::SpriteRenderer>())
        arrow->color = colour;
    if (waveAnim)
      if (auto* wave = waveAnim->gameObject().GetComponent<engine::SpriteRenderer>())
        wave->color = colour;
    if (spriteRenderer) spriteRenderer->color = colour;
  };
  if (gm && count == gm->coinobstaclescount) {
    PlayValues* gv = PlayValues::Instance;
    gm->coinobstaclescount = gv ? world().RandomRange(gv->CoinObstacle_Min, gv->CoinObstacle_Max)
                                : gm->coinobstaclescount;
    gm->obsacles_count = 0;
    paint();
    color = colour;
    id = obstacleId;
    value = 1;
    coin = true;
    SetVisible(Coin, true);
    if (textMesh) textMesh->visible = false;
  } else {
    coin = false;
    SetVisible(Coin, false);
    paint();
    value = initialValue;
    color = colour;
    id = obstacleId;
    if (textMesh) {
      textMesh->text = std::to_string(value);
      textMesh->color = colour;
      textMesh->visible = value != 0;
    }
  }
  // Needs the id and color set above. In a seeded run the order of draws matters too: coin target,
  // shield count, then direction and speed.
  std::int32_t shieldCount = ShieldCount(world(), id, Score());
  if (shieldCount > 0) CreateShields(shieldCount);
  StartRoutine(CheckPosition());
}

// The sign is the direction. Below score 20 the speed is 45 to 89 or -90 to -46, from 20 on 60 to
// 109 or -110 to -61, as the upper bound is left out.
std::int32_t Obstacle::DrawShieldSpeed() {
  std::int32_t direction = world().RandomRange(0, 2);
  bool fast = Score() >= 20;
  if (direction == 1) return fast ? world().RandomRange(60, 110) : world().RandomRange(45, 90);
  return fast ? world().RandomRange(-110, -60) : world().RandomRange(-90, -45);
}

void Obstacle::CreateShields(std::int32_t count) {
  std::int32_t speed = DrawShieldSpeed();
  for (std::int32_t k = 0; k < count; ++k) {
    GameObject& made = world().Instantiate(shieldTemplate, std::nullopt, &gameObject());
    // The shields share one speed, so the spacing set here holds: five stand at 0, 72, 144, 216
    // and 288 degrees. The division is whole, so a count that does not divide 360 would leave a
    // wider last gap.
    made.SetLocalRotation(static_cast<float>(k * (360 / count)));
    if (auto* s = made.GetComponent<Shield>()) s->SetShieldSpeed(speed);
    if (!made.Children().empty())
      if (auto* part = made.Children().front()->GetComponent<engine::SpriteRenderer>())
        part->color = color;
    shields.push_back(made.Id());
  }
  StartRoutine(ChangeSmallBallRotation(delayBetweenChangingDirection));
}

std::vector<GameObject*> Obstacle::Shields() const {
  std::vector<GameObject*> out;
  for (engine::ObjectId sid : shields)
    if (GameObject* s = world().Get(sid); s && !s->IsDestroyed()) out.push_back(s);
  return out;
}

engine::Routine Obstacle::ChangeSmallBallRotation(float delay) {
  // One routine standing in for the chain of fresh ones: the same halts, draws and waits.
  for (;;) {
    co_await engine::WaitForSeconds(delay);
    // Shields are looked up afresh after each wait, since one may have been destroyed meanwhile.
    for (GameObject* s : Shields())
      if (auto* shieldPart = s->GetComponent<Shield>()) shieldPart->SetShieldSpeed(0);
    co_await engine::WaitForSeconds(Shield::kHaltSeconds);
    std::int32_t speed = DrawShieldSpeed();
    for (GameObject* s : Shields())
      if (auto* shieldPart = s->GetComponent<Shield>()) shieldPart->SetShieldSpeed(speed);
    delay = delayBetweenChangingDirection;
  }
}

engine::Routine Obstacle::CheckPosition() {
  for (;;) {
    GameManager* gm = GameManager::Instance;
    GameObject* cam = gm ? gm->camObject : nullptr;
    // With the camera at y 10, a circle below y 2 goes. Outside play it stays and is checked again
    // half a second later, in real time, so held game time does not stop the check.
    if (cam && gameObject().Position().y < cam->Position().y - 8 && State() == GameState::PLAYING) {
      world().Destroy(gameObject());
      co_return;
    }
    co_await engine::WaitForSecondsRealtime(0.5);
  }
}

engine::Routine Obstacle::ResetWaving(float delay) {
  co_await engine::WaitForSeconds(delay);
  waving = false;
}

void Obstacle::PlayWave(const char* state) {
  if (waving) return;
  waving = true;
  if (waveAnim) waveAnim->Play(state);
  StartRoutine(ResetWaving(0.3f));
}

void Obstacle::PlayWaveIn() { PlayWave("WaveInside"); }
void Obstacle::PlayWaveOut() { PlayWave("WaveOut"); }

GameObject* Obstacle::AimObject() const {
  return aimAnim ? aimAnim->gameObject().Parent() : nullptr;
}

void Obstacle::ActivateAim() {
  GameObject* aim = AimObject();
  if (!aim) return;
  aim->SetActive(true);
  // Atan2 measures from the x axis, and taking off 90 makes zero rotation point up: a next circle
  // straight above gives 0, one straight to the right -90. Circle 0 keeps the rotation it has.
  if (id != 0) {
    Vec2 d = (nextObstaclePosition - gameObject().Position().xy()).Normalized();
    aim->SetLocalRotation(static_cast<float>(engine::dmath::Atan2(d.y, d.x)) * 57.29578f - 90);
  }
}

void Obstacle::DeActivateAim() {
  if (GameObject* aim = AimObject()) aim->SetActive(false);
}

void Obstacle::OnTriggerEnter2D(engine::Collider2D& other) {
  if (State() == GameState::GAMEOVER) return;
  GameObject& o = other.gameObject();
  if (o.IsDestroyed() || gameObject().IsDestroyed()) return;

  if (o.tag == "Player") {
    if (playerInside) return;
    playerInside = true;
    PlayWaveIn();
    if (spriteRenderer) spriteRenderer->visible = false;
    if (auto* ball = o.GetComponent<Player>(); ball && ball->Renderer())
      ball->Renderer()->color = color;
    else if (auto* sprite = o.GetComponent<engine::SpriteRenderer>())
      sprite->color = color;
    ActivateAim();
    return;
  }
  // Bullets fired from the ball's own circle pass through it.
  if (playerInside || o.tag != "Bullet") return;

  GameManager* gm = GameManager::Instance;
  const engine::Vec3 centre = gameObject().Position();
  if (shield) {
    world().Destroy(o);
    return;
  }
  if (value == 0) {
    world().Destroy(o);
    if (gm) Spawn(world(), gm->BallTouchObstacles, centre);
    return;
  }
  if (value < 0) return;

  // A circle of value 3 takes three bullets; the third brings it to 0 and opens it.
  value -= 1;
  if (textMesh) textMesh->text = std::to_string(value);
  if (gm) Spawn(world(), gm->BallTouchObstacles, centre);
  PlayEffect(AudioClip::Bullet);
  if (RunScore::Instance) RunScore::Instance->UpdateScore(1);
  // Hits on different circles add up here, so the third may land on another circle than the first.
  if (gm && ++gm->vfxscore == 3) {
    gm->vfxscore = 0;
    Spawn(world(), gm->Collected3trophies, centre);
  }
  if (coin) {
    if (RunScore::Instance) RunScore::Instance->UpdateCoin();
    if (gm) Spawn(world(), gm->Collectedcoins, centre);
  }
  platform::Haptics::Play(HapticType);

  if (value == 0) {
    if (textMesh) textMesh->visible = false;
    SetVisible(Coin, false);
    // GameManager::Update acts on this once the 0.4 second shot pause is over: it places the next
    // circle and sends the ball flying to this one.
    if (gm) gm->readyToShoot = true;
    bool first = true;
    for (GameObject* s : Shields()) {
      if (auto* shieldPart = s->GetComponent<Shield>()) shieldPart->HideShield();
      if (first) {
        StopAllRoutines();
        first = false;
      }
    }
  }
  world().Destroy(o);
}

void Obstacle::OnTriggerExit2D(engine::Collider2D& other) {
  if (gameObject().IsDestroyed()) return;
  if (other.gameObject().tag != "Player") return;
  PlayWaveOut();
  DeActivateAim();
  playerInside = false;
}

}  // namespace ringshot
