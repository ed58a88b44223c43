#pragma once
// A small play field for the gameplay tests: the real field builder and screens, an in-memory
// document store, a recording backend and audio, and no ads.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ads/admob_banner.h"
#include "app/screens.h"
#include "economy/global_values.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "gameplay/field_builder.h"
#include "gameplay/game_manager.h"
#include "gameplay/obstacle.h"
#include "gameplay/player.h"
#include "gameplay/score_manager.h"
#include "gameplay/setup_config.h"
#include "gameplay/timer.h"
#include "gameplay/ui_manager.h"
#include "platform/ads/scripted_ad_sdk.h"
#include "platform/audio_out.h"
#include "services/embedded_document_store.h"
#include "services/game_backend.h"
#include "tests/support/recording_game_backend.h"

namespace ringshot::testing {

using RecordingBackend = RecordingGameBackend;

struct FieldOptions {
  std::uint64_t seed = 7;
  std::function<void(SetupConfig&)> configure;  // edits the set-up before the field is built
  bool loaded =
      true;  // the player's best and balance loaded ("0" and "100") before the first frame
};

class TestField {
 public:
  explicit TestField(FieldOptions options = {});
  ~TestField();
  TestField(const TestField&) = delete;
  TestField& operator=(const TestField&) = delete;

  engine::World& world() { return *m_world; }
  void Tick(int frames = 1) { m_world->TickFrames(frames); }
  // Ticks until `done` holds; false when it did not within `maxFrames`.
  bool TickUntil(const std::function<bool()>& done, int maxFrames = 3000);
  // Lets store continuations arrive: waits for the store, then runs a frame.
  void Settle();

  // Pointer in reference pixels; the play area is clear of buttons away from the pause button.
  void Hold(engine::Vec2 at = {270, 600});
  void Release();

  // A plain circle for trigger tests, placed and configured by hand.
  Obstacle& MakeCircle(engine::Vec3 at, std::int32_t id, std::int32_t value);
  // A bullet fired from `from` at `to`, the way the ball fires it.
  engine::GameObject& FireBullet(engine::Vec2 from, engine::Vec2 to);
  // Circles in creation order.
  std::vector<Obstacle*> Circles();
  std::size_t BulletCount();
  services::FieldMap PlayerDocument();
  // Seconds as whole frames at 30 per second.
  static int Frames(double seconds) { return static_cast<int>(seconds * 30 + 0.5); }

  SetupConfig config;
  std::unique_ptr<engine::World> m_world;
  std::shared_ptr<services::EmbeddedDocumentStore> store;
  std::shared_ptr<RecordingBackend> backend;
  platform::RecordingAudioOut audio;
  platform::ScriptedAdSdk ads;  // no video ready unless a test says so

  GlobalValues* values = nullptr;
  UIManager* ui = nullptr;
  ScoreManager* score = nullptr;
  GameManager* gm = nullptr;
  Player* ball = nullptr;
  ringshot::Timer* timer = nullptr;
  ringshot::PlayField field;
  app::Screens screens;
  engine::GameObject* cornerButton = nullptr;  // a button over the top-right corner while playing
  engine::UIText* timerLabel = nullptr;
  engine::UIText* countdownLabel = nullptr;
  engine::UIImage* countdownRing = nullptr;
};

}  // namespace ringshot::testing
