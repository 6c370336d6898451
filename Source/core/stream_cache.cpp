/*
 * Keeps documents as files in one folder, with a list in memory that ties each file to a URL key,
 * an expiry and a size. Lookup and CopyToFile serve from that list; Store adds to it but checks no
 * limit itself, so MakeRoom has to agree first. All four go through KeyOf, and used_ follows the
 * sizes of the listed entries.
 */
#include "core/stream_cache.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "foundation/settings.h"
#include "metadata/md5.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"

namespace orv {
namespace files = plat::files;

namespace {

constexpr std::size_t kBlock = 4096;
constexpr std::int32_t kMaxNumber = 0xFFFF;
// Clear finds leftovers by the pattern alone, so prefix and pattern must change together.
constexpr char16_t kNamePrefix[] = u"orvanto_cache";
constexpr char16_t kNamePattern[] = u"/orvanto_cache*.tmp";

std::string RandomBytes(std::size_t n) {
  std::random_device device;
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>(device() & 0xFF);
  return bytes;
}

std::u16string Hex(std::string_view bytes, bool upper = false) {
  static constexpr char kLower[] = "0123456789abcdef", kUpper[] = "0123456789ABCDEF";
  const char* digits = upper ? kUpper : kLower;
  std::u16string out;
  for (unsigned char b : bytes) {
    out += static_cast<char16_t>(digits[b >> 4]);
    out += static_cast<char16_t>(digits[b & 15]);
  }
  return out;
}

}  // namespace

StreamCache::StreamCache(std::uint64_t limit, std::u16string folder)
    : limit_(limit),
      folder_(std::move(folder)),
      salt_(RandomBytes(16)) {
  while (folder_.size() > 1 && folder_.back() == u'/') folder_.pop_back();
  Clear();
}

StreamCache::~StreamCache() { Clear(); }

std::u16string StreamCache::KeyOf(std::u16string_view url) const {
  url = url.substr(0, url.find(u'\r'));
  url = url.substr(0, url.find(u'\n'));
  const std::size_t scheme = url.find(u"://");
  if (scheme == std::u16string_view::npos) return std::u16string(url);
  const std::size_t hostAt = scheme + 3;
  const std::size_t hostEnd = std::min(url.find_first_of(u"/?#", hostAt), url.size());
  // The last '@' before the path ends the credentials, so a password may hold one itself, and an
  // '@' in a path or query is left alone.
  const std::size_t at = url.substr(0, hostEnd).rfind(u'@');
  if (at == std::u16string_view::npos || at < hostAt) return std::u16string(url);
  const std::string credentials = plat::text::Utf16ToUtf8(url.substr(hostAt, at - hostAt));
  const std::string salted = salt_ + credentials;
  const auto digest = Md5(salted.data(), salted.size());
  const std::string_view bytes(reinterpret_cast<const char*>(digest.data()), digest.size());
  // The line feed cannot be part of a key otherwise, so a digest never reads as a URL's own text.
  return std::u16string(url.substr(0, hostAt)) + std::u16string(url.substr(at + 1)) + u"\n" + Hex(bytes);
}

std::u16string StreamCache::GetCacheFileName(std::int32_t number) const {
  if (number < 0) number = FirstFreeNumber();
  if (number < 0) return {};
  char digits[8];
  // Number 26 gives 001A. The random part is drawn anew on each call, so Store keeps the path it
  // got.
  std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(number & kMaxNumber));
  return folder_ + u"/" + kNamePrefix + plat::text::Utf8ToUtf16(digits) + u"-" + Hex(RandomBytes(8)) + u".tmp";
}

std::int32_t StreamCache::FirstFreeNumber() const {
  for (std::int32_t number = 0; number <= kMaxNumber; ++number)
    if (std::none_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.number == number; }))
      return number;
  return -1;
}

// Looks at the list, not at the file, so CopyToFile may still fail after a hit. An expiry equal to
// the time still counts; a null time accepts any entry.
bool StreamCache::Lookup(std::u16string_view url, const files::FileTime* time) {
  const std::u16string key = KeyOf(url);
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.key == key && (!time || e.expiry >= *time); });
}

// Ignores the expiry, which is left to Lookup. It can return false after some blocks were written,
// so the target may then hold part of a document.
bool StreamCache::CopyToFile(std::u16string_view url, files::File& file) {
  const std::u16string key = KeyOf(url);
  const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  if (entry == entries_.end()) return false;
  files::File cached =
      files::CreateFile(entry->path, files::GENERIC_READ, files::FILE_SHARE_READ, files::OPEN_EXISTING);
  if (!cached) return false;
  char buffer[kBlock];
  std::uint64_t copied = 0;
  for (;;) {
    std::size_t got = 0;
    if (!files::ReadFile(cached, buffer, sizeof buffer, &got)) return false;
    if (got == 0) break;
    std::size_t written = 0;
    if (!files::WriteFile(file, buffer, got, &written) || written != got) return false;
    copied += got;
  }
  // A file that is not what was stored is not served.
  return copied == entry->size;
}

void StreamCache::Erase(std::size_t index) {
  // Drops the entry only; deleting its file is up to the caller. The cap keeps the unsigned total
  // from wrapping below zero.
  used_ -= std::min(used_, entries_[index].size);
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool StreamCache::EnoughDiskSpace(std::uint64_t size) const {
  std::uint64_t free = 0, total = 0, totalFree = 0;
  if (!files::PathExists(folder_) || !files::GetDiskFreeSpaceEx(folder_, &free, &total, &totalFree)) return false;
  return free > 2 * limit_ || free > 10 * size;
}

bool StreamCache::MakeRoom(std::u16string_view url, std::uint64_t size) {
  const std::u16string key = KeyOf(url);
  if (key.find(u"://") == std::u16string::npos && files::PathExists(key)) return false;  // local files are not cached
  // Everything that can refuse is asked before anything is deleted.
  if (size >= limit_ || !EnoughDiskSpace(size)) return false;
  // Entries whose files vanished hold no room any more.
  for (std::size_t i = entries_.size(); i-- > 0;)
    if (!files::PathExists(entries_[i].path)) Erase(i);
  // The total must stay strictly below the limit, hence the + 1: with limit 1000, used 900 and
  // size 200, need is 101, as freeing 100 would leave exactly 1000.
  while (used_ + size >= limit_ && !entries_.empty()) {
    const std::uint64_t need = used_ + size - limit_ + 1;
    std::size_t choice = 0;
    // Picks the largest entry that frees enough by itself; if none does, the oldest at index 0
    // goes and the loop runs again.
    for (std::size_t i = 1; i < entries_.size(); ++i)
      if (entries_[i].size >= need && entries_[i].size > entries_[choice].size) choice = i;
    // A file already gone counts as deleted; one that stays keeps its entry and its share of
    // used_.
    if (!files::DeleteFile(entries_[choice].path) && files::PathExists(entries_[choice].path)) return false;
    Erase(choice);
  }
  return used_ + size < limit_;
}

void StreamCache::Store(std::u16string_view url, files::File& source, std::uint64_t size,
                        const files::FileTime* expiry) {
  const std::int32_t number = FirstFreeNumber();
  if (number < 0) return;
  const std::u16string path = GetCacheFileName(number);
  // Written whole or not at all; a copy that comes out at another size leaves no file.
  const bool stored = files::ReplaceFileAtomically(
      path,
      [&](files::File& file) {
        char buffer[kBlock];
        std::uint64_t copied = 0;
        while (copied < size) {
          std::size_t got = 0, written = 0;
          // Never asks for more than size: 10000 bytes are read as 4096, 4096 and 1808.
          const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size - copied, kBlock));
          if (!files::ReadFile(source, buffer, want, &got) || got == 0) break;
          if (!files::WriteFile(file, buffer, got, &written) || written != got) return false;
          copied += got;
        }
        return copied == size;
      },
      files::FileAccess::Private);
  if (!stored) return;
  // Older entries of this key go only now that the new file is complete, so a failed copy leaves
  // them in place. Going backwards keeps the indices still to visit valid when Erase shifts the
  // vector.
  const std::u16string key = KeyOf(url);
  for (std::size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i].key != key) continue;
    files::DeleteFile(entries_[i].path);
    Erase(i);
  }
  entries_.push_back(Entry{key, path, expiry ? *expiry : plat::time::kMaxFileTime, size, number});
  used_ += size;
}

void StreamCache::Clear() {
  for (const Entry& e : entries_) files::DeleteFile(e.path);
  entries_.clear();
  used_ = 0;
  // With an empty folder the pattern would search the root directory.
  if (folder_.empty()) return;
  // Files of earlier runs that ended without clearing.
  files::FindData found;
  files::FindHandle search = files::FindFirstFile(folder_ + kNamePattern, &found);
  for (bool more = search.IsValid(); more; more = files::FindNextFile(search, &found))
    if (!(found.attributes & files::FILE_ATTRIBUTE_DIRECTORY)) files::DeleteFile(folder_ + u"/" + found.name);
}

std::unique_ptr<CoreStreamCache> MakeStreamCache(std::int32_t storageSize) {
  const Settings* settings = PeekSettings();
  std::u16string folder = settings ? settings->GetCacheFolder() : plat::folders::TempFolder();
  // A negative size becomes 0, and with a limit of 0 MakeRoom refuses every document.
  return std::make_unique<StreamCache>(static_cast<std::uint64_t>(std::max(storageSize, 0)), std::move(folder));
}

}  // namespace orv
