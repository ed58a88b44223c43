#pragma once
// The look every screen is drawn with: the palette, the corner radius, the font sizes, and the
// fixed touches (shadows, shine, rims, backdrop) the widget factory puts around its parts.
#include "engine/math.h"

namespace ringshot {

struct UiStyle {
  // The palette; setup.json's "ui" object may override these.
  engine::Color accent = engine::Color::Rgb(0x35d67a);  // play, resume, continue
  engine::Color accentText = engine::Color::Rgb(0x0b2416);
  engine::Color secondary = engine::Color::Rgb(0x2f3b5c);  // other buttons
  engine::Color warm = engine::Color::Rgb(0xffb23e);       // best score, timed mode
  engine::Color cool = engine::Color::Rgb(0x35c7ff);       // endless mode, restart
  engine::Color panel = engine::Color::Rgb(0x1a2133);
  engine::Color text = engine::Color::Rgb(0xffffff);
  engine::Color mutedText = engine::Color::Rgb(0x9aa6c4);
  float dim = 0.62f;          // backdrop alpha behind overlays
  float corner = 26;          // rounded corners of buttons and cards
  float scoreFontSize = 104;  // the in-play score
  float titleFontSize = 64;
  // The store's ball cards show each ball in one of these, in turn.
  engine::Color ballShades[6] = {engine::Color::Rgb(0x35c7ff), engine::Color::Rgb(0xff5a7a),
                                 engine::Color::Rgb(0xffb23e), engine::Color::Rgb(0x7ed957),
                                 engine::Color::Rgb(0xb15eff), engine::Color::Rgb(0x2ec4b6)};

  // Fixed, not configured.
  engine::Color darkText = engine::Color::Rgb(0x0e1424);  // captions on the bright buttons
  engine::Color backdrop = engine::Color::Rgb(0x05070d);  // drawn at `dim`
  engine::Color page = engine::Color::Rgb(0x0e1422);      // full screens that hide the field
  engine::Color coin = engine::Color::Rgb(0xffd23f);
  engine::Color coinRim = engine::Color::Rgb(0xd99a1e);
  // Oversized, so that a panel's scale-in never shows the backdrop's edges.
  engine::Vec2 backdropSize{1400, 2200};
  engine::Color cardShadow = engine::Color::Rgb(0x000000, 0.35f);
  engine::Vec2 cardShadowDrop{0, 10};
  engine::Vec2 cardShadowGrow{8, 8};
  float cardShadowCornerGrow = 6;                               // added to `corner`
  float cardCornerGrow = 4;                                     // added to `corner`
  engine::Color cardRim = engine::Color::Rgb(0xffffff, 0.07f);  // light top edge of a card
  float cardRimInset = 3;                                       // from the card's top edge
  float cardRimHeight = 3;
  float cardRimCorner = 2;
  engine::Vec2 buttonShadowDrop{0, 6};
  float buttonShadowShade = 0.55f;  // the shadow is the button's colour times this
  engine::Vec2 roundButtonShadowDrop{0, 5};
  float roundButtonShadowShade = 0.5f;
  engine::Color buttonShine = engine::Color::Rgb(0xffffff, 0.10f);  // lighter upper half
  float buttonShineCorner = 0.6f;                                   // times `corner`
  float captionInset = 24;  // a caption's box is this much narrower than its button
  float subtitleAlpha = 0.75f;

  static engine::Color Darker(engine::Color c, float f) { return {c.r * f, c.g * f, c.b * f, c.a}; }
};

}  // namespace ringshot
