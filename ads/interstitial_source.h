#pragma once
// What the screens ask of the ad controller as a run starts: an interstitial. The ad controller
// (ads/admob_banner.h) registers itself here while it is the registered one; without it nothing
// is asked, as on a field that plays on its own. Nothing here needs the ads' library.
namespace ringshot {

class InterstitialSource {
 public:
  // Requests an interstitial and shows it at once when one is ready.
  virtual void RequestInterstitial() = 0;

  // The registered source of this thread (one game to a thread); null when none.
  static InterstitialSource*& Registered() {
    static thread_local InterstitialSource* source = nullptr;
    return source;
  }

 protected:
  ~InterstitialSource() = default;
};

}  // namespace ringshot
