// The leaderboard: the "Trophies" and "FastShot" boards behind two tabs, one row per player with
// rank, picture, name, coins or time, and trophies; the player's own row is marked, and a player
// beyond the page sees their own place below it, between the players just above and below them. The list scrolls with the mouse wheel
// and by dragging. A player logged in to the social account can share the game from here.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "app/screens/screen_def.h"
#include "economy/global_values.h"
#include "engine/world.h"
#include "kit/audio_manager.h"
#include "leaderboard/leader_board.h"
#include "leaderboard/leader_board_entry.h"
#include "online/playfab_authentication.h"
#include "presentation/haptics_buttons.h"
#include "presentation/stars_animation.h"
#include "presentation/tween_slot.h"

namespace ringshot::app {

namespace {

using namespace widgets;

constexpr Vec2 kLeft{0, 0.5f};
constexpr Vec2 kListSize{492, 650};  // the visible part of the list
constexpr float kListTop = 290;      // its top edge on the screen
constexpr Vec2 kRowSize{480, 78};
constexpr float kRowStep = 86;
constexpr float kWheelStep = kRowStep;  // one wheel notch moves one row
// Only the first screenful enters one after another; rows further down are there at once, so
// scrolling never meets a row still waiting for its turn.
constexpr int kStaggeredRows = 8;
// The own place's rows sit at the list's foot, the last at its bottom edge; while they show the
// list ends as many rows higher.
constexpr int kOwnRows = LeaderBoard::kOwnRankRows;
constexpr float kOwnBlock = (kOwnRows - 1) * kRowStep + kRowSize.y;
constexpr float kOwnBlockCentre = kListTop + kListSize.y - kOwnBlock / 2;

// The rows are made when the board's answer arrives, after the screens are built; they take
// the look the screen was described with.
std::shared_ptr<UiStyle>& RowStyle() {
  static std::shared_ptr<UiStyle> style;
  return style;
}

Widget RowWidget(const UiStyle& s) {
  return Image(
      "RowFace", Centre({}, kRowSize), Rounded(s.panel).Corner(18),
      {
          // The player's own row: lit in the accent colour, with a bar down its left edge.
          Element("You", Centre({}, kRowSize),
                  {
                      Image("YouTint", Centre({}, kRowSize),
                            Rounded(s.accent.WithAlpha(0.18f)).Corner(18)),
                      Image("YouBar", At(kLeft, {4, 0}, {8, kRowSize.y - 20}),
                            Rounded(s.accent).Corner(4)),
                  }),
          Label("Rank", At(kLeft, {34, 0}, {56, 40}), "", Bold(28, s.text)),
          Image("PictureBack", At(kLeft, {100, 0}, {56, 56}), Disc(s.secondary),
                {
                    Image("Picture", Centre({}, {56, 56}), Disc(s.cool.WithAlpha(0.0f))),
                }),
          // Watch: the row's run, played in the game (a round play control on the picture's edge).
          Element("Watch", At(kLeft, {134, 18}, {36, 36}),
                  {
                      RoundButton("WatchButton", {0.5f, 0.5f}, {0, 0}, 30, s.accent,
                                  {
                                      Label("WatchIcon", Centre({1, 0}, {22, 22}), "\u25B6",
                                            Bold(13, s.text)),
                                  }),
                  }),
          Label("Name", At(kLeft, {212, 0}, {160, 34}), "", Bold(20, s.text)),
          // The coins with their icon, or on a time board the clock with the time.
          Element("CoinValue", At(kLeft, {346, 0}, {110, 34}),
                  {
                      CoinIcon("CoinIcon", At(kLeft, {13, 0}, {26, 26}), s),
                      Label("Coins", At(kLeft, {66, 0}, {76, 34}), LeaderBoardEntry::kNoValue,
                            Bold(22, s.coin)),
                  }),
          Element("TimeValue", At(kLeft, {346, 0}, {110, 34}),
                  {
                      Image("Dial", At(kLeft, {13, 0}, {26, 26}), RingOf(s.warm, 4)),
                      IconBar({-42, -4}, {3, 9}, s.warm),
                      IconBar({-39, 0}, {7, 3}, s.warm),
                      Label("Time", At(kLeft, {66, 0}, {76, 34}), LeaderBoardEntry::kNoValue,
                            Bold(22, s.warm)),
                  }),
          Label("Star", At(kLeft, {414, 0}, {26, 30}), "\u2605", Bold(22, s.warm)),
          Label("Trophies", At(kLeft, {450, 0}, {50, 34}), LeaderBoardEntry::kNoValue,
                Bold(22, s.text)),
      });
}

// Lays the rows out down the list from the scroll position and hides those outside it; the
// wheel and a drag inside the list move it.
class LeaderboardScroll : public engine::Component {
 public:
  engine::GameObject* list = nullptr;
  engine::GameObject* ownRows = nullptr;  // the own place's rows, laid out from the bottom
  engine::GameObject* empty = nullptr;    // "No scores yet"
  LeaderBoard* board = nullptr;
  engine::GameObject* share[2] = {nullptr, nullptr};  // the button and its shadow
  float scroll = 0;

  void Update() override {
    ShowShare();
    std::vector<engine::GameObject*> own;
    if (ownRows)
      for (engine::GameObject* child : ownRows->Children())
        if (!child->IsDestroyed()) own.push_back(child);
    for (std::size_t i = 0; i < own.size(); ++i) {
      const float top =
          kOwnBlock - static_cast<float>(own.size() - i) * kRowStep + (kRowStep - kRowSize.y);
      if (auto* rect = own[i]->GetComponent<engine::UIRect>())
        rect->offset = {0, top + kRowSize.y / 2};
    }
    const float height = kListSize.y - static_cast<float>(own.size()) * kRowStep;
    engine::Input& in = world().input();
    const engine::Vec2 p = in.PointerPosition();
    const bool inside = p.x >= (540 - kListSize.x) / 2 && p.x <= (540 + kListSize.x) / 2 &&
                        p.y >= kListTop && p.y <= kListTop + height;
    if (inside && in.Wheel() != 0) scroll -= in.Wheel() * kWheelStep;
    if (in.PointerDown()) m_dragging = inside, m_lastY = p.y;
    if (m_dragging && in.PointerHeld()) {
      scroll -= p.y - m_lastY;
      m_lastY = p.y;
    }
    if (!in.PointerHeld() && std::exchange(m_dragging, false)) {
      // A drag comes to rest on a whole row, so no band is left empty above the first one shown.
      scroll = std::round(scroll / kRowStep) * kRowStep;
    }
    std::vector<engine::GameObject*> rows;
    for (engine::GameObject* child : list->Children())
      if (!child->IsDestroyed()) rows.push_back(child);
    // A board that answered with no rows says so rather than stay blank.
    const bool none = board && board->Answered() && rows.empty();
    if (empty && empty->ActiveSelf() != none) empty->SetActive(none);
    // The end of the list is the first whole-row step at which the last row shows whole: the
    // first row shown then still sits at the list's top.
    const float lastBottom =
        rows.empty() ? 0 : static_cast<float>(rows.size() - 1) * kRowStep + kRowSize.y;
    const float end = std::ceil(std::max(0.0f, lastBottom - height) / kRowStep) * kRowStep;
    scroll = std::clamp(scroll, 0.0f, end);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const float top = static_cast<float>(i) * kRowStep - scroll;
      if (auto* rect = rows[i]->GetComponent<engine::UIRect>())
        rect->offset = {0, top + kRowSize.y / 2};
      // Only whole rows show: the list has no clipping of its own.
      const bool shown = top >= -1 && top + kRowSize.y <= height + 1;
      if (!shown && rows[i]->ActiveSelf()) {
        // The entrance plays once per board: a row scrolled back into view is simply there.
        if (auto* entrance = rows[i]->GetComponent<StarsAnimation>()) entrance->SetEnabled(false);
      }
      rows[i]->SetActive(shown);
    }
  }

 private:
  // Sharing needs the social account, as on the menu's profile area.
  void ShowShare() {
    const bool shown = board && board->playfab && board->playfab->IsLoggedOnFacebook();
    for (engine::GameObject* b : share)
      if (b && b->ActiveSelf() != shown) b->SetActive(shown);
  }

  bool m_dragging = false;
  float m_lastY = 0;
};

Widget Describe(const UiStyle& s) {
  RowStyle() = std::make_shared<UiStyle>(s);
  return Screen(
      "Leaderboard",
      {
          Image("LeaderboardPage", Centre({}, s.backdropSize), Rect(s.page).Corner(0)),
          Label("Title", Top({0, 56}, {340, 56}), "LEADERBOARD", Bold(36, s.text)),
          RoundButton("LeaderboardCloseButton", kTopRight, {-54, 56}, 70, s.secondary,
                      {
                          Label("X", Centre({0, 1}, {40, 40}), "\u2715", Bold(28, s.text)),
                      }),
          // The usual share mark: three dots joined by two strokes (turned once built).
          RoundButton(
              "LeaderboardShareButton", kTopLeft, {54, 56}, 70, s.warm,
              {
                  Image("ShareStrokeUp", Centre({0, -6}, {27, 4}), Rounded(s.darkText).Corner(2)),
                  Image("ShareStrokeDown", Centre({0, 6}, {27, 4}), Rounded(s.darkText).Corner(2)),
                  IconDot({-12, 0}, 13, s.darkText),
                  IconDot({12, -12}, 13, s.darkText),
                  IconDot({12, 12}, 13, s.darkText),
              }),
          Image("BoardTabs", Top({0, 146}, {440, 70}), Rounded(s.panel).Corner(35),
                {
                    Image("TrophiesSelected", Centre({-110, 0}, {212, 58}),
                          Rounded(s.warm.WithAlpha(0.3f)).Corner(29)),
                    Image("FastShotSelected", Centre({110, 0}, {212, 58}),
                          Rounded(s.cool.WithAlpha(0.3f)).Corner(29)),
                    TextButton("TrophiesTabButton", Centre({-110, 0}, {212, 58}), "TROPHIES",
                               Bold(24, s.text)),
                    TextButton("FastShotTabButton", Centre({110, 0}, {212, 58}), "FAST SHOT",
                               Bold(24, s.text)),
                }),
          Label("BoardHint", Top({0, 222}, {480, 28}), "Top 50 at the month's end win coins.",
                Regular(20, s.mutedText)),
          Label("ColumnsRank", At(kTopLeft, {58, 266}, {60, 24}), "#", Bold(17, s.mutedText)),
          Label("ColumnsPlayer", At(kTopLeft, {190, 266}, {130, 24}), "PLAYER",
                Bold(17, s.mutedText)),
          Label("ColumnsValue", At(kTopLeft, {386, 266}, {90, 24}), "COINS", Bold(17, s.mutedText)),
          Label("ColumnsTrophies", At(kTopLeft, {470, 266}, {70, 24}), "BEST",
                Bold(17, s.mutedText)),
          Element("LeaderboardList", Top({0, kListTop + kListSize.y / 2}, kListSize)),
          Label("LeaderboardEmpty", Top({0, kListTop + 60}, {440, 40}), "No scores yet",
                Bold(24, s.mutedText)),
          Element("LeaderboardOwnRank", Top({0, kOwnBlockCentre}, {kRowSize.x, kOwnBlock})),
      });
}

void Attach(engine::GameObject& root, Screens& out) {
  out.leaderboard = &root;
  engine::GameObject& list = Part(root, "LeaderboardList");
  // The board lives beside the screen, so it asks for its first page at start-up, not only once
  // the screen has opened.
  auto& board = root.GetWorld().CreateObject("LeaderBoard").AddComponent<LeaderBoard>();
  board._leaderboardEntryParent = &list;
  out.leaderBoard = &board;
  // Another player's picture that is too small or missing: a plain grey disc's worth of pixels.
  auto fallback = std::make_shared<engine::Picture>();
  fallback->width = fallback->height = 2;
  fallback->rgba.assign(16, 0x8a);
  for (std::size_t i = 3; i < fallback->rgba.size(); i += 4) fallback->rgba[i] = 255;
  board.defaultImage = fallback;
  board.rowTemplate.name = "LeaderboardRow";
  board.rowTemplate.build = [](engine::GameObject& row) {
    const UiStyle& s = *RowStyle();
    auto& rect = row.AddComponent<engine::UIRect>();
    rect.anchor = kTop;
    rect.size = kRowSize;
    WidgetFactory factory(row.GetWorld(), s);
    engine::GameObject& face = factory.Build(RowWidget(s), &row);
    auto& e = row.AddComponent<LeaderBoardEntry>();
    e.userPictureImage = &PartComponent<engine::UIImage>(face, "Picture");
    e.you = &Part(face, "You");
    e.Coin = &Part(face, "CoinValue");
    e.Times = &Part(face, "TimeValue");
    e.userPositionText = &PartComponent<engine::UIText>(face, "Rank");
    e.userNameText = &PartComponent<engine::UIText>(face, "Name");
    e.userNameText->align = engine::TextAlign::Left;
    e.coins = &PartComponent<engine::UIText>(face, "Coins");
    e.Time = &PartComponent<engine::UIText>(face, "Time");
    e.PlayerLevel = &PartComponent<engine::UIText>(face, "Trophies");
    e.watchButton = &Part(face, "Watch");  // the button with its shadow
    e.watchButton->SetActive(false);
    OnClick(face, "WatchButton", [&e] { e.Watch(); });
    e.you->SetActive(false);
    e.Times->SetActive(false);
    // The rows enter one after another as the answer arrives.
    auto& entrance = row.AddComponent<StarsAnimation>();
    entrance.canvasGroup = &face;
    entrance.timeAnimation = 0.3f;
    entrance.delayAnimation = SiblingIndex(row) < kStaggeredRows ? 0.03f : 0.0f;
  };
  // The own place's rows: made from the same template, outside the list so they are never its rows.
  board.ownRankParent = &Part(root, "LeaderboardOwnRank");
  // The strokes of the share mark run from the left dot to the two on the right.
  Part(root, "ShareStrokeUp").SetLocalRotation(26.6f);
  Part(root, "ShareStrokeDown").SetLocalRotation(-26.6f);
  auto& scroll = root.AddComponent<LeaderboardScroll>();
  scroll.list = &list;
  scroll.ownRows = board.ownRankParent;
  scroll.empty = &Part(root, "LeaderboardEmpty");
  scroll.empty->SetActive(false);
  scroll.board = &board;
  scroll.share[0] = &Part(root, "LeaderboardShareButton");
  scroll.share[1] = &Part(root, "LeaderboardShareButtonShadow");
  for (const char* tab : {"TrophiesTabButton", "FastShotTabButton"}) {
    engine::GameObject& button = Part(root, tab);
    button.AddComponent<HapticsButtons>().BindTo(*button.GetComponent<engine::UIButton>());
  }
}

// The tab's highlight, the value column's caption, and a fresh board.
void SelectBoard(engine::GameObject& root, LeaderBoard& board, bool trophies) {
  Part(root, "TrophiesSelected").SetActive(trophies);
  Part(root, "FastShotSelected").SetActive(!trophies);
  PartComponent<engine::UIText>(root, "ColumnsValue").text = trophies ? "COINS" : "TIME";
  if (auto* scroll = root.GetComponent<LeaderboardScroll>()) scroll->scroll = 0;
  board.NewClearLeaderboard(trophies);
}

void ShowBoard(engine::GameObject& root, LeaderBoard& board, bool trophies) {
  PlayEffect(AudioClip::ButtonClick);
  SelectBoard(root, board, trophies);
}

void Wire(Screens& s) {
  engine::GameObject* root = s.leaderboard;
  LeaderBoard* board = s.leaderBoard;
  Part(*root, "FastShotSelected").SetActive(false);
  OnClick(*s.mainMenu, "LeaderboardButton", [root, board] {
    PlayEffect(AudioClip::ButtonClick);
    root->SetActive(true);
    // Opening the board asks for the standings again (the tab shown stays), so other players'
    // runs since the last look are there. Before sign-in the first board is still on its way.
    if (GlobalValues::Instance && GlobalValues::Instance->loggedIn)
      SelectBoard(*root, *board, Part(*root, "TrophiesSelected").ActiveSelf());
  });
  OnClick(*root, "LeaderboardCloseButton", [root] {
    PlayEffect(AudioClip::ButtonClick);
    root->SetActive(false);
  });
  OnClick(*root, "TrophiesTabButton", [root, board] { ShowBoard(*root, *board, true); });
  OnClick(*root, "FastShotTabButton", [root, board] { ShowBoard(*root, *board, false); });
  OnClick(*root, "LeaderboardShareButton", [board] {
    PlayEffect(AudioClip::ButtonClick);
    board->Share();
  });
}

}  // namespace

const ScreenDef kLeaderboardScreen{ScreenLayer::Main, false, Describe, Attach, Wire};

}  // namespace ringshot::app
