/*
 * Answers questions about the player's playlist by two routes. Shuffle and the current index go as
 * remote codes in a window message to the main window, while Local Content and entry items are
 * asked of the host.
 */
#include "gen_suite/player_link.h"

#include "gen_suite/host.h"
#include "platform/ui/message.h"
#include "pluginapi/window_messages.h"

namespace gen_suite {

namespace {

// WMU_BUTTON_ACTION's remote queries.
constexpr std::uint32_t kRemoteGetShuffle = 108, kRemoteGetCurrentIndex = 123;
// The event kind that carries remote codes.
constexpr plat::ui::LPARAM kRemoteKind = 3;

}  // namespace

// The code fills the low word and the argument the high one: code 123 with argument -1 gives
// 0xFFFF007B. Without a window the answer is 0, which callers read as index 0 or shuffle off.
std::intptr_t SendRemote(std::uint32_t record, std::uint32_t code, std::int32_t argument) {
  plat::ui::HWND window = Record(record).hwndParent;
  if (!window) return 0;
  const auto word = (code & 0xFFFF) | (static_cast<std::uint32_t>(static_cast<std::uint16_t>(argument)) << 16);
  return plat::ui::SendMessage(window, orv::WMU_BUTTON_ACTION, word, kRemoteKind);
}

std::int32_t CurrentPlaylistIndex(std::uint32_t record) {
  return static_cast<std::int32_t>(SendRemote(record, kRemoteGetCurrentIndex));
}

bool ShuffleOn(std::uint32_t record) { return SendRemote(record, kRemoteGetShuffle) != 0; }

bool PlayingLocalContent() {
  std::uint32_t local = 0;
  return HostCall(orv::HOSTMSG_IS_LOCAL_CONTENT, nullptr, 0, &local, sizeof local) >= 0 && local == 1;
}

// The item stays null if the host call fails, so callers test the pointer rather than a result
// code.
orv::MediaItem* PlaylistItem(std::int32_t index) {
  orv::MediaItem* item = nullptr;
  HostCall(orv::HOSTMSG_GET_PLAYLIST_ITEM, &index, sizeof index, &item, orv::kHostMsgPointerSize);
  return item;
}

orv::MediaItem* FirstPlaylistItem() { return PlaylistItem(0); }

}  // namespace gen_suite
