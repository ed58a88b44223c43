// The offscreen screenshot: the current frame through SDL's software renderer into a PNG.
// Needs no video subsystem, so it works on machines with no display at all.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <memory>

#include "engine/sdl/draw_renderer.h"
#include "engine/sdl/sdl_backend.h"
#include "engine/world.h"

namespace ringshot::engine::sdl {

bool SaveScreenshot(World& world, const std::string& path, std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  if (path.empty()) return fail("screenshot needs a file name");

  DrawList list;
  world.BuildDrawList(list);

  const int width = static_cast<int>(kReferenceWidth), height = static_cast<int>(kReferenceHeight);
  std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> surface(
      SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888),
      SDL_FreeSurface);
  if (!surface) return fail(std::string("cannot make the screenshot image: ") + SDL_GetError());
  std::unique_ptr<SDL_Renderer, void (*)(SDL_Renderer*)> renderer(SDL_CreateSoftwareRenderer(
                                                                      surface.get()),
                                                                  SDL_DestroyRenderer);
  if (!renderer) return fail(std::string("cannot start the software renderer: ") + SDL_GetError());
  {
    DrawRenderer draw(renderer.get());  // its textures must go before the renderer does
    draw.Draw(list, width, height);
    SDL_RenderFlush(renderer.get());
  }
  if (IMG_SavePNG(surface.get(), path.c_str()) != 0)
    return fail("cannot write screenshot " + path + ": " + IMG_GetError());
  return true;
}

}  // namespace ringshot::engine::sdl
