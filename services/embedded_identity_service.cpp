/*
 * Wraps a blocking identity provider as a service that answers through callbacks. Each method
 * packs its arguments, the callback and a shared reference to the provider into a job, and Run
 * queues the jobs on a single worker, so they are answered one at a time in the order they were
 * made. The class stays private to this source; callers get it from the factory as the interface
 * type.
 */
#include "services/embedded_identity_service.h"

#include <functional>
#include <string>
#include <vector>

#include "backend/worker_pool.h"

namespace ringshot::services {

namespace {

class EmbeddedIdentityService : public platform::SocialIdentityService {
 public:
  explicit EmbeddedIdentityService(std::shared_ptr<IdentityProvider> provider)
      : m_provider(std::move(provider)) {}

  void SignIn(const std::string& name, const std::string& password,
              std::function<void(platform::SocialSignIn)> done) override {
    // The callback runs on the worker right after the provider returns, so a slow callback delays
    // the calls behind it.
    Run([p = m_provider, name, password, done] { done(p->SignIn(name, password)); });
  }
  void AccountNames(std::function<void(std::vector<std::string>)> done) override {
    Run([p = m_provider, done] { done(p->AccountNames()); });
  }
  void Profile(const std::string& token, const std::string& userId,
               std::function<void(platform::SocialProfileAnswer)> done) override {
    Run([p = m_provider, token, userId, done] { done(p->Profile(token, userId)); });
  }
  void Picture(const std::string& token, const std::string& userId, int width, int height,
               bool withBytes, std::function<void(platform::SocialPictureAnswer)> done) override {
    // The body names p and not m_provider, so the default capture copies the arguments without
    // capturing this.
    Run([=, p = m_provider] { done(p->Picture(token, userId, width, height, withBytes)); });
  }
  void Share(const std::string& token, const platform::ShareLinkRequest& link,
             std::function<void(platform::SocialShareAnswer)> done) override {
    Run([p = m_provider, token, link, done] { done(p->Share(token, link)); });
  }
  void WaitIdle() override { m_worker.WaitIdle(); }

 private:
  void Run(std::function<void()> fn) { m_worker.Post(0, std::move(fn)); }

  std::shared_ptr<IdentityProvider> m_provider;
  WorkerPool m_worker{1};  // last: joined first
};

}  // namespace

std::shared_ptr<platform::SocialIdentityService> MakeEmbeddedIdentityService(
    std::shared_ptr<IdentityProvider> provider) {
  return std::make_shared<EmbeddedIdentityService>(std::move(provider));
}

}  // namespace ringshot::services
