#pragma once
// The game backend's rules, written once over the store seam (backend/backend_store.h): sign-in
// (creating a guest account when asked), device and Facebook links, display names and avatar
// URLs; statistic updates by group commit (backend/group_commit.h); leaderboard pages through the
// one page cache (backend/page_cache.h), friends' boards and a player's rank; the operator's
// listing and bulk import. Every check, every error text and every tie rule is here; the store
// forms (backend/sqlite/, server/pg/) only store.
//
// Sessions: every sign-in opens a session and hands back its ticket; every later call names its
// ticket and acts for that session's player alone. They live in this process's memory
// (BackendSessions, given to the constructor) or in the store (BackendStore::Sessions()).
//
// Ranking: each statistic has a sort order (configured; "Trophies" descending, "FastShot"
// ascending); equal values rank by who reached them first. Only configured statistics are kept.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend_config.h"
#include "backend/backend_engine.h"
#include "backend/backend_store.h"
#include "backend/group_commit.h"
#include "backend/page_cache.h"
#include "backend/social_token_verifier.h"

namespace ringshot::backend {

class CoreBackendEngine : public services::BackendEngine {
 public:
  struct Setup {
    std::unique_ptr<BackendStoreOpener> opener;
    services::BackendConfig config;
    std::shared_ptr<services::SocialTokenVerifier> verifier;
    std::shared_ptr<services::SocialGraph> graph;
    // Fresh player ids (and the in-memory sessions' tickets).
    RandomHex random;
    // The sessions, when this process keeps them; null when the store does.
    std::unique_ptr<SessionStore> sessions;
  };
  explicit CoreBackendEngine(Setup setup);
  ~CoreBackendEngine() override;

  bool Ok() override;
  std::string OpenError() override;

#define RINGSHOT_OVERRIDE_CALL(Return, Name, Parameters) Return Name Parameters override;
  RINGSHOT_BACKEND_CALLS(RINGSHOT_OVERRIDE_CALL)
#undef RINGSHOT_OVERRIDE_CALL
  void SubmitPlayerStatistics(const std::string& ticket,
                              std::vector<services::StatisticUpdate> updates,
                              services::StatisticsDone done) override;
  std::optional<std::string> SessionPlayer(const std::string& ticket) override;
  std::size_t LiveSessions() const override;
  std::int64_t BoardsVersion() override;

  std::vector<services::PlayerSummary> ListPlayers() override;
  services::BackendOutcome<services::LeaderboardResult> Leaderboard(
      const services::LeaderboardRequest& request) override;
  services::BackendOutcome<services::PlayerRankResult> PlayerRank(
      const std::string& statistic, const std::string& playerId) override;
  services::BackendOutcome<services::EmptyResult> ImportPlayers(
      const std::vector<services::ImportedPlayer>& players) override;

 private:
  struct Parts;
  Parts* Open();
  std::unique_ptr<Parts> TryOpen(std::string& error);
  template <class T>
  std::optional<services::BackendOutcome<T>> Refuse(Parts*& parts, bool write);
  template <class T>
  std::optional<services::BackendOutcome<T>> Session(const std::string& ticket, Parts*& parts,
                                                     bool write, std::string& me);
  SessionStore* Sessions(Parts* parts) const;
  std::optional<services::BackendError> CheckTitle(const std::string& titleId) const;
  services::BackendOutcome<services::SignIn> WithSession(
      Parts& parts, services::BackendOutcome<services::LoginResult> login);
  services::BackendError Failure(Parts& parts, const std::exception& error) const;

  // Accounts (backend/core_accounts.cpp).
  services::BackendOutcome<services::LoginResult> Login(Parts& p, LoginProvider provider,
                                                        const std::string& externalId,
                                                        bool createAccount,
                                                        const services::InfoRequest& info);
  std::optional<services::SocialIdentity> Verify(const std::string& accessToken) const;
  // Sets one field of the player's row; boards show it, so the change counter moves too.
  services::BackendOutcome<services::EmptyResult> UpdatePlayer(Parts& p,
                                                               StoreTransaction::PlayerField field,
                                                               const std::string& me,
                                                               const std::string& value);

  // Boards (backend/core_boards.cpp).
  services::BackendOutcome<services::LeaderboardResult> Page(
      Parts& p, const services::LeaderboardRequest& request,
      const std::vector<std::string>* onlyPlayers);
  // A page read from the store: the one place a page that is not cached is made.
  services::BackendOutcome<services::LeaderboardResult> Query(
      Parts& p, const services::LeaderboardRequest& request,
      const std::vector<std::string>* onlyPlayers);
  std::vector<std::string> FriendPlayerIds(Parts& p, const std::string& playerId,
                                           std::vector<services::FriendInfo>* friends);
  services::BackendOutcome<services::PlayerRankResult> Rank(Parts& p, const std::string& statistic,
                                                            const std::string& playerId);

  std::unique_ptr<BackendStoreOpener> m_opener;
  services::BackendConfig m_config;
  std::shared_ptr<services::SocialTokenVerifier> m_verifier;
  std::shared_ptr<services::SocialGraph> m_graph;
  RandomHex m_random;
  std::unique_ptr<SessionStore> m_sessions;  // null when the store keeps them

  std::mutex m_openMutex;
  std::string m_openError;
  std::unique_ptr<Parts> m_owned;
  std::atomic<Parts*> m_parts{nullptr};  // set once, when the store has opened
};

}  // namespace ringshot::backend
