#pragma once
// The tables of a world on PostgreSQL, made on first use by whichever instance comes first.
#include <pqxx/pqxx>
#include <string>

#include "server/pg/pg_pool.h"

namespace ringshot::server::pg {

// Ids and fields of documents are kept as bytes: they are stored literally, whatever they hold.
inline constexpr const char* kDocumentSchema =
    "CREATE TABLE IF NOT EXISTS documents ("
    "  collection BYTEA NOT NULL, id BYTEA NOT NULL, fields BYTEA NOT NULL,"
    "  PRIMARY KEY (collection, id));"
    // The size of each document written for an owner, so an owner's total is one index range.
    "CREATE TABLE IF NOT EXISTS document_owners ("
    "  collection BYTEA NOT NULL, id BYTEA NOT NULL, owner TEXT COLLATE \"C\" NOT NULL,"
    "  bytes BIGINT NOT NULL, PRIMARY KEY (collection, id));"
    "CREATE INDEX IF NOT EXISTS document_owners_by_owner ON document_owners(owner) INCLUDE (bytes);";

// As on SQLite: rank_key is the value in rank order (negated for descending statistics) and seq the
// change counter's number for the moment a value last changed. The counter row is taken inside each
// write transaction, so its numbers commit in order across every instance.
inline constexpr const char* kBackendSchema =
    "CREATE TABLE IF NOT EXISTS players ("
    "  player_id TEXT COLLATE \"C\" PRIMARY KEY, display_name TEXT, avatar_url "
    "TEXT,"
    "  created_at BIGINT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS logins ("
    "  kind TEXT COLLATE \"C\" NOT NULL, external_id TEXT COLLATE \"C\" NOT "
    "NULL,"
    "  player_id TEXT COLLATE \"C\" NOT NULL REFERENCES players(player_id),"
    "  PRIMARY KEY (kind, external_id));"
    "CREATE INDEX IF NOT EXISTS logins_by_player ON logins(player_id, kind, "
    "external_id);"
    "CREATE TABLE IF NOT EXISTS statistics ("
    "  name TEXT COLLATE \"C\" NOT NULL,"
    "  player_id TEXT COLLATE \"C\" NOT NULL REFERENCES players(player_id),"
    "  value BIGINT NOT NULL, rank_key BIGINT NOT NULL, seq BIGINT NOT NULL,"
    "  PRIMARY KEY (name, player_id));"
    // Pages and ranks come from each instance's in-memory rank index, so no index in board order
    // (each write would move a row in it); databases made before lose theirs.
    "DROP INDEX IF EXISTS statistics_rank;"
    // Serves the rank indexes catching up on what changed since they last looked.
    "CREATE INDEX IF NOT EXISTS statistics_changes ON statistics(seq);"
    "CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value BIGINT "
    "NOT NULL);"
    "INSERT INTO counters (name, value) VALUES ('seq', 0) ON CONFLICT DO "
    "NOTHING;"
    // Counts changes to players' names and pictures, by any instance, so each instance may keep
    // the profiles its pages show while the count stands still.
    "INSERT INTO counters (name, value) VALUES ('profiles', 0) ON CONFLICT DO NOTHING;"
    "CREATE OR REPLACE FUNCTION players_profile_changed() RETURNS trigger LANGUAGE plpgsql AS $$"
    "  BEGIN UPDATE counters SET value = value + 1 WHERE name = 'profiles'; RETURN NULL; END $$;"
    "DO $$ BEGIN"
    "  IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = 'players_profile_changed'"
    "                 AND tgrelid = 'players'::regclass) THEN"
    "    CREATE TRIGGER players_profile_changed"
    "      AFTER UPDATE OF display_name, avatar_url OR DELETE ON players"
    "      FOR EACH STATEMENT EXECUTE FUNCTION players_profile_changed();"
    "  END IF;"
    "END $$;"
    "CREATE TABLE IF NOT EXISTS statistic_orders ("
    "  name TEXT COLLATE \"C\" PRIMARY KEY, descending BOOLEAN NOT NULL);"
    // Sessions every instance accepts: a ticket's SHA-256 digest, never the ticket.
    "CREATE TABLE IF NOT EXISTS sessions ("
    "  digest TEXT PRIMARY KEY, player_id TEXT COLLATE \"C\" NOT NULL,"
    "  opened BIGSERIAL, last_used TIMESTAMPTZ NOT NULL);"
    "CREATE INDEX IF NOT EXISTS sessions_by_player ON sessions(player_id, "
    "opened);"
    "CREATE INDEX IF NOT EXISTS sessions_by_use ON sessions(last_used);"
    // When each session began: no use keeps it alive past the longest life a session may have.
    // Sessions of a world made before this column are counted from the moment it was added.
    "ALTER TABLE sessions ADD COLUMN IF NOT EXISTS opened_at TIMESTAMPTZ NOT NULL DEFAULT now();";

inline constexpr const char* kAuthSchema =
    "CREATE TABLE IF NOT EXISTS auth_users ("
    "  user_id TEXT COLLATE \"C\" PRIMARY KEY, display_name TEXT NOT NULL,"
    "  photo_url TEXT NOT NULL, created_at BIGINT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS auth_links ("
    "  provider TEXT COLLATE \"C\" NOT NULL, external_id TEXT COLLATE \"C\" "
    "NOT NULL,"
    "  user_id TEXT COLLATE \"C\" NOT NULL REFERENCES auth_users(user_id),"
    "  PRIMARY KEY (provider, external_id));"
    "CREATE UNIQUE INDEX IF NOT EXISTS auth_links_by_user ON "
    "auth_links(user_id, provider);"
    "CREATE TABLE IF NOT EXISTS auth_signed_in ("
    "  slot INTEGER PRIMARY KEY CHECK (slot = 1), user_id TEXT NOT NULL);"
    // The auth service's tokens, shaped as the backend's sessions: digests only.
    "CREATE TABLE IF NOT EXISTS auth_tokens ("
    "  digest TEXT PRIMARY KEY, player_id TEXT COLLATE \"C\" NOT NULL,"
    "  opened BIGSERIAL, last_used TIMESTAMPTZ NOT NULL);"
    "CREATE INDEX IF NOT EXISTS auth_tokens_by_player ON auth_tokens(player_id, opened);"
    "ALTER TABLE auth_tokens ADD COLUMN IF NOT EXISTS opened_at TIMESTAMPTZ NOT NULL DEFAULT now();";

// The local identity provider's key, social accounts (password hashes only) and shares, shared
// by every instance of the world.
inline constexpr const char* kIdentitySchema =
    "CREATE TABLE IF NOT EXISTS identity_keys ("
    "  id INTEGER PRIMARY KEY CHECK (id = 1), secret TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS identity_accounts ("
    "  user_id TEXT COLLATE \"C\" PRIMARY KEY, name TEXT NOT NULL,"
    "  name_key TEXT COLLATE \"C\" NOT NULL UNIQUE, created_at BIGINT NOT NULL, password_hash TEXT);"
    "CREATE TABLE IF NOT EXISTS identity_shares ("
    "  post_id BIGSERIAL PRIMARY KEY, user_id TEXT COLLATE \"C\" NOT NULL, content_url BYTEA NOT NULL,"
    "  title BYTEA NOT NULL, description BYTEA NOT NULL, picture_url BYTEA NOT NULL,"
    "  shared_at BIGINT NOT NULL);";

// The channel each commit that moves the change counter notifies, with the counter as payload.
inline constexpr const char* kChangeChannel = "ringshot_changes";
// The channel an ended session is announced on, with its ticket's digest as payload.
inline constexpr const char* kSessionChannel = "ringshot_sessions";

// Runs `schema` in one transaction under a lock every instance takes, so two instances starting at
// once on an empty database do not trip over each other's CREATE TABLE.
void EnsureSchema(pqxx::connection& connection, const char* schema);
// The same on one of the pool's connections: empty when the schema is in place, else `failure`
// and why.
std::string EnsureSchema(PgPool& pool, const char* schema, const std::string& failure);

// A transaction-scoped lock on one name (a sign-in, a document): writes that read before they write
// take it, so two of them on one name run one after the other.
void LockName(pqxx::work& tx, const std::string& name);

}  // namespace ringshot::server::pg
