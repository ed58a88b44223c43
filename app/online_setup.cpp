#include "app/online_setup.h"

#include <charconv>

#include "backend/account_rules.h"
#include "backend/avatar_picture.h"
#include "backend/sqlite/identity_provider.h"
#include "economy/global_values.h"
#include "economy/pref_manager.h"
#include "engine/ui.h"
#include "engine/ui_text_field.h"
#include "kit/audio_manager.h"
#include "kit/widget_factory.h"
#include "online/firebase_auth.h"
#include "online/playfab_authentication.h"
#include "platform/http/http_client.h"
#include "platform/png_image.h"

namespace ringshot::app {

namespace {

constexpr std::string_view kPictureBase = OnlineSetup::kPictureBase;

int QueryInt(std::string_view query, std::string_view key, int fallback) {
  std::size_t at = query.find(std::string(key) + "=");
  if (at == std::string_view::npos) return fallback;
  std::string_view rest = query.substr(at + key.size() + 1);
  int value = fallback;
  std::from_chars(rest.data(), rest.data() + rest.size(), value);
  return value;
}

// The provider's picture addresses, answered from its own tables; the default avatar is drawn
// for no account in particular. With a game server, the addresses it hands out are downloaded.
// A picture from anywhere else (an address a player set, pointing into someone's network) is
// never fetched: the board shows the fallback instead.
PlayFabAuthentication::ImageFetcher PictureFetcher(
    engine::World& world, std::shared_ptr<services::IdentityProvider> provider,
    platform::HttpClient* http, std::string serverPictures, std::vector<std::string> hosts) {
  engine::MainThreadQueue* queue = &world.mainThread();
  return [queue, provider, http, serverPictures,
          hosts](const std::string& url, std::function<void(std::string, std::string)> done) {
    std::string error;
    std::string bytes;
    std::string_view rest(url);
    const bool web = rest.substr(0, 7) == "http://" || rest.substr(0, 8) == "https://";
    if (http && web && rest.substr(0, kPictureBase.size()) != kPictureBase) {
      std::string from = url;
      if (!services::UnderPictureBase(url, serverPictures) && !services::OnListedHost(url, hosts)) {
        // A picture this world's server drew, set while it was reached by another address,
        // comes from the server the game plays on.
        auto mine = services::OnOwnServer(url, serverPictures);
        if (!mine) {
          queue->Post([done, url] {
            done("DownloadImage => not a picture of this server: " + url, std::string());
          });
          return;
        }
        from = *mine;
      }
      platform::HttpRequest get;
      get.url = from;
      http->Send(std::move(get), [queue, done](platform::HttpResponse answer) {
        std::string why = !answer.Answered() ? "DownloadImage => " + answer.error
                          : answer.status != 200
                              ? "DownloadImage => HTTP " + std::to_string(answer.status)
                              : std::string();
        queue->Post([done, why, bytes = why.empty() ? std::move(answer.body) : std::string()] {
          done(why, bytes);
        });
      });
      return;
    }
    if (rest.substr(0, kPictureBase.size()) != kPictureBase) {
      error = "DownloadImage => unknown address " + url;
    } else {
      rest.remove_prefix(kPictureBase.size());
      std::string_view id = rest.substr(0, rest.find('?'));
      std::string_view query =
          rest.find('?') == std::string_view::npos ? "" : rest.substr(rest.find('?') + 1);
      int width = QueryInt(query, "width", 300);
      int height = QueryInt(query, "height", 300);
      if (id == "default") {
        bytes = services::AvatarPicture::Png("default", "Guest", width, height);
      } else if (auto png = provider ? provider->PicturePng(std::string(id), width, height)
                                     : std::nullopt) {
        bytes = *png;
      } else {
        error = "DownloadImage => HTTP/1.1 404 Not Found";
      }
    }
    queue->Post([done, error, bytes] { done(error, bytes); });
  };
}

// Keeps the login dialog and the menu's profile area in step with the account and the SDK.
class OnlineScreens : public engine::Component {
 public:
  const Screens* s = nullptr;
  PlayFabAuthentication* account = nullptr;

  void Update() override {
    if (m_focusNext) {
      if (s->login && s->login->ActiveInHierarchy()) m_focusNext->Focus();
      m_focusNext = nullptr;
    }
    UpdateDialog();
    UpdateProfile();
  }

  // The player asks to sign in with what the two fields hold. The name and the password are
  // checked here by the rules the provider and the backend apply, so a refusal says why at once.
  void Submit() {
    if (!account->social || !account->social->LoginDialogWanted() ||
        account->social->LoginDialogChecking())
      return;
    std::string name = Trim(s->loginField->text);
    const std::string& password = s->loginPasswordField->text;
    PlayEffect(AudioClip::ButtonClick);
    if (auto bad = services::AccountRules::NameProblem(name); !bad.empty()) {
      Say(bad);
      FocusLater(s->loginField);
      return;
    }
    if (auto bad = services::AccountRules::PasswordProblem(password); !bad.empty()) {
      Say(bad);
      FocusLater(s->loginPasswordField);
      return;
    }
    s->loginField->Blur();
    s->loginPasswordField->Blur();
    Say("Signing in...");
    m_sdkMessage.clear();
    account->social->CompleteLogin(name, password);
  }

  // A known account: its name goes into the field and the password is asked for.
  void PickKnown(int i) {
    if (m_names[i].empty()) return;
    PlayEffect(AudioClip::ButtonClick);
    s->loginField->SetText(m_names[i]);
    s->loginField->Blur();
    s->loginPasswordField->SetText("");
    FocusLater(s->loginPasswordField);
  }

  // Enter in the name field moves on to the password while it is empty.
  void NameEntered() {
    if (s->loginPasswordField->text.empty()) {
      FocusLater(s->loginPasswordField);
    } else {
      Submit();
    }
  }

 private:
  static std::string Trim(const std::string& text) {
    std::size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return text.substr(a, text.find_last_not_of(' ') - a + 1);
  }

  // Focus moves in the next frame, so the key that moved it is not taken again by the other field.
  void FocusLater(engine::UITextField* field) {
    if (auto* focused = engine::UITextField::FocusedField()) focused->Blur();
    m_focusNext = field;
  }

  void Say(const std::string& words) {
    std::string shown = Wrapped(words);
    if (s->loginMessage && s->loginMessage->text != shown) s->loginMessage->text = shown;
  }

  // The message line is two lines of about 42 characters; longer words break at spaces.
  static std::string Wrapped(const std::string& words) {
    constexpr std::size_t kLine = 42;
    std::string out;
    std::size_t lineLength = 0;
    std::size_t at = 0;
    while (at < words.size()) {
      std::size_t end = words.find_first_of(" \n", at);
      if (end == std::string::npos) end = words.size();
      std::string word = words.substr(at, end - at);
      std::size_t length = 0;
      for (unsigned char c : word)
        if ((c & 0xC0) != 0x80) ++length;
      if (lineLength > 0 && lineLength + 1 + length > kLine) {
        out += '\n';
        lineLength = 0;
      } else if (lineLength > 0) {
        out += ' ';
        ++lineLength;
      }
      out += word;
      lineLength += length;
      if (end < words.size() && words[end] == '\n') {
        out += '\n';
        lineLength = 0;
      }
      at = end + 1;
    }
    return out;
  }

  void UpdateDialog() {
    if (!s->login || !account->social) return;
    bool wanted = account->social->LoginDialogWanted();
    if (wanted && !s->login->ActiveSelf()) {
      s->login->SetActive(true);
      for (int i = 0; i < Screens::kLoginNames; ++i)
        ShowButton(*s->login, "LoginName" + std::to_string(i), false);
      s->loginPasswordField->SetText("");
      s->loginField->SetText("");
      s->loginField->Focus();
      // A login the game turned down opens the dialog again with the reason.
      Say(account->loginNotice.empty() ? std::string(kLoginPrompt) : account->loginNotice);
      account->loginNotice.clear();
      m_sdkMessage.clear();
      std::weak_ptr<bool> alive = m_alive;
      account->social->KnownAccounts([this, alive](std::vector<std::string> names) {
        if (alive.expired()) return;
        for (int i = 0; i < Screens::kLoginNames; ++i) {
          bool used = i < static_cast<int>(names.size());
          ShowButton(*s->login, "LoginName" + std::to_string(i), used);
          m_names[i] = used ? names[i] : std::string();
          if (auto* caption = s->loginNames[i]->GetComponentInChildren<engine::UIText>())
            caption->text = used ? names[i] : "";
        }
      });
    } else if (!wanted && s->login->ActiveSelf()) {
      s->login->SetActive(false);
    }
    if (!wanted) return;
    // The provider's refusal (a wrong password, too many tries, no connection) comes back here.
    std::string refused = account->social->LoginDialogMessage();
    if (refused != m_sdkMessage) {
      m_sdkMessage = refused;
      if (!refused.empty()) {
        Say(refused);
        s->loginPasswordField->SetText("");
        FocusLater(s->loginPasswordField);
      }
    }
  }

  void UpdateProfile() {
    GlobalValues* gv = GlobalValues::Instance;
    if (!s->profile || !gv) return;
    bool guest = PrefManager::HasKey(PrefKeys::LoginWithDevice);
    bool social = account->IsLoggedOnFacebook();
    // A sign-in that failed is not still going on: the player plays offline until a Retry.
    std::string name = !gv->PlayerName.empty()   ? gv->PlayerName
                       : account->SignInFailed() ? std::string("Not signed in")
                                                 : std::string("Signing in...");
    if (s->profileName->text != name) s->profileName->text = name;
    std::string state = !gv->loggedIn ? "Offline"
                        : social      ? "Signed in with your social account"
                        : guest       ? "Guest: link an account to keep your progress"
                                      : "Account linked";
    if (s->profileState->text != state) s->profileState->text = state;
    std::string initial = gv->PlayerName.empty() ? "?" : gv->PlayerName.substr(0, 1);
    s->profileInitial->text = initial;
    if (gv->userI != m_shownPicture) {
      // The picture arrives as image bytes; it is decoded once, when it changes.
      m_shownPicture = gv->userI;
      std::shared_ptr<engine::Picture> picture;
      if (auto decoded = platform::DecodePicture(gv->userI)) {
        picture = std::make_shared<engine::Picture>();
        picture->width = decoded->width;
        picture->height = decoded->height;
        picture->rgba = std::move(decoded->rgba);
      }
      if (auto* image = s->avatar->GetComponent<engine::UIImage>()) image->picture = picture;
      m_hasPicture = picture != nullptr;
    }
    s->avatar->SetActive(m_hasPicture);
    Show("SocialLinkButton", gv->loggedIn && guest && !social);
    Show("SocialLoginButton", gv->loggedIn && !guest && !social);
    Show("ShareButton", social);
    Show("LogOutButton", gv->loggedIn);
  }

  void Show(const char* button, bool shown) { ShowButton(*s->profile, button, shown); }

  // A button and the shadow drawn under it come and go together.
  static void ShowButton(engine::GameObject& root, const std::string& button, bool shown) {
    for (const std::string& part : {button, button + "Shadow"}) {
      engine::GameObject& b = widgets::Part(root, part);
      if (b.ActiveSelf() != shown) b.SetActive(shown);
    }
  }

 public:
  std::string m_names[Screens::kLoginNames];
  std::string m_sdkMessage;
  engine::UITextField* m_focusNext = nullptr;
  std::string m_shownPicture;
  bool m_hasPicture = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace

PlayFabAuthentication& OnlineSetup::Build(engine::World& world, const Screens& s,
                                          const OnlineParts& parts) {
  engine::GameObject& holder = world.CreateObject("PlayFabAuthentication");
  FirebaseAuth& firebase = holder.AddComponent<FirebaseAuth>();
  firebase.auth = parts.auth;
  firebase.social = parts.social;
  firebase.defaultAvatarUrl = kDefaultAvatarUrl;

  PlayFabAuthentication& a = holder.AddComponent<PlayFabAuthentication>();
  a.backend = parts.backend;
  a.db = parts.store;
  a.social = parts.social;
  a.device = parts.device;
  a._playFabTitleId = parts.titleId;
  a.defaultAvatarUrl = kDefaultAvatarUrl;
  a._contentUrl = "https://example.com/ringshot";
  a._contentTitle = "ringshot";
  a._contentDescription = "One touch, one ring at a time. Can you beat my score?";
  a._pictureUrl = "https://example.com/ringshot/icon.png";
  a.loadingScreen = s.loading;
  a.loginPanel = s.login;
  a.signInFailedNotice = s.loadFailed;
  a.signInFailedText = s.loadFailedText;
  a.fetchImage =
      PictureFetcher(world, parts.provider, parts.pictures, parts.pictureBase, parts.pictureHosts);
  // The only downloaded content the game keeps is the player's picture.
  a.clearCache = [] {
    if (GlobalValues::Instance) GlobalValues::Instance->userI.clear();
  };
  // The load-failed notice doubles as the sign-in's: its retry signs in again when that failed.
  if (s.loadFailed) {
    widgets::OnClick(*s.loadFailed, "LoadRetryButton", [] {
      if (PlayFabAuthentication::playfabauth) PlayFabAuthentication::playfabauth->RetrySignIn();
    });
  }
  if (s.login && s.profile) {
    OnlineScreens& screens = holder.AddComponent<OnlineScreens>();
    screens.s = &s;
    screens.account = &a;
    OnlineScreens* ui = &screens;
    for (int i = 0; i < Screens::kLoginNames; ++i)
      widgets::OnClick(*s.login, "LoginName" + std::to_string(i), [ui, i] { ui->PickKnown(i); });
    widgets::OnClick(*s.login, "LoginConfirmButton", [ui] { ui->Submit(); });
    s.loginField->onSubmit = [ui](const std::string&) { ui->NameEntered(); };
    s.loginPasswordField->onSubmit = [ui](const std::string&) { ui->Submit(); };
    widgets::OnClick(*s.login, "LoginCloseButton", [social = parts.social] {
      PlayEffect(AudioClip::ButtonClick);
      if (social) social->CancelLogin();
    });
    auto click = [&](const char* button, std::function<void()> action) {
      widgets::OnClick(*s.profile, button, [action = std::move(action)] {
        PlayEffect(AudioClip::ButtonClick);
        if (PlayFabAuthentication::playfabauth) action();
      });
    };
    click("SocialLinkButton", [] { PlayFabAuthentication::playfabauth->LoginWithFacebook(); });
    click("SocialLoginButton", [] { PlayFabAuthentication::playfabauth->LoginWithFacebook(); });
    // A guest's progress is only in the account this device holds: ask before leaving it. A
    // linked account is kept at the backend and comes back with the next log-in.
    click("LogOutButton", [prompt = s.logOut] {
      if (prompt && PrefManager::HasKey(PrefKeys::LoginWithDevice)) {
        prompt->SetActive(true);
        return;
      }
      PlayFabAuthentication::playfabauth->LogOutFacebook();
    });
    if (s.logOut) {
      widgets::OnClick(*s.logOut, "LogOutYesButton", [prompt = s.logOut] {
        PlayEffect(AudioClip::ButtonClick);
        prompt->SetActive(false);
        if (PlayFabAuthentication::playfabauth)
          PlayFabAuthentication::playfabauth->LogOutFacebook();
      });
    }
    click("ShareButton",
          [] { PlayFabAuthentication::playfabauth->ShareOnFacebook(nullptr, nullptr); });
  }
  return a;
}

}  // namespace ringshot::app
