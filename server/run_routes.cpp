// /v1/runs/...: the run seeds a served world hands out, and the verified runs it keeps for its
// board rows; and the run statistics' way in when the world verifies runs.
#include "backend/backend_wire.h"
#include "server/router.h"

namespace ringshot::server {
using nlohmann::json;

namespace {

HttpResponse NoSession() {
  return ErrorAnswer(
      401, services::BackendErrorCode::NotAuthenticated,
      "Sign in first: this call needs a live session ticket (Authorization: Bearer).");
}

HttpResponse NotVerifying() {
  return ErrorAnswer(404, services::BackendErrorCode::InvalidParams,
                     "This server does not verify runs (it was started with --no-verify-runs).");
}

}  // namespace

void Router::AddRunRoutes() {
  // A seed for the next run, issued to the caller and good for one run.
  Add(
      "/v1/runs/seed", "POST",
      [this](const HttpRequest& r, Reply& reply) {
        auto me = m_world.backend->SessionPlayer(r.bearer);
        if (!me) return reply(NoSession());
        if (!m_settings.runs) return reply(NotVerifying());
        auto seed = m_settings.runs->IssueSeed(*me);
        if (!seed)
          return reply(ErrorAnswer(503, services::BackendErrorCode::ServiceUnavailable,
                                   "No seed could be issued; ask again."));
        reply(JsonAnswer({{"seed", *seed}}));
      },
      Access::Ticket);
  // GET /v1/runs/<statistic>/<playerId>: the run kept for that board row, as its file.
  AddPrefix("/v1/runs/", "GET", [this](const HttpRequest& r, Reply& reply) {
    if (!m_world.backend->SessionPlayer(r.bearer)) return reply(NoSession());
    if (!m_settings.runs) return reply(NotVerifying());
    std::string rest = r.path.substr(std::string("/v1/runs/").size());
    std::size_t slash = rest.find('/');
    std::optional<std::string> statistic, player;
    if (slash != std::string::npos) {
      statistic = PercentDecode(rest.substr(0, slash));
      player = PercentDecode(rest.substr(slash + 1));
    }
    if (!statistic || !player || statistic->empty() || player->empty() ||
        player->find('/') != std::string::npos)
      return reply(Refusal(400, "The address is /v1/runs/<statistic>/<playerId>."));
    auto run = m_settings.runs->KeptRun(*statistic, *player);
    if (!run)
      return reply(ErrorAnswer(404, services::BackendErrorCode::NotRanked,
                               "No verified run is kept for that player on " + *statistic + "."));
    HttpResponse answer;
    answer.contentType = "text/plain; charset=utf-8";
    answer.body = std::move(*run);
    reply(std::move(answer));
  });
}

void Router::UpdateVerifiedStatistics(const std::string& bearer, const std::string& playerId,
                                      services::UpdateStatisticsRequest request, Reply& reply) {
  m_settings.runs->Submit(
      playerId, std::move(request), [this, bearer, reply](RunVerifier::Verdict v) {
        if (v.refusal) return reply(std::move(*v.refusal));
        if (v.store.empty())
          return reply(JsonAnswer({{"result", json::object()}}));  // the row keeps its better run
        m_world.backend->SubmitPlayerStatistics(
            bearer, std::move(v.store),
            [this, reply](const services::BackendOutcome<services::EmptyResult>& outcome) {
              if (!outcome.Ok()) return reply(WriteFailure(outcome.error));
              WriteSucceeded();
              m_generation.fetch_add(1);
              reply(JsonAnswer({{"result", services::wire::Encode(*outcome.result)}}));
            });
      });
}

}  // namespace ringshot::server
