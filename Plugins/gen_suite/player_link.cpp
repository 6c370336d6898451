#include "gen_suite/player_link.h"

#include "gen_suite/host.h"
#include "platform/ui/message.h"
#include "pluginapi/window_messages.h"

namespace gen_suite {

namespace {

// WMU_BUTTON_ACTION's remote queries, asked with event kind 3.
constexpr plat::ui::WPARAM kRemoteGetShuffle = 108, kRemoteGetCurrentIndex = 123;
constexpr plat::ui::LPARAM kRemoteKind = 3;

std::intptr_t AskMainWindow(std::uint32_t record, plat::ui::WPARAM code) {
  plat::ui::HWND window = Record(record).hwndParent;
  return window ? plat::ui::SendMessage(window, orv::WMU_BUTTON_ACTION, code, kRemoteKind) : 0;
}

}  // namespace

std::int32_t CurrentPlaylistIndex(std::uint32_t record) {
  return static_cast<std::int32_t>(AskMainWindow(record, kRemoteGetCurrentIndex));
}

bool ShuffleOn(std::uint32_t record) { return AskMainWindow(record, kRemoteGetShuffle) != 0; }

bool PlayingLocalContent() {
  std::uint32_t local = 0;
  return HostCall(orv::HOSTMSG_IS_LOCAL_CONTENT, nullptr, 0, &local, sizeof local) >= 0 && local == 1;
}

orv::MediaItem* PlaylistItem(std::int32_t index) {
  orv::MediaItem* item = nullptr;
  HostCall(orv::HOSTMSG_GET_PLAYLIST_ITEM, &index, sizeof index, &item, orv::kHostMsgPointerSize);
  return item;
}

orv::MediaItem* FirstPlaylistItem() { return PlaylistItem(0); }

}  // namespace gen_suite
