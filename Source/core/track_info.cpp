// Track information: the title and length of a playlist entry, read through private copies of the
// entry's decoder and reader (a playing decoder is never disturbed) and kept in the library.
#include <algorithm>
#include <string>

#include "core/display_refresh.h"
#include "core/file_reader.h"
#include "core/player_core.h"
#include "core/tag_reading.h"
#include "platform/files/files.h"
#include "platform/memory/memory.h"
#include "platform/text/case.h"

namespace orv {
namespace {

// Characters of a title an entry takes.
constexpr size_t kEntryTitleLimit = 520;
// A path that failed to open rests this long (file time units of 100 ns: 60 s).
constexpr plat::time::FileTime kFailedInfoRest = 600000000;
// Below this much free memory or storage no tags are read.
constexpr uint64_t kLowResource = 262144;
// The probe's answers that give an entry up at once: the file is gone (the file reader's negated
// system error 2), or a stream address whose tags no reader gives.
constexpr int32_t kProbeFileNotFound = -2;

bool ResourcesLowNow(const std::u16string& storageFolder) {
  plat::memory::MemoryStatus memory;
  if (plat::memory::GlobalMemoryStatus(&memory) &&
      (memory.availPhys < kLowResource || memory.availVirtual < kLowResource))
    return true;
  uint64_t free = 0, total = 0, totalFree = 0;
  return plat::files::GetDiskFreeSpaceEx(storageFolder, &free, &total, &totalFree) && free < kLowResource;
}

// A scan asks for every file: a check that found enough is trusted for a second (user-interface
// thread only).
bool ResourcesLow(const std::u16string& storageFolder) {
  static uint32_t lastPlentyTick = 0;
  static bool hadPlenty = false;
  const uint32_t now = plat::time::GetTickCount();
  if (hadPlenty && now - lastPlentyTick < 1000) return false;
  hadPlenty = !ResourcesLowNow(storageFolder);
  lastPlentyTick = now;
  return !hadPlenty;
}

bool ReadFailed(MediaItem& item) {
  int32_t failed = 0;
  return ItemGetInt(item, TAG_READ_FAILED, 0, &failed) && failed != 0;
}

int32_t TagCount(MediaItem& item) {
  int32_t count = 0;
  return Succeeded(item.GetCount(&count)) ? count : 0;
}

bool GivesUp(int32_t probe) { return probe == kProbeFileNotFound || probe == kStreamStubQuickOpenError; }

}  // namespace

int32_t PlayerCore::ProbeTrack(const ReaderRecord& reader, const std::u16string& path) {
  ReaderRecord copy = reader;
  copy.openFlags = READER_OPEN_QUICK;
  if (copy.init) copy.init(&copy);
  const int32_t answer = copy.open ? copy.open(&copy, path.c_str()) : -1;
  if (answer >= 0 && copy.close) copy.close(&copy);
  if (copy.quit) copy.quit(&copy);
  return answer;
}

bool PlayerCore::StoreTagItem(const MediaItemRef& item, MediaItemRef* unstored) {
  if (!item) return false;
  DeriveArtistTags(item);
  if (library_ && library_->StoreItem(item) >= 0) return true;
  if (unstored) *unstored = item;
  return false;
}

bool PlayerCore::ReadAndStoreTags(const std::u16string& file, DecoderCopy& copy, MediaItemRef* unstored) {
  return StoreTagItem(ReadUsableTags(file, copy), unstored);
}

std::unique_ptr<TagRead> PlayerCore::PrepareTagRead(const std::u16string& path) {
  if (shutDown_ || path.empty()) return nullptr;
  DecModule* decoder = nullptr;
  ReaderRecord* reader = nullptr;
  OutModule* writer = nullptr;
  PrepareDecoder(path.c_str(), &decoder, &reader, &writer);
  if (!decoder || !reader || ResourcesLow(dataFolder_)) return nullptr;
  return std::make_unique<TagRead>(path, *decoder, reader);
}

bool PlayerCore::StoreTagRead(const TagRead& read) { return !shutDown_ && StoreTagItem(read.item, nullptr); }

bool PlayerCore::StoreTrackTags(const std::u16string& path) {
  const std::unique_ptr<TagRead> read = PrepareTagRead(path);
  if (!read) return false;
  read->Run();
  return StoreTagRead(*read);
}

bool PlayerCore::ReadTrackInfo(Playlist* list, int32_t index, const std::u16string* path, uint32_t skipLibraryCheck,
                               uint32_t writeFlag) {
  if (shutDown_) return false;
  if (!list) list = playlist_.get();
  if (!list) return false;
  std::u16string file;
  if (index == -1 && !path) {
    index = list->GetCurrentIndex();
    file = list->GetEntryPath(index);
    if (settings_.readTitles) {
      UpdateDisplay();
      return false;
    }
  } else if (path) {
    file = *path;
  }
  if (file.empty()) return false;

  DecModule* decoder = nullptr;
  ReaderRecord* reader = nullptr;
  OutModule* writer = nullptr;
  PrepareDecoder(file.c_str(), &decoder, &reader, &writer);
  if (!decoder || !reader) return false;

  const plat::time::FileTime now = plat::time::GetSystemTimeAsFileTime();
  if (plat::text::EqualsNoCase(file, failedInfoPath_) && now - failedInfoTime_ < kFailedInfoRest) return false;

  std::u16string title;
  int32_t length = kLengthUnknown;
  const bool canRead = !ResourcesLow(dataFolder_);
  infoPath_ = file;

  bool stale = true;
  bool stored = false;
  // What was read here stands in for the library's row when the library could not keep it.
  MediaItemRef unstored;
  {
    DecoderCopy copy(*decoder, reader);
    if (!skipLibraryCheck && library_) {
      // The reader judges a row that is no file's: a stream's row holds the titles its reader wrote while
      // it played, which a new read would put back to what the stream's start said.
      bool rowStale = true;
      if (library_->IsSourceStale(file, &rowStale, copy.Reader()) >= 0) stale = rowStale;
    }
    if (canRead && (stale || skipLibraryCheck)) stored = ReadAndStoreTags(file, copy, &unstored);

    bool libraryTitle = false;
    bool hadLength = false;
    if (!writeFlag) {
      MediaItemRef row = library_ ? library_->OpenDatabaseItem(file) : MediaItemRef();
      if (!row) row = unstored;
      const bool usable = row && TagCount(*row.get()) > 0;
      if (usable) {
        std::u16string formatted;
        // A row whose values are still being moved into the library's tables formats to nothing: that
        // is no title, and the entry is read again later.
        if (FormatSongTitle(*row.get(), settings_.songTitleFormat, &formatted) && !formatted.empty()) {
          title = formatted.substr(0, kEntryTitleLimit);
          libraryTitle = true;
        }
        int32_t stored = 0;
        if (ItemGetInt(*row.get(), TAG_LENGTH, 0, &stored)) {
          length = stored;
          hadLength = true;
        }
      }
      if (!libraryTitle) {
        title.clear();
        length = kLengthUnknown;
        if (usable && !ReadFailed(*row.get()) && copy.Decoder().getFileInfo) {
          std::u16string buffer(kEntryTitleLimit, u'\0');
          int32_t decoded = kLengthUnknown;
          copy.Decoder().getFileInfo(copy.Reader(), file.c_str(), buffer.data(), &decoded);
          buffer.resize(std::find(buffer.begin(), buffer.end(), u'\0') - buffer.begin());
          title = std::move(buffer);
          length = decoded;
        }
      }
    }

    if (!title.empty() || length != kLengthUnknown) {
      list->UpdateEntryInfo(index, file, &title, length);
      if (plat::text::EqualsNoCase(failedInfoPath_, file)) failedInfoPath_.clear();
      return stored;
    }

    // Nothing found: the entry is tried again a few times, then given up.
    const int32_t counter = list->GetEntryInfoPending(index);
    auto probe = [&](bool countSuccess) {
      const int32_t answer = ProbeTrack(*reader, file);
      if (GivesUp(answer) || (libraryTitle && !hadLength)) {
        list->MarkEntryInfoPending(index, true);
      } else if (answer < 0) {
        failedInfoPath_ = file;
        failedInfoTime_ = plat::time::GetSystemTimeAsFileTime();
      } else {
        if (plat::text::EqualsNoCase(failedInfoPath_, file)) failedInfoPath_.clear();
        list->MarkEntryInfoPending(index, !countSuccess);
      }
    };
    if (!canRead) {
      list->MarkEntryInfoPending(index, true);
    } else if (writeFlag) {
      probe(false);
    } else if (counter >= 1 && counter <= 3) {
      list->MarkEntryInfoPending(index, false);
    } else if (counter == 4) {
      probe(true);
    } else if (counter >= 5) {
      list->MarkEntryInfoPending(index, true);
    }
  }
  return stored;
}

}  // namespace orv
