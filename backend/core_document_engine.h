#pragma once
// The document engine's rules, written once over the store seam (backend/document_store_seam.h):
// which paths and documents may be written, what each write mode makes of the stored document,
// the size bound, owners' quotas and every error text. The store forms (backend/sqlite/,
// server/pg/) only store.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "backend/document_engine.h"
#include "backend/document_store_seam.h"

namespace ringshot::backend {

class CoreDocumentEngine : public DocumentEngine {
 public:
  CoreDocumentEngine(std::unique_ptr<DocumentStore> store, const DocumentLimits& limits);

  bool Ok() const override { return m_store->OpenError().empty(); }
  const std::string& OpenError() const override { return m_store->OpenError(); }
  std::size_t MaxConnections() const override { return m_store->MaxConnections(); }
  const DocumentLimits& Limits() const override { return m_limits; }

  DocumentReadOutcome Read(const std::string& collection, const std::string& id) override;
  DocumentOutcome Write(const std::string& collection, const std::string& id,
                        const FieldMap& fields, WriteMode mode) override;
  DocumentOutcome WriteOwned(const std::string& collection, const std::string& id,
                             const FieldMap& fields, WriteMode mode,
                             const OwnerQuota& quota) override;
  DocumentOutcome Delete(const std::string& collection, const std::string& id) override;
  DocumentOutcome WriteAll(const std::vector<DocumentWriteRequest>& writes) override;

 protected:
  DocumentStore& Store() { return *m_store; }

 private:
  // Runs `body(tx)` in one write transaction, committing when it succeeds.
  template <class Body>
  DocumentOutcome InWriteTransaction(Body&& body);
  DocumentOutcome WriteOne(DocumentWriteTransaction& tx, const DocumentWriteRequest& write,
                           const OwnerQuota* quota = nullptr);
  // The stored text read back as fields, or why it cannot be.
  DocumentReadOutcome Parse(const std::string& collection, const std::string& id,
                            const std::optional<std::string>& text) const;

  std::unique_ptr<DocumentStore> m_store;
  DocumentLimits m_limits;
  DocumentLimits m_readLimits;
};

}  // namespace ringshot::backend
