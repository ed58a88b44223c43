/*
 * Stores players, logins and statistics in PostgreSQL and keeps the change feed told of what was
 * committed. Writes that affect boards take numbers from one counter row, which orders them across
 * instances; the number reached is announced in the same transaction and handed to the local feed
 * after the commit. Statistics arrive through a transaction, a sink that sends one batch at a
 * time, or a pipeline with its own connection. Reads go to the database for rows and profiles and
 * to the feed for versions and rank indexes. Start must succeed before anything that uses the feed
 * is called.
 */
#include "server/pg/pg_backend_store.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "server/pg/pg_schema.h"

namespace ringshot::server::pg {
using namespace services;
using backend::LoginProvider;
using backend::ProviderKey;
using backend::StatisticWrite;
using backend::StoredRow;

namespace {
// Keeps SQL NULL apart from an empty string: NULL gives an empty optional, an empty text gives an
// empty string.
std::optional<std::string> OptionalText(const pqxx::field& field) {
  if (field.is_null()) return std::nullopt;
  return field.as<std::string>();
}

// One connection with one transaction: a write (`pqxx::work`) or a read snapshot.
class PgTransaction : public backend::StoreTransaction {
 public:
  // One of m_work and m_read is filled, and m_tx points at it. Calls that suit both go through
  // m_tx; the locks use m_work directly and so need a transaction made with `write` true.
  PgTransaction(PgPool& pool, PgChangeFeed* feed, bool write)
      : m_lease(pool.Acquire()), m_feed(feed) {
    if (write) {
      m_work.emplace(*m_lease);
      m_tx = &*m_work;
    } else {
      m_read.emplace(*m_lease);
      m_tx = &*m_read;
    }
  }

  // The leading word keeps login locks and player locks on different names even when the ids are
  // equal, and the provider key separates the same external id under two providers.
  void LockLogin(LoginProvider provider, const std::string& externalId) override {
    LockName(*m_work, std::string("login\n") + ProviderKey(provider) + "\n" + externalId);
  }
  void LockPlayer(const std::string& playerId) override {
    LockName(*m_work, "player\n" + playerId);
  }

  std::optional<std::string> FindLogin(LoginProvider provider,
                                       const std::string& externalId) override {
    auto rows =
        m_tx->exec_params("SELECT player_id FROM logins WHERE kind = $1 AND external_id = $2",
                          ProviderKey(provider), externalId);
    if (rows.empty()) return std::nullopt;
    return rows[0][0].as<std::string>();
  }

  // A player can have several logins of one kind, for example two devices. Taking the first by
  // external_id makes the answer the same on repeated calls.
  std::optional<std::string> LoginOfPlayer(const std::string& playerId,
                                           LoginProvider provider) override {
    auto rows = m_tx->exec_params(
        "SELECT external_id FROM logins WHERE player_id = $1 AND kind = $2 "
        "ORDER BY external_id LIMIT 1",
        playerId, ProviderKey(provider));
    if (rows.empty()) return std::nullopt;
    return rows[0][0].as<std::string>();
  }

  // A login that already belongs to another player is moved to this one, since the conflict is on
  // kind and external id and not on the player.
  void UpsertLogin(LoginProvider provider, const std::string& externalId,
                   const std::string& playerId) override {
    m_tx->exec_params(
        "INSERT INTO logins (kind, external_id, player_id) VALUES ($1, $2, $3) "
        "ON CONFLICT (kind, external_id) DO UPDATE SET player_id = excluded.player_id",
        ProviderKey(provider), externalId, playerId);
  }

  // The player is part of the condition, so a login held by someone else stays in place and the
  // result is false.
  bool RemoveLogin(LoginProvider provider, const std::string& externalId,
                   const std::string& playerId) override {
    auto gone = m_tx->exec_params(
        "DELETE FROM logins WHERE kind = $1 AND external_id = $2 AND player_id = $3",
        ProviderKey(provider), externalId, playerId);
    return gone.affected_rows() > 0;
  }

  // False when the id is already taken. ON CONFLICT DO NOTHING avoids an error, which would abort
  // the transaction, so the caller can go on in it with another id.
  bool AddPlayer(const std::string& playerId, std::int64_t createdAt) override {
    auto made = m_tx->exec_params(
        "INSERT INTO players (player_id, created_at) VALUES ($1, $2) ON CONFLICT DO NOTHING",
        playerId, createdAt);
    return made.affected_rows() == 1;
  }

  // Unlike AddPlayer this has no conflict clause: an id that exists raises an error and the
  // surrounding transaction cannot commit.
  void InsertPlayer(const ImportedPlayer& player, std::int64_t createdAt) override {
    // A null pointer is sent as SQL NULL. The pointers refer to the player's own strings, which
    // outlive the statement.
    auto text = [](const std::optional<std::string>& t) { return t ? t->c_str() : nullptr; };
    m_tx->exec_params(
        "INSERT INTO players (player_id, display_name, avatar_url, created_at) "
        "VALUES ($1, $2, $3, $4)",
        player.playerId, text(player.displayName), text(player.avatarUrl), createdAt);
  }

  void InsertStatistic(const StatisticWrite& s, std::int64_t seq) override {
    m_tx->exec_params(
        "INSERT INTO statistics (name, player_id, value, rank_key, seq) VALUES ($1, $2, $3, $4, $5)",
        s.statistic, s.playerId, s.value, s.rankKey, seq);
  }

  bool ReadPlayer(const std::string& playerId, PlayerProfile& profile) override {
    auto rows =
        m_tx->exec_params("SELECT display_name, avatar_url FROM players WHERE player_id = $1",
                          playerId);
    if (rows.empty()) return false;
    profile.playerId = playerId;
    profile.displayName = OptionalText(rows[0][0]);
    profile.avatarUrl = OptionalText(rows[0][1]);
    return true;
  }

  void SetPlayerField(PlayerField field, const std::string& playerId,
                      const std::string& value) override {
    m_tx->exec_params(field == PlayerField::DisplayName
                          ? "UPDATE players SET display_name = $2 WHERE player_id = $1"
                          : "UPDATE players SET avatar_url = $2 WHERE player_id = $1",
                      playerId, value);
  }

  // The update holds the counter row's lock until the transaction ends, so other writers wait and
  // numbers are committed in the order they were taken. If called twice, m_counter keeps the
  // later, higher value.
  std::int64_t TakeSequence(std::int64_t count) override {
    const std::int64_t before = store::TakeSequence(*m_tx, count);
    m_counter = before + count;
    return before;
  }

  // A commit that moved the change counter tells every instance, this one at once.
  void Commit() override {
    if (!m_work) return;
    // Sent inside the transaction, so PostgreSQL delivers it only if the commit succeeds and
    // listeners never hear of numbers that were rolled back.
    if (m_counter) store::Announce(*m_work, *m_counter);
    m_work->commit();
    // After the commit, because the feed must not look for rows that are not yet visible. The feed
    // pointer is null when the transaction was made before Start.
    if (m_counter && m_feed) m_feed->Committed(*m_counter);
  }

 private:
  // Declared before the transactions so that it is destroyed after them: an uncommitted
  // transaction rolls back while the connection is still leased.
  PgPool::Lease m_lease;
  PgChangeFeed* m_feed;
  std::optional<pqxx::work> m_work;
  std::optional<pqxx::read_transaction> m_read;
  pqxx::transaction_base* m_tx = nullptr;
  std::optional<std::int64_t> m_counter;  // where this transaction moved the counter to
};

// The WHERE leaves a row alone when the value is the same. Posting 50 over a stored 50 returns no
// row and keeps the old seq, so the player does not lose their place among equal values.
constexpr const char* kUpsert =
    " ON CONFLICT (name, player_id) DO UPDATE SET value = excluded.value, "
    "rank_key = excluded.rank_key, seq = excluded.seq WHERE statistics.value <> excluded.value "
    "RETURNING name, player_id, value, seq";

// A batch of statistic values ($1: a JSON array of {n, p, v, k, s}, s numbering them from 1; $2:
// how many) stored under the change counter, moved on by $2, with kChangeChannel ($3) told the
// counter it reached. One row with only the counter, and one per row that changed.
constexpr const char* kStoreBatch = "store_statistic_batch";
// With the counter at 100 and a batch of 3, c.value becomes 103 and the rows get 103 - 3 + 1 to
// 103 - 3 + 3, so 101 to 103. The cross join with `told` is needed: PostgreSQL does not run a
// SELECT in a WITH that nothing refers to, and the notice would not be sent. The NULL name marks
// the row that carries the counter. One statement may not update the same row twice through ON
// CONFLICT, so a batch must not repeat a statistic and player.
const std::string kStoreBatchSql =
    std::string(
        "WITH c AS (UPDATE counters SET value = value + $2 WHERE name = 'seq' RETURNING value), "
        "w AS (INSERT INTO statistics (name, player_id, value, rank_key, seq) "
        "SELECT x.n, x.p, x.v, x.k, c.value - $2 + x.s FROM c, "
        "jsonb_to_recordset($1::jsonb) AS x(n TEXT, p TEXT, v BIGINT, k BIGINT, s BIGINT)") +
    kUpsert +
    "), told AS (SELECT pg_notify($3, c.value::text) FROM c) "
    "SELECT NULL::text, NULL::text, NULL::bigint, c.value FROM c CROSS JOIN told "
    "UNION ALL SELECT name, player_id, value, seq FROM w";

// A connection of the pool lent to the group commit for one batch.
class PgStatisticSink : public backend::StatisticSink {
 public:
  PgStatisticSink(PgPool& pool, PgChangeFeed& feed) : m_lease(pool.Acquire()), m_feed(feed) {}

  void Store(const std::vector<StatisticWrite>& values) override {
    // One statement for the whole batch, unless a player posts one statistic twice in it: then
    // row by row, so the later post is stored after the earlier one as it would be alone.
    std::set<std::pair<std::string, std::string>> seen;
    bool repeated = false;
    nlohmann::json all = nlohmann::json::array();
    std::int64_t offset = 0;
    for (const auto& v : values) {
      // Stays true once a repeat is found. The operand order matters little for the result: after
      // the first repeat the set is no longer needed.
      repeated = repeated || !seen.emplace(v.statistic, v.playerId).second;
      all.push_back({{"n", v.statistic},
                     {"p", v.playerId},
                     {"v", v.value},
                     {"k", v.rankKey},
                     {"s", ++offset}});
    }
    // The rows that changed, ranked here as soon as they are committed.
    std::map<std::string, std::vector<RankIndex::Row>> stored;
    std::int64_t counter = 0;
    if (!repeated) {
      counter = StoreWhole(all, offset, stored);
    } else {
      counter = StoreRowByRow(all, offset, stored);
    }
    // The full batch size is passed, not the number of changed rows, because the counter moved by
    // the whole batch. If 3 values were posted and 1 changed, 3 numbers are still used up.
    m_feed.Stored(stored, counter, offset);
  }

 private:
  // `at` is the column of the statistic's name; player, value and seq must follow it in that
  // order, as in both statements read here.
  static void Keep(std::map<std::string, std::vector<RankIndex::Row>>& stored, const pqxx::row& r,
                   int at) {
    stored[r[at].as<std::string>()].push_back(
        {r[at + 1].as<std::string>(), r[at + 2].as<std::int64_t>(), r[at + 3].as<std::int64_t>()});
  }

  // The batch in one statement, a transaction of its own: the counter taken, the rows written, the
  // other instances told, and the commit, all in a single round trip. Gives the counter it reached.
  std::int64_t StoreWhole(const nlohmann::json& all, std::int64_t count,
                          std::map<std::string, std::vector<RankIndex::Row>>& stored) {
    // No explicit transaction is opened, so the single statement commits by itself. A BEGIN and
    // COMMIT would add round trips.
    pqxx::nontransaction tx(*m_lease);
    // Runs by name, so the connection must have the statement prepared. The hook given to m_pool
    // in the store's constructor does that.
    auto rows = tx.exec_prepared(kStoreBatch, all.dump(), count, kChangeChannel);
    std::optional<std::int64_t> counter;
    for (const auto& r : rows) {
      if (r[0].is_null()) {
        counter = r[3].as<std::int64_t>();
      } else {
        Keep(stored, r, 0);
      }
    }
    // Without a 'seq' row, c is empty, so nothing was inserted either: the insert selects from c.
    if (!counter) throw backend::StoreFailure("the change counter is missing");
    return *counter;
  }

  std::int64_t StoreRowByRow(const nlohmann::json& all, std::int64_t count,
                             std::map<std::string, std::vector<RankIndex::Row>>& stored) {
    pqxx::work tx(*m_lease);
    // Taking the numbers first also locks the counter row, so no other batch can take numbers
    // between this one's rows.
    const std::int64_t before = store::TakeSequence(tx, count);
    for (const auto& row : all) {
      for (const auto& r :
           tx.exec_params(std::string(
                              "INSERT INTO statistics (name, player_id, value, rank_key, seq) "
                              "VALUES ($1, $2, $3, $4, $5)") +
                              kUpsert,
                          row["n"].get<std::string>(), row["p"].get<std::string>(),
                          row["v"].get<std::int64_t>(), row["k"].get<std::int64_t>(),
                          before + row["s"].get<std::int64_t>())) {
        // Runs at most once per value, as an unchanged one returns no row. A repeated player's
        // rows are kept in posting order, the later with the higher seq.
        Keep(stored, r, 0);
      }
    }
    // Announces the last number used. With 40 before and 3 values, the rows took 41 to 43 and
    // listeners are told 43.
    store::Announce(tx, before + count);
    tx.commit();
    return before + count;
  }

  PgPool::Lease m_lease;
  PgChangeFeed& m_feed;
};

// The group commit's pipelined writer: a connection of its own in libpq's pipeline mode. Each batch
// is sent as the one prepared statement above (as many as it takes when a player posts one
// statistic twice in it, each repeat in a later one) followed by a sync, so the statements of one
// batch are one transaction and the database takes up the next batch the moment the one before
// has committed, without waiting for us.
class PgStatisticPipeline : public backend::StatisticPipeline {
 public:
  PgStatisticPipeline(const std::string& url, PgChangeFeed& feed)
      : m_conn(PQconnectdb(url.c_str())), m_feed(feed) {
    // The destructor does not run when a constructor throws, so the connection and the wake-up
    // descriptor are released here.
    try {
      Open();
    } catch (...) {
      Close();
      throw;
    }
  }
  ~PgStatisticPipeline() override { Close(); }
  PgStatisticPipeline(const PgStatisticPipeline&) = delete;
  PgStatisticPipeline& operator=(const PgStatisticPipeline&) = delete;

  void Send(const std::vector<StatisticWrite>& values) override {
    std::map<std::pair<std::string, std::string>, std::size_t> seen;
    std::vector<nlohmann::json> rounds;
    for (const auto& v : values) {
      // Counts how often this pair came before and uses that as the round. Posts A, B, A give the
      // rounds [A, B] and [A], so no round holds a pair twice. The count cannot pass
      // rounds.size(), because the earlier posts already made those rounds.
      const std::size_t round = seen[{v.statistic, v.playerId}]++;
      if (round == rounds.size()) rounds.push_back(nlohmann::json::array());
      auto& into = rounds[round];
      // Starts again at 1 in each round, since every round is a statement that moves the counter
      // by its own size.
      const auto number = static_cast<std::int64_t>(into.size()) + 1;
      into.push_back(
          {{"n", v.statistic}, {"p", v.playerId}, {"v", v.value}, {"k", v.rankKey}, {"s", number}});
    }
    std::unique_lock lock(m_mutex);
    if (m_broken) throw backend::StoreFailure("the connection to the database was lost");
    for (const auto& round : rounds) {
      const std::string rows = round.dump();
      const std::string count = std::to_string(round.size());
      // The pointers need to last only for the call below, as libpq copies the parameters into its
      // output buffer.
      const char* params[] = {rows.c_str(), count.c_str(), kChangeChannel};
      if (PQsendQueryPrepared(m_conn, kStoreBatch, 3, params, nullptr, nullptr, 0) != 1) {
        Break();
      }
    }
    // Ends the implicit transaction over all rounds: they commit together or, if one fails, not at
    // all.
    if (PQpipelineSync(m_conn) != 1) Break();
    // Recorded before flushing, because Await releases the lock and the receiver may already be
    // reading this batch's answer. It fails when m_sent is empty. The count is of all values
    // across the rounds.
    m_sent.push_back(static_cast<std::int64_t>(values.size()));
    // PQflush gives 1 while output remains, 0 when all is sent and -1 on failure. Waiting for
    // POLLIN too lets the answers drain in the meantime.
    int flushed;
    while ((flushed = PQflush(m_conn)) == 1) Await(lock, POLLOUT | POLLIN);
    if (flushed != 0) Break();
    // A receiver that is waiting should look again, as the flush loop may have read its answer off
    // the socket.
    Wake();
  }

  // Takes in the answers of the oldest batch sent, up to its sync. Batches are answered in the
  // order they were sent, so the front of m_sent is the one that belongs to them.
  void Receive() override {
    std::map<std::string, std::vector<RankIndex::Row>> stored;
    std::int64_t counter = -1;
    std::int64_t taken = 0;
    std::optional<std::string> error;
    {
      std::unique_lock lock(m_mutex);
      // Calling this with nothing sent is treated as a lost connection, since no answer could ever
      // come.
      if (m_broken || m_sent.empty()) {
        throw backend::StoreFailure("the connection to the database was lost");
      }
      for (bool synced = false; !synced;) {
        // Checked first so that PQgetResult does not block while the lock is held, which would
        // stop a sender.
        if (PQisBusy(m_conn)) {
          Await(lock, POLLIN);
          // The lock was released in Await, so a sender may have broken the connection in the
          // meantime.
          if (m_broken || PQconsumeInput(m_conn) != 1) Break();
          continue;
        }
        PGresult* result = PQgetResult(m_conn);
        if (!result) continue;  // the end of one statement's results
        switch (PQresultStatus(result)) {
          case PGRES_TUPLES_OK:
            for (int r = 0; r < PQntuples(result); ++r) {
              if (PQgetisnull(result, r, 0)) {
                // Each round reports its own counter and the highest is the batch's. From 40,
                // rounds of 2 and 1 report 42 and 43; with `taken` at 3 this stands for 41 to 43.
                counter = std::max<std::int64_t>(counter, std::stoll(PQgetvalue(result, r, 3)));
              } else {
                stored[PQgetvalue(result, r, 0)].push_back({PQgetvalue(result, r, 1),
                                                            std::stoll(PQgetvalue(result, r, 2)),
                                                            std::stoll(PQgetvalue(result, r, 3))});
              }
            }
            break;
          case PGRES_PIPELINE_SYNC: synced = true; break;
          case PGRES_PIPELINE_ABORTED: break;  // after a failed statement of the same batch
          default:
            // The first message is kept. Reading goes on to the sync even after an error, so the
            // next call starts cleanly at the next batch.
            if (!error) error = Trim(PQresultErrorMessage(result));
            break;
        }
        PQclear(result);
      }
      // Removed for a failed batch as well, to keep the queue in step with the answers.
      taken = m_sent.front();
      m_sent.pop_front();
    }
    // A failed statement does not mark the connection broken: the sync ends the failed transaction
    // and later batches can still succeed.
    if (error) throw backend::StoreFailure(*error);
    if (counter < 0) throw backend::StoreFailure("the change counter is missing");
    // Called without the lock, so a sender is not held up while the feed takes in the rows.
    m_feed.Stored(stored, counter, taken);
  }

  bool Broken() const override {
    std::lock_guard lock(m_mutex);
    return m_broken;
  }

 private:
  // The order counts: PQprepare is a blocking call that libpq does not allow in pipeline mode, so
  // the statement is prepared before the mode is switched.
  void Open() {
    if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) throw Failed("cannot connect: ");
    if (m_wake < 0) throw backend::StoreFailure("cannot make the writer's wake-up");
    PGresult* prepared = PQprepare(m_conn, kStoreBatch, kStoreBatchSql.c_str(), 3, nullptr);
    const bool ok = PQresultStatus(prepared) == PGRES_COMMAND_OK;
    // Copied before PQclear, which frees the message.
    const std::string why = ok ? "" : PQresultErrorMessage(prepared);
    PQclear(prepared);
    if (!ok) throw backend::StoreFailure(Trim(why));
    // Non-blocking, so a sender waiting to write never holds up a receiver reading.
    if (PQsetnonblocking(m_conn, 1) != 0 || PQenterPipelineMode(m_conn) != 1) {
      throw Failed("cannot start the pipeline: ");
    }
  }
  // Also right after a failed start: PQfinish accepts null, and a negative descriptor was never
  // opened.
  void Close() {
    PQfinish(m_conn);
    if (m_wake >= 0) ::close(m_wake);
  }
  static std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    // libpq messages end in a newline and may span several lines; \"a\\nb\\n\" becomes \"a b\".
    for (auto& c : text) {
      if (c == '\n') c = ' ';
    }
    return text;
  }
  backend::StoreFailure Failed(const char* what) const {
    return backend::StoreFailure(what + Trim(m_conn ? PQerrorMessage(m_conn) : "out of memory"));
  }
  // Called with the lock held once threads share the connection. It never returns, which is why
  // callers need no return after it. The flag is set before the wake-up, so a receiver that wakes
  // sees it.
  [[noreturn]] void Break() {
    m_broken = true;
    Wake();
    throw Failed("");
  }
  // Sending may read what the database has answered (libpq reads while it cannot write): the
  // receiver, who may be waiting for the socket, is told to look again.
  void Wake() {
    const std::uint64_t one = 1;
    // The write can only be refused when the eventfd's count is full, and then a wake-up is
    // already pending, so the result is ignored.
    [[maybe_unused]] auto written = ::write(m_wake, &one, sizeof one);
  }
  // Waits, without the lock, until the socket is ready for `events` (reading whatever has come
  // in meanwhile, so the database is never stuck writing to us while we write to it).
  // The receiver also wakes when the sender has sent.
  void Await(std::unique_lock<std::mutex>& lock, short events) {
    // The second entry is used by the receiver alone. A sender asks for POLLOUT and polls one
    // descriptor, otherwise it could swallow a wake-up meant for the receiver.
    pollfd fds[2] = {{PQsocket(m_conn), events, 0}, {m_wake, POLLIN, 0}};
    // poll ignores negative descriptors, so a closed connection would otherwise just look like a
    // timeout.
    if (fds[0].fd < 0) Break();
    lock.unlock();
    // Returns after a second at the latest. Both callers loop, so a timeout or an early return
    // merely makes them test their condition again.
    const int ready = ::poll(fds, (events & POLLOUT) ? 1 : 2, 1000);
    lock.lock();
    if (ready < 0 && errno != EINTR) Break();
    if (fds[1].revents & POLLIN) {
      std::uint64_t count;
      // Reading resets the eventfd to zero, so several wake-ups collapse into one.
      [[maybe_unused]] auto read = ::read(m_wake, &count, sizeof count);
    }
    if ((fds[0].revents & POLLIN) && PQconsumeInput(m_conn) != 1) Break();
  }

  // libpq does not allow two threads in one connection at a time, so after construction it is used
  // with m_mutex held, except while Await polls the socket.
  PGconn* m_conn;
  const int m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  PgChangeFeed& m_feed;
  mutable std::mutex m_mutex;
  // The change counter's numbers each batch sent and not yet received takes.
  std::deque<std::int64_t> m_sent;
  // Never set back: once true, Send and Receive throw, and a new pipeline has to be made.
  bool m_broken = false;
};

constexpr const char* kCannotOpen = "cannot open the backend store: ";
}  // namespace

namespace store {
// Returns the counter as it was before. With 40 stored and a count of 3 the row becomes 43 and 40
// is returned, so the caller owns 41 to 43. exec_params1 throws unless exactly one row comes back,
// so a missing counter is an error.
std::int64_t TakeSequence(pqxx::transaction_base& tx, std::int64_t count) {
  auto row =
      tx.exec_params1("UPDATE counters SET value = value + $1 WHERE name = 'seq' RETURNING value",
                      count);
  return row[0].as<std::int64_t>() - count;
}

// NOTIFY is transactional: the message goes out when `tx` commits and is dropped if it rolls back.
void Announce(pqxx::transaction_base& tx, std::int64_t counter) {
  tx.exec_params("SELECT pg_notify($1, $2)", kChangeChannel, std::to_string(counter));
}
}  // namespace store

// The hook prepares the batch statement that the sink later runs by name. The pipeline does not
// use the pool and prepares its own.
PgBackendStore::PgBackendStore(const std::string& url, const BackendConfig& config)
    : m_pool(url, config.connections,
             [](pqxx::connection& c) { c.prepare(kStoreBatch, kStoreBatchSql); }),
      m_sessions(m_pool, config.sessions) {}

PgBackendStore::~PgBackendStore() = default;

// For a read-only store this just proves that a connection can be had; the schema is left
// untouched. `error` is written without a test, so it must not be null.
bool PgBackendStore::Prepare(bool readOnly, std::string* error) {
  try {
    auto db = m_pool.Acquire();
    if (!readOnly) EnsureSchema(*db, kBackendSchema);
    return true;
  } catch (const std::exception& e) {
    *error = kCannotOpen + Describe(e);
    return false;
  }
}

// Rows are appended to `orders`, which is not cleared first.
bool PgBackendStore::RecordedOrders(std::vector<StatisticConfig>& orders, std::string* error) {
  try {
    auto db = m_pool.Acquire();
    pqxx::read_transaction tx(*db);
    for (const auto& row : tx.exec("SELECT name, descending FROM statistic_orders ORDER BY name")) {
      orders.push_back({row[0].as<std::string>(),
                        row[1].as<bool>() ? SortOrder::Descending : SortOrder::Ascending});
    }
    return true;
  } catch (const std::exception& e) {
    *error = kCannotOpen + Describe(e);
    return false;
  }
}

bool PgBackendStore::Reorder(const std::vector<StatisticConfig>& statistics, std::string* error) {
  try {
    auto db = m_pool.Acquire();
    pqxx::work tx(*db);
    // Keeps two instances from rewriting the orders at the same time; the second waits and then
    // finds the rows already right.
    LockName(tx, "statistic orders");
    for (const auto& s : statistics) {
      const bool descending = s.order == SortOrder::Descending;
      // rank_key always sorts ascending, so a descending statistic stores the negated value: 50
      // and 70 become -50 and -70, and 70 comes first. The second condition skips rows that
      // already have the right key.
      tx.exec_params(
          "UPDATE statistics SET rank_key = CASE WHEN $2 THEN -value ELSE value END "
          "WHERE name = $1 AND rank_key <> CASE WHEN $2 THEN -value ELSE value END",
          s.name, descending);
      tx.exec_params(
          "INSERT INTO statistic_orders (name, descending) VALUES ($1, $2) "
          "ON CONFLICT (name) DO UPDATE SET descending = excluded.descending",
          s.name, descending);
    }
    // Takes one number although no row uses it, so that instances notice the new keys.
    // TakeSequence gives the value before, hence the + 1: from 40 the announced counter is 41.
    store::Announce(tx, store::TakeSequence(tx, 1) + 1);
    tx.commit();
    return true;
  } catch (const std::exception& e) {
    *error = kCannotOpen + Describe(e);
    return false;
  }
}

// Creates the feed that the page, rank and statistic writer calls dereference, so it has to come
// before them. The hooks capture this store, so the feed must not outlive it.
bool PgBackendStore::Start(const StatisticCatalog& catalog, std::string* error) {
  m_feed = std::make_unique<PgChangeFeed>(
      m_pool.Url(), m_pool, catalog,
      PgChangeFeed::SessionHooks{[this](const std::string& d) { m_sessions.Forget(d); },
                                 [this] { m_sessions.ForgetAll(); }});
  return m_feed->Start(error);
}

// Before Start the feed pointer is null, and a commit then only announces through the database.
std::unique_ptr<backend::StoreTransaction> PgBackendStore::Write() {
  return std::make_unique<PgTransaction>(m_pool, m_feed.get(), true);
}

std::unique_ptr<backend::StoreTransaction> PgBackendStore::Read() {
  return std::make_unique<PgTransaction>(m_pool, m_feed.get(), false);
}

// The version is read after the feed has confirmed it is current; otherwise a page cached under it
// could be older than the data.
std::int64_t PgBackendStore::PagesVersion() {
  std::string error;
  if (!m_feed->Current(&error)) throw backend::StoreFailure::Whole(error);
  return m_feed->Version();
}

// `start` counts from 0. A null `onlyPlayers` means all players, while an empty list matches
// nobody. Equal rank keys are ordered by seq, so whoever reached a value earlier stands higher.
// The list travels as one JSON parameter, so the statement's text does not depend on its length.
std::vector<StoredRow> PgBackendStore::PageRows(const std::string& statistic, std::int32_t start,
                                                std::int32_t count,
                                                const std::vector<std::string>* onlyPlayers) {
  auto db = m_pool.Acquire();
  pqxx::read_transaction tx(*db);
  pqxx::result rows = onlyPlayers
                          ? tx.exec_params(
                                "SELECT s.player_id, s.value, p.display_name, p.avatar_url "
                                "FROM statistics s JOIN players p ON p.player_id = s.player_id "
                                "WHERE s.name = $1 "
                                "AND s.player_id IN (SELECT jsonb_array_elements_text($4::jsonb)) "
                                "ORDER BY s.rank_key, s.seq LIMIT $2 OFFSET $3",
                                statistic, std::int64_t{count}, std::int64_t{start},
                                nlohmann::json(*onlyPlayers).dump())
                          : tx.exec_params(
                                "SELECT s.player_id, s.value, p.display_name, p.avatar_url "
                                "FROM statistics s JOIN players p ON p.player_id = s.player_id "
                                "WHERE s.name = $1 "
                                "ORDER BY s.rank_key, s.seq LIMIT $2 OFFSET $3",
                                statistic, std::int64_t{count}, std::int64_t{start});
  std::vector<StoredRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back(
        {r[0].as<std::string>(), r[1].as<std::int64_t>(), OptionalText(r[2]), OptionalText(r[3])});
  }
  return out;
}

// The order is not needed here, as the stored rank keys already carry it. The index belongs to the
// feed and the caller must not delete it.
const RankIndex* PgBackendStore::BoardIndex(const std::string& statistic, SortOrder) {
  std::string error;
  if (!m_feed->Current(&error)) throw backend::StoreFailure::Whole(error);
  return m_feed->IndexOf(statistic);
}

// Ids without a player row get no entry in `out`, so a caller has to expect gaps. Entries already
// there are overwritten.
void PgBackendStore::ReadProfiles(const std::vector<std::string>& playerIds,
                                  backend::PageProfiles& out) {
  auto db = m_pool.Acquire();
  pqxx::read_transaction tx(*db);
  for (const auto& r :
       tx.exec_params("SELECT player_id, display_name, avatar_url FROM players "
                      "WHERE player_id IN (SELECT jsonb_array_elements_text($1::jsonb))",
                      nlohmann::json(playerIds).dump())) {
    out[r[0].as<std::string>()] = backend::PageProfile{OptionalText(r[1]), OptionalText(r[2])};
  }
}

std::optional<std::int64_t> PgBackendStore::ProfilesVersion() {
  auto db = m_pool.Acquire();
  pqxx::nontransaction tx(*db);
  auto rows = tx.exec("SELECT value FROM counters WHERE name = 'profiles'");
  // A world made before the count (opened for reading only) keeps no profiles.
  if (rows.empty()) return std::nullopt;
  return rows[0][0].as<std::int64_t>();
}

// The feed is checked first, so a failure to catch up is thrown rather than answered with an
// outdated place.
std::optional<RankIndex::Place> PgBackendStore::PlaceOf(const std::string& statistic, SortOrder,
                                                        const std::string& playerId) {
  std::string error;
  if (!m_feed->RanksCurrent(&error)) throw backend::StoreFailure::Whole(error);
  return m_feed->IndexOf(statistic)->Find(playerId);
}

// Holds a pool connection from here until the sink is destroyed, so it should not be kept between
// batches.
std::unique_ptr<backend::StatisticSink> PgBackendStore::StatisticWriter() {
  return std::make_unique<PgStatisticSink>(m_pool, *m_feed);
}

// Opens a connection outside the pool and throws if that fails. It is not counted among the pool's
// connections.
std::unique_ptr<backend::StatisticPipeline> PgBackendStore::StatisticPipelineWriter() {
  return std::make_unique<PgStatisticPipeline>(m_pool.Url(), *m_feed);
}

std::vector<PlayerSummary> PgBackendStore::ListPlayers() {
  std::vector<PlayerSummary> players;
  try {
    auto db = m_pool.Acquire();
    // One snapshot for both passes, so the statistics belong to the players listed.
    pqxx::transaction<pqxx::repeatable_read, pqxx::read_only> tx(*db);
    std::unordered_map<std::string, std::map<std::string, std::int32_t>> statistics;
    // Grouped by player first, so the second pass can attach a player's statistics without a query
    // per player.
    for (const auto& r : tx.exec("SELECT player_id, name, value FROM statistics")) {
      statistics[r[0].as<std::string>()][r[1].as<std::string>()] =
          static_cast<std::int32_t>(r[2].as<std::int64_t>());
    }
    for (const auto& r : tx.exec_params(
             "SELECT p.player_id, p.display_name, p.avatar_url, "
             "  (SELECT external_id FROM logins WHERE player_id = p.player_id AND kind = $1 "
             "   ORDER BY external_id LIMIT 1), "
             "  (SELECT COUNT(*) FROM logins WHERE player_id = p.player_id AND kind = $2) "
             "FROM players p ORDER BY p.created_at, p.player_id",
             ProviderKey(LoginProvider::Facebook), ProviderKey(LoginProvider::Device))) {
      PlayerSummary s;
      s.playerId = r[0].as<std::string>();
      s.displayName = OptionalText(r[1]);
      s.avatarUrl = OptionalText(r[2]);
      s.facebookId = OptionalText(r[3]);
      s.devices = r[4].as<std::int64_t>();
      // Moving is fine because player ids are listed once each. A player without statistics keeps
      // an empty map.
      if (auto it = statistics.find(s.playerId); it != statistics.end()) {
        s.statistics = std::move(it->second);
      }
      players.push_back(std::move(s));
    }
  } catch (const std::exception&) {
    // Also drops players read before the failure, so the caller never gets half a list.
    players.clear();  // nothing listed when the store cannot be read
  }
  return players;
}

PgBackendStoreOpener::PgBackendStoreOpener(std::string url, BackendConfig config)
    : m_url(std::move(url)), m_config(std::move(config)) {}

// Null with `error` filled when no connection can be had or the schema cannot be made. The feed is
// not started here, so the caller still has to call Start.
std::unique_ptr<backend::BackendStore> PgBackendStoreOpener::Connect(std::string* error) {
  auto store = std::make_unique<PgBackendStore>(m_url, m_config);
  if (!store->Prepare(m_config.readOnly, error)) return nullptr;
  return store;
}

}  // namespace ringshot::server::pg
