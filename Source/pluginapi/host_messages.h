#pragma once
// Message ids of the player's message function (HostCallFn, the hostCall word of every module record)
// and the records some of them carry. The numbers are shared with every plug-in library.
//
// Sizes: where a message passes a pointer value itself (a module record, a handler, a window, a media
// item or collection) its in or out size is kHostMsgPointerSize; a plain 32-bit number stays 4 bytes.
// Record sizes are those of the types below, never hard-coded byte counts.
#include <cstddef>
#include <cstdint>

#include "pluginapi/records.h"

namespace orv {

// Unknown ids and failed argument tests answer this; several messages answer it after doing their work.
inline constexpr std::int32_t kHostMsgFailed = -1;

inline constexpr std::uint32_t kHostMsgPointerSize = sizeof(void*);
inline constexpr std::uint32_t kHostMsgWordSize = 4;

// ---- Player, playlist and plug-in registration --------------------------------------------------------
inline constexpr std::uint32_t HOSTMSG_GET_PLAYLIST_FILE = 0x1003;
inline constexpr std::uint32_t HOSTMSG_FORWARD_KEY = 0x1004;
inline constexpr std::uint32_t HOSTMSG_ADD_COMMAND = 0x1005;
inline constexpr std::uint32_t HOSTMSG_GET_PLAYLIST_ITEM = 0x1006;
inline constexpr std::uint32_t HOSTMSG_ADD_HANDLER = 0x1007;
inline constexpr std::uint32_t HOSTMSG_REMOVE_HANDLER = 0x1008;
inline constexpr std::uint32_t HOSTMSG_GET_ITEM_FOR_PATH = 0x1009;
inline constexpr std::uint32_t HOSTMSG_GET_SCAN_PROGRESS = 0x100C;
inline constexpr std::uint32_t HOSTMSG_LOAD_IMAGE_DATA = 0x100D;
inline constexpr std::uint32_t HOSTMSG_FROM_UTF8 = 0x100E;
inline constexpr std::uint32_t HOSTMSG_GET_PLUGIN_KEY = 0x100F;

// ---- Playlist, library and items ----------------------------------------------------------------------
inline constexpr std::uint32_t HOSTMSG_IS_LOCAL_CONTENT = 0x1010;
inline constexpr std::uint32_t HOSTMSG_SHOW_LOCAL_CONTENT = 0x1011;
inline constexpr std::uint32_t HOSTMSG_GET_SCAN_ACTIVE = 0x1012;
inline constexpr std::uint32_t HOSTMSG_CREATE_ITEM_FOR_PATH = 0x1013;
inline constexpr std::uint32_t HOSTMSG_GET_SCAN_ACTIVE_CORE = 0x1014;
inline constexpr std::uint32_t HOSTMSG_MARK_SOURCE_PRESENT = 0x1015;
inline constexpr std::uint32_t HOSTMSG_MARK_SOURCE_MISSING = 0x1016;
inline constexpr std::uint32_t HOSTMSG_TO_UTF8 = 0x1017;
inline constexpr std::uint32_t HOSTMSG_SET_ITEM_TAG = 0x1018;
inline constexpr std::uint32_t HOSTMSG_CREATE_ITEM = 0x1019;
inline constexpr std::uint32_t HOSTMSG_COPY_TAGS_TO_CURRENT = 0x101A;
inline constexpr std::uint32_t HOSTMSG_IS_MIME_SUPPORTED = 0x101B;
inline constexpr std::uint32_t HOSTMSG_GET_MIME_TYPE = 0x101C;
inline constexpr std::uint32_t HOSTMSG_FIND_SERVICE = 0x101D;
inline constexpr std::uint32_t HOSTMSG_ADD_SERVICE = 0x101E;
inline constexpr std::uint32_t HOSTMSG_HAS_DECODER_FOR_EXT = 0x101F;
inline constexpr std::uint32_t HOSTMSG_LIBRARY_GROUP_QUERY = 0x1020;
inline constexpr std::uint32_t HOSTMSG_LIBRARY_NEW_QUERY = 0x1021;
inline constexpr std::uint32_t HOSTMSG_LIBRARY_RUN_QUERY = 0x1022;
inline constexpr std::uint32_t HOSTMSG_PLAY_ITEMS = 0x1023;
inline constexpr std::uint32_t HOSTMSG_ENQUEUE_ITEMS = 0x1024;
inline constexpr std::uint32_t HOSTMSG_PLAYLIST_TO_ITEMS = 0x1025;
inline constexpr std::uint32_t HOSTMSG_QUERY_PLAYLISTS = 0x1026;
inline constexpr std::uint32_t HOSTMSG_EXPAND_PATH = 0x1027;
inline constexpr std::uint32_t HOSTMSG_CREATE_READER = 0x1028;
inline constexpr std::uint32_t HOSTMSG_FREE_READER = 0x1029;
inline constexpr std::uint32_t HOSTMSG_GET_ROW_COLORS = 0x102A;
inline constexpr std::uint32_t HOSTMSG_HANDLE_KEY = 0x102B;
inline constexpr std::uint32_t HOSTMSG_GET_NEXT_PATH = 0x102C;
inline constexpr std::uint32_t HOSTMSG_GET_DECODER_FLAGS = 0x102D;
inline constexpr std::uint32_t HOSTMSG_SET_DECODER_FLAGS = 0x102E;
inline constexpr std::uint32_t HOSTMSG_PAINT_VIS_BACKGROUND = 0x102F;
inline constexpr std::uint32_t HOSTMSG_ADD_POSITION_MARKER = 0x1030;
inline constexpr std::uint32_t HOSTMSG_REMOVE_POSITION_MARKER = 0x1031;
inline constexpr std::uint32_t HOSTMSG_ADD_TO_PLAYLIST = 0x1032;
inline constexpr std::uint32_t HOSTMSG_OPEN_REPLACING = 0x1033;
inline constexpr std::uint32_t HOSTMSG_GET_PROPERTY = 0x1034;
inline constexpr std::uint32_t HOSTMSG_PLAYLIST_CLEAR = 0x1035;
inline constexpr std::uint32_t HOSTMSG_PLAYLIST_SAVE_AS = 0x1036;
inline constexpr std::uint32_t HOSTMSG_PLAYLIST_ORGANIZE = 0x1037;
inline constexpr std::uint32_t HOSTMSG_PLAYLIST_NEW = 0x1038;
inline constexpr std::uint32_t HOSTMSG_GET_PLAYLIST_SOURCE = 0x1039;
inline constexpr std::uint32_t HOSTMSG_REGISTER_READER = 0x103A;
inline constexpr std::uint32_t HOSTMSG_GET_LIBRARY_ITEM = 0x103B;
inline constexpr std::uint32_t HOSTMSG_GET_PLAYLIST_FOLDER = 0x103C;
inline constexpr std::uint32_t HOSTMSG_LIBRARY_CLEAR_FLAGS = 0x103D;
inline constexpr std::uint32_t HOSTMSG_EXPAND_ITEM = 0x1040;
inline constexpr std::uint32_t HOSTMSG_LOAD_IMAGE = 0x1041;

// HOSTMSG_ADD_COMMAND: the first plug-in command id.
inline constexpr std::int32_t kFirstPluginCommand = 34;

// Codes of HOSTMSG_GET_PROPERTY.
inline constexpr std::uint32_t HOSTPROP_SHUFFLE = 0x6C;
inline constexpr std::uint32_t HOSTPROP_VOLUME = 0x6E;
inline constexpr std::uint32_t HOSTPROP_EQ_ENABLED = 0x70;
inline constexpr std::uint32_t HOSTPROP_MUTE = 0x83;
inline constexpr std::uint32_t HOSTPROP_DSP_ENABLED = 0x84;
inline constexpr std::uint32_t HOSTPROP_PANNING = 0x86;

// Flags of HOSTMSG_QUERY_PLAYLISTS.
inline constexpr std::uint32_t HOSTQUERY_WITH_FAVORITES = 0x1;
inline constexpr std::uint32_t HOSTQUERY_PLAIN_PLAYLISTS = 0x2;
inline constexpr std::uint32_t HOSTQUERY_SMART_PLAYLISTS = 0x4;

// The extended tag whose instances list the tags plug-ins set on the current item (HOSTMSG_SET_ITEM_TAG).
inline constexpr std::uint32_t kChangedTagsTag = 0x80027FFF;

// ---- Dialogs, windows, bookmarks and library ----------------------------------------------------------
inline constexpr std::uint32_t HOSTMSG_BEFORE_DIALOG = 0x1100;
inline constexpr std::uint32_t HOSTMSG_ASK_URL = 0x1101;
inline constexpr std::uint32_t HOSTMSG_ASK_FILES = 0x1102;
inline constexpr std::uint32_t HOSTMSG_ASK_FOLDER = 0x1103;
inline constexpr std::uint32_t HOSTMSG_SHOW_PLAYLIST_SCREEN = 0x1104;
inline constexpr std::uint32_t HOSTMSG_GET_MENU_BAR = 0x1105;
inline constexpr std::uint32_t HOSTMSG_GET_FAVORITES_FILE = 0x1106;
inline constexpr std::uint32_t HOSTMSG_GET_SCANNING_FOLDER = 0x1107;
inline constexpr std::uint32_t HOSTMSG_GET_INFO_FILE = 0x1108;
inline constexpr std::uint32_t HOSTMSG_GET_BOOKMARK = 0x1109;
inline constexpr std::uint32_t HOSTMSG_GET_BOOKMARK_ANY = 0x110A;
inline constexpr std::uint32_t HOSTMSG_GET_SCAN_TOTAL = 0x110B;
inline constexpr std::uint32_t HOSTMSG_GET_LIBRARY = 0x110C;
inline constexpr std::uint32_t HOSTMSG_LIBRARY_ADD_TAG_SET1 = 0x110D;
inline constexpr std::uint32_t HOSTMSG_LIBRARY_ADD_TAG_SET2 = 0x110E;
inline constexpr std::uint32_t HOSTMSG_CREATE_OBJECT = 0x110F;
inline constexpr std::uint32_t HOSTMSG_LIBRARY_GET_STATUS = 0x1110;
inline constexpr std::uint32_t HOSTMSG_LIBRARY_REOPEN = 0x1111;
inline constexpr std::uint32_t HOSTMSG_IS_CURRENT_READER = 0x1112;
inline constexpr std::uint32_t HOSTMSG_UPDATE_CURRENT_TAGS = 0x1113;
inline constexpr std::uint32_t HOSTMSG_SET_STATUS_TEXT = 0x1114;
inline constexpr std::uint32_t HOSTMSG_PLAYER_EVENT = 0x1115;
inline constexpr std::uint32_t HOSTMSG_TOUCH_BOOKMARK = 0x1116;
inline constexpr std::uint32_t HOSTMSG_ENSURE_LIBRARY_ROW = 0x1117;
inline constexpr std::uint32_t HOSTMSG_SHOW_PLAYLIST_SCREEN_1 = 0x1118;
inline constexpr std::uint32_t HOSTMSG_RUN_COMMAND = 0x1119;

// First and last command id of the main window's menu (HOSTMSG_GET_MENU_BAR).
inline constexpr std::uint32_t kMenuBarFirstCommand = 40083;
inline constexpr std::uint32_t kMenuBarLastCommand = 40086;

// ---- Internal and device messages ---------------------------------------------------------------------
inline constexpr std::uint32_t HOSTMSG_OUTPUT_QUERY = 0x80000002;
inline constexpr std::uint32_t HOSTMSG_GET_DECODER_COPY = 0x80000004;
inline constexpr std::uint32_t HOSTMSG_MOVE_LIBRARY = 0x80000005;
inline constexpr std::uint32_t HOSTMSG_ADAPT_DIALOG = 0x80000006;
inline constexpr std::uint32_t HOSTMSG_CHECK_OUTPUT_DEVICE = 0x80000007;
inline constexpr std::uint32_t HOSTMSG_ADD_DSP_MODULE = 0x80000008;
// A query names its interruption callback (TAG_QUERY_CANCEL) by a handle the host hands out, never by
// its address: in = the callback itself (pointer size), out = the 4-byte handle. The same callback gets
// the same handle; it stays registered while the process runs, as plug-in libraries stay loaded.
inline constexpr std::uint32_t HOSTMSG_REGISTER_QUERY_CANCEL = 0x80000009;
// The callback's shape: asked with code 1 and a 4-byte out word, it stops the query by answering 0
// with out 1.
using QueryCancelFn = std::int32_t (*)(std::int32_t code, std::int32_t context, void* in, std::uint32_t inSize,
                                       std::uint32_t* out, std::uint32_t* outSize);

// Reader control code with which HOSTMSG_CREATE_READER prepares its copy (in: the 4-byte value 1).
inline constexpr std::uint32_t READER_CTL_HOST_COPY = 0x10000000;

// ---- Records carried by messages ----------------------------------------------------------------------

// A window message (HOSTMSG_FORWARD_KEY, HOSTMSG_HANDLE_KEY): window, message, wParam, lParam, time and
// point, laid out as the window layer's message record (the core checks that they agree).
struct HostWindowMessage {
  HWND hwnd = nullptr;
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  std::uint32_t time = 0;
  struct {
    std::int32_t x = 0;
    std::int32_t y = 0;
  } pt;
};
inline constexpr std::uint32_t kHostWindowMessageSize = sizeof(HostWindowMessage);

// Key messages HOSTMSG_FORWARD_KEY passes on: key down, key up, character, hot key.
inline constexpr std::uint32_t kForwardKeyDown = 256;
inline constexpr std::uint32_t kForwardKeyUp = 257;
inline constexpr std::uint32_t kForwardChar = 258;
inline constexpr std::uint32_t kForwardHotKey = 786;

// HOSTMSG_GET_ROW_COLORS: the owner-draw record of a list row; its state word and device context are used.
struct HostOwnerDrawItem {
  std::uint32_t controlType;
  std::uint32_t controlId;
  std::uint32_t itemId;
  std::uint32_t itemAction;
  std::uint32_t itemState;
  HWND itemWindow;
  void* deviceContext;
  struct {
    std::int32_t left, top, right, bottom;
  } itemRect;
  std::uintptr_t itemData;
};
inline constexpr std::uint32_t kHostOwnerDrawItemSize = sizeof(HostOwnerDrawItem);

inline constexpr std::uint32_t IMAGEREQ_FIT = 0x1;             // fit into maxWidth x maxHeight, keeping the aspect
inline constexpr std::uint32_t IMAGEREQ_DIB_SECTION = 0x2;     // deliver a DIB section (smooth stretch)
inline constexpr std::uint32_t IMAGEREQ_SCALED_DECODER = 0x4;  // decode through the scaled decoder

// HOSTMSG_LOAD_IMAGE's request; the host writes sizeof(ImageRequest) into size.
struct ImageRequest {
  std::uint32_t size;
  const void* source;          // encoded image bytes
  std::uint32_t sourceLength;  // bytes
  std::uint32_t flags;         // IMAGEREQ_*
  std::int32_t maxWidth;
  std::int32_t maxHeight;
};
inline constexpr std::uint32_t kImageRequestSize = sizeof(ImageRequest);

// HOSTMSG_GET_DECODER_COPY fills a whole decoder record; HOSTMSG_FREE_READER takes a whole reader copy.
inline constexpr std::uint32_t kHostMsgDecoderCopySize = kDecModuleSize;
inline constexpr std::uint32_t kHostMsgReaderCopySize = kReaderRecordSize;

}  // namespace orv
