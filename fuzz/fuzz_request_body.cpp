// A request's JSON body as every route reads it: any text is refused or becomes an object no
// deeper than the bound, and never gets past the depth scan into the parser's own stack.
//
// Calls: ringshot::server::ParseObject (server/request_body.h).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "server/request_body.h"

namespace {
// Levels of nesting of a parsed value, counted without recursion.
std::size_t DepthOf(const nlohmann::json& root) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> todo{{&root, 0}};
  while (!todo.empty()) {
    auto [j, depth] = todo.back();
    todo.pop_back();
    if (!j->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *j) todo.emplace_back(&child, depth + 1);
  }
  return deepest;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte is the depth bound (the routes use 8 and 16; documents up to 32 and more).
  const std::size_t maxDepth = data[0] % 40;
  std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  ringshot::server::HttpResponse refusal;
  auto parsed = ringshot::server::ParseObject(body, maxDepth, &refusal);
  if (!parsed) {
    if (refusal.status != 400) std::abort();
    return 0;
  }
  if (!parsed->is_object()) std::abort();
  if (DepthOf(*parsed) > std::max<std::size_t>(maxDepth, 1)) std::abort();  // past the bound
  return 0;
}
