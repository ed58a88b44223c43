/*
 * Copies a world table by table from up to two SQLite files into one PostgreSQL database.
 * OpenSource opens each file under a read transaction, and Mover::Copy streams a table's rows
 * through an insert given by the caller, commits them in chunks and compares the counts.
 * MigrateWorld chains the copies through `ok`, so the first failure keeps the later ones from
 * running, and the reason ends up in the shared result. The order matters around the statistics:
 * their sequence numbers are reserved before the copy and announced after it.
 */
#include "server/pg/migrate.h"

#include <filesystem>
#include <memory>
#include <pqxx/pqxx>

#include "backend/sqlite/sqlite_db.h"
#include "server/pg/pg_backend_store.h"
#include "server/pg/pg_pool.h"
#include "server/pg/pg_schema.h"

namespace ringshot::server::pg {
using services::SqliteDb;

namespace {
// Rows per target transaction: a failure loses little work and progress moves often.
constexpr std::int64_t kChunk = 2000;

std::string Column(const SqliteDb::Statement& s, int column) {
  return std::string(s.TextView(column));
}

// `keep` owns the text that the returned pointer refers to, so it has to live until the insert has
// run, and two columns of one row need two of them. A null pointer reaches the database as NULL,
// while an empty text stays an empty text.
const char* OptionalColumn(const SqliteDb::Statement& s, int column, std::string& keep) {
  auto text = s.OptionalText(column);
  if (!text) return nullptr;
  keep = std::move(*text);
  return keep.c_str();
}

// Adds one entry of counts per finished table to the caller's result. It holds references, so the
// connection, the progress function and the result must outlive it.
class Mover {
 public:
  Mover(pqxx::connection& target, const MigrationProgressFn& progress, MigrationResult& result)
      : m_target(target), m_progress(progress), m_result(result) {}

  // Copies `select`'s rows with `insert(tx, row)` (true when the row was written, false when the
  // target had it), then checks the target holds at least as many rows as the source.
  template <class Insert>
  bool Copy(SqliteDb* source, const char* table, const char* select, Insert insert) {
    // The counts start at zero, so a file that was not opened, or a table the file lacks, passes
    // the check below as an empty source. The target's rows are still counted and listed.
    MigratedTable moved{table};
    if (source && HasTable(*source, table)) {
      // A table name cannot be a bound parameter, so it is joined into the text; the callers pass
      // literals.
      std::string count = std::string("SELECT count(*) FROM ") + table;
      SqliteDb::Statement total(*source, count.c_str());
      if (!total.Step()) return Fail(*source, table);
      moved.source = total.Int(0);
      SqliteDb::Statement rows(*source, select);
      auto tx = std::make_unique<pqxx::work>(m_target);
      std::int64_t done = 0;
      Report(table, 0, moved.source);
      while (rows.Step()) {
        if (insert(*tx, rows))
          ++moved.copied;
        else
          ++moved.present;
        // With 4500 rows this commits after 2000 and after 4000, and the commit behind the loop
        // takes the last 500. The commit has to come before the next work is made, because a
        // connection runs one transaction at a time.
        if (++done % kChunk == 0) {
          tx->commit();
          tx = std::make_unique<pqxx::work>(m_target);
          Report(table, done, moved.source);
        }
      }
      // Step() is false both at the end and on an error, and this tells them apart. On an error
      // the open chunk is rolled back as `tx` goes away, while chunks committed before it stay for
      // the next run to find as present.
      if (rows.Failed()) return Fail(*source, table);
      tx->commit();
      Report(table, done, moved.source);
    }
    // The last work went out of scope with the block above, so the connection is free for this
    // read.
    pqxx::nontransaction look(m_target);
    moved.target = look.exec(std::string("SELECT count(*) FROM ") + table)[0][0].as<std::int64_t>();
    m_result.tables.push_back(moved);
    // The target may hold more rows than the source but not fewer. With 10 rows in the source, 7
    // copied and 3 present, a target of 12 passes and one of 9 fails. The entry is added before
    // the check, so a failed table's counts are listed too.
    if (moved.copied + moved.present != moved.source || moved.target < moved.source) {
      m_result.error = std::string("verification failed for ") + table + ": " +
                       std::to_string(moved.source) + " rows in the source, " +
                       std::to_string(moved.copied + moved.present) + " moved, " +
                       std::to_string(moved.target) + " in the target";
      return false;
    }
    return true;
  }

 private:
  static bool HasTable(SqliteDb& db, const char* table) {
    SqliteDb::Statement find(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
    find.Bind(1, table);
    return find.Step();
  }
  // Returns false so that Copy can return it directly. LastError() has to be read before anything
  // else runs on that database.
  bool Fail(SqliteDb& db, const char* table) {
    m_result.error = std::string("cannot read ") + table + ": " + db.LastError();
    return false;
  }
  void Report(const char* table, std::int64_t done, std::int64_t total) {
    if (m_progress) m_progress({table, done, total});
  }

  pqxx::connection& m_target;
  const MigrationProgressFn& m_progress;
  MigrationResult& m_result;
};

// A null pointer has two meanings: with `error` still empty there is nothing to move, and with
// `error` set the file could not be used. Callers therefore check the error and not the pointer.
std::unique_ptr<SqliteDb> OpenSource(const std::string& path, std::string& error) {
  std::error_code ec;
  if (path.empty() || !std::filesystem::exists(path, ec)) return nullptr;
  auto db = SqliteDb::OpenReadOnly(path);
  if (!db->Ok()) {
    error = "cannot open " + path + ": " + db->OpenError();
    return nullptr;
  }
  // One read transaction per file: the counts and the rows are one moment's.
  if (!db->Exec("BEGIN")) {
    error = "cannot read " + path + ": " + db->LastError();
    return nullptr;
  }
  // No COMMIT follows, so the read transaction stays open for as long as the caller keeps the
  // database object.
  return db;
}

// An insert with ON CONFLICT DO NOTHING affects one row when it wrote it and none when the
// target's row was kept, which is how Copy tells copied from present.
bool Affected(const pqxx::result& r) { return r.affected_rows() == 1; }

bool HasColumn(SqliteDb& db, const char* table, const char* column) {
  SqliteDb::Statement find(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  find.Bind(1, table).Bind(2, column);
  return find.Step();
}
}  // namespace

MigrationResult MigrateWorld(const SqliteWorld& from, const std::string& toUrl,
                             const MigrationProgressFn& progress) {
  MigrationResult result;
  // A world with just one of the two files goes through: the other pointer stays null and Copy
  // treats its tables as empty.
  auto documents = OpenSource(from.documentsFile, result.error);
  if (!result.Ok()) return result;
  auto backend = OpenSource(from.backendFile, result.error);
  if (!result.Ok()) return result;
  try {
    pqxx::connection target(WithConnectTimeout(toUrl));
    // The tables must exist before the first Copy, which counts the target's rows even when the
    // source has none.
    EnsureSchema(target, kDocumentSchema);
    EnsureSchema(target, kBackendSchema);
    EnsureSchema(target, kAuthSchema);
    Mover move(target, progress, result);
    using Row = SqliteDb::Statement;

    bool ok = move.Copy(documents.get(), "documents",
                        "SELECT collection, id, fields FROM documents", [](pqxx::work& tx, Row& r) {
                          return Affected(tx.exec_params(
                              "INSERT INTO documents (collection, id, fields) VALUES ($1, $2, $3) "
                              "ON CONFLICT DO NOTHING",
                              Bytes(Column(r, 0)), Bytes(Column(r, 1)), Bytes(Column(r, 2))));
                        });
    // What each player's documents weigh, so their bounds hold on the new store as well.
    ok = ok && move.Copy(documents.get(), "document_owners",
                         "SELECT collection, id, owner, bytes FROM document_owners",
                         [](pqxx::work& tx, Row& r) {
                           return Affected(tx.exec_params(
                               "INSERT INTO document_owners (collection, id, owner, bytes) "
                               "VALUES ($1, $2, $3, $4) ON CONFLICT DO NOTHING",
                               Bytes(Column(r, 0)), Bytes(Column(r, 1)), Column(r, 2), r.Int(3)));
                         });
    ok =
        ok &&
        move.Copy(backend.get(), "players",
                  "SELECT player_id, display_name, avatar_url, created_at FROM players",
                  [](pqxx::work& tx, Row& r) {
                    // Two strings, because the pointers to both must hold until the insert
                    // returns; with one, the avatar would overwrite the name.
                    std::string name, avatar;
                    return Affected(
                        tx.exec_params("INSERT INTO players (player_id, display_name, avatar_url, "
                                       "created_at) VALUES ($1, $2, $3, $4) ON CONFLICT DO NOTHING",
                                       Column(r, 0), OptionalColumn(r, 1, name),
                                       OptionalColumn(r, 2, avatar), r.Int(3)));
                  });
    ok = ok && move.Copy(backend.get(), "logins", "SELECT kind, external_id, player_id FROM logins",
                         [](pqxx::work& tx, Row& r) {
                           return Affected(
                               tx.exec_params("INSERT INTO logins (kind, external_id, player_id) "
                                              "VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                                              Column(r, 0), Column(r, 1), Column(r, 2)));
                         });
    // The flag comes out of SQLite as an integer, and `!= 0` turns it into the boolean that is
    // sent to PostgreSQL.
    ok = ok &&
         move.Copy(backend.get(), "statistic_orders",
                   "SELECT name, descending FROM statistic_orders", [](pqxx::work& tx, Row& r) {
                     return Affected(tx.exec_params(
                         "INSERT INTO statistic_orders (name, descending) VALUES ($1, $2) "
                         "ON CONFLICT DO NOTHING",
                         Column(r, 0), r.Int(1) != 0));
                   });
    // The source's sequence numbers move up past everything the target has numbered, keeping their
    // order: equal values still rank by who reached them first.
    std::int64_t base = 0, last = 0;
    if (ok && backend) {
      // COALESCE gives 0 for an empty table, so nothing is reserved beyond what the target has and
      // `last` equals `base`.
      SqliteDb::Statement top(*backend, "SELECT COALESCE(MAX(seq), 0) FROM statistics");
      std::int64_t highest = top.Step() ? top.Int(0) : 0;
      pqxx::work tx(target);
      // If the target has numbered up to 500 and the source's highest is 40, `base` is 500: the
      // source's 1 becomes 501, its 40 becomes 540, and `last` is 540.
      base = store::TakeSequence(tx, highest);
      last = base + highest;
      // Committed before the rows are copied, so the range stays taken even if the copy fails. A
      // later run takes a new range, and rows already moved keep their numbers.
      tx.commit();
    }
    ok = ok && move.Copy(backend.get(), "statistics",
                         "SELECT name, player_id, value, rank_key, seq FROM statistics",
                         [base](pqxx::work& tx, Row& r) {
                           return Affected(tx.exec_params(
                               "INSERT INTO statistics (name, player_id, value, rank_key, seq) "
                               "VALUES ($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING",
                               Column(r, 0), Column(r, 1), r.Int(2), r.Int(3), base + r.Int(4)));
                         });
    // Copy has committed the rows by now, so an instance that acts on the announcement can read
    // them. It is skipped when no number was ever taken.
    if (ok && last > 0) {
      // Running instances read the moved statistics into their rank indexes.
      pqxx::work tx(target);
      store::Announce(tx, last);
      tx.commit();
    }
    // The local identity provider: its key (kept unless the target has one), accounts with their
    // password hashes (files from before passwords have none) and shares.
    EnsureSchema(target, kIdentitySchema);
    ok = ok &&
         move.Copy(
             backend.get(), "identity_keys", "SELECT id, secret FROM identity_keys",
             [](pqxx::work& tx, Row& r) {
               return Affected(tx.exec_params(
                   "INSERT INTO identity_keys (id, secret) VALUES ($1, $2) ON CONFLICT DO NOTHING",
                   r.Int(0), Column(r, 1)));
             });
    // The test of `backend` comes first because the pointer is null without a backend file. A file
    // without the table gives false as well, and Copy then skips it.
    const bool hashes = backend && HasColumn(*backend, "identity_accounts", "password_hash");
    ok =
        ok &&
        move.Copy(
            backend.get(), "identity_accounts",
            hashes
                ? "SELECT user_id, name, name_key, created_at, password_hash FROM identity_accounts"
                : "SELECT user_id, name, name_key, created_at, NULL FROM identity_accounts",
            [](pqxx::work& tx, Row& r) {
              // Both queries return five columns, so index 4 is valid either way; an account
              // without a hash is written with NULL.
              std::string hash;
              return Affected(tx.exec_params(
                  "INSERT INTO identity_accounts (user_id, name, name_key, created_at, password_hash) "
                  "VALUES ($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING",
                  Column(r, 0), Column(r, 1), Column(r, 2), r.Int(3), OptionalColumn(r, 4, hash)));
            });
    ok =
        ok &&
        move.Copy(
            backend.get(), "identity_shares",
            "SELECT post_id, user_id, content_url, title, description, picture_url, shared_at "
            "FROM identity_shares",
            [](pqxx::work& tx, Row& r) {
              return Affected(tx.exec_params(
                  "INSERT INTO identity_shares (post_id, user_id, content_url, title, description, "
                  "picture_url, shared_at) VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING",
                  r.Int(0), Column(r, 1), Bytes(Column(r, 2)), Bytes(Column(r, 3)),
                  Bytes(Column(r, 4)), Bytes(Column(r, 5)), r.Int(6)));
            });
    if (ok) {
      // New shares are numbered after the moved ones.
      pqxx::work tx(target);
      // The rows were inserted with their own post_id, which does not advance the serial's
      // sequence. With 37 as the highest id, the next share gets 38. GREATEST is there for an
      // empty table, since a sequence starting at 1 does not accept 0.
      tx.exec(
          "SELECT setval(pg_get_serial_sequence('identity_shares', 'post_id'), "
          "GREATEST((SELECT COALESCE(MAX(post_id), 0) FROM identity_shares), 1))");
      tx.commit();
    }
    ok =
        ok &&
        move.Copy(backend.get(), "auth_users",
                  "SELECT user_id, display_name, photo_url, created_at FROM auth_users",
                  [](pqxx::work& tx, Row& r) {
                    return Affected(
                        tx.exec_params("INSERT INTO auth_users (user_id, display_name, photo_url, "
                                       "created_at) VALUES ($1, $2, $3, $4) ON CONFLICT DO NOTHING",
                                       Column(r, 0), Column(r, 1), Column(r, 2), r.Int(3)));
                  });
    ok = ok &&
         move.Copy(backend.get(), "auth_links",
                   "SELECT provider, external_id, user_id FROM auth_links",
                   [](pqxx::work& tx, Row& r) {
                     return Affected(
                         tx.exec_params("INSERT INTO auth_links (provider, external_id, user_id) "
                                        "VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                                        Column(r, 0), Column(r, 1), Column(r, 2)));
                   });
  } catch (const std::exception& e) {
    // pqxx reports failures by throwing. The chunk under way is rolled back while the stack
    // unwinds; chunks committed earlier stay in the target, and the tables finished so far remain
    // listed in the result.
    result.error = "cannot move the world: " + Describe(e);
  }
  return result;
}

}  // namespace ringshot::server::pg
