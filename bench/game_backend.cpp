// Game backend benchmarks, each beside the same work done on raw SQLite in the same run (the
// same tables, WAL, synchronous=NORMAL, statements prepared once) on a board that already holds
// 1M players. goal_ratio is a plain number; 1 or less meets the goal:
//   statistic updates: 3 x raw's one-transaction-per-update rate / ours (both acknowledged only
//                      once committed), with 1 and 4 clients;
//   top-100 page:      ours / raw;
//   a player's rank:   ours / 10 us (raw counts the rows above the player, reported beside it).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backend/sqlite/sqlite_backend_engine.h"
#include "engine/main_thread_queue.h"
#include "services/embedded_game_backend.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace ringshot;
using Clock = std::chrono::steady_clock;

constexpr int kPlayers = 1000000;
constexpr double kRankGoalMicros = 10;
// How long each side of the update benchmark keeps starting new work, for each client count.
constexpr auto kRunFor = std::chrono::milliseconds(1500);

// Benchmarks keep their files in the same self-removing temporary directory as the tests.
using ScratchDir = ringshot::testing::TempDir;

// Sixteen hex digits padded with zeros, plus the terminator, fill the 17 bytes: 255 becomes
// 00000000000000FF. Different indexes give different ids, so the imported players never collide.
std::string PlayerId(int i) {
  char id[17];
  std::snprintf(id, sizeof id, "%016X", i);
  return id;
}

// The 1M-player board, imported once in one transaction; the engine and a raw connection on it.
struct Board {
  // Declared first so that it is destroyed last: the destructor body closes the raw connection,
  // then the engine reference goes, and only then does the directory remove its files.
  ScratchDir dir;
  std::string path = dir.File("backend.sqlite");
  std::shared_ptr<services::SqliteBackendEngine> engine;
  sqlite3* raw = nullptr;

  Board() {
    engine = std::make_shared<services::SqliteBackendEngine>(path);
    // A fixed seed gives the same sequence of scores on each run, so results from the same build
    // can be compared.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> score(0, 5000);
    std::vector<services::ImportedPlayer> batch;
    batch.reserve(kPlayers);
    for (int i = 0; i < kPlayers; ++i) {
      // Display names repeat after 89,999 players, while ids stay unique. FastShot is stored
      // negated, so its values lie between -5000 and 0.
      batch.push_back({PlayerId(i),
                       "Guest" + std::to_string(10000 + i % 89999),
                       "https://img.example.com/a.png",
                       {{"Trophies", score(rng)}, {"FastShot", -score(rng)}}});
    }
    auto out = engine->ImportPlayers(batch);
    if (!out.Ok()) std::fprintf(stderr, "import failed: %s\n", out.error.Report().c_str());
    // Opened after the import, when the engine has already created and filled the tables that the
    // raw statements are prepared against.
    sqlite3_open(path.c_str(), &raw);
    // The engine and this connection use the same database file, so a lock held by the other side
    // is waited for, up to 10 seconds, instead of failing at once.
    sqlite3_busy_timeout(raw, 10000);
    sqlite3_exec(raw, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
                 nullptr);
  }
  ~Board() { sqlite3_close(raw); }
};

// Built on the first call and shared by every benchmark after it, so the million-player import is
// paid once. Changes one benchmark makes to the board are therefore visible to the next.
Board& TheBoard() {
  static Board board;
  return board;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "prepare failed: %s\n", sqlite3_errmsg(db));
  }
  return stmt;
}

// Runs one step and then resets, so the statement can be run again; its bindings survive the
// reset. A row counts as success as well as completion.
bool Exec(sqlite3_stmt* stmt) {
  int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// Raw SQLite: each update its own transaction (BEGIN IMMEDIATE, upsert, COMMIT), on one writer
// connection that the clients take turns on, which is the best a plain writer does.
double RawUpdatesPerSecond(int clients) {
  // One players row for each client up to the largest Arg, 4. OR IGNORE makes repeated calls
  // harmless; more clients would need more rows here, since the leaderboard query joins statistics
  // to players.
  sqlite3* db = TheBoard().raw;
  sqlite3_exec(db,
               "INSERT OR IGNORE INTO players (player_id, created_at) VALUES "
               "('raw-0', 0), ('raw-1', 0), ('raw-2', 0), ('raw-3', 0)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* begin = Prepare(db, "BEGIN IMMEDIATE");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  // rank_key is the negated value, so ascending order puts the highest score first: 50 is stored
  // as -50 and sorts before -40. The WHERE clause skips the write when the value is unchanged,
  // which is why v climbs with each pass.
  sqlite3_stmt* upsert = Prepare(
      db,
      "INSERT INTO statistics (name, player_id, value, rank_key, seq) VALUES ('Trophies', ?1, ?2, "
      "-?2, ?3) ON CONFLICT (name, player_id) DO UPDATE SET value = excluded.value, "
      "rank_key = excluded.rank_key, seq = excluded.seq WHERE statistics.value != excluded.value");
  std::mutex writer;
  std::atomic<std::int64_t> done{0}, seq{1LL << 40};
  const auto end = Clock::now() + kRunFor;
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      const std::string player = "raw-" + std::to_string(c);
      for (int v = 1; Clock::now() < end; ++v) {
        // Held from the first bind through COMMIT, because all clients share the connection and
        // the three statements. Without it, one client's bindings or transaction would mix with
        // another's.
        std::lock_guard lock(writer);
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so the string has to
        // outlive the step; it lives as long as the thread's loop.
        sqlite3_bind_text(upsert, 1, player.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(upsert, 2, v);
        sqlite3_bind_int64(upsert, 3, ++seq);
        // An update counts only when all three steps succeed, so the rate covers committed work
        // alone.
        if (Exec(begin) && Exec(upsert) && Exec(commit)) ++done;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Read after the joins, so a client that passed the time check just before the end has its last
  // update in both the count and the time.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sqlite3_finalize(begin);
  sqlite3_finalize(commit);
  sqlite3_finalize(upsert);
  return static_cast<double>(done) / seconds;
}

// Ours: game clients posting through the embedded backend, answers drained from the main-thread
// queue; each answer comes only once its update is committed.
double OurUpdatesPerSecond(int clients, std::int64_t* failures) {
  // Declared before the clients so that it outlives them, as they are given a reference to it.
  engine::MainThreadQueue queue;
  std::vector<std::unique_ptr<services::EmbeddedGameBackend>> players;
  for (int i = 0; i < clients; ++i) {
    auto c = std::make_unique<services::EmbeddedGameBackend>(TheBoard().engine, queue);
    c->SetTitleId("BENCH");
    c->LoginWithDevice({"", "bench-device-" + std::to_string(i), true, {}}, nullptr, nullptr);
    // The login has to finish before the timed part starts, so its cost stays out of the rate and
    // the updates find a logged-in client. Its queued answers are drained below.
    c->WaitIdle();
    players.push_back(std::move(c));
  }
  queue.RunPending();
  constexpr int kBatch = 256;
  std::int64_t answered = 0, failed = 0;
  std::int32_t value = 0;
  const auto end = Clock::now() + kRunFor;
  const auto start = Clock::now();
  while (Clock::now() < end) {
    // Posts 256 updates in turn across the clients, 64 each with four of them, without waiting for
    // each answer. The shared counter keeps rising, so a player's next value always differs from
    // the last one.
    for (int k = 0; k < kBatch; ++k) {
      auto& c = players[static_cast<std::size_t>(k % clients)];
      c->UpdatePlayerStatistics(
          {{"Trophies", ++value}}, [&](const auto&) { ++answered; },
          [&](const auto&) { ++failed; });
    }
    // Wait first, then drain: once the clients are idle, RunPending runs their callbacks on this
    // thread, which is why answered and failed can be plain integers.
    for (auto& c : players) c->WaitIdle();
    queue.RunPending();
  }
  // Taken after the final batch has drained, so time spent past the deadline is counted along with
  // the answers it brought.
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  *failures = failed;
  return static_cast<double>(answered) / seconds;
}

void BM_StatisticUpdates(benchmark::State& state) {
  TheBoard();
  const int clients = static_cast<int>(state.range(0));
  double raw = 0, ours = 0;
  std::int64_t failed = 0;
  for (auto _ : state) {
    raw = RawUpdatesPerSecond(clients);
    ours = OurUpdatesPerSecond(clients, &failed);
  }
  if (failed) state.SkipWithError("statistic updates failed");
  state.counters["ours_per_s"] = ours;
  state.counters["raw_per_s"] = raw;
  // At 10,000 raw and 40,000 own updates a second this is 3 * 10,000 / 40,000 = 0.75, which meets
  // the goal. With no answers at all, a huge ratio replaces the division by zero.
  state.counters["goal_ratio"] = ours > 0 ? 3 * raw / ours : 1e9;
}
BENCHMARK(BM_StatisticUpdates)
    ->Arg(1)
    ->Arg(4)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Partially sorts the caller's vector, so its order is lost. An even count gives the upper middle
// value: 1, 2, 3, 4 yields 3. Empty input yields 0.
double Median(std::vector<double>& samples) {
  if (samples.empty()) return 0;
  auto mid = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
  std::nth_element(samples.begin(), mid, samples.end());
  return *mid;
}

// Times each call separately and passes it the run's index, so the caller can choose a different
// input for each run.
template <class Fn>
double MedianMicros(int runs, Fn fn) {
  std::vector<double> micros;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    fn(i);
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return Median(micros);
}

// Raw SQLite's top-100: the same query, prepared once, rows copied out as ours are.
std::vector<services::LeaderboardRow> RawTop100(sqlite3_stmt* select) {
  std::vector<services::LeaderboardRow> rows;
  rows.reserve(100);
  sqlite3_bind_text(select, 1, "Trophies", -1, SQLITE_STATIC);
  std::int32_t position = 0;
  while (sqlite3_step(select) == SQLITE_ROW) {
    services::LeaderboardRow row;
    row.position = position++;
    // The text pointer is valid only until the next step or reset, so it is copied into a string
    // here.
    row.playerId = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    row.statValue = sqlite3_column_int(select, 1);
    // A player without a display name gives a null pointer here, and the field then keeps its
    // default; the avatar below is handled the same way.
    if (auto* name = sqlite3_column_text(select, 2))
      row.displayName = reinterpret_cast<const char*>(name);
    row.profile.playerId = row.playerId;
    row.profile.displayName = row.displayName;
    if (auto* url = sqlite3_column_text(select, 3))
      row.profile.avatarUrl = reinterpret_cast<const char*>(url);
    rows.push_back(std::move(row));
  }
  // Ends the read and makes the statement ready for the next call, so the caller can keep using
  // one prepared statement.
  sqlite3_reset(select);
  return rows;
}

void BM_Top100Leaderboard(benchmark::State& state) {
  auto& board = TheBoard();
  sqlite3_stmt* select =
      Prepare(board.raw,
              "SELECT s.player_id, s.value, p.display_name, p.avatar_url FROM statistics s "
              "JOIN players p ON p.player_id = s.player_id WHERE s.name = ?1 "
              "ORDER BY s.rank_key, s.seq LIMIT 100 OFFSET 0");
  services::LeaderboardRequest request("Trophies", 0, 100);
  double raw = 0, ours = 0;
  bool ok = true;
  for (auto _ : state) {
    // Interleaved rounds, so both sides see the same cache and machine state.
    std::vector<double> rawRounds, ourRounds;
    for (int round = 0; round < 5; ++round) {
      // Each round yields the median of 400 reads for each side, and the result is the median of
      // the five rounds, so one disturbed round does not decide it.
      rawRounds.push_back(
          MedianMicros(400, [&](int) { benchmark::DoNotOptimize(RawTop100(select)); }));
      ourRounds.push_back(MedianMicros(400, [&](int) {
        auto out = board.engine->Leaderboard(request);
        // The result is touched only after Ok() holds, and a page with fewer than 100 rows fails
        // the benchmark, so a short answer cannot pass as a fast one.
        ok = ok && out.Ok() && out.result->leaderboard.size() == 100;
        benchmark::DoNotOptimize(out);
      }));
    }
    raw = Median(rawRounds);
    ours = Median(ourRounds);
  }
  sqlite3_finalize(select);
  if (!ok) state.SkipWithError("leaderboard query failed");
  state.counters["ours_us"] = ours;
  state.counters["raw_us"] = raw;
  state.counters["goal_ratio"] = ours / raw;
}
BENCHMARK(BM_Top100Leaderboard)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same page read right after a statistic update elsewhere on the board, so the kept page
// is stale and the query runs: what a board that changes between every two reads costs.
void BM_Top100AfterAChange(benchmark::State& state) {
  auto& board = TheBoard();
  sqlite3_stmt* select =
      Prepare(board.raw,
              "SELECT s.player_id, s.value, p.display_name, p.avatar_url FROM statistics s "
              "JOIN players p ON p.player_id = s.player_id WHERE s.name = ?1 "
              "ORDER BY s.rank_key, s.seq LIMIT 100 OFFSET 0");
  auto in = board.engine->LoginWithDevice({"BENCH", "bench-changer", true, {}});
  const std::string ticket = in.Ok() ? in.result->sessionTicket : "";
  services::LeaderboardRequest request("Trophies", 0, 100);
  std::vector<double> raw, ours;
  // A failed login leaves this false, and the && below then sends no update; the benchmark ends
  // with an error.
  bool ok = in.Ok();
  std::int32_t value = 0;
  for (auto _ : state) {
    for (int i = 0; i < 300; ++i) {
      // Runs before the clock starts, so the write is not timed. Values cycle 1 to 49 and then 0,
      // so successive updates always differ and really change the board, yet stay far below the
      // scores on the first page.
      ok = ok && board.engine->UpdatePlayerStatistics(ticket, {{"Trophies", ++value % 50}}).Ok();
      auto start = Clock::now();
      auto out = board.engine->Leaderboard(request);
      ours.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
      ok = ok && out.Ok();
      start = Clock::now();
      benchmark::DoNotOptimize(RawTop100(select));
      raw.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  sqlite3_finalize(select);
  if (!ok) state.SkipWithError("leaderboard query failed");
  const double r = Median(raw), o = Median(ours);
  state.counters["ours_us"] = o;
  state.counters["raw_us"] = r;
  state.counters["ratio"] = o / r;  // reported, not a goal: the goal is the page read again
}
BENCHMARK(BM_Top100AfterAChange)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PlayerRank(benchmark::State& state) {
  auto& board = TheBoard();
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> anyone(0, kPlayers - 1);
  std::vector<std::string> who;
  // The seed is fixed, so the same players are looked up on each run. The 20,000 timed lookups
  // below go round these 4,096 ids.
  for (int i = 0; i < 4096; ++i) who.push_back(PlayerId(anyone(rng)));
  bool ok = board.engine->PlayerRank("Trophies", who[0]).Ok();  // builds the index once

  sqlite3_stmt* key = Prepare(board.raw,
                              "SELECT rank_key, seq FROM statistics WHERE name = "
                              "'Trophies' AND player_id = ?1");
  // Counts the rows ahead of the player, with ties going to the lower seq. Among (-50, 3), (-40,
  // 5) and (-40, 9), the last has two rows ahead, so its zero-based rank is 2.
  sqlite3_stmt* above = Prepare(board.raw,
                                "SELECT COUNT(*) FROM statistics WHERE name = 'Trophies' AND "
                                "(rank_key < ?1 OR (rank_key = ?1 AND seq < ?2))");
  double raw = 0, ours = 0;
  for (auto _ : state) {
    ours = MedianMicros(20000, [&](int i) {
      auto out =
          board.engine->PlayerRank("Trophies", who[static_cast<std::size_t>(i) % who.size()]);
      ok = ok && out.Ok();
      benchmark::DoNotOptimize(out);
    });
    // Only 15 runs, since each one counts every row above the player; that is also why the index
    // needs no modulo here.
    raw = MedianMicros(15, [&](int i) {
      sqlite3_bind_text(key, 1, who[static_cast<std::size_t>(i)].c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(key) == SQLITE_ROW) {
        // Both columns are read while the key row is still current; resetting that statement has
        // to wait until the count is done.
        sqlite3_bind_int64(above, 1, sqlite3_column_int64(key, 0));
        sqlite3_bind_int64(above, 2, sqlite3_column_int64(key, 1));
        sqlite3_step(above);
        benchmark::DoNotOptimize(sqlite3_column_int64(above, 0));
        sqlite3_reset(above);
      }
      sqlite3_reset(key);
    });
  }
  sqlite3_finalize(key);
  sqlite3_finalize(above);
  if (!ok) state.SkipWithError("rank query failed");
  state.counters["ours_us"] = ours;
  state.counters["raw_us"] = raw;
  // Measured against the fixed 10 microsecond goal rather than raw: a median of 4 gives 0.4.
  state.counters["goal_ratio"] = ours / kRankGoalMicros;
}
BENCHMARK(BM_PlayerRank)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
