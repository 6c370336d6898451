// The edit control driven as the presenter drives it (injected stylus and keys), with the notifications
// its parent receives, the clipboard, selection and scrolling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/scroll_bar.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/input.h"
#include "platform/ui/ui.h"
#include "support/controls_harness.h"

namespace platform_controls_edit_test {

using namespace plat::ui;
using namespace plat::controls;
using text_controls_test::Command;
using text_controls_test::commands;
using text_controls_test::ControlsTest;
using text_controls_test::Pump;

namespace {

class ControlsEdit : public ControlsTest {
 protected:
  HWND MakeEdit(uint32_t style, const char16_t* text = u"", RECT r = {10, 10, 150, 30}, int id = 7) {
    return Make(WC_EDIT, style | WS_CHILD | WS_VISIBLE | WS_BORDER, text, r, id);
  }
  std::pair<uint32_t, uint32_t> Sel(HWND edit) {
    uint32_t start = 0, end = 0;
    SendMessage(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {start, end};
  }
};

TEST_F(ControlsEdit, TypingAndEditingKeysChangeTheTextAndTellTheParent) {
  HWND edit = MakeEdit(0);
  TapAt(edit, 5, 10);
  Type(u"AB12");
  EXPECT_EQ(Text(edit), u"ab12");
  Key(VK_LEFT);
  Key(VK_LEFT);
  Key(VK_BACK);    // deletes 'b'
  Key(VK_DELETE);  // deletes '1'
  EXPECT_EQ(Text(edit), u"a2");
  Key(VK_HOME);
  Type(u"X");
  Key(VK_END);
  Type(u"Y");
  EXPECT_EQ(Text(edit), u"xa2y");
  // Shift with the arrows selects; typing replaces the selection.
  Key(VK_SHIFT, true);
  Key(VK_LEFT);
  Key(VK_LEFT);
  Key(VK_SHIFT, false);
  EXPECT_EQ(Sel(edit), (std::pair<uint32_t, uint32_t>{2, 4}));
  Type(u"Z");
  EXPECT_EQ(Text(edit), u"xaz");

  std::vector<Command> expected = {{7, EN_SETFOCUS}};
  for (int i = 0; i < 9; ++i) expected.push_back({7, EN_CHANGE});
  EXPECT_EQ(commands, expected);
}

// Text the desktop types, accents, CJK and a character beyond the 16-bit range (a surrogate pair): the
// caret and Backspace take the pair as one character.
TEST_F(ControlsEdit, TypedTextKeepsCharactersOfTwoUnitsWhole) {
  HWND edit = MakeEdit(0);
  TapAt(edit, 5, 10);
  InjectText(u"Caf\u00e9 \u65e5\U0001F600!");
  Pump();
  EXPECT_EQ(Text(edit), u"Caf\u00e9 \u65e5\U0001F600!");
  Key(VK_LEFT);
  Key(VK_BACK);  // the pair
  EXPECT_EQ(Text(edit), u"Caf\u00e9 \u65e5!");
  Key(VK_END);
  InjectText(u"\U0001F600");
  Pump();
  Key(VK_LEFT);
  Key(VK_LEFT);
  Key(VK_DELETE);  // '!'
  EXPECT_EQ(Text(edit), u"Caf\u00e9 \u65e5\U0001F600");
}

TEST_F(ControlsEdit, NumberReadOnlyAndFocusChanges) {
  HWND number = MakeEdit(ES_NUMBER, u"", {10, 10, 100, 30}, 1);
  HWND readOnly = MakeEdit(ES_READONLY, u"fixed", {10, 40, 100, 60}, 2);
  TapAt(number, 5, 5);
  Type(u"4A2 ");
  EXPECT_EQ(Text(number), u"42");
  TapAt(readOnly, 5, 5);
  Type(u"Q");
  Key(VK_BACK);
  Key(VK_DELETE);
  EXPECT_EQ(Text(readOnly), u"fixed");
  const std::vector<Command> expected = {
      {1, EN_SETFOCUS}, {1, EN_CHANGE}, {1, EN_CHANGE}, {1, EN_KILLFOCUS}, {2, EN_SETFOCUS}};
  EXPECT_EQ(commands, expected);
  EXPECT_EQ(SendMessage(number, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
}

TEST_F(ControlsEdit, SetSelAndGetSel) {
  HWND edit = MakeEdit(0, u"hello");
  struct Case {
    int32_t start, end;
    uint32_t wantStart, wantEnd;
  };
  const Case cases[] = {
      {0, -1, 0, 5},  // all
      {1, 3, 1, 3},   // a range
      {3, 1, 1, 3},   // reversed: the same characters
      {2, 99, 2, 5},  // past the end
      {-1, 0, 1, 1},  // no selection; the caret (left at 1 by EM_SETSEL 4, 1) stays
  };
  for (const Case& c : cases) {
    if (c.start == -1) SendMessage(edit, EM_SETSEL, 4, 1);  // caret at 1, anchor at 4
    SendMessage(edit, EM_SETSEL, static_cast<WPARAM>(c.start), c.end);
    EXPECT_EQ(Sel(edit), (std::pair<uint32_t, uint32_t>{c.wantStart, c.wantEnd})) << c.start << "," << c.end;
  }
  SendMessage(edit, EM_SETSEL, 1, 4);
  EXPECT_EQ(SendMessage(edit, EM_GETSEL, 0, 0), MAKELPARAM(1, 4));
}

TEST_F(ControlsEdit, CutCopyPasteAndClearGoThroughTheClipboard) {
  HWND edit = MakeEdit(0, u"one two");
  SendMessage(edit, EM_SETSEL, 0, 3);
  SendMessage(edit, WM_COPY, 0, 0);
  EXPECT_EQ(GetClipboardText(), u"one");
  SendMessage(edit, EM_SETSEL, 3, 7);
  SendMessage(edit, WM_CUT, 0, 0);
  EXPECT_EQ(GetClipboardText(), u" two");
  EXPECT_EQ(Text(edit), u"one");
  SendMessage(edit, EM_SETSEL, 0, 0);
  SendMessage(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(edit), u" twoone");
  SendMessage(edit, EM_SETSEL, 0, 4);
  SendMessage(edit, WM_CLEAR, 0, 0);
  EXPECT_EQ(Text(edit), u"one");
  // A single line takes the clipboard up to its first line break.
  SetClipboardText(u"first\r\nsecond");
  SendMessage(edit, EM_SETSEL, 0, -1);
  SendMessage(edit, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(edit), u"first");
  // A number field refuses text that is not a number, and a read-only edit changes by no route.
  HWND number = MakeEdit(ES_NUMBER, u"12", {10, 40, 100, 60});
  SetClipboardText(u"3x");
  SendMessage(number, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(number), u"12");
  HWND readOnly = MakeEdit(ES_READONLY, u"keep", {10, 70, 100, 90});
  SendMessage(readOnly, EM_SETSEL, 0, -1);
  SendMessage(readOnly, WM_CUT, 0, 0);
  SendMessage(readOnly, WM_CLEAR, 0, 0);
  SendMessage(readOnly, WM_PASTE, 0, 0);
  EXPECT_EQ(Text(readOnly), u"keep");
  EXPECT_EQ(GetClipboardText(), u"keep");  // copying out of it works
}

TEST_F(ControlsEdit, StylusPlacesTheCaretAndDragSelects) {
  HWND edit = MakeEdit(0, u"stylus text");
  TapAt(edit, 138, 10);  // right of the text
  EXPECT_EQ(Sel(edit), (std::pair<uint32_t, uint32_t>{11, 11}));
  RECT r;
  GetWindowRect(edit, &r);
  InjectStylus(StylusAction::Down, {r.left + 2, r.top + 10});
  InjectStylus(StylusAction::Move, {r.left + 60, r.top + 10});
  InjectStylus(StylusAction::Move, {r.right + 40, r.top + 10});  // outside: still dragging (captured)
  InjectStylus(StylusAction::Up, {r.right + 40, r.top + 10});
  Pump();
  EXPECT_EQ(Sel(edit), (std::pair<uint32_t, uint32_t>{0, 11}));
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlsEdit, SetWindowTextReachesTheEdit) {
  HWND edit = MakeEdit(0, u"old");
  SendMessage(edit, EM_SETSEL, 0, -1);
  EXPECT_TRUE(SetWindowText(edit, u"new text"));
  EXPECT_EQ(GetWindowTextString(edit), u"new text");
  char16_t buffer[5];
  EXPECT_EQ(SendMessage(edit, WM_GETTEXT, 5, reinterpret_cast<LPARAM>(buffer)), 4);
  EXPECT_EQ(std::u16string(buffer), u"new ");
  EXPECT_EQ(SendMessage(edit, WM_GETTEXTLENGTH, 0, 0), 8);
  EXPECT_EQ(Sel(edit), (std::pair<uint32_t, uint32_t>{0, 0}));
  EXPECT_EQ(commands, (std::vector<Command>{{7, EN_CHANGE}}));
}

TEST_F(ControlsEdit, MultiLineWrapsTakesReturnsAndScrollsByPage) {
  HWND edit = MakeEdit(ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL, u"", {10, 10, 150, 70});
  std::u16string text;
  for (int i = 0; i < 20; ++i) text += u"line " + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"\r\n";
  text += u"a long last line that cannot fit on one row of this edit";
  SetWindowText(edit, text.c_str());
  const auto lines = SendMessage(edit, EM_GETLINECOUNT, 0, 0);
  EXPECT_GT(lines, 21);  // the last line wrapped
  // At the top nothing moves up: success with no line moved.
  EXPECT_EQ(SendMessage(edit, EM_SCROLL, SB_PAGEUP, 0), 0x10000);
  const auto down = SendMessage(edit, EM_SCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(HIWORD(down), 1);
  const int page = static_cast<int16_t>(LOWORD(down));
  EXPECT_GT(page, 1);
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), page);
  SCROLLINFO info;
  info.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(edit, SB_VERT, &info));
  EXPECT_EQ(info.nPos, page);
  EXPECT_EQ(info.nMax, lines - 1);
  EXPECT_EQ(static_cast<int16_t>(LOWORD(SendMessage(edit, EM_SCROLL, SB_PAGEUP, 0))), -page);
  EXPECT_EQ(SendMessage(edit, EM_SCROLL, SB_LINEUP, 0), 0x10000);
  for (int i = 0; i < 20; ++i) SendMessage(edit, EM_SCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(SendMessage(edit, EM_SCROLL, SB_PAGEDOWN, 0), 0x10000);  // at the bottom
  // A single-line edit does not scroll by lines.
  EXPECT_EQ(SendMessage(MakeEdit(0, u"x", {10, 80, 100, 100}), EM_SCROLL, SB_PAGEDOWN, 0), 0);

  // Return starts a new line; the caret's line shows.
  SetWindowText(edit, u"ab");
  TapAt(edit, 100, 5);
  Key(VK_RETURN);
  Type(u"C");
  EXPECT_EQ(Text(edit), u"ab\r\nc");
  Key(VK_LEFT);
  Key(VK_LEFT);  // over the line break in one step
  Key(VK_BACK);
  EXPECT_EQ(Text(edit), u"a\r\nc");
  Key(VK_DOWN);
  Key(VK_END);
  EXPECT_EQ(Sel(edit), (std::pair<uint32_t, uint32_t>{4, 4}));
}

TEST_F(ControlsEdit, TheScrollBarScrollsByStylus) {
  HWND edit = MakeEdit(ES_MULTILINE | WS_VSCROLL, u"", {10, 10, 150, 70});
  std::u16string text;
  for (int i = 0; i < 30; ++i) text += u"row\r\n";
  SetWindowText(edit, text.c_str());
  RECT r;  // the window's own bar, right of the client area
  ASSERT_TRUE(GetScrollBarRect(edit, SB_VERT, &r));
  TapAt(edit, r.right - 3, r.bottom - 3);  // the down arrow
  EXPECT_EQ(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
  TapAt(edit, r.right - 3, r.bottom - 20);  // the channel below the thumb: a page
  EXPECT_GT(SendMessage(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
}

// A subclass in the manner of a read-only text page: keys scroll by page and leave at the ends.
WNDPROC editProc = nullptr;
std::vector<LRESULT> scrollAnswers;
LRESULT ReadOnlyText(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_KEYDOWN) {
    if (wp == VK_UP || wp == VK_DOWN) {
      scrollAnswers.push_back(CallWindowProc(editProc, w, EM_SCROLL, wp == VK_UP ? SB_PAGEUP : SB_PAGEDOWN, 0));
    }
    return 0;
  }
  if (m == WM_CHAR) return 0;
  if (m == WM_SETFOCUS) {
    CallWindowProc(editProc, w, EM_SETSEL, 0, 0);
    const LRESULT r = CallWindowProc(editProc, w, m, wp, lp);
    CallWindowProc(editProc, w, EM_SETSEL, 0, 0);
    CallWindowProc(editProc, w, EM_SETSEL, static_cast<WPARAM>(-1), 0);
    return r;
  }
  return CallWindowProc(editProc, w, m, wp, lp);
}

TEST_F(ControlsEdit, ASubclassedReadOnlyTextScrollsByPage) {
  std::u16string text;
  for (int i = 0; i < 12; ++i) text += u"notice\r\n";
  HWND edit = MakeEdit(ES_MULTILINE | ES_READONLY | WS_VSCROLL, text.c_str(), {10, 10, 150, 70});
  editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtr(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(ReadOnlyText)));
  scrollAnswers.clear();
  TapAt(edit, 5, 5);
  EXPECT_EQ(Sel(edit), (std::pair<uint32_t, uint32_t>{0, 0}));
  Key(VK_UP);
  Key(VK_DOWN);
  Type(u"Z");
  ASSERT_EQ(scrollAnswers.size(), 2u);
  EXPECT_EQ(scrollAnswers[0], 0x10000);  // the top was already shown
  EXPECT_GT(LOWORD(scrollAnswers[1]), 0);
  EXPECT_EQ(Text(edit), text);
}

TEST_F(ControlsEdit, ExtendedStyleClearsOnHeldBack) {
  HWND edit = MakeEdit(0, u"search words");
  EXPECT_EQ(SendMessage(edit, EM_SETEXTENDEDSTYLE, 3, 3), 0);
  EXPECT_EQ(SendMessage(edit, EM_GETEXTENDEDSTYLE, 0, 0), 3);
  EXPECT_EQ(SendMessage(edit, EM_SETEXTENDEDSTYLE, 1, 0), 3);
  EXPECT_EQ(SendMessage(edit, EM_GETEXTENDEDSTYLE, 0, 0), 2);
  SendMessage(edit, EM_SETEXTENDEDSTYLE, 1, 1);
  TapAt(edit, 130, 10);
  Key(VK_BACK);  // a press takes one character
  EXPECT_EQ(Text(edit), u"search word");
  InjectKey(VK_BACK, true);
  InjectKey(VK_BACK, true);  // held: a repeat clears everything
  InjectKey(VK_BACK, false);
  Pump();
  EXPECT_EQ(Text(edit), u"");
}

}  // namespace

}  // namespace platform_controls_edit_test
