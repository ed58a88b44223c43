/*
 * Simulates an ad network that moves only when Advance is called: two slots load by countdown, and
 * one overlay shows a single ad at a time. Show and close calls change that state at once but
 * queue their events, which the next Advance sends before the overlay's own Started, Ended and
 * Rewarded. After Init the rewarded slot refills itself, while the interstitial slot loads only on
 * request and raises no events.
 */
#include "platform/ads/local_ad_network.h"

#include <algorithm>

namespace ringshot::platform {

using Kind = AdOverlayState::Kind;

LocalAdNetwork::LocalAdNetwork(AdNetworkSettings settings)
    : m_settings(settings), m_random(settings.seed) {
  m_settings.fillRate = std::clamp(m_settings.fillRate, 0.0, 1.0);
  m_settings.showFailRate = std::clamp(m_settings.showFailRate, 0.0, 1.0);
  m_settings.loadLatency = std::max(0.0, m_settings.loadLatency);
  // A length of 0 would make finished() true in the same step that emits Started, so half a second
  // is the least.
  m_settings.videoLength = std::max(0.5, m_settings.videoLength);
  m_settings.interstitialLength = std::max(0.5, m_settings.interstitialLength);
}

void LocalAdNetwork::Init(const std::string&) {
  // Initialising twice (start-up, then after consent) must not restart a load under way.
  if (m_initialised) return;
  m_initialised = true;
  StartLoad(m_rewarded);
}

bool LocalAdNetwork::Roll(double chance) {
  if (chance >= 1) return true;
  if (chance <= 0) return false;
  return std::uniform_real_distribution<double>(0, 1)(m_random) < chance;
}

void LocalAdNetwork::StartLoad(Slot& slot) {
  if (slot.loading || slot.ready) return;
  slot.loading = true;
  slot.wait = m_settings.loadLatency;
}

bool LocalAdNetwork::StepLoad(Slot& slot, double seconds) {
  if (!slot.loading) return false;
  slot.wait -= seconds;
  // With a wait of 1.5 and steps of 0.5 the third step finishes the load; the tolerance keeps a
  // rounding remainder from costing another step.
  if (slot.wait > 1e-5) return false;
  slot.loading = false;
  slot.ready = Roll(m_settings.fillRate);
  return slot.ready;
}

void LocalAdNetwork::ShowRewarded() {
  if (m_overlay.kind != Kind::None) {
    m_outbox.push_back({AdEventKind::ShowFailed, false, "an ad is already showing"});
    return;
  }
  if (!m_rewarded.ready) {
    m_outbox.push_back({AdEventKind::ShowFailed, false, "no video loaded"});
    return;
  }
  // The video is used up even if the show then fails, so the loss of availability is queued before
  // Opened or ShowFailed.
  m_rewarded.ready = false;
  m_outbox.push_back({AdEventKind::AvailabilityChanged, false, {}});
  if (Roll(m_settings.showFailRate)) {
    m_outbox.push_back({AdEventKind::ShowFailed, false, "the video could not be played"});
    StartLoad(m_rewarded);
    return;
  }
  m_overlay = {Kind::Rewarded, 0, m_settings.videoLength};
  m_started = m_ended = false;
  m_outbox.push_back({AdEventKind::Opened, false, {}});
}

void LocalAdNetwork::LoadInterstitial() { StartLoad(m_interstitial); }

void LocalAdNetwork::ShowInterstitial() {
  if (!m_interstitial.ready || m_overlay.kind != Kind::None) return;
  m_interstitial.ready = false;
  m_overlay = {Kind::Interstitial, 0, m_settings.interstitialLength};
}

void LocalAdNetwork::Advance(double seconds) {
  seconds = std::max(0.0, seconds);
  if (StepLoad(m_rewarded, seconds))
    m_outbox.push_back({AdEventKind::AvailabilityChanged, true, {}});
  else if (m_initialised && !m_rewarded.loading && !m_rewarded.ready &&
           m_overlay.kind != Kind::Rewarded)
    StartLoad(m_rewarded);  // a load without fill tries again
  StepLoad(m_interstitial, seconds);

  // The events raised before this step go first, so a show's "opened" precedes its "started".
  std::deque<AdEvent> out;
  // Swapping first means that events queued by a listener calling back into this object wait for
  // the next Advance and cannot disturb the loop.
  out.swap(m_outbox);
  for (const AdEvent& e : out) Emit(e);

  if (m_overlay.kind == Kind::Rewarded) {
    // The step that emits Started adds no time: a video of 6 seconds with steps of 1 ends on the
    // seventh Advance after the show.
    if (!m_started) {
      m_started = true;
      Emit(AdEventKind::Started);
    } else {
      m_overlay.elapsed = std::min(m_overlay.length, m_overlay.elapsed + seconds);
    }
    // The overlay stays up after the end until CloseOverlay, so m_ended keeps later steps from
    // granting the reward again.
    if (m_overlay.finished() && !m_ended) {
      m_ended = true;
      Emit(AdEventKind::Ended);
      Emit(AdEventKind::Rewarded, "DefaultRewardedVideo");
    }
  } else if (m_overlay.kind == Kind::Interstitial) {
    m_overlay.elapsed = std::min(m_overlay.length, m_overlay.elapsed + seconds);
  }
}

void LocalAdNetwork::CloseOverlay() {
  if (m_overlay.kind == Kind::None) return;
  // An interstitial closes once its countdown is over; a rewarded video closes at any time, and
  // closed before its end it grants nothing.
  if (m_overlay.kind == Kind::Interstitial && !m_overlay.finished()) return;
  bool rewarded = m_overlay.kind == Kind::Rewarded;
  m_overlay = {};
  if (rewarded) {
    m_outbox.push_back({AdEventKind::Closed, false, {}});
    StartLoad(m_rewarded);
  }
}

}  // namespace ringshot::platform
