#pragma once
// The menu's promotion card for another game: its looping clip, its icon, a label that
// alternates between the game's name and "Play Now!", and a button that opens its store page.
// Filled by AssetsManager::createourgame.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "economy/promo_card.h"
#include "engine/component.h"
#include "engine/routine.h"
#include "platform/media/picture_download.h"
#include "platform/media/video_player.h"

namespace ringshot {
namespace engine {
class GameObject;
class UIImage;
class UIText;
}  // namespace engine
namespace platform {
class LinkOpener;
}

class OurGame : public engine::Component, public PromoCard {
 public:
  static constexpr const char* kPlayNow = "Play Now!";
  static constexpr double kLabelSeconds = 30;   // real time between label changes
  static constexpr double kSwitchSeconds = 60;  // real time before the next game is filled in
  static constexpr double kIconTimeout = 20;    // a download that never answers is given up

  std::string gameName;
  std::string imageurl;      // the clip
  std::string url;           // the store page
  std::string appimage_url;  // the icon
  int index = -1;            // the game's place in the lists

  // Configured.
  engine::UIImage* image = nullptr;        // shows the clip's frames
  engine::UIText* gamename = nullptr;      // the alternating label
  engine::UIImage* appimage = nullptr;     // shows the icon
  engine::GameObject* playMark = nullptr;  // over the clip's view until its first frame shows
  platform::VideoPlayerMaker* videoMaker = nullptr;
  platform::PictureDownloader* downloader = nullptr;
  platform::LinkOpener* linkOpener = nullptr;

  platform::VideoPlayer* videoPlayer = nullptr;  // the player added last

  void Download();
  void getimage();
  engine::Routine GetImage(std::string link);
  engine::Routine playVideo();
  engine::Routine changetext();
  engine::Routine changebetweengame();

  void HideCard() override;
  void ShowGame(const PromotedGame& game) override;

  void OnEnable() override;
  void Start() override;
  void Update() override;

  // For the dump and tests.
  bool VideoPlaying() const { return videoPlayer && videoPlayer->IsPlaying(); }
  bool VideoShown() const { return m_videoShown; }
  bool IconLoaded() const { return m_iconLoaded; }
  const platform::SocialImage& Icon() const { return m_icon; }
  std::size_t PlayersHeld() const { return m_players.size(); }

 private:
  void OnPicture(int id, platform::DownloadedPicture picture);

  std::vector<std::unique_ptr<platform::VideoPlayer>> m_players;
  std::shared_ptr<int> m_alive =
      std::make_shared<int>(0);  // answers after the card is gone are dropped
  int m_lastRequest = 0;
  std::set<int> m_answered, m_givenUp;
  bool m_videoShown = false;
  platform::VideoFrame m_frame;
  bool m_iconLoaded = false;
  bool m_loggedVideoError = false;
  platform::SocialImage m_icon;
};

}  // namespace ringshot
