/*
 * Turns an encoded picture held in memory into tightly packed RGBA bytes with SDL_image; every
 * failure returns no image and, when the caller gave `error`, puts the reason there.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstring>

#include "platform/png_image.h"

namespace ringshot::platform {

std::optional<SocialImage> DecodePicture(std::string_view bytes, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<SocialImage> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (bytes.empty()) return fail("the picture is empty");
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (!rw) return fail(SDL_GetError());
  // The 1 makes SDL_image close `rw` itself, on failure too, so no path here frees it.
  SDL_Surface* loaded = IMG_Load_RW(rw, 1);
  if (!loaded) return fail(std::string("not a picture: ") + IMG_GetError());
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!rgba) return fail(SDL_GetError());
  SocialImage image;
  image.width = rgba->w;
  image.height = rgba->h;
  image.rgba.resize(static_cast<std::size_t>(rgba->w) * rgba->h * 4);
  SDL_LockSurface(rgba);
  for (int y = 0; y < rgba->h; ++y) {
    // A surface row may end in padding, so the source steps by pitch while the output steps by
    // width * 4.
    std::memcpy(image.rgba.data() + static_cast<std::size_t>(y) * rgba->w * 4,
                static_cast<const std::uint8_t*>(rgba->pixels) +
                    static_cast<std::size_t>(y) * rgba->pitch,
                static_cast<std::size_t>(rgba->w) * 4);
  }
  SDL_UnlockSurface(rgba);
  SDL_FreeSurface(rgba);
  return image;
}

void EndPictureDecodingOnThisThread() { SDL_TLSCleanup(); }

}  // namespace ringshot::platform
