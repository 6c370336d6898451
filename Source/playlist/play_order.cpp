// Play order (next, previous, shuffle history), the shuffle random source and sorting.
#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "foundation/settings.h"
#include "metadata/media_collection.h"
#include "metadata/tag_readers.h"
#include "platform/text/case.h"
#include "platform/time/time.h"
#include "playlist/playlist.h"

namespace orv {

// ---- Random source -------------------------------------------------------------------------------------

namespace {
bool g_seeded = false;
std::minstd_rand g_random;
}  // namespace

void SeedShuffleRandom(uint32_t seed) {
  g_random.seed(seed);
  g_seeded = true;
}

int32_t ShuffleRandom() {
  if (!g_seeded) SeedShuffleRandom(plat::time::GetTickCount());
  // A few values are skipped by the time of day so that two quick runs differ.
  g_random.discard((plat::time::GetTickCount() / 100) % 5);
  // minstd_rand gives 1..2^31-2: always a non-negative int.
  return static_cast<int32_t>(g_random());
}

// ---- Shuffle history -----------------------------------------------------------------------------------

void Playlist::TrimShuffleHistory(float ratio, int32_t start, int32_t* position) {
  if (ratio == 1.0f) {
    history_.clear();
    if (start != -1) history_.push_back(start);
  } else {
    const int32_t size = static_cast<int32_t>(history_.size());
    int32_t n = static_cast<int32_t>(static_cast<float>(size) * ratio);
    n = std::max(n, 1);
    n = std::min(n, size - 1);
    n = std::max(n, 0);
    history_.erase(history_.begin(), history_.begin() + n);
    if (history_.empty()) history_.push_back(0);
    if (start != -1) history_.back() = start;
  }
  if (position) *position = static_cast<int32_t>(history_.size());
}

void Playlist::CompactShuffleHistory(int32_t* position) {
  const int32_t count = GetCount();
  std::erase_if(history_, [count](int32_t v) { return v < 0 || v >= count; });
  for (size_t slot = 0; slot < history_.size() && history_.size() > static_cast<size_t>(count); ++slot) {
    const int32_t value = history_[slot];
    auto tail = std::remove(history_.begin() + static_cast<std::ptrdiff_t>(slot) + 1, history_.end(), value);
    history_.erase(tail, history_.end());
  }
  if (position && *position > static_cast<int32_t>(history_.size())) {
    *position = static_cast<int32_t>(history_.size());
  }
}

void Playlist::ResetShuffleHistory(float ratio) { TrimShuffleHistory(ratio, current_, &historyPosition_); }

// ---- Next and previous ---------------------------------------------------------------------------------

int32_t Playlist::NextIndex(int32_t manual, int32_t* currentInOut, int32_t* positionInOut, bool* moved) {
  const int32_t count = GetCount();
  if (count < 1 || !owner_) return 0;
  int32_t& current = *currentInOut;
  int32_t& position = *positionInOut;
  // Only -1 means "none"; anything else below it is read as none too.
  if (current < -1) current = -1;
  const bool repeat = owner_->IsRepeat();
  const bool shuffle = owner_->IsShuffle();
  const bool manualAdvance = GetSettings().manualPlaylistAdvance != 0;

  int32_t result = 1;
  bool automaticStep = false;  // go straight to the automatic-advance step
  if (!repeat) {
    if (!manual && manualAdvance) {
      if (current != -1) return 0;
      automaticStep = true;
    } else if (!shuffle) {
      if (count - 1 <= current && current < count) {
        current = 0;
        *moved = true;
        return manual;
      }
    } else {
      if (position >= count) {
        CompactShuffleHistory(&position);
        if (position >= count) return 0;
      }
    }
  }

  if (automaticStep || !manual) {
    if (manualAdvance) {
      if (current == -1) current = shuffle ? ShuffleRandom() % count : 0;
      *moved = true;
      return 1;
    }
  }

  if (!shuffle) {
    current = current >= count ? 0 : (current + 1) % count;
    *moved = true;
    return result;
  }

  if (position >= count) {
    CompactShuffleHistory(&position);
    if (position >= count) TrimShuffleHistory(0.8f, current, &position);
  }
  if (position < static_cast<int32_t>(history_.size())) {
    current = history_[static_cast<size_t>(position)];
  } else {
    const int32_t free = count - position;
    int32_t k = free >= 2 ? ShuffleRandom() % free : 0;
    std::vector<bool> played(static_cast<size_t>(count), false);
    for (int32_t slot = 0; slot < position && slot < static_cast<int32_t>(history_.size()); ++slot) {
      int32_t v = history_[static_cast<size_t>(slot)];
      if (v >= 0 && v < count) played[static_cast<size_t>(v)] = true;
    }
    int32_t chosen = -1;
    for (int32_t i = 0; i < count; ++i) {
      if (played[static_cast<size_t>(i)]) continue;
      if (k-- == 0) {
        chosen = i;
        break;
      }
    }
    if (chosen < 0) chosen = count == 1 ? 0 : ShuffleRandom() % count;
    history_.resize(static_cast<size_t>(position) + 1);
    history_.back() = chosen;
    current = chosen;
  }
  ++position;
  *moved = true;
  return result;
}

int32_t Playlist::Next(int32_t manual) {
  pendingCurrentPath_.clear();
  if (!owner_) return 0;
  bool moved = false;
  int32_t result = NextIndex(manual, &current_, &historyPosition_, &moved);
  if (moved) SendCurrentChanged();
  return result;
}

int32_t Playlist::PeekNext(int32_t steps, char16_t* buffer, size_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  if (!owner_) return 0;
  int32_t current = current_;
  int32_t position = historyPosition_;
  int32_t result = 0;
  // The step count comes from a plug-in. Without shuffle the order repeats every `count` steps after the
  // first, so a long peek is folded onto one turn; a shuffle peek further than one pass draws nothing
  // a listener could rely on and is refused rather than drawing millions of entries.
  const int32_t count = GetCount();
  if (count < 1) return 0;
  if (steps > count) {
    if (owner_->IsShuffle()) return 0;
    steps = 1 + (steps - 1) % count;
  }
  for (int32_t step = 0; step < steps; ++step) {
    bool moved = false;
    result = NextIndex(0, &current, &position, &moved);
  }
  if (steps >= 1 && buffer) {
    const PlaylistEntry* e = GetEntry(current);
    if (e && e->path.size() < size) {
      std::copy(e->path.begin(), e->path.end(), buffer);
      buffer[e->path.size()] = 0;
    }
  }
  return result;
}

int32_t Playlist::Previous() {
  pendingCurrentPath_.clear();
  const int32_t count = GetCount();
  if (count == 0 || !owner_) return 0;
  if (!owner_->IsShuffle()) {
    if (current_ == -1) return 0;
    if (current_ == 0) {
      if (!owner_->IsRepeat()) return 0;
      current_ = count - 1;
    } else {
      current_ = std::min(current_ - 1, count - 1);
    }
  } else {
    if (historyPosition_ < 2 || historyPosition_ > static_cast<int32_t>(history_.size())) return 0;
    int32_t value = history_[static_cast<size_t>(historyPosition_) - 2];
    if (value < 0 || value >= count) return 0;
    --historyPosition_;
    current_ = value;
  }
  SendCurrentChanged();
  return 1;
}

// ---- Sorting -------------------------------------------------------------------------------------------

namespace {

// The separator ranks below the end of the text, which ranks below every other character.
int PathRank(char16_t c) {
  if (c == u'/') return -1;
  if (c >= u'A' && c <= u'Z') return c - u'A' + u'a';
  return c;
}

}  // namespace

int PathOrder(std::u16string_view a, std::u16string_view b) {
  // Text ends at its first NUL as stored C strings do: a NUL ranks as the end (0), and the walk stops
  // where both have ended.
  const size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t ca = i < a.size() ? a[i] : u'\0', cb = i < b.size() ? b[i] : u'\0';
    if (ca == cb) {
      if (ca == u'\0') return 0;
      continue;
    }
    const int ra = PathRank(ca), rb = PathRank(cb);
    if (ra != rb) return ra < rb ? -1 : 1;
  }
  return 0;
}

namespace {
std::u16string_view FileNameKey(std::u16string_view path) {
  size_t slash = path.rfind(u'/');
  return slash == std::u16string_view::npos ? path : path.substr(slash);
}
}  // namespace

int FileNameOrder(std::u16string_view a, std::u16string_view b) {
  // Each path is ranked by its own key (the name from the last separator on, or the whole path), so
  // that the order stays transitive when some paths have separators and others do not.
  return plat::text::CompareNoCase(FileNameKey(a), FileNameKey(b));
}

std::u16string Playlist::SortKey(int32_t mode, int32_t index) const {
  return mode == SORT_DISPLAY_NAME ? GetEntryDisplayName(index) : GetEntryPath(index);
}

void Playlist::QuickSort(int32_t mode, int32_t first, int32_t last) {
  auto compare = [mode](std::u16string_view a, std::u16string_view b) {
    switch (mode) {
      case SORT_DISPLAY_NAME: return plat::text::CompareNoCase(a, b);
      case SORT_FILE_NAME: return FileNameOrder(a, b);
      default: return PathOrder(a, b);
    }
  };
  // The ranges are worked in the order recursion would take them (left part first), from an
  // explicit stack so that a long, unlucky list cannot exhaust the thread's stack.
  std::vector<std::pair<int32_t, int32_t>> ranges{{first, last}};
  while (!ranges.empty()) {
    auto [lo, hi] = ranges.back();
    ranges.pop_back();
    if (hi <= lo) continue;
    const std::u16string pivot = SortKey(mode, lo + (hi - lo) / 2);
    int32_t i = lo;
    int32_t j = hi;
    for (;;) {
      while (i < hi && compare(pivot, SortKey(mode, i)) > 0) ++i;
      while (j > lo && compare(pivot, SortKey(mode, j)) < 0) --j;
      if (i > j) break;
      Move(i, j, 0);
      ++i;
      --j;
      if (i > j) break;
    }
    if (i < hi) ranges.emplace_back(i, hi);
    if (lo < j) ranges.emplace_back(lo, j);
  }
}

void Playlist::Sort(int32_t mode, int32_t first, int32_t last) {
  const int32_t count = GetCount();
  switch (mode) {
    case SORT_DISPLAY_NAME:
    case SORT_FILE_NAME:
    case SORT_PATH: {
      if (mode == SORT_DISPLAY_NAME && owner_) {
        // Titles are the keys: read every pending one first. A title that cannot be read now will
        // not be read by asking again within the same sort.
        owner_->SetWaitCursor(true);
        for (int32_t i = 0; i < GetCount(); ++i) {
          if (GetEntryInfoPending(i) != 0) RequestEntryInfo(i, 0);
        }
        owner_->SetWaitCursor(false);
      }
      const bool whole = last == -1;
      if (whole) {
        Notify(WMU_PL_BATCH, 0, 0);
        last = GetCount() - 1;
      }
      first = std::max(first, 0);
      last = std::min(last, GetCount() - 1);
      if (last > first) QuickSort(mode, first, last);
      if (whole) Notify(WMU_PL_BATCH, 1, 0);
      break;
    }
    case SORT_REVERSE:
      for (int32_t i = 0; i < count / 2; ++i) Move(i, count - 1 - i, 0);
      break;
    case SORT_RANDOM:
      for (int32_t n = 0; n < count; ++n) {
        int32_t a = ShuffleRandom() % count;
        int32_t b = ShuffleRandom() % count;
        Move(b, a, 0);
      }
      break;
    case SORT_ALBUM:
    case SORT_ARTIST:
    case SORT_SONG_TITLE: SortByLibraryTags(mode); break;
    default: break;
  }
}

void Playlist::SortByLibraryTags(int32_t mode) {
  if (!owner_) return;
  // Keys, each ascending: derived album artist, album, disc, track (album); artist, album, disc,
  // track (artist); song title, derived album artist, album, disc (song title).
  static constexpr TagId kKeys[3][4] = {{TAG_DERIVED_ALBUM_ARTIST, TAG_ALBUM, TAG_DISC_NUMBER, TAG_TRACK_NUMBER},
                                        {TAG_ARTIST, TAG_ALBUM, TAG_DISC_NUMBER, TAG_TRACK_NUMBER},
                                        {TAG_TITLE, TAG_DERIVED_ALBUM_ARTIST, TAG_ALBUM, TAG_DISC_NUMBER}};
  static constexpr int32_t kAscending[4] = {1, 1, 1, 1};
  owner_->SetWaitCursor(true);
  MediaCollection* raw = nullptr;
  ToMediaItems(owner_, &raw);
  ComPtr<MediaCollection> items(raw);
  int32_t count = -1;
  // A list the library cannot match item for item is left as it is.
  if (items && Succeeded(items->GetCount(&count)) && count == GetCount() &&
      Succeeded(items->Sort(kKeys[mode - SORT_ALBUM], kAscending, 4))) {
    Clear();
    AddMediaItems(items.get());
  }
  items.reset();
  owner_->SetWaitCursor(false);
}

}  // namespace orv
