/*
 * Turns error codes and whole errors into readable text, with Report building on the code's name.
 */
#include "backend/backend_types.h"

namespace ringshot::services {

const char* BackendErrorName(BackendErrorCode code) {
  switch (code) {
    case BackendErrorCode::InvalidParams: return "InvalidParams";
    case BackendErrorCode::InvalidTitleId: return "InvalidTitleId";
    case BackendErrorCode::AccountNotFound: return "AccountNotFound";
    case BackendErrorCode::NotAuthenticated: return "NotAuthenticated";
    case BackendErrorCode::InvalidSocialToken: return "InvalidSocialToken";
    case BackendErrorCode::LinkedAccountAlreadyClaimed: return "LinkedAccountAlreadyClaimed";
    case BackendErrorCode::AccountAlreadyLinked: return "AccountAlreadyLinked";
    case BackendErrorCode::NotLinked: return "NotLinked";
    case BackendErrorCode::InvalidDisplayName: return "InvalidDisplayName";
    case BackendErrorCode::InvalidAvatarUrl: return "InvalidAvatarUrl";
    case BackendErrorCode::InvalidStatistic: return "InvalidStatistic";
    case BackendErrorCode::NotRanked: return "NotRanked";
    case BackendErrorCode::WrongPassword: return "WrongPassword";
    case BackendErrorCode::TooManyAttempts: return "TooManyAttempts";
    case BackendErrorCode::ServiceUnavailable: return "ServiceUnavailable";
    case BackendErrorCode::RequestCancelled: return "RequestCancelled";
  }
  // Reached only by a number cast to the enum that matches none of its codes.
  return "Unknown";
}

// Code InvalidDisplayName, message "Bad name" and two messages on field "name" give
// "InvalidDisplayName (1008): Bad name; name: too short | reserved". An empty message drops its
// colon too.
std::string BackendError::Report() const {
  std::string report = std::string(BackendErrorName(code)) + " (" + std::to_string(Code()) + ")";
  if (!message.empty()) report += ": " + message;
  // The map iterates in field-name order, so equal errors give equal text. A field without
  // messages still shows its name.
  for (const auto& [field, messages] : details) {
    report += "; " + field + ": ";
    for (std::size_t i = 0; i < messages.size(); ++i) {
      if (i) report += " | ";
      report += messages[i];
    }
  }
  return report;
}

}  // namespace ringshot::services
