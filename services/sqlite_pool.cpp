#include "services/sqlite_pool.h"

namespace ringshot::services {

SqlitePool::SqlitePool(std::string path, std::size_t maxConnections, const char* schema)
    : m_path(std::move(path)), m_max(maxConnections == 0 ? 1 : maxConnections) {
  if (m_path == ":memory:") m_max = 1;
  auto first = std::make_unique<SqliteDb>(m_path);
  if (!first->Ok()) {
    m_openError = "cannot open " + m_path + ": " + first->OpenError();
    return;
  }
  if (!first->Exec(schema)) {
    m_openError = "cannot prepare " + m_path + ": " + first->LastError();
    return;
  }
  m_idle.push_back(std::move(first));
  m_created = 1;
}

SqlitePool::Lease SqlitePool::Acquire() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (!m_idle.empty()) {
      auto db = std::move(m_idle.back());
      m_idle.pop_back();
      return Lease(*this, std::move(db));
    }
    if (m_created < m_max) {
      ++m_created;
      lock.unlock();
      // A connection that fails to open still comes back as a lease; its statements fail and
      // the caller reports the error.
      return Lease(*this, std::make_unique<SqliteDb>(m_path));
    }
    m_returned.wait(lock);
  }
}

void SqlitePool::Return(std::unique_ptr<SqliteDb> db) {
  {
    std::lock_guard lock(m_mutex);
    m_idle.push_back(std::move(db));
  }
  m_returned.notify_one();
}

}  // namespace ringshot::services
