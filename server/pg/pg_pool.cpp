/*
 * Shares a fixed number of database connections between threads. Acquire takes a slot number from
 * the free list, waiting if there is none, and opens the slot's connection when needed; the
 * Lease's destructor puts the number back and wakes one waiter. A slot has one lease at a time, so
 * its connection is used without the mutex.
 */
#include "server/pg/pg_pool.h"

namespace ringshot::server::pg {

std::string WithConnectTimeout(const std::string& url) {
  // libpq waits for an unanswering host as long as the network lets it; a bounded wait turns a
  // lost database into a failed call instead of a hung one.
  if (url.find("connect_timeout") != std::string::npos) return url;
  if (IsPostgresUrl(url)) {
    // A URL with no query gets ?connect_timeout=10; one that already has ?sslmode=require gets
    // &connect_timeout=10.
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=10";
  }
  return url + (url.empty() ? "" : " ") + "connect_timeout=10";
}

PgPool::PgPool(std::string url, std::size_t connections,
               std::function<void(pqxx::connection&)> setup)
    : m_url(WithConnectTimeout(url)), m_setup(std::move(setup)) {
  if (connections == 0) connections = 1;
  m_slots.resize(connections);
  for (std::size_t i = connections; i-- > 0;) m_free.push_back(i);
}

PgPool::~PgPool() = default;

PgPool::Lease PgPool::Acquire() {
  std::size_t slot;
  {
    std::unique_lock lock(m_mutex);
    m_freed.wait(lock, [&] { return !m_free.empty(); });
    slot = m_free.back();
    m_free.pop_back();
  }
  // Made before the open, so that a throw from connecting or from setup still returns the slot,
  // through the lease's destructor.
  Lease lease(*this, slot);
  auto& connection = m_slots[slot];
  if (connection && !connection->is_open()) connection.reset();
  if (!connection) {
    auto opened = std::make_unique<pqxx::connection>(m_url);
    if (m_setup) m_setup(*opened);
    // Stored only after setup succeeded, so a half-prepared connection is not left in the slot.
    connection = std::move(opened);
  }
  return lease;
}

void PgPool::Release(std::size_t slot) {
  {
    std::lock_guard lock(m_mutex);
    m_free.push_back(slot);
  }
  m_freed.notify_one();
}

PgPool::Lease::~Lease() {
  if (m_pool) m_pool->Release(m_slot);
}

pqxx::connection& PgPool::Lease::operator*() const { return *m_pool->m_slots[m_slot]; }

void PgPool::Lease::Discard() { m_pool->m_slots[m_slot].reset(); }

std::string Describe(const std::exception& error) {
  std::string text = error.what();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  for (auto& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

bool IsPostgresUrl(const std::string& url) {
  return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0;
}

}  // namespace ringshot::server::pg
