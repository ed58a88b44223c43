/*
 * Fills a board with rows for one statistic and, when the player is not on the fetched page, adds
 * a few lines around their own rank. Once the player is signed in, NewClearLeaderboard raises a
 * generation number, clears the rows and sends the request; the reply builds the rows, and each
 * row's stored record and picture then arrive separately. Late replies carry the generation and a
 * row id instead of a row pointer, so that those for a cleared board or a vanished row are
 * dropped. lName holds the statistic on show and decides which fields of a record are written.
 * Building the player's own row can also pay the month-end reward.
 */
#include "leaderboard/leader_board.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "economy/assets_manager.h"
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "kit/info_popup.h"
#include "kit/ui_registry.h"
#include "leaderboard/leader_board_entry.h"
#include "online/playfab_authentication.h"
#include "platform/media/picture_download.h"
#include "platform/png_image.h"
#include "services/document_store.h"
#include "services/game_backend.h"

namespace ringshot {

namespace {

constexpr int kSquare = 300;

// The whole text has to be one number in the 32-bit range. Empty text, "12a", "+5", " 5" and
// "3000000000" all give no value.
std::optional<std::int32_t> ParseInt(const std::string& text) {
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Searching backwards from position 0 can match only at the start, so a long text is not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool WebAddress(const std::string& url) {
  return StartsWith(url, "http://") || StartsWith(url, "https://");
}

}  // namespace

// Collaborators that were set beforehand are kept, and only the missing ones are filled in. The
// account component has to be settled first, because the picture download and the backend are
// taken from it.
void LeaderBoard::Start() {
  if (!db) db = services::DocumentStore::DefaultInstance().get();
  if (!playfab) playfab = PlayFabAuthentication::playfabauth;
  if (!fetchImage && playfab && playfab->fetchImage) fetchImage = playfab->fetchImage;
  if (!backend && playfab) backend = playfab->backend;
  HideOwnRank();
  StartRoutine(CheckLeaderboard());
}

// Instance is tested before loggedIn because it may still be null when the wait begins. The first
// board shown is the trophies one.
engine::Routine LeaderBoard::CheckLeaderboard() {
  co_await engine::WaitUntil(
      [] { return GlobalValues::Instance && GlobalValues::Instance->loggedIn; });
  NewClearLeaderboard(true);
}

// The local calendar date, or whatever the today hook returns when one is set. The C library
// counts years from 1900 and months from 0, so tm_year 124 with tm_mon 1 becomes February 2024.
std::chrono::year_month_day LeaderBoard::Today() const {
  if (today) return today();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                     std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                     std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

void LeaderBoard::GetLeaderboard(const std::string& statisticName, bool friendsOnly,
                                 std::int32_t startPosition) {
  // Set before the request goes out: the rows built from the reply, and their records, read lName
  // to know which statistic they belong to.
  lName = statisticName;
  if (!playfab) {
    engine::Log::Error("GetLeaderboard => no account component");
    return;
  }
  // The weak pointer tells a late callback whether the board still exists. It has to be tested
  // before the generation, since reading that member already needs a living board.
  std::weak_ptr<bool> alive = m_alive;
  std::uint64_t generation = m_generation;
  playfab->GetLeaderboard(
      statisticName, friendsOnly, _maxResultsCount,
      [this, alive, generation](const services::LeaderboardResult& r) {
        // A board asked for before the last clear is not shown.
        if (!alive.expired() && generation == m_generation) GetLeaderboardCallback(r);
      },
      startPosition);
}

// The generation goes up before the new request captures it, so replies to earlier requests no
// longer match while the new one does.
void LeaderBoard::NewClearLeaderboard(bool trophies) {
  ++m_generation;
  m_answered = false;
  HideOwnRank();
  // Rows returns a separate list, so destroying objects cannot disturb a walk over the parent's
  // children.
  if (_leaderboardEntryParent)
    for (engine::GameObject* row : Rows()) world().Destroy(*row);
  GetLeaderboard(trophies ? kTrophies : kFastShot, false, 0);
}

// Children without an entry component are left out, so other objects under the same parent survive
// a clear. Rows already marked as destroyed are skipped too.
std::vector<engine::GameObject*> LeaderBoard::Rows() const {
  std::vector<engine::GameObject*> rows;
  if (!_leaderboardEntryParent) return rows;
  for (engine::GameObject* child : _leaderboardEntryParent->Children())
    if (!child->IsDestroyed() && child->GetComponent<LeaderBoardEntry>()) rows.push_back(child);
  return rows;
}

bool LeaderBoard::Rewarded() { return PrefManager::GetInt(PrefKeys::Rewarded, 0) != 0; }

// Cuts at the first space: "Star Player" gives "Star", and a name without a space is kept whole
// because substr accepts npos. An empty name stays empty; only a missing one becomes "Guest".
std::string LeaderBoard::ShortName(const std::optional<std::string>& displayName) {
  if (!displayName) return "Guest";
  return displayName->substr(0, displayName->find(' '));
}

// Turns a row id back into its entry, or null when the board was cleared or the row is gone.
// Asynchronous replies go through this instead of keeping a row pointer over the wait.
LeaderBoardEntry* LeaderBoard::Live(engine::ObjectId row, std::uint64_t generation) const {
  if (generation != m_generation) return nullptr;
  engine::GameObject* object = world().Get(row);
  if (!object || object->IsDestroyed()) return nullptr;
  return object->GetComponent<LeaderBoardEntry>();
}

LeaderBoardEntry* LeaderBoard::MakeRow(const services::LeaderboardRow& entry,
                                       engine::GameObject* parent) {
  engine::GameObject& object = world().Instantiate(rowTemplate, std::nullopt, parent);
  LeaderBoardEntry* row = object.GetComponent<LeaderBoardEntry>();
  if (!row) row = &object.AddComponent<LeaderBoardEntry>();
  // Positions count from 0 and the label from 1, so position 0 is shown as rank 1.
  row->SetUserPosition(entry.position + 1);
  // The statistic and player are copied into the handler, because lName may name another board by
  // the time of the tap. The hook is tested again then, as it may have been emptied.
  if (watch)
    row->SetWatchable([this, statistic = lName, player = entry.playerId] {
      if (watch) watch(statistic, player);
    });
  return row;
}

// The rows are complete with rank and name when this returns; values and pictures follow as their
// replies come in. A result without entries builds no rows but still counts as answered.
void LeaderBoard::GetLeaderboardCallback(const services::LeaderboardResult& result) {
  if (!_leaderboardEntryParent) return;
  m_answered = true;
  GlobalValues* gv = GlobalValues::Instance;
  std::weak_ptr<bool> alive = m_alive;
  const std::uint64_t generation = m_generation;
  bool ownRow = false;
  for (const services::LeaderboardRow& entry : result.leaderboard) {
    LeaderBoardEntry* row = MakeRow(entry, _leaderboardEntryParent);
    const engine::ObjectId id = row->gameObject().Id();
    const std::string name = ShortName(entry.displayName);
    // The record's key uses the full display name, not the short one on the row. A player without
    // a name gets a key that begins with the underscore.
    const std::string docId = entry.displayName.value_or("") + "_" + entry.playerId;
    const std::string url = entry.profile.avatarUrl.value_or("");
    if (gv && entry.profile.playerId == gv->myPlayfabId) {
      ownRow = true;
      // Takes the position counted from 0, unlike the label on the row.
      ApplyMonthEndReward(entry.position);
      row->SetUserName(name);
      ReadDocument(id, docId);
      // The own row shows the player's own picture, whatever the download gives.
      StartRoutine(
          LoadTex(url, [this, alive, generation, id](std::shared_ptr<const engine::Picture>) {
            if (alive.expired()) return;
            // The downloaded picture is ignored; its arrival, or its failure, only sets the moment
            // at which the player's stored picture is decoded.
            if (LeaderBoardEntry* e = Live(id, generation))
              if (GlobalValues::Instance)
                e->SetUserPictureSprite(Decode(GlobalValues::Instance->userI));
          }));
      row->SetYou();
    } else if (entry.displayName) {
      row->SetUserName(name);
      ReadDocument(id, docId);
      // Guests have no picture of their own: their rows keep the template's.
      if (!StartsWith(*entry.displayName, "Guest")) ShowPicture(id, url);
    } else {
      row->SetUserName("Guest");
      ReadDocument(id, docId);
    }
  }
  // A player beyond the page still sees where they stand, on one line below it.
  if (!ownRow && gv && gv->loggedIn && !gv->myPlayfabId.empty()) RequestOwnRank();
}

// A failed download and a picture that RowPicture turns down end the same way, with the default
// image on the row.
void LeaderBoard::ShowPicture(engine::ObjectId row, const std::string& url) {
  std::weak_ptr<bool> alive = m_alive;
  const std::uint64_t generation = m_generation;
  StartRoutine(
      LoadTex(url, [this, alive, generation, row](std::shared_ptr<const engine::Picture> picture) {
        if (alive.expired()) return;
        LeaderBoardEntry* e = Live(row, generation);
        if (!e) return;
        std::shared_ptr<const engine::Picture> shown = RowPicture(std::move(picture));
        e->SetUserPictureSprite(shown ? shown : defaultImage);
      }));
}

std::vector<engine::GameObject*> LeaderBoard::OwnRankRows() const {
  std::vector<engine::GameObject*> rows;
  if (!ownRankParent) return rows;
  for (engine::GameObject* child : ownRankParent->Children())
    if (!child->IsDestroyed() && child->GetComponent<LeaderBoardEntry>()) rows.push_back(child);
  return rows;
}

// Needs both a backend and a parent for the lines; without either, the board simply has no
// own-rank lines.
void LeaderBoard::RequestOwnRank() {
  if (!backend || !ownRankParent) return;
  std::weak_ptr<bool> alive = m_alive;
  const std::uint64_t generation = m_generation;
  const std::string statistic = lName;
  // An empty player id names the signed-in player; the page is theirs with a neighbour on
  // either side (two above for the board's last player).
  backend->Call(
      services::LeaderboardAroundPlayerRequest{statistic, kOwnRankRows, "", {true, true}},
      [this, alive, generation, statistic](const services::LeaderboardResult& around) {
        // The statistic is compared as well, because GetLeaderboard changes lName without raising
        // the generation.
        if (alive.expired() || generation != m_generation || statistic != lName) return;
        ShowOwnRank(around);
      },
      [alive](const services::BackendError& error) {
        // Unranked, or the backend is away: the lines simply stay away.
        if (!alive.expired()) engine::Log::Debug("GetLeaderboardAroundPlayer => " + error.message);
      });
}

void LeaderBoard::ShowOwnRank(const services::LeaderboardResult& around) {
  GlobalValues* gv = GlobalValues::Instance;
  if (!gv || !ownRankParent) return;
  auto mine = std::find_if(around.leaderboard.begin(), around.leaderboard.end(),
                           [&](const services::LeaderboardRow& row) {
                             return row.playerId == gv->myPlayfabId;
                           });
  // A result without the player, or with a negative position, returns before anything is cleared,
  // so lines already on show stay.
  if (mine == around.leaderboard.end() || mine->position < 0) return;
  // Clearing at this point keeps a second reply from doubling the lines. It also resets m_ownRank,
  // so it has to come before the assignment below.
  HideOwnRank();
  m_ownRank = services::PlayerRankResult{mine->playerId, mine->position, mine->statValue};
  const bool trophies = lName == kTrophies;
  for (const services::LeaderboardRow& entry : around.leaderboard) {
    LeaderBoardEntry* row = MakeRow(entry, ownRankParent);
    const engine::ObjectId id = row->gameObject().Id();
    // The trophies are the board's own value on these lines; the records fill the rest, as on
    // the list's rows.
    if (trophies) row->setUserLevel(std::to_string(entry.statValue));
    // Compares addresses, which works because entry is a reference into the same list that mine
    // points into. Looping over copies would make this false for every row.
    if (&entry == &*mine) {
      row->SetUserName(ShortName(gv->PlayerName));
      row->SetYou();
      row->SetUserPictureSprite(Decode(gv->userI));
      // The player's own key is made from the locally held name and id. Passing trophies as the
      // last argument keeps the record from overwriting the level text set above.
      ReadDocument(id, gv->PlayerName + "_" + gv->myPlayfabId, trophies);
    } else {
      row->SetUserName(ShortName(entry.displayName));
      ReadDocument(id, entry.displayName.value_or("") + "_" + entry.playerId, trophies);
      if (entry.displayName && !StartsWith(*entry.displayName, "Guest"))
        ShowPicture(id, entry.profile.avatarUrl.value_or(""));
    }
  }
}

void LeaderBoard::HideOwnRank() {
  m_ownRank.reset();
  for (engine::GameObject* row : OwnRankRows()) world().Destroy(*row);
}

// Fills in a row's values when its record arrives. A failed read, a missing document or one that
// does not convert leaves the row as it is; keepLevel protects a level that the caller has already
// written.
void LeaderBoard::ReadDocument(engine::ObjectId row, const std::string& docId, bool keepLevel) {
  if (!db) return;
  std::weak_ptr<bool> alive = m_alive;
  const std::uint64_t generation = m_generation;
  db->Collection(FirebaseData::Collection)
      .Document(docId)
      .Read()
      .ContinueWithOnMainThread([this, alive, generation, row, keepLevel](
                                    const services::PendingResult<services::DocumentSnapshot>& r) {
        if (alive.expired()) return;
        if (r.IsFaulted()) {
          engine::Log::Debug("LeaderBoard => " + r.Error());
          return;
        }
        LeaderBoardEntry* e = Live(row, generation);
        if (!e) return;
        services::DocumentSnapshot snapshot = r.Value();
        if (!snapshot.Exists()) return;
        std::optional<FirebaseData> record = snapshot.ToRecord<FirebaseData>();
        if (!record) return;
        // Replies for different rows share this member, so it holds whichever record came in last.
        data = *record;
        if (lName == kTrophies) {
          // A balance that is no whole number leaves every value label as the template has it.
          std::optional<std::int32_t> coins =
              data.TotalCoin ? ParseInt(*data.TotalCoin) : std::nullopt;
          if (!coins) return;
          e->SetCoin(*coins);
        } else {
          // A record without a time writes the label's present text back, or empty text when the
          // row has no such label.
          e->setuserscore(data.Time.value_or(e->Time ? e->Time->text : std::string()));
        }
        if (!keepLevel) e->setUserLevel(std::to_string(data.Trophies));
      });
}

// Pays once on the last day of the month, with the stored flag as memory. On 30 April the first
// build with a paid position sets the flag and pays, further builds that day stop at the flag, and
// a build on 1 May resets it for the next month end.
void LeaderBoard::ApplyMonthEndReward(std::int32_t position) {
  const std::chrono::year_month_day date = Today();
  const int last = GlobalValues::getlastdate(date);
  if (static_cast<int>(static_cast<unsigned>(date.day())) != last) {
    PrefManager::SetInt(PrefKeys::Rewarded, 0);
    return;
  }
  if (PrefManager::GetInt(PrefKeys::Rewarded, 0) != 0) return;
  GlobalValues* gv = GlobalValues::Instance;
  // Positions 0 to 49 are ranks 1 to 50. Anything outside that range returns with the flag still
  // unset, so a later build on the same day can pay if the player has moved up.
  if (!gv || position < 0 || position > 49) return;
  // Position 2 is the last with an amount of its own; position 3, which is rank 4, begins the
  // shared one.
  std::int32_t amount = position == 0   ? gv->position1
                        : position == 1 ? gv->position2
                        : position == 2 ? gv->position3
                                        : gv->position4to50;
  // The flag first, so a second build while the credit is in flight pays nothing.
  PrefManager::SetInt(PrefKeys::Rewarded, 1);
  // The hook replaces the assets manager when it is set. With neither there is no credit, though
  // the flag is set and the message still appears.
  if (addCash)
    addCash(FirebaseData::CoinCurrency, amount);
  else if (AssetsManager::assetsManager)
    AssetsManager::assetsManager->AddCash(FirebaseData::CoinCurrency, amount);
  // The board is first built during sign-in, out of sight: the coins must not arrive unexplained.
  const std::string message = RewardMessage(position + 1, amount);
  engine::Log::Debug("LeaderBoard => " + message);
  if (showInfo)
    showInfo(kRewardTitle, message);
  else if (InfoPopup* popup = UIRegistry::InfoPanel())
    popup->ShowInfo(kRewardTitle, message);
}

// Rank counts from 1 here, so the caller adds 1 to the position: rank 2 with 500 gives "Rank 2
// this month: +500 coins".
std::string LeaderBoard::RewardMessage(std::int32_t rank, std::int32_t amount) {
  return "Rank " + std::to_string(rank) + " this month: +" + std::to_string(amount) + " coins";
}

namespace {

// State shared by the download's callback, which fills it, and the routine, which waits on it.
// Shared ownership lets either side finish first. A non-empty error means failure, and bytes count
// only while decoded is false.
struct Download {
  bool done = false;
  std::string error;
  std::string bytes;
  bool decoded = false;  // the picture came decoded
  std::shared_ptr<const engine::Picture> picture;
};

// The routine half of LoadTex: the download's state arrives as a parameter, which the
// coroutine frame owns for its whole life.
engine::Routine AwaitDownload(std::shared_ptr<Download> answer,
                              LeaderBoard::PictureCallback callback) {
  // The wait sees the state through a plain pointer: g++ 12 drops the frame's own copy of a
  // parameter that a lambda in the co_await expression captures by value.
  const Download* state = answer.get();
  // The frame's own shared pointer keeps the state alive for as long as this wait lasts.
  co_await engine::WaitUntil([state] { return state->done; });
  if (!answer->error.empty()) {
    engine::Log::Error(answer->error);
    // The callback hears of a failure too, as a null picture, so that the row can fall back to
    // another image.
    if (callback) callback(nullptr);
    co_return;
  }
  if (callback) callback(answer->decoded ? answer->picture : LeaderBoard::Decode(answer->bytes));
}

}  // namespace

// Not a coroutine itself: the download starts at the call, and the returned routine only waits for
// its end. Without any way to download, the state is marked done with an error, so the wait ends
// and the callback gets null.
engine::Routine LeaderBoard::LoadTex(std::string url, PictureCallback callback) {
  auto answer = std::make_shared<Download>();
  // The picture layer is given only http and https addresses; an empty or other address goes to
  // fetchImage when there is one.
  if (downloader && WebAddress(url)) {
    // The layer hands back a decoded picture, so the routine gets it without a second decode.
    downloader->Get(url, [answer](platform::DownloadedPicture got) {
      if (got.ok) {
        auto picture = std::make_shared<engine::Picture>();
        picture->width = got.image.width;
        picture->height = got.image.height;
        picture->rgba = std::move(got.image.rgba);
        answer->picture = std::move(picture);
      } else {
        // An empty error text would read as success in the waiting routine, so a failure without a
        // text gets one here.
        answer->error = got.error.empty() ? "LoadTex => download failed" : got.error;
      }
      answer->decoded = true;
      // Set last, after the fields that the routine reads once it sees this flag.
      answer->done = true;
    });
  } else if (!fetchImage) {
    answer->done = true;
    answer->error = "LoadTex => no picture download";
  } else {
    fetchImage(url, [answer](std::string error, std::string bytes) {
      answer->error = std::move(error);
      answer->bytes = std::move(bytes);
      answer->done = true;
    });
  }
  return AwaitDownload(answer, std::move(callback));
}

void LeaderBoard::Share() {
  if (playfab) playfab->ShareOnFacebook(nullptr, nullptr);
}

std::shared_ptr<const engine::Picture> LeaderBoard::Decode(const std::string& bytes) {
  // Only PNG and JPEG are offered to the decoder; anything else is no picture.
  const bool png = bytes.rfind("\x89PNG", 0) == 0;
  // The size test comes first so that indexing stays within the data. The casts are needed because
  // a plain char may be signed, and 0xFF would then compare as -1.
  const bool jpeg = bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                    static_cast<unsigned char>(bytes[1]) == 0xD8;
  if (!png && !jpeg) return nullptr;
  std::optional<platform::SocialImage> decoded = platform::DecodePicture(bytes);
  if (!decoded) return nullptr;
  auto picture = std::make_shared<engine::Picture>();
  picture->width = decoded->width;
  picture->height = decoded->height;
  picture->rgba = std::move(decoded->rgba);
  return picture;
}

// Sides of 301 or 302 pixels are cut to the 300 square, and other sizes pass through whole: 302 by
// 301 is cut, while 300 by 300 and 400 by 400 are not. Null, a height of 8 or less, or no width
// gives null.
std::shared_ptr<const engine::Picture> LeaderBoard::RowPicture(
    std::shared_ptr<const engine::Picture> picture) {
  if (!picture || picture->height <= 8 || picture->width <= 0) return nullptr;
  // Past 302 pixels the square from (1, 1) is a corner of the picture, not the picture.
  const auto rim = [](int side) { return side == kSquare + 1 || side == kSquare + 2; };
  if (rim(picture->width) && rim(picture->height)) return CutSquare(*picture);
  return picture;
}

// Copies the square row by row into a new picture and leaves the source unchanged. The source has
// to hold four bytes for each of its pixels, as the iterators are not checked against its end.
std::shared_ptr<const engine::Picture> LeaderBoard::CutSquare(const engine::Picture& picture) {
  // The square spans x 1..300 and, counted up from the bottom row, y 1..300.
  if (picture.width < kSquare + 1 || picture.height < kSquare + 1) return nullptr;
  auto out = std::make_shared<engine::Picture>();
  out->width = kSquare;
  out->height = kSquare;
  out->rgba.reserve(static_cast<std::size_t>(kSquare) * kSquare * 4);
  // Rows are stored top first: bottom-up row y is stored row height - 1 - y.
  for (int y = kSquare; y >= 1; --y) {
    // At height 302, y runs from stored row 1 down to row 300; at height 301, from row 0 to row
    // 299. The output is therefore stored top first as well.
    const std::size_t stored = static_cast<std::size_t>(picture.height - 1 - y);
    // The 1 skips the leftmost pixel. At width 302, stored row 1 starts at pixel 303, which is
    // byte 1212, and 1200 bytes are copied from there.
    auto begin =
        picture.rgba.begin() + static_cast<std::ptrdiff_t>((stored * picture.width + 1) * 4);
    out->rgba.insert(out->rgba.end(), begin, begin + kSquare * 4);
  }
  return out;
}

}  // namespace ringshot
