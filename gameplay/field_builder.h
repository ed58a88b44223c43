#pragma once
// Builds the play field from the set-up: the game-wide values, the camera, the ball, the circle,
// shield, bullet and effect templates, and the game controller with its configured fields.
//
//   GlobalValues& values = FieldBuilder::BuildGlobalValues(world, config);  // first
//   PlayField field = FieldBuilder::Build(world, config, uiManager, scoreManager);
//
// The screens are assembled elsewhere; `uiManager` and `scoreManager` may be null, in which case
// the caller sets GameManager::uIManager / scoreManager and CameraFollowTarget::uIManager before
// the first frame. Configure(UIManager&) and Configure(RunScore&) apply the set-up's values
// to components the screens made.
//
// A field played on its own (sim/) builds bare values (BuildPlayValues) and a bare RunScore;
// BuildGlobalValues, the game's, is in the game's library (field_builder_globals.cpp).
#include <string>
#include <vector>

#include "engine/world.h"
#include "gameplay/setup_config.h"

namespace ringshot {

class CameraFollowTarget;
class GameManager;
class GlobalValues;
class PlayValues;
class Player;
class RunScore;
class UIManager;

struct PlayField {
  engine::GameObject* camera = nullptr;  // "Main Camera"
  CameraFollowTarget* cameraFollow = nullptr;
  engine::GameObject* player = nullptr;  // "Player", tag "Player"
  Player* ball = nullptr;
  engine::GameObject* gameManagerObject = nullptr;  // "GameManager"
  GameManager* gameManager = nullptr;
};

class FieldBuilder {
 public:
  // The controller reads the coin-circle bounds from these when it is created, so they go first.
  // An instance already registered is configured again and returned.
  static GlobalValues& BuildGlobalValues(engine::World& world, const SetupConfig& config);
  // The values the field reads alone, made (as a bare PlayValues) when none is registered.
  static PlayValues& BuildPlayValues(engine::World& world, const SetupConfig& config);

  static PlayField Build(engine::World& world, const SetupConfig& config,
                         UIManager* uiManager = nullptr, RunScore* scoreManager = nullptr);

  static void Configure(UIManager& uiManager, const SetupConfig& config);
  static void Configure(RunScore& scoreManager, const SetupConfig& config);
  static void Configure(PlayValues& values, const SetupConfig& config);

  // The templates on their own (tests build small fields from them).
  static engine::Template ObstacleTemplate(const SetupConfig& config);
  static engine::Template ShieldTemplate(const SetupConfig& config);
  static engine::Template BulletTemplate(const std::string& ball, const SetupConfig& config);
  enum class Effect { BallTouchObstacles, BallTouchShield, Collected3trophies, Collectedcoins };
  static engine::Template EffectTemplate(Effect effect);

  // Object names inside a circle.
  static constexpr const char* kRing = "Ring";
  static constexpr const char* kLabel = "Value";
  static constexpr const char* kCoin = "Coin";
  static constexpr const char* kAim = "Aim";      // the arrow's parent
  static constexpr const char* kArrow = "Arrow";  // the arrow, child of kAim
  static constexpr const char* kWave = "Wave";
  static constexpr const char* kShieldPart = "Part";  // the shield's first child
};

}  // namespace ringshot
