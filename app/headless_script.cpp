/*
 * Turns one line of a script into a ScriptCommand. ParseScriptLine cuts off the comment, splits
 * the rest at white space and passes the words to Parse, which chooses the command by the first
 * word, checks the number of arguments and converts them through the helpers above it. A word that
 * does not fit throws a Failure, which ParseScriptLine turns into the caller's error text. Nothing
 * is remembered from one line to the next.
 */
#include "app/headless_script.h"

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace ringshot::app {

namespace {

struct Failure {
  std::string message;
};

std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

double Number(const std::string& text, const char* what) {
  try {
    std::size_t used = 0;
    double v = std::stod(text, &used);
    // stod stops at the first character it cannot use, so 12abc is caught by the length; inf and
    // nan do parse and are caught by isfinite.
    if (used != text.size() || !std::isfinite(v)) throw std::invalid_argument(text);
    return v;
  } catch (const std::exception&) {
    throw Failure{std::string(what) + " must be a number, not '" + text + "'"};
  }
}

// A coordinate or wheel turn, stored as a float: past a float's range it would not be a number.
float Float(const std::string& text, const char* what) {
  double v = Number(text, what);
  if (std::fabs(v) > 1e30) throw Failure{std::string(what) + " is too large"};
  return static_cast<float>(v);
}

long Count(const std::string& text, const char* what) {
  double v = Number(text, what);
  // The range is checked while the value is still a double, since casting one that does not fit a
  // long is undefined. 1e3 passes as 1000, 2.5 does not.
  if (v < 0 || v != std::floor(v) || v > kMaxScriptFrames)
    throw Failure{std::string(what) + " must be a whole number >= 0"};
  return static_cast<long>(v);
}

// Seconds as whole frames, bounded like a count of frames.
long Seconds(const std::string& text) {
  double s = Number(text, "S");
  if (s < 0) throw Failure{"S must be >= 0"};
  if (s * 30.0 > kMaxScriptFrames)
    throw Failure{"S must be at most " + std::to_string(kMaxScriptFrames / 30)};
  // Rounds to the nearest frame: 0.5 gives 15 frames, 0.01 (0.3 of a frame) gives none.
  return static_cast<long>(std::llround(s * 30.0));
}

// args leaves out the command word itself, hence the + 1.
void Expect(const std::vector<std::string>& words, std::size_t args, const std::string& usage) {
  if (words.size() != args + 1) throw Failure{"usage: " + usage};
}

ScriptCommand Parse(const std::vector<std::string>& w) {
  using Kind = ScriptCommand::Kind;
  // ParseScriptLine has already returned for a line without words, so w[0] exists.
  const std::string& cmd = w[0];
  ScriptCommand c;
  if (cmd == "frames") {
    Expect(w, 1, "frames N");
    c.kind = Kind::Frames;
    c.frames = Count(w[1], "N");
  } else if (cmd == "seconds") {
    Expect(w, 1, "seconds S");
    c.kind = Kind::Frames;
    c.frames = Seconds(w[1]);
  } else if (cmd == "press" || cmd == "move" || cmd == "tap") {
    Expect(w, 2, cmd + " X Y");
    c.kind = cmd == "press" ? Kind::Press : cmd == "move" ? Kind::Move : Kind::Tap;
    c.x = Float(w[1], "X");
    c.y = Float(w[2], "Y");
  } else if (cmd == "wheel") {
    Expect(w, 1, "wheel NOTCHES");
    c.kind = Kind::Wheel;
    c.notches = Float(w[1], "NOTCHES");
  } else if (cmd == "release") {
    Expect(w, 0, "release");
    c.kind = Kind::Release;
  } else if (cmd == "click") {
    Expect(w, 1, "click NAME");
    c.kind = Kind::Click;
    c.text = w[1];
  } else if (cmd == "key") {
    Expect(w, 1, "key NAME");
    if (w[1] != "space" && w[1] != "escape" && w[1] != "enter" && w[1] != "backspace")
      throw Failure{"key must be space, escape, enter or backspace"};
    c.kind = Kind::Key;
    c.text = w[1];
  } else if (cmd == "type") {
    if (w.size() < 2) throw Failure{"usage: type TEXT"};
    c.kind = Kind::Type;
    // The split lost the original spacing, so words are joined by single spaces however many were
    // typed.
    for (std::size_t i = 1; i < w.size(); ++i) c.text += (i > 1 ? " " : "") + w[i];
  } else if (cmd == "autoplay") {
    Expect(w, 1, "autoplay S");
    c.kind = Kind::Autoplay;
    c.frames = Seconds(w[1]);
  } else if (cmd == "dump") {
    Expect(w, 0, "dump");
    c.kind = Kind::Dump;
  } else if (cmd == "screenshot") {
    Expect(w, 1, "screenshot FILE");
    c.kind = Kind::Screenshot;
    c.text = w[1];
  } else {
    throw Failure{"unknown command '" + cmd + "'"};
  }
  return c;
}

}  // namespace

std::optional<ScriptCommand> ParseScriptLine(std::string line, std::string* error) {
  // Cuts at the first '#' wherever it stands, even inside an argument: type a#b types just a.
  if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
  auto words = Split(line);
  if (words.empty()) return std::nullopt;
  try {
    return Parse(words);
  } catch (const Failure& f) {
    *error = f.message;
    return std::nullopt;
  }
}

}  // namespace ringshot::app
