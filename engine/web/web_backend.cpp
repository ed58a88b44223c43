// The JavaScript inside this file's EM_ASM blocks is not C++, and clang-format would break it.
// clang-format off
// The page's frame loop: canvas input in, the world ticked with real time, the draw list out to
// the page's WebGL drawer (web/ringshot_draw.js) as triangles, text runs and pictures.
#include "engine/web/web_backend.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/draw_list.h"
#include "engine/input.h"
#include "engine/sdl/letterbox.h"
#include "engine/sdl/output_frame.h"
#include "engine/tessellate.h"
#include "engine/world.h"

using ringshot::engine::sdl::ComputeLetterbox;
using ringshot::engine::sdl::Letterbox;
using ringshot::engine::sdl::OutputFrame;

// The page's side of the drawing: JavaScript in web/ringshot_draw.js (window.RingshotDraw).
EM_JS(void, rs_begin, (int bars, int bg, double x, double y, double w, double h), {
  RingshotDraw.begin(bars, bg, x, y, w, h);
});
EM_JS(void, rs_triangles, (const void* vertices, int vertexCount, const int* indices, int indexCount), {
  RingshotDraw.triangles(vertices, vertexCount, indices, indexCount);
});
EM_JS(void, rs_text,
      (const char* text, double x, double y, double size, int bold, int rgba, int align, double boxX,
       double boxW, double angle),
      { RingshotDraw.text(UTF8ToString(text), x, y, size, bold, rgba, align, boxX, boxW, angle); });
// 0: the page holds no texture for `id` and no pixels came with it (send them).
EM_JS(int, rs_picture,
      (int id, const void* rgba, int width, int height, double x, double y, double w, double h, int round,
       int alpha),
      { return RingshotDraw.picture(id, rgba, width, height, x, y, w, h, round, alpha); });
EM_JS(void, rs_forget_picture, (int id), { RingshotDraw.forgetPicture(id); });
EM_JS(void, rs_end, (), { RingshotDraw.end(); });
// The canvas follows its CSS size first (a turned phone, a resized window).
EM_JS(double, rs_output_width, (), {
  RingshotDraw.resize();
  return RingshotDraw.outputWidth();
});
EM_JS(double, rs_output_height, (), { return RingshotDraw.outputHeight(); });
EM_JS(double, rs_pixel_ratio, (), { return RingshotDraw.pixelRatio(); });
// The frame's parts as user-timing measures, for a profile of the page (?probe=1): they show in
// DevTools' timeline and in a trace beside the browser's own tasks and collections.
EM_JS(int, rs_probe_wanted, (), { return new URLSearchParams(location.search).get("probe") === "1" ? 1 : 0; });
EM_JS(void, rs_probe, (double start, double stepped, double listed, double drawn), {
  performance.measure("ringshot step", {start: start, end: stepped});
  performance.measure("ringshot list", {start: stepped, end: listed});
  performance.measure("ringshot submit", {start: listed, end: drawn});
  // The timeline keeps them; the page need not.
  performance.clearMeasures();
});

namespace ringshot::engine::web {
namespace {

constexpr double kMaxFrame = 0.1;

int Packed(Rgba8 c) {
  return static_cast<int>((static_cast<unsigned>(c.r) << 24) | (static_cast<unsigned>(c.g) << 16) |
                          (static_cast<unsigned>(c.b) << 8) | c.a);
}

class PageDrawer {
 public:
  PageDrawer() {
    static_assert(sizeof(Vertex) == 12, "the page reads vertices as two floats and four bytes");
    m_shapes.SetOverflow([this] { Flush(); });
  }

  void Draw(const DrawList& list, float outputWidth, float outputHeight) {
    ++m_frame;
    m_out = OutputFrame::Place(list, outputWidth, outputHeight);
    Rgba8 background = ToRgba8(list.camera.background);
    rs_begin(Packed(Mix(background, Rgba8{0, 0, 0, 255}, 0.45f)), Packed(background), m_out.box.offsetX,
             m_out.box.offsetY, m_out.box.width, m_out.box.height);
    for (const auto& item : list.world) Item(item, true);
    for (const auto& item : list.screen) Item(item, false);
    Flush();
    rs_end();
    ForgetOldPictures();
  }

 private:
  void Item(const DrawItem& item, bool world) {
    if (ToRgba8(item.color).a == 0) return;
    if (item.shape == DrawShape::Text) return Text(item, world);
    if (item.shape == DrawShape::Picture) {
      if (!world && item.picture) PictureItem(item);
      return;
    }
    m_out.Shape(m_shapes, item, world);
  }

  void Text(const DrawItem& item, bool world) {
    if (item.text.empty()) return;
    Flush();  // keep list order
    const float pixels = std::clamp(item.fontSize * (world ? m_out.worldScale : m_out.box.scale), 4.0f, 400.0f);
    Vec2 centre = world ? m_out.WorldToOutput(item.center) : m_out.box.ToOutput(item.center);
    double boxX = 0, boxW = 0;
    if (!world) {
      boxW = item.size.x * m_out.box.scale;
      boxX = centre.x - boxW / 2;
    }
    // The screen turns clockwise as seen, as screen items do; world items turn anticlockwise.
    const double angle = world ? -item.rotation : item.rotation;
    rs_text(item.text.c_str(), centre.x, centre.y, std::round(pixels), item.bold ? 1 : 0, Packed(ToRgba8(item.color)),
            world ? 0 : static_cast<int>(item.align), boxX, boxW, angle);
  }

  void PictureItem(const DrawItem& item) {
    const Picture& p = *item.picture;
    if (p.width <= 0 || p.height <= 0 || p.rgba.size() < static_cast<std::size_t>(p.width) * p.height * 4) return;
    Flush();
    KnownPicture* known = nullptr;
    for (auto& entry : m_pictures) {
      if (entry.picture == item.picture) known = &entry;
    }
    const bool fresh = known == nullptr;
    if (fresh) known = &m_pictures.emplace_back(KnownPicture{item.picture, ++m_nextPicture, 0});
    known->drawn = m_frame;
    Vec2 centre = m_out.box.ToOutput(item.center);
    const std::uint8_t alpha = ToRgba8(item.color).a;
    double x, y, w, h;
    if (item.round) {
      const float r = item.radius * m_out.box.scale;
      x = centre.x - r, y = centre.y - r, w = h = 2 * r;
    } else {
      w = item.size.x * m_out.box.scale, h = item.size.y * m_out.box.scale;
      x = centre.x - w / 2, y = centre.y - h / 2;
    }
    // The pixels go to the page once; again only if the page has let their texture go.
    const int round = item.round ? 1 : 0;
    if (rs_picture(known->id, fresh ? p.rgba.data() : nullptr, p.width, p.height, x, y, w, h, round, alpha) == 0)
      rs_picture(known->id, p.rgba.data(), p.width, p.height, x, y, w, h, round, alpha);
  }

  // Pictures not drawn in the last few frames drawn let their textures go at once (a clip shows
  // a new picture in every frame; its old ones are not shown again), and no more than kPictures
  // are kept in any case.
  void ForgetOldPictures() {
    std::size_t keep = 0;
    const std::size_t over = m_pictures.size() > kPictures ? m_pictures.size() - kPictures : 0;
    for (std::size_t i = 0; i < m_pictures.size(); ++i) {
      if (i < over || m_pictures[i].drawn + kKeepFrames < m_frame) {
        rs_forget_picture(m_pictures[i].id);
      } else {
        if (keep != i) m_pictures[keep] = std::move(m_pictures[i]);
        ++keep;
      }
    }
    m_pictures.resize(keep);
  }

  void Flush() {
    if (!m_shapes.Indices().empty())
      rs_triangles(m_shapes.Vertices().data(), static_cast<int>(m_shapes.Vertices().size()),
                   m_shapes.Indices().data(), static_cast<int>(m_shapes.Indices().size()));
    m_shapes.Clear();
  }

  struct KnownPicture {
    std::shared_ptr<const Picture> picture;
    int id = 0;
    long drawn = 0;  // the frame it was last drawn in
  };
  static constexpr std::size_t kPictures = 64;
  static constexpr long kKeepFrames = 3;
  std::vector<KnownPicture> m_pictures;
  int m_nextPicture = 0;
  long m_frame = 0;
  Tessellator m_shapes;
  OutputFrame m_out;
};

struct PointerEvent {
  int kind;  // 0 down, 1 move, 2 up
  Vec2 at;
};

struct Page {
  World* world = nullptr;
  std::function<void()> beforeTick;
  std::function<void()> onQuit;
  PageDrawer drawer;
  DrawList list;
  // What the canvas shows now, and at what size.
  DrawList presented;
  float presentedWidth = 0, presentedHeight = 0;
  double last = 0;
  FrameParts parts;
  bool probe = false;
  bool pointerHeld = false;
  // A touch can begin and end between two frames; its release waits for the next frame, so the
  // game sees the press first, as it does a slower tap.
  std::vector<PointerEvent> pointer;
};

void FeedPointer(Page& page) {
  Input& input = page.world->input();
  bool pressed = false;
  std::size_t used = 0;
  for (; used < page.pointer.size(); ++used) {
    const PointerEvent& e = page.pointer[used];
    if (e.kind == 2 && pressed) break;
    if (e.kind == 0) {
      pressed = true;
      input.FeedPointerDown(e.at);
    } else if (e.kind == 1) {
      input.FeedPointerMove(e.at);
    } else {
      input.FeedPointerUp(e.at);
    }
  }
  page.pointer.erase(page.pointer.begin(), page.pointer.begin() + static_cast<std::ptrdiff_t>(used));
}

Page* g_page = nullptr;

void Frame() {
  Page& page = *g_page;
  World& world = *page.world;
  if (world.quitRequested) {
    emscripten_cancel_main_loop();
    if (page.onQuit) page.onQuit();
    return;
  }
  const double now = emscripten_get_now();
  const double delta = page.last == 0 ? Clock::kFrame : std::min((now - page.last) / 1000.0, kMaxFrame);
  page.last = now;
  // The game steps in whole 1/30 s steps whatever the display's pace, as in the window: a run
  // recorded here replays step for step on the desktop and on the server. The pointer is fed to
  // the step that takes it (an animation frame may run no step).
  world.Advance(delta, [&page] {
    FeedPointer(page);
    if (page.beforeTick) page.beforeTick();
  });
  const double stepped = emscripten_get_now();
  world.BuildDrawList(page.list);
  const double listed = emscripten_get_now();
  // A display faster than the game's steps shows each step's picture more than once: a frame
  // that would draw what the canvas already shows draws nothing, and the browser keeps the
  // canvas as it is (no work for the GPU, which on a phone or a software GL is the dearest part).
  const float width = static_cast<float>(rs_output_width()), height = static_cast<float>(rs_output_height());
  if (!(page.list == page.presented) || width != page.presentedWidth || height != page.presentedHeight) {
    page.drawer.Draw(page.list, width, height);
    std::swap(page.list, page.presented);
    page.presentedWidth = width;
    page.presentedHeight = height;
  }
  const double drawn = emscripten_get_now();
  page.parts.stepMs = stepped - now;
  page.parts.listMs = listed - stepped;
  page.parts.submitMs = drawn - listed;
  page.parts.totalMs = drawn - now;
  page.parts.frames += 1;
  if (page.probe) rs_probe(now, stepped, listed, drawn);
}

Vec2 ToReference(double cssX, double cssY) {
  const double ratio = rs_pixel_ratio();
  Letterbox box = ComputeLetterbox(static_cast<float>(rs_output_width()), static_cast<float>(rs_output_height()));
  return box.ToReference({static_cast<float>(cssX * ratio), static_cast<float>(cssY * ratio)});
}

}  // namespace

void RunPage(World& world, std::function<void()> beforeTick, std::function<void()> onQuit) {
  static Page page;
  page.world = &world;
  page.beforeTick = std::move(beforeTick);
  page.onQuit = std::move(onQuit);
  page.probe = rs_probe_wanted() != 0;
  g_page = &page;
  emscripten_set_main_loop(Frame, 0, false);
}

Vec2 ReferenceToCss(Vec2 reference) {
  const double ratio = rs_pixel_ratio();
  Letterbox box = ComputeLetterbox(static_cast<float>(rs_output_width()), static_cast<float>(rs_output_height()));
  Vec2 out = box.ToOutput(reference);
  return {static_cast<float>(out.x / ratio), static_cast<float>(out.y / ratio)};
}

double LastFrameMilliseconds() { return g_page ? g_page->parts.totalMs : 0; }

const FrameParts* LastFrameParts() { return g_page ? &g_page->parts : nullptr; }

}  // namespace ringshot::engine::web

// The page's input, in CSS pixels of the canvas (web/ringshot_page.js calls these).
extern "C" {

// kind: 0 down, 1 move, 2 up. One pointer at a time: the page passes the first touch only.
EMSCRIPTEN_KEEPALIVE void ringshot_pointer(int kind, double cssX, double cssY) {
  using namespace ringshot::engine::web;
  if (!g_page) return;
  ringshot::engine::Vec2 p = ToReference(cssX, cssY);
  if (kind == 0) {
    g_page->pointerHeld = true;
  } else if (kind == 2) {
    if (!g_page->pointerHeld) return;
    g_page->pointerHeld = false;
  } else if (kind != 1) {
    return;
  }
  g_page->pointer.push_back({kind, p});
}

EMSCRIPTEN_KEEPALIVE void ringshot_wheel(double notches) {
  if (ringshot::engine::web::g_page) ringshot::engine::web::g_page->world->input().FeedWheel(static_cast<float>(notches));
}

// name: space, escape, enter or backspace.
EMSCRIPTEN_KEEPALIVE void ringshot_key(const char* name) {
  if (ringshot::engine::web::g_page) ringshot::engine::web::g_page->world->input().FeedKeyDown(name);
}

EMSCRIPTEN_KEEPALIVE void ringshot_text(const char* text) {
  if (ringshot::engine::web::g_page) ringshot::engine::web::g_page->world->input().FeedText(text);
}

// The tab was hidden (0) or shown again (1): the loop stops while nobody looks, and the first
// frame back counts as one frame, not the time away.
EMSCRIPTEN_KEEPALIVE void ringshot_visible(int visible) {
  using namespace ringshot::engine::web;
  if (!g_page) return;
  if (visible) {
    g_page->last = 0;
    emscripten_resume_main_loop();
  } else {
    emscripten_pause_main_loop();
  }
}
}
// clang-format on
