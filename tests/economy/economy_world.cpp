/*
 * Builds the scene the economy tests run in and drives it frame by frame. Requests to the default
 * store pass through the fault decorator, then the write gate, then the embedded store, while the
 * record helpers and the catalog setup go straight to the embedded engine. Tests usually construct
 * the world, put a record in place, then run frames until a condition holds. The singletons, the
 * UI registry and the default store are process-wide, so the constructor and destructor both reset
 * state there to keep one test's world out of the next.
 */
#include "tests/economy/economy_world.h"

#include <random>

#include "economy/pref_manager.h"
#include "kit/ui_registry.h"
#include "platform/prefs/player_prefs.h"

namespace ringshot::testing {

using engine::GameObject;
using services::FieldMap;

// Returns a copy made under the lock, so a test can walk through the log while further writes are
// being added.
std::vector<WriteGate::Entry> WriteGate::Writes() const {
  std::lock_guard lock(m_mutex);
  return m_writes;
}

// Entries are logged before the outcome, so refused attempts appear too, marked as failed. Writes
// to other collections pass through unlogged and use up none of the planned failures.
services::PendingResult<void> WriteGate::Write(const std::string& c, const std::string& id,
                                               const FieldMap& f, services::WriteMode mode) {
  if (c != "PlayerId") return m_inner->Write(c, id, f, mode);
  bool fail = false;
  // Takes one failure from the counter only while it is positive. When the exchange fails, left is
  // reloaded and tested again, so with 1 remaining two simultaneous writes cannot both claim it or
  // push the counter below zero.
  for (int left = failPlayerWrites.load(); left > 0;)
    if (failPlayerWrites.compare_exchange_weak(left, left - 1)) {
      fail = true;
      break;
    }
  {
    // The inner scope releases the lock before the write is forwarded, so the inner store is not
    // called with it held.
    std::lock_guard lock(m_mutex);
    m_writes.push_back({mode, f, fail, now.load()});
  }
  if (!fail) return m_inner->Write(c, id, f, mode);
  services::PendingResult<void> refused(&m_queue);
  refused.Fault("the store refused the write");
  return refused;
}

FieldMap EconomyOptions::DefaultCatalog() {
  const int prices[12] = {0, 0, 50, 100, 150, 200, 300, 400, 500, 600, 800, 1000};
  FieldMap balls;
  for (int i = 0; i < 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Balls%02d", i + 1);
    balls[name] = FieldMap{{"Price", prices[i]}};
  }
  return FieldMap{{"Balls", balls}};
}

EconomyWorld::EconomyWorld(EconomyOptions options) {
  if (!options.keepPrefs) platform::PlayerPrefs::Close();  // a fresh, empty preference store
  if (options.consentAnswered) PrefManager::SetBool(PrefKeys::ConsentActive, true);
  // Clears pointers that may still refer to an earlier world before the new components are
  // created.
  GlobalValues::Instance = nullptr;
  AssetsManager::assetsManager = nullptr;
  UIRegistry::Clear();

  // Comes before the stores, since each layer is handed this world's main thread queue.
  world = std::make_unique<engine::World>(3);
  engine::World& w = *world;
  std::string file =
      options.storeFile.empty() ? (dir.Path() / "store.sqlite").string() : options.storeFile;
  embedded = std::make_shared<services::EmbeddedDocumentStore>(file, w.mainThread());
  gate = std::make_shared<WriteGate>(embedded, w.mainThread());
  // The fault decorator is outermost, so the gate logs only those writes the decorator lets
  // through. The chain becomes the default before any component is added.
  store = std::make_shared<services::FaultyDocumentStore>(gate, w.mainThread());
  services::DocumentStore::SetDefaultInstance(store);
  if (!options.catalog.empty())
    embedded->Engine().Write("Catalog", "Items", options.catalog, services::WriteMode::Set);

  values = &w.CreateObject("GlobalValues").AddComponent<GlobalValues>();
  values->NewUserCoin = "0";
  if (options.signedIn) SignIn();

  GameObject& canvas = w.CreateObject("Canvas");
  canvas.AddComponent<engine::Canvas>();
  loading = &w.CreateObject("Loading", &canvas);
  lowAmount = &w.CreateObject("LowBalance", &canvas);
  lowAmount->SetActive(false);
  loadFailed = &w.CreateObject("LoadFailedNotice", &canvas);
  loadFailed->SetActive(false);
  auto& loadFailedText =
      w.CreateObject("LoadFailedText", loadFailed).AddComponent<engine::UIText>();

  GameObject& consentObj = w.CreateObject("Consent", &canvas);
  consent = &consentObj.AddComponent<AnimatedPanel>();
  consentObj.SetActive(false);
  GameObject& ratingObj = w.CreateObject("Rating", &canvas);
  rating = &ratingObj.AddComponent<AnimatedPanel>();
  ratingObj.SetActive(false);

  GameObject& popupObj = w.CreateObject("BuyPanel", &canvas);
  popup = &popupObj.AddComponent<ConfirmBuyPopUp>();
  // The order fixes the indexes the tests click: 0 for Later, 1 for Buy, 2 for the spare.
  for (const char* name : {"LaterButton", "BuyButton", "ThirdButton"}) {
    GameObject& b = w.CreateObject(name, &popupObj);
    b.AddComponent<engine::UIButton>();
    popup->buttons.push_back(&b);
  }
  popup->titleImage = &w.CreateObject("Title", &popupObj).AddComponent<engine::UIImage>();
  popup->messageLabel = &w.CreateObject("Message", &popupObj).AddComponent<engine::UIText>();
  popupObj.SetActive(false);

  // From here to the end of the constructor this local hides the store member; it is the parent
  // object of the cards.
  GameObject& store = w.CreateObject("Store", &canvas);
  GameObject& am = w.CreateObject("AssetsManager");
  am.SetPosition({1, 2, 0});
  assets = &am.AddComponent<AssetsManager>();
  for (int i = 0; i < 12; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Balls%02d", i + 1);
    GameObject& card = w.CreateObject(name, &store);
    card.AddComponent<engine::UIButton>();
    auto& inv = card.AddComponent<Inventory>();
    inv.LockedImage = &w.CreateObject("LockedImage", &card);
    inv.currentimage = &w.CreateObject("CurrentImage", &card);
    inv.current_image = &w.CreateObject("SelectedMark", &card);
    inv.costtext = &w.CreateObject("Cost", &card).AddComponent<engine::UIText>();
    inv.BallImage = name;
    // Both lists grow in the same pass, so one index means the same ball in each: Card(3) and
    // assets->Balls[3] are Balls04.
    cards.push_back(&inv);
    assets->Balls.push_back(&card);
  }
  for (int i = 0; i < 2; ++i) {
    coinLabels.push_back(
        &w.CreateObject("Coins" + std::to_string(i), &canvas).AddComponent<engine::UIText>());
    assets->totalcoin.push_back(coinLabels.back());
  }
  trophyLabel = &w.CreateObject("Trophies", &canvas).AddComponent<engine::UIText>();
  assets->Trophy_text.push_back(trophyLabel);
  assets->Lowamount = lowAmount;
  assets->loadingScreen = loading;
  assets->consentPanel = consent;
  assets->ratingPrompt = rating;
  assets->loadFailedNotice = loadFailed;
  assets->loadFailedText = &loadFailedText;
  assets->linkOpener = &links;
  assets->requestInterstitial = [this] { ++requestedInterstitials; };
  assets->firework = engine::Template{"Firework", [this](GameObject&) { ++fireworksBuilt; }};
}

// Order matters. Store work finishes first, then the world goes while the default store and
// singletons are still set, and the global pointers are cleared last. The gate keeps a reference
// to the world's queue, so nothing may be written through it after the reset.
EconomyWorld::~EconomyWorld() {
  embedded->WaitIdle();
  world.reset();
  services::DocumentStore::SetDefaultInstance(nullptr);
  UIRegistry::Clear();
  GlobalValues::Instance = nullptr;
  AssetsManager::assetsManager = nullptr;
}

void EconomyWorld::SignIn() {
  values->PlayerName = kPlayer;
  values->myPlayfabId = kId;
  values->loggedIn = true;
}

// Each round tests the condition, lets the embedded store finish, then ticks once. The final test
// lets the last frame count, so 30 frames allow up to 31 checks, and a condition that never holds
// runs exactly maxFrames frames.
bool EconomyWorld::RunUntil(const std::function<bool()>& done, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    if (done()) return true;
    embedded->WaitIdle();
    world->Tick();
    // Set after the tick, so a write made during a tick is logged with the time of the frame
    // before it.
    gate->now = world->clock().unscaledTime;
  }
  return done();
}

// The first wait is bounded at 3000 frames and reports nothing if it runs out. The extra frames
// then let components react to the last answers.
void EconomyWorld::Settle(int frames) {
  RunUntil([this] { return assets->WalletIdle() && world->mainThread().Pending() == 0; }, 3000);
  for (int i = 0; i < frames; ++i) {
    embedded->WaitIdle();
    world->Tick();
    gate->now = world->clock().unscaledTime;
  }
}

// Reads past the gate and the fault decorator, so looking at the record neither meets a planned
// fault nor waits on a held answer. A missing record and an empty one look alike here;
// RecordExists tells them apart.
FieldMap EconomyWorld::Record() {
  embedded->WaitIdle();
  auto read = embedded->Engine().Read("PlayerId", DocumentId());
  return read.fields ? *read.fields : FieldMap{};
}

bool EconomyWorld::RecordExists() {
  embedded->WaitIdle();
  return embedded->Engine().Read("PlayerId", DocumentId()).fields.has_value();
}

// Waits first, so that a write already queued cannot land afterwards and replace these fields. The
// write bypasses the gate and therefore does not appear in its log.
void EconomyWorld::PutRecord(const FieldMap& fields) {
  embedded->WaitIdle();
  embedded->Engine().Write("PlayerId", DocumentId(), fields, services::WriteMode::Set);
}

std::string EconomyWorld::StoredCoins() {
  FieldMap record = Record();
  auto it = record.find("TotalCoin");
  return it == record.end() ? std::string("<none>") : it->second.ToText();
}

}  // namespace ringshot::testing
