#pragma once
// The game-wide values the play field reads: the keyboard switch, the chosen ball, the wait
// before a lost run ends and the coin circles' count and worth. The game's GlobalValues
// (economy/global_values.h) is one of these with the player's record besides; a field played
// on its own (sim/) makes a bare one. Nothing here needs the economy's library.
#include <cstdint>
#include <string>

#include "engine/component.h"
#include "engine/game_object.h"
#include "engine/world.h"

namespace ringshot {

class PlayValues : public engine::Component {
 public:
  // The registered values of this thread (one field to a thread); a second one removes itself.
  static inline thread_local PlayValues* Instance = nullptr;

  bool usekeyboard = false;  // configured
  std::string currentBottle;
  float Matchendtime = 5;                                    // configured
  std::int32_t CoinObstacle_Min = 5, CoinObstacle_Max = 10;  // configured
  std::int32_t WinCoinAmount = 10;                           // configured

  ~PlayValues() override {  // a world torn down calls no moments; never leave Instance dangling
    if (Instance == this) Instance = nullptr;
  }

  void Awake() override {
    if (Instance && Instance != this) {
      world().Destroy(gameObject());
      return;
    }
    Instance = this;
  }
  void OnDestroy() override {
    if (Instance == this) Instance = nullptr;
  }
};

}  // namespace ringshot
