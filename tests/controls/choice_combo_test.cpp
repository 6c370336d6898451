// The choice combo by injected taps and keys: the underlined number, its editor, commits and refusals.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "controls/spin_edit.h"
#include "platform/controls/combobox.h"
#include "dialog_script.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/look.h"
#include "platform/controls/updown.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv::testing::controls_choice_combo_test {
namespace {

using namespace plat::ui;
using namespace plat::controls;
namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;

// Drives a drop-down list whose second entry holds an editable number, and checks it by its texts,
// its messages and the pixels on screen. SetUp builds a fresh page and combo for each test, and
// PageProc gathers close-up notifications in g_commands. Digits measures where the number is drawn
// and TapDigits turns that into a tap; Tap and Key pump the queue themselves, so results can be
// read straight after them. Value commits an open editor, so a test that cares whether the editor
// is open must look at Editor first.
constexpr int kCombo = 1001;

std::vector<WPARAM> g_commands;

intptr_t PageProc(HWND, UINT message, WPARAM wParam, LPARAM) {
  // The low word is the control's id and the high word the notification code. The whole wParam is
  // kept, so a test can compare it with MAKELPARAM(kCombo, CBN_CLOSEUP).
  if (message == WM_COMMAND && LOWORD(wParam) == kCombo && HIWORD(wParam) == CBN_CLOSEUP) g_commands.push_back(wParam);
  return 0;
}

class ChoiceCombo : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::gdi::ConfigureScreen(240, 320, 16);
    ASSERT_TRUE(InitCommonControls());
    page_ = dlg::CreateDialogIndirectParam(plat::resources::kProgram, kPlainDialogTemplate, nullptr, &PageProc, 0);
    ASSERT_NE(page_, nullptr);
    MoveWindow(page_, 0, 0, 240, 300, true);
    ShowWindow(page_, SW_SHOW);
    const Look& look = CurrentLook();
    combo_ = CreateWindowEx(0, WC_COMBOBOX, u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 4, 4, 232,
                            look.lineHeight + 2 * look.padding, page_, reinterpret_cast<void*>(uintptr_t{kCombo}),
                            nullptr, nullptr);
    // The last two arguments are the entry to select and its number: entry 1 is chosen and 30
    // takes the place of %d.
    AttachSpinEdit(page_, kCombo, u"Do not use a sleep timer", u"Turn device off after %d minutes", 1, 30);
    Pump();
    // Emptied after the pump, so that notifications from setting up do not count in a test.
    g_commands.clear();
  }
  void TearDown() override {
    DetachSpinEdit(page_, kCombo);
    DestroyWindow(page_);
    Pump();
    g_commands.clear();
  }

  std::u16string Entry(int i) {
    std::array<char16_t, 300> text{};
    SendMessage(combo_, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    return text.data();
  }
  // Where the digits of entry 1 lie: the columns whose pixels the underline row darkens.
  std::pair<int, int> Digits() {
    gdi::HDC dc = GetDC(combo_);
    gdi::SIZE before{}, digits{};
    gdi::SelectObject(dc, reinterpret_cast<gdi::HGDIOBJ>(SendMessage(combo_, WM_GETFONT, 0, 0)));
    const std::u16string text = Entry(1);
    const size_t at = text.find_first_of(u"0123456789");
    gdi::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(at), &before);
    size_t end = at;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9') ++end;
    // Both extents start at the beginning of the text, so they are the left and right edges of the
    // number. In "Turn device off after 30 minutes" the digits begin at index 22 and end before
    // 24.
    gdi::GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(end), &digits);
    ReleaseDC(combo_, dc);
    return {before.cx, digits.cx};
  }
  void Tap(POINT p) {
    ClientToScreen(combo_, &p);
    InjectStylus(StylusAction::Down, p);
    InjectStylus(StylusAction::Up, p);
    Pump();
    // Moves the fake clock on, so that a later tap on the same spot is not paired with this one as
    // a double tap.
    clock_.Advance(2000);
  }
  void TapDigits() {
    const auto [left, right] = Digits();
    RECT client;
    GetClientRect(combo_, &client);
    // Digits counts from the start of the text, which lies two borders inside the combo. With a
    // border of 1 and digits from 120 to 132, the tap lands at 2 + 126 = 128.
    Tap({2 * GetSystemMetrics(SM_CXBORDER) + (left + right) / 2, client.bottom / 2});
  }
  void Key(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
    Pump();
  }
  HWND Editor() { return dlg::GetDlgItem(combo_, kSpinEditEditor); }
  std::pair<int32_t, int32_t> Value() {
    // Preset to -1, so that values the call leaves unset show up in a comparison.
    int32_t selection = -1, value = -1;
    GetSpinEditValue(page_, kCombo, &selection, &value);
    return {selection, value};
  }

  // Declared before scoped_, which is built from it: members are destroyed in reverse order, so
  // the clock outlives its use.
  plat::time::FakeClock clock_;
  plat::time::ScopedTestClock scoped_{clock_};
  HWND page_ = nullptr, combo_ = nullptr;
};

TEST_F(ChoiceCombo, TheNumberIsShownUnderlinedAndATapOpensTheEditorWithItSelected) {
  EXPECT_EQ(Entry(0), u"Do not use a sleep timer");
  EXPECT_EQ(Entry(1), u"Turn device off after 30 minutes");
  EXPECT_EQ(SendMessage(combo_, CB_GETCURSEL, 0, 0), 1);
  // The underline: a row of dark pixels under the digits only.
  UpdateWindow(combo_);
  Pump();
  const auto [left, right] = Digits();
  RECT client;
  GetClientRect(combo_, &client);
  const int border = GetSystemMetrics(SM_CXBORDER);
  const int y = client.bottom - 4 * border;
  // Both points share one row; the second lies six pixels left of the digits, where no underline
  // runs.
  POINT under{2 * border + (left + right) / 2, y}, beside{2 * border + left - 6, y};
  ClientToScreen(combo_, &under);
  ClientToScreen(combo_, &beside);
  const auto screen = ScreenImage();
  // Reads the first of a pixel's three bytes, rows stored one after another: on a screen 240 wide,
  // (100, 10) is at 3 * (10 * 240 + 100) = 7500.
  auto pixel = [&](POINT p) { return screen.rgb[3 * static_cast<size_t>(p.y * screen.width + p.x)]; };
  EXPECT_NE(pixel(under), pixel(beside));

  TapDigits();
  HWND editor = Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(GetWindowTextString(editor), u"30");
  EXPECT_EQ(GetFocus(), editor);
  const auto selection = static_cast<uint32_t>(SendMessage(editor, EM_GETSEL, 0, 0));
  // Start 0 in the low word and end 2 in the high word: both digits are selected, so the first
  // digit typed replaces them.
  EXPECT_EQ(selection, MAKELPARAM(0, 2));
  HWND arrows = dlg::GetDlgItem(combo_, kSpinEditArrows);
  ASSERT_NE(arrows, nullptr);
  int32_t low = -1, high = -1;
  SendMessage(arrows, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 32767);
}

TEST_F(ChoiceCombo, TypingANumberAndEnterTakesItAndKeepsThePageOpen) {
  TapDigits();
  ASSERT_NE(Editor(), nullptr);
  Key('4');
  Key('5');
  Key(VK_RETURN);
  EXPECT_EQ(Editor(), nullptr);
  EXPECT_EQ(Entry(1), u"Turn device off after 45 minutes");
  EXPECT_EQ(Value(), (std::pair<int32_t, int32_t>{1, 45}));
  EXPECT_EQ(g_commands, (std::vector<WPARAM>{MAKELPARAM(kCombo, CBN_CLOSEUP)}));
  EXPECT_TRUE(IsWindow(page_));
  // The underline moved with the wider digits: a tap on the new digits opens the editor again.
  TapDigits();
  ASSERT_NE(Editor(), nullptr);
  EXPECT_EQ(GetWindowTextString(Editor()), u"45");
}

TEST_F(ChoiceCombo, RefusedTextsKeepTheValueAndSendNothing) {
  // An empty text, two numbers too large for 32 bits (the second by just one) and a trailing
  // letter. As a refusal leaves 30 in place, the next round's tap finds the digits where they
  // were.
  for (const char16_t* text : {u"", u"99999999999", u"2147483648", u"12a"}) {
    TapDigits();
    ASSERT_NE(Editor(), nullptr);
    SetWindowText(Editor(), text);
    // A tap outside the number commits.
    Tap({2, 2});
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_EQ(Value(), (std::pair<int32_t, int32_t>{1, 30}));
  }
  EXPECT_TRUE(g_commands.empty());
  int32_t value = 0;
  // The parser takes the full signed 32-bit range, which is wider than the arrows' 0 to 32767.
  EXPECT_TRUE(ParseSpinEditNumber(u"2147483647", &value));
  EXPECT_EQ(value, 2147483647);
  EXPECT_TRUE(ParseSpinEditNumber(u"-2147483648", &value));
  EXPECT_EQ(value, INT32_MIN);
}

TEST_F(ChoiceCombo, TheArrowsStopAtTheEndsAndGetValueCommitsAnOpenEditor) {
  TapDigits();
  HWND arrows = dlg::GetDlgItem(combo_, kSpinEditArrows);
  ASSERT_NE(arrows, nullptr);
  SendMessage(arrows, UDM_SETPOS32, 0, 40000);
  EXPECT_EQ(SendMessage(arrows, UDM_GETPOS32, 0, 0), 32767);
  SendMessage(arrows, UDM_SETPOS32, 0, -5);
  EXPECT_EQ(SendMessage(arrows, UDM_GETPOS32, 0, 0), 0);
  SetWindowText(Editor(), u"12");
  // Reading the value is what commits the 12 and closes the editor, so this must come before the
  // check that the editor is gone.
  EXPECT_EQ(Value(), (std::pair<int32_t, int32_t>{1, 12}));
  EXPECT_EQ(Editor(), nullptr);
}

TEST_F(ChoiceCombo, WithTheOffEntryNothingOpens) {
  SetSpinEditValue(page_, kCombo, 0, 30);
  // Digits measures entry 1 whatever is selected, so this taps where the number would be if that
  // entry were showing.
  TapDigits();
  SendMessage(combo_, WM_CHAR, '5', 0);
  Pump();
  EXPECT_EQ(Editor(), nullptr);
  // Close a list the tap may have dropped.
  SendMessage(combo_, CB_SHOWDROPDOWN, 0, 0);
  // The number is kept while the off entry is selected.
  EXPECT_EQ(Value(), (std::pair<int32_t, int32_t>{0, 30}));
}

}  // namespace
}  // namespace orv::testing::controls_choice_combo_test
