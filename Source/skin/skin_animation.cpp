// The frame animation of an animated skin: labels that step through their alphabet's glyphs, and slide-show
// groups that show one member after another.
#include <string>

#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/paint.h"
#include "skin/skin.h"
#include "skin/skin_group.h"
#include "skin/skin_label.h"
#include "skin/ui_cache.h"

namespace orv {

namespace {

// How long a slide show keeps one member up.
constexpr uint32_t kSlideMs = 4000;
constexpr int32_t kSlideShowBit = 0x400;

SkinLabel* FindLabel(const Skin& skin, std::u16string_view name) {
  return static_cast<SkinLabel*>(skin.FindElement(kSkinKindLabel, name));
}

void AnimateLabel(SkinLabel* label, int32_t state) {
  const std::u16string_view order = AlphabetCharacters(label->GetGlyphOrder());
  if (order.empty()) return;
  const std::u16string& text = label->GetText();
  size_t glyph = text.empty() ? 0 : order.find(text[0]);
  if (glyph == std::u16string_view::npos) glyph = 0;
  if (state == 0) {
    glyph = 0;
  } else if (state == 1) {
    const auto count = static_cast<size_t>(label->HandleMessage(nullptr, WMU_ELEMENT_GETGLYPHCOUNT, 0, 0));
    // A playing animation wraps to the first frame, never back to the blank.
    if (++glyph >= count || glyph >= order.size()) glyph = order.size() > 1 ? 1 : 0;
  }
  label->SetText(order.substr(glyph, 1), true);
}

void AnimateLabels(const Skin& skin, int32_t state) {
  SkinLabel* label = FindLabel(skin, u"ANIMATION");
  if (!label) label = FindLabel(skin, u"ANIMATION1");
  for (int32_t n = 2; label; ++n) {
    AnimateLabel(label, state);
    label = FindLabel(skin, u"ANIMATION" + plat::text::Utf8ToUtf16(std::to_string(n)));
  }
}

bool IsEmptyLabel(SkinElement* element) {
  return element->IsKind(kSkinKindLabel) && static_cast<SkinLabel*>(element)->GetText().empty();
}

// Hides `element` and repaints what lay under it.
void HideMember(Skin& skin, SkinElement* element) {
  if (!element->IsVisible()) return;
  element->SetVisible(false);
  if (!skin.GetWindow()) return;
  RECT rect;
  element->GetRect(&rect);
  const RECT area = skin.ToWindowRect(rect);
  plat::ui::InvalidateRect(skin.GetWindow(), &area, false);
}

// One step of the slide show of the members [first, end) of `group`.
void AnimateSlideShow(Skin& skin, SkinGroup* group, int32_t first, int32_t end, int32_t state) {
  const uint32_t now = plat::time::GetTickCount();
  if (state == 0) group->SetGroupValue(0);
  if (group->GetGroupValue() == 0) {
    for (int32_t i = first; i < end; ++i) HideMember(skin, skin.GetElement(i));
    group->SetGroupValue(static_cast<int32_t>(now));
    return;
  }
  if (plat::time::TickElapsed(static_cast<uint32_t>(group->GetGroupValue()), now) <= kSlideMs) return;
  const int32_t count = end - first;
  int32_t current = -1;
  for (int32_t i = 0; i < count && current < 0; ++i)
    if (skin.GetElement(first + i)->IsVisible()) current = i;
  // One cycle at most: a show whose members are all empty labels shows nothing.
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t next = ((current < 0 ? -1 : current) + k) % count;
    SkinElement* member = skin.GetElement(first + next);
    if (IsEmptyLabel(member)) continue;
    if (next != current) {
      if (current >= 0) skin.GetElement(first + current)->SetVisible(false);
      member->SetVisible(true);
      member->Invalidate();
    }
    break;
  }
  group->SetGroupValue(static_cast<int32_t>(now));
}

void AnimateGroups(Skin& skin, int32_t state) {
  const int32_t count = skin.GetElementCount();
  for (int32_t i = 0; i < count; ++i) {
    SkinElement* element = skin.GetElement(i);
    if (!element->IsKind(kSkinKindGroup)) continue;
    auto* group = static_cast<SkinGroup*>(element);
    const int32_t number = group->GetGroupNumber();
    if (number <= 0 || (number & kSlideShowBit) == 0) continue;
    int32_t end = i + 1;
    while (end < count && !skin.GetElement(end)->IsKind(kSkinKindGroup)) ++end;
    // A show without a closing GROUP never changes.
    if (end < count) AnimateSlideShow(skin, group, i + 1, end, state);
    i = end - 1;
  }
}

}  // namespace

void Skin::AnimateFrames(int32_t state) {
  if (!animated_) return;
  AnimateLabels(*this, state);
  AnimateGroups(*this, state);
}

}  // namespace orv
