#pragma once
// What the game needs of an ad mediation SDK: initialise with a key; load, ask readiness of and
// show an interstitial; ask availability of and show a rewarded video; and the rewarded video's
// events. Events go to the one listener; the controller moves them onto the main thread.
#include <functional>
#include <string>

namespace ringshot::platform {

enum class AdEventKind {
  Opened,
  Clicked,
  Closed,
  AvailabilityChanged,
  Started,
  Ended,
  Rewarded,
  ShowFailed
};

struct AdEvent {
  AdEventKind kind = AdEventKind::Opened;
  bool available = false;  // AvailabilityChanged
  std::string detail;      // placement (Clicked, Rewarded) or error text (ShowFailed)
};

// What an SDK that draws its ads in the game's window is showing right now.
struct AdOverlayState {
  enum class Kind { None, Interstitial, Rewarded };
  Kind kind = Kind::None;
  double elapsed = 0;  // seconds of the creative played
  double length = 0;   // its full length
  bool finished() const { return elapsed + 1e-5 >= length; }
};

class AdSdk {
 public:
  virtual ~AdSdk() = default;
  virtual void Init(const std::string& appKey) { (void)appKey; }
  virtual void Subscribe(std::function<void(const AdEvent&)> listener) {
    m_listener = std::move(listener);
  }
  virtual bool RewardedReady() = 0;
  // Shows the video; its events follow through the listener, never inside this call.
  virtual void ShowRewarded() = 0;
  virtual void LoadInterstitial() = 0;
  virtual bool InterstitialReady() = 0;
  virtual void ShowInterstitial() = 0;
  // Real time passing, once a frame on the main thread (pausing the game does not hold ads).
  virtual void Advance(double seconds) { (void)seconds; }
  virtual AdOverlayState Overlay() const { return {}; }
  // The player's close control on the overlay.
  virtual void CloseOverlay() {}

 protected:
  void Emit(const AdEvent& e) {
    if (m_listener) m_listener(e);
  }
  void Emit(AdEventKind kind, std::string detail = {}) {
    Emit(AdEvent{kind, false, std::move(detail)});
  }

 private:
  std::function<void(const AdEvent&)> m_listener;
};

// An SDK with no network behind it: nothing is ever ready, a show fails.
class NoAdsSdk : public AdSdk {
 public:
  bool RewardedReady() override { return false; }
  void ShowRewarded() override { m_failPending = true; }
  void LoadInterstitial() override {}
  bool InterstitialReady() override { return false; }
  void ShowInterstitial() override {}
  void Advance(double) override {
    if (!m_failPending) return;
    m_failPending = false;
    Emit(AdEventKind::ShowFailed, "no ad network");
  }

 private:
  bool m_failPending = false;
};

}  // namespace ringshot::platform
