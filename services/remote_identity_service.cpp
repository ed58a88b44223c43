/*
 * Asks the game server to sign accounts in and to serve profiles, pictures and shared links, and
 * keeps a short list of the names that signed in. Each request is posted through m_http, and its
 * callback turns the response into an answer struct whose error text is set on failure. The
 * session supplies the base address and the reading of responses, but its ticket is not used here:
 * the calls after sign-in pass the account's own access token. The name list is loaded at
 * construction, changed by a completed sign-in, and guarded by m_mutex because callbacks and
 * callers may run on different threads.
 */
#include "services/remote_identity_service.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "backend/auth_wire.h"
#include "backend/paths.h"
#include "engine/log.h"
#include "platform/atomic_file.h"

namespace ringshot::services {

namespace auth_wire = ringshot::backend::auth_wire;
namespace paths = ringshot::backend::paths;

RemoteIdentityService::RemoteIdentityService(std::shared_ptr<ServerSession> session,
                                             std::unique_ptr<platform::HttpClient> http,
                                             std::filesystem::path namesFile)
    : m_session(std::move(session)), m_namesFile(std::move(namesFile)), m_http(std::move(http)) {
  // Needs m_session and m_namesFile to be set already. It takes no lock, which holds only because
  // no request has been sent yet and so no callback can touch m_names.
  LoadNames();
}

// Callbacks use `this`, the session and the name list, so they must have run before those members
// are destroyed.
RemoteIdentityService::~RemoteIdentityService() { m_http->WaitIdle(); }

std::optional<nlohmann::json> RemoteIdentityService::Answer(const platform::HttpResponse& response,
                                                            const std::string& operation,
                                                            std::string* error) {
  auto answer = m_session->Interpret(response, operation);
  if (auto* refused = std::get_if<BackendError>(&answer)) {
    *error = refused->message;
    return std::nullopt;
  }
  return std::get<nlohmann::json>(std::move(answer));
}

void RemoteIdentityService::LoadNames() {
  if (m_namesFile.empty()) return;
  std::error_code missing;
  // With the error_code form a failed check does not throw; it gives false and counts as having no
  // file.
  if (!std::filesystem::exists(m_namesFile, missing)) return;
  std::ifstream in(m_namesFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Parsing with exceptions off gives a discarded value for bad text, an empty file included, and
  // the is_object test below catches it.
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) {
    engine::Log::Error("ringshot: " + m_namesFile.string() +
                       " is not a list of account names; starting without");
    return;
  }
  auto names = j.find(m_session->BaseUrl());
  if (names == j.end() || !names->is_array()) return;
  // Entries that are not strings are skipped and do not use up one of the 16 places.
  for (const auto& n : *names)
    if (n.is_string() && m_names.size() < kMaxKeptNames) m_names.push_back(n.get<std::string>());
}

// Moves the name to the front, or adds it there. With [ann, bob, cy], remembering cy gives [cy,
// ann, bob]. The lock is held through the reading and writing of the file too, so two calls on
// this object cannot overwrite each other's update.
void RemoteIdentityService::Remember(const std::string& name) {
  if (name.empty()) return;
  std::lock_guard lock(m_mutex);
  auto same = std::find(m_names.begin(), m_names.end(), name);
  // Signing in again with the latest name changes nothing, so the file is not rewritten.
  if (same != m_names.end() && same == m_names.begin()) return;  // already the latest
  if (same != m_names.end()) m_names.erase(same);
  m_names.insert(m_names.begin(), name);
  // A new name added to a full list makes 17, and this drops the one at the end, the least recent.
  if (m_names.size() > kMaxKeptNames) m_names.resize(kMaxKeptNames);
  if (m_namesFile.empty()) return;
  // The names of other servers stay as they were.
  nlohmann::json all = nlohmann::json::object();
  // The file is read afresh because m_names holds only this server's names, and the write below
  // replaces the whole file. If it is absent or not a JSON object, the new file starts with this
  // server's list alone.
  std::ifstream in(m_namesFile, std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json kept = nlohmann::json::parse(text.str(), nullptr, false);
    if (kept.is_object()) all = std::move(kept);
  }
  all[m_session->BaseUrl()] = m_names;
  std::string error;
  // The replace handler keeps dump from throwing on a name that is not valid UTF-8. Mode 0600
  // limits the file to its owner. A failed write is only logged; the list in memory keeps the
  // change.
  if (!platform::WriteFileAtomically(m_namesFile,
                                     all.dump(-1, ' ', false,
                                              nlohmann::json::error_handler_t::replace),
                                     0600, &error))
    engine::Log::Error("ringshot: cannot keep the account names in " + m_namesFile.string() + ": " +
                       error);
}

void RemoteIdentityService::SignIn(const std::string& name, const std::string& password,
                                   std::function<void(platform::SocialSignIn)> done) {
  auto request = m_session->Post(paths::kSocialSignIn,
                                 auth_wire::Encode(auth_wire::SocialSignInRequest{name, password}));
  m_http->Send(std::move(request), [this, done](platform::HttpResponse response) {
    platform::SocialSignIn in;
    // Interpret is called directly here, since Answer passes on only the message and the error
    // code is needed to choose the refusal.
    auto answer = m_session->Interpret(response, "Social sign-in");
    if (auto* refused = std::get_if<BackendError>(&answer)) {
      in.error = refused->message;
      switch (refused->code) {
        case BackendErrorCode::InvalidParams: in.refusal = platform::SignInRefusal::BadInput; break;
        case BackendErrorCode::WrongPassword:
          in.refusal = platform::SignInRefusal::WrongPassword;
          break;
        case BackendErrorCode::TooManyAttempts:
          in.refusal = platform::SignInRefusal::TooManyAttempts;
          break;
        // Codes without a refusal of their own end here, among them the ServiceUnavailable that
        // Interpret gives for an unreachable server.
        default: in.refusal = platform::SignInRefusal::Unavailable; break;
      }
    } else {
      auto account = auth_wire::DecodeAccount(std::get<nlohmann::json>(answer));
      in.userId = std::move(account.userId);
      in.name = std::move(account.name);
      in.accessToken = std::move(account.accessToken);
      in.expiresAt = account.expiresAt;
      // A 2xx response is not enough: without both a user id and an access token the sign-in
      // counts as failed, and the name is not remembered.
      if (in.userId.empty() || in.accessToken.empty()) {
        in.error =
            m_session->Unavailable("Social sign-in", "the server's answer has no account in it")
                .message;
        in.refusal = platform::SignInRefusal::Unavailable;
      } else {
        Remember(in.name);
      }
    }
    if (done) done(std::move(in));
  });
}

// No request is made, so `done` runs on the caller's thread before this returns. It gets a copy
// and runs after the lock is released, so it may call back into this object.
void RemoteIdentityService::AccountNames(std::function<void(std::vector<std::string>)> done) {
  std::vector<std::string> names;
  {
    std::lock_guard lock(m_mutex);
    names = m_names;
  }
  if (done) done(std::move(names));
}

void RemoteIdentityService::Profile(const std::string& accessToken, const std::string& userId,
                                    std::function<void(platform::SocialProfileAnswer)> done) {
  m_http->Send(m_session->Post(paths::kSocialProfile,
                               auth_wire::Encode(
                                   auth_wire::SocialProfileRequest{accessToken, userId})),
               [this, done](platform::HttpResponse response) {
                 platform::SocialProfileAnswer out;
                 if (auto body = Answer(response, "Social profile", &out.error)) {
                   auto profile = auth_wire::DecodeSocialProfile(*body);
                   out.userId = std::move(profile.userId);
                   out.name = std::move(profile.name);
                 }
                 if (done) done(std::move(out));
               });
}

// Works in up to two steps: a POST brings the picture's address and size, then, if `withBytes` is
// set, a second request fetches the image itself. `done` is called once, at the end of whichever
// step is the last.
void RemoteIdentityService::Picture(const std::string& accessToken, const std::string& userId,
                                    int width, int height, bool withBytes,
                                    std::function<void(platform::SocialPictureAnswer)> done) {
  auto request =
      m_session->Post(paths::kSocialPicture,
                      auth_wire::Encode(
                          auth_wire::SocialPictureRequest{accessToken, userId, width, height}));
  m_http->Send(std::move(request), [this, done, withBytes](platform::HttpResponse response) {
    platform::SocialPictureAnswer out;
    auto body = Answer(response, "Social picture", &out.error);
    if (body) {
      auto picture = auth_wire::DecodePicture(*body);
      out.url = std::move(picture.url);
      out.width = picture.width;
      out.height = picture.height;
      if (out.url.empty())
        out.error =
            m_session->Unavailable("Social picture", "the server's answer has no address").message;
    }
    // Stops here if the request failed, if the address was empty, or if the caller wants only the
    // address and size.
    if (!body || !out.error.empty() || !withBytes) {
      if (done) done(std::move(out));
      return;
    }
    // The bytes are the picture the address serves; the download goes out from this worker.
    platform::HttpRequest get;
    // The address is used just as the server gave it, without the base URL in front.
    get.url = out.url;
    m_http->Send(std::move(get), [done, out](platform::HttpResponse picture) mutable {
      // Download errors are written straight into the answer and do not pass through the session,
      // so they leave its failing state alone. The address and size stay filled in beside the
      // error.
      if (!picture.Answered())
        out.error = "Social picture: " + picture.error;
      else if (picture.status != 200)
        out.error = "Social picture: HTTP " + std::to_string(picture.status);
      else
        out.png = std::move(picture.body);
      if (done) done(std::move(out));
    });
  });
}

void RemoteIdentityService::Share(const std::string& accessToken,
                                  const platform::ShareLinkRequest& link,
                                  std::function<void(platform::SocialShareAnswer)> done) {
  // The link's fields are matched by position, so this order must follow the declaration of the
  // struct being filled.
  const auth_wire::SocialShareRequest share{accessToken,
                                            {link.contentUrl, link.contentTitle,
                                             link.contentDescription, link.pictureUrl}};
  m_http->Send(m_session->Post(paths::kSocialShare, auth_wire::Encode(share)),
               [this, done](platform::HttpResponse response) {
                 platform::SocialShareAnswer out;
                 if (auto answer = Answer(response, "Social share", &out.error))
                   out.postId = auth_wire::DecodeShareAnswer(*answer);
                 if (done) done(std::move(out));
               });
}

}  // namespace ringshot::services
