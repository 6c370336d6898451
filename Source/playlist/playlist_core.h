#pragma once
// What a playlist asks of the player core and screens built above this library. The core installs
// itself with SetPlaylistCore when it starts and hands itself to the playlist it owns; without it
// the calls below are simply not made.
#include <cstdint>
#include <string>

#include "platform/ui/types.h"

namespace orv {

class Playlist;

class PlaylistCore {
 public:
  virtual ~PlaylistCore() = default;
  virtual bool IsRepeat() = 0;
  virtual bool IsShuffle() = 0;
  virtual bool IsPlaying() = 0;
  // Makes entry `index` of the core playlist current, as the user's choice of an entry does.
  virtual void SelectEntry(int32_t index) = 0;
  // Reads title and length of `path` now and reports through Playlist::UpdateEntryInfo and
  // Playlist::MarkEntryInfoPending.
  virtual void ReadTrackInfo(Playlist& playlist, int32_t index, const std::u16string& path,
                             int32_t flag) = 0;
  virtual plat::ui::HWND GetSkinWindow() = 0;
  // Shows (true) or removes (false) the wait cursor around long sorts.
  virtual void SetWaitCursor(bool on) = 0;
  // The playlist screen's list window for an embedded playlist view, or null.
  virtual plat::ui::HWND CreatePlaylistListWindow(const plat::ui::RECT& rect, Playlist& playlist,
                                                  int32_t flag) = 0;
};

// The process-wide core (not owned); null removes it.
void SetPlaylistCore(PlaylistCore* core);
PlaylistCore* GetPlaylistCore();

}  // namespace orv
