#pragma once
// The document store's storage behind one interface, so the embedded store, the operator's command
// line and the server run on whichever store holds the world (a SQLite file, PostgreSQL). Every
// call is synchronous and safe from any thread; one document's write (including a merge's
// read-modify-write) is one transaction.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "services/document_limits.h"
#include "services/document_store.h"
#include "services/value.h"

namespace ringshot::services {

struct DocumentOutcome {
  std::string error;  // empty on success
  bool Ok() const { return error.empty(); }
};

struct DocumentReadOutcome {
  std::string error;
  std::optional<FieldMap> fields;  // nothing when the document is absent
  bool Ok() const { return error.empty(); }
};

struct DocumentWriteRequest {
  std::string collection;
  std::string id;
  FieldMap fields;
  WriteMode mode = WriteMode::Set;
};

class DocumentEngine {
 public:
  virtual ~DocumentEngine() = default;

  virtual bool Ok() const = 0;
  virtual const std::string& OpenError() const = 0;
  // How many calls the engine serves in parallel.
  virtual std::size_t MaxConnections() const = 0;
  virtual const DocumentLimits& Limits() const = 0;

  virtual DocumentReadOutcome Read(const std::string& collection, const std::string& id) = 0;
  virtual DocumentOutcome Write(const std::string& collection, const std::string& id,
                                const FieldMap& fields, WriteMode mode) = 0;
  virtual DocumentOutcome Delete(const std::string& collection, const std::string& id) = 0;
  // All writes or none, in one transaction (the operator's seed file).
  virtual DocumentOutcome WriteAll(const std::vector<DocumentWriteRequest>& writes) = 0;
};

}  // namespace ringshot::services
