/*
 * Runs a modal dialog from a template built in memory and swaps child dialogs, its pages, in and
 * out of it. RunPropertySheet keeps the sheet's state on its own stack; the dialog reaches it
 * through DWL_USER, which WM_INITDIALOG stores before doing anything else. Menu commands, tab taps
 * and PSM_SETCURSEL end in ShowPage, which makes a page's window on its first showing and settles
 * by notifications whether the change may happen. Page handles are looked up in a locked set
 * before they are read, and the header's pages are destroyed once the dialog has returned.
 */
#include "platform/dialogs/property_sheet.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/controls/look.h"
#include "platform/controls/menu_bar.h"
#include "platform/controls/menus.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace plat::dialogs {

struct PropertyPage {
  PROPSHEETPAGE page;
  HWND focus = nullptr;  // the window that had the focus when the page was last left
};

namespace {

// Handles given out and not yet destroyed, so that a stale or foreign handle is refused instead of read.
std::atomic<SheetSoftKeysFn> g_softKeys{nullptr};

std::mutex g_pagesLock;
// Built on first use, so a page created during another file's static initialisation still finds a
// set. Callers must hold g_pagesLock.
std::set<const PropertyPage*>& LivePages() {
  static std::set<const PropertyPage*> pages;
  return pages;
}

// Compares the address alone and never reads through it, so a dangling pointer may be asked about.
// Null is never in the set.
bool IsLivePage(const PropertyPage* page) {
  std::lock_guard lock(g_pagesLock);
  return LivePages().count(page) != 0;
}

constexpr uint32_t kChildStyle = 0x50010440;  // WS_CHILD | WS_VISIBLE | WS_TABSTOP | DS_CONTROL | DS_SETFONT
// Without DS_SETFONT, so SheetTemplate writes no font fields after the title.
constexpr uint32_t kSheetStyle = 0x90C80400;  // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_CONTROL
constexpr char16_t kSheetTitle[] = u"Properties";

// Lives on RunPropertySheet's stack for the length of the modal call. `titles` and `titleWidths`
// run parallel to the header's pages.
struct SheetState {
  const PROPSHEETHEADER* header = nullptr;
  std::string module;
  // Stays -1 until a page has accepted being shown.
  int current = -1;
  bool tabs = false;  // Pocket PC: the pages' tabs along the bottom edge
  std::vector<std::u16string> titles;
  std::vector<int> titleWidths;
  int firstTab = 0;  // the first tab the strip shows when it scrolls
};

// Null until WM_INITDIALOG has stored the pointer; the dialog procedure ignores other messages
// until then.
SheetState* StateOf(HWND sheet) { return reinterpret_cast<SheetState*>(ui::GetWindowLongPtr(sheet, DWL_USER)); }

int PageCount(const SheetState& s) { return static_cast<int>(s.header->nPages); }

// Null for an index out of range, a header without a page array, or a page already destroyed, so
// callers need this one check.
PropertyPage* PageAt(const SheetState& s, int i) {
  if (i < 0 || i >= PageCount(s) || s.header->phpage == nullptr) return nullptr;
  PropertyPage* page = s.header->phpage[i];
  return IsLivePage(page) ? page : nullptr;
}

// Null until page i is first shown, because windows are made on demand. Page 2 has the id 31402.
HWND PageWindow(HWND sheet, int i) { return GetDlgItem(sheet, kFirstPageWindowId + i); }

int TabStripHeight() {
  const controls::Look& look = controls::CurrentLook();
  return look.lineHeight + 2 * look.padding;
}

// The area the pages fill: the client area less the tab strip.
ui::RECT PageArea(HWND sheet, const SheetState& s) {
  ui::RECT r;
  ui::GetClientRect(sheet, &r);
  // The maximum keeps the rectangle from turning inside out when the client area is lower than the
  // strip: 15 high with a strip of 20 gives an empty area, not a bottom of -5.
  if (s.tabs) r.bottom = std::max(r.top, r.bottom - TabStripHeight());
  return r;
}

ui::RECT StripRect(const ui::RECT& client) {
  return {client.left, client.bottom - TabStripHeight(), client.right, client.bottom};
}

TabStripMetrics StripMetrics() {
  const controls::Look& look = controls::CurrentLook();
  return {2 * look.padding + look.frame, look.scrollBar};
}

// Measures in a memory DC, so no window is needed, and with the font PaintTabs draws in; a
// different font here would make titles overrun their tabs.
std::vector<int> TitleWidths(const std::vector<std::u16string>& titles) {
  std::vector<int> widths;
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, controls::LookFont());
  for (const std::u16string& title : titles) {
    gdi::SIZE size{};
    gdi::GetTextExtentPoint32(dc, title.c_str(), static_cast<int>(title.size()), &size);
    widths.push_back(size.cx);
  }
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  return widths;
}

// Laid out afresh from the client area on each call, so drawing and taps agree after a resize.
// s.firstTab may lie out of range; the layout's own `first` is the corrected value.
TabStripLayout Strip(HWND sheet, const SheetState& s) {
  ui::RECT client;
  ui::GetClientRect(sheet, &client);
  return LayOutTabStrip(s.titleWidths, StripRect(client), s.firstTab, StripMetrics());
}

// Scrolls the strip so that tab i shows whole.
void BringTabIntoView(HWND sheet, SheetState& s, int i) {
  if (!s.tabs) return;
  ui::RECT client;
  ui::GetClientRect(sheet, &client);
  const int first = FirstShowingTab(s.titleWidths, StripRect(client), s.firstTab, i, StripMetrics());
  if (first == s.firstTab) return;
  s.firstTab = first;
  ui::InvalidateRect(sheet, nullptr, true);
}

// Paints back to front: background, line, tabs, then the arrows over any tab that runs on beneath
// them. BeginPaint and EndPaint are needed even without tabs, or the window stays invalid and
// WM_PAINT keeps coming.
void PaintTabs(HWND sheet, const SheetState& s) {
  ui::PAINTSTRUCT ps;
  gdi::HDC dc = ui::BeginPaint(sheet, &ps);
  ui::RECT client;
  ui::GetClientRect(sheet, &client);
  gdi::FillRect(dc, &client, controls::LookBrush(gdi::COLOR_BTNFACE));
  if (s.tabs) {
    const controls::Look& look = controls::CurrentLook();
    gdi::HGDIOBJ oldFont = gdi::SelectObject(dc, controls::LookFont());
    gdi::SetBkMode(dc, gdi::TRANSPARENT);
    gdi::SetTextColor(dc, controls::LookColor(gdi::COLOR_BTNTEXT));
    // The line the tabs hang from; the current tab opens into the page above it.
    const TabStripLayout strip = Strip(sheet, s);
    ui::RECT line{client.left, strip.view.top, client.right, strip.view.top + look.frame};
    gdi::FillRect(dc, &line, controls::LookBrush(gdi::COLOR_BTNSHADOW));
    for (int i = 0; i < PageCount(s) && static_cast<size_t>(i) < strip.tabs.size(); ++i) {
      ui::RECT tab = strip.tabs[static_cast<size_t>(i)];
      if (tab.right <= strip.view.left || tab.left >= strip.view.right) continue;
      tab.bottom -= look.padding;
      if (i == s.current) {
        ui::RECT face{tab.left, tab.top, tab.right, tab.bottom};
        gdi::FillRect(dc, &face, controls::LookBrush(gdi::COLOR_BTNFACE));
        // The frame starts above the strip, and `open` then wipes its top edge together with the
        // line, leaving the sides. With the strip's top at 200 and a frame of 1, the frame begins
        // at 199 and rows 199 and 200 are cleared between the sides.
        ui::RECT frame{tab.left, tab.top - look.frame, tab.right, tab.bottom};
        controls::DrawFlatFrame(dc, frame, gdi::COLOR_BTNSHADOW);
        ui::RECT open{tab.left + look.frame, tab.top - look.frame, tab.right - look.frame, tab.top + look.frame};
        gdi::FillRect(dc, &open, controls::LookBrush(gdi::COLOR_BTNFACE));
      } else {
        ui::RECT face{tab.left + look.frame, tab.top + look.frame, tab.right - look.frame, tab.bottom - look.frame};
        gdi::FillRect(dc, &face, controls::LookBrush(gdi::COLOR_WINDOW));
        controls::DrawFlatFrame(dc, tab, gdi::COLOR_BTNSHADOW);
      }
      const std::u16string& title = s.titles[static_cast<size_t>(i)];
      gdi::DrawText(dc, title.c_str(), static_cast<int>(title.size()), &tab,
                    gdi::DT_CENTER | gdi::DT_VCENTER | gdi::DT_SINGLELINE);
    }
    if (strip.arrows) {
      // Over whatever tab runs on under them.
      ui::RECT under{strip.view.right, strip.view.top + look.frame, client.right, client.bottom};
      gdi::FillRect(dc, &under, controls::LookBrush(gdi::COLOR_BTNFACE));
      for (const bool forward : {false, true}) {
        ui::RECT arrow = forward ? strip.forward : strip.back;
        arrow.top += look.frame;
        arrow.bottom -= look.padding;
        const bool can = forward ? strip.canForward : strip.canBack;
        gdi::DrawFrameControl(
            dc, &arrow, gdi::DFC_SCROLL,
            (forward ? gdi::DFCS_SCROLLRIGHT : gdi::DFCS_SCROLLLEFT) | (can ? 0 : gdi::DFCS_INACTIVE));
      }
    }
    gdi::SelectObject(dc, oldFont);
  }
  ui::EndPaint(sheet, &ps);
}

// If the work area cannot be had, the sheet keeps the size from its template.
void PlaceOverWorkArea(HWND sheet) {
  ui::RECT work;
  if (!ui::SystemParametersInfo(ui::SPI_GETWORKAREA, 0, &work, 0)) return;
  ui::MoveWindow(sheet, work.left, work.top, work.right - work.left, work.bottom - work.top, true);
}

HWND FirstTabStop(HWND page) { return GetNextDlgTabItem(page, nullptr, false); }

// Makes page i's window; null when its template is missing or the window cannot be made.
HWND CreatePageWindow(HWND sheet, SheetState& s, int i, PropertyPage* page) {
  const char* module = page->page.hInstance ? page->page.hInstance : s.module.c_str();
  const auto bytes = LoadDialogTemplate(module, page->page, true);
  if (!bytes) return nullptr;
  // The page's procedure gets a pointer to the sheet's own copy of its PROPSHEETPAGE, which stays
  // valid until the page is destroyed.
  HWND w =
      CreateDialogIndirectParam(module, *bytes, sheet, page->page.pfnDlgProc, reinterpret_cast<LPARAM>(&page->page));
  if (w == nullptr) return nullptr;
  // The id is set only after creation, so PageWindow does not find this window while its
  // WM_INITDIALOG runs.
  SetDlgCtrlID(w, kFirstPageWindowId + i);
  const ui::RECT area = PageArea(sheet, s);
  ui::MoveWindow(w, area.left, area.top, area.right - area.left, area.bottom - area.top, true);
  return w;
}

// Changes pages in a fixed order: ask the old page, find or make the new window, ask the new page,
// then show one and hide the other. s.current tells the caller whether it worked.
void ShowPage(HWND sheet, SheetState& s, int i) {
  PropertyPage* page = PageAt(s, i);
  if (page == nullptr) return;
  const int previous = s.current;
  HWND previousWindow = previous >= 0 ? PageWindow(sheet, previous) : nullptr;
  if (previousWindow != nullptr) {
    // Asked before anything changes, so a refusal leaves nothing to undo.
    if (SendPageNotify(previousWindow, PSN_KILLACTIVE, 0) != 0) return;
    if (PropertyPage* left = PageAt(s, previous)) left->focus = ui::GetFocus();
  }
  HWND w = PageWindow(sheet, i);
  HWND focus = nullptr;
  if (w == nullptr) {
    w = CreatePageWindow(sheet, s, i, page);
    if (w == nullptr) return;
    // A page may set the focus itself while it is being made; that choice is kept if it lies
    // inside the page.
    HWND focused = ui::GetFocus();
    focus = focused != nullptr && ui::IsChild(w, focused) ? focused : FirstTabStop(w);
  } else {
    // The remembered control may have been destroyed since, so it is used only if it is still
    // inside the page.
    focus = page->focus != nullptr && ui::IsChild(w, page->focus) ? page->focus : FirstTabStop(w);
  }
  // Set before PSN_SETACTIVE so that messages the sheet forwards during that call already reach
  // the new page.
  s.current = i;
  if (SendPageNotify(w, PSN_SETACTIVE, 0) < 0) {
    // A new page's window is created visible, so a refusal must hide it. When the current page was
    // chosen again both windows are the same, and hiding it would leave the sheet bare. The old
    // page, already told it was losing its place, is then activated again.
    if (w != previousWindow) ui::ShowWindow(w, ui::SW_HIDE);
    s.current = previous;
    if (previousWindow != nullptr) SendPageNotify(previousWindow, PSN_SETACTIVE, 0);
    return;
  }
  BringTabIntoView(sheet, s, i);
  ui::SetWindowPos(w, ui::HWND_TOP, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_SHOWWINDOW);
  if (previousWindow != nullptr && previousWindow != w)
    ui::SetWindowPos(previousWindow, ui::HWND_BOTTOM, 0, 0, 0, 0,
                     ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE | ui::SWP_HIDEWINDOW);
  // Posted rather than sent, so the focus moves after the present message is done, including
  // WM_INITDIALOG for the start page. The 1 says that wParam is a window handle.
  if (focus != nullptr) ui::PostMessage(sheet, ui::WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), 1);
  if (s.tabs) ui::InvalidateRect(sheet, nullptr, true);
}

// OK: every page may refuse to be left, then each applies (the current one first).
void Confirm(HWND sheet, SheetState& s) {
  // The pages are all asked before the first one applies, so a refusal here leaves nothing
  // applied.
  for (int i = 0; i < PageCount(s); ++i)
    if (SendPageNotify(PageWindow(sheet, i), PSN_KILLACTIVE, 0) != 0) return;
  // With page 2 current out of four, the order is 2, 0, 1, 3.
  std::vector<int> order;
  if (s.current >= 0) order.push_back(s.current);
  for (int i = 0; i < PageCount(s); ++i)
    if (i != s.current) order.push_back(i);
  for (int i : order) {
    HWND w = PageWindow(sheet, i);
    // Only this answer keeps the sheet open, and pages earlier in the order have applied by then.
    // Pages never shown have no window and are passed over.
    if (w != nullptr && SendPageNotify(w, PSN_APPLY, 0) == PSNRET_INVALID_NOCHANGEPAGE) return;
  }
  EndDialog(sheet, 1);
}

// Two passes, so that no page is reset while a later one can still refuse. The 2 becomes
// RunPropertySheet's result.
void Cancel(HWND sheet, SheetState& s) {
  for (int i = 0; i < PageCount(s); ++i)
    if (SendPageNotify(PageWindow(sheet, i), PSN_QUERYCANCEL, 0) != 0) return;
  for (int i = 0; i < PageCount(s); ++i) SendPageNotify(PageWindow(sheet, i), PSN_RESET, 0);
  EndDialog(sheet, 2);
}

// A dialog procedure's return value only says that the message was handled; the sender gets its
// result from DWL_MSGRESULT.
intptr_t Answer(HWND sheet, LRESULT result) {
  ui::SetWindowLongPtr(sheet, DWL_MSGRESULT, result);
  return 1;
}

// The first key confirms (its text stays the bar's own); the second lists the pages, or cancels a sheet of
// one page.
void MakeSoftKeys(HWND sheet, const SheetState& s) {
  // Read once, so the pointer tested is the one called even if another thread replaces it
  // meanwhile.
  const SheetSoftKeysFn make = g_softKeys.load();
  if (make == nullptr) return;
  controls::HMENU menu = controls::CreatePopupMenu();
  controls::AppendMenu(menu, controls::MF_STRING, IDOK, u"");
  if (PageCount(s) > 1) {
    controls::HMENU pages = controls::CreatePopupMenu();
    // Each item carries the page's command, so choosing page 2 sends 31102 and the dialog
    // procedure shows it.
    for (int i = 0; i < PageCount(s); ++i)
      controls::AppendMenu(pages, controls::MF_STRING, static_cast<uintptr_t>(kFirstPageCommand + i),
                           s.titles[static_cast<size_t>(i)].c_str());
    controls::AppendMenu(menu, controls::MF_POPUP, reinterpret_cast<uintptr_t>(pages), u"");
  } else if (!(s.header->dwFlags & PSH_NOCANCELKEY)) {
    controls::AppendMenu(menu, controls::MF_STRING, IDCANCEL, u"");
  }
  make(sheet, s.module.c_str(), menu);
  // Destroys the pages' popup along with it, so `make` must copy what it wants to keep.
  controls::DestroyMenu(menu);
}

// Order matters: the state must already be in DWL_USER, titles are needed for the soft keys, and
// the sheet takes its full size before the first page is fitted to it.
void InitSheet(HWND sheet, const PROPSHEETHEADER* header) {
  auto* s = reinterpret_cast<SheetState*>(ui::GetWindowLongPtr(sheet, DWL_USER));
  ui::SetWindowLongPtr(sheet, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(header));
  SetDlgCtrlID(sheet, static_cast<int>(kSheetWindowId));
  for (int i = 0; i < PageCount(*s); ++i) {
    // A page that is destroyed, or whose template is missing or unreadable, still adds an empty
    // title, which keeps the indexes in step with the pages.
    std::u16string title;
    if (PropertyPage* page = PageAt(*s, i)) {
      const char* module = page->page.hInstance ? page->page.hInstance : s->module.c_str();
      if (const auto bytes = LoadDialogTemplate(module, page->page, false))
        if (const auto parsed = ParseTemplate(*bytes)) title = parsed->title;
    }
    s->titles.push_back(title);
  }
  s->titleWidths = TitleWidths(s->titles);
  PlaceOverWorkArea(sheet);
  if (!s->tabs) MakeSoftKeys(sheet, *s);
  if (header->pfnCallback != nullptr && (header->dwFlags & PSH_USECALLBACK)) {
    header->pfnCallback(sheet, PSCB_INITIALIZED, 0);
    // Lifts the menu bar above the sheet, whether MakeSoftKeys or the callback just made it.
    if (ui::HWND bar = controls::SHFindMenuBar(sheet))
      ui::SetWindowPos(bar, ui::HWND_TOP, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
    header->pfnCallback(sheet, PSCB_GETVERSION, 0);
    // Starts zeroed, so a callback that writes nothing leaves the title as it was. The last
    // element is cleared afterwards, which caps a title at 127 characters.
    char16_t title[kSheetTitleCapacity] = {};
    header->pfnCallback(sheet, PSCB_GETTITLE, reinterpret_cast<LPARAM>(title));
    title[kSheetTitleCapacity - 1] = 0;
    if (title[0] != 0) ui::SetWindowText(sheet, title);
  }
  // A start page past the last one opens the first rather than none.
  const uint32_t start = header->nStartPage < header->nPages ? header->nStartPage : 0;
  // Goes through the same command as a menu choice, and is sent so that the page is up before
  // WM_INITDIALOG returns. With no pages the command matches nothing.
  ui::SendMessage(sheet, ui::WM_COMMAND, static_cast<WPARAM>(kFirstPageCommand + start), 0);
}

// Builds a DLGTEMPLATE by hand: 18 bytes of header with the style at 0, width at 14 and height at
// 16. The zeros left between mean no extended style, no controls and position 0,0.
std::vector<uint8_t> SheetTemplate() {
  std::vector<uint8_t> t(18, 0);
  std::memcpy(t.data(), &kSheetStyle, 4);
  const int16_t size = 100;
  std::memcpy(t.data() + 14, &size, 2);
  std::memcpy(t.data() + 16, &size, 2);
  t.insert(t.end(), {0, 0, 0, 0});  // no menu, the dialog class
  // Writes each character low byte first and stops only after the terminating zero is written.
  for (const char16_t* c = kSheetTitle;; ++c) {
    t.push_back(static_cast<uint8_t>(*c & 0xFF));
    t.push_back(static_cast<uint8_t>(*c >> 8));
    if (*c == 0) break;
  }
  return t;
}

}  // namespace

// Read once as a sheet starts, so a change does not touch a sheet already open.
void SetSheetSoftKeys(SheetSoftKeysFn make) { g_softKeys.store(make); }

TabStripLayout SheetTabStrip(const std::vector<std::u16string>& titles, const ui::RECT& client, int first) {
  return LayOutTabStrip(TitleWidths(titles), StripRect(client), first, StripMetrics());
}

// The copy is shallow: the module name and the bytes behind `pResource` stay the caller's and must
// outlive the page.
HPROPSHEETPAGE CreatePropertyPage(const PROPSHEETPAGE* page) {
  if (page == nullptr || page->dwSize != sizeof(PROPSHEETPAGE)) return nullptr;
  auto* copy = new PropertyPage{*page, nullptr};
  std::lock_guard lock(g_pagesLock);
  LivePages().insert(copy);
  return copy;
}

bool DestroyPropertyPage(HPROPSHEETPAGE page) {
  {
    std::lock_guard lock(g_pagesLock);
    // Erasing under the lock decides who frees: of two calls with the same handle, one gets past
    // this line.
    if (LivePages().erase(page) == 0) return false;
  }
  page->page.dwSize = 0;
  delete page;
  return true;
}

std::optional<std::vector<uint8_t>> LoadDialogTemplate(const char* module, const PROPSHEETPAGE& page, bool makeChild) {
  std::vector<uint8_t> bytes;
  if (page.dwFlags & PSP_DLGINDIRECT) {
    bytes.assign(page.pResource.begin(), page.pResource.end());
  } else {
    const auto found = FindTemplate(page.hInstance ? page.hInstance : (module ? module : ""), page.pszTemplate);
    if (!found) return std::nullopt;
    bytes.assign(found->begin(), found->end());
  }
  if (!makeChild) return bytes;
  const size_t offset = TemplateStyleOffset(bytes);
  // The style is overwritten whole, so four bytes must exist at its offset; a shorter template
  // counts as missing.
  if (bytes.size() < offset + 4) return std::nullopt;
  std::memcpy(bytes.data() + offset, &kChildStyle, 4);
  return bytes;
}

// A header refused for its size returns before any page is touched, so its pages still belong to
// the caller.
intptr_t RunPropertySheet(const PROPSHEETHEADER* header) {
  if (header == nullptr || header->dwSize != sizeof(PROPSHEETHEADER)) return -1;
  SheetState state;
  state.header = header;
  state.tabs = !device::IsSmartphone();
  if (header->hInstance != nullptr) {
    state.module = header->hInstance;
  } else if (header->nPages > 0 && header->phpage && IsLivePage(header->phpage[0]) &&
             header->phpage[0]->page.hInstance) {
    state.module = header->phpage[0]->page.hInstance;
  }
  std::vector<uint8_t> bytes = SheetTemplate();
  if (header->pfnCallback != nullptr && (header->dwFlags & PSH_USECALLBACK)) {
    std::span<uint8_t> view(bytes);
    // Called with a null sheet because no window exists yet. The callback may edit the bytes in
    // place but cannot lengthen them.
    header->pfnCallback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(&view));
  }
  const intptr_t result = DialogBoxIndirectParam(state.module, bytes, header->hwndParent, &PropertySheetDialogProc,
                                                 reinterpret_cast<LPARAM>(&state));
  // Runs even if the dialog could not be made. A handle listed twice is harmless, since the second
  // call finds it gone.
  for (uint32_t i = 0; header->phpage != nullptr && i < header->nPages; ++i) DestroyPropertyPage(header->phpage[i]);
  return result;
}

// Returns 0 for messages left to default handling; results that the sender needs go through
// Answer.
intptr_t PropertySheetDialogProc(HWND sheet, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == ui::WM_INITDIALOG) {
    auto* s = reinterpret_cast<SheetState*>(lParam);
    ui::SetWindowLongPtr(sheet, DWL_USER, lParam);
    InitSheet(sheet, s->header);
    return 0;  // the start page has placed the focus
  }
  SheetState* s = StateOf(sheet);
  if (s == nullptr) return 0;
  HWND current = s->current >= 0 ? PageWindow(sheet, s->current) : nullptr;
  switch (message) {
    case ui::WM_COMMAND: {
      const int id = ui::LOWORD(wParam);
      // With three pages this takes commands 31100 to 31102. Anything that is neither a page, OK
      // nor Cancel belongs to the current page.
      if (id >= kFirstPageCommand && id < kFirstPageCommand + PageCount(*s)) {
        ShowPage(sheet, *s, id - kFirstPageCommand);
      } else if (id == IDOK) {
        Confirm(sheet, *s);
      } else if (id == IDCANCEL) {
        Cancel(sheet, *s);
      } else if (current != nullptr) {
        return Answer(sheet, ui::SendMessage(current, message, wParam, lParam));
      }
      return 1;
    }
    case ui::WM_INITMENUPOPUP: {
      // The page sees the popup first; the check marks are set afterwards so that they show the
      // current page whatever it did.
      const LRESULT answer = current != nullptr ? ui::SendMessage(current, message, wParam, lParam) : 0;
      auto* menu = reinterpret_cast<controls::HMENU>(wParam);
      for (int i = 0; i < PageCount(*s); ++i)
        controls::CheckMenuItem(menu, static_cast<ui::UINT>(kFirstPageCommand + i),
                                controls::MF_BYCOMMAND | (i == s->current ? controls::MF_CHECKED : 0));
      return Answer(sheet, answer);
    }
    case ui::WM_NOTIFY:
    case ui::WM_SETTINGCHANGE:
      if (current == nullptr) return 0;
      return Answer(sheet, ui::SendMessage(current, message, wParam, lParam));
    case ui::WM_SIZE: {
      const ui::RECT area = PageArea(sheet, *s);
      // Hidden pages are resized too, because ShowPage does not fit an existing window again.
      for (int i = 0; i < PageCount(*s); ++i)
        if (HWND w = PageWindow(sheet, i))
          ui::MoveWindow(w, area.left, area.top, area.right - area.left, area.bottom - area.top, true);
      return 1;
    }
    case ui::WM_PAINT: PaintTabs(sheet, *s); return 1;
    case ui::WM_LBUTTONDOWN: {
      if (!s->tabs) return 0;
      const ui::POINT at{ui::GET_X_LPARAM(lParam), ui::GET_Y_LPARAM(lParam)};
      const TabStripLayout strip = Strip(sheet, *s);
      const auto in = [&](const ui::RECT& r) {
        return at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom;
      };
      if (strip.arrows && (in(strip.back) || in(strip.forward))) {
        const bool forward = in(strip.forward);
        if (forward ? strip.canForward : strip.canBack) {
          // Steps from the corrected first tab, not the stored one: if 5 was stored but the strip
          // can only start at 3, one tap back gives 2 rather than an unseen move to 4.
          s->firstTab = strip.first + (forward ? 1 : -1);
          ui::InvalidateRect(sheet, nullptr, true);
        }
        return 1;
      }
      const int i = strip.TabAt(at.x, at.y);
      if (i < 0 || i >= PageCount(*s)) return 1;
      if (i != s->current) {
        ShowPage(sheet, *s, i);
      } else {
        // Tapping the current tab sends no notifications; it only scrolls a partly hidden tab into
        // view.
        BringTabIntoView(sheet, *s, i);
      }
      return 1;
    }
    case PSM_SETCURSEL: {
      // By index, or by page handle when one is given.
      int i = static_cast<int>(wParam);
      if (lParam != 0) {
        i = -1;
        for (int j = 0; j < PageCount(*s); ++j)
          if (s->header->phpage != nullptr && reinterpret_cast<LPARAM>(s->header->phpage[j]) == lParam) i = j;
      }
      if (PageAt(*s, i) == nullptr) return Answer(sheet, 0);
      if (i != s->current) {
        ShowPage(sheet, *s, i);
      } else {
        BringTabIntoView(sheet, *s, i);
      }
      // Compared after the attempt, since either page may have refused the change.
      return Answer(sheet, s->current == i);
    }
    case PSM_PRESSBUTTON:
      if (wParam == PSBTN_OK || wParam == PSBTN_CANCEL)
        ui::SendMessage(sheet, ui::WM_COMMAND, wParam == PSBTN_OK ? IDOK : IDCANCEL, 0);
      return 1;
    case PSM_QUERYSIBLINGS:
      for (int i = 0; i < PageCount(*s); ++i) {
        HWND w = PageWindow(sheet, i);
        // Pages not yet shown have no window and cannot answer.
        if (w == nullptr) continue;
        if (const LRESULT answer = ui::SendMessage(w, message, wParam, lParam)) return Answer(sheet, answer);
      }
      return Answer(sheet, 0);
    default: return 0;
  }
}

}  // namespace plat::dialogs
