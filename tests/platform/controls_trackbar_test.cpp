// Track bars and up-down controls driven by the stylus and keys: what the parent hears and the positions.
#include "platform/controls/trackbar.h"

#include "controls_test_support.h"
#include "platform/controls/notify.h"
#include "platform/controls/scroll_bar.h"
#include "platform/controls/static.h"
#include "platform/controls/updown.h"

namespace platform_controls_trackbar_test {

using namespace controls_test;
namespace controls = plat::controls;

namespace {

// Drives track bars and up-down controls as a user would and compares the scroll messages the
// parent recorded in Notes() with a written list. H and V build the expected entries for
// horizontal and vertical controls, and Moves drops the WM_NOTIFY entries that painting adds. A
// test sets its control up by messages, clears Notes(), then injects stylus paths and keys, so the
// list holds only what the input caused. The final position is asked for separately, because page
// and line codes carry none.
constexpr int kId = 1045;

// The position stays 0 for codes that carry none; the parent's procedure stores the high word as a
// signed 16-bit number, so negative positions compare directly.
Note H(uint16_t code, int position = 0) { return {WM_HSCROLL, code, position}; }
Note V(uint16_t code, int position = 0) { return {WM_VSCROLL, code, position}; }

class Trackbars : public ControlsTest {
 protected:
  // Notes without the custom-draw questions of repaints.
  std::vector<Note> Moves() {
    std::vector<Note> moves;
    for (const Note& n : Notes()) {
      if (n.message != WM_NOTIFY) moves.push_back(n);
    }
    return moves;
  }
};

std::vector<UINT> subclassSaw;
// Must be set before FocusFrameProc is installed, since each message to the subclassed bar is
// passed on through it.
WNDPROC trackbarProc = nullptr;
LRESULT FocusFrameProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETFOCUS || m == WM_KILLFOCUS) subclassSaw.push_back(m);
  return CallWindowProc(trackbarProc, w, m, wp, lp);
}

}  // namespace

TEST_F(Trackbars, ThumbPageAndKeysTellTheParent) {
  // 200 wide: the thumb's centre travels from 7 to 193 over 0..20.
  HWND bar = Make(controls::TRACKBAR_CLASS, u"", WS_TABSTOP | controls::TBS_AUTOTICKS, {10, 10, 210, 40}, kId);
  SendMessage(bar, controls::TBM_SETRANGE, 1, MAKELPARAM(0, 20));
  SendMessage(bar, controls::TBM_SETTICFREQ, 1, 0);
  EXPECT_EQ(SendMessage(bar, controls::TBM_GETPAGESIZE, 0, 0), 4);  // a fifth of the range
  RECT thumb;
  SendMessage(bar, controls::TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  // The middle of the thumb's own rectangle, so that the pen lands on the thumb whatever its
  // height.
  const int y = (thumb.top + thumb.bottom) / 2;
  Notes().clear();

  // The pen goes down on the thumb at position 0, which sends nothing yet. At x = 100 the position
  // is (100 - 7) / 186 * 20 = 10; x = 300 lies past the end and is held at 20. Lifting sends the
  // final position and then the end of the track.
  Stylus(bar, {{7, y}, {100, y}, {300, y}});
  EXPECT_EQ(SendMessage(bar, controls::TBM_GETPOS, 0, 0), 20);
  Stylus(bar, {{50, y}});  // the channel left of the thumb: a page towards the minimum
  // The page before this took 20 to 16, the line takes it to 15, Home to 0 and End back to 20.
  Key(VK_LEFT);
  Key(VK_HOME);
  Key(VK_END);
  EXPECT_EQ(Moves(), (std::vector<Note>{H(controls::TB_THUMBTRACK, 10), H(controls::TB_THUMBTRACK, 20),
                                        H(controls::TB_THUMBPOSITION, 20), H(controls::TB_ENDTRACK),
                                        H(controls::TB_PAGEUP), H(controls::TB_ENDTRACK), H(controls::TB_LINEUP),
                                        H(controls::TB_ENDTRACK), H(controls::TB_TOP), H(controls::TB_ENDTRACK),
                                        H(controls::TB_BOTTOM), H(controls::TB_ENDTRACK)}));
  EXPECT_EQ(SendMessage(bar, controls::TBM_GETPOS, 0, 0), 20);
  EXPECT_EQ(SendMessage(bar, WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS);
}

TEST_F(Trackbars, VerticalWithANegativeMinimumSendsSignedPositions) {
  HWND bar = Make(controls::TRACKBAR_CLASS, u"", controls::TBS_VERT, {10, 10, 40, 210}, kId);
  // The range travels as two 16-bit halves: -180 goes in as 65356 and has to come back
  // sign-extended.
  SendMessage(bar, controls::TBM_SETRANGE, 1, MAKELPARAM(static_cast<uint16_t>(-180), 180));
  EXPECT_EQ(SendMessage(bar, controls::TBM_GETRANGEMIN, 0, 0), -180);
  // Both setters answer the old value: a page of 360 / 5 = 72 and a line of 1.
  EXPECT_EQ(SendMessage(bar, controls::TBM_SETPAGESIZE, 0, 60), 72);
  EXPECT_EQ(SendMessage(bar, controls::TBM_SETLINESIZE, 0, 20), 1);
  SendMessage(bar, controls::TBM_SETPOS, 1, -150);
  SendMessage(bar, controls::TBM_SETPOS, 1, -999);  // clamped
  EXPECT_EQ(SendMessage(bar, controls::TBM_GETPOS, 0, 0), -180);
  SendMessage(bar, controls::TBM_SETPOS, 1, 0);
  RECT thumb;
  SendMessage(bar, controls::TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  const int x = (thumb.left + thumb.right) / 2, y = (thumb.top + thumb.bottom) / 2;
  Notes().clear();
  // Dragged above the top of the bar, so the position is held at the minimum, -180, and must reach
  // the parent with its sign.
  Stylus(bar, {{x, y}, {x, -40}});
  Stylus(bar, {{x, 190}});  // below the thumb: a page towards the maximum
  Key(VK_DOWN);
  EXPECT_EQ(Moves(), (std::vector<Note>{V(controls::TB_THUMBTRACK, -180), V(controls::TB_THUMBPOSITION, -180),
                                        V(controls::TB_ENDTRACK), V(controls::TB_PAGEDOWN), V(controls::TB_ENDTRACK),
                                        V(controls::TB_LINEDOWN), V(controls::TB_ENDTRACK)}));
  // From -180, one page of 60 and one line of 20 give -100.
  EXPECT_EQ(SendMessage(bar, controls::TBM_GETPOS, 0, 0), -100);
}

TEST_F(Trackbars, CustomDrawAsksForEachPartAndMaySkipIt) {
  std::vector<std::pair<uint32_t, uintptr_t>> stages;
  // Set before Make, because Make already pumps the first paint. Answering the first stage with
  // CDRF_NOTIFYITEMDRAW is what brings the questions for the single parts; only the thumb also
  // asks to hear after it is painted, so only it has a second entry.
  NotifyHandler() = [&](const NMHDR* header) -> LRESULT {
    if (header->code != controls::NM_CUSTOMDRAW) return 0;
    const auto* cd = reinterpret_cast<const controls::NMCUSTOMDRAW*>(header);
    stages.emplace_back(cd->dwDrawStage, cd->dwItemSpec);
    if (cd->dwDrawStage == controls::CDDS_PREPAINT) return controls::CDRF_NOTIFYITEMDRAW;
    if (cd->dwItemSpec == controls::TBCD_THUMB) return controls::CDRF_SKIPDEFAULT | controls::CDRF_NOTIFYPOSTPAINT;
    return controls::CDRF_DODEFAULT;
  };
  Make(controls::TRACKBAR_CLASS, u"", 0, {10, 10, 210, 40}, kId);
  EXPECT_EQ(stages,
            (std::vector<std::pair<uint32_t, uintptr_t>>{{controls::CDDS_PREPAINT, 0},
                                                         {controls::CDDS_ITEMPREPAINT, controls::TBCD_TICS},
                                                         {controls::CDDS_ITEMPREPAINT, controls::TBCD_CHANNEL},
                                                         {controls::CDDS_ITEMPREPAINT, controls::TBCD_THUMB},
                                                         {controls::CDDS_ITEMPOSTPAINT, controls::TBCD_THUMB}}));
  // The skipped thumb left the background where it would be.
  EXPECT_EQ(At(10 + 7, 10 + 2), plat::gdi::GetSysColor(plat::gdi::COLOR_STATIC));
}

TEST_F(Trackbars, AFocusFrameSubclassSeesTheFocusComeAndGo) {
  WNDCLASS info;
  ASSERT_TRUE(GetClassInfo(nullptr, controls::TRACKBAR_CLASS, &info));
  trackbarProc = info.lpfnWndProc;
  HWND bar = Make(controls::TRACKBAR_CLASS, u"", 0, {10, 10, 210, 40}, kId);
  HWND other = Make(controls::TRACKBAR_CLASS, u"", 0, {10, 50, 210, 80}, kId + 1);
  SetWindowLongPtr(bar, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&FocusFrameProc));
  subclassSaw.clear();
  // The first tap gives the bar the focus and the tap on the other bar takes it away, one message
  // each.
  Stylus(bar, {{100, 5}});
  Stylus(other, {{100, 5}});
  EXPECT_EQ(subclassSaw, (std::vector<UINT>{WM_SETFOCUS, WM_KILLFOCUS}));
}

TEST_F(Trackbars, UpDownStepsItsBuddysNumber) {
  // The buddy shows the number; the arrows take their width from its right end.
  HWND buddy = Make(controls::WC_STATIC, u"", 0, {10, 10, 110, 30}, 2);
  HWND arrows = Make(
      controls::UPDOWN_CLASS, u"",
      WS_BORDER | controls::UDS_SETBUDDYINT | controls::UDS_ALIGNRIGHT | controls::UDS_HORZ | controls::UDS_NOTHOUSANDS,
      {0, 0, 0, 0}, 3);
  EXPECT_EQ(SendMessage(arrows, controls::UDM_GETRANGE, 0, 0), MAKELPARAM(0, 100));  // 100 down to 0 at first
  SendMessage(arrows, controls::UDM_SETRANGE32, 0, 32767);
  SendMessage(arrows, controls::UDM_SETPOS32, 0, 1234);
  // The answer is the former buddy, none here. Attaching it writes the position into its text and
  // moves both windows: the buddy shrinks from 100 to 74 pixels and the arrows take the 26 at its
  // right.
  EXPECT_EQ(SendMessage(arrows, controls::UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy), 0), 0);
  EXPECT_EQ(GetWindowTextString(buddy), u"1234");
  RECT b, a;
  GetWindowRect(buddy, &b);
  GetWindowRect(arrows, &a);
  EXPECT_EQ(b, (RECT{10, 10, 84, 30}));
  EXPECT_EQ(a, (RECT{84, 10, 110, 30}));
  Notes().clear();

  Stylus(arrows, {{20, 10}});  // right half: up
  SetWindowText(buddy, u"20000");
  Stylus(arrows, {{5, 10}});  // left half: down from what was typed
  EXPECT_EQ(GetWindowTextString(buddy), u"19999");
  // Compared with all of Notes(), so a WM_NOTIFY from the arrows would fail as well. The 19999
  // shows that a step starts from the buddy's text, not from the 1235 of the step before.
  EXPECT_EQ(Notes(), (std::vector<Note>{H(controls::SB_THUMBPOSITION, 1235), H(controls::SB_ENDSCROLL),
                                        H(controls::SB_THUMBPOSITION, 19999), H(controls::SB_ENDSCROLL)}));

  // Ends: stop, or wrap with UDS_WRAP; thousands are grouped unless UDS_NOTHOUSANDS.
  struct Case {
    uint32_t style;
    int min, max, start;
    bool up;
    int expected;
    const char16_t* text;
  };
  // Without UDS_WRAP a step down at -5 stays there, yet the parent is still told the position;
  // with it, 2 steps up to 0 and 0 steps down to 2.
  const Case cases[] = {
      {0, -5, 5, -5, false, -5, u"-5"},
      {controls::UDS_WRAP, 0, 2, 2, true, 0, u"0"},
      {controls::UDS_WRAP, 0, 2, 0, false, 2, u"2"},
      {0, 0, 5000, 1233, true, 1234, u"1,234"},
  };
  for (const Case& c : cases) {
    HWND spin = Make(controls::UPDOWN_CLASS, u"", controls::UDS_SETBUDDYINT | c.style, {150, 10, 170, 50}, 4);
    HWND text = Make(controls::WC_STATIC, u"", 0, {150, 60, 230, 80}, 5);
    SendMessage(spin, controls::UDM_SETRANGE32, static_cast<WPARAM>(c.min), c.max);
    SendMessage(spin, controls::UDM_SETBUDDY, reinterpret_cast<WPARAM>(text), 0);
    SendMessage(spin, controls::UDM_SETPOS32, 0, c.start);
    Notes().clear();
    // The control is 40 high and without UDS_HORZ, so y = 5 is in the upper arrow and y = 35 in
    // the lower one.
    Stylus(spin, {{10, c.up ? 5 : 35}});
    EXPECT_EQ(SendMessage(spin, controls::UDM_GETPOS32, 0, 0), c.expected);
    EXPECT_EQ(GetWindowTextString(text), c.text);
    // Only the first note is compared; the end of the scroll follows it.
    EXPECT_EQ(Notes().front(), V(controls::SB_THUMBPOSITION, c.expected));
    DestroyWindow(spin);
    DestroyWindow(text);
  }
}

}  // namespace platform_controls_trackbar_test
