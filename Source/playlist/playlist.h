#pragma once
// An ordered list of media entries with a current entry, a shuffle history, a source (where the list
// comes from and is saved to), a title, and listener windows that hear of every change through the
// WMU_PL_* messages. Used on the user-interface thread only; there is no lock.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/types.h"
#include "playlist/messages.h"
#include "playlist/playlist_core.h"
#include "playlist/playlist_entry.h"

namespace orv {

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
  int32_t GetEntryLength(int32_t index) const;               // -2
  int32_t GetEntryInfoPending(int32_t index) const;          // 0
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
  int32_t Insert(std::u16string_view path, int32_t position, const std::u16string* title,
                 int32_t lengthMs);
  void Remove(int32_t index);
  // Stepwise (nonzero) shifts the entries between the two places by one; zero exchanges the two.
  void Move(int32_t from, int32_t to, int32_t stepwise);
  // Index -1 is the current entry. See the source for the rules on titles that look like URLs.
  void UpdateEntryInfo(int32_t index, std::u16string_view path, const std::u16string* title,
                       int32_t lengthMs);
  void SetCurrent(int32_t index);
  // Takes a current index from saved state without notifying: an index outside the list is brought
  // into -1..count-1.
  void RestoreCurrentIndex(int32_t index);
  void Clear();
  void SetTitle(const std::u16string* text);
  void SetTitle(std::u16string_view text) { std::u16string t(text); SetTitle(&t); }
  void SetSource(const std::u16string* text);
  void SetSource(std::u16string_view text) { std::u16string t(text); SetSource(&t); }
  // Nonzero opens a batch (insertion notices are held back); zero closes it and sends them.
  void BeginBatch(int32_t open);
  bool IsBatchOpen() const { return batchOpen_ != 0; }
  void RequestEntryInfo(int32_t index, int32_t flag);
  void MarkEntryInfoPending(int32_t index, bool reset);

  // ---- Listeners -----------------------------------------------------------------------------------
  void AddListener(HWND window);
  void RemoveListener(HWND window);
  const std::vector<HWND>& Listeners() const { return listeners_; }
  // Sends to every live listener in order. Listeners may add or remove listeners (themselves
  // included) while they are told: a window removed meanwhile is not told any more, one added
  // meanwhile is told from the next notice on.
  void Notify(plat::ui::UINT message, WPARAM wParam, LPARAM lParam);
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
  // current entry nor the history position.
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

 private:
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
  HWND listWindow_ = nullptr;
  std::u16string source_;
  std::u16string title_;
};

}  // namespace orv
