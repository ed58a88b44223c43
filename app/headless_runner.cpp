#include "app/headless_runner.h"

#include "engine/ui_text_field.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dump_line.h"
#include "app/game_host.h"
#include "engine/sdl/sdl_backend.h"
#include "engine/ui.h"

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
    if (used != text.size() || !std::isfinite(v)) throw std::invalid_argument(text);
    return v;
  } catch (const std::exception&) {
    throw Failure{std::string(what) + " must be a number, not '" + text + "'"};
  }
}

long Count(const std::string& text, const char* what) {
  double v = Number(text, what);
  if (v < 0 || v != std::floor(v) || v > 1e9) throw Failure{std::string(what) + " must be a whole number >= 0"};
  return static_cast<long>(v);
}

void Expect(const std::vector<std::string>& words, std::size_t args, const char* usage) {
  if (words.size() != args + 1) throw Failure{std::string("usage: ") + usage};
}

class Runner {
 public:
  Runner(GameHost& host, std::ostream& out) : m_host(host), m_world(host.world()), m_out(out) {}

  void Frames(long n) {
    for (long i = 0; i < n; ++i) {
      m_host.BeforeTick();
      m_world.Tick(engine::Clock::kFrame);
    }
  }

  void Tap(engine::Vec2 p) {
    m_world.input().FeedPointerDown(p);
    Frames(1);
    m_world.input().FeedPointerUp(p);
    Frames(1);  // the frame that sees the release (and so the click)
  }

  engine::Vec2 ButtonCentre(const std::string& name) {
    if (engine::GameObject* button = m_world.ui().FindVisibleButton(name))
      return m_world.ui().RectOf(*button).center;
    // Say what could be clicked instead: a script is usually a screen behind or ahead.
    std::string visible;
    for (const std::string& shown : m_world.ui().VisibleButtonNames())
      visible += (visible.empty() ? "" : ", ") + shown;
    throw Failure{"no visible button named '" + name + "' (" +
                  (visible.empty() ? std::string("no button is visible") : "visible: " + visible) + ")"};
  }

  // The game closed itself (after a link or a log-out): the last state, marked closed.
  bool Closed() {
    if (!m_world.quitRequested) return false;
    Dump(true);
    return true;
  }

  void Dump(bool closed = false) {
    m_out << DumpLine(m_host, closed).dump() << '\n';
    m_out.flush();
  }

  void Run(const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    auto frames = [](double seconds) { return static_cast<long>(std::llround(seconds * 30.0)); };
    if (cmd == "frames") {
      Expect(w, 1, "frames N");
      Frames(Count(w[1], "N"));
    } else if (cmd == "seconds") {
      Expect(w, 1, "seconds S");
      double s = Number(w[1], "S");
      if (s < 0) throw Failure{"S must be >= 0"};
      Frames(frames(s));
    } else if (cmd == "press" || cmd == "move" || cmd == "tap") {
      Expect(w, 2, (cmd + " X Y").c_str());
      engine::Vec2 p{static_cast<float>(Number(w[1], "X")), static_cast<float>(Number(w[2], "Y"))};
      if (cmd == "press") m_world.input().FeedPointerDown(p);
      if (cmd == "move") m_world.input().FeedPointerMove(p);
      if (cmd == "tap") Tap(p);
      m_last = p;
    } else if (cmd == "wheel") {
      Expect(w, 1, "wheel NOTCHES");
      m_world.input().FeedWheel(static_cast<float>(Number(w[1], "NOTCHES")));
      Frames(1);
    } else if (cmd == "release") {
      Expect(w, 0, "release");
      m_world.input().FeedPointerUp(m_last);
    } else if (cmd == "click") {
      Expect(w, 1, "click NAME");
      m_last = ButtonCentre(w[1]);
      Tap(m_last);
    } else if (cmd == "key") {
      Expect(w, 1, "key NAME");
      if (w[1] != "space" && w[1] != "escape" && w[1] != "enter" && w[1] != "backspace")
        throw Failure{"key must be space, escape, enter or backspace"};
      m_world.input().FeedKeyDown(w[1]);
      Frames(1);
    } else if (cmd == "type") {
      if (w.size() < 2) throw Failure{"usage: type TEXT"};
      if (!engine::UITextField::FocusedField()) throw Failure{"no text field has the focus (click one first)"};
      std::string text;
      for (std::size_t i = 1; i < w.size(); ++i) text += (i > 1 ? " " : "") + w[i];
      m_world.input().FeedText(text);
      Frames(1);
    } else if (cmd == "autoplay") {
      Expect(w, 1, "autoplay S");
      double s = Number(w[1], "S");
      if (s < 0) throw Failure{"S must be >= 0"};
      if (!m_host.SetAutoplay(true)) throw Failure{"autoplay is not available"};
      Frames(frames(s));
      m_host.SetAutoplay(false);
    } else if (cmd == "dump") {
      Expect(w, 0, "dump");
      Dump();
    } else if (cmd == "screenshot") {
      Expect(w, 1, "screenshot FILE");
      std::string error;
      if (!engine::sdl::SaveScreenshot(m_world, w[1], &error))
        throw Failure{"screenshot failed: " + error};
    } else {
      throw Failure{"unknown command '" + cmd + "'"};
    }
  }

 private:
  GameHost& m_host;
  engine::World& m_world;
  std::ostream& m_out;
  engine::Vec2 m_last{270, 480};
};

}  // namespace

int RunScript(GameHost& host, std::istream& script, std::ostream& out, std::ostream& err) {
  Runner runner(host, out);
  std::string line;
  int number = 0;
  while (std::getline(script, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    auto words = Split(line);
    if (words.empty()) continue;
    try {
      runner.Run(words);
      if (runner.Closed()) return 0;
    } catch (const Failure& f) {
      err << "script:" << number << ": " << f.message << '\n';
      return 2;
    }
  }
  return 0;
}

}  // namespace ringshot::app
