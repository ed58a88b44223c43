#include "services/backend_wire.h"

#include <gtest/gtest.h>

namespace ringshot::services::wire {
namespace {

TEST(BackendWire, RequestsAndResultsComeBackAsTheyWent) {
  DeviceLoginRequest login{"T1", "dev \"x\"/ü", true, {true, false}};
  auto l = Decode<DeviceLoginRequest>(Encode(login), nullptr);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->deviceId, login.deviceId);
  EXPECT_TRUE(l->createAccount);
  EXPECT_TRUE(l->info.playerProfile);
  EXPECT_FALSE(l->info.accountInfo);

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
  EXPECT_FALSE(b->leaderboard[0].displayName);
  EXPECT_EQ(b->leaderboard[0].profile.avatarUrl, "http://x/y.png");

  LoginResult result{"P1", true, PlayerProfile{"P1", "Ann", std::nullopt}, std::nullopt};
  auto r = Decode<LoginResult>(Encode(result), nullptr);
  ASSERT_TRUE(r && r->profile);
  EXPECT_EQ(r->profile->displayName, "Ann");
  EXPECT_FALSE(r->accountInfo);
}

TEST(BackendWire, WrongTypesAreRefusedByName) {
  struct Case {
    const char* body;
    const char* reason;
  } cases[] = {
      {R"([1,2])", "the body must be a JSON object"},
      {R"({"deviceId": 5})", "deviceId must be a string"},
      {R"({"deviceId": "d", "createAccount": "yes"})", "createAccount must be true or false"},
      {R"({"deviceId": "d", "info": {"accountInfo": 1}})", "info.accountInfo must be true or false"},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_FALSE(Decode<DeviceLoginRequest>(json::parse(c.body), &reason)) << c.body;
    EXPECT_EQ(reason, c.reason) << c.body;
  }
  std::string reason;
  EXPECT_FALSE(Decode<UpdateStatisticsRequest>(
      json::parse(R"({"statistics": [{"statisticName": "T", "value": 2147483648}]})"), &reason));
  EXPECT_EQ(reason, "statistics[0].value must be a 32-bit whole number");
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
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->code, BackendErrorCode::ServiceUnavailable);
}

}  // namespace
}  // namespace ringshot::services::wire
