#include "app/options/library_page.h"

#include <algorithm>
#include <string>

#include "app/options/option_model.h"
#include "app/options/options_pages.h"
#include "app/options/options_resources.h"
#include "app/options/options_sheet.h"
#include "app/options/page_common.h"
#include "controls/dialog_pictures.h"
#include "core/player_core.h"
#include "foundation/dialog_adapt.h"
#include "foundation/dialog_init.h"
#include "foundation/foundation_resources.h"
#include "foundation/menu_bar.h"
#include "foundation/settings.h"
#include "foundation/text/string_list.h"
#include "platform/controls/button.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/controls/notify.h"
#include "platform/controls/progress.h"
#include "platform/dialogs/dialogs.h"
#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/power/power.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"
#include "skin/skin_script.h"

namespace orv {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;
namespace gdi = plat::gdi;

namespace {

// The sheet looks for the page's template before the page runs.
const bool g_registered = (RegisterLibraryPageResources(), true);

constexpr uint32_t kStrProduct = 2;
constexpr uint32_t kStrAddFolder = 251;
constexpr uint32_t kStrRemove = 1345;

// Library page.
constexpr int kStartOnLibrary = 1046, kAutoScan = 1029, kSuspendWhilePlaying = 1045, kScanNow = 1044,
              kFolders = 1127, kLocation = 1124, kBrowseLocation = 1122;
// Folder lists.
constexpr int kFolderList = 1127, kAddFolder = 1063, kExcludeFolders = 1065;
constexpr uint32_t kListExtendedStyle = 0x20000040;
constexpr uint32_t kFullScreenDone = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN;
constexpr uintptr_t kRemoveCommand = 1;
// Scan progress.
constexpr int kScanBar = 1125, kScanStatus = 1008, kScanDetail = 1126;
constexpr uintptr_t kScanTimer = 1;
constexpr uint32_t kScanTickMs = 500;
constexpr size_t kDetailChars = 200;
// The dialog's word: ticks counted, and whether the scan was seen at work.
constexpr uint32_t kScanWorkSeen = 0x80000000;
constexpr uint32_t kIdleTicksToEnd = 20;
constexpr size_t kLocationChars = 260;

void Message(ui::HWND owner, uint32_t textId, uint32_t icon) {
  ctl::MessageBox(owner, OptionsString(textId).c_str(), OptionsString(kStrProduct).c_str(),
                  ctl::MB_OK | icon | ctl::MB_SETFOREGROUND);
}

void RefreshLocalContent() {
  if (PlayerCore* core = PeekPlayerCore()) core->RefreshLocalContent();
}

// Runs `dialog` with disableLocalContent and suspendLibraryWhilePlaying set to `value` for its duration.
template <typename Run>
void WithScanning(int32_t value, Run run) {
  Settings& s = GetSettings();
  const int32_t localContentOff = s.disableLocalContent, suspend = s.suspendLibraryWhilePlaying;
  s.disableLocalContent = value;
  s.suspendLibraryWhilePlaying = value;
  RefreshLocalContent();
  run();
  s.disableLocalContent = localContentOff;
  s.suspendLibraryWhilePlaying = suspend;
  RefreshLocalContent();
}

std::u16string WithoutTrailingSlash(std::u16string path) {
  if (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

void ShellInit(ui::HWND dialog) {
  SHINITDLGINFO info;
  info.dwMask = SHIDIM_FLAGS;
  info.hDlg = dialog;
  info.dwFlags = kFullScreenDone;
  ShellInitDialog(&info);
  SHMENUBARINFO bar;
  bar.hwndParent = dialog;
  bar.nToolBarId = kMenuBarPlain;
  CreateDialogMenuBar(&bar);
}

// ---- Library page ----------------------------------------------------------------------------------

void InitLibraryPage(ui::HWND page) {
  const Settings& s = GetSettings();
  CenterOptionsPage(page);
  AdaptDialogControls(page, 0, nullptr, 0);
  dlg::CheckDlgButton(page, kStartOnLibrary, s.showLibraryOnStartup != 0 ? 1 : 0);
  dlg::CheckDlgButton(page, kAutoScan, s.disableLocalContent == 0 ? 1 : 0);
  dlg::CheckDlgButton(page, kSuspendWhilePlaying, s.suspendLibraryWhilePlaying != 0 ? 1 : 0);
  ui::SendMessage(page, ui::WM_COMMAND, static_cast<ui::WPARAM>(ui::MAKELPARAM(kAutoScan, ctl::BN_CLICKED)),
                  reinterpret_cast<ui::LPARAM>(dlg::GetDlgItem(page, kAutoScan)));
  const std::u16string location = s.metadataLocation[0] != 0 ? s.metadataLocation : DefaultLibraryFolder();
  ui::SetWindowText(dlg::GetDlgItem(page, kLocation), location.c_str());
}

void BrowseLocation(ui::HWND page) {
  ui::HWND edit = dlg::GetDlgItem(page, kLocation);
  std::u16string folder = ui::GetWindowTextString(edit);
  if (!BrowseOptionFolder(page, &folder, nullptr)) return;
  // The browser ends a folder with '/': the root alone is left empty.
  if (folder.empty() || folder == u"/") {
    Message(page, kStrLibraryAtRoot, 0);
    return;
  }
  folder = WithoutTrailingSlash(std::move(folder));
  if (folder.size() >= kLocationChars) {
    Message(page, kStrLocationTooLong, ctl::MB_ICONEXCLAMATION);
    return;
  }
  ui::SetWindowText(edit, folder.c_str());
}

intptr_t ApplyLibraryPage(ui::HWND page) {
  const std::u16string location = ui::GetWindowTextString(dlg::GetDlgItem(page, kLocation));
  // A location cut to fit the setting would name another folder, and the library would move there.
  if (location.size() >= kLocationChars) {
    Message(page, kStrLocationTooLong, ctl::MB_ICONEXCLAMATION);
    return AnswerNotify(page, dlg::PSNRET_INVALID_NOCHANGEPAGE);
  }
  Settings& s = GetSettings();
  s.showLibraryOnStartup = dlg::IsDlgButtonChecked(page, kStartOnLibrary) != 0 ? 1 : 0;
  s.disableLocalContent = dlg::IsDlgButtonChecked(page, kAutoScan) != 0 ? 0 : 1;
  s.suspendLibraryWhilePlaying = dlg::IsDlgButtonChecked(page, kSuspendWhilePlaying) != 0 ? 1 : 0;
  const bool isDefault = plat::text::EqualsNoCase(WithoutTrailingSlash(location), DefaultLibraryFolder());
  const std::u16string stored = isDefault ? std::u16string() : location;
  std::copy_n(stored.c_str(), stored.size() + 1, s.metadataLocation);
  return AnswerNotify(page, dlg::PSNRET_NOERROR);
}

// ---- Folder lists ----------------------------------------------------------------------------------

StringList* ListOf(ui::HWND dialog) { return reinterpret_cast<StringList*>(ui::GetWindowLongPtr(dialog, dlg::DWL_USER)); }

int RowCount(ui::HWND list) { return static_cast<int>(ui::SendMessage(list, ctl::LVM_GETITEMCOUNT, 0, 0)); }

bool IsMonitorList(ui::HWND dialog) { return dlg::GetDlgItem(dialog, kExcludeFolders) != nullptr; }

// A monitored folder that an excluded one covers is never scanned: its row says so.
std::u16string RowText(ui::HWND dialog, const std::u16string& folder) {
  if (!IsMonitorList(dialog) || !GetSettings().IsExcludedPath(folder)) return folder;
  return folder + u"  " + OptionsString(kStrExcludedMark);
}

void AppendRow(ui::HWND dialog, const std::u16string& folder) {
  ui::HWND list = dlg::GetDlgItem(dialog, kFolderList);
  std::u16string text = RowText(dialog, folder);
  ctl::LVITEM item;
  item.mask = ctl::LVIF_TEXT;
  item.iItem = RowCount(list);
  item.pszText = text.data();
  ui::SendMessage(list, ctl::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
}

// After the excluded folders changed.
void RemarkRows(ui::HWND dialog) {
  const StringList* folders = ListOf(dialog);
  if (folders == nullptr) return;
  ui::HWND list = dlg::GetDlgItem(dialog, kFolderList);
  for (int32_t row = 0; row < RowCount(list) && row < folders->Count(); ++row) {
    std::u16string text = RowText(dialog, folders->GetAt(row + 1));
    ctl::LVITEM item;
    item.iSubItem = 0;
    item.pszText = text.data();
    ui::SendMessage(list, ctl::LVM_SETITEMTEXT, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(&item));
  }
}

void InitFolderList(ui::HWND dialog, StringList* folders) {
  ui::SetWindowLongPtr(dialog, dlg::DWL_USER, reinterpret_cast<ui::LONG_PTR>(folders));
  ShellInit(dialog);
  ui::HWND list = dlg::GetDlgItem(dialog, kFolderList);
  ui::SendMessage(list, ctl::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, kListExtendedStyle);
  SubclassListNavigation(list);
  FitListColumn(list, true);
  if (folders == nullptr) return;
  for (int32_t i = folders->Count(); i >= 1; --i)
    if (folders->GetAt(i).empty()) folders->RemoveAt(i);
  for (int32_t i = 1; i <= folders->Count(); ++i) AppendRow(dialog, folders->GetAt(i));
}

void LayOutFolderList(ui::HWND dialog, int width, int height) {
  ui::HWND list = dlg::GetDlgItem(dialog, kFolderList);
  ui::HWND add = dlg::GetDlgItem(dialog, kAddFolder);
  if (list == nullptr || add == nullptr) return;
  const ui::POINT listAt = ControlOrigin(dialog, list);
  const int margin = listAt.x;
  ui::RECT addBox{};
  ui::GetWindowRect(add, &addBox);
  const int buttonHeight = addBox.bottom - addBox.top;
  // The buttons move together: their right-most edge goes a margin from the right, their bottoms a margin
  // above the bottom.
  int right = 0, bottom = 0;
  for (int id : {kAddFolder, kExcludeFolders}) {
    if (ui::HWND b = dlg::GetDlgItem(dialog, id)) {
      ui::RECT box{};
      ui::GetWindowRect(b, &box);
      const ui::POINT at = ControlOrigin(dialog, b);
      right = std::max<int>(right, at.x + (box.right - box.left));
      bottom = std::max<int>(bottom, at.y + (box.bottom - box.top));
    }
  }
  const int dx = width - margin - right, dy = height - margin - bottom;
  for (int id : {kAddFolder, kExcludeFolders}) {
    if (ui::HWND b = dlg::GetDlgItem(dialog, id)) {
      const ui::POINT at = ControlOrigin(dialog, b);
      ui::SetWindowPos(b, nullptr, at.x + dx, at.y + dy, 0, 0, ui::SWP_NOSIZE | ui::SWP_NOZORDER);
    }
  }
  const int listBottom = height - buttonHeight - 2 * margin;
  ui::SetWindowPos(list, nullptr, margin, listAt.y, std::max(width - 2 * margin, 0), std::max(listBottom - listAt.y, 0),
                   ui::SWP_NOZORDER);
  FitListColumn(list, false);
}

void AddFolderToList(ui::HWND dialog) {
  StringList* folders = ListOf(dialog);
  if (folders == nullptr) return;
  RegisterSkinScriptResources();
  const std::u16string title = OptionsString(kStrAddFolder);
  std::u16string folder;
  const bool chosen = BrowseOptionFolder(dialog, &folder, title.c_str());
  ui::SetFocus(dlg::GetDlgItem(dialog, kFolderList));
  if (!chosen || folder.empty()) return;
  folder = WithoutTrailingSlash(std::move(folder));
  // The list is kept as one '|'-joined text: such a folder would come back as two.
  if (folder.find(u'|') != std::u16string::npos) {
    Message(dialog, kStrFolderHoldsBar, ctl::MB_ICONEXCLAMATION);
    return;
  }
  if (folders->Find(folder) >= 0) return;
  folders->Add(folder);
  AppendRow(dialog, folder);
}

void EditExcludedFolders(ui::HWND dialog) {
  Settings& s = GetSettings();
  StringList excluded(s.GetExcludedFolders(), u'|', 0);
  if (dlg::DialogBoxParam(plat::resources::kProgram, kExcludeFoldersTemplate, dialog, &FolderListDialogProc,
                          reinterpret_cast<ui::LPARAM>(&excluded)) == 1) {
    s.SetExcludedFolders(excluded.Joined());
    RemarkRows(dialog);
  }
}

void OpenRowMenu(ui::HWND dialog, const ctl::NMITEMACTIVATE& activated) {
  ui::HWND list = dlg::GetDlgItem(dialog, kFolderList);
  StringList* folders = ListOf(dialog);
  if (folders == nullptr || activated.iItem < 0) return;
  ui::POINT at = activated.ptAction;
  ui::ClientToScreen(list, &at);
  ctl::HMENU menu = ctl::CreatePopupMenu();
  ctl::AppendMenu(menu, ctl::MF_STRING, kRemoveCommand, OptionsString(kStrRemove).c_str());
  const uintptr_t chosen =
      ctl::TrackPopupMenuEx(menu, ctl::TPM_RETURNCMD | ctl::TPM_NONOTIFY, at.x, at.y, dialog, nullptr);
  ctl::DestroyMenu(menu);
  if (chosen == kRemoveCommand && activated.iItem < folders->Count()) {
    folders->RemoveAt(activated.iItem + 1);
    ui::SendMessage(list, ctl::LVM_DELETEITEM, static_cast<ui::WPARAM>(activated.iItem), 0);
  }
  ui::SetFocus(list);
}

// An empty list says what that means, inside its own area.
void DrawEmptyListText(ui::HWND dialog, ui::HWND list, gdi::HDC dc) {
  const std::u16string text = OptionsString(IsMonitorList(dialog) ? kStrNoFoldersScanned : kStrNoFoldersExcluded);
  ui::RECT area{};
  ui::GetClientRect(list, &area);
  area.left += ui::GetSystemMetrics(ui::SM_CXICON);
  area.right -= ui::GetSystemMetrics(ui::SM_CXICON);
  area.top += ui::GetSystemMetrics(ui::SM_CYICON);
  area.bottom -= ui::GetSystemMetrics(ui::SM_CYICON);
  const int mode = gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::DrawText(dc, text.c_str(), static_cast<int>(text.size()), &area, gdi::DT_CENTER | gdi::DT_WORDBREAK);
  gdi::SetBkMode(dc, mode);
}

intptr_t FolderListNotify(ui::HWND dialog, ui::NMHDR* header) {
  if (header->idFrom != static_cast<uintptr_t>(kFolderList)) return 0;
  ui::HWND list = dlg::GetDlgItem(dialog, kFolderList);
  if (header->code == ctl::LVN_ITEMACTIVATE) {
    OpenRowMenu(dialog, *reinterpret_cast<ctl::NMITEMACTIVATE*>(header));
    return AnswerNotify(dialog, 0);
  }
  if (header->code == ctl::NM_CUSTOMDRAW) {
    auto* draw = reinterpret_cast<ctl::NMLVCUSTOMDRAW*>(header);
    if (draw->nmcd.dwDrawStage == ctl::CDDS_PREPAINT && RowCount(list) == 0)
      DrawEmptyListText(dialog, list, draw->nmcd.hdc);
    return AnswerNotify(dialog, ctl::CDRF_DODEFAULT);
  }
  return 0;
}

// ---- Scan progress ---------------------------------------------------------------------------------

uint32_t AskWord(uint32_t message) {
  uint32_t value = 0;
  if (HostCall(message, nullptr, 0, &value, sizeof value) < 0) return 0;
  return value;
}

std::u16string AskText(uint32_t message) {
  char16_t text[kDetailChars + 1] = {};
  if (HostCall(message, nullptr, 0, text, sizeof text) < 0) return {};
  text[kDetailChars] = 0;
  return text;
}

void ScanTick(ui::HWND dialog) {
  const uint32_t total = AskWord(HOSTMSG_GET_SCAN_TOTAL);
  const uint32_t folderWork = AskWord(HOSTMSG_GET_SCAN_PROGRESS);
  const uint32_t pending = std::min(AskWord(HOSTMSG_GET_SCAN_ACTIVE), total);
  const std::u16string status = plat::text::Format(OptionsString(kStrScanCounts), static_cast<int32_t>(total),
                                                   static_cast<int32_t>(total - pending));
  ui::SetWindowText(dlg::GetDlgItem(dialog, kScanStatus), status.c_str());
  plat::power::SystemIdleTimerReset();
  ui::HWND bar = dlg::GetDlgItem(dialog, kScanBar);
  const auto upper = static_cast<uint32_t>(ui::SendMessage(bar, ctl::PBM_GETRANGE, 0, 0));
  if (folderWork == 0 && total != 0) {
    if (upper != total) ui::SendMessage(bar, ctl::PBM_SETRANGE32, 0, static_cast<ui::LPARAM>(total));
    ui::SendMessage(bar, ctl::PBM_SETPOS, total - pending, 0);
  } else if (upper != 0) {
    const auto position = static_cast<uint32_t>(ui::SendMessage(bar, ctl::PBM_GETPOS, 0, 0));
    ui::SendMessage(bar, ctl::PBM_SETPOS, (position + 1) % upper, 0);
  }
  ui::HWND detail = dlg::GetDlgItem(dialog, kScanDetail);
  // A scan that has not begun yet (the library still opening) is not a finished one: the end is
  // believed once work was seen, or after a few ticks without any.
  auto ticks = static_cast<uint32_t>(ui::GetWindowLongPtr(dialog, dlg::DWL_USER));
  if (pending != 0 || folderWork != 0) ticks |= kScanWorkSeen;
  ui::SetWindowLongPtr(dialog, dlg::DWL_USER, static_cast<ui::LONG_PTR>(ticks + 1));
  const bool ended = (ticks & kScanWorkSeen) != 0 || (ticks & ~kScanWorkSeen) + 1 >= kIdleTicksToEnd;
  if (pending == 0 && folderWork == 0 && ended) {
    ui::KillTimer(dialog, kScanTimer);
    ui::SetWindowText(detail, OptionsString(kStrLibraryUpdated).c_str());
  } else if (pending != 0 || folderWork != 0) {
    const std::u16string text = AskText(folderWork != 0 ? HOSTMSG_GET_SCANNING_FOLDER : HOSTMSG_GET_INFO_FILE);
    ui::SetWindowText(detail, text.c_str());
  }
}

// ---- Pictures --------------------------------------------------------------------------------------

void ShowFolderListPicture(uint32_t templateId, std::u16string_view folders) {
  StringList list(folders, u'|', 0);
  dlg::DialogBoxParam(plat::resources::kProgram, templateId, nullptr, &FolderListDialogProc,
                      reinterpret_cast<ui::LPARAM>(&list));
}

}  // namespace

std::u16string DefaultLibraryFolder() { return WithoutTrailingSlash(plat::folders::DataFolder()); }

intptr_t OptionsLibraryPageProc(ui::HWND page, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: InitLibraryPage(page); return 1;
    case ui::WM_COMMAND:
      if (ui::HIWORD(wParam) != ctl::BN_CLICKED) return 0;
      switch (ui::LOWORD(wParam)) {
        case kAutoScan:
          // The setting itself changes only when the page applies.
          ui::EnableWindow(dlg::GetDlgItem(page, kScanNow), dlg::IsDlgButtonChecked(page, kAutoScan) == 0);
          return 1;
        case kBrowseLocation: BrowseLocation(page); return 1;
        case kFolders: EditWatchFolders(page); return 1;
        case kScanNow: ScanNow(page); return 1;
        default: return 0;
      }
    case ui::WM_NOTIFY: {
      const auto* header = reinterpret_cast<const ui::NMHDR*>(lParam);
      if (header != nullptr && header->code == dlg::PSN_APPLY) return ApplyLibraryPage(page);
      return 0;
    }
    default: return 0;
  }
}

void EditWatchFolders(ui::HWND page) {
  WithScanning(1, [page] {
    Settings& s = GetSettings();
    const bool watchedBefore = IsPlaylistFolderWatched();
    StringList folders(s.GetWatchFolders(), u'|', 0);
    if (dlg::DialogBoxParam(plat::resources::kProgram, kMonitorFoldersTemplate, page, &FolderListDialogProc,
                            reinterpret_cast<ui::LPARAM>(&folders)) == 1)
      s.SetWatchFolders(folders.Joined());
    if (watchedBefore && !IsPlaylistFolderWatched()) Message(page, kStrPlaylistsNotWatched, ctl::MB_ICONEXCLAMATION);
  });
}

void ScanNow(ui::HWND page) {
  WithScanning(0, [page] {
    dlg::DialogBoxParam(plat::resources::kProgram, kScanProgressTemplate, page, &ScanProgressDialogProc, 0);
  });
}

intptr_t FolderListDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_INITDIALOG: InitFolderList(dialog, reinterpret_cast<StringList*>(lParam)); return 1;
    case ui::WM_SIZE:
      LayOutFolderList(dialog, ui::LOWORD(static_cast<uintptr_t>(lParam)), ui::HIWORD(static_cast<uintptr_t>(lParam)));
      return 0;
    case ui::WM_COMMAND:
      switch (ui::LOWORD(wParam)) {
        case kAddFolder: AddFolderToList(dialog); return 1;
        case kExcludeFolders: EditExcludedFolders(dialog); return 1;
        case dlg::IDOK: dlg::EndDialog(dialog, 1); return 1;
        case dlg::IDCANCEL: dlg::EndDialog(dialog, 0); return 1;
        default: return 0;
      }
    case ui::WM_NOTIFY: return lParam != 0 ? FolderListNotify(dialog, reinterpret_cast<ui::NMHDR*>(lParam)) : 0;
    default: return 0;
  }
}

intptr_t ScanProgressDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM) {
  switch (message) {
    case ui::WM_INITDIALOG:
      ShellInit(dialog);
      AdaptDialogControls(dialog, 0, nullptr, 0);
      ui::SetTimer(dialog, kScanTimer, kScanTickMs, nullptr);
      dlg::SendDlgItemMessage(dialog, kScanBar, ctl::PBM_SETRANGE, 0, ui::MAKELPARAM(0, 10));
      return 1;
    case ui::WM_TIMER:
      if (wParam != kScanTimer) return 0;
      ScanTick(dialog);
      return 1;
    case ui::WM_COMMAND:
      if (ui::LOWORD(wParam) != dlg::IDOK && ui::LOWORD(wParam) != dlg::IDCANCEL) return 0;
      // The scan goes on in the background as the settings allow.
      ui::KillTimer(dialog, kScanTimer);
      dlg::EndDialog(dialog, ui::LOWORD(wParam));
      return 1;
    default: return 0;
  }
}

void AddLibraryDialogPictures() {
  AddDialogPicture("options-library", [] {
    // A location of its own, so that the picture does not show where the data folder happens to be.
    constexpr char16_t kSample[] = u"/media/card/Orvanto";
    std::copy_n(kSample, std::size(kSample), GetSettings().metadataLocation);
    RunOptionsSheet(nullptr, kLibraryPageTemplate);
  });
  AddDialogPicture("monitor-folders", [] {
    ShowFolderListPicture(kMonitorFoldersTemplate, u"/home/user/Music|/media/card/Audio|/media/card/Podcasts");
  });
  AddDialogPicture("exclude-folders", [] { ShowFolderListPicture(kExcludeFoldersTemplate, u""); });
  AddDialogPicture("scan-progress", [] {
    BeforeDialogPicture([](ui::HWND dialog) { ui::SendMessage(dialog, ui::WM_TIMER, kScanTimer, 0); });
    dlg::DialogBoxParam(plat::resources::kProgram, kScanProgressTemplate, nullptr, &ScanProgressDialogProc, 0);
  });
}

}  // namespace orv
