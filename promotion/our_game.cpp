#include "promotion/our_game.h"

#include "economy/assets_manager.h"
#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "platform/device/link_opener.h"

namespace ringshot {

void OurGame::HideCard() { gameObject().SetActive(false); }

void OurGame::ShowGame(const PromotedGame& game) {
  imageurl = game.clip;
  gameName = game.name;
  url = game.storePage;
  appimage_url = game.icon;
  index = game.index;
  if (gameObject().ActiveInHierarchy()) getimage();
  gameObject().SetActive(true);
}

void OurGame::OnEnable() { StartRoutine(playVideo()); }

void OurGame::Start() {
  StartRoutine(changetext());
  StartRoutine(playVideo());
  StartRoutine(GetImage(appimage_url));
  StartRoutine(changebetweengame());
}

namespace {
// A picture's average colour: what the view shows where pixels cannot be drawn (the headless
// screenshot of a frame not yet decoded keeps it too).
engine::Color Average(const std::vector<std::uint8_t>& rgba) {
  std::size_t pixels = rgba.size() / 4;
  if (pixels == 0) return engine::Color{};
  double sum[3] = {0, 0, 0};
  for (std::size_t p = 0; p < pixels; ++p)
    for (std::size_t c = 0; c < 3; ++c) sum[c] += rgba[p * 4 + c];
  auto channel = [&](int c) {
    return static_cast<float>(sum[c] / (255.0 * static_cast<double>(pixels)));
  };
  return engine::Color{channel(0), channel(1), channel(2), 1};
}

// Shows the pixels themselves on the view, with their average colour beneath.
void ShowPixels(engine::UIImage& view, int width, int height,
                const std::vector<std::uint8_t>& rgba) {
  view.color = Average(rgba);
  if (width > 0 && height > 0 && rgba.size() >= static_cast<std::size_t>(width) * height * 4)
    view.picture = std::make_shared<engine::Picture>(engine::Picture{width, height, rgba});
}
}  // namespace

void OurGame::Update() {
  // Taking the newest frame is a copy under a lock; the decoding is the player's worker's.
  if (m_videoShown && image && videoPlayer && videoPlayer->TakeFrame(m_frame, m_frame.number)) {
    ShowPixels(*image, m_frame.width, m_frame.height, m_frame.rgba);
    // The mark stands for a clip still to come: the playing clip is not drawn over.
    if (playMark && playMark->ActiveSelf()) playMark->SetActive(false);
  }
}

void OurGame::Download() {
  if (!linkOpener) {
    engine::Log::Error("OurGame.Download => no link opener");
    return;
  }
  if (!linkOpener->Open(url)) engine::Log::Error("OurGame.Download => cannot open " + url);
}

void OurGame::getimage() { StartRoutine(GetImage(appimage_url)); }

engine::Routine OurGame::GetImage(std::string link) {
  if (!downloader) co_return;
  int id = ++m_lastRequest;
  std::weak_ptr<int> alive = m_alive;
  downloader->Get(link, [this, alive, id](platform::DownloadedPicture picture) {
    if (!alive.expired()) OnPicture(id, std::move(picture));
  });
  // A download that never answers must not keep this routine (and the icon) waiting for ever.
  double deadline = world().clock().unscaledTime + kIconTimeout;
  co_await engine::WaitUntil([this, id, deadline] {
    return m_answered.count(id) > 0 || world().clock().unscaledTime >= deadline - 1e-5;
  });
  if (m_answered.erase(id) == 0) {
    m_givenUp.insert(id);
    engine::Log::Error("GetImage => " + link + " did not answer in " +
                       std::to_string(static_cast<int>(kIconTimeout)) + " s");
  }
}

void OurGame::OnPicture(int id, platform::DownloadedPicture picture) {
  if (m_givenUp.erase(id) > 0) return;  // too late: the wait was over
  m_answered.insert(id);
  if (!picture.ok) {
    engine::Log::Error("GetImage => " + picture.error);
    return;
  }
  m_icon = std::move(picture.image);
  m_iconLoaded = true;
  if (appimage && !m_icon.rgba.empty())
    ShowPixels(*appimage, m_icon.width, m_icon.height, m_icon.rgba);
}

engine::Routine OurGame::playVideo() {
  if (!videoMaker) co_return;
  std::unique_ptr<platform::VideoPlayer> player = videoMaker->Make();
  player->playOnAwake = false;
  player->url = imageurl;
  player->EnableAudioTrack(0, true);
  player->isLooping = true;
  player->Prepare();
  videoPlayer = player.get();
  // Only the recorded player is ever played; the ones before it would decode for nothing.
  m_players.clear();
  m_players.push_back(std::move(player));
  m_loggedVideoError = false;
  while (!videoPlayer->IsPrepared()) {
    if (!m_loggedVideoError && !videoPlayer->Error().empty()) {
      m_loggedVideoError = true;
      engine::Log::Error("playVideo => " + videoPlayer->Error());
    }
    co_await engine::NextFrame();
  }
  m_videoShown = true;
  m_frame.number = -1;
  videoPlayer->Play();
}

engine::Routine OurGame::changetext() {
  if (gamename) {
    if (gamename->text == kPlayNow)
      gamename->text = gameName;
    else if (gamename->text == gameName)
      gamename->text = kPlayNow;
  }
  co_await engine::WaitForSecondsRealtime(kLabelSeconds);
  StartRoutine(changetext());
}

engine::Routine OurGame::changebetweengame() {
  co_await engine::WaitForSecondsRealtime(kSwitchSeconds);
  if (AssetsManager::assetsManager) AssetsManager::assetsManager->createourgame();
}

}  // namespace ringshot
