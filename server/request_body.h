#pragma once
// Reading a request's JSON body: the one way every route turns its body into an object.
#include <cstddef>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "server/http_types.h"

namespace ringshot::server {

// The request body as a JSON object (an empty body is {}); nothing with *refusal set otherwise.
// Refuses nesting past `maxDepth` and a key given twice before building anything.
std::optional<nlohmann::json> ParseObject(const std::string& body, std::size_t maxDepth,
                                          HttpResponse* refusal);

}  // namespace ringshot::server
