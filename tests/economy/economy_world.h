#pragma once
// A small world for the economy tests: the real embedded document store on a temporary file
// (behind the fault decorator), GlobalValues, twelve store cards, the purchase confirmation, the
// economy component with its panels and labels, and a link opener that records addresses.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "economy/assets_manager.h"
#include "economy/confirm_buy_popup.h"
#include "economy/global_values.h"
#include "economy/inventory.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "kit/animated_panel.h"
#include "platform/device/scripted_link_opener.h"
#include "services/embedded_document_store.h"
#include "services/faulty_document_store.h"
#include "tests/support/temp_dir.h"

namespace ringshot::testing {

// Passes every call to the embedded store, keeps a log of the player-record writes, and fails
// the next `failPlayerWrites` of them (the store is then left unchanged).
class WriteGate : public services::DocumentStore {
 public:
  WriteGate(std::shared_ptr<services::DocumentStore> inner, engine::MainThreadQueue& queue)
      : m_inner(std::move(inner)), m_queue(queue) {}

  struct Entry {
    services::WriteMode mode;
    services::FieldMap fields;
    bool failed;
    double unscaledTime;
  };
  std::vector<Entry> Writes() const;
  std::atomic<int> failPlayerWrites{0};
  std::atomic<double> now{0};  // the world's real time, set by the fixture each frame

  services::PendingResult<services::DocumentSnapshot> Read(const std::string& c,
                                                           const std::string& id) override {
    return m_inner->Read(c, id);
  }
  services::PendingResult<void> Write(const std::string& c, const std::string& id,
                                      const services::FieldMap& f,
                                      services::WriteMode mode) override;
  services::PendingResult<void> Delete(const std::string& c, const std::string& id) override {
    return m_inner->Delete(c, id);
  }
  void WaitIdle() override { m_inner->WaitIdle(); }

 private:
  std::shared_ptr<services::DocumentStore> m_inner;
  engine::MainThreadQueue& m_queue;
  mutable std::mutex m_mutex;
  std::vector<Entry> m_writes;
};

struct EconomyOptions {
  // The catalog "Catalog"/"Items"; nothing written when empty.
  services::FieldMap catalog = DefaultCatalog();
  bool signedIn = true;         // name and id known (and logged in) before the first frame
  bool consentAnswered = true;  // the consent question was answered at an earlier launch
  bool keepPrefs = false;       // keep the preferences of an earlier world (a later launch)
  std::string storeFile;        // the store's file; a fresh temporary one when empty
  static services::FieldMap DefaultCatalog();  // Balls01 and Balls02 free, then 50, 100, ...
};

class EconomyWorld {
 public:
  explicit EconomyWorld(EconomyOptions options = {});
  ~EconomyWorld();
  EconomyWorld(const EconomyWorld&) = delete;
  EconomyWorld& operator=(const EconomyWorld&) = delete;

  // Runs frames, letting store answers arrive, until `done` holds; false after `maxFrames`.
  bool RunUntil(const std::function<bool()>& done, int maxFrames = 600);
  // Runs frames until the wallet is idle and nothing is waiting in the store.
  void Settle(int frames = 3);
  void SignIn();

  // The player's record, read straight from the store; empty when absent.
  services::FieldMap Record();
  bool RecordExists();
  void PutRecord(const services::FieldMap& fields);
  std::string StoredCoins();

  Inventory& Card(int index) { return *cards[index]; }

  static constexpr const char* kPlayer = "Tester";
  static constexpr const char* kId = "P1";
  std::string DocumentId() const { return std::string(kPlayer) + "_" + kId; }

  TempDir dir{"economy"};
  std::unique_ptr<engine::World> world;
  std::shared_ptr<services::EmbeddedDocumentStore> embedded;
  std::shared_ptr<WriteGate> gate;
  std::shared_ptr<services::FaultyDocumentStore> store;
  platform::ScriptedLinkOpener links;

  GlobalValues* values = nullptr;
  AssetsManager* assets = nullptr;
  ConfirmBuyPopUp* popup = nullptr;
  AnimatedPanel* consent = nullptr;
  AnimatedPanel* rating = nullptr;
  engine::GameObject* loading = nullptr;
  engine::GameObject* lowAmount = nullptr;
  engine::GameObject* loadFailed = nullptr;
  std::vector<Inventory*> cards;
  std::vector<engine::UIText*> coinLabels;
  engine::UIText* trophyLabel = nullptr;
  int fireworksBuilt = 0;
  int requestedInterstitials = 0;
};

}  // namespace ringshot::testing
