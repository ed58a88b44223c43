#pragma once
// The run's score, the best score (trophies) and the coin reward of coin circles; after a run it
// writes the best and the coins to the player's cloud record and posts the mode's statistic.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/component.h"

namespace ringshot {

namespace engine {
class UIText;
}
namespace services {
class DocumentStore;
class GameBackend;
}  // namespace services

class ScoreManager : public engine::Component {
 public:
  static thread_local ScoreManager* Instance;   // one field to a thread (a server verifies on many)
  engine::UIText* currentScoreLabel = nullptr;  // configured
  engine::UIText* highScoreLabel = nullptr;     // configured
  engine::UIText* currentScoreGameOverLabel = nullptr;  // configured
  engine::UIText* highScoreGameOverLabel = nullptr;     // configured
  std::int32_t currentScore = 0;
  std::int32_t highScore = 0;  // configured
  // The coin circles the live run has picked up and the coins they are worth.
  std::int32_t coinPickups = 0;
  std::int64_t runCoins = 0;
  services::DocumentStore* db = nullptr;  // the default store when left empty before Start
  // The run is one played back (watched from a board): counted and shown, never written to the
  // player's record, wallet or statistics.
  bool replaying = false;
  services::GameBackend* backend = nullptr;  // the default backend when left empty

  // The wallet's hooks (AssetsManager.updatedata and its `totalcoin` labels).
  std::function<void()> updatedata;
  std::function<void(const std::string& total)> showTotalCoin;
  // The record writes, through the wallet's queue so that none overwrites another coin change:
  // a pickup's coins, and the best score. Without a wallet they are written here directly.
  std::function<void(std::int32_t amount)> creditPickup;
  std::function<void(std::int32_t best)> storeHighScore;
  // A game on a server that checks runs posts the run statistic (the run's own value: its score
  // for Trophies) with the run that made it; `stored` runs once the server has taken it. False:
  // no run to post with, and the statistic goes as before.
  std::function<bool(const std::string& statistic, std::int32_t value,
                     std::function<void()> stored)>
      postWithRun;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void UpdateScore(std::int32_t value);
  void ResetCurrentScore();
  void UpdateCoin();
  void UpdateScoreGameover();
  void UpdateHighScore();

 private:
  std::string PlayerDocumentId() const;
  services::GameBackend* Backend();
  std::shared_ptr<services::DocumentStore> dbHold;
  std::shared_ptr<services::GameBackend> backendHold;
};

}  // namespace ringshot
