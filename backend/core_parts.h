#pragma once
// The open parts of CoreBackendEngine and the small helpers its files share. Internal.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backend/board_pages.h"
#include "backend/core_backend_engine.h"

namespace ringshot::backend {

struct CoreBackendEngine::Parts {
  explicit Parts(const services::BackendConfig& config) : catalog(config.statistics) {}
  ~Parts() { writer.reset(); }  // the queue is stored before the store goes

  services::StatisticCatalog catalog;
  std::unique_ptr<BackendStore> store;
  std::unique_ptr<GroupCommit> writer;
  PageCache pages;
  ProfileCache profiles;  // the names and pictures of pages read from a rank index
};

template <class T>
services::BackendOutcome<T> Fail(services::BackendErrorCode code, std::string message,
                                 std::map<std::string, std::vector<std::string>> details = {}) {
  services::BackendOutcome<T> out;
  out.error = services::BackendError{code, std::move(message), std::move(details)};
  return out;
}

template <class T>
services::BackendOutcome<T> Fail(const services::BackendError& error) {
  services::BackendOutcome<T> out;
  out.error = error;
  return out;
}

template <class T>
services::BackendOutcome<T> Succeed(T value) {
  services::BackendOutcome<T> out;
  out.result = std::move(value);
  return out;
}

template <class T>
services::BackendOutcome<T> NotSignedIn() {
  return Fail<T>(services::BackendErrorCode::NotAuthenticated,
                 "This call needs a signed-in player.");
}

// A request field that fails its check.
template <class T>
services::BackendOutcome<T> InvalidInput(services::BackendErrorCode code, const std::string& field,
                                         const std::string& why) {
  return Fail<T>(code, "Invalid input parameters", {{field, {why}}});
}

template <class T>
std::optional<services::BackendOutcome<T>> CoreBackendEngine::Refuse(Parts*& parts, bool write) {
  parts = Open();
  if (!parts) return Fail<T>(services::BackendErrorCode::ServiceUnavailable, OpenError());
  if (write && m_config.readOnly) {
    return Fail<T>(services::BackendErrorCode::ServiceUnavailable,
                   "This backend is open for reading only.");
  }
  return std::nullopt;
}

// The session's player and the open store. Sessions kept in memory are asked first; sessions kept
// in the store need it open.
template <class T>
std::optional<services::BackendOutcome<T>> CoreBackendEngine::Session(const std::string& ticket,
                                                                      Parts*& parts, bool write,
                                                                      std::string& me) {
  if (m_sessions) {
    auto who = m_sessions->LookUp(ticket);
    if (!who.playerId) return NotSignedIn<T>();
    me = std::move(*who.playerId);
    return Refuse<T>(parts, write);
  }
  if (auto no = Refuse<T>(parts, write)) return no;
  auto who = Sessions(parts)->LookUp(ticket);
  if (!who.error.empty()) return Fail<T>(services::BackendErrorCode::ServiceUnavailable, who.error);
  if (!who.playerId) return NotSignedIn<T>();
  me = std::move(*who.playerId);
  return std::nullopt;
}

}  // namespace ringshot::backend
