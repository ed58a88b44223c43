#pragma once
// A fixed set of PostgreSQL connections taken in turn. A connection that broke is opened again when
// it is next taken, so a restarted database is reached again without restarting us. Every statement
// binds its values as parameters; no caller text is spliced into SQL.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <pqxx/pqxx>
#include <string>
#include <vector>

namespace ringshot::server::pg {

class PgPool {
 public:
  // `url` is a libpq connection string or postgresql:// URL. `setup` runs on every connection it
  // opens (prepared statements); it may throw, and the open then fails.
  PgPool(std::string url, std::size_t connections,
         std::function<void(pqxx::connection&)> setup = nullptr);
  ~PgPool();
  PgPool(const PgPool&) = delete;
  PgPool& operator=(const PgPool&) = delete;

  class Lease {
   public:
    Lease(PgPool& pool, std::size_t slot) : m_pool(&pool), m_slot(slot) {}
    Lease(Lease&& other) noexcept : m_pool(other.m_pool), m_slot(other.m_slot) {
      other.m_pool = nullptr;
    }
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    pqxx::connection& operator*() const;
    pqxx::connection* operator->() const { return &**this; }
    // The connection failed in a way that leaves it unusable: it is opened again next time.
    void Discard();

   private:
    PgPool* m_pool;
    std::size_t m_slot;
  };

  // Waits for a free connection and opens it if it is not open; throws what the open throws.
  Lease Acquire();
  const std::string& Url() const { return m_url; }
  std::size_t Size() const { return m_slots.size(); }

 private:
  friend class Lease;
  void Release(std::size_t slot);

  const std::string m_url;
  std::function<void(pqxx::connection&)> m_setup;
  std::mutex m_mutex;
  std::condition_variable m_freed;
  std::vector<std::unique_ptr<pqxx::connection>> m_slots;
  std::vector<std::size_t> m_free;
};

// Binary parameters: text that is stored byte for byte, whatever bytes it holds.
inline pqxx::binarystring Bytes(const std::string& text) { return pqxx::binarystring(text); }
inline std::string FromBytes(const pqxx::field& field) { return pqxx::binarystring(field).str(); }

// Why a database call failed, in one line for an error message.
std::string Describe(const std::exception& error);

// Whether the URL names a PostgreSQL database (postgresql:// or postgres://).
bool IsPostgresUrl(const std::string& url);

// The URL, or connection string, with a 10 s connect timeout unless it names one.
std::string WithConnectTimeout(const std::string& url);

}  // namespace ringshot::server::pg
