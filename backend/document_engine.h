#pragma once
// The document store's storage behind one interface, so the embedded store, the operator's command
// line and the server run on whichever store holds the world (a SQLite file, PostgreSQL). Every
// call is synchronous and safe from any thread; one document's write (including a merge's
// read-modify-write) is one transaction.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "backend/document_limits.h"
#include "backend/document_types.h"
#include "backend/value.h"
#include "backend/value_json.h"

namespace ringshot::backend {

struct DocumentOutcome {
  std::string error;       // empty on success
  bool overQuota = false;  // refused because the owner's documents would pass their bound
  bool Ok() const { return error.empty(); }
};

// How much one owner (a player, on a served world) may keep in documents, all collections
// together: how many and how many bytes of stored JSON. 0 leaves that side unbounded.
struct OwnerQuota {
  std::string owner;
  std::size_t maxDocuments = 0;
  std::size_t maxBytes = 0;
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

// The refusal of a write that would take `owner` past `quota`, or nothing when it fits.
// `others`/`otherBytes`: the owner's other documents; `before`: the bytes this document held
// (0 when new); `after`: what it would hold.
inline std::optional<DocumentOutcome> QuotaRefusal(const OwnerQuota& quota, std::size_t others,
                                                   std::size_t otherBytes,
                                                   std::optional<std::size_t> before,
                                                   std::size_t after) {
  if (quota.maxDocuments > 0 && !before && others + 1 > quota.maxDocuments) {
    return DocumentOutcome{"a player keeps at most " + std::to_string(quota.maxDocuments) +
                               " documents; delete one first",
                           true};
  }
  if (quota.maxBytes > 0 && after > before.value_or(0) && otherBytes + after > quota.maxBytes) {
    return DocumentOutcome{"a player's documents take at most " + std::to_string(quota.maxBytes) +
                               " bytes together; this write would make them " +
                               std::to_string(otherBytes + after),
                           true};
  }
  return std::nullopt;
}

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
  // The same, as the document of `quota.owner`, refused (overQuota) when the owner's documents
  // would then number or weigh more than the quota allows. A write that does not add a document
  // or grow the total always goes through, so an owner over a lowered bound can still shrink.
  virtual DocumentOutcome WriteOwned(const std::string& collection, const std::string& id,
                                     const FieldMap& fields, WriteMode mode,
                                     const OwnerQuota& quota) = 0;
  virtual DocumentOutcome Delete(const std::string& collection, const std::string& id) = 0;
  // All writes or none, in one transaction (the operator's seed file).
  virtual DocumentOutcome WriteAll(const std::vector<DocumentWriteRequest>& writes) = 0;
};

}  // namespace ringshot::backend
