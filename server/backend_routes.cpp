// /v1/backend/<Operation>: the game backend's calls, each acting for the ticket's player.
#include "server/page_json.h"
#include "server/router.h"
#include "services/backend_wire.h"
#include "services/picture_address.h"

namespace ringshot::server {
namespace wire = services::wire;
using nlohmann::json;

namespace {

constexpr std::size_t kBodyDepth = 16;

HttpResponse NotSignedIn() {
  return ErrorAnswer(401, services::BackendErrorCode::NotAuthenticated,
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

template <class T>
HttpResponse Result(const T& result) {
  return JsonAnswer({{"result", wire::Encode(result)}});
}

}  // namespace

template <class Request, class Call>
void Router::AddSessionOperation(bool changesBoards, bool ownPlayerOnly, Call call) {
  Add(std::string("/v1/backend/") + wire::OperationName<Request>(), "POST",
      [this, changesBoards, ownPlayerOnly, call](const HttpRequest& r, Reply& reply) {
        auto me = m_world.backend->SessionPlayer(r.bearer);
        if (!me) return reply(NotSignedIn());
        HttpResponse refusal;
        auto body = ParseObject(r.body, kBodyDepth, &refusal);
        if (!body) return reply(std::move(refusal));
        if (ownPlayerOnly && NamesAnotherPlayer(*body, *me)) return reply(NotYours());
        std::string why;
        auto request = wire::Decode<Request>(*body, &why);
        if (!request) return reply(Refusal(400, why));
        auto outcome = call(r.bearer, *request);
        if (!outcome.Ok()) return reply(changesBoards ? WriteFailure(outcome.error) : Failure(outcome.error));
        if (changesBoards) {
          WriteSucceeded();
          m_generation.fetch_add(1);
        }
        reply(Result(*outcome.result));
      },
      Access::Ticket);
}

void Router::AddBackendRoutes() {
  auto& b = *m_world.backend;
  auto login = [this](auto tag) {
    using Request = decltype(tag);
    Add(std::string("/v1/backend/") + wire::OperationName<Request>(), "POST",
        [this](const HttpRequest& r, Reply& reply) {
          HttpResponse refusal;
          auto body = ParseObject(r.body, kBodyDepth, &refusal);
          if (!body) return reply(std::move(refusal));
          std::string why;
          auto request = wire::Decode<Request>(*body, &why);
          if (!request) return reply(Refusal(400, why));
          services::BackendOutcome<services::SignIn> outcome;
          if constexpr (std::is_same_v<Request, services::DeviceLoginRequest>) {
            outcome = m_world.backend->LoginWithDevice(*request);
          } else {
            outcome = m_world.backend->LoginWithFacebook(*request);
          }
          if (!outcome.Ok()) return reply(WriteFailure(outcome.error));
          WriteSucceeded();
          m_generation.fetch_add(1);  // a new player may now show on a board
          reply(JsonAnswer({{"result", wire::Encode(outcome.result->result)},
                            {"sessionTicket", outcome.result->sessionTicket}}));
        });
  };
  login(services::DeviceLoginRequest{});
  login(services::FacebookLoginRequest{});

  using namespace services;
  AddSessionOperation<LinkDeviceRequest>(true, true, [&b](const std::string& t, const LinkDeviceRequest& q) {
    return b.LinkDevice(t, q);
  });
  AddSessionOperation<UnlinkDeviceRequest>(true, true, [&b](const std::string& t, const UnlinkDeviceRequest& q) {
    return b.UnlinkDevice(t, q);
  });
  AddSessionOperation<LinkFacebookRequest>(true, true, [&b](const std::string& t, const LinkFacebookRequest& q) {
    return b.LinkFacebook(t, q);
  });
  AddSessionOperation<AccountInfoRequest>(false, true, [&b](const std::string& t, const AccountInfoRequest&) {
    return b.GetAccountInfo(t);
  });
  AddSessionOperation<PlayerProfileRequest>(false, true, [&b](const std::string& t, const PlayerProfileRequest&) {
    return b.GetPlayerProfile(t);
  });
  AddSessionOperation<UpdateDisplayNameRequest>(
      true, true, [&b](const std::string& t, const UpdateDisplayNameRequest& q) {
        return b.UpdateDisplayName(t, q.displayName);
      });
  // Every board shows the address to every client, which fetches it: only pictures served here,
  // on a host the operator lists, or drawn by the game itself.
  AddSessionOperation<UpdateAvatarUrlRequest>(true, true, [this, &b](const std::string& t, const UpdateAvatarUrlRequest& q) {
    const std::string& url = q.imageUrl;
    if (!services::UnderPictureBase(url, m_settings.pictureBaseUrl) &&
        !services::UnderPictureBase(url, services::kBuiltInPictureBase) &&
        !services::OnListedHost(url, m_settings.avatarHosts)) {
      BackendOutcome<EmptyResult> refused;
      const std::string why = "The avatar URL must be a picture of this server (" + m_settings.pictureBaseUrl +
                              "...) or on a host its operator lists.";
      refused.error = {BackendErrorCode::InvalidAvatarUrl, why, {{"ImageUrl", {why}}}};
      return refused;
    }
    return b.UpdateAvatarUrl(t, url);
  });
  AddSessionOperation<FriendLeaderboardRequest>(
      false, true, [&b](const std::string& t, const FriendLeaderboardRequest& q) {
        return b.GetFriendLeaderboard(t, q.board);
      });
  AddSessionOperation<FriendsListRequest>(false, true, [&b](const std::string& t, const FriendsListRequest& q) {
    return b.GetFriendsList(t, q);
  });
  // Anyone's place on a board is public, as the board is.
  AddSessionOperation<PlayerRankRequest>(false, false, [&b](const std::string& t, const PlayerRankRequest& q) {
    return b.GetPlayerRank(t, q);
  });
  // Log-out: the caller's ticket is refused from now on, on every instance.
  Add(std::string("/v1/backend/") + wire::OperationName<EndSessionRequest>(), "POST",
      [this](const HttpRequest& r, Reply& reply) {
        if (!m_world.backend->SessionPlayer(r.bearer)) return reply(NotSignedIn());
        HttpResponse refusal;
        auto body = ParseObject(r.body, kBodyDepth, &refusal);
        if (!body) return reply(std::move(refusal));
        std::string why;
        if (!wire::Decode<EndSessionRequest>(*body, &why)) return reply(Refusal(400, why));
        m_world.backend->EndSession(r.bearer);
        reply(Result(EmptyResult{}));
      },
      Access::Ticket);
  Add(std::string("/v1/backend/") + wire::OperationName<LeaderboardRequest>(), "POST",
      [this](const HttpRequest& r, Reply& reply) { Leaderboard(r, reply); }, Access::Ticket);
  Add(std::string("/v1/backend/") + wire::OperationName<UpdateStatisticsRequest>(), "POST",
      [this](const HttpRequest& r, Reply& reply) { UpdateStatistics(r, reply); }, Access::Ticket);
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
