#pragma once
// The run's score, the best score (trophies) and the coin reward of coin circles; after a run it
// writes the best and the coins to the player's cloud record and posts the mode's statistic.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gameplay/run_score.h"

namespace ringshot {

namespace services {
class DocumentStore;
class GameBackend;
}  // namespace services

class ScoreManager : public RunScore {
 public:
  static thread_local ScoreManager* Instance;  // one to a thread
  services::DocumentStore* db = nullptr;       // the default store when left empty before Start
  services::GameBackend* backend = nullptr;    // the default backend when left empty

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

  ~ScoreManager() override;
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void UpdateScoreGameover() override;
  void UpdateHighScore() override;

 protected:
  void CreditPickup() override;

 private:
  std::string PlayerDocumentId() const;
  services::GameBackend* Backend();
  std::shared_ptr<services::DocumentStore> dbHold;
  std::shared_ptr<services::GameBackend> backendHold;
};

}  // namespace ringshot
