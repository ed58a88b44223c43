/*
 * Plays the game from a text script, without a window. RunScript reads a line, has ParseScriptLine
 * turn it into a command and hands that to one Runner, which feeds input into the world and
 * advances it by fixed frames. Some commands run frames themselves and others only leave input
 * waiting for the next tick, so the order of script lines decides what the game sees. A bad line
 * or a command that cannot be carried out throws a Failure, which ends the script with status 2.
 */
#include "app/headless_runner.h"

#include "engine/ui_text_field.h"

#include <istream>
#include <ostream>

#include <nlohmann/json.hpp>

#include "app/dump_line.h"
#include "app/game_host.h"
#include "app/headless_script.h"
#include "engine/sdl/sdl_backend.h"
#include "engine/ui.h"

namespace ringshot::app {

namespace {

struct Failure {
  std::string message;
};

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

  // Looks the button up when the command runs, so a script must first run enough frames for its
  // screen to be showing.
  engine::Vec2 ButtonCentre(const std::string& name) {
    if (engine::GameObject* button = m_world.ui().FindVisibleButton(name))
      return m_world.ui().RectOf(*button).center;
    // Say what could be clicked instead: a script is usually a screen behind or ahead.
    std::string visible;
    for (const std::string& shown : m_world.ui().VisibleButtonNames())
      visible += (visible.empty() ? "" : ", ") + shown;
    throw Failure{"no visible button named '" + name + "' (" +
                  (visible.empty() ? std::string("no button is visible") : "visible: " + visible) +
                  ")"};
  }

  // The game closed itself (after a link or a log-out): the last state, marked closed.
  bool Closed() {
    // RunScript asks after each command; a quit during a long one is seen once all its frames have
    // run.
    if (!m_world.quitRequested) return false;
    Dump(true);
    return true;
  }

  void Dump(bool closed = false) {
    m_out << DumpLine(m_host, closed).dump() << '\n';
    // Flushed per line, so a program reading through a pipe has the state before the next command
    // runs.
    m_out.flush();
  }

  void Run(const ScriptCommand& c) {
    using Kind = ScriptCommand::Kind;
    switch (c.kind) {
      case Kind::Frames: Frames(c.frames); break;
      case Kind::Press:
      case Kind::Move:
      case Kind::Tap: {
        // Press and move run no frame: the world sees them at the next command that ticks.
        engine::Vec2 p{c.x, c.y};
        if (c.kind == Kind::Press) m_world.input().FeedPointerDown(p);
        if (c.kind == Kind::Move) m_world.input().FeedPointerMove(p);
        if (c.kind == Kind::Tap) Tap(p);
        // Release carries no coordinates and uses this: press 100 200, move 150 200, release lifts
        // the pointer at 150, 200.
        m_last = p;
        break;
      }
      case Kind::Wheel:
        m_world.input().FeedWheel(c.notches);
        Frames(1);
        break;
      case Kind::Release: m_world.input().FeedPointerUp(m_last); break;
      case Kind::Click:
        m_last = ButtonCentre(c.text);
        Tap(m_last);
        break;
      case Kind::Key:
        m_world.input().FeedKeyDown(c.text);
        Frames(1);
        break;
      case Kind::Type:
        if (!engine::UITextField::FocusedField())
          throw Failure{"no text field has the focus (click one first)"};
        m_world.input().FeedText(c.text);
        Frames(1);
        break;
      case Kind::Autoplay:
        if (!m_host.SetAutoplay(true)) throw Failure{"autoplay is not available"};
        Frames(c.frames);
        m_host.SetAutoplay(false);
        break;
      case Kind::Dump: Dump(); break;
      case Kind::Screenshot: {
        std::string error;
        if (!engine::sdl::SaveScreenshot(m_world, c.text, &error))
          throw Failure{"screenshot failed: " + error};
        break;
      }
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
    // Blank and comment lines count too, so the number in an error matches the script file.
    ++number;
    std::string error;
    auto command = ParseScriptLine(line, &error);
    try {
      // Checked before the command, which is empty both for a bad line and for a blank one.
      if (!error.empty()) throw Failure{error};
      if (!command) continue;
      runner.Run(*command);
      if (runner.Closed()) return 0;
    } catch (const Failure& f) {
      err << "script:" << number << ": " << f.message << '\n';
      return 2;
    }
  }
  return 0;
}

}  // namespace ringshot::app
