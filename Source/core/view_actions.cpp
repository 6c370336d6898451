// The core's operations behind the skin's controls that are neither playback nor the playlist's own:
// plug-in menu items, the skin's playlist scroll bar and the visualization mode.
#include <algorithm>

#include "core/player_core.h"

namespace orv {

int32_t PlayerCore::ExtendMenu(void* menu, uint32_t menuKind, bool chosen, int32_t value) {
  return modules_->ExtendMenu(menu, menuKind, chosen, value);
}

void PlayerCore::ScrollPlaylist(bool fromSlider, int32_t position, int32_t range) {
  if (!playlist_) return;
  // The slider reads its value unsigned, so a row above the first (a bounce) shows as the first; a list
  // without rows has nothing to scroll and shows no thumb, as the list's own bar does.
  auto showScroll = [&](int32_t at, int32_t of) {
    const bool empty = playlist_->GetCount() <= 0;
    plat::sync::CriticalSectionLock lock(display_.SkinViewLock());
    if (skinView_) skinView_->SetPlaylistScroll(empty ? 0 : std::max(at, 0), empty ? 0 : of);
  };
  if (fromSlider) {
    if (range == 0) return;
    playlist_->ScrollListeners(position, range);
    showScroll(position, range);
    return;
  }
  if (range != 0) {
    // The list reports its own first row: while it is being made the playlist does not know it yet.
    showScroll(position, range);
    return;
  }
  // The scroll buttons: position counts pages.
  const int32_t perPage = std::max(playlist_->GetCountPerPage(), 1);
  const int32_t maximum = std::max(playlist_->GetCount() - perPage, 1);
  const int32_t row = std::clamp(playlist_->GetTopIndex() + perPage * position, 0, maximum);
  playlist_->ScrollListeners(row, maximum);
  showScroll(row, maximum);
}

void PlayerCore::CycleVisMode(bool flag) {
  if (!visPanel_) return;
  if (!IsPlaying()) {
    if (!flag) visPanel_->CycleMode(-1);
    return;
  }
  bool hasSmall = false;
  {
    plat::sync::CriticalSectionLock lock(display_.SkinViewLock());
    hasSmall = skinView_ && skinView_->OnEvent(10, reinterpret_cast<intptr_t>(u"VISSMALL")) != 0;
  }
  visPanel_->CycleMode(!flag && hasSmall ? 0 : 1);
}

intptr_t PlayerCore::ForwardSkinMessage(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                        plat::ui::LPARAM lParam) {
  if (message == plat::ui::WM_SETTINGCHANGE) {
    plat::sync::CriticalSectionLock lock(display_.SkinViewLock());
    LoadClassicSkinColors(false);
    return 0;
  }
  return skinView_ && skinView_->HandleWindowMessage(window, message, wParam, lParam, false) ? 1 : 0;
}

}  // namespace orv
