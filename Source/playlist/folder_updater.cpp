// The Updater job: fills a folder list from a media folder in slices, reads its entries' information
// for the library in slices, and follows file changes and storage cards coming and going.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/file_change_notify.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/shell.h"
#include "platform/files/files.h"
#include "platform/sync/thread.h"
#include "platform/text/case.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "playlist/playlist.h"
#include "playlist/playlist_jobs.h"

namespace orv {

namespace ui = plat::ui;
namespace shell = plat::shell;
using shell::FILECHANGENOTIFY;
using ui::HWND;
using ui::LRESULT;
using ui::UINT;

namespace {

constexpr uint32_t kScanTickMs = 10;
constexpr uint32_t kRestMs = 2000;
constexpr uint32_t kRestartDueMs = 1000;
constexpr uint32_t kInsertWakeMs = 1000;
constexpr uint32_t kDriveGraceMs = 4000;
constexpr uint32_t kInfoSliceMs = 30;
constexpr uint32_t kLongSliceMs = 60;
constexpr uint32_t kNextSliceMs = 120;
constexpr uint32_t kNextSliceLongMs = 1000;
// A file is listed when it is made, often still empty (encoders, rippers and downloads write it later):
// its writer closing it (an update) has it read again.
constexpr uint32_t kFileMask =
    shell::SHCNE_RENAMEITEM | shell::SHCNE_CREATE | shell::SHCNE_DELETE | shell::SHCNE_UPDATEITEM;
constexpr uint32_t kFolderMask = shell::SHCNE_MKDIR | shell::SHCNE_RMDIR | shell::SHCNE_RENAMEFOLDER;
constexpr uint32_t kDriveMask = shell::SHCNE_DRIVEREMOVED | shell::SHCNE_DRIVEADD;
constexpr size_t kLastCreatedLimit = 260;

struct StoredFileChange {
  HWND window;
  PlaylistJobState* state;
  FILECHANGENOTIFY* record;
  uint32_t storedAt;
};

// Interface thread only, as the job windows.
std::vector<StoredFileChange>& StoredChanges() {
  static std::vector<StoredFileChange> list;
  return list;
}

std::set<HWND>& WatchingWindows() {
  static std::set<HWND> windows;
  return windows;
}

std::u16string_view ItemPath(uintptr_t item) {
  return item ? std::u16string_view(reinterpret_cast<const char16_t*>(item)) : std::u16string_view();
}

bool IsOwnCopy(const FILECHANGENOTIFY* record) { return record->fci.uFlags == kStoredFileChangeFlags; }

// A record that reached a window is freed once, whoever made it.
void ReleaseRecord(FILECHANGENOTIFY* record) {
  IsOwnCopy(record) ? FreeStoredFileChange(record) : FreeFileChangeNotify(record);
}

PlaylistCore* Core() { return GetPlaylistCore(); }

// Milliseconds since the first stored notification of the pair was kept; none stored: as if due.
uint32_t StoredAge(HWND window, PlaylistJobState* state) {
  for (const StoredFileChange& s : StoredChanges())
    if (s.window == window && s.state == state) return plat::time::GetTickCount() - s.storedAt;
  return UINT32_MAX;
}

void Schedule(HWND window, uintptr_t id, uint32_t ms) {
  if (PlaylistCore* core = Core()) core->ScheduleDeferred(window, static_cast<uint32_t>(id), ms);
}

void Cancel(HWND window, uintptr_t id) {
  if (PlaylistCore* core = Core()) core->CancelDeferred(window, static_cast<uint32_t>(id));
}

const std::u16string* PatternsOf(const PlaylistJobState* state) {
  return state->patterns.empty() ? nullptr : &state->patterns;
}

void QueueScan(HWND window, PlaylistJobState* state, std::u16string_view folder) {
  {
    JobHold hold(state->hold);
    state->playlist->AddFolderJob(window, folder, state->option != 0, true, PatternsOf(state),
                                  (state->flags & JOBF_HONOUR_EXCLUDED) != 0, state->minimumSize);
  }
  Schedule(window, TIMER_JOB_SCAN, kScanTickMs);
}

void StopWatching(HWND window, PlaylistJobState* state) {
  UnwatchFolder(window);
  if (state->helper) UnwatchFolder(state->helper);
}

void Start(HWND window, PlaylistJobState* state) {
  if (state->state.load() == JOB_PAUSED) return;
  if (state->flags & JOBF_SCAN) QueueScan(window, state, state->path);
  StopWatching(window, state);
  DropStoredFileChanges(window, state);

  const bool watchDrives = (state->flags & JOBF_WATCH_DRIVES) != 0;
  shell::SHCHANGENOTIFYENTRY entry;
  entry.dwEventMask = ((state->flags & JOBF_SCAN) ? kFileMask | kFolderMask : 0) |
                      (watchDrives && state->path.empty() ? kDriveMask : 0);
  entry.pszWatchDir = state->path.empty() ? nullptr : state->path.c_str();
  entry.fRecursive = state->option;
  if (entry.dwEventMask) WatchFolder(window, entry);

  if (!state->path.empty() && watchDrives) {
    // Cards are noticed wherever the folder lies.
    if (!state->helper || !ui::IsWindow(state->helper)) {
      state->helper =
          ui::CreateWindowEx(0, kUpdaterHelperClass, u"", ui::WS_CHILD, 0, 0, 0, 0, window, nullptr, nullptr, nullptr);
    }
    if (state->helper) {
      shell::SHCHANGENOTIFYENTRY drives;
      drives.dwEventMask = kDriveMask;
      drives.fRecursive = state->option;
      WatchFolder(state->helper, drives);
    }
  }
}

bool InputWaits() {
  ui::MSG msg;
  return ui::PeekMessage(&msg, nullptr, ui::WM_MOUSEFIRST, ui::WM_MOUSELAST, ui::PM_NOREMOVE) ||
         ui::PeekMessage(&msg, nullptr, ui::WM_KEYFIRST, ui::WM_KEYLAST, ui::PM_NOREMOVE);
}

void InfoPass(HWND window, PlaylistJobState* state) {
  PlaylistCore* core = Core();
  if (core) core->SetLibraryScanMode(3);
  Playlist& list = *state->playlist;
  const uint32_t start = plat::time::GetTickCount();
  bool quotaUsed = false;
  bool sliceEnded = false;
  int32_t i = std::max(state->resumeIndex, 0);
  for (; i < list.GetCount(); ++i) {
    if (list.GetEntryInfoPending(i) != 0) {
      ++state->reads;
      quotaUsed = list.RefreshEntryInfo(i) != 0;
    }
    state->resumeIndex = i + 1;
    if (quotaUsed || plat::time::GetTickCount() - start >= kInfoSliceMs || InputWaits()) {
      sliceEnded = i + 1 < list.GetCount();
      break;
    }
  }
  if (!ui::IsWindow(window)) return;
  if (sliceEnded) {
    const uint32_t took = plat::time::GetTickCount() - start;
    const bool playing = core && core->IsPlaying();
    Schedule(window, TIMER_JOB_INFO, took < kLongSliceMs || !playing ? kNextSliceMs : kNextSliceLongMs);
    if (quotaUsed && core) core->SetLibraryScanMode(4);
    return;
  }
  int32_t firstPending = -1;
  for (int32_t j = 0; j < list.GetCount() && firstPending < 0; ++j)
    if (list.GetEntryInfoPending(j) != 0) firstPending = j;
  if (firstPending >= 0) {
    state->resumeIndex = firstPending;
    Schedule(window, TIMER_JOB_INFO, kRestMs);
  } else {
    state->resumeIndex = list.GetCount();
    if (list.GetScanProgress() == 0 && core) core->SetLibraryScanMode(5);
  }
}

void OnTimer(HWND window, PlaylistJobState* state, uintptr_t id) {
  PlaylistCore* core = Core();
  if (id == TIMER_JOB_RESTART) {
    {
      JobHold hold(state->hold);
      state->playlist->Clear();
    }
    StopWatching(window, state);
    if (state->helper) {
      ui::DestroyWindow(state->helper);
      state->helper = nullptr;
    }
    state->restartPending = 1;
    Schedule(window, TIMER_JOB_RESTART_DUE, kRestartDueMs);
    return;
  }
  if (id == TIMER_JOB_RESTART_DUE) {
    if ((!core || core->IsLibraryIdle()) && state->restartPending && state->state.load() == JOB_RUNNING) {
      Cancel(window, TIMER_JOB_RESTART_DUE);
      state->restartPending = 0;
      ui::SendMessage(window, WMU_JOB_START, 0, 0);
    }
    return;
  }
  if (state->state.load() != JOB_RUNNING) {
    Schedule(window, TIMER_JOB_INFO, kRestMs);
    return;
  }
  if (core && !core->IsLibraryIdle()) return;
  if (!IsSmartphone() && (ui::GetAsyncKeyState(ui::VK_LBUTTON) & 0x8000)) return;
  Cancel(window, id);
  switch (id) {
    case TIMER_JOB_SCAN: {
      {
        JobHold hold(state->hold);
        state->playlist->ProcessFolderScanQueue();
      }
      if (state->playlist->GetScanProgress() == 0) {
        if (core) {
          core->InvalidateLocalSources();
          core->SetLibraryScanMode(2);
        }
      } else {
        Schedule(window, TIMER_JOB_SCAN, kScanTickMs);
      }
      break;
    }
    case TIMER_JOB_FILECHANGE:
      // The idle step may run a deferred timer before it is due: a card gets its full grace.
      if (const uint32_t age = StoredAge(window, state); age < kDriveGraceMs) {
        Schedule(window, TIMER_JOB_FILECHANGE, kDriveGraceMs - age);
        break;
      }
      if (FILECHANGENOTIFY* record = TakeStoredFileChange(window, state)) {
        ui::SendMessage(window, ui::WM_FILECHANGEINFO, 0, reinterpret_cast<ui::LPARAM>(record));
        if (ui::IsWindow(window) && HasStoredFileChange(window, state))
          Schedule(window, TIMER_JOB_FILECHANGE, kDriveGraceMs);
      }
      break;
    case TIMER_JOB_INFO:
      if (!state->restartPending) InfoPass(window, state);
      break;
    default: break;
  }
}

void OnListChange(HWND window, PlaylistJobState* state, UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (IsStructuralChange(message) && state->hold->load() == 0) {
    // The list was edited by someone else.
    ui::PostMessage(window, WMU_JOB_DETACH, 0, 0);
    return;
  }
  if (!(state->flags & JOBF_TRACK_INSERTS)) return;
  if (message == WMU_PL_ENTRY_MOVED) {
    state->resumeIndex = std::min({state->resumeIndex, MoveTo(lParam), MoveFrom(lParam)});
    return;
  }
  if (message != WMU_PL_ENTRY_INSERTED) return;
  const int32_t index = static_cast<int32_t>(lParam);
  (void)wParam;
  state->resumeIndex = std::min(state->resumeIndex, index);
  if (state->restartPending) return;
  if (PlaylistCore* core = Core()) {
    core->SetLibraryScanMode(1);
    core->MarkSourcePresent(state->playlist->GetEntryPath(index));
  }
  Schedule(window, TIMER_JOB_INFO, kInsertWakeMs);
}

// Before the first entry that sorts after `path` (without case), else at the end.
void InsertSorted(Playlist& list, std::u16string_view path) {
  int32_t at = -1;
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    if (plat::text::CompareNoCase(list.GetEntryPath(i), path) > 0) {
      at = i;
      break;
    }
  }
  list.Insert(path, at, nullptr, kLengthUnknown);
}

int32_t IndexOf(const Playlist& list, std::u16string_view path) {
  for (int32_t i = 0; i < list.GetCount(); ++i)
    if (plat::text::EqualsNoCase(list.GetEntryPath(i), path)) return i;
  return -1;
}

bool Listed(const Playlist& list, std::u16string_view path) { return IndexOf(list, path) >= 0; }

// Every entry of `path` is reported missing and removed; how many went.
int32_t RemoveEntriesOf(Playlist& list, std::u16string_view path) {
  int32_t removed = 0;
  for (int32_t i = 0; i < list.GetCount();) {
    if (!plat::text::EqualsNoCase(list.GetEntryPath(i), path)) {
      ++i;
      continue;
    }
    if (PlaylistCore* core = Core()) core->MarkMissing(false, std::u16string(path));
    list.Remove(i);
    ++removed;
  }
  return removed;
}

bool Accepts(const PlaylistJobState* state, std::u16string_view path) {
  if (path.empty()) return false;
  if ((state->flags & JOBF_HONOUR_EXCLUDED) && GetSettings().IsExcludedPath(path)) return false;
  return HasPatternExtension(state->patterns, path);
}

// A folder that went (a card pulled, a folder moved away or renamed): the library marks every path below
// it missing, and its entries go.
void RemoveEntriesUnder(Playlist& list, std::u16string_view folder) {
  std::u16string prefix(folder);
  while (!prefix.empty() && prefix.back() == u'/') prefix.pop_back();
  prefix.push_back(u'/');
  if (PlaylistCore* core = Core()) core->MarkMissing(true, prefix);
  for (int32_t i = 0; i < list.GetCount();) {
    if (plat::text::StartsWithNoCase(list.GetEntryPath(i), prefix))
      list.Remove(i);
    else
      ++i;
  }
}

// A folder that came (moved in or renamed): its files are added as created files are, each once, at its
// sorted place. What a scan would leave out for its size is left out too.
void AddFilesUnder(PlaylistJobState* state, std::u16string_view folder) {
  std::vector<std::u16string> found;
  WalkFolderFiles(folder, [&](const std::u16string& path, const plat::files::FindData& data) {
    if (data.size >= state->minimumSize && Accepts(state, path)) found.push_back(path);
  });
  if (found.empty()) return;
  std::sort(found.begin(), found.end(), plat::text::LessNoCase());
  Playlist& list = *state->playlist;
  std::set<std::u16string, plat::text::LessNoCase> listed;
  for (int32_t i = 0; i < list.GetCount(); ++i) listed.emplace(list.GetEntryPath(i));
  // In sorted order each file's place lies past the one before: the list is walked once.
  int32_t at = 0;
  for (const std::u16string& path : found) {
    if (!listed.insert(path).second) continue;
    while (at < list.GetCount() && plat::text::CompareNoCase(list.GetEntryPath(at), path) <= 0) ++at;
    list.Insert(path, at, nullptr, kLengthUnknown);
    ++at;
  }
}

// Rows marked missing are written inside the library's open transactions: the information pass, which
// ends with the library's own work, has them committed, as after files that came.
void WakeInfoPass(HWND window, PlaylistJobState* state) {
  if (!state->restartPending) Schedule(window, TIMER_JOB_INFO, kInsertWakeMs);
}

void OnFileChange(HWND window, PlaylistJobState* state, FILECHANGENOTIFY* record) {
  Playlist& list = *state->playlist;
  const shell::FILECHANGEINFO& info = record->fci;
  const bool paths = (info.uFlags & shell::SHCNF_PATH) != 0;
  const std::u16string_view path = paths ? ItemPath(info.dwItem1) : std::u16string_view();
  const bool excluded = (state->flags & JOBF_HONOUR_EXCLUDED) && !path.empty() && GetSettings().IsExcludedPath(path);
  JobHold hold(state->hold);
  switch (info.wEventId) {
    case shell::SHCNE_RENAMEITEM: {
      const std::u16string_view renamed = ItemPath(info.dwItem2);
      const bool oldPasses = !excluded && HasPatternExtension(state->patterns, path);
      const bool newPasses = Accepts(state, renamed);
      if (!paths || (!oldPasses && !newPasses)) break;
      state->lastCreatedPath.clear();
      const int32_t removed = oldPasses ? RemoveEntriesOf(list, path) : 0;
      if (removed > 0) WakeInfoPass(window, state);
      // A name the folder list does not take (song.mp3 to song.txt) only leaves, and one it holds
      // already (the player listed the file it wrote under that name) is not listed twice.
      if (!newPasses || Listed(list, renamed)) break;
      if (removed > 0)
        list.Insert(renamed, -1, nullptr, kLengthUnknown);
      else
        InsertSorted(list, renamed);
      break;
    }
    case shell::SHCNE_CREATE:
      if (!paths || !Accepts(state, path)) break;
      // The shell may report one file more than once, and not always in a row: a path the list
      // already holds (compared as the list compares, without case) is not added again.
      if (Listed(list, path)) {
        state->lastCreatedPath.clear();
        break;
      }
      state->lastCreatedPath = path.size() < kLastCreatedLimit ? std::u16string(path) : std::u16string();
      InsertSorted(list, path);
      break;
    case shell::SHCNE_UPDATEITEM: {
      if (!paths || !Accepts(state, path)) break;
      const int32_t at = IndexOf(list, path);
      if (at < 0) {
        // Its making went unheard (the job was starting over): it comes as a scan would take it.
        if (info.nFileSize >= state->minimumSize) InsertSorted(list, path);
        break;
      }
      // What was read of it while it was being written is stale: the entry waits for the next pass.
      list.UpdateEntryInfo(at, list.GetEntryPath(at), nullptr, kLengthUnknown);
      state->resumeIndex = std::min(state->resumeIndex, at);
      if (PlaylistCore* core = Core(); core && !state->restartPending) core->SetLibraryScanMode(1);
      WakeInfoPass(window, state);
      break;
    }
    case shell::SHCNE_DELETE:
      if (!paths || excluded || !HasPatternExtension(state->patterns, path)) break;
      state->lastCreatedPath.clear();
      if (RemoveEntriesOf(list, path) > 0) WakeInfoPass(window, state);
      break;
    case shell::SHCNE_RMDIR:
    case shell::SHCNE_RENAMEFOLDER:
    case shell::SHCNE_MKDIR: {
      // A folder moved or renamed takes its files along without a word about each of them; one moved
      // here from another watched folder comes as made.
      const bool made = info.wEventId == shell::SHCNE_MKDIR;
      const std::u16string_view came = made ? path : ItemPath(info.dwItem2);
      const bool went = !made && !excluded;
      // Without subfolders the list holds no file of a subfolder.
      const bool adds = !came.empty() && state->option != 0;
      if (!paths || path.empty() || (!went && !adds)) break;
      list.Notify(WMU_PL_BATCH, 0, 0);
      if (went) {
        RemoveEntriesUnder(list, path);
        WakeInfoPass(window, state);
      }
      if (adds) AddFilesUnder(state, came);
      list.Notify(WMU_PL_BATCH, 1, 0);
      break;
    }
    case shell::SHCNE_DRIVEREMOVED:
      if (!IsOwnCopy(record)) {
        if (StoreDriveRemoval(window, state, record)) Schedule(window, TIMER_JOB_FILECHANGE, kDriveGraceMs);
        break;
      }
      if (path.empty()) break;
      list.Notify(WMU_PL_BATCH, 0, 0);
      RemoveEntriesUnder(list, path);
      list.Notify(WMU_PL_BATCH, 1, 0);
      WakeInfoPass(window, state);
      break;
    case shell::SHCNE_DRIVEADD: {
      if (CancelStoredDriveRemoval(window, state, record)) {
        // The card came back in time.
        if (!HasStoredFileChange(window, state)) Cancel(window, TIMER_JOB_FILECHANGE);
        break;
      }
      if (path.empty()) break;
      std::u16string storage(path);
      while (storage.size() > 1 && storage.back() == u'/') storage.pop_back();
      if (state->path.empty()) {
        QueueScan(window, state, storage);
      } else if (IsPathAtOrBelow(state->path, storage)) {
        // Only a card that holds the folder (on a path boundary: /media/card is not /media/card2).
        QueueScan(window, state, state->path);
      }
      break;
    }
    default: break;
  }
}

void DestroyUpdater(HWND window, PlaylistJobState* state) {
  StopWatching(window, state);
  DropStoredFileChanges(window, state);
  for (uintptr_t id : {TIMER_JOB_INFO, TIMER_JOB_SCAN, TIMER_JOB_FILECHANGE, TIMER_JOB_RESTART_DUE}) Cancel(window, id);
  if (state->scheduledWith) state->scheduledWith->UnregisterJob(window, &state->state);
}

// ---- The bounded look at an entry's file -----------------------------------------------------------------

class EntryProbe {
 public:
  ~EntryProbe() { Stop(); }

  bool Look(const std::u16string& path, std::function<bool(const std::u16string&)> probe) {
    std::unique_lock lock(mutex_);
    // A look that still hangs keeps the worker: everything else is skipped at once meanwhile.
    if (busy_) return false;
    if (!worker_.Joinable() && !Launch()) return true;
    busy_ = true;
    request_ = path;
    probe_ = std::move(probe);
    const uint64_t ticket = ++asked_;
    changed_.notify_all();
    const bool done =
        changed_.wait_for(lock, std::chrono::milliseconds(kEntryProbeBoundMs), [&] { return answered_ == ticket; });
    // A file that failed to open answered too: the core's read tells the entry what went wrong.
    return done;
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      changed_.notify_all();
    }
    worker_.Join();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    busy_ = false;
  }

 private:
  bool Launch() {
    return worker_.Start([this](plat::sync::StopToken) -> uint32_t {
      std::unique_lock lock(mutex_);
      for (;;) {
        changed_.wait(lock, [&] { return stopping_ || asked_ != answered_; });
        if (asked_ == answered_) return 0;
        const std::u16string path = request_;
        const auto probe = probe_;
        const uint64_t ticket = asked_;
        lock.unlock();
        probe(path);
        lock.lock();
        answered_ = ticket;
        busy_ = false;
        changed_.notify_all();
      }
    });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  plat::sync::Thread worker_;
  std::u16string request_;
  std::function<bool(const std::u16string&)> probe_;
  uint64_t asked_ = 0;
  uint64_t answered_ = 0;
  bool busy_ = false;
  bool stopping_ = false;
};

EntryProbe& Probe() {
  static EntryProbe probe;
  return probe;
}

std::mutex g_probeHookLock;
std::function<bool(const std::u16string&)> g_probeHook;

// Opening and reading the first bytes is what a stalled mount hangs in.
bool LookAtFile(const std::u16string& path) {
  namespace files = plat::files;
  files::File file = files::CreateFile(path, files::GENERIC_READ, files::FILE_SHARE_READ, files::OPEN_EXISTING);
  if (!file) return false;
  char byte = 0;
  size_t got = 0;
  return files::ReadFile(file, &byte, 1, &got);
}

}  // namespace

bool ProbeEntryFile(const std::u16string& path) {
  std::function<bool(const std::u16string&)> probe;
  {
    std::lock_guard lock(g_probeHookLock);
    probe = g_probeHook;
  }
  if (!probe) probe = &LookAtFile;
  return Probe().Look(path, std::move(probe));
}

void SetEntryProbeForTesting(std::function<bool(const std::u16string&)> probe) {
  std::lock_guard lock(g_probeHookLock);
  g_probeHook = std::move(probe);
}

void StopEntryProbe() { Probe().Stop(); }

int32_t Playlist::RefreshEntryInfo(int32_t index) {
  PlaylistEntry* e = GetEntry(index);
  if (!e) return 0;
  const std::u16string path = e->path;
  // A file that does not answer in time stays pending and is tried on a later pass.
  if (!ProbeEntryFile(path)) return 0;
  PlaylistCore* core = GetPlaylistCore();
  if (core && core->IsLibraryRowCurrent(path)) {
    MarkEntryInfoPending(index, true);
    return 0;
  }
  RequestEntryInfo(index, 1);
  return core ? core->AddJobTime(1) : 0;
}

// ---- Stored notifications and watching -------------------------------------------------------------------

FILECHANGENOTIFY* MakeStoredFileChange(uint32_t event, std::u16string_view path) {
  auto* record = new FILECHANGENOTIFY;
  record->dwRefCount = 1;
  record->fci.wEventId = event;
  record->fci.uFlags = kStoredFileChangeFlags;
  auto* copy = new char16_t[path.size() + 1];
  std::copy(path.begin(), path.end(), copy);
  copy[path.size()] = 0;
  record->fci.dwItem1 = reinterpret_cast<uintptr_t>(copy);
  return record;
}

void FreeStoredFileChange(FILECHANGENOTIFY* record) {
  if (!record || !IsOwnCopy(record)) return;
  delete[] reinterpret_cast<char16_t*>(record->fci.dwItem1);
  delete record;
}

bool StoreDriveRemoval(HWND window, PlaylistJobState* state, const FILECHANGENOTIFY* record) {
  if (!record || record->fci.cbSize != sizeof(shell::FILECHANGEINFO)) return false;
  if (!(record->fci.uFlags & shell::SHCNF_PATH) || !record->fci.dwItem1) return false;
  StoredChanges().push_back({window, state,
                             MakeStoredFileChange(shell::SHCNE_DRIVEREMOVED, ItemPath(record->fci.dwItem1)),
                             plat::time::GetTickCount()});
  return true;
}

FILECHANGENOTIFY* TakeStoredFileChange(HWND window, PlaylistJobState* state) {
  auto& list = StoredChanges();
  auto it =
      std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.window == window && s.state == state; });
  if (it == list.end()) return nullptr;
  FILECHANGENOTIFY* record = it->record;
  list.erase(it);
  return record;
}

bool HasStoredFileChange(HWND window, PlaylistJobState* state) {
  const auto& list = StoredChanges();
  return std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.window == window && s.state == state; });
}

void DropStoredFileChanges(HWND window, PlaylistJobState* state) {
  while (FILECHANGENOTIFY* record = TakeStoredFileChange(window, state)) FreeStoredFileChange(record);
}

bool CancelStoredDriveRemoval(HWND window, PlaylistJobState* state, const FILECHANGENOTIFY* driveAdd) {
  if (!driveAdd || !(driveAdd->fci.uFlags & shell::SHCNF_PATH)) return false;
  const std::u16string_view path = ItemPath(driveAdd->fci.dwItem1);
  // A removal heard twice (through the job and its helper) is cancelled by one return of the card.
  const size_t dropped = std::erase_if(StoredChanges(), [&](const StoredFileChange& s) {
    if (s.window != window || s.state != state || !plat::text::EqualsNoCase(ItemPath(s.record->fci.dwItem1), path))
      return false;
    FreeStoredFileChange(s.record);
    return true;
  });
  return dropped != 0;
}

bool WatchFolder(HWND window, const shell::SHCHANGENOTIFYENTRY& entry) {
  if (!RegisterFileChangeNotify(window, &entry)) return false;
  WatchingWindows().insert(window);
  return true;
}

void UnwatchFolder(HWND window) {
  if (WatchingWindows().erase(window) == 0) return;
  UnregisterFileChangeNotify(window);
}

bool IsWatchingFolder(HWND window) { return WatchingWindows().count(window) != 0; }

bool HasPatternExtension(std::u16string_view patterns, std::u16string_view path) {
  if (path.size() < 5) return false;
  const size_t dot = path.rfind(u'.');
  if (dot == std::u16string_view::npos || path.size() - dot > 16) return false;
  if (path.find(u'/', dot) != std::u16string_view::npos) return false;
  if (patterns.empty()) return true;
  return PatternListAccepts(patterns, path);
}

// ---- Window procedures ------------------------------------------------------------------------------------

LRESULT PlaylistUpdaterWndProc(HWND window, UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  auto* state = reinterpret_cast<PlaylistJobState*>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA));
  LRESULT result = 0;
  if (HandleCommonJobMessage(window, state, JOBF_UPDATER, message, wParam, lParam, &result)) return result;
  if (!state) {
    // A record that reaches a window without a job is still freed once.
    if (message == ui::WM_FILECHANGEINFO && lParam) {
      ReleaseRecord(reinterpret_cast<FILECHANGENOTIFY*>(lParam));
      return 0;
    }
    return ui::DefWindowProc(window, message, wParam, lParam);
  }
  switch (message) {
    case WMU_JOB_START: Start(window, state); return 0;
    case ui::WM_TIMER: OnTimer(window, state, wParam); return 0;
    case WMU_PL_CLEARED:
    case WMU_PL_ENTRY_REMOVED:
    case WMU_PL_ENTRY_INSERTED:
    case WMU_PL_ENTRY_MOVED: OnListChange(window, state, message, wParam, lParam); return 0;
    case WMU_JOB_HOLD:
      if ((static_cast<uint32_t>(wParam) & JOBF_UPDATER) != 0) {
        if (lParam)
          state->hold->fetch_add(1);
        else
          state->hold->fetch_sub(1);
      }
      return 0;
    case ui::WM_FILECHANGEINFO: {
      auto* record = reinterpret_cast<FILECHANGENOTIFY*>(lParam);
      if (!record) return 0;
      OnFileChange(window, state, record);
      ReleaseRecord(record);
      return 0;
    }
    case ui::WM_DESTROY:
      DestroyUpdater(window, state);
      ui::SetWindowLongPtr(window, ui::GWL_USERDATA, 0);
      delete state;
      return 0;
    default: break;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

LRESULT PlaylistUpdaterHelperWndProc(HWND window, UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message != ui::WM_FILECHANGEINFO) return ui::DefWindowProc(window, message, wParam, lParam);
  HWND parent = ui::GetParent(window);
  if (parent && ui::IsWindow(parent)) return ui::SendMessage(parent, message, wParam, lParam);
  // Nobody takes the record: it is released here rather than kept forever.
  if (auto* record = reinterpret_cast<FILECHANGENOTIFY*>(lParam)) ReleaseRecord(record);
  return 0;
}

}  // namespace orv
