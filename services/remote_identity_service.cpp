#include "services/remote_identity_service.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "engine/log.h"
#include "platform/atomic_file.h"

namespace ringshot::services {

namespace {

std::string Str(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

int Int(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_number_integer() ? it->get<int>() : 0;
}

}  // namespace

RemoteIdentityService::RemoteIdentityService(std::shared_ptr<ServerSession> session,
                                             std::unique_ptr<platform::HttpClient> http,
                                             std::filesystem::path namesFile)
    : m_session(std::move(session)), m_namesFile(std::move(namesFile)), m_http(std::move(http)) {
  LoadNames();
}

RemoteIdentityService::~RemoteIdentityService() { m_http->WaitIdle(); }

std::optional<nlohmann::json> RemoteIdentityService::Answer(const platform::HttpResponse& response,
                                                            const std::string& operation, std::string* error) {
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
  if (!std::filesystem::exists(m_namesFile, missing)) return;
  std::ifstream in(m_namesFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::json j = nlohmann::json::parse(text.str(), nullptr, false);
  if (!j.is_object()) {
    engine::Log::Error("ringshot: " + m_namesFile.string() + " is not a list of account names; starting without");
    return;
  }
  auto names = j.find(m_session->BaseUrl());
  if (names == j.end() || !names->is_array()) return;
  for (const auto& n : *names)
    if (n.is_string() && m_names.size() < kMaxKeptNames) m_names.push_back(n.get<std::string>());
}

void RemoteIdentityService::Remember(const std::string& name) {
  if (name.empty()) return;
  std::lock_guard lock(m_mutex);
  auto same = std::find(m_names.begin(), m_names.end(), name);
  if (same != m_names.end() && same == m_names.begin()) return;  // already the latest
  if (same != m_names.end()) m_names.erase(same);
  m_names.insert(m_names.begin(), name);
  if (m_names.size() > kMaxKeptNames) m_names.resize(kMaxKeptNames);
  if (m_namesFile.empty()) return;
  // The names of other servers stay as they were.
  nlohmann::json all = nlohmann::json::object();
  std::ifstream in(m_namesFile, std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json kept = nlohmann::json::parse(text.str(), nullptr, false);
    if (kept.is_object()) all = std::move(kept);
  }
  all[m_session->BaseUrl()] = m_names;
  std::string error;
  if (!platform::WriteFileAtomically(m_namesFile, all.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                     0600, &error))
    engine::Log::Error("ringshot: cannot keep the account names in " + m_namesFile.string() + ": " + error);
}

void RemoteIdentityService::SignIn(const std::string& name, const std::string& password,
                                   std::function<void(platform::SocialSignIn)> done) {
  nlohmann::json body = {{"name", name}, {"password", password}};
  m_http->Send(m_session->Post("/v1/social/signIn", body), [this, done](platform::HttpResponse response) {
    platform::SocialSignIn in;
    auto answer = m_session->Interpret(response, "Social sign-in");
    if (auto* refused = std::get_if<BackendError>(&answer)) {
      in.error = refused->message;
      switch (refused->code) {
        case BackendErrorCode::InvalidParams: in.refusal = platform::SignInRefusal::BadInput; break;
        case BackendErrorCode::WrongPassword: in.refusal = platform::SignInRefusal::WrongPassword; break;
        case BackendErrorCode::TooManyAttempts: in.refusal = platform::SignInRefusal::TooManyAttempts; break;
        default: in.refusal = platform::SignInRefusal::Unavailable; break;
      }
    } else if (auto body = std::optional<nlohmann::json>(std::get<nlohmann::json>(std::move(answer)))) {
      in.userId = Str(*body, "userId");
      in.name = Str(*body, "name");
      in.accessToken = Str(*body, "accessToken");
      auto expires = body->find("expiresAt");
      if (expires != body->end() && expires->is_number_integer()) in.expiresAt = expires->get<std::int64_t>();
      if (in.userId.empty() || in.accessToken.empty()) {
        in.error = m_session->Unavailable("Social sign-in", "the server's answer has no account in it").message;
        in.refusal = platform::SignInRefusal::Unavailable;
      } else {
        Remember(in.name);
      }
    }
    if (done) done(std::move(in));
  });
}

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
  m_http->Send(m_session->Post("/v1/social/profile", {{"accessToken", accessToken}, {"userId", userId}}),
               [this, done](platform::HttpResponse response) {
                 platform::SocialProfileAnswer out;
                 if (auto body = Answer(response, "Social profile", &out.error)) {
                   out.userId = Str(*body, "userId");
                   out.name = Str(*body, "name");
                 }
                 if (done) done(std::move(out));
               });
}

void RemoteIdentityService::Picture(const std::string& accessToken, const std::string& userId, int width, int height,
                                    bool withBytes, std::function<void(platform::SocialPictureAnswer)> done) {
  nlohmann::json body = {{"accessToken", accessToken}, {"userId", userId}, {"width", width}, {"height", height}};
  m_http->Send(m_session->Post("/v1/social/picture", body), [this, done, withBytes](platform::HttpResponse response) {
    platform::SocialPictureAnswer out;
    auto body = Answer(response, "Social picture", &out.error);
    if (body) {
      out.url = Str(*body, "url");
      out.width = Int(*body, "width");
      out.height = Int(*body, "height");
      if (out.url.empty()) out.error = m_session->Unavailable("Social picture", "the server's answer has no address").message;
    }
    if (!body || !out.error.empty() || !withBytes) {
      if (done) done(std::move(out));
      return;
    }
    // The bytes are the picture the address serves; the download goes out from this worker.
    platform::HttpRequest get;
    get.url = out.url;
    m_http->Send(std::move(get), [done, out](platform::HttpResponse picture) mutable {
      if (!picture.Answered()) out.error = "Social picture: " + picture.error;
      else if (picture.status != 200) out.error = "Social picture: HTTP " + std::to_string(picture.status);
      else out.png = std::move(picture.body);
      if (done) done(std::move(out));
    });
  });
}

void RemoteIdentityService::Share(const std::string& accessToken, const platform::ShareLinkRequest& link,
                                  std::function<void(platform::SocialShareAnswer)> done) {
  nlohmann::json body = {{"accessToken", accessToken},
                         {"link",
                          {{"contentUrl", link.contentUrl},
                           {"contentTitle", link.contentTitle},
                           {"contentDescription", link.contentDescription},
                           {"pictureUrl", link.pictureUrl}}}};
  m_http->Send(m_session->Post("/v1/social/share", body), [this, done](platform::HttpResponse response) {
    platform::SocialShareAnswer out;
    if (auto answer = Answer(response, "Social share", &out.error)) out.postId = Str(*answer, "postId");
    if (done) done(std::move(out));
  });
}

}  // namespace ringshot::services
