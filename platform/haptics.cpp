#include "platform/haptics.h"

namespace ringshot::platform {

namespace {
// Haptics are asked for on the game's own thread; a server playing fields on many threads keeps
// each one's apart.
std::vector<HapticType>& Record() {
  static thread_local std::vector<HapticType> played;
  return played;
}
// A long run asks for thousands; keep the record bounded so memory stays flat.
constexpr std::size_t kKeep = 4096;
thread_local HapticsOut* g_out = nullptr;
std::function<bool()>& Gate() {
  static thread_local std::function<bool()> gate;
  return gate;
}
}  // namespace

void Haptics::Play(HapticType type) {
  if (auto& gate = Gate(); gate && !gate()) return;
  auto& played = Record();
  if (played.size() >= kKeep) played.erase(played.begin(), played.begin() + kKeep / 2);
  played.push_back(type);
  if (g_out) g_out->Play(type);
}

const std::vector<HapticType>& Haptics::Played() { return Record(); }

void Haptics::Clear() { Record().clear(); }

void Haptics::Use(HapticsOut* out) { g_out = out; }

void Haptics::SetGate(std::function<bool()> gate) { Gate() = std::move(gate); }

}  // namespace ringshot::platform
