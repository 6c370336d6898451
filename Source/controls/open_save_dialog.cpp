// The Open, Save As and Rename/Move dialog (template 129): the folder listed by the dialog itself, the
// name box, the type list and the checks on OK.
#include <algorithm>

#include "controls/file_dialog_host.h"
#include "controls/file_dialogs.h"
#include "foundation/paths.h"
#include "platform/controls/combobox.h"
#include "platform/controls/edit.h"
#include "platform/controls/header.h"
#include "platform/controls/list_view.h"
#include "platform/controls/look.h"
#include "platform/controls/menu_bar.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace dlg = plat::dialogs;
namespace ctl = plat::controls;
namespace files = plat::files;
namespace txt = plat::text;

// These travel as the lParam of WMU_FILEDLG_REFRESH: the first lists the folder again and moves
// the focus to the list, the second only rewrites the folder line.
constexpr ui::LPARAM kRefreshList = 1, kRefreshField = 2;

ui::HWND Item(ui::HWND dialog, int id) { return dlg::GetDlgItem(dialog, id); }

// Text longer than MAX_PATH - 1 characters is cut, since the fixed buffer also has to hold the
// closing zero.
std::u16string ItemText(ui::HWND dialog, int id) {
  char16_t text[MAX_PATH] = {};
  dlg::GetDlgItemText(dialog, id, text, MAX_PATH);
  return text;
}

// The failure value has to be ruled out before the bit test: in Win32 it has every bit set, so a
// missing path would otherwise pass as a link.
bool IsLinkName(std::u16string_view path) {
  const uint32_t attributes = files::GetFileAttributes(path);
  return attributes != files::INVALID_FILE_ATTRIBUTES && (attributes & files::FILE_ATTRIBUTE_REPARSE_POINT);
}

// A link to an existing folder opens its target.
std::u16string FolderLinkTarget(const std::u16string& path) {
  // The attributes tell that the path is a link but not where it leads, so the target is looked up
  // in a listing of the parent folder. The result is empty for a plain folder, a link that does
  // not lead to a folder, or an entry without a recorded target.
  if (!IsLinkName(path) || !IsDirectoryPath(path)) return {};
  std::u16string folder = path, name;
  const size_t at = FindFileNameInPath(folder);
  name = folder.substr(at);
  RemoveFileSpec(folder);
  // A link directly below the root can leave nothing once its name is removed, and the root is
  // then the folder to list.
  if (folder.empty()) folder = u"/";
  for (const FolderEntry& e : ReadFolderEntries(folder, u"*.*"))
    if (e.data.name == name && !e.target.empty()) return e.target;
  return {};
}

// The single extension of a "*.ext" type pattern, else empty.
std::u16string_view PatternExtension(std::u16string_view pattern) {
  // "*.txt" gives ".txt", dot included. "*.*", a list such as "*.htm;*.html" and a pattern with
  // further wildcards give nothing, because no single extension stands for them; the search starts
  // at 1 to skip the leading star.
  if (pattern.size() < 3 || pattern.substr(0, 2) != u"*." || pattern == u"*.*" ||
      pattern.find_first_of(u"*?;", 1) != std::u16string_view::npos)
    return {};
  // The view points into the caller's pattern, which must outlive it.
  return pattern.substr(1);
}

// The name box shows a name of the single type's extension without it.
std::u16string NameForBox(const FileDialogState& s, std::u16string name) {
  // With "*.txt" chosen, "notes.txt" becomes "notes". A file named just ".txt" keeps its name,
  // because the size test demands something before the extension. OnOk later hands the typed name
  // and the same pattern to ApplyExtensionRules.
  const std::u16string_view ext = PatternExtension(s.typePattern);
  if (!ext.empty() && name.size() > ext.size() &&
      txt::EqualsNoCase(std::u16string_view(name).substr(name.size() - ext.size()), ext))
    name.resize(name.size() - ext.size());
  return name;
}

// Maps a row to its entry through the row's lParam, which holds an index into s.entries; the row
// number itself is no use once the list has been sorted. The pointer dies when FillFileList
// replaces s.entries, so copy what is needed before opening a folder.
const FolderEntry* EntryAt(const FileDialogState& s, ui::HWND list, int item) {
  if (item < 0) return nullptr;
  ctl::LVITEM lv;
  lv.mask = ctl::LVIF_PARAM;
  lv.iItem = item;
  if (!ui::SendMessage(list, ctl::LVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&lv))) return nullptr;
  const auto index = static_cast<size_t>(lv.lParam);
  return index < s.entries.size() ? &s.entries[index] : nullptr;
}

// A link yields its target; other names are joined to listedFolder rather than to the file buffer,
// because the buffer may already hold a file's full path. Empty means the join failed, and callers
// have to check for it.
std::u16string EntryPath(const FileDialogState& s, const FolderEntry& e) {
  if (!e.target.empty()) return e.target;
  std::u16string path;
  if (!CombinePath(path, s.listedFolder, e.data.name)) return {};
  return path;
}

// The list view passes the lParams of two rows, which are indexes into s.entries, and the state
// that SortList gave as context. The entries must therefore stay unchanged while a sort runs.
int CompareItems(ui::LPARAM a, ui::LPARAM b, ui::LPARAM context) {
  const auto* s = reinterpret_cast<const FileDialogState*>(context);
  return CompareFolderEntries(s->entries[static_cast<size_t>(a)], s->entries[static_cast<size_t>(b)], s->sortCode);
}

// The size of sortCode is the column number counted from 1 and its sign is the direction: -2 puts
// the headerDown image on the second column and clears the arrow from the other two.
void ShowSortArrows(ui::HWND dialog, const FileDialogState& s) {
  auto header = reinterpret_cast<ui::HWND>(dlg::SendDlgItemMessage(dialog, IDC_FILEDLG_LIST, ctl::LVM_GETHEADER, 0, 0));
  if (header == nullptr) return;
  for (int column = 0; column < 3; ++column) {
    ctl::HDITEM item;
    item.mask = ctl::HDI_FORMAT | ctl::HDI_IMAGE;
    // The current format is read first so that its other bits, such as the text alignment, survive
    // when it is written back.
    ui::SendMessage(header, ctl::HDM_GETITEM, static_cast<ui::WPARAM>(column), reinterpret_cast<ui::LPARAM>(&item));
    item.fmt &= ~(ctl::HDF_IMAGE | ctl::HDF_BITMAP_ON_RIGHT);
    if (std::abs(s.sortCode) == column + 1) {
      item.fmt |= ctl::HDF_IMAGE | ctl::HDF_BITMAP_ON_RIGHT;
      item.iImage = s.sortCode > 0 ? s.headerUp : s.headerDown;
    }
    ui::SendMessage(header, ctl::HDM_SETITEM, static_cast<ui::WPARAM>(column), reinterpret_cast<ui::LPARAM>(&item));
  }
}

void SortList(ui::HWND dialog, FileDialogState& s) {
  dlg::SendDlgItemMessage(dialog, IDC_FILEDLG_LIST, ctl::LVM_SORTITEMS, reinterpret_cast<ui::WPARAM>(&s),
                          reinterpret_cast<ui::LPARAM>(&CompareItems));
  ShowSortArrows(dialog, s);
}

// The file buffer decides what is listed: empty means the root, a folder is listed itself, and
// otherwise the last part is split off and remembered. "/docs/a.txt" lists "/docs" and then looks
// for "a.txt" among the rows. Afterwards the buffer holds the folder alone.
void FillFileList(ui::HWND dialog, FileDialogState& s) {
  ui::HWND list = Item(dialog, IDC_FILEDLG_LIST);
  ui::SendMessage(list, ctl::LVM_DELETEALLITEMS, 0, 0);
  // The rows go first because their lParams are indexes into these entries.
  s.entries.clear();
  std::u16string folder = FileBufferText(s), remembered;
  if (folder.empty()) {
    folder = s.root;
  } else if (IsDirectoryPath(folder)) {
    RemoveBackslash(folder);
  } else {
    const size_t at = FindFileNameInPath(folder);
    remembered = folder.substr(at);
    folder.resize(at);
    RemoveBackslash(folder);
    if (folder.empty()) folder = s.root;
    // When the folder does not exist the list stays empty, while the buffer and listedFolder keep
    // their former values.
    if (!IsDirectoryPath(folder)) return;
  }
  s.entries = ReadFolderEntries(folder, s.typePattern);
  // This has to be set before the loop below, since EntryPath builds the paths for the folder
  // icons from it.
  s.listedFolder = folder;
  SetFileBufferText(s, folder);
  const std::u16string up = FileDialogText(kFdUp);
  for (size_t i = 0; i < s.entries.size(); ++i) {
    const FolderEntry& e = s.entries[i];
    ctl::LVITEM item;
    item.mask = ctl::LVIF_TEXT | ctl::LVIF_PARAM | ctl::LVIF_IMAGE;
    item.iItem = static_cast<int32_t>(i);
    // "(Up)" shows the folder being listed; a file's icon needs only its name.
    item.iImage = e.group == FolderEntry::File ? SmallIconOf(e.data.name, false)
                  : e.group == FolderEntry::Up ? SmallIconOf(folder, true)
                                               : SmallIconOf(EntryPath(s, e), true);
    std::u16string name = e.group == FolderEntry::Up ? up : e.data.name;
    item.pszText = name.data();
    // The index into s.entries, not the row, ties the row to its entry; it stays right when
    // sorting moves the row.
    item.lParam = static_cast<ui::LPARAM>(i);
    if (s.checkBoxes) {
      item.mask |= ctl::LVIF_STATE;
      item.stateMask = ctl::LVIS_STATEIMAGEMASK;
      // State image 1 is an empty box and 2 a ticked one. Folders and "(Up)" get 3, which the
      // tests for a tick, all comparing with 2, do not count.
      item.state = ctl::INDEXTOSTATEIMAGEMASK(e.group == FolderEntry::File ? 1 : 3);
    }
    // The list view answers with the row it really used, and the size and date texts below must go
    // to that row rather than to i.
    const auto at =
        static_cast<int32_t>(ui::SendMessage(list, ctl::LVM_INSERTITEM, 0, reinterpret_cast<ui::LPARAM>(&item)));
    if (at < 0) continue;
    std::u16string size = e.group == FolderEntry::File ? FormatFileSize(e.data.size) : std::u16string();
    std::u16string date = e.group == FolderEntry::Up ? std::u16string() : FormatEntryDate(e.data.lastWriteTime);
    ctl::LVITEM sub;
    sub.iSubItem = 1;
    sub.pszText = size.data();
    ui::SendMessage(list, ctl::LVM_SETITEMTEXT, static_cast<ui::WPARAM>(at), reinterpret_cast<ui::LPARAM>(&sub));
    sub.iSubItem = 2;
    sub.pszText = date.data();
    ui::SendMessage(list, ctl::LVM_SETITEMTEXT, static_cast<ui::WPARAM>(at), reinterpret_cast<ui::LPARAM>(&sub));
  }
  // Sorting comes before the search for the remembered name, because the row numbers used there
  // have to be the final ones.
  SortList(dialog, s);
  if (remembered.empty()) return;
  const int count = static_cast<int>(ui::SendMessage(list, ctl::LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const FolderEntry* e = EntryAt(s, list, i);
    // Case is ignored, and a folder that happens to bear the remembered name is passed over.
    if (e == nullptr || e->group != FolderEntry::File || !txt::EqualsNoCase(e->data.name, remembered)) continue;
    ctl::LVITEM state;
    state.stateMask = state.state = ctl::LVIS_FOCUSED | ctl::LVIS_SELECTED;
    ui::SendMessage(list, ctl::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(&state));
    ui::SendMessage(list, ctl::LVM_ENSUREVISIBLE, static_cast<ui::WPARAM>(i), 0);
    break;
  }
  // This runs even if no row matched, so the proposed name of a file that does not exist yet still
  // reaches the name box when saving.
  if (s.mode == 1) dlg::SetDlgItemText(dialog, IDC_FILEDLG_NAME, NameForBox(s, remembered).c_str());
}

// The path is shortened for display only; the file buffer keeps it in full.
void ShowFolderField(ui::HWND dialog, const FileDialogState& s) {
  ui::HWND field = Item(dialog, IDC_FILEDLG_FOLDER);
  if (field == nullptr) return;
  ui::RECT r;
  ui::GetClientRect(field, &r);
  std::u16string path = FileBufferText(s);
  plat::gdi::HDC dc = plat::gdi::GetDC(field);
  auto font = reinterpret_cast<plat::gdi::HGDIOBJ>(ui::SendMessage(field, ui::WM_GETFONT, 0, 0));
  // The text has to be measured in the font the field draws with, or the shortened path would not
  // fit its width. A null answer to WM_GETFONT means that no font was set, and the look's font
  // stands in.
  plat::gdi::HGDIOBJ old = plat::gdi::SelectObject(dc, font != nullptr ? font : plat::gdi::HGDIOBJ(ctl::LookFont()));
  const int width = r.right - r.left - 2 * ctl::CurrentLook().padding;
  CompactPathToWidth(
      [dc](std::u16string_view text) {
        plat::gdi::SIZE size{};
        plat::gdi::GetTextExtentPoint32(dc, text.data(), static_cast<int>(text.size()), &size);
        return static_cast<int>(size.cx);
      },
      path, width);
  // The former font goes back into the device context before the context is released, as GDI
  // expects.
  plat::gdi::SelectObject(dc, old);
  plat::gdi::ReleaseDC(field, dc);
  ui::SetWindowText(field, path.c_str());
}

void Refresh(ui::HWND dialog, FileDialogState& s, ui::LPARAM what) {
  if (what == kRefreshList) {
    // A link to a folder is replaced by its target before listing, so the buffer and the folder
    // line show the real place.
    const std::u16string target = FolderLinkTarget(FileBufferText(s));
    if (!target.empty()) SetFileBufferText(s, target);
    FillFileList(dialog, s);
    ShowFolderField(dialog, s);
    ui::HWND list = Item(dialog, IDC_FILEDLG_LIST);
    // The focus ends on the list here. Callers that want it in the name box, such as Browse and
    // InitDialog, must set it after the refresh.
    ui::SetFocus(list);
    // With no remembered file there may be no focused row, so the first one gets the focus without
    // being selected. If that row is a folder, OnNotify then sets kStateFolderFocused.
    if (ui::SendMessage(list, ctl::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ctl::LVNI_FOCUSED) < 0) {
      ctl::LVITEM state;
      state.stateMask = state.state = ctl::LVIS_FOCUSED;
      ui::SendMessage(list, ctl::LVM_SETITEMSTATE, 0, reinterpret_cast<ui::LPARAM>(&state));
    }
  } else if (what == kRefreshField) {
    ShowFolderField(dialog, s);
  }
}

// The folder is handed to the refresh through the file buffer; if the buffer does not take the
// path, the present listing stays as it is.
void OpenFolder(ui::HWND dialog, FileDialogState& s, const std::u16string& path) {
  if (!SetFileBufferText(s, path)) return;
  Refresh(dialog, s, kRefreshList);
}

// The folder (with its '/') and the file buffer cut back to it after a refusal.
void CutBackToFolder(FileDialogState& s, const std::u16string& folder) { SetFileBufferText(s, folder); }

// Appends the ticked files to s.results, which is not cleared here, so files can be gathered from
// several folders one after another.
void AddChecked(ui::HWND dialog, FileDialogState& s) {
  if (!s.checkBoxes) return;
  ui::HWND list = Item(dialog, IDC_FILEDLG_LIST);
  const int count = static_cast<int>(ui::SendMessage(list, ctl::LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const auto state = static_cast<ui::UINT>(
        ui::SendMessage(list, ctl::LVM_GETITEMSTATE, static_cast<ui::WPARAM>(i), ctl::LVIS_STATEIMAGEMASK));
    const FolderEntry* e = EntryAt(s, list, i);
    // The state image index sits in bits 12 to 15: a ticked row answers 0x2000, and shifted by 12
    // that is 2.
    if ((state >> 12) != 2 || e == nullptr || e->group != FolderEntry::File) continue;
    const std::u16string path = EntryPath(s, *e);
    if (!path.empty()) s.results.push_back(path);
    // The tick is removed once the file is taken, so that adding again, or the OK that follows,
    // does not append it a second time.
    ctl::LVITEM unticked;
    unticked.stateMask = ctl::LVIS_STATEIMAGEMASK;
    unticked.state = ctl::INDEXTOSTATEIMAGEMASK(1);
    ui::SendMessage(list, ctl::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(&unticked));
  }
}

// Offers the message to the request's hook first; true when the hook took it.
bool OfferToHook(ui::HWND dialog, FileDialogState& s, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return s.request->hook != nullptr && s.request->hook(dialog, message, wParam, lParam) != 0;
}

// Writes the paths into the caller's buffer, each closed by a zero and the whole list by one more.
// "/a" and "/b" take 3 + 3 + 1 = 7 characters.
void BuildResult(ui::HWND dialog, FileDialogState& s) {
  FileDialogRequest& r = *s.request;
  std::u16string list;
  // The path in the file buffer counts only if nothing was gathered by ticks; otherwise the list
  // holds the gathered files alone.
  if (s.results.empty()) {
    list = FileBufferText(s);
    list += u'\0';
  } else {
    for (const std::u16string& path : s.results) {
      list += path;
      list += u'\0';
    }
  }
  list += u'\0';
  // The hook gets one chance to supply a larger buffer, with the needed character count in wParam.
  // It reaches the request through the notification, so file and fileSize are read afresh
  // afterwards.
  if (r.fileSize < list.size()) {
    NMFDGROWBUFFER grow;
    grow.hdr.hwndFrom = dialog;
    grow.hdr.code = FDN_GROWBUFFER;
    grow.request = &r;
    OfferToHook(dialog, s, ui::WM_NOTIFY, list.size(), reinterpret_cast<ui::LPARAM>(&grow));
  }
  if (r.file == nullptr || r.fileSize < list.size()) {
    // Still too small: the caller finds an empty string, where there is room for one, and a
    // fileSize of 0 instead of a cut list.
    if (r.file != nullptr && r.fileSize > 0) r.file[0] = 0;
    r.fileSize = 0;
    return;
  }
  std::copy(list.begin(), list.end(), r.file);
}

// Only an explicit Yes counts as consent; whatever else closes the box is a refusal.
bool Ask(ui::HWND dialog, uint32_t text, uint32_t caption) {
  return FileDialogMessage(dialog, text, caption, ctl::MB_YESNO | ctl::MB_ICONQUESTION) == ctl::IDYES;
}

// OK: answers 0 when the dialog may end, 1 when it stays.
intptr_t OnOk(ui::HWND dialog, FileDialogState& s) {
  ui::HWND list = Item(dialog, IDC_FILEDLG_LIST);
  // OK on a focused folder row opens that folder. The flag alone is not enough, because it stays
  // set when the keyboard focus moves to the name box, where OK must act on the typed name.
  if ((s.stateFlags & kStateFolderFocused) && ui::GetFocus() == list) {
    const int focused =
        static_cast<int>(ui::SendMessage(list, ctl::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ctl::LVNI_FOCUSED));
    if (const FolderEntry* e = EntryAt(s, list, focused)) {
      OpenFolder(dialog, s, EntryPath(s, *e));
      return 1;
    }
  }
  // The choice was already settled, so the checks and questions below are not repeated.
  if (s.stateFlags & kStateAccepted) return 0;
  std::u16string folder = FileBufferText(s);
  // The separator marks the buffer's text as a folder for joining, and the same text is what
  // CutBackToFolder restores after a refusal.
  if (IsDirectoryPath(folder) && !AddBackslash(folder)) return 1;
  const std::u16string typed = ItemText(dialog, IDC_FILEDLG_NAME);
  std::u16string path;
  if (!CombinePath(path, folder, typed)) return 1;
  const bool rename = (s.request->flags & OFN_RENAMEMODE) != 0;
  // An existing file is opened whatever its name holds.
  const uint32_t attributes = files::GetFileAttributes(path);
  const bool existingFile =
      attributes != files::INVALID_FILE_ATTRIBUTES && !(attributes & files::FILE_ATTRIBUTE_DIRECTORY);
  // The name rules below are for names that may be created. Opening a file that exists skips them,
  // so its name is neither trimmed nor given an extension.
  if (!(s.mode == 0 && existingFile && !typed.empty())) {
    const std::u16string target = FolderLinkTarget(path);
    // A typed folder name is a move to that folder, not a result, so the dialog stays open.
    if (!target.empty() || IsDirectoryPath(path)) {
      const bool viaLink = !target.empty();
      if (viaLink) path = target;
      // Without its closing separator the path ends in the folder's own name, which is what the
      // name box is given below.
      RemoveBackslash(path);
      OpenFolder(dialog, s, path);
      // After a link the box is emptied, because the listing now shows the target and the typed
      // link name no longer fits it.
      dlg::SetDlgItemText(dialog, IDC_FILEDLG_NAME, viaLink ? u"" : path.substr(FindFileNameInPath(path)).c_str());
      dlg::SendDlgItemMessage(dialog, IDC_FILEDLG_NAME, ctl::EM_SETSEL, 0, -1);
      return 1;
    }
    const size_t at = FindFileNameInPath(path);
    std::u16string_view nameView = std::u16string_view(path).substr(at);
    // The root has no name part, so an empty name goes to the check instead of a piece of the
    // path.
    if (IsRootPath(path)) nameView = {};
    // The view points into path, which must not change before the trimmed copy has been made.
    const std::optional<std::u16string> name = TrimNewFileName(nameView);
    if (!name) {
      FileDialogMessage(dialog, kFdBadName, kFdFileInfo, ctl::MB_OK | ctl::MB_ICONSTOP);
      CutBackToFolder(s, folder);
      return 1;
    }
    const std::u16string finalName = ApplyExtensionRules(
        *name, s.typePattern, s.request->defaultExtension != nullptr ? s.request->defaultExtension : u"");
    std::u16string base = path.substr(0, at);
    if (!CombinePath(path, base, finalName)) return 1;
  }
  // Existence is tested again here because trimming and the extension rules may have led to a
  // different file than the one typed.
  const bool exists = files::PathExists(path);
  if (s.mode == 0) {
    if (!exists) {
      // With OFN_CREATEPROMPT the user is asked, and a No returns quietly to the dialog; without
      // the flag the missing file is reported instead.
      const bool create = (s.request->flags & OFN_CREATEPROMPT) && Ask(dialog, kFdCreate, kFdSaveAs);
      if (!create) {
        if (!(s.request->flags & OFN_CREATEPROMPT))
          FileDialogMessage(dialog, kFdNotFound, kFdOpen, ctl::MB_OK | ctl::MB_ICONEXCLAMATION);
        CutBackToFolder(s, folder);
        return 1;
      }
    }
  } else {
    if (exists && (s.request->flags & OFN_OVERWRITEPROMPT)) {
      if (rename) {
        // A rename onto an existing file is refused outright rather than offered as a replacement.
        // The file's own name passes, compared without case, so "a.txt" can become "A.txt".
        if (!txt::EqualsNoCase(path, s.openedWith)) {
          FileDialogMessage(dialog, kFdNameExists, kFdRenameMove, ctl::MB_OK | ctl::MB_ICONSTOP);
          CutBackToFolder(s, folder);
          return 1;
        }
      } else if (!Ask(dialog, kFdReplace, kFdSaveAs)) {
        CutBackToFolder(s, folder);
        return 1;
      }
    } else if (!exists && (s.request->flags & OFN_CREATEPROMPT) && !Ask(dialog, kFdCreate, kFdSaveAs)) {
      CutBackToFolder(s, folder);
      return 1;
    }
  }
  if (!SetFileBufferText(s, path)) return 1;
  s.stateFlags |= kStateAccepted;
  if (s.request->flags & OFN_ALLOWMULTISELECT) {
    // The ticked files must be in s.results before the list is built from them. Both steps are
    // sent as messages, not called, so that the hook is offered each of them first.
    ui::SendMessage(dialog, WMU_FILEDLG_ADDCHECKED, 0, 0);
    ui::SendMessage(dialog, WMU_FILEDLG_BUILDRESULT, 0, 0);
  }
  s.result = 1;
  return 0;
}

// Switching the boxes off leaves s.results alone, so files already gathered are kept.
void SetCheckBoxes(ui::HWND dialog, FileDialogState& s, bool on) {
  ui::HWND list = Item(dialog, IDC_FILEDLG_LIST);
  s.checkBoxes = on;
  ui::SendMessage(list, ctl::LVM_SETEXTENDEDLISTVIEWSTYLE, ctl::LVS_EX_CHECKBOXES, on ? ctl::LVS_EX_CHECKBOXES : 0);
  if (!on) return;
  const int count = static_cast<int>(ui::SendMessage(list, ctl::LVM_GETITEMCOUNT, 0, 0));
  // Rows listed while the boxes were off were given no tick state, so each gets what FillFileList
  // would have set: 1 for a file, 3 for the rest.
  for (int i = 0; i < count; ++i) {
    const FolderEntry* e = EntryAt(s, list, i);
    ctl::LVITEM state;
    state.stateMask = ctl::LVIS_STATEIMAGEMASK;
    state.state = ctl::INDEXTOSTATEIMAGEMASK(e != nullptr && e->group == FolderEntry::File ? 1 : 3);
    ui::SendMessage(list, ctl::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(&state));
  }
}

// Swaps 1 and 2 on file rows and leaves folders at 3. A row that becomes ticked also passes
// through LVN_ITEMCHANGED, which may move the focus and selection to it.
void InvertTicks(ui::HWND dialog, FileDialogState& s) {
  ui::HWND list = Item(dialog, IDC_FILEDLG_LIST);
  const int count = static_cast<int>(ui::SendMessage(list, ctl::LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    const FolderEntry* e = EntryAt(s, list, i);
    if (e == nullptr || e->group != FolderEntry::File) continue;
    const auto state = static_cast<ui::UINT>(
        ui::SendMessage(list, ctl::LVM_GETITEMSTATE, static_cast<ui::WPARAM>(i), ctl::LVIS_STATEIMAGEMASK));
    ctl::LVITEM flipped;
    flipped.stateMask = ctl::LVIS_STATEIMAGEMASK;
    flipped.state = ctl::INDEXTOSTATEIMAGEMASK((state >> 12) == 2 ? 1 : 2);
    ui::SendMessage(list, ctl::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(&flipped));
  }
}

// Brings the menu in line with s.checkBoxes, so it has to be called after that flag changes.
// Without a menu bar or submenu there is nothing to do.
void UpdateMenu(FileDialogState& s) {
  if (s.menuBar == nullptr) return;
  auto menu = reinterpret_cast<ctl::HMENU>(ui::SendMessage(s.menuBar, ctl::SHCMBM_GETSUBMENU, 0, 2));
  if (menu == nullptr) return;
  const ui::UINT enabled = s.checkBoxes ? ctl::MF_ENABLED : ctl::MF_GRAYED;
  ctl::EnableMenuItem(menu, IDM_FILEDLG_ADDRESULTS, ctl::MF_BYCOMMAND | enabled);
  ctl::EnableMenuItem(menu, IDM_FILEDLG_INVERT, ctl::MF_BYCOMMAND | enabled);
  ctl::CheckMenuItem(menu, IDM_FILEDLG_SELECTMANY,
                     ctl::MF_BYCOMMAND | (s.checkBoxes ? ctl::MF_CHECKED : ctl::MF_UNCHECKED));
}

void Browse(ui::HWND dialog, FileDialogState& s) {
  char16_t path[MAX_PATH] = {};
  std::u16string start = FileBufferText(s);
  if (IsDirectoryPath(start) && !AddBackslash(start)) return;
  // The length must stay below MAX_PATH so that one zero of the cleared array remains to end the
  // text.
  if (start.size() >= MAX_PATH) return;
  std::copy(start.begin(), start.end(), path);
  BrowseFolderRequest r;
  r.owner = dialog;
  r.path = path;
  // A new folder would be empty and of no use for opening, so creating one is offered only when
  // saving.
  r.flags = s.mode == 0 ? BIF_NONEWFOLDER : 0;
  if (RunBrowseFolderDialog(&r) != 1) return;
  // The same array served as start folder and now holds the chosen one.
  OpenFolder(dialog, s, path);
  // The listing leaves the focus on "(Up)", which OK would open: a save goes on with the name, as at start.
  if (s.mode != 0) {
    dlg::SendDlgItemMessage(dialog, IDC_FILEDLG_NAME, ctl::EM_SETSEL, 0, -1);
    ui::SetFocus(Item(dialog, IDC_FILEDLG_NAME));
  }
}

void OnItemActivated(ui::HWND dialog, FileDialogState& s, int item) {
  const FolderEntry* e = EntryAt(s, Item(dialog, IDC_FILEDLG_LIST), item);
  if (e == nullptr) return;
  // The path is copied out before OpenFolder, which replaces s.entries and leaves e dangling.
  const std::u16string path = EntryPath(s, *e);
  if (path.empty()) return;
  if (e->group != FolderEntry::File) {
    OpenFolder(dialog, s, path);
    return;
  }
  dlg::SetDlgItemText(dialog, IDC_FILEDLG_NAME, NameForBox(s, e->data.name).c_str());
  // When saving, activating a file only proposes its name; the dialog ends through OK, where the
  // question about replacing is asked.
  if (s.mode == 1) {
    SetFileBufferText(s, path);
    return;
  }
  // With check boxes shown, activating a row fills in the name but does not end the dialog, so
  // that more files can be ticked.
  if (s.checkBoxes || !SetFileBufferText(s, path)) return;
  s.stateFlags |= kStateAccepted;
  if (s.request->flags & OFN_ALLOWMULTISELECT) ui::SendMessage(dialog, WMU_FILEDLG_BUILDRESULT, 0, 0);
  s.result = 1;
  EndDialogOrPage(dialog, 1);
}

intptr_t OnNotify(ui::HWND dialog, FileDialogState& s, const ui::NMHDR* header) {
  ui::HWND list = Item(dialog, IDC_FILEDLG_LIST);
  if (IsFocusNotification(header->code)) {
    // A dialog procedure's return value says only whether the message was handled; the answer for
    // the sender goes into DWL_MSGRESULT.
    ui::SetWindowLongPtr(dialog, dlg::DWL_MSGRESULT, 1);
    return 1;
  }
  if (header->hwndFrom != list) return 0;
  switch (header->code) {
    case ctl::LVN_ITEMACTIVATE:
      OnItemActivated(dialog, s, reinterpret_cast<const ctl::NMITEMACTIVATE*>(header)->iItem);
      return 1;
    case ctl::LVN_ITEMCHANGING: {
      const auto* change = reinterpret_cast<const ctl::NMLISTVIEW*>(header);
      const FolderEntry* e = EntryAt(s, list, change->iItem);
      // Only the step from another state to 2 counts as ticking, so plain focus and selection
      // changes pass.
      const bool ticking = (change->uChanged & ctl::LVIF_STATE) &&
                           ((change->uNewState & ctl::LVIS_STATEIMAGEMASK) >> 12) == 2 &&
                           ((change->uOldState & ctl::LVIS_STATEIMAGEMASK) >> 12) != 2;
      if (ticking && (e == nullptr || e->group != FolderEntry::File)) {
        // An answer of 1 makes the list view drop the change, which keeps folders and "(Up)" from
        // being ticked.
        ui::SetWindowLongPtr(dialog, dlg::DWL_MSGRESULT, 1);
        return 1;
      }
      return 0;
    }
    case ctl::LVN_ITEMCHANGED: {
      const auto* change = reinterpret_cast<const ctl::NMLISTVIEW*>(header);
      const FolderEntry* e = EntryAt(s, list, change->iItem);
      if (e == nullptr) return 0;
      // The focused row steers OK: a file puts its name in the box and clears the flag, while a
      // folder sets the flag so that OnOk opens it and leaves the name box as it was.
      if ((change->uNewState & ctl::LVIS_FOCUSED) && !(change->uOldState & ctl::LVIS_FOCUSED)) {
        if (e->group == FolderEntry::File) {
          dlg::SetDlgItemText(dialog, IDC_FILEDLG_NAME, NameForBox(s, e->data.name).c_str());
          s.stateFlags &= ~kStateFolderFocused;
        } else {
          s.stateFlags |= kStateFolderFocused;
        }
      }
      const bool ticked = ((change->uNewState & ctl::LVIS_STATEIMAGEMASK) >> 12) == 2 &&
                          ((change->uOldState & ctl::LVIS_STATEIMAGEMASK) >> 12) != 2;
      // Ticking a row does not by itself focus it, so focus and selection are moved there; the
      // change this causes then updates the name box too.
      if (ticked && !(change->uNewState & ctl::LVIS_FOCUSED)) {
        ctl::LVITEM state;
        state.stateMask = state.state = ctl::LVIS_FOCUSED | ctl::LVIS_SELECTED;
        ui::SendMessage(list, ctl::LVM_SETITEMSTATE, static_cast<ui::WPARAM>(change->iItem),
                        reinterpret_cast<ui::LPARAM>(&state));
      }
      return 0;
    }
    case ctl::LVN_KEYDOWN: {
      const auto* key = reinterpret_cast<const ctl::NMLVKEYDOWN*>(header);
      if (key->wVKey != ui::VK_UP) return 0;
      const int focused =
          static_cast<int>(ui::SendMessage(list, ctl::LVM_GETNEXTITEM, static_cast<ui::WPARAM>(-1), ctl::LVNI_FOCUSED));
      // Up on the first row, or with no row focused, leaves the list for the previous control. The
      // message is posted so that the list view finishes with the key first.
      if (focused <= 0) ui::PostMessage(dialog, ui::WM_NEXTDLGCTL, 1, 0);
      return 0;
    }
    case ctl::LVN_COLUMNCLICK: {
      const int column = reinterpret_cast<const ctl::NMLISTVIEW*>(header)->iSubItem + 1;
      // A second click on the same column reverses it, 2 to -2 and back to 2; another column
      // starts with its positive code.
      s.sortCode = s.sortCode == column ? -column : column;
      SortList(dialog, s);
      return 1;
    }
    default: return 0;
  }
}

// Columns, fields and buttons placed over the page's client area.
void LayOut(ui::HWND dialog) {
  ui::RECT client = UsableClientRect(dialog);
  const ctl::Look& look = ctl::CurrentLook();
  // A row is a text line plus padding and frame on both sides: with a line height of 16, padding 2
  // and frame 1 it is 16 + 4 + 2 = 22.
  const int pad = look.padding, row = look.lineHeight + 2 * pad + 2 * look.frame;
  const int w = client.right - client.left, h = client.bottom - client.top;
  const int labelWidth = 4 * look.fontHeight;
  const int buttonWidth = std::min(w / 3, 6 * look.fontHeight);
  // The style bit is read because the first layout runs during WM_INITDIALOG, when the dialog
  // itself may not be visible yet. Without the button the type list takes the full width.
  const bool browseShown =
      (static_cast<uint32_t>(ui::GetWindowLong(Item(dialog, IDC_FILEDLG_BROWSE), ui::GWL_STYLE)) & ui::WS_VISIBLE) != 0;
  // Rows are placed from the bottom up and the list gets what is left. With the row of 22 above
  // and a height of 200, the type row starts at 176 and the name row at 152; the list then runs
  // from 20 for 130 pixels.
  int y = h - pad - row;
  ui::MoveWindow(Item(dialog, IDC_FILEDLG_TYPE), pad, y, browseShown ? w - 3 * pad - buttonWidth : w - 2 * pad, row,
                 true);
  ui::MoveWindow(Item(dialog, IDC_FILEDLG_BROWSE), w - pad - buttonWidth, y, buttonWidth, row, true);
  y -= row + pad;
  ui::MoveWindow(Item(dialog, IDC_FILEDLG_NAMELABEL), pad, y + pad + look.frame, labelWidth, row - pad, true);
  ui::MoveWindow(Item(dialog, IDC_FILEDLG_NAME), 2 * pad + labelWidth, y, w - 3 * pad - labelWidth, row, true);
  ui::MoveWindow(Item(dialog, IDC_FILEDLG_FOLDER), pad, pad, w - 2 * pad, look.lineHeight, true);
  const int top = 2 * pad + look.lineHeight;
  ui::HWND list = Item(dialog, IDC_FILEDLG_LIST);
  ui::MoveWindow(list, 0, top, w, std::max(0, y - pad - top), true);
  // Room for the vertical scroll bar is set aside so that the columns still fit beside it.
  const int usable = w - look.scrollBar - 2 * look.frame;
  const bool phone = plat::device::IsSmartphone();
  // The date column takes the rounding remainder: of 201 pixels the columns get 100, 50 and 51. On
  // a smartphone it is given no width.
  const int widths[3] = {usable * (phone ? 70 : 50) / 100, usable * (phone ? 30 : 25) / 100,
                         phone ? 0 : usable - usable * 50 / 100 - usable * 25 / 100};
  for (int c = 0; c < 3; ++c) ui::SendMessage(list, ctl::LVM_SETCOLUMNWIDTH, static_cast<ui::WPARAM>(c), widths[c]);
}

// Draws the two sort arrows, image 0 pointing up and image 1 pointing down. The caller owns the
// list; a null result leaves the header without arrows.
plat::gdi::HIMAGELIST MakeArrowImages() {
  const int icon = std::max(8, ui::GetSystemMetrics(ui::SM_CXSMICON));
  const int w = icon / 2, h = std::max(3, icon / 4);
  plat::gdi::HIMAGELIST images = plat::gdi::ImageList_Create(w, h, plat::gdi::ILC_COLOR16 | plat::gdi::ILC_MASK, 2, 0);
  if (images == nullptr) return nullptr;
  for (bool up : {true, false}) {
    plat::gdi::HDC screen = plat::gdi::GetDC(nullptr);
    plat::gdi::HDC dc = plat::gdi::CreateCompatibleDC(screen);
    plat::gdi::HBITMAP bitmap = plat::gdi::CreateCompatibleBitmap(screen, w, h);
    plat::gdi::ReleaseDC(nullptr, screen);
    plat::gdi::HGDIOBJ old = plat::gdi::SelectObject(dc, bitmap);
    const ui::RECT all{0, 0, w, h};
    // Green is the mask colour: what the arrow does not cover becomes transparent in
    // ImageList_AddMasked, so the ink has to be a different colour.
    plat::gdi::HBRUSH green = plat::gdi::CreateSolidBrush(plat::gdi::RGB(0, 255, 0));
    plat::gdi::FillRect(dc, &all, green);
    plat::gdi::DeleteObject(green);
    plat::gdi::HBRUSH ink = plat::gdi::CreateSolidBrush(ctl::LookColor(plat::gdi::COLOR_BTNTEXT));
    for (int line = 0; line < h; ++line) {
      // Each line is wider than the one before. For a 16 pixel icon w is 8 and h is 4, so half
      // runs 1, 2, 3, 4 and the last line fills the width; the down arrow uses the same lines in
      // reverse order.
      const int half = (w * (line + 1)) / (2 * h);
      const int y = up ? line : h - 1 - line;
      const ui::RECT span{w / 2 - half, y, w / 2 + std::max(half, 1), y + 1};
      plat::gdi::FillRect(dc, &span, ink);
    }
    plat::gdi::DeleteObject(ink);
    // The bitmap has to leave the device context before the image list reads it and before it can
    // be deleted.
    plat::gdi::SelectObject(dc, old);
    plat::gdi::DeleteDC(dc);
    plat::gdi::ImageList_AddMasked(images, bitmap, plat::gdi::RGB(0, 255, 0));
    plat::gdi::DeleteObject(bitmap);
  }
  return images;
}

// The order matters: the columns and type pattern must exist before the first listing, and the
// layout must precede it because the folder line is shortened to the field's width.
void InitDialog(ui::HWND dialog, FileDialogState& s) {
  const bool rename = (s.request->flags & OFN_RENAMEMODE) != 0;
  const uint32_t okText = s.mode == 0 ? kFdOpen : (rename ? kFdMove : kFdSave);
  dlg::SetDlgItemText(dialog, dlg::IDOK, FileDialogText(okText).c_str());
  if (rename) ui::EnableWindow(Item(dialog, IDC_FILEDLG_TYPE), false);
  s.menuBar = CreateDialogSoftKeys(dialog, IDC_FILEDLG_BROWSE, (s.request->flags & OFN_ALLOWMULTISELECT) != 0);
  UpdateMenu(s);
  DialogInputPanelHint(dialog, s.mode == 0 ? 1 : 0);

  ui::HWND list = Item(dialog, IDC_FILEDLG_LIST);
  ui::SendMessage(list, ctl::LVM_SETEXTENDEDLISTVIEWSTYLE, ctl::LVS_EX_FULLROWSELECT | ctl::LVS_EX_ONECLICKACTIVATE,
                  ctl::LVS_EX_FULLROWSELECT | ctl::LVS_EX_ONECLICKACTIVATE);
  ui::SendMessage(list, ctl::LVM_SETIMAGELIST, ctl::LVSIL_SMALL, reinterpret_cast<ui::LPARAM>(SystemSmallIcons()));
  if (plat::device::IsSmartphone())
    ui::SetWindowLong(list, ui::GWL_STYLE,
                      static_cast<ui::LONG_PTR>(static_cast<uint32_t>(ui::GetWindowLong(list, ui::GWL_STYLE)) |
                                                ctl::LVS_NOCOLUMNHEADER));
  const uint32_t titles[3] = {kFdName, kFdSize, kFdDate};
  for (int c = 0; c < 3; ++c) {
    std::u16string title = FileDialogText(titles[c]);
    ctl::LVCOLUMN column;
    column.mask = ctl::LVCF_TEXT | ctl::LVCF_FMT | ctl::LVCF_WIDTH | ctl::LVCF_SUBITEM;
    column.fmt = c == 1 ? ctl::LVCFMT_RIGHT : ctl::LVCFMT_LEFT;
    // The width is a placeholder until LayOut sets the real one.
    column.cx = 10;
    column.pszText = title.data();
    column.iSubItem = c;
    ui::SendMessage(list, ctl::LVM_INSERTCOLUMN, static_cast<ui::WPARAM>(c), reinterpret_cast<ui::LPARAM>(&column));
  }
  // The arrows hang on the header control until FreeHeaderImages takes them back when the dialog
  // is destroyed.
  if (auto header = reinterpret_cast<ui::HWND>(ui::SendMessage(list, ctl::LVM_GETHEADER, 0, 0)))
    if (plat::gdi::HIMAGELIST arrows = MakeArrowImages())
      ui::SendMessage(header, ctl::HDM_SETIMAGELIST, 0, reinterpret_cast<ui::LPARAM>(arrows));

  ui::HWND types = Item(dialog, IDC_FILEDLG_TYPE);
  std::vector<std::u16string> patterns;
  for (const FileFilterEntry& entry : ParseFileFilter(s.request->filter)) {
    ui::SendMessage(types, ctl::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(entry.text.c_str()));
    patterns.push_back(entry.pattern);
  }
  // Without usable filter entries the type list still needs one choice, so it shows all files.
  if (patterns.empty()) {
    ui::SendMessage(types, ctl::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(FileDialogText(kFdAllFiles).c_str()));
    patterns.emplace_back(u"*.*");
    s.request->filterIndex = 0;
  }
  size_t chosen = 0;
  // filterIndex counts from 1, so 2 selects patterns[1]. An index past the end falls back to the
  // first entry.
  if (s.request->filterIndex > 0 && s.request->filterIndex <= patterns.size()) {
    chosen = s.request->filterIndex - 1;
  } else if (s.request->filterIndex == 0) {
    // Zero lets the file's name decide: "a.txt" selects "*.txt". If several patterns match, the
    // last one wins, because the loop does not stop at a match.
    const std::u16string file = FileBufferText(s);
    const std::u16string name = file.substr(FindFileNameInPath(file));
    const size_t dot = name.rfind(u'.');
    for (size_t i = 0; dot != std::u16string::npos && i < patterns.size(); ++i)
      if (txt::EqualsNoCase(PatternExtension(patterns[i]), std::u16string_view(name).substr(dot))) chosen = i;
  }
  ui::SendMessage(types, ctl::CB_SETCURSEL, chosen, 0);
  // The chosen pattern is copied before the vector is moved away on the next line.
  s.typePattern = patterns[chosen];
  s.typePatterns = std::move(patterns);
  LayOut(dialog);
  Refresh(dialog, s, kRefreshList);
  dlg::SendDlgItemMessage(dialog, IDC_FILEDLG_NAME, ctl::EM_SETSEL, 0, -1);
  // The refresh has put the focus on the list, so it is moved to the name box only now.
  ui::SetFocus(Item(dialog, IDC_FILEDLG_NAME));
}

// Setting a null image list returns the former one, so the header no longer refers to the arrows
// when they are destroyed. On WM_DESTROY the child windows still exist, so the header can still be
// reached.
void FreeHeaderImages(ui::HWND dialog) {
  ui::HWND list = Item(dialog, IDC_FILEDLG_LIST);
  if (auto header = reinterpret_cast<ui::HWND>(ui::SendMessage(list, ctl::LVM_GETHEADER, 0, 0)))
    if (auto arrows = reinterpret_cast<plat::gdi::HIMAGELIST>(ui::SendMessage(header, ctl::HDM_SETIMAGELIST, 0, 0)))
      plat::gdi::ImageList_Destroy(arrows);
}

}  // namespace

intptr_t FileDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  FileDialogState* s = FileDialogStateOf(dialog);
  if (message == ui::WM_INITDIALOG) {
    s = reinterpret_cast<FileDialogState*>(lParam);
    ui::SetWindowLongPtr(dialog, dlg::DWL_USER, lParam);
    InitDialog(dialog, *s);
    // Zero tells the dialog manager to keep the focus InitDialog set instead of choosing a control
    // itself.
    return 0;
  }
  // Messages that arrive before WM_INITDIALOG find no state and get the default handling.
  if (s == nullptr) return 0;
  // From here on the hook sees each message first and can keep it from the dialog. WM_INITDIALOG
  // has already returned above, so it is not offered.
  if (OfferToHook(dialog, *s, message, wParam, lParam)) return 1;
  switch (message) {
    case ui::WM_SIZE:
      LayOut(dialog);
      // The folder path was shortened for the old width, so it is fitted again after the layout.
      ShowFolderField(dialog, *s);
      return 1;
    case ui::WM_DESTROY: FreeHeaderImages(dialog); return 0;
    case WMU_FILEDLG_REFRESH: Refresh(dialog, *s, lParam); return 1;
    case WMU_FILEDLG_ADDCHECKED: AddChecked(dialog, *s); return 1;
    case WMU_FILEDLG_BUILDRESULT:
      if (s->request->flags & OFN_ALLOWMULTISELECT) BuildResult(dialog, *s);
      return 1;
    case ui::WM_NOTIFY: return OnNotify(dialog, *s, reinterpret_cast<const ui::NMHDR*>(lParam));
    case ui::WM_COMMAND: {
      const int id = ui::LOWORD(wParam);
      if (id == IDC_FILEDLG_TYPE && ui::HIWORD(wParam) == ctl::CBN_SELCHANGE) {
        const auto selection = ui::SendMessage(Item(dialog, IDC_FILEDLG_TYPE), ctl::CB_GETCURSEL, 0, 0);
        if (selection < 0 || static_cast<size_t>(selection) >= s->typePatterns.size()) return 1;
        // The choice goes back to the caller counted from 1, the same way InitDialog reads it.
        s->request->filterIndex = static_cast<uint32_t>(selection + 1);
        s->typePattern = s->typePatterns[static_cast<size_t>(selection)];
        Refresh(dialog, *s, kRefreshList);
        return 1;
      }
      switch (id) {
        case dlg::IDOK: return OnOk(dialog, *s);
        case dlg::IDCANCEL: return 0;
        case IDC_FILEDLG_BROWSE: Browse(dialog, *s); return 1;
        case IDM_FILEDLG_SELECTMANY:
          SetCheckBoxes(dialog, *s, !s->checkBoxes);
          UpdateMenu(*s);
          return 1;
        case IDM_FILEDLG_INVERT: InvertTicks(dialog, *s); return 1;
        // Sent as a message rather than called, so that the hook can step in, as with OK.
        case IDM_FILEDLG_ADDRESULTS: ui::SendMessage(dialog, WMU_FILEDLG_ADDCHECKED, 0, 0); return 1;
        default: return 0;
      }
    }
    default: return 0;
  }
}

}  // namespace orv
