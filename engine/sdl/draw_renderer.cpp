/*
 * Paints a DrawList through SDL. Each draw call places the list in the output first, then Fill
 * lays the background and walks the world items before the screen items. Shapes gather as
 * triangles in m_shapes until Flush sends them, while text and pictures go to SDL at once from
 * their own textures. Those must therefore call Flush first, or shapes listed before them would
 * land on top. m_vertices is scratch space that Flush and DrawRoundPicture each refill.
 */
#include "engine/sdl/draw_renderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ringshot::engine::sdl {
namespace {

SDL_Color ToSdl(Rgba8 c) { return {c.r, c.g, c.b, c.a}; }
SDL_Color ToSdl(Color c) { return ToSdl(ToRgba8(c)); }

constexpr float kPi = std::numbers::pi_v<float>;

}  // namespace

DrawRenderer::DrawRenderer(SDL_Renderer* renderer) : m_renderer(renderer), m_text(renderer) {
  // Flush empties the tessellator after sending, which makes room for more shapes in the middle of
  // a list. The callback holds `this`, so the object has to stay where it was built; the deleted
  // copy operations see to that.
  m_shapes.SetOverflow([this] { Flush(); });
}

bool DrawRenderer::TextReady(std::string* why) const { return m_text.Ready(why); }

void DrawRenderer::Draw(const DrawList& list) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(m_renderer, &w, &h);
  Draw(list, w, h);
}

void DrawRenderer::Draw(const DrawList& list, int outputWidth, int outputHeight) {
  Place(list, outputWidth, outputHeight);
  Fill(list, SDL_Rect{0, 0, outputWidth, outputHeight}, true);
}

void DrawRenderer::DrawAreas(const DrawList& list, int outputWidth, int outputHeight,
                             const std::vector<SDL_Rect>& areas) {
  // The placement depends on the whole output and not on the area, so the separately drawn pieces
  // line up with each other and with what is already there.
  Place(list, outputWidth, outputHeight);
  for (const SDL_Rect& area : areas) Fill(list, area, false);
}

void DrawRenderer::DrawOver(const DrawList& list, int outputWidth, int outputHeight,
                            const SDL_Rect& area) {
  Place(list, outputWidth, outputHeight);
  // Soft edges blend with what the output holds, so the area needs a copy without these items.
  // Drawing twice over the same pixels would make the edges heavier.
  Fill(list, area, false, false);
}

void DrawRenderer::Place(const DrawList& list, int outputWidth, int outputHeight) {
  m_out =
      OutputFrame::Place(list, static_cast<float>(outputWidth), static_cast<float>(outputHeight));
}

void DrawRenderer::Fill(const DrawList& list, const SDL_Rect& area, bool whole, bool background) {
  Rgba8 backgroundColor = ToRgba8(list.camera.background);
  SDL_Color bg = ToSdl(backgroundColor);
  SDL_Color bars = ToSdl(Mix(backgroundColor, Rgba8{0, 0, 0, 255}, 0.45f));
  // A part is filled rather than cleared: a clear ignores the clip rectangle.
  SDL_RenderSetClipRect(m_renderer, whole ? nullptr : &area);
  // The bars and background replace the old pixels outright. Blending starts only when the items
  // do.
  SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(m_renderer, bars.r, bars.g, bars.b, 255);
  if (background && whole)
    SDL_RenderClear(m_renderer);
  else if (background)
    SDL_RenderFillRect(m_renderer, &area);
  SDL_Rect view{static_cast<int>(std::lround(m_out.box.offsetX)),
                static_cast<int>(std::lround(m_out.box.offsetY)),
                static_cast<int>(std::lround(m_out.box.width)),
                static_cast<int>(std::lround(m_out.box.height))};
  SDL_Rect inside;
  // An area that lies wholly in the bars gets no items. Elsewhere the clip is the overlap of view
  // and area, which keeps items reaching past the view off the bars.
  if (SDL_IntersectRect(&view, &area, &inside)) {
    SDL_SetRenderDrawColor(m_renderer, bg.r, bg.g, bg.b, 255);
    if (background) SDL_RenderFillRect(m_renderer, &inside);
    SDL_RenderSetClipRect(m_renderer, &inside);
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    for (const auto& item : list.world) DrawItem(item, true);
    for (const auto& item : list.screen) DrawItem(item, false);
    // The last shapes are still waiting here. They have to go out before the clip is lifted, or
    // they would paint outside the area.
    Flush();
  }
  SDL_RenderSetClipRect(m_renderer, nullptr);
}

DrawRenderer::~DrawRenderer() {
  // SDL frees a renderer's textures along with the renderer, so this object has to be destroyed
  // before its SDL_Renderer.
  for (auto& entry : m_pictures) SDL_DestroyTexture(entry.second);
}

void DrawRenderer::DrawPicture(const engine::DrawItem& item) {
  const engine::Picture& p = *item.picture;
  // SDL_UpdateTexture reads width × height × 4 bytes without knowing the buffer's length, so a
  // short buffer is turned away: a 64 × 64 picture needs 16384 bytes.
  if (p.width <= 0 || p.height <= 0 ||
      p.rgba.size() < static_cast<std::size_t>(p.width) * p.height * 4)
    return;
  SDL_Texture* texture = nullptr;
  // The key is the picture object, not its pixels: the same object reuses its texture, while an
  // equal picture in another object gets one of its own.
  for (auto& entry : m_pictures)
    if (entry.first == item.picture) texture = entry.second;
  if (!texture) {
    texture = SDL_CreateTexture(m_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC,
                                p.width, p.height);
    if (!texture) return;
    SDL_UpdateTexture(texture, nullptr, p.rgba.data(), p.width * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    // The entry uploaded first goes first, as a hit does not move an entry back. With 33 pictures
    // drawn in the same order each frame, every one would miss and be uploaded again.
    if (m_pictures.size() >= kPictureTextures) {
      SDL_DestroyTexture(m_pictures.front().second);
      m_pictures.erase(m_pictures.begin());
    }
    m_pictures.emplace_back(item.picture, texture);
  }
  Flush();  // keep list order
  Vec2 centre = m_out.box.ToOutput(item.center);
  if (item.round)
    return DrawRoundPicture(texture, p, centre, item.radius * m_out.box.scale,
                            ToRgba8(item.color).a);
  SDL_FRect dest{centre.x - item.size.x * m_out.box.scale / 2,
                 centre.y - item.size.y * m_out.box.scale / 2, item.size.x * m_out.box.scale,
                 item.size.y * m_out.box.scale};
  // Alpha modulation stays on the texture, so it is set on every draw. The round path carries its
  // alpha in the vertices instead.
  SDL_SetTextureAlphaMod(texture, ToRgba8(item.color).a);
  SDL_RenderCopyF(m_renderer, texture, nullptr, &dest);
}

void DrawRenderer::DrawRoundPicture(SDL_Texture* texture, const engine::Picture& p, Vec2 centre,
                                    float radius, std::uint8_t alpha) {
  if (radius <= 0) return;
  // The picture's middle square covers the disc; a soft rim a pixel wide fades it to clear, as
  // every other edge does.
  const float side = static_cast<float>(std::min(p.width, p.height));
  // Scales the texture coordinates to the middle square. A 200 × 100 picture has a side of 100 and
  // a uScale of 0.5, so the disc spans u from 0.25 to 0.75 and v from 0 to 1.
  const float uScale = side / static_cast<float>(p.width),
              vScale = side / static_cast<float>(p.height);
  auto vertex = [&](float dx, float dy, std::uint8_t a) {
    // Rim vertices lie beyond the radius and would sample outside the picture; the clamp repeats
    // its edge there.
    const float u = std::clamp(0.5f + dx / (2 * radius) * uScale, 0.0f, 1.0f);
    const float v = std::clamp(0.5f + dy / (2 * radius) * vScale, 0.0f, 1.0f);
    return SDL_Vertex{{centre.x + dx, centre.y + dy}, SDL_Color{255, 255, 255, a}, {u, v}};
  };
  const float inner = std::max(0.0f, radius - kFeather), outer = radius + kFeather;
  const int segments = std::max(8, Segments(outer, 2 * kPi));
  m_vertices.clear();
  // Vertex 0 is the centre. Segment i then adds its inner point at 1 + 2i and its outer point at 2
  // + 2i, an order the indices below rely on.
  m_vertices.push_back(vertex(0, 0, alpha));
  for (int i = 0; i < segments; ++i) {
    const float angle = 2 * kPi * static_cast<float>(i) / static_cast<float>(segments);
    const float c = std::cos(angle), s = std::sin(angle);
    m_vertices.push_back(vertex(c * inner, s * inner, alpha));
    m_vertices.push_back(vertex(c * outer, s * outer, 0));
  }
  std::vector<int> indices;
  indices.reserve(static_cast<std::size_t>(segments) * 9);
  for (int i = 0; i < segments; ++i) {
    const int in0 = 1 + 2 * i, out0 = in0 + 1;
    // The modulo closes the circle: with 8 segments, the last one joins points 15 and 16 to points
    // 1 and 2.
    const int in1 = 1 + 2 * ((i + 1) % segments), out1 = in1 + 1;
    // One wedge from the centre and two triangles of rim, hence 9 indices a segment.
    indices.insert(indices.end(), {0, in0, in1, in0, out0, out1, in0, out1, in1});
  }
  SDL_RenderGeometry(m_renderer, texture, m_vertices.data(), static_cast<int>(m_vertices.size()),
                     indices.data(), static_cast<int>(indices.size()));
}

void DrawRenderer::DrawItem(const engine::DrawItem& item, bool world) {
  if (ToRgba8(item.color).a == 0) return;
  if (item.shape == DrawShape::Text) return DrawText(item, world);
  if (item.shape == DrawShape::Picture) {
    // World pictures are not drawn, and Placer::Of gives them empty bounds to match.
    if (!world && item.picture) DrawPicture(item);
    return;
  }

  m_out.Shape(m_shapes, item, world);
}

void DrawRenderer::Flush() {
  const std::vector<Vertex>& from = m_shapes.Vertices();
  const std::vector<int>& indices = m_shapes.Indices();
  if (!indices.empty()) {
    m_vertices.clear();
    m_vertices.reserve(from.size());
    for (const Vertex& v : from)
      m_vertices.push_back({{v.position.x, v.position.y}, ToSdl(v.color), {0, 0}});
    // Indices count from the start of the buffer, so each run is sent with all the vertices.
    auto draw = [&](std::size_t first, std::size_t count) {
      SDL_RenderGeometry(m_renderer, nullptr, m_vertices.data(),
                         static_cast<int>(m_vertices.size()), indices.data() + first,
                         static_cast<int>(count));
    };
    if (!m_opaqueUnblended) {
      draw(0, indices.size());
    } else {
      // Runs of wholly opaque triangles go down unblended, which SDL's software renderer fills
      // directly; the soft edges between them blend. The order stays the list's.
      auto opaque = [&](std::size_t t) {
        // Colour is interpolated between corners, so three corners at 255 mean an opaque triangle
        // throughout.
        return from[indices[t]].color.a == 255 && from[indices[t + 1]].color.a == 255 &&
               from[indices[t + 2]].color.a == 255;
      };
      std::size_t start = 0;
      // Each pass sends the longest run of one kind. Triangles opaque, opaque, soft, opaque take
      // three draws: indices 0 to 5, 6 to 8 and 9 to 11.
      while (start < indices.size()) {
        bool runOpaque = opaque(start);
        std::size_t end = start + 3;
        while (end < indices.size() && opaque(end) == runOpaque) end += 3;
        SDL_SetRenderDrawBlendMode(m_renderer,
                                   runOpaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
        draw(start, end - start);
        start = end;
      }
      // Flush also runs in the middle of a list, and Fill sets blending only once, so the mode has
      // to be put back for what follows.
      SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    }
  }
  m_shapes.Clear();
}

void DrawRenderer::DrawText(const engine::DrawItem& item, bool world) {
  if (item.text.empty() || !m_text.Ready()) return;
  SDL_Color color = ToSdl(item.color);
  float pixels = item.fontSize * (world ? m_out.worldScale : m_out.box.scale);
  int size = std::clamp(static_cast<int>(std::lround(pixels)), 4, 400);

  SDL_FRect box{};
  Vec2 centre;
  if (world) {
    centre = m_out.WorldToOutput(item.center);
  } else {
    centre = m_out.box.ToOutput(item.center);
    box = {centre.x - item.size.x * m_out.box.scale / 2,
           centre.y - item.size.y * m_out.box.scale / 2, item.size.x * m_out.box.scale,
           item.size.y * m_out.box.scale};
  }

  // Text wider than its box shrinks to fit rather than spilling over its neighbours.
  if (!world && box.w > 0) {
    // Width grows roughly with size, so one step of proportion is enough: 300 pixels at size 40 in
    // a box of 200 gives 26. The floor errs towards fitting, and half a pixel of excess is let
    // pass.
    int widest = m_text.WidestLine(item.text, size, item.bold);
    if (widest > box.w + 0.5f)
      size = std::max(4, static_cast<int>(std::floor(size * box.w / widest)));
  }

  const TextCache::TextTexture* tex = m_text.Text(item.text, size, item.bold, color, item.align);
  if (!tex) return;
  Flush();  // keep list order: shapes so far go down before this text
  float w = static_cast<float>(tex->width), h = static_cast<float>(tex->height);
  float x = centre.x - w / 2;
  // World text stays centred on its point. Screen text with a box of width 0 starts at the centre
  // point when aligned left and ends there when aligned right.
  if (!world && item.align == TextAlign::Left) x = box.x;
  if (!world && item.align == TextAlign::Right) x = box.x + box.w - w;
  // The text was rendered at its final pixel size, so it is copied unscaled and from whole pixels,
  // which keeps unturned glyphs sharp.
  SDL_FRect dest{std::round(x), std::round(centre.y - h / 2), w, h};
  SDL_SetTextureAlphaMod(tex->texture, color.a);
  // SDL turns clockwise as seen, as screen items do; world items turn anticlockwise.
  double angle = world ? -item.rotation : item.rotation;
  if (angle != 0)
    SDL_RenderCopyExF(m_renderer, tex->texture, nullptr, &dest, angle, nullptr, SDL_FLIP_NONE);
  else
    SDL_RenderCopyF(m_renderer, tex->texture, nullptr, &dest);
}

}  // namespace ringshot::engine::sdl
