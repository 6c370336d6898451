#pragma once
// The built-in input readers: the file reader (local and network files through a ring buffer, with an
// optional read-ahead thread, recovery from storage cards that vanish and come back, and a window for
// cheap backward seeks), the null reader and the stub for streams that the media engine opens itself.
//
// Each consumer copies a record, calls init, open, reads and seeks, close and quit on its copy; the
// copy's instance word holds the open file's state, so one static record serves any number of files.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "metadata/tag_id.h"
#include "pluginapi/records.h"

namespace orv {

extern ReaderRecord FileReaderRecord;
extern ReaderRecord NullReaderRecord;
extern ReaderRecord StreamStubReaderRecord;

// What the stub's open answers under READER_OPEN_QUICK: such streams carry no tags we could read.
inline constexpr std::int32_t kStreamStubQuickOpenError = -2250;

// ---- File reader slots (the reader copy first) -------------------------------------------------------

void FileReaderInit(ReaderRecord* reader);
// 0, or the negated error of the failed open (-1 when there is none).
std::int32_t OpenFileReader(ReaderRecord* reader, const char16_t* path);
void CloseFileReader(ReaderRecord* reader);
// Whole elements read (0 at the end or on failure). A null buffer with count 0 and a negative size is
// a fill request: -size bytes go into the ring and nothing is copied.
std::int32_t FileReaderRead(ReaderRecord* reader, void* buffer, std::int32_t size, std::int32_t count);
// origin 0 from the start, 1 from the current position, 2 from the end; 0 or -1.
std::int32_t FileReaderSeek(ReaderRecord* reader, std::int32_t origin, std::int64_t offset);
std::int64_t FileReaderGetLength(ReaderRecord* reader);    // 0 when not open
std::int64_t FileReaderGetPosition(ReaderRecord* reader);  // -1 when not open
// The name of `path` (or of the open file when path is null) without its extension; out holds 260.
void FileReaderGetTitle(ReaderRecord* reader, const char16_t* path, char16_t* out);

// ---- Tags of a local file ------------------------------------------------------------------------------

// Per-item override of guessing tags from the path (integer): negative turns guessing off; else bit 0
// on, bit 1 replace, bits 2-5 the level.
inline constexpr TagId TAG_GUESS_OPTIONS = 0x27596;

// What the file system knows of a local path (path, name, extension, dates, size) and, when the
// formatting settings (or the item's TAG_GUESS_OPTIONS) allow it, Artist, Song title, Album and Track
// number guessed from the path; each guessed tag id is listed once in TAG_DERIVED_TAGS. E_FAIL for a
// missing argument or a path that is not local, else 0.
std::int32_t FileReaderReadTags(ReaderRecord* reader, const char16_t* path, MediaItem* item);
// Whether a library item no longer matches its file: findData is the file's plat::files::FindData.
// *outStale is 0 when the item's Size and File last write date (whole seconds) match the entry, else
// 1. E_FAIL for a missing argument, a path that is not local or a mode other than 1; else 0.
std::int32_t FileReaderIsStale(ReaderRecord* reader, const char16_t* path, std::int32_t mode, const void* findData,
                               MediaItem* item, std::uint32_t* outStale);

// 1 for a network path. With notConnected given, it is set to 1 when the share holding a network path
// cannot be reached, else 0.
std::int32_t IsNetworkPath(const char16_t* path, std::int32_t* notConnected);

// ---- Settings --------------------------------------------------------------------------------------

// The settings the file reader reads at each open.
struct FileReaderSettings {
  std::int32_t fileCacheSize = 64;      // KB; 21 = the whole file plus 64 KB
  std::int32_t networkCacheSize = 128;  // KB for network paths; 0 = as local files
  std::int32_t fillBuffers = 0;         // the first transfer fills the whole ring
  std::int32_t agressiveBuffers = 0;    // read-ahead thread for rings over 64 KB
};
// From the settings object, unless a test installed its own.
FileReaderSettings CurrentFileReaderSettings();
// Null goes back to the settings object.
void SetFileReaderSettingsForTest(const FileReaderSettings* settings);

// ---- Ring sizes and the shared ring ------------------------------------------------------------------

inline constexpr std::size_t kQuickRingSize = 16 * 1024;
inline constexpr std::size_t kReadAheadMinRing = 64 * 1024;  // read-ahead only for larger rings
inline constexpr std::int32_t kWholeFileCacheSetting = 21;

// The ring size open asks for, before the allocation may shrink it.
std::size_t FileReaderRingSize(const FileReaderSettings& settings, std::int64_t fileLength, bool quick,
                               bool networkPath);

// What a test or a diagnostic may see of an open reader.
struct FileReaderInfo {
  bool open = false;
  std::size_t ringSize = 0;
  bool ringShared = false;  // the ring is the one kept for the next file
  bool readAheadStarted = false;
  bool atEnd = false;
  std::uint32_t transferCount = 0;
};
FileReaderInfo InspectFileReader(ReaderRecord* reader);
// Read-ahead threads whose body is running, process-wide.
int RunningReadAheadThreads();
// Frees the kept ring when no open file uses it (tests; the player keeps it for its whole life).
void ReleaseSharedReadBuffer();

// Tests: the function the reader uses for file reads (plat::files::ReadFile by default; null restores
// it), so that a storage card that fails or vanishes can be played back.
using FileReadFn = bool (*)(void* file /* plat::files::File */, void* buffer, std::size_t count, std::size_t* read);
void SetFileReadFunctionForTest(FileReadFn fn);

}  // namespace orv
