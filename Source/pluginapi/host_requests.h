#pragma once
// Requests the player offers to registered handlers (HostHandlerFn), the notify events it broadcasts to
// modules, and the decoder control codes. The numbers are shared with every plug-in library.
#include <cstdint>

#include "pluginapi/results.h"

namespace orv {

// Added to a request code: "do you take requests with this code?" An answer >= 0 means yes.
inline constexpr std::uint32_t HOSTREQ_PROBE = 0x8000;
// Handlers answer >= 0 when they handled a request; this (or any negative value) when they did not.
inline constexpr std::int32_t kHandlerNotHandled = E_FAIL;

inline constexpr std::uint32_t HOSTREQ_PREVIOUS = 1;
inline constexpr std::uint32_t HOSTREQ_STEP = 2;
inline constexpr std::uint32_t HOSTREQ_STOPPED = 3;
inline constexpr std::uint32_t HOSTREQ_PLAYING = 4;
inline constexpr std::uint32_t HOSTREQ_PAUSE = 5;
inline constexpr std::uint32_t HOSTREQ_RESUME = 6;
inline constexpr std::uint32_t HOSTREQ_SEEK = 7;
inline constexpr std::uint32_t HOSTREQ_SKIP_ENTRY = 8;
inline constexpr std::uint32_t HOSTREQ_PLAY_STATE = 9;
inline constexpr std::uint32_t HOSTREQ_AUTO_RESUME = 10;
inline constexpr std::uint32_t HOSTREQ_RESUME_POSITION = 11;
inline constexpr std::uint32_t HOSTREQ_FORGET_RESUME = 12;
inline constexpr std::uint32_t HOSTREQ_POSITION_MARKER = 13;
inline constexpr std::uint32_t HOSTREQ_SEEKED = 14;
inline constexpr std::uint32_t HOSTREQ_IDLE = 15;
inline constexpr std::uint32_t HOSTREQ_EQ_VALUES = 20;
inline constexpr std::uint32_t HOSTREQ_EQ_ENABLED = 21;
inline constexpr std::uint32_t HOSTREQ_BUTTON_DOWN = 31;
inline constexpr std::uint32_t HOSTREQ_BUTTON_UP = 32;
inline constexpr std::uint32_t HOSTREQ_MENU_CONTEXT = 33;
inline constexpr std::uint32_t HOSTREQ_MENU_QUERY = 34;
inline constexpr std::uint32_t HOSTREQ_MENU_INSERT = 35;
inline constexpr std::uint32_t HOSTREQ_MENU_COMMAND = 36;
inline constexpr std::uint32_t HOSTREQ_OPEN_MEDIA = 37;
inline constexpr std::uint32_t HOSTREQ_UI_READY = 38;
inline constexpr std::uint32_t HOSTREQ_STATUS_CHANGING = 39;
inline constexpr std::uint32_t HOSTREQ_CREATE_OBJECT = 40;
inline constexpr std::uint32_t HOSTREQ_TRACK_INFO = 41;
inline constexpr std::uint32_t HOSTREQ_PLAYLIST_CLEARED = 42;
inline constexpr std::uint32_t HOSTREQ_ITEMS_APPENDED = 43;
inline constexpr std::uint32_t HOSTREQ_PLAYLIST_REPLACED = 44;
inline constexpr std::uint32_t HOSTREQ_QUERY_CHANGED = 45;
inline constexpr std::uint32_t HOSTREQ_DECODER_QUERY = 70;  // + the decoder's query number
inline constexpr std::uint32_t HOSTREQ_TRACK_STARTING = 100;
inline constexpr std::uint32_t HOSTREQ_OPEN_STREAM = 101;
inline constexpr std::uint32_t HOSTREQ_OUTPUT_QUERY = 2301;

// Notify events (module event entries: DspModule.eventCallback, DecModule.control, GenModule.notify).
inline constexpr std::uint32_t EVT_STARTED = 0x2004;
inline constexpr std::uint32_t EVT_SHUTDOWN = 0x2005;
inline constexpr std::uint32_t EVT_MENU_TEXT = 0x2006;
inline constexpr std::uint32_t EVT_COMMAND = 0x2007;
inline constexpr std::uint32_t EVT_COMMAND_RELEASE = 0x2008;
inline constexpr std::uint32_t EVT_COMMAND_MODE = 0x2009;
inline constexpr std::uint32_t EVT_TRACK_CHANGED = 0x200A;
inline constexpr std::uint32_t EVT_KEY = 0x200C;
inline constexpr std::uint32_t EVT_DEACTIVATED = 0x200D;
inline constexpr std::uint32_t EVT_ACTIVATED = 0x200E;

// Decoder control codes (DecModule.control).
inline constexpr std::uint32_t DECCTL_LAYOUT_CHANGED = 0x200B;
inline constexpr std::uint32_t DECCTL_IDLE_FLAGS = 0x6001;
inline constexpr std::uint32_t DECCTL_VIDEO_REQUEST = 0x6002;
inline constexpr std::uint32_t DECCTL_VIDEO_TOGGLED = 0x6003;
inline constexpr std::uint32_t DECCTL_DEFERRED_CALL = 8535;

// Bits of the DECCTL_IDLE_FLAGS answer.
inline constexpr std::uint32_t IDLE_DECODER_BUSY = 0x1;    // run no deferred work now
inline constexpr std::uint32_t IDLE_WAIT_UNTIL_DUE = 0x2;  // wait exactly until the next due record
inline constexpr std::uint32_t IDLE_KEEP_PRIORITY = 0x4;   // do not lower the thread's priority

}  // namespace orv
