#pragma once
// The document store's storage on PostgreSQL: the rules of CoreDocumentEngine over a store that
// keeps one row per document with its fields as JSON text. One document's write (a merge's
// read-modify-write among them) is one transaction; reads and writes of different documents run
// in parallel on the pool's connections.
#include <cstddef>
#include <string>

#include "backend/core_document_engine.h"

namespace ringshot::server::pg {

struct PgDocumentSettings {
  std::size_t connections = 4;
  services::DocumentLimits limits;
};

class PgDocumentEngine : public backend::CoreDocumentEngine {
 public:
  explicit PgDocumentEngine(std::string url, const PgDocumentSettings& settings = {});
};

}  // namespace ringshot::server::pg
