/*
 * Writes a recorded run as lines of text and reads it back, refusing a file that is damaged, out
 * of range or out of order. Serialize emits the header lines, one line per input record and a
 * closing checksum. Parse verifies the checksum first and then expects the same lines in the same
 * order, so the two must change together. InputAt and ContextAt play the sparse records back frame
 * by frame.
 */
#include "sim/run_file.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace ringshot::sim {

namespace {

// Serves both as the file's opening word and as the key of its first line, whose value is the
// format number.
constexpr const char* kMagic = "ringshot-run";
// Parse refuses a key that is not listed here, so a new key in the inputs needs an entry too.
const char* const kKeys[] = {"space", "escape", "enter", "backspace"};

bool KnownKey(const std::string& k) {
  for (const char* known : kKeys)
    if (k == known) return true;
  return false;
}

std::string Float(float v) {
  char buf[32];
  // Nine significant digits are enough to identify any float: 0.1f is written as 0.100000001.
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));  // round-trips a float
  return buf;
}

bool ParseU64(const std::string& s, std::uint64_t& out, int base = 10) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits.
  if (s.empty() || s.size() > 20) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  // The whole string must be used up: "12x" stops at the x and fails, though `out` may already
  // hold 12.
  return ec == std::errc() && p == s.data() + s.size();
}

bool ParseI64(const std::string& s, std::int64_t& out) {
  if (s.empty() || s.size() > 20) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool ParseFloat(const std::string& s, float& out) {
  if (s.empty() || s.size() > 32) return false;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // Refuses trailing characters, infinities, NaN and magnitudes over a million.
  if (end != s.c_str() + s.size() || !std::isfinite(v) || std::fabs(v) > 1e6) return false;
  out = static_cast<float>(v);
  return true;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> w;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t j = line.find(' ', i);
    if (j == std::string::npos) j = line.size();
    // Two spaces in a row give an empty word, which the number parsers and KnownKey then reject.
    w.push_back(line.substr(i, j - i));
    i = j + 1;
  }
  return w;
}

}  // namespace

// Takes the running hash as an argument, so data can be hashed in pieces by passing each result to
// the next call.
std::uint64_t Fnv1a64(const void* data, std::size_t size, std::uint64_t hash) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= p[i];
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string Hex64(std::uint64_t v) {
  char buf[17];
  // Pads to exactly 16 digits, a width Parse insists on. The buffer adds one byte for the
  // terminator.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

std::string RunFile::Serialize() const {
  std::ostringstream o;
  // An empty game name becomes "unknown" because Parse treats a key without a value as an error.
  o << kMagic << ' ' << kFormat << '\n'
    << "sim " << simulation << '\n'
    << "game " << (game.empty() ? "unknown" : game) << '\n'
    << "data " << Hex64(dataDigest) << '\n'
    << "seed " << seed << '\n'
    << "mode " << mode << '\n'
    << "ball " << ball << '\n'
    << "end " << (outcome.over ? "over" : "left") << '\n'
    << "score " << outcome.score << '\n'
    << "coins " << outcome.coins << '\n'
    << "pickups " << outcome.pickups << '\n'
    << "time " << outcome.timeMs << '\n'
    << "frames " << outcome.frames << '\n'
    << "state " << Hex64(outcome.state) << '\n'
    << "inputs " << inputs.size() << '\n';
  for (const RunInput& in : inputs) {
    // The low three bits are the pointer states and the rest is the context: held and up with
    // context 16 give 1 + 4 + 16 = 21. A context must keep its low three bits clear, or it would
    // read back as pointer states.
    int flags =
        (in.input.held ? 1 : 0) | (in.input.down ? 2 : 0) | (in.input.up ? 4 : 0) | in.context;
    o << in.frame << ' ' << Float(in.input.position.x) << ' ' << Float(in.input.position.y) << ' '
      << flags;
    for (const std::string& k : in.input.keys) o << ' ' << k;
    o << '\n';
  }
  std::string body = o.str();
  return body + "check " + Hex64(Fnv1a64(body.data(), body.size())) + "\n";
}

std::optional<RunFile> RunFile::Parse(const std::string& text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<RunFile> {
    if (error) *error = why;
    return std::nullopt;
  };
  // The size, opening word and checksum are tested before any field is read, so the later messages
  // concern a file that arrived as it was written.
  if (text.size() > kMaxBytes) return fail("the file is too large to be a run");
  if (text.rfind(std::string(kMagic) + " ", 0) != 0) return fail("not a ringshot run file");
  // The checksum line closes the file; without it the file was cut short.
  std::size_t checkAt = text.rfind("\ncheck ");
  if (checkAt == std::string::npos || text.back() != '\n') return fail("the run file is cut short");
  // Keeps the newline before "check", because Serialize hashed the body with it.
  std::string body = text.substr(0, checkAt + 1);
  // The 2 covers the newline before this line and the one that ends the file.
  std::string checkLine = text.substr(checkAt + 1, text.size() - checkAt - 2);
  std::uint64_t check = 0;
  // "check " takes 6 characters and the hash 16.
  if (checkLine.size() != 6 + 16 || !ParseU64(checkLine.substr(6), check, 16))
    return fail("the run file's checksum line is damaged");
  if (check != Fnv1a64(body.data(), body.size()))
    return fail("the run file is damaged (its checksum does not match)");

  std::istringstream in(body);
  std::string line;
  RunFile f;
  int lineNo = 0;
  // Reads the next line and succeeds only if it starts with `key` and has a value, which makes the
  // header's order fixed. It also counts lines for the error messages.
  auto next = [&](const char* key, std::string& value) -> bool {
    if (!std::getline(in, line)) return false;
    ++lineNo;
    std::string prefix = std::string(key) + " ";
    if (line.rfind(prefix, 0) != 0) return false;
    value = line.substr(prefix.size());
    return !value.empty();
  };
  std::string v;
  auto bad = [&](const char* key) {
    return fail(std::string("the run file's '") + key + "' line is missing or wrong (line " +
                std::to_string(lineNo) + ")");
  };
  std::uint64_t u = 0;
  std::int64_t i = 0;
  if (!next(kMagic, v) || !ParseU64(v, u)) return bad(kMagic);
  // Tested before the other fields, so a file of another format gets this message instead of a
  // complaint about some line.
  if (u != static_cast<std::uint64_t>(kFormat))
    return fail("the run file has format " + v + "; this game reads format " +
                std::to_string(kFormat));
  // The cap keeps the value within int for the cast below.
  if (!next("sim", v) || !ParseU64(v, u) || u > 1000000) return bad("sim");
  f.simulation = static_cast<int>(u);
  if (!next("game", v) || v.size() > 64) return bad("game");
  f.game = v;
  if (!next("data", v) || v.size() != 16 || !ParseU64(v, f.dataDigest, 16)) return bad("data");
  if (!next("seed", v) || !ParseU64(v, f.seed)) return bad("seed");
  if (!next("mode", v) || (v != "EndlessRoad" && v != "FastShotRoad")) return bad("mode");
  f.mode = v;
  if (!next("ball", v) || v.size() > 64 || v.find_first_of(" \t\r") != std::string::npos)
    return bad("ball");
  f.ball = v;
  if (!next("end", v) || (v != "over" && v != "left")) return bad("end");
  f.outcome.over = v == "over";
  if (!next("score", v) || !ParseI64(v, i) || i < 0 || i > 100000000) return bad("score");
  f.outcome.score = static_cast<std::int32_t>(i);
  if (!next("coins", v) || !ParseI64(v, i) || i < 0) return bad("coins");
  f.outcome.coins = i;
  if (!next("pickups", v) || !ParseI64(v, i) || i < 0 || i > 100000000) return bad("pickups");
  f.outcome.pickups = static_cast<std::int32_t>(i);
  if (!next("time", v) || !ParseI64(v, i) || i < 0) return bad("time");
  f.outcome.timeMs = i;
  if (!next("frames", v) || !ParseU64(v, f.outcome.frames)) return bad("frames");
  if (f.outcome.frames > kMaxFrames)
    return fail("the run is longer than this game replays (" + std::to_string(kMaxFrames) +
                " frames)");
  if (!next("state", v) || v.size() != 16 || !ParseU64(v, f.outcome.state, 16)) return bad("state");
  std::uint64_t count = 0;
  // Each record has a frame of its own, so there cannot be more records than frames. With frames
  // already capped, this also bounds the reserve below.
  if (!next("inputs", v) || !ParseU64(v, count) || count > f.outcome.frames) return bad("inputs");
  f.inputs.reserve(count);
  for (std::uint64_t n = 0; n < count; ++n) {
    if (!std::getline(in, line)) return fail("the run file ends before its inputs do");
    ++lineNo;
    auto w = Words(line);
    RunInput r;
    std::uint64_t flags = 0;
    // The word count is tested first, since the later conditions index into `w`. Flags up to 255
    // fit the 8-bit context.
    if (w.size() < 4 || !ParseU64(w[0], r.frame) || !ParseFloat(w[1], r.input.position.x) ||
        !ParseFloat(w[2], r.input.position.y) || !ParseU64(w[3], flags) || flags > 255)
      return fail("the run file's input on line " + std::to_string(lineNo) + " is damaged");
    // Frames must rise strictly and stay below the total. InputAt and ContextAt rely on that order
    // when they walk forward.
    if (r.frame >= f.outcome.frames || (!f.inputs.empty() && r.frame <= f.inputs.back().frame))
      return fail("the run file's inputs are out of order (line " + std::to_string(lineNo) + ")");
    r.input.held = flags & 1;
    r.input.down = flags & 2;
    r.input.up = flags & 4;
    // Clears the three pointer bits: 21 leaves a context of 16.
    r.context = static_cast<std::uint8_t>(flags & ~7u);
    for (std::size_t k = 4; k < w.size(); ++k) {
      if (!KnownKey(w[k]))
        return fail("the run file names an unknown key on line " + std::to_string(lineNo));
      r.input.keys.push_back(w[k]);
    }
    f.inputs.push_back(std::move(r));
  }
  if (std::getline(in, line)) return fail("the run file has more lines than it says");
  return f;
}

std::optional<RunFile> RunFile::Load(const std::string& path, std::string* error) {
  // Binary mode keeps newlines as stored, so the checksum sees the same bytes on each platform.
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    if (error) *error = "cannot open '" + path + "'";
    return std::nullopt;
  }
  std::string text;
  char buf[65536];
  // The last, partly filled read reports failure but still has bytes: 70000 bytes arrive as 65536
  // and then 4464.
  while (file.read(buf, sizeof buf) || file.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(file.gcount()));
    // Checked after each chunk, so an oversized file is dropped without being read to its end.
    if (text.size() > kMaxBytes) {
      if (error) *error = "the file is too large to be a run";
      return std::nullopt;
    }
  }
  return Parse(text, error);
}

// A record holds until the next one: with records at frames 3 and 10, frames 0 to 2 get a default
// input, 3 to 9 the first record and 10 onward the second. The cursor starts at 0 and only moves
// forward, so frames must not go backwards unless the caller sets it to 0 again.
engine::InputFrame RunFile::InputAt(std::uint64_t frame, std::size_t& cursor) const {
  while (cursor + 1 < inputs.size() && inputs[cursor + 1].frame <= frame) ++cursor;
  if (inputs.empty() || inputs[cursor].frame > frame) return engine::InputFrame{};
  return inputs[cursor].input;
}

// Walks the same way as InputAt, so both can share one cursor for the same frame. Frames before
// the first record give 0.
std::uint8_t RunFile::ContextAt(std::uint64_t frame, std::size_t& cursor) const {
  while (cursor + 1 < inputs.size() && inputs[cursor + 1].frame <= frame) ++cursor;
  if (inputs.empty() || inputs[cursor].frame > frame) return 0;
  return inputs[cursor].context;
}

}  // namespace ringshot::sim
