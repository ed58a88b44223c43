/*
 * Turns the backend's requests, results and errors into JSON and back. Encode builds an object for
 * each type; Decode goes through Read, which fills a default value by way of a Reader and gives
 * nothing once the Reader has met a problem, leaving the first reason in the caller's string.
 * Absent keys keep the type's defaults and unknown keys are ignored, so decoding checks shape and
 * type, not whether a field was sent. Key names are written out separately in an Encode and its
 * Decode and must be changed together. OperationName ties each request type to the name of its
 * call.
 */
#include "services/backend_wire.h"

#include <limits>

namespace ringshot::services::wire {
namespace {

// Reads keys of one JSON object, remembering the first problem met; later reads are then no-ops.
class Reader {
 public:
  // Keeps a reference to the JSON, which must outlive the reader. The prefix is this object's path
  // inside the body and goes in front of key names in messages; it is empty for the body itself.
  Reader(const json& j, std::string* reason, std::string prefix = "")
      : m_json(j), m_reason(reason), m_prefix(std::move(prefix)) {
    if (!j.is_object()) Fail(m_prefix.empty() ? "the body must be a JSON object"
                                              : m_prefix + " must be an object");
  }
  bool Ok() const { return m_ok; }

  // An absent key leaves out as it was, but a null is refused because it is not a string; OptStr
  // is the read that accepts null.
  void Str(const char* key, std::string& out) {
    if (const json* v = Find(key)) {
      if (v->is_string()) out = v->get<std::string>();
      else Fail(Name(key) + " must be a string");
    }
  }
  // Null and absence differ only when out already holds a value: null clears it, absence keeps it.
  void OptStr(const char* key, std::optional<std::string>& out) {
    if (const json* v = Find(key)) {
      if (v->is_null()) out.reset();
      else if (v->is_string()) out = v->get<std::string>();
      else Fail(Name(key) + " must be a string");
    }
  }
  void Bool(const char* key, bool& out) {
    if (const json* v = Find(key)) {
      if (v->is_boolean()) out = v->get<bool>();
      else Fail(Name(key) + " must be true or false");
    }
  }
  void Int32(const char* key, std::int32_t& out) {
    if (const json* v = Find(key)) {
      constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
      constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
      // Unsigned values are tested first because is_number_integer is true for them too:
      // 18446744073709551615 read as a signed 64-bit number would come out as -1 and pass. So
      // 2147483647 is taken and 2147483648 refused. A number written as 5.0 is held as floating
      // point and is refused as well.
      bool fits = v->is_number_unsigned() ? v->get<std::uint64_t>() <= static_cast<std::uint64_t>(hi)
                  : v->is_number_integer() ? v->get<std::int64_t>() >= lo && v->get<std::int64_t>() <= hi
                                           : false;
      if (fits) out = static_cast<std::int32_t>(v->get<std::int64_t>());
      else Fail(Name(key) + " must be a 32-bit whole number");
    }
  }
  // A nested object handed to `read` with its own reader; absent keys leave `out` alone.
  template <class Fn>
  void Object(const char* key, Fn&& read) {
    if (const json* v = Find(key)) {
      // The inner reader shares the reason string and extends the path, so a bad flag inside info
      // is reported as info.accountInfo.
      Reader inner(*v, m_reason, Name(key));
      if (inner.Ok()) read(inner);
      // Sets the flag directly: calling Fail here would write over the reason the inner reader has
      // already left.
      if (!inner.Ok()) m_ok = false;
    }
  }
  template <class Fn>
  void Array(const char* key, Fn&& readItem) {
    if (const json* v = Find(key)) {
      if (!v->is_array()) return Fail(Name(key) + " must be a list");
      // Stops at the first bad item. Paths count items from 0, so a bad value in the third
      // statistic is reported as "statistics[2].value must be a 32-bit whole number".
      for (std::size_t i = 0; i < v->size() && m_ok; ++i) {
        Reader inner((*v)[i], m_reason, Name(key) + "[" + std::to_string(i) + "]");
        if (inner.Ok()) readItem(inner);
        if (!inner.Ok()) m_ok = false;
      }
    }
  }
  // The first problem wins, as later ones return before touching the reason. The reason pointer
  // may be null when the caller only wants to know whether decoding worked.
  void Fail(const std::string& why) {
    if (!m_ok) return;
    m_ok = false;
    if (m_reason) *m_reason = why;
  }

 private:
  // All the reads above look their key up here, so giving null after a problem is what turns them
  // into no-ops. The pointer leads into the caller's JSON, not to a copy.
  const json* Find(const char* key) const {
    if (!m_ok) return nullptr;
    auto it = m_json.find(key);
    return it == m_json.end() ? nullptr : &*it;
  }
  std::string Name(const char* key) const { return m_prefix.empty() ? key : m_prefix + "." + key; }

  const json& m_json;
  std::string* m_reason;
  std::string m_prefix;
  bool m_ok = true;
};

// Leaves the key out instead of writing null, so the reading side keeps its own empty optional.
void PutOpt(json& j, const char* key, const std::optional<std::string>& v) {
  if (v) j[key] = *v;
}

json EncodeInfo(const InfoRequest& i) {
  return {{"playerProfile", i.playerProfile}, {"accountInfo", i.accountInfo}};
}
// Without an info object both flags stay false, and the sign-in brings back only its basic answer.
void ReadInfo(Reader& r, InfoRequest& i) {
  r.Object("info", [&](Reader& in) {
    in.Bool("playerProfile", i.playerProfile);
    in.Bool("accountInfo", i.accountInfo);
  });
}

void ReadProfile(Reader& r, PlayerProfile& p) {
  r.Str("playerId", p.playerId);
  r.OptStr("displayName", p.displayName);
  r.OptStr("avatarUrl", p.avatarUrl);
}
void ReadAccount(Reader& r, AccountInfo& a) {
  r.Str("playerId", a.playerId);
  r.OptStr("displayName", a.displayName);
  r.OptStr("avatarUrl", a.avatarUrl);
  r.OptStr("facebookId", a.facebookId);
}
// Shared by the plain and the friend leaderboard, whose bodies have the same form. An empty object
// gives start 0, 10 rows, both profile flags on and Facebook friends included. Only types and the
// 32-bit range are checked here, so a maxResultsCount of 500 decodes as 500.
void ReadBoard(Reader& r, LeaderboardRequest& b) {
  r.Str("statisticName", b.statisticName);
  r.Int32("startPosition", b.startPosition);
  r.Int32("maxResultsCount", b.maxResultsCount);
  r.Object("profile", [&](Reader& p) {
    p.Bool("showDisplayName", b.profile.showDisplayName);
    p.Bool("showAvatarUrl", b.profile.showAvatarUrl);
  });
  r.Bool("includeFacebookFriends", b.includeFacebookFriends);
}

// A body that is not an object skips fill; the second check catches whatever fill ran into. A
// partly filled value is dropped, so the caller gets a whole one or nothing.
template <class T, class Fn>
std::optional<T> Read(const json& j, std::string* reason, Fn&& fill) {
  T value{};
  Reader r(j, reason);
  if (r.Ok()) fill(r, value);
  if (!r.Ok()) return std::nullopt;
  return value;
}

}  // namespace

json Encode(const BackendError& e) {
  // Starts as an explicit object because a default json is null, which DecodeError would refuse;
  // an error without details sends {}.
  json details = json::object();
  for (const auto& [field, messages] : e.details) details[field] = messages;
  // DecodeError goes by the code and does not read the name back.
  return {{"code", e.Code()}, {"name", BackendErrorName(e.code)}, {"message", e.message},
          {"details", details}};
}

std::optional<BackendError> DecodeError(const json& j, std::string* reason) {
  BackendError e;
  std::int32_t code = 0;
  Reader r(j, reason);
  r.Int32("code", code);
  r.Str("message", e.message);
  // Only checks that details, when sent, is an object. Its keys are field names that cannot be
  // listed beforehand, so the loop below walks them instead.
  r.Object("details", [&](Reader&) {});
  if (!r.Ok()) return std::nullopt;
  if (auto d = j.find("details"); d != j.end()) {
    for (const auto& [field, list] : d->items()) {
      // The comma operator records the reason first and then yields the empty optional to return.
      // Fail still takes it, since the reader has met no problem up to here.
      if (!list.is_array()) return r.Fail("details." + field + " must be a list"), std::nullopt;
      for (const auto& m : list) {
        if (!m.is_string()) return r.Fail("details." + field + " must hold strings"), std::nullopt;
        // The first message creates the field's entry, so a field sent with an empty list leaves
        // none.
        e.details[field].push_back(m.get<std::string>());
      }
    }
  }
  // An error number this client does not know still fails the call, as the service's fault.
  const std::string name = BackendErrorName(static_cast<BackendErrorCode>(code));
  // Only the code is replaced; message and details stay as sent. A body without a code is tested
  // as 0.
  e.code = name == "Unknown" ? BackendErrorCode::ServiceUnavailable : static_cast<BackendErrorCode>(code);
  return e;
}

json Encode(const DeviceLoginRequest& r) {
  return {{"titleId", r.titleId}, {"deviceId", r.deviceId}, {"createAccount", r.createAccount},
          {"info", EncodeInfo(r.info)}};
}
json Encode(const FacebookLoginRequest& r) {
  return {{"titleId", r.titleId}, {"accessToken", r.accessToken},
          {"createAccount", r.createAccount}, {"info", EncodeInfo(r.info)}};
}
json Encode(const LinkDeviceRequest& r) { return {{"deviceId", r.deviceId}, {"forceLink", r.forceLink}}; }
// The outer braces hold a list of key and value pairs, which json turns into an object. With one
// layer of braces fewer, this would become the two-element array of "deviceId" and the id.
json Encode(const UnlinkDeviceRequest& r) { return {{"deviceId", r.deviceId}}; }
json Encode(const LinkFacebookRequest& r) {
  return {{"accessToken", r.accessToken}, {"forceLink", r.forceLink}};
}
// Sends {} because the decoder refuses a body that is not an object, even for a request without
// fields.
json Encode(const AccountInfoRequest&) { return json::object(); }
json Encode(const EndSessionRequest&) { return json::object(); }
json Encode(const PlayerProfileRequest&) { return json::object(); }
json Encode(const UpdateDisplayNameRequest& r) { return {{"displayName", r.displayName}}; }
json Encode(const UpdateAvatarUrlRequest& r) { return {{"imageUrl", r.imageUrl}}; }
json Encode(const UpdateStatisticsRequest& r) {
  // An explicit array, so an empty list goes out as [] and not as null, which Reader::Array would
  // refuse.
  json list = json::array();
  for (const auto& s : r.statistics) list.push_back({{"statisticName", s.statisticName}, {"value", s.value}});
  json j = {{"statistics", list}};
  if (r.run) j["run"] = *r.run;
  return j;
}
json Encode(const LeaderboardRequest& r) {
  return {{"statisticName", r.statisticName},
          {"startPosition", r.startPosition},
          {"maxResultsCount", r.maxResultsCount},
          {"profile",
           {{"showDisplayName", r.profile.showDisplayName}, {"showAvatarUrl", r.profile.showAvatarUrl}}},
          {"includeFacebookFriends", r.includeFacebookFriends}};
}
// The board's fields go at the top level with no "board" key around them; the matching Decode
// reads them straight into v.board.
json Encode(const FriendLeaderboardRequest& r) { return Encode(r.board); }
json Encode(const FriendsListRequest& r) { return {{"includeFacebookFriends", r.includeFacebookFriends}}; }
json Encode(const PlayerRankRequest& r) {
  return {{"statisticName", r.statisticName}, {"playerId", r.playerId}};
}

json Encode(const EmptyResult&) { return json::object(); }
json Encode(const PlayerProfile& p) {
  json j = {{"playerId", p.playerId}};
  PutOpt(j, "displayName", p.displayName);
  PutOpt(j, "avatarUrl", p.avatarUrl);
  return j;
}
json Encode(const AccountInfo& a) {
  json j = {{"playerId", a.playerId}};
  PutOpt(j, "displayName", a.displayName);
  PutOpt(j, "avatarUrl", a.avatarUrl);
  PutOpt(j, "facebookId", a.facebookId);
  return j;
}
json Encode(const LoginResult& r) {
  json j = {{"playerId", r.playerId}, {"newlyCreated", r.newlyCreated}};
  // Left out when empty: a null would be refused by Reader::Object when the result is decoded.
  if (r.profile) j["profile"] = Encode(*r.profile);
  if (r.accountInfo) j["accountInfo"] = Encode(*r.accountInfo);
  return j;
}
json Encode(const LinkFacebookResult& r) { return {{"playerId", r.playerId}}; }
json Encode(const UpdateDisplayNameResult& r) { return {{"displayName", r.displayName}}; }
json Encode(const LeaderboardResult& r) {
  json rows = json::array();
  for (const auto& row : r.leaderboard) {
    json j = {{"position", row.position},
              {"playerId", row.playerId},
              {"statValue", row.statValue},
              {"profile", Encode(row.profile)}};
    // The row's own displayName is a separate field from the one inside profile, so either can be
    // absent without the other.
    PutOpt(j, "displayName", row.displayName);
    rows.push_back(std::move(j));
  }
  return {{"leaderboard", rows}};
}
json Encode(const FriendsListResult& r) {
  json list = json::array();
  for (const auto& f : r.friends) {
    json j = {{"playerId", f.playerId}, {"facebookId", f.facebookId}};
    PutOpt(j, "displayName", f.displayName);
    list.push_back(std::move(j));
  }
  return {{"friends", list}};
}
json Encode(const PlayerRankResult& r) {
  return {{"playerId", r.playerId}, {"position", r.position}, {"statValue", r.statValue}};
}

// The type to decode appears only in the return type, so a caller has to name it, as in
// Decode<DeviceLoginRequest>(j, &reason). An absent titleId stays empty, which stands for the
// client's own setting.
template <>
std::optional<DeviceLoginRequest> Decode(const json& j, std::string* reason) {
  return Read<DeviceLoginRequest>(j, reason, [](Reader& r, DeviceLoginRequest& v) {
    r.Str("titleId", v.titleId);
    r.Str("deviceId", v.deviceId);
    r.Bool("createAccount", v.createAccount);
    ReadInfo(r, v.info);
  });
}
template <>
std::optional<FacebookLoginRequest> Decode(const json& j, std::string* reason) {
  return Read<FacebookLoginRequest>(j, reason, [](Reader& r, FacebookLoginRequest& v) {
    r.Str("titleId", v.titleId);
    r.Str("accessToken", v.accessToken);
    r.Bool("createAccount", v.createAccount);
    ReadInfo(r, v.info);
  });
}
template <>
std::optional<LinkDeviceRequest> Decode(const json& j, std::string* reason) {
  return Read<LinkDeviceRequest>(j, reason, [](Reader& r, LinkDeviceRequest& v) {
    r.Str("deviceId", v.deviceId);
    r.Bool("forceLink", v.forceLink);
  });
}
template <>
std::optional<UnlinkDeviceRequest> Decode(const json& j, std::string* reason) {
  return Read<UnlinkDeviceRequest>(j, reason,
                                   [](Reader& r, UnlinkDeviceRequest& v) { r.Str("deviceId", v.deviceId); });
}
template <>
std::optional<LinkFacebookRequest> Decode(const json& j, std::string* reason) {
  return Read<LinkFacebookRequest>(j, reason, [](Reader& r, LinkFacebookRequest& v) {
    r.Str("accessToken", v.accessToken);
    r.Bool("forceLink", v.forceLink);
  });
}
// There are no fields to fill, but going through Read still requires the body to be an object; any
// keys in it are ignored.
template <>
std::optional<EndSessionRequest> Decode(const json& j, std::string* reason) {
  return Read<EndSessionRequest>(j, reason, [](Reader&, EndSessionRequest&) {});
}

template <>
std::optional<AccountInfoRequest> Decode(const json& j, std::string* reason) {
  return Read<AccountInfoRequest>(j, reason, [](Reader&, AccountInfoRequest&) {});
}
template <>
std::optional<PlayerProfileRequest> Decode(const json& j, std::string* reason) {
  return Read<PlayerProfileRequest>(j, reason, [](Reader&, PlayerProfileRequest&) {});
}
template <>
std::optional<UpdateDisplayNameRequest> Decode(const json& j, std::string* reason) {
  return Read<UpdateDisplayNameRequest>(
      j, reason, [](Reader& r, UpdateDisplayNameRequest& v) { r.Str("displayName", v.displayName); });
}
template <>
std::optional<UpdateAvatarUrlRequest> Decode(const json& j, std::string* reason) {
  return Read<UpdateAvatarUrlRequest>(
      j, reason, [](Reader& r, UpdateAvatarUrlRequest& v) { r.Str("imageUrl", v.imageUrl); });
}
template <>
std::optional<UpdateStatisticsRequest> Decode(const json& j, std::string* reason) {
  return Read<UpdateStatisticsRequest>(j, reason, [](Reader& r, UpdateStatisticsRequest& v) {
    r.Array("statistics", [&](Reader& item) {
      StatisticUpdate s;
      item.Str("statisticName", s.statisticName);
      item.Int32("value", s.value);
      // This runs even when a read on the item failed: Array then stops and Read drops the whole
      // request, so a half-read entry never reaches the caller. An item of {} is accepted as an
      // empty name with value 0.
      v.statistics.push_back(std::move(s));
    });
    // A null run counts as no run, the same as leaving the key out.
    r.OptStr("run", v.run);
  });
}
template <>
std::optional<LeaderboardRequest> Decode(const json& j, std::string* reason) {
  return Read<LeaderboardRequest>(j, reason, [](Reader& r, LeaderboardRequest& v) { ReadBoard(r, v); });
}
template <>
std::optional<FriendLeaderboardRequest> Decode(const json& j, std::string* reason) {
  return Read<FriendLeaderboardRequest>(j, reason,
                                        [](Reader& r, FriendLeaderboardRequest& v) { ReadBoard(r, v.board); });
}
template <>
std::optional<FriendsListRequest> Decode(const json& j, std::string* reason) {
  return Read<FriendsListRequest>(j, reason, [](Reader& r, FriendsListRequest& v) {
    // Friends from Facebook are included unless the body says false, since the field starts out
    // true.
    r.Bool("includeFacebookFriends", v.includeFacebookFriends);
  });
}
template <>
std::optional<PlayerRankRequest> Decode(const json& j, std::string* reason) {
  return Read<PlayerRankRequest>(j, reason, [](Reader& r, PlayerRankRequest& v) {
    r.Str("statisticName", v.statisticName);
    // An absent key leaves the id empty, which asks for the signed-in player.
    r.Str("playerId", v.playerId);
  });
}

template <>
std::optional<EmptyResult> Decode(const json& j, std::string* reason) {
  return Read<EmptyResult>(j, reason, [](Reader&, EmptyResult&) {});
}
template <>
std::optional<PlayerProfile> Decode(const json& j, std::string* reason) {
  return Read<PlayerProfile>(j, reason, [](Reader& r, PlayerProfile& v) { ReadProfile(r, v); });
}
template <>
std::optional<AccountInfo> Decode(const json& j, std::string* reason) {
  return Read<AccountInfo>(j, reason, [](Reader& r, AccountInfo& v) { ReadAccount(r, v); });
}
template <>
std::optional<LoginResult> Decode(const json& j, std::string* reason) {
  return Read<LoginResult>(j, reason, [](Reader& r, LoginResult& v) {
    r.Str("playerId", v.playerId);
    r.Bool("newlyCreated", v.newlyCreated);
    // emplace sits inside the callback, which runs only when the key holds an object, so a result
    // without a profile keeps an empty optional and not a blank profile.
    r.Object("profile", [&](Reader& p) { ReadProfile(p, v.profile.emplace()); });
    r.Object("accountInfo", [&](Reader& a) { ReadAccount(a, v.accountInfo.emplace()); });
  });
}
template <>
std::optional<LinkFacebookResult> Decode(const json& j, std::string* reason) {
  return Read<LinkFacebookResult>(j, reason,
                                  [](Reader& r, LinkFacebookResult& v) { r.Str("playerId", v.playerId); });
}
template <>
std::optional<UpdateDisplayNameResult> Decode(const json& j, std::string* reason) {
  return Read<UpdateDisplayNameResult>(
      j, reason, [](Reader& r, UpdateDisplayNameResult& v) { r.Str("displayName", v.displayName); });
}
template <>
std::optional<LeaderboardResult> Decode(const json& j, std::string* reason) {
  return Read<LeaderboardResult>(j, reason, [](Reader& r, LeaderboardResult& v) {
    // Rows keep the order of the JSON list. Each position is taken from the row itself, not worked
    // out from its place, so a page that starts at 20 keeps its numbers.
    r.Array("leaderboard", [&](Reader& item) {
      LeaderboardRow row;
      item.Int32("position", row.position);
      item.OptStr("displayName", row.displayName);
      item.Str("playerId", row.playerId);
      item.Int32("statValue", row.statValue);
      item.Object("profile", [&](Reader& p) { ReadProfile(p, row.profile); });
      v.leaderboard.push_back(std::move(row));
    });
  });
}
template <>
std::optional<FriendsListResult> Decode(const json& j, std::string* reason) {
  return Read<FriendsListResult>(j, reason, [](Reader& r, FriendsListResult& v) {
    r.Array("friends", [&](Reader& item) {
      FriendInfo f;
      item.Str("playerId", f.playerId);
      item.OptStr("displayName", f.displayName);
      item.Str("facebookId", f.facebookId);
      v.friends.push_back(std::move(f));
    });
  });
}
template <>
std::optional<PlayerRankResult> Decode(const json& j, std::string* reason) {
  return Read<PlayerRankResult>(j, reason, [](Reader& r, PlayerRankResult& v) {
    r.Str("playerId", v.playerId);
    r.Int32("position", v.position);
    r.Int32("statValue", v.statValue);
  });
}

// These names do not follow from the type names (DeviceLoginRequest gives LoginWithDevice), so
// renaming a type leaves its operation's name alone. A new request needs its own specialisation
// here besides its Encode and Decode.
template <> const char* OperationName<DeviceLoginRequest>() { return "LoginWithDevice"; }
template <> const char* OperationName<FacebookLoginRequest>() { return "LoginWithFacebook"; }
template <> const char* OperationName<LinkDeviceRequest>() { return "LinkDevice"; }
template <> const char* OperationName<UnlinkDeviceRequest>() { return "UnlinkDevice"; }
template <> const char* OperationName<LinkFacebookRequest>() { return "LinkFacebook"; }
template <> const char* OperationName<AccountInfoRequest>() { return "GetAccountInfo"; }
template <> const char* OperationName<EndSessionRequest>() { return "EndSession"; }
template <> const char* OperationName<PlayerProfileRequest>() { return "GetPlayerProfile"; }
template <> const char* OperationName<UpdateDisplayNameRequest>() { return "UpdateDisplayName"; }
template <> const char* OperationName<UpdateAvatarUrlRequest>() { return "UpdateAvatarUrl"; }
template <> const char* OperationName<UpdateStatisticsRequest>() { return "UpdatePlayerStatistics"; }
template <> const char* OperationName<LeaderboardRequest>() { return "GetLeaderboard"; }
template <> const char* OperationName<FriendLeaderboardRequest>() { return "GetFriendLeaderboard"; }
template <> const char* OperationName<FriendsListRequest>() { return "GetFriendsList"; }
template <> const char* OperationName<PlayerRankRequest>() { return "GetPlayerRank"; }

}  // namespace ringshot::services::wire
