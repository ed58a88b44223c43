/*
 * Opens fonts, measures lines and renders strings to textures, keeping the results for reuse.
 * WidestLine and Text look up their own key first and ask Font only on a miss; Font keeps a font
 * file's bytes once read and opens the sizes from them. Fonts and textures sit in lists with the
 * latest used in front, and a hit moves its node there. The cache owns both, so callers must not
 * free what they get, and a pointer can die once later calls push its entry out.
 */
#include "engine/sdl/text_cache.h"

#include <SDL2/SDL_ttf.h>

#include <algorithm>

namespace ringshot::engine::sdl {
namespace {
constexpr std::size_t kMaxFonts = 12;
constexpr std::size_t kMaxTexts = 256;
constexpr std::size_t kMaxWidths = 1024;
constexpr const char* kFontRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kFontBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
}  // namespace

TextCache::TextCache(SDL_Renderer* renderer) : m_renderer(renderer) {
  if (TTF_Init() != 0) {
    m_fontError = std::string("SDL_ttf failed to start: ") + TTF_GetError();
    return;
  }
  m_ttfStarted = true;
  // The probe's font stays cached, and the regular file's bytes stay in memory for other sizes.
  if (TTF_Font* probe = Font(24, false); !probe)
    m_fontError = std::string("cannot open font ") + kFontRegular + ": " + TTF_GetError();
}

TextCache::~TextCache() {
  // Destroying the textures needs the renderer still alive, and the fonts must be closed before
  // TTF_Quit.
  for (auto& [key, entry] : m_texts) SDL_DestroyTexture(entry.texture);
  for (auto& [key, font] : m_fonts) TTF_CloseFont(font);
  if (m_ttfStarted) TTF_Quit();
}

bool TextCache::Ready(std::string* why) const {
  if (m_fontError.empty()) return true;
  if (why) *why = m_fontError;
  return false;
}

TTF_Font* TextCache::Font(int size, bool bold) {
  if (!m_ttfStarted) return nullptr;
  FontKey key{size, bold};
  for (auto it = m_fonts.begin(); it != m_fonts.end(); ++it)
    if (it->first == key) {
      m_fonts.splice(m_fonts.begin(), m_fonts, it);
      return it->second;
    }
  // Sizes come and go as text animates, so the font files are read once and opened from memory.
  std::vector<std::uint8_t>& bytes = bold ? m_boldFile : m_regularFile;
  if (bytes.empty()) {
    SDL_RWops* file = SDL_RWFromFile(bold ? kFontBold : kFontRegular, "rb");
    if (!file) return nullptr;
    Sint64 length = SDL_RWsize(file);
    if (length > 0) {
      bytes.resize(static_cast<std::size_t>(length));
      // A short read is dropped whole, so the next call tries the file again.
      if (SDL_RWread(file, bytes.data(), 1, bytes.size()) != bytes.size()) bytes.clear();
    }
    SDL_RWclose(file);
    if (bytes.empty()) return nullptr;
  }
  // The stream reads these bytes in place, so they must not change while a font is open. The 1
  // passed on opening hands the stream to SDL_ttf, which closes it.
  SDL_RWops* mem = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  TTF_Font* font = mem ? TTF_OpenFontRW(mem, 1, size) : nullptr;
  if (!font) return nullptr;
  TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  m_fonts.emplace_front(key, font);
  // Trimmed after the insert, so the font closed is the one unused for longest, not the new one in
  // front.
  if (m_fonts.size() > kMaxFonts) {
    TTF_CloseFont(m_fonts.back().second);
    m_fonts.pop_back();
  }
  return font;
}

std::string TextCache::WidthKey(const std::string& text, int size, bool bold) {
  // Bold "Hi" at size 24 gives 24b, the separator, then Hi. With the text last, nothing in it can
  // be mistaken for the size or weight.
  std::string key = std::to_string(size);
  key += bold ? 'b' : 'r';
  key += '\x1f';
  key += text;
  return key;
}

int TextCache::WidestLine(const std::string& text, int size, bool bold) {
  std::string key = WidthKey(text, size, bold);
  if (auto it = m_widths.find(key); it != m_widths.end()) return it->second;
  TTF_Font* font = Font(size, bold);
  if (!font) return 0;  // not remembered: a font that failed may open later
  int widest = MeasureWidestLine(font, text);
  // Emptied before the insert, so the new width survives.
  if (m_widths.size() >= kMaxWidths) m_widths.clear();
  m_widths.emplace(std::move(key), widest);
  return widest;
}

int TextCache::MeasureWidestLine(TTF_Font* font, const std::string& text) const {
  int widest = 0;
  std::size_t from = 0;
  // For "ab\n" the second pass starts at 3, the text's size: substr still accepts that, the empty
  // line adds no width, and the loop ends.
  while (from <= text.size()) {
    std::size_t to = text.find('\n', from);
    std::string line = text.substr(from, to == std::string::npos ? to : to - from);
    int w = 0, h = 0;
    if (!line.empty() && TTF_SizeUTF8(font, line.c_str(), &w, &h) == 0)
      widest = std::max(widest, w);
    if (to == std::string::npos) break;
    from = to + 1;
  }
  return widest;
}

const TextCache::TextTexture* TextCache::Text(const std::string& text, int size, bool bold,
                                              SDL_Color color, TextAlign align) {
  bool multiline = text.find('\n') != std::string::npos;
  std::string key = text;
  key += '\x1f';
  key += std::to_string(size);
  key += bold ? 'b' : 'r';
  key += std::to_string(color.r);
  key += ',';
  key += std::to_string(color.g);
  key += ',';
  key += std::to_string(color.b);
  // A single line looks the same under any alignment, so its texture is shared between them.
  if (multiline) {
    key += 'a';
    key += std::to_string(static_cast<int>(align));
  }
  if (auto it = m_textIndex.find(key); it != m_textIndex.end()) {
    // Splicing relinks the node without copying it, so the iterators in m_textIndex stay valid.
    m_texts.splice(m_texts.begin(), m_texts, it->second);
    return &it->second->second;
  }
  TTF_Font* font = Font(size, bold);
  if (!font) return nullptr;
  SDL_Color opaque{color.r, color.g, color.b, 255};
  SDL_Surface* surface = nullptr;
  if (multiline) {
    // The font is shared and keeps its last alignment, so it is set before each wrapped render.
    TTF_SetFontWrappedAlign(font, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                  : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                              : TTF_WRAPPED_ALIGN_CENTER);
    // A wrap width of 0 breaks lines only at newlines.
    surface = TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), opaque, 0);
  } else {
    surface = TTF_RenderUTF8_Blended(font, text.c_str(), opaque);
  }
  if (!surface) return nullptr;
  TextTexture entry{SDL_CreateTextureFromSurface(m_renderer, surface), surface->w, surface->h};
  SDL_FreeSurface(surface);
  if (!entry.texture) return nullptr;
  SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
  m_texts.emplace_front(key, entry);
  m_textIndex[key] = m_texts.begin();
  if (m_texts.size() > kMaxTexts) {
    SDL_DestroyTexture(m_texts.back().second.texture);
    // The key is read from the node itself, so the index entry goes before the node does.
    m_textIndex.erase(m_texts.back().first);
    m_texts.pop_back();
  }
  return &m_texts.front().second;
}

}  // namespace ringshot::engine::sdl
