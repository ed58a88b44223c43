#include "tests/gameplay/play_field.h"

#include "economy/pref_manager.h"
#include "engine/physics.h"
#include "engine/renderer.h"
#include "kit/audio_manager.h"
#include "kit/info_popup.h"
#include "platform/haptics.h"

namespace ringshot::testing {

using engine::GameObject;

namespace {
GameObject& Screen(engine::World& w, const char* name, GameObject* parent) {
  return w.CreateObject(name, parent);
}
}  // namespace

TestField::TestField(FieldOptions options) {
  PrefManager::Clear();
  platform::Haptics::Clear();
  GameManager::Instance = nullptr;
  ScoreManager::Instance = nullptr;
  UIManager::uimanager = nullptr;
  GlobalValues::Instance = nullptr;
  AdmobBanner::admob = nullptr;

  config = SetupConfig::Load(SetupConfig::DefaultPath());
  if (options.configure) options.configure(config);

  m_world = std::make_unique<engine::World>(options.seed);
  engine::World& w = *m_world;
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
  w.CreateObject("Ads").AddComponent<AdmobBanner>(ads);

  GameObject& canvas = w.CreateObject("Canvas");
  canvas.AddComponent<engine::Canvas>();
  GameObject& menu = Screen(w, "MainMenu", &canvas);
  GameObject& chooser = Screen(w, "ModeChooser", &canvas);
  GameObject& gameplay = Screen(w, "Gameplay", &canvas);
  GameObject& pause = Screen(w, "Pause", &canvas);
  GameObject& settings = Screen(w, "Settings", &canvas);
  GameObject& gameOver = Screen(w, "GameOver", &canvas);
  chooser.SetActive(false);
  settings.SetActive(false);

  pauseButton = &w.CreateObject("PauseButton", &gameplay);
  auto& rect = pauseButton->AddComponent<engine::UIRect>();
  rect.anchor = {1, 0};
  rect.offset = {-50, 50};
  rect.size = {80, 80};
  pauseButton->AddComponent<engine::UIImage>();
  pauseButton->AddComponent<engine::UIButton>();

  GameObject& timerObject = w.CreateObject("Timer", &gameplay);
  timerLabel = &timerObject.AddComponent<engine::UIText>();
  timer = &timerObject.AddComponent<ringshot::Timer>();
  timer->timerText = timerLabel;

  GameObject& ring = w.CreateObject("Countdown", &gameOver);
  countdownRing = &ring.AddComponent<engine::UIImage>();
  countdownRing->raycastTarget = false;
  countdownLabel = &w.CreateObject("CountdownText", &gameOver).AddComponent<engine::UIText>();

  GameObject& popup = w.CreateObject("Popup", &canvas);
  auto& info = popup.AddComponent<InfoPopup>();
  info.titleLabel = &w.CreateObject("Title", &popup).AddComponent<engine::UIText>();
  info.messageLabel = &w.CreateObject("Message", &popup).AddComponent<engine::UIText>();
  popup.SetActive(false);

  GameObject& uiObject = w.CreateObject("UIManager");
  ui = &uiObject.AddComponent<UIManager>();
  ui->mainMenuGui = &menu;
  ui->gamemodetype = &chooser;
  ui->gameplayGui = &gameplay;
  ui->pauseGui = &pause;
  ui->settings = &settings;
  ui->gameOverGui = &gameOver;
  ui->Timer = &timerObject;
  ui->Watchads = countdownRing;
  ui->Watchads_Text = countdownLabel;

  GameObject& scoreObject = w.CreateObject("ScoreManager");
  score = &scoreObject.AddComponent<ScoreManager>();
  score->currentScoreLabel = &w.CreateObject("Score", &gameplay).AddComponent<engine::UIText>();
  score->highScoreLabel = &w.CreateObject("Best", &menu).AddComponent<engine::UIText>();
  score->currentScoreGameOverLabel = &w.CreateObject("GoScore", &gameOver).AddComponent<engine::UIText>();
  score->highScoreGameOverLabel = &w.CreateObject("GoBest", &gameOver).AddComponent<engine::UIText>();

  field = FieldBuilder::Build(w, config, ui, score);
  gm = field.gameManager;
  ball = field.ball;
  Tick();  // Start: the field is laid out and the menu shows
  // What the first frame wrote and posted is not what a test looks at.
  Settle();
  backend->posted.clear();
}

TestField::~TestField() {
  Release();
  store->WaitIdle();
  // OnDestroy clears every registered instance, ours and the kit's, for the next world.
  for (GameObject* root : m_world->Roots()) m_world->Destroy(root);
  m_world->Tick();
  services::DocumentStore::SetDefaultInstance(nullptr);
  services::GameBackend::SetDefaultInstance(nullptr);
  store.reset();
  m_world.reset();
}

bool TestField::TickUntil(const std::function<bool()>& done, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    Tick();
  }
  return done();
}

void TestField::Settle() {
  store->WaitIdle();
  Tick();
  store->WaitIdle();
  Tick();
}

void TestField::Hold(engine::Vec2 at) {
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
  b.GetComponent<engine::Rigidbody2D>()->AddForce((to - from).Normalized() * Player::kBulletPush);
  return b;
}

std::vector<Obstacle*> TestField::Circles() {
  std::vector<Obstacle*> out;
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
  store->WaitIdle();
  auto read = store->Collection("PlayerId").Document("Tester_P1").Read();
  store->WaitIdle();
  return read.Value().ToFieldMap();
}

}  // namespace ringshot::testing
