/*
 * Lends SQLite connections to threads, opening them on demand up to a maximum. Take hands out an
 * idle connection, opens a new one or waits, and a Lease gives it back through Return. One mutex
 * guards the idle list and the count, and a second one admits one writer at a time.
 */
#include "services/sqlite_pool.h"

namespace ringshot::services {

SqlitePool::SqlitePool(std::string path, std::size_t maxConnections, SqliteDb::Mode mode)
    : SqlitePool(std::move(path), maxConnections, static_cast<const char*>(nullptr), mode) {}

SqlitePool::SqlitePool(std::string path, std::size_t maxConnections, const char* schema)
    : SqlitePool(std::move(path), maxConnections, schema, SqliteDb::Mode::ReadWrite) {}

SqlitePool::SqlitePool(std::string path, std::size_t maxConnections, const char* schema,
                       SqliteDb::Mode mode)
    : m_path(std::move(path)), m_mode(mode), m_max(maxConnections == 0 ? 1 : maxConnections) {
  if (m_path == ":memory:") m_max = 1;
  // The first connection is opened at once, so a bad path or schema shows up in Ok() right after
  // construction.
  auto first = std::make_unique<SqliteDb>(m_path, m_mode);
  if (!first->Ok()) {
    m_openError = "cannot open " + m_path + ": " + first->OpenError();
    return;
  }
  if (schema && !first->Exec(schema)) {
    m_openError = "cannot prepare " + m_path + ": " + first->LastError();
    return;
  }
  m_idle.push_back(std::move(first));
  m_created = 1;
}

std::unique_ptr<SqliteDb> SqlitePool::Take() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (!m_idle.empty()) {
      auto db = std::move(m_idle.back());
      m_idle.pop_back();
      return db;
    }
    if (m_created < m_max) {
      // Counted before unlocking so other threads cannot pass the maximum while this one opens its
      // connection without holding up the pool.
      ++m_created;
      lock.unlock();
      // A connection that fails to open is still lent out; its statements fail and the caller
      // reports the error.
      return std::make_unique<SqliteDb>(m_path, m_mode);
    }
    m_returned.wait(lock);
  }
}

SqlitePool::Lease SqlitePool::Acquire() { return Lease(*this, Take()); }

SqlitePool::Lease SqlitePool::AcquireWriter() {
  // Waiting for the writer's turn comes before taking a connection, so queued writers do not tie
  // up connections that readers could use.
  std::unique_lock writer(m_writerMutex);
  return Lease(*this, Take(), std::move(writer));
}

void SqlitePool::Return(std::unique_ptr<SqliteDb> db) {
  {
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(db));
  }
  m_returned.notify_one();
}

}  // namespace ringshot::services
