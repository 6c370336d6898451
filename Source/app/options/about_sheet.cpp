// The About sheet: the version, the formats the player plays, and the notices of the libraries it uses
// in a text that can be scrolled by the keys but not changed.
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "app/device.h"
#include "app/options/about_sheet.h"
#include "app/options/options_pages.h"
#include "app/options/option_model.h"
#include "app/options/options_sheet.h"
#include "app/options/page_common.h"
#include "controls/dialog_pictures.h"
#include "foundation/dialog_init.h"
#include "platform/controls/edit.h"
#include "platform/controls/scroll_bar.h"
#include "platform/controls/static.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace orv {

// The program's icons (app_resources.rc).
void RegisterAppResources();

namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;

// Builds the three-page About sheet and runs it. ShowAboutDialogAt makes the pages and hands them
// to the property sheet, whose callback differs from the Options one only in the title. The first
// two pages share a procedure that loads pictures on creation and takes them back on destruction.
// The third loads a text resource into an edit control and replaces that control's window
// procedure with ReadOnlyTextProc, which relies on the old procedure kept in g_editPrevious.
// Messages the page procedures don't handle themselves fall through to EndingPageProc, which
// closes the sheet.
constexpr uint32_t kStrAbout = 1712;
constexpr uint32_t kVersionTemplate = 115;
constexpr uint32_t kLogosTemplate = 531;
constexpr uint32_t kNoticesTemplate = 527;
constexpr int kNoticesText = 1085;
constexpr int kProgramIcon = 1086;
constexpr int kFirstLogo = 1087;
constexpr int kSecondLogo = 1088;
constexpr uint32_t kNoticesResource = 138;
// PSH_USECALLBACK is what makes the sheet call pfnCallback; without it AboutSheetCallback would
// not get to set the title.
constexpr uint32_t kSheetFlags = dlg::PSH_NOAPPLYNOW | dlg::PSH_USECALLBACK | 0x2000 | 0x80000000;
constexpr char16_t kByteOrderMark = 0xFEFF;

// The edit control's procedure from before the swap in LoadNotices. ReadOnlyTextProc forwards to
// it, so it must never hold ReadOnlyTextProc itself.
std::atomic<ui::WNDPROC> g_editPrevious{nullptr};

// The dialog that holds the page: the focus moves among its controls.
ui::HWND TopDialog(ui::HWND window) {
  ui::HWND dialog = ui::GetParent(window);
  // Pages are child windows of the sheet, so the climb goes on until a window without WS_CHILD, or
  // stops at the last one that has no parent. The result is null only when the starting window has
  // no parent.
  while (dialog && (ui::GetWindowLong(dialog, ui::GWL_STYLE) & ui::LONG_PTR{ui::WS_CHILD}))
    if (ui::HWND parent = ui::GetParent(dialog)) dialog = parent; else break;
  return dialog;
}

// As the Options sheet's, with its own title.
int AboutSheetCallback(ui::HWND sheet, ui::UINT message, ui::LPARAM lParam) {
  if (message != dlg::PSCB_GETTITLE) return OptionsSheetCallback(sheet, message, lParam);
  auto* title = reinterpret_cast<char16_t*>(lParam);
  if (!title) return 0;
  const std::u16string text = OptionsString(kStrAbout);
  // One place is kept for the terminating zero, so a title that is too long is cut to capacity - 1
  // characters instead of running past the sheet's buffer.
  const size_t n = std::min(text.size(), static_cast<size_t>(dlg::kSheetTitleCapacity - 1));
  std::copy_n(text.begin(), n, title);
  title[n] = 0;
  return 0;
}

void SetImage(ui::HWND page, int id, ui::WPARAM type, void* image) {
  if (ui::HWND control = dlg::GetDlgItem(page, id))
    ui::SendMessage(control, ctl::STM_SETIMAGE, type, reinterpret_cast<ui::LPARAM>(image));
}

// Setting a null image makes the control return the one it held. The picture is thus detached
// before it is destroyed, and a control that had none is left alone. The type must match the one
// given to SetImage, since it picks the call that frees the handle.
void FreeImage(ui::HWND page, int id, ui::WPARAM type) {
  ui::HWND control = dlg::GetDlgItem(page, id);
  if (!control) return;
  auto* image = reinterpret_cast<void*>(ui::SendMessage(control, ctl::STM_SETIMAGE, type, 0));
  if (!image) return;
  if (type == ctl::IMAGE_ICON)
    gdi::DestroyIcon(static_cast<gdi::HICON>(image));
  else
    gdi::DeleteObject(static_cast<gdi::HGDIOBJ>(image));
}

// What both kinds of About page do with the sheet's apply and with OK or Cancel: they end the sheet.
intptr_t EndingPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == ui::WM_NOTIFY) {
    const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
    if (!header || header->code != dlg::PSN_APPLY) return 0;
    // When ConsumePendingOk reports true, the notification counts as handled and the sheet is not
    // ended here.
    if (ConsumePendingOk(page)) return 1;
    dlg::EndDialog(page, 1);
    return AnswerNotify(page, dlg::PSNRET_NOERROR);
  }
  // The low word of wParam is the control's id; the high word carries a notification code and must
  // be masked off before comparing. Other commands return 0, which leaves them to the dialog's
  // default handling.
  if (message != ui::WM_COMMAND || (ui::LOWORD(wParam) != dlg::IDOK && ui::LOWORD(wParam) != dlg::IDCANCEL)) return 0;
  dlg::EndDialog(page, 0);
  return 1;
}

intptr_t AboutPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG:
      CenterOptionsPage(page);
      SetImage(page, kProgramIcon, ctl::IMAGE_ICON, gdi::LoadIcon(plat::resources::kProgram, 105));
      SetImage(page, kFirstLogo, ctl::IMAGE_BITMAP, gdi::LoadBitmap(plat::resources::kProgram, 139));
      SetImage(page, kSecondLogo, ctl::IMAGE_BITMAP, gdi::LoadBitmap(plat::resources::kProgram, 144));
      return 1;
    // A parent gets WM_DESTROY before its children are destroyed, so the controls can still hand
    // their pictures back.
    case ui::WM_DESTROY:
      FreeImage(page, kProgramIcon, ctl::IMAGE_ICON);
      FreeImage(page, kFirstLogo, ctl::IMAGE_BITMAP);
      FreeImage(page, kSecondLogo, ctl::IMAGE_BITMAP);
      return 0;
    default: return EndingPageProc(page, message, wParam, lParam);
  }
}

void LoadNotices(ui::HWND page) {
  const auto bytes = plat::resources::FindResource(plat::resources::kProgram, "TEXT", kNoticesResource);
  if (!bytes) return;
  // The resource is read as 16-bit characters, so an odd last byte is dropped. With 7 bytes, 6 are
  // copied into 3 characters, and the buffer has 4.
  const size_t even = bytes->size() & ~size_t{1};
  // The extra element stays zero: it ends the string for SetWindowText, and gives an empty
  // resource a valid first character to test.
  std::vector<char16_t> text(even / 2 + 1, 0);
  if (even > 0) std::memcpy(text.data(), bytes->data(), even);
  // Only a real byte-order mark is skipped: a text without one keeps its first character.
  const char16_t* start = !text.empty() && text[0] == kByteOrderMark ? text.data() + 1 : text.data();
  ui::HWND edit = dlg::GetDlgItem(page, kNoticesText);
  ui::SetWindowText(edit, start);
  const auto previous = reinterpret_cast<ui::WNDPROC>(
      ui::SetWindowLongPtr(edit, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&ReadOnlyTextProc)));
  // If the control already had ReadOnlyTextProc, saving that as the previous procedure would make
  // it call itself without end.
  if (previous != &ReadOnlyTextProc) g_editPrevious.store(previous);
}

void PlaceNotices(ui::HWND page, int width, int height) {
  ui::HWND edit = dlg::GetDlgItem(page, kNoticesText);
  if (!edit) return;
  const int bx = plat::device::GetSystemMetrics(plat::device::SM_CXBORDER),
            by = plat::device::GetSystemMetrics(plat::device::SM_CYBORDER);
  // The edit is made larger than the page by one border on every side, so its frame falls outside
  // the visible area. With a width of 240 and a border of 1, it starts at -1 and is 242 wide.
  ui::SetWindowPos(edit, nullptr, -bx, -by, width + 2 * bx, height + 2 * by, ui::SWP_NOZORDER);
}

intptr_t NoticesPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: {
      SHINITDLGINFO info;
      info.dwMask = SHIDIM_FLAGS;
      info.hDlg = page;
      info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN;
      ShellInitDialog(&info);
      LoadNotices(page);
      return 1;
    }
    case ui::WM_SIZE:
      // WM_SIZE packs the new client width in the low word of lParam and the height in the high
      // word.
      PlaceNotices(page, ui::LOWORD(static_cast<uintptr_t>(lParam)), ui::HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    default: return EndingPageProc(page, message, wParam, lParam);
  }
}

}  // namespace

ui::LRESULT ReadOnlyTextProc(ui::HWND edit, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  const ui::WNDPROC previous = g_editPrevious.load();
  switch (message) {
    case ui::WM_SETFOCUS: {
      // The selection is cleared both before and after the control's own focus handling, so that
      // no text shows highlighted. The final -1 removes whatever selection is left.
      ui::SendMessage(edit, ctl::EM_SETSEL, 0, 0);
      const ui::LRESULT result = ui::CallWindowProc(previous, edit, message, wParam, lParam);
      ui::SendMessage(edit, ctl::EM_SETSEL, 0, 0);
      ui::SendMessage(edit, ctl::EM_SETSEL, static_cast<ui::WPARAM>(-1), 0);
      return result;
    }
    // The caret is hidden at each paint, then the control still paints itself through the call at
    // the end.
    case ui::WM_PAINT: ui::HideCaret(edit); break;
    case ui::WM_GETDLGCODE:
      // The dialog would select the whole text whenever the focus comes.
      return ui::CallWindowProc(previous, edit, message, wParam, lParam) & ~ui::DLGC_HASSETSEL;
    case ui::WM_KEYDOWN: {
      // Keys other than Up and Down are swallowed here, so they neither move the caret nor edit
      // the text.
      if (wParam != ui::VK_UP && wParam != ui::VK_DOWN) return 0;
      const bool up = wParam == ui::VK_UP;
      const ui::LRESULT moved = ui::SendMessage(edit, ctl::EM_SCROLL, up ? ctl::SB_PAGEUP : ctl::SB_PAGEDOWN, 0);
      // EM_SCROLL answers with 1 in the high word and the number of lines moved in the low word.
      // Moving 12 lines down gives 0x1000C and the key is done; exactly 0x10000 means nothing
      // moved, so the text is at its end and the focus goes on.
      if (moved != 0x10000) return 0;
      if (ui::HWND dialog = TopDialog(edit)) {
        // With lParam 0, a wParam of 1 asks for the previous control and 0 for the next, so the
        // focus leaves in the direction of the key.
        ui::SendMessage(dialog, ui::WM_NEXTDLGCTL, up ? 1 : 0, 0);
        // The sheet draws its tabs itself, so the text may be its only control: then the focus goes, and
        // the keys reach the sheet (Enter, Escape, Tab back into the text).
        if (ui::GetFocus() == edit) ui::SetFocus(nullptr);
      }
      return 0;
    }
    // Typed characters, Backspace among them, arrive as WM_CHAR and stop here before the control
    // can insert or delete anything.
    case ui::WM_CHAR: return 0;
    default: break;
  }
  return ui::CallWindowProc(previous, edit, message, wParam, lParam);
}

void ShowAboutDialogAt(ui::HWND owner, uint32_t startPage) {
  RegisterOptionsPageResources();
  RegisterAppResources();
  const struct {
    uint32_t templateId;
    dlg::DLGPROC procedure;
  } pages[] = {{kVersionTemplate, &AboutPageProc}, {kLogosTemplate, &AboutPageProc}, {kNoticesTemplate, &NoticesPageProc}};
  std::array<dlg::HPROPSHEETPAGE, 3> handles{};
  uint32_t count = 0;
  for (const auto& p : pages) {
    dlg::PROPSHEETPAGE page;
    page.pszTemplate = p.templateId;
    page.pfnDlgProc = p.procedure;
    // A page that can't be made is left out and the rest stay packed at the front, as nPages
    // requires.
    if (dlg::HPROPSHEETPAGE made = dlg::CreatePropertyPage(&page)) handles[count++] = made;
  }
  // The header only points into this string and into the handles array, so both must live until
  // RunPropertySheet returns.
  const std::u16string caption = OptionsString(kStrAbout);
  dlg::PROPSHEETHEADER header;
  header.dwFlags = kSheetFlags;
  header.hwndParent = owner;
  header.hInstance = plat::resources::kProgram.data();
  header.pszCaption = caption.c_str();
  header.nPages = count;
  // The index counts the pages actually made. If only two were, a request for page 2 opens page 0.
  header.nStartPage = startPage < count ? startPage : 0;
  header.phpage = handles.data();
  header.pfnCallback = &AboutSheetCallback;
  // The main window stays in mode 0x82 while the sheet runs, and is then put in mode 1 whatever
  // its mode was before.
  SetMainWindowMode(0x82);
  dlg::RunPropertySheet(&header);
  SetMainWindowMode(1);
  // As after the Options sheet: the owner comes back to the front.
  if (owner) ui::SetForegroundWindow(owner);
}

void ShowAboutDialog(ui::HWND owner) { ShowAboutDialogAt(owner, 0); }

void AddAboutDialogPictures() {
  AddOptionsSheetPicture("options-general", 514);
  AddOptionsSheetPicture("options-skins", 131);
  AddOptionsSheetPicture("options-buttons", 533);
  AddOptionsSheetPicture("options-associations", 512);
  // These entries pass no owner, so the step that brings the owner to the front is skipped. The
  // last three open pages 0, 1 and 2 in turn.
  AddDialogPicture("about", [] { ShowAboutDialogAt(nullptr, 0); });
  AddDialogPicture("about-version", [] { ShowAboutDialogAt(nullptr, 0); });
  AddDialogPicture("about-logos", [] { ShowAboutDialogAt(nullptr, 1); });
  AddDialogPicture("about-copyrights", [] { ShowAboutDialogAt(nullptr, 2); });
}

}  // namespace orv
