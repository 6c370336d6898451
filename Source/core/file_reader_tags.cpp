// The file reader's tag slots: what the file system knows of a local file, tags guessed from its path,
// and whether a stored item still matches its file.
#include <string>
#include <string_view>

#include "core/file_reader.h"
#include "core/media_item_ref.h"
#include "core/path_tags.h"
#include "foundation/settings.h"
#include "metadata/com.h"
#include "platform/files/files.h"
#include "platform/time/time.h"

namespace orv {
namespace {

constexpr std::int32_t kSizeLimit = 0x7FFFFFFF;

// Only a leading slash counts as local, so a relative path or one that starts with a scheme is
// refused. Null is tested first, which lets both slots pass their argument unchecked.
bool IsLocal(const char16_t* path) { return path && path[0] == u'/'; }

// A tag that is stored but empty counts as missing, so a guess may still fill it.
bool HasText(MediaItem& item, TagId tag) {
  std::u16string value;
  return ItemGetString(item, tag, 0, &value) && !value.empty();
}

// The track number is an integer, so its mere presence counts: a stored 0 blocks a guess unless
// replacing is on.
bool HasValue(MediaItem& item, TagId tag) {
  if (tag == TAG_TRACK_NUMBER) {
    std::int32_t value = 0;
    return ItemGetInt(item, tag, 0, &value);
  }
  return HasText(item, tag);
}

// The size the item stores: a file too large for 31 bits stores the largest value.
std::int32_t StoredSize(std::uint64_t size) {
  // The comparison runs in 64 bits before narrowing: 3,000,000,000 bytes is stored as
  // 2,147,483,647. The staleness check converts through here too, so a huge file still matches its
  // own item.
  return size > static_cast<std::uint64_t>(kSizeLimit) ? kSizeLimit : static_cast<std::int32_t>(size);
}

// Lists `tag` in TAG_DERIVED_TAGS once, at the first free instance.
void RecordGuessed(MediaItem& item, TagId tag) {
  ItemListIntOnce(item, TAG_DERIVED_TAGS, static_cast<std::int32_t>(tag));
}

// For "/music/a.b/One.two.mp3" the folder is "/music/a.b", the extension "mp3" and the name
// "One.two". The dot is searched only after the last slash, so dots in folder names don't matter.
// A path without a slash sets TAG_FILE alone.
void SetFileTags(MediaItem& item, std::u16string_view path) {
  ItemSetString(item, TAG_FILE, 0, path);
  const std::size_t slash = path.find_last_of(u"/\\");
  if (slash == std::u16string_view::npos) return;
  ItemSetString(item, TAG_FILE_PATH, 0, path.substr(0, slash));
  std::u16string_view name = path.substr(slash + 1);
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string_view::npos) {
    ItemSetString(item, TAG_FILE_EXTENSION, 0, name.substr(dot + 1));
    name = name.substr(0, dot);
  }
  ItemSetString(item, TAG_FILE_NAME, 0, name);
}

void SetEntryTags(MediaItem& item, const char16_t* path) {
  std::int32_t notConnected = 0;
  // Only the flag matters here; an unreachable share ends the work before the file is queried,
  // leaving dates and size as they were.
  IsNetworkPath(path, &notConnected);
  if (notConnected) return;
  plat::files::FindData entry;
  if (!plat::files::GetFileAttributesEx(path, &entry)) return;
  item.SetFileTime(TAG_FILE_CREATION_DATE, &entry.creationTime);
  item.SetFileTime(TAG_FILE_LAST_ACCESS_DATE, &entry.lastAccessTime);
  item.SetFileTime(TAG_FILE_LAST_WRITE_DATE, &entry.lastWriteTime);
  ItemSetInt(item, TAG_SIZE, 0, StoredSize(entry.size));
}

PathGuessOptions GuessOptions(MediaItem& item) {
  std::int32_t override = 0;
  // An override on the item decides everything; the global settings are then not consulted.
  if (ItemGetInt(item, TAG_GUESS_OPTIONS, 0, &override)) return PathGuessOptionsFromOverride(override);
  const Settings& settings = GetSettings();
  PathGuessOptions options;
  options.on = settings.formattingSmart != 0;
  options.replace = settings.formattingReplaceAny != 0;
  options.level = settings.formattingComplexity;
  return options;
}

void GuessFromPath(MediaItem& item, std::u16string_view path) {
  const PathGuessOptions options = GuessOptions(item);
  if (!options.on) return;
  // Replacing stops only when artist, title and album are all present. If just the album is
  // missing, a guessed artist still overwrites the stored one.
  if (options.replace) {
    if (HasText(item, TAG_ARTIST) && HasText(item, TAG_TITLE) && HasText(item, TAG_ALBUM)) return;
  } else if (HasText(item, TAG_ARTIST) || HasText(item, TAG_ALBUM_ARTIST) || HasText(item, TAG_TITLE) ||
             HasText(item, TAG_ALBUM)) {
    return;
  }

  const PathGuess guess = GuessTagsFromPath(path, options.level);
  // Without replace, the checks above have already shown the three text tags to be empty, so this
  // test really decides only for the track number.
  auto writable = [&](TagId tag) { return options.replace || !HasValue(item, tag); };
  auto writeText = [&](TagId tag, const std::u16string& value) {
    // An empty guess never erases a stored value, even when replacing.
    if (value.empty() || !writable(tag)) return;
    RecordGuessed(item, tag);
    ItemSetString(item, tag, 0, value);
  };
  writeText(TAG_ARTIST, guess.artist);
  writeText(TAG_TITLE, guess.title);
  writeText(TAG_ALBUM, guess.album);
  if (guess.track >= 1 && writable(TAG_TRACK_NUMBER)) {
    RecordGuessed(item, TAG_TRACK_NUMBER);
    ItemSetInt(item, TAG_TRACK_NUMBER, 0, guess.track);
  }
}

}  // namespace

std::int32_t FileReaderReadTags(ReaderRecord* reader, const char16_t* path, MediaItem* item) {
  if (!reader || !item || !IsLocal(path)) return E_FAIL;
  SetFileTags(*item, path);
  SetEntryTags(*item, path);
  // Guessing needs only the path, so it runs even if the file's attributes could not be read.
  GuessFromPath(*item, path);
  return 0;
}

std::int32_t FileReaderIsStale(ReaderRecord* reader, const char16_t* path, std::int32_t mode, const void* findData,
                               MediaItem* item, std::uint32_t* outStale) {
  if (!reader || !findData || !item || !outStale || !IsLocal(path) || mode != 1) return E_FAIL;
  const auto& entry = *static_cast<const plat::files::FindData*>(findData);
  constexpr plat::time::FileTime kSecond = plat::time::kFileTimeTicksPerSecond;
  std::int32_t size = 0;
  plat::time::FileTime written = 0;
  // A missing size or date makes the item stale. Times are cut to whole seconds: 10.1 s and 10.9 s
  // match, 10.9 s and 11.0 s don't.
  const bool current = ItemGetInt(*item, TAG_SIZE, 0, &size) && size == StoredSize(entry.size) &&
                       item->GetFileTime(TAG_FILE_LAST_WRITE_DATE, &written) >= 0 &&
                       written / kSecond == entry.lastWriteTime / kSecond;
  *outStale = current ? 0 : 1;
  return 0;
}

}  // namespace orv
