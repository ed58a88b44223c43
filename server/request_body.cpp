/*
 * Turns a request body into a JSON object or a 400: one pass over the raw text bounds the nesting,
 * then the parsed result is checked for bad syntax, a repeated key and a non-object, in that
 * order. Each failing step fills *refusal and returns nothing.
 */
#include "server/request_body.h"

#include "backend/value_json.h"

namespace ringshot::server {

std::optional<nlohmann::json> ParseObject(const std::string& body, std::size_t maxDepth,
                                          HttpResponse* refusal) {
  if (body.empty()) return nlohmann::json::object();
  // Depth first, on the text: a hostile nesting never reaches the parser's own stack.
  std::size_t depth = 0;
  bool inString = false, escaped = false;
  for (char c : body) {
    // Brackets inside a string are not nesting, and an escaped quote does not end the string.
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With maxDepth 2, [[],[]] passes, while [[[ is refused at its third bracket.
      if (++depth > maxDepth) {
        *refusal =
            Refusal(400, "The body nests deeper than " + std::to_string(maxDepth) + " levels.");
        return std::nullopt;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closing bracket must not wrap the unsigned count; the parser rejects it.
      --depth;
    }
  }
  auto parsed = services::ParseJsonNoDuplicates(body);
  nlohmann::json& json = parsed.value;
  const std::string& duplicate = parsed.duplicateKey;
  if (json.is_discarded()) {
    *refusal = Refusal(400, "The body is not valid JSON.");
    return std::nullopt;
  }
  if (!duplicate.empty()) {
    *refusal = Refusal(400, "The body gives the key \"" + duplicate + "\" twice.");
    return std::nullopt;
  }
  if (!json.is_object()) {
    *refusal = Refusal(400, "The body must be a JSON object.");
    return std::nullopt;
  }
  return json;
}

}  // namespace ringshot::server
