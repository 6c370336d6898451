/*
 * Reads and writes the suite's named values in the plug-in registry key, and turns lists of feeds
 * into bytes and back. Each value accessor holds its own PluginKey for the length of the call, so
 * no handle is shared between them. Data that the registry refuses as one value goes through
 * RegSetValueSplit, which stores numbered parts, and RegQueryValueSplit joins them again. The
 * favourites live in g_favorites: LoadFavoriteFeeds replaces it from the stored bytes, callers
 * change it in place through FavoriteFeeds, and SaveFavoriteFeeds writes the whole list back.
 */
#include "gen_suite/plugin_settings.h"

#include <algorithm>
#include <cstring>

#include "gen_suite/host.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/ui/system.h"

namespace gen_suite {

namespace reg = plat::registry;

namespace {

constexpr DWORD kRegDword = 4;
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegBinary = 3;
constexpr LONG kInvalidParameter = 87;

// Owns one opened key and closes it on every return path. Copying is disabled because two owners
// would close the same handle twice. Test it before use: the host may have given no key.
class PluginKey {
 public:
  PluginKey() : key_(OpenPluginKey()) {}
  ~PluginKey() {
    if (key_ != HKEY{}) reg::RegCloseKey(key_);
  }
  PluginKey(const PluginKey&) = delete;
  PluginKey& operator=(const PluginKey&) = delete;
  explicit operator bool() const { return key_ != HKEY{}; }
  HKEY get() const { return key_; }

 private:
  HKEY key_;
};

// Part 2 of "favorite_feeds" is stored as "favorite_feeds.2". The digits are ASCII, so widening
// them one by one is enough.
std::u16string PartName(const char16_t* name, int part) {
  std::u16string text = name;
  text += u'.';
  for (char c : std::to_string(part)) text += static_cast<char16_t>(c);
  return text;
}

// Deletes the parts from `first` on until one is missing.
void DeleteParts(HKEY key, const char16_t* name, int first, const RegistryCalls& calls) {
  // Parts are numbered without gaps, so the first failed removal marks the end of the list.
  for (int part = first;; ++part) {
    if (calls.remove(key, PartName(name, part).c_str()) != reg::ERROR_SUCCESS) break;
  }
}

// Writes the bytes as parts 1, 2, ... of `name`; `written` counts the parts stored before any failure.
LONG WriteParts(HKEY key, const char16_t* name, DWORD type, const std::uint8_t* bytes, DWORD size,
                const RegistryCalls& calls, int* written) {
  *written = 0;
  for (DWORD done = 0; done < size;) {
    // 5000 bytes become parts of 2048, 2048 and 904 bytes.
    const DWORD chunk = std::min(size - done, kSplitPartBytes);
    const LONG r = calls.set(key, PartName(name, *written + 1).c_str(), type, bytes + done, chunk);
    if (r != reg::ERROR_SUCCESS) return r;
    done += chunk;
    ++*written;
  }
  return reg::ERROR_SUCCESS;
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // The low byte goes first whatever the machine's byte order: 0x0102 is stored as 02 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutText(std::vector<std::uint8_t>& out, const std::u16string& text) {
  PutU32(out, static_cast<std::uint32_t>(text.size()));
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

// Walks the stored bytes from front to back. pos_ moves only after a bounds check, so it stays at
// or below the size and the subtractions below cannot wrap.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool U32(std::uint32_t* v) {
    if (bytes_.size() - pos_ < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= std::uint32_t{bytes_[pos_ + i]} << (8 * i);
    pos_ += 4;
    return true;
  }
  bool Text(std::u16string* out) {
    std::uint32_t units = 0;
    // Comparing units with half of the remaining bytes, rather than doubling units, keeps a huge
    // stored length from overflowing. The check also comes before the resize, so such a length
    // allocates nothing.
    if (!U32(&units) || (bytes_.size() - pos_) / 2 < units) return false;
    out->resize(units);
    for (std::uint32_t i = 0; i < units; ++i) {
      (*out)[i] = static_cast<char16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
      pos_ += 2;
    }
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// Shared by the load, the save and every holder of the reference that FavoriteFeeds returns; it
// has no lock of its own.
std::vector<FavoriteFeed> g_favorites;

}  // namespace

HKEY OpenPluginKey() {
  void* key = nullptr;
  HostCall(orv::HOSTMSG_GET_PLUGIN_KEY, Record(kBrowserRecord).hDllInstance, orv::kHostMsgPointerSize, &key,
           orv::kHostMsgPointerSize);
  return static_cast<HKEY>(reinterpret_cast<std::uintptr_t>(key));
}

// The inner block closes the key before SetPluginDword opens it again to store the default.
// Without a key the read counts as not found, the write does nothing and the caller still gets the
// default.
std::uint32_t GetPluginDword(const char16_t* name, std::uint32_t defaultValue) {
  {
    PluginKey key;
    std::uint32_t value = 0;
    DWORD type = 0, size = sizeof value;
    const LONG read = key ? reg::RegQueryValueEx(key.get(), name, &type, &value, &size) : reg::ERROR_FILE_NOT_FOUND;
    if (read == reg::ERROR_SUCCESS && type == kRegDword && size == sizeof value) return value;
    // A value the user stored in another form is theirs: the default stands in for it, in memory only.
    if (read == reg::ERROR_SUCCESS || read == reg::ERROR_MORE_DATA) return defaultValue;
  }
  SetPluginDword(name, defaultValue);
  return defaultValue;
}

int GetPluginPixels(const char16_t* name, std::uint32_t defaultValue) {
  const int screen = std::max(plat::ui::GetSystemMetrics(plat::ui::SM_CYSCREEN), 0);
  // The stored word is read as signed before clamping, so 0xFFFFFFFF becomes -1 and then 0 instead
  // of a huge height.
  return std::clamp(static_cast<int>(static_cast<std::int32_t>(GetPluginDword(name, defaultValue))), 0, screen);
}

void SetPluginDword(const char16_t* name, std::uint32_t value) {
  PluginKey key;
  if (key) reg::RegSetValueEx(key.get(), name, kRegDword, &value, sizeof value);
}

bool GetPluginString(const char16_t* name, std::u16string* out, std::size_t maxChars) {
  PluginKey key;
  if (!key) return false;
  // The characters meant (and a terminator); a longer value is treated as missing for this read only.
  char16_t buffer[kPluginStringChars + 1] = {};
  DWORD type = 0, size = sizeof buffer;
  if (reg::RegQueryValueEx(key.get(), name, &type, buffer, &size) != reg::ERROR_SUCCESS || type != kRegSz)
    return false;
  // The size comes back in bytes. Trailing terminators are trimmed, so text stored with or without
  // one reads the same: "ab" in 6 bytes or in 4 gives two characters.
  std::size_t units = size / 2;
  while (units > 0 && buffer[units - 1] == 0) --units;
  if (units > std::min(maxChars, kPluginStringChars)) return false;
  out->assign(buffer, units);
  return true;
}

bool PluginValueExists(const char16_t* name) {
  PluginKey key;
  DWORD type = 0, size = 0;
  if (!key) return false;
  // With no buffer only the presence and size are asked for, so a value too long for
  // GetPluginString still counts as existing.
  const LONG r = reg::RegQueryValueEx(key.get(), name, &type, nullptr, &size);
  return r == reg::ERROR_SUCCESS || r == reg::ERROR_MORE_DATA;
}

void EnsurePluginString(const char16_t* name, const std::u16string& defaultText) {
  if (!PluginValueExists(name)) SetPluginString(name, defaultText);
}

void SetPluginString(const char16_t* name, const std::u16string& text) {
  PluginKey key;
  // The size is in bytes and includes the terminator: "ab" is written as 6 bytes.
  if (key) reg::RegSetValueEx(key.get(), name, kRegSz, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
}

void DeletePluginValue(const char16_t* name) {
  PluginKey key;
  if (key) reg::RegDeleteValue(key.get(), name);
}

// Tries the plain value first and falls back to the numbered parts, so a plain value hides any
// parts beside it. With a null buffer it only adds up the part sizes, which is how callers learn
// how much to allocate.
LONG RegQueryValueSplit(HKEY key, const char16_t* name, DWORD* type, void* buffer, DWORD* size,
                        const RegistryCalls& calls) {
  if (calls.query(key, name, type, buffer, size) == reg::ERROR_SUCCESS) return reg::ERROR_SUCCESS;
  if (!type || !size) return kInvalidParameter;
  const DWORD capacity = *size;
  DWORD total = 0;
  LONG firstError = reg::ERROR_FILE_NOT_FOUND;
  int read = 0;
  for (int part = 1;; ++part) {
    const std::u16string partName = PartName(name, part);
    DWORD partSize = 0;
    LONG r = calls.query(key, partName.c_str(), type, nullptr, &partSize);
    if (r == reg::ERROR_SUCCESS && buffer) {
      // total never passes capacity here, so the subtraction cannot wrap. A part that does not fit
      // is not read at all.
      if (partSize > capacity - total) {
        r = reg::ERROR_MORE_DATA;
      } else {
        r = calls.query(key, partName.c_str(), type, static_cast<std::uint8_t*>(buffer) + total, &partSize);
      }
    }
    if (r != reg::ERROR_SUCCESS) {
      // Only a failure on part 1 becomes the answer. After that, a part that cannot be read marks
      // the end of the value.
      if (read == 0) firstError = r;
      break;
    }
    total += partSize;
    ++read;
    // A buffer sized by an earlier sizing call is full after the last part, so no further part is
    // probed.
    if (buffer && total == capacity) break;
  }
  *size = total;
  return read > 0 ? reg::ERROR_SUCCESS : firstError;
}

// Stores the data as one plain value if the registry accepts it, otherwise as parts: first under
// the staging name, then under the real one. The plain value is removed last, so until then
// readers still see it.
LONG RegSetValueSplit(HKEY key, const char16_t* name, DWORD type, const void* data, DWORD size,
                      const RegistryCalls& calls) {
  if (calls.set(key, name, type, data, size) == reg::ERROR_SUCCESS) {
    // The plain value now wins in RegQueryValueSplit, so parts left from an earlier long value are
    // only stale data.
    DeleteParts(key, name, 1, calls);
    return reg::ERROR_SUCCESS;
  }
  if (!data || size == 0) return kInvalidParameter;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Every part goes to a staging name first: a store that refuses one part then leaves the old value whole.
  const std::u16string staging = std::u16string(name) + u".new";
  int parts = 0;
  if (const LONG r = WriteParts(key, staging.c_str(), type, bytes, size, calls, &parts); r != reg::ERROR_SUCCESS) {
    DeleteParts(key, staging.c_str(), 1, calls);
    return r;
  }
  // Kept so that a store failing while the parts are put in place can be given the old value back.
  std::vector<std::uint8_t> old;
  DWORD oldType = 0, oldSize = 0;
  // A plain old value needs no copy, because it stays in place until all new parts are stored. Old
  // parts are about to be overwritten under the same names, so their bytes are kept in memory.
  const bool hadPlain = calls.query(key, name, &oldType, nullptr, &oldSize) == reg::ERROR_SUCCESS;
  if (!hadPlain && RegQueryValueSplit(key, name, &oldType, nullptr, &oldSize, calls) == reg::ERROR_SUCCESS) {
    old.resize(oldSize);
    if (RegQueryValueSplit(key, name, &oldType, old.data(), &oldSize, calls) != reg::ERROR_SUCCESS) oldSize = 0;
    old.resize(oldSize);
  }
  int placed = 0;
  const LONG r = WriteParts(key, name, type, bytes, size, calls, &placed);
  DeleteParts(key, staging.c_str(), 1, calls);
  if (r != reg::ERROR_SUCCESS) {
    // A plain old value still hides the parts; old parts are written back over the new ones, and a mix of
    // old and new parts is never left.
    int restored = 0;
    const DWORD oldBytes = static_cast<DWORD>(old.size());
    if (!old.empty() && WriteParts(key, name, oldType, old.data(), oldBytes, calls, &restored) != reg::ERROR_SUCCESS)
      restored = 0;
    // Starts after the last restored part. When nothing was restored this is part 1, and all new
    // parts go.
    DeleteParts(key, name, restored + 1, calls);
    return r;
  }
  // Removing the plain value is what makes the new parts visible to readers, so it must follow the
  // last successful part write.
  calls.remove(key, name);
  // A shorter value must not keep the tail of a longer one: when 3 parts replace 5, parts 4 and 5
  // are deleted here.
  DeleteParts(key, name, placed + 1, calls);
  return reg::ERROR_SUCCESS;
}

// One feed with the URL "a" and an empty title takes 14 bytes: count 1, length 1, 61 00, length 0.
std::vector<std::uint8_t> EncodeFavoriteFeeds(const std::vector<FavoriteFeed>& feeds) {
  std::vector<std::uint8_t> out;
  PutU32(out, static_cast<std::uint32_t>(feeds.size()));
  for (const FavoriteFeed& feed : feeds) {
    PutText(out, feed.url);
    PutText(out, feed.title);
  }
  return out;
}

bool DecodeFavoriteFeeds(std::span<const std::uint8_t> bytes, std::vector<FavoriteFeed>* out) {
  Reader reader(bytes);
  std::uint32_t count = 0;
  if (!reader.U32(&count)) return false;
  std::vector<FavoriteFeed> feeds;
  // Nothing is reserved from the count. Each entry takes at least 8 bytes, so an inflated count
  // ends at the first read past the data.
  for (std::uint32_t i = 0; i < count; ++i) {
    FavoriteFeed feed;
    if (!reader.Text(&feed.url) || !reader.Text(&feed.title)) return false;
    feeds.push_back(std::move(feed));
  }
  *out = std::move(feeds);
  return true;
}

std::vector<std::uint8_t> EncodePodcastFeeds(const std::vector<PodcastFeed>& feeds) {
  std::vector<std::uint8_t> out;
  PutU32(out, 0);
  PutU32(out, 1);
  PutU32(out, static_cast<std::uint32_t>(feeds.size()));
  for (const PodcastFeed& feed : feeds) {
    PutText(out, feed.url);
    PutText(out, feed.title);
    PutU32(out, feed.subscribed);
  }
  return out;
}

std::vector<PodcastFeed> DecodePodcastFeeds(std::span<const std::uint8_t> bytes) {
  Reader reader(bytes);
  std::vector<PodcastFeed> feeds;
  std::uint32_t first = 0, count = 0;
  if (!reader.U32(&first)) return feeds;
  // An older list with no entries also starts with 0. It then has no version word to read, so it
  // still gives the right answer, an empty list.
  const bool older = first != 0;
  if (older) {
    count = first;
  } else {
    std::uint32_t version = 0;
    if (!reader.U32(&version) || version != 1 || !reader.U32(&count)) return feeds;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    PodcastFeed feed;
    if (!reader.Text(&feed.url) || !reader.Text(&feed.title)) break;
    if (older) {
      if (plat::text::EqualsNoCase(feed.title, feed.url)) feed.title.clear();
    } else if (!reader.U32(&feed.subscribed)) {
      // Entries read in full before this point are kept and the partial one is dropped, unlike
      // DecodeFavoriteFeeds, which rejects the whole list.
      break;
    }
    feeds.push_back(std::move(feed));
  }
  return feeds;
}

std::vector<FavoriteFeed>& FavoriteFeeds() { return g_favorites; }

// The list is cleared first, so a missing key, a missing value or undecodable bytes leave it empty
// rather than holding old entries.
void LoadFavoriteFeeds() {
  g_favorites.clear();
  PluginKey key;
  if (!key) return;
  DWORD type = 0, size = 0;
  if (RegQueryValueSplit(key.get(), u"favorite_feeds", &type, nullptr, &size) != reg::ERROR_SUCCESS || size == 0)
    return;
  std::vector<std::uint8_t> bytes(size);
  if (RegQueryValueSplit(key.get(), u"favorite_feeds", &type, bytes.data(), &size) != reg::ERROR_SUCCESS) return;
  bytes.resize(size);
  DecodeFavoriteFeeds(bytes, &g_favorites);
}

void SaveFavoriteFeeds() {
  PluginKey key;
  if (!key) return;
  // An empty list still encodes to its 4-byte count, so the data is never of size 0, which the
  // split path refuses.
  const std::vector<std::uint8_t> bytes = EncodeFavoriteFeeds(g_favorites);
  RegSetValueSplit(key.get(), u"favorite_feeds", kRegBinary, bytes.data(), static_cast<DWORD>(bytes.size()));
}

}  // namespace gen_suite
