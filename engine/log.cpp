/*
 * Debug, error and outcome lines all funnel into one emitter, which hands each to the installed
 * sink or else writes it to stdout or stderr and flushes. A mutex keeps lines from different
 * threads whole.
 */
#include "engine/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace ringshot::engine {
namespace {
std::atomic<bool> g_development{false};
std::mutex g_mutex;
Log::Sink g_sink;

void Emit(bool isError, std::string_view line) {
  std::lock_guard lock(g_mutex);
  // Called with the mutex held, so a sink must not log or call SetSink itself.
  if (g_sink) {
    g_sink(isError, line);
    return;
  }
  std::FILE* out = isError ? stderr : stdout;
  std::fwrite(line.data(), 1, line.size(), out);
  std::fputc('\n', out);
  std::fflush(out);
}
}  // namespace

void Log::SetDevelopment(bool on) { g_development = on; }
bool Log::Development() { return g_development; }

void Log::Debug(std::string_view line) {
  if (g_development) Emit(false, line);
}

void Log::Error(std::string_view line) { Emit(true, line); }

void Log::Outcome(std::string_view operation, std::string_view result) {
  if (!g_development) return;
  std::string line(operation);
  line += " => ";
  line += result;
  Emit(false, line);
}

void Log::SetSink(Sink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

}  // namespace ringshot::engine
