/*
 * Splits a frame's items into those that changed lately and those that did not, and serves partial
 * redraws from a cached picture of the latter. Track stamps each item slot with the frame it last
 * changed; DrawAreas reads those stamps, has Build refresh the texture when the unchanged set
 * differs, then copies an area and draws the moving items over it. Slots are matched by position,
 * world items first, so Track has to see the same list before DrawAreas gets it.
 */
#include "engine/sdl/still_layer.h"

namespace ringshot::engine::sdl {

StillLayer::StillLayer(SDL_Renderer* renderer, DrawRenderer& draw, std::uint32_t pixelFormat)
    : m_renderer(renderer), m_draw(draw), m_format(pixelFormat) {}

StillLayer::~StillLayer() {
  // SDL destroys a renderer's textures along with it, so this object must go before its renderer
  // does.
  if (m_texture) SDL_DestroyTexture(m_texture);
}

void StillLayer::Track(const DrawList& shown, const DrawList& next) {
  ++m_frame;
  std::size_t count = next.world.size() + next.screen.size();
  // Another camera or items that came and went: everything counts as moving from here.
  if (!(shown.camera == next.camera) || shown.world.size() != next.world.size() ||
      shown.screen.size() != next.screen.size() || m_changedAt.size() != count) {
    m_changedAt.assign(count, m_frame);
    return;
  }
  std::size_t i = 0;
  for (std::size_t k = 0; k < next.world.size(); ++k, ++i)
    if (!(shown.world[k] == next.world[k])) m_changedAt[i] = m_frame;
  for (std::size_t k = 0; k < next.screen.size(); ++k, ++i)
    if (!(shown.screen[k] == next.screen[k])) m_changedAt[i] = m_frame;
}

bool StillLayer::DrawAreas(const DrawList& now, int outputWidth, int outputHeight,
                           const std::vector<SDL_Rect>& areas, const TextWidth& widest) {
  std::size_t count = now.world.size() + now.screen.size();
  if (m_changedAt.size() != count || count == 0) return false;

  // What changed lately moves; the rest stands still and is what the texture shows.
  m_moves.assign(count, false);
  m_candidate.Clear();
  m_candidate.camera = now.camera;
  m_moving.Clear();
  m_moving.camera = now.camera;
  for (std::size_t i = 0; i < count; ++i) {
    bool world = i < now.world.size();
    const DrawItem& item = world ? now.world[i] : now.screen[i - now.world.size()];
    // An item that last changed at frame 10 moves through frame 39 and is still from frame 40.
    m_moves[i] = m_frame - m_changedAt[i] < kSettleFrames;
    DrawList& to = m_moves[i] ? m_moving : m_candidate;
    (world ? to.world : to.screen).push_back(item);
  }
  // Worth it only while most of the frame stands still.
  std::size_t still = m_candidate.world.size() + m_candidate.screen.size();
  // The halving rounds down, so 2 still items out of 5 are enough.
  if (still == 0 || still < count / 2) return false;

  if (!m_built || m_width != outputWidth || m_height != outputHeight || !(m_still == m_candidate)) {
    // After a build at frame 40, a changed still set gets its next one at frame 55 at the
    // earliest.
    if (m_frame - m_builtAt < kRebuildFrames) return false;
    if (!Build(m_candidate, outputWidth, outputHeight)) return false;
  }

  std::vector<ItemBox> boxes = ItemBoxes(now, outputWidth, outputHeight, widest);
  // The copy must replace the last frame's pixels, not blend over them.
  SDL_SetTextureBlendMode(m_texture, SDL_BLENDMODE_NONE);
  for (const SDL_Rect& area : areas) {
    // The copy serves an area whose still items all lie under its moving ones: there the
    // texture holds exactly what is drawn before them. Any other area is drawn whole.
    ItemBox box{static_cast<float>(area.x), static_cast<float>(area.y),
                static_cast<float>(area.x + area.w), static_cast<float>(area.y + area.h)};
    // Overlapping items in the order still, moving, still rule the copy out: the last belongs
    // above the moving one, but the copy would put it below.
    bool movingSeen = false, servable = true;
    for (std::size_t i = 0; i < count && servable; ++i) {
      if (!boxes[i].Overlaps(box)) continue;
      if (m_moves[i])
        movingSeen = true;
      else if (movingSeen)
        servable = false;
    }
    if (!servable) {
      ItemsWithin(now, area, outputWidth, outputHeight, widest, m_within);
      m_draw.DrawAreas(m_within, outputWidth, outputHeight, {area});
      continue;
    }
    SDL_RenderCopy(m_renderer, m_texture, &area, &area);
    ItemsWithin(m_moving, area, outputWidth, outputHeight, widest, m_within);
    if (!m_within.world.empty() || !m_within.screen.empty())
      m_draw.DrawOver(m_within, outputWidth, outputHeight, area);
  }
  return true;
}

bool StillLayer::Build(const DrawList& still, int outputWidth, int outputHeight) {
  // Stamped before anything can fail, so a failed build also waits out kRebuildFrames before the
  // next try.
  m_builtAt = m_frame;
  m_built = false;
  if (!m_texture || m_width != outputWidth || m_height != outputHeight) {
    if (m_texture) SDL_DestroyTexture(m_texture);
    m_texture = SDL_CreateTexture(m_renderer, m_format, SDL_TEXTUREACCESS_TARGET, outputWidth,
                                  outputHeight);
    if (!m_texture) return false;
    m_width = outputWidth;
    m_height = outputHeight;
  }
  if (SDL_SetRenderTarget(m_renderer, m_texture) != 0) return false;
  m_draw.Draw(still, outputWidth, outputHeight);
  // Back to the default output, or the area draws that follow would land in the texture.
  SDL_SetRenderTarget(m_renderer, nullptr);
  m_still = still;
  m_built = true;
  ++m_builds;
  return true;
}

}  // namespace ringshot::engine::sdl
