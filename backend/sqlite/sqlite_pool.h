#pragma once
// Connections to one SQLite database shared by the worker threads of an engine: a thread borrows
// a connection for one operation and gives it back. A private in-memory database (":memory:")
// has exactly one connection, so every operation on it takes turns.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/sqlite/sqlite_db.h"

namespace ringshot::backend {

struct SqlitePoolOptions {
  // Acquire() lends read-only connections (SqliteDb::OpenReadOnly): a read never creates the
  // file, writes a schema or takes a write lock, so it works on a read-only file and behind a
  // writer. The schema is then made by the first write (EnsureSchema).
  bool readOnlyReaders = false;
  int busyTimeoutMs = SqliteDb::kDefaultBusyTimeoutMs;
};

class SqlitePool {
 public:
  // `schema` runs once on the first read-write connection (CREATE TABLE IF NOT EXISTS ...):
  // at construction, or with readOnlyReaders at the first EnsureSchema.
  SqlitePool(std::string path, std::size_t maxConnections, const char* schema,
             SqlitePoolOptions options = {});

  // False (with the reason in OpenError) when the file or schema could not be opened at
  // construction. That is not final: EnsureSchema tries again.
  bool Ok() const { return m_openError.empty(); }
  const std::string& OpenError() const { return m_openError; }
  const std::string& Path() const { return m_path; }
  bool ReadOnlyReaders() const { return m_options.readOnlyReaders; }
  // Whether the file and its schema have been made: from then on a missing file is a store
  // that has gone, never one to make afresh.
  bool SchemaReady() const { return m_schemaReady.load(std::memory_order_acquire); }

  // Opens the file read-write and makes the schema unless that has already worked; empty on
  // success, else why. A failure (say a lock that outlasted the busy timeout) fails this one
  // call: the next call tries again.
  std::string EnsureSchema();

  class Lease {
   public:
    Lease(SqlitePool& pool, std::unique_ptr<SqliteDb> db, bool writer,
          std::unique_lock<std::mutex> writerTurn = {})
        : m_pool(pool),
          m_db(std::move(db)),
          m_writer(writer),
          m_writerTurn(std::move(writerTurn)) {}
    ~Lease() { m_pool.Return(std::move(m_db), m_writer); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    SqliteDb& operator*() const { return *m_db; }
    SqliteDb* operator->() const { return m_db.get(); }

   private:
    SqlitePool& m_pool;
    std::unique_ptr<SqliteDb> m_db;
    bool m_writer;
    std::unique_lock<std::mutex> m_writerTurn;
  };

  // Blocks while every connection is lent out. A connection that failed to open is lent out
  // all the same (its statements fail and the caller reports the error) and then dropped, so
  // the next lease opens afresh.
  Lease Acquire();
  // A read-write connection for a write transaction. Writers of this process take turns here
  // rather than in SQLite's busy handler, which backs off by sleeping milliseconds.
  Lease AcquireWriter();

 private:
  std::unique_ptr<SqliteDb> Open(bool writer) const;
  std::unique_ptr<SqliteDb> Take(bool writer);
  void Return(std::unique_ptr<SqliteDb> db, bool writer);
  // Readers and writers share connections unless readers are read-only.
  bool Shared(bool writer) const { return writer || !m_options.readOnlyReaders; }

  std::string m_path;
  std::size_t m_max;
  const char* m_schema;
  SqlitePoolOptions m_options;
  std::string m_openError;
  std::mutex m_schemaMutex;
  std::atomic<bool> m_schemaReady{false};
  std::mutex m_writerMutex;
  std::mutex m_mutex;
  std::condition_variable m_returned;
  std::vector<std::unique_ptr<SqliteDb>> m_idle;         // read-write connections
  std::vector<std::unique_ptr<SqliteDb>> m_idleReaders;  // read-only ones
  std::size_t m_created = 0;
  std::size_t m_createdReaders = 0;
};

}  // namespace ringshot::backend

// The client side and the older code name these through services::.
namespace ringshot::services {
using ::ringshot::backend::SqlitePool;
using ::ringshot::backend::SqlitePoolOptions;
}  // namespace ringshot::services
