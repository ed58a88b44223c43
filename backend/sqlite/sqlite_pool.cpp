/*
 * Lends connections from two idle lists, read-write and read-only, each with its own count of open
 * connections up to m_max. Take reuses an idle connection, opens another or waits, and the lease's
 * destructor hands it back through Return. Without read-only readers, both kinds of lease draw on
 * the read-write list.
 */
#include "backend/sqlite/sqlite_pool.h"

namespace ringshot::backend {

SqlitePool::SqlitePool(std::string path, std::size_t maxConnections, const char* schema,
                       SqlitePoolOptions options)
    : m_path(std::move(path)),
      m_max(maxConnections == 0 ? 1 : maxConnections),
      m_schema(schema),
      m_options(options) {
  if (m_path == ":memory:") {
    // A private in-memory database exists only on its one connection.
    m_max = 1;
    m_options.readOnlyReaders = false;
  }
  if (!m_options.readOnlyReaders) m_openError = EnsureSchema();
}

std::unique_ptr<SqliteDb> SqlitePool::Open(bool writer) const {
  if (Shared(writer)) {
    const bool create = m_path == ":memory:" || !m_schemaReady.load(std::memory_order_acquire);
    return std::make_unique<SqliteDb>(m_path, m_options.busyTimeoutMs, create);
  }
  return SqliteDb::OpenReadOnly(m_path, m_options.busyTimeoutMs);
}

std::string SqlitePool::EnsureSchema() {
  // Checked again under the mutex, so threads arriving together run the schema once.
  if (m_schemaReady.load(std::memory_order_acquire)) return {};
  std::lock_guard once(m_schemaMutex);
  if (m_schemaReady.load(std::memory_order_relaxed)) return {};
  auto db = Open(true);
  if (!db->Ok()) return "cannot open " + m_path + ": " + db->OpenError();
  if (!db->ExecWaiting(m_schema)) return "cannot prepare " + m_path + ": " + db->LastError();
  {
    std::lock_guard lock(m_mutex);
    // The connection that made the schema joins the pool if there is room, and is closed
    // otherwise. For an in-memory database it must be kept, since the tables live on it.
    if (m_created < m_max) {
      ++m_created;
      m_idle.push_back(std::move(db));
    }
  }
  m_returned.notify_one();
  m_schemaReady.store(true, std::memory_order_release);
  return {};
}

std::unique_ptr<SqliteDb> SqlitePool::Take(bool writer) {
  const bool shared = Shared(writer);
  auto& idle = shared ? m_idle : m_idleReaders;
  auto& created = shared ? m_created : m_createdReaders;
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (!idle.empty()) {
      auto db = std::move(idle.back());
      idle.pop_back();
      return db;
    }
    if (created < m_max) {
      // The slot is claimed under the lock and the file opened outside it, so a slow open does not
      // hold up other threads.
      ++created;
      lock.unlock();
      return Open(writer);
    }
    m_returned.wait(lock);
  }
}

SqlitePool::Lease SqlitePool::Acquire() { return Lease(*this, Take(false), false); }

SqlitePool::Lease SqlitePool::AcquireWriter() {
  // The turn comes before the connection, so a waiting writer ties none up. The lease returns its
  // connection before the turn is released.
  std::unique_lock turn(m_writerMutex);
  return Lease(*this, Take(true), true, std::move(turn));
}

void SqlitePool::Return(std::unique_ptr<SqliteDb> db, bool writer) {
  const bool shared = Shared(writer);
  {
    std::lock_guard lock(m_mutex);
    if (db && db->Ok()) {
      (shared ? m_idle : m_idleReaders).push_back(std::move(db));
    } else {
      // A failed connection is not kept: the next lease opens a fresh one.
      --(shared ? m_created : m_createdReaders);
    }
  }
  m_returned.notify_one();
}

}  // namespace ringshot::backend
