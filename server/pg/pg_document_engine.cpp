#include "server/pg/pg_document_engine.h"

#include "backend/document_store_seam.h"
#include "server/pg/pg_pool.h"
#include "server/pg/pg_schema.h"

namespace ringshot::server::pg {
namespace {
using backend::OwnerUsage;

std::string DocumentLockName(const std::string& collection, const std::string& id) {
  return "document\n" + std::to_string(collection.size()) + "\n" + collection + id;
}

std::optional<std::string> TextIn(pqxx::transaction_base& tx, const std::string& collection,
                                  const std::string& id) {
  auto rows = tx.exec_params("SELECT fields FROM documents WHERE collection = $1 AND id = $2",
                             Bytes(collection), Bytes(id));
  if (rows.empty()) return std::nullopt;
  return FromBytes(rows[0][0]);
}

class PgDocumentWrite : public backend::DocumentWriteTransaction {
 public:
  explicit PgDocumentWrite(PgPool& pool) : m_db(pool.Acquire()), m_tx(*m_db) {}

  void LockDocument(const std::string& collection, const std::string& id) override {
    LockName(m_tx, DocumentLockName(collection, id));
  }

  std::optional<std::string> Text(const std::string& collection, const std::string& id) override {
    return TextIn(m_tx, collection, id);
  }

  OwnerUsage Usage(const std::string& owner, const std::string& collection,
                   const std::string& id) override {
    // One owner's writes are counted one after the other, on every instance.
    LockName(m_tx, "owner\n" + owner);
    auto usage = m_tx.exec_params(
        "SELECT count(*), coalesce(sum(bytes), 0) FROM document_owners "
        "WHERE owner = $1 AND NOT (collection = $2 AND id = $3)",
        owner, Bytes(collection), Bytes(id));
    return {usage[0][0].as<std::size_t>(), usage[0][1].as<std::size_t>()};
  }

  std::optional<std::size_t> StoredBytes(const std::string& collection,
                                         const std::string& id) override {
    auto stored = m_tx.exec_params(
        "SELECT octet_length(fields) FROM documents WHERE collection = $1 AND id = $2",
        Bytes(collection), Bytes(id));
    if (stored.empty()) return std::nullopt;
    return stored[0][0].as<std::size_t>();
  }

  void Put(const std::string& collection, const std::string& id, const std::string& text) override {
    m_tx.exec_params(
        "INSERT INTO documents (collection, id, fields) VALUES ($1, $2, $3) "
        "ON CONFLICT (collection, id) DO UPDATE SET fields = excluded.fields",
        Bytes(collection), Bytes(id), Bytes(text));
  }

  void PutOwner(const std::string& collection, const std::string& id, const std::string& owner,
                std::size_t bytes) override {
    m_tx.exec_params(
        "INSERT INTO document_owners (collection, id, owner, bytes) VALUES ($1, $2, $3, $4) "
        "ON CONFLICT (collection, id) DO UPDATE SET owner = excluded.owner, bytes = excluded.bytes",
        Bytes(collection), Bytes(id), owner, static_cast<std::int64_t>(bytes));
  }

  void Remove(const std::string& collection, const std::string& id) override {
    m_tx.exec_params("DELETE FROM documents WHERE collection = $1 AND id = $2", Bytes(collection),
                     Bytes(id));
    m_tx.exec_params("DELETE FROM document_owners WHERE collection = $1 AND id = $2",
                     Bytes(collection), Bytes(id));
  }

  void Commit() override { m_tx.commit(); }

 private:
  PgPool::Lease m_db;
  pqxx::work m_tx;
};

class PgDocumentStore : public backend::DocumentStore {
 public:
  PgDocumentStore(std::string url, std::size_t connections)
      : m_pool(std::move(url), connections),
        m_openError(EnsureSchema(m_pool, kDocumentSchema, "cannot open the document store: ")) {}

  const std::string& OpenError() const override { return m_openError; }
  std::size_t MaxConnections() const override { return m_pool.Size(); }
  std::string Explain(const std::exception& error) const override { return Describe(error); }

  std::optional<std::string> Text(const std::string& collection, const std::string& id) override {
    auto db = m_pool.Acquire();
    pqxx::read_transaction tx(*db);
    return TextIn(tx, collection, id);
  }

  std::unique_ptr<backend::DocumentWriteTransaction> BeginWrite() override {
    return std::make_unique<PgDocumentWrite>(m_pool);
  }

 private:
  PgPool m_pool;
  std::string m_openError;
};

}  // namespace

PgDocumentEngine::PgDocumentEngine(std::string url, const PgDocumentSettings& settings)
    : CoreDocumentEngine(std::make_unique<PgDocumentStore>(std::move(url), settings.connections),
                         settings.limits) {}

}  // namespace ringshot::server::pg
