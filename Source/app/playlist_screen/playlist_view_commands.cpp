// The list window's row menu and list commands, which run the same for the playlist screen and the
// skin's embedded list.
#include <algorithm>
#include <memory>

#include "app/playlist_screen/playlist_files.h"
#include "app/playlist_screen/playlist_screen.h"
#include "app/playlist_screen/playlist_view_internal.h"
#include "controls/list/uber_list.h"
#include "controls/select_bar.h"
#include "controls/uber_popup_menu.h"
#include "core/player_core.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/text/format.h"
#include "platform/text/case.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "playlist/playlist.h"

namespace orv {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace lv = plat::controls;
namespace mb = plat::controls;

namespace {

// Row menu ids.
constexpr int kMenuPlay = 1;
// No row menu id may be 0, because a tracked menu returns 0 when it is dismissed. The values must
// also stay distinct, and clear of the ids from kPlaylistFileMenuBase up, which RunMenuChoice
// reads as playlist file indexes.
constexpr int kMenuRemove = 2;
constexpr int kMenuTrim = 3;
constexpr int kMenuLocalContent = 5;
constexpr int kMenuCreatePlaylist = 6;
constexpr int kMenuEditEntry = 7;
constexpr int kMenuDeleteFiles = 8;
constexpr int kMenuMoveUp = 9;
constexpr int kMenuMoveDown = 10;
constexpr int kMenuFavorites = 11;
constexpr int kMenuNewPlaylist = 999;

void Append(lv::HMENU menu, int id, uint32_t stringId, std::u16string_view fallback) {
  lv::AppendMenu(menu, lv::MF_STRING, static_cast<uintptr_t>(id), PlaylistText(stringId, fallback).c_str());
}

void Separator(lv::HMENU menu) { lv::AppendMenu(menu, lv::MF_SEPARATOR, 0, nullptr); }

// TPM_RETURNCMD makes the call hand back the chosen id, or 0 when nothing was picked, instead of
// posting WM_COMMAND. Callers can therefore check that the view still exists before they act on
// the choice.
uintptr_t TrackMenu(const PlaylistViewState& s, lv::HMENU menu, uint32_t flags, ui::POINT at, ui::HWND owner) {
  UberPopupMenuParams params;
  FillPlaylistMenuParams(s, &params);
  return TrackUberPopupMenu(menu, flags | lv::TPM_RETURNCMD, at.x, at.y, owner, &params);
}

// Appends every selected row of `s` to `target`.
void AppendSelected(const PlaylistViewState& s, Playlist& target) {
  for (int row : SelectedRows(s)) {
    const PlaylistEntry* entry = s.playlist->GetEntry(row);
    if (!entry) continue;
    // An entry without a title passes null rather than a pointer to an empty string, so "no title"
    // stays distinct from a given one.
    target.Insert(entry->path, -1, entry->title.empty() ? nullptr : &entry->title, entry->lengthMs);
  }
}

// Whether `path` names an existing file that is not a folder.
bool IsPlainFile(const std::u16string& path) {
  const uint32_t attributes = plat::files::GetFileAttributes(path);
  return attributes != plat::files::INVALID_FILE_ATTRIBUTES &&
         !(attributes & plat::files::FILE_ATTRIBUTE_DIRECTORY);
}

// The row that holds `path` now: `near` when it still does, else the closest one that does; -1 when none.
int RowHolding(const Playlist& playlist, const std::u16string& path, int near) {
  // The exact row is tried first, so when one path is listed several times the confirmed
  // occurrence wins if it has not moved.
  if (playlist.GetEntryPath(near) == path) return near;
  int best = -1;
  for (int i = 0; i < playlist.GetCount(); ++i) {
    if (playlist.GetEntryPath(i) != path) continue;
    // The strict comparison keeps the earlier row on a tie. With near = 5, matches at 2 and 7 give
    // 7 (distance 3 against 2), while matches at 3 and 7 give 3.
    if (best < 0 || std::abs(i - near) < std::abs(best - near)) best = i;
  }
  return best;
}

// Works in two passes: it first asks about each selected plain file and collects the confirmed
// rows with their paths, then deletes. Entries that name no existing file, or name a folder, are
// passed over without a question and stay in the list.
void DeleteFiles(ui::HWND window, PlaylistViewState& s) {
  struct Confirmed {
    int row;
    std::u16string path;
  };
  std::vector<Confirmed> confirmed;
  std::vector<int> rows = SelectedRows(s);
  const std::u16string question = PlaylistText(329, u"Are you sure you want to delete '%s'?");
  const std::u16string caption = PlaylistText(330, u"Confirm File Delete");
  // Going from the last row up means the second pass also removes the higher rows first. With rows
  // 2 and 5 confirmed, removing 5 leaves 2 where it was.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    const std::u16string path = s.playlist->GetEntryPath(*it);
    if (!IsPlainFile(path)) continue;
    const std::u16string text = plat::text::Format(question, path);
    const int answer =
        mb::MessageBox(window, text.c_str(), caption.c_str(), mb::MB_YESNO | mb::MB_ICONQUESTION);
    if (answer == mb::IDCANCEL) break;
    if (answer == mb::IDYES) confirmed.push_back({*it, path});
  }
  // Rows may have moved while the boxes were open: delete the confirmed path, and remove the row that
  // holds it now.
  s.playlist->Notify(WMU_JOB_HOLD, JOBF_UPDATER, 1);
  PlayerCore* core = PeekPlayerCore();
  for (const Confirmed& c : confirmed) {
    bool deleted = plat::files::DeleteFile(c.path);
    // A file that is being played may be held open, so a failed delete stops playback and tries
    // once more. Playback of another file is left alone. The comparison ignores case, as Windows
    // file names do.
    if (!deleted && core && core->IsPlaying() && plat::text::EqualsNoCase(core->GetCurrentFile(), c.path)) {
      core->Stop(1);
      deleted = plat::files::DeleteFile(c.path);
    }
    // The row goes only when its file is really gone, so a failed delete leaves the entry in the
    // list.
    if (!deleted) continue;
    const int row = RowHolding(*s.playlist, c.path, c.row);
    if (row >= 0) s.playlist->Remove(row);
  }
  // Releases the hold set before the loop. The loop must not return early, or the hold would stay
  // on.
  s.playlist->Notify(WMU_JOB_HOLD, JOBF_UPDATER, 0);
}

void EditEntry(ui::HWND window, PlaylistViewState& s, int row) {
  if (row < 0) return;
  const std::optional<std::u16string> path = ShowEditEntryDialog(window, s.playlist->GetEntryPath(row));
  // The dialog runs its own message loop, so the view may be gone when it returns. ViewOf is
  // compared with the address of `s` before anything in `s` is read; a cancelled dialog gives no
  // path and changes nothing.
  if (path && ViewOf(window) == &s) s.playlist->UpdateEntryInfo(row, *path, nullptr, -2);
}

// Runs one command between the setup and cleanup of PlaylistViewRunCommand. `count` and `first`
// are taken before the command changes anything, and `first` is -1 without a selection. Nothing
// may read `s` after the switch, since a dialog opened by a command can end the view.
void RunCommandBody(ui::HWND window, PlaylistViewState& s, int32_t command, int32_t option) {
  Playlist& playlist = *s.playlist;
  const int count = RowCount(s);
  const int first = SelectedRow(s, -1);
  switch (command) {
    case PLCMD_MOVE_UP:
      // `first > 0` rules out both no selection (-1) and the top row (0). With row 3 selected, the
      // entry moves to 2 and row 2 is then selected, so repeating the command keeps carrying the
      // same entry.
      if (count > 1 && first > 0) {
        playlist.Move(first, first - 1, 1);
        SetRowSelected(s, first - 1, true);
      }
      break;
    case PLCMD_MOVE_DOWN: {
      const std::vector<int> rows = SelectedRows(s);
      const int last = rows.empty() ? -1 : rows.back();
      // Here the last selected row moves, not the first. In a list of 5, row 3 goes to 4, while
      // row 4 is already at the end and stays.
      if (count > 1 && last >= 0 && last < count - 1) {
        playlist.Move(last, last + 1, 1);
        SetRowSelected(s, last + 1, true);
      }
      break;
    }
    case PLCMD_REMOVE: {
      const std::vector<int> rows = SelectedRows(s);
      // Walks from the bottom so that a removal never shifts a row still to be visited, which
      // keeps the row numbers in `rows` valid. The binary search relies on those being in
      // ascending order.
      for (int row = count - 1; row >= 0; --row) {
        const bool selected = std::binary_search(rows.begin(), rows.end(), row);
        // Option 0 removes the selected rows, any other value the unselected ones. With rows 1 and
        // 3 of 5 selected, option 0 removes 3 then 1, and option 1 removes 4, 2 and 0.
        if (selected == (option == 0)) playlist.Remove(row);
      }
      break;
    }
    case PLCMD_SELECT_FIRST:
      if (first >= 0) {
        // The row is already selected, so its state is cleared first; setting the flag alone would
        // leave the state as it was.
        UberListSetItemState(s.list, first, 0, lv::LVIS_SELECTED);
        UberListSetItemState(s.list, first, lv::LVIS_SELECTED, lv::LVIS_SELECTED);
      }
      break;
    case PLCMD_PLAY: {
      PlayerCore* core = PeekPlayerCore();
      // With a selection, the current entry is changed and old playback stopped before Play
      // starts. Without one, Play goes ahead with the current entry untouched. The new current
      // entry is set even when there is no player core.
      if (first >= 0) {
        playlist.SetCurrent(first);
        if (core) core->Stop(1);
      }
      if (core) core->Play(0);
      break;
    }
    case PLCMD_EDIT_ENTRY: EditEntry(window, s, first); break;
    case PLCMD_DELETE_FILES: DeleteFiles(window, s); break;
    case PLCMD_INVERT_SELECTION:
      for (int row = 0; row < count; ++row) {
        const bool on = UberListGetItemState(s.list, row, lv::LVIS_SELECTED) != 0;
        UberListSetItemState(s.list, row, on ? 0 : lv::LVIS_SELECTED, lv::LVIS_SELECTED);
      }
      break;
    default: break;
  }
}

// A temporary playlist that takes the selected rows; its saver writes the file when it goes.
void AddSelectedToFile(const PlaylistViewState& s, int fileIndex) {
  Playlist* files = GetPlaylistFilesList();
  // The index comes from a menu id, so it is checked against the list as it is now, which may
  // differ from when the menu was built.
  if (!files || fileIndex < 0 || fileIndex >= files->GetCount()) return;
  const std::u16string path = files->GetEntryPath(fileIndex);
  if (path.empty()) return;
  auto temporary = std::make_unique<Playlist>();
  temporary->SetSource(u"");
  temporary->Clear();
  // The file's own entries are loaded before the selected rows are appended, so the save writes
  // both, with the old entries first. Saving without this load would drop them.
  const int32_t current = temporary->LoadPlaylist(path);
  temporary->SetCurrent(current);
  temporary->SetSource(path);
  AppendSelected(s, *temporary);
  temporary->Save(path);
}

void AddSelectedToNewFile(ui::HWND window, const PlaylistViewState& s) {
  auto temporary = std::make_unique<Playlist>();
  PlaylistFilesContext context{temporary.get(), GetPlaylistFilesList()};
  // The context carries the temporary playlist, so the new file is set up on that one and the
  // playlist in the view keeps its own source and entries.
  if (!CreatePlaylistFile(&context, window, 2, true)) return;
  AppendSelected(s, *temporary);
  const std::u16string source = temporary->GetSource();
  if (!source.empty()) temporary->Save(source);
}

void RunMenuChoice(ui::HWND window, PlaylistViewState& s, int row, int id) {
  // The commands below act on the selection and take no row number, so the row under the menu has
  // to be selected before any of them runs.
  if (row >= 0) SetRowSelected(s, row, true);
  switch (id) {
    case kMenuPlay: PlaylistViewRunCommand(window, PLCMD_PLAY, 0); break;
    case kMenuRemove: PlaylistViewRunCommand(window, PLCMD_REMOVE, 0); break;
    case kMenuTrim: PlaylistViewRunCommand(window, PLCMD_REMOVE, 1); break;
    case kMenuLocalContent: s.playlist->SetSource(std::u16string_view(kLocalContentSource)); break;
    case kMenuCreatePlaylist: {
      PlaylistFilesContext context{s.playlist, GetPlaylistFilesList()};
      CreatePlaylistFile(&context, window, 0, false);
      break;
    }
    case kMenuEditEntry: PlaylistViewRunCommand(window, PLCMD_EDIT_ENTRY, 0); break;
    case kMenuDeleteFiles: PlaylistViewRunCommand(window, PLCMD_DELETE_FILES, 0); break;
    case kMenuMoveUp: PlaylistViewRunCommand(window, PLCMD_MOVE_UP, 0); break;
    case kMenuMoveDown: PlaylistViewRunCommand(window, PLCMD_MOVE_DOWN, 0); break;
    case kMenuFavorites:
      if (PlayerCore* core = PeekPlayerCore(); core && row >= 0) {
        const std::u16string path = s.playlist->GetEntryPath(row);
        core->AddToFavorites(&path);
      }
      break;
    case kMenuNewPlaylist: AddSelectedToNewFile(window, s); break;
    default:
      // File items carry their index as an offset: an id of kPlaylistFileMenuBase + 2 means the
      // playlist file at index 2. Other unknown ids do nothing.
      if (id >= kPlaylistFileMenuBase) AddSelectedToFile(s, id - kPlaylistFileMenuBase);
      break;
  }
}

}  // namespace

void FillPlaylistMenuParams(const PlaylistViewState& s, UberPopupMenuParams* params) {
  *params = UberPopupMenuParams{};
  params->size = sizeof(UberPopupMenuParams);
  params->flags = 30;
  params->backColour = s.normalBack;
  params->textColour = s.normalText;
  params->highlightBackColour = gdi::GetSysColor(gdi::COLOR_HIGHLIGHT);
  params->highlightTextColour = gdi::GetSysColor(gdi::COLOR_HIGHLIGHTTEXT);
  params->greyColour = gdi::GetSysColor(gdi::COLOR_GRAYTEXT);
  // Margins and width follow the system metrics, so they scale with the display. A small icon of
  // 16 gives side margins of 8; a 1920 wide screen with icons of 32 limits the menu to 1888.
  params->marginLeft = params->marginRight = ui::GetSystemMetrics(ui::SM_CXSMICON) / 2;
  params->marginTop = params->marginBottom = 4 * ui::GetSystemMetrics(ui::SM_CYBORDER);
  params->maxWidth = ui::GetSystemMetrics(ui::SM_CXSCREEN) - ui::GetSystemMetrics(ui::SM_CXICON);
}

CeSelectBar* SelectBarOf(ui::HWND bar) {
  // Valid only for a select bar's window, since the user data is cast without a check. A null
  // handle, or a window with no user data stored, gives null.
  return bar ? reinterpret_cast<CeSelectBar*>(ui::GetWindowLongPtr(bar, ui::GWL_USERDATA)) : nullptr;
}

// Wraps each command in a batch: batchFinished is 0 and the list does not redraw while rows
// change, so a command that touches many rows repaints once at the end.
void PlaylistViewRunCommand(ui::HWND window, int32_t command, int32_t option) {
  PlaylistViewState* state = ViewOf(window);
  if (!state || !state->playlist || !state->list) return;
  PlaylistViewState& s = *state;
  s.batchFinished = 0;
  ui::SendMessage(s.list, ui::WM_SETREDRAW, 0, 0);
  RunCommandBody(window, s, command, option);
  // The command may have closed the window (a dialog that ended the screen).
  if (ViewOf(window) != state) return;
  s.batchFinished = 1;
  ui::SendMessage(s.list, ui::WM_SETREDRAW, 1, 0);
  ReportScroll(s);
  // Turning WM_SETREDRAW back on does not repaint what changed meanwhile, so the whole list is
  // invalidated.
  ui::InvalidateRect(s.list, nullptr, true);
}

void PlaylistViewShowContextMenu(ui::HWND window, int32_t row, ui::POINT point) {
  PlaylistViewState* state = ViewOf(window);
  if (!state || !state->contextMenu || !state->playlist) return;
  PlaylistViewState& s = *state;
  // Drops requests already queued, which would otherwise open another menu once this one closes.
  // WM_CANCELMODE then makes the list give up any mouse capture or tracking before the menu takes
  // over input.
  ui::RemovePostedMessages(window, WMU_PL_CONTEXT_MENU, WMU_PL_CONTEXT_MENU);
  if (s.list) ui::SendMessage(s.list, ui::WM_CANCELMODE, 0, 0);
  // A row past the end counts as no row, which leaves out all the row items below.
  if (row >= RowCount(s)) row = -1;

  lv::HMENU menu = lv::CreatePopupMenu();
  if (row >= 0) {
    Append(menu, kMenuPlay, 246, u"Play");
    Separator(menu);
    Append(menu, kMenuRemove, 331, u"Remove from List");
    Append(menu, kMenuTrim, 332, u"Trim to Selection");
    Separator(menu);
    Append(menu, kMenuEditEntry, 333, u"Playlist Entry");
    lv::HMENU add = lv::CreatePopupMenu();
    Append(add, kMenuNewPlaylist, 334, u"New Playlist");
    Append(add, kMenuFavorites, 335, u"Favorites");
    AppendPlaylistFilesMenu(add, GetPlaylistFilesList(), true, true);
    // As a popup item the submenu belongs to `menu`, so the one DestroyMenu call below frees both.
    lv::AppendMenu(menu, lv::MF_POPUP, reinterpret_cast<uintptr_t>(add), PlaylistText(336, u"Add To Playlist").c_str());
    Append(menu, kMenuDeleteFiles, 337, u"Delete file(s)");
  }
  if (IsLocalContentSource(s.playlist->GetSource())) Append(menu, kMenuCreatePlaylist, 345, u"Create New Playlist");

  PlayerCore* core = PeekPlayerCore();
  // The row is the context, so that plug-ins offer items for that entry (-1: no row).
  const int32_t offered = core ? core->ExtendMenu(menu, 1, false, row) : -1;
  int id = 0;
  // The menu opens only when the core returned -1, or when there is no core. It can be empty here,
  // with no row and a source that is not local content, and is then not shown.
  if (offered == -1 && lv::GetMenuItemCount(menu) > 0) {
    id = static_cast<int>(TrackMenu(s, menu, 0, point, window));
  }
  // The same core call, now with true, gets the chosen id first. Its result replaces the id, so a
  // result of 0 means RunMenuChoice is not run.
  if (id != 0 && core) id = core->ExtendMenu(menu, 1, true, id);
  lv::DestroyMenu(menu);
  if (id != 0 && ViewOf(window) == state) RunMenuChoice(window, s, row, id);
}

void ShowRemoveMenu(ui::HWND window, PlaylistViewState& s, int row) {
  if (!s.list) return;
  ui::RECT box{};
  // LVM_GETITEMRECT reads the wanted part from the rectangle's left field. The zeroed box asks for
  // LVIR_BOUNDS, the whole row.
  ui::SendMessage(s.list, lv::LVM_GETITEMRECT, static_cast<ui::WPARAM>(row), reinterpret_cast<ui::LPARAM>(&box));
  // Together with TPM_VCENTERALIGN this centres the menu on the row: top 40 and bottom 80 give y =
  // 60. The point is in list coordinates and must be converted, since menus are placed in screen
  // coordinates.
  ui::POINT at{ui::GetSystemMetrics(ui::SM_CXICON) + 2 * ui::GetSystemMetrics(ui::SM_CXBORDER),
               (box.top + box.bottom) / 2};
  ui::ClientToScreen(s.list, &at);
  lv::HMENU menu = lv::CreatePopupMenu();
  Append(menu, kMenuRemove, 331, u"Remove from List");
  const auto id = TrackMenu(s, menu, lv::TPM_VCENTERALIGN, at, window);
  lv::DestroyMenu(menu);
  // The row is selected only after the choice, because the remove command works on the selection.
  // Dismissing the menu leaves the selection as it was.
  if (id == static_cast<uintptr_t>(kMenuRemove) && ViewOf(window) == &s) {
    SetRowSelected(s, row, true);
    PlaylistViewRunCommand(window, PLCMD_REMOVE, 0);
  }
}

}  // namespace orv
