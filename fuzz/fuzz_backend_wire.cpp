// The backend's wire decoders, fed what a hostile client sends the server or a hostile server
// answers a client: any JSON decodes or fails with a reason, and what decodes encodes to JSON
// that decodes again.
//
// Calls: nlohmann::json::parse (as the remote clients read an answer), ringshot::services::wire::
// Decode<T>, DecodeError and Encode (services/backend_wire.h).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "services/backend_wire.h"

namespace wire = ringshot::services::wire;
using namespace ringshot::services;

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
  RoundTrip<DeviceLoginRequest>(j);
  RoundTrip<FacebookLoginRequest>(j);
  RoundTrip<LinkDeviceRequest>(j);
  RoundTrip<UnlinkDeviceRequest>(j);
  RoundTrip<LinkFacebookRequest>(j);
  RoundTrip<AccountInfoRequest>(j);
  RoundTrip<PlayerProfileRequest>(j);
  RoundTrip<UpdateDisplayNameRequest>(j);
  RoundTrip<UpdateAvatarUrlRequest>(j);
  RoundTrip<UpdateStatisticsRequest>(j);
  RoundTrip<LeaderboardRequest>(j);
  RoundTrip<FriendLeaderboardRequest>(j);
  RoundTrip<FriendsListRequest>(j);
  RoundTrip<PlayerRankRequest>(j);
  RoundTrip<EmptyResult>(j);
  RoundTrip<LoginResult>(j);
  RoundTrip<LinkFacebookResult>(j);
  RoundTrip<AccountInfo>(j);
  RoundTrip<PlayerProfile>(j);
  RoundTrip<UpdateDisplayNameResult>(j);
  RoundTrip<LeaderboardResult>(j);
  RoundTrip<FriendsListResult>(j);
  RoundTrip<PlayerRankResult>(j);
  std::string reason;
  if (auto e = wire::DecodeError(j, &reason)) {
    if (!wire::DecodeError(wire::Encode(*e), &reason)) std::abort();
  }
  return 0;
}
