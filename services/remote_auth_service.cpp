#include "services/remote_auth_service.h"

#include <fstream>
#include <sstream>

#include "engine/log.h"
#include "platform/atomic_file.h"

namespace ringshot::services {

namespace {

constexpr const char* kNobody = "No user is signed in.";

std::optional<AuthUser> DecodeUser(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  AuthUser u;
  auto str = [&](const char* key, std::string& out) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!str("userId", u.userId) || u.userId.empty() || !str("displayName", u.displayName) ||
      !str("photoUrl", u.photoUrl))
    return std::nullopt;
  if (auto it = j.find("isAnonymous"); it != j.end()) {
    if (!it->is_boolean()) return std::nullopt;
    u.isAnonymous = it->get<bool>();
  }
  if (auto it = j.find("providers"); it != j.end()) {
    if (!it->is_array()) return std::nullopt;
    for (const auto& p : *it) {
      if (!p.is_string()) return std::nullopt;
      u.providers.push_back(p.get<std::string>());
    }
  }
  return u;
}

nlohmann::json EncodeUser(const AuthUser& u) {
  return {{"userId", u.userId}, {"displayName", u.displayName}, {"photoUrl", u.photoUrl},
          {"isAnonymous", u.isAnonymous}, {"providers", u.providers}};
}

}  // namespace

RemoteAuthService::RemoteAuthService(std::shared_ptr<ServerSession> session,
                                     std::unique_ptr<platform::HttpClient> http,
                                     engine::MainThreadQueue* mainThread, std::filesystem::path stateFile)
    : m_session(std::move(session)),
      m_mainThread(mainThread),
      m_stateFile(std::move(stateFile)),
      m_http(std::move(http)) {
  Load();
  auto kept = Current();
  if (!kept) return;
  // The kept token may have expired or the server's data been reset: ask once, in the background.
  const std::string token = kept->token;
  m_http->Send(m_session->Post("/v1/auth/currentUser", nlohmann::json::object(), token),
               [this, token](platform::HttpResponse response) {
                 auto answer = m_session->Interpret(response, "Check the signed-in user");
                 auto* refused = std::get_if<BackendError>(&answer);
                 if (!refused) {
                   auto user = DecodeUser(std::get<nlohmann::json>(answer).value("user", nlohmann::json()));
                   std::lock_guard lock(m_mutex);
                   if (user && m_current && m_current->token == token) m_current->user = *user;
                   return;
                 }
                 if (refused->code != BackendErrorCode::NotAuthenticated &&
                     refused->code != BackendErrorCode::AccountNotFound)
                   return;  // not reachable now: the user stays signed in
                 {
                   std::lock_guard lock(m_mutex);
                   if (!m_current || m_current->token != token) return;
                   m_current.reset();
                 }
                 engine::Log::Error("ringshot: the server no longer knows the signed-in user; signed out");
                 Save();
               });
}

RemoteAuthService::~RemoteAuthService() { m_http->WaitIdle(); }

std::optional<RemoteAuthService::Signed> RemoteAuthService::Current() const {
  std::lock_guard lock(m_mutex);
  return m_current;
}

std::optional<AuthUser> RemoteAuthService::CurrentUser() const {
  std::lock_guard lock(m_mutex);
  if (!m_current) return std::nullopt;
  return m_current->user;
}

void RemoteAuthService::Adopt(std::optional<Signed> signedIn) {
  {
    std::lock_guard lock(m_mutex);
    m_current = std::move(signedIn);
  }
  Save();
}

void RemoteAuthService::Load() {
  if (m_stateFile.empty()) return;
  std::error_code missing;
  if (!std::filesystem::exists(m_stateFile, missing)) return;
  std::ifstream in(m_stateFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  std::optional<AuthUser> user;
  if (j.is_object() && j.contains("user")) user = DecodeUser(j["user"]);
  auto token = j.is_object() ? j.find("authToken") : j.end();
  if (!user || token == j.end() || !token->is_string() || token->get<std::string>().empty()) {
    engine::Log::Error("ringshot: " + m_stateFile.string() + " is not a signed-in user; starting signed out");
    return;
  }
  auto server = j.find("server");
  // A user of another server means nothing to this one.
  if (server == j.end() || !server->is_string() || server->get<std::string>() != m_session->BaseUrl()) return;
  std::lock_guard lock(m_mutex);
  m_current = Signed{*user, token->get<std::string>()};
}

void RemoteAuthService::Save() {
  if (m_stateFile.empty()) return;
  std::lock_guard lock(m_fileMutex);
  // The latest state wins, whichever call saves last.
  std::optional<Signed> now = Current();
  std::string error;
  bool ok = true;
  if (now) {
    nlohmann::json j = {{"server", m_session->BaseUrl()}, {"user", EncodeUser(now->user)}, {"authToken", now->token}};
    ok = platform::WriteFileAtomically(m_stateFile, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                       0600, &error);
  } else {
    std::error_code ec;
    std::filesystem::remove(m_stateFile, ec);
    if (ec) ok = false, error = ec.message();
  }
  if (!ok) engine::Log::Error("ringshot: cannot keep the signed-in user in " + m_stateFile.string() + ": " + error);
}

std::optional<AuthUser> RemoteAuthService::UserAnswer(const platform::HttpResponse& response,
                                                      const std::string& operation, const std::string& token,
                                                      std::string* error) {
  auto answer = m_session->Interpret(response, operation);
  if (auto* refused = std::get_if<BackendError>(&answer)) {
    *error = refused->message;
    return std::nullopt;
  }
  const auto& body = std::get<nlohmann::json>(answer);
  std::optional<AuthUser> user = body.contains("user") ? DecodeUser(body["user"]) : std::nullopt;
  if (!user) {
    *error = m_session->Unavailable(operation, "the server's answer has no user in it").message;
    return std::nullopt;
  }
  {
    // Only if the same sign-in still holds: a sign-out or another sign-in meanwhile wins.
    std::lock_guard lock(m_mutex);
    if (!m_current || m_current->token != token) return user;
    m_current->user = *user;
  }
  Save();
  return user;
}

PendingResult<AuthUser> RemoteAuthService::SignInAnonymously() {
  PendingResult<AuthUser> result(m_mainThread);
  m_http->Send(m_session->Post("/v1/auth/signInAnonymously", nlohmann::json::object()),
               [this, result](platform::HttpResponse response) {
                 auto answer = m_session->Interpret(response, "Sign in anonymously");
                 if (auto* refused = std::get_if<BackendError>(&answer)) {
                   result.Fault(refused->message);
                   return;
                 }
                 const auto& body = std::get<nlohmann::json>(answer);
                 std::optional<AuthUser> user = body.contains("user") ? DecodeUser(body["user"]) : std::nullopt;
                 auto token = body.find("authToken");
                 if (!user || token == body.end() || !token->is_string() || token->get<std::string>().empty()) {
                   result.Fault(m_session->Unavailable("Sign in anonymously", "the server's answer has no user and token").message);
                   return;
                 }
                 Adopt(Signed{*user, token->get<std::string>()});
                 result.Succeed(*user);
               });
  return result;
}

PendingResult<void> RemoteAuthService::UpdateUserProfile(const UserProfile& profile) {
  PendingResult<void> result(m_mainThread);
  auto current = Current();
  if (!current) {
    result.Fault(kNobody);
    return result;
  }
  nlohmann::json body = nlohmann::json::object();
  if (profile.displayName) body["displayName"] = *profile.displayName;
  if (profile.photoUrl) body["photoUrl"] = *profile.photoUrl;
  m_http->Send(m_session->Post("/v1/auth/updateProfile", body, current->token),
               [this, result, token = current->token](platform::HttpResponse response) {
                 std::string error;
                 if (UserAnswer(response, "Update the user's profile", token, &error)) result.Succeed();
                 else result.Fault(error);
               });
  return result;
}

PendingResult<AuthUser> RemoteAuthService::LinkWithCredential(const AuthCredential& credential) {
  PendingResult<AuthUser> result(m_mainThread);
  auto current = Current();
  if (!current) {
    result.Fault(kNobody);
    return result;
  }
  nlohmann::json body = {{"provider", credential.provider}, {"accessToken", credential.accessToken}};
  m_http->Send(m_session->Post("/v1/auth/link", body, current->token),
               [this, result, token = current->token](platform::HttpResponse response) {
                 std::string error;
                 if (auto user = UserAnswer(response, "Link a credential", token, &error)) result.Succeed(*user);
                 else result.Fault(error);
               });
  return result;
}

void RemoteAuthService::SignOut() { Adopt(std::nullopt); }

}  // namespace ringshot::services
