#pragma once
// Reading back a screenshot: a PNG loaded as 32-bit ARGB, so pixels read the same whatever the
// file's layout, and the colour at a pixel.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <cstdint>
#include <memory>
#include <string>

namespace ringshot::testing {

using SurfacePtr = std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)>;

struct Rgb {
  int r, g, b;
};

inline Rgb PixelAt(SDL_Surface* s, int x, int y) {
  auto* row = static_cast<std::uint8_t*>(s->pixels) + y * s->pitch;
  std::uint32_t p = reinterpret_cast<std::uint32_t*>(row)[x];
  std::uint8_t r, g, b;
  SDL_GetRGB(p, s->format, &r, &g, &b);
  return {r, g, b};
}

inline SurfacePtr LoadArgb(const std::string& path) {
  SurfacePtr loaded(IMG_Load(path.c_str()), SDL_FreeSurface);
  if (!loaded) return {nullptr, SDL_FreeSurface};
  return {SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_ARGB8888, 0), SDL_FreeSurface};
}

}  // namespace ringshot::testing
