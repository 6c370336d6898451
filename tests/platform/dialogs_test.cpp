// The dialog manager: templates read back, dialogs run modally and driven by injected keys and taps with
// the dialog procedure's log compared to a table, child dialogs in the tab order, and the item helpers.
#include "platform/dialogs/dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/controls/button.h"
#include "platform/controls/controls.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace dialogs_test {
void RegisterResources();
}

namespace platform_dialogs_test {

namespace {

using namespace plat::ui;
namespace dlg = plat::dialogs;
constexpr char kModule[] = "dialogtest";

std::vector<std::string> g_log;
std::function<void(HWND)> g_script;  // runs once the dialog is up and painted
std::function<intptr_t(HWND, UINT, WPARAM, LPARAM)> g_extra;

std::string Name(HWND dialog, HWND w) {
  if (w == nullptr) return "none";
  if (w == dialog) return "dialog";
  return std::to_string(dlg::GetDlgCtrlID(w));
}

void RunScript(HWND, UINT, uintptr_t id, uint32_t) {
  KillTimer(nullptr, id);
  if (g_script) g_script(GetActiveWindow());
}

intptr_t LoggingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_extra) {
    if (intptr_t handled = g_extra(dialog, message, wParam, lParam)) return handled;
  }
  switch (message) {
    case WM_INITDIALOG: g_log.push_back("init first=" + Name(dialog, reinterpret_cast<HWND>(wParam))); return 1;
    case WM_COMMAND: {
      if (HIWORD(wParam) != plat::controls::BN_CLICKED) return 0;  // the controls' other news
      const int id = LOWORD(wParam);
      g_log.push_back("command " + std::to_string(id));
      if (id == dlg::IDOK || id == dlg::IDCANCEL) {
        g_log.push_back("checked=" + std::to_string(dlg::IsDlgButtonChecked(dialog, 11)) +
                        " focus=" + Name(dialog, GetFocus()));
        dlg::EndDialog(dialog, id == dlg::IDOK ? 42 : 43);
      }
      return 1;
    }
    default: return 0;
  }
}

class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::gdi::ConfigureScreen(240, 320, 24);
    ASSERT_TRUE(plat::controls::InitCommonControls());
    dialogs_test::RegisterResources();
    g_log.clear();
    g_script = nullptr;
    g_extra = nullptr;
  }
  void TearDown() override {
    g_script = nullptr;
    g_extra = nullptr;
  }
  // Runs dialog 100 modally with `script` started once it is shown.
  intptr_t Run(std::function<void(HWND)> script) {
    g_script = std::move(script);
    SetTimer(nullptr, 0, 1, &RunScript);
    return dlg::DialogBoxParam(kModule, 100, nullptr, &LoggingProc, 0);
  }
};

void Press(UINT vk) {
  InjectKey(vk, true);
  InjectKey(vk, false);
}

POINT Centre(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST_F(Dialogs, TemplatesReadBackWithTheirTitlesStylesAndControls) {
  const auto classic = dlg::FindTemplate(kModule, 100);
  const auto extended = dlg::FindTemplate(kModule, 101);
  ASSERT_TRUE(classic && extended);
  EXPECT_EQ(dlg::TemplateStyleOffset(*classic), 0u);
  EXPECT_EQ(dlg::TemplateStyleOffset(*extended), 12u);
  const auto a = dlg::ParseTemplate(*classic);
  const auto b = dlg::ParseTemplate(*extended);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->title, u"Test");
  EXPECT_EQ(b->title, u"Page");
  EXPECT_EQ(a->face, u"System");
  EXPECT_EQ(a->pointSize, 8);
  ASSERT_EQ(a->items.size(), 5u);
  EXPECT_EQ(a->items[0].className, u"EDIT");
  EXPECT_EQ(a->items[0].text, u"abc");
  EXPECT_EQ(a->items[2].id, 65535u);
  EXPECT_EQ(a->items[4].className, u"BUTTON");
  EXPECT_EQ(b->style & dlg::DS_CONTROL, dlg::DS_CONTROL);
  // A template cut short is refused, not read past its end.
  for (size_t size : {size_t{3}, size_t{20}, classic->size() - 3})
    EXPECT_FALSE(dlg::ParseTemplate(classic->first(size))) << size;
}

TEST_F(Dialogs, ControlsArePlacedInDialogUnitsOfTheSystemFont) {
  const uint32_t base = dlg::GetDialogBaseUnits();
  const int bx = LOWORD(base), by = HIWORD(base);
  ASSERT_GT(bx, 2);
  ASSERT_GT(by, 8);
  Run([&](HWND dialog) {
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, (120 * bx + 2) / 4);
    EXPECT_EQ(client.bottom, (100 * by + 4) / 8);
    RECT ok;
    GetWindowRect(dlg::GetDlgItem(dialog, dlg::IDOK), &ok);
    POINT corner{ok.left, ok.top};
    ScreenToClient(dialog, &corner);
    EXPECT_EQ(corner.x, (4 * bx + 2) / 4);
    EXPECT_EQ(corner.y, (80 * by + 4) / 8);
    RECT units{4, 80, 54, 94};
    dlg::MapDialogRect(dialog, &units);
    EXPECT_EQ(units.left, corner.x);
    EXPECT_EQ(units.right - units.left, ok.right - ok.left);
    PostMessage(dialog, WM_COMMAND, dlg::IDCANCEL, 0);
  });
}

TEST_F(Dialogs, KeysMoveTheFocusAndEnterAndEscapeEndTheDialog) {
  struct Case {
    std::vector<UINT> keys;  // VK_SHIFT is held for the key after it
    std::vector<std::string> log;
    intptr_t result;
  };
  const Case cases[] = {
      {{VK_RETURN}, {"init first=10", "command 1", "checked=0 focus=10"}, 42},
      {{VK_ESCAPE}, {"init first=10", "command 2", "checked=0 focus=10"}, 43},
      // Tab to the check box, space ticks it, Tab on to OK, Shift+Tab back to the check box, Enter is OK.
      {{VK_TAB, VK_SPACE, VK_TAB, VK_SHIFT, VK_TAB, VK_RETURN},
       {"init first=10", "command 11", "command 1", "checked=1 focus=11"},
       42},
      // Tab past the last control wraps to the first; Enter on the focused Cancel button presses it.
      {{VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_TAB, VK_RETURN},
       {"init first=10", "command 2", "checked=0 focus=2"},
       43},
      // The arrows move within the group (the whole dialog is one group here), past the label; the edit
      // keeps them for itself.
      {{VK_DOWN, VK_TAB, VK_DOWN, VK_DOWN, VK_UP, VK_RETURN}, {"init first=10", "command 1", "checked=0 focus=1"}, 42},
  };
  for (const Case& c : cases) {
    g_log.clear();
    const intptr_t result = Run([&](HWND) {
      for (size_t i = 0; i < c.keys.size(); ++i) {
        if (c.keys[i] == VK_SHIFT && i + 1 < c.keys.size()) {
          InjectKey(VK_SHIFT, true);
          Press(c.keys[++i]);
          InjectKey(VK_SHIFT, false);
        } else {
          Press(c.keys[i]);
        }
      }
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(g_log, c.log);
  }
}

TEST_F(Dialogs, ATapOnAButtonIsItsCommand) {
  const intptr_t result = Run([](HWND dialog) {
    const POINT at = Centre(dlg::GetDlgItem(dialog, dlg::IDCANCEL));
    InjectStylus(StylusAction::Down, at);
    InjectStylus(StylusAction::Up, at);
  });
  EXPECT_EQ(result, 43);
  EXPECT_EQ(g_log, (std::vector<std::string>{"init first=10", "command 2", "checked=0 focus=2"}));
}

// While its modal dialog runs, the owner takes no input: a tap on the owner's button clicks nothing, and
// Escape goes to the dialog even where the focus was left in the owner. A disabled control's tap is no
// press either.
TEST_F(Dialogs, TheOwnerTakesNoInputWhileItsModalDialogRuns) {
  static std::vector<std::string>* log = &g_log;
  WNDCLASS wc;
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_COMMAND) log->push_back("owner command " + std::to_string(LOWORD(wp)));
    return DefWindowProc(w, m, wp, lp);
  };
  wc.lpszClassName = u"DialogsTestOwner";
  RegisterClass(&wc);
  HWND owner = CreateWindowEx(0, wc.lpszClassName, u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                              nullptr, nullptr);
  HWND button = CreateWindowEx(0, plat::controls::WC_BUTTON, u"Under", WS_CHILD | WS_VISIBLE, 10, 280, 100, 30, owner,
                               reinterpret_cast<void*>(uintptr_t{50}), nullptr, nullptr);
  static uintptr_t fallback = 0;
  g_script = [button](HWND dialog) {
    HWND check = dlg::GetDlgItem(dialog, 11);
    EnableWindow(check, false);
    for (const POINT at : {Centre(button), Centre(check)}) {
      InjectStylus(StylusAction::Down, at);
      InjectStylus(StylusAction::Up, at);
    }
    SetFocus(button);
    Press(VK_ESCAPE);
    // Should the keys go astray, the dialog still ends.
    fallback = SetTimer(nullptr, 0, 3000, [](HWND, UINT, uintptr_t id, uint32_t) {
      KillTimer(nullptr, id);
      dlg::EndDialog(GetActiveWindow(), 99);
    });
  };
  SetTimer(nullptr, 0, 1, &RunScript);
  const intptr_t result = dlg::DialogBoxParam(kModule, 100, owner, &LoggingProc, 0);
  KillTimer(nullptr, fallback);
  EXPECT_EQ(result, 43);
  EXPECT_EQ(g_log, (std::vector<std::string>{"init first=10", "command 2", "checked=0 focus=50"}));
  DestroyWindow(owner);
}

TEST_F(Dialogs, MessageResultAndAReplacedProcedure) {
  static std::vector<std::string>* log = &g_log;
  g_extra = [](HWND dialog, UINT message, WPARAM, LPARAM) -> intptr_t {
    if (message != WM_USER + 5) return 0;
    SetWindowLongPtr(dialog, dlg::DWL_MSGRESULT, 77);
    return 1;
  };
  const intptr_t result = Run([](HWND dialog) {
    EXPECT_EQ(SendMessage(dialog, WM_USER + 5, 0, 0), 77);
    EXPECT_EQ(SendMessage(dialog, WM_USER + 6, 0, 0), 0);  // not handled: the default answer
    auto replacement = [](HWND d, UINT m, WPARAM, LPARAM) -> intptr_t {
      if (m != WM_USER + 5) return 0;
      log->push_back("replacement");
      dlg::EndDialog(d, 7);
      return 1;
    };
    SetWindowLongPtr(dialog, dlg::DWL_DLGPROC, reinterpret_cast<LONG_PTR>(+replacement));
    PostMessage(dialog, WM_USER + 5, 0, 0);
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(g_log, (std::vector<std::string>{"init first=10", "replacement"}));
}

// A child dialog made from a DS_CONTROL template joins its parent's tab order after the controls already
// there; EndDialog from it ends the modal dialog that holds it.
TEST_F(Dialogs, AChildDialogJoinsTheTabOrderAndEndsItsParent) {
  static HWND page = nullptr;
  g_extra = [](HWND dialog, UINT message, WPARAM, LPARAM) -> intptr_t {
    if (message != WM_INITDIALOG || (GetWindowLong(dialog, GWL_STYLE) & WS_CHILD)) return 0;
    const auto bytes = dlg::FindTemplate(kModule, 101);
    page = dlg::CreateDialogIndirectParam(kModule, *bytes, dialog, &LoggingProc, 0);
    return 0;
  };
  std::vector<std::string> order;
  const intptr_t result = Run([&](HWND dialog) {
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(GetWindowLong(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    HWND w = nullptr;
    for (int i = 0; i < 7; ++i) {
      w = dlg::GetNextDlgTabItem(dialog, w, false);
      order.push_back(Name(dialog, w));
    }
    // WM_NEXTDLGCTL by window, then by direction (backwards from the page's first control).
    SendMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(dlg::GetDlgItem(page, 20)), 1);
    EXPECT_EQ(GetFocus(), dlg::GetDlgItem(page, 20));
    SendMessage(dialog, WM_NEXTDLGCTL, 1, 0);
    EXPECT_EQ(GetFocus(), dlg::GetDlgItem(dialog, dlg::IDCANCEL));
    SendMessage(dialog, WM_NEXTDLGCTL, 0, 0);
    EXPECT_EQ(GetFocus(), dlg::GetDlgItem(page, 20));
    dlg::EndDialog(page, 9);
  });
  EXPECT_EQ(result, 9);
  EXPECT_EQ(order, (std::vector<std::string>{"10", "11", "1", "2", "20", "21", "10"}));
  EXPECT_EQ(g_log, (std::vector<std::string>{"init first=20", "init first=10"}));
}

TEST_F(Dialogs, ItemHelpers) {
  Run([](HWND dialog) {
    char16_t text[8];
    EXPECT_EQ(dlg::GetDlgItemText(dialog, 10, text, 8), 3u);
    EXPECT_EQ(std::u16string(text), u"abc");
    EXPECT_TRUE(dlg::SetDlgItemText(dialog, 10, u"longer text"));
    EXPECT_EQ(dlg::GetDlgItemText(dialog, 10, text, 8), 7u);  // cut to the buffer
    EXPECT_EQ(std::u16string(text), u"longer ");
    EXPECT_EQ(dlg::GetDlgItemText(dialog, 99, text, 8), 0u);
    EXPECT_EQ(text[0], 0);
    EXPECT_TRUE(dlg::CheckDlgButton(dialog, 11, dlg::BST_CHECKED));
    EXPECT_EQ(dlg::IsDlgButtonChecked(dialog, 11), dlg::BST_CHECKED);
    HWND edit = dlg::GetDlgItem(dialog, 10);
    EXPECT_EQ(dlg::SetDlgCtrlID(edit, 30), 10);
    EXPECT_EQ(dlg::GetDlgItem(dialog, 30), edit);
    EXPECT_EQ(dlg::GetDlgItem(dialog, 10), nullptr);
    PostMessage(dialog, WM_CLOSE, 0, 0);  // a close is Cancel
  });
  EXPECT_EQ(g_log.back(), "checked=1 focus=30");
}

TEST_F(Dialogs, AQuitEndsTheDialogAsCancelledAndIsPostedAgain) {
  const intptr_t result = Run([](HWND) { PostQuitMessage(5); });
  EXPECT_EQ(result, dlg::IDCANCEL);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 5u);
  EXPECT_EQ(dlg::DialogBoxParam(kModule, 999, nullptr, &LoggingProc, 0), -1);  // no such template
}

}  // namespace

}  // namespace platform_dialogs_test
