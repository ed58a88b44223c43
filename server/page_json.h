#pragma once
// A leaderboard page's answer ({"result": {"leaderboard": [...]}}) written straight to text: the
// same bytes as encoding it through the wire codec's JSON tree, without building the tree (a
// page of 100 rows is some 700 small allocations that way).
#include <string>

#include "backend/backend_types.h"

namespace ringshot::server {

std::string PageAnswerBody(const services::LeaderboardResult& board);

}  // namespace ringshot::server
