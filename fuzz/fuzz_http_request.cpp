// The server's request reader on any bytes: each request is read with the connections' own code
// (server::ParseRequest: Beast's parser under the server's limits, then its header checks), and
// keep-alive requests are read one after another from what is left. Any outcome is fine but an
// exception, a crash or a refusal without its status; a complete request must have taken bytes
// and be within the limits.
//
// Calls: ringshot::server::ParseRequest (server/http_request.h).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/http_request.h"

using namespace ringshot;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const server::RequestLimits limits;
  for (int n = 0; n < 16 && !rest.empty(); ++n) {
    server::ParsedRequest parsed;
    try {
      parsed = server::ParseRequest(rest, limits);
    } catch (...) {
      std::abort();  // a connection would have died of it
    }
    using Outcome = server::ParsedRequest::Outcome;
    if (parsed.outcome == Outcome::Refused) {
      if (parsed.refusal.status < 400 || parsed.refusal.status > 599) std::abort();
      return 0;
    }
    if (parsed.outcome != Outcome::Complete) return 0;
    if (parsed.consumed == 0 || parsed.consumed > rest.size()) std::abort();
    if (parsed.request.body.size() > limits.bodyBytes) std::abort();
    if (parsed.request.path.empty() || parsed.request.path[0] != '/') std::abort();
    rest.remove_prefix(parsed.consumed);
  }
  return 0;
}
