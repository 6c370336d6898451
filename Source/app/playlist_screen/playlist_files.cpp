// The playlist files of the playlist folder: default names, create, save as, rename, and the Organize
// Playlists list (copy, rename, delete, add). Every change the program makes to a file is announced as
// its own file change and the pending file-change messages are let run, so the playlist files list has
// caught up before the operation goes on.
#include "app/playlist_screen/playlist_files.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <utility>

#include "app/playlist_screen/playlist_files_texts.h"
#include "controls/file_dialogs.h"
#include "controls/name_list_dialog.h"
#include "core/player_core.h"
#include "foundation/file_change_notify.h"
#include "foundation/known_folders.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "platform/base/errors.h"
#include "platform/controls/message_box.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/sync/thread.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/modal_ending.h"
#include "playlist/playlist.h"
#include "playlist/playlist_saving.h"
#include "pluginapi/host_messages.h"

namespace orv {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace shell = plat::shell;
namespace files = plat::files;

// The longest a whole call of DispatchFileChangeNotifications may take, not the limit for each
// message.
constexpr uint32_t kDispatchLimitMs = 500;
constexpr char16_t kDefaultExtension[] = u"m3u8";

// The extension comes without its dot, and callers put the dot in front. An empty setting falls
// back to "m3u8".
std::u16string DefaultExtension() {
  std::u16string ext = GetSettings().playlistDefExt;
  return ext.empty() ? std::u16string(kDefaultExtension) : ext;
}

// "Playlist.ext", then "Playlist #2.ext" and so on in `folder`: the first name no file holds. `suffix`
// is the extension with its dot.
std::u16string UniqueName(const std::u16string& folder, std::u16string_view suffix) {
  const std::u16string base = folder + u"/" + PlaylistFilesText(kStrPlaylist);
  std::u16string path = base + std::u16string(suffix);
  // If "Playlist.m3u8" and "Playlist #2.m3u8" exist, n = 2 is tried and found taken, and n = 3
  // gives "Playlist #3.m3u8". No file is created here, so the name is free only at the moment of
  // the check.
  for (int n = 2; files::PathExists(path); ++n) path = base + u" #" + plat::text::Utf8ToUtf16(std::to_string(n)) + std::u16string(suffix);
  return path;
}

// Returns the extension with its dot: for "/lists/a.m3u8" the dot is at index 8 and the result is
// ".m3u8". A path without an extension gives an empty string.
std::u16string Extension(std::u16string_view path) {
  std::u16string stem;
  const size_t dot = CopyWithoutExtension(stem, path);
  return dot == std::u16string::npos ? std::u16string() : std::u16string(path.substr(dot));
}

// Whether the playlist's saver writes `file`: a source without a playlist extension writes its name with
// ".m3u" appended, so the source's own text may differ from the file's path.
bool SourceWrites(std::u16string_view source, std::u16string_view file) {
  // The source is turned into the path its saver would write before it is compared, so a source
  // "/lists/mix" matches the file "/lists/mix.m3u". An empty source and the local content mark
  // name no file and never match.
  return !source.empty() && !IsLocalContentSource(source) && PlaylistFileWritten(source) == file;
}

// The core reads the new file's tags into the library (the playlist's own row).
void EnsureLibraryRow(const std::u16string& path) {
  PlayerCore* core = PeekPlayerCore();
  if (!core || path.empty()) return;
  // The size is given in bytes and includes the terminator: a path of 10 units is passed as (10 +
  // 1) * 2 = 22.
  core->HandleHostMessage(HOSTMSG_ENSURE_LIBRARY_ROW, const_cast<char16_t*>(path.c_str()),
                          static_cast<uint32_t>((path.size() + 1) * sizeof(char16_t)), nullptr, 0);
}

std::u16string PlaylistFilter() {
  PlayerCore* core = PeekPlayerCore();
  return core ? core->FileFilterText(FILTER_PLAYLIST_FORMATS | FILTER_NO_OSPL) : std::u16string();
}

// The file dialogs edit MAX_PATH units; a longer path is not offered.
bool IntoPathBuffer(std::array<char16_t, MAX_PATH>& buffer, std::u16string_view path) {
  // Filling with zeros also supplies the terminator, which is why the path must be shorter than
  // the buffer and not just equal to it. After a false result the buffer holds an empty string.
  buffer.fill(0);
  if (path.size() >= buffer.size()) return false;
  std::copy(path.begin(), path.end(), buffer.begin());
  return true;
}

bool AskSaveName(ui::HWND owner, std::u16string* path) {
  std::array<char16_t, MAX_PATH> buffer;
  // A suggestion too long for the dialog is replaced by a free default name in the playlist
  // folder. Should that be too long as well, the dialog starts with an empty name.
  if (!IntoPathBuffer(buffer, *path)) {
    std::u16string folder;
    GetPlaylistFolder(&folder);
    IntoPathBuffer(buffer, UniqueName(folder, u"." + DefaultExtension()));
  }
  const std::u16string title = PlaylistFilesText(kStrSavePlaylist), filter = PlaylistFilter();
  // The dialog edits the buffer in place. `path` is assigned only after it was accepted, so a
  // cancel leaves the caller's suggestion as it was.
  if (ShowSaveFileDialog(owner, buffer.data(), title.c_str(), filter.empty() ? nullptr : filter.c_str()) != 1)
    return false;
  *path = buffer.data();
  return true;
}

// The rename dialog over `path`; the new path once the file was moved.
std::optional<std::u16string> AskRename(ui::HWND owner, std::u16string_view path) {
  std::array<char16_t, MAX_PATH> buffer;
  // A path that does not fit is treated like a cancelled dialog. A returned path may equal the old
  // one, so callers compare the two before they announce a change.
  if (!IntoPathBuffer(buffer, path)) return std::nullopt;
  const std::u16string title = PlaylistFilesText(kStrRenamePlaylist);
  if (ShowRenameFileDialog(owner, buffer.data(), title.c_str()) == 0) return std::nullopt;
  return std::u16string(buffer.data());
}

bool AskYesNo(ui::HWND owner, const std::u16string& text) {
  const std::u16string caption = ProductName();
  // Anything but Yes counts as no, including closing the box.
  return ctl::MessageBox(owner, text.c_str(), caption.c_str(), ctl::MB_YESNO | ctl::MB_ICONQUESTION) == ctl::IDYES;
}

// Moves an existing file and follows it with the playlist's source.
bool RenamePlaylistFile(PlaylistFilesContext* context, ui::HWND owner, const std::u16string& path) {
  const std::optional<std::u16string> moved = AskRename(owner, path);
  if (!moved) return false;
  // An unchanged name is neither announced nor given to the playlist, yet the function still
  // reports success.
  if (*moved != path) {
    PostOwnFileChangeNotify(shell::SHCNE_RENAMEITEM, path, *moved);
    // The playlist follows only if it is the one stored in this file. Its next save then goes to
    // the new name and does not bring the old file back.
    if (context->playlist && SourceWrites(context->playlist->GetSource(), path)) context->playlist->SetSource(*moved);
  }
  DispatchFileChangeNotifications(1);
  return true;
}

// Why a file operation failed, in words the user can act on.
std::u16string FailureReason(uint32_t error) {
  switch (error) {
    case plat::ERROR_PATH_NOT_FOUND:
    case plat::ERROR_FILE_NOT_FOUND: return PlaylistFilesText(kStrNoFolder);
    case plat::ERROR_ACCESS_DENIED: return PlaylistFilesText(kStrAccessDenied);
    case plat::ERROR_DISK_FULL: return PlaylistFilesText(kStrDiskFull);
    case plat::ERROR_WRITE_PROTECT: return PlaylistFilesText(kStrReadOnly);
    case plat::ERROR_INVALID_DATA: return PlaylistFilesText(kStrUnwritableName);
    // Errors without words of their own show their number in place of "%u", so error 1234 appears
    // as 1234 in the text.
    default: {
      std::u16string text = PlaylistFilesText(kStrErrorNumber);
      if (const size_t at = text.find(u"%u"); at != std::u16string::npos)
        text.replace(at, 2, plat::text::Utf8ToUtf16(std::to_string(error)));
      return text;
    }
  }
}

void TellSaveFailed(ui::HWND owner, std::u16string_view file, uint32_t error) {
  std::u16string text = PlaylistFilesText(kStrSaveFailed);
  if (const size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, file);
  if (const size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, FailureReason(error));
  const std::u16string caption = ProductName();
  ctl::MessageBox(owner, text.c_str(), caption.c_str(), ctl::MB_OK | ctl::MB_ICONEXCLAMATION);
}

// The failed background saves waiting to be told, and where to post that they wait.
struct BackgroundReports {
  // Guards all the fields below, because failures are queued by the saver and collected by the
  // window's code.
  std::mutex lock;
  std::vector<std::pair<std::u16string, uint32_t>> waiting;
  // Null means that nobody is listening, and failures are then not queued.
  ui::HWND window = nullptr;
  ui::UINT message = 0;
};
// Created on first use and kept for the life of the process, so the notifier can reach it at any
// time.
BackgroundReports& Reports() {
  static BackgroundReports reports;
  return reports;
}

void QueueBackgroundSaveFailure(const std::u16string& file, uint32_t error) {
  BackgroundReports& r = Reports();
  std::lock_guard hold(r.lock);
  // A failure that arrives after StopBackgroundSaveReports has cleared the window is dropped here
  // and not posted to a window that may be gone.
  if (!r.window) return;
  r.waiting.emplace_back(file, error);
  // Posted, not sent: the lock is still held, and a sent message whose handler calls
  // TellBackgroundSaveFailures would wait for that same lock. Each failure posts its own message,
  // but the first one handled takes the whole queue and later ones find it empty.
  ui::PostMessage(r.window, r.message, 0, 0);
}

// The player closes: the dialogs under way end as cancelled and their callers go on, but nothing the user
// did not finish is written any more, nor taken from a list the closing player is about to free.
bool Closing() {
  if (!ui::ModalLoopsEnding()) return false;
  std::fputs("orvanto: closing, no playlist file is written from the dialogs\n", stderr);
  return true;
}

// Saves `playlist` to `path`; a failure is told, naming the file and why. A fresh account may have no
// Documents folder yet: it is made for the save.
bool SaveOrTell(ui::HWND owner, const Playlist& playlist, const std::u16string& path) {
  // The messages and the folder check use the path that is really written, which can differ from
  // `path` by an added extension.
  const std::u16string written = PlaylistFileWritten(path);
  if (Closing()) return false;
  std::u16string folder = written;
  RemoveFileSpec(folder);
  std::u16string documents = GetSpecialFolderPath(plat::folders::CSIDL_PERSONAL);
  // The path from RemoveFileSpec is compared as text, so a trailing separator on the Documents
  // folder would keep the two from matching.
  RemoveBackslash(documents);
  // Creates the Documents folder itself and no other. Any other missing folder is left to Save,
  // which fails and has its reason told below.
  if (!folder.empty() && folder == documents && !IsDirectoryPath(folder) && !files::CreateDirectory(folder)) {
    TellSaveFailed(owner, written, plat::GetLastError());
    return false;
  }
  // Cleared so that a failing Save does not get blamed on an error left over from some earlier
  // call.
  plat::SetLastError(plat::ERROR_SUCCESS);
  const int32_t result = playlist.Save(path);
  if (result == 1) {
    NotePlaylistFileSaved(written);
    return true;
  }
  // A result of 0 is told as lack of memory, and other failures by the last error. The code is
  // read before TellSaveFailed shows its box, which could change it.
  TellSaveFailed(owner, written, result == 0 ? plat::ERROR_NOT_ENOUGH_MEMORY : plat::GetLastError());
  return false;
}

// ---- The name-list dialog's callbacks ------------------------------------------------------------------

PlaylistFilesContext& ContextOf(void* context) { return *static_cast<PlaylistFilesContext*>(context); }

// Gives the list dialog the name of one row. False for an index outside the list or without a
// list. A name longer than the dialog's buffer is cut to leave one unit for the terminator.
bool FillName(void* context, int32_t index, char16_t* buffer) {
  Playlist* list = ContextOf(context).files;
  if (!list || index < 0 || index >= list->GetCount()) return false;
  const std::u16string name = GetPlaylistFileDisplayName(list->GetEntryPath(index));
  const size_t n = std::min(name.size(), kNameListBufferSize - 1);
  std::copy_n(name.begin(), n, buffer);
  buffer[n] = 0;
  return true;
}

bool OnDelete(void* context, ui::HWND dialog, int32_t entry, const char16_t* name) {
  // A null name becomes an empty one, as a string view must not be built from a null pointer.
  return OrganizePlaylistsDelete(&ContextOf(context), dialog, entry, name ? name : u"");
}
bool OnAdd(void* context, ui::HWND dialog, const char16_t* name) {
  return OrganizePlaylistsAdd(&ContextOf(context), dialog, name ? name : u"");
}
// The row's index alone decides which file is copied, and the name passed by the dialog is not
// used. OnRename works the same way.
bool OnCopy(void* context, ui::HWND dialog, int32_t entry, const char16_t*) {
  return OrganizePlaylistsCopy(&ContextOf(context), dialog, entry);
}
// New in the Organize list runs mode 0 and asks for a name: the user picks a file name first and
// then the folders to fill it.
bool OnNew(void* context, ui::HWND dialog) { return CreatePlaylistFile(&ContextOf(context), dialog, 0, true); }
bool OnRename(void* context, ui::HWND dialog, int32_t entry, const char16_t*) {
  return OrganizePlaylistsRename(&ContextOf(context), dialog, entry);
}

}  // namespace

void StartBackgroundSaveReports(ui::HWND window, ui::UINT message) {
  {
    // Window and message are set before the notifier is registered, so the first failure reported
    // already has somewhere to go.
    BackgroundReports& r = Reports();
    std::lock_guard hold(r.lock);
    r.window = window;
    r.message = message;
  }
  SetBackgroundSaveNotifier(&QueueBackgroundSaveFailure);
}

void StopBackgroundSaveReports() {
  // The notifier goes first, so that no new failures are directed here. A call already under way
  // then finds the window null. Failures not yet told are discarded.
  SetBackgroundSaveNotifier(nullptr);
  BackgroundReports& r = Reports();
  std::lock_guard hold(r.lock);
  r.window = nullptr;
  r.waiting.clear();
}

void TellBackgroundSaveFailures(ui::HWND owner) {
  std::vector<std::pair<std::u16string, uint32_t>> waiting;
  {
    BackgroundReports& r = Reports();
    std::lock_guard hold(r.lock);
    // The queue is taken over under the lock and shown after it is released. The message boxes
    // stay open as long as the user likes, and holding the lock that long would block a saver that
    // has another failure to report.
    waiting.swap(r.waiting);
  }
  // A closing player asks nothing more; the log has each failure.
  if (ui::ModalLoopsEnding()) return;
  for (const auto& [file, error] : waiting) TellSaveFailed(owner, file, error);
}

void GetPlaylistFolder(std::u16string* out) {
  if (out) *out = GetPlaylistSaveFolder();
}

std::u16string GetDefaultPlaylistPath() {
  std::u16string folder;
  GetPlaylistFolder(&folder);
  return UniqueName(folder, u"." + DefaultExtension());
}

// For "/lists/Rock.m3u8" this is "Rock". OrganizePlaylistsDelete compares a row with this same
// form of the name, so the list and the check must keep using one function.
std::u16string GetPlaylistFileDisplayName(std::u16string_view path) {
  std::u16string name;
  CopyWithoutExtension(name, GetFileNamePart(path));
  return name;
}

// Handles up to `n` file-change messages and returns as soon as that many were dispatched, or when
// the time limit is reached. Callers pass the number of changes they expect, and a change that
// brings no message costs the full wait, not an endless one.
void DispatchFileChangeNotifications(int32_t n) {
  const uint32_t start = plat::time::GetTickCount();
  // Unsigned differences stay right across the tick counter's wrap.
  while (n > 0 && plat::time::GetTickCount() - start < kDispatchLimitMs) {
    ui::MSG msg;
    // The filter range covers just WM_FILECHANGEINFO, so key presses, taps and timers stay in the
    // queue and cannot start another operation in the middle of this one.
    if (ui::PeekMessage(&msg, nullptr, ui::WM_FILECHANGEINFO, ui::WM_FILECHANGEINFO, ui::PM_REMOVE)) {
      ui::DispatchMessage(&msg);
      --n;
    } else {
      // A short pause between looks keeps the loop from using the processor fully while it waits.
      plat::sync::Sleep(5);
    }
  }
}

// Mode 0 fills the new file from folders the user picks and then loads it into the playlist. Mode
// 1 keeps the playlist's entries and stores them in the new file. Other modes leave an empty file
// and an empty playlist. On success the playlist's source is the new file.
bool CreatePlaylistFile(PlaylistFilesContext* context, ui::HWND owner, int32_t mode, bool askName) {
  if (!context || !context->playlist) return false;
  std::u16string path = GetDefaultPlaylistPath();
  if (askName && !AskSaveName(owner, &path)) return false;

  bool saved = false;
  {
    // The file is first written from this temporary playlist, so the user's own stays untouched if
    // the folder dialog is cancelled or the save fails.
    Playlist temporary(nullptr);
    if (mode == 0) {
      std::vector<FolderChoice> folders;
      if (!RunAddFolderDialog(owner, 0, &folders)) return false;
      for (const FolderChoice& folder : folders)
        temporary.AddFolder(folder.path, folder.includeSubfolders ? 1 : 0, -1, nullptr, 0);
    }
    saved = SaveOrTell(owner, temporary, path);
    if (saved) PostOwnFileChangeNotify(shell::SHCNE_CREATE, PlaylistFileWritten(path));
  }
  DispatchFileChangeNotifications(2);
  if (!saved) return false;

  Playlist& playlist = *context->playlist;
  if (mode == 1) {
    // The file so far holds the empty temporary playlist. This second save puts the real entries
    // in, and the source changes only if it succeeds.
    if (!SaveOrTell(owner, playlist, path)) return false;
  } else {
    // The source is cleared before the entries are, so that a background save cannot write the
    // emptied playlist over its former file.
    playlist.SetSource(nullptr);
    playlist.Clear();
    playlist.LoadPlaylist(PlaylistFileWritten(path));
  }
  playlist.SetSource(path);
  EnsureLibraryRow(path);
  return true;
}

bool CreateNewPlaylist(ui::HWND owner, Playlist* playlist) {
  PlaylistFilesContext context{playlist, GetPlaylistFilesList()};
  // Mode 1 without asking: the present entries go into the first free default name, and the
  // playlist belongs to that file from then on.
  return CreatePlaylistFile(&context, owner, 1, false);
}

bool SavePlaylistAs(ui::HWND owner, Playlist* playlist) {
  if (!playlist) return false;
  const std::u16string source = playlist->GetSource();
  // A playlist that already has a local file is offered that file's name. Others get a free
  // default name.
  std::u16string path = IsLocalPlaylistFile(source) ? source : GetDefaultPlaylistPath();
  if (!AskSaveName(owner, &path)) return false;
  if (!SaveOrTell(owner, *playlist, path)) return false;
  EnsureLibraryRow(path);
  PostOwnFileChangeNotify(shell::SHCNE_CREATE, PlaylistFileWritten(path));
  // Set only after the save has succeeded, so a failure leaves the playlist attached to its former
  // file.
  playlist->SetSource(path);
  return true;
}

bool RenamePlaylistWithDialog(ui::HWND owner, Playlist* playlist) {
  if (!playlist) return false;
  const std::u16string source = playlist->GetSource();
  if (!IsLocalPlaylistFile(source)) return false;
  // The file is what moves, whatever the source spells.
  const std::u16string file = PlaylistFileWritten(source);
  const std::optional<std::u16string> moved = AskRename(owner, file);
  // The dialog has already moved the file. Saving then writes the playlist's present entries under
  // the new name.
  if (!moved || *moved == file || !SaveOrTell(owner, *playlist, *moved)) return false;
  PostOwnFileChangeNotify(shell::SHCNE_RENAMEITEM, file, *moved);
  playlist->SetSource(*moved);
  return true;
}

bool OrganizePlaylistsDelete(PlaylistFilesContext* context, ui::HWND owner, int32_t index, std::u16string_view name) {
  if (!context || !context->files || Closing()) return false;
  if (!AskYesNo(owner, PlaylistFilesText(kStrDeleteQuestion))) return false;
  const std::u16string path = context->files->GetEntryPath(index);
  // The row is looked up after the question was answered, and the list may have changed while the
  // box was open. If the index now leads to a file with another name, nothing is deleted.
  if (path.empty() || GetPlaylistFileDisplayName(path) != name) return true;
  Playlist* playlist = context->playlist;
  const bool wasSource = playlist && SourceWrites(playlist->GetSource(), path);
  // The playlist's background save must not write the file back.
  if (wasSource) playlist->SetSource(nullptr);
  if (!files::DeleteFile(path)) {
    // The file is still there, so the playlist gets its source back and goes on saving to it.
    if (wasSource) playlist->SetSource(path);
    return true;
  }
  PostOwnFileChangeNotify(shell::SHCNE_DELETE, path);
  DispatchFileChangeNotifications(1);
  NotePlaylistFileDeleted(path);
  if (!wasSource) return true;
  // The list may not have heard of the deletion yet: the deleted path and files gone meanwhile are no
  // candidates.
  std::u16string lowest;
  for (int32_t i = 0; i < context->files->GetCount(); ++i) {
    const std::u16string candidate = context->files->GetEntryPath(i);
    if (candidate == path || !files::PathExists(candidate)) continue;
    // The next playlist is the lowest path in plain code unit order, in which capitals come before
    // small letters: "/lists/B.m3u8" is chosen over "/lists/a.m3u8".
    if (lowest.empty() || candidate < lowest) lowest = candidate;
  }
  if (lowest.empty()) {
    // No other playlist file is left. The entries stay in the playlist and only the link to the
    // deleted file is replaced by the local content mark.
    playlist->SetSource(kLocalContentSource);
    return true;
  }
  // The source stays empty while the entries are exchanged and is set once loading is done, so a
  // save in between cannot write a half-filled playlist.
  playlist->SetSource(nullptr);
  playlist->Clear();
  const int32_t first = playlist->LoadPlaylist(lowest);
  // A negative result names no entry, and the current one is then not set.
  if (first >= 0) playlist->SetCurrent(first);
  playlist->SetSource(lowest);
  return true;
}

// The name is joined to the save folder, so separators and ".." are refused to keep the file
// inside it. The test is a plain search, which also turns down a harmless name such as "a..b".
bool IsAcceptablePlaylistName(std::u16string_view name) {
  return !name.empty() && name.find(u'/') == std::u16string_view::npos &&
         name.find(u'\\') == std::u16string_view::npos && name.find(u"..") == std::u16string_view::npos;
}

bool OrganizePlaylistsAdd(PlaylistFilesContext* context, ui::HWND owner, std::u16string_view name) {
  if (!context || !context->playlist || name.empty() || Closing()) return false;
  if (!IsAcceptablePlaylistName(name)) {
    const std::u16string text = PlaylistFilesText(kStrBadPlaylistName), caption = ProductName();
    ctl::MessageBox(owner, text.c_str(), caption.c_str(), ctl::MB_OK | ctl::MB_ICONEXCLAMATION);
    return false;
  }
  std::u16string path = GetPlaylistSaveFolder();
  AddBackslash(path);
  path += name;
  const std::u16string written = PlaylistFileWritten(path);
  // The check is made on the path that will be written, since an extension may be added to the
  // typed name and that is the file the save would replace.
  if (files::PathExists(written)) {
    std::u16string question = PlaylistFilesText(kStrReplaceQuestion);
    if (const size_t at = question.find(u"%s"); at != std::u16string::npos) question.replace(at, 2, name);
    if (!AskYesNo(owner, question)) return false;
  }
  Playlist& playlist = *context->playlist;
  // Kept so that the playlist can be attached to its former file again if the save fails.
  const std::u16string before = playlist.GetSource();
  // No background save may reach the old file meanwhile.
  playlist.SetSource(nullptr);
  if (SaveOrTell(owner, playlist, path)) {
    playlist.SetSource(path);
    PostOwnFileChangeNotify(shell::SHCNE_CREATE, written);
    EnsureLibraryRow(path);
  } else {
    playlist.SetSource(before);
  }
  DispatchFileChangeNotifications(1);
  return true;
}

bool OrganizePlaylistsCopy(PlaylistFilesContext* context, ui::HWND owner, int32_t index) {
  if (!context || !context->files) return false;
  const std::u16string path = context->files->GetEntryPath(index);
  // The copy takes the extension of the original, so its format and its name still agree. A file
  // without an extension is not copied.
  const std::u16string ext = Extension(path);
  if (path.empty() || ext.empty()) return false;
  std::u16string folder;
  GetPlaylistFolder(&folder);
  const std::u16string copy = UniqueName(folder, ext);
  // The last argument makes the copy fail if the target exists, so a file that appeared after
  // UniqueName looked is not overwritten.
  if (!files::CopyFile(path, copy, true)) return false;
  PostOwnFileChangeNotify(shell::SHCNE_CREATE, copy);
  // The copy exists already and the dialog only offers a better name. Cancelling keeps it under
  // the default one.
  if (std::optional<std::u16string> named = AskRename(owner, copy); named && *named != copy)
    PostOwnFileChangeNotify(shell::SHCNE_RENAMEITEM, copy, *named);
  // Two messages are expected, one for the creation and one for the rename. Without a rename the
  // call ends at its time limit.
  DispatchFileChangeNotifications(2);
  return true;
}

bool OrganizePlaylistsRename(PlaylistFilesContext* context, ui::HWND owner, int32_t index) {
  if (!context || !context->files) return false;
  const std::u16string path = context->files->GetEntryPath(index);
  if (path.empty()) return false;
  return RenamePlaylistFile(context, owner, path);
}

void OrganizePlaylists(ui::HWND owner, Playlist* playlist, Playlist* list) {
  if (!playlist || !list) return;
  // The callbacks get this context back as their void pointer. Like the buffers and captions below
  // it is a local, so it is valid only while RunNameListDialog runs, which is as long as it is
  // needed.
  PlaylistFilesContext context{playlist, list};
  std::array<char16_t, kNameListBufferSize> chosen{}, added{};
  int32_t index = -1;
  const std::u16string listCaption = PlaylistFilesText(kStrOrganizePlaylists),
                       addCaption = PlaylistFilesText(kStrAddPlaylist);
  NameListRequest request;
  request.flags = NAMELIST_OFFER_NEW | NAMELIST_OFFER_COPY | NAMELIST_OFFER_RENAME;
  request.owner = owner;
  request.initialText = u"";
  request.listName = chosen.data();
  request.addName = added.data();
  request.result = &index;
  request.context = &context;
  request.fill = &FillName;
  request.onDelete = &OnDelete;
  request.onSave = &OnAdd;
  request.onCopy = &OnCopy;
  request.onNew = &OnNew;
  request.onRename = &OnRename;
  request.listCaption = listCaption.c_str();
  request.addCaption = addCaption.c_str();
  // The callbacks may have deleted or added files while the dialog was open, so the index is
  // checked against the list as it is now before it is used.
  if (RunNameListDialog(request) != 1 || chosen[0] == 0 || index < 0 || index >= list->GetCount()) return;
  const std::u16string path = list->GetEntryPath(index);
  // Detached from its file before it is cleared, as in CreatePlaylistFile. The chosen file is then
  // opened by the core if there is one, and otherwise loaded directly, with the source set last.
  playlist->SetSource(nullptr);
  playlist->Clear();
  if (PlayerCore* core = PeekPlayerCore()) {
    core->OpenReplacingPlaylist(path, false);
  } else {
    playlist->LoadPlaylist(path);
    playlist->SetSource(path);
  }
}

}  // namespace orv
