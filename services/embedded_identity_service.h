#pragma once
// The local identity provider as the game's social sign-in service: the desktop social SDK's
// embedded form. Each call runs on the provider's own worker and answers there.
#include <memory>

#include "backend/sqlite/identity_provider.h"
#include "platform/social/social_identity_service.h"

namespace ringshot::services {

std::shared_ptr<platform::SocialIdentityService> MakeEmbeddedIdentityService(
    std::shared_ptr<IdentityProvider> provider);

}  // namespace ringshot::services
