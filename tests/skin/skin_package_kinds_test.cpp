// One package whose script uses every element kind: loaded through the real reader, painted in a real
// window against a golden image, and driven by injected stylus taps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi_test_support.h"
#include "skin/dib.h"
#include "skin/skin_button.h"
#include "skin/skin_panel.h"
#include "skin/skin_script.h"
#include "skin_core_support.h"
#include "skin_package_fixture.h"
#include "support/bmp_writer.h"
#include "test_paths.h"

namespace skin_skin_package_kinds_test {

using namespace orv;
using namespace skincore_test;
using plat::gdi::COLORREF;
using plat::gdi::RGB;

namespace {

// Both gradients of Background stay within a byte at this size: at most 95 * 2 = 190 and 59 * 4 =
// 236. The golden image is compared at this size too, so the three belong together.
constexpr int kWidth = 96, kHeight = 60;
// The columns of keys.bmp, 16 pixels each.
constexpr COLORREF kKeys[] = {RGB(200, 40, 40), RGB(40, 200, 40), RGB(40, 40, 200), RGB(230, 200, 0),
                              RGB(250, 250, 250)};
constexpr COLORREF kOff = RGB(250, 130, 0), kOn = RGB(0, 220, 240);

COLORREF Background(int x, int y) { return RGB(x * 2, y * 4, 128); }
COLORREF PanelBackground(int x, int y) { return ((x / 4 + y / 4) % 2) ? RGB(30, 30, 90) : RGB(60, 60, 150); }
bool InCircle(int x, int y) { return (x % 16 - 8) * (x % 16 - 8) + (y - 8) * (y - 8) < 36; }

// The colour function is called with the pixel's x and y. The encoded bytes go into the string by
// iterator range, so zero bytes in the image do not cut the member short.
template <class F>
skin_test::Member Bmp(const std::string& name, int width, int height, F colour) {
  const std::vector<uint8_t> bytes = bmp_test::EncodeBmp24(width, height, colour);
  return {name, std::string(bytes.begin(), bytes.end())};
}

// The member names must match those in the scripts. GROUP 1 applies to KEY1 and KEY2 until GROUP
// -1 ends it. panel.txt declares no bitmap 1, yet INNER draws from it, so the nested skin has to
// reach the bitmap that script.txt loaded. The black diagonal in keys.bmp makes a shifted or
// mirrored copy visible in the golden image.
std::vector<skin_test::Member> KindsPackage() {
  return {
      {"script.txt",
       "' every element kind\r\n"
       "BITMAP 100,back.bmp\r\n"
       "BACKGROUND 100\r\n"
       "BITMAP 1,keys.bmp\r\n"
       "BITMAP 2,round.bmp\r\n"
       "MASK 2,roundmask.bmp\r\n"
       "BUTTON PLAY,1,1,RECT[4;4;20;20],4,4,16,16,0,0,16,0\r\n"
       "ONOFF SHUFFLE,2,2,2,2,RECT[24;4;40;20],24,4,16,16,0,0,16,0,16,0,0,0\r\n"
       "COUNTBUTTON REPEAT,3,1,1,1,1,1,1,RECT[44;4;60;20],44,4,16,16,0,0,16,0,32,0,16,0,48,0,16,0\r\n"
       "GROUP 1\r\n"
       "BUTTON KEY1,1,1,RECT[4;28;20;44],4,28,16,16,32,0,16,0\r\n"
       "BUTTON KEY2,1,1,RECT[24;28;40;44],24,28,16,16,48,0,16,0\r\n"
       "GROUP -1\r\n"
       "PANEL EQPANEL,panel.txt,44,28,48,24,1,0,0\r\n"},
      {"panel.txt",
       "BITMAP 110,panel.bmp\r\n"
       "BACKGROUND 110\r\n"
       "BUTTON INNER,1,1,RECT[4;4;16;16],4,4,12,12,64,0,16,0\r\n"},
      Bmp("back.bmp", kWidth, kHeight, Background),
      Bmp("keys.bmp", 80, 16, [](int x, int y) { return x % 16 == y ? RGB(0, 0, 0) : kKeys[x / 16]; }),
      Bmp("round.bmp", 32, 16, [](int x, int) { return x < 16 ? kOff : kOn; }),
      Bmp("roundmask.bmp", 32, 16, [](int x, int y) { return InCircle(x, y) ? RGB(0, 0, 0) : RGB(255, 255, 255); }),
      Bmp("panel.bmp", 48, 24, PanelBackground),
  };
}

using SkinPackageKinds = skin_test::SkinPackagesInWindow<kWidth, kHeight>;

}  // namespace

TEST_F(SkinPackageKinds, EveryKindLoadsPaintsAndAnswersTaps) {
  ASSERT_TRUE(skin_.LoadFile(Package("kinds.osz", KindsPackage())));
  // LoadFile can succeed while the script still leaves messages, so a clean load is checked
  // separately.
  EXPECT_EQ(LastSkinScriptMessages(), u"");
  window_.skin = &skin_;
  Pump();

  auto* panel = static_cast<SkinPanel*>(skin_.FindElement(kSkinKindPanel, u"EQPANEL"));
  ASSERT_NE(panel, nullptr);
  // INNER lives in the panel's own skin, with coordinates counted from the panel's corner: its 4,4
  // lies at 48,32 in the window.
  Skin* nested = panel->GetNestedSkin();
  struct Placed {
    Skin* skin;
    int32_t kind;
    std::u16string name;
    RECT rect;
    int32_t group;
  };
  const Placed placed[] = {
      {&skin_, kSkinKindButton, u"PLAY", {4, 4, 20, 20}, -1},
      {&skin_, kSkinKindOnOff, u"SHUFFLE", {24, 4, 40, 20}, -1},
      {&skin_, kSkinKindCountButton, u"REPEAT", {44, 4, 60, 20}, -1},
      {&skin_, kSkinKindButton, u"KEY1", {4, 28, 20, 44}, 1},
      {&skin_, kSkinKindButton, u"KEY2", {24, 28, 40, 44}, 1},
      {&skin_, kSkinKindPanel, u"EQPANEL", {44, 28, 92, 52}, -1},
      {nested, kSkinKindButton, u"INNER", {4, 4, 16, 16}, -1},
  };
  // The right and bottom edges are exclusive: the panel's 44,28 with size 48 x 24 gives
  // 44,28,92,52. Elements outside the GROUP 1 block report group -1.
  for (const Placed& p : placed) {
    SCOPED_TRACE(skin_test::U8(p.name));
    SkinElement* element = p.skin->FindElement(p.kind, p.name);
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->IsKind(p.kind));
    RECT rect{};
    element->GetRect(&rect);
    EXPECT_EQ(rect, p.rect);
    EXPECT_EQ(element->GetGroup(), p.group);
  }
  EXPECT_EQ(static_cast<SkinCountButton*>(skin_.FindElement(kSkinKindCountButton, u"REPEAT"))->GetCount(), 3);
  EXPECT_NE(skin_.GetMask(2), nullptr);
  EXPECT_EQ(skin_.GetVisiblePanel(), panel);

  // REPEAT shows its third state; SHUFFLE's round image lies over the background through its mask.
  ASSERT_TRUE(static_cast<SkinCountButton*>(skin_.FindElement(kSkinKindCountButton, u"REPEAT"))->SetState(2));
  // The image is taken before the taps, because the on/off scenario leaves SHUFFLE switched on and
  // the golden image shows it off.
  const plat::gdi::RgbImage image = PaintSkin(skin_, window_.window, kWidth, kHeight);
  ExpectNear(skin_test::PixelAt(image, 10, 8), kKeys[0], "PLAY up");
  // This is pixel (8, 8) of SHUFFLE, the circle's centre. The next point is its pixel (1, 1),
  // where 49 + 49 = 98 is not below 36, so the background must show there.
  ExpectNear(skin_test::PixelAt(image, 32, 12), kOff, "SHUFFLE off");
  ExpectNear(skin_test::PixelAt(image, 25, 5), Background(25, 5), "SHUFFLE's masked corner");
  // The third state's image starts at column 48 of keys.bmp. Window pixel (50, 8) is pixel (6, 4)
  // of the button, so it reads column 54, which is 54 / 16 = 3 in kKeys and off the black
  // diagonal.
  ExpectNear(skin_test::PixelAt(image, 50, 8), kKeys[3], "REPEAT state 2");
  ExpectNear(skin_test::PixelAt(image, 10, 32), kKeys[2], "KEY1 up");
  ExpectNear(skin_test::PixelAt(image, 30, 32), kKeys[3], "KEY2 up");
  ExpectNear(skin_test::PixelAt(image, 46, 30), PanelBackground(2, 2), "the panel's background");
  ExpectNear(skin_test::PixelAt(image, 53, 38), kKeys[4], "INNER up");
  ExpectNear(skin_test::PixelAt(image, 80, 56), Background(80, 56), "the skin's background");
  gdi_test::ExpectMatchesGolden(image, std::string(ORVANTO_FIXTURES) + "/skin/package-kinds.png", 8);

  // Each scenario lists its stylus events and then the exact notifications they must cause, in
  // order. Sliding from KEY1 to KEY2 releases the first key without a click and presses the
  // second, which alone is clicked on release.
  window_.ExpectScenarios({
      {"button",
       {{Op::Down, 10, 10}, {Op::Up, 10, 10}},
       {"pressed 10001 PLAY", "pressed 10000 PLAY", "clicked 0 PLAY"}},
      {"on/off",
       {{Op::Down, 32, 12}, {Op::Up, 32, 12}},
       {"pressed 10001 SHUFFLE", "pressed 10000 SHUFFLE", "toggled 1 SHUFFLE"}},
      {"slide across the group",
       {{Op::Down, 10, 36}, {Op::Move, 30, 36}, {Op::Up, 30, 36}},
       {"pressed 10001 KEY1", "pressed 0 KEY1", "pressed 10001 KEY2", "pressed 10000 KEY2", "clicked 0 KEY2"}},
      {"the panel's button",
       {{Op::Down, 53, 38}, {Op::Up, 53, 38}},
       {"pressed 10001 INNER", "pressed 10000 INNER", "clicked 0 INNER"}},
  });
  EXPECT_EQ(static_cast<SkinOnOff*>(skin_.FindElement(kSkinKindOnOff, u"SHUFFLE"))->GetState(), 1);
}

// One script, 98 fillers numbered 2 to 99 and the bitmap make exactly 100 members. The bitmap
// comes last, so a reader that stopped early would load no background.
TEST_F(SkinPackageKinds, APackageOfAHundredFilesLoadsItsLastOne) {
  std::vector<skin_test::Member> members = {{"script.txt", "BITMAP 100,back.bmp\r\nBACKGROUND 100\r\n"}};
  for (int i = 2; i < 100; ++i) members.push_back({"extra" + std::to_string(i) + ".txt", "x"});
  members.push_back(Bmp("back.bmp", kWidth, kHeight, Background));
  ASSERT_TRUE(skin_.LoadFile(Package("large.osz", members)));
  EXPECT_EQ(LastSkinScriptMessages(), u"");
  ASSERT_NE(skin_.GetBitmap(100), nullptr);
  // The pixels are read straight from the loaded bitmap, without a paint, so this test never
  // attaches the skin to the window.
  const plat::gdi::RgbImage image = skin_test::Pixels(skin_.GetBitmap(100));
  ExpectNear(skin_test::PixelAt(image, 80, 56), Background(80, 56), "the hundredth file");
}

}  // namespace skin_skin_package_kinds_test
