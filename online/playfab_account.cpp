// Signing in to the game backend: the launch decision, the guest and automatic sign-ins, the
// sign-in with a social token, the display name, the avatar download and the error reports.
#include <random>

#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/log.h"
#include "engine/ui.h"
#include "engine/world.h"
#include "online/playfab_authentication.h"
#include "platform/device/device_id.h"
#include "services/document_store.h"
#include "services/game_backend.h"

namespace ringshot {

PlayFabAuthentication* PlayFabAuthentication::playfabauth = nullptr;

void PlayFabAuthentication::Awake() {
  // A second component stops here, and Launch turns it away as well because playfabauth is not
  // that component.
  if (playfabauth) return;
  playfabauth = this;
  if (!db) db = services::DocumentStore::DefaultInstance().get();
  if (!backend) backend = services::GameBackend::DefaultInstance().get();
}

void PlayFabAuthentication::OnDestroy() {
  if (playfabauth == this) playfabauth = nullptr;
  // Requests hold only weak copies of this flag, so once it is reset their late answers return
  // before touching the component.
  m_alive.reset();
}

void PlayFabAuthentication::Start() { Launch(); }

void PlayFabAuthentication::Launch() {
  // m_launched is set only after these checks, so a call that came before there was a backend can
  // be repeated.
  if (m_launched || playfabauth != this || !backend) return;
  m_launched = true;
  backend->SetTitleId(_playFabTitleId);
  GlobalValues* gv = GlobalValues::Instance;
  if (gv && gv->loggedIn) return;
  // An SDK that is already initialised ends the launch here, before any sign-in request is sent.
  if (social && social->IsInitialized()) return;
  if (social) {
    platform::SocialSdk* sdk = social;
    std::weak_ptr<bool> alive = m_alive;
    // The sign-in below does not wait for this callback, which may run after the component is
    // destroyed.
    social->Init([sdk, alive] {
      if (!alive.expired()) sdk->ActivateApp();
    });
  }
  // Has to come before the key check: with the stored keys gone, a development launch takes the
  // guest path.
  if (inDev) PrefManager::Clear();
  // Either key means this device has an account: OnGuestSignIn stores LoginWithDevice, and the
  // social sign-in stores LoggedIn once the device is linked.
  if (PrefManager::HasKey(PrefKeys::LoggedIn) || PrefManager::HasKey(PrefKeys::LoginWithDevice)) {
    AutomaticSignIn();
  } else {
    LoginWithDeviceID();
  }
}

void PlayFabAuthentication::ShowLoading(bool shown) {
  if (loadingScreen) loadingScreen->SetActive(shown);
}

void PlayFabAuthentication::HideLoginPanel() {
  if (loginPanel) loginPanel->SetActive(false);
}

void PlayFabAuthentication::AutomaticSignIn() {
  ShowLoading(true);
  services::DeviceLoginRequest request;
  request.titleId = _playFabTitleId;
  request.deviceId = device ? device->UniqueIdentifier() : std::string();
  // The stored keys say an account exists, so none is created here; a failed login goes to
  // OnSignInError instead of starting an empty account.
  request.createAccount = false;
  request.info.playerProfile = true;
  request.info.accountInfo = true;
  std::weak_ptr<bool> alive = m_alive;
  backend->LoginWithDevice(
      request,
      [this, alive](const services::LoginResult& r) {
        if (!alive.expired()) OnAutomaticSignIn(r);
      },
      [this, alive](const services::BackendError& e) {
        if (!alive.expired()) OnSignInError(e);
      });
}

void PlayFabAuthentication::OnAutomaticSignIn(const services::LoginResult& result) {
  GlobalValues* gv = GlobalValues::Instance;
  if (gv) {
    gv->myPlayfabId = result.playerId;
    if (result.profile && result.profile->displayName)
      gv->PlayerName = *result.profile->displayName;
  }
  m_isLoggedOnPlayFab = true;
  m_playFabUserId = result.playerId;
  HideLoginPanel();
  std::weak_ptr<bool> alive = m_alive;
  // The login answer may carry no profile or no name, so the name is asked for again on its own.
  backend->GetPlayerProfile(
      [alive](const services::PlayerProfile& profile) {
        if (alive.expired() || !GlobalValues::Instance) return;
        if (profile.displayName) GlobalValues::Instance->PlayerName = *profile.displayName;
      },
      [](const services::BackendError& e) { engine::Log::Error(e.Report()); });
  backend->GetAccountInfo(
      [this, alive](const services::AccountInfo& info) {
        if (alive.expired() || !info.avatarUrl || info.avatarUrl->empty()) return;
        // Set before the routine starts, because DownloadImage takes its address from urlid.
        urlid = *info.avatarUrl;
        StartRoutine(DownloadImage());
      },
      [](const services::BackendError&) {});
  // Set without waiting for the two requests above, so PlayerName and the avatar may still arrive
  // after it.
  if (gv) gv->loggedIn = true;
}

void PlayFabAuthentication::LoginWithDeviceID() {
  if (!backend) return;
  ShowLoading(true);
  services::DeviceLoginRequest request;
  request.titleId = _playFabTitleId;
  request.deviceId = device ? device->UniqueIdentifier() : std::string();
  // Unlike AutomaticSignIn, this creates an account for an unknown device; result.newlyCreated
  // later tells the two cases apart.
  request.createAccount = true;
  request.info.playerProfile = true;
  std::weak_ptr<bool> alive = m_alive;
  backend->LoginWithDevice(
      request,
      [this, alive](const services::LoginResult& r) {
        if (!alive.expired()) OnGuestSignIn(r);
      },
      [this, alive](const services::BackendError& e) {
        if (!alive.expired()) OnSignInError(e);
      });
}

void PlayFabAuthentication::OnGuestSignIn(const services::LoginResult& result) {
  // From now on Launch and RetrySignIn choose AutomaticSignIn, even if naming the new account
  // fails below.
  PrefManager::SetString(PrefKeys::LoginWithDevice, PrefValues::Device);
  HideLoginPanel();
  m_isLoggedOnPlayFab = true;
  m_playFabUserId = result.playerId;
  GlobalValues* gv = GlobalValues::Instance;
  // A new account has to be given a name first, and SetGuestName publishes name and id together;
  // an existing account has both taken from the answer.
  if (result.newlyCreated) {
    SetGuestName(3);
    if (!defaultAvatarUrl.empty()) {
      std::weak_ptr<bool> alive = m_alive;
      // A copy, so the picture downloaded later is the one the backend was given, even if the
      // member changes meanwhile.
      std::string url = defaultAvatarUrl;
      backend->UpdateAvatarUrl(
          url,
          [this, alive, url](const services::EmptyResult&) {
            if (alive.expired()) return;
            // The download waits until the backend has accepted the address; a refusal leaves
            // urlid as it was.
            urlid = url;
            StartRoutine(DownloadImage());
          },
          [](const services::BackendError&) {});
    }
  } else if (gv) {
    if (result.profile && result.profile->displayName)
      gv->PlayerName = *result.profile->displayName;
    gv->myPlayfabId = result.playerId;
  }
  if (gv) gv->loggedIn = true;
}

void PlayFabAuthentication::SetGuestName(int attemptsLeft) {
  std::int32_t n = 0;
  if (guestNumber) {
    n = guestNumber();
  } else {
    std::random_device rd;
    // Both bounds are included, so the names run from Guest10000 to Guest99998.
    n = std::uniform_int_distribution<std::int32_t>(10000, 99998)(rd);
  }
  std::string name = "Guest" + std::to_string(n);
  // Kept with the request, so the id published is that of the account the name was asked for.
  std::string id = m_playFabUserId;
  std::weak_ptr<bool> alive = m_alive;
  backend->UpdateDisplayName(
      name,
      [alive, id](const services::UpdateDisplayNameResult& r) {
        if (alive.expired() || !GlobalValues::Instance) return;
        // The name is taken from the answer, not from what was sent, and set together with the id
        // because PlayerDocId joins the two.
        GlobalValues::Instance->PlayerName = r.displayName;
        GlobalValues::Instance->myPlayfabId = id;
      },
      [this, alive, attemptsLeft](const services::BackendError& e) {
        if (alive.expired()) return;
        // Without a name the record cannot be found, so a refused name is drawn again a few
        // times before the sign-in counts as failed.
        engine::Log::Error("UpdateDisplayName => " + e.Report());
        // Starting from 3, refusals at 3 and 2 draw a new number and the one at 1 is reported, so
        // at most three names are sent. Any error counts as a refusal, not just a name already
        // taken.
        if (attemptsLeft > 1)
          SetGuestName(attemptsLeft - 1);
        else
          OnSignInError(e);
      });
}

// Shared by the guest and automatic sign-ins. Setting m_signInFailed is what allows RetrySignIn to
// act.
void PlayFabAuthentication::OnSignInError(const services::BackendError& error) {
  PlayFabErrorCallback(&error);
  // The player is told, and can try again or play offline meanwhile.
  m_signInFailed = true;
  ShowLoading(false);
  if (signInFailedText) signInFailedText->text = kSignInFailedMessage;
  if (signInFailedNotice) signInFailedNotice->SetActive(true);
}

void PlayFabAuthentication::RetrySignIn() {
  // Each failure allows one retry: the flag is cleared before the request goes out, so a second
  // press while it is running does nothing.
  if (!m_signInFailed || !backend) return;
  m_signInFailed = false;
  if (signInFailedNotice) signInFailedNotice->SetActive(false);
  // The keys are read afresh, since the guest sign-in may have stored its key before the naming
  // failed; the retry then uses the account that already exists.
  if (PrefManager::HasKey(PrefKeys::LoggedIn) || PrefManager::HasKey(PrefKeys::LoginWithDevice)) {
    AutomaticSignIn();
  } else {
    LoginWithDeviceID();
  }
}

void PlayFabAuthentication::LogOnPlayFab() {
  if (m_isLoggedOnPlayFab || !backend) {
    // The social login raised the loading screen for this sign-in; with nothing to send,
    // nothing else would take it down and the menu would stay covered.
    ShowLoading(false);
    return;
  }
  services::FacebookLoginRequest request;
  request.titleId = _playFabTitleId;
  if (social) {
    if (auto token = social->CurrentAccessToken()) request.accessToken = token->tokenString;
  }
  request.createAccount = true;
  std::weak_ptr<bool> alive = m_alive;
  backend->LoginWithFacebook(
      request,
      [this, alive](const services::LoginResult& r) {
        if (!alive.expired()) PlayFabLoginSuccessCallback(r);
      },
      [this, alive](const services::BackendError& e) {
        if (!alive.expired()) PlayFabErrorCallback(&e);
      });
}

void PlayFabAuthentication::PlayFabLoginSuccessCallback(const services::LoginResult& result) {
  GlobalValues* gv = GlobalValues::Instance;
  if (gv) gv->myPlayfabId = result.playerId;
  engine::Log::Outcome("LogOnPlayFab", "Success!");
  m_isLoggedOnPlayFab = true;
  m_playFabUserId = result.playerId;
  RequestPictures();
  HideLoginPanel();
  PrefManager::SetString(PrefKeys::LoginInfo, PrefValues::LoginWithFB);
  services::LinkDeviceRequest link;
  link.deviceId = device ? device->UniqueIdentifier() : std::string();
  // Moves the device to this account even when it is still linked to another, such as the guest
  // account it was playing under.
  link.forceLink = true;
  backend->LinkDevice(
      link,
      [](const services::EmptyResult&) {
        engine::Log::Debug("Linked Device ID");
        // Stored only after the link has succeeded, because AutomaticSignIn identifies the player
        // by device id alone. The callback touches no member, so it needs no check of m_alive.
        PrefManager::SetString(PrefKeys::LoggedIn, PrefValues::DeviceID);
      },
      [](const services::BackendError&) {});
  if (gv) gv->loggedIn = true;
  // With false the name is only sent: no record is moved and the game does not close.
  UpdatePlayFabDisplayUserName(false);
}

// `check` marks the linking case, in which an accepted name is followed by moving the record and
// closing the game. Without it, success changes nothing here and an error is only logged.
void PlayFabAuthentication::UpdatePlayFabDisplayUserName(bool check) {
  if (!m_isLoggedOnPlayFab || !backend) {
    engine::Log::Error("UpdatePlayFabDisplayUserName => Not logged on PlayFab!");
    return;
  }
  // The social name may not have arrived yet, so the request is sent from a routine that waits for
  // it; while the name stays empty, nothing is sent.
  StartRoutine(WaitForName([this, check] {
    std::weak_ptr<bool> alive = m_alive;
    backend->UpdateDisplayName(
        m_facebookUserName,
        [this, alive, check](const services::UpdateDisplayNameResult&) {
          if (alive.expired() || !check) return;
          // The backend has taken the name: now the record follows it, then the game closes.
          StartDocumentMove();
          StartRoutine(CloseAfterMove());
        },
        [this, alive, check](const services::BackendError& e) {
          if (alive.expired()) return;
          PlayFabErrorCallback(&e);
          if (!check) return;
          // The account is linked but keeps the guest name, and its record stays where it is.
          m_moveStep = Step::Failed;
          m_linking = false;
          ShowLoading(false);
        });
  }));
}

engine::Routine PlayFabAuthentication::WaitForName(std::function<void()> then) {
  co_await engine::WaitUntil([this] { return !m_facebookUserName.empty(); });
  then();
}

engine::Routine PlayFabAuthentication::CloseAfterMove() {
  // Any step other than Pending ends the wait; Failed leaves the game running, and every other
  // outcome closes it.
  co_await engine::WaitUntil([this] { return m_moveStep != Step::Pending; });
  ShowLoading(false);
  if (m_moveStep == Step::Failed) co_return;  // the game plays on under the old name
  Close();
  engine::Log::Error("Quit App Done");
}

void PlayFabAuthentication::Close() {
  // Preferences are saved before the quit is requested, so keys set during this session are there
  // at the next launch.
  PrefManager::Save();
  world().quitRequested = true;
}

engine::Routine PlayFabAuthentication::DownloadImage() {
  if (!fetchImage) co_return;
  // The answer is taken in the callback: it may come after this routine has been stopped.
  std::uint64_t ticket = ++m_downloadsAsked;
  std::weak_ptr<bool> alive = m_alive;
  fetchImage(urlid, [this, alive, ticket](std::string error, std::string bytes) {
    if (alive.expired()) return;
    if (!error.empty())
      engine::Log::Error(error);
    else if (GlobalValues::Instance)
      GlobalValues::Instance->userI = std::move(bytes);
    // Errors count as answers too, so a failed download does not keep the routine waiting. Answers
    // may come out of order: if 2 arrives before 1, the maximum stays at 2 when 1 follows, and
    // both routines finish.
    m_downloadsAnswered = std::max(m_downloadsAnswered, ticket);
  });
  co_await engine::WaitUntil([this, ticket] { return m_downloadsAnswered >= ticket; });
}

// A null error or an empty message gives the fixed text, without any field details.
std::string PlayFabAuthentication::ErrorReport(const services::BackendError* error) {
  if (!error || error->message.empty())
    return "PlayFabErrorCallback => [No error message from PlayFab]";
  std::string text = "PlayFabErrorCallback => " + error->message + "\r\n";
  for (const auto& [field, messages] : error->details) {
    std::string joined;
    // Messages "a" and "b" under the field "Name" become "Name => a | b".
    for (std::size_t i = 0; i < messages.size(); ++i) joined += (i ? " | " : "") + messages[i];
    text += field + " => " + joined + "\r\n";
  }
  return text;
}

void PlayFabAuthentication::PlayFabErrorCallback(const services::BackendError* error) {
  engine::Log::Error(ErrorReport(error));
}

namespace {

// Matches any part of the name in any case, so "accessToken" and "KeyHash" both count. The key is
// taken by value because it is lower-cased in place.
bool SecretKey(std::string key) {
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* word : {"token", "key", "secret", "password", "signature"}) {
    if (key.find(word) != std::string::npos) return true;
  }
  return false;
}

// Builds a copy and leaves the answer itself unchanged. Under a matching key the whole value is
// replaced, nested objects included; other objects and arrays are walked to any depth.
nlohmann::json Redact(const nlohmann::json& value) {
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, v] : value.items())
      out[k] = SecretKey(k) ? nlohmann::json("[redacted]") : Redact(v);
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& v : value) out.push_back(Redact(v));
    return out;
  }
  // A plain value has no key of its own; the object branch above has already decided by the key it
  // stood under.
  return value;
}

}  // namespace

std::string PlayFabAuthentication::RedactedJson(const nlohmann::json& result) {
  return Redact(result).dump();
}

// On false the failure has been logged and the loading screen taken down, so the caller only has
// to stop. The answer's JSON goes through RedactedJson before it reaches the log.
bool PlayFabAuthentication::ValidateResult(const platform::SocialAnswer& result) {
  if (result.Ok()) return true;
  engine::Log::Error(result.TypeName() +
                     " is invalid (Cancelled=" + (result.cancelled ? "True" : "False") +
                     ", Error=" + result.error + ", JSON=" + RedactedJson(result.result) + ")");
  ShowLoading(false);
  return false;
}

// The name "Guest12345" with the id "AB12" gives "Guest12345_AB12". A change to either part points
// to a different record, which is why a rename during linking is followed by a move. Without
// GlobalValues the result is empty.
std::string PlayFabAuthentication::PlayerDocId() const {
  GlobalValues* gv = GlobalValues::Instance;
  return gv ? gv->PlayerName + "_" + gv->myPlayfabId : std::string();
}

}  // namespace ringshot
