#pragma once
// The main-window timers and messages of the core: the main window's procedure hands each timer to
// PlayerCore::OnTimer (TIMER_STATUS to UpdateDisplay) and WMU_END_OF_STREAM to OnEndOfStream.
#include <cstdint>

#include "platform/ui/types.h"
#include "pluginapi/window_messages.h"

namespace orv {

// WMU_BUTTON_ACTION: the remote-control message of the main and skin windows (wParam the action,
// lParam the event kind). WMU_END_OF_STREAM: wParam the reason, handled by OnEndOfStream.
static_assert(WMU_BUTTON_ACTION == 1428);
// Posted to the skin view's window on pause (wParam 1) and resume (0), lParam -1.
inline constexpr plat::ui::UINT WMU_PLAY_STATE = plat::ui::WM_USER + 307;
static_assert(WMU_PLAY_STATE == 1331);

// Skin control notifications that reach the plug-in commands' named fallback (RunNamedSkinCommand).
inline constexpr plat::ui::UINT WMU_SKIN_CLICKED = plat::ui::WM_USER + 201;
inline constexpr plat::ui::UINT WMU_SKIN_TOGGLED = plat::ui::WM_USER + 204;
inline constexpr plat::ui::UINT WMU_SKIN_LABELCLICKED = plat::ui::WM_USER + 211;

// The ids of the main-window timers the core owns.
enum CoreTimer : uint32_t {
  // The status timer: it runs UpdateDisplay every ScaleBySpeed(1000, 2) ms.
  TIMER_STATUS = 2,
  // Playback: one end of stream after a decoder error, and the drain poll.
  TIMER_EOS_ONCE = 4,
  TIMER_EOS_REPEAT = 17,
  // The library and the current item.
  TIMER_LIBRARY_RETRY = 11,
  TIMER_TRACK_CHANGED = 12,
  TIMER_RESUME_SAVE = 13,
  TIMER_LIBRARY_OPENED = 14,
  // The current file's library row was replaced: reopened on this thread, never inside a start.
  TIMER_ROW_REPLACED = 15,
  // The list's state is saved once its changes have stopped for a while.
  TIMER_LIST_SAVE = 18,
};

// Reasons of WMU_END_OF_STREAM.
inline constexpr uint32_t kEosEnded = 0;
inline constexpr uint32_t kEosDecoderError = 2;
inline constexpr uint32_t kEosDrainPoll = 3;

}  // namespace orv
