// The backend's wire decoders, fed what a hostile client sends the server or a hostile server
// answers a client: any JSON decodes or fails with a reason, and what decodes encodes to JSON
// that decodes again.
//
// Calls: nlohmann::json::parse (as the remote clients read an answer), ringshot::backend::wire::
// Decode<T>, DecodeError and Encode (backend/backend_wire.h), for every operation's request and
// result (backend/operations.h).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backend/backend_wire.h"
#include "backend/operations.h"

namespace wire = ringshot::backend::wire;

namespace {
template <class T>
void RoundTrip(const nlohmann::json& j) {
  std::string reason;
  auto decoded = wire::Decode<T>(j, &reason);
  if (!decoded) {
    if (reason.empty()) std::abort();  // a failure must say why
    return;
  }
  std::string again;
  if (!wire::Decode<T>(wire::Encode(*decoded), &again)) std::abort();  // our own encoding refused
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto j = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return 0;
  ringshot::backend::ForEachOperation([&]<class Op>() {
    RoundTrip<typename Op::Request>(j);
    RoundTrip<typename Op::Result>(j);
  });
  std::string reason;
  if (auto e = wire::DecodeError(j, &reason)) {
    if (!wire::DecodeError(wire::Encode(*e), &reason)) std::abort();
  }
  return 0;
}
