#pragma once
// The auth service of a game server (/v1/auth/...). The signed-in user and its auth token are
// kept in a file of the data directory (readable by the player alone), so the installation stays
// signed in across launches; a launch checks the kept token with the server in the background
// and forgets it if the server no longer knows it. Calls go out in order on the HTTP client's
// worker and finish their pending results there.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/main_thread_queue.h"
#include "platform/http/http_client.h"
#include "services/auth_service.h"
#include "services/remote_server_session.h"

namespace ringshot::services {

class RemoteAuthService : public AuthService {
 public:
  // `stateFile` empty: nothing is kept. `mainThread` serves ContinueWithOnMainThread; may be null.
  RemoteAuthService(std::shared_ptr<ServerSession> session,
                    std::unique_ptr<platform::HttpClient> http, engine::MainThreadQueue* mainThread,
                    std::filesystem::path stateFile);
  ~RemoteAuthService() override;

  PendingResult<AuthUser> SignInAnonymously() override;
  std::optional<AuthUser> CurrentUser() const override;
  PendingResult<void> UpdateUserProfile(const UserProfile& profile) override;
  PendingResult<AuthUser> LinkWithCredential(const AuthCredential& credential) override;
  void SignOut() override;
  void WaitIdle() override { m_http->WaitIdle(); }

  static constexpr const char* kStateFileName = "server-auth.json";

 private:
  struct Signed {
    AuthUser user;
    std::string token;
  };
  // The user a profile call answered with, for whoever is still signed in with `token`.
  std::optional<AuthUser> UserAnswer(const platform::HttpResponse& response,
                                     const std::string& operation, const std::string& token,
                                     std::string* error);
  std::optional<Signed> Current() const;
  void Adopt(std::optional<Signed> signedIn);  // under no lock; saves the file
  void Load();
  void Save();  // the state as it is now

  std::shared_ptr<ServerSession> m_session;
  engine::MainThreadQueue* m_mainThread;
  std::filesystem::path m_stateFile;
  mutable std::mutex m_mutex;
  std::optional<Signed> m_current;
  std::mutex m_fileMutex;
  std::unique_ptr<platform::HttpClient> m_http;  // last: its worker ends first
};

}  // namespace ringshot::services
