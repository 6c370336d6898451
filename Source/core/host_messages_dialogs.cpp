// Dialogs, windows, bookmarks and library (0x1100-0x1119).
#include <cstring>

#include "core/host_dispatch.h"
#include "core/host_item_tags.h"
#include "core/host_message_buffers.h"
#include "core/player_core.h"
#include "metadata/media_collection.h"
#include "platform/ui/message.h"
#include "playlist/playlist.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/window_messages.h"

namespace orv {
namespace {

using namespace size_rule;
constexpr std::uint32_t kPtr = kHostMsgPointerSize;
constexpr std::uint32_t kWord = kHostMsgWordSize;
constexpr std::uint32_t kGuid = 16;
// The main window's screen mode for a plug-in's dialog over the skin window.
constexpr std::uint32_t kBeforeDialogMode = 0x1082;
// Player event 29: the skin's STATUS field shows the text.
constexpr std::uint32_t kPlayerEventStatusText = 29;
// WMU_BUTTON_ACTION's event kind of a one-shot run.
constexpr plat::ui::LPARAM kButtonEventOneShot = 3;

// ---- Dialogs and windows ----------------------------------------------------------------------------

std::int32_t BeforeDialog(PlayerCore& core, const HostMessage&) {
  core.mainWindow().SetMainWindowMode(kBeforeDialogMode);
  return 0;
}

HWND InWindow(const HostMessage& m) {
  HWND window = nullptr;
  if (m.in && m.inSize == sizeof window) std::memcpy(&window, m.in, sizeof window);
  return window;
}

// The dialog runs without coreLock: decoder threads take it to send the output query, and a plug-in
// thread waiting for a locked message would wait for the user. The answer touches only the caller's
// buffer, bounded by its size.
std::int32_t AskForMedia(PlayerCore& core, const HostMessage& m, int32_t kind) {
  const std::u16string text = core.AskForMedia(kind, InWindow(m));
  if (!text.empty() && (text.size() + 1) * sizeof(char16_t) <= m.outSize) {
    CopyWide(text, m.out, m.outSize);
    return 1;
  }
  CopyWide(u"", m.out, m.outSize);
  return 0;
}
std::int32_t AskUrl(PlayerCore& core, const HostMessage& m) { return AskForMedia(core, m, 3); }
std::int32_t AskFiles(PlayerCore& core, const HostMessage& m) { return AskForMedia(core, m, 1); }
std::int32_t AskFolder(PlayerCore& core, const HostMessage& m) { return AskForMedia(core, m, 2); }

std::int32_t ShowPlaylistScreen(PlayerCore& core, const HostMessage& m) {
  core.ShowPlaylistScreen(InWindow(m), 0);
  return -1;
}
std::int32_t ShowPlaylistScreen1(PlayerCore& core, const HostMessage& m) {
  core.ShowPlaylistScreen(InWindow(m), 1);
  return -1;
}

// out: the menu bar's window, then the first and last command id of its menu, as far as out reaches.
std::int32_t GetMenuBar(PlayerCore& core, const HostMessage& m) {
  if (!m.out) return -1;
  auto* bytes = static_cast<std::uint8_t*>(m.out);
  const HWND menuBar = core.mainWindow().MenuBar();
  if (m.outSize >= kPtr) std::memcpy(bytes, &menuBar, kPtr);
  if (m.outSize >= kPtr + kWord) std::memcpy(bytes + kPtr, &kMenuBarFirstCommand, kWord);
  if (m.outSize >= kPtr + 2 * kWord) std::memcpy(bytes + kPtr + kWord, &kMenuBarLastCommand, kWord);
  return -1;
}

// A text the buffer cannot hold whole is not given in part: out becomes empty and the answer says so.
std::int32_t GetFavoritesFile(PlayerCore& core, const HostMessage& m) {
  if (CopyWide(core.FavoritesPath(), m.out, m.outSize)) return 0;
  CopyWide(u"", m.out, m.outSize);
  return -1;
}

std::int32_t CopyWhole(std::u16string_view text, const HostMessage& m) {
  if (CopyWide(text, m.out, m.outSize)) return 1;
  CopyWide(u"", m.out, m.outSize);
  return 0;
}

std::int32_t GetScanningFolder(PlayerCore&, const HostMessage& m) {
  std::u16string folder;
  if (Playlist* list = GetLocalContentList()) list->GetScanningFolder(&folder);
  return CopyWhole(folder, m);
}

std::int32_t GetInfoFile(PlayerCore& core, const HostMessage& m) { return CopyWhole(core.InfoPath(), m); }

// ---- Bookmarks ---------------------------------------------------------------------------------------

std::int32_t GetBookmark(PlayerCore& core, const HostMessage& m) {
  const std::int32_t value = core.settings().autoResumePlaylists ? core.Resume().Find(InText(m)) : -1;
  PutWord(m, static_cast<std::uint32_t>(value));
  return 0;
}

std::int32_t GetBookmarkAny(PlayerCore& core, const HostMessage& m) {
  PutWord(m, static_cast<std::uint32_t>(core.Resume().Find(InText(m))));
  return 0;
}

std::int32_t TouchBookmark(PlayerCore& core, const HostMessage& m) {
  const auto index = static_cast<std::int32_t>(InWord(m));
  if (core.settings().autoResume != 1 || index < 0) return 0;
  auto* items = static_cast<MediaCollection*>(m.out);
  MediaItemRef item;
  if (Failed(items->GetItem(index, item.put())) || !item) return 0;
  const std::u16string source = ItemSource(*item.get());
  const std::int32_t value = core.Resume().Find(source);
  if (!source.empty() && value != -1) core.Resume().Set(source, value);
  return 0;
}

// ---- Library -----------------------------------------------------------------------------------------

std::int32_t CountOf(Playlist* list) { return list ? list->GetCount() : 0; }

std::int32_t GetScanTotal(PlayerCore&, const HostMessage& m) {
  PutWord(m, static_cast<std::uint32_t>(CountOf(GetLocalContentList()) + CountOf(GetPlaylistFilesList())));
  return 0;
}

// The caller owns the reference it gets; without a library out stays null.
std::int32_t GetLibrary(PlayerCore& core, const HostMessage& m) {
  void* library = nullptr;
  CoreLibrary* owner = core.Library();
  const std::int32_t result = owner ? owner->QueryMediaLibrary(&library) : E_NOINTERFACE;
  PutPointer(m, library);
  return result;
}

std::int32_t AddTagSet1(PlayerCore& core, const HostMessage& m) {
  if (CoreLibrary* library = core.Library()) library->AddUserTag(InWord(m));
  return 0;
}
std::int32_t AddTagSet2(PlayerCore& core, const HostMessage& m) {
  if (CoreLibrary* library = core.Library()) library->AddKeptTag(InWord(m));
  return 0;
}

std::int32_t CreateObject(PlayerCore& core, const HostMessage& m) {
  PutPointer(m, nullptr);
  return core.modules().DispatchRequest(HOSTREQ_CREATE_OBJECT, m.in, m.inSize, m.out, m.outSize);
}

// The status record is filled only when the caller's record is whole.
std::int32_t LibraryGetStatus(PlayerCore& core, const HostMessage& m) {
  if (m.inSize != sizeof(LibraryStatus)) return -1;
  LibraryStatus status;
  if (CoreLibrary* library = core.Library()) library->GetStatus(&status);
  std::memcpy(m.in, &status, sizeof status);
  return 0;
}

std::int32_t LibraryReopen(PlayerCore& core, const HostMessage&) {
  if (CoreLibrary* library = core.Library()) library->Reopen();
  return 0;
}

std::int32_t IsCurrentReader(PlayerCore& core, const HostMessage& m) {
  DecModule* decoder = core.CurrentDecoder();
  PutWord(m, decoder && decoder->reader == m.in ? 1 : 0);
  return 0;
}

// ---- Player events and commands ----------------------------------------------------------------------

std::int32_t SetStatusText(PlayerCore& core, const HostMessage& m) {
  core.SendPlayerEvent(kPlayerEventStatusText, reinterpret_cast<intptr_t>(m.in));
  return 0;
}

// The argument is a word, or pointer-sized for the events that carry a pointer (an element's name).
std::int32_t PlayerEvent(PlayerCore& core, const HostMessage& m) {
  if (m.outSize == sizeof(std::intptr_t)) {
    std::intptr_t argument = 0;
    std::memcpy(&argument, m.out, sizeof argument);
    return static_cast<std::int32_t>(core.SendPlayerEvent(InWord(m), argument));
  }
  std::uint32_t argument = 0;
  std::memcpy(&argument, m.out, sizeof argument);
  return static_cast<std::int32_t>(core.SendPlayerEvent(InWord(m), static_cast<std::int32_t>(argument)));
}

std::int32_t EnsureLibraryRow(PlayerCore& core, const HostMessage& m) {
  const std::u16string path = InText(m);
  if (!path.empty()) core.ReadTrackItem(path);
  return 0;
}

// A button action run once on the skin window (event kind 3), when there is one.
std::int32_t RunCommand(PlayerCore& core, const HostMessage& m) {
  HWND skin = core.GetSkinWindow();
  if (!skin) return 0;
  const auto answer = plat::ui::SendMessage(skin, WMU_BUTTON_ACTION, InWord(m), kButtonEventOneShot);
  PutWord(m, static_cast<std::uint32_t>(answer));
  return 0;
}

// Every entry of the given item onto the current item's object: how decoders publish a stream's tags.
std::int32_t UpdateCurrentTags(PlayerCore& core, const HostMessage& m) {
  if (MediaItemRef current = core.CurrentItem()) CopyAllTags(*current.get(), *static_cast<MediaItem*>(m.in));
  return -1;
}

// Handlers still to come answer -1 (a null handler).
constexpr HostMessageRow kRows[] = {
    {HOSTMSG_BEFORE_DIALOG, "HOSTMSG_BEFORE_DIALOG", HostLock::None, Any(), Any(), -1, BeforeDialog},
    {HOSTMSG_ASK_URL, "HOSTMSG_ASK_URL", HostLock::CoreAroundParts, Exactly(kPtr), Required(), -1, AskUrl},
    {HOSTMSG_ASK_FILES, "HOSTMSG_ASK_FILES", HostLock::CoreAroundParts, Exactly(kPtr), Required(), -1, AskFiles},
    {HOSTMSG_ASK_FOLDER, "HOSTMSG_ASK_FOLDER", HostLock::CoreAroundParts, Exactly(kPtr), Required(), -1, AskFolder},
    {HOSTMSG_SHOW_PLAYLIST_SCREEN, "HOSTMSG_SHOW_PLAYLIST_SCREEN", HostLock::None, Exactly(kPtr), Any(), -1,
     ShowPlaylistScreen},
    {HOSTMSG_GET_MENU_BAR, "HOSTMSG_GET_MENU_BAR", HostLock::None, Any(), Any(), -1, GetMenuBar},
    {HOSTMSG_GET_FAVORITES_FILE, "HOSTMSG_GET_FAVORITES_FILE", HostLock::None, Any(), Required(), -1, GetFavoritesFile},
    {HOSTMSG_GET_SCANNING_FOLDER, "HOSTMSG_GET_SCANNING_FOLDER", HostLock::None, Any(), Required(), -1,
     GetScanningFolder},
    {HOSTMSG_GET_INFO_FILE, "HOSTMSG_GET_INFO_FILE", HostLock::None, Any(), Required(), -1, GetInfoFile},
    {HOSTMSG_GET_BOOKMARK, "HOSTMSG_GET_BOOKMARK", HostLock::Core, NonNull(), Exactly(kWord), -1, GetBookmark},
    {HOSTMSG_GET_BOOKMARK_ANY, "HOSTMSG_GET_BOOKMARK_ANY", HostLock::Core, NonNull(), Exactly(kWord), -1,
     GetBookmarkAny},
    {HOSTMSG_GET_SCAN_TOTAL, "HOSTMSG_GET_SCAN_TOTAL", HostLock::None, Any(), Exactly(kWord), -1, GetScanTotal},
    {HOSTMSG_GET_LIBRARY, "HOSTMSG_GET_LIBRARY", HostLock::Core, Any(), Exactly(kPtr), -1, GetLibrary},
    {HOSTMSG_LIBRARY_ADD_TAG_SET1, "HOSTMSG_LIBRARY_ADD_TAG_SET1", HostLock::Core, Exactly(kWord), Any(), -1,
     AddTagSet1},
    {HOSTMSG_LIBRARY_ADD_TAG_SET2, "HOSTMSG_LIBRARY_ADD_TAG_SET2", HostLock::Core, Exactly(kWord), Any(), -1,
     AddTagSet2},
    {HOSTMSG_CREATE_OBJECT, "HOSTMSG_CREATE_OBJECT", HostLock::Core, Exactly(kGuid), Exactly(kPtr), -1, CreateObject},
    {HOSTMSG_LIBRARY_GET_STATUS, "HOSTMSG_LIBRARY_GET_STATUS", HostLock::None, NonNull(), Any(), -1, LibraryGetStatus},
    {HOSTMSG_LIBRARY_REOPEN, "HOSTMSG_LIBRARY_REOPEN", HostLock::Core, Any(), Any(), -1, LibraryReopen},
    {HOSTMSG_IS_CURRENT_READER, "HOSTMSG_IS_CURRENT_READER", HostLock::Core, NonNull(), Exactly(kWord), -1,
     IsCurrentReader},
    {HOSTMSG_UPDATE_CURRENT_TAGS, "HOSTMSG_UPDATE_CURRENT_TAGS", HostLock::Core, NonNull(), Any(), -1,
     UpdateCurrentTags},
    {HOSTMSG_SET_STATUS_TEXT, "HOSTMSG_SET_STATUS_TEXT", HostLock::None, NonNull(), Any(), -1, SetStatusText},
    {HOSTMSG_PLAYER_EVENT, "HOSTMSG_PLAYER_EVENT", HostLock::None, Exactly(kWord), AtLeast(kWord), 0, PlayerEvent},
    {HOSTMSG_TOUCH_BOOKMARK, "HOSTMSG_TOUCH_BOOKMARK", HostLock::Core, Exactly(kWord), Exactly(kPtr), -1,
     TouchBookmark},
    {HOSTMSG_ENSURE_LIBRARY_ROW, "HOSTMSG_ENSURE_LIBRARY_ROW", HostLock::Core, NonNull(), Any(), -1, EnsureLibraryRow},
    {HOSTMSG_SHOW_PLAYLIST_SCREEN_1, "HOSTMSG_SHOW_PLAYLIST_SCREEN_1", HostLock::None, Exactly(kPtr), Any(), -1,
     ShowPlaylistScreen1},
    {HOSTMSG_RUN_COMMAND, "HOSTMSG_RUN_COMMAND", HostLock::Core, Exactly(kWord), Exactly(kWord), -1, RunCommand},
};

}  // namespace

std::span<const HostMessageRow> DialogMessageRows() { return kRows; }

}  // namespace orv
