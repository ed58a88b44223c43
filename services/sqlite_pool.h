#pragma once
// Connections to one SQLite database shared by the worker threads of an engine: a thread borrows
// a connection for one operation and gives it back. A private in-memory database (":memory:")
// has exactly one connection, so every operation on it takes turns.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/sqlite_db.h"

namespace ringshot::services {

class SqlitePool {
 public:
  // `schema` runs once on the first connection (CREATE TABLE IF NOT EXISTS ...).
  SqlitePool(std::string path, std::size_t maxConnections, const char* schema);
  // Read-only connections (no schema runs; AcquireWriter must not be used).
  SqlitePool(std::string path, std::size_t maxConnections, SqliteDb::Mode mode);

  // False (with the reason in OpenError) when the file or schema could not be opened.
  bool Ok() const { return m_openError.empty(); }
  const std::string& OpenError() const { return m_openError; }
  const std::string& Path() const { return m_path; }

  class Lease {
   public:
    Lease(SqlitePool& pool, std::unique_ptr<SqliteDb> db, std::unique_lock<std::mutex> writer = {})
        : m_pool(pool), m_db(std::move(db)), m_writer(std::move(writer)) {}
    ~Lease() { m_pool.Return(std::move(m_db)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    SqliteDb& operator*() const { return *m_db; }
    SqliteDb* operator->() const { return m_db.get(); }

   private:
    SqlitePool& m_pool;
    std::unique_ptr<SqliteDb> m_db;
    std::unique_lock<std::mutex> m_writer;
  };

  // Blocks while every connection is lent out.
  Lease Acquire();
  // A connection for a write transaction. Writers of this process take turns here rather than
  // in SQLite's busy handler, which backs off by sleeping milliseconds.
  Lease AcquireWriter();

 private:
  SqlitePool(std::string path, std::size_t maxConnections, const char* schema, SqliteDb::Mode mode);
  std::unique_ptr<SqliteDb> Take();
  void Return(std::unique_ptr<SqliteDb> db);

  std::string m_path;
  SqliteDb::Mode m_mode = SqliteDb::Mode::ReadWrite;
  std::size_t m_max;
  std::string m_openError;
  std::mutex m_writerMutex;
  std::mutex m_mutex;
  std::condition_variable m_returned;
  std::vector<std::unique_ptr<SqliteDb>> m_idle;
  std::size_t m_created = 0;
};

}  // namespace ringshot::services
