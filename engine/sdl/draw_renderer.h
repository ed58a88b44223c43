#pragma once
// Draws a DrawList onto an SDL_Renderer of any output size: the reference screen letterboxed,
// anti-aliased shapes as triangle geometry, text through SDL2_ttf with a texture cache.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <SDL2/SDL.h>

#include "engine/draw_list.h"
#include "engine/sdl/letterbox.h"

typedef struct _TTF_Font TTF_Font;

namespace ringshot::engine::sdl {

// How an item's local coordinates land on the output: origin in output pixels, pixels per local
// unit, and which way local y points on the output (-1 for the world's y up, +1 for the screen).
struct ItemFrame {
  Vec2 origin{};
  float scale = 1;
  float ySign = 1;
  float rotation = 0;  // degrees, in the item's own convention
  Vec2 ToOutput(Vec2 local) const;
};

class DrawRenderer {
 public:
  explicit DrawRenderer(SDL_Renderer* renderer);
  ~DrawRenderer();
  DrawRenderer(const DrawRenderer&) = delete;
  DrawRenderer& operator=(const DrawRenderer&) = delete;

  // False (with a reason) when the fonts could not be opened; shapes still draw.
  bool TextReady(std::string* why = nullptr) const;

  // Clears the whole output and draws the list: world items, then screen items.
  void Draw(const DrawList& list);
  void Draw(const DrawList& list, int outputWidth, int outputHeight);

 private:
  struct TextTexture {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
  };
  struct FontKey {
    int size;
    bool bold;
    bool operator==(const FontKey&) const = default;
  };

  Vec2 WorldToOutput(Vec2 world) const;
  void DrawItem(const engine::DrawItem& item, bool world);
  void DrawBall(const engine::DrawItem& item, const ItemFrame& frame, SDL_Color tint);
  void DrawText(const engine::DrawItem& item, bool world);

  // Geometry, all in output pixels; batched until Flush.
  void FillPolygon(const std::vector<SDL_FPoint>& points, SDL_FPoint fanCentre, SDL_Color color);
  void FillDisc(SDL_FPoint centre, float radius, SDL_Color color);
  void FillPie(SDL_FPoint centre, float radius, float startRad, float sweepRad, SDL_Color color);
  void FillBand(SDL_FPoint centre, float innerRadius, float outerRadius, float startRad,
                float sweepRad, SDL_Color color);
  void FillCap(SDL_FPoint centre, float radius, float facingRad, SDL_Color color);
  void FillRadialGradient(SDL_FPoint centre, float radius, SDL_Color inner, SDL_Color outer);
  void FillGradientBand(SDL_FPoint centre, float innerRadius, float outerRadius, SDL_Color inner,
                        SDL_Color outer);
  void Flush();

  TTF_Font* Font(int size, bool bold);
  const TextTexture* Text(const std::string& text, int size, bool bold, SDL_Color color,
                          TextAlign align);

  SDL_Renderer* m_renderer;
  bool m_ttfStarted = false;
  std::string m_fontError;
  Letterbox m_box;
  float m_worldScale = 1;  // output pixels per world unit
  Vec2 m_cameraCentre{};

  std::vector<SDL_Vertex> m_vertices;
  std::vector<int> m_indices;

  // Both caches are least-recently-used first at the back, bounded.
  std::vector<std::uint8_t> m_regularFile, m_boldFile;  // outlive every font opened from them
  std::list<std::pair<FontKey, TTF_Font*>> m_fonts;
  std::list<std::pair<std::string, TextTexture>> m_texts;
  std::unordered_map<std::string, std::list<std::pair<std::string, TextTexture>>::iterator>
      m_textIndex;
};

}  // namespace ringshot::engine::sdl
