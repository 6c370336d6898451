#pragma once
// The status-timer refresh of the skin view: song title, track time and play state, the position the
// resume positions are taken from, and the handlers' position markers. Part of the core (it reads the
// core's state under the core's locks); it owns the lock that keeps the skin view's calls apart.
#include <string>

#include "metadata/media_item.h"
#include "platform/sync/critical_section.h"
#include "platform/ui/types.h"
#include "pluginapi/records.h"

namespace orv {

class PlayerCore;

// An item's song title by a title format (mode 1, at most 1024 characters); false when the format
// failed or named a field the item lacks.
bool FormatSongTitle(MediaItem& item, const char16_t* format, std::u16string* out);

// The display title shows the mark the default formats put between title and artist (U+00AC) as '-',
// every one of them, as the Today item does. Only what is shown changes: playlist entries keep the mark.
void ShowTitleMarkAsDash(std::u16string& text);

class DisplayRefresh {
 public:
  explicit DisplayRefresh(PlayerCore& core) : core_(core) {}
  DisplayRefresh(const DisplayRefresh&) = delete;
  DisplayRefresh& operator=(const DisplayRefresh&) = delete;

  // The refresh the status timer runs (and Stop).
  void Update();
  // Held around every call into the skin view: the status timer and player events from any thread.
  plat::sync::CriticalSection& SkinViewLock() { return lock_; }
  // The file whose resume time the stopped display showed last (empty while playing).
  const std::u16string& ShownFile() const { return shownFile_; }

 private:
  void RefreshStopped(plat::ui::HWND skin);
  void RefreshPlaying(DecModule& decoder, plat::ui::HWND skin);

  PlayerCore& core_;
  plat::sync::CriticalSection lock_;
  // User-interface thread only.
  std::u16string shownFile_;
};

}  // namespace orv
