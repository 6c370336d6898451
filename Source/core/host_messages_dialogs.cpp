// Dialogs, windows, bookmarks and library (0x1100-0x1119).
#include "core/host_dispatch.h"
#include "core/host_item_tags.h"
#include "core/player_core.h"
#include "pluginapi/host_messages.h"

namespace orv {
namespace {

using namespace size_rule;
constexpr std::uint32_t kPtr = kHostMsgPointerSize;
constexpr std::uint32_t kWord = kHostMsgWordSize;
constexpr std::uint32_t kGuid = 16;

// Every entry of the given item onto the current item's object: how decoders publish a stream's tags.
std::int32_t UpdateCurrentTags(PlayerCore& core, const HostMessage& m) {
  if (MediaItemRef current = core.CurrentItem()) CopyAllTags(*current.get(), *static_cast<MediaItem*>(m.in));
  return -1;
}

// Handlers still to come answer -1 (a null handler).
constexpr HostMessageRow kRows[] = {
    {HOSTMSG_BEFORE_DIALOG, "HOSTMSG_BEFORE_DIALOG", HostLock::None, Any(), Any(), -1, nullptr},
    {HOSTMSG_ASK_URL, "HOSTMSG_ASK_URL", HostLock::CoreAroundParts, Exactly(kPtr), Required(), -1, nullptr},
    {HOSTMSG_ASK_FILES, "HOSTMSG_ASK_FILES", HostLock::CoreAroundParts, Exactly(kPtr), Required(), -1, nullptr},
    {HOSTMSG_ASK_FOLDER, "HOSTMSG_ASK_FOLDER", HostLock::CoreAroundParts, Exactly(kPtr), Required(), -1, nullptr},
    {HOSTMSG_SHOW_PLAYLIST_SCREEN, "HOSTMSG_SHOW_PLAYLIST_SCREEN", HostLock::None, Exactly(kPtr), Any(), -1, nullptr},
    {HOSTMSG_GET_MENU_BAR, "HOSTMSG_GET_MENU_BAR", HostLock::None, Any(), Any(), -1, nullptr},
    {HOSTMSG_GET_FAVORITES_FILE, "HOSTMSG_GET_FAVORITES_FILE", HostLock::None, Any(), Required(), -1, nullptr},
    {HOSTMSG_GET_SCANNING_FOLDER, "HOSTMSG_GET_SCANNING_FOLDER", HostLock::None, Any(), Required(), -1, nullptr},
    {HOSTMSG_GET_INFO_FILE, "HOSTMSG_GET_INFO_FILE", HostLock::None, Any(), Required(), -1, nullptr},
    {HOSTMSG_GET_BOOKMARK, "HOSTMSG_GET_BOOKMARK", HostLock::Core, NonNull(), Exactly(kWord), -1, nullptr},
    {HOSTMSG_GET_BOOKMARK_ANY, "HOSTMSG_GET_BOOKMARK_ANY", HostLock::Core, NonNull(), Exactly(kWord), -1, nullptr},
    {HOSTMSG_GET_SCAN_TOTAL, "HOSTMSG_GET_SCAN_TOTAL", HostLock::None, Any(), Exactly(kWord), -1, nullptr},
    {HOSTMSG_GET_LIBRARY, "HOSTMSG_GET_LIBRARY", HostLock::Core, Any(), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_LIBRARY_ADD_TAG_SET1, "HOSTMSG_LIBRARY_ADD_TAG_SET1", HostLock::Core, Exactly(kWord), Any(), -1, nullptr},
    {HOSTMSG_LIBRARY_ADD_TAG_SET2, "HOSTMSG_LIBRARY_ADD_TAG_SET2", HostLock::Core, Exactly(kWord), Any(), -1, nullptr},
    {HOSTMSG_CREATE_OBJECT, "HOSTMSG_CREATE_OBJECT", HostLock::Core, Exactly(kGuid), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_LIBRARY_GET_STATUS, "HOSTMSG_LIBRARY_GET_STATUS", HostLock::None, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_LIBRARY_REOPEN, "HOSTMSG_LIBRARY_REOPEN", HostLock::Core, Any(), Any(), -1, nullptr},
    {HOSTMSG_IS_CURRENT_READER, "HOSTMSG_IS_CURRENT_READER", HostLock::Core, NonNull(), Exactly(kWord), -1, nullptr},
    {HOSTMSG_UPDATE_CURRENT_TAGS, "HOSTMSG_UPDATE_CURRENT_TAGS", HostLock::Core, NonNull(), Any(), -1,
     UpdateCurrentTags},
    {HOSTMSG_SET_STATUS_TEXT, "HOSTMSG_SET_STATUS_TEXT", HostLock::None, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_PLAYER_EVENT, "HOSTMSG_PLAYER_EVENT", HostLock::None, Exactly(kWord), Exactly(kWord), 0, nullptr},
    {HOSTMSG_TOUCH_BOOKMARK, "HOSTMSG_TOUCH_BOOKMARK", HostLock::Core, Exactly(kWord), Exactly(kPtr), -1, nullptr},
    {HOSTMSG_ENSURE_LIBRARY_ROW, "HOSTMSG_ENSURE_LIBRARY_ROW", HostLock::Core, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_SHOW_PLAYLIST_SCREEN_1, "HOSTMSG_SHOW_PLAYLIST_SCREEN_1", HostLock::None, Exactly(kPtr), Any(), -1,
     nullptr},
    {HOSTMSG_RUN_COMMAND, "HOSTMSG_RUN_COMMAND", HostLock::Core, Exactly(kWord), Exactly(kWord), -1, nullptr},
};

}  // namespace

std::span<const HostMessageRow> DialogMessageRows() { return kRows; }

}  // namespace orv
