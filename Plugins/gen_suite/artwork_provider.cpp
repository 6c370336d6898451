#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "gen_suite/album_art.h"
#include "gen_suite/com_object.h"
#include "gen_suite/file_stream.h"
#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "platform/files/files.h"
#include "pluginapi/host_messages.h"

namespace gen_suite {

namespace files = plat::files;
using orv::HRESULT;
using orv::MediaItem;
using orv::Stream;

namespace {

// Both limits are exclusive: a source path may have at most 259 characters and an album title at
// most 99.
constexpr std::size_t kMaxPathChars = 260;
constexpr std::size_t kMaxAlbumChars = 100;

// The order is the priority, since FindFile takes the first name that matches: Folder.jpg wins
// over AlbumArtLarge.png because the jpg names come first.
const char16_t* const kBuiltInNames[] = {
    u"AlbumArtLarge.jpg", u"AlbumArt.jpg", u"Album.jpg", u"AlbumArtSmall.jpg", u"Folder.jpg",
    u"AlbumArtLarge.gif", u"AlbumArt.gif", u"Album.gif", u"AlbumArtSmall.gif", u"Folder.gif",
    u"AlbumArtLarge.png", u"AlbumArt.png", u"Album.png", u"AlbumArtSmall.png", u"Folder.png",
};

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

std::u16string Decimal(std::int64_t n) { return Ascii(std::to_string(n).c_str()); }

// Takes ownership: the string is freed here, so the caller must not use it again. Null gives empty
// text.
std::u16string TakeBstr(orv::Bstr text) {
  std::u16string s = text ? std::u16string(text, plat::text::SysStringLen(text)) : std::u16string();
  plat::text::SysFreeString(text);
  return s;
}

HRESULT GiveText(const std::u16string& text, orv::Bstr* out) {
  *out = plat::text::SysAllocStringLen(text.data(), static_cast<std::uint32_t>(text.size()));
  return *out ? orv::S_OK : orv::E_FAIL;
}

// True means that the call succeeded, not that there is a path: a null string comes back as an
// empty source, which FindFile checks for itself.
bool ReadSource(MediaItem* item, std::u16string* source) {
  orv::Bstr text = nullptr;
  if (!item || orv::Failed(item->GetSource(&text))) {
    plat::text::SysFreeString(text);
    return false;
  }
  *source = TakeBstr(text);
  return true;
}

std::int32_t CurrentInstance(MediaItem* item) {
  std::int32_t current = 0;
  if (orv::Failed(item->GetInt(orv::TAG_ARTWORK_CURRENT, &current))) current = 0;
  return current;
}

// The null buffer asks for the size alone. True means the value exists, even when its size is 0.
bool ValueSize(MediaItem* item, orv::TagId tag, std::int32_t instance, std::uint32_t* size) {
  *size = 0;
  return orv::Succeeded(item->GetExtendedBlob(tag, instance, nullptr, size));
}

// The size passed in is the capacity and the size coming back is the stored length, so a value
// that is not exactly four bytes is refused.
bool ExtendedWord(MediaItem* item, orv::TagId tag, std::int32_t instance, std::uint32_t* value) {
  std::uint32_t size = sizeof *value;
  return orv::Succeeded(item->GetExtendedBlob(tag, instance, value, &size)) && size == sizeof *value;
}

std::u16string GuidText(const orv::Guid& g) {
  char text[40];
  // The braced form takes 38 characters plus the terminator, which fits the 40-byte buffer.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return Ascii(text);
}

files::File OpenForReading(std::u16string_view path) {
  return files::CreateFile(path, files::GENERIC_READ, files::FILE_SHARE_READ, files::OPEN_EXISTING);
}

// A custom name names a file in the media folder itself: no separator, no "." or "..".
bool StaysInFolder(std::u16string_view name) {
  // An empty name passes this test; FindFile skips empty candidates later.
  return name.find_first_of(u"/\\") == std::u16string_view::npos && name != u"." && name != u"..";
}

// A null path stands for the host's playlist item. The byte count includes the terminator, so a
// three-character path is sent as 8 bytes. The caller releases the item.
orv::MediaItem* ItemForPath(const char16_t* path) {
  MediaItem* item = nullptr;
  if (path) {
    const auto bytes = static_cast<std::uint32_t>((std::char_traits<char16_t>::length(path) + 1) * sizeof(char16_t));
    HostCall(orv::HOSTMSG_GET_LIBRARY_ITEM, const_cast<char16_t*>(path), bytes, &item, orv::kHostMsgPointerSize);
  } else {
    HostCall(orv::HOSTMSG_GET_PLAYLIST_ITEM, nullptr, 0, &item, orv::kHostMsgPointerSize);
  }
  return item;
}

// Runs the library query and tries `use` on its items in source order (then by track number when asked)
// until one succeeds; E_FAIL when none does or the query gives no result.
template <class Use>
HRESULT FirstOfQuery(MediaItem* query, bool byTrack, Use use) {
  orv::MediaCollection* items = nullptr;
  if (!query || HostCall(orv::HOSTMSG_LIBRARY_RUN_QUERY, query, orv::kHostMsgPointerSize, &items,
                         orv::kHostMsgPointerSize) < 0 || !items)
    return orv::E_FAIL;
  items->Sort(nullptr, nullptr, 0);
  if (byTrack) {
    const orv::TagId track = orv::TAG_TRACK_NUMBER;
    const std::int32_t ascending = 1;
    items->Sort(&track, &ascending, 1);
  }
  HRESULT result = orv::E_FAIL;
  std::int32_t count = 0;
  items->GetCount(&count);
  // A failed GetCount leaves 0 and so ends in E_FAIL, and an item that cannot be fetched is passed
  // over. Each item is released right after `use`, which therefore has to take its own reference
  // to anything it keeps.
  for (std::int32_t i = 0; i < count && orv::Failed(result); ++i) {
    MediaItem* item = nullptr;
    if (orv::Failed(items->GetItem(i, &item)) || !item) continue;
    result = use(item);
    item->Release();
  }
  items->Release();
  return result;
}

class Provider final : public ComObject<orv::ArtworkProvider, orv::kIID_ArtworkProvider> {
 public:
  // The counter's present value is the starting point, so earlier changes cause no flush: created
  // at 3, the provider flushes once it sees 4. The library may be null, in which case artwork is
  // still found but ids are not cached.
  Provider() : ComObject(0), library_(GetLibrary()), generation_(ArtworkIdGeneration().load()) {}

  // An embedded picture of "/m/a.mp3" with instance 0 and check 0x1a2b gets "/m/a.mp3?i0.1a2b"; a
  // 5000-byte Folder.jpg beside it would give "/m/Folder.jpg?s5000". The check or size makes a
  // newly computed id differ when the picture's changes, and thumbnails keyed by the id then
  // differ too.
  HRESULT GetArtworkId(MediaItem* item, orv::Bstr* id) override {
    if (!id) return orv::E_POINTER;
    *id = nullptr;
    std::u16string source;
    if (!ReadSource(item, &source)) return orv::E_FAIL;
    const std::int32_t instance = CurrentInstance(item);
    std::u16string text;
    if (ReadCache(source, instance, &text)) return GiveText(text, id);
    std::int32_t found = 0;
    std::uint32_t check = 0;
    if (FindEmbedded(item, &found, &check)) {
      char tail[32];
      std::snprintf(tail, sizeof tail, "?i%d.%x", found, check);
      text = source + Ascii(tail);
    } else {
      std::u16string path;
      // Nothing is cached on failure, so an item without artwork is searched again on the next
      // call.
      if (!FindFile(item, &path)) return orv::E_FAIL;
      files::FindData data;
      const bool known = files::GetFileAttributesEx(path, &data);
      text = path + u"?s" + Decimal(known ? static_cast<std::int64_t>(data.size) : 0);
    }
    // The cache slot is the instance the item asked for, not the one FindEmbedded settled on. The
    // lookup above uses the same number, so a fallback to instance 0 is still found next time.
    WriteCache(source, instance, text);
    return GiveText(text, id);
  }

  // The group's id is that of the first item, in track order, that has artwork. It is cached under
  // the query's own key; a query that offers no key is run again on each call. GetArtworkId caches
  // the single items it visits as well.
  HRESULT GetGroupArtworkId(MediaItem* query, orv::Bstr* id) override {
    if (!id) return orv::E_POINTER;
    *id = nullptr;
    if (!query) return orv::E_FAIL;
    std::u16string key;
    orv::MediaItemEx* ex = nullptr;
    if (orv::Succeeded(query->QueryInterface(orv::kIID_MediaItemEx, reinterpret_cast<void**>(&ex))) && ex) {
      orv::Bstr text = nullptr;
      if (orv::Succeeded(ex->GetKey(&text))) key = TakeBstr(text);
      else plat::text::SysFreeString(text);
      ex->Release();
    }
    std::u16string cached;
    // Group entries use instance 0 for both reading and writing, as a query has no current picture
    // of its own.
    if (!key.empty() && ReadCache(key, 0, &cached)) return GiveText(cached, id);
    const HRESULT result = FirstOfQuery(query, true, [&](MediaItem* item) { return GetArtworkId(item, id); });
    if (orv::Succeeded(result) && !key.empty()) WriteCache(key, 0, std::u16string(*id));
    return result;
  }

  HRESULT OpenArtwork(const char16_t* id, Stream** stream) override {
    if (!id || !stream) return orv::E_POINTER;
    *stream = nullptr;
    const std::optional<ArtworkIdParts> parts = SplitArtworkId(id);
    if (!parts) return orv::E_FAIL;
    // The path in the parts is a view into `id` that ends at the mark, not at a terminator, so it
    // is copied before being passed on as a C string.
    const std::u16string path(parts->path);
    if (parts->kind == ArtworkIdParts::kEmbedded) return OpenEmbeddedArtwork(path.c_str(), parts->instance, stream);
    return OpenFileStream(path, stream);
  }

  // Searches directly, without the cached ids. An embedded picture that is listed but cannot be
  // opened does not end the search: the folder's image files are tried next.
  HRESULT OpenItemArtwork(MediaItem* item, Stream** stream) override {
    if (!stream) return orv::E_POINTER;
    *stream = nullptr;
    std::u16string source;
    if (!ReadSource(item, &source)) return orv::E_FAIL;
    std::int32_t instance = 0;
    std::uint32_t check = 0;
    if (FindEmbedded(item, &instance, &check) && orv::Succeeded(OpenEmbedded(item, source, instance, stream)))
      return orv::S_OK;
    std::u16string path;
    if (!FindFile(item, &path)) return orv::E_FAIL;
    return OpenFileStream(path, stream);
  }

  // Goes through the items in source order, not by track, until one yields a stream. No ids are
  // read or cached on the way.
  HRESULT OpenGroupArtwork(MediaItem* query, Stream** stream) override {
    if (!stream) return orv::E_POINTER;
    *stream = nullptr;
    return FirstOfQuery(query, false, [&](MediaItem* item) { return OpenItemArtwork(item, stream); });
  }

  HRESULT GetEmbeddedArtworkInfo(const char16_t* path, std::int32_t* instance, std::uint32_t* check) override {
    if (!instance || !check) return orv::E_POINTER;
    *instance = 0;
    *check = 0;
    MediaItem* item = ItemForPath(path);
    if (!item) return orv::E_FAIL;
    const bool found = FindEmbedded(item, instance, check);
    item->Release();
    return found ? orv::S_OK : orv::E_FAIL;
  }

  HRESULT OpenEmbeddedArtwork(const char16_t* path, std::int32_t instance, Stream** stream) override {
    if (!stream) return orv::E_POINTER;
    *stream = nullptr;
    MediaItem* item = ItemForPath(path);
    if (!item) return orv::E_FAIL;
    std::u16string source;
    // The source is read from the item instead of reusing `path`, which is null for the playlist
    // item.
    const HRESULT hr = ReadSource(item, &source) ? OpenEmbedded(item, source, instance, stream) : orv::E_FAIL;
    item->Release();
    return hr;
  }

  // Looks at image files in the folder only; embedded pictures play no part.
  HRESULT FindArtworkFile(MediaItem* item, orv::Bstr* path) override {
    if (!path) return orv::E_POINTER;
    *path = nullptr;
    std::u16string found;
    if (!FindFile(item, &found)) return orv::E_FAIL;
    return GiveText(found, path);
  }

  HRESULT FlushArtworkIds() override {
    // The counter is read before the deletion: if it moves while entries are being deleted, the
    // stored value is already old and the next read flushes again. Setting it afterwards could
    // lose that change.
    generation_ = ArtworkIdGeneration().load();
    if (!library_) return orv::E_FAIL;
    return library_->DeleteServicePrefix(kArtworkIdPrefix);
  }

 private:
  ~Provider() override {
    // A pending change is settled here because a provider created later starts from the new value
    // and would not notice the stale ids. This has to come before the library is released.
    if (generation_ != ArtworkIdGeneration().load()) FlushArtworkIds();
    if (library_) library_->Release();
  }

  bool ReadCache(const std::u16string& key, std::int32_t instance, std::u16string* text) {
    if (!library_) return false;
    if (generation_ != ArtworkIdGeneration().load()) FlushArtworkIds();
    MediaItem* row = nullptr;
    // `create` is 0 here and 1 in WriteCache: a lookup is not meant to add a service item.
    std::int32_t create = 0;
    const std::u16string name = kArtworkIdPrefix + key;
    if (orv::Failed(library_->OpenServiceItem(name.c_str(), &row, &create)) || !row) return false;
    std::uint32_t size = 0;
    bool hit = false;
    if (ValueSize(row, kTagArtworkIdCache, instance, &size) && size >= sizeof(char16_t)) {
      // One extra zeroed unit gives the text a terminator even if the stored value has none: 10
      // stored bytes get a buffer of 6 units. A value shorter than one character counts as a miss.
      std::vector<char16_t> buffer(size / sizeof(char16_t) + 1, u'\0');
      std::uint32_t got = static_cast<std::uint32_t>(buffer.size() * sizeof(char16_t));
      if (orv::Succeeded(row->GetExtendedBlob(kTagArtworkIdCache, instance, buffer.data(), &got))) {
        *text = std::u16string(buffer.data());
        hit = !text->empty();
      }
    }
    row->Release();
    return hit;
  }

  void WriteCache(const std::u16string& key, std::int32_t instance, const std::u16string& id) {
    if (!library_) return;
    const std::u16string name = kArtworkIdPrefix + key;
    // An empty id drops the service item by name, not just the value of this instance.
    if (id.empty()) {
      library_->DeleteServiceItem(name.c_str());
      return;
    }
    MediaItem* row = nullptr;
    std::int32_t create = 1;
    if (orv::Failed(library_->OpenServiceItem(name.c_str(), &row, &create)) || !row) return;
    // The terminator is stored with the text, so a two-character id takes 6 bytes.
    row->SetValue(kTagArtworkIdCache, instance, id.c_str(),
                  static_cast<std::uint32_t>((id.size() + 1) * sizeof(char16_t)));
    row->Release();
  }

  // The type tag decides whether a picture exists: the item's current instance is tried first,
  // then instance 0. `check` is the stored CRC, else the byte size of the picture data, else 0.
  // The outputs are left alone when nothing is found.
  static bool FindEmbedded(MediaItem* item, std::int32_t* instance, std::uint32_t* check) {
    std::uint32_t size = 0;
    std::int32_t found = CurrentInstance(item);
    if (!ValueSize(item, orv::TAG_ARTWORK_TYPE, found, &size)) {
      found = 0;
      if (!ValueSize(item, orv::TAG_ARTWORK_TYPE, 0, &size)) return false;
    }
    std::uint32_t value = 0;
    if (!ExtendedWord(item, orv::TAG_ARTWORK_CRC, found, &value) &&
        !ValueSize(item, orv::TAG_ARTWORK_DATA, found, &value))
      value = 0;
    *instance = found;
    *check = value;
    return true;
  }

  // A picture is stored in one of two ways: as data held by the item, or as an offset and length
  // inside the media file. The data form is tried first, and once its tag exists the file form is
  // not attempted.
  static HRESULT OpenEmbedded(MediaItem* item, const std::u16string& source, std::int32_t instance, Stream** out) {
    std::uint32_t size = 0;
    if (ValueSize(item, orv::TAG_ARTWORK_DATA, instance, &size)) {
      if (size == 0) return orv::E_FAIL;
      orv::MediaItemEx* ex = nullptr;
      if (orv::Failed(item->QueryInterface(orv::kIID_MediaItemEx, reinterpret_cast<void**>(&ex))) || !ex)
        return orv::E_FAIL;
      const HRESULT hr = ex->GetBlobStream(orv::TAG_ARTWORK_DATA, instance, out);
      ex->Release();
      if (orv::Succeeded(hr) && *out) return orv::S_OK;
      // Items held in memory stream only plain blob tags: the bytes are copied out instead.
      std::vector<std::uint8_t> bytes;
      // The size comes from the item's tags and may be huge. A failed allocation is turned into
      // E_FAIL so that the exception does not leave through the HRESULT interface.
      try {
        bytes.resize(size);
      } catch (const std::bad_alloc&) {
        return orv::E_FAIL;
      }
      if (orv::Failed(item->GetExtendedBlob(orv::TAG_ARTWORK_DATA, instance, bytes.data(), &size)) ||
          size != bytes.size())
        return orv::E_FAIL;
      return CreateBytesStream(std::move(bytes), out);
    }
    // The picture inside the media file: its offset is unsigned, so pictures up to 4 GB in open.
    std::uint32_t offset = 0, length = 0, headerSize = 0;
    // The stored opening bytes are required, since they are what proves the offset still points at
    // the picture. The limit of 4096 keeps a bad size from causing a large allocation.
    if (!ExtendedWord(item, orv::TAG_ARTWORK_OFFSET, instance, &offset) ||
        !ExtendedWord(item, orv::TAG_ARTWORK_SIZE, instance, &length) ||
        !ValueSize(item, orv::TAG_ARTWORK_HEADER, instance, &headerSize) || headerSize == 0 || headerSize > 4096)
      return orv::E_FAIL;
    std::vector<unsigned char> header(headerSize), read(headerSize);
    if (orv::Failed(item->GetExtendedBlob(orv::TAG_ARTWORK_HEADER, instance, header.data(), &headerSize)) ||
        headerSize != header.size())
      return orv::E_FAIL;
    const int fd = OpenFileForReading(source);
    if (fd < 0) return orv::E_FAIL;
    Stream* stream = nullptr;
    // The descriptor is closed here only when no stream was made; after success the stream is left
    // in charge of it.
    if (orv::Failed(CreateFileWindowStream(fd, offset, length, &stream))) {
      CloseFileDescriptor(fd);
      return orv::E_FAIL;
    }
    // The file changed since its tags were read when the picture no longer starts with the stored bytes.
    std::uint32_t got = 0;
    // The check consumes the first `headerSize` bytes, so the stream is moved back to 0 before the
    // caller gets it. A short read, for instance from a picture smaller than its stored header,
    // counts as a mismatch.
    if (stream->Read(read.data(), headerSize, &got) != orv::S_OK || got != headerSize || read != header ||
        orv::Failed(stream->Seek(0, orv::kSeekSet, nullptr))) {
      stream->Release();
      return orv::E_FAIL;
    }
    *out = stream;
    return orv::S_OK;
  }

  // The media path must lead to an existing file, not a directory, and its folder is the only one
  // searched. The folder part may have at most 258 characters, its slash included.
  static bool FindFile(MediaItem* item, std::u16string* path) {
    std::u16string source;
    if (!ReadSource(item, &source) || source.empty() || source.size() >= kMaxPathChars) return false;
    const std::size_t slash = source.rfind(u'/');
    if (slash == std::u16string::npos || slash + 1 >= kMaxPathChars - 1) return false;
    const std::uint32_t attributes = files::GetFileAttributes(source);
    if (attributes == files::INVALID_FILE_ATTRIBUTES || (attributes & files::FILE_ATTRIBUTE_DIRECTORY)) return false;
    const std::u16string folder = source.substr(0, slash + 1);

    // Candidates are tried in the order added: names with the content, collection and collection
    // group ids, large before small, then the album title, the built-in names and the user's
    // custom name. Changing the order changes which picture wins in a folder with several.
    std::vector<std::u16string> candidates;
    for (orv::TagId tag : {orv::TAG_CONTENT_ID, orv::TAG_COLLECTION_ID, orv::TAG_COLLECTIONGROUP_ID}) {
      orv::Guid guid;
      if (orv::Failed(item->GetGuid(tag, &guid))) continue;
      const std::u16string text = GuidText(guid);
      candidates.push_back(u"AlbumArt_" + text + u"_Large.jpg");
      candidates.push_back(u"AlbumArt_" + text + u"_Small.jpg");
    }
    orv::Bstr album = nullptr;
    if (orv::Succeeded(item->GetString(orv::TAG_ALBUM, &album))) candidates.push_back(AlbumNameCandidate(TakeBstr(album)));
    else plat::text::SysFreeString(album);
    for (const char16_t* name : kBuiltInNames) candidates.emplace_back(name);
    std::u16string custom;
    if (GetPluginString(kAlbumArtCustomNameValue, &custom) && custom.size() <= kAlbumArtCustomNameChars &&
        StaysInFolder(custom))
      candidates.push_back(custom);

    // Names match regardless of case, as on the device (folder.jpg is Folder.jpg); a pattern takes the
    // first file the search returns.
    for (const std::u16string& name : candidates) {
      if (name.empty()) continue;
      files::FindData data;
      if (!files::FindFirstFile(folder + name, &data)) continue;
      // The name returned by the search is used, not the candidate, as its case may differ or the
      // candidate may be a pattern. A file that cannot be opened for reading is passed over for
      // the next candidate.
      const std::u16string full = folder + data.name;
      if (files::GetFileAttributes(full) == files::INVALID_FILE_ATTRIBUTES || !OpenForReading(full)) continue;
      *path = full;
      return true;
    }
    return false;
  }

  orv::MediaLibrary* library_;
  std::uint32_t generation_;
};

}  // namespace

// A function-local static is initialized on first use and safely across threads, so providers can
// read it without depending on the start-up order of globals.
std::atomic<std::uint32_t>& ArtworkIdGeneration() {
  static std::atomic<std::uint32_t> generation{0};
  return generation;
}

// "AC/DC" becomes "AC_DC.jpg". Separators would point into another folder, and wildcards would
// turn the name into a search pattern. An empty or overlong title gives an empty name, which
// FindFile skips.
std::u16string AlbumNameCandidate(std::u16string_view album) {
  if (album.empty() || album.size() >= kMaxAlbumChars) return {};
  std::u16string name(album);
  for (char16_t& c : name)
    if (c == u'\\' || c == u'/' || c == u'*' || c == u'?') c = u'_';
  return name + u".jpg";
}

std::optional<ArtworkIdParts> SplitArtworkId(std::u16string_view id) {
  // The last mark is the one that counts, because the path may hold others: "/m/what?.mp3?i2.ff"
  // splits into "/m/what?.mp3" and instance 2. The returned path is a view, so `id` must outlive
  // the parts.
  const std::size_t mark = id.rfind(u'?');
  if (mark == std::u16string_view::npos || mark + 1 >= id.size()) return std::nullopt;
  ArtworkIdParts parts{ArtworkIdParts::kFile, id.substr(0, mark), 0};
  const char16_t kind = id[mark + 1];
  if (kind == u's') return parts;
  if (kind != u'i') return std::nullopt;
  parts.kind = ArtworkIdParts::kEmbedded;
  // The decimal instance, as far as digits go; no digits is instance 0.
  std::int64_t instance = 0;
  for (std::size_t i = mark + 2; i < id.size() && id[i] >= u'0' && id[i] <= u'9'; ++i) {
    instance = instance * 10 + (id[i] - u'0');
    // Testing after each digit keeps the 64-bit value small enough for the next multiplication,
    // however long the digits run; 2147483648 is refused.
    if (instance > INT32_MAX) return std::nullopt;
  }
  parts.instance = static_cast<std::int32_t>(instance);
  return parts;
}

// The object is built with a count of 0, so this AddRef creates the caller's reference. Null means
// that the allocation failed.
orv::ArtworkProvider* CreateArtworkProvider() {
  auto* provider = new (std::nothrow) Provider();
  if (provider) provider->AddRef();
  return provider;
}

}  // namespace gen_suite
