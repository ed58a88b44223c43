// The social side of the account: the social login, the Graph queries for the name and the
// picture, linking a guest account (at the backend and in the player's record), log-out and
// sharing the game's link.
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/log.h"
#include "engine/world.h"
#include "online/firebase_auth.h"
#include "online/playfab_authentication.h"
#include "platform/device/device_id.h"
#include "services/document_store.h"
#include "services/game_backend.h"
#include "services/png_writer.h"

namespace ringshot {

namespace {

constexpr const char* kPlayerCollection = "PlayerId";

// The size × size region at the picture's bottom-left corner (rows are stored top first).
platform::SocialImage BottomLeft(const platform::SocialImage& image, int width, int height) {
  int w = std::min(width, image.width);
  int h = std::min(height, image.height);
  platform::SocialImage out;
  out.width = w;
  out.height = h;
  out.rgba.reserve(static_cast<std::size_t>(w) * h * 4);
  for (int y = image.height - h; y < image.height; ++y) {
    auto row = image.rgba.begin() + static_cast<std::ptrdiff_t>(y) * image.width * 4;
    out.rgba.insert(out.rgba.end(), row, row + static_cast<std::ptrdiff_t>(w) * 4);
  }
  return out;
}

}  // namespace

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
        m_nameRoutineRunning = true;
        StartRoutine(NameRoutine());
        StartRoutine(PictureRoutine());
      },
      nullptr);
}

void PlayFabAuthentication::LinkFacebookCall() { LogOnFacebook(nullptr, nullptr); }

engine::Routine PlayFabAuthentication::NameRoutine() {
  co_await engine::WaitUntil([this] { return !m_facebookUserName.empty(); });
  co_await engine::WaitUntil([this] { return m_isLoggedOnPlayFab; });
  backend->UpdateDisplayName(
      m_facebookUserName, [](const services::UpdateDisplayNameResult&) {},
      [](const services::BackendError& e) { engine::Log::Error(e.message); });
}

engine::Routine PlayFabAuthentication::PictureRoutine() {
  co_await engine::WaitUntil([this] { return m_picture.has_value(); });
  if (GlobalValues::Instance)
    GlobalValues::Instance->userI = services::EncodePng(m_picture->width, m_picture->height, m_picture->rgba);
}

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
  social->LogInWithReadPermissions(
      {"public_profile", "email"},
      [this, alive, successCallback, errorCallback](const platform::SocialAnswer& answer) {
        if (alive.expired()) return;
        if (!ValidateResult(answer)) {
          if (errorCallback) errorCallback(&answer);
          return;
        }
        m_facebookUserId = answer.result.value("user_id", std::string());
        if (FirebaseAuth::firebase) FirebaseAuth::firebase->facebooklogin(m_facebookUserName);
        SetLoggedInfo();
        if (successCallback) successCallback(&answer);
      });
}

void PlayFabAuthentication::SetLoggedInfo() {
  if (PrefManager::HasKey(PrefKeys::LoginWithDevice)) {
    engine::Log::Debug("Linking FB");
    m_linkStep = Step::Pending;
    m_moveStep = Step::Pending;
    LinkFBPlayfabAPI();
    StartDocumentMove();
  } else {
    LogOnPlayFab();
  }
  std::weak_ptr<bool> alive = m_alive;
  GetFacebookUserName(
      "me",
      [this, alive](const platform::SocialAnswer* answer) {
        if (alive.expired() || !answer) return;
        m_facebookUserName = answer->result.value("name", std::string());
        if (GlobalValues::Instance) GlobalValues::Instance->PlayerName = m_facebookUserName;
      },
      nullptr);
}

void PlayFabAuthentication::StartDocumentMove() {
  GlobalValues* gv = GlobalValues::Instance;
  if (!db || !gv) {
    m_moveStep = Step::Failed;
    return;
  }
  m_guestName = gv->PlayerName;
  std::string playerId = gv->myPlayfabId;
  std::weak_ptr<bool> alive = m_alive;
  db->Collection(kPlayerCollection)
      .Document(PlayerDocId())
      .Read()
      .ContinueWithOnMainThread([this, alive, playerId](const services::PendingResult<services::DocumentSnapshot>& read) {
        if (alive.expired()) return;
        if (!read.IsSucceeded() || !read.Value().Exists()) {
          m_moveStep = Step::Failed;
          FinishLinkIfSettled();
          return;
        }
        services::DocumentSnapshot old = read.Value();
        StartRoutine(WaitForName([this, alive, playerId, old] {
          std::string newId = m_facebookUserName + "_" + playerId;
          db->Collection(kPlayerCollection)
              .Document(newId)
              .Set(old.ToFieldMap())
              .ContinueWithOnMainThread([this, alive, newId, old](const services::PendingResult<void>& write) {
                if (alive.expired()) return;
                if (!write.IsSucceeded()) {
                  m_moveStep = Step::Failed;
                  FinishLinkIfSettled();
                  return;
                }
                if (GlobalValues::Instance) GlobalValues::Instance->PlayerName = m_facebookUserName;
                m_movedToId = newId;
                db->Collection(kPlayerCollection)
                    .Document(old.Id())
                    .Delete()
                    .ContinueWith([](const services::PendingResult<void>& del) {
                      if (del.IsCompleted()) engine::Log::Debug("Success->deleted");
                    });
                m_moveStep = Step::Done;
                FinishLinkIfSettled();
              });
        }));
      });
}

void PlayFabAuthentication::FinishLinkIfSettled() {
  if (m_linkStep == Step::Pending || m_moveStep == Step::Pending) return;
  // The backend keeps the guest name after a refused link; unless the name routine renames it,
  // the record goes back under that name so both still agree.
  if (m_linkStep == Step::Failed && m_moveStep == Step::Done && !m_nameRoutineRunning) MoveRecordBack();
}

void PlayFabAuthentication::MoveRecordBack() {
  GlobalValues* gv = GlobalValues::Instance;
  if (!db || !gv || m_movedToId.empty()) return;
  std::string movedId = m_movedToId;
  std::string backId = m_guestName + "_" + gv->myPlayfabId;
  m_movedToId.clear();
  std::weak_ptr<bool> alive = m_alive;
  db->Collection(kPlayerCollection)
      .Document(movedId)
      .Read()
      .ContinueWithOnMainThread([this, alive, movedId, backId](const services::PendingResult<services::DocumentSnapshot>& read) {
        if (alive.expired()) return;
        if (!read.IsSucceeded() || !read.Value().Exists()) {
          engine::Log::Error("LinkFBPlayfabAPI => the record could not be moved back: " + read.Error());
          return;
        }
        db->Collection(kPlayerCollection)
            .Document(backId)
            .Set(read.Value().ToFieldMap())
            .ContinueWithOnMainThread([this, alive, movedId](const services::PendingResult<void>& write) {
              if (alive.expired()) return;
              if (!write.IsSucceeded()) {
                engine::Log::Error("LinkFBPlayfabAPI => the record could not be moved back: " + write.Error());
                return;
              }
              if (GlobalValues::Instance) GlobalValues::Instance->PlayerName = m_guestName;
              db->Collection(kPlayerCollection).Document(movedId).Delete();
              engine::Log::Outcome("LinkFBPlayfabAPI", "the link failed; the record keeps the guest name");
            });
      });
}

void PlayFabAuthentication::LinkFBPlayfabAPI() {
  if (!backend) return;
  services::LinkFacebookRequest request;
  if (social) {
    if (auto token = social->CurrentAccessToken()) request.accessToken = token->tokenString;
  }
  request.forceLink = false;
  std::weak_ptr<bool> alive = m_alive;
  backend->LinkFacebook(
      request,
      [this, alive](const services::LinkFacebookResult& r) {
        if (alive.expired()) return;
        if (GlobalValues::Instance) GlobalValues::Instance->myPlayfabId = r.playerId;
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
      [this, alive](const services::BackendError& e) {
        if (alive.expired()) return;
        PlayFabErrorCallback(&e);
        m_linkStep = Step::Failed;
        FinishLinkIfSettled();
      });
}

void PlayFabAuthentication::RequestPictures() {
  std::weak_ptr<bool> alive = m_alive;
  GetFacebookUserPicture(
      "me", PictureWidth, PictureHeight,
      [this, alive](const platform::SocialAnswer* answer) {
        if (alive.expired() || !answer || !answer->texture) return;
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

void PlayFabAuthentication::GetFacebookUserName(const std::string& id, SocialAnswerCallback successCallback,
                                                SocialAnswerCallback errorCallback) {
  if (!social) return;
  m_isLoggedOnFacebook = true;
  std::weak_ptr<bool> alive = m_alive;
  social->GraphGet(platform::GraphQuery::Profile(id),
                   [this, alive, successCallback, errorCallback](const platform::SocialAnswer& answer) {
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
                   [this, alive, successCallback, errorCallback](const platform::SocialAnswer& answer) {
                     if (alive.expired()) return;
                     if (ValidateResult(answer) && answer.texture) {
                       if (successCallback) successCallback(&answer);
                       engine::Log::Debug("GetFacebookUserPicture => Success!");
                     } else if (errorCallback) {
                       errorCallback(&answer);
                     }
                   });
}

void PlayFabAuthentication::GetFacebookUserPictureFromUrl(const std::string& id, int width, int height,
                                                          SocialAnswerCallback successCallback,
                                                          SocialAnswerCallback errorCallback) {
  if (!social) return;
  std::weak_ptr<bool> alive = m_alive;
  social->GraphGet(platform::GraphQuery::PictureUrl(id, width, height),
                   [this, alive, successCallback, errorCallback](const platform::SocialAnswer& answer) {
                     if (alive.expired()) return;
                     if (ValidateResult(answer)) {
                       if (successCallback) successCallback(&answer);
                     } else if (errorCallback) {
                       errorCallback(&answer);
                     }
                   });
}

engine::Routine PlayFabAuthentication::GetTextureFromGraphResult(nlohmann::json result) {
  std::string url;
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

void PlayFabAuthentication::LogOutFacebook() {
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
          if (alive.expired()) return;
          engine::Log::Error("UnlinkDevice => " + e.Report());
          endSession();
        });
  } else {
    m_unlinkAnswered = true;
  }
  StartRoutine(LogOutRoutine());
}

engine::Routine PlayFabAuthentication::LogOutRoutine() {
  // Closing before the backend has dropped the device would let the next launch find the old
  // account again; wait for the answer, but never for long.
  for (int step = 0; step < static_cast<int>(kUnlinkWaitSeconds * 10) && !m_unlinkAnswered; ++step)
    co_await engine::WaitForSecondsRealtime(0.1);
  if (!m_unlinkAnswered) engine::Log::Error("UnlinkDevice => no answer; closing anyway");
  Close();
}

void PlayFabAuthentication::ShareOnFacebook(SocialAnswerCallback successCallback,
                                            SocialAnswerCallback errorCallback) {
  if (!m_isLoggedOnFacebook) {
    engine::Log::Debug("ShareOnFacebook => Not logged on Facebook!");
    return;
  }
  if (!social) return;
  platform::ShareLinkRequest link{_contentUrl, _contentTitle, _contentDescription, _pictureUrl};
  std::weak_ptr<bool> alive = m_alive;
  social->ShareLink(link, [this, alive, successCallback, errorCallback](const platform::SocialAnswer& answer) {
    if (alive.expired()) return;
    if (ValidateResult(answer)) {
      if (successCallback) successCallback(&answer);
    } else if (errorCallback) {
      errorCallback(&answer);
    }
  });
}

}  // namespace ringshot
