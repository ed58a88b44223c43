#pragma once
// Tells, without a SQL statement, whether anyone may have committed to a WAL file since a given
// moment: every commit, by any connection of any process, rewrites the header of the WAL index
// in the file's shared memory (<file>-shm) before it returns, and this keeps that memory mapped
// through a connection of its own. A header unchanged since it was last seen means no commit
// came in between, so whatever was read from the file then is still what the file holds.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace ringshot::backend {

class SqliteDb;

class SqliteCommitWatch {
 public:
  // The header's words at one moment.
  using Mark = std::array<std::uint32_t, 12>;

  // Watches the WAL file at `path`; nothing when it cannot be watched (":memory:", a file read
  // without shared memory, a file not in WAL mode): its readers then ask the file itself.
  static std::unique_ptr<SqliteCommitWatch> Open(const std::string& path);
  ~SqliteCommitWatch();
  SqliteCommitWatch(const SqliteCommitWatch&) = delete;
  SqliteCommitWatch& operator=(const SqliteCommitWatch&) = delete;

  // The header as it is now. Read it before what it is to vouch for.
  Mark Now() const;

 private:
  SqliteCommitWatch(std::unique_ptr<SqliteDb> db, const void* header);
  std::unique_ptr<SqliteDb> m_db;  // holds the shared memory mapped; otherwise unused
  const std::uint32_t* m_header;
};

}  // namespace ringshot::backend
