/*
 * Plays the part of a sign-in service without any network: each operation logs itself in `calls`,
 * takes the next planned outcome from its own queue and lets Settle fault, cancel, hold or
 * complete the result. The signed-in user lives in m_current, under m_mutex. Held completions wait
 * in m_held until ReleaseHeld runs them.
 */
#include "services/scripted_auth_service.h"

namespace ringshot::services {

// Outcomes are used up in the order they were planned; once the queue is empty, a default Outcome
// decides.
ScriptedAuthService::Outcome ScriptedAuthService::Next(std::deque<Outcome>& planned) {
  if (planned.empty()) return {};
  Outcome o = planned.front();
  planned.pop_front();
  return o;
}

std::optional<AuthUser> ScriptedAuthService::CurrentUser() const {
  std::lock_guard lock(m_mutex);
  return m_current;
}

void ScriptedAuthService::SetCurrentUser(std::optional<AuthUser> user) {
  std::lock_guard lock(m_mutex);
  m_current = std::move(user);
}

void ScriptedAuthService::SignOut() {
  calls.push_back("SignOut");
  SetCurrentUser(std::nullopt);
}

namespace {
// Runs `succeed` now, or when released, unless the outcome says otherwise.
template <class Result>
void Settle(const ScriptedAuthService::Outcome& o, const Result& result,
            std::function<void()> succeed, std::vector<std::function<void()>>& held) {
  using Kind = ScriptedAuthService::Outcome::Kind;
  switch (o.kind) {
    case Kind::Fault: result.Fault(o.error); return;
    case Kind::Cancel: result.Cancel(); return;
    // Nothing is finished yet: the result stays pending and the user is unchanged until
    // ReleaseHeld.
    case Kind::Hold: held.push_back(std::move(succeed)); return;
    case Kind::Succeed: succeed(); return;
  }
}
}  // namespace

PendingResult<AuthUser> ScriptedAuthService::SignInAnonymously() {
  calls.push_back("SignInAnonymously");
  PendingResult<AuthUser> result(m_mainThread);
  // The number goes up on each call, even one planned to fault, so the ids of successful sign-ins
  // can skip numbers.
  std::string id = "scripted-user-" + std::to_string(++m_made);
  Settle(
      Next(signIns), result,
      [this, result, id] {
        AuthUser user;
        user.userId = id;
        SetCurrentUser(user);
        result.Succeed(user);
      },
      m_held);
  return result;
}

PendingResult<void> ScriptedAuthService::UpdateUserProfile(const UserProfile& profile) {
  // A field that is not set is logged as empty text, the same as one set to "".
  calls.push_back("UpdateUserProfile(" + profile.displayName.value_or("") + ", " +
                  profile.photoUrl.value_or("") + ")");
  PendingResult<void> result(m_mainThread);
  Settle(
      Next(updates), result,
      [this, result, profile] {
        {
          std::lock_guard lock(m_mutex);
          // Tested when the completion runs, not when the call is made, so a held update faults if
          // SignOut came in between.
          if (!m_current) {
            result.Fault("No user is signed in.");
            return;
          }
          // Fields that are not set leave the user's present values alone.
          if (profile.displayName) m_current->displayName = *profile.displayName;
          if (profile.photoUrl) m_current->photoUrl = *profile.photoUrl;
        }
        result.Succeed();
      },
      m_held);
  return result;
}

PendingResult<AuthUser> ScriptedAuthService::LinkWithCredential(const AuthCredential& credential) {
  calls.push_back("LinkWithCredential(" + credential.provider + ")");
  PendingResult<AuthUser> result(m_mainThread);
  Settle(
      Next(links), result,
      [this, result, credential] {
        AuthUser user;
        {
          std::lock_guard lock(m_mutex);
          if (!m_current) {
            result.Fault("No user is signed in.");
            return;
          }
          m_current->providers.push_back(credential.provider);
          m_current->isAnonymous = false;
          // Copied under the lock, so the result carries the user as this link left it.
          user = *m_current;
        }
        result.Succeed(user);
      },
      m_held);
  return result;
}

void ScriptedAuthService::ReleaseHeld() {
  // The list is moved out first because finishing a result may lead to new calls. One that is held
  // then goes into the emptied m_held and waits for the next release, instead of growing the
  // vector this loop walks.
  auto held = std::move(m_held);
  m_held.clear();
  for (auto& finish : held) finish();
}

}  // namespace ringshot::services
