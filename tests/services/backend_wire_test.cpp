/*
 * Pins down the JSON form of the backend's requests, results and errors, and the operation name
 * tied to each request type. Values go through Encode and back through Decode, or DecodeError for
 * errors, and the tests compare either single members or the exact dumped text. Malformed bodies
 * go straight to Decode, which must come back empty and leave a reason naming the path of the
 * offending member. The tests share no state, so they can run in any order.
 */
#include "backend/backend_wire.h"
#include "backend/operations.h"

#include <gtest/gtest.h>

namespace ringshot::backend::wire {
namespace {

TEST(BackendWire, RequestsAndResultsComeBackAsTheyWent) {
  // The id mixes quotes, a slash and a non-ASCII letter, so escaping and UTF-8 are both exercised.
  // The two info flags differ, so a codec that swapped them would fail below.
  DeviceLoginRequest login{"T1", "dev \"x\"/ü", true, {true, false}};
  auto l = Decode<DeviceLoginRequest>(Encode(login), nullptr);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->deviceId, login.deviceId);
  EXPECT_TRUE(l->createAccount);
  EXPECT_TRUE(l->info.playerProfile);
  EXPECT_FALSE(l->info.accountInfo);

  // The smallest 32-bit value is written as a subtraction because the literal 2147483648 does not
  // fit a 32-bit int, and the minus sign applies only after the literal is read.
  UpdateStatisticsRequest stats{{{"Trophies", 41}, {"FastShot", -2147483647 - 1}}};
  auto s = Decode<UpdateStatisticsRequest>(Encode(stats), nullptr);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->statistics.size(), 2u);
  EXPECT_EQ(s->statistics[1].value, -2147483647 - 1);

  LeaderboardResult board;
  LeaderboardRow row;
  row.position = 3;
  row.playerId = "AB12";
  row.statValue = 9;
  row.profile.playerId = "AB12";
  row.profile.avatarUrl = "http://x/y.png";
  board.leaderboard.push_back(row);
  auto b = Decode<LeaderboardResult>(Encode(board), nullptr);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->leaderboard.size(), 1u);
  EXPECT_EQ(b->leaderboard[0].position, 3);
  // The row never set a display name, so it must come back absent, not as an empty string.
  EXPECT_FALSE(b->leaderboard[0].displayName);
  EXPECT_EQ(b->leaderboard[0].profile.avatarUrl, "http://x/y.png");

  LoginResult result{"P1", true, PlayerProfile{"P1", "Ann", std::nullopt}, std::nullopt};
  auto r = Decode<LoginResult>(Encode(result), nullptr);
  // The result itself is tested first, so an empty one fails here without being dereferenced.
  ASSERT_TRUE(r && r->profile);
  EXPECT_EQ(r->profile->displayName, "Ann");
  EXPECT_FALSE(r->accountInfo);
}

// These bodies all parse as JSON, so each refusal comes from the codec's own shape checks and not
// from the parser. The reasons are compared word for word, so rewording a message means changing
// it here too.
TEST(BackendWire, WrongTypesAreRefusedByName) {
  struct Case {
    const char* body;
    const char* reason;
  } cases[] = {
      {R"([1,2])", "the body must be a JSON object"},
      {R"({"deviceId": 5})", "deviceId must be a string"},
      {R"({"deviceId": "d", "createAccount": "yes"})", "createAccount must be true or false"},
      {R"({"deviceId": "d", "info": {"accountInfo": 1}})",
       "info.accountInfo must be true or false"},
  };
  for (const auto& c : cases) {
    // A fresh string per case keeps the reason of one case from satisfying the next.
    std::string reason;
    EXPECT_FALSE(Decode<DeviceLoginRequest>(json::parse(c.body), &reason)) << c.body;
    EXPECT_EQ(reason, c.reason) << c.body;
  }
  std::string reason;
  // 2147483648 is one above the largest 32-bit value, 2147483647, so it must be refused instead of
  // wrapping to a negative score.
  EXPECT_FALSE(Decode<UpdateStatisticsRequest>(
      json::parse(R"({"statistics": [{"statisticName": "T", "value": 2147483648}]})"), &reason));
  EXPECT_EQ(reason, "statistics[0].value must be a 32-bit whole number");
  // 1.5 is a JSON number but not a whole one; it must be refused, not cut down to 1. The string
  // still holds the previous reason, so this decode has to replace it.
  EXPECT_FALSE(Decode<LeaderboardRequest>(json::parse(R"({"startPosition": 1.5})"), &reason));
  EXPECT_EQ(reason, "startPosition must be a 32-bit whole number");
}

TEST(BackendWire, ErrorsKeepCodeMessageAndDetails) {
  BackendError e{BackendErrorCode::InvalidStatistic, "bad", {{"Statistics", {"a", "b"}}}};
  auto back = DecodeError(Encode(e), nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->code, BackendErrorCode::InvalidStatistic);
  EXPECT_EQ(back->message, "bad");
  EXPECT_EQ(back->details["Statistics"], (std::vector<std::string>{"a", "b"}));
  // A number this client does not know is the service's fault, not a crash or a silent success.
  auto unknown = DecodeError(json::parse(R"({"code": 4242, "message": "?"})"), nullptr);
  // The body has no details member either, so this also shows that an error decodes without one.
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->code, BackendErrorCode::ServiceUnavailable);
}

// Reasons a decode gives, for the nested, listed and optional members.
template <class T>
std::string Refusal(const char* body) {
  // The preset means that a refusal which wrote no reason would read as "decoded" and fail the
  // checks that expect a path.
  std::string reason = "decoded";
  if (Decode<T>(json::parse(body), &reason)) return "decoded";
  return reason;
}

TEST(BackendWire, NestedRefusalsNameTheirPath) {
  // An explicit null is refused for a nested object, while the null displayName further down is
  // accepted as an absent text.
  EXPECT_EQ(Refusal<LoginResult>(R"({"playerId": "P", "profile": null})"),
            "profile must be an object");
  EXPECT_EQ(Refusal<LoginResult>(R"({"playerId": "P", "accountInfo": {"facebookId": 3}})"),
            "accountInfo.facebookId must be a string");
  EXPECT_EQ(Refusal<PlayerProfile>(R"({"playerId": "P", "displayName": null})"), "decoded");
  // List positions count from zero. The first entry, holding just a playerId, passes, so the fault
  // is reported at [1].
  EXPECT_EQ(Refusal<LeaderboardResult>(
                R"({"leaderboard": [{"playerId": "A"}, {"profile": {"playerId": 1}}]})"),
            "leaderboard[1].profile.playerId must be a string");
  EXPECT_EQ(Refusal<LeaderboardResult>(R"({"leaderboard": {}})"), "leaderboard must be a list");
  EXPECT_EQ(Refusal<FriendsListResult>(R"({"friends": [3]})"), "friends[0] must be an object");
  // The request keeps its fields in a board member, but the path starts at profile: the wrapper
  // adds no level on the wire.
  EXPECT_EQ(Refusal<FriendLeaderboardRequest>(R"({"profile": {"showAvatarUrl": 0}})"),
            "profile.showAvatarUrl must be true or false");
  EXPECT_EQ(Refusal<EndSessionRequest>(R"("x")"), "the body must be a JSON object");
  // Both members have the wrong type and one reason is given, so changing the order in which the
  // codec checks fields would change this message.
  EXPECT_EQ(Refusal<PlayerRankRequest>(R"({"statisticName": 1, "playerId": 2})"),
            "statisticName must be a string");
  // An unknown member is ignored, not refused.
  auto board =
      Decode<FriendLeaderboardRequest>(json::parse(R"({"statisticName": "T", "unknown": 1})"),
                                       nullptr);
  ASSERT_TRUE(board);
  EXPECT_EQ(board->board.statisticName, "T");
  EXPECT_EQ(board->board.maxResultsCount, 10);  // absent: the request's default
}

// Every request and result, filled in, against the bytes the codec wrote before its fields were
// described once: the server, the remote forms and the API page rely on exactly these.
template <class T>
void ExpectWire(const T& value, const std::string& bytes) {
  // Comparing dumped text needs no equality operator on the types. The first check catches a
  // changed key or format; encoding the decoded value again catches a member that Decode dropped
  // or altered.
  EXPECT_EQ(Encode(value).dump(), bytes);
  std::string reason;
  auto back = Decode<T>(json::parse(bytes), &reason);
  // A failed ASSERT_TRUE returns from this helper only, before the empty result is used, so the
  // caller goes on to its next value.
  ASSERT_TRUE(back) << reason << " in " << bytes;
  EXPECT_EQ(Encode(*back).dump(), bytes);
}

// The expected strings are compact and list keys alphabetically, whatever the order of the C++
// members. A new member therefore belongs at its sorted place in the text.
TEST(BackendWire, EveryTypeKeepsItsBytes) {
  const PlayerProfile profile{"P1", "Ann", "http://x/a.png"};
  const AccountInfo account{"P1", "Ann", std::nullopt, "fb9"};
  LeaderboardRequest board("Trophies", 20, 50);
  board.profile = {false, true};
  board.includeFacebookFriends = false;
  LeaderboardRow row{4, "Bo", "P2", -7, PlayerProfile{"P2", std::nullopt, "http://x/b.png"}};
  // With its optional members empty, this row must produce no displayName or avatarUrl key, yet
  // its zero statValue is still written.
  LeaderboardRow bare{5, std::nullopt, "P3", 0, PlayerProfile{"P3", std::nullopt, std::nullopt}};

  // The input spells the letter as its two UTF-8 bytes and the expected text holds the letter
  // itself: it is written unescaped, as is the slash, while quotes get a backslash.
  ExpectWire(
      DeviceLoginRequest{"T1", "dev \"x\"/\xc3\xbc", true, {true, false}},
      R"({"createAccount":true,"deviceId":"dev \"x\"/ü","info":{"accountInfo":false,"playerProfile":true},"titleId":"T1"})");
  ExpectWire(
      FacebookLoginRequest{"T1", "tok", false, {false, true}},
      R"({"accessToken":"tok","createAccount":false,"info":{"accountInfo":true,"playerProfile":false},"titleId":"T1"})");
  ExpectWire(LinkDeviceRequest{"d2", true}, R"({"deviceId":"d2","forceLink":true})");
  ExpectWire(UnlinkDeviceRequest{"d2"}, R"({"deviceId":"d2"})");
  ExpectWire(LinkFacebookRequest{"tok", false}, R"({"accessToken":"tok","forceLink":false})");
  // A request without members is an empty object, not null, which fits the rule that a body must
  // be an object.
  ExpectWire(AccountInfoRequest{}, R"({})");
  ExpectWire(PlayerProfileRequest{}, R"({})");
  ExpectWire(EndSessionRequest{}, R"({})");
  ExpectWire(UpdateDisplayNameRequest{"Ann"}, R"({"displayName":"Ann"})");
  ExpectWire(UpdateAvatarUrlRequest{"http://x/a.png"}, R"({"imageUrl":"http://x/a.png"})");
  ExpectWire(
      UpdateStatisticsRequest{{{"Trophies", 41}, {"FastShot", -2147483647 - 1}}},
      R"({"statistics":[{"statisticName":"Trophies","value":41},{"statisticName":"FastShot","value":-2147483648}]})");
  // An empty list stays visible as [], unlike an empty optional, whose key is left out.
  ExpectWire(UpdateStatisticsRequest{}, R"({"statistics":[]})");
  ExpectWire(
      board,
      R"({"includeFacebookFriends":false,"maxResultsCount":50,"profile":{"showAvatarUrl":true,"showDisplayName":false},"startPosition":20,"statisticName":"Trophies"})");
  // The expected text is the same as for the plain leaderboard request above, since the wrapped
  // board is written flat.
  ExpectWire(
      FriendLeaderboardRequest{board},
      R"({"includeFacebookFriends":false,"maxResultsCount":50,"profile":{"showAvatarUrl":true,"showDisplayName":false},"startPosition":20,"statisticName":"Trophies"})");
  ExpectWire(FriendsListRequest{false}, R"({"includeFacebookFriends":false})");
  ExpectWire(PlayerRankRequest{"Trophies", "P2"},
             R"({"playerId":"P2","statisticName":"Trophies"})");
  ExpectWire(
      LeaderboardAroundPlayerRequest{"FastShot", 3, "P2", {false, true}},
      R"({"maxResultsCount":3,"playerId":"P2","profile":{"showAvatarUrl":true,"showDisplayName":false},"statisticName":"FastShot"})");

  ExpectWire(EmptyResult{}, R"({})");
  ExpectWire(
      LoginResult{"P1", true, profile, account},
      R"({"accountInfo":{"displayName":"Ann","facebookId":"fb9","playerId":"P1"},"newlyCreated":true,"playerId":"P1","profile":{"avatarUrl":"http://x/a.png","displayName":"Ann","playerId":"P1"}})");
  // Absent optionals vanish, but a false flag is still written.
  ExpectWire(LoginResult{"P1", false, std::nullopt, std::nullopt},
             R"({"newlyCreated":false,"playerId":"P1"})");
  ExpectWire(LinkFacebookResult{"P1"}, R"({"playerId":"P1"})");
  ExpectWire(account, R"({"displayName":"Ann","facebookId":"fb9","playerId":"P1"})");
  ExpectWire(profile, R"({"avatarUrl":"http://x/a.png","displayName":"Ann","playerId":"P1"})");
  ExpectWire(UpdateDisplayNameResult{"Ann"}, R"({"displayName":"Ann"})");
  ExpectWire(
      LeaderboardResult{{row, bare}},
      R"({"leaderboard":[{"displayName":"Bo","playerId":"P2","position":4,"profile":{"avatarUrl":"http://x/b.png","playerId":"P2"},"statValue":-7},{"playerId":"P3","position":5,"profile":{"playerId":"P3"},"statValue":0}]})");
  ExpectWire(LeaderboardResult{}, R"({"leaderboard":[]})");
  ExpectWire(
      FriendsListResult{{FriendInfo{"P2", "Bo", "fb2"}, FriendInfo{"P3", std::nullopt, "fb3"}}},
      R"({"friends":[{"displayName":"Bo","facebookId":"fb2","playerId":"P2"},{"facebookId":"fb3","playerId":"P3"}]})");
  ExpectWire(PlayerRankResult{"P2", 4, 2147483647},
             R"({"playerId":"P2","position":4,"statValue":2147483647})");

  // Errors are decoded by DecodeError, so ExpectWire does not fit them and only the encoded text
  // is checked here. Both the number and the name of the code are sent.
  EXPECT_EQ(
      Encode(BackendError{BackendErrorCode::NotRanked, "none", {{"Statistic", {"a", "b"}}}}).dump(),
      R"({"code":1011,"details":{"Statistic":["a","b"]},"message":"none","name":"NotRanked"})");
}

// The name is chosen by the request type alone and cannot be derived from it by one rule:
// AccountInfoRequest gains a Get, LinkDeviceRequest does not. EXPECT_STREQ compares the
// characters, where EXPECT_EQ on C strings would compare pointers.
TEST(BackendWire, OperationsKeepTheirNames) {
  EXPECT_STREQ(OperationName<DeviceLoginRequest>(), "LoginWithDevice");
  EXPECT_STREQ(OperationName<FacebookLoginRequest>(), "LoginWithFacebook");
  EXPECT_STREQ(OperationName<LinkDeviceRequest>(), "LinkDevice");
  EXPECT_STREQ(OperationName<UnlinkDeviceRequest>(), "UnlinkDevice");
  EXPECT_STREQ(OperationName<LinkFacebookRequest>(), "LinkFacebook");
  EXPECT_STREQ(OperationName<AccountInfoRequest>(), "GetAccountInfo");
  EXPECT_STREQ(OperationName<PlayerProfileRequest>(), "GetPlayerProfile");
  EXPECT_STREQ(OperationName<EndSessionRequest>(), "EndSession");
  EXPECT_STREQ(OperationName<UpdateDisplayNameRequest>(), "UpdateDisplayName");
  EXPECT_STREQ(OperationName<UpdateAvatarUrlRequest>(), "UpdateAvatarUrl");
  // Here the operation name carries a word, Player, that the request type lacks.
  EXPECT_STREQ(OperationName<UpdateStatisticsRequest>(), "UpdatePlayerStatistics");
  EXPECT_STREQ(OperationName<LeaderboardRequest>(), "GetLeaderboard");
  EXPECT_STREQ(OperationName<FriendLeaderboardRequest>(), "GetFriendLeaderboard");
  EXPECT_STREQ(OperationName<FriendsListRequest>(), "GetFriendsList");
  EXPECT_STREQ(OperationName<PlayerRankRequest>(), "GetPlayerRank");
  EXPECT_STREQ(OperationName<LeaderboardAroundPlayerRequest>(), "GetLeaderboardAroundPlayer");
}

}  // namespace
}  // namespace ringshot::backend::wire
