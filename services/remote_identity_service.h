#pragma once
// The local social identity provider of a game server (/v1/social/...), as the desktop social SDK
// sees it. The server lists no one's accounts, so AccountNames gives the names this installation
// signed in with on this server, kept in a file of the data directory. Answers come on the HTTP
// client's worker; the SDK moves them to the main thread.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/http_client.h"
#include "platform/social/social_identity_service.h"
#include "services/remote_server_session.h"

namespace ringshot::services {

class RemoteIdentityService : public platform::SocialIdentityService {
 public:
  static constexpr const char* kNamesFileName = "server-accounts.json";
  static constexpr std::size_t kMaxKeptNames = 16;

  // `namesFile` empty: the names are kept in memory only.
  RemoteIdentityService(std::shared_ptr<ServerSession> session,
                        std::unique_ptr<platform::HttpClient> http,
                        std::filesystem::path namesFile);
  ~RemoteIdentityService() override;

  void SignIn(const std::string& name, const std::string& password,
              std::function<void(platform::SocialSignIn)> done) override;
  void AccountNames(std::function<void(std::vector<std::string>)> done) override;
  void Profile(const std::string& accessToken, const std::string& userId,
               std::function<void(platform::SocialProfileAnswer)> done) override;
  void Picture(const std::string& accessToken, const std::string& userId, int width, int height,
               bool withBytes, std::function<void(platform::SocialPictureAnswer)> done) override;
  void Share(const std::string& accessToken, const platform::ShareLinkRequest& link,
             std::function<void(platform::SocialShareAnswer)> done) override;
  void WaitIdle() override { m_http->WaitIdle(); }

 private:
  // The answer's JSON object, or nothing with *error set.
  std::optional<nlohmann::json> Answer(const platform::HttpResponse& response,
                                       const std::string& operation, std::string* error);
  void Remember(const std::string& name);
  void LoadNames();

  std::shared_ptr<ServerSession> m_session;
  std::filesystem::path m_namesFile;
  std::mutex m_mutex;
  std::vector<std::string> m_names;              // most recent first
  std::unique_ptr<platform::HttpClient> m_http;  // last: its worker ends first
};

}  // namespace ringshot::services
