#pragma once
// The main window's message vocabulary: its private messages, the WM_COPYDATA requests other processes
// send it, and its timer ids. Values are fixed: plug-ins, the Today item and other player processes use
// them. Ids that lower layers already define are taken from there.
#include <cstdint>

#include "core/core_messages.h"
#include "platform/ui/types.h"
#include "pluginapi/window_messages.h"
#include "skin/skin_element.h"
#include "skin/skin_packages.h"
#include "skin/skin_view.h"

namespace orv {

using plat::ui::UINT;

// ---- Private messages (WM_USER = 1024) ----------------------------------------------------------------
// From lower layers: WMU_END_OF_STREAM (1123), WMU_SKIN_CLICKED (1225), WMU_SKIN_VALUECHANGING (1226),
// WMU_SKIN_VALUECHANGED (1227), WMU_SKIN_TOGGLED (1228), WMU_SKIN_NOTIFY (1229), WMU_SKIN_LABELCLICKED
// (1235), WMU_MINIMIZE (1236), WMU_SKIN_PRESSED (1238), WMU_SKIN_CUSTOM_PAINT (1249), WMU_APPLY_SKIN (1330), WMU_PLAY_STATE
// (1331), WMU_TITLE_CHANGED (1337), WMU_BUTTON_ACTION (1428, its event kinds with the button actions).
inline constexpr UINT WMU_STARTUP = plat::ui::WM_USER + 200;
inline constexpr UINT WMU_TRAY_NOTIFY = plat::ui::WM_USER + 213;
inline constexpr UINT WMU_PLAYER_EVENT = plat::ui::WM_USER + 240;
inline constexpr UINT WMU_OPEN = plat::ui::WM_USER + 305;
inline constexpr UINT WMU_REFRESH = plat::ui::WM_USER + 308;
inline constexpr UINT WMU_VIS_ACTIVE = plat::ui::WM_USER + 309;
inline constexpr UINT WMU_SCREEN_CHANGED = plat::ui::WM_USER + 311;
inline constexpr UINT WMU_BUTTON_LOCK_CHANGED = plat::ui::WM_USER + 312;
inline constexpr UINT WMU_POWER_RESUMED = plat::ui::WM_USER + 333;
inline constexpr UINT WMU_CALL_BEGIN = plat::ui::WM_USER + 334;
inline constexpr UINT WMU_CALL_END = plat::ui::WM_USER + 336;
inline constexpr UINT WMU_PHONE_STATUS = plat::ui::WM_USER + 337;
inline constexpr UINT WMU_AUDIO_DEVICE_CHANGED = plat::ui::WM_USER + 338;
inline constexpr UINT WMU_DISPLAY_RESTORED = plat::ui::WM_USER + 350;
// A background save failed: the main window tells the user (TellBackgroundSaveFailures).
inline constexpr UINT WMU_SAVE_FAILED = plat::ui::WM_USER + 351;

static_assert(WMU_END_OF_STREAM == 1123 && WMU_STARTUP == 1224 && WMU_SKIN_CLICKED == 1225 &&
              WMU_SKIN_TOGGLED == 1228 && WMU_SKIN_NOTIFY == 1229 && WMU_SKIN_LABELCLICKED == 1235 &&
              WMU_MINIMIZE == 1236 && WMU_TRAY_NOTIFY == 1237 && WMU_SKIN_PRESSED == 1238 &&
              WMU_SKIN_CUSTOM_PAINT == 1249 && WMU_PLAYER_EVENT == 1264 && WMU_OPEN == 1329 &&
              WMU_APPLY_SKIN == 1330 && WMU_PLAY_STATE == 1331 && WMU_REFRESH == 1332 && WMU_VIS_ACTIVE == 1333 &&
              WMU_SCREEN_CHANGED == 1335 && WMU_BUTTON_LOCK_CHANGED == 1336 && WMU_TITLE_CHANGED == 1337 &&
              WMU_POWER_RESUMED == 1357 && WMU_CALL_BEGIN == 1358 && WMU_CALL_END == 1360 &&
              WMU_PHONE_STATUS == 1361 && WMU_AUDIO_DEVICE_CHANGED == 1362 && WMU_DISPLAY_RESTORED == 1374 &&
              WMU_BUTTON_ACTION == 1428);

// ---- WM_COPYDATA requests (dwData) ---------------------------------------------------------------------
// For the requests marked "indexed" only the low 16 bits select; the high 16 bits carry an index.
enum CopyDataRequest : uint32_t {
  COPYDATA_COMMAND_LINE = 0,
  COPYDATA_SET_PATH = 220,
  COPYDATA_GET_PATH = 221,
  COPYDATA_GET_DISPLAY_TITLE = 222,
  COPYDATA_SAVE_PLAYLIST = 223,
  COPYDATA_GET_ENTRY_PATH = 224,
  COPYDATA_GET_ENTRY_TITLE = 225,  // indexed, unsigned
  COPYDATA_SET_VIS_PLUGIN = 226,   // indexed, unsigned
  COPYDATA_SET_ENTRY_PATH = 227,   // indexed, unsigned
  COPYDATA_SET_SKIN = 228,
  COPYDATA_GET_SKIN = 229,
  COPYDATA_INSERT_ENTRY = 230,  // indexed, signed
  COPYDATA_ENQUEUE = 231,
  COPYDATA_REGISTER_EVENT = 232,
};

// ---- Timers of the main window -------------------------------------------------------------------------
// From the core: TIMER_STATUS (2), TIMER_EOS_ONCE (4), the core's timers 11-15, TIMER_EOS_REPEAT (17).
enum AppTimer : uint32_t {
  TIMER_STARTUP_POWER = 3,
  TIMER_SLEEP = 6,
  TIMER_KEEP_AWAKE = 7,
  TIMER_CALL_LOG = 8,
  TIMER_IDLE_TICK = 9,
  TIMER_WATCHDOG = 10,
  TIMER_RESUME_AFTER_CALL = 16,
};
inline constexpr uint32_t kFirstCoreTimer = 11;
inline constexpr uint32_t kLastCoreTimer = 15;
// Hold and repeat timers of the button actions: (action << 16) | 0x100 (IsButtonHoldTimer).
inline constexpr uint32_t TIMER_BUTTON_HOLD = 0x100;

// ---- Main window ---------------------------------------------------------------------------------------
inline constexpr char16_t kMainWindowClass[] = u"Orvanto";
// GWL_USERDATA of the main window, read by starting instances.
enum MainWindowState : int32_t {
  MAIN_WINDOW_STARTING = 0,
  MAIN_WINDOW_RUNNING = 1,
  MAIN_WINDOW_DESTROYING = 2,
};

}  // namespace orv
