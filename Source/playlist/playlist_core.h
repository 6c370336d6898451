#pragma once
// What a playlist asks of the player core and screens built above this library. The core installs
// itself with SetPlaylistCore when it starts and hands itself to the playlist it owns; without it
// the calls below are simply not made.
#include <atomic>
#include <cstdint>
#include <string>

#include "metadata/media_item.h"
#include "platform/ui/types.h"

namespace plat::files {
class File;
}

namespace orv {

class Playlist;

class PlaylistCore {
 public:
  virtual ~PlaylistCore() = default;
  virtual bool IsRepeat() = 0;
  virtual bool IsShuffle() = 0;
  virtual bool IsPlaying() = 0;
  // Makes entry `index` of the core playlist current, as the user's choice of an entry does; 1 when it
  // became current.
  virtual int32_t SelectEntry(int32_t index) = 0;
  // Reads title and length of `path` now and reports through Playlist::UpdateEntryInfo and
  // Playlist::MarkEntryInfoPending.
  virtual void ReadTrackInfo(Playlist& playlist, int32_t index, const std::u16string& path, int32_t flag) = 0;
  virtual plat::ui::HWND GetSkinWindow() = 0;
  // Shows (true) or removes (false) the wait cursor around long sorts.
  virtual void SetWaitCursor(bool on) = 0;
  // The playlist screen's list window for an embedded playlist view, or null.
  virtual plat::ui::HWND CreatePlaylistListWindow(const plat::ui::RECT& rect, Playlist& playlist, int32_t flag) = 0;

  // The calls below have stand-ins so that a core which does not serve them yet still links.

  // Restored at start-up from the saved state; they also restart the shuffle history.
  virtual void SetShuffle(bool on) { (void)on; }
  virtual void SetRepeat(bool on) { (void)on; }
  // The file-dialog filter of a kind (1 media files, 4 playlist files): "Name|*.mp3;*.ogg|…".
  virtual std::u16string GetFileFilter(int32_t kind) {
    (void)kind;
    return {};
  }
  // Fetches `url` into the open file; *complete tells whether the whole answer arrived.
  virtual bool FetchToFile(plat::files::File& file, const std::u16string& url, bool* complete) {
    (void)file, (void)url, (void)complete;
    return false;
  }
  // The library's own item of a local file, null when it has no row (or for an empty path).
  virtual ComPtr<MediaItem> GetLibraryItem(const std::u16string& path) {
    (void)path;
    return {};
  }
  // The item of a path from the library or, failing that, from the file's tags, which are then stored
  // in the library; null when neither gives one.
  virtual ComPtr<MediaItem> ReadTrackItem(const std::u16string& path) {
    (void)path;
    return {};
  }
  // The host message interface (the document readers ask about MIME types, decoders and the
  // library through it); -1 when the core does not serve it.
  virtual int32_t SendHostMessage(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize) {
    (void)id, (void)in, (void)inSize, (void)out, (void)outSize;
    return -1;
  }
  // Fills an in-memory item from the file at `path` without asking the library; 0 or E_FAIL.
  virtual HRESULT ReadFileTags(MediaItem* item, const std::u16string& path) {
    (void)item, (void)path;
    return E_FAIL;
  }

  // What the background jobs ask of the core (job windows run on the interface thread).
  // Nonzero while playback is paused.
  virtual int32_t IsPaused() { return 0; }
  // Nonzero while the library is not busy.
  virtual int32_t IsLibraryIdle() { return 1; }
  // The library row of `path` is current: nonzero.
  virtual int32_t IsLibraryRowCurrent(const std::u16string& path) {
    (void)path;
    return 0;
  }
  virtual void SetLibraryScanMode(int32_t mode) { (void)mode; }
  virtual void InvalidateLocalSources() {}
  virtual int32_t MarkSourcePresent(const std::u16string& path) {
    (void)path;
    return 0;
  }
  // Playback moves on when the playing file lies under `path`; then the rows are marked missing.
  virtual int32_t MarkMissing(bool prefix, const std::u16string& path) {
    (void)prefix, (void)path;
    return 0;
  }
  // A job window and its state word (written by the scheduler from any thread) join or leave the
  // schedule.
  virtual void RegisterJob(plat::ui::HWND job, std::atomic<uint32_t>* state) { (void)job, (void)state; }
  virtual void UnregisterJob(plat::ui::HWND job, std::atomic<uint32_t>* state) { (void)job, (void)state; }
  // Nonzero when the jobs' read quota is used up.
  virtual int32_t AddJobTime(int32_t value) {
    (void)value;
    return 0;
  }
  // The core's idle-time timers: WM_TIMER(id) to `window` every interval until cancelled.
  virtual void ScheduleDeferred(plat::ui::HWND window, uint32_t timerId, uint32_t intervalMs) {
    (void)window, (void)timerId, (void)intervalMs;
  }
  virtual void CancelDeferred(plat::ui::HWND window, uint32_t timerId) { (void)window, (void)timerId; }
};

// The process-wide core (not owned); null removes it.
void SetPlaylistCore(PlaylistCore* core);
PlaylistCore* GetPlaylistCore();

}  // namespace orv
