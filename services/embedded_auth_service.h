#pragma once
// The auth service of the embedded services: the users live in an AuthEngine; this client
// keeps the current user, runs its calls on its own worker, in order, and finishes each pending
// result there (plain continuations run on that worker). The signed-in user is kept across
// launches, as an installation stays signed in.
#include <memory>
#include <mutex>
#include <optional>

#include "backend/auth_engine.h"
#include "backend/sqlite/sqlite_auth_engine.h"  // the default engine, for callers that make one
#include "backend/worker_pool.h"
#include "engine/main_thread_queue.h"
#include "services/auth_service.h"

namespace ringshot::services {

class EmbeddedAuthService : public AuthService {
 public:
  // `mainThread` serves ContinueWithOnMainThread; it may be null.
  EmbeddedAuthService(std::shared_ptr<ringshot::backend::AuthEngine> engine,
                      engine::MainThreadQueue* mainThread);
  ~EmbeddedAuthService() override;

  PendingResult<AuthUser> SignInAnonymously() override;
  std::optional<AuthUser> CurrentUser() const override;
  PendingResult<void> UpdateUserProfile(const UserProfile& profile) override;
  PendingResult<AuthUser> LinkWithCredential(const AuthCredential& credential) override;
  void SignOut() override;
  void WaitIdle() override { m_worker.WaitIdle(); }

 private:
  std::optional<std::string> CurrentId() const;
  void SetCurrent(std::optional<AuthUser> user);

  std::shared_ptr<ringshot::backend::AuthEngine> m_engine;
  engine::MainThreadQueue* m_mainThread;
  mutable std::mutex m_mutex;
  std::optional<AuthUser> m_current;
  bool m_touched = false;  // signed in or out here: the kept user is not restored over it
  WorkerPool m_worker{1};  // last: joined first
};

}  // namespace ringshot::services
