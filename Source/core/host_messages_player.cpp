// Player, playlist and plug-in registration (0x1003-0x100F); playlist, library and items (0x1010-0x1041).
#include "core/host_dispatch.h"
#include "core/player_core.h"
#include "pluginapi/host_messages.h"

namespace orv {
namespace {

using namespace size_rule;
constexpr std::uint32_t kPtr = kHostMsgPointerSize;
constexpr std::uint32_t kWord = kHostMsgWordSize;
constexpr std::uint32_t kGuid = 16;
constexpr HostLock kNone = HostLock::None;
constexpr HostLock kCore = HostLock::Core;
constexpr HostLock kParts = HostLock::CoreAroundParts;

constexpr HostMessageRow kRows[] = {
    {HOSTMSG_GET_PLAYLIST_FILE, "HOSTMSG_GET_PLAYLIST_FILE", kCore, Exactly(kWord), Any(), -1, nullptr},
    {HOSTMSG_FORWARD_KEY, "HOSTMSG_FORWARD_KEY", kCore, Exactly(kHostWindowMessageSize), Any(), -1, nullptr},
    {HOSTMSG_ADD_COMMAND, "HOSTMSG_ADD_COMMAND", kCore, Exactly(kPtr), Exactly(kWord), -1, nullptr},
    {HOSTMSG_GET_PLAYLIST_ITEM, "HOSTMSG_GET_PLAYLIST_ITEM", kCore, OptionalOrExactly(kWord), Exactly(kPtr), -1,
     nullptr},
    {HOSTMSG_ADD_HANDLER, "HOSTMSG_ADD_HANDLER", kCore, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_REMOVE_HANDLER, "HOSTMSG_REMOVE_HANDLER", kCore, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_GET_ITEM_FOR_PATH, "HOSTMSG_GET_ITEM_FOR_PATH", HostLock::CoreThenCurrentFile, NonNull(), Exactly(kPtr),
     -1, nullptr},
    {HOSTMSG_GET_SCAN_PROGRESS, "HOSTMSG_GET_SCAN_PROGRESS", kNone, Any(), Any(), 0, nullptr},
    {HOSTMSG_LOAD_IMAGE_DATA, "HOSTMSG_LOAD_IMAGE_DATA", kParts, Required(), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_FROM_UTF8, "HOSTMSG_FROM_UTF8", kNone, NonNull(), Required(), -1, nullptr},
    {HOSTMSG_GET_PLUGIN_KEY, "HOSTMSG_GET_PLUGIN_KEY", kNone, Required(), Exactly(kPtr), -1, nullptr},

    {HOSTMSG_IS_LOCAL_CONTENT, "HOSTMSG_IS_LOCAL_CONTENT", kNone, Any(), Exactly(kWord), -1, nullptr},
    {HOSTMSG_SHOW_LOCAL_CONTENT, "HOSTMSG_SHOW_LOCAL_CONTENT", kCore, Any(), Any(), -1, nullptr},
    {HOSTMSG_GET_SCAN_ACTIVE, "HOSTMSG_GET_SCAN_ACTIVE", kNone, Any(), Exactly(kWord), -1, nullptr},
    {HOSTMSG_CREATE_ITEM_FOR_PATH, "HOSTMSG_CREATE_ITEM_FOR_PATH", kCore, NonNull(), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_GET_SCAN_ACTIVE_CORE, "HOSTMSG_GET_SCAN_ACTIVE_CORE", kCore, Any(), Exactly(kWord), -1, nullptr},
    {HOSTMSG_MARK_SOURCE_PRESENT, "HOSTMSG_MARK_SOURCE_PRESENT", kCore, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_MARK_SOURCE_MISSING, "HOSTMSG_MARK_SOURCE_MISSING", kParts, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_TO_UTF8, "HOSTMSG_TO_UTF8", kNone, NonNull(), Required(), -1, nullptr},
    {HOSTMSG_SET_ITEM_TAG, "HOSTMSG_SET_ITEM_TAG", kCore, Exactly(kWord), Required(), -1, nullptr},
    {HOSTMSG_CREATE_ITEM, "HOSTMSG_CREATE_ITEM", kNone, Any(), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_COPY_TAGS_TO_CURRENT, "HOSTMSG_COPY_TAGS_TO_CURRENT", kCore, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_IS_MIME_SUPPORTED, "HOSTMSG_IS_MIME_SUPPORTED", kNone, NonNull(), Exactly(kWord), -1, nullptr},
    {HOSTMSG_GET_MIME_TYPE, "HOSTMSG_GET_MIME_TYPE", kNone, Exactly(kWord), Required(), -1, nullptr},
    {HOSTMSG_FIND_SERVICE, "HOSTMSG_FIND_SERVICE", kNone, NonNull(), Exactly(kWord), -1, nullptr},
    {HOSTMSG_ADD_SERVICE, "HOSTMSG_ADD_SERVICE", kNone, Exactly(kGuid), Any(), -1, nullptr},
    {HOSTMSG_HAS_DECODER_FOR_EXT, "HOSTMSG_HAS_DECODER_FOR_EXT", kNone, NonNull(), Exactly(kWord), -1, nullptr},
    {HOSTMSG_LIBRARY_GROUP_QUERY, "HOSTMSG_LIBRARY_GROUP_QUERY", kNone, NonNull(), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_LIBRARY_NEW_QUERY, "HOSTMSG_LIBRARY_NEW_QUERY", kNone, Any(), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_LIBRARY_RUN_QUERY, "HOSTMSG_LIBRARY_RUN_QUERY", kNone, NonNull(), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_PLAY_ITEMS, "HOSTMSG_PLAY_ITEMS", kParts, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_ENQUEUE_ITEMS, "HOSTMSG_ENQUEUE_ITEMS", kCore, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_PLAYLIST_TO_ITEMS, "HOSTMSG_PLAYLIST_TO_ITEMS", kCore, Any(), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_QUERY_PLAYLISTS, "HOSTMSG_QUERY_PLAYLISTS", kCore, OptionalOrExactly(kWord), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_EXPAND_PATH, "HOSTMSG_EXPAND_PATH", kNone, Any(), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_CREATE_READER, "HOSTMSG_CREATE_READER", kNone, NonNull(), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_FREE_READER, "HOSTMSG_FREE_READER", kNone, Exactly(kHostMsgReaderCopySize), Any(), -1, nullptr},
    {HOSTMSG_GET_ROW_COLORS, "HOSTMSG_GET_ROW_COLORS", kCore, Exactly(kHostOwnerDrawItemSize), Any(), -1, nullptr},
    {HOSTMSG_HANDLE_KEY, "HOSTMSG_HANDLE_KEY", kCore, Exactly(kHostWindowMessageSize), Exactly(kWord), -1, nullptr},
    {HOSTMSG_GET_NEXT_PATH, "HOSTMSG_GET_NEXT_PATH", kCore, OptionalOrExactly(kWord), Any(), -1, nullptr},
    {HOSTMSG_GET_DECODER_FLAGS, "HOSTMSG_GET_DECODER_FLAGS", kNone, Required(), Exactly(kWord), -1, nullptr},
    {HOSTMSG_SET_DECODER_FLAGS, "HOSTMSG_SET_DECODER_FLAGS", kNone, Required(), Exactly(kWord), -1, nullptr},
    {HOSTMSG_PAINT_VIS_BACKGROUND, "HOSTMSG_PAINT_VIS_BACKGROUND", kCore, NonNull(), Any(), -1, nullptr},
    // The Part answers 0 when the sizes are wrong; a failure is answered as one.
    {HOSTMSG_ADD_POSITION_MARKER, "HOSTMSG_ADD_POSITION_MARKER", kCore, Exactly(kWord), Exactly(kWord), -1, nullptr},
    {HOSTMSG_REMOVE_POSITION_MARKER, "HOSTMSG_REMOVE_POSITION_MARKER", kCore, Exactly(kWord), Any(), -1, nullptr},
    {HOSTMSG_ADD_TO_PLAYLIST, "HOSTMSG_ADD_TO_PLAYLIST", kNone, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_OPEN_REPLACING, "HOSTMSG_OPEN_REPLACING", kNone, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_GET_PROPERTY, "HOSTMSG_GET_PROPERTY", kNone, Exactly(kWord), Exactly(kWord), -1, nullptr},
    {HOSTMSG_PLAYLIST_CLEAR, "HOSTMSG_PLAYLIST_CLEAR", kCore, Any(), Any(), -1, nullptr},
    {HOSTMSG_PLAYLIST_SAVE_AS, "HOSTMSG_PLAYLIST_SAVE_AS", kParts, OptionalOrExactly(kPtr), Required(), -1, nullptr},
    {HOSTMSG_PLAYLIST_ORGANIZE, "HOSTMSG_PLAYLIST_ORGANIZE", kParts, OptionalOrExactly(kPtr), Required(), -1, nullptr},
    {HOSTMSG_PLAYLIST_NEW, "HOSTMSG_PLAYLIST_NEW", kParts, OptionalOrExactly(kPtr), Required(), -1, nullptr},
    {HOSTMSG_GET_PLAYLIST_SOURCE, "HOSTMSG_GET_PLAYLIST_SOURCE", kCore, Any(), Required(), -1, nullptr},
    {HOSTMSG_REGISTER_READER, "HOSTMSG_REGISTER_READER", kCore, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_GET_LIBRARY_ITEM, "HOSTMSG_GET_LIBRARY_ITEM", kCore, NonNull(), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_GET_PLAYLIST_FOLDER, "HOSTMSG_GET_PLAYLIST_FOLDER", kCore, Any(), Required(), -1, nullptr},
    {HOSTMSG_LIBRARY_CLEAR_FLAGS, "HOSTMSG_LIBRARY_CLEAR_FLAGS", kCore, Any(), Any(), -1, nullptr},
    {HOSTMSG_EXPAND_ITEM, "HOSTMSG_EXPAND_ITEM", kNone, Any(), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_LOAD_IMAGE, "HOSTMSG_LOAD_IMAGE", kParts, AtLeast(kImageRequestSize), Exactly(kPtr), -1, nullptr},
};

}  // namespace

std::span<const HostMessageRow> PlayerMessageRows() { return kRows; }

}  // namespace orv
