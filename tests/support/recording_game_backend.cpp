/*
 * Answers each submitted call by posting its callback to the queue, so a test sees the answer only
 * when it runs the queue.
 */
#include "tests/support/recording_game_backend.h"

namespace ringshot::testing {

void RecordingGameBackend::Submit(services::AnyBackendCall call) {
  std::visit(
      [this](auto& c) {
        using Call = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<Call,
                                     services::BackendCall<services::UpdateStatisticsRequest>>) {
          // Recorded before failStatistics is checked, so refused posts are in `posted` too.
          posted.insert(posted.end(), c.request.statistics.begin(), c.request.statistics.end());
          if (!failStatistics) {
            m_queue.Post([onResult = c.onResult] {
              if (onResult) onResult({});
            });
            return;
          }
        }
        // The callback is copied, as `call` ends with Submit, before a later queue run.
        m_queue.Post([onError = c.onError] {
          if (onError) {
            onError(services::BackendError{services::BackendErrorCode::NotAuthenticated,
                                           "refused",
                                           {}});
          }
        });
      },
      call);
}

}  // namespace ringshot::testing
