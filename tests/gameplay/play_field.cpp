/*
 * Builds a whole running game for one test, lets the test drive it frame by frame, and takes it
 * down again. The constructor clears what an earlier test left in static pointers, then creates
 * the world, the services, the values, the screens and the field in the order in which they need
 * each other, and runs the first frames. Input and store requests only take effect as frames run,
 * so a test feeds or asks first and then calls Tick, TickUntil or Settle. The destructor finishes
 * open store work and destroys all objects before the world goes.
 */
#include "tests/gameplay/play_field.h"

#include "economy/pref_manager.h"
#include "engine/physics.h"
#include "engine/renderer.h"
#include "kit/audio_manager.h"
#include "kit/info_popup.h"
#include "platform/haptics.h"

namespace ringshot::testing {

using engine::GameObject;

TestField::TestField(FieldOptions options) {
  // Preferences and static instances outlive a test. A GlobalValues pointer left over here would
  // make the new one count as a duplicate and be discarded.
  PrefManager::Clear();
  platform::Haptics::Clear();
  GameManager::Instance = nullptr;
  ScoreManager::Instance = nullptr;
  RunScore::Instance = nullptr;
  UIManager::uimanager = nullptr;
  GlobalValues::Instance = nullptr;
  PlayValues::Instance = nullptr;
  AdmobBanner::admob = nullptr;

  config = SetupConfig::Load(SetupConfig::DefaultPath());
  // The test's edits come after loading and before anything is built, because the values, the
  // screens and the field all take their settings from this config.
  if (options.configure) options.configure(config);

  m_world = std::make_unique<engine::World>(options.seed);
  engine::World& w = *m_world;
  // The store and the backend are given the world's main thread, so the world has to exist first.
  store = std::make_shared<services::EmbeddedDocumentStore>(":memory:", w.mainThread());
  backend = std::make_shared<RecordingBackend>(w.mainThread());
  services::DocumentStore::SetDefaultInstance(store);
  services::GameBackend::SetDefaultInstance(backend);

  values = &FieldBuilder::BuildGlobalValues(w, config);
  values->PlayerName = "Tester";
  values->myPlayfabId = "P1";
  if (options.loaded) {
    values->CurrentTrophy = "0";
    values->totalCoin = "100";
  }

  w.CreateObject("Audio").AddComponent<AudioManager>(audio);
  ads.ready = false;
  w.CreateObject("Ads").AddComponent<AdmobBanner>(ads);

  // The game's own screens, so that the flow between them is the one the player sees.
  screens = app::ScreenBuilder::Build(w, app::ScreenBuilder::StyleFromSetup(config));
  ui = screens.uiManager;
  score = screens.scoreManager;
  timer = screens.runTimer;
  timerLabel = timer->timerText;
  countdownRing = screens.countdownRing;
  countdownLabel = screens.countdownText;

  // A button with nothing to do in the top-right corner of the in-play screen, where the game
  // has none, to rest the pointer on.
  cornerButton = &w.CreateObject("CornerButton", screens.gameplay);
  auto& rect = cornerButton->AddComponent<engine::UIRect>();
  rect.anchor = {1, 0};
  rect.offset = {-50, 50};
  rect.size = {80, 80};
  cornerButton->AddComponent<engine::UIImage>();
  cornerButton->AddComponent<engine::UIButton>();

  // The field needs the screens' UI and score managers, and the screens need the field's game
  // manager, which is why wiring is a separate step after both are built.
  field = FieldBuilder::Build(w, config, ui, score);
  gm = field.gameManager;
  app::ScreenBuilder::Wire(screens, *gm);
  ball = field.ball;
  Tick();  // Start: the field is laid out and the menu shows
  // What the first frame wrote and posted is not what a test looks at.
  Settle();
  // Cleared only after Settle, so posts that arrive late from the first frame are dropped too.
  backend->posted.clear();
}

TestField::~TestField() {
  Release();
  store->WaitIdle();
  // OnDestroy clears every registered instance, ours and the kit's, for the next world.
  for (GameObject* root : m_world->Roots()) m_world->Destroy(root);
  // Destroy only marks the objects; this frame removes them, and OnDestroy runs while the services
  // are still in place.
  m_world->Tick();
  services::DocumentStore::SetDefaultInstance(nullptr);
  services::GameBackend::SetDefaultInstance(nullptr);
  // The store goes before the world whose main thread it was given.
  store.reset();
  m_world.reset();
}

bool TestField::TickUntil(const std::function<bool()>& done, int maxFrames) {
  // The condition is tested before each frame, so one that already holds costs no frame, and once
  // more after the last frame.
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    Tick();
  }
  return done();
}

void TestField::Settle() {
  store->WaitIdle();
  Tick();
  // The first frame may run continuations that start new store work; the second round lets that
  // finish and arrive as well.
  store->WaitIdle();
  Tick();
}

void TestField::Hold(engine::Vec2 at) {
  // The pointer is moved first, so that the press begins at the wanted spot and not where the
  // pointer last was.
  m_world->input().FeedPointerMove(at);
  m_world->input().FeedPointerDown(at);
}

void TestField::Release() {
  if (m_world) m_world->input().FeedPointerUp(m_world->input().PointerPosition());
}

Obstacle& TestField::MakeCircle(engine::Vec3 at, std::int32_t id, std::int32_t value) {
  GameObject& o = m_world->Instantiate(gm->obstacleTemplate, at);
  auto* obstacle = o.GetComponent<Obstacle>();
  obstacle->SetObstacle(engine::Color::Rgb(0x3FA7FF), id, value);
  return *obstacle;
}

GameObject& TestField::FireBullet(engine::Vec2 from, engine::Vec2 to) {
  GameObject& b = m_world->Instantiate(ball->bulletTemplate, engine::Vec3{from.x, from.y, 0});
  // The direction is brought to length 1 first, so distance does not change the speed: a target 3
  // right and 4 up gives (0.6, 0.8) times the push.
  b.GetComponent<engine::Rigidbody2D>()->AddForce((to - from).Normalized() * Player::kBulletPush);
  return b;
}

std::vector<Obstacle*> TestField::Circles() {
  std::vector<Obstacle*> out;
  // A destroyed circle can still be found by its tag until the next frame, so it is skipped here.
  for (GameObject* o : m_world->FindObjectsWithTag("Obstacle"))
    if (!o->IsDestroyed())
      if (auto* c = o->GetComponent<Obstacle>()) out.push_back(c);
  return out;
}

std::size_t TestField::BulletCount() {
  std::size_t n = 0;
  for (GameObject* o : m_world->FindObjectsWithTag("Bullet"))
    if (!o->IsDestroyed()) ++n;
  return n;
}

services::FieldMap TestField::PlayerDocument() {
  // The first wait lets pending writes land before the read is asked for; the second makes sure
  // the read has its result before Value is called.
  store->WaitIdle();
  auto read = store->Collection("PlayerId").Document("Tester_P1").Read();
  store->WaitIdle();
  return read.Value().ToFieldMap();
}

}  // namespace ringshot::testing
