/*
 * Buffers pointer and key events as they arrive and publishes them once per frame. The Feed calls
 * write only pending fields; Snapshot copies these to the fields that queries such as KeyDown
 * read, so answers stay the same between snapshots.
 */
#include "engine/input.h"

#include <algorithm>

namespace ringshot::engine {

void Input::FeedPointerMove(Vec2 position) { m_pendingPosition = position; }

void Input::FeedPointerDown(Vec2 position) {
  m_pendingPosition = position;
  m_pendingHeld = true;
  m_pendingDown = true;
}

void Input::FeedPointerUp(Vec2 position) {
  m_pendingPosition = position;
  m_pendingHeld = false;
  m_pendingUp = true;
}

void Input::FeedKeyDown(std::string key) { m_pendingKeys.push_back(std::move(key)); }

void Input::Snapshot() {
  m_position = m_pendingPosition;
  // A press and release inside one frame still counts as held for that frame.
  m_held = m_pendingHeld || m_pendingDown;
  m_down = m_pendingDown;
  m_up = m_pendingUp;
  // Swapping hands over the new keys and reuses the old list's storage.
  m_keys.swap(m_pendingKeys);
  m_pendingKeys.clear();
  m_text.swap(m_pendingText);
  m_pendingText.clear();
  m_wheel = m_pendingWheel;
  m_pendingWheel = 0;
  // Down and up last one snapshot, while m_pendingHeld stays until a release.
  m_pendingDown = false;
  m_pendingUp = false;
}

InputFrame Input::Pending() const {
  InputFrame f;
  f.position = m_pendingPosition;
  // Same rule as in Snapshot, so the preview matches; nothing is consumed.
  f.held = m_pendingHeld || m_pendingDown;
  f.down = m_pendingDown;
  f.up = m_pendingUp;
  f.keys = m_pendingKeys;
  return f;
}

// Takes effect at the next Snapshot; pending text and wheel are left alone.
void Input::ReplacePending(const InputFrame& frame) {
  m_pendingPosition = frame.position;
  m_pendingHeld = frame.held;
  m_pendingDown = frame.down;
  m_pendingUp = frame.up;
  m_pendingKeys = frame.keys;
}

bool Input::KeyDown(std::string_view key) const {
  return std::find(m_keys.begin(), m_keys.end(), key) != m_keys.end();
}

}  // namespace ringshot::engine
