// Painting a skin built from small generated bitmaps: the whole skin against a golden image, and the
// repaint of one element (direct, invalidate-only, composed off-screen, suspended).
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "skin/dib.h"
#include "skin/skin_panel.h"
#include "skin_core_support.h"
#include "test_paths.h"

namespace skin_skin_paint_test {

using namespace orv;
using namespace skincore_test;
using plat::gdi::COLORREF;
using plat::gdi::RGB;

namespace {

// The colours lie far apart in at least one channel, so the loose comparison in Near cannot take
// one for another: kUp and kDown differ by 160 in both red and green.
constexpr COLORREF kUp = RGB(200, 40, 40), kDown = RGB(40, 200, 40), kMasked = RGB(240, 220, 0),
                   kMaskedDown = RGB(0, 220, 240), kInner = RGB(250, 250, 250);

// Red follows the column and green the row, so a pixel tells where it came from. On the 64 x 48
// bitmap the largest values are 63 * 4 = 252 and 47 * 5 = 235, still within a byte. A shift of
// three columns changes red by 12, which Near notices.
COLORREF Background(int x, int y) { return RGB(x * 4, y * 5, 128); }
COLORREF PanelBackground(int x, int y) { return ((x / 4 + y / 4) % 2) ? RGB(30, 30, 90) : RGB(60, 60, 150); }
// Equal as the 16-bit screen keeps colours.
bool Near(COLORREF a, COLORREF b) {
  using plat::gdi::GetBValue, plat::gdi::GetGValue, plat::gdi::GetRValue;
  // A 5-bit channel drops the low three bits, up to 7 of 255, so a difference of up to 8 still
  // counts as equal.
  return std::abs(GetRValue(a) - GetRValue(b)) < 9 && std::abs(GetGValue(a) - GetGValue(b)) < 9 &&
         std::abs(GetBValue(a) - GetBValue(b)) < 9;
}
// The circle has its centre at (8, 8) and a radius just under 6. The button that uses it stands at
// (24, 4), so window point (32, 12) is the centre, while (25, 5) is local (1, 1), where 49 + 49 =
// 98 is outside.
bool InCircle(int x, int y) { return (x - 8) * (x - 8) + (y - 8) * (y - 8) < 36; }

class SkinCorePaint : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.skin = &skin_;
    CacheBitmap(100, 64, 48, Background);
    // Every fifth column is black here, and every fourth row in the down image. The tests read
    // window point (5, 5), which is local (1, 1) of the button at (4, 4) and misses the black in
    // both images.
    CacheBitmap(1, 16, 12, [](int x, int) { return x % 5 ? kUp : RGB(0, 0, 0); });
    CacheBitmap(2, 16, 12, [](int, int y) { return y % 4 ? kDown : RGB(0, 0, 0); });
    CacheBitmap(3, 16, 16, [](int, int) { return kMasked; });
    CacheMask(3, 16, 16, InCircle);
    CacheBitmap(5, 16, 16, [](int, int) { return kMaskedDown; });
    CacheMask(5, 16, 16, InCircle);
    CacheBitmap(110, 48, 30, PanelBackground);
    CacheBitmap(4, 12, 10, [](int, int) { return kInner; });
    skin_.SetBackground(100);
    button_ = AddButton(skin_, u"PLAY", 4, 4, 16, 12, 1, 2);
    masked_ = AddButton(skin_, u"ROUND", 24, 4, 16, 16, 3, 5);
    panel_ = static_cast<SkinPanel*>(Add(skin_, Describe(kSkinKindPanel, u"EQPANEL", {4, 24, 40, 20, 1, 4, 4})));
    Skin* nested = panel_->GetNestedSkin();
    nested->SetBackground(110);
    nested->AddElementToCurrentGroup(
        SkinElementFactory(nested, Describe(kSkinKindButton, u"INNER", {4, 4, 2, 2, 12, 10, 0, 0, 0, 0})));
    // Runs the first paint, so each test starts with the up images on the screen and no update
    // pending. The log is emptied afterwards, leaving just the test's own notifications.
    Pump();
    window_.log.clear();
  }
  void TearDown() override {
    // The off-screen bitmap and the UICache are shared by all tests, so both are reset here. The
    // window lets go of the skin before the elements are deleted.
    SetSkinOffscreenBitmap(nullptr);
    window_.skin = nullptr;
    skin_.DeleteElements();
    UICache::Release();
  }

  // Reads what the window shows now. No messages are pumped, so a repaint that is still pending
  // stays invisible to the test.
  COLORREF Screen(int x, int y) {
    plat::gdi::HDC dc = plat::ui::GetDC(window_.window);
    const COLORREF c = plat::gdi::GetPixel(dc, x, y);
    plat::ui::ReleaseDC(window_.window, dc);
    return c;
  }
  // An empty rectangle means nothing is waiting to be painted. Asking does not validate the area,
  // so a later Pump still paints it.
  RECT UpdateRect() {
    RECT rect{};
    if (!plat::ui::GetUpdateRect(window_.window, &rect, false)) return RECT{};
    return rect;
  }
  static void SetHeld(SkinElement* element, bool held) {
    element->HandleMessage(nullptr, WMU_ELEMENT_SETHELD, held ? 1 : 0, 0);
  }

  SkinWindow window_{64, 48};
  // Takes its window handle from window_, which must therefore stay declared above it.
  Skin skin_{window_.window, nullptr};
  SkinElement* button_ = nullptr;
  SkinElement* masked_ = nullptr;
  SkinPanel* panel_ = nullptr;
};

}  // namespace

TEST_F(SkinCorePaint, TheWholeSkinMatchesItsGoldenImage) {
  SetHeld(button_, true);
  plat::gdi::HDC screen = plat::gdi::GetDC(nullptr);
  plat::gdi::HBITMAP target = CreateCompatibleDib(screen, 64, 48);
  plat::gdi::ReleaseDC(nullptr, screen);
  plat::gdi::HDC dc = plat::gdi::CreateCompatibleDC(nullptr);
  // The old bitmap is selected back before the DC is deleted, so target is free of any DC when its
  // pixels are read and when it is deleted.
  plat::gdi::HGDIOBJ old = plat::gdi::SelectObject(dc, target);
  window_.log.clear();
  skin_.PaintAll(window_.window, dc);
  plat::gdi::SelectObject(dc, old);
  plat::gdi::DeleteDC(dc);
  const auto image = skin_test::Pixels(target);
  plat::gdi::DeleteObject(target);

  EXPECT_EQ(window_.log,
            (std::vector<std::string>{"prepaint 0 EQPANEL", "custom-paint 0 EQPANEL", "postpaint 0 EQPANEL"}));
  // What the golden image must show, in 16-bit colour: the held button's down image, the round
  // button's circle over the background, the panel's background from its offset and its button.
  EXPECT_TRUE(Near(skin_test::PixelAt(image, 5, 5), kDown));
  EXPECT_TRUE(Near(skin_test::PixelAt(image, 32, 12), kMasked));
  EXPECT_TRUE(Near(skin_test::PixelAt(image, 25, 5), Background(25, 5)));
  EXPECT_TRUE(Near(skin_test::PixelAt(image, 5, 25), PanelBackground(5, 5)));
  EXPECT_TRUE(Near(skin_test::PixelAt(image, 7, 27), kInner));
  EXPECT_TRUE(Near(skin_test::PixelAt(image, 50, 40), Background(50, 40)));

  gdi_test::ExpectMatchesGolden(image, std::string(ORVANTO_FIXTURES) + "/skin/skincore_paint.png", 8);
}

// A skin placed off the window's corner (fitted to a screen of the other shape) covers the whole window:
// its background and elements moved by the origin, black where the background does not reach.
TEST_F(SkinCorePaint, ASkinPlacedOffTheCornerPaintsBlackAroundIt) {
  skin_.SetScrollOrigin(10, 6);
  plat::gdi::HDC screen = plat::gdi::GetDC(nullptr);
  plat::gdi::HBITMAP target = CreateCompatibleDib(screen, 64, 48);
  plat::gdi::ReleaseDC(nullptr, screen);
  plat::gdi::HDC dc = plat::gdi::CreateCompatibleDC(nullptr);
  plat::gdi::HGDIOBJ old = plat::gdi::SelectObject(dc, target);
  // White beforehand, so the black found below must have been painted by PaintAll and cannot be
  // left over from a fresh bitmap.
  plat::gdi::PatBlt(dc, 0, 0, 64, 48, plat::gdi::WHITENESS);
  skin_.SetViewportOrigin(dc);
  skin_.PaintAll(window_.window, dc);
  plat::gdi::SelectObject(dc, old);
  plat::gdi::DeleteDC(dc);
  const auto image = skin_test::Pixels(target);
  plat::gdi::DeleteObject(target);
  // With the origin at (10, 6) the background starts there: (63, 2) lies above it, and (3, 47) and
  // (9, 30) lie to its left.
  for (const auto& [x, y] : {std::pair{0, 0}, {63, 2}, {3, 47}, {9, 30}})
    EXPECT_TRUE(Near(skin_test::PixelAt(image, x, y), RGB(0, 0, 0))) << x << "," << y;
  EXPECT_TRUE(Near(skin_test::PixelAt(image, 10 + 2, 6 + 2), Background(2, 2)));
  EXPECT_TRUE(Near(skin_test::PixelAt(image, 10 + 50, 6 + 40), Background(50, 40)));
  EXPECT_TRUE(Near(skin_test::PixelAt(image, 10 + 5, 6 + 5), kUp));
}

TEST_F(SkinCorePaint, AnElementRepaintsAtOnceOnlyItsOwnArea) {
  EXPECT_TRUE(Near(Screen(5, 5), kUp));
  SetHeld(button_, true);
  EXPECT_TRUE(Near(Screen(5, 5), kDown));
  // No Pump has run, so the new image was drawn directly and nothing was queued.
  EXPECT_EQ(UpdateRect(), RECT{});
}

TEST_F(SkinCorePaint, PragmaEightOnlyInvalidates) {
  skin_.SetPragmaValue(8, 1);
  SetHeld(button_, true);
  EXPECT_TRUE(Near(Screen(5, 5), kUp));
  // The button's own rectangle: 4 + 16 = 20 and 4 + 12 = 16.
  EXPECT_EQ(UpdateRect(), (RECT{4, 4, 20, 16}));
  Pump();
  EXPECT_TRUE(Near(Screen(5, 5), kDown));
}

TEST_F(SkinCorePaint, SuspendedPaintingChangesStateButDrawsNothing) {
  skin_.SetPaintingSuspended(true);
  SetHeld(button_, true);
  EXPECT_TRUE(button_->IsHeld());
  EXPECT_TRUE(Near(Screen(5, 5), kUp));
  EXPECT_EQ(UpdateRect(), RECT{});
  skin_.SetPaintingSuspended(false);
  // Resuming does not catch up on what was missed, because the suspended change left no update
  // area behind. The element has to be invalidated again, which draws at once.
  button_->Invalidate();
  EXPECT_TRUE(Near(Screen(5, 5), kDown));
}

TEST_F(SkinCorePaint, AMaskedElementIsComposedFromTheBackgroundUpOffScreen) {
  plat::gdi::HDC screen = plat::gdi::GetDC(nullptr);
  plat::gdi::HBITMAP offscreen = CreateCompatibleDib(screen, 64, 48);
  plat::gdi::ReleaseDC(nullptr, screen);
  SetSkinOffscreenBitmap(offscreen);
  SetHeld(masked_, true);
  EXPECT_TRUE(Near(Screen(32, 12), kMaskedDown));
  EXPECT_TRUE(Near(Screen(25, 5), Background(25, 5)));
  const auto composed = skin_test::Pixels(offscreen);
  EXPECT_TRUE(Near(skin_test::PixelAt(composed, 32, 12), kMaskedDown));
  EXPECT_EQ(skin_test::PixelAt(composed, 25, 5), Screen(25, 5));
  EXPECT_EQ(skin_test::PixelAt(composed, 60, 40), RGB(0, 0, 0));  // only the element's rectangle
  // The skin must forget the bitmap before it is deleted, since the setting outlives this test's
  // local handle.
  SetSkinOffscreenBitmap(nullptr);
  plat::gdi::DeleteObject(offscreen);
}

TEST_F(SkinCorePaint, HidingAPanelOnlyInvalidatesItsArea) {
  EXPECT_EQ(skin_.GetVisiblePanel(), panel_);
  const COLORREF before = Screen(5, 25);
  panel_->SetVisible(false);
  EXPECT_EQ(skin_.GetVisiblePanel(), nullptr);
  EXPECT_EQ(Screen(5, 25), before);
  // The panel's position and size as edges: 4 + 40 = 44 and 24 + 20 = 44. Until the Pump the old
  // pixels stay.
  EXPECT_EQ(UpdateRect(), (RECT{4, 24, 44, 44}));
  Pump();
  EXPECT_NE(Screen(5, 25), before);
  // Its nested elements no longer draw while it is hidden.
  SetHeld(panel_->GetNestedSkin()->GetElement(0), true);
  EXPECT_FALSE(Near(Screen(7, 27), kInner));
}

TEST_F(SkinCorePaint, TheNotifyMessageRepaintsOnlyElementsOfTheSkin) {
  button_->HandleMessage(nullptr, WMU_ELEMENT_SETHELD, 1, 0);
  // Releasing the button while painting is suspended leaves state and screen apart: the element is
  // up, but its down image still shows. The repaint seen after the message can then come from the
  // message alone.
  skin_.SetPaintingSuspended(true);
  button_->HandleMessage(nullptr, WMU_ELEMENT_SETHELD, 0, 0);
  skin_.SetPaintingSuspended(false);
  EXPECT_TRUE(Near(Screen(5, 5), kDown));
  plat::ui::SendMessage(window_.window, WMU_SKIN_NOTIFY, 0, reinterpret_cast<LPARAM>(button_));
  EXPECT_TRUE(Near(Screen(5, 5), kUp));
  // The address of a plain int must be answered with 0. The receiver has to find the pointer among
  // the skin's elements before it uses it as one.
  int stranger = 0;
  EXPECT_EQ(plat::ui::SendMessage(window_.window, WMU_SKIN_NOTIFY, 0, reinterpret_cast<LPARAM>(&stranger)), 0);
}

}  // namespace skin_skin_paint_test
