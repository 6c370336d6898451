/*
 * Runs a modal dialog that swaps several child dialogs in one frame. RunPageHost copies each
 * page's template with a child style and keeps all the state on its own stack, which works because
 * the dialog is modal. WM_INITDIALOG stores that state's address in the dialog; HostProc then
 * sends page buttons to ShowPage, OK to Confirm and Cancel to Cancel, and hands other commands to
 * the current page. A page's window stays null until it is first shown, so the loops over windows
 * skip the nulls.
 */
#include "controls/page_host.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "foundation/dialog_init.h"
#include "platform/controls/button.h"
#include "platform/controls/controls.h"
#include "platform/controls/look.h"
#include "platform/resources/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace dlg = plat::dialogs;
namespace ctl = plat::controls;

// A page is a child, visible, a control parent with the dialog font and a tab stop of its host.
constexpr uint32_t kPageStyle = 0x50010440;
// Page windows count up from 31400 and page buttons from 31100, so the two id ranges stay apart
// for up to 300 pages.
constexpr int kFirstPageId = 31400;
constexpr int kFirstPageCommand = 31100;

struct HostState {
  PageHost* host = nullptr;
  std::vector<ui::HWND> windows;
  std::vector<std::vector<uint8_t>> templates;  // the pages' templates, their style made a page's
  // Index of the page shown, or -1 until a page has accepted PSN_SETACTIVE.
  int current = -1;
};

HostState* StateOf(ui::HWND dialog) {
  // Null until WM_INITDIALOG has stored the address, which is why HostProc tests it for messages
  // that can come earlier.
  return reinterpret_cast<HostState*>(ui::GetWindowLongPtr(dialog, dlg::DWL_USER));
}

// The host's own template: a caption and no controls; its size comes from the work area.
constexpr uint8_t kHostTemplate[] = {
    0x00, 0x00, 0xC0, 0x80,                  // WS_POPUP | WS_CAPTION
    0,    0,    0,    0,                     // no extended style
    0,    0,                                 // no controls
    0,    0,    0,    0,    100, 0, 100, 0,  // 100 x 100 units
    0,    0,    0,    0,    0,   0,          // no menu, the dialog class, no title
};

int ButtonRowHeight(const HostState& s) {
  // Text line, two paddings inside the button and one above and below it. A single page needs no
  // row, so its height is 0.
  return s.host->pages.size() > 1 ? ctl::CurrentLook().lineHeight + 4 * ctl::CurrentLook().padding : 0;
}

ui::RECT PageArea(ui::HWND dialog, const HostState& s) {
  ui::RECT r;
  ui::GetClientRect(dialog, &r);
  // Clamped, so that a client area shorter than the button row gives an empty page area and not a
  // negative height.
  r.bottom = std::max(r.top, r.bottom - ButtonRowHeight(s));
  return r;
}

void LayOut(ui::HWND dialog, HostState& s) {
  const ui::RECT area = PageArea(dialog, s);
  for (ui::HWND page : s.windows)
    if (page != nullptr)
      ui::MoveWindow(page, area.left, area.top, area.right - area.left, area.bottom - area.top, true);
  const int n = static_cast<int>(s.host->pages.size());
  if (n < 2) return;
  ui::RECT client;
  ui::GetClientRect(dialog, &client);
  const int pad = ctl::CurrentLook().padding;
  // Shares out what n + 1 paddings leave. With a client width of 240, padding 4 and 3 pages, each
  // button is (240 - 16) / 3 = 74 wide, at 4, 82 and 160; the remainder stays at the right.
  const int width = (client.right - pad * (n + 1)) / n;
  for (int i = 0; i < n; ++i) {
    ui::HWND button = dlg::GetDlgItem(dialog, (kFirstPageCommand + i));
    ui::MoveWindow(button, pad + i * (width + pad), area.bottom + pad, width, client.bottom - area.bottom - 2 * pad,
                   true);
  }
}

// Returns null when the template was not found or the dialog could not be created. The page
// receives the address of its entry in host->pages, so that vector must not grow or shrink while
// the dialog runs.
ui::HWND MakePage(ui::HWND dialog, HostState& s, int index) {
  HostedPage& page = s.host->pages[static_cast<size_t>(index)];
  std::vector<uint8_t>& bytes = s.templates[static_cast<size_t>(index)];
  if (bytes.empty()) return nullptr;
  ui::HWND window = dlg::CreateDialogIndirectParam(plat::resources::kProgram, bytes, dialog, page.proc,
                                                   reinterpret_cast<ui::LPARAM>(&page));
  if (window == nullptr) return nullptr;
  dlg::SetDlgCtrlID(window, kFirstPageId + index);
  const ui::RECT area = PageArea(dialog, s);
  ui::MoveWindow(window, area.left, area.top, area.right - area.left, area.bottom - area.top, true);
  s.windows[static_cast<size_t>(index)] = window;
  return window;
}

// The old page is asked first and keeps its place if it answers PSN_KILLACTIVE with non-zero.
// Asking for the current page or for an index out of range does nothing.
void ShowPage(ui::HWND dialog, HostState& s, int index) {
  if (index < 0 || index >= static_cast<int>(s.windows.size()) || index == s.current) return;
  const int previous = s.current;
  if (previous >= 0 && dlg::SendPageNotify(s.windows[static_cast<size_t>(previous)], dlg::PSN_KILLACTIVE, 0) != 0)
    return;
  ui::HWND page = s.windows[static_cast<size_t>(index)];
  if (page == nullptr) page = MakePage(dialog, s, index);
  if (page == nullptr) return;
  // Set before PSN_SETACTIVE, so commands that reach the host during that notification already go
  // to the new page.
  s.current = index;
  // Only a negative answer counts as a refusal; the previous page is then made active again, and
  // no window has been shown or hidden yet.
  if (dlg::SendPageNotify(page, dlg::PSN_SETACTIVE, 0) < 0) {
    s.current = previous;
    if (previous >= 0) dlg::SendPageNotify(s.windows[static_cast<size_t>(previous)], dlg::PSN_SETACTIVE, 0);
    return;
  }
  for (ui::HWND other : s.windows)
    if (other != nullptr) ui::ShowWindow(other, other == page ? ui::SW_SHOW : ui::SW_HIDE);
  ui::HWND focus = dlg::GetNextDlgTabItem(page, nullptr, false);
  // Posted, so the focus moves after the present message is done, WM_INITDIALOG included. The 1
  // says that wParam is a window and not a direction.
  if (focus != nullptr) ui::PostMessage(dialog, ui::WM_NEXTDLGCTL, reinterpret_cast<ui::WPARAM>(focus), 1);
}

// Every page made so far must agree to PSN_KILLACTIVE before the first one applies. Pages never
// shown have no window and are not asked.
void Confirm(ui::HWND dialog, HostState& s) {
  for (ui::HWND page : s.windows)
    if (page != nullptr && dlg::SendPageNotify(page, dlg::PSN_KILLACTIVE, 0) != 0) return;
  // The current page applies first, then the others after it in turn.
  const int n = static_cast<int>(s.windows.size());
  // With 3 pages and page 1 current the order is 1, 2, 0. A page that answers
  // PSNRET_INVALID_NOCHANGEPAGE keeps the dialog open, though pages before it in this order have
  // already applied.
  for (int k = 0; k < n; ++k) {
    ui::HWND page = s.windows[static_cast<size_t>((std::max(s.current, 0) + k) % n)];
    if (page != nullptr && dlg::SendPageNotify(page, dlg::PSN_APPLY, 0) == dlg::PSNRET_INVALID_NOCHANGEPAGE) return;
  }
  dlg::EndDialog(dialog, 1);
}

// Two passes, so that no page is reset until all of them have allowed the cancel.
void Cancel(ui::HWND dialog, HostState& s) {
  for (ui::HWND page : s.windows)
    if (page != nullptr && dlg::SendPageNotify(page, dlg::PSN_QUERYCANCEL, 0) != 0) return;
  for (ui::HWND page : s.windows)
    if (page != nullptr) dlg::SendPageNotify(page, dlg::PSN_RESET, 0);
  dlg::EndDialog(dialog, 2);
}

intptr_t HostProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  HostState* s = StateOf(dialog);
  switch (message) {
    case ui::WM_INITDIALOG: {
      s = reinterpret_cast<HostState*>(lParam);
      ui::SetWindowLongPtr(dialog, dlg::DWL_USER, lParam);
      ui::SetWindowText(dialog, s->host->caption.c_str());
      SHINITDLGINFO init{SHIDIM_FLAGS, dialog,
                         SHIDIF_SIZEDLGFULLSCREEN | (s->host->doneButton ? SHIDIF_DONEBUTTON : 0u)};
      // Comes before the layout, since it may change the dialog's size.
      ShellInitDialog(&init);
      const int n = static_cast<int>(s->host->pages.size());
      for (int i = 0; n > 1 && i < n; ++i) {
        // Each page's button shows the page's title, read out of its template.
        const auto parsed = dlg::ParseTemplate(s->templates[static_cast<size_t>(i)]);
        const std::u16string title = parsed ? parsed->title : std::u16string();
        ui::CreateWindowEx(0, ctl::WC_BUTTON, title.c_str(), ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 1, 1, dialog,
                           reinterpret_cast<void*>(static_cast<uintptr_t>((kFirstPageCommand + i))), nullptr, nullptr);
      }
      // Needs the buttons to exist, as it finds them by their ids.
      LayOut(dialog, *s);
      ShowPage(dialog, *s, 0);
      return 0;
    }
    case ui::WM_SIZE:
      if (s != nullptr) LayOut(dialog, *s);
      return 1;
    case ui::WM_COMMAND: {
      if (s == nullptr) return 0;
      const int id = ui::LOWORD(wParam);
      // OK and Cancel are tested before the page range, and whatever is left goes to the current
      // page with its parameters unchanged.
      if (id == dlg::IDOK) {
        Confirm(dialog, *s);
      } else if (id == dlg::IDCANCEL) {
        Cancel(dialog, *s);
      } else if (id >= (kFirstPageCommand + 0) && id < (kFirstPageCommand + static_cast<int>(s->windows.size()))) {
        ShowPage(dialog, *s, id - (kFirstPageCommand + 0));
      } else if (s->current >= 0) {
        ui::SendMessage(s->windows[static_cast<size_t>(s->current)], message, wParam, lParam);
      }
      return 1;
    }
    case dlg::PSM_PRESSBUTTON:
      // Goes through WM_COMMAND, so a page's request takes the same path as the Done button or
      // Escape.
      if (wParam == dlg::PSBTN_OK) ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
      if (wParam == dlg::PSBTN_CANCEL) ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDCANCEL, 0);
      return 1;
    default: return 0;
  }
}

}  // namespace

// A template that is not found leaves an empty entry, which keeps templates and pages at the same
// indexes; MakePage then refuses that page.
intptr_t RunPageHost(PageHost& host) {
  if (host.pages.empty()) return -1;
  HostState state;
  state.host = &host;
  state.windows.assign(host.pages.size(), nullptr);
  for (const HostedPage& page : host.pages) {
    std::vector<uint8_t> bytes;
    if (auto found = dlg::FindTemplate(plat::resources::kProgram, page.templateId)) {
      bytes.assign(found->begin(), found->end());
      const size_t at = dlg::TemplateStyleOffset(bytes);
      if (bytes.size() >= at + 4) {
        // Writes the style low byte first, as templates store it: 0x50010440 becomes 40 04 01 50.
        for (int k = 0; k < 4; ++k) bytes[at + static_cast<size_t>(k)] = static_cast<uint8_t>(kPageStyle >> (8 * k));
      }
    }
    state.templates.push_back(std::move(bytes));
  }
  return dlg::DialogBoxIndirectParam(plat::resources::kProgram, kHostTemplate, host.owner, &HostProc,
                                     reinterpret_cast<ui::LPARAM>(&state));
}

void PressSheetButton(ui::HWND page, ui::WPARAM button) {
  ui::PostMessage(ui::GetParent(page), dlg::PSM_PRESSBUTTON, button, 0);
}

}  // namespace orv
