#pragma once
// The economy component of the assembled game: the store's cards and labels, the start-up
// panels, the configured addresses, the ad hooks and the score keeper's and screens' calls into
// the wallet. Also seeds an empty cloud store with the operator's documents.
#include <filesystem>

#include "app/screens.h"

namespace ringshot {
class AssetsManager;
namespace platform {
class LinkOpener;
}
namespace backend {
class DocumentEngine;
}  // namespace backend
namespace services {
class OfflineJournal;
class DocumentStore;
}  // namespace services
}  // namespace ringshot

namespace ringshot::app {

class EconomySetup {
 public:
  // Makes the AssetsManager object and connects it to everything above.
  static AssetsManager& Build(engine::World& world, Screens& screens, const SetupConfig& config,
                              services::DocumentStore& store, platform::LinkOpener* links);

  // Writes every document of the seed file that the store does not hold yet (the catalog on a
  // first start, and whatever a start cut short left out); documents already there are never
  // changed. Problems are logged.
  static void SeedMissing(backend::DocumentEngine& engine, const std::filesystem::path& seedFile);
  // cloud-seed.json in the game's share folder (platform::ShareDir).
  static std::filesystem::path SeedPath();
  // Keeps the seed's catalog documents as the journal's copies where it keeps none: what the game
  // reads while the server has never answered for them. A copy read from the server is never
  // replaced.
  static void SeedOfflineCopies(services::OfflineJournal& journal,
                                const std::filesystem::path& seedFile);
};

}  // namespace ringshot::app
