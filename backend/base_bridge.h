#pragma once
// The base pieces backend/ builds on (values, their JSON, the document limits) are still in
// services/ here; this names them inside ringshot::backend until they move down beside it.
#include "services/document_limits.h"
#include "services/value.h"
#include "services/value_json.h"

namespace ringshot::backend {
using ::ringshot::services::CheckDocumentShape;
using ::ringshot::services::DocumentLimits;
using ::ringshot::services::FieldMap;
using ::ringshot::services::FieldMapFromJson;
using ::ringshot::services::ToJson;
using ::ringshot::services::FieldMapFromJsonText;
using ::ringshot::services::MergeInto;
using ::ringshot::services::ParseJsonNoDuplicates;
using ::ringshot::services::StrictJson;
using ::ringshot::services::ToJsonText;
using ::ringshot::services::Value;
using ::ringshot::services::ValueFromJson;
using ::ringshot::services::ValueList;
}  // namespace ringshot::backend
