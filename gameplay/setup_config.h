#pragma once
// The configured values of the screen set-up, read from data/setup.json. A value the file leaves
// out keeps the default of the class it configures; a value of the wrong kind is an error.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/math.h"

namespace ringshot {

class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SetupConfig {
  // Game controller.
  std::vector<std::string> colorTable;  // "#RRGGBB" or "#RRGGBBAA"; at least one
  std::optional<std::int32_t> playerSpeed;
  std::optional<float> yMinDistanceBetweenObstacles;
  std::optional<float> yMaxDistanceBetweenObstacles;
  std::optional<float> maxXDistanceNextObstacle;
  std::optional<std::int32_t> deltaObstacle;

  // Circles and shields.
  std::optional<float> delayBetweenChangingDirection;
  float shieldOrbitRadius = 1.3f;  // the shield template's offset from the circle's centre

  // The ball and its bullets: one look and one bullet template per ball item.
  std::vector<std::string> balls{"Balls01"};
  float bulletMass = 1;

  // Camera.
  std::optional<float> cameraSpeed;
  std::optional<float> cameraYOffset;
  std::optional<float> cameraXOffset;
  float orthographicSize = 8;

  // Screens and score.
  std::optional<float> totaltime;
  std::optional<std::int32_t> highScore;

  // Game-wide values.
  std::optional<bool> usekeyboard;
  std::optional<std::int32_t> position1, position2, position3, position4to50;
  std::optional<std::string> NewUserCoin;
  std::optional<std::int32_t> adsreward;
  std::optional<float> loadingtime;
  std::optional<float> Matchendtime;
  std::optional<std::string> Privacypolicy;
  std::optional<std::int32_t> CoinObstacle_Min, CoinObstacle_Max;
  std::optional<std::int32_t> WinCoinAmount;

  // The leaderboard: rows asked for in one request.
  std::optional<std::int32_t> _maxResultsCount;

  // The rating prompt's store page: the address followed by the package id.
  std::optional<std::string> storeAddress, packageId;

  // Whatever else the file holds (the screens' own "ui" object among it), untouched.
  nlohmann::json raw = nlohmann::json::object();

  // The colour table as colours.
  std::vector<engine::Color> Colors() const;

  // Throws SetupError naming the file, the key and what is wrong.
  static SetupConfig Parse(const nlohmann::json& document, const std::string& source = "setup");
  static SetupConfig ParseText(const std::string& text, const std::string& source = "setup");
  static SetupConfig Load(const std::filesystem::path& path);
  // setup.json of the game's data folder (platform::ShareDir).
  static std::filesystem::path DefaultPath();

  // "#RRGGBB" / "#RRGGBBAA" (the '#' optional); throws SetupError on anything else.
  static engine::Color ParseColor(const std::string& hex);
};

}  // namespace ringshot
