#pragma once
// Draws a DrawList onto an SDL_Renderer of any output size: the reference screen letterboxed,
// shapes as anti-aliased triangles from the engine's tessellator, text from the text cache.
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "engine/draw_list.h"
#include "engine/sdl/letterbox.h"
#include "engine/sdl/output_frame.h"
#include "engine/sdl/text_cache.h"
#include "engine/tessellate.h"

namespace ringshot::engine::sdl {

class DrawRenderer {
 public:
  explicit DrawRenderer(SDL_Renderer* renderer);
  DrawRenderer(const DrawRenderer&) = delete;
  ~DrawRenderer();
  DrawRenderer& operator=(const DrawRenderer&) = delete;

  // False (with a reason) when the fonts could not be opened; shapes still draw.
  bool TextReady(std::string* why = nullptr) const;

  // Clears the whole output and draws the list: world items, then screen items.
  void Draw(const DrawList& list);
  void Draw(const DrawList& list, int outputWidth, int outputHeight);
  // Draws the list only inside these output rectangles, leaving the rest of the output as it
  // is: for a renderer whose output persists from the frame before.
  void DrawAreas(const DrawList& list, int outputWidth, int outputHeight,
                 const std::vector<SDL_Rect>& areas);
  // Draws the list's items inside the area over what the output holds there, with no background:
  // the items that move, over a copy of those that stand still.
  void DrawOver(const DrawList& list, int outputWidth, int outputHeight, const SDL_Rect& area);
  // Opaque triangles drawn without blending: the same picture within a unit of each channel and
  // much less work on SDL's software renderer. Off by default, so screenshots stay as they are.
  void SetOpaqueUnblended(bool on) { m_opaqueUnblended = on; }
  // The widest line of a text at a pixel size, as it is drawn.
  int WidestLine(const std::string& text, int size, bool bold) {
    return m_text.WidestLine(text, size, bold);
  }

 private:
  void Place(const DrawList& list, int outputWidth, int outputHeight);
  // Bars and background, then the items, inside the area (whole: the output, cleared).
  void Fill(const DrawList& list, const SDL_Rect& area, bool whole, bool background = true);
  void DrawItem(const engine::DrawItem& item, bool world);
  void DrawText(const engine::DrawItem& item, bool world);
  void Flush();  // hands the tessellated triangles to SDL
  void DrawPicture(const engine::DrawItem& item);
  void DrawRoundPicture(SDL_Texture* texture, const engine::Picture& picture, Vec2 centre,
                        float radius, std::uint8_t alpha);
  // A screenful of pictures (a page of the leaderboard, the menu's) is kept without churn.
  static constexpr std::size_t kPictureTextures = 32;
  // Textures of the pictures drawn lately; each entry keeps its picture alive, so the key
  // cannot be reused by another picture while the texture exists.
  std::vector<std::pair<std::shared_ptr<const engine::Picture>, SDL_Texture*>> m_pictures;

  SDL_Renderer* m_renderer;
  TextCache m_text;
  Tessellator m_shapes;
  std::vector<SDL_Vertex> m_vertices;
  OutputFrame m_out;
  bool m_opaqueUnblended = false;
};

}  // namespace ringshot::engine::sdl
