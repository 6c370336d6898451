#pragma once
// The background playlist jobs: hidden windows that listen to one playlist and do their work in their
// own message handlers on the interface thread. The Saver writes a playlist to its file a while after
// it changed, the Duplicator pair mirrors one playlist into another, and the Updater fills a folder
// list from a media folder and keeps it in step with the file system.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/shell/file_notify.h"
#include "platform/ui/types.h"
#include "playlist/messages.h"

namespace orv {

class Playlist;
class PlaylistCore;

inline constexpr char16_t kSaverClass[] = u"OrvantoPlayListSaver";
inline constexpr char16_t kDuplicatorClass[] = u"OrvantoPlayListDuplicator";
inline constexpr char16_t kUpdaterClass[] = u"OrvantoPlayListUpdater";
inline constexpr char16_t kUpdaterHelperClass[] = u"OrvantoPlayListUpdaterHelper";

// What a caller asks for. An empty path or pattern list stands for none.
struct PlaylistJobRequest {
  uint32_t flags = 0;          // JOBF_SAVER, JOBF_UPDATER or JOBF_DUPLICATOR plus the Updater's flags
  std::u16string path;         // the Saver's file; the Updater's folder (empty: every folder)
  std::u16string patterns;     // the Updater's pattern list
  Playlist* source = nullptr;  // the Duplicator's source and target
  Playlist* target = nullptr;
  int32_t option = 0;        // the Updater: with subfolders
  uint32_t minimumSize = 0;  // the Updater: smaller files are skipped
};

// The record each job window owns (GWL_USERDATA), each kind using its part.
struct PlaylistJobState {
  Playlist* playlist = nullptr;
  uint32_t flags = 0;
  std::u16string path;
  std::u16string patterns;
  Playlist* source = nullptr;
  Playlist* target = nullptr;
  int32_t option = 0;
  uint32_t minimumSize = 0;
  int32_t resumeIndex = 0;
  // Written by the scheduler from the library's threads.
  std::atomic<uint32_t> state{JOB_RUNNING};
  int32_t reads = 0;
  int32_t restartPending = 0;
  std::u16string lastCreatedPath;
  int32_t pendingSave = 0;
  // The Saver: a title or length read is not written yet (the shutdown save keeps it too).
  int32_t pendingInfo = 0;
  std::atomic<int32_t>* hold = nullptr;
  // The core the Updater registered with, so that it leaves the same schedule even when the core no
  // longer serves the playlists.
  PlaylistCore* scheduledWith = nullptr;
  plat::ui::HWND helper = nullptr;
  // The Duplicator's source window: the target's current path while a cleared source is refilled.
  std::u16string keptCurrentPath;
};

// Raises a hold counter for its lifetime (a null counter is not held).
class JobHold {
 public:
  explicit JobHold(std::atomic<int32_t>* counter) : counter_(counter) {
    if (counter_) counter_->fetch_add(1);
  }
  ~JobHold() {
    if (counter_) counter_->fetch_sub(1);
  }
  JobHold(const JobHold&) = delete;
  JobHold& operator=(const JobHold&) = delete;

 private:
  std::atomic<int32_t>* counter_;
};

// Registers the window classes on first use and makes the job window. With a null playlist only a
// Duplicator request does anything: one window on the source and one on the target (the source
// window is returned).
plat::ui::HWND StartPlaylistJob(const PlaylistJobRequest& request, Playlist* playlist);
// Null for a null playlist, a Saver without path, a Duplicator without source or target, or a
// request of no kind.
plat::ui::HWND CreatePlaylistJobWindow(const PlaylistJobRequest& request, Playlist* playlist);
// The job state of a job window, null for any other window.
PlaylistJobState* GetPlaylistJobState(plat::ui::HWND window);
// The hold counters shared by all Updaters and by all Duplicators.
std::atomic<int32_t>& UpdaterHoldCounter();
std::atomic<int32_t>& DuplicatorHoldCounter();

// ---- The Updater's file-change notifications ---------------------------------------------------------

// The Updater's own copies carry SHCNF_PATH and this mark.
inline constexpr uint32_t kStoredFileChangeFlags = 0x0801;

// A copy of `event` for `path` that FreeStoredFileChange frees.
plat::shell::FILECHANGENOTIFY* MakeStoredFileChange(uint32_t event, std::u16string_view path);
// Frees own copies only; anything else is left alone.
void FreeStoredFileChange(plat::shell::FILECHANGENOTIFY* record);
// Keeps a copy of a drive removal that carries a path and the record size of this layer.
bool StoreDriveRemoval(plat::ui::HWND window, PlaylistJobState* state, const plat::shell::FILECHANGENOTIFY* record);
// The first copy stored for the pair, removed from the list; null when none.
plat::shell::FILECHANGENOTIFY* TakeStoredFileChange(plat::ui::HWND window, PlaylistJobState* state);
bool HasStoredFileChange(plat::ui::HWND window, PlaylistJobState* state);
void DropStoredFileChanges(plat::ui::HWND window, PlaylistJobState* state);
// A stored removal of the added drive's path (case-insensitive) is dropped: true when there was one.
bool CancelStoredDriveRemoval(plat::ui::HWND window, PlaylistJobState* state,
                              const plat::shell::FILECHANGENOTIFY* driveAdd);

// Registers with the file-change notifications; the window joins the watching set on success.
bool WatchFolder(plat::ui::HWND window, const plat::shell::SHCHANGENOTIFYENTRY& entry);
void UnwatchFolder(plat::ui::HWND window);
bool IsWatchingFolder(plat::ui::HWND window);

// The path is at least 5 units long and has an extension (from the last '.') of at most 15 units
// whose upper-case form stands in the pattern list; an empty list accepts any such extension.
bool HasPatternExtension(std::u16string_view patterns, std::u16string_view path);

// ---- Bounded reads of entry information ----------------------------------------------------------------

// Before an entry's title and length are read on the interface thread, the file is looked at on a
// worker thread; a file that does not answer within the bound (a failing card, a stalled network
// mount) is skipped for now. While a look hangs, further files are skipped at once. True: the file
// answered (opened or not), go on.
bool ProbeEntryFile(const std::u16string& path);
inline constexpr uint32_t kEntryProbeBoundMs = 250;
// Tests stand in for the file system's answer; null restores it.
void SetEntryProbeForTesting(std::function<bool(const std::u16string&)> probe);
// Joins the worker (it must not hang then: the look it may still wait for has to end first).
void StopEntryProbe();

plat::ui::LRESULT PlaylistSaverWndProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                       plat::ui::LPARAM lParam);
plat::ui::LRESULT PlaylistDuplicatorWndProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                            plat::ui::LPARAM lParam);
plat::ui::LRESULT PlaylistUpdaterWndProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                         plat::ui::LPARAM lParam);
plat::ui::LRESULT PlaylistUpdaterHelperWndProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                               plat::ui::LPARAM lParam);

// The handling every job window shares: WMU_PL_FIND_JOB (true when handled, *result set) and
// WMU_JOB_DETACH.
bool HandleCommonJobMessage(plat::ui::HWND window, PlaylistJobState* state, uint32_t kind, plat::ui::UINT message,
                            plat::ui::WPARAM wParam, plat::ui::LPARAM lParam, plat::ui::LRESULT* result);
bool IsStructuralChange(plat::ui::UINT message);

}  // namespace orv
