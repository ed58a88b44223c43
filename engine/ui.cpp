/*
 * Lays out, draws and hit-tests the screen UI, and turns presses into button clicks. RectOf is the
 * shared base: both RaycastUI and DrawElement take an element's rectangle from it, so what is
 * drawn and what is tapped come from one layout. RaycastUI and Draw order elements the same way,
 * canvas roots by sortOrder and then the hierarchy depth first. ProcessPress keeps the pressed
 * button's id and the press-taken flag from one frame to the next, and ProcessPointer runs it
 * ahead of keyPass. The button lookups by name walk the same roots without asking for a Canvas.
 */
#include "engine/ui.h"

#include <algorithm>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/world.h"

namespace ringshot::engine {

void UIButton::Click() {
  if (!interactable) return;
  // Changing onClick inside a handler would invalidate a loop over the member itself. With the
  // copy, a listener added during a click first runs on the next one, and one removed during it
  // still runs this time.
  auto handlers = onClick;  // a handler may add or clear listeners
  for (auto& fn : handlers)
    if (fn) fn();
}

// Recurses up to the nearest Canvas or parentless object, then builds each child's rectangle from
// its parent's on the way back, so the cost grows with depth.
ScreenRect UISystem::RectOf(const GameObject& element) const {
  // A Canvas below a root restarts at the full reference screen too, though RaycastUI and Draw
  // read sortOrder from roots only.
  if (element.GetComponent<Canvas>() || !element.Parent()) {
    Vec2 s = element.LocalScale();
    return {{kReferenceWidth / 2, kReferenceHeight / 2},
            {kReferenceWidth, kReferenceHeight},
            s,
            element.LocalRotation()};
  }
  ScreenRect parent = RectOf(*element.Parent());
  // The parent's size already includes its scale, so dividing gives the unscaled size that anchors
  // and offsets are measured in. A parent 200 wide at scale 2 has base 100; anchor x 1 with offset
  // -10 gives local 40, and the step below is 80 pixels right of its centre.
  Vec2 parentBase{parent.size.x / parent.scale.x, parent.size.y / parent.scale.y};
  const UIRect* r = element.GetComponent<UIRect>();
  Vec2 anchor = r ? r->anchor : Vec2{0.5f, 0.5f};
  Vec2 offset = r ? r->offset : Vec2{};
  Vec2 size = r ? r->size : parentBase;
  Vec2 local{(anchor.x - 0.5f) * parentBase.x + offset.x,
             (anchor.y - 0.5f) * parentBase.y + offset.y};
  Vec2 scale{parent.scale.x * element.LocalScale().x, parent.scale.y * element.LocalScale().y};
  Vec2 step{local.x * parent.scale.x, local.y * parent.scale.y};
  // A turned parent carries its children round its centre. Screen y points down, so turning
  // anticlockwise as seen is the y-up rotation by the negated angle.
  if (parent.rotation != 0) step = Rotate(step, -parent.rotation);
  return {{parent.center.x + step.x, parent.center.y + step.y},
          {size.x * scale.x, size.y * scale.y},
          scale,
          parent.rotation + element.LocalRotation()};
}

void UISystem::Collect(GameObject& obj, int canvasOrder,
                       std::vector<std::pair<int, GameObject*>>& out, int& index) const {
  // An inactive or destroyed object takes its whole subtree out of hit testing.
  if (!obj.ActiveSelf() || obj.IsDestroyed()) return;
  out.push_back({canvasOrder, &obj});
  ++index;
  for (GameObject* child : obj.Children()) Collect(*child, canvasOrder, out, index);
}

std::vector<GameObject*> UISystem::RaycastUI(Vec2 point) const {
  // Draw order: canvases by sort order, then the hierarchy depth first; the last drawn is on top.
  std::vector<std::pair<int, GameObject*>> drawn;
  int index = 0;
  for (GameObject* root : m_world.Roots()) {
    auto* canvas = root->GetComponent<Canvas>();
    if (!canvas || !root->ActiveSelf()) continue;
    Collect(*root, canvas->sortOrder, drawn, index);
  }
  // Stability matters: elements of canvases with equal sortOrder keep their hierarchy order, which
  // the reverse walk below turns into top first.
  std::stable_sort(drawn.begin(), drawn.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<GameObject*> hits;
  for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
    GameObject* obj = it->second;
    bool target = false;
    if (auto* img = obj->GetComponent<UIImage>();
        img && img->raycastTarget && img->IsActiveAndEnabled())
      target = true;
    if (auto* txt = obj->GetComponent<UIText>();
        txt && txt->raycastTarget && txt->IsActiveAndEnabled())
      target = true;
    if (!target || obj->DrawAlpha() <= 0.001f) continue;
    if (RectOf(*obj).Contains(point)) hits.push_back(obj);
  }
  return hits;
}

// A disabled button is passed over and the search goes on upwards. One that is merely not
// interactable is still returned, so it shields any button above it in the hierarchy, and Click
// then ignores the press.
UIButton* UISystem::ButtonFor(GameObject* hit) {
  for (GameObject* o = hit; o; o = o->Parent())
    if (auto* b = o->GetComponent<UIButton>(); b && b->IsActiveAndEnabled()) return b;
  return nullptr;
}

GameObject* UISystem::FindVisibleButton(const std::string& name) const {
  for (GameObject* root : m_world.Roots()) {
    std::vector<GameObject*> stack{root};
    while (!stack.empty()) {
      GameObject* o = stack.back();
      stack.pop_back();
      if (!o->ActiveSelf() || o->IsDestroyed()) continue;
      // A name match that can't be clicked doesn't end the search; its children and the remaining
      // objects are still tried. The stack takes the last child first, so among siblings sharing a
      // name the later one wins.
      if (o->name == name) {
        auto* b = o->GetComponent<UIButton>();
        if (b && b->IsActiveAndEnabled() && b->interactable && o->DrawAlpha() > 0.001f) return o;
      }
      for (auto* c : o->Children()) stack.push_back(c);
    }
  }
  return nullptr;
}

namespace {

// The same conditions as in FindVisibleButton; the two must change together, or VisibleButtonNames
// would list names that can't be found.
bool IsVisibleButton(const GameObject& o) {
  auto* b = o.GetComponent<UIButton>();
  return b && b->IsActiveAndEnabled() && b->interactable && o.DrawAlpha() > 0.001f;
}

void CollectButtonNames(const GameObject& o, std::vector<std::string>& out) {
  if (!o.ActiveSelf() || o.IsDestroyed()) return;
  if (IsVisibleButton(o) && std::find(out.begin(), out.end(), o.name) == out.end())
    out.push_back(o.name);
  for (const GameObject* c : o.Children()) CollectButtonNames(*c, out);
}

}  // namespace

std::vector<std::string> UISystem::VisibleButtonNames() const {
  std::vector<std::string> names;
  for (GameObject* root : m_world.Roots()) CollectButtonNames(*root, names);
  return names;
}

void UISystem::ProcessPointer() {
  ProcessPress();
  if (keyPass) keyPass();
}

void UISystem::ProcessPress() {
  const Input& in = m_world.input();
  // Frames without a press or release leave m_pressTaken alone, so it holds while the pointer
  // stays down.
  if (!in.PointerDown() && !in.PointerUp()) return;
  auto hits = RaycastUI(in.PointerPosition());
  UIButton* top = hits.empty() ? nullptr : ButtonFor(hits.front());
  // Down is handled before up, so a tap that begins and ends within one frame still clicks.
  if (in.PointerDown()) {
    // An id is kept, not a pointer, so the button may be destroyed before the release; 0 means no
    // button was pressed.
    m_pressed = top ? top->gameObject().Id() : 0;
    const UIImage* image = hits.empty() ? nullptr : hits.front()->GetComponent<UIImage>();
    m_pressTaken = top || (image && image->takesPress);
  }
  if (in.PointerUp()) {
    // Any release ends the press, even one that lands elsewhere and clicks nothing.
    ObjectId pressed = std::exchange(m_pressed, 0);
    if (top && pressed == top->gameObject().Id()) top->Click();
  }
}

void UISystem::DrawElement(const GameObject& obj, float parentAlpha, DrawList& out) const {
  if (!obj.ActiveSelf() || obj.IsDestroyed() || !obj.drawVisible) return;
  // Alpha multiplies down the tree: 0.5 under a parent at 0.5 gives 0.25, and an image colour with
  // alpha 0.8 is then drawn at 0.2.
  float alpha = parentAlpha * obj.alpha;
  if (alpha > 0.001f) {
    ScreenRect rect = RectOf(obj);
    if (auto* img = obj.GetComponent<UIImage>(); img && img->enabled()) {
      DrawItem item;
      switch (img->shape) {
        case ImageShape::Rect: item.shape = DrawShape::Rect; break;
        case ImageShape::RoundedRect: item.shape = DrawShape::RoundedRect; break;
        case ImageShape::Circle: item.shape = DrawShape::Disc; break;
        case ImageShape::Ring: item.shape = DrawShape::Ring; break;
        case ImageShape::Sprite: item.shape = DrawShape::Sprite; break;
      }
      item.center = rect.center;
      item.size = rect.size;
      item.rotation = -rect.rotation;  // draw items on the screen turn clockwise as seen
      item.radius = std::min(rect.size.x, rect.size.y) / 2;
      item.thickness = img->thickness * rect.scale.x;
      item.corner = img->corner * rect.scale.x;
      item.fill = img->fillAmount;
      item.sprite = img->sprite;
      item.color = img->color.WithAlpha(img->color.a * alpha);
      // A picture replaces the shape chosen above and ignores the image's tint; only the inherited
      // alpha still applies.
      if (img->picture && img->picture->width > 0) {
        item.shape = DrawShape::Picture;
        item.picture = img->picture;
        item.round = img->shape == ImageShape::Circle;  // a round frame keeps its pixels round
        item.color = Color{1, 1, 1, alpha};
      }
      out.screen.push_back(std::move(item));
    }
    // Pushed after the image, so an object's text lies over its own background.
    if (auto* txt = obj.GetComponent<UIText>(); txt && txt->enabled() && !txt->text.empty()) {
      DrawItem item;
      item.shape = DrawShape::Text;
      item.center = rect.center;
      item.size = rect.size;
      item.rotation = -rect.rotation;
      item.text = txt->text;
      item.fontSize = txt->fontSize * rect.scale.y;
      item.align = txt->align;
      item.bold = txt->bold;
      item.color = txt->color.WithAlpha(txt->color.a * alpha);
      out.screen.push_back(std::move(item));
    }
  }
  for (GameObject* child : obj.Children()) DrawElement(*child, alpha, out);
}

void UISystem::Draw(DrawList& out) const {
  std::vector<std::pair<int, GameObject*>> canvases;
  for (GameObject* root : m_world.Roots())
    if (auto* canvas = root->GetComponent<Canvas>(); canvas && root->ActiveSelf())
      canvases.push_back({canvas->sortOrder, root});
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [order, root] : canvases) DrawElement(*root, 1, out);
}

}  // namespace ringshot::engine
