// The dialogs that get playlist entries: Edit Playlist Entry, Add URL (also the network-path form)
// and Add Folder with its folder tree, typed and network paths and its result set.
#include <algorithm>
#include <array>
#include <map>
#include <vector>

#include "app/app_entry.h"
#include "app/playlist_screen/playlist_files.h"
#include "app/playlist_screen/playlist_files_texts.h"
#include "controls/dir_view.h"
#include "core/mru_list.h"
#include "core/player_core.h"
#include "foundation/dialog_init.h"
#include "foundation/menu_bar.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "platform/controls/combobox.h"
#include "platform/controls/controls.h"
#include "platform/controls/edit.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/resources/resources.h"
#include "platform/shell/shell.h"
#include "platform/text/case.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "platform/ui/paint.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;

// The playlist screen opens these templates itself.
[[maybe_unused]] const bool g_templatesRegistered = (RegisterPlaylistDialogResources(), true);

// The dialog procedures below find their controls by these ids, so each must equal the id used in
// the matching dialog template.
constexpr int kEditOld = 1077, kEditNew = 1078, kUrlCombo = 1033, kFolderCombo = 1067, kFolderPlace = 1068;
constexpr uint32_t kAddUrlMenu = 175;
constexpr int kCmdCut = 40131, kCmdCopy = 40132, kCmdPaste = 40133, kCmdDelete = 40134, kCmdSelectAll = 40032;
// Three of these ids have two uses. They are menu commands in WM_COMMAND, and AddFolderDialogProc
// also takes kCmdAddToResults, kCmdAddNetworkPath and kCmdRemoveNetworkPath as message numbers of
// their own, for choices from the tree's popup menu. A new value must therefore not collide with
// another message the dialog handles.
constexpr int kCmdAddToResults = 1527, kCmdIncludeSubfolders = 1029, kCmdAddNetworkPath = 1525,
              kCmdRemoveNetworkPath = 1526;
constexpr uint32_t kDoneButtonFullScreen = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN;
constexpr uint32_t kEmptyMenuFlag = 0x8;
constexpr uint32_t kEmptyBarId = 0xFFFF;
// Counted in UTF-16 units with the terminating zero included, so a text read into such a buffer
// has at most 4095 units.
constexpr size_t kTypedUnits = 4096;

// Null while there is no player core. Callers test for it, so without a core the dialogs still
// work, but no history is shown or recorded.
MruList* History() {
  PlayerCore* core = PeekPlayerCore();
  return core ? core->GetMruList() : nullptr;
}

void InitDialog(ui::HWND dialog, uint32_t flags) {
  ui::SetForegroundWindow(dialog);
  SHINITDLGINFO info;
  info.dwMask = SHIDIM_FLAGS;
  info.hDlg = dialog;
  info.dwFlags = flags;
  ShellInitDialog(&info);
}

// Counterpart of the ShowSip(true) in the WM_INITDIALOG of the Edit Playlist Entry and Add URL
// dialogs: the input panel is hidden again on both OK and Cancel. `result` becomes the return
// value of DialogBoxParam, while the returned 1 only tells the dialog manager that the message was
// handled.
intptr_t EndWithoutSip(ui::HWND dialog, intptr_t result) {
  ShowSip(false);
  dlg::EndDialog(dialog, result);
  return 1;
}

// The templates are laid out for the narrowest screen: every control keeps its left margin on the right
// too, and `fill` (when given) also reaches down to the bottom.
void FitControls(ui::HWND dialog, ui::HWND fill) {
  ui::RECT client;
  ui::GetClientRect(dialog, &client);
  for (ui::HWND c = ui::GetWindow(dialog, ui::GW_CHILD); c; c = ui::GetWindow(c, ui::GW_HWNDNEXT)) {
    ui::RECT r;
    ui::GetWindowRect(c, &r);
    ui::POINT a{r.left, r.top}, b{r.right, r.bottom};
    ui::ScreenToClient(dialog, &a);
    ui::ScreenToClient(dialog, &b);
    // A control without width has no margin to mirror. The zero-sized input panel helper that Add
    // URL creates is passed over here.
    if (b.x <= a.x) continue;
    // In a client area 480 wide, a control at x = 8 with a width of 200 becomes 480 - 2 * 8 = 464
    // wide, which leaves 8 on the right as well. The larger value wins, so a control is never made
    // narrower than it is now.
    const int width = std::max<int>(b.x - a.x, client.right - 2 * a.x);
    const int height = c == fill ? std::max<int>(b.y - a.y, client.bottom - a.y) : b.y - a.y;
    ui::MoveWindow(c, a.x, a.y, width, height, true);
  }
}

// The texts of history list `id`, oldest first.
void FillComboFromHistory(ui::HWND dialog, int combo, int32_t id) {
  MruList* history = History();
  if (!history) return;
  std::vector<char16_t> text(kTypedUnits);
  // GetText returning false marks the end of the list, so the loop needs no count beforehand.
  for (int32_t n = 0; history->GetText(static_cast<uint32_t>(id), n, text.data(), text.size()); ++n)
    dlg::SendDlgItemMessage(dialog, combo, ctl::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(text.data()));
}

std::u16string ItemText(ui::HWND dialog, int id) {
  std::vector<char16_t> text(kTypedUnits);
  dlg::GetDlgItemText(dialog, id, text.data(), static_cast<int>(text.size()));
  return std::u16string(text.data());
}

// ---- Add Folder --------------------------------------------------------------------------------------

// Process-wide: the tree opens where the user last chose a folder.
std::u16string& LastFolder() {
  // Empty until a folder is first confirmed with OK, and held in memory only, so it lasts no
  // longer than the process.
  static std::u16string folder;
  return folder;
}

// The tree opens at the folder last chosen while it exists, else at the user's music folder, else at
// home: never at the file system's root, far from anything to play.
std::u16string StartFolder() {
  const auto isFolder = [](const std::u16string& path) {
    // The empty path is ruled out without asking the file system. The comparison with
    // INVALID_FILE_ATTRIBUTES has to come before the directory test, because that value has every
    // bit set and would pass as a directory.
    const uint32_t attributes = path.empty() ? plat::files::INVALID_FILE_ATTRIBUTES : plat::files::GetFileAttributes(path);
    return attributes != plat::files::INVALID_FILE_ATTRIBUTES && (attributes & plat::files::FILE_ATTRIBUTE_DIRECTORY) != 0;
  };
  // Checked anew each time the dialog opens, since the folder may have been deleted or its drive
  // removed since it was chosen.
  if (isFolder(LastFolder())) return LastFolder();
  std::u16string music = plat::folders::GetUserFolder(plat::folders::UserFolder::Music);
  if (isFolder(music)) return music;
  return plat::folders::HomeFolder();
}

// Pictures show one sample folder as the tree's only root, none of the machine's own folders.
std::u16string& PictureRoot() {
  static std::u16string folder;
  return folder;
}

void ShowOnlyPictureRoot(ui::HWND tree) {
  // PictureRoot() is empty until SetAddFolderPictureRoot is called with a folder, and then the
  // tree keeps the roots it has.
  if (!tree || PictureRoot().empty()) return;
  auto root = reinterpret_cast<ctl::HTREEITEM>(ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, ctl::TVGN_ROOT, 0));
  if (root) DirViewDeleteItem(tree, root, false);
  if (ctl::HTREEITEM item = DirViewAddFolder(tree, PictureRoot(), nullptr, true, false))
    ui::SendMessage(tree, ctl::TVM_EXPAND, ctl::TVE_EXPAND, reinterpret_cast<ui::LPARAM>(item));
}

// Everything one run of the Add Folder dialog knows. It lives on the stack of RunAddFolderDialog,
// which reads the results after the dialog has ended. The dialog procedure reaches it through the
// pointer stored in DWL_USER.
struct AddFolderState {
  // The caller's own number, copied unchanged into each FolderChoice.
  uintptr_t value = 0;
  // The path the menu commands act on. A folder selected in the tree, an edit in the combobox and
  // a row chosen from its list all set it, so the last of these decides. It can differ from the
  // text on screen, which is why OK reads the combobox itself.
  std::u16string typed;
  // Null before the view is created, if its creation fails, and again after WM_DESTROY.
  ui::HWND view = nullptr;
  // True from the moment the dialog has filled the tree's popup menu until a command from it
  // arrives or the menu closes without one.
  bool menuOpen = false;
  // Keyed by path without regard to letter case. AddResult is the function that fills it.
  std::map<std::u16string, FolderChoice, plat::text::LessNoCase> results;
};

// Null until WM_INITDIALOG has stored the pointer. Windows can send messages such as WM_SIZE
// before that, so the dialog procedure tests the state before using it.
AddFolderState* FolderStateOf(ui::HWND dialog) {
  return reinterpret_cast<AddFolderState*>(ui::GetWindowLongPtr(dialog, dlg::DWL_USER));
}

// The tree control is the first child window of the directory view. The result is null without a
// view, and callers check for that before sending tree messages.
ui::HWND TreeOf(const AddFolderState& state) {
  return state.view ? ui::GetWindow(state.view, ui::GW_CHILD) : nullptr;
}

// One entry per path whatever its letter case; a later choice of the same folder replaces the earlier.
void AddResult(AddFolderState& state, std::u16string path) {
  // One trailing separator is dropped so that "/music/" and "/Music" meet in the same entry. The
  // size test keeps a lone "/", which would otherwise become empty and be ignored.
  if (path.size() > 1 && (path.back() == u'/' || path.back() == u'\\')) path.pop_back();
  if (path.empty()) return;
  FolderChoice choice;
  // The setting is read when the folder is added. Switching Include Subfolders afterwards affects
  // folders added later, not those already in the results.
  choice.includeSubfolders = GetSettings().recurseEnabled ? 1 : 0;
  choice.path = path;
  choice.value = state.value;
  // emplace leaves an existing key untouched, so without this erase the earlier choice would stay.
  // Erasing also lets the key take the letter case of the newer path.
  state.results.erase(path);
  state.results.emplace(path, std::move(choice));
}

// Where the directory view goes, in client coordinates of the dialog: the area of the placeholder
// control from the template. FitControls must run first, as it stretches that placeholder to the
// bottom. Without the control the rectangle is empty.
ui::RECT PlaceholderRect(ui::HWND dialog) {
  ui::RECT r{};
  if (ui::HWND place = dlg::GetDlgItem(dialog, kFolderPlace)) {
    ui::GetWindowRect(place, &r);
    ui::POINT a{r.left, r.top}, b{r.right, r.bottom};
    ui::ScreenToClient(dialog, &a);
    ui::ScreenToClient(dialog, &b);
    r = {a.x, a.y, b.x, b.y};
  }
  return r;
}

// The caller owns the returned menu and destroys it once the menu bar has been made from it. The
// popup is attached to the bar, so destroying the bar's menu frees the popup too.
ctl::HMENU BuildAddFolderMenu() {
  auto text = [](uint32_t id) { return PlaylistFilesText(id); };
  ctl::HMENU sub = ctl::CreatePopupMenu();
  ctl::AppendMenu(sub, ctl::MF_STRING, kCmdAddToResults, text(kStrAddToResults).c_str());
  ctl::AppendMenu(sub, ctl::MF_STRING, kCmdIncludeSubfolders, text(kStrIncludeSubfolders).c_str());
  ctl::AppendMenu(sub, ctl::MF_SEPARATOR, 0, nullptr);
  ctl::AppendMenu(sub, ctl::MF_STRING, kCmdAddNetworkPath, text(kStrAddNetworkPath).c_str());
  ctl::AppendMenu(sub, ctl::MF_STRING, kCmdRemoveNetworkPath, text(kStrRemoveNetworkPath).c_str());
  ctl::AppendMenu(sub, ctl::MF_SEPARATOR, 0, nullptr);
  ctl::AppendMenu(sub, ctl::MF_STRING, dlg::IDCANCEL, text(kStrCancel).c_str());
  ctl::HMENU bar = ctl::CreateMenu();
  ctl::AppendMenu(bar, ctl::MF_STRING, dlg::IDOK, text(kStrDone).c_str());
  ctl::AppendMenu(bar, ctl::MF_POPUP, reinterpret_cast<uintptr_t>(sub), text(kStrMenu).c_str());
  return bar;
}

// A typed folder that is not there adds nothing: the user hears so, and the dialog stays to mend it.
bool RefuseMissingFolder(ui::HWND dialog, const std::u16string& path) {
  // True means the path was refused and the user told, and callers then stop and leave the dialog
  // open. False means the folder exists and the command may go on.
  if (IsDirectoryPath(path)) return false;
  std::u16string text = PlaylistFilesText(kStrMissingFolder);
  // The path is put in by plain replacement, not by a format function, so a percent sign in a
  // folder name has no effect.
  if (const size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, path);
  const std::u16string caption = ProductName();
  ctl::MessageBox(dialog, text.c_str(), caption.c_str(), ctl::MB_OK | ctl::MB_ICONEXCLAMATION);
  return true;
}

void ShowTyped(ui::HWND dialog, const AddFolderState& state) {
  dlg::SetDlgItemText(dialog, kFolderCombo, state.typed.c_str());
}

// Whether `path` is one of the recorded network paths, either as written or without its trailing
// separator: "//nas/music/" matches a recorded "//nas/music". Unlike the results, this comparison
// respects letter case.
bool IsNetworkRoot(std::u16string_view path) {
  MruList* history = History();
  if (!history || path.empty()) return false;
  std::u16string bare(path);
  RemoveBackslash(bare);
  for (const MruList::Entry& e : history->entries())
    if (e.id == HISTORY_NETWORK_PATHS && (e.text == path || e.text == bare)) return true;
  return false;
}

// Reuses the Add URL procedure with another template. Two history lists are involved:
// HISTORY_NETWORK_ENTRY feeds and records the combobox where the path is typed, while
// HISTORY_NETWORK_PATHS holds the roots that the folder tree shows.
void AddNetworkPath(ui::HWND dialog, AddFolderState& state) {
  std::vector<char16_t> text(kTypedUnits);
  AddUrlRequest request;
  request.text = text.data();
  request.length = text.size();
  request.historyList = HISTORY_NETWORK_ENTRY;
  // Cancelling or confirming an empty text changes neither the history nor the tree. The buffer
  // starts zeroed, so text[0] can be tested even if nothing was written to it.
  if (dlg::DialogBoxParam(plat::resources::kProgram, IDD_ADD_NETWORK_PATH, dialog, &AddUrlDialogProc,
                          reinterpret_cast<ui::LPARAM>(&request)) != 1 ||
      text[0] == 0)
    return;
  // This record is what brings the root back: the next Add Folder dialog reads
  // HISTORY_NETWORK_PATHS while it is being set up. The call after it only updates the tree now
  // open.
  if (MruList* history = History()) history->Add(HISTORY_NETWORK_PATHS, text.data());
  if (ui::HWND tree = TreeOf(state)) DirViewAddFolder(tree, text.data(), nullptr, true, false);
}

void RemoveNetworkPath(AddFolderState& state) {
  // Only network roots leave the tree: a local folder selected is no root of its own.
  if (!IsNetworkRoot(state.typed)) return;
  // A path shown with a trailing separator is kept in the history without it; any other last character
  // belongs to the name, and cutting it would forget a different path.
  std::u16string bare = state.typed;
  RemoveBackslash(bare);
  if (MruList* history = History()) {
    // IsNetworkRoot accepts the path with or without the trailing separator, so both spellings
    // have to go. Otherwise the root could still be recognized, and shown again the next time.
    history->Remove(HISTORY_NETWORK_PATHS, state.typed);
    if (bare != state.typed) history->Remove(HISTORY_NETWORK_PATHS, bare);
  }
  // The root of that path leaves the tree, whichever folder is selected.
  ui::HWND tree = TreeOf(state);
  // Walks the top-level items of the tree. Without a tree the start is null and the loop does not
  // run; the history has been updated by then.
  for (auto root = tree ? reinterpret_cast<ctl::HTREEITEM>(ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, ctl::TVGN_ROOT, 0))
                        : nullptr;
       root != nullptr;
       root = reinterpret_cast<ctl::HTREEITEM>(
           ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, ctl::TVGN_NEXT, reinterpret_cast<ui::LPARAM>(root)))) {
    std::vector<char16_t> text(kTypedUnits);
    ctl::TVITEM item;
    item.mask = ctl::TVIF_HANDLE | ctl::TVIF_TEXT;
    item.hItem = root;
    // TVM_GETITEM writes the item's text into this buffer, and cchTextMax limits how much,
    // terminator included.
    item.pszText = text.data();
    item.cchTextMax = static_cast<int>(text.size());
    ui::SendMessage(tree, ctl::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
    if (bare == text.data()) {
      // The loop must end right after the deletion, since the next step would ask for the sibling
      // of an item that no longer exists.
      DirViewDeleteItem(tree, root, false);
      break;
    }
  }
}

// Runs a command from either the menu bar or the tree's popup. Returns 1 for a command it knows,
// even when the command was refused, and 0 for others so that default handling goes on.
intptr_t AddFolderCommand(ui::HWND dialog, AddFolderState& state, int id) {
  switch (id) {
    case kCmdAddToResults:
      if (state.typed.empty() || RefuseMissingFolder(dialog, state.typed)) return 1;
      AddResult(state, state.typed);
      // The combobox is searched first, from the top (-1), so that adding the same folder twice
      // does not give it a second row.
      if (dlg::SendDlgItemMessage(dialog, kFolderCombo, ctl::CB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1),
                                  reinterpret_cast<ui::LPARAM>(state.typed.c_str())) == ctl::CB_ERR)
        dlg::SendDlgItemMessage(dialog, kFolderCombo, ctl::CB_ADDSTRING, 0,
                                reinterpret_cast<ui::LPARAM>(state.typed.c_str()));
      dlg::SendDlgItemMessage(dialog, kFolderCombo, ctl::CB_SELECTSTRING, static_cast<ui::WPARAM>(-1),
                              reinterpret_cast<ui::LPARAM>(state.typed.c_str()));
      return 1;
    case kCmdIncludeSubfolders: {
      Settings& settings = GetSettings();
      // Changes the program's setting at once. Cancelling the dialog does not put it back.
      settings.recurseEnabled = settings.recurseEnabled ? 0 : 1;
      return 1;
    }
    case kCmdAddNetworkPath: AddNetworkPath(dialog, state); return 1;
    case kCmdRemoveNetworkPath: RemoveNetworkPath(state); return 1;
    case dlg::IDOK: {
      // The whole typed path, however long: a longer folder is still the user's choice.
      const std::u16string text = ItemText(dialog, kFolderCombo);
      // An empty box is accepted: OK then returns just the folders already added to the results. A
      // missing folder keeps the dialog open.
      if (!text.empty() && RefuseMissingFolder(dialog, text)) return 1;
      if (!text.empty()) {
        if (MruList* history = History()) history->Add(HISTORY_FOLDERS, text);
        // Remembered only here, on OK, so a cancelled dialog or a mere selection in the tree does
        // not change where the next one opens.
        LastFolder() = text;
        // The folder in the box counts even if it was never added with Add to Results. If it was,
        // AddResult replaces that entry, so it is not returned twice.
        AddResult(state, text);
      }
      dlg::EndDialog(dialog, 1);
      return 1;
    }
    case dlg::IDCANCEL: dlg::EndDialog(dialog, 0); return 1;
    default: return 0;
  }
}

intptr_t AddFolderDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  AddFolderState* state = FolderStateOf(dialog);
  switch (message) {
    case ui::WM_INITDIALOG: {
      // Stored before anything else: the calls below resize the dialog and create child windows,
      // and the messages they cause find the state through this pointer.
      ui::SetWindowLongPtr(dialog, dlg::DWL_USER, lParam);
      state = reinterpret_cast<AddFolderState*>(lParam);
      state->typed.clear();
      FillComboFromHistory(dialog, kFolderCombo, HISTORY_FOLDERS);
      InitDialog(dialog, kDoneButtonFullScreen | kEmptyMenuFlag);
      // Has to come before PlaceholderRect, which measures the placeholder as stretched here.
      FitControls(dialog, dlg::GetDlgItem(dialog, kFolderPlace));
      const std::u16string start = StartFolder();
      state->view = CreateDirView(nullptr, dialog, PlaceholderRect(dialog), start.empty() ? nullptr : start.c_str());
      // Places the view directly behind the combobox in the window order. The dialog's Tab order
      // follows that order, so Tab goes from the combobox to the view.
      if (state->view)
        ui::SetWindowPos(state->view, dlg::GetDlgItem(dialog, kFolderCombo), 0, 0, 0, 0,
                         ui::SWP_NOMOVE | ui::SWP_NOSIZE);
      if (MruList* history = History(); history && state->view)
        for (const MruList::Entry& e : history->entries())
          if (e.id == HISTORY_NETWORK_PATHS) DirViewAddFolder(TreeOf(*state), e.text, nullptr, true, false);
      ShowOnlyPictureRoot(TreeOf(*state));
      ctl::HMENU menu = BuildAddFolderMenu();
      SHMENUBARINFO bar;
      bar.hwndParent = dialog;
      bar.dwFlags = MBF_EQUAL_BUTTONS | MBF_FROM_MENU | MBF_BACK_KEY;
      bar.nToolBarId = reinterpret_cast<uintptr_t>(menu);
      CreateDialogMenuBar(&bar);
      ctl::DestroyMenu(menu);
      return 1;
    }
    // The tree reports the selected folder, with lParam pointing to its path. The text is copied
    // into `typed`, so the menu commands apply to it, and shown in the combobox.
    case WMU_DIRVIEW_FOLDER:
      if (!state || !lParam) return 0;
      state->typed = reinterpret_cast<const char16_t*>(lParam);
      ShowTyped(dialog, *state);
      return 1;
    // Arrives twice for a popup that ends without a choice: first with the menu in wParam and the
    // item's path in lParam, so that commands can be added, then once more when it closes.
    // menuOpen tells the two apart. Returning 1 reports that commands were added.
    case WMU_DIRVIEW_MENU: {
      if (!state) return 0;
      if (state->menuOpen) {  // the menu closed without a choice
        state->menuOpen = false;
        return 0;
      }
      if (wParam == 0) {
        state->typed.clear();
        return 0;
      }
      auto menu = reinterpret_cast<ctl::HMENU>(wParam);
      if (lParam) state->typed = reinterpret_cast<const char16_t*>(lParam);
      // Without a path under the menu there is nothing to add to the results, and Add Network Path
      // is the one command offered.
      if (lParam) ctl::AppendMenu(menu, ctl::MF_STRING, kCmdAddToResults, PlaylistFilesText(kStrAddToResults).c_str());
      ctl::AppendMenu(menu, ctl::MF_STRING, kCmdAddNetworkPath, PlaylistFilesText(kStrAddNetworkPath).c_str());
      if (lParam && IsNetworkRoot(state->typed))
        ctl::AppendMenu(menu, ctl::MF_STRING, kCmdRemoveNetworkPath,
                        PlaylistFilesText(kStrRemoveNetworkPath).c_str());
      state->menuOpen = true;
      return 1;
    }
    case kCmdAddToResults:
    case kCmdAddNetworkPath:
    case kCmdRemoveNetworkPath:
      if (!state) return 0;
      // The choice has ended the popup. If the flag stayed set, the next request for a menu would
      // be taken for the closing of this one and get no commands.
      state->menuOpen = false;
      return AddFolderCommand(dialog, *state, static_cast<int>(message));
    // Check mark and enabled states are worked out each time a popup is about to open, so the
    // commands that change the setting or the typed path need not update the menu.
    case ui::WM_INITMENUPOPUP: {
      auto menu = reinterpret_cast<ctl::HMENU>(wParam);
      const bool typed = state && !state->typed.empty();
      ctl::CheckMenuItem(menu, kCmdIncludeSubfolders,
                         ctl::MF_BYCOMMAND | (GetSettings().recurseEnabled ? ctl::MF_CHECKED : ctl::MF_UNCHECKED));
      const bool network = state && IsNetworkRoot(state->typed);
      ctl::EnableMenuItem(menu, kCmdAddToResults, ctl::MF_BYCOMMAND | (typed ? ctl::MF_ENABLED : ctl::MF_GRAYED));
      ctl::EnableMenuItem(menu, kCmdRemoveNetworkPath, ctl::MF_BYCOMMAND | (network ? ctl::MF_ENABLED : ctl::MF_GRAYED));
      return 0;
    }
    case ui::WM_COMMAND: {
      if (!state) return 0;
      const int id = ui::LOWORD(wParam);
      if (id == kFolderCombo) {
        // The typed text is the path the menu's commands use.
        const uint16_t code = ui::HIWORD(wParam);
        if (code == ctl::CBN_EDITCHANGE || code == ctl::CBN_SELCHANGE) {
          // When CBN_SELCHANGE arrives the edit field still holds the previous text, so the new
          // one has to be fetched from the list row.
          if (code == ctl::CBN_SELCHANGE) {
            const auto sel = dlg::SendDlgItemMessage(dialog, kFolderCombo, ctl::CB_GETCURSEL, 0, 0);
            std::vector<char16_t> text(kTypedUnits);
            const auto length = dlg::SendDlgItemMessage(dialog, kFolderCombo, ctl::CB_GETLBTEXTLEN, sel, 0);
            // `sel` and `length` are negative when no row is selected. The length excludes the
            // terminator, so 4095 units still fit while 4096 are turned down and `typed` keeps its
            // value.
            if (sel >= 0 && length >= 0 && static_cast<size_t>(length) < text.size()) {
              dlg::SendDlgItemMessage(dialog, kFolderCombo, ctl::CB_GETLBTEXT, sel,
                                      reinterpret_cast<ui::LPARAM>(text.data()));
              state->typed = text.data();
            }
          } else {
            state->typed = ItemText(dialog, kFolderCombo);
          }
        }
        // Other notifications of the combobox end here too, so its control id never reaches
        // AddFolderCommand.
        return 1;
      }
      return AddFolderCommand(dialog, *state, id);
    }
    case ui::WM_SIZE:
      // The placeholder is stretched first, then the view is moved onto its new rectangle. In the
      // other order the view would get the old size.
      FitControls(dialog, dlg::GetDlgItem(dialog, kFolderPlace));
      if (state && state->view) {
        const ui::RECT r = PlaceholderRect(dialog);
        ui::MoveWindow(state->view, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
      }
      return 0;
    case ui::WM_DESTROY:
      // The view goes away with the dialog, while the state lives on in RunAddFolderDialog. From
      // here on TreeOf returns null instead of a child of a destroyed window.
      if (state) state->view = nullptr;
      return 0;
    default: return 0;
  }
}

}  // namespace

// Takes effect the next time the Add Folder dialog opens. An empty folder brings the ordinary
// roots back.
void SetAddFolderPictureRoot(std::u16string_view folder) { PictureRoot() = folder; }

// ---- Edit Playlist Entry -----------------------------------------------------------------------------

intptr_t EditEntryDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  // The text buffer lent by ShowEditEntryDialog, kEditEntryBufferUnits long. It is both input and
  // output: the old path is read from it at the start, and the new one is written over it on OK.
  auto* buffer = reinterpret_cast<char16_t*>(ui::GetWindowLongPtr(dialog, dlg::DWL_USER));
  switch (message) {
    case ui::WM_INITDIALOG: {
      ui::SetWindowLongPtr(dialog, dlg::DWL_USER, lParam);
      buffer = reinterpret_cast<char16_t*>(lParam);
      InitDialog(dialog, kDoneButtonFullScreen);
      SHMENUBARINFO bar;
      bar.hwndParent = dialog;
      bar.dwFlags = MBF_OK_CANCEL | MBF_BACK_KEY | ctl::SHCMBF_EMPTYBAR;
      bar.nToolBarId = kEmptyBarId;
      CreateDialogMenuBar(&bar);
      FitControls(dialog, nullptr);
      if (buffer) {
        // Forces a terminator into the last unit, so that the two calls below stop inside the
        // buffer whatever it holds.
        buffer[kEditEntryBufferUnits - 1] = 0;
        dlg::SetDlgItemText(dialog, kEditOld, buffer);
        dlg::SetDlgItemText(dialog, kEditNew, buffer);
      }
      ShowSip(true);
      ui::SetFocus(dlg::GetDlgItem(dialog, kEditNew));
      // Selects the whole path, so typing replaces it while an arrow key keeps it for small
      // corrections.
      dlg::SendDlgItemMessage(dialog, kEditNew, ctl::EM_SETSEL, 0, -1);
      // Zero tells the dialog manager that the focus was set here. With 1 it would move the focus
      // to its own first choice.
      return 0;
    }
    case ui::WM_COMMAND:
      switch (ui::LOWORD(wParam)) {
        case dlg::IDOK:
          // An entry without a path would be lost at the next start (Escape empties the field): the entry
          // is kept until a path is typed or the dialog is cancelled.
          if (ui::GetWindowTextString(dlg::GetDlgItem(dialog, kEditNew)).empty()) {
            const std::u16string text = PlaylistFilesText(kStrEmptyEntry), caption = ProductName();
            ctl::MessageBox(dialog, text.c_str(), caption.c_str(), ctl::MB_OK | ctl::MB_ICONEXCLAMATION);
            ui::SetFocus(dlg::GetDlgItem(dialog, kEditNew));
            return 1;
          }
          // The buffer keeps one unit for the terminator.
          if (buffer) dlg::GetDlgItemText(dialog, kEditNew, buffer, static_cast<int>(kEditEntryBufferUnits));
          return EndWithoutSip(dialog, 1);
        case dlg::IDCANCEL: return EndWithoutSip(dialog, 0);
        default: return 0;
      }
    default: return 0;
  }
}

// ---- Add URL -----------------------------------------------------------------------------------------

intptr_t AddUrlDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  auto* request = reinterpret_cast<AddUrlRequest*>(ui::GetWindowLongPtr(dialog, dlg::DWL_USER));
  switch (message) {
    case ui::WM_INITDIALOG: {
      ui::SetWindowLongPtr(dialog, dlg::DWL_USER, lParam);
      request = reinterpret_cast<AddUrlRequest*>(lParam);
      // Must come before CreateWindowEx, since it registers the shell's extra window classes,
      // among them the one used on the next line.
      plat::shell::SHInitExtraControls();
      ui::CreateWindowEx(0, plat::shell::kSipPrefClass, u"", ui::WS_CHILD, 0, 0, 0, 0, dialog, nullptr, nullptr,
                         nullptr);
      InitDialog(dialog, kDoneButtonFullScreen);
      RegisterPlaylistDialogResources();
      if (ctl::HMENU menu = ctl::LoadMenu(plat::resources::kProgram, kAddUrlMenu)) {
        SHMENUBARINFO bar;
        bar.hwndParent = dialog;
        bar.dwFlags = MBF_FROM_MENU | MBF_BACK_KEY;
        bar.nToolBarId = reinterpret_cast<uintptr_t>(menu);
        CreateDialogMenuBar(&bar);
        ctl::DestroyMenu(menu);
      }
      // Adds an OK button to the caption. The present style is read and extended, so the other
      // bits are kept.
      ui::SetWindowLong(dialog, ui::GWL_EXSTYLE,
                        ui::GetWindowLong(dialog, ui::GWL_EXSTYLE) | static_cast<int32_t>(ui::WS_EX_CAPTIONOKBTN));
      FitControls(dialog, nullptr);
      if (request) {
        FillComboFromHistory(dialog, kUrlCombo, request->historyList);
        // The result starts out empty, so a caller that reads its buffer after a cancel does not
        // find old text.
        if (request->text && request->length) request->text[0] = 0;
      }
      ShowSip(true);
      return 1;
    }
    case ui::WM_COMMAND:
      switch (ui::LOWORD(wParam)) {
        case dlg::IDOK:
          if (request && request->text && request->length) {
            dlg::GetDlgItemText(dialog, kUrlCombo, request->text, static_cast<int>(std::min<size_t>(
                                                                        request->length, INT32_MAX)));
            // The text goes into the same list that filled the combobox, so it is offered the next
            // time this form opens.
            if (MruList* history = History()) history->Add(static_cast<uint32_t>(request->historyList), request->text);
          }
          return EndWithoutSip(dialog, 1);
        case dlg::IDCANCEL: return EndWithoutSip(dialog, 0);
        // The edit commands are passed to the combobox, which hands clipboard messages on to its
        // edit field.
        case kCmdCut: dlg::SendDlgItemMessage(dialog, kUrlCombo, ui::WM_CUT, 0, 0); return 1;
        case kCmdCopy: dlg::SendDlgItemMessage(dialog, kUrlCombo, ui::WM_COPY, 0, 0); return 1;
        case kCmdPaste: dlg::SendDlgItemMessage(dialog, kUrlCombo, ui::WM_PASTE, 0, 0); return 1;
        case kCmdDelete: dlg::SendDlgItemMessage(dialog, kUrlCombo, ui::WM_CLEAR, 0, 0); return 1;
        case kCmdSelectAll:
          // The low word is the start and the high word the end of the selection. 0xFFFF stands
          // for -1, which means up to the end of the text.
          dlg::SendDlgItemMessage(dialog, kUrlCombo, ctl::CB_SETEDITSEL, 0, ui::MAKELPARAM(0, 0xFFFF));
          return 1;
        default: return 0;
      }
    default: return 0;
  }
}

std::optional<std::u16string> ShowEditEntryDialog(ui::HWND owner, std::u16string_view path) {
  RegisterPlaylistDialogResources();
  std::vector<char16_t> buffer(kEditEntryBufferUnits, 0);
  // Copies at most one unit less than the buffer holds. The buffer was filled with zeros, so the
  // text stays terminated even when a long path is cut.
  std::copy_n(path.begin(), std::min(path.size(), buffer.size() - 1), buffer.begin());
  if (dlg::DialogBoxParam(plat::resources::kProgram, IDD_EDIT_ENTRY, owner, &EditEntryDialogProc,
                          reinterpret_cast<ui::LPARAM>(buffer.data())) != 1)
    return std::nullopt;
  return std::u16string(buffer.data());
}

// Serves both forms of the dialog: `templateId` picks the layout and `historyList` the list that
// is offered and added to. The request and its buffer are locals, which is enough because
// DialogBoxParam returns only after the dialog has closed. Cancel gives nullopt, while confirming
// an empty box gives an empty string.
std::optional<std::u16string> ShowAddUrlDialog(ui::HWND owner, int32_t templateId, int32_t historyList) {
  RegisterPlaylistDialogResources();
  std::vector<char16_t> text(kAddUrlBufferUnits, 0);
  AddUrlRequest request;
  request.text = text.data();
  request.length = text.size();
  request.historyList = historyList;
  if (dlg::DialogBoxParam(plat::resources::kProgram, templateId, owner, &AddUrlDialogProc,
                          reinterpret_cast<ui::LPARAM>(&request)) != 1)
    return std::nullopt;
  return std::u16string(text.data());
}

bool RunAddFolderDialog(ui::HWND owner, uintptr_t value, std::vector<FolderChoice>* out) {
  if (!out) return false;
  // Emptied before the dialog opens, so the caller never finds folders from an earlier call when
  // the result is false.
  out->clear();
  RegisterPlaylistDialogResources();
  ctl::InitCommonControls();
  AddFolderState state;
  state.value = value;
  // Cancel adds nothing, not even the folders put into the results before it.
  if (dlg::DialogBoxParam(plat::resources::kProgram, IDD_ADD_FOLDER, owner, &AddFolderDialogProc,
                          reinterpret_cast<ui::LPARAM>(&state)) != 1)
    return false;
  for (auto& [path, choice] : state.results)
    if (!choice.path.empty()) out->push_back(std::move(choice));
  // The caller gets the folders in path order without regard to letter case, not in the order they
  // were chosen.
  std::sort(out->begin(), out->end(), [](const FolderChoice& a, const FolderChoice& b) {
    return plat::text::CompareNoCase(a.path, b.path) < 0;
  });
  // False also when OK was pressed with nothing chosen, so callers can treat it like a cancel.
  return !out->empty();
}

}  // namespace orv
