#pragma once
// The leaderboard screen's list: one page of the "Trophies" or "FastShot" board, a row per
// player filled from that player's record, and the month-end reward for the player's place.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend_types.h"
#include "economy/firebase_data.h"
#include "engine/component.h"
#include "engine/routine.h"
#include "engine/world.h"

namespace ringshot {

class PlayFabAuthentication;
class LeaderBoardEntry;
namespace services {
class DocumentStore;
class GameBackend;
}  // namespace services
namespace platform {
class PictureDownloader;
}
namespace engine {
struct Picture;
}

class LeaderBoard : public engine::Component {
 public:
  static constexpr const char* kTrophies = "Trophies";
  static constexpr const char* kFastShot = "FastShot";

  // Fetches a picture by address; `done(error, bytes)` runs on the main thread.
  using ImageFetcher = std::function<void(const std::string& url,
                                          std::function<void(std::string, std::string)> done)>;
  using PictureCallback = std::function<void(std::shared_ptr<const engine::Picture>)>;

  std::string lName;
  std::int32_t _maxResultsCount = 0;                      // configured
  engine::Template rowTemplate;                           // configured; carries a LeaderBoardEntry
  engine::GameObject* _leaderboardEntryParent = nullptr;  // configured
  std::shared_ptr<const engine::Picture> defaultImage;    // configured
  FirebaseData data;

  // Taken before the first frame when not configured.
  services::DocumentStore* db = nullptr;
  PlayFabAuthentication* playfab = nullptr;
  ImageFetcher fetchImage;  // the account's picture download unless configured
  // http and https pictures go through the download layer when one is configured.
  platform::PictureDownloader* downloader = nullptr;
  services::GameBackend* backend = nullptr;  // the account's unless configured
  // Where the player's own place goes, outside the list, when the page shown does not hold it:
  // kOwnRankRows rows of the board around the player, made from the row template, top to
  // bottom (the player's marked).
  engine::GameObject* ownRankParent = nullptr;  // configured
  static constexpr std::int32_t kOwnRankRows = 3;
  // Today's local date; tests set it.
  std::function<std::chrono::year_month_day()> today;
  // Pays the month-end reward; AssetsManager's AddCash unless configured.
  std::function<void(const std::string& currency, std::int32_t amount)> addCash;
  // Tells the player about a paid reward; the shared info popup unless configured.
  std::function<void(const std::string& title, const std::string& message)> showInfo;
  // On a server that keeps the rows' runs: plays the run of that board row in the game (the
  // rows show a watch control while it is set).
  std::function<void(const std::string& statistic, const std::string& playerId)> watch;
  static constexpr const char* kRewardTitle = "MONTH'S END";
  // "Rank N this month: +M coins".
  static std::string RewardMessage(std::int32_t rank, std::int32_t amount);

  void Start() override;

  void GetLeaderboard(const std::string& statisticName, bool friendsOnly,
                      std::int32_t startPosition);
  void GetLeaderboardCallback(const services::LeaderboardResult& result);
  void NewClearLeaderboard(bool trophies);
  engine::Routine LoadTex(std::string url, PictureCallback callback);
  void Share();

  // Today's local date, through `today` when set.
  std::chrono::year_month_day Today() const;
  // The month-end reward rule for the own row at zero-based `position`.
  void ApplyMonthEndReward(std::int32_t position);
  // The rows under the list container, in order.
  std::vector<engine::GameObject*> Rows() const;
  static bool Rewarded();
  // The board asked for last has answered (with rows or none).
  bool Answered() const { return m_answered; }
  // The player's place shown below the list (position counted from 0), or nothing.
  const std::optional<services::PlayerRankResult>& OwnRank() const { return m_ownRank; }
  // The rows shown there (the player and their neighbours), in order.
  std::vector<engine::GameObject*> OwnRankRows() const;

  // The picture in downloaded bytes, or nothing when they are no picture.
  static std::shared_ptr<const engine::Picture> Decode(const std::string& bytes);
  // The 300 x 300 square from (1, 1), counted from the bottom left; nothing when it does not fit.
  static std::shared_ptr<const engine::Picture> CutSquare(const engine::Picture& picture);
  // What another player's row shows for a downloaded picture, scaled into its round frame: the
  // 300 square where that square is the whole picture but its edge pixels (301 or 302 a side),
  // else the whole picture, so a monogram drawn in the middle stays whole at any size. Nothing
  // for no picture or one 8 pixels high or less: the row then shows `defaultImage`.
  static std::shared_ptr<const engine::Picture> RowPicture(
      std::shared_ptr<const engine::Picture> picture);
  // The display name up to its first space; "Guest" for none.
  static std::string ShortName(const std::optional<std::string>& displayName);

 private:
  engine::Routine CheckLeaderboard();
  // `keepLevel`: the trophies label already holds the board's own value.
  void ReadDocument(engine::ObjectId row, const std::string& docId, bool keepLevel = false);
  // The row's entry while it belongs to the board now shown.
  LeaderBoardEntry* Live(engine::ObjectId row, std::uint64_t generation) const;
  // Another player's picture into the row, as the list shows it.
  void ShowPicture(engine::ObjectId row, const std::string& url);
  // A row view of `entry` under `parent`: its place and, on a server that keeps runs, its watch
  // control; the rest is the caller's to fill.
  LeaderBoardEntry* MakeRow(const services::LeaderboardRow& entry, engine::GameObject* parent);
  void RequestOwnRank();
  void ShowOwnRank(const services::LeaderboardResult& around);
  void HideOwnRank();

  std::uint64_t m_generation = 0;
  bool m_answered = false;
  std::optional<services::PlayerRankResult> m_ownRank;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace ringshot
