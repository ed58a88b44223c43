/*
 * Copies the set-up's values into the GlobalValues component and hands it back, making the object
 * that carries it when there is no instance yet. One lambda does the copying on both paths, so an
 * existing instance is updated in place by the same rules as a new one.
 */
#include "gameplay/field_builder.h"

#include "economy/global_values.h"

namespace ringshot {

using engine::GameObject;
using engine::Template;

// The game's values: the field's own (Configure(PlayValues&)) and the rest of the set-up's.
GlobalValues& FieldBuilder::BuildGlobalValues(engine::World& world, const SetupConfig& c) {
  auto configure = [&c](GlobalValues& g) {
    Configure(static_cast<PlayValues&>(g), c);
    // An entry left unset in the set-up keeps the value the component already holds.
    if (c.position1) g.position1 = *c.position1;
    if (c.position2) g.position2 = *c.position2;
    if (c.position3) g.position3 = *c.position3;
    if (c.position4to50) g.position4to50 = *c.position4to50;
    if (c.NewUserCoin) g.NewUserCoin = *c.NewUserCoin;
    if (c.adsreward) g.adsreward = *c.adsreward;
    if (c.loadingtime) g.loadingtime = *c.loadingtime;
    if (c.Privacypolicy) g.Privacypolicy = *c.Privacypolicy;
  };
  if (GlobalValues::Instance) {
    configure(*GlobalValues::Instance);
    return *GlobalValues::Instance;
  }
  GameObject& o = world.Instantiate(Template{"GlobalValues", [&](GameObject& obj) {
                                               configure(obj.AddComponent<GlobalValues>());
                                             }});
  return *o.GetComponent<GlobalValues>();
}

}  // namespace ringshot
