/*
 * Writes a leaderboard page as JSON by appending to one string, row by row, leaving out a name or
 * picture that is not set. Texts go through PutString, which copies plain ones between quotes and
 * hands the others to nlohmann; numbers go through std::to_string.
 */
#include "server/page_json.h"

#include <nlohmann/json.hpp>

namespace ringshot::server {
namespace {

// A string as the server's JSON answers write it: escaped as nlohmann does, bad UTF-8 replaced.
void PutString(std::string& out, const std::string& text) {
  bool plain = true;
  for (unsigned char c : text) {
    // A control character, a quote, a backslash or a byte of a non-ASCII letter sends the whole
    // text to the encoder.
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) {
      plain = false;
      break;
    }
  }
  if (plain) {
    out += '"';
    out += text;
    out += '"';
    return;
  }
  out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string PageAnswerBody(const services::LeaderboardResult& board) {
  std::string out;
  // An estimate that saves regrowing: 100 rows reserve 20064 bytes, and longer rows still fit
  // because the string grows.
  out.reserve(64 + board.leaderboard.size() * 200);
  out += R"({"result":{"leaderboard":[)";
  bool first = true;
  // Keys in the order the JSON tree keeps them (sorted).
  for (const auto& row : board.leaderboard) {
    if (!first) out += ',';
    first = false;
    out += '{';
    if (row.displayName) {
      out += R"("displayName":)";
      PutString(out, *row.displayName);
      out += ',';
    }
    out += R"("playerId":)";
    PutString(out, row.playerId);
    out += R"(,"position":)";
    out += std::to_string(row.position);
    out += R"(,"profile":{)";
    if (row.profile.avatarUrl) {
      out += R"("avatarUrl":)";
      PutString(out, *row.profile.avatarUrl);
      out += ',';
    }
    if (row.profile.displayName) {
      out += R"("displayName":)";
      PutString(out, *row.profile.displayName);
      out += ',';
    }
    out += R"("playerId":)";
    PutString(out, row.profile.playerId);
    out += R"(},"statValue":)";
    out += std::to_string(row.statValue);
    out += '}';
  }
  out += "]}}";
  return out;
}

}  // namespace ringshot::server
