/*
 * Runs the engine's auth calls one after another on a single worker and mirrors the signed-in user
 * in memory, where the mutex lets other threads read it. Profile and link calls take the current
 * id when they run, ask the engine, refresh the memory copy and only then settle their result. The
 * engine keeps the signed-in id between launches, and the job the constructor posts reads it back
 * ahead of later calls.
 */
#include "services/embedded_auth_service.h"

namespace ringshot::services {

EmbeddedAuthService::EmbeddedAuthService(std::shared_ptr<ringshot::backend::AuthEngine> engine,
                                         engine::MainThreadQueue* mainThread)
    : m_engine(std::move(engine)), m_mainThread(mainThread) {
  // The user this installation signed in as last time, read on the worker like every call.
  m_worker.Post(0, [this] {
    auto id = m_engine->SignedIn();
    if (!id) return;
    auto user = m_engine->Find(*id);
    std::lock_guard lock(m_mutex);
    // A sign-out clears the user on the caller's thread, possibly while this lookup is still
    // running; the flag then keeps the old user from coming back.
    if (user.value && !m_touched) m_current = user.value;
  });
}

// Queued jobs use this object's members, so they must finish before the members are destroyed.
EmbeddedAuthService::~EmbeddedAuthService() { m_worker.WaitIdle(); }

std::optional<AuthUser> EmbeddedAuthService::CurrentUser() const {
  std::lock_guard lock(m_mutex);
  return m_current;
}

std::optional<std::string> EmbeddedAuthService::CurrentId() const {
  std::lock_guard lock(m_mutex);
  if (!m_current) return std::nullopt;
  return m_current->userId;
}

void EmbeddedAuthService::SetCurrent(std::optional<AuthUser> user) {
  std::lock_guard lock(m_mutex);
  m_touched = true;
  m_current = std::move(user);
}

PendingResult<AuthUser> EmbeddedAuthService::SignInAnonymously() {
  PendingResult<AuthUser> result(m_mainThread);
  m_worker.Post(0, [this, result] {
    auto made = m_engine->CreateAnonymous();
    if (!made.value) {
      result.Fault(made.error);
      return;
    }
    // The id is stored and the memory copy set before the result succeeds, so a continuation
    // already finds the new user in CurrentUser.
    m_engine->SetSignedIn(made.value->userId);
    SetCurrent(made.value);
    result.Succeed(*made.value);
  });
  return result;
}

PendingResult<void> EmbeddedAuthService::UpdateUserProfile(const UserProfile& profile) {
  PendingResult<void> result(m_mainThread);
  m_worker.Post(0, [this, result, profile] {
    // Read on the worker, not in the caller, so an update queued right behind a sign-in applies to
    // the user that sign-in made.
    auto id = CurrentId();
    if (!id) {
      result.Fault(kNobodySignedIn);
      return;
    }
    auto updated = m_engine->UpdateProfile(*id, profile);
    if (!updated.value) {
      result.Fault(updated.error);
      return;
    }
    {
      // Only if the same user is still signed in: a sign-out meanwhile wins.
      std::lock_guard lock(m_mutex);
      if (m_current && m_current->userId == *id) m_current = updated.value;
    }
    result.Succeed();
  });
  return result;
}

PendingResult<AuthUser> EmbeddedAuthService::LinkWithCredential(const AuthCredential& credential) {
  PendingResult<AuthUser> result(m_mainThread);
  m_worker.Post(0, [this, result, credential] {
    auto id = CurrentId();
    if (!id) {
      result.Fault(kNobodySignedIn);
      return;
    }
    auto linked = m_engine->Link(*id, credential);
    if (!linked.value) {
      result.Fault(linked.error);
      return;
    }
    {
      std::lock_guard lock(m_mutex);
      if (m_current && m_current->userId == *id) m_current = linked.value;
    }
    result.Succeed(*linked.value);
  });
  return result;
}

void EmbeddedAuthService::SignOut() {
  // The memory copy is empty as soon as this returns; the engine's record is cleared later, behind
  // the calls already queued.
  SetCurrent(std::nullopt);
  m_worker.Post(0, [this] { m_engine->SetSignedIn(std::nullopt); });
}

}  // namespace ringshot::services
