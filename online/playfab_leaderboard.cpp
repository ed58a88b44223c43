// The account's leaderboard request; only the leaderboard screen asks for it.
#include "engine/log.h"
#include "online/playfab_authentication.h"
#include "services/game_backend.h"

namespace ringshot {

// Builds one request and sends it to either the global or the friends board, with the same pair of
// callbacks. Without a backend it logs and returns, so successCallback is not called in that case.
void PlayFabAuthentication::GetLeaderboard(
    const std::string& statisticName, bool friendsOnly, std::int32_t maxResultsCount,
    std::function<void(const services::LeaderboardResult&)> successCallback,
    std::int32_t startPosition) {
  if (!backend) {
    engine::Log::Error("GetLeaderboard => no game backend");
    return;
  }
  // Captures copies and not the component, so a page that arrives after the component is gone
  // still reaches successCallback. Whatever that callback captured must therefore guard its own
  // lifetime.
  auto onResult = [statisticName, friendsOnly,
                   successCallback](const services::LeaderboardResult& r) {
    if (successCallback) successCallback(r);
    engine::Log::Debug("GetLeaderboard => Success! (Statistic '" + statisticName + "', " +
                       (friendsOnly ? "Friends" : "Global") + ", " +
                       std::to_string(r.leaderboard.size()) + " items found)");
  };
  std::weak_ptr<bool> alive = m_alive;
  auto onError = [this, alive](const services::BackendError& e) {
    if (!alive.expired()) PlayFabErrorCallback(&e);
  };
  // The request takes the start position before the page size, the reverse of this method's own
  // parameter order.
  services::LeaderboardRequest request(statisticName, startPosition, maxResultsCount);
  request.profile.showDisplayName = true;
  request.profile.showAvatarUrl = true;
  if (!friendsOnly) {
    backend->GetLeaderboard(request, onResult, onError);
    return;
  }
  request.includeFacebookFriends = true;
  backend->GetFriendLeaderboard(request, onResult, onError);
  // The friends list feeds nothing but the log; the page comes from the request above, and neither
  // waits for the other.
  backend->GetFriendsList(
      services::FriendsListRequest{true},
      [](const services::FriendsListResult& r) {
        engine::Log::Debug("GetFriendsList => " + std::to_string(r.friends.size()) + " friends");
      },
      [](const services::BackendError& e) {
        engine::Log::Error("GetFriendsList => " + std::to_string(e.Code()));
      });
}

}  // namespace ringshot
