// The file dialogs' requests, entry points and hosting: each dialog template runs as the single page of
// a property sheet, with soft keys in place of its OK and Cancel buttons.
#include "controls/file_dialogs.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "controls/controls_resources.h"
#include "controls/file_dialog_host.h"
#include "foundation/menu_bar.h"
#include "foundation/paths.h"
#include "platform/controls/controls.h"
#include "platform/controls/menu_bar.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/folders/folders.h"
#include "platform/resources/resources.h"
#include "platform/shell/file_info.h"
#include "platform/shell/shell.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace dlg = plat::dialogs;
namespace ctl = plat::controls;

// Runs a file dialog from a request to a result in the caller's buffers. The entry points fill a
// request, the Run functions wrap it in a FileDialogState on their own stack, and RunFileDialog
// prepares the path, shows the sheet and then writes or clears the output. Inside the sheet,
// PropertyPageHostProc receives the page's messages and passes them to the dialog procedure, with
// a PageRecord carrying the procedure, the state and the result between them. State and record are
// valid only while the sheet is running.
constexpr uint32_t kSheetFlags = 0x80002180;
constexpr uint32_t kSoftKeyFlags = 0x1A00000;

// What the page procedure keeps for the dialog procedure it hosts.
struct PageRecord {
  dlg::DLGPROC proc = nullptr;
  FileDialogState* state = nullptr;
  std::u16string title;
  // A value of 1 means accepted. Starting at 2 makes a sheet that closes without any button press
  // count as cancelled.
  intptr_t result = 2;
  // Set while PressButton waits for the sheet, so that PSN_APPLY does not overwrite the result
  // chosen there.
  bool pressing = false;
  bool fitting = false;  // the page's own fit to the work area is under way
};

PageRecord* g_current = nullptr;  // the running dialog, for the sheet's title

// Null until WM_INITDIALOG has stored the record, and for windows that are not hosted here;
// callers must test it.
PageRecord* RecordOf(ui::HWND page) {
  return reinterpret_cast<PageRecord*>(ui::GetWindowLongPtr(page, ui::GWL_USERDATA));
}

int SheetCallback(ui::HWND sheet, ui::UINT message, ui::LPARAM lParam) {
  if (message == dlg::PSCB_INITIALIZED) {
    ui::SetWindowLong(
        sheet, ui::GWL_STYLE,
        static_cast<ui::LONG_PTR>(static_cast<uint32_t>(ui::GetWindowLong(sheet, ui::GWL_STYLE)) | 0x10000u));
    DialogInputPanelHint(sheet, 2);
    if (plat::device::IsSmartphone())
      if (ui::HWND bar = ctl::SHFindMenuBar(sheet)) ui::DestroyWindow(bar);
    return 0;
  }
  if (message == dlg::PSCB_GETVERSION) return 524;
  if (message == dlg::PSCB_GETTITLE && g_current != nullptr) {
    auto* out = reinterpret_cast<char16_t*>(lParam);
    // A title too long for the sheet's buffer is cut, leaving one place for the terminating null.
    const size_t n = std::min(g_current->title.size(), static_cast<size_t>(dlg::kSheetTitleCapacity - 1));
    std::copy_n(g_current->title.begin(), n, out);
    out[n] = 0;
  }
  return 0;
}

// Both fields are set before the message because SendMessage returns only after the sheet has
// handled the press, and its notifications reach PropertyPageHostProc in the meantime.
void PressButton(ui::HWND page, PageRecord* record, ui::WPARAM button, intptr_t command) {
  record->pressing = true;
  record->result = command;
  ui::SendMessage(ui::GetParent(page), dlg::PSM_PRESSBUTTON, button, 0);
  // The press may have destroyed the page. Its window is asked for the record again, and the flag
  // is reset only if the page still has it.
  if (RecordOf(page) == record) record->pressing = false;
}

constexpr uintptr_t kFitTimer = 20782;

// Systems before version 5 let a sheet's page reach below the screen: it ends above the task bar's height
// and a margin now, and fits the work area once the sheet has settled.
void KeepPageOnScreen(ui::HWND page) {
  // The 12 is in dialog units and MapDialogRect turns it into pixels, so the margin follows the
  // dialog's font.
  ui::RECT margin{0, 0, 0, 12};
  dlg::MapDialogRect(page, &margin);
  ui::RECT r;
  ui::GetWindowRect(page, &r);
  // On a screen 320 high with a task bar of 26 and a margin of 24 the limit is 270. A page from 26
  // to 294 is cut to a height of 244.
  const int limit = plat::device::ScreenHeight() - (plat::device::TaskBarHeight() + margin.bottom);
  if (r.bottom <= limit) return;
  // The WM_SIZE caused by this call comes back to this function, which then finds the bottom at
  // the limit and returns. A page that starts below the limit gets height 0, not a negative one.
  ui::SetWindowPos(page, nullptr, 0, 0, r.right - r.left, std::max(0, limit - static_cast<int>(r.top)),
                   ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  // Setting the same timer id again restarts it, so a burst of resizes leads to one fit, 20 ms
  // after the last.
  ui::SetTimer(page, kFitTimer, 20, nullptr);
}

void FitPageToWorkArea(ui::HWND page, PageRecord* record) {
  // Window timers repeat, so it is stopped first, even if the work area then cannot be read.
  ui::KillTimer(page, kFitTimer);
  ui::RECT work;
  if (!ui::SystemParametersInfo(ui::SPI_GETWORKAREA, 0, &work, 0)) return;
  // A work area that reaches the bottom of the screen does not leave out the task bar, so its
  // height is taken off here: 320 becomes 294 with a bar of 26, while a reported 294 is kept.
  if (work.bottom >= plat::device::ScreenHeight()) work.bottom -= plat::device::TaskBarHeight();
  ui::RECT r;
  ui::GetWindowRect(page, &r);
  // The fit's own resize is not cut again, or the two would take turns for ever.
  record->fitting = true;
  ui::SetWindowPos(page, nullptr, 0, 0, r.right - r.left, std::max(0, static_cast<int>(work.bottom - r.top)),
                   ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
  record->fitting = false;
}

intptr_t PropertyPageHostProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  PageRecord* record = RecordOf(page);
  if (message == ui::WM_INITDIALOG) {
    const auto* sheetPage = reinterpret_cast<const dlg::PROPSHEETPAGE*>(lParam);
    // For a property page lParam points to the page description, whose own lParam holds the
    // record. The record is stored before the dialog procedure runs, since that may already cause
    // messages that need it. The procedure itself receives the state, as it would from a plain
    // dialog call.
    record = reinterpret_cast<PageRecord*>(sheetPage->lParam);
    ui::SetWindowLongPtr(page, ui::GWL_USERDATA, sheetPage->lParam);
    return record->proc(page, message, wParam, reinterpret_cast<ui::LPARAM>(record->state));
  }
  // Messages that arrive before WM_INITDIALOG have no dialog procedure to go to yet.
  if (record == nullptr) return 0;
  if (message == ui::WM_NOTIFY) {
    const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
    if (header->code == dlg::PSN_KILLACTIVE) {
      // Leaving the page is put to the dialog procedure as an OK command. A nonzero answer keeps
      // the sheet open through DWL_MSGRESULT; returning 1 tells the system that this result was
      // set. After PressButton this can be the second IDOK for the same press, so the procedure
      // must accept a repeat.
      const intptr_t keep = record->proc(page, ui::WM_COMMAND, dlg::IDOK, 0);
      ui::SetWindowLongPtr(page, dlg::DWL_MSGRESULT, keep != 0 ? 1 : 0);
      return 1;
    }
    if (header->code == dlg::PSN_APPLY) {
      // An apply that did not come from PressButton is the sheet's own OK and counts as accepted.
      if (!record->pressing) record->result = 1;
      ui::SetWindowLongPtr(page, dlg::DWL_MSGRESULT, dlg::PSNRET_NOERROR);
      return 1;
    }
  }
  if (message == ui::WM_SIZE && plat::device::OsVersionMajor() < 5 && ui::GetParent(page) != nullptr &&
      !record->fitting)
    KeepPageOnScreen(page);
  if (message == ui::WM_TIMER && wParam == kFitTimer) {
    FitPageToWorkArea(page, record);
    return 1;
  }
  if (message == ui::WM_COMMAND && (ui::LOWORD(wParam) == dlg::IDOK || ui::LOWORD(wParam) == dlg::IDCANCEL)) {
    const int id = ui::LOWORD(wParam);
    // Nonzero means the dialog procedure dealt with the command and the sheet stays as it is, for
    // example after a rejected name. Zero lets the matching sheet button be pressed, with the
    // command id as the result.
    if (record->proc(page, message, wParam, lParam) != 0) return 1;
    PressButton(page, record, id == dlg::IDOK ? dlg::PSBTN_OK : dlg::PSBTN_CANCEL, id);
    return 1;
  }
  return record->proc(page, message, wParam, lParam);
}

std::optional<std::vector<uint8_t>> TemplateBytes(int id) {
  RegisterControlsResources();
  const auto found = dlg::FindTemplate(plat::resources::kProgram, id);
  // RunDialogAsPropertySheet answers a missing template with 0, the same as a cancel.
  if (!found) return std::nullopt;
  return std::vector<uint8_t>(found->begin(), found->end());
}

// Preparation and clean-up common to the three dialogs.
int RunFileDialog(FileDialogState& s) {
  FileDialogRequest& r = *s.request;
  if (r.file != nullptr && r.fileSize > 0) {
    std::u16string text = FileBufferText(s);
    // A path not starting at the root keeps only its last component; a bare name starts in the
    // documents folder.
    const size_t slash = text.find(u'/');
    // "music/a.m3u" is reduced to "a.m3u" and then joined to the documents folder, while
    // "/music/a.m3u" is left alone. An empty buffer stays empty.
    if (slash != std::u16string::npos && slash != 0) text.erase(0, text.rfind(u'/') + 1);
    if (!text.empty() && text.find(u'/') == std::u16string::npos) {
      std::u16string documents, combined;
      if (plat::folders::SHGetSpecialFolderPath(plat::folders::CSIDL_PERSONAL, &documents) &&
          CombinePath(combined, documents, text))
        text = combined;
    }
    // If the completed path does not fit, the buffer keeps the caller's text, and openedWith
    // records whichever of the two is there.
    if (text != FileBufferText(s)) SetFileBufferText(s, text);
    s.openedWith = FileBufferText(s).substr(0, MAX_PATH - 1);
  }
  if (r.instance == nullptr) r.instance = plat::resources::kProgram.data();
  s.typePattern = u"*.*";
  s.sortCode = 1;
  ctl::InitCommonControls();
  const int templateId = s.browse ? IDD_BROWSEFOLDER : IDD_FILEDLG;
  const int result =
      RunDialogAsPropertySheet(s.sheetTitle, r.owner, templateId, s.browse ? &BrowseDialogProc : &FileDialogProc, &s);
  if (result == 1) {
    if (r.fileTitle != nullptr && r.fileTitleSize > 0) {
      // The text ends at the first null, so with several files in the buffer the title comes from
      // the first string. A long name is cut to fit.
      const std::u16string path = FileBufferText(s);
      const std::u16string name = path.substr(FindFileNameInPath(path));
      const size_t n = std::min<size_t>(name.size(), r.fileTitleSize - 1);
      std::copy_n(name.begin(), n, r.fileTitle);
      r.fileTitle[n] = 0;
    }
    return 1;
  }
  // Without a choice both buffers are cleared over their full size, including the path the caller
  // passed in. A caller that still needs the old path must copy it beforehand.
  if (r.file != nullptr) std::fill_n(r.file, r.fileSize, u'\0');
  if (r.fileTitle != nullptr) std::fill_n(r.fileTitle, r.fileTitleSize, u'\0');
  return 0;
}

// The returned pointer may point into fallback, so that string must stay alive and unchanged while
// the title is in use.
const char16_t* OrDefault(const char16_t* title, std::u16string& fallback, uint32_t id) {
  if (title != nullptr) return title;
  fallback = FileDialogText(id);
  return fallback.c_str();
}

}  // namespace

// The file need not exist, because SHGFI_USEFILEATTRIBUTES makes the shell go by name and
// attributes. The list belongs to the system and must not be destroyed.
plat::gdi::HIMAGELIST SystemSmallIcons() {
  plat::shell::SHFILEINFO info;
  return reinterpret_cast<plat::gdi::HIMAGELIST>(plat::shell::SHGetFileInfo(
      u"dummy.txt", 0, &info, sizeof info,
      plat::shell::SHGFI_SYSICONINDEX | plat::shell::SHGFI_SMALLICON | plat::shell::SHGFI_USEFILEATTRIBUTES));
}

int SmallIconOf(std::u16string_view path, bool folder) {
  plat::shell::SHFILEINFO info;
  plat::shell::SHGetFileInfo(
      path, folder ? plat::files::FILE_ATTRIBUTE_DIRECTORY : plat::files::FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
      plat::shell::SHGFI_SYSICONINDEX | plat::shell::SHGFI_SMALLICON | plat::shell::SHGFI_USEFILEATTRIBUTES);
  // The index is valid in the list from SystemSmallIcons, since both calls ask for small system
  // icons.
  return info.iIcon;
}

FileDialogState* FileDialogStateOf(ui::HWND dialog) {
  return reinterpret_cast<FileDialogState*>(ui::GetWindowLongPtr(dialog, dlg::DWL_USER));
}

std::u16string FileBufferText(const FileDialogState& s) {
  const FileDialogRequest& r = *s.request;
  if (r.file == nullptr || r.fileSize == 0) return {};
  // The search is bounded by fileSize, so a buffer without a null gives its whole length and no
  // read goes past it.
  const char16_t* end = std::find(r.file, r.file + r.fileSize, u'\0');
  return std::u16string(static_cast<const char16_t*>(r.file), end);
}

bool SetFileBufferText(FileDialogState& s, std::u16string_view text) {
  FileDialogRequest& r = *s.request;
  // One place is needed for the null: a buffer of 260 takes at most 259 characters, and a size of
  // 0 refuses even empty text.
  if (r.file == nullptr || text.size() >= r.fileSize) return false;
  std::copy(text.begin(), text.end(), r.file);
  r.file[text.size()] = 0;
  return true;
}

int RunDialogAsPropertySheet(std::u16string_view title, ui::HWND owner, int templateId, dlg::DLGPROC proc,
                             FileDialogState* state) {
  const auto bytes = TemplateBytes(templateId);
  if (!bytes) return 0;
  SHMENUBARINFO empty;
  empty.hwndParent = owner;
  empty.nToolBarId = 0xFFFF;
  empty.dwFlags = ctl::SHCMBF_EMPTYBAR;
  // Remembered so that the owner's empty bar is destroyed afterwards only if it was really created
  // here.
  const bool madeBar = owner != nullptr && CreateDialogMenuBar(&empty);

  PageRecord record;
  record.proc = proc;
  record.state = state;
  record.title = std::u16string(title);
  // The previous record is put back after the sheet closes, so a dialog opened from within another
  // does not lose the outer one's title.
  PageRecord* previous = std::exchange(g_current, &record);

  dlg::PROPSHEETPAGE page;
  page.dwFlags = dlg::PSP_DLGINDIRECT;
  page.hInstance = plat::resources::kProgram.data();
  page.pResource = *bytes;
  page.pfnDlgProc = &PropertyPageHostProc;
  // A pointer to a local is enough because RunPropertySheet returns only after the sheet has
  // closed.
  page.lParam = reinterpret_cast<ui::LPARAM>(&record);
  dlg::HPROPSHEETPAGE pages[1] = {dlg::CreatePropertyPage(&page)};
  dlg::PROPSHEETHEADER header;
  header.dwFlags = kSheetFlags;
  header.hwndParent = owner;
  header.hInstance = plat::resources::kProgram.data();
  header.pszCaption = record.title.c_str();
  header.nPages = 1;
  header.phpage = pages;
  header.pfnCallback = &SheetCallback;
  const intptr_t shown = pages[0] != nullptr ? dlg::RunPropertySheet(&header) : -1;
  g_current = previous;
  if (madeBar) ui::DestroyWindow(empty.hwndMB);
  // Both must agree: the sheet closed with a positive value and the record was marked accepted. A
  // page that could not be created gives -1 and so 0.
  return shown > 0 && record.result == 1 ? 1 : 0;
}

void EndDialogOrPage(ui::HWND window, intptr_t result) {
  ui::HWND parent = ui::GetParent(window);
  if (parent == nullptr) {
    dlg::EndDialog(window, result);
    return;
  }
  // A hosted page goes through PressButton so that its result is recorded before the sheet reacts.
  // A page without a record just sends the press to its parent.
  if (PageRecord* record = RecordOf(window)) {
    PressButton(window, record, result == 1 ? dlg::PSBTN_OK : dlg::PSBTN_CANCEL, result);
    return;
  }
  ui::SendMessage(parent, dlg::PSM_PRESSBUTTON, result == 1 ? dlg::PSBTN_OK : dlg::PSBTN_CANCEL, 0);
}

ui::HWND CreateDialogSoftKeys(ui::HWND dialog, int extraButton, bool manyFiles) {
  ui::SetWindowLong(dialog, ui::GWL_STYLE,
                    static_cast<ui::LONG_PTR>(
                        (static_cast<uint32_t>(ui::GetWindowLong(dialog, ui::GWL_STYLE)) & ~0x40000u) | 0x10000u));
  DialogInputPanelHint(dialog, 2);
  // The key takes the text of the template's own button, so captions set on the dialog carry over.
  // The resource text serves when the button is missing or blank.
  auto buttonText = [&](int id, uint32_t fallback) {
    char16_t text[64] = {};
    if (dlg::GetDlgItemText(dialog, id, text, 64) == 0) return FileDialogText(fallback);
    return std::u16string(text);
  };
  ctl::HMENU menu = ctl::CreateMenu();
  ctl::AppendMenu(menu, ctl::MF_STRING, dlg::IDOK, buttonText(dlg::IDOK, kFdOpen).c_str());
  if (extraButton == 0) {
    ctl::AppendMenu(menu, ctl::MF_STRING, dlg::IDCANCEL, buttonText(dlg::IDCANCEL, kFdOpen).c_str());
  } else {
    ctl::HMENU popup = ctl::CreatePopupMenu();
    if (manyFiles) {
      ctl::AppendMenu(popup, ctl::MF_STRING, IDM_FILEDLG_SELECTMANY, FileDialogText(kFdSelectMany).c_str());
      ctl::AppendMenu(popup, ctl::MF_STRING, IDM_FILEDLG_INVERT, FileDialogText(kFdInvert).c_str());
      ctl::AppendMenu(popup, ctl::MF_STRING, IDM_FILEDLG_ADDRESULTS, FileDialogText(kFdAddResults).c_str());
    }
    ctl::AppendMenu(popup, ctl::MF_STRING, static_cast<uintptr_t>(extraButton),
                    buttonText(extraButton, kFdBrowse).c_str());
    ctl::AppendMenu(popup, ctl::MF_STRING, dlg::IDCANCEL, buttonText(dlg::IDCANCEL, kFdOpen).c_str());
    ctl::AppendMenu(menu, ctl::MF_POPUP, reinterpret_cast<uintptr_t>(popup), FileDialogText(kFdMenu).c_str());
  }
  SHMENUBARINFO bar;
  bar.hwndParent = dialog;
  bar.dwFlags = kSoftKeyFlags;
  bar.nToolBarId = reinterpret_cast<uintptr_t>(menu);
  bar.clrBk = 0xFFFF;
  const bool made = CreateDialogMenuBar(&bar);
  // The popup was attached with MF_POPUP, so destroying the menu frees it as well.
  ctl::DestroyMenu(menu);
  // The template's buttons are hidden only when the bar exists. If it could not be made they are
  // shown, or the dialog would have no OK or Cancel.
  for (int id : {dlg::IDOK, dlg::IDCANCEL})
    if (ui::HWND button = dlg::GetDlgItem(dialog, id)) ui::ShowWindow(button, made ? ui::SW_HIDE : ui::SW_SHOW);
  return made ? bar.hwndMB : nullptr;
}

ui::RECT UsableClientRect(ui::HWND dialog) {
  ui::RECT client;
  ui::GetClientRect(dialog, &client);
  ui::HWND bar = ctl::SHFindMenuBar(dialog);
  if (bar == nullptr || !ui::IsWindowVisible(bar)) return client;
  ui::RECT barRect;
  ui::GetWindowRect(bar, &barRect);
  // The bar's rectangle is in screen coordinates and must be converted before the comparison. In a
  // client area 294 high, a bar whose top lands at 268 makes the bottom 268; a bar outside the
  // area changes nothing.
  ui::POINT top{barRect.left, barRect.top};
  ui::ScreenToClient(dialog, &top);
  if (top.y > client.top && top.y < client.bottom) client.bottom = top.y;
  return client;
}

void DialogInputPanelHint(ui::HWND dialog, int value) {
  // A square screen counts as wide and a smartphone does not: 320 by 240 and 240 by 240 give 3,
  // while 240 by 320 passes the value on.
  const bool wide = plat::device::ScreenHeight() <= plat::device::ScreenWidth() && !plat::device::IsSmartphone();
  plat::shell::SHSipPreference(dialog, wide ? 3 : value);
}

int FileDialogMessage(ui::HWND owner, uint32_t textId, uint32_t captionId, uint32_t flags) {
  const std::u16string text = FileDialogText(textId), caption = FileDialogText(captionId);
  return ctl::MessageBox(owner, text.c_str(), caption.c_str(), flags);
}

void InitFileDialogRequest(ui::HWND owner, FileDialogRequest* request) {
  *request = FileDialogRequest{};
  request->structSize = sizeof(FileDialogRequest);
  request->owner = owner;
  request->instance = plat::resources::kProgram.data();
  // Both sizes are set although the buffers are still null. A caller must supply buffers of at
  // least MAX_PATH characters or lower the sizes, because a cancel clears that many.
  request->fileSize = MAX_PATH;
  request->fileTitleSize = MAX_PATH;
}

int RunOpenDialog(FileDialogRequest* request) {
  if (request == nullptr) return 0;
  FileDialogState s;
  s.request = request;
  s.mode = 0;
  std::u16string fallback;
  s.sheetTitle = OrDefault(request->title, fallback, kFdOpen);
  return RunFileDialog(s);
}

int RunSaveDialog(FileDialogRequest* request) {
  if (request == nullptr) return 0;
  FileDialogState s;
  s.request = request;
  s.mode = 1;
  std::u16string fallback, filter;
  const bool rename = (request->flags & OFN_RENAMEMODE) != 0;
  s.sheetTitle = rename ? FileDialogText(kFdRenameMove) : OrDefault(request->title, fallback, kFdSaveAs);
  const char16_t* callerFilter = request->filter;
  if (rename) {
    // The filter is worked out from the path as passed in, before RunFileDialog can change or
    // clear the buffer.
    filter = GetFileTypeFilter(FileBufferText(s));
    request->filter = filter.empty() ? nullptr : filter.c_str();
  }
  const int result = RunFileDialog(s);
  // The request points into the local filter string during the dialog. Restoring the caller's
  // pointer keeps it from dangling after the return.
  if (rename) request->filter = callerFilter;
  return result;
}

int RunBrowseFolderDialog(BrowseFolderRequest* request) {
  if (request == nullptr) return 0;
  FileDialogState s;
  s.browseRequest.structSize = sizeof(FileDialogRequest);
  s.browseRequest.owner = request->owner;
  // The dialog works directly in the caller's path buffer, which must therefore hold MAX_PATH
  // characters. A null path gets size 0, so nothing is read or written.
  s.browseRequest.file = request->path;
  s.browseRequest.fileSize = request->path != nullptr ? MAX_PATH : 0;
  s.browseRequest.title = request->title;
  s.browseRequest.flags = request->flags;
  s.browseRequest.instance = plat::resources::kProgram.data();
  s.request = &s.browseRequest;
  s.mode = 1;
  s.browse = true;
  std::u16string fallback;
  s.sheetTitle = OrDefault(request->title, fallback, kFdBrowse);
  return RunFileDialog(s);
}

namespace {

// The request of an entry point: no file-title buffer.
FileDialogRequest EntryRequest(ui::HWND owner, char16_t* file, const char16_t* title, const char16_t* filter,
                               uint32_t flags) {
  FileDialogRequest r;
  InitFileDialogRequest(owner, &r);
  r.file = file;
  r.fileTitle = nullptr;
  r.fileTitleSize = 0;
  r.title = title;
  r.filter = filter;
  r.flags = flags;
  return r;
}

}  // namespace

// The file buffer is both the starting path and the answer, needs MAX_PATH characters, and is
// cleared when nothing is chosen.
int ShowOpenFileDialog(ui::HWND owner, char16_t* file, const char16_t* title, const char16_t* filter) {
  FileDialogRequest r = EntryRequest(owner, file, title, filter, OFN_HIDEREADONLY);
  return RunOpenDialog(&r);
}

// On success the caller owns the list and must free it with delete[]. On any other outcome the
// list is null.
int ShowOpenFilesDialog(ui::HWND owner, char16_t** list, const char16_t* title, const char16_t* filter) {
  if (list == nullptr) return 0;
  *list = nullptr;
  FileDialogRequest r =
      EntryRequest(owner, new (std::nothrow) char16_t[MAX_PATH](), title, filter, OFN_ALLOWMULTISELECT);
  if (r.file == nullptr) return 0;
  r.hook = &GrowFileBufferHook;
  // A buffer the hook could not grow enough is emptied: that is no choice.
  if (RunOpenDialog(&r) != 1 || r.fileSize == 0 || r.file[0] == 0) {
    // r.file is freed, not the pointer first allocated, because the hook may have replaced the
    // buffer during the dialog.
    delete[] r.file;
    return 0;
  }
  *list = r.file;
  return 1;
}

int ShowSaveFileDialog(ui::HWND owner, char16_t* file, const char16_t* title, const char16_t* filter) {
  FileDialogRequest r = EntryRequest(owner, file, title, filter, OFN_OVERWRITEPROMPT);
  return RunSaveDialog(&r);
}

int ShowRenameFileDialog(ui::HWND owner, char16_t* path, const char16_t* title) {
  if (path == nullptr || path[0] == 0) return 0;
  // Copied first, because the dialog writes the new path into the same buffer.
  const std::u16string old(path);
  FileDialogRequest r = EntryRequest(owner, path, title, nullptr, OFN_RENAMEMODE | OFN_OVERWRITEPROMPT);
  if (RunSaveDialog(&r) != 1) return 0;
  if (old == path) return 1;  // onto itself: nothing to move
  // A failed move returns 0 with the new path still in the buffer, unlike a cancel, which leaves
  // it empty.
  return plat::files::MoveFile(old, path) ? 1 : 0;
}

int ShowBrowseFolderDialog(ui::HWND owner, char16_t* path, const char16_t* title) {
  BrowseFolderRequest r;
  r.owner = owner;
  r.path = path;
  r.title = title;
  r.flags = 0;
  return RunBrowseFolderDialog(&r);
}

// wParam is the wanted size in characters. The request's buffer must come from new[], because it
// is freed here with delete[]. The return value 1 means the notification was handled, not that the
// buffer grew, so the sender has to look at fileSize.
intptr_t GrowFileBufferHook(ui::HWND, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message != ui::WM_NOTIFY || lParam == 0) return 0;
  const auto* notify = reinterpret_cast<const NMFDGROWBUFFER*>(lParam);
  if (notify->hdr.code != FDN_GROWBUFFER) return 0;
  FileDialogRequest* r = notify->request;
  if (r == nullptr || wParam == 0) return 1;
  // The new array is made before the old one is freed, so a failed allocation leaves the request
  // usable. The old text is not carried over; the new buffer starts zeroed.
  auto* grown = new (std::nothrow) char16_t[wParam]();
  if (grown == nullptr) return 1;
  delete[] r->file;
  r->file = grown;
  r->fileSize = static_cast<uint32_t>(wParam);
  return 1;
}

}  // namespace orv
