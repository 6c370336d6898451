// What every control shares: registration, notifications to the parent, and the look per device size.
#include <gtest/gtest.h>

#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/controls/notify.h"
#include "platform/controls/scroll_bar.h"
#include "platform/device/device.h"
#include "platform/ui/ui.h"

namespace platform_controls_base_test {

using namespace plat::ui;
namespace controls = plat::controls;

namespace {

// One message the parent heard. ParentProc appends it to seen while SendCommandNotify or
// SendNotify is running, and the test compares the entries afterwards. The header is filled only
// for WM_NOTIFY; for WM_COMMAND it stays zeroed, as lParam then holds the child's handle and not a
// structure.
struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  NMHDR header;
};
std::vector<Seen> seen;

LRESULT ParentProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COMMAND) {
    seen.push_back({m, wp, lp, {}});
    return 0;
  }
  if (m == WM_NOTIFY) {
    // Copied at once because lp points at the sender's own NMHDR, which the test passes to
    // SendNotify again later.
    seen.push_back({m, wp, lp, *reinterpret_cast<NMHDR*>(lp)});
    // A recognisable answer: the test expects SendNotify to hand it back.
    return 7;
  }
  return DefWindowProc(w, m, wp, lp);
}

TEST(ControlsBase, NotificationsReachTheParentWithTheControlsId) {
  WNDCLASS wc;
  wc.lpfnWndProc = ParentProc;
  wc.lpszClassName = u"ControlsBaseParent";
  ASSERT_NE(RegisterClass(&wc), 0);
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = u"ControlsBaseChild";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND parent =
      CreateWindowEx(0, u"ControlsBaseParent", u"", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowEx(0, u"ControlsBaseChild", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent,
                              reinterpret_cast<void*>(uintptr_t{0x1234}), nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  // Drops anything recorded during creation, so that seen[0] and seen[1] are the two notifications
  // sent below.
  seen.clear();

  controls::SendCommandNotify(child, 5);
  NMHDR header;
  EXPECT_EQ(controls::SendNotify(child, controls::NM_CLICK, &header), 7);

  ASSERT_EQ(seen.size(), 2u);
  // The code sits in the high word and the id in the low word: 5 and 0x1234 make 0x51234.
  EXPECT_EQ(seen[0].wParam, (WPARAM{5} << 16) | 0x1234);
  EXPECT_EQ(seen[0].lParam, reinterpret_cast<LPARAM>(child));
  EXPECT_EQ(seen[1].wParam, 0x1234u);
  EXPECT_EQ(seen[1].header.hwndFrom, child);
  EXPECT_EQ(seen[1].header.idFrom, 0x1234u);
  EXPECT_EQ(seen[1].header.code, controls::NM_CLICK);

  // A window without a parent has nobody to tell.
  EXPECT_EQ(controls::SendNotify(parent, controls::NM_CLICK, &header), 0);
  DestroyWindow(parent);
  EXPECT_TRUE(controls::InitCommonControls());
}

TEST(ControlsBase, LookScalesWithTheDevicesDpi) {
  plat::device::Profile small;
  plat::device::Profile large;
  large.width = 480;
  large.height = 640;
  large.dpi = 192;
  // Declared outside the block so that the height read under the small profile can still be
  // compared under the large one.
  int smallFont = 0;
  {
    plat::device::ScopedProfile profile(small);
    smallFont = controls::CurrentLook().fontHeight;
    EXPECT_EQ(controls::CurrentLook().scale, 1);
  }
  plat::device::ScopedProfile profile(large);
  EXPECT_EQ(controls::CurrentLook().scale, 2);
  EXPECT_EQ(controls::CurrentLook().fontHeight, 2 * smallFont);
  plat::gdi::LOGFONT lf;
  ASSERT_GT(plat::gdi::GetObject(controls::LookFont(), sizeof lf, &lf), 0);
  // A negative lfHeight gives GDI a character height rather than a cell height. A smallFont of 12
  // would make this -24.
  EXPECT_EQ(lf.lfHeight, -2 * smallFont);
}

TEST(ControlsBase, ScrollStateKeepsThePositionInsideRangeMinusPage) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = u"ControlsBaseScroll";
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND w = CreateWindowEx(0, u"ControlsBaseScroll", u"", WS_VSCROLL, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  controls::SCROLLINFO info;
  EXPECT_FALSE(controls::GetScrollInfo(w, controls::SB_VERT, &info));  // nothing set yet

  // With a page set, the highest position is max - page + 1: 99 - 10 + 1 = 90, so 95 is cut to 90.
  // In the last row the page of 40 is cut to the 10 positions of 0..9, which leaves 9 - 10 + 1 =
  // 0.
  struct Case {
    int min, max;
    uint32_t page;
    int pos, expected;
  };
  const Case cases[] = {
      {0, 99, 10, 95, 90},     // the last page ends at max
      {0, 99, 0, 150, 99},     // no page: up to max
      {-50, 50, 1, -80, -50},  // negative minimum
      {0, 9, 40, 5, 0},        // page larger than the range: page cut to the range, no room to move
  };
  for (const Case& c : cases) {
    info.fMask = controls::SIF_ALL;
    info.nMin = c.min;
    info.nMax = c.max;
    info.nPage = c.page;
    info.nPos = c.pos;
    EXPECT_EQ(controls::SetScrollInfo(w, controls::SB_VERT, &info, false), c.expected) << c.min << ".." << c.max;
    EXPECT_EQ(controls::GetScrollPos(w, controls::SB_VERT), c.expected);
  }
  // Runs on what the last case left: the range 0..9 filled by its page, at position 0.
  EXPECT_EQ(controls::SetScrollPos(w, controls::SB_VERT, 3, false), 0);
  DestroyWindow(w);
  // The scroll state does not outlive its window.
  EXPECT_FALSE(controls::GetScrollInfo(w, controls::SB_VERT, &info));
}

}  // namespace

}  // namespace platform_controls_base_test
