#pragma once
// The document store's storage on PostgreSQL: one row per document with its fields as JSON text,
// the same rules and limits as the SQLite form. One document's write (a merge's read-modify-write
// among them) is one transaction; reads and writes of different documents run in parallel on the
// pool's connections.
#include <cstddef>
#include <string>
#include <vector>

#include "backend/document_engine.h"
#include "server/pg/pg_pool.h"

namespace ringshot::server::pg {

struct PgDocumentSettings {
  std::size_t connections = 4;
  services::DocumentLimits limits;
};

class PgDocumentEngine : public backend::DocumentEngine {
 public:
  explicit PgDocumentEngine(std::string url, const PgDocumentSettings& settings = {});

  bool Ok() const override { return m_openError.empty(); }
  const std::string& OpenError() const override { return m_openError; }
  std::size_t MaxConnections() const override { return m_pool.Size(); }
  const services::DocumentLimits& Limits() const override { return m_limits; }

  backend::DocumentReadOutcome Read(const std::string& collection, const std::string& id) override;
  backend::DocumentOutcome Write(const std::string& collection, const std::string& id,
                                 const services::FieldMap& fields,
                                 services::WriteMode mode) override;
  backend::DocumentOutcome WriteOwned(const std::string& collection, const std::string& id,
                                      const services::FieldMap& fields, services::WriteMode mode,
                                      const backend::OwnerQuota& quota) override;
  backend::DocumentOutcome Delete(const std::string& collection, const std::string& id) override;
  backend::DocumentOutcome WriteAll(
      const std::vector<backend::DocumentWriteRequest>& writes) override;

 private:
  template <class Body>
  backend::DocumentOutcome InWriteTransaction(Body&& body);
  backend::DocumentOutcome WriteOne(pqxx::work& tx, const backend::DocumentWriteRequest& write,
                                    const backend::OwnerQuota* quota = nullptr);
  backend::DocumentReadOutcome ReadRow(pqxx::transaction_base& tx, const std::string& collection,
                                       const std::string& id);

  services::DocumentLimits m_limits;
  services::DocumentLimits m_readLimits;
  PgPool m_pool;
  std::string m_openError;
};

}  // namespace ringshot::server::pg
