#pragma once
// Turning a downloaded picture's bytes into pixels (SDL2_image does the decoding).
#include <optional>
#include <string>
#include <string_view>

#include "platform/social/social_image.h"

namespace ringshot::platform {

// The PNG (or JPEG) picture in `bytes` as RGBA pixels; nothing, with *error set, when the
// bytes are not a picture.
std::optional<SocialImage> DecodePicture(std::string_view bytes, std::string* error = nullptr);

// The decoder keeps a per-thread error text that only its own threads free. A thread of ours
// that decoded pictures calls this as its last step, so the text goes with the thread.
void EndPictureDecodingOnThisThread();

}  // namespace ringshot::platform
