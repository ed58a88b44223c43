/*
 * Keeps a small stock of run seeds from the server, posts finished runs with their statistic and
 * fetches other players' runs. BeforeFrame drives it: once the player is signed in and has a
 * ticket, it sends off the runs left on disk and then asks for one seed at a time until the stock
 * is full. A post that fails because the service is unavailable writes its run to a folder, from
 * which it is later loaded, re-simulated and posted again. Seeds and the request state are shared
 * with the HTTP answer handlers under m_mutex, while results for callers go through the main
 * thread queue.
 */
#include "app/run_poster.h"

#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <variant>
#include <vector>

#include "engine/log.h"
#include "gameplay/setup_config.h"
#include "platform/atomic_file.h"
#include "services/game_backend.h"
#include "services/remote_server_session.h"
#include "sim/run_file.h"
#include "sim/run_sim.h"

namespace ringshot::app {

RunPoster::RunPoster(std::shared_ptr<services::ServerSession> session,
                     std::unique_ptr<platform::HttpClient> http,
                     engine::MainThreadQueue& mainThread, services::GameBackend& backend,
                     const SetupConfig& config, std::filesystem::path unpostedDir)
    : m_session(std::move(session)),
      m_mainThread(mainThread),
      m_backend(backend),
      m_config(config),
      m_unpostedDir(std::move(unpostedDir)),
      m_http(std::move(http)) {}

// The check thread uses members of this object, so it is joined first. The client is then dropped
// while the session, mutex and seeds its answer handlers use still exist.
RunPoster::~RunPoster() {
  if (m_keptCheck.joinable()) m_keptCheck.join();
  m_http.reset();
}

void RunPoster::WaitIdle() {
  // Joining leaves the thread no longer joinable, so the destructor skips its own join afterwards.
  if (m_keptCheck.joinable()) m_keptCheck.join();
  m_http->WaitIdle();
}

std::size_t RunPoster::SeedsReady() const {
  std::lock_guard lock(m_mutex);
  return m_seeds.size();
}

void RunPoster::BeforeFrame(bool signedIn) {
  if (!signedIn || m_session->Ticket().empty()) return;
  if (!m_keptPosted) {
    // Set before the call so the folder is gone through once: assigning a new thread over one that
    // is still joinable would end the program.
    m_keptPosted = true;
    PostKept();
  }
  {
    std::lock_guard lock(m_mutex);
    // One request at a time. The wait below counts down only on frames that get past this check.
    if (m_asking || m_seeds.size() >= kSeedsKept) return;
    if (m_waitFrames > 0) {
      --m_waitFrames;
      return;
    }
    // Marked under the lock, which is released before sending because the answer handler takes the
    // same mutex.
    m_asking = true;
  }
  m_http->Send(m_session->PostWithTicket("/v1/runs/seed", nlohmann::json::object()),
               [this](platform::HttpResponse response) {
                 auto answer = m_session->Interpret(response, "run seed");
                 std::lock_guard lock(m_mutex);
                 m_asking = false;
                 const auto* body = std::get_if<nlohmann::json>(&answer);
                 // A missing, negative, fractional or textual seed counts as a failure, just like
                 // an error answer.
                 if (body && body->contains("seed") && (*body)["seed"].is_number_unsigned()) {
                   m_seeds.push_back((*body)["seed"].get<std::uint64_t>());
                   m_failures = 0;
                 } else {
                   // A server without run checks, or one that cannot be reached: ask less and less often.
                   m_failures = std::min(m_failures + 1, 8);
                   // Doubles with each failure in a row: 60 frames after the first, 120 after the
                   // second, up to 7680 from the eighth on. A good answer resets the count.
                   m_waitFrames = 30 << m_failures;
                 }
               });
}

// Hands out the oldest seed, each one once. Nullopt means the stock is empty and the caller must
// do without; taking one makes room, so a later BeforeFrame asks for another.
std::optional<std::uint64_t> RunPoster::TakeSeed() {
  std::lock_guard lock(m_mutex);
  if (m_seeds.empty()) return std::nullopt;
  std::uint64_t seed = m_seeds.front();
  m_seeds.pop_front();
  return seed;
}

void RunPoster::Post(const services::StatisticUpdate& statistic, const std::string& runText,
                     std::function<void()> stored) {
  // The run's text travels with the statistic, and the failure callback holds its own copy so it
  // can still be written to disk after this call has returned.
  m_backend.UpdatePlayerStatistics(
      {statistic},
      [stored = std::move(stored)](const services::EmptyResult&) {
        engine::Log::Debug("Updated Leaderboard with its run");
        if (stored) stored();
      },
      [this, runText](const services::BackendError& error) {
        // Not reached, or busy: the run waits for the next sign-in. Refused: it goes.
        if (error.code == services::BackendErrorCode::ServiceUnavailable) {
          engine::Log::Error("ringshot: the run could not be posted (" + error.message +
                             "); it is kept for later");
          Keep(runText);
        } else {
          engine::Log::Error("ringshot: the server refused the run: " + error.message);
        }
      },
      runText);
}

namespace {
// Percent-encodes all but letters, digits and "-_.", so an id containing a slash stays one path
// segment: "a/b" becomes "a%2Fb", as 0x2F splits into 2 and 15. The unsigned char matters:
// std::isalnum is undefined for negative values.
std::string PathPart(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}
}  // namespace

void RunPoster::FetchRun(const std::string& statistic, const std::string& playerId,
                         std::function<void(std::optional<sim::RunFile>, std::string)> done) {
  platform::HttpRequest request;
  request.method = "GET";
  request.url = m_session->BaseUrl() + "/v1/runs/" + PathPart(statistic) + "/" + PathPart(playerId);
  // The ticket is read when `prepare` runs, not when the request is built. The lambda shares
  // ownership of the session, and without a ticket the request carries no Authorization header.
  request.prepare = [session = m_session](platform::HttpRequest& out) {
    std::string ticket = session->Ticket();
    if (!ticket.empty()) out.headers.emplace_back("Authorization", "Bearer " + ticket);
  };
  m_http->Send(std::move(request), [this, done = std::move(done)](platform::HttpResponse response) {
    std::optional<sim::RunFile> run;
    std::string why;
    if (!response.Answered()) {
      why = "The server cannot be reached.";
    } else if (response.status == 404) {
      why = "No checked run is kept for that row.";
    } else if (response.status != 200) {
      why = "The server answered HTTP " + std::to_string(response.status) + ".";
    } else {
      run = sim::RunFile::Parse(response.body, &why);
      if (!run) why = "The kept run cannot be read: " + why + ".";
    }
    // Every branch ends here, so `done` is posted to the main thread whether or not there is a
    // run. On failure the run is nullopt and `why` holds a sentence for the player.
    m_mainThread.Post([done, run = std::move(run), why] { done(run, why); });
  });
}

void RunPoster::Keep(const std::string& runText) {
  // An empty directory turns keeping off, and the run is dropped.
  if (m_unpostedDir.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(m_unpostedDir, ec);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // Time and content hash together keep names apart, even for different runs written in the same
  // millisecond. The .run extension is what PostKept looks for.
  std::string name = "run-" + std::to_string(ms) + "-" +
                     sim::Hex64(sim::Fnv1a64(runText.data(), runText.size())) + ".run";
  std::string error;
  if (!platform::WriteFileAtomically(m_unpostedDir / name, runText, 0600, &error))
    engine::Log::Error("ringshot: cannot keep the unposted run: " + error);
}

void RunPoster::PostKept() {
  std::error_code ec;
  if (m_unpostedDir.empty() || !std::filesystem::is_directory(m_unpostedDir, ec)) return;
  // Re-simulating can take a while, so it happens off the main thread.
  m_keptCheck = std::thread([this] {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(m_unpostedDir, ec))
      if (entry.path().extension() == ".run") files.push_back(entry.path());
    // The paths were collected first, so removing files does not disturb the directory iteration.
    for (const auto& path : files) {
      std::string why;
      auto run = sim::RunFile::Load(path.string(), &why);
      // Taken out now; put back by the post's failure if the server still cannot be reached.
      std::filesystem::remove(path, ec);
      if (!run) continue;
      // The value the run makes, as the server will find it.
      sim::RunStatistic made;
      // A run that does not reproduce is dropped here for good, since its file is already gone.
      if (!sim::VerifyRun(m_config, *run, {}, &made).Reproduced()) continue;
      // Posting goes back to the main thread. If the service is unavailable again, Post writes the
      // text to the folder under a new name.
      m_mainThread.Post([this, made, text = run->Serialize()] {
        Post({made.name, made.value}, text, {});
      });
    }
  });
}

}  // namespace ringshot::app
