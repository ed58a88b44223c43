#pragma once
// What the game shows and holds at one moment, read from the gameplay classes' public state:
// the headless runner prints it as its `dump` line. A new field is one member here, one line in
// Take and one in ToJson; the JSON names are stable, so keep them when renaming members.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ringshot {

namespace engine {
class GameObject;
class World;
}  // namespace engine
class AssetsManager;
class GlobalValues;
class InfoPopup;
class ScoreManager;
class Timer;
class UIManager;
struct PlayField;

struct GameSnapshot {
  // Where the snapshot is read from; the pointers may be null when the part does not exist.
  struct Sources {
    const engine::World& world;
    const PlayField& field;
    const UIManager& ui;
    const ScoreManager& score;
    const GlobalValues& globals;
    const Timer* runTimer = nullptr;
    const InfoPopup* popup = nullptr;
    // The economy and its screens; left out, the store reads as empty and nothing as shown.
    const AssetsManager* economy = nullptr;
    const engine::GameObject* store = nullptr;
    const engine::GameObject* confirm = nullptr;
  };

  struct Ball {
    float x = 0, y = 0;
    bool moving = false, shooting = false, readyToShoot = false, notshoot = false;
  };
  struct Camera {
    float x = 0, y = 0;
    bool follow = false;
  };
  struct Circle {
    std::int32_t id = 0;
    float x = 0, y = 0;
    std::int32_t value = 0;
    std::string label;  // the value as shown; empty while the label is hidden
    bool coin = false;
    std::size_t shields = 0;
    bool struck = false, cleared = false, inside = false;
  };
  struct RunTimer {
    bool shown = false;
    std::string text;
  };
  struct Countdown {
    std::string text;
    float fill = 0;
  };
  struct ScreensShown {
    bool mainMenu = false, modeChooser = false, gameplay = false, pause = false, settings = false,
         gameOver = false, popup = false, store = false, lowBalance = false, confirm = false;
  };
  struct Popup {
    std::string title, message;
  };
  struct CoinCounter {
    std::int32_t count = 0, next = 0;
  };
  struct StoreCard {
    std::string name;
    std::string state;  // "LOCKED" or "OPEN"
    std::int32_t price = 0;
    bool selected = false;
  };
  struct Store {
    std::vector<StoreCard> cards;  // in store order
    bool inventoryloaded = false;
  };

  std::string state;
  std::string gameType;
  std::int32_t score = 0;
  std::optional<int> best;   // null until the player's record has loaded
  std::optional<int> coins;  // likewise
  std::uint64_t shots = 0;
  int bullets = 0;
  Ball ball;
  Camera camera;
  std::vector<Circle> circles;  // in creation order
  RunTimer timer;
  Countdown countdown;
  ScreensShown screens;
  Popup popup;
  CoinCounter coinCounter;
  Store store;
  bool loading = false, consent = false, rating = false;  // each: shown

  static GameSnapshot Take(const Sources& from);
  nlohmann::json ToJson() const;

  // A whole decimal number, else nothing: the record keeps its numbers as text.
  static std::optional<int> Decimal(const std::string& text);
};

}  // namespace ringshot
