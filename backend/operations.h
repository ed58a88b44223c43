#pragma once
// The game backend's operations, written once. Each line says what the operation is called
// (on the wire: POST /v1/backend/<name>), what it is asked and answers with, whether it changes
// the store, who may call it, and which BackendEngine method runs it. From this list come the
// game's call variant (services/game_backend.h), the embedded and remote forms' dispatch, and the
// server's routes (server/backend_routes.cpp); each walks the whole list, so a listed operation
// cannot be left without one.
#include <cstddef>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "backend/backend_engine.h"
#include "backend/backend_types.h"

namespace ringshot::backend {

enum class Effect { Read, Write };
// Anonymous: no session (the sign-ins, which open one). Player: a live session ticket; the call
// acts for its player and its request may name no other. Viewer: a live session ticket, and the
// request may name any player, for it reads only what the boards show everyone (a place on a
// board). Operator: the operator's own tools, on the store itself; never served.
enum class Caller { Anonymous, Player, Viewer, Operator };

// An operation's name, as a template argument.
template <std::size_t N>
struct OperationLabel {
  char text[N]{};
  constexpr OperationLabel(const char (&s)[N]) {  // NOLINT: implicit, so a list line reads plainly
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

template <OperationLabel Name, class Req, class Res, Effect E, Caller C, auto Method>
struct Operation {
  using Request = Req;
  using Result = Res;
  static constexpr const char* name = Name.text;
  static constexpr Effect effect = E;
  static constexpr Caller caller = C;
  // The BackendEngine method that runs it (see Perform below for how it is called).
  static constexpr auto method = Method;
};

template <class... Ops>
struct OperationList {};

namespace list {
using enum Effect;
using enum Caller;
using E = BackendEngine;

using BackendOperations = OperationList<
    //        name                      request                   result                   effect caller     engine method
    Operation<"LoginWithDevice", DeviceLoginRequest, LoginResult, Write, Anonymous,
              &E::LoginWithDevice>,
    Operation<"LoginWithFacebook", FacebookLoginRequest, LoginResult, Write, Anonymous,
              &E::LoginWithFacebook>,
    Operation<"LinkDevice", LinkDeviceRequest, EmptyResult, Write, Player, &E::LinkDevice>,
    Operation<"UnlinkDevice", UnlinkDeviceRequest, EmptyResult, Write, Player, &E::UnlinkDevice>,
    Operation<"LinkFacebook", LinkFacebookRequest, LinkFacebookResult, Write, Player,
              &E::LinkFacebook>,
    Operation<"GetAccountInfo", AccountInfoRequest, AccountInfo, Read, Player, &E::GetAccountInfo>,
    Operation<"GetPlayerProfile", PlayerProfileRequest, PlayerProfile, Read, Player,
              &E::GetPlayerProfile>,
    Operation<"UpdateDisplayName", UpdateDisplayNameRequest, UpdateDisplayNameResult, Write, Player,
              &E::UpdateDisplayName>,
    Operation<"UpdateAvatarUrl", UpdateAvatarUrlRequest, EmptyResult, Write, Player,
              &E::UpdateAvatarUrl>,
    Operation<"UpdatePlayerStatistics", UpdateStatisticsRequest, EmptyResult, Write, Player,
              &E::UpdatePlayerStatistics>,
    Operation<"GetLeaderboard", LeaderboardRequest, LeaderboardResult, Read, Player,
              &E::GetLeaderboard>,
    Operation<"GetFriendLeaderboard", FriendLeaderboardRequest, LeaderboardResult, Read, Player,
              &E::GetFriendLeaderboard>,
    Operation<"GetFriendsList", FriendsListRequest, FriendsListResult, Read, Player,
              &E::GetFriendsList>,
    Operation<"GetPlayerRank", PlayerRankRequest, PlayerRankResult, Read, Viewer,
              &E::GetPlayerRank>,
    Operation<"GetLeaderboardAroundPlayer", LeaderboardAroundPlayerRequest, LeaderboardResult, Read,
              Viewer, &E::GetLeaderboardAroundPlayer>,
    Operation<"EndSession", EndSessionRequest, EmptyResult, Write, Player, &E::EndSession>>;

}  // namespace list
using list::BackendOperations;

namespace detail {

template <class Request, class... Ops>
struct FindOperation {
  static_assert(sizeof(Request) == 0,
                "this request is no operation: give it a line in BackendOperations");
};
template <class Request, class Op, class... Rest>
struct FindOperation<Request, Op, Rest...>
    : std::conditional_t<std::is_same_v<Request, typename Op::Request>, std::type_identity<Op>,
                         FindOperation<Request, Rest...>> {};
template <class Request, class List>
struct OperationIn;
template <class Request, class... Ops>
struct OperationIn<Request, OperationList<Ops...>> : FindOperation<Request, Ops...> {
  static_assert((std::is_same_v<Request, typename Ops::Request> + ...) <= 1,
                "a request is one operation");
};

template <template <class> class Call, class List>
struct GameCalls;
template <template <class> class Call, class... Ops>
struct GameCalls<Call, OperationList<Ops...>> {
  template <class... T>
  static std::variant<T...> Of(std::tuple<T...>);
  using type = decltype(Of(std::tuple_cat(
      std::declval<
          std::conditional_t<Ops::caller != Caller::Operator,
                             std::tuple<Call<typename Ops::Request>>, std::tuple<>>>()...)));
};

template <class M>
struct MethodOf;
template <class R, class... Args>
struct MethodOf<R (BackendEngine::*)(Args...)> {
  using Return = R;
  using Parameters = std::tuple<std::decay_t<Args>...>;
};

template <class T>
inline constexpr bool kIsOutcome = false;
template <class T>
inline constexpr bool kIsOutcome<BackendOutcome<T>> = true;

}  // namespace detail

// The operation a request is, and what it answers with.
template <class Request>
using OperationOf = typename detail::OperationIn<Request, BackendOperations>::type;
template <class Request>
using ResultOf = typename OperationOf<Request>::Result;
template <class Request>
constexpr const char* OperationName() {
  return OperationOf<Request>::name;
}

// Calls f.template operator()<Op>() for each listed operation, in list order.
template <class F>
constexpr void ForEachOperation(F&& f) {
  [&]<class... Ops>(OperationList<Ops...>) {
    (f.template operator()<Ops>(), ...);
  }(BackendOperations{});
}

// std::variant<Call<Request>...> over the operations a game client may make.
template <template <class> class Call>
using GameCallVariant = typename detail::GameCalls<Call, BackendOperations>::type;

// What running an operation on the engine gives: the sign-ins give the session too.
template <class Op>
using EngineOutcome = std::conditional_t<Op::caller == Caller::Anonymous, BackendOutcome<SignIn>,
                                         BackendOutcome<typename Op::Result>>;

// Runs `request` on the engine for the session `ticket` names, through the operation's method:
// m(request) for a sign-in, m(ticket, request), m(ticket) when the method takes no request, or
// m(ticket, member) when it takes the request's one member; a method answering nothing is an
// empty result.
template <class Op>
EngineOutcome<Op> Perform(BackendEngine& engine, const std::string& ticket,
                          const typename Op::Request& request) {
  using Request = typename Op::Request;
  using Method = detail::MethodOf<std::remove_cv_t<decltype(Op::method)>>;
  using Params = typename Method::Parameters;
  using Return = typename Method::Return;
  static_assert(std::is_void_v<Return> || std::is_same_v<Return, EngineOutcome<Op>>,
                "the engine method answers with another type than the operation's result");
  auto call = [&](auto&&... args) -> EngineOutcome<Op> {
    if constexpr (std::is_void_v<Return>) {
      static_assert(std::is_same_v<typename Op::Result, EmptyResult>,
                    "a method that answers nothing");
      (engine.*Op::method)(args...);
      return {EmptyResult{}, {}};
    } else {
      return (engine.*Op::method)(args...);
    }
  };
  if constexpr (std::is_same_v<Params, std::tuple<Request>>) {
    static_assert(Op::caller == Caller::Anonymous, "only a sign-in runs without a session");
    return call(request);
  } else if constexpr (std::is_same_v<Params, std::tuple<std::string, Request>>) {
    return call(ticket, request);
  } else if constexpr (std::is_same_v<Params, std::tuple<std::string>>) {
    return call(ticket);
  } else {
    constexpr auto fields = WireFieldsOf(static_cast<const Request*>(nullptr));
    static_assert(std::tuple_size_v<decltype(fields)> == 1,
                  "the engine method takes neither the request nor its one member");
    const auto& member = request.*(std::get<0>(fields).member);
    static_assert(std::is_same_v<Params, std::tuple<std::string, std::decay_t<decltype(member)>>>,
                  "the engine method takes neither the request nor its one member");
    return call(ticket, member);
  }
}

}  // namespace ringshot::backend
