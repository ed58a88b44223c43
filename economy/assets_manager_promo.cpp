// The cross-promotion's list of games, read once from the document store (once more after the
// sign-in if it was refused before), and the card filled with the next one; the place in the
// list survives launches in a local key.
#include "economy/assets_manager.h"
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/log.h"
#include "platform/share_dir.h"
#include "services/document_store.h"

namespace ringshot {

using services::DocumentSnapshot;
using services::FieldMap;
using services::PendingResult;

void AssetsManager::GetOurGame() {
  // The card is wired after this component is made, so it is hidden here, before the first frame.
  // With no card there is nothing to fill, and the document is not read.
  if (!ourGame) return;
  ourGame->HideCard();
  if (!db) {
    engine::Log::Error("GetOurGame => no document store");
    return;
  }
  ReadOurGames(false);
}

engine::Routine AssetsManager::ReadOurGamesAfterSignIn() {
  co_await engine::WaitUntil([this] { return PlayerKnown(); });
  ReadOurGames(true);
}

void AssetsManager::ReadOurGames(bool afterSignIn) {
  auto alive = Alive();
  const bool early = !afterSignIn && GlobalValues::Instance && !PlayerKnown();
  db->Collection("OurGame").Document("Games").Read().ContinueWithOnMainThread(
      [this, alive, early](const PendingResult<DocumentSnapshot>& read) {
        if (alive.expired()) return;
        if (!read.IsSucceeded()) {
          if (early) {
            engine::Log::Debug("GetOurGame => " + read.Error() + " (read again once signed in)");
            StartRoutine(ReadOurGamesAfterSignIn());
            return;
          }
          engine::Log::Error("GetOurGame => " + read.Error());
          return;
        }
        DocumentSnapshot snapshot = read.Value();
        if (!snapshot.Exists()) {
          engine::Log::Debug("GetOurGame => no promoted games");
          return;
        }
        for (const auto& [name, links] : snapshot.ToFieldMap()) {
          if (!links.IsMap()) {
            engine::Log::Error("GetOurGame => the entry of " + name + " is not a map");
            return;
          }
          // "file://./X" names a file the game ships: resolved here, in the share folder of
          // this installation, wherever the store was seeded.
          for (const auto& [key, value] : links.AsMap()) {
            std::string link = platform::ShareDir::ResolveLink(value.ToText());
            if (key == "Image")
              ourgameVideoUrl.push_back(std::move(link));
            else if (key == "Url")
              ourgameAppUrl.push_back(std::move(link));
            else if (key == "AppImage")
              ourgameimageAppUrl.push_back(std::move(link));
          }
          ourgamename.push_back(name);
        }
        createourgame();
      });
}

void AssetsManager::createourgame() {
  if (!PrefManager::HasKey(kOurGameCount)) {
    PrefManager::SetInt(kOurGameCount, 0);
    PrefManager::Save();
  }
  if (ourgamename.empty() || !ourGame) return;
  std::int32_t c = PrefManager::GetInt(kOurGameCount, 0);
  auto n = static_cast<std::int32_t>(ourgamename.size());
  // A count past the end (games were removed) starts again at the first.
  std::int32_t i = c >= 0 && c < n ? c : 0;
  std::int32_t next = i + 1;
  auto at = static_cast<std::size_t>(i);
  if (at >= ourgamename.size() || at >= ourgameVideoUrl.size() || at >= ourgameAppUrl.size() ||
      at >= ourgameimageAppUrl.size()) {
    engine::Log::Error("createourgame => game " + std::to_string(i) + " lacks one of its links");
    return;
  }
  ourGame->ShowGame(PromotedGame{ourgamename[at], ourgameVideoUrl[at], ourgameAppUrl[at],
                                 ourgameimageAppUrl[at], i});
  PrefManager::SetInt(kOurGameCount, next);
  PrefManager::Save();
}

}  // namespace ringshot
