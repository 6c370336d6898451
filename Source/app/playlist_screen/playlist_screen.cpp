// The playlist screen: its dialog, header with the playlist chooser, and the playlist files menu.
#include "app/playlist_screen/playlist_screen.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/device.h"
#include "app/playlist_screen/playlist_files.h"
#include "app/playlist_screen/playlist_view_internal.h"
#include "controls/file_dialogs.h"
#include "controls/select_bar.h"
#include "core/core_resources.h"
#include "core/player_core.h"
#include "foundation/dialog_init.h"
#include "foundation/foundation_resources.h"
#include "foundation/menu_bar.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/shell.h"
#include "platform/controls/controls.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "playlist/playlist.h"

namespace orv {

void RegisterPlaylistScreenTexts();
void RegisterSkinScriptResources();
void RegisterAppResources();

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;

namespace {

constexpr int kSelectBarId = 1;
constexpr uint32_t kIconNowPlaying = 109;
constexpr uint32_t kIconLocalContent = 108;
constexpr int64_t kFavoritesMinimumBytes = 16;

// The screen while it is open.
struct OpenScreen {
  // Stays null until InitScreen hands the state to the list window; RunPlaylistDialog reads this
  // afterwards to learn whether it must free the state itself.
  PlaylistViewState* state = nullptr;
  Playlist* playlist = nullptr;
  ui::HWND menuBar = nullptr;
  int32_t mode = 0;
};
// One screen at a time is current. RunPlaylistDialog saves the previous value and puts it back, so
// a screen opened over another does not lose the outer one's data.
OpenScreen g_screen;

// Made by InitScreen with only the playlist; the bar follows when the header gets WM_USER, so code
// running before that must expect a null `bar`. The header window owns both objects and frees them
// on WM_DESTROY.
struct HeaderState {
  Playlist* playlist = nullptr;
  CeSelectBar* bar = nullptr;
};

// The main menu's sort commands with their sort modes and texts.
struct SortCommand {
  int command;
  int32_t mode;
  uint32_t text;
};
// The order here is the order in the Sort By menu. OnHeaderCommand finds the sort mode through the
// same table, so a new row needs a command number that no other header command uses.
constexpr std::array<SortCommand, 5> kSortCommands = {{
    {37, SORT_SONG_TITLE, 264},
    {36, SORT_ARTIST, 265},
    {33, SORT_ALBUM, 266},
    {32, SORT_PATH, 267},
    {34, SORT_REVERSE, 268},
}};

// Null before InitScreen has stored the state and again after WM_DESTROY has cleared it.
HeaderState* HeaderOf(ui::HWND window) {
  return reinterpret_cast<HeaderState*>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA));
}

// Scales a 16-pixel icon to the screen. The added 3 lifts densities just below a step: at 131 dpi,
// 134 * 16 / 96 gives 22 where 131 would give 21, while 96 dpi still gives 16.
gdi::HICON LoadHeaderIcon(uint32_t id) {
  const int cx = (ScreenDpiX() + 3) * 16 / 96, cy = (ScreenDpiY() + 3) * 16 / 96;
  return reinterpret_cast<gdi::HICON>(gdi::LoadImage(plat::resources::kProgram, id, gdi::IMAGE_ICON, cx, cy, 0));
}

// Runs on each WMU_PL_SOURCE_CHANGED. An empty source means the list belongs to no file and is
// shown as Now Playing; a file source is shown by its name without folder or extension.
void ShowSource(ui::HWND header) {
  HeaderState* h = HeaderOf(header);
  if (!h || !h->bar || !h->playlist) return;
  const std::u16string source = h->playlist->GetSource();
  if (IsLocalContentSource(source)) {
    h->bar->SetItemLabel(0, GetSourceDisplayName(source).c_str(), LoadHeaderIcon(kIconLocalContent));
  } else if (source.empty()) {
    h->bar->SetItemLabel(0, PlaylistText(361, u"Now Playing").c_str(), LoadHeaderIcon(kIconNowPlaying));
  } else {
    h->bar->SetItemLabel(0, GetPlaylistFileDisplayName(source).c_str(), LoadHeaderIcon(kIconNowPlaying));
  }
}

// Filled afresh each time the bar asks for the menu, so it follows the current source, settings
// and playlist files.
void FillChooser(HeaderState& h, ctl::HMENU menu) {
  const Settings* settings = PeekSettings();
  if (!settings || !settings->disableLocalContent)
    ctl::AppendMenu(menu, ctl::MF_STRING, PLAYLIST_HEADER_LOCAL_CONTENT, GetSourceDisplayName(kLocalContentSource).c_str());
  if (PlayerCore* core = PeekPlayerCore()) {
    plat::files::FindData data;
    // Favorites is offered only when its file exists and holds more than 16 bytes: at 16 it is
    // left out, at 17 it appears.
    if (plat::files::GetFileAttributesEx(core->FavoritesPath(), &data) &&
        static_cast<int64_t>(data.size) > kFavoritesMinimumBytes)
      ctl::AppendMenu(menu, ctl::MF_STRING, PLAYLIST_HEADER_FAVORITES, PlaylistText(335, u"Favorites").c_str());
  }
  AppendPlaylistFilesMenu(menu, GetPlaylistFilesList(), false, false);
  ctl::AppendMenu(menu, ctl::MF_SEPARATOR, 0, nullptr);
  // Just one of Keep, New and Rename is offered: Keep for a list without a file, New for Local
  // Content, and Rename when a playlist file is the source.
  const std::u16string source = h.playlist->GetSource();
  if (source.empty()) {
    ctl::AppendMenu(menu, ctl::MF_STRING, PLAYLIST_HEADER_KEEP, PlaylistText(362, u"Keep Playlist").c_str());
  } else if (IsLocalContentSource(source)) {
    ctl::AppendMenu(menu, ctl::MF_STRING, PLAYLIST_HEADER_NEW, PlaylistText(334, u"New Playlist").c_str());
  } else {
    ctl::AppendMenu(menu, ctl::MF_STRING, PLAYLIST_HEADER_RENAME, PlaylistText(363, u"Rename Playlist").c_str());
  }
  ctl::AppendMenu(menu, ctl::MF_STRING, PLAYLIST_HEADER_ORGANIZE, PlaylistText(364, u"Organize Playlists").c_str());
}

void FillSortMenu(ctl::HMENU menu) {
  for (const SortCommand& sort : kSortCommands) {
    if (sort.command == 34) ctl::AppendMenu(menu, ctl::MF_SEPARATOR, 0, nullptr);
    ctl::AppendMenu(menu, ctl::MF_STRING, static_cast<uintptr_t>(sort.command), PlaylistText(sort.text, u"").c_str());
  }
}

// Takes the commands of both header menus. Sort commands are tried first, then the range of
// playlist files, and last the fixed commands.
void OnHeaderCommand(ui::HWND header, HeaderState& h, int id) {
  Playlist& playlist = *h.playlist;
  ui::HWND owner = ui::GetParent(header);
  for (const SortCommand& sort : kSortCommands) {
    if (sort.command == id) {
      playlist.Sort(sort.mode, 0, -1);
      return;
    }
  }
  if (id >= kPlaylistFileMenuBase && id <= 2000) {
    Playlist* files = GetPlaylistFilesList();
    // The identifier carries the index in the files list, not the row in the menu, since the menu
    // is sorted by name and split over submenus.
    const int index = id - kPlaylistFileMenuBase;
    // The list may have changed while the menu was open: an index outside it does nothing.
    if (!files || index >= files->GetCount()) return;
    const std::u16string path = files->GetEntryPath(index);
    if (path.empty()) return;
    // The old source is dropped before the entries are cleared, and the new one is set only after
    // loading, so the old file is never the source of an emptied or half-filled list. Favorites
    // below keeps the same order.
    playlist.SetSource(u"");
    playlist.Clear();
    // The core's own playlist is replaced through the core; any other playlist is loaded directly
    // and has to be given its source here.
    if (PlayerCore* core = PeekPlayerCore(); core && &playlist == core->GetPlaylist()) {
      core->OpenReplacingPlaylist(path, false);
    } else {
      playlist.LoadPlaylist(path);
      playlist.SetSource(path);
    }
    return;
  }
  switch (id) {
    case PLAYLIST_HEADER_LOCAL_CONTENT: playlist.SetSource(std::u16string_view(kLocalContentSource)); break;
    case PLAYLIST_HEADER_FAVORITES:
      if (PlayerCore* core = PeekPlayerCore()) {
        const std::u16string file = core->FavoritesPath();
        playlist.SetSource(u"");
        playlist.Clear();
        playlist.LoadPlaylist(file);
        playlist.SetSource(file);
      }
      break;
    case PLAYLIST_HEADER_KEEP: CreateNewPlaylist(owner, &playlist); break;
    case PLAYLIST_HEADER_RENAME: RenamePlaylistWithDialog(owner, &playlist); break;
    case PLAYLIST_HEADER_NEW: {
      PlaylistFilesContext context{&playlist, GetPlaylistFilesList()};
      CreatePlaylistFile(&context, owner, 0, false);
      break;
    }
    case PLAYLIST_HEADER_ORGANIZE: OrganizePlaylists(owner, &playlist, GetPlaylistFilesList()); break;
    default: break;
  }
}

// The header keeps its bar's height at the top; the list takes the rest.
void LayoutScreen(ui::HWND dialog) {
  ui::RECT client;
  ui::GetClientRect(dialog, &client);
  ui::HWND header = dlg::GetDlgItem(dialog, kPlaylistHeaderId);
  ui::HWND list = dlg::GetDlgItem(dialog, kPlaylistListId);
  int top = 0;
  if (header) {
    ui::RECT box;
    ui::GetWindowRect(header, &box);
    // The window rectangle is in screen coordinates, but only the difference is used, so the
    // height needs no conversion.
    top = box.bottom - box.top;
    ui::MoveWindow(header, 0, 0, client.right, top, true);
  }
  // With a client height of 300 and a header of 24, the list starts at 24 and is 276 high. A
  // client area lower than the header gives a height of 0, not a negative one.
  if (list) ui::MoveWindow(list, 0, top, client.right, std::max(0, static_cast<int>(client.bottom) - top), true);
}

// TBIF_BYINDEX makes the 0 passed with the message a button position, the leftmost, instead of a
// command identifier.
void SetLeftKeyText(ui::HWND menuBar, const std::u16string& text) {
  if (!menuBar) return;
  // The structure takes a writable pointer, so it points into a local copy, which lives until
  // SendMessage has returned.
  std::u16string copy = text;
  ctl::TBBUTTONINFO info;
  info.dwMask = ctl::TBIF_TEXT | ctl::TBIF_BYINDEX;
  info.pszText = copy.data();
  info.cchText = static_cast<int32_t>(copy.size());
  ui::SendMessage(menuBar, ctl::TB_SETBUTTONINFO, 0, reinterpret_cast<ui::LPARAM>(&info));
}

// The list stops listening before the dialog is ended, while its window can still be found. The
// header removes itself on its own WM_DESTROY.
void EndScreen(ui::HWND dialog, intptr_t result) {
  ui::HWND list = dlg::GetDlgItem(dialog, kPlaylistListId);
  if (g_screen.playlist && list) g_screen.playlist->RemoveListener(list);
  dlg::EndDialog(dialog, result);
}

void OpenFiles(ui::HWND dialog, Playlist& playlist) {
  PlayerCore* core = PeekPlayerCore();
  // Zeroed, so that the test of the first character below also catches a dialog that answers 1
  // without writing a path.
  std::array<char16_t, MAX_PATH> path{};
  const std::u16string title = PlaylistText(365, u"Open file(s)");
  const std::u16string filter = core ? core->GetFileFilter(27) : std::u16string();
  if (ShowOpenFileDialog(dialog, path.data(), title.c_str(), filter.empty() ? nullptr : filter.c_str()) == 1 &&
      path[0] != 0)
    playlist.AddFile(path.data());
}

void AddFolders(ui::HWND dialog, Playlist& playlist) {
  std::vector<FolderChoice> folders;
  if (!RunAddFolderDialog(dialog, 0, &folders)) return;
  PlayerCore* core = PeekPlayerCore();
  // The cursor is set only after the dialog has closed with a choice; the early return above
  // therefore has nothing to undo.
  if (core) core->SetWaitCursor(true);
  for (const FolderChoice& folder : folders)
    playlist.AddFolder(folder.path, folder.includeSubfolders ? 1 : 0, -1, nullptr, 0);
  if (core) core->SetWaitCursor(false);
}

void AddUrl(ui::HWND dialog, Playlist& playlist) {
  const std::optional<std::u16string> text = ShowAddUrlDialog(dialog);
  // The address goes through LoadPlaylist, but no source is set here and the list is not cleared
  // first, unlike when a playlist file is chosen in the header.
  if (text && !text->empty()) playlist.LoadPlaylist(*text);
}

// True means the command was handled, even if it had no effect, as with the player commands when
// there is no core. PlaylistDialogProc passes that on as the dialog procedure's result.
bool OnCommand(ui::HWND dialog, int id) {
  OpenScreen& screen = g_screen;
  if (!screen.playlist) return false;
  Playlist& playlist = *screen.playlist;
  ui::HWND list = dlg::GetDlgItem(dialog, kPlaylistListId);
  // Commands that work on rows go to the list window, which keeps the selection. Without a list
  // they do nothing.
  auto listCommand = [&](int32_t command, int32_t option = 0) {
    if (list) ui::SendMessage(list, WMU_PL_EDIT_ENTRY, static_cast<ui::WPARAM>(command), option);
  };
  PlayerCore* core = PeekPlayerCore();
  switch (id) {
    case dlg::IDOK:
    case dlg::IDCANCEL: EndScreen(dialog, 0); return true;
    case kCmdReorder:
      // In mode 0 the dialog closes and ShowPlaylistScreen opens the edit screen in its place. In
      // an edit screen the command flips the reorder flag instead, and the left key then names the
      // state the next press leads to: Select while reordering, Reorder otherwise.
      if (screen.mode == 0) {
        EndScreen(dialog, kPlaylistScreenEdit);
      } else if (list) {
        uint32_t flags = static_cast<uint32_t>(ui::SendMessage(list, WMU_PL_GET_VIEW_FLAGS, 0, 0));
        flags ^= PLAYLIST_VIEW_REORDER;
        ui::SendMessage(list, WMU_PL_SET_VIEW_FLAGS, flags, 0);
        SetLeftKeyText(screen.menuBar, (flags & PLAYLIST_VIEW_REORDER) ? PlaylistText(378, u"Select")
                                                                       : PlaylistText(360, u"Reorder"));
      }
      return true;
    case kCmdPlay: listCommand(PLCMD_PLAY); return true;
    case kCmdPlayPause:
      // Only running playback is paused. When playback is stopped or already paused, the list's
      // play command is sent, so a paused track is not simply resumed through TogglePause.
      if (core && core->IsPlaying() && !core->IsPaused()) {
        core->TogglePause();
      } else {
        listCommand(PLCMD_PLAY);
      }
      return true;
    case kCmdPrevious:
      if (core) core->Previous();
      return true;
    case kCmdPause:
      if (core) core->TogglePause();
      return true;
    case kCmdStop:
      if (core) core->Stop(1);
      return true;
    case kCmdNext:
      if (core) core->Next(1);
      return true;
    case kCmdOpenFiles: OpenFiles(dialog, playlist); return true;
    case kCmdAddFolder: AddFolders(dialog, playlist); return true;
    case kCmdAddUrl: AddUrl(dialog, playlist); return true;
    case kCmdRemove: listCommand(PLCMD_REMOVE); return true;
    case kCmdInvertSelection: listCommand(PLCMD_INVERT_SELECTION); return true;
    case kCmdClear: {
      const std::u16string text = PlaylistText(366, u"Playlist will be permanently cleared.  Continue?");
      const std::u16string caption = PlaylistText(2, u"Orvanto");
      if (ctl::MessageBox(dialog, text.c_str(), caption.c_str(), ctl::MB_YESNO | ctl::MB_SETFOREGROUND) == ctl::IDYES)
        playlist.Clear();
      return true;
    }
    case kCmdDeleteFiles: listCommand(PLCMD_DELETE_FILES); return true;
    case 40035:
    case 40078:
    case 40100: listCommand(PLCMD_MOVE_UP); return true;
    case 40036:
    case 40080:
    case 40101: listCommand(PLCMD_MOVE_DOWN); return true;
    default: return false;
  }
}

// Sets up the header and list in a fixed order: each window gets its state, then its procedure,
// then WM_USER to build itself. The layout comes last because it reads the height the header takes
// during its WM_USER.
void InitScreen(ui::HWND dialog, PlaylistViewState* state) {
  OpenScreen& screen = g_screen;
  ui::HWND header = dlg::GetDlgItem(dialog, kPlaylistHeaderId);
  ui::HWND list = dlg::GetDlgItem(dialog, kPlaylistListId);
  if (header) {
    // Stored before the procedure is replaced, because PlaylistHeaderWndProc hands everything to
    // DefWindowProc while there is no state.
    ui::SetWindowLongPtr(header, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(new HeaderState{screen.playlist}));
    ui::SetWindowLongPtr(header, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&PlaylistHeaderWndProc));
  }
  if (list) {
    ui::SetWindowLongPtr(list, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(state));
    ui::SetWindowLongPtr(list, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&PlaylistListWndProc));
    // From here the list window has the state, and RunPlaylistDialog will not free it.
    screen.state = state;
    ui::SendMessage(list, ui::WM_USER, 0, 0);
    screen.playlist->AddListener(list);
  }
  SHINITDLGINFO init;
  init.dwMask = SHIDIM_FLAGS;
  init.hDlg = dialog;
  init.dwFlags = 13;
  ShellInitDialog(&init);
  SHMENUBARINFO bar;
  bar.hwndParent = dialog;
  bar.dwFlags = ctl::SHCMBF_HMENU | MBF_EQUAL_BUTTONS;
  bar.nToolBarId = kPlaylistMenuBar;
  // Null when no bar could be made; SetLeftKeyText accepts that and does nothing.
  screen.menuBar = CreateDialogMenuBar(&bar) ? bar.hwndMB : nullptr;
  if (screen.mode == 0) SetLeftKeyText(screen.menuBar, PlaylistText(379, u"Edit List"));
  if (header) ui::SendMessage(header, ui::WM_USER, 0, 0);
  LayoutScreen(dialog);
  ui::SetForegroundWindow(dialog);
  if (list) ui::SetFocus(list);
}

}  // namespace

// Counts the rows of a menu that fit on the screen, two fewer than the height allows and at least
// 1. At 96 dpi a row is (96 * 20 + 48) / 96 = 20 pixels; a screen of 320 with a border of 1 and a
// task bar of 26 leaves 266, so 13 rows, and 11 is returned.
int GetMenuRowsThatFit() {
  const int item = std::max(1, (ScreenDpiY() * 20 + 48) / 96);
  const int taskBar = GetTaskBarHeight();
  const int height = ui::GetSystemMetrics(ui::SM_CYSCREEN) - 2 * ui::GetSystemMetrics(ui::SM_CYBORDER) - 2 * taskBar;
  return std::max(3, height / item) - 2;
}

// Keeps five rows free, as many as FillChooser adds at most besides the playlist files: 11 rows
// leave 6 for files. At least one file stays on the first level however small the screen is.
int FirstLevelPlaylistItems(int rowsThatFit) { return std::max(1, rowsThatFit - 5); }

// Sorts the files by name and spreads them over nested menus. With 11 rows, 20 files give 6 in the
// menu itself, 10 in the first More Playlists submenu and 4 in a submenu of that one.
void AppendPlaylistFilesMenu(ctl::HMENU menu, Playlist* files, bool separatorFirst, bool localOnly) {
  if (!menu || !files) return;
  struct Item {
    std::u16string name;
    int index;
  };
  std::vector<Item> items;
  // Looks at indexes 0 to 1000 at most, which bounds the command identifiers. Entries without a
  // path separator are skipped, but the others keep their index in the files list, which
  // OnHeaderCommand relies on.
  for (int i = 0; i < files->GetCount() && i <= 1000; ++i) {
    const std::u16string path = files->GetEntryPath(i);
    if (path.find_first_of(u"/\\") == std::u16string::npos) continue;
    if (localOnly && !IsLocalPlaylistFile(path)) continue;
    items.push_back({GetPlaylistFileDisplayName(path), i});
  }
  if (items.empty()) return;
  // Names that compare equal, such as the same file name in two folders, stay in the order of the
  // files list.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    return plat::text::CompareNoCase(a.name, b.name) < 0;
  });
  if (separatorFirst) ctl::AppendMenu(menu, ctl::MF_SEPARATOR, 0, nullptr);
  const int rows = GetMenuRowsThatFit();
  int room = FirstLevelPlaylistItems(rows);
  // A submenu holds nothing but files and the row for the next level, so it can take more than the
  // first level; the one row held back is for that link.
  const int further = std::max(1, rows - 1);
  const std::u16string more = PlaylistText(351, u"More Playlists...");
  ctl::HMENU level = menu;
  size_t next = 0;
  while (next < items.size()) {
    const size_t end = std::min(items.size(), next + static_cast<size_t>(room));
    for (; next < end; ++next)
      ctl::AppendMenu(level, ctl::MF_STRING, static_cast<uintptr_t>(kPlaylistFileMenuBase + items[next].index),
                      items[next].name.c_str());
    // Leaving here keeps an exact fit, such as 6 files in 6 rows, from getting an empty submenu.
    if (next >= items.size()) break;
    ctl::HMENU sub = ctl::CreatePopupMenu();
    ctl::AppendMenu(level, ctl::MF_POPUP, reinterpret_cast<uintptr_t>(sub), more.c_str());
    level = sub;
    room = further;
  }
}

// Runs the header: it builds the bar on WM_USER, shows the source when the playlist reports a
// change, fills the menus on request and frees its state on WM_DESTROY.
ui::LRESULT PlaylistHeaderWndProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  HeaderState* h = HeaderOf(window);
  if (!h) return ui::DefWindowProc(window, message, wParam, lParam);
  switch (message) {
    case ui::WM_USER: {
      ui::HWND dialog = ui::GetParent(window);
      h->bar = new CeSelectBar(window, ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP, kSelectBarId);
      gdi::SIZE size{};
      h->bar->GetPreferredSize(&size);
      ui::RECT client{}, box{};
      if (dialog) ui::GetClientRect(dialog, &client);
      ui::GetWindowRect(window, &box);
      ui::POINT top{box.left, box.top};
      // GetWindowRect answers in screen coordinates, while MoveWindow expects the parent's, so the
      // top is converted. The header keeps its top and takes the bar's preferred height, which
      // LayoutScreen reads later.
      if (dialog) ui::ScreenToClient(dialog, &top);
      ui::MoveWindow(window, 0, top.y, client.right, size.cy, true);
      // Item 0 is the playlist chooser and item 1 the sort menu; WM_NOTIFY below tells them apart
      // by the same numbers. The menus themselves stay empty until the bar asks for them.
      h->bar->SetItemMenu(0, PlaylistText(358, u"Select Playlist").c_str(), nullptr, LoadHeaderIcon(kIconNowPlaying));
      h->bar->SetItemLabel(1, PlaylistText(360, u"Reorder").c_str(), nullptr);
      h->bar->SetItemMenu(1, PlaylistText(359, u"Sort By").c_str(), nullptr, nullptr);
      if (IsSmartphone()) {
        h->bar->SetItemKey(0, u'*');
        h->bar->SetItemKey(1, u'#');
      }
      if (h->playlist) h->playlist->AddListener(window);
      // Sent once by hand, as the source was set before this window began to listen and would
      // otherwise not be shown until its next change.
      ui::SendMessage(window, WMU_PL_SOURCE_CHANGED, 0, 0);
      return 0;
    }
    case WMU_PL_SOURCE_CHANGED: ShowSource(window); return 0;
    case WMU_PL_GET_HEADER_BAR:
      if (lParam) *reinterpret_cast<ui::HWND*>(lParam) = h->bar ? h->bar->Window() : nullptr;
      return 0;
    case ui::WM_NOTIFY: {
      auto* note = reinterpret_cast<NMSELECTBAR*>(lParam);
      // Answers 1 only when a menu was filled; other notifications, and those of other controls,
      // get 0.
      if (!note || note->hdr.code != SBN_FILLMENU || note->hdr.idFrom != kSelectBarId || !h->playlist) return 0;
      if (note->item == 0) {
        FillChooser(*h, note->menu);
      } else {
        FillSortMenu(note->menu);
      }
      return 1;
    }
    case ui::WM_COMMAND: {
      const int id = static_cast<int>(wParam & 0xFFFF);
      // The bar's own identifier is no menu command and is left out.
      if (id != kSelectBarId && h->playlist) OnHeaderCommand(window, *h, id);
      return 0;
    }
    case ui::WM_SIZE:
      // The new width is in the low 16 bits of lParam and the height in the next 16; the bar fills
      // the whole header.
      if (h->bar && h->bar->Window())
        ui::MoveWindow(h->bar->Window(), 0, 0, lParam & 0xFFFF, (lParam >> 16) & 0xFFFF, true);
      return 0;
    case ui::WM_DESTROY:
      // The window stops listening and its user data is cleared before the state is freed, so a
      // message arriving later finds no state and goes to DefWindowProc.
      if (h->playlist) h->playlist->RemoveListener(window);
      ui::SetWindowLongPtr(window, ui::GWL_USERDATA, 0);
      delete h->bar;
      delete h;
      return 0;
    default: break;
  }
  // Messages of the playlist that the header has no use for.
  if (message > ui::WM_USER && message < ui::WM_USER + 64) return 0;
  return ui::DefWindowProc(window, message, wParam, lParam);
}

intptr_t PlaylistDialogProc(ui::HWND dialog, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    // Answers 0 because InitScreen has already put the focus on the list; with 1 the dialog
    // manager would move it to its own default control.
    case ui::WM_INITDIALOG: InitScreen(dialog, reinterpret_cast<PlaylistViewState*>(lParam)); return 0;
    case ui::WM_COMMAND: return OnCommand(dialog, static_cast<int>(wParam & 0xFFFF)) ? 1 : 0;
    case ui::WM_SIZE: LayoutScreen(dialog); return 1;
    default: return 0;
  }
}

// Runs one modal screen and gives back the value passed to EndDialog: kPlaylistScreenEdit asks the
// caller to open the edit screen. The playlist stays the caller's and must outlive the call.
intptr_t RunPlaylistDialog(ui::HWND owner, Playlist* playlist, int32_t mode) {
  if (!playlist) return 0;
  RegisterPlaylistScreenResources();
  ctl::InitCommonControls();
  auto* state = new PlaylistViewState;
  state->playlist = playlist;
  state->screen = 1;
  state->contextMenu = mode == 0 ? 1 : 0;
  state->editMode = mode;
  state->viewFlags = PLAYLIST_VIEW_OWN_KEYS;
  SetMainWindowMode(130);
  // Taken before g_screen is overwritten and restored once the dialog has ended, which lets
  // screens nest.
  const OpenScreen outer = g_screen;
  g_screen = OpenScreen{nullptr, playlist, nullptr, mode};
  const intptr_t result = dlg::DialogBoxParam(plat::resources::kProgram, kPlaylistDialogTemplate, owner,
                                              &PlaylistDialogProc, reinterpret_cast<ui::LPARAM>(state));
  // Without the list window nobody took the state.
  if (!g_screen.state) PlaylistViewState::Destroy(state);
  g_screen = outer;
  return result;
}

// Alternates between the normal and the edit screen: each time the normal one ends with
// kPlaylistScreenEdit, the edit screen runs in mode 1 and then the normal one opens again. The
// edit screen's own result is ignored, so closing it leads back to the list.
intptr_t ShowPlaylistScreen(ui::HWND owner, Playlist* playlist, int32_t mode) {
  if (!owner) {
    if (PlayerCore* core = PeekPlayerCore()) owner = core->GetSkinWindow();
  }
  intptr_t result = RunPlaylistDialog(owner, playlist, mode);
  while (result == kPlaylistScreenEdit) {
    RunPlaylistDialog(owner, playlist, 1);
    result = RunPlaylistDialog(owner, playlist, mode);
  }
  return result;
}

// Called each time a screen opens, before the dialog template and texts are needed, so every
// registration in it has to bear being repeated.
void RegisterPlaylistScreenResources() {
  RegisterFoundationResources();
  RegisterCoreResources();
  RegisterAppResources();
  RegisterSkinScriptResources();
  RegisterPlaylistScreenTexts();
}

}  // namespace orv
