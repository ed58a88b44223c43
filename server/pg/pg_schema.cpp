/*
 * Creates tables and locks names, both under advisory locks that PostgreSQL releases when the
 * transaction ends.
 */
#include "server/pg/pg_schema.h"

namespace ringshot::server::pg {
namespace {
constexpr long long kSchemaLock = 0x72696e6773686f74;  // "ringshot"
}  // namespace

void EnsureSchema(pqxx::connection& connection, const char* schema) {
  pqxx::work tx(connection);
  tx.exec_params("SELECT pg_advisory_xact_lock($1)", kSchemaLock);
  tx.exec(schema);
  tx.commit();
}

std::string EnsureSchema(PgPool& pool, const char* schema, const std::string& failure) {
  try {
    auto db = pool.Acquire();
    EnsureSchema(*db, schema);
    return {};
  } catch (const std::exception& e) {
    return failure + Describe(e);
  }
}

void LockName(pqxx::work& tx, const std::string& name) {
  // The bytes are encoded because the hash takes text; two names with equal hashes merely wait for
  // each other.
  tx.exec_params("SELECT pg_advisory_xact_lock(hashtextextended(encode($1, 'escape'), 0))",
                 pqxx::binarystring(name));
}

}  // namespace ringshot::server::pg
