// /v1/backend/<Operation>: the game backend's calls, each acting for the ticket's player.
#include "backend/backend_wire.h"
#include "backend/operations.h"
#include "backend/picture_address.h"
#include "server/page_json.h"
#include "server/router.h"

namespace ringshot::server {
namespace ops = ringshot::backend;
namespace wire = ringshot::backend::wire;
using nlohmann::json;

namespace {

constexpr std::size_t kBodyDepth = 16;

HttpResponse NotSignedIn() {
  return ErrorAnswer(
      401, services::BackendErrorCode::NotAuthenticated,
      "Sign in first: this call needs a live session ticket (Authorization: Bearer).");
}

// A body that names a player must name the caller: requests act for the session's player only,
// and a client asking for someone else's account or statistics is refused, not quietly redirected.
bool NamesAnotherPlayer(const json& body, const std::string& me) {
  auto other = [&](const json& object) {
    auto it = object.find("playerId");
    return it != object.end() && !(it->is_string() && it->get_ref<const std::string&>() == me);
  };
  if (other(body)) return true;
  if (auto list = body.find("statistics"); list != body.end() && list->is_array()) {
    for (const auto& item : *list) {
      if (item.is_object() && other(item)) return true;
    }
  }
  return false;
}

HttpResponse NotYours() {
  return Refusal(403, "A player acts only for themselves: the body names another player.");
}

// Every board shows the address to every client, which fetches it: only pictures served here,
// on a host the operator lists, or drawn by the game itself. Nothing when the address may stay.
std::optional<services::BackendError> AvatarRefusal(const std::string& url,
                                                    const RouterSettings& settings) {
  if (services::UnderPictureBase(url, settings.pictureBaseUrl) ||
      services::UnderPictureBase(url, services::kBuiltInPictureBase) ||
      services::OnListedHost(url, settings.avatarHosts)) {
    return std::nullopt;
  }
  const std::string why = "The avatar URL must be a picture of this server (" +
                          settings.pictureBaseUrl + "...) or on a host its operator lists.";
  return services::BackendError{services::BackendErrorCode::InvalidAvatarUrl,
                                why,
                                {{"ImageUrl", {why}}}};
}

template <class T>
HttpResponse Result(const T& result) {
  return JsonAnswer({{"result", wire::Encode(result)}});
}

}  // namespace

// A sign-in: no ticket asked for; the answer carries the new session's.
template <class Op>
void Router::AddSignIn(const std::string& path) {
  Add(path, "POST", [this](const HttpRequest& r, Reply& reply) {
    HttpResponse refusal;
    auto body = ParseObject(r.body, kBodyDepth, &refusal);
    if (!body) return reply(std::move(refusal));
    std::string why;
    auto request = wire::Decode<typename Op::Request>(*body, &why);
    if (!request) return reply(Refusal(400, why));
    auto outcome = ops::Perform<Op>(*m_world.backend, std::string(), *request);
    if (!outcome.Ok()) return reply(WriteFailure(outcome.error));
    WriteSucceeded();
    m_generation.fetch_add(1);  // a new player may now show on a board
    reply(JsonAnswer({{"result", wire::Encode(outcome.result->result)},
                      {"sessionTicket", outcome.result->sessionTicket}}));
  });
}

// A call for the ticket's player: a write is counted in the store's health and moves the boards'
// generation, so no cached page outlives it.
template <class Op>
void Router::AddSessionOperation(const std::string& path) {
  using Request = typename Op::Request;
  constexpr bool changesBoards = Op::effect == ops::Effect::Write;
  // A Viewer call reads what the boards show everyone, so it may name anyone; every other call
  // names only the caller.
  constexpr bool ownPlayerOnly = Op::caller == ops::Caller::Player;
  Add(
      path, "POST",
      [this](const HttpRequest& r, Reply& reply) {
        auto me = m_world.backend->SessionPlayer(r.bearer);
        if (!me) return reply(NotSignedIn());
        HttpResponse refusal;
        auto body = ParseObject(r.body, kBodyDepth, &refusal);
        if (!body) return reply(std::move(refusal));
        if (ownPlayerOnly && NamesAnotherPlayer(*body, *me)) return reply(NotYours());
        std::string why;
        auto request = wire::Decode<Request>(*body, &why);
        if (!request) return reply(Refusal(400, why));
        std::optional<services::BackendError> refused;
        if constexpr (std::is_same_v<Request, services::UpdateAvatarUrlRequest>) {
          refused = AvatarRefusal(request->imageUrl, m_settings);
        }
        ops::EngineOutcome<Op> outcome;
        if (refused)
          outcome.error = *refused;
        else
          outcome = ops::Perform<Op>(*m_world.backend, r.bearer, *request);
        if (!outcome.Ok())
          return reply(changesBoards ? WriteFailure(outcome.error) : Failure(outcome.error));
        if (changesBoards) {
          WriteSucceeded();
          m_generation.fetch_add(1);
        }
        reply(Result(*outcome.result));
      },
      Access::Ticket);
}

// Every listed operation's route. Most take one of the two forms above; the leaderboard (cached
// pages), the statistic updates (answered once stored) and the log-out have their own.
template <class Op>
void Router::AddBackendRoute() {
  using namespace services;
  using Request = typename Op::Request;
  const std::string path = std::string("/v1/backend/") + Op::name;
  if constexpr (std::is_same_v<Request, LeaderboardRequest>) {
    Add(
        path, "POST", [this](const HttpRequest& r, Reply& reply) { Leaderboard(r, reply); },
        Access::Ticket);
  } else if constexpr (std::is_same_v<Request, UpdateStatisticsRequest>) {
    Add(
        path, "POST", [this](const HttpRequest& r, Reply& reply) { UpdateStatistics(r, reply); },
        Access::Ticket);
  } else if constexpr (std::is_same_v<Request, EndSessionRequest>) {
    // Log-out: the caller's ticket is refused from now on, on every instance.
    Add(
        path, "POST",
        [this](const HttpRequest& r, Reply& reply) {
          if (!m_world.backend->SessionPlayer(r.bearer)) return reply(NotSignedIn());
          HttpResponse refusal;
          auto body = ParseObject(r.body, kBodyDepth, &refusal);
          if (!body) return reply(std::move(refusal));
          std::string why;
          if (!wire::Decode<EndSessionRequest>(*body, &why)) return reply(Refusal(400, why));
          reply(Result(*ops::Perform<Op>(*m_world.backend, r.bearer, EndSessionRequest{}).result));
        },
        Access::Ticket);
  } else if constexpr (Op::caller == ops::Caller::Anonymous) {
    AddSignIn<Op>(path);
  } else if constexpr (Op::caller == ops::Caller::Player || Op::caller == ops::Caller::Viewer) {
    AddSessionOperation<Op>(path);
  } else if constexpr (Op::caller == ops::Caller::Operator) {
    // The operator's tools run on the store itself; no route serves them.
  } else {
    static_assert(sizeof(Op) == 0, "a listed backend operation has no route here");
  }
}

void Router::AddBackendRoutes() {
  ops::ForEachOperation([this]<class Op>() { AddBackendRoute<Op>(); });
}

void Router::Leaderboard(const HttpRequest& r, Reply& reply) {
  if (!m_world.backend->SessionPlayer(r.bearer)) return reply(NotSignedIn());
  HttpResponse refusal;
  auto body = ParseObject(r.body, kBodyDepth, &refusal);
  if (!body) return reply(std::move(refusal));
  std::string why;
  auto request = wire::Decode<services::LeaderboardRequest>(*body, &why);
  if (!request) return reply(Refusal(400, why));
  // A page is the same for every player, so one encoding serves them all until a write, and
  // one build serves every request waiting when it is read.
  std::string key = wire::Encode(*request).dump();
  // Read before the page, so a page read later than a change elsewhere is never kept as older.
  const PageBuilds::Stamp stamp{m_generation.load(), m_world.backend->BoardsVersion()};
  m_pageBuilds->Serve(
      key, stamp,
      [this, request = std::move(*request)] {
        auto outcome = m_world.backend->Leaderboard(request);
        if (!outcome.Ok()) return Failure(outcome.error);
        HttpResponse answer;
        answer.sharedBody = std::make_shared<const std::string>(PageAnswerBody(*outcome.result));
        return answer;
      },
      reply);
}

void Router::UpdateStatistics(const HttpRequest& r, Reply& reply) {
  auto me = m_world.backend->SessionPlayer(r.bearer);
  if (!me) return reply(NotSignedIn());
  HttpResponse refusal;
  auto body = ParseObject(r.body, kBodyDepth, &refusal);
  if (!body) return reply(std::move(refusal));
  if (NamesAnotherPlayer(*body, *me)) return reply(NotYours());
  std::string why;
  auto request = wire::Decode<services::UpdateStatisticsRequest>(*body, &why);
  if (!request) return reply(Refusal(400, why));
  if (m_settings.runs && RunVerifier::Covers(*request))
    return UpdateVerifiedStatistics(r.bearer, *me, std::move(*request), reply);
  // Answered from the writer's thread once the group commit holding it is stored.
  m_world.backend->SubmitPlayerStatistics(
      r.bearer, std::move(request->statistics),
      [this, reply](const services::BackendOutcome<services::EmptyResult>& outcome) {
        if (!outcome.Ok()) return reply(WriteFailure(outcome.error));
        WriteSucceeded();
        m_generation.fetch_add(1);
        reply(Result(*outcome.result));
      });
}

}  // namespace ringshot::server
