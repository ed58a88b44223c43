#pragma once
// Which parts of the output a new frame changes against the frame on the screen, so a renderer
// whose output persists between frames (SDL's software renderer) redraws only those.
#include <functional>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "engine/draw_list.h"

namespace ringshot::engine::sdl {

// The widest line of a text at a pixel size, as the text cache measures it.
using TextWidth = std::function<int(const std::string& text, int size, bool bold)>;

// The output rectangles to redraw so the screen shows `now` where it showed `before`, both drawn
// at outputWidth x outputHeight: each changed item's old and new bounds, merged. Empty when
// nothing changed; one rectangle over the whole output when the change is too broad to be worth
// splitting (another camera, items added or taken away, most of the screen).
std::vector<SDL_Rect> ChangedAreas(const DrawList& before, const DrawList& now, int outputWidth,
                                   int outputHeight, const TextWidth& widest);

// The items of the list that can leave pixels inside the area, in their order: what drawing the
// area clipped needs, without the work for items that lie elsewhere.
void ItemsWithin(const DrawList& list, const SDL_Rect& area, int outputWidth, int outputHeight,
                 const TextWidth& widest, DrawList& out);

// Where an item can leave pixels, in output pixels with the soft edges' margin; empty (x1 <= x0)
// when nowhere.
struct ItemBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  bool Overlaps(const ItemBox& o) const {
    return !Empty() && !o.Empty() && x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
  }
};

// The box of every item of the list, world items first, then screen items.
std::vector<ItemBox> ItemBoxes(const DrawList& list, int outputWidth, int outputHeight,
                               const TextWidth& widest);

}  // namespace ringshot::engine::sdl
