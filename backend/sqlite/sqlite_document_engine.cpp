/*
 * Keeps documents as text rows in one SQLite file, keyed by collection and id, beside a table of
 * each owned document's size. Reads borrow a connection from the pool; a write makes sure the
 * schema exists, then holds the writer connection and one transaction until it is dropped. The
 * tables are made by the first write, so the reading paths treat a file or table that does not
 * exist yet as an empty store. Failures are thrown as DocumentStoreFailure, except in ListIds,
 * which returns them in its outcome.
 */
#include "backend/sqlite/sqlite_document_engine.h"

#include <filesystem>

#include "backend/value_json.h"

namespace ringshot::backend {
namespace {
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS documents ("
    "  collection TEXT NOT NULL,"
    "  id TEXT NOT NULL,"
    "  fields TEXT NOT NULL,"
    "  PRIMARY KEY (collection, id)"
    ") WITHOUT ROWID;"
    // The size of each document written for an owner, so an owner's total is one index range.
    "CREATE TABLE IF NOT EXISTS document_owners ("
    "  collection TEXT NOT NULL, id TEXT NOT NULL, owner TEXT NOT NULL, bytes INTEGER NOT NULL,"
    "  PRIMARY KEY (collection, id)"
    ") WITHOUT ROWID;"
    "CREATE INDEX IF NOT EXISTS document_owners_by_owner ON document_owners(owner, bytes);";

// Cached() keys on the pointer, so the statements are passed to it as these constants, not as
// strings built at run time.
constexpr const char* kSelect = "SELECT fields FROM documents WHERE collection = ?1 AND id = ?2";
constexpr const char* kUpsert =
    "INSERT INTO documents (collection, id, fields) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (collection, id) DO UPDATE SET fields = excluded.fields";
constexpr const char* kDelete = "DELETE FROM documents WHERE collection = ?1 AND id = ?2";
// The document ?2, ?3 is left out so its old size does not count against its new one: an owner
// with documents of 100 and 50 bytes, asked about the second, gets count 1 and sum 100. An owner
// with no other rows would get a NULL sum, which coalesce turns into 0.
constexpr const char* kOwnerUsage =
    "SELECT count(*), coalesce(sum(bytes), 0) FROM document_owners "
    "WHERE owner = ?1 AND NOT (collection = ?2 AND id = ?3)";
// A conflict replaces the owner too, so a document that changes hands leaves the former owner's
// total.
constexpr const char* kOwnerUpsert =
    "INSERT INTO document_owners (collection, id, owner, bytes) VALUES (?1, ?2, ?3, ?4) "
    "ON CONFLICT (collection, id) DO UPDATE SET owner = excluded.owner, bytes = excluded.bytes";
constexpr const char* kOwnerDelete =
    "DELETE FROM document_owners WHERE collection = ?1 AND id = ?2";
// length() of TEXT counts characters; the cast makes it count bytes, so "é" gives 2, not 1.
constexpr const char* kStoredBytes =
    "SELECT length(CAST(fields AS BLOB)) FROM documents WHERE collection = ?1 AND id = ?2";
constexpr const char* kHasTable =
    "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'documents'";

// Resets a cached statement when the work with it is done, which also ends its read of the
// file so the WAL can be checkpointed past it.
struct ResetAfter {
  SqliteDb::Statement& statement;
  ~ResetAfter() { statement.Reset(); }
};

// Each ":memory:" connection would open a private, separate database, so that path gets exactly
// one; elsewhere 0 becomes 1 and 4 stays 4.
std::size_t ConnectionsFor(const std::string& path, std::size_t connections) {
  return path == ":memory:" ? 1 : (connections == 0 ? 1 : connections);
}

SqlitePoolOptions PoolOptions(const DocumentEngineSettings& settings) {
  SqlitePoolOptions options;
  // Text and ListIds depend on a reader reporting a missing file instead of creating it.
  options.readOnlyReaders = true;
  options.busyTimeoutMs = settings.busyTimeoutMs;
  return options;
}

// Why a connection cannot be used; empty when it can.
std::string Unusable(const SqlitePool& pool, const SqliteDb& db) {
  if (db.Ok()) return {};
  return "cannot open " + pool.Path() + ": " + db.OpenError();
}

// Throws the message whole.
[[noreturn]] void Fail(const std::string& message) { throw DocumentStoreFailure(message); }

// The document's stored text, or nothing. A store no write has reached yet has no table, and so
// no documents.
std::optional<std::string> TextIn(SqliteDb& db, const std::string& collection,
                                  const std::string& id) {
  // Preparing fails while the table does not exist. Cached() prepares a failed statement again at
  // the next call, so reads start working once a write has made the table.
  auto& select = db.Cached(kSelect);
  if (!select.Ok()) {
    // Copied before the probe below, whose own statement would replace the connection's last
    // error.
    std::string why = db.LastError();
    SqliteDb::Statement hasTable(db, kHasTable);
    if (!hasTable.Step() && !hasTable.Failed()) return std::nullopt;
    Fail("read failed: " + why);
  }
  ResetAfter reset{select};
  select.Bind(1, collection).Bind(2, id);
  // The view dies with the reset, so the text is copied out first.
  if (select.Step()) return std::string(select.TextView(0));
  if (select.Failed()) Fail("read failed: " + db.LastError());
  return std::nullopt;
}

// The writer connection, its turn held from BeginWrite() until the transaction is dropped.
class SqliteDocumentWrite : public DocumentWriteTransaction {
 public:
  explicit SqliteDocumentWrite(SqlitePool& pool) : m_lease(pool.AcquireWriter()) {
    if (auto why = Unusable(pool, *m_lease); !why.empty()) Fail(why);
    // BEGIN IMMEDIATE takes the file's write lock now, so what this transaction reads cannot be
    // changed by another writer before it commits.
    m_tx.emplace(*m_lease);
    if (!m_tx->Ok()) Fail("cannot start a write: " + m_lease->LastError());
  }

  // The writer is one connection, taken in turn: writes already run one at a time.
  void LockDocument(const std::string&, const std::string&) override {}

  // Reads on the writer's own connection, so it sees what this transaction has put or removed but
  // not yet committed.
  std::optional<std::string> Text(const std::string& collection, const std::string& id) override {
    return TextIn(*m_lease, collection, id);
  }

  OwnerUsage Usage(const std::string& owner, const std::string& collection,
                   const std::string& id) override {
    auto& usage = m_lease->Cached(kOwnerUsage);
    ResetAfter reset{usage};
    usage.Bind(1, owner).Bind(2, collection).Bind(3, id);
    // An aggregate without GROUP BY yields one row even when nothing matches, so no row here means
    // an error.
    if (!usage.Step()) Failed("write failed: ");
    return {static_cast<std::size_t>(usage.Int(0)), static_cast<std::size_t>(usage.Int(1))};
  }

  std::optional<std::size_t> StoredBytes(const std::string& collection,
                                         const std::string& id) override {
    auto& stored = m_lease->Cached(kStoredBytes);
    ResetAfter reset{stored};
    stored.Bind(1, collection).Bind(2, id);
    if (stored.Step()) return static_cast<std::size_t>(stored.Int(0));
    if (stored.Failed()) Failed("write failed: ");
    return std::nullopt;
  }

  // Leaves the owner's row alone: totals stay right only if PutOwner records the new size in the
  // same transaction.
  void Put(const std::string& collection, const std::string& id, const std::string& text) override {
    auto& upsert = m_lease->Cached(kUpsert);
    ResetAfter reset{upsert};
    upsert.Bind(1, collection).Bind(2, id).Bind(3, text);
    if (!upsert.Run()) Failed("write failed: ");
  }

  void PutOwner(const std::string& collection, const std::string& id, const std::string& owner,
                std::size_t bytes) override {
    auto& owned = m_lease->Cached(kOwnerUpsert);
    ResetAfter reset{owned};
    owned.Bind(1, collection).Bind(2, id).Bind(3, owner).Bind(4, static_cast<std::int64_t>(bytes));
    if (!owned.Run()) Failed("write failed: ");
  }

  // Both rows go together, so a removed document stops counting towards its owner. Removing one
  // that is not there succeeds.
  void Remove(const std::string& collection, const std::string& id) override {
    for (const char* sql : {kDelete, kOwnerDelete}) {
      auto& del = m_lease->Cached(sql);
      ResetAfter reset{del};
      del.Bind(1, collection).Bind(2, id);
      if (!del.Run()) Failed("delete failed: ");
    }
  }

  // Also fails when the file was removed or replaced while open, even though SQLite accepted the
  // commit. The transaction is over either way, so a second call fails.
  void Commit() override {
    if (!m_tx->Commit()) Failed("commit failed: ");
  }

 private:
  [[noreturn]] void Failed(const char* what) { Fail(what + m_lease->LastError()); }

  // Declared before m_tx so that it is destroyed after it: an uncommitted transaction rolls back
  // before the connection is given up, also when the constructor throws.
  SqlitePool::Lease m_lease;
  std::optional<SqliteDb::Transaction> m_tx;
};

}  // namespace

class SqliteDocumentStore : public DocumentStore {
 public:
  SqliteDocumentStore(std::string path, const DocumentEngineSettings& settings)
      : m_connections(ConnectionsFor(path, settings.connections)),
        m_pool(std::move(path), m_connections, kSchema, PoolOptions(settings)) {}

  const std::string& OpenError() const override { return m_pool.OpenError(); }
  std::size_t MaxConnections() const override { return m_connections; }

  std::optional<std::string> Text(const std::string& collection, const std::string& id) override {
    auto db = m_pool.Acquire();
    if (!db->Ok()) {
      // No file yet in a directory that is there: nothing has been stored.
      std::error_code ec;
      // A bare file name has no parent path and means the current directory, which needs no check.
      auto dir = std::filesystem::path(m_pool.Path()).parent_path();
      // Once the schema is ready, a missing file is a lost store and must be an error, not an
      // empty answer.
      if (db->MissingFile() && !m_pool.SchemaReady() &&
          (dir.empty() || std::filesystem::is_directory(dir, ec))) {
        return std::nullopt;
      }
      if (db->MissingFile()) Fail("the store file " + m_pool.Path() + " is gone");
      Fail(Unusable(m_pool, *db));
    }
    return TextIn(*db, collection, id);
  }

  std::unique_ptr<DocumentWriteTransaction> BeginWrite() override {
    // Comes before the writer is taken, since the write's statements need the tables.
    if (auto why = m_pool.EnsureSchema(); !why.empty()) Fail(why);
    return std::make_unique<SqliteDocumentWrite>(m_pool);
  }

  DocumentIdsOutcome ListIds(const std::optional<std::string>& collection) {
    DocumentIdsOutcome out;
    if (!m_pool.Ok()) return {m_pool.OpenError(), {}};
    auto db = m_pool.Acquire();
    if (!db->Ok()) {
      if (db->MissingFile() && !m_pool.SchemaReady()) return out;  // nothing stored yet
      return {Unusable(m_pool, *db), {}};
    }
    // Both statements here are declared after the lease, so they are finalized before the
    // connection is given up.
    SqliteDb::Statement hasTable(*db, kHasTable);
    if (!hasTable.Step()) {
      if (hasTable.Failed()) out.error = "read failed: " + db->LastError();
      return out;
    }
    SqliteDb::Statement list(*db,
                             collection
                                 ? "SELECT collection, id FROM documents WHERE collection = ?1 "
                                   "ORDER BY collection, id"
                                 : "SELECT collection, id FROM documents ORDER BY collection, id");
    if (collection) list.Bind(1, *collection);
    while (list.Step()) out.ids.emplace_back(list.Text(0), list.Text(1));
    // Drops the ids gathered so far, so a partial list is never taken for the whole.
    if (list.Failed()) return {"read failed: " + db->LastError(), {}};
    return out;
  }

 private:
  // Must stay declared before m_pool: its initializer reads the path that m_pool's then moves
  // away, and m_pool's uses the count.
  std::size_t m_connections;
  SqlitePool m_pool;
};

SqliteDocumentEngine::SqliteDocumentEngine(std::string path, std::size_t connections)
    : SqliteDocumentEngine(std::move(path),
                           DocumentEngineSettings{connections,
                                                  {},
                                                  SqliteDb::kDefaultBusyTimeoutMs}) {}

SqliteDocumentEngine::SqliteDocumentEngine(std::string path, const DocumentEngineSettings& settings)
    : SqliteDocumentEngine(std::make_unique<SqliteDocumentStore>(std::move(path), settings),
                           settings) {}

// The base class takes ownership of the store; m_files refers to that same object by its concrete
// type, to reach ListIds. The cast is unchecked, so Store() has to be the store passed in here.
SqliteDocumentEngine::SqliteDocumentEngine(std::unique_ptr<SqliteDocumentStore> store,
                                           const DocumentEngineSettings& settings)
    : CoreDocumentEngine(std::move(store), settings.limits),
      m_files(static_cast<SqliteDocumentStore&>(Store())) {}

DocumentIdsOutcome SqliteDocumentEngine::ListIds(const std::optional<std::string>& collection) {
  return m_files.ListIds(collection);
}

}  // namespace ringshot::backend
