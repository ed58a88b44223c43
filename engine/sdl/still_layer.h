#pragma once
// The items of a frame that have stood still for a while, drawn once into a texture the size of
// the output. A frame redrawn in part (frame_damage) copies them from there and draws over them
// only the items that move, wherever the still items of an area all lie under its moving ones:
// a menu's cards, discs and soft shadows are not blended again at every frame because a shield
// turns beside them.
#include <cstdint>
#include <vector>

#include <SDL2/SDL.h>

#include "engine/draw_list.h"
#include "engine/sdl/draw_renderer.h"
#include "engine/sdl/frame_damage.h"

namespace ringshot::engine::sdl {

class StillLayer {
 public:
  // The texture takes the output's pixel format, so what it holds blends as the output would.
  StillLayer(SDL_Renderer* renderer, DrawRenderer& draw, std::uint32_t pixelFormat);
  StillLayer(const StillLayer&) = delete;
  StillLayer& operator=(const StillLayer&) = delete;
  ~StillLayer();

  // Counts a frame: which items differ between the frame on the output and the next one. Called
  // once a frame, drawn or not, so an item that stops moving is seen to stand still.
  void Track(const DrawList& shown, const DrawList& next);

  // Draws `now` inside the areas, the still items copied and the rest drawn over them; the same
  // pixels as drawing the areas whole. False, having drawn nothing, when it cannot serve this
  // frame (too little stands still, or the still items changed a moment ago): then the caller
  // draws the areas itself.
  bool DrawAreas(const DrawList& now, int outputWidth, int outputHeight,
                 const std::vector<SDL_Rect>& areas, const TextWidth& widest);

  // The texture's pixels are lost or the output changed size: drawn again before next use.
  void Forget() { m_built = false; }

  // How often the still items were drawn into the texture (for the tests).
  int Builds() const { return m_builds; }

  // An item that changed within this many frames moves.
  static constexpr long kSettleFrames = 30;
  // The texture is drawn again at most this often; between, a frame is drawn the plain way.
  static constexpr long kRebuildFrames = 15;

 private:
  bool Build(const DrawList& still, int outputWidth, int outputHeight);

  SDL_Renderer* m_renderer;
  DrawRenderer& m_draw;
  std::uint32_t m_format;
  SDL_Texture* m_texture = nullptr;
  int m_width = 0, m_height = 0;
  bool m_built = false;
  DrawList m_still;  // what the texture shows
  long m_frame = 0;
  long m_builtAt = -kRebuildFrames;
  int m_builds = 0;
  std::vector<long> m_changedAt;  // per item, world items first: the frame it last changed
  std::vector<bool> m_moves;
  DrawList m_moving, m_within, m_candidate;
};

}  // namespace ringshot::engine::sdl
