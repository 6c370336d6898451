#pragma once
// The browser's list, status line and a stand-in main window for the views' steps: a hidden window with
// the dialog's list (control 1000) and status line (1002), and a main window that answers the player's
// version and records the remote-control messages it gets.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "controls/list/uber_list.h"
#include "gen_suite/art_loader.h"
#include "gen_suite/browser_state.h"
#include "gen_suite/browser_view_ops.h"
#include "gen_suite/browser_views.h"
#include "gen_suite/media_browser.h"
#include "gen_suite/host.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/window_messages.h"

namespace gen_suite::testing {

// (wParam, lParam) of every WMU_BUTTON_ACTION the stand-in main window got.
inline std::vector<std::pair<std::uintptr_t, std::intptr_t>>& MainWindowActions() {
  static std::vector<std::pair<std::uintptr_t, std::intptr_t>> actions;
  return actions;
}

inline plat::ui::LRESULT StandInMainProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                         plat::ui::LPARAM lParam) {
  if (message != orv::WMU_BUTTON_ACTION) return plat::ui::DefWindowProc(window, message, wParam, lParam);
  MainWindowActions().emplace_back(wParam, lParam);
  return (wParam & 0xFFFF) == 100 && lParam == 3 ? 412 : 0;  // the player's version
}

class ViewHarness {
 public:
  ViewHarness() {
    namespace ui = plat::ui;
    namespace lv = plat::controls;
    plat::gdi::ConfigureScreen(240, 320, 16);
    lv::InitCommonControls();
    ui::WNDCLASS wc;
    wc.lpfnWndProc = ui::DefWindowProc;
    wc.lpszClassName = u"OrvViewHarness";
    ui::RegisterClass(&wc);
    wc.lpfnWndProc = StandInMainProc;
    wc.lpszClassName = u"OrvViewHarnessMain";
    ui::RegisterClass(&wc);
    main = ui::CreateWindowEx(0, u"OrvViewHarnessMain", u"", ui::WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    dialog = ui::CreateWindowEx(0, u"OrvViewHarness", u"Browse", ui::WS_POPUP, 0, 0, 240, 320, nullptr, nullptr,
                                nullptr, nullptr);
    HWND placeholder = ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 240, 300, dialog,
                                          reinterpret_cast<void*>(std::uintptr_t{1000}), nullptr, nullptr);
    list = orv::CreateUberList(placeholder, 0);
    ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_CHILD, 0, 300, 240, 20, dialog,
                       reinterpret_cast<void*>(std::uintptr_t{1002}), nullptr, nullptr);
    for (int column = 0; column < 2; ++column) {
      lv::LVCOLUMN c;
      c.mask = lv::LVCF_WIDTH;
      c.cx = column == 0 ? 220 : 0;
      ui::SendMessage(list, lv::LVM_INSERTCOLUMN, column, reinterpret_cast<ui::LPARAM>(&c));
    }
    Record(kBrowserRecord).hwndParent = main;
    MainWindowActions().clear();
  }
  ~ViewHarness() {
    Record(kBrowserRecord).hwndParent = nullptr;
    plat::ui::DestroyWindow(dialog);
    plat::ui::DestroyWindow(main);
  }
  ViewHarness(const ViewHarness&) = delete;
  ViewHarness& operator=(const ViewHarness&) = delete;

  std::vector<std::u16string> Rows() const {
    std::vector<std::u16string> rows;
    for (int row = 0; row < orv::UberListGetItemCount(list); ++row) rows.push_back(ListRowText(list, row, 0));
    return rows;
  }
  int RowOf(const std::u16string& text) const {
    const std::vector<std::u16string> rows = Rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i] == text) return static_cast<int>(i);
    return -1;
  }
  // Selects the row showing `text` (false when there is none).
  bool Choose(const std::u16string& text) const {
    const int row = RowOf(text);
    if (row < 0) return false;
    SelectListRow(list, row);
    return true;
  }
  int Image(int row) const {
    plat::controls::LVITEM item;
    item.mask = plat::controls::LVIF_IMAGE;
    item.iItem = row;
    orv::UberListGetItem(list, &item);
    return item.iImage;
  }
  std::uint32_t Overlay(int row) const {
    plat::controls::LVITEM item;
    item.mask = plat::controls::LVIF_STATE;
    item.stateMask = 0xF00;
    item.iItem = row;
    orv::UberListGetItem(list, &item);
    return item.state & 0xF00;
  }
  // The rows as render-browser --rows reads them: flags, image, text, source (line breaks as blanks,
  // the loopback server's address as http://radio.example).
  std::string RowsTsv(const std::string& serverUrl = "") const {
    std::string tsv = "# flags\timage\ttext\tsource\n";
    for (int row = 0; row < orv::UberListGetItemCount(list); ++row) {
      std::string source = plat::text::Utf16ToUtf8(ListRowText(list, row, 1));
      for (std::size_t at = 0; !serverUrl.empty() && (at = source.find(serverUrl, at)) != std::string::npos;)
        source.replace(at, serverUrl.size(), "http://radio.example");
      for (char& c : source)
        if (c == '\r' || c == '\n') c = ' ';
      tsv += std::to_string(ListRowFlags(list, row)) + "\t" + std::to_string(Image(row)) + "\t" +
             plat::text::Utf16ToUtf8(ListRowText(list, row, 0)) + "\t" + source + "\n";
    }
    return tsv;
  }
  std::u16string Status() const { return plat::ui::GetWindowTextString(plat::dialogs::GetDlgItem(dialog, 1002)); }
  std::u16string Title() const { return plat::ui::GetWindowTextString(dialog); }
  // The remote codes (low word) the main window got, with their arguments (high word).
  static bool GotAction(std::uintptr_t wParam, std::intptr_t lParam) {
    for (const auto& action : MainWindowActions())
      if (action.first == wParam && action.second == lParam) return true;
    return false;
  }

  HWND main = nullptr;
  HWND dialog = nullptr;
  HWND list = nullptr;
};

}  // namespace gen_suite::testing

namespace gen_suite::testing {

// Runs the real browser dialog (the browser's init must have run) from its start list; each tick after
// the first list shows hands the dialog to `step` until it answers true, then the browser closes.
inline std::function<bool(HWND)>& DialogStep() {
  static std::function<bool(HWND)> step;
  return step;
}

inline void RunBrowserDialog(std::function<bool(HWND)> step) {
  namespace ui = plat::ui;
  DialogStep() = std::move(step);
  Nav() = Navigation{};
  const auto tick = [](HWND, ui::UINT, uintptr_t id, std::uint32_t) {
    HWND dialog = State().dialog;
    if (!dialog) {
      ui::KillTimer(nullptr, id);
      return;
    }
    if (Nav().showState < 2 || !DialogStep()(dialog)) return;
    ui::KillTimer(nullptr, id);
    ui::PostMessage(dialog, ui::WM_COMMAND, 40009, 0);
  };
  ui::SetTimer(nullptr, 0, 10, tick);
  RunMediaBrowser(nullptr);
}

// The rows of the open dialog as they read (pseudo rows by their labels).
inline std::vector<std::u16string> DialogRows(HWND dialog) {
  HWND list = plat::dialogs::GetDlgItem(dialog, 1000);
  std::vector<std::u16string> rows;
  for (int row = 0; row < orv::UberListGetItemCount(list); ++row) rows.push_back(RowLabel(list, row));
  return rows;
}

// Chooses the row reading `name` with the action, as the dialog's own commands do (wParam as given).
inline bool ChooseInDialog(HWND dialog, const std::u16string& name, std::int32_t action = 0, std::uintptr_t wParam = 0) {
  HWND list = plat::dialogs::GetDlgItem(dialog, 1000);
  for (int row = 0; row < orv::UberListGetItemCount(list); ++row) {
    if (RowLabel(list, row) != name) continue;
    SelectListRow(list, row);
    plat::ui::SendMessage(dialog, BMSG_NAVIGATE, wParam, action);
    return true;
  }
  return false;
}

}  // namespace gen_suite::testing
