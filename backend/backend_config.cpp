/*
 * Decides whether a statistic name is acceptable and words the refusal when it is not.
 */
#include "backend/backend_config.h"

#include "backend/account_rules.h"

namespace ringshot::services {

std::optional<BackendError> StatisticCatalog::Check(const std::string& name) const {
  // The form is checked first, so a malformed name gets the rule it breaks instead of the list of
  // known names.
  if (auto bad = AccountRules::CheckStatisticName(name); !bad.empty()) {
    return BackendError{BackendErrorCode::InvalidStatistic,
                        "Invalid input parameters",
                        {{"StatisticName", {bad}}}};
  }
  if (Find(name)) return std::nullopt;
  std::string known;
  // With the default settings this gives "Trophies, FastShot".
  for (const auto& s : m_statistics) known += (known.empty() ? "" : ", ") + s.name;
  return BackendError{BackendErrorCode::InvalidStatistic,
                      "Unknown statistic \"" + name +
                          "\"; this backend keeps: " + (known.empty() ? "none" : known) + ".",
                      {{"StatisticName", {"not a statistic of this backend"}}}};
}

}  // namespace ringshot::services
