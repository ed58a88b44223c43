/*
 * Decides whether posted Trophies and FastShot values may be stored, by playing the posted run
 * again and comparing. Submit makes the cheap refusals on the caller's thread, then posts the rest
 * to the worker pool, where Check parses the run, claims its seed, replays it, matches the values
 * and offers the run to the store. The CPU time measured around Check goes through Spent into the
 * budget that Admit reads for the next post. The outcome counters are relaxed atomics, and the
 * budget table has a mutex of its own.
 */
#include "server/run_verifier.h"

#include <time.h>

#include <algorithm>
#include <functional>

#include "gameplay/setup_config.h"
#include "sim/run_file.h"
#include "sim/run_sim.h"

namespace ringshot::server {

namespace {

using services::BackendErrorCode;
using services::StatisticUpdate;

bool IsRunStatistic(const std::string& name) { return name == "Trophies" || name == "FastShot"; }
// As the boards rank them: the most trophies first, the smallest (most negative) FastShot first.
bool LowerIsBetter(const std::string& name) { return name == "FastShot"; }

// Counts the calling thread's CPU time only, so two readings can be subtracted only when both come
// from the same thread. Time spent waiting is not in it.
std::chrono::nanoseconds ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

HttpResponse NotReproduced(const std::string& why) {
  return ErrorAnswer(422, BackendErrorCode::InvalidStatistic, "The run was refused: " + why + ".");
}

}  // namespace

std::unique_ptr<RunVerifier> RunVerifier::Open(const RunVerifierSettings& settings,
                                               std::string* error) {
  std::unique_ptr<SetupConfig> config;
  try {
    // Load reports a failure by throwing; it is turned into a message here, so callers of Open see
    // only a null result.
    config = std::make_unique<SetupConfig>(SetupConfig::Load(SetupConfig::DefaultPath()));
  } catch (const std::exception& e) {
    if (error) *error = std::string("--verify-runs needs the game's data: ") + e.what();
    return nullptr;
  }
  auto store = std::make_unique<RunStore>(settings.storeFile);
  if (!store->Ok()) {
    if (error)
      *error = "cannot open the run store " + settings.storeFile + ": " + store->OpenError();
    return nullptr;
  }
  return std::unique_ptr<RunVerifier>(
      new RunVerifier(settings, std::move(config), std::move(store)));
}

// A setting of 0 threads is raised to 1, since posted runs need a worker to be answered.
RunVerifier::RunVerifier(const RunVerifierSettings& settings, std::unique_ptr<SetupConfig> config,
                         std::unique_ptr<RunStore> store)
    : m_settings(settings),
      m_config(std::move(config)),
      m_store(std::move(store)),
      m_pool(std::make_unique<services::WorkerPool>(std::max<std::size_t>(1, settings.threads))) {}

// The pool goes before the other members: its tasks hold `this` and use the store, the config, the
// counters and the budgets.
RunVerifier::~RunVerifier() { m_pool.reset(); }

// One run statistic is enough to send the whole update through the check; Check passes the others
// on.
bool RunVerifier::Covers(const services::UpdateStatisticsRequest& request) {
  return std::any_of(request.statistics.begin(), request.statistics.end(),
                     [](const StatisticUpdate& s) { return IsRunStatistic(s.statisticName); });
}

void RunVerifier::Submit(const std::string& playerId, services::UpdateStatisticsRequest request,
                         Done done) {
  // Holds `done` by reference and answers before Submit returns, so it may be used only until
  // `done` is moved into the task below.
  auto refuse = [&](std::atomic<std::uint64_t>& counter, HttpResponse answer) {
    counter.fetch_add(1, std::memory_order_relaxed);
    done(Verdict{std::move(answer), {}});
  };
  if (!request.run || request.run->empty())
    return refuse(
        m_missing,
        ErrorAnswer(400, BackendErrorCode::InvalidParams,
                    "This server stores Trophies and FastShot only with the run that made them: "
                    "send the run file's text as \"run\"."));
  if (request.run->size() > m_settings.maxRunBytes)
    return refuse(m_unusable, NotReproduced("the run file is larger than this server takes (" +
                                            std::to_string(m_settings.maxRunBytes) + " bytes)"));
  std::chrono::milliseconds wait{0};
  // Asked before a queue slot is taken, so a refusal here has no slot to give back.
  if (!Admit(playerId, &wait)) {
    HttpResponse busy =
        ErrorAnswer(429, BackendErrorCode::TooManyAttempts,
                    "Too many runs checked for this player this minute; post again shortly.");
    // Rounded up to whole seconds and at least 1: 1500 ms gives (1500 + 999) / 1000 = 2, and 0 ms
    // gives 1.
    busy.retryAfter = static_cast<int>(std::max<long long>(1, (wait.count() + 999) / 1000));
    return refuse(m_overBudget, std::move(busy));
  }
  // Adds first and looks at the count before it: with a limit of 64, the 65th caller reads 64 and
  // gives its slot back. Testing before adding would let two callers take the last slot.
  if (m_waiting.fetch_add(1) >= m_settings.queueLimit) {
    m_waiting.fetch_sub(1);
    HttpResponse busy =
        ErrorAnswer(503, BackendErrorCode::ServiceUnavailable,
                    "The server is checking too many runs right now; post again shortly.");
    busy.retryAfter = 1;
    return refuse(m_shed, std::move(busy));
  }
  // One player's runs are checked in the order posted, on one thread; players in parallel.
  m_pool->Post(std::hash<std::string>{}(playerId),
               [this, playerId, request = std::move(request), done = std::move(done)] {
                 auto before = ThreadCpu();
                 Verdict v = Check(playerId, request);
                 // Charged before the answer goes out, so a player who posts again on receiving it
                 // meets the new total.
                 Spent(playerId, ThreadCpu() - before);
                 m_waiting.fetch_sub(1);
                 done(std::move(v));
               });
}

// The steps go from cheap to costly, with the replay after every test that can do without it. A
// refusal before ClaimSeed leaves the seed unused.
RunVerifier::Verdict RunVerifier::Check(const std::string& playerId,
                                        const services::UpdateStatisticsRequest& request) {
  auto refuse = [](std::atomic<std::uint64_t>& counter, HttpResponse answer) {
    counter.fetch_add(1, std::memory_order_relaxed);
    return Verdict{std::move(answer), {}};
  };
  std::string why;
  auto run = sim::RunFile::Parse(*request.run, &why);
  if (!run) return refuse(m_unusable, NotReproduced(why));
  // Play is counted at 30 frames a second, so 1800 seconds allow 54000 frames. This tests the
  // length the file states; the limits given to VerifyRun carry the same bound into the replay.
  if (run->outcome.frames > m_settings.maxRunSeconds * 30)
    return refuse(m_unusable, NotReproduced("the run is longer than this server checks (" +
                                            std::to_string(m_settings.maxRunSeconds) + " s)"));
  if (!run->outcome.over)
    return refuse(m_unusable, NotReproduced("the run was left, not played to its end"));
  // Used once, whatever comes of it: a file cannot be tried again with its inputs edited.
  if (!m_store->ClaimSeed(playerId, run->seed))
    return refuse(m_badSeed,
                  ErrorAnswer(403, BackendErrorCode::InvalidStatistic,
                              "The run was refused: its seed was not issued to this player by this "
                              "server, or has been used already."));
  sim::RunLimits limits;
  limits.maxFrames = m_settings.maxRunSeconds * 30;
  // Filled by the replay. The posted values are compared with it, and its own name and value are
  // what is kept and stored.
  sim::RunStatistic made;
  sim::RunVerdict played = sim::VerifyRun(*m_config, *run, limits, &made);
  if (played.status == sim::RunVerdict::Status::Unusable)
    return refuse(m_unusable, NotReproduced(played.why));
  if (!played.Reproduced())
    return refuse(m_notReproduced, NotReproduced("played again, it does not end as the file says"));

  Verdict v;
  bool matched = false;
  for (const StatisticUpdate& s : request.statistics) {
    if (!IsRunStatistic(s.statisticName)) {
      // Collected in the posted order, but a refusal later in the loop drops these too, as `v` is
      // then not returned.
      v.store.push_back(s);
      continue;
    }
    // One run backs one entry: the same correct Trophies value listed twice is refused at the
    // second, because `matched` is already set.
    if (s.statisticName != made.name || s.value != made.value || matched)
      return refuse(m_notReproduced,
                    NotReproduced("the run makes " + made.name + " " + std::to_string(made.value) +
                                  ", not " + s.statisticName + " " + std::to_string(s.value)));
    matched = true;
  }
  switch (m_store->Keep(made.name, playerId, made.value, LowerIsBetter(made.name), *request.run)) {
    case RunStore::Kept::Better:
      // The run statistic joins the list only here, so a value that does not beat the kept run is
      // left out of what gets stored.
      v.store.push_back({made.name, made.value});
      m_accepted.fetch_add(1, std::memory_order_relaxed);
      break;
    case RunStore::Kept::NotBetter:
      m_notBetter.fetch_add(1,
                            std::memory_order_relaxed);  // verified; the row keeps its better run
      break;
    case RunStore::Kept::Failed:
      return Verdict{ErrorAnswer(503, BackendErrorCode::ServiceUnavailable,
                                 "The run could not be kept; post again."),
                     {}};
  }
  return v;
}

// Each player has a one-minute window on the steady clock, which changes to the system time do not
// move. A run's cost is known only once it has been played, so the test is whether anything is
// left: with 2900 of 3000 ms spent, the next run is still admitted.
bool RunVerifier::Admit(const std::string& playerId, std::chrono::milliseconds* wait) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(m_budgetMutex);
  // Players seen more than a minute ago go, so the table holds the last minute's only.
  if (m_budgets.size() > 10000)
    std::erase_if(m_budgets, [&](const auto& b) {
      return now - b.second.windowStart > std::chrono::minutes(1);
    });
  Budget& b = m_budgets[playerId];
  // The new window starts at this call, not on a clock minute.
  if (now - b.windowStart > std::chrono::minutes(1)) b = Budget{now, {}};
  if (b.spent < m_settings.cpuPerPlayerPerMinute) return true;
  *wait = std::chrono::duration_cast<std::chrono::milliseconds>(b.windowStart +
                                                                std::chrono::minutes(1) - now);
  return false;
}

void RunVerifier::Spent(const std::string& playerId, std::chrono::nanoseconds cpu) {
  m_cpuNs.fetch_add(static_cast<std::uint64_t>(cpu.count()), std::memory_order_relaxed);
  std::lock_guard lock(m_budgetMutex);
  // Adds to the entry as it stands now: if the window was renewed while the run was playing, the
  // whole cost falls into the newer one.
  m_budgets[playerId].spent += cpu;
}

std::string RunVerifier::MetricsText() const {
  std::string out =
      "# HELP ringshot_runs_total Run statistics posted with their run, by what came of them.\n"
      "# TYPE ringshot_runs_total counter\n";
  // Each counter is read by itself, so the lines of one answer need not show the same instant.
  auto line = [&out](const char* outcome, const std::atomic<std::uint64_t>& n) {
    out += std::string("ringshot_runs_total{outcome=\"") + outcome + "\"} " +
           std::to_string(n.load(std::memory_order_relaxed)) + "\n";
  };
  line("stored", m_accepted);
  line("not_better", m_notBetter);
  line("not_reproduced", m_notReproduced);
  line("seed_refused", m_badSeed);
  line("unusable", m_unusable);
  line("no_run", m_missing);
  line("over_budget", m_overBudget);
  line("shed", m_shed);
  char cpu[64];
  // Nanoseconds become seconds with six decimals: 1234567890 prints as 1.234568.
  std::snprintf(cpu, sizeof cpu, "%.6f",
                static_cast<double>(m_cpuNs.load(std::memory_order_relaxed)) / 1e9);
  out +=
      "# HELP ringshot_run_check_cpu_seconds_total CPU time spent playing posted runs again.\n"
      "# TYPE ringshot_run_check_cpu_seconds_total counter\n"
      "ringshot_run_check_cpu_seconds_total " +
      std::string(cpu) + "\n";
  out +=
      "# HELP ringshot_runs_waiting Posted runs waiting or being played now.\n# TYPE ringshot_runs_waiting gauge\n"
      "ringshot_runs_waiting " +
      std::to_string(m_waiting.load(std::memory_order_relaxed)) + "\n";
  return out;
}

}  // namespace ringshot::server
