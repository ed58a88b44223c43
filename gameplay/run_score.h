#pragma once
// The run's own count: its score, the coin circles it picked up and what they are worth, shown
// on the score labels. The game's ScoreManager (gameplay/score_manager.h) is one of these that
// also keeps the best score and writes the player's record and statistics; a field played on its
// own (sim/) counts with a bare one.
#include <cstdint>
#include <string>

#include "engine/component.h"

namespace ringshot {

namespace engine {
class UIText;
}

class RunScore : public engine::Component {
 public:
  static thread_local RunScore* Instance;       // one field to a thread (a server verifies on many)
  engine::UIText* currentScoreLabel = nullptr;  // configured
  engine::UIText* highScoreLabel = nullptr;     // configured
  engine::UIText* currentScoreGameOverLabel = nullptr;  // configured
  engine::UIText* highScoreGameOverLabel = nullptr;     // configured
  std::int32_t currentScore = 0;
  std::int32_t highScore = 0;  // configured
  // The coin circles the live run has picked up and the coins they are worth.
  std::int32_t coinPickups = 0;
  std::int64_t runCoins = 0;
  // The run is one played back (watched from a board): counted and shown, never written to the
  // player's record, wallet or statistics.
  bool replaying = false;

  ~RunScore() override;  // a world torn down calls no moments; never leave Instance dangling
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void UpdateScore(std::int32_t value);
  void ResetCurrentScore();
  // A coin circle picked up: counted, then credited to the player (CreditPickup).
  void UpdateCoin();
  // The run is over: the best is kept (UpdateHighScore) and the game-over labels are filled.
  virtual void UpdateScoreGameover();
  // The best score kept and posted; a bare count keeps none.
  virtual void UpdateHighScore() {}

 protected:
  // Shows `text` on a label, when there is one.
  static void SetText(engine::UIText* label, const std::string& text);
  // The pickup's coins go to the player's wallet; a bare count has none.
  virtual void CreditPickup() {}
};

}  // namespace ringshot
