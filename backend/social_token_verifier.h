#pragma once
// How the backend learns who holds a Facebook access token, and who their friends are. The
// social layer supplies both; tests supply their own.
#include <optional>
#include <string>
#include <vector>

namespace ringshot::backend {

struct SocialIdentity {
  std::string facebookId;
  std::string name;
};

class SocialTokenVerifier {
 public:
  virtual ~SocialTokenVerifier() = default;
  // The identity the token belongs to; nothing when the token is not valid (expired, forged,
  // issued for another app). May be called from a backend worker thread.
  virtual std::optional<SocialIdentity> Verify(const std::string& accessToken) = 0;
};

class SocialGraph {
 public:
  virtual ~SocialGraph() = default;
  // Facebook ids of the friends of `facebookId` who also play. May be called from a worker.
  virtual std::vector<std::string> FriendsOf(const std::string& facebookId) = 0;
};

}  // namespace ringshot::backend

namespace ringshot::services {
using ::ringshot::backend::SocialGraph;
using ::ringshot::backend::SocialIdentity;
using ::ringshot::backend::SocialTokenVerifier;
}  // namespace ringshot::services
