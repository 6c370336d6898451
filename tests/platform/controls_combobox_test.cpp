// The combo box: its messages, the drop-down list by stylus and keys, the edit of a drop-down combo, and
// subclasses that paint over it or answer a list box for it.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/controls/combobox.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/listbox.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input.h"
#include "platform/ui/paint.h"
#include "platform/ui/ui.h"
#include "support/controls_harness.h"

namespace platform_controls_combobox_test {

using namespace plat::ui;
using namespace plat::controls;
namespace gdi = plat::gdi;
using text_controls_test::Command;
using text_controls_test::commands;
using text_controls_test::ControlsTest;

namespace {

class ControlsComboBox : public ControlsTest {
 protected:
  HWND MakeCombo(uint32_t style, RECT r = {10, 10, 150, 30}, int id = 1004) {
    return Make(WC_COMBOBOX, style | WS_CHILD | WS_VISIBLE | WS_TABSTOP, u"", r, id);
  }
  static void Fill(HWND combo, std::initializer_list<const char16_t*> texts) {
    for (const char16_t* t : texts) SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
  }
  // The popup list a combo box drops, found where it shows: just below (or above) the combo box.
  static HWND DroppedList(HWND combo) {
    RECT r;
    GetWindowRect(combo, &r);
    for (POINT p : {POINT{r.left + 4, r.bottom + 4}, POINT{r.left + 4, r.top - 4}}) {
      HWND w = WindowFromPoint(p);
      char16_t name[32] = {};
      GetClassName(w, name, 32);
      if (std::u16string(name) == WC_LISTBOX) return w;
    }
    return nullptr;
  }
  static POINT ItemOnScreen(HWND list, int index) {
    RECT r;
    SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(list, &p);
    return p;
  }
  static void TapScreen(POINT p) {
    InjectStylus(StylusAction::Down, p);
    InjectStylus(StylusAction::Up, p);
    text_controls_test::Pump();
  }
};

TEST_F(ControlsComboBox, ItemsSelectionAndText) {
  HWND combo = MakeCombo(CBS_DROPDOWNLIST);
  Fill(combo, {u"Continue Playback", u"Pause Playback"});
  EXPECT_EQ(SendMessage(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"Off")), 0);
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(Text(combo), u"");
  EXPECT_EQ(SendMessage(combo, CB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(Text(combo), u"Pause Playback");
  EXPECT_EQ(SendMessage(combo, CB_GETLBTEXTLEN, 1, 0), 17);
  char16_t buffer[32];
  EXPECT_EQ(SendMessage(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buffer)), 17);
  EXPECT_EQ(std::u16string(buffer), u"Continue Playback");
  EXPECT_EQ(SendMessage(combo, CB_SETITEMDATA, 1, -7), CB_OKAY);
  EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 1, 0), -7);
  EXPECT_EQ(
      SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"pause playback")), 2);
  EXPECT_EQ(SendMessage(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Pause")),
            CB_ERR);
  // Replacing the selected entry (as a two-entry choice does) and selecting it again.
  SendMessage(combo, CB_DELETESTRING, 2, 0);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), CB_ERR);
  EXPECT_EQ(Text(combo), u"");
  SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Turn off after 5 minutes"));
  SendMessage(combo, CB_SETCURSEL, 2, 0);
  EXPECT_EQ(Text(combo), u"Turn off after 5 minutes");
  EXPECT_EQ(SendMessage(combo, CB_GETITEMDATA, 9, 0), CB_ERR);
  EXPECT_EQ(SendMessage(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, 0xFFFF)), CB_ERR);  // no edit
  SendMessage(combo, CB_RESETCONTENT, 0, 0);
  EXPECT_EQ(SendMessage(combo, CB_GETCOUNT, 0, 0), 0);
  EXPECT_EQ(Text(combo), u"");
  EXPECT_TRUE(commands.empty());
}

TEST_F(ControlsComboBox, TheListDropsAboveEverythingAndATapChoosesOrCancels) {
  HWND combo = MakeCombo(CBS_DROPDOWNLIST);
  Fill(combo, {u"Low Pass", u"High Pass", u"Band Pass"});
  SendMessage(combo, CB_SETCURSEL, 0, 0);
  TapAt(combo, 20, 10);
  ASSERT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 1);
  HWND list = DroppedList(combo);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(GetWindowLong(list, GWL_EXSTYLE) & WS_EX_TOPMOST);
  RECT comboRect, listRect;
  GetWindowRect(combo, &comboRect);
  GetWindowRect(list, &listRect);
  EXPECT_EQ(listRect.top, comboRect.bottom);
  EXPECT_EQ(listRect.left, comboRect.left);
  EXPECT_EQ(WindowFromPoint(ItemOnScreen(list, 2)), list);
  TapScreen(ItemOnScreen(list, 2));
  EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
  EXPECT_FALSE(IsWindowVisible(list));
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(Text(combo), u"Band Pass");

  // Dropped again, a tap outside closes the list, keeps the selection and goes nowhere else.
  HWND other = Make(WC_EDIT, WS_CHILD | WS_VISIBLE | WS_BORDER, u"", {10, 200, 150, 220}, 77);
  TapAt(combo, 20, 10);
  ASSERT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 1);
  TapAt(other, 5, 5);
  EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 0);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(GetFocus(), combo);
  // CB_SHOWDROPDOWN opens and closes it too; a disabled combo box does not open.
  SendMessage(combo, CB_SHOWDROPDOWN, 1, 0);
  EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 1);
  SendMessage(combo, CB_SHOWDROPDOWN, 0, 0);
  EnableWindow(combo, false);
  SendMessage(combo, CB_SHOWDROPDOWN, 1, 0);
  EXPECT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 0);

  const std::vector<Command> expected = {
      {1004, CBN_SETFOCUS}, {1004, CBN_SELCHANGE}, {1004, CBN_CLOSEUP}, {1004, CBN_CLOSEUP}, {1004, CBN_CLOSEUP}};
  EXPECT_EQ(commands, expected);
}

TEST_F(ControlsComboBox, KeysAndCharactersSelect) {
  HWND combo = MakeCombo(CBS_DROPDOWNLIST);
  Fill(combo, {u"Stereo Separation", u"Stereo Panning", u"Mono Downmix"});
  SetFocus(combo);
  text_controls_test::Pump();
  commands.clear();
  Key(VK_DOWN);  // from no selection to the first
  Key(VK_DOWN);
  Key(VK_UP);
  Type(u"M");
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 2);
  Type(u"M");  // the only match is already selected
  // Dropped, the keys move inside the list; Return chooses.
  SendMessage(combo, CB_SHOWDROPDOWN, 1, 0);
  Key(VK_UP);
  Key(VK_RETURN);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  const std::vector<Command> expected = {{1004, CBN_SELCHANGE}, {1004, CBN_SELCHANGE}, {1004, CBN_SELCHANGE},
                                         {1004, CBN_SELCHANGE}, {1004, CBN_SELCHANGE}, {1004, CBN_CLOSEUP}};
  EXPECT_EQ(commands, expected);
}

TEST_F(ControlsComboBox, ADropDownComboHasAnEditForTyping) {
  HWND combo = MakeCombo(CBS_DROPDOWN, {10, 10, 200, 30}, 1033);
  Fill(combo, {u"http://one.example/", u"http://two.example/"});
  HWND edit = GetWindow(combo, GW_CHILD);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(GetWindowLong(edit, GWL_ID), kComboEditId);
  TapAt(edit, 5, 5);
  Type(u"AB");
  EXPECT_EQ(Text(combo), u"ab");
  // Edit commands sent to the combo box work on its edit.
  EXPECT_EQ(SendMessage(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, 0xFFFF)), 1);
  uint32_t start = 9, end = 9;
  SendMessage(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 2u);
  SendMessage(combo, WM_COPY, 0, 0);
  EXPECT_EQ(GetClipboardText(), u"ab");
  SendMessage(combo, WM_CLEAR, 0, 0);
  EXPECT_EQ(Text(combo), u"");
  SendMessage(combo, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(combo), u"ab");
  // Choosing an entry puts it into the edit; that is no edit change.
  TapAt(combo, 190 - 10 - 3, 10);  // the button
  ASSERT_EQ(SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0), 1);
  TapScreen(ItemOnScreen(DroppedList(combo), 1));
  EXPECT_EQ(Text(combo), u"http://two.example/");
  EXPECT_EQ(Text(edit), u"http://two.example/");
  SetWindowText(combo, u"typed elsewhere");
  EXPECT_EQ(Text(edit), u"typed elsewhere");
  const std::vector<Command> expected = {{1033, CBN_SETFOCUS},   {1033, CBN_EDITCHANGE}, {1033, CBN_EDITCHANGE},
                                         {1033, CBN_EDITCHANGE}, {1033, CBN_EDITCHANGE}, {1033, CBN_SELCHANGE},
                                         {1033, CBN_CLOSEUP}};
  EXPECT_EQ(commands, expected);
  // The window text it is created with goes into its edit.
  HWND named = Make(WC_COMBOBOX, CBS_DROPDOWN | WS_CHILD | WS_VISIBLE, u"\\\\Server", {10, 40, 200, 60}, 5);
  EXPECT_EQ(Text(GetWindow(named, GW_CHILD)), u"\\\\Server");
  EXPECT_EQ(Text(named), u"\\\\Server");
}

// A subclass in the manner of the two-entry choice: the combo box paints, then a line goes under part of
// its text; every other message is followed by an invalidation without erasing.
WNDPROC comboProc = nullptr;
constexpr gdi::COLORREF kUnderline = gdi::RGB(255, 0, 0);
LRESULT UnderlineProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_PAINT) {
    CallWindowProc(comboProc, w, m, wp, lp);
    gdi::HDC dc = wp != 0 ? reinterpret_cast<gdi::HDC>(wp) : GetDC(w);
    gdi::HPEN pen = gdi::CreatePen(gdi::PS_SOLID, 1, kUnderline);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, pen);
    gdi::MoveToEx(dc, 20, 15, nullptr);
    gdi::LineTo(dc, 60, 15);
    gdi::SelectObject(dc, old);
    gdi::DeleteObject(pen);
    if (wp == 0) ReleaseDC(w, dc);
    return 1;
  }
  const LRESULT r = CallWindowProc(comboProc, w, m, wp, lp);
  InvalidateRect(w, nullptr, false);
  return r;
}

gdi::COLORREF ScreenAt(int x, int y) {
  auto surface = gdi::ScreenSurface();
  std::lock_guard lock(surface->mutex);
  return gdi::ReadColor(*surface, x, y);
}

TEST_F(ControlsComboBox, ASubclassPaintsOverTheComboBox) {
  HWND combo = MakeCombo(CBS_DROPDOWNLIST, {10, 10, 150, 30});
  Fill(combo, {u"Do not use a sleep timer", u"Turn device off after 30 minutes"});
  SendMessage(combo, CB_SETCURSEL, 1, 0);
  comboProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtr(combo, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(UnderlineProc)));
  InvalidateRect(combo, nullptr, true);
  text_controls_test::Pump();
  // The line is on screen, over the combo box's own painting, which shows around it.
  EXPECT_EQ(ScreenAt(10 + 30, 10 + 15), kUnderline);
  EXPECT_EQ(ScreenAt(10 + 100, 10 + 3), gdi::GetSysColor(gdi::COLOR_WINDOW));
  // Painting goes on working through the subclass: a new selection repaints with the line on top.
  SendMessage(combo, CB_SETCURSEL, 0, 0);
  text_controls_test::Pump();
  EXPECT_EQ(ScreenAt(10 + 30, 10 + 15), kUnderline);
  // Into a DC given in wParam as well.
  gdi::HDC dc = GetDC(combo);
  SendMessage(combo, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
  ReleaseDC(combo, dc);
  EXPECT_EQ(ScreenAt(10 + 30, 10 + 15), kUnderline);
}

// A list box standing in for a combo box, as a keypad device shows a choice: the list box's messages go
// to the combo box (and a selection is told to the combo box's parent).
LRESULT SpinnerListProc(HWND w, UINT m, WPARAM wp, LPARAM lp);
WNDPROC listProc = nullptr;
LRESULT SpinnerListProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  HWND combo = reinterpret_cast<HWND>(GetWindowLongPtr(w, GWL_USERDATA));
  switch (m) {
    case LB_GETCOUNT: return SendMessage(combo, CB_GETCOUNT, wp, lp);
    case LB_GETCURSEL: return SendMessage(combo, CB_GETCURSEL, wp, lp);
    case LB_GETTEXTLEN: return SendMessage(combo, CB_GETLBTEXTLEN, wp, lp);
    case LB_GETTEXT: return SendMessage(combo, CB_GETLBTEXT, wp, lp);
    case LB_SETCURSEL: {
      const LRESULT r = SendMessage(combo, CB_SETCURSEL, wp, lp);
      SendMessage(GetParent(combo), WM_COMMAND,
                  static_cast<WPARAM>(GetWindowLong(combo, GWL_ID)) | (WPARAM{CBN_SELCHANGE} << 16),
                  reinterpret_cast<LPARAM>(combo));
      return r;
    }
    default: return CallWindowProc(listProc, w, m, wp, lp);
  }
}

TEST_F(ControlsComboBox, AListBoxCanAnswerForAComboBox) {
  HWND combo = MakeCombo(CBS_DROPDOWNLIST, {10, 10, 150, 30}, 1118);
  Fill(combo, {u"Do not turn screen off", u"Turn screen off after 60 seconds"});
  SendMessage(combo, CB_SETCURSEL, 0, 0);
  HWND list = Make(WC_LISTBOX, 0x50210102, u"", {10, 10, 150, 30}, 1118 + 16383);
  SetWindowLongPtr(list, GWL_USERDATA, reinterpret_cast<LONG_PTR>(combo));
  listProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtr(list, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SpinnerListProc)));
  SetFocus(list);
  text_controls_test::Pump();
  commands.clear();
  Key(VK_DOWN);
  EXPECT_EQ(SendMessage(combo, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Text(combo), u"Turn screen off after 60 seconds");
  EXPECT_EQ(commands, (std::vector<Command>{{1118, CBN_SELCHANGE}}));
}

}  // namespace

}  // namespace platform_controls_combobox_test
