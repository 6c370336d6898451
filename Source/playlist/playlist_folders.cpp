// Filling a playlist from the file system (one path, a folder at once, or a folder-scan queue worked
// off in slices), the two global folder lists, and appending the items of a media collection.
#include <algorithm>

#include "foundation/known_folders.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text/string_list.h"
#include "metadata/media_collection.h"
#include "metadata/media_item.h"
#include "metadata/tag_id.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/case.h"
#include "platform/time/time.h"
#include "platform/ui/ui.h"
#include "playlist/playlist.h"
#include "playlist/playlist_jobs.h"

namespace orv {

namespace {

namespace files = plat::files;
using plat::text::EndsWithNoCase;

// Time budget of one ProcessFolderScanQueue call. It is checked between folders, so a single large
// folder can run past it.
constexpr uint32_t kScanSliceMs = 12;
constexpr uint32_t kSubtypeIndexDefault = 0;

// Both lists are owned here: CreateFolderLists allocates them and DestroyFolderLists deletes them,
// so they are null before the first call and after the last.
Playlist* g_playlistFiles = nullptr;
Playlist* g_localContent = nullptr;

// Kernel and device trees: endless, or not media, and reading some of them has side effects.
bool IsSystemTree(std::u16string_view folder) {
  std::u16string canonical;
  CanonicalizePath(canonical, folder);
  for (std::u16string_view root : {u"/proc", u"/sys", u"/dev"}) {
    // The character after the root must be a separator or the end of the text: "/proc" and
    // "/proc/1" match, "/process" does not.
    if (canonical.starts_with(root) && (canonical.size() == root.size() || canonical[root.size()] == kPathSeparator))
      return true;
  }
  return false;
}

bool IsExcludedFolder(std::u16string_view folder) { return GetSettings().IsExcludedPath(folder); }

// Without a core the pattern list is empty, and PatternListAccepts then turns every name down, so
// a walk finds no media files.
std::u16string MediaPatterns(PlaylistCore* core, int32_t kind) {
  return core ? BuildPatternList(core->GetFileFilter(kind)) : std::u16string();
}

// The folder as the base of "base/name": no trailing separator, the root as empty text.
std::u16string FolderBase(std::u16string_view folder) {
  // "/music//" becomes "/music" and "/" becomes empty, so appending a separator and a name never
  // doubles the separator.
  std::u16string base = NormalizeSeparators(folder);
  while (!base.empty() && base.back() == kPathSeparator) base.pop_back();
  return base;
}

// Walks depth first and calls onFile as the files are enumerated, in no sorted order. Excluded
// folders are not considered here; a caller that honours them must check for itself.
void WalkFolder(const std::u16string& base,
                const std::function<void(const std::u16string&, const files::FindData&)>& onFile) {
  if (IsSystemTree(base.empty() ? u"/" : base)) return;
  files::FindData data;
  files::FindHandle find = files::FindFirstFile(base + u"/*.*", &data);
  for (bool more = find.IsValid(); more; more = files::FindNextFile(find, &data)) {
    std::u16string path = base + kPathSeparator + data.name;
    // Folders are held to the limit as well as files, which bounds the recursion because each
    // level lengthens the path.
    if (path.size() >= MAX_PATH) continue;
    if (data.attributes & files::FILE_ATTRIBUTE_DIRECTORY) {
      // A link to a folder is never walked: it may lead back up the tree.
      if (!(data.attributes & files::FILE_ATTRIBUTE_REPARSE_POINT) && !IsSystemTree(path)) WalkFolder(path, onFile);
      continue;
    }
    onFile(path, data);
  }
}

// Must run before a folder list is deleted, because the update jobs are windows listening to that
// list. Each round asks the listeners for one more updater and takes it down, until none answers.
void StopUpdaters(Playlist& list) {
  list.Notify(WMU_PL_FLUSH, 0, 0);
  for (;;) {
    HWND found = nullptr;
    // The answer is written through the pointer to the local variable, so the listener has to
    // reply before Notify returns.
    list.Notify(WMU_PL_FIND_JOB, JOBF_UPDATER, reinterpret_cast<LPARAM>(&found));
    const auto& listeners = list.Listeners();
    // A window that is not among the listeners also ends the loop; otherwise the same answer could
    // come back for ever.
    if (!found || std::find(listeners.begin(), listeners.end(), found) == listeners.end()) break;
    // The window leaves the listeners before it is destroyed, so no later notification goes to a
    // dead handle.
    list.RemoveListener(found);
    plat::ui::DestroyWindow(found);
  }
}

}  // namespace

// Turns a file-dialog filter into the upper-case list PatternListAccepts expects: "Audio|*.mp3;
// *.ogg|" becomes "*.MP3;*.OGG". Items that do not begin with '*' are dropped, duplicates are
// kept, and an empty filter gives an empty list.
std::u16string BuildPatternList(std::u16string_view filter) {
  std::u16string out;
  // Fields alternate description, pattern: only the patterns count, so a description such as
  // "MP3 files (*.MP3;*.MP2)" adds nothing of its own.
  size_t field = 0;
  for (size_t at = 0; at <= filter.size(); ++field) {
    // Fields may be separated by '|' or by a NUL character. The explicit length of 2 keeps the NUL
    // in the search set, where a plain literal would end before it.
    size_t stop = filter.find_first_of(std::u16string_view(u"|\0", 2), at);
    if (stop == std::u16string_view::npos) stop = filter.size();
    const std::u16string_view patterns = filter.substr(at, stop - at);
    at = stop + 1;
    if (field % 2 == 0) continue;
    for (size_t from = 0; from <= patterns.size();) {
      size_t end = patterns.find(u';', from);
      if (end == std::u16string_view::npos) end = patterns.size();
      std::u16string_view item = patterns.substr(from, end - from);
      from = end + 1;
      while (!item.empty() && plat::text::IsSpace(item.front())) item.remove_prefix(1);
      while (!item.empty() && plat::text::IsSpace(item.back())) item.remove_suffix(1);
      if (item.empty() || item[0] != u'*') continue;
      if (!out.empty()) out.push_back(u';');
      out += plat::text::ToUpper(item);
    }
  }
  return out;
}

// Compares the text from the last dot on, so "live.set.mp3" is tested as ".MP3". The patterns must
// already be in upper case, since only the name is converted here. Wildcards are not expanded:
// "*.*" does not accept "a.mp3".
bool PatternListAccepts(std::u16string_view patterns, std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) return false;
  const std::u16string ext = plat::text::ToUpper(name.substr(dot));
  // The first hit may be part of a longer extension, so the search goes on. With "*.M3U8;*.M3U"
  // and ".M3U", the hit at 1 is followed by '8' and fails; the hit at 8 ends the list and is
  // accepted.
  for (size_t at = patterns.find(ext); at != std::u16string_view::npos; at = patterns.find(ext, at + 1)) {
    const size_t end = at + ext.size();
    if (at > 0 && patterns[at - 1] == u'*' && (end == patterns.size() || patterns[end] == u';')) return true;
  }
  return false;
}

void WalkMediaFiles(PlaylistCore* core, std::u16string_view folder,
                    const std::function<void(const std::u16string&, const files::FindData&)>& onFile) {
  // The pattern list is built once for the whole walk. A null core falls back to the process-wide
  // one.
  const std::u16string patterns = MediaPatterns(core ? core : GetPlaylistCore(), 1);
  WalkFolder(FolderBase(folder), [&](const std::u16string& path, const files::FindData& data) {
    if (data.name.find(u'.') != std::u16string::npos && PatternListAccepts(patterns, data.name)) onFile(path, data);
  });
}

void WalkFolderFiles(std::u16string_view folder,
                     const std::function<void(const std::u16string&, const files::FindData&)>& onFile) {
  WalkFolder(FolderBase(folder), onFile);
}

// ---- One path ------------------------------------------------------------------------------------------

int32_t Playlist::AddFile(std::u16string_view path) {
  // The extension decides whether the path is opened as a playlist, whose entries are then loaded,
  // or inserted as one entry. It has to be the very end of the text, so a URL with a query after
  // ".php" is inserted as it stands.
  if (path.size() > 5) {
    for (std::u16string_view ext : {u".PLS", u".M3U", u".M3U8", u".OSPL", u".ASX", u".LST", u".PHP", u".PL", u".PLT"}) {
      if (EndsWithNoCase(path, ext)) return LoadPlaylist(path);
    }
    if (path.size() > 9 && EndsWithNoCase(path, u".WMWEBASX")) return LoadPlaylist(path);
  }
  return Insert(path, -1, nullptr, kLengthUnknown);
}

// ---- Folders -------------------------------------------------------------------------------------------

int32_t Playlist::AddFolder(std::u16string_view folder, int32_t depth, int32_t position, const std::u16string* patterns,
                            uint32_t minimumSize, const FolderScanItem* scanItem) {
  // Depth 0 reads this folder alone and, given a scanItem, queues its subfolders; depth 1 starts a
  // recursive walk, whose inner calls get 2 and more. A position beyond the end means append, as
  // -1 does. The return value is the index of the first successful insert, or -1 when nothing was
  // added.
  if (position > GetCount()) position = -1;
  const int32_t before = GetCount();
  // Only the outermost call opens and closes the batch and sorts; recursive calls have depth 2 or
  // more and leave that to it.
  if (depth < 2) Notify(WMU_PL_BATCH, 0, 0);

  std::u16string list =
      patterns && !patterns->empty() ? *patterns : MediaPatterns(owner_ ? owner_ : GetPlaylistCore(), 1);
  const std::u16string base = FolderBase(folder);
  int32_t result = -1;
  if (!IsSystemTree(base.empty() ? u"/" : base)) {
    files::FindData data;
    files::FindHandle find = files::FindFirstFile(base + u"/*.*", &data);
    for (bool more = find.IsValid(); more; more = files::FindNextFile(find, &data)) {
      const std::u16string path = base + kPathSeparator + data.name;
      // Paths stay within MAX_PATH, which also bounds how deep a walk can go.
      if (path.size() >= MAX_PATH) continue;
      const bool isFolder = (data.attributes & files::FILE_ATTRIBUTE_DIRECTORY) != 0;
      // A link to a folder is never walked: it may lead back up the tree.
      const bool isLink = (data.attributes & files::FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (isFolder) {
        if (isLink || IsSystemTree(path)) continue;
        if (depth != 0) {
          // The resolved pattern list is handed down so that deeper levels do not ask the core for
          // it again.
          const int32_t r = AddFolder(path, depth + 1, position, &list, minimumSize, nullptr);
          if (result < 0 && r >= 0) result = r;
        } else if (scanItem && !(scanItem->honourExcluded && IsExcludedFolder(path))) {
          // The copy carries over owner, sorting, exclusion and minimum size from the folder being
          // scanned; only the folder and the resolved patterns are replaced.
          FolderScanItem queued = *scanItem;
          queued.active = 1;
          queued.folder = path;
          queued.patterns = list;
          scanQueue_.push_back(std::move(queued));
        }
        continue;
      }
      if (data.name.find(u'.') == std::u16string::npos) continue;
      // A minimum of 0 turns the size test off.
      if (minimumSize != 0 && data.size < minimumSize) continue;
      if (!PatternListAccepts(list, data.name)) continue;
      // With a fixed position every file goes in at the same index and pushes the earlier ones
      // down, so the new block stands in reverse order until the sort below.
      const int32_t r = Insert(path, position, nullptr, kLengthUnknown);
      if (result < 0 && r >= 0) result = r;
    }
  }

  if (depth < 2) {
    const int32_t added = GetCount() - before;
    if (added > 0 && result >= 0) {
      // The sort covers just the new block. Three files added at position 4 occupy 4 to 6; three
      // appended to ten entries occupy 10 to 12. Entries outside the block keep their order.
      const int32_t last = position < 0 ? GetCount() - 1 : position + added - 1;
      Sort(SORT_PATH, result, last);
    }
    // Sent even when nothing was added or the folder was refused, so that every opened batch is
    // closed.
    Notify(WMU_PL_BATCH, 1, 0);
  }
  return result;
}

namespace {
// Gives the index of the first entry that orders after the folder, or -1 to append. The answer is
// meaningful only for a list already kept in PathOrder.
int32_t SortedPosition(const Playlist& list, std::u16string_view folder) {
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    const PlaylistEntry* e = list.GetEntry(i);
    if (PathOrder(e->path, folder) > 0) return i;
  }
  return -1;
}
}  // namespace

int32_t Playlist::AddFolderJob(HWND owner, std::u16string_view folder, bool withSubfolders, bool sorted,
                               const std::u16string* patterns, bool honourExcluded, uint32_t minimumSize) {
  // Without subfolders the work is done at once and nothing is queued; owner and honourExcluded
  // play no part on this way.
  if (!withSubfolders) {
    const int32_t position = sorted ? SortedPosition(*this, folder) : -1;
    return AddFolder(folder, 0, position, patterns, minimumSize, nullptr);
  }
  FolderScanItem item;
  item.owner = owner;
  item.active = 1;
  item.sorted = sorted ? 1 : 0;
  item.honourExcluded = honourExcluded ? 1 : 0;
  item.minimumSize = minimumSize;
  item.root.assign(folder);
  item.folder.assign(folder);
  item.patterns = patterns && !patterns->empty() ? *patterns : MediaPatterns(owner_ ? owner_ : GetPlaylistCore(), 1);
  scanSlices_ = 0;
  scanQueue_.push_back(std::move(item));
  // The first slice runs right here. Folders left over stay queued until ProcessFolderScanQueue is
  // called again.
  return ProcessFolderScanQueue();
}

// Works off one time slice of the queue and has to be called repeatedly until the queue is empty.
// The returned index belongs to the last folder scanned in the slice, so -1 does not by itself
// mean that the scan has finished.
int32_t Playlist::ProcessFolderScanQueue() {
  if (scanQueue_.empty()) {
    scanSlices_ = 0;
    return -1;
  }
  const uint32_t start = plat::time::GetTickCount();
  int32_t result = -1;
  for (bool first = true; !scanQueue_.empty(); first = false) {
    // The first item is taken without looking at the clock, so each call makes progress. The
    // unsigned difference stays right when the tick counter wraps.
    if (!first && plat::time::GetTickCount() - start >= kScanSliceMs) break;
    // The item is moved out before use because AddFolder appends subfolders to the same vector,
    // which may reallocate under a reference. Taking from the back makes the scan depth first.
    FolderScanItem item = std::move(scanQueue_.back());
    scanQueue_.pop_back();
    if (item.active) {
      if (item.honourExcluded && IsExcludedFolder(item.folder)) continue;
      const int32_t position = item.sorted ? SortedPosition(*this, item.folder) : -1;
      result = AddFolder(item.folder, 0, position, &item.patterns, item.minimumSize, &item);
    } else if (!item.owner) {
      // An inactive item without an owner ends the slice and is already off the queue; an inactive
      // one with an owner is just dropped and the loop goes on.
      break;
    }
  }
  if (scanQueue_.empty()) {
    scanQueue_.shrink_to_fit();
    scanSlices_ = 0;
  } else {
    ++scanSlices_;
  }
  return result;
}

// Estimates the share of work still left, so it tends to fall, though newly found subfolders can
// raise it. Three folders queued after nine slices give 300 / 12 = 25. It is held at 1 or more
// while anything is queued, so 0 means that the scan is done.
uint32_t Playlist::GetScanProgress() const {
  if (scanQueue_.empty()) return 0;
  const uint64_t queued = scanQueue_.size();
  const uint64_t share = queued * 100 / (static_cast<uint64_t>(static_cast<uint32_t>(scanSlices_)) + queued);
  return static_cast<uint32_t>(std::max<uint64_t>(share, 1));
}

void Playlist::GetScanningFolder(std::u16string* out) const {
  if (!out) return;
  out->clear();
  // Searches from the back because that is where the next slice takes its folder. The text stays
  // empty when no active folder is queued.
  for (auto it = scanQueue_.rbegin(); it != scanQueue_.rend(); ++it) {
    if (it->active && !it->folder.empty()) {
      *out = it->folder;
      return;
    }
  }
}

// ---- Folder lists --------------------------------------------------------------------------------------

std::u16string GetPlaylistSaveFolder() {
  std::u16string folder = GetSettings().playlistLocation;
  RemoveBackslash(folder);
  // A configured folder counts only while it exists as a directory; otherwise the user's documents
  // folder is used. The result can still be empty, which CreateFolderLists allows for.
  if (!folder.empty() && IsDirectoryPath(folder)) return folder;
  folder = GetSpecialFolderPath(plat::folders::CSIDL_PERSONAL);
  RemoveBackslash(folder);
  return folder;
}

void CreateFolderLists() {
  // Taken before the lists are made: the jobs start only when neither list existed, so calling
  // this again does not start a second set on the same lists.
  const bool fresh = !g_playlistFiles && !g_localContent;
  if (!g_playlistFiles) g_playlistFiles = new Playlist(nullptr);
  if (!g_localContent) g_localContent = new Playlist(nullptr);
  const Settings& settings = GetSettings();
  // With local content disabled the lists exist but no jobs fill them; RefreshPlaylistFilesList
  // supplies the playlist files instead.
  if (!fresh || settings.disableLocalContent) return;
  PlaylistCore* core = GetPlaylistCore();
  const std::u16string playlistTypes = MediaPatterns(core, 4);
  const std::u16string mediaTypes = MediaPatterns(core, 1);
  PlaylistJobRequest request;
  request.flags =
      JOBF_UPDATER | JOBF_SCHEDULED | JOBF_TRACK_INSERTS | JOBF_HONOUR_EXCLUDED | JOBF_WATCH_DRIVES | JOBF_SCAN;
  request.option = 1;
  // The folder the player saves playlists into is searched too, unless a watched folder holds it: the
  // playlists kept there would otherwise never be offered.
  const std::u16string saveFolder = GetPlaylistSaveFolder();
  // An empty save folder counts as watched, so no job is started for it.
  bool saveFolderWatched = saveFolder.empty();
  const int32_t watched = settings.mediaPathWatch ? settings.mediaPathWatch->Count() : 0;
  // The path list counts from 1. Each watched folder gets two jobs, one for playlist files without
  // a size limit and one for media files with the configured minimum.
  for (int32_t i = 1; i <= watched; ++i) {
    request.path = settings.mediaPathWatch->GetAt(i);
    if (IsPathAtOrBelow(saveFolder, request.path)) saveFolderWatched = true;
    request.patterns = playlistTypes;
    request.minimumSize = 0;
    StartPlaylistJob(request, g_playlistFiles);
    request.patterns = mediaTypes;
    request.minimumSize = static_cast<uint32_t>(settings.minimumSizeAudioFile);
    StartPlaylistJob(request, g_localContent);
  }
  if (!saveFolderWatched) {
    request.path = saveFolder;
    request.option = 0;
    // The save folder is searched even when it lies under an excluded path. The shared request is
    // changed here, so this block has to stay after the loop.
    request.flags &= ~JOBF_HONOUR_EXCLUDED;
    request.patterns = playlistTypes;
    request.minimumSize = 0;
    StartPlaylistJob(request, g_playlistFiles);
  }
}

void NotePlaylistFileSaved(std::u16string_view path) {
  Playlist* list = g_playlistFiles;
  if (!list || !IsLocalPlaylistFile(path)) return;
  int32_t at = -1;
  // Finds the place that keeps the list in caseless order: saving "b" into "a", "c" gives index 1,
  // and with no greater entry -1 appends. The loop runs to the end even after a place is found,
  // because an equal path further on means that nothing is to be inserted.
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    const int order = plat::text::CompareNoCase(list->GetEntryPath(i), path);
    if (order == 0) return;
    if (order > 0 && at < 0) at = i;
  }
  // The list's own Updater would take an edit it did not make for a reason to let the list go.
  JobHold hold(&UpdaterHoldCounter());
  list->Insert(path, at, nullptr, kLengthUnknown);
}

void NotePlaylistFileDeleted(std::u16string_view path) {
  Playlist* list = g_playlistFiles;
  if (!list || path.empty()) return;
  JobHold hold(&UpdaterHoldCounter());
  // Goes from the back so that a removal does not shift the entries still to be visited. The
  // comparison is exact, unlike the caseless one used when a file is saved.
  for (int32_t i = list->GetCount() - 1; i >= 0; --i)
    if (list->GetEntryPath(i) == path) list->Remove(i);
}

void DestroyFolderLists() {
  if (!g_playlistFiles) return;
  for (Playlist** list : {&g_playlistFiles, &g_localContent}) {
    if (!*list) continue;
    // The jobs have to be gone before the list they listen to is deleted.
    StopUpdaters(**list);
    delete *list;
    *list = nullptr;
  }
  StopEntryProbe();
}

// The caller does not own the list and should fetch it anew each time: ReloadLocalContent deletes
// both lists and creates others.
Playlist* GetPlaylistFilesList() { return g_playlistFiles; }
Playlist* GetLocalContentList() { return g_localContent; }

// Lets go of the local content source before its list is deleted and takes it up again once the
// new list exists. The source is tested first because SetSource changes it. It must not be called
// on either global list, since both are deleted on the way.
void Playlist::ReloadLocalContent() {
  const bool wasLocalContent = IsLocalContentSource(source_);
  if (wasLocalContent) SetSource(nullptr);
  DestroyFolderLists();
  CreateFolderLists();
  if (wasLocalContent) SetSource(kLocalContentSource);
}

void RefreshPlaylistFilesList(MediaCollection* items) {
  // Applies only while local content is disabled; otherwise the update jobs fill this list and
  // clearing it would undo their work. Null items leave the list empty.
  if (!GetSettings().disableLocalContent || !g_playlistFiles) return;
  g_playlistFiles->Clear();
  g_playlistFiles->AddMediaItems(items);
  for (int32_t i = 0; i < g_playlistFiles->GetCount(); ++i) g_playlistFiles->MarkEntryInfoPending(i, true);
}

// ---- Media items ---------------------------------------------------------------------------------------

int32_t Playlist::AddMediaItems(MediaCollection* items) {
  if (!items) return E_FAIL;
  Notify(WMU_PL_BATCH, 0, 0);
  // The collection is read without asking for its count: the first failed or null item ends the
  // loop.
  for (int32_t i = 0;; ++i) {
    MediaItem* raw = nullptr;
    if (Failed(items->GetItem(i, &raw)) || !raw) break;
    ComPtr<MediaItem> item(raw);
    Bstr source = nullptr;
    if (Failed(item->GetSource(&source))) source = nullptr;
    plat::text::BstrPtr sourceOwner(source);
    const std::u16string path(plat::text::BstrView(source));
    const int32_t index = Insert(path, -1, nullptr, kLengthUnknown);
    if (index < 0) continue;

    TagId lengthTag = TAG_LENGTH;
    TagId titleTag = TAG_DISPLAY_TITLE;
    void* database = nullptr;
    if (Succeeded(item->QueryInterface(kIID_DatabaseMediaItem, &database)) && database) {
      // The query only tells whether this is a library row, so its reference is returned at once;
      // `item` keeps the object alive.
      static_cast<Unknown*>(database)->Release();
      int32_t at = -1;
      // A library row keeps the playlist's own name and length beside its tags.
      if (Failed(item->FindTag(TAG_LENGTH, &at)) || at < 0) {
        if (Succeeded(item->FindTag(TAG_PLAYLIST_LENGTH, &at)) && at >= 0) lengthTag = TAG_PLAYLIST_LENGTH;
      }
      at = -1;
      if (Failed(item->FindTag(TAG_DISPLAY_TITLE, &at)) || at < 0) {
        if (Succeeded(item->FindTag(TAG_PLAYLIST_TITLE, &at)) && at >= 0) titleTag = TAG_PLAYLIST_TITLE;
      }
    }
    int32_t value = 0;
    // Any negative length means endless, and a missing tag leaves the length unknown.
    const int32_t length =
        Succeeded(item->GetInt(lengthTag, &value)) ? (value < 0 ? kLengthEndless : value) : kLengthUnknown;
    Bstr title = nullptr;
    if (Succeeded(item->GetString(titleTag, &title)) && title) {
      plat::text::BstrPtr titleOwner(title);
      const std::u16string text(plat::text::BstrView(title));
      // A title that merely repeats the path says nothing new; then neither title nor length is
      // taken over and the entry stays as it was inserted.
      if (!plat::text::EqualsNoCase(text, path)) {
        UpdateEntryInfo(index, path, &text, kLengthUnknown);
        if (PlaylistEntry* e = GetEntry(index)) e->lengthMs = length;
      }
    }
  }
  Notify(WMU_PL_BATCH, 1, 0);
  return 0;
}

namespace {

// Streams and shares get an item of their own: the library holds rows of local files only.
bool IsRemoteEntry(std::u16string_view path) {
  if (plat::text::StartsWithNoCase(path, u"http://") || path.starts_with(u"\\\\")) return true;
  const size_t run = path.find_first_of(u"\\:/");
  if (run != std::u16string_view::npos && path.substr(run).starts_with(u"://")) return true;
  return IsNetworkPath(path);
}

bool HasTag(MediaItem* item, TagId tag) {
  int32_t at = -1;
  return Succeeded(item->FindTag(tag, &at)) && at >= 0;
}

void SetMediaType(MediaItem* item, uint32_t typeIndex, bool onlyMissing) {
  Guid g{};
  // The two tags are checked separately, so with onlyMissing an item that has a type but no
  // subtype still receives the default subtype.
  if (!onlyMissing || !HasTag(item, TAG_MEDIATYPE)) {
    MediaIndexToGuid(TAG_MEDIATYPE, typeIndex, &g);
    item->SetGuid(TAG_MEDIATYPE, &g);
  }
  if (!onlyMissing || !HasTag(item, TAG_MEDIASUBTYPE)) {
    MediaIndexToGuid(TAG_MEDIASUBTYPE, kSubtypeIndexDefault, &g);
    item->SetGuid(TAG_MEDIASUBTYPE, &g);
  }
}

// The library's own view of a row's item; null for any other item.
ComPtr<DatabaseItemAccess> AsDatabaseItem(MediaItem* item) {
  void* database = nullptr;
  if (Failed(item->QueryInterface(kIID_DatabaseMediaItem, &database)) || !database) return {};
  // The returned pointer takes over the reference that QueryInterface added.
  return ComPtr<DatabaseItemAccess>(static_cast<DatabaseItemAccess*>(database));
}

// What the entry knows goes onto an item that is not the library's own row.
void ApplyEntry(MediaItem* item, const PlaylistEntry& entry, const std::u16string& displayName) {
  // A display name equal to the path means that the entry has no title of its own, so the item's
  // title is left alone.
  if (!plat::text::EqualsNoCase(displayName, entry.path)) {
    Bstr raw = nullptr;
    bool take = false;
    if (Succeeded(item->GetString(TAG_DISPLAY_TITLE, &raw)) && raw) {
      plat::text::BstrPtr owned(raw);
      take = !plat::text::EqualsNoCase(plat::text::BstrView(raw), displayName);
    } else {
      // Without a display title, the entry's name is used only if the item has no plain title
      // either.
      take = !HasTag(item, TAG_TITLE);
    }
    if (take) item->SetString(TAG_DISPLAY_TITLE, displayName.c_str());
  }
  if (entry.lengthMs != kLengthUnknown) item->SetInt(TAG_LENGTH, entry.lengthMs);
  if (!entry.extra.empty()) item->SetString(TAG_ITUNES_TRACK_GUID, entry.extra.c_str());
  // A collection entry overrides whatever type the item has; an ordinary entry only fills in
  // missing type tags. Other flag values leave the type alone.
  if (entry.flag == 1)
    SetMediaType(item, kMediaTypePlaylist, false);
  else if (entry.flag == 0)
    SetMediaType(item, kMediaTypeAudio, true);
}

}  // namespace

// Builds a new collection whose reference passes to the caller. Entries that yield no item are
// left out, so indexes in the collection need not match those of the playlist. Without a core,
// only remote entries can appear.
int32_t Playlist::ToMediaItems(PlaylistCore* core, MediaCollection** out) const {
  if (!out) return E_FAIL;
  ComPtr<MemoryMediaCollection> collection(CreateMediaCollection());
  if (!collection) {
    *out = nullptr;
    return E_OUTOFMEMORY;
  }
  collection->AssignName(title_);
  for (int32_t i = 0; i < GetCount(); ++i) {
    const PlaylistEntry& entry = entries_[static_cast<size_t>(i)];
    ComPtr<MediaItem> item;
    if (IsRemoteEntry(entry.path)) {
      ComPtr<MemoryMediaItem> memory(CreateMemoryMediaItem());
      if (memory) {
        memory->Reset(entry.path.c_str());
        item = ComPtr<MediaItem>(memory.detach());
      }
    } else if (core) {
      item = core->GetLibraryItem(entry.path);
      if (!item) {
        // Reading the file puts its row into the library, which is then asked again.
        core->ReadTrackItem(entry.path);
        item = core->GetLibraryItem(entry.path);
      }
    }

    if (!item) {
      // Only the file's own values: the entry's title, length and extra are not applied.
      ComPtr<MemoryMediaItem> memory(CreateMemoryMediaItem());
      // Reached when the library has no row for a local file or no item could be created for a
      // remote one. An entry whose tags cannot be read is skipped.
      if (!memory || !core || Failed(core->ReadFileTags(memory.get(), entry.path))) continue;
      if (entry.flag == 1) SetMediaType(memory.get(), kMediaTypePlaylist, false);
      collection->AppendItem(memory.get());
      continue;
    }

    // A library row keeps the entry's name and length beside its tags, in its cache only, and
    // refuses changes from then on.
    if (ComPtr<DatabaseItemAccess> row = AsDatabaseItem(item.get())) {
      row->SetStringTag(TAG_PLAYLIST_TITLE, GetEntryDisplayName(i).c_str());
      row->SetIntTag(TAG_PLAYLIST_LENGTH, entry.lengthMs);
      // Must come after the two tags above, since the row takes no changes once this is set.
      row->SetKeyTagMode(true);
    } else {
      ApplyEntry(item.get(), entry, GetEntryDisplayName(i));
    }
    // The collection takes the extended interface, so it is queried for here and this reference is
    // released after the append.
    MediaItemEx* ex = nullptr;
    if (Succeeded(item->QueryInterface(kIID_MediaItemEx, reinterpret_cast<void**>(&ex))) && ex) {
      collection->AppendItem(ex);
      ex->Release();
    }
  }
  collection->AssignPath(source_);
  *out = nullptr;
  // The query adds a reference for the caller, which keeps the collection alive when the local
  // pointer goes out of scope.
  return collection->QueryInterface(kIID_MediaCollection, reinterpret_cast<void**>(out));
}

}  // namespace orv
