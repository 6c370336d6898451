#pragma once
// The zip package layer: listing a skin package, extracting its members into the process's private
// temporary folder (with an overwrite question and folder creation) and creating a package from files.
// Every message goes through one replaceable callback.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/time/time.h"

namespace orv {

struct ZipListEntry {
  std::uint32_t uncompressedSize = 0;
  char16_t method[32] = {};  // "Stored", "Defl:N", "Defl:X", "Defl:F" or "Unkn. "
  std::uint32_t compressedSize = 0;
  std::uint32_t ratio = 0;  // compressedSize * 100 / uncompressedSize, 0 for an empty member
  plat::time::SystemTime time;
  std::uint32_t crc = 0;
  char16_t name[262] = {};  // the stored name, folders included
};

// Styles and answers are the message box's.
using ZipMessageFunction = int (*)(const char16_t* text, std::uint32_t style, std::intptr_t argument);
struct ZipMessageCallback {
  std::uint32_t size = sizeof(ZipMessageCallback);
  ZipMessageFunction function = nullptr;
  std::intptr_t argument = 0;
};

inline constexpr std::uint32_t kZipStyleError = 16;     // MB_ICONHAND
inline constexpr std::uint32_t kZipStyleQuestion = 35;  // MB_ICONQUESTION | MB_YESNOCANCEL

// A record of the right size becomes the callback (copied); null restores the default; another size is
// refused.
bool ZipSetMessageCallback(const ZipMessageCallback* callback);
// The callback's answer; 0 when no function is installed.
int ZipShowMessage(const char16_t* text, std::uint32_t style);
// A message box titled "Error" over the foreground window.
int ZipDefaultMessageBox(const char16_t* text, std::uint32_t style, std::intptr_t argument);

// Slots 0-7 accumulate milliseconds; slots 8-15 are stopwatches (their start tick).
void ZipTimerReset(int slot);
std::uint32_t ZipTimerRead(int slot);
void ZipTimerAdd(int slot, std::uint32_t milliseconds);

// Lists the package (or the path with ".zip" appended) into `table` (capacity in *count on entry); the
// member count, which may exceed the capacity, goes to *count. False when the package cannot be opened
// or the walk stopped on an error (then *count holds the archive's member count as far as known).
bool ZipListPackage(std::u16string_view path, ZipListEntry* table, std::uint32_t* count);

// While one lives on a thread, the last package that thread lists or extracts from stays open with its
// central directory read, and later calls on the same path use it: one skin load reads some twenty
// members of one package. Holds nest; the package closes when the outermost one ends.
class ZipPackageHold {
 public:
  ZipPackageHold();
  ~ZipPackageHold();
  ZipPackageHold(const ZipPackageHold&) = delete;
  ZipPackageHold& operator=(const ZipPackageHold&) = delete;
};

// Flags of ZipExtract.
inline constexpr std::uint32_t kZipWithoutFolders = 1;
inline constexpr std::uint32_t kZipOverwrite = 2;
inline constexpr std::uint32_t kZipByName = 4;     // argument: a char16_t* member name
inline constexpr std::uint32_t kZipByNames = 8;    // argument: a double-NUL-terminated char16_t* list
inline constexpr std::uint32_t kZipByNumber = 16;  // argument: the 1-based member number

// Answers of ZipExtract.
inline constexpr int kZipDone = 0;
inline constexpr int kZipFailed = 1;
inline constexpr int kZipNotFound = 2;
inline constexpr int kZipCancelled = 3;

// Extracts into `targetFolder` (null or empty: the private temporary folder), which must lie inside the
// private temporary folder; members whose names lead outside the target are refused. The answer is that
// of the last member extracted, or of the first one that failed: kZipDone, kZipFailed, kZipNotFound,
// kZipCancelled (Cancel on the overwrite question stops the call), or a negative minizip error.
int ZipExtract(std::u16string_view path, const char16_t* targetFolder, std::uint32_t flags, std::intptr_t argument);

// Caps on what one extraction call writes (a zip bomb stops at them): per member and in total.
struct ZipExtractLimits {
  std::uint64_t perMember = 64ull << 20;
  std::uint64_t total = 256ull << 20;
};
void ZipSetExtractLimits(const ZipExtractLimits& limits);
ZipExtractLimits ZipGetExtractLimits();

// Creates the zip (replacing an existing file only when the whole archive was written) with every file
// baseFolder + name of the double-NUL-terminated list, under that name, deflated. A file that cannot
// be opened is skipped. 0, E_OUTOFMEMORY, or E_FAIL when the zip cannot be made.
std::int32_t ZipAddFiles(std::u16string_view zipPath, std::u16string_view baseFolder, const char16_t* names);

// The local last-write time of a file in MS-DOS form.
bool ZipGetLocalFileTime(std::u16string_view path, std::uint16_t* dosDate, std::uint16_t* dosTime);
// Sets the file's last-write time to the MS-DOS date and time taken as local time.
bool ZipSetFileDate(std::u16string_view path, std::uint16_t dosDate, std::uint16_t dosTime);
// An existing folder counts as made.
bool ZipMakeDirectory(std::u16string_view path);
// Makes every folder of the path; the first failure is shown ("couldn't create directory ...").
bool ZipMakeDirectoryPath(std::u16string_view path);

inline constexpr std::uint32_t kZipLayerVersion = 70192;
inline std::uint32_t ZipLayerVersion() { return kZipLayerVersion; }

}  // namespace orv
