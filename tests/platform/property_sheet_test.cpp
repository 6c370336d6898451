// The property sheet: a three-page sheet from compiled templates, driven by keys and taps on its tabs and
// the pages' controls, with the pages' notification log, the sheet's result and the values the pages
// applied compared to a table; the sheet callbacks, the page messages, the Smartphone form, a golden
// picture of each page, and nine pages whose tabs scroll.
#include "platform/dialogs/property_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "controls_test_support.h"
#include "gdi_test_support.h"
#include "platform/controls/button.h"
#include "platform/controls/controls.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "test_paths.h"

namespace property_sheet_test {
void RegisterResources();
}

namespace platform_property_sheet_test {

namespace {

using namespace plat::ui;
namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;
using controls_test::Pump;
constexpr char kModule[] = "sheettest";

std::vector<std::string> g_log;
std::map<std::string, std::string> g_values;  // what the pages applied
std::function<void(HWND)> g_script;
bool g_refuseActivation = false;  // page 2 answers PSN_SETACTIVE with -1

void RunScript(HWND, UINT, uintptr_t id, uint32_t) {
  KillTimer(nullptr, id);
  // Taken first: a script that pumps messages must not start itself again.
  const auto script = std::move(g_script);
  g_script = nullptr;
  if (script) script(GetActiveWindow());
}

int IndexOf(HWND page) { return static_cast<int>(GetWindowLongPtr(page, dlg::DWL_USER)); }

intptr_t Result(HWND page, LRESULT answer) {
  SetWindowLongPtr(page, dlg::DWL_MSGRESULT, answer);
  return 1;
}

intptr_t PageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* record = reinterpret_cast<const dlg::PROPSHEETPAGE*>(lParam);
    SetWindowLongPtr(page, dlg::DWL_USER, record->lParam);
    g_log.push_back("P" + std::to_string(record->lParam) + " init");
    return 1;
  }
  const int index = IndexOf(page);
  const std::string p = "P" + std::to_string(index) + " ";
  if (message == dlg::PSM_QUERYSIBLINGS) {
    g_log.push_back(p + "siblings");
    return index == static_cast<int>(wParam) ? Result(page, 100 + index) : 0;
  }
  if (message != WM_NOTIFY) return 0;
  const auto* notify = reinterpret_cast<const dlg::PSHNOTIFY*>(lParam);
  if (notify->hdr.hwndFrom != GetParent(page)) g_log.push_back(p + "from a stranger");
  switch (notify->hdr.code) {
    case dlg::PSN_SETACTIVE:
      g_log.push_back(p + "setactive");
      return Result(page, index == 2 && g_refuseActivation ? -1 : 0);
    case dlg::PSN_KILLACTIVE:
      g_log.push_back(p + "killactive");
      return Result(page, index == 1 && dlg::IsDlgButtonChecked(page, 21) ? 1 : 0);
    case dlg::PSN_APPLY: {
      g_log.push_back(p + "apply");
      if (index == 2 && dlg::IsDlgButtonChecked(page, 30)) return Result(page, dlg::PSNRET_INVALID_NOCHANGEPAGE);
      if (index == 0) {
        char16_t text[32];
        dlg::GetDlgItemText(page, 10, text, 32);
        g_values["name"] = std::string(text, text + std::char_traits<char16_t>::length(text));
        g_values["shuffle"] = std::to_string(dlg::IsDlgButtonChecked(page, 11));
      }
      if (index == 1) g_values["loud"] = std::to_string(dlg::IsDlgButtonChecked(page, 20));
      return Result(page, dlg::PSNRET_NOERROR);
    }
    case dlg::PSN_QUERYCANCEL:
      g_log.push_back(p + "querycancel");
      return Result(page, index == 2 && dlg::IsDlgButtonChecked(page, 31) ? 1 : 0);
    case dlg::PSN_RESET: g_log.push_back(p + "reset"); return Result(page, 0);
    default: return 0;
  }
}

POINT Centre(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void Tap(POINT at) {
  InjectStylus(StylusAction::Down, at);
  InjectStylus(StylusAction::Up, at);
}

// The middle of tab `i` of three along the sheet's bottom edge.
POINT TabCentre(HWND sheet, int i) {
  RECT client;
  GetClientRect(sheet, &client);
  POINT at{client.right * (2 * i + 1) / 6, client.bottom - 8};
  ClientToScreen(sheet, &at);
  return at;
}

HWND Control(HWND sheet, int id) {
  return dlg::GetDlgItem(dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId + id / 10 - 1), id);
}

class PropertySheet : public ::testing::Test {
 protected:
  void SetUp() override {
    gdi::ConfigureScreen(240, 320, 24);
    ASSERT_TRUE(plat::controls::InitCommonControls());
    property_sheet_test::RegisterResources();
    g_log.clear();
    g_values.clear();
    g_refuseActivation = false;
  }
  void TearDown() override { g_script = nullptr; }

  // Three pages (templates 200-202, or `count` of them in turn); `script` runs once the sheet is up.
  intptr_t Run(std::function<void(HWND)> script, dlg::PROPSHEETHEADER header = {}, int count = 3) {
    for (int i = 0; i < count; ++i) {
      dlg::PROPSHEETPAGE page;
      page.hInstance = kModule;
      page.pszTemplate = static_cast<uint32_t>(200 + i % 3);
      page.pfnDlgProc = &PageProc;
      page.lParam = i;
      pages_[i] = dlg::CreatePropertyPage(&page);
    }
    header.nPages = static_cast<uint32_t>(count);
    header.phpage = pages_;
    g_script = std::move(script);
    SetTimer(nullptr, 0, 1, &RunScript);
    return dlg::RunPropertySheet(&header);
  }

  dlg::HPROPSHEETPAGE pages_[9] = {};
};

// Serves what is queued as the sheet's own loop does, so each step sees the pages the last one made.
void Settle(HWND sheet) {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (dlg::IsDialogMessage(sheet, &msg)) continue;
    TranslateKey(&msg);
    DispatchMessage(&msg);
  }
}

// Steps: "key:VK", "tab:N" (tap on a tab), "tap:ID" (tap on a page's control).
void Play(HWND sheet, const std::vector<std::string>& steps) {
  for (const std::string& step : steps) {
    const std::string arg = step.substr(step.find(':') + 1);
    if (step.starts_with("key:")) {
      const UINT vk = arg == "tab" ? VK_TAB : arg == "ret" ? VK_RETURN : arg == "esc" ? VK_ESCAPE : VK_SPACE;
      InjectKey(vk, true);
      InjectKey(vk, false);
    } else if (step.starts_with("tab:")) {
      Tap(TabCentre(sheet, std::stoi(arg)));
    } else {
      Tap(Centre(Control(sheet, std::stoi(arg))));
    }
    Settle(sheet);
  }
}

TEST_F(PropertySheet, KeysAndTapsDriveThePagesNotifications) {
  struct Case {
    std::vector<std::string> steps;
    std::vector<std::string> log;
    intptr_t result;
    std::map<std::string, std::string> values;
  };
  const std::vector<std::string> start = {"P0 init", "P0 setactive"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = start;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  const Case cases[] = {
      // Enter confirms: only the page that exists is asked and applied.
      {{"key:ret"}, with({"P0 killactive", "P0 apply"}), 1, {{"name", "abc"}, {"shuffle", "0"}}},
      {{"key:esc"}, with({"P0 querycancel", "P0 reset"}), 2, {}},
      // Tab to the check box (the edit has the focus first), Space ticks it; the second page is made when its
      // tab is tapped; the current page applies first.
      {{"key:tab", "key:space", "tab:1", "tap:20", "key:ret"},
       with({"P0 killactive", "P1 init", "P1 setactive", "P0 killactive", "P1 killactive", "P1 apply", "P0 apply"}),
       1,
       {{"name", "abc"}, {"shuffle", "1"}, {"loud", "1"}}},
      // A page that refuses PSN_KILLACTIVE can be left neither to another page nor with OK; Cancel still works.
      {{"tab:1", "tap:21", "tab:2", "key:ret", "key:esc"},
       with({"P0 killactive", "P1 init", "P1 setactive", "P1 killactive", "P0 killactive", "P1 killactive",
             "P0 querycancel", "P1 querycancel", "P0 reset", "P1 reset"}),
       2,
       {}},
      // PSNRET_INVALID_NOCHANGEPAGE stops the apply; once the page allows it, OK ends the sheet.
      {{"tab:2", "tap:30", "key:ret", "tap:30", "key:ret"},
       with({"P0 killactive", "P2 init", "P2 setactive", "P0 killactive", "P2 killactive", "P2 apply", "P0 killactive",
             "P2 killactive", "P2 apply", "P0 apply"}),
       1,
       {{"name", "abc"}, {"shuffle", "0"}}},
      // A refused PSN_QUERYCANCEL keeps the sheet open.
      {{"tab:2", "tap:31", "key:esc", "tap:31", "key:esc"},
       with({"P0 killactive", "P2 init", "P2 setactive", "P0 querycancel", "P2 querycancel", "P0 querycancel",
             "P2 querycancel", "P0 reset", "P2 reset"}),
       2,
       {}},
      // Back to a page already made: no second init; the tab already current does nothing.
      {{"tab:1", "tab:0", "tab:0", "key:esc"},
       with({"P0 killactive", "P1 init", "P1 setactive", "P1 killactive", "P0 setactive", "P0 querycancel",
             "P1 querycancel", "P0 reset", "P1 reset"}),
       2,
       {}},
  };
  for (const Case& c : cases) {
    g_log.clear();
    g_values.clear();
    const intptr_t result = Run([&](HWND sheet) { Play(sheet, c.steps); });
    EXPECT_EQ(result, c.result) << c.steps.size();
    EXPECT_EQ(g_log, c.log);
    EXPECT_EQ(g_values, c.values);
  }
}

TEST_F(PropertySheet, TheFocusStaysInTheShownPageAndReturnsWhereItWas) {
  std::vector<int> focus;
  Run([&](HWND sheet) {
    Pump();
    focus.push_back(dlg::GetDlgCtrlID(GetFocus()));
    Play(sheet, {"key:tab", "key:tab"});  // past the check box wraps to the edit: other pages are hidden
    focus.push_back(dlg::GetDlgCtrlID(GetFocus()));
    Play(sheet, {"key:tab", "tab:1"});
    Pump();
    focus.push_back(dlg::GetDlgCtrlID(GetFocus()));
    Play(sheet, {"tab:0"});
    Pump();
    focus.push_back(dlg::GetDlgCtrlID(GetFocus()));
    EXPECT_EQ(dlg::GetDlgCtrlID(sheet), static_cast<int>(dlg::kSheetWindowId));
    PostMessage(sheet, WM_COMMAND, dlg::IDCANCEL, 0);
  });
  EXPECT_EQ(focus, (std::vector<int>{10, 10, 20, 11}));
}

// The refusing page was made, so it still hears the cancel.
TEST_F(PropertySheet, ARefusedActivationKeepsThePreviousPage) {
  g_refuseActivation = true;
  Run([](HWND sheet) {
    Play(sheet, {"tab:2"});
    Pump();
    EXPECT_TRUE(IsWindowVisible(dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId)));
    EXPECT_FALSE(IsWindowVisible(dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId + 2)));
    PostMessage(sheet, WM_COMMAND, dlg::IDCANCEL, 0);
  });
  EXPECT_EQ(g_log,
            (std::vector<std::string>{"P0 init", "P0 setactive", "P0 killactive", "P2 init", "P2 setactive",
                                      "P0 setactive", "P0 querycancel", "P2 querycancel", "P0 reset", "P2 reset"}));
}

// The sheet stays the active window while its pages come and go, and its owner is active again once it
// ends: the thread is never left without an active window to take the desktop's close.
TEST_F(PropertySheet, TheSheetStaysActiveAcrossPagesAndItsOwnerIsActiveAfterIt) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = u"SheetTestOwner";
  RegisterClass(&wc);
  const HWND owner =
      CreateWindowEx(0, wc.lpszClassName, u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(GetActiveWindow(), owner);
  const std::vector<std::string> cases[] = {{"tab:2"}, {"tab:1", "tab:0"}, {}};
  for (const std::vector<std::string>& steps : cases) {
    for (const char* end : {"key:ret", "key:esc"}) {
      SCOPED_TRACE(std::to_string(steps.size()) + " " + end);
      HWND during = nullptr, sheetSeen = nullptr;
      Run(
          [&](HWND sheet) {
            Play(sheet, steps);
            Pump();
            during = GetActiveWindow();
            sheetSeen = sheet;
            Play(sheet, {end});
          },
          {.hwndParent = owner});
      EXPECT_EQ(during, sheetSeen);
      EXPECT_EQ(GetActiveWindow(), owner);
      EXPECT_TRUE(IsWindowEnabled(owner));
    }
  }
  DestroyWindow(owner);
  Pump();
}

TEST_F(PropertySheet, TheStartPageAndThePageMessages) {
  dlg::PROPSHEETHEADER header;
  header.nStartPage = 1;
  EXPECT_EQ(Run([](HWND sheet) { PostMessage(sheet, WM_COMMAND, dlg::IDCANCEL, 0); }, {.nStartPage = 9}), 2);
  EXPECT_EQ(g_log, (std::vector<std::string>{"P0 init", "P0 setactive", "P0 querycancel", "P0 reset"}));
  g_log.clear();
  const intptr_t result = Run(
      [](HWND sheet) {
        SendMessage(sheet, WM_COMMAND, dlg::kFirstPageCommand + 2, 0);
        g_log.push_back("siblings=" + std::to_string(SendMessage(sheet, dlg::PSM_QUERYSIBLINGS, 2, 0)));
        g_log.push_back("none=" + std::to_string(SendMessage(sheet, dlg::PSM_QUERYSIBLINGS, 7, 0)));
        HWND page = dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId + 2);
        SendMessage(GetParent(page), dlg::PSM_PRESSBUTTON, dlg::PSBTN_OK, 0);
      },
      header);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(g_log, (std::vector<std::string>{"P1 init", "P1 setactive", "P1 killactive", "P2 init", "P2 setactive",
                                             "P1 siblings", "P2 siblings", "siblings=102", "P1 siblings", "P2 siblings",
                                             "none=0", "P1 killactive", "P2 killactive", "P2 apply", "P1 apply"}));
  EXPECT_EQ(g_values, (std::map<std::string, std::string>{{"loud", "0"}}));
}

// Nine pages do not fit the strip: the arrows move it a tab at a time, a tap on a tab they brought in shows
// that page, and a page chosen by message (by index or handle) brings its tab into view.
TEST_F(PropertySheet, ATapOnAScrolledTabShowsItsPageAndAChosenPageScrollsItsTabIn) {
  std::vector<std::u16string> titles;
  for (int i = 0; i < 9; ++i) titles.push_back(i % 3 == 0 ? u"General" : i % 3 == 1 ? u"Sound" : u"Extra");
  auto shown = [](int page) {
    return std::find(g_log.begin(), g_log.end(), "P" + std::to_string(page) + " setactive") != g_log.end();
  };
  Run(
      [&](HWND sheet) {
        RECT client;
        GetClientRect(sheet, &client);
        const auto centre = [&](const RECT& r) {
          POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
          ClientToScreen(sheet, &at);
          return at;
        };
        const dlg::TabStripLayout start = dlg::SheetTabStrip(titles, client, 0);
        ASSERT_TRUE(start.arrows);
        ASSERT_FALSE(start.Shows(8));
        for (int i = 0; i < 2; ++i) {
          Tap(centre(start.forward));
          Settle(sheet);
        }
        // The last tab shown whole once the strip moved two tabs on; before, another tab lay there.
        const dlg::TabStripLayout moved = dlg::SheetTabStrip(titles, client, 2);
        int last = 2;
        while (moved.Shows(last + 1)) ++last;
        const RECT tab = moved.tabs[static_cast<size_t>(last)];
        EXPECT_NE(start.TabAt((tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2), last);
        g_log.clear();
        Tap(centre(tab));
        Settle(sheet);
        EXPECT_TRUE(shown(last)) << last;

        EXPECT_EQ(SendMessage(sheet, dlg::PSM_SETCURSEL, 8, 0), 1);
        EXPECT_TRUE(shown(8));
        EXPECT_EQ(SendMessage(sheet, dlg::PSM_SETCURSEL, 0, reinterpret_cast<LPARAM>(pages_[1])), 1);
        EXPECT_TRUE(shown(1));
        EXPECT_EQ(SendMessage(sheet, dlg::PSM_SETCURSEL, 12, 0), 0);
        // Page 8 then page 1 chosen: the strip went to its end and back to tab 1, which now starts it.
        const RECT second = dlg::SheetTabStrip(titles, client, 1).tabs[2];
        EXPECT_NE(start.TabAt((second.left + second.right) / 2, (second.top + second.bottom) / 2), 2);
        g_log.clear();
        Tap(centre(second));
        Settle(sheet);
        EXPECT_TRUE(shown(2));
        // The shown page's tab, moved off by the arrows, comes back when that page is chosen again.
        for (int i = 0; i < 3; ++i) {
          Tap(centre(start.forward));
          Settle(sheet);
        }
        EXPECT_EQ(SendMessage(sheet, dlg::PSM_SETCURSEL, 2, 0), 1);
        g_log.clear();
        Tap(centre(dlg::SheetTabStrip(titles, client, 2).tabs[3]));
        Settle(sheet);
        EXPECT_TRUE(shown(3));
        PostMessage(sheet, WM_COMMAND, dlg::IDCANCEL, 0);
      },
      {}, 9);
}

std::vector<std::string>* g_calls = nullptr;
int SheetCallback(HWND sheet, UINT message, LPARAM lParam) {
  g_calls->push_back(std::to_string(message) + (sheet ? " sheet" : " none"));
  if (message == dlg::PSCB_PRECREATE) {
    const auto* bytes = reinterpret_cast<const std::span<uint8_t>*>(lParam);
    const auto parsed = dlg::ParseTemplate(*bytes);
    g_calls->push_back(parsed ? plat::text::Utf16ToUtf8(parsed->title) : "bad template");
  }
  if (message == dlg::PSCB_GETTITLE) std::char_traits<char16_t>::copy(reinterpret_cast<char16_t*>(lParam), u"Mine", 5);
  return message == dlg::PSCB_GETVERSION ? 524 : 0;
}

TEST_F(PropertySheet, CallbacksAndTitle) {
  std::vector<std::string> calls;
  g_calls = &calls;
  dlg::PROPSHEETHEADER header;
  header.dwFlags = dlg::PSH_USECALLBACK;
  header.pfnCallback = &SheetCallback;
  std::u16string title;
  Run(
      [&](HWND sheet) {
        char16_t text[16];
        GetWindowText(sheet, text, 16);
        title = text;
        PostMessage(sheet, WM_COMMAND, dlg::IDCANCEL, 0);
      },
      header);
  EXPECT_EQ(calls, (std::vector<std::string>{"2 none", "Properties", "1 sheet", "3 sheet", "4 sheet"}));
  EXPECT_EQ(title, u"Mine");
}

TEST_F(PropertySheet, PageHandlesAndTemplates) {
  dlg::PROPSHEETPAGE page;
  page.dwSize = 40;
  EXPECT_EQ(dlg::CreatePropertyPage(&page), nullptr);
  EXPECT_EQ(dlg::CreatePropertyPage(nullptr), nullptr);
  page.dwSize = sizeof(dlg::PROPSHEETPAGE);
  dlg::HPROPSHEETPAGE handle = dlg::CreatePropertyPage(&page);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(dlg::DestroyPropertyPage(handle));
  EXPECT_FALSE(dlg::DestroyPropertyPage(handle));  // already gone: refused, not read
  EXPECT_FALSE(dlg::DestroyPropertyPage(nullptr));
  // The sheet destroys its pages.
  Run([](HWND sheet) { PostMessage(sheet, WM_COMMAND, dlg::IDCANCEL, 0); });
  EXPECT_FALSE(dlg::DestroyPropertyPage(pages_[0]));

  // A child template gets the control style at its style word; the resource itself is left alone.
  page.hInstance = kModule;
  for (uint32_t id : {200u, 201u}) {
    page.pszTemplate = id;
    const auto child = dlg::LoadDialogTemplate(nullptr, page, true);
    ASSERT_TRUE(child);
    const auto parsed = dlg::ParseTemplate(*child);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->style, 0x50010440u) << id;
    EXPECT_EQ(dlg::ParseTemplate(*dlg::FindTemplate(kModule, id))->style & WS_CHILD, WS_CHILD);
  }
  page.pszTemplate = 999u;
  EXPECT_FALSE(dlg::LoadDialogTemplate(nullptr, page, true));
  const std::vector<uint8_t> cut(3, 0);
  page.dwFlags = dlg::PSP_DLGINDIRECT;
  page.pResource = cut;
  EXPECT_FALSE(dlg::LoadDialogTemplate(nullptr, page, true));
}

TEST_F(PropertySheet, OnASmartphoneThePageFillsTheScreenWithoutTabs) {
  plat::device::Profile profile = plat::device::CurrentProfile();
  profile.platform = plat::device::Platform::Smartphone;
  profile.width = 176;
  profile.height = 220;
  plat::device::ScopedProfile scoped(profile);
  gdi::ConfigureScreen(176, 220, 24);
  Run([](HWND sheet) {
    RECT client, page;
    GetClientRect(sheet, &client);
    GetClientRect(dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId), &page);
    EXPECT_EQ(page.bottom, client.bottom);
    EXPECT_EQ(page.right, client.right);
    PostMessage(sheet, WM_COMMAND, dlg::IDCANCEL, 0);
  });
  EXPECT_EQ(g_log, (std::vector<std::string>{"P0 init", "P0 setactive", "P0 querycancel", "P0 reset"}));
}

TEST_F(PropertySheet, EachPageMatchesItsGoldenPicture) {
  std::vector<gdi::RgbImage> shots;
  Run([&](HWND sheet) {
    for (int i = 0; i < 3; ++i) {
      Play(sheet, {"tab:" + std::to_string(i)});
      Pump();
      shots.push_back(gdi::ToRgbImage(*gdi::ScreenSurface()));
    }
    PostMessage(sheet, WM_COMMAND, dlg::IDCANCEL, 0);
  });
  ASSERT_EQ(shots.size(), 3u);
  for (int i = 0; i < 3; ++i)
    gdi_test::ExpectMatchesGolden(shots[static_cast<size_t>(i)],
                                  std::string(ORVANTO_FIXTURES "/dialogs/sheet-page") + std::to_string(i) + ".png");
}

}  // namespace

}  // namespace platform_property_sheet_test
