#include "services/offline_game_backend.h"

#include <type_traits>

#include "backend/backend_wire.h"
#include "backend/operations.h"
#include "platform/random_hex.h"

namespace ringshot::services {

namespace {

template <class Request>
constexpr bool kSignIn =
    std::is_same_v<Request, DeviceLoginRequest> || std::is_same_v<Request, FacebookLoginRequest>;

// Calls whose last answer stands in while the server is away: they only read.
template <class Request>
constexpr bool kRead = backend::OperationOf<Request>::effect == backend::Effect::Read;

// Where a sign-in's last answer is kept: one per device id (a guest signs in without and with
// "create", with other extras), one for the social sign-in.
template <class Request>
std::string SignInKey(const Request& request) {
  if constexpr (std::is_same_v<Request, DeviceLoginRequest>)
    return "signin:device:" + request.deviceId;
  return "signin:" + std::string(backend::OperationName<Request>());
}

// The name the player last had, from whichever answer brought it.
template <class Result>
std::optional<std::string> NameIn(const Result& result) {
  if constexpr (std::is_same_v<Result, UpdateDisplayNameResult>) return result.displayName;
  if constexpr (std::is_same_v<Result, PlayerProfile> || std::is_same_v<Result, AccountInfo>)
    return result.displayName;
  if constexpr (std::is_same_v<Result, LoginResult>) {
    if (result.profile) return result.profile->displayName;
  }
  return std::nullopt;
}

}  // namespace

OfflineGameBackend::OfflineGameBackend(std::shared_ptr<GameBackend> remote,
                                       std::shared_ptr<OfflineSync> sync,
                                       engine::MainThreadQueue& mainThread)
    : m_remote(std::move(remote)), m_sync(std::move(sync)), m_mainThread(mainThread) {}

void OfflineGameBackend::SetTitleId(const std::string& titleId) {
  m_titleId = titleId;
  m_remote->SetTitleId(titleId);
}

void OfflineGameBackend::Submit(AnyBackendCall call) {
  std::visit([this](auto& c) { Dispatch(std::move(c)); }, call);
}

template <class Request>
void OfflineGameBackend::Dispatch(BackendCall<Request> call) {
  using Result = backend::ResultOf<Request>;
  const std::string operation = backend::OperationName<Request>();
  auto sync = m_sync;
  engine::MainThreadQueue* mainThread = &m_mainThread;

  if constexpr (std::is_same_v<Request, UpdateStatisticsRequest>) {
    // Stored in order with the record's changes; answered once it is kept.
    sync->Append("statistics", wire::Encode(call.request));
    mainThread->Post([call] {
      BackendOutcome<EmptyResult> done;
      done.result = EmptyResult{};
      call.Answer(done);
    });
    return;
  } else if constexpr (kSignIn<Request> || kRead<Request>) {
    if constexpr (kSignIn<Request>) {
      if (call.request.titleId.empty()) call.request.titleId = m_titleId;
    }
    std::string key = "answer:" + operation + ":" + wire::Encode(call.request).dump();
    if constexpr (kSignIn<Request>) key = SignInKey(call.request);
    const std::string path = "/v1/backend/" + operation;
    const nlohmann::json body = wire::Encode(call.request);
    // The last answer, for when the server is away; nothing when there is none.
    auto kept = [sync, key]() -> std::optional<Result> {
      auto text = sync->Journal().Value(key);
      if (!text) return std::nullopt;
      auto j = nlohmann::json::parse(*text, nullptr, false);
      if (j.is_discarded()) return std::nullopt;
      std::string why;
      std::optional<Result> result = wire::Decode<Result>(j, &why);
      if constexpr (kSignIn<Request>) {
        // The account as it stands now: made long ago, under the name it has since been given.
        if (result) {
          result->newlyCreated = false;
          if (auto name = sync->Journal().Value("displayName")) {
            if (!result->profile) result->profile.emplace();
            result->profile->playerId = result->playerId;
            result->profile->displayName = *name;
          }
        }
      }
      return result;
    };
    auto answerKept = [sync, call, path, body](const Result& result) {
      if constexpr (kSignIn<Request>) {
        sync->SetPlayer(result.playerId);
        sync->RememberSignIn(path, body, true);
      }
      BackendOutcome<Result> outcome;
      outcome.result = result;
      call.Answer(outcome);
    };
    // A device that has never reached the server makes its guest here: the game plays on it,
    // and the worker makes the real account once the server answers (OfflineSync).
    auto firstGuest = [sync, key, request = call.request]() -> std::optional<Result> {
      if constexpr (std::is_same_v<Request, DeviceLoginRequest>) {
        if (!request.createAccount || !sync->PlayerId().empty()) return std::nullopt;
        LoginResult made;
        made.playerId = "local-" + platform::RandomHex(8);
        made.newlyCreated = true;
        made.profile.emplace();
        made.profile->playerId = made.playerId;
        sync->BeginProvisional(made.playerId);
        sync->Journal().SetValue(key, wire::Encode(made).dump());
        return made;
      }
      return std::nullopt;
    };
    // A provisional guest's sign-ins are answered here until the worker has made its account.
    if (sync->Offline() || (kSignIn<Request> && !sync->Provisional().empty())) {
      if (auto result = kept()) {
        mainThread->Post([answerKept, result = *result] { answerKept(result); });
        return;
      }
      if (sync->Offline()) {
        if (auto made = firstGuest()) {
          mainThread->Post([answerKept, made = *made] { answerKept(made); });
          return;
        }
      }
    }
    BackendCall<Request> forwarded{call.request, nullptr, nullptr};
    forwarded.onResult = [sync, call, key, path, body](const Result& result) {
      sync->NoteReachable();
      sync->Journal().SetValue(key, wire::Encode(result).dump());
      if (auto name = NameIn(result)) sync->Journal().SetValue("displayName", *name);
      if constexpr (kSignIn<Request>) {
        sync->SetPlayer(result.playerId);
        sync->RememberSignIn(path, body, false);
        sync->Wake();  // what the journal holds can go now
      }
      if (call.onResult) call.onResult(result);
    };
    forwarded.onError = [sync, call, kept, answerKept, firstGuest](const BackendError& error) {
      if (error.code == BackendErrorCode::ServiceUnavailable && sync->Session().Failing()) {
        sync->NoteUnreachable();
        if (auto result = kept()) return answerKept(*result);
        if (auto made = firstGuest()) return answerKept(*made);
      }
      if (call.onError) call.onError(error);
    };
    m_remote->Submit(std::move(forwarded));
  } else {
    if constexpr (std::is_same_v<Request, UpdateDisplayNameRequest>) {
      // The provisional guest's name is kept and given to its account when that is made.
      if (!sync->Provisional().empty()) {
        sync->OweName(call.request.displayName);
        mainThread->Post([call] {
          BackendOutcome<UpdateDisplayNameResult> outcome;
          outcome.result = UpdateDisplayNameResult{call.request.displayName};
          call.Answer(outcome);
        });
        return;
      }
    }
    if (sync->Offline() && !std::is_same_v<Request, EndSessionRequest>) {
      BackendError error;
      error.code = BackendErrorCode::ServiceUnavailable;
      error.message = operation + ": the server cannot be reached (offline)";
      mainThread->Post([call, error] {
        BackendOutcome<Result> outcome;
        outcome.error = error;
        call.Answer(outcome);
      });
      return;
    }
    BackendCall<Request> forwarded{call.request, nullptr, nullptr};
    forwarded.onResult = [sync, call](const Result& result) {
      if (auto name = NameIn(result)) sync->Journal().SetValue("displayName", *name);
      if (call.onResult) call.onResult(result);
    };
    forwarded.onError = [sync, call](const BackendError& error) {
      if (error.code == BackendErrorCode::ServiceUnavailable && sync->Session().Failing())
        sync->NoteUnreachable();
      if (call.onError) call.onError(error);
    };
    m_remote->Submit(std::move(forwarded));
  }
}

}  // namespace ringshot::services
