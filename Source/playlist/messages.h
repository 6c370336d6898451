#pragma once
// Window messages between a playlist, its list windows and its job windows, and the job kinds they
// name. The numbers are fixed: plug-ins and list windows of other builds rely on them.
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

using plat::ui::UINT;
using plat::ui::WM_USER;

inline constexpr UINT WMU_JOB_START = WM_USER + 0;
inline constexpr UINT WMU_PL_CLEARED = WM_USER + 1;
inline constexpr UINT WMU_PL_RELOAD = WM_USER + 2;
inline constexpr UINT WMU_PL_ENTRIES_CHANGED = WM_USER + 3;
inline constexpr UINT WMU_PL_ENTRY_REMOVED = WM_USER + 4;
inline constexpr UINT WMU_PL_ENTRY_INSERTED = WM_USER + 5;
inline constexpr UINT WMU_PL_CURRENT_CHANGED = WM_USER + 6;
inline constexpr UINT WMU_PL_ENTRY_MOVED = WM_USER + 7;
inline constexpr UINT WMU_PL_SCHEME_CHANGED = WM_USER + 8;
inline constexpr UINT WMU_PL_BATCH = WM_USER + 9;
inline constexpr UINT WMU_PL_CONTEXT_MENU = WM_USER + 10;
inline constexpr UINT WMU_PL_FIND_JOB = WM_USER + 11;
inline constexpr UINT WMU_JOB_DETACH = WM_USER + 12;
inline constexpr UINT WMU_PL_RESIZE = WM_USER + 13;
inline constexpr UINT WMU_PL_SOURCE_CHANGED = WM_USER + 14;
inline constexpr UINT WMU_PL_EDIT_ENTRY = WM_USER + 17;
inline constexpr UINT WMU_PL_GET_COUNT_PER_PAGE = WM_USER + 18;
inline constexpr UINT WMU_PL_GET_TOP_INDEX = WM_USER + 19;
inline constexpr UINT WMU_PL_SCROLL_TO = WM_USER + 20;
inline constexpr UINT WMU_PL_REFRESH = WM_USER + 21;
inline constexpr UINT WMU_JOB_HOLD = WM_USER + 22;
inline constexpr UINT WMU_PL_GET_HEADER_BAR = WM_USER + 25;
inline constexpr UINT WMU_PL_NAVIGATE = WM_USER + 26;
inline constexpr UINT WMU_PL_FIND_DUPLICATOR = WM_USER + 27;
inline constexpr UINT WMU_PL_SELECT_ROW = WM_USER + 28;
inline constexpr UINT WMU_PL_TITLE_CHANGED = WM_USER + 29;
inline constexpr UINT WMU_PL_ENTRY_CHANGED = WM_USER + 30;
inline constexpr UINT WMU_PL_FLUSH = WM_USER + 31;

static_assert(WMU_PL_ENTRY_MOVED == 1031 && WMU_PL_SOURCE_CHANGED == 1038 && WMU_PL_FLUSH == 1055);

// Job kinds (wParam of WMU_PL_FIND_JOB and WMU_JOB_HOLD).
inline constexpr uint32_t JOBF_SAVER = 0x10000;
inline constexpr uint32_t JOBF_UPDATER = 0x20000;
inline constexpr uint32_t JOBF_DUPLICATOR = 0x40000;

// Request flags of the Updater job, beside its kind.
inline constexpr uint32_t JOBF_SCAN = 0x1;
inline constexpr uint32_t JOBF_WATCH_DRIVES = 0x2;
inline constexpr uint32_t JOBF_HONOUR_EXCLUDED = 0x20;
inline constexpr uint32_t JOBF_TRACK_INSERTS = 0x40;
inline constexpr uint32_t JOBF_SCHEDULED = 0x80;

// WM_TIMER ids of the job windows.
inline constexpr uintptr_t TIMER_SAVE_NOW = 0;
inline constexpr uintptr_t TIMER_SAVE_SOON = 1;
inline constexpr uintptr_t TIMER_SAVE_LATER = 2;
inline constexpr uintptr_t TIMER_JOB_INFO = 23;
inline constexpr uintptr_t TIMER_JOB_SCAN = 24;
inline constexpr uintptr_t TIMER_JOB_FILECHANGE = 25;
inline constexpr uintptr_t TIMER_JOB_RESTART = 26;
inline constexpr uintptr_t TIMER_JOB_RESTART_DUE = 27;

// State words of the scheduled jobs.
inline constexpr uint32_t JOB_PAUSED = 0;
inline constexpr uint32_t JOB_RUNNING = 1;
inline constexpr uint32_t JOB_SUSPENDED = 2;

// Commands of WMU_PL_NAVIGATE (lParam).
inline constexpr int32_t PL_NAV_UP = 22;
inline constexpr int32_t PL_NAV_DOWN = 23;
inline constexpr int32_t PL_NAV_LEFT = 24;
inline constexpr int32_t PL_NAV_RIGHT = 25;
inline constexpr int32_t PL_NAV_ACTIVATE = 26;

// lParam of WMU_PL_ENTRY_MOVED: from in the low 16 bits, to in the next 16. Both are masked first, so
// neither a negative index nor one above 0xFFFF can spill into the other half or the sign.
inline constexpr plat::ui::LPARAM PackMove(int32_t from, int32_t to) {
  return static_cast<plat::ui::LPARAM>((static_cast<uint32_t>(from) & 0xFFFFu) |
                                       ((static_cast<uint32_t>(to) & 0xFFFFu) << 16));
}
inline constexpr int32_t MoveFrom(plat::ui::LPARAM lParam) {
  return static_cast<int32_t>(static_cast<uint32_t>(lParam) & 0xFFFFu);
}
inline constexpr int32_t MoveTo(plat::ui::LPARAM lParam) {
  return static_cast<int32_t>((static_cast<uint32_t>(lParam) >> 16) & 0xFFFFu);
}

}  // namespace orv
