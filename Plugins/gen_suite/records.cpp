/*
 * Builds the table of plug-in records that the suite hands to the player and answers the getter
 * that fetches them. An entry pairs a plug-in's functions with a description text, and the two are
 * matched by array index alone. GetGenModule loads the texts when asked for index 0 and points the
 * records at them, so index 0 has to be requested first for the descriptions to be filled. The
 * last record is offered only while a registry switch is on, and the default of that switch
 * depends on a reachable D-Bus session bus.
 */
#include "gen_suite/records.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "gen_suite/album_art.h"
#include "gen_suite/avrcp_helper.h"
#include "gen_suite/bt_headset.h"
#include "gen_suite/downloader.h"
#include "gen_suite/feed_manager.h"
#include "gen_suite/host.h"
#include "gen_suite/legacy_bt_controls.h"
#include "gen_suite/lyrics_viewer.h"
#include "gen_suite/media_browser.h"
#include "gen_suite/media_filter.h"
#include "gen_suite/media_search.h"
#include "gen_suite/player_state.h"
#include "gen_suite/plugin_updater.h"
#include "gen_suite/podcast_handler.h"
#include "gen_suite/tag_helper.h"
#include "platform/controls/message_box.h"
#include "platform/ipc/named_event.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"

namespace gen_suite {
void RegisterResources();
}

namespace gen_suite {

namespace reg = plat::registry;
using orv::GenModule;
using orv::HWND;

namespace {

// String ids in the same order as g_records: GetGenModule joins them by index, so a record that
// moves there has to move here too. Index 3, for example, is described by text 123.
constexpr std::array<std::uint32_t, kRecordCount> kDescriptionIds = {200, 111, 121, 123, 618, 127, 117,
                                                                     102, 622, 621, 129, 130, 632, 628};

// The plug-ins that stand down while a separate copy holds their name, by record index.
struct Guard {
  std::uint32_t index;
  const char16_t* name;
};
constexpr Guard kGuards[] = {{1, u"OrvantoHeadphonePlugin"},
                             {7, u"OrvantoArtworkPlugin"},
                             {9, u"OrvantoUpdaterPlugin"},
                             {10, u"OrvantoDownloaderPlugin"},
                             {11, u"OrvantoFeedPlugin"}};

// Owns the strings behind the description pointers of g_records. They are static because the host
// reads those pointers after the getter has returned.
std::array<std::u16string, kRecordCount>& Descriptions() {
  static std::array<std::u16string, kRecordCount> texts;
  return texts;
}

void NothingToConfigure(HWND owner) { SuiteMessageBox(owner, 115); }

// Answers -1 to every notification and touches none of its arguments. Records with a null notify
// have no handler at all, so the two cases are not the same to the host.
std::int32_t IgnoreAll(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) { return -1; }
void DoNothing(HWND) {}

// The about box of a record whose plug-in is not here yet: its description.
template <std::uint32_t Index>
void AboutOf(HWND owner) {
  SuiteMessageBox(owner, kDescriptionIds[Index]);
}

std::int32_t InitNothing() { return 0; }

void QuitNothing() {}

constexpr GenModule Module(void (*config)(HWND), void (*about)(HWND), std::int32_t (*init)(), void (*quit)(),
                           orv::ModuleEventFn notify) {
  GenModule m;
  m.version = 2;
  // A placeholder that keeps the pointer non-null until GetGenModule sets the loaded text.
  m.description = u"";
  m.config = config;
  m.about = about;
  m.init = init;
  m.quit = quit;
  m.notify = notify;
  return m;
}

// A record whose plug-in is not here yet.
constexpr GenModule Stub(void (*config)(HWND), void (*about)(HWND), orv::ModuleEventFn notify) {
  return Module(config, about, InitNothing, QuitNothing, notify);
}

// The position is the record's public index. The conditional record stays last, so withholding it
// leaves no gap in front of another one.
std::array<GenModule, kRecordCount> g_records = {
    Module(MediaBrowserConfig, MediaBrowserAbout, MediaBrowserInit, MediaBrowserQuit, MediaBrowserOnNotify),
    Module(LegacyBtControlsConfig, LegacyBtControlsAbout, LegacyBtControlsInit, LegacyBtControlsQuit, nullptr),
    Module(MediaFilterConfig, MediaFilterAbout, MediaFilterInit, MediaFilterQuit, IgnoreAll),
    Module(PodcastHandlerConfig, PodcastHandlerAbout, PodcastHandlerInit, PodcastHandlerQuit, PodcastHandlerOnNotify),
    Module(TagHelperConfig, TagHelperAbout, TagHelperInit, TagHelperQuit, TagHelperOnNotify),
    Module(MediaSearchConfig, MediaSearchAbout, MediaSearchInit, QuitNothing, IgnoreAll),
    Module(NothingToConfigure, BtHeadsetAbout, BtHeadsetInit, BtHeadsetQuit, nullptr),
    Module(NothingToConfigure, AlbumArtAbout, AlbumArtInit, AlbumArtQuit, AlbumArtOnNotify),
    Module(NothingToConfigure, LyricsViewerAbout, LyricsViewerInit, LyricsViewerQuit, IgnoreAll),
    Module(NothingToConfigure, PluginUpdaterAbout, PluginUpdaterInit, PluginUpdaterQuit, IgnoreAll),
    Module(DoNothing, DoNothing, DownloaderInit, DownloaderQuit, IgnoreAll),
    Module(DoNothing, DoNothing, PodcastFeedsInit, PodcastFeedsQuit, IgnoreAll),
    Module(NothingToConfigure, PlayerStateAbout, PlayerStateInit, PlayerStateQuit, nullptr),
    Module(NothingToConfigure, AvrcpHelperAbout, AvrcpHelperInit, AvrcpHelperQuit, AvrcpHelperOnNotify),
};

// Looks at the address variable first and falls back to the "bus" socket in the runtime directory
// only when that variable is unset or empty. It checks that a socket file exists and does not
// connect to it.
bool SessionBusReachable() {
  struct stat st {};
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) {
    const std::string text = address;
    const std::string prefix = "unix:path=";
    if (!text.starts_with(prefix)) return true;  // abstract sockets and TCP: the address itself says so
    // Options after the first comma are cut off: in "unix:path=/tmp/b,guid=1" the comma is at 16,
    // and 16 - 10 leaves the 6 characters "/tmp/b". Without a comma the count wraps to a huge
    // number, which substr limits to the rest of the text.
    const std::string path = text.substr(prefix.size(), text.find(',') - prefix.size());
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  const std::string bus = std::string(runtime) + "/bus";
  return stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Reads the switch afresh on each call, so a changed setting counts from the next query on. If the
// key cannot be opened or created, the default applies and nothing is written.
bool AvrcpEnabled() {
  constexpr char16_t kValue[] = u"HtcAvrcpEnabled";
  reg::HKEY key{};
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins", &key) !=
      reg::ERROR_SUCCESS)
    return AvrcpDefault() != 0;
  std::uint32_t value = 0;
  reg::DWORD type = 0, size = sizeof value;
  const reg::LONG read = reg::RegQueryValueEx(key, kValue, &type, &value, &size);
  // ERROR_MORE_DATA means a value is there but is larger than four bytes, so it must not be
  // treated as missing and overwritten.
  if (read != reg::ERROR_SUCCESS && read != reg::ERROR_MORE_DATA) {
    value = AvrcpDefault();
    reg::RegSetValueEx(key, kValue, 4, &value, sizeof value);
  } else if (read != reg::ERROR_SUCCESS || type != 4 || size != sizeof value) {
    value = AvrcpDefault();  // a value in another form stays as the user left it
  }
  reg::RegCloseKey(key);
  return value != 0;
}

}  // namespace

bool IsAvrcpHelperEnabled() { return AvrcpEnabled(); }

// An index beyond the table throws std::out_of_range, unlike GetGenModule, which answers null.
GenModule& Record(std::uint32_t index) { return g_records.at(index); }

std::u16string LoadText(std::uint32_t id) {
  // The static initialiser registers the resources exactly once, before the first string is looked
  // up. An id without a text gives an empty string.
  static const bool registered = (RegisterResources(), true);
  (void)registered;
  const auto text = plat::resources::LoadString(kModuleName, id);
  return text ? std::u16string(*text) : std::u16string();
}

bool PutMenuText(std::uint32_t textId, void* out, std::uint32_t outBytes) {
  // The size arrives in bytes and one unit is kept for the terminator: 10 bytes hold 5 units, so
  // at most 4 characters are copied. A buffer of 0 or 1 bytes is refused without being written.
  const std::size_t capacity = outBytes / sizeof(char16_t);
  if (!out || capacity == 0) return false;
  const std::u16string text = LoadText(textId);
  const std::size_t n = std::min(text.size(), capacity - 1);
  auto* buffer = static_cast<char16_t*>(out);
  text.copy(buffer, n);
  buffer[n] = 0;
  return true;
}

void SuiteMessageBox(HWND owner, std::uint32_t textId) {
  const std::u16string text = LoadText(textId), caption = LoadText(100);
  plat::controls::MessageBox(owner, text.c_str(), caption.c_str(), 0);
}

std::uint32_t AvrcpDefault() { return SessionBusReachable() ? 1 : 0; }

// Probes by creating the event itself: only the "already exists" error shows that someone else
// holds the name. A creation that fails outright counts as not taken.
bool IsGuardTaken(std::u16string_view name) {
  plat::ipc::NamedEvent probe = plat::ipc::NamedEvent::Create(name, true, false);
  return probe.valid() && probe.error() == plat::ipc::ERROR_ALREADY_EXISTS;
}

GenModule* GetGenModule(orv::ModuleInstance instance, std::uint32_t index) {
  (void)instance;  // the suite's strings are its own module's, whatever instance the host passes
  if (index == 0) {
    for (std::uint32_t i = 0; i < kRecordCount; ++i) Descriptions()[i] = LoadText(kDescriptionIds[i]);
  }
  // Repeated on each call because loading the texts again for index 0 may move their storage,
  // which would leave older pointers stale.
  for (std::uint32_t i = 0; i < kRecordCount; ++i) g_records[i].description = Descriptions()[i].c_str();
  if (index < kRecordCount - 1) return &g_records[index];
  if (index == kRecordCount - 1 && AvrcpEnabled()) return &g_records[index];
  return nullptr;
}

}  // namespace gen_suite
