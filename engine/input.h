#pragma once
// Per-frame input snapshot; filled by the window's events or by a script, the same way.
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace ringshot::engine {

// What one frame's snapshot of the pointer and the keys holds, for recording and playing back.
struct InputFrame {
  Vec2 position{-1, -1};
  bool held = false;
  bool down = false;
  bool up = false;
  std::vector<std::string> keys;
  bool operator==(const InputFrame&) const = default;
};

class Input {
 public:
  // Feeding side, in reference-screen pixels (540 x 960, origin top-left).
  void FeedPointerMove(Vec2 position);
  void FeedPointerDown(Vec2 position);
  void FeedPointerUp(Vec2 position);
  void FeedKeyDown(std::string key);
  // Text typed this frame (UTF-8), for the focused text field.
  void FeedText(std::string text) { m_pendingText += text; }
  // Mouse wheel notches this frame; positive turns away from the player (scrolls up).
  void FeedWheel(float notches) { m_pendingWheel += notches; }

  // Taken once per frame by the World.
  void Snapshot();

  // What the next Snapshot will take of the pointer and the keys, as it stands now.
  InputFrame Pending() const;
  // Makes the next Snapshot exactly this frame, whatever was fed before (a replay drives the
  // game so, over the window's own events). Text and wheel are left as fed.
  void ReplacePending(const InputFrame& frame);

  Vec2 PointerPosition() const { return m_position; }
  bool PointerHeld() const { return m_held; }
  bool PointerDown() const { return m_down; }
  bool PointerUp() const { return m_up; }
  bool KeyDown(std::string_view key) const;
  const std::string& TypedText() const { return m_text; }
  float Wheel() const { return m_wheel; }

 private:
  Vec2 m_pendingPosition{-1, -1};
  bool m_pendingHeld = false;
  bool m_pendingDown = false;
  bool m_pendingUp = false;
  std::vector<std::string> m_pendingKeys;
  std::string m_pendingText;
  float m_pendingWheel = 0;

  Vec2 m_position{-1, -1};
  bool m_held = false;
  bool m_down = false;
  bool m_up = false;
  std::vector<std::string> m_keys;
  std::string m_text;
  float m_wheel = 0;
};

}  // namespace ringshot::engine
