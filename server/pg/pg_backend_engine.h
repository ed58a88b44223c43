/*
 * Declares an engine that serves players by session ticket and also offers a few calls that take
 * no ticket. The state that exists once the database is open sits behind a pointer to Parts, so a
 * call first obtains it from Open and can be refused there. Refuse and Session are the shared
 * gates for this: they either hand back a finished failure or fill in the parts, and for Session
 * also the player. The helpers below them take the opened Parts by reference and so can be used
 * after a gate has let the call through.
 */
#pragma once
// The game backend on PostgreSQL: the same rules and results as the SQLite form, for server
// instances that share one world. Sessions live in the database (ticket digests only), so every
// instance accepts every other's tickets; statistic updates go through group commit; ranks come
// from in-memory order-statistic indexes kept current across instances by the change feed.
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "services/backend_config.h"
#include "services/backend_engine.h"
#include "services/backend_store.h"
#include "backend/social_token_verifier.h"

namespace ringshot::server::pg {

class PgBackendEngine : public services::BackendEngine {
 public:
  // `url`: a postgresql:// URL. The tables are made on first use.
  PgBackendEngine(std::string url, services::BackendConfig config = {},
                  std::shared_ptr<services::SocialTokenVerifier> verifier = nullptr,
                  std::shared_ptr<services::SocialGraph> graph = nullptr);
  // Has to be defined where Parts is complete: destroying m_owned deletes a Parts, and this header
  // only forward declares it.
  ~PgBackendEngine() override;

  // False (with the reason in OpenError) while the database cannot be reached; the next call tries
  // again.
  bool Ok() override;
  // Refuse puts this text into its ServiceUnavailable answer when Open gives null.
  std::string OpenError() override;

  // The two sign-ins take no ticket. WithSession is the step that turns a LoginResult into the
  // SignIn returned here.
  services::BackendOutcome<services::SignIn> LoginWithDevice(
      const services::DeviceLoginRequest& request) override;
  services::BackendOutcome<services::SignIn> LoginWithFacebook(
      const services::FacebookLoginRequest& request) override;
  services::BackendOutcome<services::EmptyResult> LinkDevice(
      const std::string& ticket, const services::LinkDeviceRequest& request) override;
  services::BackendOutcome<services::EmptyResult> UnlinkDevice(
      const std::string& ticket, const services::UnlinkDeviceRequest& request) override;
  services::BackendOutcome<services::LinkFacebookResult> LinkFacebook(
      const std::string& ticket, const services::LinkFacebookRequest& request) override;
  services::BackendOutcome<services::AccountInfo> GetAccountInfo(
      const std::string& ticket) override;
  services::BackendOutcome<services::PlayerProfile> GetPlayerProfile(
      const std::string& ticket) override;
  services::BackendOutcome<services::UpdateDisplayNameResult> UpdateDisplayName(
      const std::string& ticket, const std::string& displayName) override;
  services::BackendOutcome<services::EmptyResult> UpdateAvatarUrl(const std::string& ticket,
                                                                  const std::string& url) override;
  services::BackendOutcome<services::EmptyResult> UpdatePlayerStatistics(
      const std::string& ticket, const std::vector<services::StatisticUpdate>& updates) override;
  // Returns nothing, so the outcome can reach the caller only through `done`. The updates are
  // taken by value, so the caller need not keep its vector alive.
  void SubmitPlayerStatistics(const std::string& ticket,
                              std::vector<services::StatisticUpdate> updates,
                              services::StatisticsDone done) override;
  services::BackendOutcome<services::LeaderboardResult> GetLeaderboard(
      const std::string& ticket, const services::LeaderboardRequest& request) override;
  services::BackendOutcome<services::LeaderboardResult> GetFriendLeaderboard(
      const std::string& ticket, const services::LeaderboardRequest& request) override;
  services::BackendOutcome<services::FriendsListResult> GetFriendsList(
      const std::string& ticket, const services::FriendsListRequest& request) override;
  services::BackendOutcome<services::PlayerRankResult> GetPlayerRank(
      const std::string& ticket, const services::PlayerRankRequest& request) override;
  std::optional<std::string> SessionPlayer(const std::string& ticket) override;
  void EndSession(const std::string& ticket) override;
  std::size_t LiveSessions() const override;
  // The change counter this instance's rank indexes have caught up to.
  std::int64_t BoardsVersion() override;

  // From here to ImportPlayers no ticket is taken: a player is named by id where one is needed,
  // and there is no session to look up.
  std::vector<services::PlayerSummary> ListPlayers() override;
  services::BackendOutcome<services::LeaderboardResult> Leaderboard(
      const services::LeaderboardRequest& request) override;
  services::BackendOutcome<services::PlayerRankResult> PlayerRank(
      const std::string& statistic, const std::string& playerId) override;
  services::BackendOutcome<services::EmptyResult> ImportPlayers(
      const std::vector<services::ImportedPlayer>& players) override;

 private:
  // Defined in pg_backend_parts.h, which keeps the pool, feed and writer headers out of this one.
  struct Parts;
  // Null when the database cannot be opened, with the reason left for OpenError. The pointer is
  // borrowed and must not be deleted by the caller.
  Parts* Open();
  std::unique_ptr<Parts> TryOpen(std::string& error);
  // An empty optional means the call may go on and `parts` is set. A filled one is the answer to
  // return unchanged, and `parts` may then be null.
  template <class T>
  std::optional<services::BackendOutcome<T>> Refuse(Parts*& parts, bool write);
  // Runs Refuse first, then looks up the ticket. `me` is written only when the result is empty, so
  // it must not be read after a refusal.
  template <class T>
  std::optional<services::BackendOutcome<T>> Session(const std::string& ticket, Parts*& parts,
                                                     bool write, std::string& me);
  std::optional<services::BackendError> CheckTitle(const std::string& titleId) const;
  services::BackendOutcome<services::SignIn> WithSession(
      Parts& parts, services::BackendOutcome<services::LoginResult> login);

  // Accounts.
  services::BackendOutcome<services::LoginResult> Login(Parts& p,
                                                        services::backend::LoginProvider provider,
                                                        const std::string& externalId,
                                                        bool createAccount,
                                                        const services::InfoRequest& info);
  std::optional<services::SocialIdentity> Verify(const std::string& accessToken) const;
  services::BackendOutcome<services::EmptyResult> UpdatePlayer(Parts& p, const char* sql,
                                                               const std::string& me,
                                                               const std::string& value);
  // Boards.
  services::BackendOutcome<services::LeaderboardResult> Page(
      Parts& p, const services::LeaderboardRequest& request,
      const std::vector<std::string>* onlyPlayers);
  services::BackendOutcome<services::LeaderboardResult> Query(
      Parts& p, const services::LeaderboardRequest& request,
      const std::vector<std::string>* onlyPlayers);
  std::vector<std::string> FriendPlayerIds(Parts& p, const std::string& playerId,
                                           std::vector<services::FriendInfo>* friends);
  services::BackendOutcome<services::PlayerRankResult> Rank(Parts& p, const std::string& statistic,
                                                            const std::string& playerId);

  const std::string m_url;
  // Its readOnly flag is what makes Refuse turn away calls that ask to write.
  services::BackendConfig m_config;
  // Null when the constructor was given none, and so is m_graph below; test both before use.
  std::shared_ptr<services::SocialTokenVerifier> m_verifier;
  std::shared_ptr<services::SocialGraph> m_graph;

  std::mutex m_openMutex;
  std::string m_openError;
  std::unique_ptr<Parts> m_owned;
  // Atomic, so it can be read without holding a mutex. Null means the database has not been opened
  // yet.
  std::atomic<Parts*> m_parts{nullptr};  // set once, when the database has opened
};

}  // namespace ringshot::server::pg
