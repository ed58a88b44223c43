/*
 * Plays the social network on desktop: a login is parked until a name and password reach
 * CompleteLogin, and the token it yields goes with Graph queries and shares to the provider. Init
 * has to complete first, or these requests are answered with an error. Provider callbacks do not
 * touch m_state themselves; they queue a function for the main thread that holds the state weakly
 * and does nothing once the SDK is gone. Requests refused early take the same queue, so their
 * callbacks do not run inside the request.
 */
#include "platform/social/desktop_social_sdk.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>

#include "engine/log.h"
#include "platform/png_image.h"
#include "platform/social/later_frame.h"

namespace ringshot::platform {
namespace {

constexpr const char* kNotInitialised = "The social SDK is not initialised; call Init first.";
constexpr const char* kNoToken = "An active access token must be used for this request.";
// The read permissions the local provider can grant; any other is declined.
const std::vector<std::string> kGrantable = {"public_profile", "email"};

std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

SocialAnswer Failure(SocialAnswerKind kind, std::string error) {
  SocialAnswer a;
  a.kind = kind;
  a.error = std::move(error);
  return a;
}

struct ParsedQuery {
  std::string id;
  bool picture = false;
  int width = 0, height = 0;
  bool redirect = true;
  std::string error;
};

// The whole text has to be a number: "100" passes, while "100px" stops at the p and fails.
bool ParseSide(const std::string& text, int& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Accepts two shapes: "/me" for a profile, without parameters, and "/me/picture?..." with both
// sides given. "/me/picture?type=square&width=100&height=50&redirect=false" gives id "me", picture
// true, 100 by 50 and redirect false; "/me/friends" or an unknown key sets `error`, which callers
// must check before the other fields.
ParsedQuery Parse(const std::string& query) {
  ParsedQuery q;
  auto unsupported = [&] {
    q.error = "Unsupported Graph query: " + query;
    return q;
  };
  if (query.size() < 2 || query[0] != '/') return unsupported();
  std::string path = query.substr(1), params;
  if (auto mark = path.find('?'); mark != std::string::npos) {
    params = path.substr(mark + 1);
    path.resize(mark);
  }
  auto slash = path.find('/');
  q.id = path.substr(0, slash);
  if (q.id.empty()) return unsupported();
  if (slash == std::string::npos) return params.empty() ? q : unsupported();
  if (path.substr(slash + 1) != "picture") return unsupported();
  q.picture = true;
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  // The <= lets a trailing '&' be seen: "width=5&" leaves start equal to the size, so the last
  // pair is empty and, having no '=', is refused.
  while (start <= params.size() && !params.empty()) {
    auto amp = params.find('&', start);
    std::string pair = params.substr(start, amp - start);
    auto eq = pair.find('=');
    if (eq == std::string::npos) return unsupported();
    values[pair.substr(0, eq)] = pair.substr(eq + 1);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  for (const auto& [key, value] : values) {
    if (key == "type") {
      if (value != "square") return unsupported();
    } else if (key == "width") {
      if (!ParseSide(value, q.width)) return unsupported();
    } else if (key == "height") {
      if (!ParseSide(value, q.height)) return unsupported();
    } else if (key == "redirect") {
      if (value != "false" && value != "true") return unsupported();
      q.redirect = value == "true";
    } else {
      return unsupported();
    }
  }
  // Zero stands for a missing side as well as a given 0; both are refused.
  if (q.width == 0 || q.height == 0) return unsupported();
  return q;
}

}  // namespace

DesktopSocialSdk::DesktopSocialSdk(engine::MainThreadQueue& mainThread,
                                   std::shared_ptr<SocialIdentityService> provider)
    : m_mainThread(mainThread),
      m_provider(std::move(provider)),
      m_state(std::make_shared<State>()) {}

DesktopSocialSdk::~DesktopSocialSdk() {
  if (m_provider) m_provider->WaitIdle();
}

void DesktopSocialSdk::OnMain(std::function<void(State&)> fn) {
  std::weak_ptr<State> weak = m_state;
  DeliverInLaterFrame(m_mainThread, [weak, fn = std::move(fn)] {
    if (auto state = weak.lock()) fn(*state);
  });
}

std::function<void(SocialAnswer)> DesktopSocialSdk::Deliverer(SocialCallback callback) {
  // A bare pointer, still valid in a provider callback because the destructor waits for the
  // provider to go idle.
  engine::MainThreadQueue* queue = &m_mainThread;
  std::weak_ptr<State> weak = m_state;
  return [queue, weak, callback = std::move(callback)](SocialAnswer answer) {
    DeliverInLaterFrame(*queue, [weak, callback, answer = std::move(answer)] {
      // Checked when the main thread runs this, as the SDK may go between the worker's answer and
      // the frame that delivers it.
      if (!weak.expired() && callback) callback(answer);
    });
  };
}

void DesktopSocialSdk::Answer(SocialCallback callback, SocialAnswer answer) {
  OnMain([callback = std::move(callback), answer = std::move(answer)](State&) {
    if (callback) callback(answer);
  });
}

// The SDK counts as initialised only once the queued function runs, so a query made right after
// Init still gets kNotInitialised. The flag is set before `done`, which may therefore make
// requests at once.
void DesktopSocialSdk::Init(std::function<void()> onInitComplete) {
  OnMain([done = std::move(onInitComplete)](State& state) {
    state.initialized = true;
    if (done) done();
  });
}

void DesktopSocialSdk::ActivateApp() {
  if (!m_state->initialized) {
    engine::Log::Error("ActivateApp => the social SDK is not initialised");
    return;
  }
  engine::Log::Debug("ActivateApp => recorded");
}

// Parks the request; CompleteLogin or CancelLogin answers it later. A second login while one waits
// is refused and leaves the first untouched. Without a provider nothing is parked, so a token can
// exist only when m_provider does.
void DesktopSocialSdk::LogInWithReadPermissions(const std::vector<std::string>& permissions,
                                                SocialCallback callback) {
  if (!m_state->initialized)
    return Answer(std::move(callback), Failure(SocialAnswerKind::Login, kNotInitialised));
  if (m_state->waitingLogin || !m_provider) {
    return Answer(std::move(callback),
                  Failure(SocialAnswerKind::Login,
                          m_provider ? "A login is already waiting for the player."
                                     : "No identity provider is available."));
  }
  m_state->waitingLogin = std::make_shared<WaitingLogin>();
  m_state->waitingLogin->permissions = permissions;
  m_state->waitingLogin->callback = std::move(callback);
}

// Tries the parked login with the provider. A refusal leaves it parked with its message set and
// `checking` cleared, so the player can try again and the game's callback hears nothing; only
// success answers the callback.
void DesktopSocialSdk::CompleteLogin(const std::string& socialName, const std::string& password) {
  if (!m_state->waitingLogin) {
    engine::Log::Error("CompleteLogin => no login is waiting");
    return;
  }
  std::shared_ptr<WaitingLogin> login = m_state->waitingLogin;
  if (login->checking) return;  // one check at a time
  login->checking = true;
  login->message.clear();
  std::weak_ptr<State> weak = m_state;
  engine::MainThreadQueue* queue = &m_mainThread;
  // Capturing `login` lets the answer be matched by identity: if the player cancelled and a new
  // login was parked meanwhile, the pointers differ and the old answer is dropped.
  m_provider->SignIn(socialName, password, [weak, queue, login](SocialSignIn in) {
    DeliverInLaterFrame(*queue, [weak, login, in = std::move(in)] {
      auto state = weak.lock();
      // A login cancelled while it was checked has been answered already.
      if (!state || state->waitingLogin != login) return;
      login->checking = false;
      if (!in.error.empty()) {
        login->message = in.error;
        return;
      }
      // Unparked, and the token stored, before the callback runs, so the callback finds the new
      // token in place and may start another login.
      state->waitingLogin.reset();
      SocialAnswer answer;
      answer.kind = SocialAnswerKind::Login;
      nlohmann::json granted = nlohmann::json::array(), declined = nlohmann::json::array();
      std::vector<std::string> grantedList;
      // The request is split by kGrantable: {"email", "user_friends"} grants email and declines
      // user_friends, and the login succeeds either way.
      for (const auto& p : login->permissions) {
        bool ok = std::find(kGrantable.begin(), kGrantable.end(), p) != kGrantable.end();
        (ok ? granted : declined).push_back(p);
        if (ok) grantedList.push_back(p);
      }
      state->token = SocialAccessToken{in.accessToken, in.userId, in.expiresAt, grantedList};
      answer.result = {{"access_token", in.accessToken},
                       {"user_id", in.userId},
                       {"expiration_timestamp", std::to_string(in.expiresAt)},
                       {"granted_permissions", granted},
                       {"declined_permissions", declined}};
      if (login->callback) login->callback(answer);
    });
  });
}

// Moving the pointer out empties waitingLogin at once, so the dialog stops being wanted now while
// the cancelled answer comes in a later frame. A check still running then fails the comparison in
// CompleteLogin, and its token is not stored.
void DesktopSocialSdk::CancelLogin() {
  if (!m_state->waitingLogin) return;
  auto login = std::move(m_state->waitingLogin);
  SocialAnswer answer;
  answer.kind = SocialAnswerKind::Login;
  answer.cancelled = true;
  answer.result = {{"cancelled", true}};
  Answer(std::move(login->callback), std::move(answer));
}

bool DesktopSocialSdk::IsLoggedIn() const { return CurrentAccessToken().has_value(); }

std::optional<SocialAccessToken> DesktopSocialSdk::CurrentAccessToken() const {
  // An expired token stays in the state but is reported as none, and the expiry second already
  // counts as expired: expiresAt 1000 gives none when now is 1000.
  if (!m_state->token || m_state->token->expiresAt <= NowSeconds()) return std::nullopt;
  return m_state->token;
}

void DesktopSocialSdk::KnownAccounts(std::function<void(std::vector<std::string>)> callback) {
  if (!m_provider) {
    OnMain([callback](State&) { callback({}); });
    return;
  }
  engine::MainThreadQueue* queue = &m_mainThread;
  std::weak_ptr<State> weak = m_state;
  m_provider->AccountNames([queue, weak, callback](std::vector<std::string> names) {
    DeliverInLaterFrame(*queue, [weak, callback, names = std::move(names)] {
      if (!weak.expired()) callback(names);
    });
  });
}

// Checks for Init, a live token and a readable query run in that order, and the first to fail is
// the answer. m_provider needs no null check, since a token comes only from a login that had one.
void DesktopSocialSdk::GraphGet(const std::string& query, SocialCallback callback) {
  if (!m_state->initialized)
    return Answer(std::move(callback), Failure(SocialAnswerKind::Graph, kNotInitialised));
  auto token = CurrentAccessToken();
  if (!token) return Answer(std::move(callback), Failure(SocialAnswerKind::Graph, kNoToken));
  ParsedQuery q = Parse(query);
  if (!q.error.empty())
    return Answer(std::move(callback), Failure(SocialAnswerKind::Graph, q.error));

  auto deliver = Deliverer(std::move(callback));
  if (!q.picture) {
    m_provider->Profile(token->tokenString, q.id, [deliver](SocialProfileAnswer p) {
      if (!p.error.empty()) return deliver(Failure(SocialAnswerKind::Graph, p.error));
      SocialAnswer answer;
      answer.result = {{"id", p.userId}, {"name", p.name}};
      deliver(std::move(answer));
    });
    return;
  }
  // With redirect on, the default, the answer carries the decoded picture as a texture;
  // redirect=false asks the provider for no bytes and answers with the address and size as JSON.
  bool withBytes = q.redirect;
  m_provider->Picture(token->tokenString, q.id, q.width, q.height, withBytes,
                      [deliver, withBytes](SocialPictureAnswer p) {
                        if (!p.error.empty())
                          return deliver(Failure(SocialAnswerKind::Graph, p.error));
                        SocialAnswer answer;
                        if (!withBytes) {
                          answer.result = {{"data",
                                            {{"url", p.url},
                                             {"width", p.width},
                                             {"height", p.height},
                                             {"is_silhouette", false}}}};
                          return deliver(std::move(answer));
                        }
                        std::string why;
                        answer.texture = DecodePicture(p.png, &why);  // on the provider's worker
                        if (!answer.texture) return deliver(Failure(SocialAnswerKind::Graph, why));
                        deliver(std::move(answer));
                      });
}

void DesktopSocialSdk::ShareLink(const ShareLinkRequest& link, SocialCallback callback) {
  if (!m_state->initialized)
    return Answer(std::move(callback), Failure(SocialAnswerKind::Share, kNotInitialised));
  auto token = CurrentAccessToken();
  if (!token) return Answer(std::move(callback), Failure(SocialAnswerKind::Share, kNoToken));
  m_provider->Share(token->tokenString, link,
                    [deliver = Deliverer(std::move(callback))](SocialShareAnswer s) {
                      SocialAnswer answer = s.error.empty()
                                                ? SocialAnswer{}
                                                : Failure(SocialAnswerKind::Share, s.error);
                      answer.kind = SocialAnswerKind::Share;
                      if (s.error.empty()) answer.result = {{"postId", s.postId}};
                      deliver(std::move(answer));
                    });
}

// Drops the token here only: the provider is not told, and a parked login stays and can still set
// a new token.
void DesktopSocialSdk::LogOut() { m_state->token.reset(); }

}  // namespace ringshot::platform
