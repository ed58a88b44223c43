#pragma once
// Development log: debug lines only when development logging is on; errors always reach stderr.
#include <functional>
#include <string>
#include <string_view>

namespace ringshot::engine {

class Log {
 public:
  static void SetDevelopment(bool on);
  static bool Development();

  static void Debug(std::string_view line);
  static void Error(std::string_view line);
  // "Operation => Result", the form every outcome line takes.
  static void Outcome(std::string_view operation, std::string_view result);

  // Tests capture lines here; nullptr restores the default sinks.
  using Sink = std::function<void(bool isError, std::string_view line)>;
  static void SetSink(Sink sink);
};

}  // namespace ringshot::engine
