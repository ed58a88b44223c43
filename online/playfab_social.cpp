// The social side of the account: the social login, the Graph queries for the name and the
// picture, linking a guest account (at the backend and in the player's record), log-out and
// sharing the game's link.
#include "backend/png_writer.h"
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/log.h"
#include "engine/world.h"
#include "online/firebase_auth.h"
#include "online/playfab_authentication.h"
#include "platform/device/device_id.h"
#include "services/document_store.h"
#include "services/game_backend.h"

namespace ringshot {

namespace {

constexpr const char* kPlayerCollection = "PlayerId";

// The size × size region at the picture's bottom-left corner (rows are stored top first).
platform::SocialImage BottomLeft(const platform::SocialImage& image, int width, int height) {
  // Clamping keeps the copy inside the image. A 400 × 350 picture asked for at 300 × 300 gives w =
  // 300 and h = 300; a 200 × 400 one gives 200 × 300, so the result can be smaller than asked.
  int w = std::min(width, image.width);
  int h = std::min(height, image.height);
  platform::SocialImage out;
  out.width = w;
  out.height = h;
  out.rgba.reserve(static_cast<std::size_t>(w) * h * 4);
  // The bottom rows are the last ones stored. With height 350 and h = 300 the loop runs from row
  // 50 to row 349, and at width 400 row 50 begins at byte 50 * 400 * 4 = 80000. Four bytes make
  // one pixel.
  for (int y = image.height - h; y < image.height; ++y) {
    auto row = image.rgba.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 4;
    out.rgba.insert(out.rgba.end(), row, row + static_cast<std::ptrdiff_t>(w) * 4);
  }
  return out;
}

}  // namespace

// Entry point of the login dialog, also called by RefuseSocialLogin to open it again. It does
// nothing while m_isLoggedOnFacebook is set, so that flag must be cleared before a second attempt.
void PlayFabAuthentication::LoginWithFacebook() {
  if (_playFabTitleId.empty()) {
    engine::Log::Error("PlayFabTitleId is null.");
    return;
  }
  if (m_isLoggedOnFacebook) return;
  std::weak_ptr<bool> alive = m_alive;
  LogOnFacebook(
      [this, alive](const platform::SocialAnswer*) {
        if (alive.expired()) return;
        // LogOnFacebook runs SetLoggedInfo before this callback, so after a fresh login
        // m_loginGeneration is already the number of that login, and the routine can tell later
        // whether it was turned down.
        StartRoutine(NameRoutine(m_loginGeneration));
        StartRoutine(PictureRoutine());
      },
      nullptr);
}

// Needs no callbacks: SetLoggedInfo chooses the link by itself when the LoginWithDevice key is
// present. The name and picture routines are not started on this route.
void PlayFabAuthentication::LinkFacebookCall() { LogOnFacebook(nullptr, nullptr); }

// Gives the backend the social name once three things have arrived in whatever order: the name,
// the backend sign-in and the verdict of CheckSameAccount. The generation is passed by value so
// that it stays that of the login which started the routine.
engine::Routine PlayFabAuthentication::NameRoutine(std::uint64_t generation) {
  co_await engine::WaitUntil([this] { return !m_facebookUserName.empty(); });
  co_await engine::WaitUntil(
      [this] { return m_isLoggedOnPlayFab && m_accountStep != Step::Pending; });
  // A link renames the player itself, once the backend has linked; a login turned down
  // renames nothing.
  if (generation != m_loginGeneration || m_linking || m_accountStep == Step::Failed) co_return;
  backend->UpdateDisplayName(
      m_facebookUserName, [](const services::UpdateDisplayNameResult&) {},
      [](const services::BackendError& e) { engine::Log::Error(e.message); });
}

// Waits for the picture RequestPictures stores, then publishes it as PNG data in userI. It keeps
// waiting for as long as no picture arrives.
engine::Routine PlayFabAuthentication::PictureRoutine() {
  co_await engine::WaitUntil([this] { return m_picture.has_value(); });
  if (GlobalValues::Instance)
    GlobalValues::Instance->userI =
        services::EncodePng(m_picture->width, m_picture->height, m_picture->rgba);
}

// Works as a toggle: with a social session open it logs out and calls successCallback with a null
// answer, otherwise it opens the login dialog. Success callbacks must therefore accept null.
void PlayFabAuthentication::LogOnFacebook(SocialAnswerCallback successCallback,
                                          SocialAnswerCallback errorCallback) {
  if (!social) return;
  ShowLoading(true);
  if (social->IsLoggedIn()) {
    social->LogOut();
    // Nothing else would take the loading screen down again.
    ShowLoading(false);
    if (successCallback) successCallback(nullptr);
    return;
  }
  std::weak_ptr<bool> alive = m_alive;
  social->LogInWithReadPermissions({"public_profile", "email"},
                                   [this, alive, successCallback,
                                    errorCallback](const platform::SocialAnswer& answer) {
                                     if (alive.expired()) return;
                                     if (!ValidateResult(answer)) {
                                       if (errorCallback) errorCallback(&answer);
                                       return;
                                     }
                                     // An answer without a user_id leaves the id empty.
                                     // CheckSameAccount compares this value with the linked id, so
                                     // it has to be stored before SetLoggedInfo runs.
                                     m_facebookUserId =
                                         answer.result.value("user_id", std::string());
                                     if (FirebaseAuth::firebase)
                                       FirebaseAuth::firebase->facebooklogin(m_facebookUserName);
                                     SetLoggedInfo();
                                     if (successCallback) successCallback(&answer);
                                   });
}

// Picks one of three ways to continue after a social login. A device login is linked to the social
// account, a signed-in account is checked against it, and with neither the backend sign-in starts.
// The name query then runs beside whichever was chosen.
void PlayFabAuthentication::SetLoggedInfo() {
  // Callbacks keep this number and drop their answer when it no longer matches. If login 1 is
  // refused, the counter goes to 2, and a name that arrives late for login 1 changes nothing.
  const std::uint64_t generation = ++m_loginGeneration;
  m_linking = false;
  m_accountStep = Step::Done;
  if (PrefManager::HasKey(PrefKeys::LoginWithDevice)) {
    engine::Log::Debug("Linking FB");
    m_linking = true;
    // Both steps are set to Pending before the request goes out, so an answer that comes at once
    // is not overwritten afterwards.
    m_linkStep = Step::Pending;
    m_moveStep = Step::Pending;
    // The record is filed under this name, and PlayerName changes once the move succeeds.
    // StartDocumentMove needs the old value to find the record, and NameBackAfterFailedMove needs
    // it to restore the backend name.
    if (GlobalValues::Instance) m_guestName = GlobalValues::Instance->PlayerName;
    LinkFBPlayfabAPI();
  } else if (m_isLoggedOnPlayFab) {
    // Signed in already: the social account must be the one this account is linked to, or the
    // backend would take another player's name while the record keeps this one's.
    m_accountStep = Step::Pending;
    CheckSameAccount(generation);
  } else {
    LogOnPlayFab();
  }
  std::weak_ptr<bool> alive = m_alive;
  GetFacebookUserName(
      "me",
      [this, alive, generation](const platform::SocialAnswer* answer) {
        if (alive.expired() || !answer || generation != m_loginGeneration) return;
        // Filling the name also releases NameRoutine, which waits for it to be non-empty. An
        // answer without a name leaves it waiting.
        m_facebookUserName = answer->result.value("name", std::string());
        // While linking, the player keeps the guest name until the record has moved.
        if (GlobalValues::Instance && !m_linking && m_accountStep == Step::Done)
          GlobalValues::Instance->PlayerName = m_facebookUserName;
      },
      nullptr);
}

// Asks the backend which social account the signed-in player is linked to and compares it with the
// one that just logged in. A match lets the login stand; a different id, no linked id or a failed
// request turns it down.
void PlayFabAuthentication::CheckSameAccount(std::uint64_t generation) {
  std::weak_ptr<bool> alive = m_alive;
  // Shared by the mismatch and the error path. RefuseSocialLogin raises the generation, so a
  // second call for the same login stops at this check.
  auto turnDown = [this, alive, generation](const std::string& notice) {
    if (alive.expired() || generation != m_loginGeneration) return;
    m_accountStep = Step::Failed;
    RefuseSocialLogin(notice);
  };
  backend->GetAccountInfo(
      [this, alive, generation, turnDown](const services::AccountInfo& info) {
        if (alive.expired() || generation != m_loginGeneration) return;
        if (info.facebookId && *info.facebookId == m_facebookUserId) {
          // The name query and this check can finish in either order. If the name came first it
          // was held back while the step was Pending, and is published here; if it is still empty,
          // the name callback publishes it later because the step is now Done.
          m_accountStep = Step::Done;
          if (GlobalValues::Instance && !m_facebookUserName.empty())
            GlobalValues::Instance->PlayerName = m_facebookUserName;
          ShowLoading(false);
          return;
        }
        std::string who =
            GlobalValues::Instance ? GlobalValues::Instance->PlayerName : std::string();
        turnDown("This device plays as " + who + ". Log out first to play as another account.");
      },
      [turnDown](const services::BackendError& e) {
        engine::Log::Error("GetAccountInfo => " + e.Report());
        turnDown("Could not check the account. Try again.");
      });
}

// Undoes the social login and tries again. The session and the flag must both be cleared before
// the last call: an open session would make LogOnFacebook log out instead of showing the dialog,
// and a set flag would make LoginWithFacebook return at once.
void PlayFabAuthentication::RefuseSocialLogin(const std::string& notice) {
  engine::Log::Outcome("LogOnFacebook", "turned down: " + notice);
  // Raised before anything is cleared, so answers still on their way for the refused login cannot
  // fill the name again.
  ++m_loginGeneration;
  m_linking = false;
  if (social) social->LogOut();
  m_isLoggedOnFacebook = false;
  m_facebookUserName.clear();
  m_facebookUserId.clear();
  ShowLoading(false);
  // Set before the dialog opens, since the dialog reads the reason from here.
  loginNotice = notice;
  // The dialog opens again with the reason: another name, or close it and play on as before.
  LoginWithFacebook();
}

// Moves the player's record from the guest name to the social name by reading it, writing a copy
// and then deleting the old one. It needs m_guestName, m_facebookUserName and myPlayfabId to be
// filled already. Without a store or GlobalValues there is nothing to move, and the step counts as
// Done.
void PlayFabAuthentication::StartDocumentMove() {
  GlobalValues* gv = GlobalValues::Instance;
  if (!db || !gv) {
    m_moveStep = Step::Done;
    return;
  }
  std::string playerId = gv->myPlayfabId;
  // The document id is the name, an underscore and the player id: guest "Guest12" with id "AB" and
  // social name "Ann" moves from "Guest12_AB" to "Ann_AB".
  std::string oldId = m_guestName + "_" + playerId;
  std::string newId = m_facebookUserName + "_" + playerId;
  std::string newName = m_facebookUserName;
  std::weak_ptr<bool> alive = m_alive;
  db->Collection(kPlayerCollection)
      .Document(oldId)
      .Read()
      .ContinueWithOnMainThread(
          [this, alive, newId,
           newName](const services::PendingResult<services::DocumentSnapshot>& read) {
            if (alive.expired()) return;
            if (!read.IsSucceeded()) {
              engine::Log::Error("LinkFBPlayfabAPI => the record could not be read: " +
                                 read.Error());
              NameBackAfterFailedMove();
              return;
            }
            if (!read.Value().Exists()) {
              // Nothing to move: the record is made under the new name at the next load.
              if (GlobalValues::Instance) GlobalValues::Instance->PlayerName = newName;
              m_moveStep = Step::Done;
              return;
            }
            services::DocumentSnapshot old = read.Value();
            // The copy is written before the old record is touched, so a failed write leaves the
            // player's data where it was.
            db->Collection(kPlayerCollection)
                .Document(newId)
                .Set(old.ToFieldMap())
                .ContinueWithOnMainThread(
                    [this, alive, old, newName](const services::PendingResult<void>& write) {
                      if (alive.expired()) return;
                      if (!write.IsSucceeded()) {
                        engine::Log::Error("LinkFBPlayfabAPI => the record could not be moved: " +
                                           write.Error());
                        NameBackAfterFailedMove();
                        return;
                      }
                      // The name changes here and not earlier, because it is part of the document
                      // id: until the write has succeeded, the record exists under the guest name
                      // alone.
                      if (GlobalValues::Instance) GlobalValues::Instance->PlayerName = newName;
                      // The deletion is not waited for. The new record is already complete, so the
                      // move counts as Done whatever the answer is.
                      db->Collection(kPlayerCollection)
                          .Document(old.Id())
                          .Delete()
                          .ContinueWith([](const services::PendingResult<void>& del) {
                            if (del.IsCompleted()) engine::Log::Debug("Success->deleted");
                          });
                      m_moveStep = Step::Done;
                    });
          });
}

void PlayFabAuthentication::NameBackAfterFailedMove() {
  // The backend took the new name but the record stays under the old one: the backend name
  // goes back, so the next launch finds the record.
  m_moveStep = Step::Failed;
  // PlayerName needs no repair, since the move sets it on its success paths alone and it still
  // holds the guest name.
  m_linking = false;
  ShowLoading(false);
  std::weak_ptr<bool> alive = m_alive;
  backend->UpdateDisplayName(
      m_guestName, [](const services::UpdateDisplayNameResult&) {},
      [alive](const services::BackendError& e) {
        if (!alive.expired()) engine::Log::Error("UpdateDisplayName => " + e.Report());
      });
}

// Links the signed-in guest to the social account using the current access token. Success turns
// the stored login into a social one and goes on to the name; failure ends the social login and
// leaves the LoginWithDevice key in place, so the next attempt links again.
void PlayFabAuthentication::LinkFBPlayfabAPI() {
  if (!backend) return;
  services::LinkFacebookRequest request;
  if (social) {
    if (auto token = social->CurrentAccessToken()) request.accessToken = token->tokenString;
  }
  // Without forcing, an account that belongs to another player comes back as
  // LinkedAccountAlreadyClaimed, which gets its own notice below.
  request.forceLink = false;
  std::weak_ptr<bool> alive = m_alive;
  const std::uint64_t generation = m_loginGeneration;
  backend->LinkFacebook(
      request,
      [this, alive](const services::LinkFacebookResult& r) {
        if (alive.expired()) return;
        // StartDocumentMove builds both document ids from this value, so it is stored before the
        // name change begins.
        if (GlobalValues::Instance) GlobalValues::Instance->myPlayfabId = r.playerId;
        // With this key gone, a later SetLoggedInfo no longer takes the link branch.
        PrefManager::DeleteKey(PrefKeys::LoginWithDevice);
        PrefManager::SetString(PrefKeys::LoggedIn, PrefValues::LoginWithFB);
        PrefManager::SetString(PrefKeys::RestartApp, PrefValues::Temp);
        engine::Log::Outcome("LogOnPlayFab", "Success!");
        m_isLoggedOnPlayFab = true;
        RequestPictures();
        HideLoginPanel();
        m_linkStep = Step::Done;
        UpdatePlayFabDisplayUserName(true);
      },
      [this, alive, generation](const services::BackendError& e) {
        if (alive.expired() || generation != m_loginGeneration) return;
        PlayFabErrorCallback(&e);
        m_linkStep = Step::Failed;
        // SetLoggedInfo left this step Pending, and no move will start now, so it is closed here.
        m_moveStep = Step::Done;  // nothing moved
        RefuseSocialLogin(e.code == services::BackendErrorCode::LinkedAccountAlreadyClaimed
                              ? std::string(kAlreadyLinkedNotice)
                              : "Could not link the account: " + e.message);
      });
}

// Sends two independent queries: one brings the pixels for the picture shown in the game, the
// other the address the backend stores as the avatar.
void PlayFabAuthentication::RequestPictures() {
  std::weak_ptr<bool> alive = m_alive;
  GetFacebookUserPicture(
      "me", PictureWidth, PictureHeight,
      [this, alive](const platform::SocialAnswer* answer) {
        if (alive.expired() || !answer || !answer->texture) return;
        // The image may be larger than requested, so it is cut to at most 300 × 300. Storing it
        // releases PictureRoutine.
        m_picture = BottomLeft(*answer->texture, PictureWidth, PictureHeight);
      },
      nullptr);
  GetFacebookUserPictureFromUrl(
      "me", PictureWidth, PictureHeight,
      [this, alive](const platform::SocialAnswer* answer) {
        if (alive.expired() || !answer) return;
        StartRoutine(GetTextureFromGraphResult(answer->result));
      },
      nullptr);
}

void PlayFabAuthentication::GetFacebookUserName(const std::string& id,
                                                SocialAnswerCallback successCallback,
                                                SocialAnswerCallback errorCallback) {
  if (!social) return;
  // Set before the query is answered, so it stays true even if the name cannot be fetched.
  // LoginWithFacebook and ShareOnFacebook both test this flag.
  m_isLoggedOnFacebook = true;
  std::weak_ptr<bool> alive = m_alive;
  social->GraphGet(platform::GraphQuery::Profile(id), [this, alive, successCallback, errorCallback](
                                                          const platform::SocialAnswer& answer) {
    if (alive.expired()) return;
    if (ValidateResult(answer)) {
      engine::Log::Debug("GetFacebookUserName => Success! (name: " +
                         answer.result.value("name", std::string()) + ")");
      if (successCallback) successCallback(&answer);
    } else if (errorCallback) {
      errorCallback(&answer);
    }
  });
}

void PlayFabAuthentication::GetFacebookUserPicture(const std::string& id, int width, int height,
                                                   SocialAnswerCallback successCallback,
                                                   SocialAnswerCallback errorCallback) {
  if (!social) return;
  std::weak_ptr<bool> alive = m_alive;
  social->GraphGet(platform::GraphQuery::Picture(id, width, height),
                   [this, alive, successCallback,
                    errorCallback](const platform::SocialAnswer& answer) {
                     if (alive.expired()) return;
                     // A valid answer without a texture counts as an error here, so the success
                     // callback can rely on having pixels.
                     if (ValidateResult(answer) && answer.texture) {
                       if (successCallback) successCallback(&answer);
                       engine::Log::Debug("GetFacebookUserPicture => Success!");
                     } else if (errorCallback) {
                       errorCallback(&answer);
                     }
                   });
}

void PlayFabAuthentication::GetFacebookUserPictureFromUrl(const std::string& id, int width,
                                                          int height,
                                                          SocialAnswerCallback successCallback,
                                                          SocialAnswerCallback errorCallback) {
  if (!social) return;
  std::weak_ptr<bool> alive = m_alive;
  social->GraphGet(platform::GraphQuery::PictureUrl(id, width, height),
                   [this, alive, successCallback,
                    errorCallback](const platform::SocialAnswer& answer) {
                     if (alive.expired()) return;
                     if (ValidateResult(answer)) {
                       if (successCallback) successCallback(&answer);
                     } else if (errorCallback) {
                       errorCallback(&answer);
                     }
                   });
}

// Reads the address from an answer shaped like {"data": {"url": "..."}} and sends it to the
// backend; no image is loaded here. The JSON is taken by value because a routine may outlive the
// answer it came from.
engine::Routine PlayFabAuthentication::GetTextureFromGraphResult(nlohmann::json result) {
  std::string url;
  // If "data" is absent or not an object, the address stays empty, and urlid and the backend both
  // receive the empty string.
  if (result.contains("data") && result["data"].is_object())
    url = result["data"].value("url", std::string());
  urlid = url;
  if (backend) {
    backend->UpdateAvatarUrl(
        url, [](const services::EmptyResult&) { engine::Log::Debug("Avatar URL Updated"); },
        [](const services::BackendError&) {});
  }
  co_return;
}

// Clears the local state at once, then ends the account's tie to this device at the backend in two
// steps, unlink and end of session. LogOutRoutine waits for the second answer and closes the game.
void PlayFabAuthentication::LogOutFacebook() {
  // This key has to be read before the preferences are cleared below, or the branch would run for
  // every login.
  if (!PrefManager::HasKey(PrefKeys::LoginWithApple)) {
    if (social) social->LogOut();
    m_isLoggedOnFacebook = false;
    m_isLoggedOnPlayFab = false;
    m_facebookUserName.clear();
    m_picture.reset();
  }
  PrefManager::Clear();
  PrefManager::Save();
  if (clearCache) clearCache();
  // Reset before the requests go out, so an answer that comes immediately is kept.
  m_unlinkAnswered = false;
  if (backend) {
    services::UnlinkDeviceRequest request;
    request.deviceId = device ? device->UniqueIdentifier() : std::string();
    std::weak_ptr<bool> alive = m_alive;
    // The session ends once the device is unlinked (the unlink needs it): its ticket is of no
    // use to anyone from then on.
    auto endSession = [this, alive] {
      if (alive.expired()) return;
      backend->EndSession(
          [this, alive](const services::EmptyResult&) {
            if (!alive.expired()) m_unlinkAnswered = true;
          },
          [this, alive](const services::BackendError& e) {
            if (alive.expired()) return;
            engine::Log::Error("EndSession => " + e.Report());
            m_unlinkAnswered = true;
          });
    };
    backend->UnlinkDevice(
        request, [endSession](const services::EmptyResult&) { endSession(); },
        [alive, endSession](const services::BackendError& e) {
          // A failed unlink still ends the session, so the wait in LogOutRoutine finishes without
          // using up its time limit.
          if (alive.expired()) return;
          engine::Log::Error("UnlinkDevice => " + e.Report());
          endSession();
        });
  } else {
    // With no backend there is no answer to expect, and the routine can close without waiting.
    m_unlinkAnswered = true;
  }
  StartRoutine(LogOutRoutine());
}

// Polls the flag every 0.1 seconds for at most 4 * 10 = 40 steps, about four seconds. That limit
// covers the unlink and the end of the session together, because the flag is set after the second.
engine::Routine PlayFabAuthentication::LogOutRoutine() {
  // Closing before the backend has dropped the device would let the next launch find the old
  // account again; wait for the answer, but never for long.
  for (int step = 0; step < static_cast<int>(kUnlinkWaitSeconds * 10) && !m_unlinkAnswered; ++step)
    co_await engine::WaitForSecondsRealtime(0.1);
  if (!m_unlinkAnswered) engine::Log::Error("UnlinkDevice => no answer; closing anyway");
  Close();
}

// Shares the configured link and needs a social login first. If there is none, or no social SDK,
// it returns without calling either callback, so a caller must not wait for one.
void PlayFabAuthentication::ShareOnFacebook(SocialAnswerCallback successCallback,
                                            SocialAnswerCallback errorCallback) {
  if (!m_isLoggedOnFacebook) {
    engine::Log::Debug("ShareOnFacebook => Not logged on Facebook!");
    return;
  }
  if (!social) return;
  platform::ShareLinkRequest link{_contentUrl, _contentTitle, _contentDescription, _pictureUrl};
  std::weak_ptr<bool> alive = m_alive;
  social->ShareLink(link, [this, alive, successCallback,
                           errorCallback](const platform::SocialAnswer& answer) {
    if (alive.expired()) return;
    if (ValidateResult(answer)) {
      if (successCallback) successCallback(&answer);
    } else if (errorCallback) {
      errorCallback(&answer);
    }
  });
}

}  // namespace ringshot
