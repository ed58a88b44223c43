/*
 * Signs a player in against a game server and keeps that user and token both in memory and in a
 * state file. Requests are posted through the HTTP client, and their callbacks interpret the
 * answer, update the signed-in state and then finish the pending result. The token ties an answer
 * to the sign-in it was sent for, so a late one cannot overwrite a newer user. One mutex guards
 * the state and another the file; Save takes the file's first and then the state's, so it must be
 * called with the state's mutex free.
 */
#include "services/remote_auth_service.h"

#include <fstream>
#include <sstream>

#include "backend/auth_wire.h"
#include "backend/paths.h"
#include "engine/log.h"
#include "platform/atomic_file.h"

namespace ringshot::services {

namespace {

namespace auth_wire = ringshot::backend::auth_wire;
namespace paths = ringshot::backend::paths;

}  // namespace

RemoteAuthService::RemoteAuthService(std::shared_ptr<ServerSession> session,
                                     std::unique_ptr<platform::HttpClient> http,
                                     engine::MainThreadQueue* mainThread,
                                     std::filesystem::path stateFile)
    : m_session(std::move(session)),
      m_mainThread(mainThread),
      m_stateFile(std::move(stateFile)),
      m_http(std::move(http)) {
  Load();
  auto kept = Current();
  if (!kept) return;
  // The kept token may have expired or the server's data been reset: ask once, in the background.
  const std::string token = kept->token;
  // The game can use the kept user straight away, while this request is still under way. The token
  // is copied into the callback so that the answer can be matched to the sign-in it was about.
  m_http->Send(m_session->Post(paths::kAuthCurrentUser, nlohmann::json::object(), token),
               [this, token](platform::HttpResponse response) {
                 auto answer = m_session->Interpret(response, "Check the signed-in user");
                 auto* refused = std::get_if<BackendError>(&answer);
                 if (!refused) {
                   auto user = auth_wire::DecodeUserAnswer(std::get<nlohmann::json>(answer));
                   std::lock_guard lock(m_mutex);
                   // An answer without a readable user leaves the kept one as it is, and so does a
                   // sign-in or sign-out that changed the token meanwhile.
                   if (user && m_current && m_current->token == token) m_current->user = *user;
                   return;
                 }
                 if (refused->code != BackendErrorCode::NotAuthenticated &&
                     refused->code != BackendErrorCode::AccountNotFound)
                   return;  // not reachable now: the user stays signed in
                 {
                   // This scope has to end before Save, which locks m_mutex again through Current;
                   // a std::mutex is not recursive, so holding it would deadlock.
                   std::lock_guard lock(m_mutex);
                   if (!m_current || m_current->token != token) return;
                   m_current.reset();
                 }
                 engine::Log::Error(
                     "ringshot: the server no longer knows the signed-in user; signed out");
                 Save();
               });
}

// The callbacks hold a plain `this`, so outstanding requests are waited for while the members they
// use still exist.
RemoteAuthService::~RemoteAuthService() { m_http->WaitIdle(); }

// Returns a copy, so callers can build a request or write the file without holding the lock.
std::optional<RemoteAuthService::Signed> RemoteAuthService::Current() const {
  std::lock_guard lock(m_mutex);
  return m_current;
}

std::optional<AuthUser> RemoteAuthService::CurrentUser() const {
  std::lock_guard lock(m_mutex);
  if (!m_current) return std::nullopt;
  return m_current->user;
}

// Replaces the whole state; nullopt signs out, which makes Save remove the file.
void RemoteAuthService::Adopt(std::optional<Signed> signedIn) {
  {
    std::lock_guard lock(m_mutex);
    m_current = std::move(signedIn);
  }
  Save();
}

// Every early return leaves m_current empty, so a missing, unreadable or foreign file just means
// starting signed out.
void RemoteAuthService::Load() {
  if (m_stateFile.empty()) return;
  std::error_code missing;
  if (!std::filesystem::exists(m_stateFile, missing)) return;
  std::ifstream in(m_stateFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions turned off, malformed text gives a discarded value instead of a throw. That
  // value is not an object, so it ends in the error branch below.
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  std::optional<AuthUser> user;
  if (j.is_object()) user = auth_wire::DecodeUserAnswer(j);
  auto token = j.is_object() ? j.find("authToken") : j.end();
  if (!user || token == j.end() || !token->is_string() || token->get<std::string>().empty()) {
    engine::Log::Error("ringshot: " + m_stateFile.string() +
                       " is not a signed-in user; starting signed out");
    return;
  }
  // The address must match exactly as text. On a mismatch the file is left alone, so starting
  // again with its own server still finds the user, unless a Save has replaced or removed it by
  // then.
  auto server = j.find("server");
  // A user of another server means nothing to this one.
  if (server == j.end() || !server->is_string() ||
      server->get<std::string>() != m_session->BaseUrl())
    return;
  std::lock_guard lock(m_mutex);
  m_current = Signed{*user, token->get<std::string>()};
}

void RemoteAuthService::Save() {
  if (m_stateFile.empty()) return;
  // Held over both reading the state and writing it. If the state were read before this lock, a
  // slow save could put an older user back over a newer one, or bring back a file that a sign-out
  // had just removed.
  std::lock_guard lock(m_fileMutex);
  // The latest state wins, whichever call saves last.
  std::optional<Signed> now = Current();
  std::string error;
  bool ok = true;
  if (now) {
    nlohmann::json j = {{"server", m_session->BaseUrl()},
                        {"user", auth_wire::EncodeUser(now->user)},
                        {"authToken", now->token}};
    // The replace handler turns invalid UTF-8, for example in a name, into a replacement
    // character; the default handler would throw here. Mode 0600 lets only the file's owner read
    // the token.
    ok = platform::WriteFileAtomically(m_stateFile,
                                       j.dump(-1, ' ', false,
                                              nlohmann::json::error_handler_t::replace),
                                       0600, &error);
  } else {
    std::error_code ec;
    // Removing a file that does not exist sets no error, so signing out twice logs nothing.
    std::filesystem::remove(m_stateFile, ec);
    if (ec) ok = false, error = ec.message();
  }
  if (!ok)
    engine::Log::Error("ringshot: cannot keep the signed-in user in " + m_stateFile.string() +
                       ": " + error);
}

// Shared by the profile and link callbacks. Returns nothing and fills `error` when the server
// refuses or its answer holds no user; otherwise stores the user and returns it.
std::optional<AuthUser> RemoteAuthService::UserAnswer(const platform::HttpResponse& response,
                                                      const std::string& operation,
                                                      const std::string& token,
                                                      std::string* error) {
  auto answer = m_session->Interpret(response, operation);
  if (auto* refused = std::get_if<BackendError>(&answer)) {
    *error = refused->message;
    return std::nullopt;
  }
  std::optional<AuthUser> user = auth_wire::DecodeUserAnswer(std::get<nlohmann::json>(answer));
  if (!user) {
    *error = m_session->Unavailable(operation, "the server's answer has no user in it").message;
    return std::nullopt;
  }
  {
    // Only if the same sign-in still holds: a sign-out or another sign-in meanwhile wins.
    std::lock_guard lock(m_mutex);
    // The server did accept the change, so the caller still gets its user and succeeds; only the
    // stored state and the file are left untouched.
    if (!m_current || m_current->token != token) return user;
    m_current->user = *user;
  }
  Save();
  return user;
}

PendingResult<AuthUser> RemoteAuthService::SignInAnonymously() {
  PendingResult<AuthUser> result(m_mainThread);
  m_http->Send(m_session->Post(paths::kAuthSignInAnonymously, nlohmann::json::object()),
               [this, result](platform::HttpResponse response) {
                 auto answer = m_session->Interpret(response, "Sign in anonymously");
                 if (auto* refused = std::get_if<BackendError>(&answer)) {
                   result.Fault(refused->message);
                   return;
                 }
                 auto in = auth_wire::DecodeSignInAnswer(std::get<nlohmann::json>(answer));
                 if (!in) {
                   result.Fault(m_session
                                    ->Unavailable("Sign in anonymously",
                                                  "the server's answer has no user and token")
                                    .message);
                   return;
                 }
                 // The state is stored before the result finishes, because Succeed runs waiting
                 // continuations at once on this thread and they may ask for CurrentUser.
                 Adopt(Signed{in->user, in->authToken});
                 result.Succeed(in->user);
               });
  return result;
}

PendingResult<void> RemoteAuthService::UpdateUserProfile(const UserProfile& profile) {
  PendingResult<void> result(m_mainThread);
  auto current = Current();
  if (!current) {
    // The result is finished before the caller sees it, so a ContinueWith added afterwards runs
    // immediately on the caller's thread. No request is sent.
    result.Fault(kNobodySignedIn);
    return result;
  }
  m_http->Send(m_session->Post(paths::kAuthUpdateProfile, auth_wire::EncodeProfile(profile),
                               current->token),
               [this, result, token = current->token](platform::HttpResponse response) {
                 std::string error;
                 if (UserAnswer(response, "Update the user's profile", token, &error))
                   result.Succeed();
                 else
                   result.Fault(error);
               });
  return result;
}

PendingResult<AuthUser> RemoteAuthService::LinkWithCredential(const AuthCredential& credential) {
  PendingResult<AuthUser> result(m_mainThread);
  auto current = Current();
  if (!current) {
    result.Fault(kNobodySignedIn);
    return result;
  }
  m_http->Send(m_session->Post(paths::kAuthLink, auth_wire::EncodeCredential(credential),
                               current->token),
               [this, result, token = current->token](platform::HttpResponse response) {
                 std::string error;
                 // Linking keeps the token and replaces only the user, so the sign-in carries on
                 // under the same token.
                 if (auto user = UserAnswer(response, "Link a credential", token, &error))
                   result.Succeed(*user);
                 else
                   result.Fault(error);
               });
  return result;
}

// Purely local: the server is not told. Profile and link answers still on their way no longer find
// their token and leave the state signed out.
void RemoteAuthService::SignOut() { Adopt(std::nullopt); }

}  // namespace ringshot::services
