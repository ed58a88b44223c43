// A page's answer written straight to text is byte for byte what the JSON tree would write.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backend/backend_wire.h"
#include "server/page_json.h"

namespace ringshot::server {
namespace {

std::string ThroughTheTree(const services::LeaderboardResult& board) {
  nlohmann::json j = {{"result", backend::wire::Encode(board)}};
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

services::LeaderboardRow Row(int position, std::string id, std::optional<std::string> name,
                             std::optional<std::string> avatar, int value, bool showName = true) {
  services::LeaderboardRow row;
  row.position = position;
  row.playerId = id;
  row.statValue = value;
  row.displayName = name;
  row.profile.playerId = id;
  if (showName) row.profile.displayName = name;
  row.profile.avatarUrl = avatar;
  return row;
}

TEST(PageJson, WritesWhatTheJsonTreeWrites) {
  const std::vector<services::LeaderboardResult> boards = {
      {},
      {{Row(0, "A1", "Ann", "https://img.example.com/a.png", 5000)}},
      {{Row(7, "B2", std::nullopt, std::nullopt, -3), Row(8, "C3", "No Pic", std::nullopt, -4),
        Row(9, "D4", "Hidden", "https://x/y.png", 0, false)}},
      // Texts that need escaping, non-ASCII names, and bytes that are not UTF-8.
      {{Row(0, "E5", "quote \" back \\ slash", "tab\there", 1),
        Row(1, "F6", "line\nbreak \x01\x1f", std::nullopt, 2),
        Row(2, "G7", "Zoë 日本 🎯", "https://img.example.com/ü.png", 3),
        Row(3, "H8", std::string("bad \xff\xfe utf8"), std::nullopt, 4),
        Row(2147483647, "I9", "", "", -2147483647 - 1)}},
  };
  for (const auto& board : boards) {
    EXPECT_EQ(PageAnswerBody(board), ThroughTheTree(board));
  }
}

}  // namespace
}  // namespace ringshot::server
