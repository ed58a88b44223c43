#pragma once
// One clock per world, sampled once per frame.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace ringshot::engine {

struct Clock {
  static constexpr double kFrame = 1.0 / 30.0;
  static constexpr double kFixedStep = 0.02;
  // Time comparisons allow this much, so that 12 frames of 1/30 s make 0.4 s.
  static constexpr double kEpsilon = 1e-5;

  double time = 0;  // game time, scaled
  double unscaledTime = 0;
  double deltaTime = 0;  // unscaledDeltaTime x timeScale
  double unscaledDeltaTime = 0;
  double timeScale = 1;
  std::uint64_t frameCount = 0;

  void Advance(double unscaledDelta) {
    unscaledDeltaTime = unscaledDelta;
    deltaTime = unscaledDelta * timeScale;
    time += deltaTime;
    unscaledTime += unscaledDelta;
    ++frameCount;
  }

  // Whatever stops game time (the pause screen, settings, an ad, the consent question) holds
  // it under a key of its own; it runs again only when the last holder has let go. Holding
  // twice under one key is one hold, and letting go of a key not held does nothing, so no
  // holder can give back time another one still holds.
  void Hold(const void* holder) {
    if (std::find(m_holders.begin(), m_holders.end(), holder) == m_holders.end())
      m_holders.push_back(holder);
    timeScale = 0;
  }
  void Release(const void* holder) {
    auto at = std::find(m_holders.begin(), m_holders.end(), holder);
    if (at == m_holders.end()) return;
    m_holders.erase(at);
    if (m_holders.empty()) timeScale = 1;
  }
  bool Held() const { return !m_holders.empty(); }
  bool HeldBy(const void* holder) const {
    return std::find(m_holders.begin(), m_holders.end(), holder) != m_holders.end();
  }
  std::size_t Holds() const { return m_holders.size(); }

 private:
  std::vector<const void*> m_holders;
};

}  // namespace ringshot::engine
