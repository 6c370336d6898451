// Drives the host message dispatch with random ids, sizes and contents over a started core with no
// plug-ins: no crash, and no read or write outside the buffers the caller gave. Ids whose in argument is
// an object the host must trust as it is (a handler function, a module record, a media item or
// collection) get only null buffers: no host can check such a pointer; nor do playlist texts, which may
// name whole folder trees.
// links: core
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/host_dispatch.h"
#include "core/player_core.h"
#include "metadata/com.h"
#include "platform/text/utf.h"
#include "pluginapi/host_messages.h"

namespace {

bool TrustedPointerIn(std::uint32_t id) {
  switch (id) {
    case orv::HOSTMSG_ADD_HANDLER:
    case orv::HOSTMSG_ADD_COMMAND:
    case orv::HOSTMSG_GET_PLUGIN_KEY:
    case orv::HOSTMSG_REGISTER_READER:
    case orv::HOSTMSG_PAINT_VIS_BACKGROUND:
    case orv::HOSTMSG_COPY_TAGS_TO_CURRENT:
    case orv::HOSTMSG_PLAY_ITEMS:
    case orv::HOSTMSG_ENQUEUE_ITEMS:
    case orv::HOSTMSG_EXPAND_ITEM:
    case orv::HOSTMSG_UPDATE_CURRENT_TAGS:
    case orv::HOSTMSG_TOUCH_BOOKMARK:
    case orv::HOSTMSG_ADD_DSP_MODULE:
    case orv::HOSTMSG_REGISTER_QUERY_CANCEL:
    case orv::HOSTMSG_IS_CURRENT_READER:
    case orv::HOSTMSG_SET_STATUS_TEXT:
    case orv::HOSTMSG_ADAPT_DIALOG:
    // Playlist texts may name folders ("**/") whose walk would take the whole run.
    case orv::HOSTMSG_ADD_TO_PLAYLIST:
    case orv::HOSTMSG_OPEN_REPLACING: return true;
    default: return false;
  }
}

// Ids whose out word receives a new reference the caller releases, as a plug-in would.
bool HandsOutReference(std::uint32_t id) {
  switch (id) {
    case orv::HOSTMSG_GET_PLAYLIST_ITEM:
    case orv::HOSTMSG_GET_ITEM_FOR_PATH:
    case orv::HOSTMSG_CREATE_ITEM_FOR_PATH:
    case orv::HOSTMSG_CREATE_ITEM:
    case orv::HOSTMSG_GET_LIBRARY_ITEM:
    case orv::HOSTMSG_EXPAND_PATH:
    case orv::HOSTMSG_PLAYLIST_TO_ITEMS:
    case orv::HOSTMSG_QUERY_PLAYLISTS:
    case orv::HOSTMSG_LIBRARY_NEW_QUERY:
    case orv::HOSTMSG_LIBRARY_RUN_QUERY:
    case orv::HOSTMSG_LIBRARY_GROUP_QUERY: return true;
    default: return false;
  }
}

orv::PlayerCore* Core() {
  static orv::PlayerCore* core = [] {
    const std::filesystem::path home = std::filesystem::temp_directory_path() / "orv_host_dispatch_fuzz";
    std::filesystem::create_directories(home);
    ::setenv("ORVANTO_HOME", home.c_str(), 1);
    ::setenv("ORVANTO_AUDIO", "null", 1);
    static orv::CoreEnvironment environment;
    environment.programFolder = plat::text::Utf8ToUtf16(home.string());
    environment.dataFolder = environment.programFolder;
    auto* c = new orv::PlayerCore(nullptr, nullptr, environment);
    c->Start();
    return c;
  }();
  // Shut down at exit, as the program does, so the windows its jobs own are freed before the leak check.
  // Thread-local, so it goes before the thread's own state that it was made after; a static would go after.
  static thread_local const std::unique_ptr<orv::PlayerCore> owner(core);
  return core;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const auto rows = orv::AllHostMessages();
  // Mostly listed ids, sometimes any number.
  std::uint32_t id = 0;
  if (data[0] & 1) {
    std::memcpy(&id, data + 1, 4);
  } else {
    id = rows[data[1] % rows.size()]->id;
  }
  const std::size_t inSize = data[2] % 64 == 63 ? 4096 : data[2] % 64;
  const std::size_t outSize = data[3] % 64 == 63 ? 4096 : data[3] % 64;
  const bool withIn = data[4] & 1, withOut = data[4] & 2;
  data += 5;
  size -= 5;
  // Exactly sized buffers, filled from the input (the rest zero), so the sanitizer sees any overrun.
  // HOSTMSG_FROM_UTF8 counts its out size in characters, every other id in bytes.
  const std::size_t outBytes = id == orv::HOSTMSG_FROM_UTF8 ? outSize * sizeof(char16_t) : outSize;
  std::vector<std::uint8_t> in(inSize), out(outBytes);
  if (inSize > 0) std::memcpy(in.data(), data, std::min(size, inSize));
  if (TrustedPointerIn(id)) {
    Core()->HandleHostMessage(id, nullptr, static_cast<std::uint32_t>(inSize), nullptr, 0);
    return 0;
  }
  Core()->HandleHostMessage(id, withIn ? in.data() : nullptr, static_cast<std::uint32_t>(inSize),
                            withOut ? out.data() : nullptr, static_cast<std::uint32_t>(outSize));
  if (withOut && outSize == sizeof(void*) && HandsOutReference(id)) {
    orv::Unknown* object = nullptr;
    std::memcpy(&object, out.data(), sizeof object);
    if (object != nullptr) object->Release();
  }
  // A reader copy goes back the way a plug-in gives it back.
  if (withOut && outSize == sizeof(void*) && id == orv::HOSTMSG_CREATE_READER) {
    void* copy = nullptr;
    std::memcpy(&copy, out.data(), sizeof copy);
    if (copy != nullptr)
      Core()->HandleHostMessage(orv::HOSTMSG_FREE_READER, copy, orv::kHostMsgReaderCopySize, nullptr, 0);
  }
  return 0;
}
