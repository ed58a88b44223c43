#pragma once
// The game's one economy component. It knows the balls of the store and which of them the player
// owns (catalog and inventory sync), moves coins and grants balls (the wallet), and runs the
// start-up waits: sign-in, the consent question, the loading screen and the rating prompt.
//
// Every coin change goes through one queue per client: read the record, decide from what is
// stored, write, and only then the next change. A purchase is one merged write of the debit and
// the ball, so the record holds both or neither.
//
// Wiring (all handles may stay null; what is null is skipped):
//   Balls            the twelve card objects "Balls01".."Balls12", each with an Inventory
//   totalcoin        every balance label;  Trophy_text  every best-score label
//   Lowamount        the low-balance notice (its close control: HideLowamount)
//   loadingScreen    the loading object (shown = active)
//   consentPanel     buttons ConsentYesButton -> ConsentYes, ConsentNoButton -> ConsentNo,
//                    PrivacyButton -> OpenPrivacyPolicy
//   ratingPrompt     buttons RateButton -> RateGame, RateLaterButton -> RateLater
//   loadFailedNotice shown when the player's data cannot be loaded; LoadRetryButton -> RetryLoad
//   firework         the effect played after a grant, at this object's position
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "economy/coin_queue.h"
#include "economy/firebase_data.h"
#include "economy/promo_card.h"
#include "engine/component.h"
#include "engine/world.h"

namespace ringshot {

class AnimatedPanel;
namespace engine {
class UIText;
}
namespace platform {
class LinkOpener;
}
namespace services {
class DocumentStore;
}

class AssetsManager : public engine::Component {
 public:
  static thread_local AssetsManager* assetsManager;

  // Configured.
  std::vector<engine::GameObject*> Balls;
  std::vector<engine::UIText*> Trophy_text;
  std::vector<engine::UIText*> totalcoin;
  engine::GameObject* Lowamount = nullptr;
  engine::Template firework;
  float fireworkSeconds = 1.5f;
  engine::GameObject* loadingScreen = nullptr;
  AnimatedPanel* consentPanel = nullptr;
  AnimatedPanel* ratingPrompt = nullptr;
  engine::GameObject* loadFailedNotice = nullptr;
  engine::UIText* loadFailedText = nullptr;
  std::string storeAddress = "https://play.google.com/store/apps/details?id=";
  std::string packageId = "com.ringshot.game";
  float loadRetrySeconds = 12;  // real time before a start-up that cannot load offers a retry
  platform::LinkOpener* linkOpener = nullptr;
  services::DocumentStore* db = nullptr;  // the default store when left empty before Awake

  // What other components lend; empty until they are wired.
  std::function<std::optional<std::string>()> facebookUserName;  // the sign-in's Facebook name
  std::function<void()> requestInterstitial;                     // the ad controller's
  std::function<bool()> rewardedReady;
  std::function<void(std::function<void(bool)>)> showStoreReward;  // store reward video
  // The shared info popup; when empty the kit's registered info panel is used.
  std::function<void(const std::string& title, const std::string& message)> showInfo;

  // Per-ball arrays, indexed like Balls. An empty name stands for "not set".
  std::vector<std::int32_t> bcost;
  std::vector<std::string> bottlename;
  std::vector<std::string> bitemname;
  std::vector<bool> bact;
  bool inventoryloaded = false;
  bool given = false;
  std::string choosenitem;
  FirebaseData lastRecord;

  static constexpr const char* kLoadFailedMessage =
      "Could not load your data.\nCheck the connection and tap Retry.";

  // Consent: answered when the key exists, whatever its value.
  static bool HaveSetupConsent();
  static bool ConsentActive();
  static void ConsentActive(bool value);

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // Catalog and inventory sync.
  void GetItems();
  void GetUserInventory();
  engine::Routine FirstTime();

  // Wallet.
  void GetPlayerData();
  void SetPlayerData();
  void updatedata();
  void GetCoin();
  void AddCash(const std::string& currId, std::int32_t curramt);
  void BuyBottle(std::int32_t amt, int id);
  // Buys exactly ball `id` for `coin` coins, or nothing: a ball the stored record already holds
  // (or that is open here) is never charged again, and no other ball stands in for it.
  void BuyManager(const std::string& mode, std::int32_t coin, int id);
  // Grants ball `index` by the draw's rule (see GrantDrawnBall), without a word to the player.
  void BottleCallBack(int index);
  void BuyBottle_ads();
  // The free-ball video's reward for the drawn ball index: that ball when it is not owned; an
  // owned one among the first five stands for the first ball not owned; beyond, nothing. Costs
  // nothing, and the player is told what came of it.
  void GrantDrawnBall(int index);
  static constexpr const char* kDrawTitle = "Lucky Ball";
  static constexpr const char* kDrawWonMessage =
      "A new ball is yours!\nTap it in the store to play with it.";
  static constexpr const char* kDrawOwnedMessage =
      "No new ball this time:\nthe draw picked one you have.";
  static constexpr const char* kDrawAllOwnedMessage = "You have every ball already!";
  static constexpr const char* kDrawFailedMessage =
      "Your ball could not be saved.\nCheck the connection.";
  // The score keeper's record writes, queued with the wallet's so none overwrites a credit:
  // a coin pickup credits `amount`; the high score merges "Trophies" and keeps the stored balance.
  void AddPickupCoins(std::int32_t amount);
  void StoreHighScore(std::int32_t trophies);

  // Cross-promotion: the promoted games, one index across the four lists, never cleared.
  PromoCard* ourGame = nullptr;  // the menu's card, hidden until it is first filled
  std::vector<std::string> ourgamename, ourgameVideoUrl, ourgameAppUrl, ourgameimageAppUrl;
  static constexpr const char* kOurGameCount = "OurGameCount";
  void GetOurGame();
  void createourgame();
  // Reads the list. On a served world the store answers only a signed-in player: a read that
  // failed before the sign-in had finished is made once more after it.
  void ReadOurGames(bool afterSignIn);
  engine::Routine ReadOurGamesAfterSignIn();

  // Start-up.
  engine::Routine Waituntill();
  engine::Routine checkgdpr();
  engine::Routine LoadingDeactivate();
  bool RatingAvailable() const;
  void ConsentYes();
  void ConsentNo();
  void OpenPrivacyPolicy();
  void RateGame();
  void RateLater();
  void RetryLoad();
  // The player closed the notice to play offline: it is not raised again by itself, only a
  // Retry looks again.
  void PlayOffline();
  void HideLowamount();

  // For screens, dumps and tests.
  std::string BallName(int index) const;
  bool LoadingShown() const;
  bool WalletIdle() const { return m_coins->Idle(); }
  int FireworksPlayed() const { return m_fireworksPlayed; }
  int CreationFailures() const { return m_creationFailures; }
  // The wait before the next record creation after `failures` failed ones: 1 s, doubling, 30 s at most.
  static double CreationBackoffSeconds(int failures);

 private:
  std::string PlayerDocumentId() const;
  bool PlayerKnown() const;
  // A change queued on the player's record, or nothing (logged as `operation` refused) while
  // the player is not known yet.
  std::optional<CoinQueue::Change> RecordChange(const char* operation, bool mainThread);
  void SetLoading(bool shown);
  void ShowRecord(const FirebaseData& record, bool withTrophies);
  void LoadRecord(bool finishLoad);
  // Ball `index` is open here or held by the stored record's owned names.
  bool Owned(int index, const std::vector<std::string>& stored) const;
  // The draw's rule: the ball itself when not owned, else (index 4 or below) the first ball not
  // owned; nothing beyond or when every ball is owned.
  std::optional<std::string> ItemToGrant(int index, const std::vector<std::string>& stored) const;
  void Grant(int index, bool tellPlayer);
  void AfterGrant();
  // The full sync again, with every card refreshed after it; a firework per card when asked.
  void Reload(bool fireworks);
  void Tell(const std::string& title, const std::string& message);
  engine::Routine TellAfterReload(std::string message);
  void OfferLoadRetry();
  engine::Routine Effects();
  engine::Routine RetryCreation(double seconds);
  engine::Routine LoadWatch();
  // Main-thread continuations check this: the component may be gone by the time they run.
  std::weak_ptr<int> Alive() const { return m_alive; }

  std::shared_ptr<services::DocumentStore> m_dbHold;
  std::shared_ptr<CoinQueue> m_coins = CoinQueue::Make();
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
  int m_fireworksPlayed = 0;
  int m_creationFailures = 0;
  bool m_loadedOnce = false;
  engine::RoutineHandle m_loadWatch;
};

}  // namespace ringshot
