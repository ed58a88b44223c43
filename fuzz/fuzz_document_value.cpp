// A document's JSON text against the document limits: any text is refused with a reason or
// gives fields within the limits, whose own text reads back to the same fields.
//
// Calls: ringshot::services::FieldMapFromJsonText, CheckDocumentShape, ToJsonText
// (backend/value_json.h) and DocumentLimits (backend/document_limits.h).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "backend/value_json.h"

using namespace ringshot::services;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Two bytes choose the limits: a depth from 0 past the ceiling, and a field count.
  DocumentLimits limits;
  limits.maxDepth = data[0] % 2 ? data[0] * 3u : limits.maxDepth;
  limits.maxFields = data[1] % 2 ? data[1] : limits.maxFields;
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  std::string error;
  auto fields = FieldMapFromJsonText(text, &error, limits);
  if (!fields) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (!CheckDocumentShape(*fields, limits).empty()) std::abort();  // read, yet not storable
  // Reading with the default depth, as a stored document is, takes back what was written.
  std::string again;
  auto reread = FieldMapFromJsonText(ToJsonText(*fields), &again, limits.ForReading());
  if (!reread) std::abort();
  if (limits.maxDepth <= DocumentLimits::kDepthCeiling && !(*reread == *fields)) std::abort();
  return 0;
}
