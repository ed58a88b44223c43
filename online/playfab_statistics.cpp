// The account's general operation for one player statistic.
#include "engine/log.h"
#include "online/playfab_authentication.h"
#include "services/game_backend.h"

namespace ringshot {

// Sends one statistic's value to the backend when logged on; otherwise logs an error and returns
// without calling successCallback. A failed request goes to PlayFabErrorCallback, so the caller
// hears only of success.
void PlayFabAuthentication::UpdateStat(
    const std::string& statisticName, std::int32_t value,
    std::function<void(const services::EmptyResult&)> successCallback) {
  if (!m_isLoggedOnPlayFab || !backend) {
    engine::Log::Error("UpdateStat => Not logged on PlayFab!");
    return;
  }
  // Should the reply come after this object is gone, the error path must not touch it, hence the
  // check.
  std::weak_ptr<bool> alive = m_alive;
  backend->UpdatePlayerStatistics(
      {services::StatisticUpdate{statisticName, value}},
      [statisticName, value, successCallback](const services::EmptyResult& r) {
        if (successCallback) successCallback(r);
        engine::Log::Debug("UpdateStat => Success! (Statistic '" + statisticName + "', value " +
                           std::to_string(value) + ")");
      },
      [this, alive](const services::BackendError& e) {
        if (!alive.expired()) PlayFabErrorCallback(&e);
      });
}

}  // namespace ringshot
