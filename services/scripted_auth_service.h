#pragma once
// The test form of the auth service: each call takes the next outcome the test planned for its
// kind (succeed, fault, cancel, or hold until the test releases it), records what was asked,
// and finishes on the caller's thread, so continuations run where the test can see them.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "services/auth_service.h"

namespace ringshot::services {

class ScriptedAuthService : public AuthService {
 public:
  struct Outcome {
    enum class Kind { Succeed, Fault, Cancel, Hold } kind = Kind::Succeed;
    std::string error;
  };
  static Outcome Fault(std::string error) { return {Outcome::Kind::Fault, std::move(error)}; }
  static Outcome Cancel() { return {Outcome::Kind::Cancel, {}}; }
  static Outcome Hold() { return {Outcome::Kind::Hold, {}}; }

  explicit ScriptedAuthService(engine::MainThreadQueue* mainThread = nullptr)
      : m_mainThread(mainThread) {}

  // Planned outcomes per kind of call; none planned means success.
  std::deque<Outcome> signIns, updates, links;
  // Every call, in order: "SignInAnonymously", "UpdateUserProfile(name, url)",
  // "LinkWithCredential(provider)", "SignOut".
  std::vector<std::string> calls;

  PendingResult<AuthUser> SignInAnonymously() override;
  std::optional<AuthUser> CurrentUser() const override;
  PendingResult<void> UpdateUserProfile(const UserProfile& profile) override;
  PendingResult<AuthUser> LinkWithCredential(const AuthCredential& credential) override;
  void SignOut() override;
  void WaitIdle() override {}

  // Finishes every held call as if it had succeeded, in the order they were made.
  void ReleaseHeld();
  void SetCurrentUser(std::optional<AuthUser> user);

 private:
  Outcome Next(std::deque<Outcome>& planned);

  engine::MainThreadQueue* m_mainThread;
  mutable std::mutex m_mutex;
  std::optional<AuthUser> m_current;
  int m_made = 0;
  std::vector<std::function<void()>> m_held;
};

}  // namespace ringshot::services
