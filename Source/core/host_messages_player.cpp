// Player, playlist and plug-in registration (0x1003-0x100F); playlist, library and items (0x1010-0x1041).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "core/decoder_choice.h"
#include "core/host_dispatch.h"
#include "core/host_item_tags.h"
#include "core/host_message_buffers.h"
#include "core/player_core.h"
#include "foundation/colour_adjust.h"
#include "foundation/settings.h"
#include "foundation/smooth_stretch.h"
#include "metadata/tag_id.h"
#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "platform/text/bstr.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "playlist/color_scheme.h"
#include "playlist/playlist.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"

namespace orv {
namespace {

// Answers messages that plug-ins send to the player: each handler receives the core and a
// HostMessage with an in and an out buffer, and the table at the end ties a message code to a lock
// mode, two size rules and a handler. Handlers copy fixed sizes on the strength of those rules, so
// a row and its handler must change together. Item and collection pointers go out through detach,
// which passes a reference to the caller. Several return values stay the same on success and
// failure, leaving the out buffer to carry the real answer.
MemoryMediaItem* NewItemWithSource(std::u16string_view source) {
  MediaItemRef item = CreateEmptyMediaItem();
  ComPtr<MemoryMediaItem> memory = AsMemoryItem(item.get());
  if (!memory) return nullptr;
  if (!source.empty()) {
    // Reset takes a bare pointer, and a view need not end in a NUL, so the text is copied into a
    // string first.
    const std::u16string path(source);
    memory->Reset(path.c_str());
  }
  // detach gives up the reference held here, so the raw pointer carries one reference that the
  // receiver has to release.
  return memory.detach();
}

// The longest path the play order is asked for.
constexpr std::size_t kMaxPeekedPath = 32767;

// ---- Player, playlist and plug-in registration -------------------------------------------------------

std::int32_t GetPlaylistFile(PlayerCore& core, const HostMessage& m) {
  // The in buffer serves both ways: it brings the entry index and, when the out buffer is missing
  // or too small, takes back the number of bytes needed.
  const std::u16string path = core.GetEntryPath(static_cast<std::int32_t>(InWord(m)));
  // Bytes including the terminating NUL: a path of 8 characters needs (8 + 1) * 2 = 18.
  const std::uint32_t needed = static_cast<std::uint32_t>((path.size() + 1) * 2);
  if (!m.out || m.outSize < needed) {
    // This overwrites the index, so a caller that asks for the size first must write the index
    // again before the second call.
    std::memcpy(m.in, &needed, 4);
    return -1;
  }
  CopyWide(path, m.out, m.outSize);
  return 0;
}

// Only four kinds of key message reach the main window. Others are dropped, and the answer is 0
// either way, so a plug-in can't send arbitrary window messages by this route.
std::int32_t ForwardKey(PlayerCore& core, const HostMessage& m) {
  HostWindowMessage message;
  std::memcpy(&message, m.in, sizeof message);
  switch (message.message) {
    case kForwardKeyDown:
    case kForwardKeyUp:
    case kForwardChar:
    case kForwardHotKey:
      if (core.MainWindowHandle())
        plat::ui::SendMessage(core.MainWindowHandle(), message.message, message.wParam, message.lParam);
      break;
    default: break;
  }
  return 0;
}

// The id travels in the out word alone, and a refused command leaves that word untouched. The
// return value is -1 in both cases and says nothing about success.
std::int32_t AddCommand(PlayerCore& core, const HostMessage& m) {
  const std::int32_t id = core.modules().AddCommand(static_cast<GenModule*>(m.in));
  if (id >= 0) PutWord(m, static_cast<std::uint32_t>(id));
  return -1;
}

// The answer is 0 even when no item is found, so the caller has to test the pointer.
std::int32_t GetPlaylistItem(PlayerCore& core, const HostMessage& m) {
  PutPointer(m, nullptr);
  // Without an in word the index is -1, the same value GetItemForPath passes to get the entry of
  // the current file.
  const auto index = static_cast<std::int32_t>(OptionalInWord(m, static_cast<std::uint32_t>(-1)));
  PutPointer(m, core.GetEntryItem(index).detach());
  return 0;
}

// The in pointer is the handler function itself, not a buffer that holds its address.
std::int32_t AddHandler(PlayerCore& core, const HostMessage& m) {
  core.modules().AddHostHandler(reinterpret_cast<HostHandlerFn>(m.in));
  return 0;
}

// The answer is 0 whether or not the handler had been registered.
std::int32_t RemoveHandler(PlayerCore& core, const HostMessage& m) {
  core.modules().RemoveHostHandler(reinterpret_cast<HostHandlerFn>(m.in));
  return 0;
}

// The path is compared with the current file, ignoring case. On a match the item comes from the
// playlist entry; any other path has its item read by ReadTrackItem.
std::int32_t GetItemForPath(PlayerCore& core, const HostMessage& m) {
  PutPointer(m, nullptr);
  const std::u16string path = InText(m);
  bool current = false;
  {
    // This block needs the lock just while the current file name is compared. Only the resulting
    // flag leaves it, so the slower item lookup is outside the block.
    plat::sync::CriticalSectionLock lock(core.CurrentFileLock());
    current = plat::text::EqualsNoCase(path, core.GetCurrentFile());
  }
  PutPointer(m, (current ? core.GetEntryItem(-1) : core.ReadTrackItem(path)).detach());
  return 0;
}

// The scan counters are those of the folder lists (Local Content and playlist files), whichever list
// plays.
template <typename Count>
std::uint32_t SumOverFolderLists(Count count) {
  std::uint32_t sum = 0;
  // Either list may be null and then adds nothing to the sum.
  for (Playlist* list : {GetLocalContentList(), GetPlaylistFilesList()})
    if (list) sum += static_cast<std::uint32_t>(count(*list));
  return sum;
}

// Adds up the scan progress of both folder lists. GetScanActive uses the same helper with the
// count of pending entries instead.
std::int32_t GetScanProgress(PlayerCore&, const HostMessage& m) {
  PutWord(m, SumOverFolderLists([](const Playlist& list) { return list.GetScanProgress(); }));
  return 0;
}

// Declared early because LoadImageData builds on LoadImage, which stands further down beside its
// scaling helpers.
std::int32_t LoadImage(PlayerCore& core, const HostMessage& m);

// Wraps the caller's raw bytes in a request with no flags and no box, so LoadImage returns the
// picture at its own size. The request lives on this stack frame and is valid for the length of
// the call only.
std::int32_t LoadImageData(PlayerCore& core, const HostMessage& m) {
  ImageRequest request{kImageRequestSize, m.in, m.inSize, 0, 0, 0};
  return LoadImage(core, HostMessage{HOSTMSG_LOAD_IMAGE, &request, kImageRequestSize, m.out, m.outSize});
}

// The in size gives the length, so the input needs no terminating NUL. The out size is widened to
// 64 bits before it is doubled; in 32 bits a large character count would wrap to a small limit.
std::int32_t FromUtf8(PlayerCore&, const HostMessage& m) {
  const std::u16string text = plat::text::Utf8ToUtf16(std::string_view(static_cast<const char*>(m.in), m.inSize));
  // The out size counts characters here; the text is cut at the first NUL of the input.
  CopyWide(std::u16string_view(text.c_str()), m.out, std::uint64_t{m.outSize} * 2);
  return -1;
}

// The settings key with its last component replaced by "Plugins", then the module's file name.
std::int32_t GetPluginKey(PlayerCore&, const HostMessage& m) {
  // The in pointer is the module handle itself.
  const std::u16string path = plat::modules::GetModuleFileName(static_cast<plat::modules::Module>(m.in));
  const std::size_t slash = path.find_last_of(u"/\\");
  const std::size_t dot = path.rfind(u'.');
  // The name must have a dot after its last slash. For C:\Apps\in_foo.dll the slash is at 7 and
  // the dot at 14, so 6 characters from position 8 give in_foo. Any other shape returns 0 and
  // leaves the out pointer as it was.
  if (slash == std::u16string::npos || dot == std::u16string::npos || dot < slash) return 0;
  std::u16string key = kSettingsKey;
  // Cuts just behind the last backslash and keeps it, so the next component can be appended
  // directly.
  key.resize(key.rfind(u'\\') + 1);
  key += u"Plugins\\";
  key += path.substr(slash + 1, dot - slash - 1);
  plat::registry::HKEY result{};
  // Failure returns 0 just as success does; only the out pointer tells them apart, so the caller
  // should clear it beforehand.
  if (plat::registry::RegCreateKeyEx(plat::registry::HKEY_CURRENT_USER, key.c_str(), &result) != 0) return 0;
  // The key is handed over open and is not closed here, so closing it falls to the plug-in.
  PutPointer(m, reinterpret_cast<void*>(static_cast<std::uintptr_t>(result)));
  return 0;
}

// ---- Playlist, library and items ----------------------------------------------------------------------

std::int32_t IsLocalContent(PlayerCore& core, const HostMessage& m) {
  // A source beginning with "-" marks local content, the same mark ShowLocalContent sets. No
  // playlist counts as 0.
  Playlist* list = core.GetPlaylist();
  PutWord(m, list && list->GetSource().starts_with(u"-") ? 1 : 0);
  return 0;
}

std::int32_t ShowLocalContent(PlayerCore& core, const HostMessage&) {
  if (Playlist* list = core.GetPlaylist()) list->SetSource(std::u16string_view(u"-"));
  return 0;
}

// Counts pending entries in the two folder lists, whereas GetScanActiveCore looks at the player's
// own playlist.
std::int32_t GetScanActive(PlayerCore&, const HostMessage& m) {
  PutWord(m, SumOverFolderLists([](const Playlist& list) { return list.CountPendingEntries(); }));
  return 0;
}

std::int32_t GetScanActiveCore(PlayerCore& core, const HostMessage& m) {
  const Playlist* list = core.GetPlaylist();
  PutWord(m, list ? list->CountPendingEntries() : 0);
  return 0;
}

// Returns 0 even when the item could not be made, in which case the out pointer is null. An empty
// path still gives an item, but one whose source was never set.
std::int32_t CreateItemForPath(PlayerCore&, const HostMessage& m) {
  PutPointer(m, nullptr);
  PutPointer(m, NewItemWithSource(InText(m)));
  return 0;
}

// A trailing '*' makes the source a prefix.
std::pair<std::u16string, bool> SourcePattern(const HostMessage& m) {
  std::u16string source = InText(m);
  const bool prefix = !source.empty() && source.back() == u'*';
  if (prefix) source.pop_back();
  return {source, prefix};
}

// Without a library nothing is marked and the answer is still 0.
std::int32_t MarkSourcePresent(PlayerCore& core, const HostMessage& m) {
  auto [source, prefix] = SourcePattern(m);
  if (CoreLibrary* library = core.Library()) library->MarkSourcePresent(source, prefix);
  return 0;
}

// Marking the playing file missing steps playback on, which stops a decoder thread: not under coreLock.
std::int32_t MarkSourceMissing(PlayerCore& core, const HostMessage& m) {
  auto [source, prefix] = SourcePattern(m);
  // This goes through the core rather than the library, because playback may have to move on. Note
  // the argument order: the flag comes first here, but second in MarkSourcePresent.
  core.MarkMissing(prefix, source);
  return 0;
}

// Converts to UTF-8, cuts to the out buffer and always ends the result with a NUL. The return
// value is -1 even when the text was written.
std::int32_t ToUtf8(PlayerCore&, const HostMessage& m) {
  const std::string text = plat::text::Utf16ToUtf8(InText(m));
  auto* out = static_cast<char*>(m.out);
  // One byte is kept for the NUL, so outSize must be at least 1; with 0 the subtraction would wrap
  // and lift the limit. Example: "aé" is 61 C3 A9, and with outSize 3 n starts at 2. Byte 2 is a
  // continuation byte, so n drops to 1, where C3 starts a character, and only "a" is copied.
  std::size_t n = std::min<std::size_t>(text.size(), m.outSize - 1);
  // Never end inside a character.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.data(), n);
  out[n] = 0;
  return -1;
}

// The out buffer is an input here: it holds the new value, while the in word names the tag. No
// current item, or a value that SetTagFromBuffer refuses, gives -1.
std::int32_t SetItemTag(PlayerCore& core, const HostMessage& m) {
  MediaItemRef item = core.CurrentItem();
  if (!item || !SetTagFromBuffer(*item.get(), InWord(m), m.out, m.outSize)) return -1;
  return 0;
}

// Does the work of CreateItemForPath but returns -1 even on success, so the caller must judge by
// the out pointer.
std::int32_t CreateItem(PlayerCore&, const HostMessage& m) {
  PutPointer(m, NewItemWithSource(InText(m)));
  return -1;
}

// The in pointer is the source item itself. With no current item nothing is copied, and the answer
// is still 0.
std::int32_t CopyTagsToCurrent(PlayerCore& core, const HostMessage& m) {
  if (MediaItemRef current = core.CurrentItem()) CopyChangedTags(*current.get(), *static_cast<MediaItem*>(m.in));
  return 0;
}

// The out word holds the result, 1 or 0; the return value is -1 for both.
std::int32_t IsMimeSupported(PlayerCore& core, const HostMessage& m) {
  PutWord(m, core.modules().ChooseDecoderByMime(InText(m)) ? 1 : 0);
  return -1;
}

// Decoders answer 0 past the end of their list.
std::int32_t GetMimeType(PlayerCore& core, const HostMessage& m) {
  // Numbers the types of all decoders in one run. With n = 3, a first decoder with two types
  // brings n down to 1, the second decoder's first type brings it to 0, and its second type is the
  // match.
  std::uint32_t n = InWord(m);
  std::u16string found;
  if (const ModuleRegistry* registry = core.modules().Registry()) {
    for (DecModule* decoder : registry->Decoders()) {
      if (!decoder->getMimeType) continue;
      for (std::int32_t index = 0;; ++index) {
        // One element more than the decoder is told about, and zero-filled, so 32 characters
        // written without a NUL still end in one.
        std::array<char16_t, 33> mime{};
        if (!decoder->getMimeType(index, mime.data(), 32)) break;
        if (n-- == 0) {
          found = mime.data();
          break;
        }
      }
      // The break above leaves only the inner loop. Without this second one the next decoder would
      // be asked too, with n already wrapped below zero.
      if (!found.empty()) break;
    }
  }
  // An index past the last type arrives here with an empty string, which is how the caller learns
  // where the list ends.
  CopyWide(found, m.out, m.outSize);
  return -1;
}

// Accepts the service type as a whole GUID or as a 4-byte number, told apart by the in size. Any
// other size returns before the out word is written, and the return value is -1 in every case.
std::int32_t FindService(PlayerCore& core, const HostMessage& m) {
  plat::text::Guid type{};
  if (m.inSize == sizeof type) {
    std::memcpy(&type, m.in, sizeof type);
  } else if (m.inSize == 4) {
    const std::uint32_t n = InWord(m);
    // Numbers 0 to 3 become media indexes 1 to 4, so 2 turns into 3. Anything larger, such as 7,
    // becomes index 0.
    MediaIndexToGuid(TAG_MEDIATYPE, n <= 3 ? n + 1 : 0, &type);
  } else {
    return -1;
  }
  PutWord(m, core.HasService(type) ? 1 : 0);
  return -1;
}

std::int32_t AddService(PlayerCore& core, const HostMessage& m) {
  plat::text::Guid type{};
  // Copies a full GUID without looking at the in size, relying on the exact size rule in this
  // message's row.
  std::memcpy(&type, m.in, sizeof type);
  core.AddService(type);
  return -1;
}

std::int32_t HasDecoderForExt(PlayerCore& core, const HostMessage& m) {
  // ChooseDecoder takes a path, so the extension is appended to a dummy one. No such file has to
  // exist for the question to be put.
  const std::u16string path = std::u16string(kDummyPathPrefix) + InText(m);
  PutWord(m, core.modules().ChooseDecoder(path.c_str()) ? 1 : 0);
  return -1;
}

// The in pointer is the query item itself, not a buffer. Without a library the out pointer stays
// null and the answer is still 0.
std::int32_t LibraryGroupQuery(PlayerCore& core, const HostMessage& m) {
  PutPointer(m, nullptr);
  if (CoreLibrary* library = core.Library())
    PutPointer(m, library->QueryValues(static_cast<MediaItem*>(m.in)).detach());
  return 0;
}

// Hands out an empty query item for the caller to fill with tags and pass to LibraryRunQuery, the
// same sequence QueryPlaylists goes through internally.
std::int32_t LibraryNewQuery(PlayerCore& core, const HostMessage& m) {
  PutPointer(m, nullptr);
  if (CoreLibrary* library = core.Library()) PutPointer(m, library->CreateQueryItem().detach());
  return 0;
}

std::int32_t LibraryRunQuery(PlayerCore& core, const HostMessage& m) {
  PutPointer(m, nullptr);
  if (CoreLibrary* library = core.Library()) PutPointer(m, library->QueryItems(static_cast<MediaItem*>(m.in)).detach());
  return 0;
}

// Sends plug-ins a notice that carries no data. The handlers here ignore its result.
std::int32_t DispatchPlain(PlayerCore& core, std::uint32_t code) {
  return core.modules().DispatchRequest(code, nullptr, 0, nullptr, 0);
}

// The in pointer is the collection itself. Plug-ins hear of new items only after the playlist has
// accepted them. PlayItems calls this too, with coreLock already held.
std::int32_t EnqueueItems(PlayerCore& core, const HostMessage& m) {
  Playlist* list = core.GetPlaylist();
  if (!list || Failed(list->AddMediaItems(static_cast<MediaCollection*>(m.in)))) return -1;
  DispatchPlain(core, HOSTREQ_ITEMS_APPENDED);
  return 0;
}

// The stop joins the decoder thread, which may be waiting for coreLock in an output query: it runs
// before the lock is taken.
std::int32_t PlayItems(PlayerCore& core, const HostMessage& m) {
  core.Stop(0);
  plat::sync::CriticalSectionLock lock(core.CoreLock());
  Playlist* list = core.GetPlaylist();
  if (!list) return -1;
  // The list loses its source before its entries, so the clearing never runs on a list that still
  // names a playlist.
  list->SetSource(nullptr);
  list->Clear();
  DispatchPlain(core, HOSTREQ_PLAYLIST_CLEARED);
  // The check comes after the clearing: an in argument of another size stops playback, empties the
  // playlist and returns -1, without being used as a collection.
  if (!SizeRuleHolds(size_rule::Exactly(kHostMsgPointerSize), m.in, m.inSize)) return -1;
  // A failed enqueue doesn't end the call. The source is still set and the replacement announced,
  // and the failure is returned at the end.
  const std::int32_t result = EnqueueItems(core, m);
  // The string from GetPath has to be freed here. Starting from null keeps the later SysFreeString
  // harmless when GetPath sets nothing.
  Bstr path = nullptr;
  if (Succeeded(static_cast<MediaCollection*>(m.in)->GetPath(&path)) && path && path[0])
    list->SetSource(plat::text::BstrView(path));
  plat::text::SysFreeString(path);
  DispatchPlain(core, HOSTREQ_PLAYLIST_REPLACED);
  return result;
}

// Library flag 0x80 is held around a conversion of a playlist into a collection.
int32_t ConvertToItems(PlayerCore& core, const Playlist& list, void* out) {
  CoreLibrary* library = core.Library();
  // SetFlags takes the new bits first and the mask second. The same mask with a value of 0 clears
  // the flag below, whether or not the conversion worked.
  if (library) library->SetFlags(LIBSTATE_ITEM_UPDATE, LIBSTATE_ITEM_UPDATE);
  MediaCollection* items = nullptr;
  const std::int32_t result = list.ToMediaItems(&core, &items);
  if (library) library->SetFlags(0, LIBSTATE_ITEM_UPDATE);
  // Writes the pointer even if it is null, so out must have room for one and never keeps an old
  // value. The reference obtained from ToMediaItems passes to the caller.
  std::memcpy(out, &items, sizeof items);
  return Succeeded(result) && items ? 0 : -1;
}

std::int32_t PlaylistToItems(PlayerCore& core, const HostMessage& m) {
  Playlist* list = core.GetPlaylist();
  // Covers the case of no playlist, where ConvertToItems is not reached and would not write the
  // pointer.
  PutPointer(m, nullptr);
  return list ? ConvertToItems(core, *list, m.out) : -1;
}

// Builds a library query for playlists, runs it and may append the favorites file to the result. A
// missing library, query item or result gives -1 with a null out pointer.
std::int32_t QueryPlaylists(PlayerCore& core, const HostMessage& m) {
  PutPointer(m, nullptr);
  const std::uint32_t flags = OptionalInWord(m, 0);
  CoreLibrary* library = core.Library();
  MediaItemRef query = library ? library->CreateQueryItem() : MediaItemRef{};
  if (!query) return -1;
  // Library tags compare by GUID, so each small index is turned into the GUID that stands for it
  // under that tag.
  auto setIndex = [&](TagId tag, std::uint32_t index) {
    Guid guid{};
    MediaIndexToGuid(tag, index, &guid);
    query->SetGuid(tag, &guid);
  };
  setIndex(TAG_COLLECTION, 1);
  setIndex(TAG_MEDIATYPE, kMediaTypePlaylist);
  // The plain flag wins if both are set. With neither, no subtype is put into the query and it
  // isn't narrowed by kind.
  if (flags & HOSTQUERY_PLAIN_PLAYLISTS)
    setIndex(TAG_MEDIASUBTYPE, 0);
  else if (flags & HOSTQUERY_SMART_PLAYLISTS)
    setIndex(TAG_MEDIASUBTYPE, 8);
  ComPtr<MediaCollection> result = library->QueryItems(query.get());
  if (!result) return -1;
  const std::u16string favorites = core.FavoritesPath();
  // Favorites are added to this result only, not to the library. A file that is absent or whose
  // tags can't be read is left out, and the query still succeeds.
  if ((flags & HOSTQUERY_WITH_FAVORITES) &&
      plat::files::GetFileAttributes(favorites) != plat::files::INVALID_FILE_ATTRIBUTES) {
    if (MediaItemRef item = CreateEmptyMediaItem(); item && Succeeded(core.ReadFileTags(item.get(), favorites))) {
      Guid guid{};
      // Type and subtype are set after the tags have been read, so they replace whatever the file
      // supplied and the entry looks like a plain playlist.
      MediaIndexToGuid(TAG_MEDIATYPE, kMediaTypePlaylist, &guid);
      item->SetGuid(TAG_MEDIATYPE, &guid);
      MediaIndexToGuid(TAG_MEDIASUBTYPE, 0, &guid);
      item->SetGuid(TAG_MEDIASUBTYPE, &guid);
      result->Append(item.get());
    }
  }
  PutPointer(m, result.detach());
  return 0;
}

std::int32_t ExpandItem(PlayerCore& core, const HostMessage& m);

// The item is held here until the nested call returns. If it could not be made, ExpandItem gets a
// null in pointer and converts an empty list.
std::int32_t ExpandPath(PlayerCore& core, const HostMessage& m) {
  ComPtr<MemoryMediaItem> item(NewItemWithSource(InText(m)));
  return ExpandItem(core, HostMessage{HOSTMSG_EXPAND_ITEM, item.get(), kHostMsgPointerSize, m.out, m.outSize});
}

// The reader copies HOSTMSG_CREATE_READER made and HOSTMSG_FREE_READER has not freed yet: only these
// are ever freed.
struct LiveReaders {
  // Guards the set below, since readers may be made and freed on different threads.
  std::mutex lock;
  std::set<ReaderRecord*> copies;
};
LiveReaders& TheLiveReaders() {
  static LiveReaders live;
  return live;
}

// Gives the plug-in a reader record of its own, leaving the registered one untouched. Each copy
// has to come back through FreeReader, which runs its quit callback and deletes it.
std::int32_t CreateReader(PlayerCore& core, const HostMessage& m) {
  PutPointer(m, nullptr);
  const std::u16string path = InText(m);
  ReaderRecord* reader = core.modules().ChooseReader(path.c_str());
  if (!reader) return -1;
  auto* copy = new ReaderRecord(*reader);
  copy->openFlags = 0;
  // The copy is initialised before it is told that it belongs to a plug-in; both callbacks are
  // optional.
  if (copy->init) copy->init(copy);
  const std::uint32_t one = 1;
  if (copy->control) copy->control(copy, READER_CTL_HOST_COPY, &one, sizeof one, nullptr, 0);
  {
    // The copy is entered in the set before its pointer goes out, so a FreeReader call that
    // follows at once will find it.
    std::lock_guard<std::mutex> lock(TheLiveReaders().lock);
    TheLiveReaders().copies.insert(copy);
  }
  PutPointer(m, copy);
  return 0;
}

std::int32_t FreeReader(PlayerCore&, const HostMessage& m) {
  auto* copy = static_cast<ReaderRecord*>(m.in);
  {
    std::lock_guard<std::mutex> lock(TheLiveReaders().lock);
    // The erase is both test and claim. An unknown pointer is only compared, never read, and if
    // two threads free the same copy just one of them gets past this line.
    if (TheLiveReaders().copies.erase(copy) == 0) return -1;
  }
  // Runs after the lock is released: std::mutex is not recursive, so a quit callback that created
  // or freed another reader would otherwise block itself.
  if (copy->quit) copy->quit(copy);
  delete copy;
  return 0;
}

std::int32_t GetRowColors(PlayerCore&, const HostMessage& m) {
  HostOwnerDrawItem record;
  std::memcpy(&record, m.in, sizeof record);
  plat::ui::DRAWITEMSTRUCT item;
  // Only these three fields are taken from the caller's record. The result shows in the device
  // context, as there is no out value.
  item.itemID = record.itemId;
  item.itemState = record.itemState;
  item.hDC = record.deviceContext;
  ApplyPlaylistRowColors(&item);
  return 0;
}

// Unlike ForwardKey this doesn't filter by message kind. The key goes straight to the core, and
// the core's answer is returned in the out word.
std::int32_t HandleKey(PlayerCore& core, const HostMessage& m) {
  HostWindowMessage message;
  std::memcpy(&message, m.in, sizeof message);
  PutWord(m, static_cast<std::uint32_t>(core.HandleKey(message.hwnd, message.message, message.wParam, message.lParam)));
  return 0;
}

// Peeked into a buffer of our own (a path of any length), then cut to the caller's.
std::int32_t GetNextPath(PlayerCore& core, const HostMessage& m) {
  // Without an in word the caller gets the path one step ahead.
  const auto steps = static_cast<std::int32_t>(OptionalInWord(m, 1));
  // The buffer is zero-filled, so having no playlist gives the caller an empty path rather than
  // stale text.
  std::vector<char16_t> path(kMaxPeekedPath + 1, 0);
  if (Playlist* list = core.GetPlaylist()) list->PeekNext(steps, path.data(), path.size());
  CopyWide(path.data(), m.out, m.outSize);
  return 0;
}

constexpr char16_t kDecoderFlagsValue[] = u"decflags";

// Serves both reading and writing of a decoder's flags. The value name is the prefix plus the in
// text, so "foo" is stored as "decflagsfoo".
std::int32_t DecoderFlags(const HostMessage& m, bool write) {
  const std::u16string value = kDecoderFlagsValue + InText(m);
  plat::registry::HKEY key{};
  if (plat::registry::RegCreateKeyEx(plat::registry::HKEY_CURRENT_USER, kSettingsKey, &key) != 0) return 0;
  std::uint32_t stored = 0;
  plat::registry::DWORD type = 0, size = sizeof stored;
  // A value of another type or size counts as absent. A read then leaves the out word alone, so a
  // default placed there by the caller survives.
  const bool exists = plat::registry::RegQueryValueEx(key, value.c_str(), &type, &stored, &size) == 0 &&
                      type == plat::registry::REG_DWORD && size == sizeof stored;
  if (write) {
    std::uint32_t word = 0;
    // For a write the out buffer is the input that carries the new flags.
    std::memcpy(&word, m.out, 4);
    plat::registry::RegSetValueEx(key, value.c_str(), plat::registry::REG_DWORD, &word, sizeof word);
  } else if (exists) {
    PutWord(m, stored);
  }
  plat::registry::RegCloseKey(key);
  // Tells whether the value existed before the call: the first write of a name returns 0, the next
  // one 1. A 0 after a write therefore does not mean failure.
  return exists ? 1 : 0;
}
std::int32_t GetDecoderFlags(PlayerCore&, const HostMessage& m) { return DecoderFlags(m, false); }
std::int32_t SetDecoderFlags(PlayerCore&, const HostMessage& m) { return DecoderFlags(m, true); }

// The in record is a VisModule (its device context is painted into) or a device context itself, told
// apart by the size; any other size paints nothing.
std::int32_t PaintVisBackground(PlayerCore& core, const HostMessage& m) {
  VisPanel* panel = core.GetVisPanel();
  if (!panel) return -1;
  if (m.inSize == sizeof(VisModule))
    panel->PaintInto(static_cast<const VisModule*>(m.in)->dc);
  else if (m.inSize == sizeof(plat::gdi::HDC))
    panel->PaintInto(static_cast<plat::gdi::HDC>(m.in));
  // The same answer follows a successful paint, so only a look at the device context shows whether
  // anything was drawn.
  return -1;
}

// The new id goes out in the out word and is what RemovePositionMarker expects later. The in word
// is read as a signed number.
std::int32_t AddPositionMarker(PlayerCore& core, const HostMessage& m) {
  const std::int32_t id = core.NextMarkerId();
  core.AddPositionMarker(id, static_cast<std::int32_t>(InWord(m)));
  PutWord(m, static_cast<std::uint32_t>(id));
  return 0;
}

std::int32_t RemovePositionMarker(PlayerCore& core, const HostMessage& m) {
  core.RemovePositionMarkers(static_cast<std::int32_t>(InWord(m)));
  return 0;
}

// Returns -1 whatever becomes of the path, as OpenReplacing does, so the caller gets no sign of
// success.
std::int32_t AddToPlaylist(PlayerCore& core, const HostMessage& m) {
  core.AddToPlaylist(InText(m));
  return -1;
}

std::int32_t OpenReplacing(PlayerCore& core, const HostMessage& m) {
  core.OpenReplacingPlaylist(InText(m), false);
  return -1;
}

// Repeat has no code here although HOSTREQ_QUERY_CHANGED announces it as 106, and panning answers to
// 0x86 while its change is announced as 140: plug-ins rely on these numbers as they are.
std::int32_t GetProperty(PlayerCore& core, const HostMessage& m) {
  const Settings& settings = core.settings();
  std::int32_t value = 0;
  // An unknown code returns -1 before the out word is written. Switches are reported as 0 or 1
  // where the core gives a bool; the other values pass through unchanged, and negative ones keep
  // their bits in the unsigned word.
  switch (InWord(m)) {
    case HOSTPROP_SHUFFLE: value = core.IsShuffle() ? 1 : 0; break;
    case HOSTPROP_VOLUME: value = core.GetVolume(); break;
    case HOSTPROP_EQ_ENABLED: value = core.GetEqValue(EQ_ENABLED); break;
    case HOSTPROP_MUTE: value = core.IsMuted() ? 1 : 0; break;
    case HOSTPROP_DSP_ENABLED: value = settings.DSPEnabled; break;
    case HOSTPROP_PANNING: value = settings.panning; break;
    default: return -1;
  }
  PutWord(m, static_cast<std::uint32_t>(value));
  return 0;
}

// Empties the playlist in the same order as PlayItems, but sends no HOSTREQ_PLAYLIST_CLEARED
// notice.
std::int32_t PlaylistClear(PlayerCore& core, const HostMessage&) {
  if (Playlist* list = core.GetPlaylist()) {
    list->SetSource(nullptr);
    list->Clear();
  }
  return 0;
}

// Returns a copy made under coreLock, so the text stays valid after the lock is gone, even if a
// dialog or another thread then changes the source.
std::u16string PlaylistSource(PlayerCore& core) {
  plat::sync::CriticalSectionLock lock(core.CoreLock());
  Playlist* list = core.GetPlaylist();
  return list ? list->GetSource() : std::u16string();
}

// The dialogs run without coreLock (decoder threads take it); the answer is the source afterwards, cut
// to the caller's buffer.
HWND OwnerOf(PlayerCore& core, const HostMessage& m) {
  HWND owner = nullptr;
  // Here the in buffer holds the handle rather than being it. A missing, wrongly sized or null
  // handle falls back to the skin window.
  if (m.in && m.inSize == sizeof owner) std::memcpy(&owner, m.in, sizeof owner);
  return owner ? owner : core.GetSkinWindow();
}

std::int32_t PlaylistSaveAs(PlayerCore& core, const HostMessage& m) {
  Playlist* list = core.GetPlaylist();
  const bool saved = list && core.mainWindow().SavePlaylistAs(OwnerOf(core, m), list);
  // A cancelled or failed save gives an empty string. PlaylistOrganize and PlaylistNew differ:
  // they report the source as it then stands, changed or not.
  CopyWide(saved ? PlaylistSource(core) : std::u16string(), m.out, m.outSize);
  return 0;
}

std::int32_t PlaylistOrganize(PlayerCore& core, const HostMessage& m) {
  if (Playlist* list = core.GetPlaylist()) core.mainWindow().OrganizePlaylists(OwnerOf(core, m), list);
  CopyWide(PlaylistSource(core), m.out, m.outSize);
  return 0;
}

// A playlist kept in a file gets a new name; any other becomes a new file under the next default name.
std::int32_t PlaylistNew(PlayerCore& core, const HostMessage& m) {
  if (Playlist* list = core.GetPlaylist()) {
    const std::u16string source = PlaylistSource(core);
    if (!source.empty() && !IsLocalContentSource(source))
      core.mainWindow().RenamePlaylist(OwnerOf(core, m), list);
    else
      core.mainWindow().CreateNewPlaylist(OwnerOf(core, m), list);
  }
  // Read again rather than reusing the text from above, because the dialog may have changed it.
  CopyWide(PlaylistSource(core), m.out, m.outSize);
  return 0;
}

std::int32_t GetPlaylistSource(PlayerCore& core, const HostMessage& m) {
  CopyWide(PlaylistSource(core), m.out, m.outSize);
  return 0;
}

std::int32_t RegisterReader(PlayerCore& core, const HostMessage& m) {
  auto* reader = static_cast<ReaderRecord*>(m.in);
  // Records older than version 3, or without a probe callback, are refused before the registry
  // sees them.
  if (ReaderVersion(*reader) < 3 || !reader->probe) return -1;
  core.modules().RegisterReader(reader, core.Instance());
  return 0;
}

std::int32_t GetLibraryItem(PlayerCore& core, const HostMessage& m) {
  PutPointer(m, nullptr);
  PutPointer(m, core.GetLibraryItem(InText(m)).detach());
  return 0;
}

std::int32_t GetPlaylistFolder(PlayerCore& core, const HostMessage& m) {
  const char16_t* folder = core.settings().playlistLocation;
  CopyWide(std::u16string_view(folder, std::char_traits<char16_t>::length(folder)), m.out, m.outSize);
  return 0;
}

std::int32_t LibraryClearFlags(PlayerCore& core, const HostMessage&) {
  // The mask 0x1B covers bits 0, 1, 3 and 4. Flag 0x80, which ConvertToItems holds during a
  // conversion, is outside it and stays as it is.
  if (CoreLibrary* library = core.Library()) library->SetFlags(0, 0x1B);
  return 0;
}

// Loads the item's source into a temporary playlist and converts that into a collection, leaving
// the player's own playlist alone. An absent item, or one without a source, leads to converting an
// empty list.
std::int32_t ExpandItem(PlayerCore& core, const HostMessage& m) {
  Playlist temporary(nullptr);
  std::u16string source;
  if (m.in) source = ItemSource(*static_cast<MediaItem*>(m.in));
  if (!source.empty()) {
    // A source that exists on disk is loaded as a playlist file. Anything else is first offered to
    // the plug-ins as a stream and, if none answers, expanded as a single entry.
    if (plat::files::GetFileAttributes(source) != plat::files::INVALID_FILE_ATTRIBUTES) {
      temporary.LoadPlaylist(source);
      // A document's own title (a feed's channel) names the collection; taking the source would
      // otherwise name it after the file.
      const std::u16string title = temporary.GetTitle();
      temporary.SetSource(std::u16string_view(source));
      if (!title.empty()) temporary.SetTitle(&title);
    } else {
      // The request takes a writable pointer, so it works on a copy; the original source is still
      // needed for ExpandEntry below.
      std::u16string url = source;
      const auto bytes = static_cast<std::uint32_t>((url.size() + 1) * 2);
      // A plug-in that answers fills the out buffer itself, so this must return before the null is
      // written below.
      if (core.modules().DispatchRequest(HOSTREQ_OPEN_STREAM, url.data(), bytes, m.out, m.outSize) >= 0) return 0;
      temporary.ExpandEntry(source, 0, &core);
    }
  }
  PutPointer(m, nullptr);
  const std::int32_t result = ConvertToItems(core, temporary, m.out);
  // The source is dropped only once the conversion is done, and before the temporary list is
  // destroyed.
  temporary.SetSource(nullptr);
  return result;
}

// The fitted size of a w x h bitmap in a box (64-bit products; the box is checked positive).
std::pair<std::int64_t, std::int64_t> FitInto(std::int64_t w, std::int64_t h, std::int64_t maxW, std::int64_t maxH) {
  // Compares the two aspect ratios by cross-multiplying, which avoids rounding. 4000 x 3000 in 800
  // x 800: 3200000 > 2400000, so the width is the limit and the height becomes 3000 * 800 / 4000 =
  // 600. 1000 x 2000 is limited by height and gives 400 x 800. Both w and h must be above 0, and a
  // very flat picture can round down to 0.
  if (w * maxH > h * maxW) return {maxW, h * maxW / w};
  return {w * maxH / h, maxH};
}

// A 24-bit top-down DIB section of w x h.
plat::gdi::HBITMAP NewDibSection(plat::gdi::HDC dc, std::int32_t w, std::int32_t h) {
  plat::gdi::BITMAPINFO header{};
  header.bmiHeader.biWidth = w;
  // A negative height is how GDI marks rows as stored from the top down.
  header.bmiHeader.biHeight = -h;
  header.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  return plat::gdi::CreateDIBSection(dc, &header, plat::gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
}

// A copy of `source` stretched to w x h: a 24-bit DIB section scaled smoothly, or a bitmap of the screen's
// format scaled plainly.
plat::gdi::HBITMAP ScaleBitmap(plat::gdi::HBITMAP source, std::int32_t w, std::int32_t h, bool dibSection) {
  namespace gdi = plat::gdi;
  gdi::BITMAP info{};
  // Returns before any device context exists, so there is nothing to release yet.
  if (!gdi::GetObject(source, sizeof info, &info)) return nullptr;
  const std::int32_t srcW = info.bmWidth, srcH = std::abs(info.bmHeight);
  gdi::HDC from = gdi::CreateCompatibleDC(nullptr);
  gdi::HDC to = gdi::CreateCompatibleDC(nullptr);
  gdi::HBITMAP target = nullptr;
  // The smooth scaler reads pixels: a source without reachable bits goes through a section of its own.
  gdi::HBITMAP copy = nullptr;
  gdi::DIBSECTION section{};
  // If this section can't be made, copy stays null and the original source goes to the scaler as
  // it is.
  if (dibSection && !DescribeSection(source, &section) && (copy = NewDibSection(to, srcW, srcH))) {
    gdi::HGDIOBJ oldFrom = gdi::SelectObject(from, source);
    gdi::HGDIOBJ oldTo = gdi::SelectObject(to, copy);
    gdi::BitBlt(to, 0, 0, srcW, srcH, from, 0, 0, gdi::SRCCOPY);
    // Both bitmaps are deselected before going on: GDI does not allow a bitmap in two device
    // contexts at once, and one that is still selected can't be deleted.
    gdi::SelectObject(from, oldFrom);
    gdi::SelectObject(to, oldTo);
    // Only the local handle changes; the caller's bitmap remains the caller's to delete.
    source = copy;
  }
  if (dibSection) {
    target = NewDibSection(to, w, h);
  } else {
    // The screen's context is needed here. A new memory context holds a 1 x 1 monochrome bitmap,
    // so a bitmap compatible with it would be monochrome as well.
    gdi::HDC screen = gdi::GetDC(nullptr);
    target = gdi::CreateCompatibleBitmap(screen, w, h);
    gdi::ReleaseDC(nullptr, screen);
  }
  if (target) {
    gdi::HGDIOBJ oldFrom = gdi::SelectObject(from, source);
    gdi::HGDIOBJ oldTo = gdi::SelectObject(to, target);
    SmoothStretchBlt(dibSection, to, 0, 0, w, h, from, 0, 0, srcW, srcH, gdi::SRCCOPY);
    gdi::SelectObject(from, oldFrom);
    gdi::SelectObject(to, oldTo);
  }
  // The copy is out of its context by now. The target is not deleted, as it belongs to the caller.
  if (copy) gdi::DeleteObject(copy);
  gdi::DeleteDC(from);
  gdi::DeleteDC(to);
  return target;
}

// Decodes a picture and, if asked, shrinks it to fit a box. A picture that can't be decoded gives
// 0 with a null out pointer; -1 is kept for a box without a positive width and height.
std::int32_t LoadImage(PlayerCore& core, const HostMessage& m) {
  ImageRequest request;
  std::memcpy(&request, m.in, sizeof request);
  // The caller's record may be longer than ours. Only our size was copied, so the size field is
  // set to match.
  request.size = kImageRequestSize;
  // The box is divided by and multiplied with: a fit into no box is refused.
  if ((request.flags & IMAGEREQ_FIT) && (request.maxWidth <= 0 || request.maxHeight <= 0)) return -1;
  PutPointer(m, nullptr);
  plat::gdi::HBITMAP bitmap = nullptr;
  {
    // Decodes one at a time; the scaling below runs after the lock.
    plat::sync::CriticalSectionLock lock(core.CoreLock());
    bitmap = core.RunOffUiThread((core.State() & kStatePlaying) != 0, core.MainWindowHandle(), request);
  }
  if (!bitmap) return 0;
  if (request.flags & IMAGEREQ_FIT) {
    plat::gdi::BITMAP info{};
    // FitInto divides by the width or the height, so both are checked to be above 0 before it is
    // called.
    if (plat::gdi::GetObject(bitmap, sizeof info, &info) && info.bmWidth > 0) {
      // Widened before abs is taken, because the lowest 32-bit value has no positive 32-bit
      // counterpart.
      const std::int64_t w = info.bmWidth, h = std::abs(static_cast<std::int64_t>(info.bmHeight));
      // Pictures are only made smaller: 300 x 200 in a box of 800 x 800 is returned as decoded.
      if (h > 0 && (w > request.maxWidth || h > request.maxHeight)) {
        auto [newW, newH] = FitInto(w, h, request.maxWidth, request.maxHeight);
        // Each side is raised to at least 1: 10000 x 1 in 100 x 100 gives a height of 1 * 100 /
        // 10000 = 0, for which no bitmap could be made.
        if (plat::gdi::HBITMAP scaled = ScaleBitmap(bitmap, static_cast<std::int32_t>(std::max<std::int64_t>(newW, 1)),
                                                    static_cast<std::int32_t>(std::max<std::int64_t>(newH, 1)),
                                                    (request.flags & IMAGEREQ_DIB_SECTION) != 0)) {
          // The decoded bitmap goes only once its replacement exists. If scaling fails, the caller
          // gets the picture at full size.
          plat::gdi::DeleteObject(bitmap);
          bitmap = scaled;
        }
      }
    }
  }
  // The bitmap now belongs to the plug-in, which has to delete it.
  PutPointer(m, bitmap);
  return 0;
}

using namespace size_rule;
constexpr std::uint32_t kPtr = kHostMsgPointerSize;
constexpr std::uint32_t kWord = kHostMsgWordSize;
// Must equal the size of the Guid that AddService copies.
constexpr std::uint32_t kGuid = 16;
constexpr HostLock kNone = HostLock::None;
constexpr HostLock kCore = HostLock::Core;
// For handlers that must not run wholly under coreLock: they stop playback, open dialogs or scale
// pictures, and take the lock themselves just where they need it.
constexpr HostLock kParts = HostLock::CoreAroundParts;

// A handler called directly by another, as LoadImage, ExpandItem and EnqueueItems are, bypasses
// its own row, so the calling handler must meet that row's lock and size terms itself. Loosening a
// rule here removes a check the handler may depend on, such as the fixed-size copies in ForwardKey
// and HandleKey.
constexpr HostMessageRow kRows[] = {
    {HOSTMSG_GET_PLAYLIST_FILE, "HOSTMSG_GET_PLAYLIST_FILE", kCore, Exactly(kWord), Any(), -1, GetPlaylistFile},
    {HOSTMSG_FORWARD_KEY, "HOSTMSG_FORWARD_KEY", kCore, Exactly(kHostWindowMessageSize), Any(), -1, ForwardKey},
    {HOSTMSG_ADD_COMMAND, "HOSTMSG_ADD_COMMAND", kCore, Exactly(kPtr), Exactly(kWord), -1, AddCommand},
    {HOSTMSG_GET_PLAYLIST_ITEM, "HOSTMSG_GET_PLAYLIST_ITEM", kCore, OptionalOrExactly(kWord), Exactly(kPtr), -1,
     GetPlaylistItem},
    {HOSTMSG_ADD_HANDLER, "HOSTMSG_ADD_HANDLER", kCore, NonNull(), Any(), -1, AddHandler},
    {HOSTMSG_REMOVE_HANDLER, "HOSTMSG_REMOVE_HANDLER", kCore, NonNull(), Any(), -1, RemoveHandler},
    {HOSTMSG_GET_ITEM_FOR_PATH, "HOSTMSG_GET_ITEM_FOR_PATH", HostLock::CoreThenCurrentFile, NonNull(), Exactly(kPtr),
     -1, GetItemForPath},
    {HOSTMSG_GET_SCAN_PROGRESS, "HOSTMSG_GET_SCAN_PROGRESS", kNone, Any(), Any(), 0, GetScanProgress},
    {HOSTMSG_LOAD_IMAGE_DATA, "HOSTMSG_LOAD_IMAGE_DATA", kParts, Required(), Exactly(kPtr), -1, LoadImageData},
    {HOSTMSG_FROM_UTF8, "HOSTMSG_FROM_UTF8", kNone, NonNull(), Required(), -1, FromUtf8},
    {HOSTMSG_GET_PLUGIN_KEY, "HOSTMSG_GET_PLUGIN_KEY", kNone, Required(), Exactly(kPtr), -1, GetPluginKey},

    {HOSTMSG_IS_LOCAL_CONTENT, "HOSTMSG_IS_LOCAL_CONTENT", kNone, Any(), Exactly(kWord), -1, IsLocalContent},
    {HOSTMSG_SHOW_LOCAL_CONTENT, "HOSTMSG_SHOW_LOCAL_CONTENT", kCore, Any(), Any(), -1, ShowLocalContent},
    {HOSTMSG_GET_SCAN_ACTIVE, "HOSTMSG_GET_SCAN_ACTIVE", kNone, Any(), Exactly(kWord), -1, GetScanActive},
    {HOSTMSG_CREATE_ITEM_FOR_PATH, "HOSTMSG_CREATE_ITEM_FOR_PATH", kCore, NonNull(), Exactly(kPtr), -1,
     CreateItemForPath},
    {HOSTMSG_GET_SCAN_ACTIVE_CORE, "HOSTMSG_GET_SCAN_ACTIVE_CORE", kCore, Any(), Exactly(kWord), -1, GetScanActiveCore},
    {HOSTMSG_MARK_SOURCE_PRESENT, "HOSTMSG_MARK_SOURCE_PRESENT", kCore, NonNull(), Any(), -1, MarkSourcePresent},
    {HOSTMSG_MARK_SOURCE_MISSING, "HOSTMSG_MARK_SOURCE_MISSING", kParts, NonNull(), Any(), -1, MarkSourceMissing},
    {HOSTMSG_TO_UTF8, "HOSTMSG_TO_UTF8", kNone, NonNull(), Required(), -1, ToUtf8},
    {HOSTMSG_SET_ITEM_TAG, "HOSTMSG_SET_ITEM_TAG", kCore, Exactly(kWord), Required(), -1, SetItemTag},
    {HOSTMSG_CREATE_ITEM, "HOSTMSG_CREATE_ITEM", kNone, Any(), Exactly(kPtr), -1, CreateItem},
    {HOSTMSG_COPY_TAGS_TO_CURRENT, "HOSTMSG_COPY_TAGS_TO_CURRENT", kCore, NonNull(), Any(), -1, CopyTagsToCurrent},
    {HOSTMSG_IS_MIME_SUPPORTED, "HOSTMSG_IS_MIME_SUPPORTED", kNone, NonNull(), Exactly(kWord), -1, IsMimeSupported},
    {HOSTMSG_GET_MIME_TYPE, "HOSTMSG_GET_MIME_TYPE", kNone, Exactly(kWord), Required(), -1, GetMimeType},
    {HOSTMSG_FIND_SERVICE, "HOSTMSG_FIND_SERVICE", kNone, NonNull(), Exactly(kWord), -1, FindService},
    {HOSTMSG_ADD_SERVICE, "HOSTMSG_ADD_SERVICE", kNone, Exactly(kGuid), Any(), -1, AddService},
    {HOSTMSG_HAS_DECODER_FOR_EXT, "HOSTMSG_HAS_DECODER_FOR_EXT", kNone, NonNull(), Exactly(kWord), -1,
     HasDecoderForExt},
    {HOSTMSG_LIBRARY_GROUP_QUERY, "HOSTMSG_LIBRARY_GROUP_QUERY", kNone, NonNull(), Exactly(kPtr), -1,
     LibraryGroupQuery},
    {HOSTMSG_LIBRARY_NEW_QUERY, "HOSTMSG_LIBRARY_NEW_QUERY", kNone, Any(), Exactly(kPtr), -1, LibraryNewQuery},
    {HOSTMSG_LIBRARY_RUN_QUERY, "HOSTMSG_LIBRARY_RUN_QUERY", kNone, NonNull(), Exactly(kPtr), -1, LibraryRunQuery},
    {HOSTMSG_PLAY_ITEMS, "HOSTMSG_PLAY_ITEMS", kParts, NonNull(), Any(), -1, PlayItems},
    {HOSTMSG_ENQUEUE_ITEMS, "HOSTMSG_ENQUEUE_ITEMS", kCore, NonNull(), Any(), -1, EnqueueItems},
    {HOSTMSG_PLAYLIST_TO_ITEMS, "HOSTMSG_PLAYLIST_TO_ITEMS", kCore, Any(), Exactly(kPtr), -1, PlaylistToItems},
    {HOSTMSG_QUERY_PLAYLISTS, "HOSTMSG_QUERY_PLAYLISTS", kCore, OptionalOrExactly(kWord), Exactly(kPtr), -1,
     QueryPlaylists},
    {HOSTMSG_EXPAND_PATH, "HOSTMSG_EXPAND_PATH", kNone, Any(), Exactly(kPtr), -1, ExpandPath},
    {HOSTMSG_CREATE_READER, "HOSTMSG_CREATE_READER", kNone, NonNull(), Exactly(kPtr), -1, CreateReader},
    {HOSTMSG_FREE_READER, "HOSTMSG_FREE_READER", kNone, Exactly(kHostMsgReaderCopySize), Any(), -1, FreeReader},
    {HOSTMSG_GET_ROW_COLORS, "HOSTMSG_GET_ROW_COLORS", kCore, Exactly(kHostOwnerDrawItemSize), Any(), -1, GetRowColors},
    {HOSTMSG_HANDLE_KEY, "HOSTMSG_HANDLE_KEY", kCore, Exactly(kHostWindowMessageSize), Exactly(kWord), -1, HandleKey},
    {HOSTMSG_GET_NEXT_PATH, "HOSTMSG_GET_NEXT_PATH", kCore, OptionalOrExactly(kWord), Any(), -1, GetNextPath},
    {HOSTMSG_GET_DECODER_FLAGS, "HOSTMSG_GET_DECODER_FLAGS", kNone, Required(), Exactly(kWord), -1, GetDecoderFlags},
    {HOSTMSG_SET_DECODER_FLAGS, "HOSTMSG_SET_DECODER_FLAGS", kNone, Required(), Exactly(kWord), -1, SetDecoderFlags},
    {HOSTMSG_PAINT_VIS_BACKGROUND, "HOSTMSG_PAINT_VIS_BACKGROUND", kCore, NonNull(), Any(), -1, PaintVisBackground},
    // Wrong sizes are answered as a failure, not as 0.
    {HOSTMSG_ADD_POSITION_MARKER, "HOSTMSG_ADD_POSITION_MARKER", kCore, Exactly(kWord), Exactly(kWord), -1,
     AddPositionMarker},
    {HOSTMSG_REMOVE_POSITION_MARKER, "HOSTMSG_REMOVE_POSITION_MARKER", kCore, Exactly(kWord), Any(), -1,
     RemovePositionMarker},
    {HOSTMSG_ADD_TO_PLAYLIST, "HOSTMSG_ADD_TO_PLAYLIST", kNone, NonNull(), Any(), -1, AddToPlaylist},
    {HOSTMSG_OPEN_REPLACING, "HOSTMSG_OPEN_REPLACING", kNone, NonNull(), Any(), -1, OpenReplacing},
    {HOSTMSG_GET_PROPERTY, "HOSTMSG_GET_PROPERTY", kNone, Exactly(kWord), Exactly(kWord), -1, GetProperty},
    {HOSTMSG_PLAYLIST_CLEAR, "HOSTMSG_PLAYLIST_CLEAR", kCore, Any(), Any(), -1, PlaylistClear},
    {HOSTMSG_PLAYLIST_SAVE_AS, "HOSTMSG_PLAYLIST_SAVE_AS", kParts, OptionalOrExactly(kPtr), Required(), -1,
     PlaylistSaveAs},
    {HOSTMSG_PLAYLIST_ORGANIZE, "HOSTMSG_PLAYLIST_ORGANIZE", kParts, OptionalOrExactly(kPtr), Required(), -1,
     PlaylistOrganize},
    {HOSTMSG_PLAYLIST_NEW, "HOSTMSG_PLAYLIST_NEW", kParts, OptionalOrExactly(kPtr), Required(), -1, PlaylistNew},
    {HOSTMSG_GET_PLAYLIST_SOURCE, "HOSTMSG_GET_PLAYLIST_SOURCE", kCore, Any(), Required(), -1, GetPlaylistSource},
    {HOSTMSG_REGISTER_READER, "HOSTMSG_REGISTER_READER", kCore, NonNull(), Any(), -1, RegisterReader},
    {HOSTMSG_GET_LIBRARY_ITEM, "HOSTMSG_GET_LIBRARY_ITEM", kCore, NonNull(), Exactly(kPtr), -1, GetLibraryItem},
    {HOSTMSG_GET_PLAYLIST_FOLDER, "HOSTMSG_GET_PLAYLIST_FOLDER", kCore, Any(), Required(), -1, GetPlaylistFolder},
    {HOSTMSG_LIBRARY_CLEAR_FLAGS, "HOSTMSG_LIBRARY_CLEAR_FLAGS", kCore, Any(), Any(), -1, LibraryClearFlags},
    {HOSTMSG_EXPAND_ITEM, "HOSTMSG_EXPAND_ITEM", kNone, Any(), Exactly(kPtr), -1, ExpandItem},
    {HOSTMSG_LOAD_IMAGE, "HOSTMSG_LOAD_IMAGE", kParts, AtLeast(kImageRequestSize), Exactly(kPtr), -1, LoadImage},
};

}  // namespace

// The table has static storage, so the returned span stays valid for as long as the program runs.
std::span<const HostMessageRow> PlayerMessageRows() { return kRows; }

}  // namespace orv
