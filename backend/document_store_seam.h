#pragma once
// The document engine's store seam. The rules (backend/core_document_engine.*) are written once
// over it: path and shape checks, the write modes, the size bound, owners' quotas and every error
// text. A store form (backend/sqlite/, server/pg/) only keeps rows: each document's JSON text and,
// for an owned document, its owner and size.
//
// A primitive that fails throws: a DocumentStoreFailure is shown as it is; any other exception
// after "read failed: " or "write failed: ", worded by the store's Explain().
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace ringshot::backend {

class DocumentStoreFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What one owner keeps, but for one document.
struct OwnerUsage {
  std::size_t documents = 0;
  std::size_t bytes = 0;
};

// One write transaction. Dropped without Commit(), it is rolled back.
class DocumentWriteTransaction {
 public:
  virtual ~DocumentWriteTransaction() = default;

  // Serialises the writes of one document across connections (nothing to do for a store whose
  // writes already run one at a time).
  virtual void LockDocument(const std::string& collection, const std::string& id) = 0;
  // The document's stored JSON text; nothing when it is absent.
  virtual std::optional<std::string> Text(const std::string& collection, const std::string& id) = 0;
  // The owner's documents but this one (and their writes serialised from here on).
  virtual OwnerUsage Usage(const std::string& owner, const std::string& collection,
                           const std::string& id) = 0;
  // The bytes of this document's stored text; nothing when it is absent.
  virtual std::optional<std::size_t> StoredBytes(const std::string& collection,
                                                 const std::string& id) = 0;
  virtual void Put(const std::string& collection, const std::string& id,
                   const std::string& text) = 0;
  virtual void PutOwner(const std::string& collection, const std::string& id,
                        const std::string& owner, std::size_t bytes) = 0;
  // The document and its owner's record.
  virtual void Remove(const std::string& collection, const std::string& id) = 0;
  virtual void Commit() = 0;
};

class DocumentStore {
 public:
  virtual ~DocumentStore() = default;

  // Empty when the store opened; else why not, worded whole.
  virtual const std::string& OpenError() const = 0;
  virtual std::size_t MaxConnections() const = 0;
  virtual std::string Explain(const std::exception& error) const { return error.what(); }

  // A document's stored JSON text outside any write; nothing when it is absent.
  virtual std::optional<std::string> Text(const std::string& collection, const std::string& id) = 0;
  virtual std::unique_ptr<DocumentWriteTransaction> BeginWrite() = 0;
};

}  // namespace ringshot::backend
