#pragma once
// The operator's settings of the game backend, and the set of statistics it keeps.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend_sessions.h"
#include "backend/backend_types.h"

namespace ringshot::services {

struct StatisticConfig {
  std::string name;
  SortOrder order = SortOrder::Descending;
};

struct BackendConfig {
  // When set, requests must carry exactly this title id; when empty, any non-empty one.
  std::string titleId;
  // The only statistics players may post and boards may be asked for; the operator adds more.
  std::vector<StatisticConfig> statistics = {{"Trophies", SortOrder::Descending},
                                             {"FastShot", SortOrder::Ascending}};
  SessionPolicy sessions;
  std::size_t connections = 4;
  // Opens an existing file for reading only: nothing on disk changes, no write lock is taken,
  // and every write is refused. The statistics the file's writer kept count as known too.
  bool readOnly = false;
};

// The statistics a backend keeps, each with its sort order. Fixed once the backend is open.
class StatisticCatalog {
 public:
  StatisticCatalog() = default;
  explicit StatisticCatalog(const std::vector<StatisticConfig>& statistics) {
    for (const auto& s : statistics) Add(s.name, s.order);
  }
  void Add(const std::string& name, SortOrder order) {
    if (!Find(name)) m_statistics.push_back({name, order});
  }
  std::optional<SortOrder> Find(const std::string& name) const {
    for (const auto& s : m_statistics) {
      if (s.name == name) return s.order;
    }
    return std::nullopt;
  }
  const std::vector<StatisticConfig>& All() const { return m_statistics; }
  // Why `name` is refused (a malformed or unknown name); nothing when it is kept here.
  std::optional<BackendError> Check(const std::string& name) const;

 private:
  std::vector<StatisticConfig> m_statistics;
};

}  // namespace ringshot::services
