// A small demo scene until the game's own screen set-up is assembled here.
#include "app/game_host.h"

#include "engine/renderer.h"
#include "engine/ui.h"

namespace ringshot::app {

namespace {
class Spinner : public engine::Component {
 public:
  float speed = 90;
  void Update() override {
    auto& o = gameObject();
    o.SetLocalRotation(o.LocalRotation() + speed * static_cast<float>(world().clock().deltaTime));
  }
};
}  // namespace

struct GameHost::Impl {
  explicit Impl(const GameOptions& o) : world(o.seed) {}
  engine::World world;
};

GameHost::GameHost(const GameOptions& options) : m_impl(std::make_unique<Impl>(options)) {
  using namespace engine;
  World& w = m_impl->world;
  auto& cam = w.CreateObject("Camera");
  cam.AddComponent<Camera>();
  auto& ring = w.CreateObject("Ring");
  auto& rs = ring.AddComponent<SpriteRenderer>();
  rs.shape = DrawShape::Ring;
  rs.radius = 1.2f;
  rs.thickness = 0.25f;
  rs.color = Color::Rgb(0x35c7ff);
  auto& shield = w.CreateObject("Shield", &ring);
  shield.AddComponent<Spinner>();
  auto& arc = shield.AddComponent<SpriteRenderer>();
  arc.shape = DrawShape::Arc;
  arc.radius = 1.6f;
  arc.thickness = 0.22f;
  arc.arcSweep = 50;
  arc.color = Color::Rgb(0xff5a7a);
  auto& canvas = w.CreateObject("Canvas");
  canvas.AddComponent<Canvas>();
  auto& title = w.CreateObject("Title", &canvas);
  title.AddComponent<UIRect>().offset = {0, -300};
  title.GetComponent<UIRect>()->size = {500, 80};
  auto& text = title.AddComponent<UIText>();
  text.text = "ringshot";
  text.fontSize = 56;
  text.bold = true;
}

GameHost::~GameHost() = default;

engine::World& GameHost::world() { return m_impl->world; }

nlohmann::json GameHost::Dump() { return nlohmann::json::object(); }

bool GameHost::SetAutoplay(bool) { return false; }

void GameHost::BeforeTick() {}

void GameHost::Shutdown() {}

}  // namespace ringshot::app
