#pragma once
// Text through SDL2_ttf: the fonts by size and weight, and the rendered strings as textures,
// both kept in bounded least-recently-used caches for one SDL_Renderer.
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include <SDL2/SDL.h>

#include "engine/draw_list.h"

typedef struct _TTF_Font TTF_Font;

namespace ringshot::engine::sdl {

class TextCache {
 public:
  struct TextTexture {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
  };

  explicit TextCache(SDL_Renderer* renderer);
  ~TextCache();
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // False (with a reason) when the fonts could not be opened.
  bool Ready(std::string* why = nullptr) const;

  // The widest line of text at this size, in pixels; 0 when the font is missing. Remembered per
  // text, size and weight, so boxed text measured every frame costs a lookup.
  int WidestLine(const std::string& text, int size, bool bold);
  // How many widths are remembered now (bounded).
  std::size_t RememberedWidths() const { return m_widths.size(); }
  // The text rendered opaque in this colour (alpha is the caller's); null when it cannot be.
  const TextTexture* Text(const std::string& text, int size, bool bold, SDL_Color color,
                          TextAlign align);

 private:
  struct FontKey {
    int size;
    bool bold;
    bool operator==(const FontKey&) const = default;
  };
  TTF_Font* Font(int size, bool bold);
  int MeasureWidestLine(TTF_Font* font, const std::string& text) const;
  static std::string WidthKey(const std::string& text, int size, bool bold);

  SDL_Renderer* m_renderer;
  bool m_ttfStarted = false;
  std::string m_fontError;
  // Both caches are least-recently-used first at the back, bounded.
  std::vector<std::uint8_t> m_regularFile, m_boldFile;  // outlive every font opened from them
  std::list<std::pair<FontKey, TTF_Font*>> m_fonts;
  std::list<std::pair<std::string, TextTexture>> m_texts;
  std::unordered_map<std::string, std::list<std::pair<std::string, TextTexture>>::iterator>
      m_textIndex;
  // Widths by text, size and weight; dropped as a whole when full, since a frame's texts are few
  // and come back at once.
  std::unordered_map<std::string, int> m_widths;
};

}  // namespace ringshot::engine::sdl
