// The coin the balance labels and prices sit beside.
#include "app/screens/screen_def.h"

namespace ringshot::app {

using namespace widgets;

Widget CoinIcon(std::string name, Place place, const UiStyle& s) {
  float d = place.size.x;
  return Image(std::move(name), place, Disc(s.coinRim),
               {
                   Image("Face", Centre({0, 0}, {d * 0.78f, d * 0.78f}), Disc(s.coin)),
                   Image("Shine", Centre({-d * 0.12f, -d * 0.14f}, {d * 0.22f, d * 0.22f}),
                         Disc(s.text.WithAlpha(0.55f))),
               });
}

}  // namespace ringshot::app
