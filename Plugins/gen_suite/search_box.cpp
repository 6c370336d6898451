/*
 * Lets the user type a search text in two places: an edit box inside an existing dialog, shown and
 * hidden by ShowSearchBox, and a full-screen dialog run by RunSearchDialog. Both are prefilled
 * from one text shared by the process, which a mutex guards and which is loaded from the plug-in
 * settings on first use. The dialog writes its answer back through SetSearchText. The embedded box
 * is subclassed so that keys at its edges move the focus or send the parent a back command.
 */
#include "gen_suite/search_box.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "foundation/dialog_init.h"
#include "foundation/menu_bar.h"
#include "foundation/shell.h"
#include "gen_suite/dialog_shell.h"
#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "platform/controls/edit.h"
#include "platform/controls/menu_bar.h"
#include "platform/dialogs/dialogs.h"
#include "platform/shell/shell.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace gen_suite {

namespace dlg = plat::dialogs;
namespace ui = plat::ui;

namespace {

constexpr std::uint32_t kCmdBack = 40015;
constexpr ui::UINT kVkAction = 0x86;
constexpr int kSearchEdit = 1002, kSearchLabel = 1005;

// The edit's own procedure, saved when ShowSearchBox subclasses it and put back when the edit is
// destroyed.
ui::WNDPROC g_editProc = nullptr;
plat::shell::SHACTIVATEINFO g_activation;  // the search dialog's input panel state

bool IsEnter(ui::WPARAM key) { return key == ui::VK_RETURN || key == kVkAction; }

ui::LRESULT SearchEditProc(HWND edit, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  const ui::WNDPROC own = g_editProc;
  HWND parent = ui::GetParent(edit);
  switch (message) {
    case ui::WM_GETDLGCODE: {
      ui::LRESULT code = ui::CallWindowProc(own, edit, message, wParam, lParam);
      // Up and Down are asked for on top of what the edit wants, so that WM_KEYDOWN sees them.
      // Enter claims all keys, which keeps the dialog manager from pressing the default button.
      if (wParam == ui::VK_UP || wParam == ui::VK_DOWN) code |= ui::DLGC_WANTARROWS;
      if (IsEnter(wParam)) code = ui::DLGC_WANTALLKEYS;
      return code;
    }
    case ui::WM_KEYDOWN:
      if (wParam == ui::VK_UP || wParam == ui::VK_DOWN) {
        // A wParam of 1 goes to the previous control and 0 to the next.
        ui::SendMessage(parent, ui::WM_NEXTDLGCTL, wParam == ui::VK_UP ? 1 : 0, 0);
        return 0;
      }
      // The result packs the start and end of the selection, so 0 means the caret is at the very
      // front with nothing selected. With all of "abc" selected it is 0x30000, and Left just
      // collapses the selection.
      if (wParam == ui::VK_LEFT && ui::SendMessage(edit, plat::controls::EM_GETSEL, 0, 0) == 0) {
        ui::SendMessage(parent, ui::WM_COMMAND, kCmdBack, 0);
        return 0;
      }
      // Enter acts in WM_CHAR, so its key-down and key-up are swallowed and one press moves the
      // focus once.
      if (IsEnter(wParam)) return 0;
      break;
    case ui::WM_CHAR:
      if (wParam == u'\r' || wParam == kVkAction) {
        ui::SendMessage(parent, ui::WM_NEXTDLGCTL, 0, 0);
        return 0;
      }
      // Checked before the edit handles the key: deleting the last character still finds text
      // here, and only the next Backspace goes back.
      if (wParam == ui::VK_BACK && ui::GetWindowTextString(edit).empty()) {
        ui::SendMessage(parent, ui::WM_COMMAND, kCmdBack, 0);
        return 0;
      }
      break;
    case ui::WM_KEYUP:
      if (IsEnter(wParam)) return 0;
      break;
    case ui::WM_DESTROY:
      // From here on messages go straight to the edit's own procedure; this one still reaches it
      // through the local copy.
      ui::SetWindowLongPtr(edit, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(own));
      break;
    default: break;
  }
  return ui::CallWindowProc(own, edit, message, wParam, lParam);
}

std::u16string EditText(HWND edit) {
  std::u16string text = ui::GetWindowTextString(edit);
  if (text.size() > kSearchTextChars) text.resize(kSearchTextChars);
  return text;
}

// Lives on the stack of RunSearchDialog for as long as the modal dialog runs.
struct SearchPrompt {
  std::u16string text;  // the prompt in, the answer out
};

intptr_t SearchDialogProc(HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      g_activation = plat::shell::SHACTIVATEINFO{};
      InitFullScreenDialog(dialog, orv::MBF_EQUAL_BUTTONS);
      auto* prompt = reinterpret_cast<SearchPrompt*>(lParam);
      ui::SetWindowLongPtr(dialog, dlg::DWL_USER, lParam);
      dlg::SetDlgItemText(dialog, kSearchLabel, prompt->text.c_str());
      // The string is emptied only after the label has taken the prompt, because the same field
      // carries the answer back.
      prompt->text.clear();
      dlg::SetDlgItemText(dialog, kSearchEdit, SearchText().c_str());
      plat::shell::SHSipPreference(dialog, plat::shell::SIP_UP);
      return 1;
    }
    case ui::WM_COMMAND: {
      const auto id = static_cast<int>(wParam & 0xFFFF);
      HWND edit = dlg::GetDlgItem(dialog, kSearchEdit);
      if (id == kSearchEdit && ((wParam >> 16) & 0xFFFF) == plat::controls::EN_SETFOCUS) {
        // Selects the whole text, so typing replaces the previous search.
        ui::SendMessage(edit, plat::controls::EM_SETSEL, 0, -1);
        return 1;
      }
      if (id == dlg::IDOK) {
        auto* prompt = reinterpret_cast<SearchPrompt*>(ui::GetWindowLongPtr(dialog, dlg::DWL_USER));
        prompt->text = EditText(edit);
        // The answer is also kept as the process's search text and written to the settings. An
        // empty text is a valid answer, distinct from cancelling.
        SetSearchText(prompt->text, true);
        plat::shell::SHSipPreference(dialog, plat::shell::SIP_DOWN);
        dlg::EndDialog(dialog, 1);
        return 1;
      }
      if (id == dlg::IDCANCEL) {
        plat::shell::SHSipPreference(dialog, plat::shell::SIP_DOWN);
        dlg::EndDialog(dialog, 2);
        return 1;
      }
      return 0;
    }
    default: return HandleDialogShellMessage(dialog, message, wParam, lParam, &g_activation, true).value_or(0);
  }
}

}  // namespace

namespace {

// The process's search text: filled from "smatch" on first use, then whatever was typed last, stored
// or not.
std::mutex g_searchMutex;
// No value means not loaded yet. An empty string counts as loaded and is not read again.
std::optional<std::u16string> g_searchText;

}  // namespace

// Loads under the lock, so two first callers cannot both fill the text, and returns a copy that
// stays valid after the lock is released.
std::u16string SearchText() {
  std::lock_guard lock(g_searchMutex);
  if (!g_searchText) {
    std::u16string stored;
    GetPluginString(u"smatch", &stored);
    g_searchText = std::move(stored);
  }
  return *g_searchText;
}

// Makes the next SearchText read the settings again; a text that was set without being stored is
// lost.
void ReloadSearchText() {
  std::lock_guard lock(g_searchMutex);
  g_searchText.reset();
}

void SetSearchText(std::u16string text, bool store) {
  // Cut before it is stored, so the setting and the text in memory agree.
  if (text.size() > kSearchTextChars) text.resize(kSearchTextChars);
  if (store) SetPluginString(u"smatch", text);
  std::lock_guard lock(g_searchMutex);
  g_searchText = std::move(text);
}

void ShowSearchBox(HWND dialog, bool show) {
  HWND edit = dlg::GetDlgItem(dialog, kSearchBoxId);
  if (!edit) return;
  if (show) {
    ui::SetWindowText(edit, SearchText().c_str());
    ui::SendMessage(edit, plat::controls::EM_SETEXTENDEDSTYLE, 3,
                    plat::controls::ES_EX_CLEARONBACKPRESSHOLD | plat::controls::ES_EX_FOCUSBORDERDISABLED);
    // The box can be shown many times, but it is subclassed just once. A second time would save
    // SearchEditProc as its own predecessor and recurse without end.
    if (reinterpret_cast<ui::WNDPROC>(ui::GetWindowLongPtr(edit, ui::GWL_WNDPROC)) != &SearchEditProc) {
      g_editProc = reinterpret_cast<ui::WNDPROC>(
          ui::SetWindowLongPtr(edit, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&SearchEditProc)));
    }
    ui::ShowWindow(edit, ui::SW_SHOW);
    ui::SetFocus(edit);
    ui::SendMessage(edit, plat::controls::EM_SETSEL, 0, -1);
  } else {
    // The focus moves on before the box is hidden, or keys would keep going to an invisible
    // window.
    if (ui::GetFocus() == edit) ui::SendMessage(dialog, ui::WM_NEXTDLGCTL, 0, 0);
    ui::ShowWindow(edit, ui::SW_HIDE);
  }
  plat::shell::SHSipPreference(dialog, show ? plat::shell::SIP_UP : plat::shell::SIP_DOWN);
  // Makes the dialog arrange its controls again now that the box has appeared or gone.
  ui::SendMessage(dialog, ui::WM_SIZE, 0, 0);
}

std::optional<std::u16string> RunSearchDialog(HWND owner, const std::u16string& prompt) {
  SearchPrompt exchange{prompt};
  const intptr_t result =
      dlg::DialogBoxParam(kModuleName, 112, owner, SearchDialogProc, reinterpret_cast<ui::LPARAM>(&exchange));
  // Only OK ends the dialog with 1. Cancelling gives 2, and that or a dialog that could not be
  // created yields no value.
  if (result != 1) return std::nullopt;
  return exchange.text;
}

}  // namespace gen_suite
