#pragma once
// An ordered list of media entries with a current entry, a shuffle history, a source (where the list
// comes from and is saved to), a title, and listener windows that hear of every change through the
// WMU_PL_* messages. Used on the user-interface thread only; there is no lock.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files/files.h"
#include "platform/ui/types.h"
#include "playlist/messages.h"
#include "playlist/playlist_core.h"
#include "playlist/playlist_entry.h"

namespace orv {

class MediaCollection;
class SettingsStore;
using plat::ui::HWND;
using plat::ui::LPARAM;
using plat::ui::WPARAM;

// The source of a list that mirrors the Local Content list.
inline constexpr char16_t kLocalContentSource[] = u"-";

bool IsLocalContentSource(std::u16string_view source);
// A local path ('/' first) whose extension is not ".ospl"; a path without '.' counts.
bool IsLocalPlaylistFile(std::u16string_view path);
// As IsLocalPlaylistFile, and ".ospl" files too while canAutoResumeSmartPlaylists is on.
bool IsResumablePlaylistFile(std::u16string_view path);
// "Local Content" for the Local Content source, else empty.
std::u16string GetSourceDisplayName(std::u16string_view source);

// Sort modes of Playlist::Sort.
inline constexpr int32_t SORT_DISPLAY_NAME = 1;
inline constexpr int32_t SORT_FILE_NAME = 2;
inline constexpr int32_t SORT_PATH = 3;
inline constexpr int32_t SORT_REVERSE = 4;
inline constexpr int32_t SORT_RANDOM = 5;
inline constexpr int32_t SORT_ALBUM = 6;
inline constexpr int32_t SORT_ARTIST = 7;
inline constexpr int32_t SORT_SONG_TITLE = 8;

// Path order: letters A-Z fold to lower case, the separator sorts before every other character and
// before the end of a path (a folder's contents come before "folder.mp3"). <0, 0, >0; a strict weak
// order.
int PathOrder(std::u16string_view a, std::u16string_view b);
// File names (from the last separator on) compared without case; a path without separator takes
// part whole. A strict weak order.
int FileNameOrder(std::u16string_view a, std::u16string_view b);

// Kinds of playlist text, as the loader and the line reader number them.
inline constexpr int32_t PLKIND_UNKNOWN = 0;  // decided from the content
inline constexpr int32_t PLKIND_PLS = 1;
inline constexpr int32_t PLKIND_M3U = 2;
inline constexpr int32_t PLKIND_PLT = 3;
inline constexpr int32_t PLKIND_ASX = 4;
inline constexpr int32_t PLKIND_XML = 5;

// Lines of this many units or more are skipped by the line reader.
inline constexpr size_t kPlaylistLineLimit = 1040;

// The binary playlist: a 25-unit UTF-16 header, a u32 record count, and 524-byte records of a
// zero-terminated UTF-16 path each.
inline constexpr char16_t kPltHeader[] = u"Zephlin Playlist File 1.1";
inline constexpr size_t kPltHeaderBytes = 50;
inline constexpr size_t kPltRecordsOffset = 54;
inline constexpr size_t kPltRecordBytes = 524;

// One queued folder scan of the folder-scan queue.
struct FolderScanItem {
  HWND owner = nullptr;        // the job window that queued it; an inactive record with none ends a slice
  int32_t active = 0;          // 1: scan this folder
  int32_t sorted = 0;          // 1: insert at the PathOrder place instead of appending
  int32_t honourExcluded = 0;  // 1: skip folders the settings exclude
  uint32_t minimumSize = 0;    // smaller files are skipped; 0 no limit
  std::u16string root;
  std::u16string folder;
  std::u16string patterns;  // "*.MP3;*.OGG"
};

// The upper-case "*.EXT" items of a file-dialog filter's pattern fields, joined with ';'. Fields alternate
// description and pattern, separated by '|' ("Audio|*.mp3;*.ogg|All|*.*") or NUL (as the core builds it).
std::u16string BuildPatternList(std::u16string_view filter);
// Whether `name`'s extension (from its last '.', upper-cased) stands in the pattern list right after a
// '*' and before ';' or the end.
bool PatternListAccepts(std::u16string_view patterns, std::u16string_view name);

// Every media file in the folder and its subfolders that Playlist::AddFolder (depth 1) would add, with
// what the folder listing says of it, in listing order: `onFile` hears the path and the listing's data.
// The patterns are the core's media patterns (the registered core's when `core` is null).
void WalkMediaFiles(PlaylistCore* core, std::u16string_view folder,
                    const std::function<void(const std::u16string&, const plat::files::FindData&)>& onFile);
// Every file in the folder and its subfolders, walked as WalkMediaFiles walks; the caller picks.
void WalkFolderFiles(std::u16string_view folder,
                     const std::function<void(const std::u16string&, const plat::files::FindData&)>& onFile);

// The two global folder lists kept by the Updater jobs: playlist files and Local Content.
void CreateFolderLists();
void DestroyFolderLists();
Playlist* GetPlaylistFilesList();
Playlist* GetLocalContentList();
// Where the player saves playlists: `playlistLocation` without a trailing separator, or the Documents
// folder when that is empty or names no folder. The playlist-files list always searches it.
std::u16string GetPlaylistSaveFolder();
// A playlist file the player has just written joins the playlist-files list at once (in path order),
// unless the list holds it already.
void NotePlaylistFileSaved(std::u16string_view path);
// A playlist file the player has just deleted leaves the playlist-files list at once.
void NotePlaylistFileDeleted(std::u16string_view path);
// Only while disableLocalContent is on: refills the playlist-files list from `items` (the core's
// answer to HOSTMSG_QUERY_PLAYLISTS); the entries count as read.
void RefreshPlaylistFilesList(MediaCollection* items);

// The random source of shuffle play and the random sort: a non-negative value. Seeded from the tick
// on first use unless SeedShuffleRandom came first (tests use it for a repeatable order).
int32_t ShuffleRandom();
void SeedShuffleRandom(uint32_t seed);

class Playlist {
 public:
  // `owner` is set only for the core playlist: play order, the pending current path and the library
  // sorts need it. Not owned.
  explicit Playlist(PlaylistCore* owner = nullptr);
  ~Playlist();
  Playlist(const Playlist&) = delete;
  Playlist& operator=(const Playlist&) = delete;

  PlaylistCore* Owner() const { return owner_; }

  // ---- Accessors (an index outside 0..count-1 gives the stated default) ---------------------------
  int32_t GetCount() const { return static_cast<int32_t>(entries_.size()); }
  int32_t GetCurrentIndex() const { return current_; }
  std::u16string GetSource() const { return source_; }
  std::u16string GetTitle() const { return title_; }
  std::u16string GetEntryPath(int32_t index) const;  // empty
  // The title, else the file name of the path (cut to 260 units first).
  std::u16string GetEntryDisplayName(int32_t index) const;  // empty
  int32_t GetEntryLength(int32_t index) const;              // -2
  int32_t GetEntryInfoPending(int32_t index) const;         // 0
  // The entry itself for readers that fill it (loaders); null out of range. Changing path, title or
  // length this way sends nothing.
  PlaylistEntry* GetEntry(int32_t index);
  const PlaylistEntry* GetEntry(int32_t index) const;
  // The current path (empty without a current entry); returns the current index.
  int32_t GetCurrentPath(std::u16string* out) const;
  // Into a buffer of n units, cut to n-1 and terminated; nothing with a null buffer or n 0.
  int32_t CopyCurrentPath(char16_t* buffer, size_t n) const;
  int32_t CountPendingEntries() const;
  const std::u16string& GetPendingCurrentPath() const { return pendingCurrentPath_; }
  void SetPendingCurrentPath(std::u16string_view path) { pendingCurrentPath_.assign(path); }

  // ---- Editing -------------------------------------------------------------------------------------
  // Returns the new index, or -1 for an empty path. A negative position or one past the end appends.
  // Without a title the length is ignored (the entry's information is to be read).
  int32_t Insert(std::u16string_view path, int32_t position, const std::u16string* title, int32_t lengthMs);
  void Remove(int32_t index);
  // Stepwise (nonzero) shifts the entries between the two places by one; zero exchanges the two.
  void Move(int32_t from, int32_t to, int32_t stepwise);
  // Index -1 is the current entry. See the source for the rules on titles that look like URLs.
  void UpdateEntryInfo(int32_t index, std::u16string_view path, const std::u16string* title, int32_t lengthMs);
  void SetCurrent(int32_t index);
  // Takes a current index from saved state without notifying: an index outside the list is brought
  // into -1..count-1.
  void RestoreCurrentIndex(int32_t index);
  void Clear();
  void SetTitle(const std::u16string* text);
  void SetTitle(std::u16string_view text) {
    std::u16string t(text);
    SetTitle(&t);
  }
  void SetSource(const std::u16string* text);
  void SetSource(std::u16string_view text) {
    std::u16string t(text);
    SetSource(&t);
  }
  // Nonzero opens a batch (insertion notices are held back); zero closes it and sends them.
  void BeginBatch(int32_t open);
  void RequestEntryInfo(int32_t index, int32_t flag);
  // The Updater's read of one pending entry: the entry is done without a read when the library's row
  // is current, else read now. Nonzero when the jobs' read quota is used up.
  int32_t RefreshEntryInfo(int32_t index);
  void MarkEntryInfoPending(int32_t index, bool reset);

  // ---- Listeners -----------------------------------------------------------------------------------
  void AddListener(HWND window);
  void RemoveListener(HWND window);
  const std::vector<HWND>& Listeners() const { return listeners_; }
  // Sends to every live listener in order. Listeners may add or remove listeners (themselves
  // included) while they are told: a window removed meanwhile is not told any more, one added
  // meanwhile is told from the next notice on.
  void Notify(plat::ui::UINT message, WPARAM wParam, LPARAM lParam);
  // Told of each notice before the listeners are (the core saves its list a while after a change);
  // an empty function tells no one.
  void SetChangeObserver(std::function<void(plat::ui::UINT message)> observer) { changeObserver_ = std::move(observer); }
  void FillListWindow(HWND window);
  // The embedded list window: made in `place` of the skin window, hidden, shown again, destroyed.
  void ShowWindow(const plat::ui::RECT& place, int32_t flag);
  enum class ListWindowCommand { Hide, Show, Destroy };
  void ShowWindow(ListWindowCommand command);
  HWND GetListWindow() const { return listWindow_; }
  void Navigate(int32_t command);
  void ScrollListeners(int32_t position, int32_t range);
  int32_t GetTopIndex();
  int32_t GetCountPerPage();

  // ---- Play order ----------------------------------------------------------------------------------
  // Nonzero when playback is to go on; `moved` tells whether `current` changed. May draw new shuffle
  // entries into the shared history.
  int32_t NextIndex(int32_t manual, int32_t* current, int32_t* position, bool* moved);
  int32_t Next(int32_t manual);
  // The path `steps` entries ahead into buffer (when it fits in size units); changes neither the
  // current entry nor the history position. A shuffle peek further than the list's length answers 0.
  int32_t PeekNext(int32_t steps, char16_t* buffer, size_t size);
  int32_t Previous();
  void ResetShuffleHistory(float ratio);
  void TrimShuffleHistory(float ratio, int32_t start, int32_t* position);
  void CompactShuffleHistory(int32_t* position);
  const std::vector<int32_t>& ShuffleHistory() const { return history_; }
  int32_t HistoryPosition() const { return historyPosition_; }

  // ---- Sorting -------------------------------------------------------------------------------------
  // Modes 1-8 (SORT_*); first..last inclusive, last -1 the whole list; other modes do nothing.
  void Sort(int32_t mode, int32_t first, int32_t last);

  // ---- Playlist files --------------------------------------------------------------------------------
  // Appends the entries of a playlist file, a folder or a stream URL. `name` (empty: the path) is the
  // text whose extension chooses the format, the URL when a fetched copy is loaded. Returns the index
  // of the first entry added, or -1.
  int32_t LoadPlaylist(std::u16string_view path, std::u16string_view name = {});
  // One line of playlist text of `kind`: 1 a path line (*line then holds the whole path or URL), -1 an
  // information line (*line the title, *lengthMs the length or -2), 0 a line to ignore. Relative paths
  // are completed with the folder of `playlistPath`; '\' separators become '/'.
  static int32_t ParsePlaylistLine(std::u16string_view playlistPath, std::u16string* line, int32_t kind,
                                   int32_t* lengthMs);
  // Loads the playlist file or, through `fetcher`, the remote playlist `text` names and puts its entries
  // in place of entry `index` (-1: appended). 1 when entries were added, else 0.
  int32_t ExpandEntry(std::u16string_view text, int32_t index, PlaylistCore* fetcher);
  // The two halves of a remote expansion, for a fetch that runs elsewhere: a new temporary file for the
  // document (its path in *path; not open when every name is taken), and the load of the fetched copy
  // `file` of `text` in place of entry `index` (-1: appended). 1 when entries were added, else 0.
  static plat::files::File CreateExpansionFile(std::u16string* path);
  int32_t ExpandFromFile(std::u16string_view file, std::u16string_view text, int32_t index);

  // Writes the list in the format the path's extension names (unknown ones: M3U under path + ".m3u").
  // 1 written; 0 not written by rule (a smart playlist, a path under 5 units); -1 the writing failed,
  // in which case a file already at the path is left as it was. A private file is readable by its
  // user alone.
  int32_t Save(std::u16string_view path, plat::files::FileAccess access = plat::files::FileAccess::Usual) const;
  // current.dat in the data folder (unless the source is Local Content) and the registry values.
  // False when current.dat could not be written. An empty folder and a null store take the process's
  // data folder and settings store.
  bool SaveCurrentState(std::u16string_view dataFolder = {}, SettingsStore* store = nullptr) const;
  // Restores the core playlist at start-up.
  void LoadCurrentState(std::u16string_view dataFolder = {}, SettingsStore* store = nullptr);
  // Gives the owner core the saved shuffle and repeat flags.
  void RestorePlayModes(SettingsStore* store = nullptr);

  // ---- Folders and media items -------------------------------------------------------------------------
  // A playlist file is loaded, anything else appended as one entry. First added index or -1.
  int32_t AddFile(std::u16string_view path);
  // depth 0: the folder's own files; 1: also its subfolders. position -1 appends. Null or empty
  // patterns take the core's media types. With a scan item, subfolders are queued instead of walked.
  int32_t AddFolder(std::u16string_view folder, int32_t depth, int32_t position, const std::u16string* patterns,
                    uint32_t minimumSize, const FolderScanItem* scanItem = nullptr);
  int32_t AddFolderJob(HWND owner, std::u16string_view folder, bool withSubfolders, bool sorted,
                       const std::u16string* patterns, bool honourExcluded, uint32_t minimumSize);
  // One slice (about 12 ms) of the folder-scan queue; the result of the last folder added, or -1.
  int32_t ProcessFolderScanQueue();
  uint32_t GetScanProgress() const;
  void GetScanningFolder(std::u16string* out) const;
  const std::vector<FolderScanItem>& FolderScanQueue() const { return scanQueue_; }
  void ReloadLocalContent();
  // Appends the items of `items` (fetched from index 0 until one fails). E_FAIL for null, else 0.
  int32_t AddMediaItems(MediaCollection* items);
  // A new collection (*out, null first) with one item per entry that an item can be made for, named
  // after the title and with the source as its path; `core` supplies the items of local files. E_FAIL
  // for a null out, else the result of handing the collection out.
  int32_t ToMediaItems(PlaylistCore* core, MediaCollection** out) const;

 private:
  // The entries of an XML document (kind 5, or ASX read as XML): the first index added, -1 when the
  // document added none, kXmlFailed when no reader took it or it did not parse.
  static constexpr int32_t kXmlFailed = -2;
  int32_t LoadXmlDocument(std::u16string_view text, std::u16string_view name, int32_t encoding, int32_t bom);
  void SendCurrentChanged();
  void SwapEntries(int32_t i, int32_t j);
  void QuickSort(int32_t mode, int32_t first, int32_t last);
  std::u16string SortKey(int32_t mode, int32_t index) const;
  void SortByLibraryTags(int32_t mode);
  void StopJobs(uint32_t kind);

  PlaylistCore* owner_ = nullptr;
  int32_t batchOpen_ = 0;
  std::vector<int32_t> queuedInsertions_;
  std::vector<PlaylistEntry> entries_;
  int32_t current_ = -1;
  std::u16string pendingCurrentPath_;
  std::vector<int32_t> history_;
  int32_t historyPosition_ = 0;
  std::vector<HWND> listeners_;
  std::function<void(plat::ui::UINT)> changeObserver_;
  HWND listWindow_ = nullptr;
  std::u16string source_;
  std::u16string title_;
  std::vector<FolderScanItem> scanQueue_;
  int32_t scanSlices_ = 0;
};

}  // namespace orv
