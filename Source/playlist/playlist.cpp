// The playlist object: entries, current entry, listeners, batching and the source.
#include "playlist/playlist.h"
#include "playlist/playlist_jobs.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/settings.h"
#include "platform/text/case.h"
#include "platform/ui/paint.h"
#include "platform/ui/ui.h"

namespace orv {

namespace {

// Held, not owned: it stays null until SetPlaylistCore is called, so code here that reaches it
// tests the pointer first. Lists without an owner_ use it too, for reading entry information and
// making list windows.
PlaylistCore* g_core = nullptr;

constexpr size_t kDisplayPathLimit = 260;

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Length of the "scheme://" head of a title that looks like a URL (at most 10 letters before "://"),
// or 0 when it does not.
size_t UrlHeadLength(std::u16string_view text) {
  size_t mark = text.find(u"://");
  if (mark == std::u16string_view::npos || mark > 10) return 0;
  for (size_t i = 0; i < mark; ++i) {
    if (!IsAsciiLetter(text[i])) return 0;
  }
  return mark + 3;
}

}  // namespace

void SetPlaylistCore(PlaylistCore* core) { g_core = core; }
PlaylistCore* GetPlaylistCore() { return g_core; }

int32_t LengthMsFromSeconds(int64_t seconds) {
  if (seconds < 0) return kLengthEndless;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // The test divides the limit rather than multiplying the input, so that no product can overflow:
  // 2147483 seconds still gives 2147483000 ms, and 2147484 is held at 2147483647.
  if (seconds > kMax / 1000) return static_cast<int32_t>(kMax);
  return static_cast<int32_t>(seconds * 1000);
}

// ---- Source tests --------------------------------------------------------------------------------------

bool IsLocalContentSource(std::u16string_view source) { return !source.empty() && source[0] == u'-'; }

namespace {
bool HasSmartPlaylistExtension(std::u16string_view path) {
  // The last dot of the whole path is taken, not of the file name alone. For "/a.ospl/list" the
  // compared tail is ".ospl/list", which does not match.
  size_t dot = path.rfind(u'.');
  return dot != std::u16string_view::npos && plat::text::EqualsNoCase(path.substr(dot), u".ospl");
}
}  // namespace

bool IsLocalPlaylistFile(std::u16string_view path) {
  return !path.empty() && path[0] == u'/' && !HasSmartPlaylistExtension(path);
}

bool IsResumablePlaylistFile(std::u16string_view path) {
  if (path.empty() || path[0] != u'/') return false;
  return !HasSmartPlaylistExtension(path) || GetSettings().canAutoResumeSmartPlaylists != 0;
}

std::u16string GetSourceDisplayName(std::u16string_view source) {
  return source == kLocalContentSource ? u"Local Content" : u"";
}

namespace {
// SetSource compares this answer for the old and the new source to decide when a saver job starts
// and stops. Smart playlists and URLs fail it and so get no saver.
bool IsWritableSource(std::u16string_view source) {
  return !source.empty() && !IsLocalContentSource(source) && IsLocalPlaylistFile(source);
}
}  // namespace

// ---- Construction ----------------------------------------------------------------------------------------

Playlist::Playlist(PlaylistCore* owner) : owner_(owner) { TrimShuffleHistory(1.0f, -1, &historyPosition_); }

Playlist::~Playlist() {
  // Dropping the source first flushes and ends the jobs tied to it while the members are still
  // whole. It also has to come before DestroyFolderLists, because leaving the Local Content source
  // looks up the global Local Content list to detach the Duplicator.
  SetSource(nullptr);
  if (owner_) DestroyFolderLists();
}

// ---- Accessors -----------------------------------------------------------------------------------------

PlaylistEntry* Playlist::GetEntry(int32_t index) {
  // The pointer goes straight into entries_, so an insertion or removal can leave it dangling. Do
  // not keep it across a Notify or a read of track information, since either may edit the list.
  return index >= 0 && index < GetCount() ? &entries_[static_cast<size_t>(index)] : nullptr;
}
const PlaylistEntry* Playlist::GetEntry(int32_t index) const {
  return index >= 0 && index < GetCount() ? &entries_[static_cast<size_t>(index)] : nullptr;
}

std::u16string Playlist::GetEntryPath(int32_t index) const {
  const PlaylistEntry* e = GetEntry(index);
  return e ? e->path : std::u16string();
}

std::u16string Playlist::GetEntryDisplayName(int32_t index) const {
  const PlaylistEntry* e = GetEntry(index);
  if (!e) return {};
  if (!e->title.empty()) return e->title;
  std::u16string_view path(e->path);
  // The cut comes before the search for the separator, so a longer path shows what follows the
  // last separator within its first 260 units, not its real file name.
  path = path.substr(0, std::min(path.size(), kDisplayPathLimit));
  size_t slash = path.rfind(u'/');
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

int32_t Playlist::GetEntryLength(int32_t index) const {
  const PlaylistEntry* e = GetEntry(index);
  return e ? e->lengthMs : kLengthUnknown;
}

int32_t Playlist::GetEntryInfoPending(int32_t index) const {
  const PlaylistEntry* e = GetEntry(index);
  return e ? e->infoPending : 0;
}

int32_t Playlist::GetCurrentPath(std::u16string* out) const {
  if (out) *out = GetEntryPath(current_);
  return current_;
}

int32_t Playlist::CopyCurrentPath(char16_t* buffer, size_t n) const {
  if (!buffer || n == 0) return current_;
  std::u16string path = GetEntryPath(current_);
  // One unit is kept for the terminator: with n 4, "/a/b.mp3" is copied as "/a/", and with n 1
  // only the terminator is written.
  size_t len = std::min(path.size(), n - 1);
  std::copy_n(path.data(), len, buffer);
  buffer[len] = 0;
  return current_;
}

int32_t Playlist::CountPendingEntries() const {
  return static_cast<int32_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const PlaylistEntry& e) { return e.infoPending != 0; }));
}

// ---- Editing -------------------------------------------------------------------------------------------

void Playlist::SendCurrentChanged() {
  // The step through intptr_t keeps the sign, so that -1 (no current entry) reaches listeners as
  // -1 at the full width of WPARAM.
  Notify(WMU_PL_CURRENT_CHANGED, static_cast<WPARAM>(static_cast<intptr_t>(current_)), 0);
}

int32_t Playlist::Insert(std::u16string_view path, int32_t position, const std::u16string* title, int32_t lengthMs) {
  if (path.empty()) return -1;
  const int32_t count = GetCount();
  if (position < 0 || position > count) position = count;

  std::u16string p(path);
  if (!title) {
    entries_.insert(entries_.begin() + position, PlaylistEntry(std::move(p)));
  } else if (lengthMs == kLengthUnknown) {
    entries_.insert(entries_.begin() + position, PlaylistEntry(std::move(p), *title));
  } else {
    entries_.insert(entries_.begin() + position, PlaylistEntry(std::move(p), *title, lengthMs));
  }

  // History slots hold entry indices, so those at or after the new place move up with their
  // entries: inserting at 2 turns {0, 2, 3} into {0, 3, 4}. An append moves nothing.
  if (position < count) {
    for (int32_t& v : history_) {
      if (v >= position) ++v;
    }
  }

  // Listeners hear of the insertion while current_ still has its old value; the corrected index
  // follows in its own notice. With a batch open this notice is only queued.
  Notify(WMU_PL_ENTRY_INSERTED, static_cast<WPARAM>(position), position);

  if (current_ >= position) {
    ++current_;
    SendCurrentChanged();
  }

  // The pending path waits for its entry to turn up while the Local Content mirror is being
  // filled. As long as the core is not playing, entries that do not match leave it waiting; the
  // match is selected unless the current entry already has that path, and the wait ends. If the
  // core is playing or the source is another one, the first insertion drops the pending path.
  if (owner_ && !pendingCurrentPath_.empty()) {
    if (!owner_->IsPlaying() && IsLocalContentSource(source_)) {
      if (!plat::text::EqualsNoCase(path, pendingCurrentPath_)) return position;
      const PlaylistEntry* cur = GetEntry(current_);
      if (!cur || !plat::text::EqualsNoCase(cur->path, pendingCurrentPath_)) owner_->SelectEntry(position);
    }
    pendingCurrentPath_.clear();
  }
  return position;
}

void Playlist::Remove(int32_t index) {
  if (index < 0 || index >= GetCount()) return;
  entries_.erase(entries_.begin() + index);
  // The history is brought in step first, so that listeners never see it name a missing entry.
  for (size_t slot = 0; slot < history_.size();) {
    if (history_[slot] == index) {
      history_.erase(history_.begin() + static_cast<std::ptrdiff_t>(slot));
      // The position counts the slots already played, so losing one of those lowers it. Removing
      // entry 1 from history {4, 1, 3} at position 2 leaves {3, 2} at position 1. The slot index
      // stays put after an erase because the next value has moved into it.
      if (static_cast<int32_t>(slot) < historyPosition_) --historyPosition_;
      continue;
    }
    if (history_[slot] > index) --history_[slot];
    ++slot;
  }
  Notify(WMU_PL_ENTRY_REMOVED, static_cast<WPARAM>(index), 0);

  if (entries_.empty() || current_ >= index) {
    if (entries_.empty()) {
      current_ = -1;
    } else {
      // If an earlier entry went, this keeps the same entry current under its new index. If the
      // current entry itself went, its predecessor becomes current, or for index 0 the entry that
      // moved into its place.
      current_ = std::max(current_ - 1, 0);
    }
    SendCurrentChanged();
  }
}

// Both indices must be in range, which Move checks. The history and the current index follow the
// entries, so the same track stays current after the exchange.
void Playlist::SwapEntries(int32_t i, int32_t j) {
  std::swap(entries_[static_cast<size_t>(i)], entries_[static_cast<size_t>(j)]);
  // Each slot is mapped once, in a single pass. Two passes, i to j and then j to i, would send
  // every i back to where it was.
  for (int32_t& v : history_) {
    if (v == i)
      v = j;
    else if (v == j)
      v = i;
  }
  if (current_ == i || current_ == j) {
    current_ = current_ == i ? j : i;
    SendCurrentChanged();
  }
}

void Playlist::Move(int32_t from, int32_t to, int32_t stepwise) {
  const int32_t count = GetCount();
  // QuickSort relies on equal indices being a silent no-op, as its two scans may meet on one
  // entry.
  if (from == to || from < 0 || to < 0 || from >= count || to >= count) return;
  for (int32_t i = from; i != to;) {
    // From {A, B, C, D}, moving 0 to 2 stepwise swaps (0,1) and then (1,2) and gives {B, C, A, D};
    // without steps the one swap gives {C, B, A, D}. There is one move notice at the end, but each
    // swap that touches the current entry sends its own current notice before it.
    int32_t j = stepwise ? (to > i ? i + 1 : i - 1) : to;
    SwapEntries(i, j);
    i = j;
  }
  Notify(WMU_PL_ENTRY_MOVED, stepwise ? 1 : 0, PackMove(from, to));
}

void Playlist::UpdateEntryInfo(int32_t index, std::u16string_view path, const std::u16string* title, int32_t lengthMs) {
  if (index == -1) index = current_;
  PlaylistEntry* e = GetEntry(index);
  if (!e) return;

  // A differing path has two meanings, told apart by the title. With a title it is the result of a
  // read; without one it is an order to give the entry a new path, which drops the old title and
  // marks the information as still to be read.
  if (e->path != path) {
    if (title) {
      // A late result for an entry that has been replaced meanwhile: only the read is over.
      e->infoPending = 0;
      return;
    }
    e->path.assign(path);
    e->title.clear();
    e->lengthMs = lengthMs;
    e->infoPending = 1;
    Notify(WMU_PL_ENTRIES_CHANGED, static_cast<WPARAM>(index), index);
    return;
  }

  // Nothing new was learned, so the read is closed without a notice, even if the length is still
  // unknown.
  if (title && *title == e->title && (lengthMs == kLengthUnknown || lengthMs == e->lengthMs)) {
    e->infoPending = 0;
    return;
  }

  bool changed = false;
  const std::u16string& candidate = title ? *title : e->title;
  bool replace = true;
  if (!e->title.empty()) {
    // A stream title never overwrites a real title; a newer URL of the same scheme does.
    size_t head = UrlHeadLength(candidate);
    if (head != 0) {
      replace = e->title.size() >= head && plat::text::CompareNoCaseN(e->title, candidate, head) == 0;
    }
  }
  if (replace && candidate != e->title) {
    e->title = candidate;
    changed = true;
  }
  // An endless length does not displace a known one of 0 or more. Any other differing length is
  // taken, and an unknown one makes the entry pending again just below.
  if (lengthMs != e->lengthMs && !(lengthMs == kLengthEndless && e->lengthMs >= 0)) {
    e->lengthMs = lengthMs;
    changed = true;
  }
  int32_t pending = e->lengthMs == kLengthUnknown ? 1 : 0;
  if (pending != e->infoPending) {
    e->infoPending = pending;
    changed = true;
  }
  if (changed) Notify(WMU_PL_ENTRY_CHANGED, static_cast<WPARAM>(index), index);
}

void Playlist::SetCurrent(int32_t index) {
  const int32_t count = GetCount();
  // In a list of 3, -1 stays "none", -5 becomes 0 and 9 becomes 2. The notice goes out even when
  // the index did not change.
  if (count == 0)
    current_ = -1;
  else if (index < -1)
    current_ = 0;
  else if (index > count - 1)
    current_ = count - 1;
  else
    current_ = index;
  SendCurrentChanged();
}

// With an empty list both bounds are -1, so the range stays valid and the result is "none".
void Playlist::RestoreCurrentIndex(int32_t index) { current_ = std::clamp(index, -1, GetCount() - 1); }

void Playlist::Clear() {
  entries_.clear();
  current_ = -1;
  // Ratio 1 with start -1 empties the history and puts the position at 0; old slots would name
  // entries that are gone.
  TrimShuffleHistory(1.0f, -1, &historyPosition_);
  Notify(WMU_PL_CLEARED, 0, 0);
  SendCurrentChanged();
}

void Playlist::SetTitle(const std::u16string* text) {
  title_ = text ? *text : std::u16string();
  Notify(WMU_PL_TITLE_CHANGED, 0, 0);
}

void Playlist::StopJobs(uint32_t kind) {
  for (;;) {
    // A job window answers by writing its handle through the pointer in lParam. The question is
    // repeated until no window answers, so several jobs of one kind all end.
    HWND found = nullptr;
    Notify(WMU_PL_FIND_JOB, kind, reinterpret_cast<LPARAM>(&found));
    if (!found) break;
    auto it = std::find(listeners_.begin(), listeners_.end(), found);
    // A window that answers without listening would be found again and again.
    if (it == listeners_.end()) break;
    // The window leaves the listeners before it is destroyed, so that notices sent during its
    // destruction no longer go to it.
    listeners_.erase(it);
    plat::ui::DestroyWindow(found);
  }
}

void Playlist::SetSource(const std::u16string* text) {
  const std::u16string next = text ? *text : std::u16string();
  // This stands before the early return, so setting an empty source clears the title even when the
  // source was empty already.
  if (next.empty()) {
    title_.clear();
    Notify(WMU_PL_TITLE_CHANGED, 0, 0);
  }
  if (plat::text::EqualsNoCase(next, source_)) return;

  const std::u16string old = source_;
  source_ = next;

  // The flush notice must go out while the saver still listens; after StopJobs it would no longer
  // hear it. By then source_ already holds the new value. A change from one writable source to
  // another leaves the running saver in place.
  if (!IsWritableSource(next) && IsWritableSource(old)) {
    Notify(WMU_PL_FLUSH, 0, 0);
    StopJobs(JOBF_SAVER);
  }
  if (!IsLocalContentSource(next) && IsLocalContentSource(old)) {
    Notify(WMU_PL_FLUSH, 0, 0);
    // The Duplicator of this list that listens to the Local Content list leaves that list first.
    while (Playlist* localContent = GetLocalContentList()) {
      HWND found = nullptr;
      // The Duplicator listens to the other list, so the question is sent there, with this list in
      // wParam to tell whose Duplicator is meant.
      localContent->Notify(WMU_PL_FIND_DUPLICATOR, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&found));
      const auto& heard = localContent->Listeners();
      if (!found || std::find(heard.begin(), heard.end(), found) == heard.end()) break;
      localContent->RemoveListener(found);
      plat::ui::DestroyWindow(found);
    }
    StopJobs(JOBF_DUPLICATOR);
  }
  if (IsLocalContentSource(next) && !IsLocalContentSource(old)) {
    // The list is emptied before the Duplicator starts, so that old entries do not mix with the
    // mirrored ones.
    Clear();
    if (Playlist* localContent = GetLocalContentList()) {
      PlaylistJobRequest mirror;
      mirror.flags = JOBF_DUPLICATOR;
      mirror.source = localContent;
      mirror.target = this;
      StartPlaylistJob(mirror, nullptr);
    }
  } else if (IsWritableSource(next) && !IsWritableSource(old)) {
    PlaylistJobRequest saver;
    saver.flags = JOBF_SAVER;
    saver.path = next;
    StartPlaylistJob(saver, this);
  }

  Notify(WMU_PL_SOURCE_CHANGED, 0, 0);

  // The title is derived after the source notice and written directly, without a title notice.
  // Only the last extension goes: "/music/Road.trip.m3u" gives "Road.trip".
  if (IsLocalContentSource(next)) {
    title_ = GetSourceDisplayName(next);
  } else if (!next.empty()) {
    size_t slash = next.rfind(u'/');
    if (slash == std::u16string::npos) {
      title_ = next;
    } else {
      title_ = next.substr(slash + 1);
      size_t dot = title_.rfind(u'.');
      if (dot != std::u16string::npos) title_.resize(dot);
    }
  }
}

void Playlist::BeginBatch(int32_t open) {
  if (open) {
    // Batches do not nest: opening twice still needs only one close.
    batchOpen_ = open;
    return;
  }
  if (!batchOpen_) return;
  // The flag has to fall before the queue is sent, or Notify would put every position back into
  // the queue.
  batchOpen_ = 0;
  std::vector<int32_t> queued;
  queued.swap(queuedInsertions_);
  // Notify queues a position again when a listener opens a new batch meanwhile.
  for (int32_t v : queued) Notify(WMU_PL_ENTRY_INSERTED, static_cast<WPARAM>(static_cast<intptr_t>(v)), v);
  SendCurrentChanged();
}

void Playlist::RequestEntryInfo(int32_t index, int32_t flag) {
  PlaylistEntry* e = GetEntry(index);
  if (!e) return;
  // A count above 1 left by MarkEntryInfoPending is kept.
  if (e->infoPending == 0) e->infoPending = 1;
  if (PlaylistCore* core = GetPlaylistCore()) {
    std::u16string path = e->path;  // the reader may change the list
    core->ReadTrackInfo(*this, index, path, flag);
  }
}

void Playlist::MarkEntryInfoPending(int32_t index, bool reset) {
  PlaylistEntry* e = GetEntry(index);
  if (!e) return;
  // Only an entry that is already pending counts up (1, 2, 3 and so on); one at 0 stays done. The
  // count stops at the largest int32_t instead of overflowing.
  if (reset)
    e->infoPending = 0;
  else if (e->infoPending != 0 && e->infoPending < std::numeric_limits<int32_t>::max())
    ++e->infoPending;
}

// ---- Listeners -----------------------------------------------------------------------------------------

void Playlist::AddListener(HWND window) { listeners_.push_back(window); }

void Playlist::RemoveListener(HWND window) {
  // Only the first match is removed, so a window added twice stays registered once.
  auto it = std::find(listeners_.begin(), listeners_.end(), window);
  if (it != listeners_.end()) listeners_.erase(it);
}

void Playlist::Notify(plat::ui::UINT message, WPARAM wParam, LPARAM lParam) {
  // Only insertions are held back, and the change observer does not hear of them either until the
  // batch closes. Other notices pass through an open batch at once.
  if (message == WMU_PL_ENTRY_INSERTED && batchOpen_) {
    queuedInsertions_.push_back(static_cast<int32_t>(static_cast<intptr_t>(wParam)));
    return;
  }
  if (changeObserver_) changeObserver_(message);
  // A listener may change the listener vector while it is told: walk a copy, and tell each window
  // only while it is still registered.
  const std::vector<HWND> snapshot = listeners_;
  for (HWND window : snapshot) {
    if (!window) continue;
    if (std::find(listeners_.begin(), listeners_.end(), window) == listeners_.end()) continue;
    if (!plat::ui::IsWindow(window)) continue;
    plat::ui::SendMessage(window, message, wParam, lParam);
  }
}

void Playlist::FillListWindow(HWND window) {
  if (!window || !plat::ui::IsWindow(window)) return;
  plat::ui::SendMessage(window, WMU_PL_BATCH, 0, 0);
  for (int32_t i = 0; i < GetCount(); ++i) {
    // This goes to the one window directly, past Notify, so that other listeners do not see the
    // entries again and an open batch does not hold them back. Here wParam is -1 and the index
    // travels in lParam.
    plat::ui::SendMessage(window, WMU_PL_ENTRY_INSERTED, static_cast<WPARAM>(static_cast<intptr_t>(-1)), i);
  }
  plat::ui::SendMessage(window, WMU_PL_BATCH, 1, 0);
}

void Playlist::ShowWindow(const plat::ui::RECT& place, int32_t flag) {
  PlaylistCore* core = GetPlaylistCore();
  if (!core) return;
  HWND window = core->CreatePlaylistListWindow(place, *this, flag);
  if (!window) return;
  listWindow_ = window;
  AddListener(window);
}

void Playlist::ShowWindow(ListWindowCommand command) {
  switch (command) {
    case ListWindowCommand::Hide:
      if (listWindow_ && plat::ui::IsWindowVisible(listWindow_)) {
        plat::ui::ShowWindow(listWindow_, plat::ui::SW_HIDE);
        // The skin under the list shows through at once, not at its next tick.
        if (PlaylistCore* core = GetPlaylistCore()) {
          if (HWND skin = core->GetSkinWindow()) plat::ui::UpdateWindow(skin);
        }
      }
      break;
    case ListWindowCommand::Show:
      if (listWindow_) {
        plat::ui::ShowWindow(listWindow_, plat::ui::SW_SHOW);
      }
      break;
    case ListWindowCommand::Destroy:
      if (listWindow_) {
        HWND window = listWindow_;
        // The member is cleared and the listener removed before the window is destroyed, so that
        // code running during the destruction finds no list window.
        listWindow_ = nullptr;
        RemoveListener(window);
        plat::ui::DestroyWindow(window);
      }
      break;
  }
}

void Playlist::Navigate(int32_t command) {
  if (command != 0) Notify(WMU_PL_NAVIGATE, 0, command);
}

void Playlist::ScrollListeners(int32_t position, int32_t range) {
  Notify(WMU_PL_SCROLL_TO, static_cast<WPARAM>(static_cast<intptr_t>(position)), range);
}

int32_t Playlist::GetTopIndex() {
  int32_t answer = -1;
  // The listener fills the answer through the pointer before Notify returns, which is why a local
  // variable will do. It stays -1 when there is no list window or nobody answers.
  if (listWindow_) Notify(WMU_PL_GET_TOP_INDEX, 0, reinterpret_cast<LPARAM>(&answer));
  return answer;
}

int32_t Playlist::GetCountPerPage() {
  int32_t answer = -1;
  if (listWindow_) Notify(WMU_PL_GET_COUNT_PER_PAGE, 0, reinterpret_cast<LPARAM>(&answer));
  return answer;
}

}  // namespace orv
