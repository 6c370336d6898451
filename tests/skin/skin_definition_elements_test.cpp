// A converted definition's labels and track bar as the real label and slider classes draw them: the Text
// and Marquee labels show the text they are given in their fonts, and the Seek track's thumb lies where
// the value puts it, through the strip's mask.
#include <gtest/gtest.h>

#include <string>

#include "skin/skin.h"
#include "skin/skin_element.h"
#include "skin/skin_script.h"
#include "skin/ui_cache.h"
#include "skin_core_support.h"
#include "skin_definition_fixture.h"
#include "skin_package_fixture.h"

namespace skin_skin_definition_elements_test {

using namespace orv;
using namespace skn_test;
using skin_test::PixelAt;

namespace {

using skincore_test::ExpectNear;

class SkinDefinitionElements : public skin_test::SkinPackagesInWindow<kWidth, kHeight> {
 protected:
  // Pixels of the rectangle within 8 of `colour` in every channel.
  static int Count(const plat::gdi::RgbImage& image, RECT r, COLORREF colour) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const COLORREF c = PixelAt(image, x, y);
        n += std::abs(plat::gdi::GetRValue(c) - plat::gdi::GetRValue(colour)) <= 8 &&
             std::abs(plat::gdi::GetGValue(c) - plat::gdi::GetGValue(colour)) <= 8 &&
             std::abs(plat::gdi::GetBValue(c) - plat::gdi::GetBValue(colour)) <= 8;
      }
    return n;
  }

  TestDir dir_;
};

TEST_F(SkinDefinitionElements, LabelsShowTheirTextsInTheDefinitionsFonts) {
  WriteDemoSkin(dir_, DemoDefinition());
  ASSERT_TRUE(skin_.LoadFile(dir_.u("demo.skn")));
  EXPECT_EQ(LastSkinScriptMessages(), u"");
  const struct {
    const char16_t* name;
    RECT rect;
    COLORREF colour;
  } labels[] = {
      {u"TAG_7_26", {8, 200, 232, 216}, RGB(255, 255, 255)},
      {u"TRACKVIEW", {8, 220, 108, 236}, RGB(255, 255, 0)},
      {u"TAG_7_26_9_3", {8, 240, 232, 256}, RGB(0, 255, 255)},
  };
  for (const auto& l : labels) {
    SCOPED_TRACE(skin_test::U8(l.name));
    SkinElement* label = skin_.FindElement(kSkinKindLabel, l.name);
    ASSERT_NE(label, nullptr);
    RECT rect{};
    label->GetRect(&rect);
    EXPECT_EQ(rect, l.rect);
    EXPECT_EQ(Count(skincore_test::PaintSkin(skin_, window_.window, kWidth, kHeight), l.rect, l.colour), 0);
    label->HandleMessage(window_.window, WMU_ELEMENT_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Hello 1:23"));
    EXPECT_GT(Count(skincore_test::PaintSkin(skin_, window_.window, kWidth, kHeight), l.rect, l.colour), 10);
  }
  // The status area: one label, then a slide show of five.
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < skin_.GetElementCount(); ++i) {
    SkinElement* e = skin_.GetElement(i);
    if (e->GetGroup() == 1024 && e->IsKind(kSkinKindLabel)) names.push_back(e->Name());
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"TAG_5_8", u"TAG_6", u"TAG_11", u"TAG_301", u"STATUS"}));
}

TEST_F(SkinDefinitionElements, SeekTrackBarIsAHorizontalSliderWithTheThumbThroughItsMask) {
  WriteDemoSkin(dir_, DemoDefinition() + TrackbarsSection());
  ASSERT_TRUE(skin_.LoadFile(dir_.u("demo.skn")));
  EXPECT_EQ(LastSkinScriptMessages(), u"");
  SkinElement* track = skin_.FindElement(kSkinKindSlider, u"TRACK");
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->HandleMessage(window_.window, WMU_ELEMENT_GETORIENTATION, 0, 0), 1);
  RECT rect{};
  track->GetRect(&rect);
  EXPECT_EQ(rect, (RECT{8, 300, 232, 312}));
  // The track runs from 14 to 226: 50 of 100 is 50 x 2.12 (a float, just below 106) = 105 pixels along it.
  track->HandleMessage(window_.window, WMU_ELEMENT_SETVALUE, 50, 100);
  EXPECT_EQ(track->HandleMessage(window_.window, WMU_ELEMENT_GETVALUE, 0, 0), 105 | (212 << 16));
  const plat::gdi::RgbImage image = skincore_test::PaintSkin(skin_, window_.window, kWidth, kHeight);
  ExpectNear(PixelAt(image, 117, 303), kThumb, "the thumb");
  ExpectNear(PixelAt(image, 113, 303), Background(113, 303), "the thumb's magenta left edge");
  ExpectNear(PixelAt(image, 124, 303), Background(124, 303), "the thumb's magenta right edge");
  ExpectNear(PixelAt(image, 40, 305), Background(40, 305), "the track");
}

}  // namespace

}  // namespace skin_skin_definition_elements_test
