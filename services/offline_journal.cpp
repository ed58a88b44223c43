/*
 * Keeps an ordered queue of unsent operations, the last known document copies and a few keyed
 * strings in one SQLite database, and answers reads by laying the queue over the copies. Append
 * adds at the tail and Trim cuts the head when the bounds are passed; the sender takes Front, then
 * calls RemoveApplied or Remove with the outcome. View and RemoveApplied both go through
 * ApplyJournalOp, so a change looks the same while it waits and after it has been folded into the
 * copy. Public methods take m_mutex, which is not recursive, so code already holding it must call
 * the variants ending in Locked.
 */
#include "services/offline_journal.h"

#include <chrono>
#include <random>

#include <sqlite3.h>

#include "backend/document_wire.h"
#include "backend/record_ops.h"
#include "backend/sqlite/sqlite_db.h"
#include "backend/value_json.h"
#include "engine/log.h"

namespace ringshot::services {

namespace {

// A plain write as the store would make it.
void ApplyWrite(std::optional<FieldMap>& doc, const FieldMap& fields, WriteMode mode) {
  // Set replaces the whole document and MergeAll starts from an empty one when there is none.
  // Update leaves an absent document absent, and replaces each named top-level value whole.
  switch (mode) {
    case WriteMode::Set: doc = fields; return;
    case WriteMode::MergeAll:
      if (!doc) doc = FieldMap{};
      MergeInto(*doc, fields);
      return;
    case WriteMode::Update:
      if (!doc) return;
      for (const auto& [k, v] : fields) (*doc)[k] = v;
      return;
  }
}

}  // namespace

bool ApplyJournalOp(std::optional<FieldMap>& doc, const std::string& collection,
                    const std::string& id, const JournalOp& op) {
  // Statistics belong to no document, and a body that failed to parse is not an object, so both
  // are turned away before any field is read.
  if (op.kind == "statistics" || !op.body.is_object() ||
      op.body.value("collection", "") != collection || op.body.value("id", "") != id)
    return false;
  std::string ignored;
  if (op.kind == "record") {
    // True says that the operation names this document, not that it changed it: a change that
    // cannot be decoded leaves doc as it was and still counts as a match.
    if (auto change = RecordOp::FromJson(op.body.value("op", nlohmann::json::object()), &ignored))
      (void)ApplyRecordOp(doc, *change);
    return true;
  }
  // Later operations in the queue then start from an absent document: a MergeAll after the delete
  // yields just its own fields, and an Update does nothing.
  if (op.kind == "delete") {
    doc.reset();
    return true;
  }
  if (op.kind == "write") {
    auto mode = backend::document_wire::WriteModeFromName(op.body.value("mode", ""));
    auto fields = FieldMapFromJson(op.body.value("fields", nlohmann::json::object()), &ignored);
    if (mode && fields) ApplyWrite(doc, *fields, *mode);
    return true;
  }
  return false;
}

namespace {

// AUTOINCREMENT never hands out a seq again, even after its row is deleted, so seq order is the
// order of appending and a late delete by seq cannot hit a newer operation. A NULL in
// copies.fields records a document known to be absent. The bytes column holds the body's length,
// so that Trim can sum it without reading the bodies.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS ops(seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL, kind TEXT NOT NULL,"
    " body TEXT NOT NULL, bytes INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS copies(collection TEXT NOT NULL, id TEXT NOT NULL, fields TEXT,"
    " PRIMARY KEY(collection, id));"
    "CREATE TABLE IF NOT EXISTS kept(key TEXT PRIMARY KEY, value TEXT NOT NULL);";

// Sixteen hex digits give 64 random bits, drawn once for each opened journal, so that ids from two
// devices or two launches do not meet.
std::string RandomPrefix() {
  std::random_device device;
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) out += digits[device() % 16];
  return out;
}

}  // namespace

// Ends with a journal in every branch: in memory for an empty path, else the file, else a new file
// after the unreadable one has been moved away, else memory again, where nothing outlasts the
// process.
OfflineJournal::OfflineJournal(const std::filesystem::path& file, std::size_t maxOps,
                               std::size_t maxBytes)
    : m_maxOps(maxOps), m_maxBytes(maxBytes), m_idPrefix(RandomPrefix()) {
  std::string why;
  if (file.empty()) {
    Open(":memory:", &why);
    return;
  }
  if (Open(file, &why)) return;
  // Set aside, never deleted: someone may want to look at it.
  m_db.reset();
  const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::filesystem::path aside = file;
  aside += ".corrupt-" + std::to_string(stamp);
  std::error_code ec;
  // The connection was closed just above, because Windows does not let an open database file be
  // renamed. A failed rename does not throw; the second Open then meets the same file and decides
  // whether memory is needed.
  std::filesystem::rename(file, aside, ec);
  // SQLite finds its side files by name, so they must move with the database: "journal.sqlite-wal"
  // becomes "journal.sqlite.corrupt-1700000000-wal". Left behind, they would lie beside a new
  // database they do not belong to.
  for (const char* tail : {"-wal", "-shm"}) {
    std::filesystem::path side = file;
    side += tail;
    std::filesystem::path sideAside = aside;
    sideAside += tail;
    std::error_code ignored;
    if (std::filesystem::exists(side, ignored)) std::filesystem::rename(side, sideAside, ignored);
  }
  m_notice = "the offline journal " + file.string() + " could not be read (" + why +
             "); it is set aside as " + aside.filename().string() + " and a new one begins";
  engine::Log::Error("ringshot: " + m_notice);
  std::string again;
  if (!Open(file, &again)) {
    engine::Log::Error("ringshot: the offline journal cannot be made (" + again +
                       "); it is kept in memory");
    Open(":memory:", &again);
  }
}

OfflineJournal::~OfflineJournal() = default;

// Replaces m_db before it knows whether the file is usable, so after a false the caller must open
// something else before using the journal.
bool OfflineJournal::Open(const std::filesystem::path& file, std::string* why) {
  m_db = std::make_unique<SqliteDb>(file.string());
  if (!m_db->Ok()) {
    *why = m_db->OpenError();
    return false;
  }
  {
    // quick_check answers with the single row "ok" when it finds nothing wrong; other text
    // describes the damage. The inner scope ends this statement before the schema is run.
    SqliteDb::Statement check(*m_db, "PRAGMA quick_check");
    if (!check.Ok() || !check.Step() || check.Text(0) != "ok") {
      *why = check.Ok() && !check.Failed() ? "its check says: " + check.Text(0) : m_db->LastError();
      return false;
    }
  }
  if (!m_db->Exec(kSchema)) {
    *why = m_db->LastError();
    return false;
  }
  // The columns must be the ones this game reads: a file of another shape is no journal.
  SqliteDb::Statement probe(*m_db, "SELECT seq, id, kind, body, bytes FROM ops LIMIT 1");
  // Preparing fails when a column is missing, which CREATE TABLE IF NOT EXISTS would have passed
  // over. An empty table is fine: Step finds no row, but Failed stays false.
  if (!probe.Ok() || (probe.Step(), probe.Failed())) {
    *why = m_db->LastError();
    return false;
  }
  return true;
}

std::string OfflineJournal::OpenNotice() const {
  std::lock_guard lock(m_mutex);
  return m_notice;
}

JournalOp OfflineJournal::Append(const std::string& kind, const nlohmann::json& body) {
  std::lock_guard lock(m_mutex);
  JournalOp op;
  // The id reads prefix, microseconds, counter, as in "<16 hex digits>-1700000000000000-1". The
  // counter keeps two operations apart when they fall in the same microsecond or the clock is set
  // back.
  op.id = m_idPrefix + "-" +
          std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count()) +
          "-" + std::to_string(++m_counter);
  op.kind = kind;
  op.body = body;
  // With the replace handler, a string that is not valid UTF-8 gets replacement characters; the
  // default handler would throw here and the change would not be kept.
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto& insert = m_db->Cached("INSERT INTO ops(id, kind, body, bytes) VALUES(?1, ?2, ?3, ?4)");
  insert.Bind(1, op.id).Bind(2, kind).Bind(3, text).Bind(4, static_cast<std::int64_t>(text.size()));
  if (!insert.Run())
    engine::Log::Error("ringshot: the offline journal could not keep an operation (" +
                       m_db->LastError() + ")");
  // The rowid belongs to the connection's latest insert, which is this one only because m_mutex
  // has been held since before it: copies and kept values are inserted through the same
  // connection.
  op.seq = static_cast<std::int64_t>(sqlite3_last_insert_rowid(m_db->Handle()));
  ++m_changes;
  Trim();
  return op;
}

// Deletes from the lowest seq upwards until both bounds hold, adjusting the two totals in step
// with the deletes instead of asking the database again. Needs m_mutex held.
void OfflineJournal::Trim() {
  auto& totals = m_db->Cached("SELECT COUNT(*), COALESCE(SUM(bytes), 0) FROM ops");
  if (!totals.Step()) return;
  std::int64_t count = totals.Int(0), bytes = totals.Int(1);
  // A cached statement left on a row keeps its read open, so it is reset as soon as its values are
  // copied out, before the deletes below.
  totals.Reset();
  if (static_cast<std::size_t>(count) <= m_maxOps && static_cast<std::size_t>(bytes) <= m_maxBytes)
    return;
  std::size_t dropped = 0;
  // The test on count ends the loop when one operation alone exceeds m_maxBytes: it is deleted as
  // well and the table is empty.
  while (count > 0 && (static_cast<std::size_t>(count) > m_maxOps ||
                       static_cast<std::size_t>(bytes) > m_maxBytes)) {
    auto& oldest = m_db->Cached("SELECT seq, bytes FROM ops ORDER BY seq LIMIT 1");
    if (!oldest.Step()) break;
    std::int64_t seq = oldest.Int(0), size = oldest.Int(1);
    oldest.Reset();
    auto& del = m_db->Cached("DELETE FROM ops WHERE seq = ?1");
    del.Bind(1, seq);
    if (!del.Run()) break;
    --count;
    bytes -= size;
    ++dropped;
  }
  // A full journal drops something at nearly every append, so the log speaks at the first drop and
  // then when the total passes a multiple of 1000: going from 999 to 1000 logs, from 1000 to 1001
  // does not.
  if (m_dropped == 0 || (m_dropped + dropped) / 1000 != m_dropped / 1000)
    engine::Log::Error("ringshot: the offline journal is full (" + std::to_string(m_maxOps) +
                       " operations or " +
                       (m_maxBytes >= (1u << 20) ? std::to_string(m_maxBytes >> 20) + " MB"
                                                 : std::to_string(m_maxBytes) + " bytes") +
                       "); it keeps the newest and has dropped " +
                       std::to_string(m_dropped + dropped) + " of the oldest");
  m_dropped += dropped;
}

std::vector<JournalOp> OfflineJournal::Pending() const {
  std::lock_guard lock(m_mutex);
  return PendingLocked();
}

std::vector<JournalOp> OfflineJournal::PendingLocked() const {
  std::vector<JournalOp> out;
  SqliteDb::Statement all(*m_db, "SELECT seq, id, kind, body FROM ops ORDER BY seq");
  while (all.Step()) {
    // Parsing with exceptions off turns an unreadable body into a discarded value. The row is
    // still listed, and ApplyJournalOp passes over it.
    JournalOp op{all.Int(0), all.Text(1), all.Text(2),
                 nlohmann::json::parse(all.TextView(3), nullptr, false)};
    out.push_back(std::move(op));
  }
  return out;
}

std::optional<JournalOp> OfflineJournal::Front() const {
  std::lock_guard lock(m_mutex);
  auto& first = m_db->Cached("SELECT seq, id, kind, body FROM ops ORDER BY seq LIMIT 1");
  std::optional<JournalOp> out;
  if (first.Step())
    out = JournalOp{first.Int(0), first.Text(1), first.Text(2),
                    nlohmann::json::parse(first.TextView(3), nullptr, false)};
  first.Reset();
  return out;
}

// Leaves the kept copy alone, which is right for an operation the server did not take.
void OfflineJournal::Remove(std::int64_t seq) {
  std::lock_guard lock(m_mutex);
  auto& del = m_db->Cached("DELETE FROM ops WHERE seq = ?1");
  del.Bind(1, seq);
  del.Run();
  ++m_changes;
}

void OfflineJournal::RemoveApplied(const JournalOp& op) {
  std::lock_guard lock(m_mutex);
  // Both changes land together or not at all. If the process ended between them, the operation
  // would either vanish from the view or be laid a second time on a copy that already includes it.
  SqliteDb::Transaction tx(*m_db);
  if (op.body.is_object() && op.body.contains("collection") && op.body.contains("id") &&
      op.body["collection"].is_string() && op.body["id"].is_string()) {
    const std::string collection = op.body["collection"].get<std::string>();
    const std::string id = op.body["id"].get<std::string>();
    // Without a kept copy nothing is stored: a copy built from one operation would pass for the
    // whole document.
    if (auto copy = CopyLocked(collection, id))
      if (ApplyJournalOp(*copy, collection, id, op)) SetCopyLocked(collection, id, *copy);
  }
  auto& del = m_db->Cached("DELETE FROM ops WHERE seq = ?1");
  del.Bind(1, op.seq);
  del.Run();
  tx.Commit();
  ++m_changes;
}

std::uint64_t OfflineJournal::Changes() const {
  std::lock_guard lock(m_mutex);
  return m_changes;
}

std::size_t OfflineJournal::Size() const {
  std::lock_guard lock(m_mutex);
  auto& count = m_db->Cached("SELECT COUNT(*) FROM ops");
  std::size_t n = count.Step() ? static_cast<std::size_t>(count.Int(0)) : 0;
  count.Reset();
  return n;
}

std::size_t OfflineJournal::Dropped() const {
  std::lock_guard lock(m_mutex);
  return m_dropped;
}

std::optional<std::optional<FieldMap>> OfflineJournal::Copy(const std::string& collection,
                                                            const std::string& id) const {
  std::lock_guard lock(m_mutex);
  return CopyLocked(collection, id);
}

// Has three answers: nothing when no row exists or its text cannot be read, an empty inner
// optional for a document known to be absent, and otherwise the fields.
std::optional<std::optional<FieldMap>> OfflineJournal::CopyLocked(const std::string& collection,
                                                                  const std::string& id) const {
  auto& read = m_db->Cached("SELECT fields FROM copies WHERE collection = ?1 AND id = ?2");
  read.Bind(1, collection).Bind(2, id);
  std::optional<std::optional<FieldMap>> out;
  if (read.Step()) {
    std::optional<std::string> text = read.OptionalText(0);
    if (!text) {
      out = std::optional<FieldMap>();
    } else {
      std::string why;
      auto fields = FieldMapFromJsonText(*text, &why);
      if (fields) out = std::move(fields);
    }
  }
  read.Reset();
  return out;
}

void OfflineJournal::SetCopy(const std::string& collection, const std::string& id,
                             const std::optional<FieldMap>& fields) {
  std::lock_guard lock(m_mutex);
  SetCopyLocked(collection, id, fields);
}

void OfflineJournal::SetCopyLocked(const std::string& collection, const std::string& id,
                                   const std::optional<FieldMap>& fields) {
  auto& put =
      m_db->Cached("INSERT OR REPLACE INTO copies(collection, id, fields) VALUES(?1, ?2, ?3)");
  put.Bind(1, collection).Bind(2, id);
  if (fields)
    put.Bind(3, ToJsonText(*fields));
  else
    put.BindNull(3);
  put.Run();
}

std::vector<std::pair<std::string, std::string>> OfflineJournal::Copies() const {
  std::lock_guard lock(m_mutex);
  std::vector<std::pair<std::string, std::string>> out;
  SqliteDb::Statement all(*m_db, "SELECT collection, id FROM copies ORDER BY collection, id");
  while (all.Step()) out.emplace_back(all.Text(0), all.Text(1));
  return out;
}

std::optional<std::optional<FieldMap>> OfflineJournal::View(const std::string& collection,
                                                            const std::string& id) const {
  // One lock covers the copy and the queue. Were it released between them, RemoveApplied could
  // move an operation from the queue into the copy, and the view would miss it.
  std::lock_guard lock(m_mutex);
  auto copy = CopyLocked(collection, id);
  bool touched = false;
  std::optional<FieldMap> doc = copy ? *copy : std::nullopt;
  for (const JournalOp& op : PendingLocked())
    if (ApplyJournalOp(doc, collection, id, op)) touched = true;
  // A waiting operation is enough for an answer: with no copy and one waiting delete, the result
  // holds an empty inner optional, meaning absent, and not "unknown".
  if (!copy && !touched) return std::nullopt;
  return doc;
}

void OfflineJournal::RebindPlayer(const std::string& from, const std::string& to) {
  const std::string tail = "_" + from;
  // Swaps only the ending and keeps what precedes it: with from "p1" and to "p9", "Ada_p1" becomes
  // "Ada_p9". An id that is nothing but "_p1" does not match, nor does any id when from is empty.
  auto rebound = [&](const std::string& id) -> std::optional<std::string> {
    if (from.empty() || id.size() <= tail.size() ||
        id.compare(id.size() - tail.size(), tail.size(), tail) != 0)
      return std::nullopt;
    return id.substr(0, id.size() - tail.size()) + "_" + to;
  };
  std::lock_guard lock(m_mutex);
  SqliteDb::Transaction tx(*m_db);
  for (JournalOp op : PendingLocked()) {
    if (!op.body.is_object() || op.body.value("collection", "") != "PlayerId" ||
        !op.body.contains("id") || !op.body["id"].is_string())
      continue;
    auto id = rebound(op.body["id"].get<std::string>());
    if (!id) continue;
    op.body["id"] = *id;
    const std::string text = op.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The new id may differ in length, so bytes is written again to keep Trim's sum true. The seq
    // and the operation's own id stay, and with them its place in the queue and its idempotency
    // key.
    auto& put = m_db->Cached("UPDATE ops SET body = ?1, bytes = ?2 WHERE seq = ?3");
    put.Bind(1, text).Bind(2, static_cast<std::int64_t>(text.size())).Bind(3, op.seq);
    put.Run();
  }
  // The ids are collected first because the loop below inserts into and deletes from the table
  // being read.
  std::vector<std::string> ids;
  {
    SqliteDb::Statement all(*m_db, "SELECT id FROM copies WHERE collection = 'PlayerId'");
    while (all.Step()) ids.push_back(all.Text(0));
  }
  for (const std::string& old : ids) {
    auto id = rebound(old);
    if (!id) continue;
    auto copy = CopyLocked("PlayerId", old);
    if (!copy) continue;
    // A copy already kept under the new id is overwritten by the moved one.
    SetCopyLocked("PlayerId", *id, *copy);
    auto& del = m_db->Cached("DELETE FROM copies WHERE collection = 'PlayerId' AND id = ?1");
    del.Bind(1, old);
    del.Run();
  }
  tx.Commit();
  ++m_changes;
}

std::optional<std::string> OfflineJournal::Value(const std::string& key) const {
  std::lock_guard lock(m_mutex);
  auto& read = m_db->Cached("SELECT value FROM kept WHERE key = ?1");
  read.Bind(1, key);
  // A key that was never set gives nothing, while one set to "" gives an empty string. There is no
  // way to delete a key, so callers clear one by storing "" and must test for it.
  std::optional<std::string> out;
  if (read.Step()) out = read.Text(0);
  read.Reset();
  return out;
}

void OfflineJournal::SetValue(const std::string& key, const std::string& value) {
  std::lock_guard lock(m_mutex);
  auto& put = m_db->Cached("INSERT OR REPLACE INTO kept(key, value) VALUES(?1, ?2)");
  put.Bind(1, key).Bind(2, value);
  put.Run();
}

}  // namespace ringshot::services
