/*
 * Lists, extracts and builds zip packages and keeps the settings those jobs share. Listing and
 * extraction get their archive through OpenPackage, which reuses the one a ZipPackageHold keeps on
 * the calling thread. Extraction picks members by number, by name or all in order, and each goes
 * through ExtractCurrent, which checks the name and sizes, creates the file and lets CopyMember
 * count the real bytes against the caps. Building writes a temporary zip first and copies it over
 * the destination at the end. The message callback and the limits are process-wide behind one
 * mutex, while the timers are atomics.
 */
#include "skin/zip_package.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "platform/controls/message_box.h"
#include "platform/debug/debug.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "platform/ui/window.h"
#include "platform/zip/zip_archive.h"
#include "pluginapi/results.h"

namespace orv {

namespace {

namespace zip = plat::zip;
namespace files = plat::files;

constexpr std::size_t kCopyBufferSize = 8192;

// Guards Callback() and Limits(). It is not recursive, so no code may show a message or call
// another locking function while holding it. As a local static it is made on first use, which
// keeps it usable during the start-up of other files.
std::mutex& StateLock() {
  static std::mutex lock;
  return lock;
}

// Read or change it only with StateLock held.
ZipMessageCallback& Callback() {
  static ZipMessageCallback callback{sizeof(ZipMessageCallback), ZipDefaultMessageBox, 0};
  return callback;
}

// Read or change it only with StateLock held; an extraction works on its own copy.
ZipExtractLimits& Limits() {
  static ZipExtractLimits limits;
  return limits;
}

// Slots 0-7 hold summed milliseconds and slots 8-15 hold a starting tick count. Each slot is
// atomic, so the timers need no lock.
std::array<std::atomic<std::uint32_t>, 16>& Timers() {
  static std::array<std::atomic<std::uint32_t>, 16> slots{};
  return slots;
}

std::u16string Number(long long n) { return plat::text::Utf8ToUtf16(std::to_string(n)); }

void ShowError(std::u16string_view text) { ZipShowMessage(std::u16string(text).c_str(), kZipStyleError); }

void ShowZipError(int err, std::u16string_view where) {
  ShowError(u"error " + Number(err) + u" with zipfile in " + std::u16string(where));
}

// Stored names are UTF-8 when the archive says so or when they read as UTF-8 (Debian's zip stores the
// system's UTF-8 names unmarked); otherwise they are in the system's 8-bit code page.
std::u16string MemberNameText(const zip::MemberInfo& info) {
  if (info.flag & zip::kFlagUtf8) return plat::text::Utf8ToUtf16(info.name);
  // The strict flag makes bytes that are not valid UTF-8 an error rather than replacement
  // characters, and that error is what selects the 8-bit code page below.
  plat::text::Decoded utf8 =
      plat::text::DecodeCodePage(plat::text::CP_UTF8, info.name, plat::text::MB_ERR_INVALID_CHARS);
  if (utf8.error == plat::text::ConvError::None) return utf8.text;
  return plat::text::DecodeCodePage(plat::text::kAnsiCodePage, info.name).text;
}

// Copies at most capacity - 1 characters and always ends them with a NUL, so capacity must be at
// least 1.
void CopyCut(char16_t* out, std::size_t capacity, std::u16string_view text) {
  std::size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
}

// Unpacks the DOS bit fields: years count from 1980 and seconds are stored halved. A time of 28079
// is 13 << 11 | 45 << 5 | 15, which gives 13:45:30.
plat::time::SystemTime DosToSystemTime(std::uint16_t date, std::uint16_t time) {
  plat::time::SystemTime t;
  t.day = date & 31;
  t.month = (date >> 5) & 15;
  t.year = static_cast<std::uint16_t>(1980 + (date >> 9));
  t.second = static_cast<std::uint16_t>(2 * (time & 31));
  t.minute = (time >> 5) & 63;
  t.hour = time >> 11;
  return t;
}

// The package a ZipPackageHold keeps open on this thread.
struct HeldPackage {
  // The number of live holds on this thread; the archive is kept only while this is above 0.
  int depth = 0;
  // The path as the caller gave it, without any ".zip" that OpenPackage added, so that the same
  // request matches again.
  std::u16string path;
  std::unique_ptr<zip::Archive> archive;
};
thread_local HeldPackage t_held;

// An open package: the held one, or one of the caller's own.
class Package {
 public:
  // With `owned` the archive closes together with this object. Without it the pointer is borrowed
  // from t_held and is good only until the last hold ends or another path is opened under the
  // hold.
  explicit Package(zip::Archive* archive, std::unique_ptr<zip::Archive> owned = nullptr)
      : owned_(std::move(owned)),
        archive_(archive) {}
  explicit operator bool() const { return archive_ != nullptr; }
  zip::Archive& operator*() const { return *archive_; }
  zip::Archive* operator->() const { return archive_; }

 private:
  std::unique_ptr<zip::Archive> owned_;
  zip::Archive* archive_;
};

// Tries the path as given, then with ".zip" added. The result tests false when neither opens.
// Under a hold, a newly opened archive replaces the one held before; a failed open leaves that one
// in place.
Package OpenPackage(std::u16string_view path) {
  if (t_held.depth > 0 && t_held.archive && t_held.path == path) return Package(t_held.archive.get());
  std::unique_ptr<zip::Archive> archive = zip::Archive::Open(path);
  if (!archive) archive = zip::Archive::Open(std::u16string(path) + u".zip");
  if (!archive || t_held.depth == 0) {
    // The pointer is read before the move because the order in which arguments are evaluated is
    // not fixed: in a single call the move could empty `archive` before get() ran.
    zip::Archive* raw = archive.get();
    return Package(raw, std::move(archive));
  }
  t_held.path = std::u16string(path);
  t_held.archive = std::move(archive);
  return Package(t_held.archive.get());
}

void FillEntry(const zip::MemberInfo& info, ZipListEntry* entry) {
  entry->uncompressedSize = static_cast<std::uint32_t>(info.uncompressedSize);
  entry->compressedSize = static_cast<std::uint32_t>(info.compressedSize);
  const char16_t* method = u"Unkn. ";
  if (info.method == zip::kMethodStored) {
    method = u"Stored";
  } else if (info.method == zip::kMethodDeflated) {
    // Bits 1 and 2 of the flags tell how hard the deflater tried: 0 is shown as N, 1 as X, and 2
    // and 3 both as F.
    int level = (info.flag >> 1) & 3;
    method = level == 0 ? u"Defl:N" : (level == 1 ? u"Defl:X" : u"Defl:F");
  }
  CopyCut(entry->method, std::size(entry->method), method);
  // The compressed size as a percentage of the original, so 250 bytes from 1000 give 25. The
  // product is formed in 64 bits because 32 would overflow from about 43 MB on, and an empty
  // member gets 0 instead of a division by zero.
  entry->ratio = entry->uncompressedSize == 0
                     ? 0
                     : static_cast<std::uint32_t>(std::uint64_t{entry->compressedSize} * 100 / entry->uncompressedSize);
  // The date sits in the upper 16 bits and the time in the lower 16.
  entry->time = DosToSystemTime(static_cast<std::uint16_t>(info.dosDate >> 16),
                                static_cast<std::uint16_t>(info.dosDate & 0xFFFF));
  entry->crc = info.crc;
  CopyCut(entry->name, std::size(entry->name), MemberNameText(info));
}

// True when no part of the path is ".." (so that it cannot climb out of where it starts).
bool HasNoParentStep(std::u16string_view path) {
  // Only whole parts between slashes are compared, so "a/../b" is refused while "a..b" passes.
  // Backslashes do not split here; ExtractCurrent turns those of a member name into '/'
  // beforehand.
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(u'/', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (path.substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return true;
}

// A member name (separators already '/') that stays below the target folder: relative, no drive, no
// "..", no NUL.
bool IsSafeMemberName(std::u16string_view name) {
  if (name.empty() || name.front() == u'/') return false;
  if (name.size() >= 2 && name[1] == u':') return false;
  if (name.find(u'\0') != std::u16string_view::npos) return false;
  return HasNoParentStep(name);
}

// The character after the temp folder's name must be '/', or a sibling would pass: with "/tmp/a"
// as the folder, "/tmp/ab/x" has 'b' there and is refused. At least one character must follow the
// slash, and an unknown temp folder refuses everything.
bool InsideTempFolder(std::u16string_view path) {
  std::u16string temp = plat::folders::TempFolder();
  if (temp.empty() || path.size() <= temp.size() + 1) return false;
  return path.substr(0, temp.size()) == temp && path[temp.size()] == u'/' && HasNoParentStep(path);
}

// The settings and running total of one ZipExtract call, shared by all the members it extracts.
struct ExtractState {
  bool withoutFolders = false;
  bool overwrite = false;
  // Put directly in front of the member name, so it has to end with a separator.
  std::u16string target;
  std::uint64_t written = 0;  // by this call, against the total cap
  ZipExtractLimits limits;
};

// Copies the open member into `out`; 0, or the error already shown.
int CopyMember(zip::Archive& archive, files::File& out, const std::u16string& path, std::uint64_t declaredSize,
               ExtractState& state) {
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kCopyBufferSize]);
  if (!buffer) {
    ShowError(u"Error allocating memory");
    return zip::kInternalError;
  }
  std::uint64_t memberWritten = 0;
  for (;;) {
    int n = archive.ReadMember(buffer.get(), kCopyBufferSize);
    if (n < 0) {
      ShowError(u"error " + Number(n) + u" with zipfile in unzReadCurrentFile\n");
      return n;
    }
    if (n == 0) return 0;
    // The caps are tested before the chunk is written, so the file never grows past them. With a
    // cap of 10000 bytes, a first chunk of 8192 is written and a second of 8192 is refused at
    // 16384.
    memberWritten += static_cast<std::uint64_t>(n);
    // The declared size is not trusted: the data itself is counted against the caps.
    if (memberWritten > state.limits.perMember || state.written + static_cast<std::uint64_t>(n) > state.limits.total ||
        memberWritten > declaredSize) {
      ShowError(u"error in writing extracted file " + path + u": larger than it may be");
      return -1;
    }
    std::size_t done = 0;
    if (!files::WriteFile(out, buffer.get(), static_cast<std::size_t>(n), &done) ||
        done != static_cast<std::size_t>(n)) {
      ShowError(u"error in writing extracted file " + path);
      return -1;
    }
    // Bytes count towards the total only once they are written, and they stay counted for the
    // members that follow.
    state.written += static_cast<std::uint64_t>(n);
  }
}

// Extracts the current member. kZipCancelled when the user cancelled the overwrite question.
int ExtractCurrent(zip::Archive& archive, ExtractState& state) {
  zip::MemberInfo info;
  int err = archive.CurrentInfo(&info);
  if (err != zip::kOk) {
    ShowZipError(err, u"unzGetCurrentFileInfo");
    return err;
  }
  std::u16string name = MemberNameText(info);
  // Must come before the split and the name checks, which know '/' as the only separator.
  std::replace(name.begin(), name.end(), u'\\', u'/');
  std::size_t slash = name.rfind(u'/');
  std::u16string fileName = slash == std::u16string::npos ? name : name.substr(slash + 1);

  // A name ending in '/' stands for a folder. When folders are left out there is nothing to make
  // for it, and it counts as done.
  bool folderEntry = fileName.empty();
  std::u16string written = state.withoutFolders ? fileName : name;
  if (folderEntry && state.withoutFolders) return kZipDone;
  std::u16string outPath = state.target + written;
  // The full stored name is checked even when only its last part is used, and the finished path is
  // checked again because the target folder comes from the caller.
  if (!IsSafeMemberName(name) || fileName == u".." || !InsideTempFolder(outPath)) {
    ShowError(u"error opening " + outPath + u": the name leads outside the target folder");
    return kZipFailed;
  }
  // All trailing slashes go first, since ZipMakeDirectoryPath strips just one.
  if (folderEntry) {
    while (!outPath.empty() && outPath.back() == u'/') outPath.pop_back();
    return ZipMakeDirectoryPath(outPath) ? kZipDone : kZipFailed;
  }
  // Refuses on the declared size before the user is asked or a file is created; CopyMember repeats
  // the test on the bytes that really arrive.
  if (info.uncompressedSize > state.limits.perMember || state.written + info.uncompressedSize > state.limits.total) {
    ShowError(u"error in writing extracted file " + outPath + u": larger than it may be");
    return kZipFailed;
  }

  err = archive.OpenMember();
  if (err != zip::kOk) {
    ShowZipError(err, u"unzOpenCurrentFilePassword");
    return err;
  }
  // Closes the member on every early return below. Close() is called by hand after a good copy
  // because its error matters there, and it clears `open` so that the destructor does not close a
  // second time.
  struct MemberCloser {
    zip::Archive& archive;
    bool open = true;
    int Close() {
      open = false;
      return archive.CloseMember();
    }
    ~MemberCloser() {
      if (open) archive.CloseMember();
    }
  } closer{archive};

  // No skips this member but reports it done, so ExtractAll goes on to the next; Cancel ends the
  // whole run. Any other answer overwrites.
  if (!state.overwrite && files::GetFileAttributes(outPath) != files::INVALID_FILE_ATTRIBUTES) {
    int answer = ZipShowMessage((u"The file " + outPath + u" exists.  Overwrite?").c_str(), kZipStyleQuestion);
    if (answer == plat::controls::IDNO) return kZipDone;
    if (answer == plat::controls::IDCANCEL) return kZipCancelled;
  }

  files::File out = files::CreateFile(outPath, files::GENERIC_WRITE, 0, files::CREATE_ALWAYS);
  // An archive need not have entries for its folders, so a failed create is retried once after
  // making the parent folders. Without folders, or for a name with no slash, there is no folder to
  // add.
  if (!out && !state.withoutFolders && slash != std::u16string::npos) {
    std::u16string folder = outPath.substr(0, outPath.rfind(u'/'));
    if (ZipMakeDirectoryPath(folder)) out = files::CreateFile(outPath, files::GENERIC_WRITE, 0, files::CREATE_ALWAYS);
  }
  if (!out) {
    ShowError(u"error opening " + outPath);
    return kZipFailed;
  }
  int result = CopyMember(archive, out, outPath, info.uncompressedSize, state);
  if (result == 0) {
    err = closer.Close();
    if (err != zip::kOk) {
      ShowZipError(err, u"unzCloseCurrentFile");
      result = err;
    }
  }
  // Closed before the file is deleted or dated, because it was opened without sharing and
  // ZipSetFileDate opens it again. A failed close counts as a failed write.
  bool closed = out.Close();
  if (result == 0 && !closed) {
    ShowError(u"error in writing extracted file " + outPath);
    result = -1;
  }
  if (result != 0) {
    // No half-made file stays behind.
    files::DeleteFile(outPath);
    return result;
  }
  // The date is a nicety: failing to set it does not fail the extraction.
  ZipSetFileDate(outPath, static_cast<std::uint16_t>(info.dosDate >> 16), static_cast<std::uint16_t>(info.dosDate));
  return kZipDone;
}

// Stops at the first member that is not done and passes on its result; files already extracted
// stay.
int ExtractAll(zip::Archive& archive, ExtractState& state) {
  std::uint64_t count = 0;
  int err = archive.MemberCount(&count);
  if (err != zip::kOk) {
    plat::debug::DebugPrintf("error %d with zipfile in unzGetGlobalInfo \n", err);
    return err;
  }
  err = archive.GoToFirst();
  for (std::uint64_t i = 0; i < count && err == zip::kOk; ++i) {
    int result = ExtractCurrent(archive, state);
    if (result != kZipDone) return result;
    // No step is taken after the last member, since running off the end would be reported as an
    // error.
    if (i + 1 < count) {
      err = archive.GoToNext();
      if (err != zip::kOk) plat::debug::DebugPrintf("error %d with zipfile in unzGoToNextFile\n", err);
    }
  }
  return err == zip::kOk ? kZipDone : err;
}

int ExtractByName(zip::Archive& archive, ExtractState& state, std::u16string_view name) {
  std::string utf8 = plat::text::Utf16ToUtf8(name);
  if (archive.Locate(utf8, false) != zip::kOk) {
    plat::debug::DebugPrintf("file %s not found in the zipfile\n", utf8.c_str());
    return kZipNotFound;
  }
  return ExtractCurrent(archive, state);
}

// Numbers start at 1: for 3 the cursor goes to the first member and then two steps on.
int ExtractByNumber(zip::Archive& archive, ExtractState& state, std::intptr_t number) {
  // A held archive outlives this call, so a number past the end puts its cursor back where it was.
  zip::MemberPosition before;
  bool havePosition = archive.GetPosition(&before) == zip::kOk;
  int err = archive.GoToFirst();
  for (std::intptr_t i = 1; i < number && err == zip::kOk; ++i) err = archive.GoToNext();
  if (err != zip::kOk) {
    if (havePosition) archive.SetPosition(before);
    plat::debug::DebugPrintf("file %ld not found in the zipfile\n", static_cast<long>(number));
    return kZipNotFound;
  }
  return ExtractCurrent(archive, state);
}

}  // namespace

// Opens nothing itself; the next OpenPackage on this thread fills the hold. Holds may nest, and
// each must end on the thread that made it because the count is per thread.
ZipPackageHold::ZipPackageHold() { ++t_held.depth; }

ZipPackageHold::~ZipPackageHold() {
  if (--t_held.depth > 0) return;
  t_held.archive.reset();
  t_held.path.clear();
}

// Null brings back the default message box. A structure of another size is refused and the current
// callback stays.
bool ZipSetMessageCallback(const ZipMessageCallback* callback) {
  std::lock_guard<std::mutex> hold(StateLock());
  if (!callback) {
    Callback() = ZipMessageCallback{sizeof(ZipMessageCallback), ZipDefaultMessageBox, 0};
    return true;
  }
  if (callback->size != sizeof(ZipMessageCallback)) return false;
  Callback() = *callback;
  return true;
}

int ZipShowMessage(const char16_t* text, std::uint32_t style) {
  // The callback is copied under the lock and called outside it, so it may itself set a callback
  // or show a message without deadlocking.
  ZipMessageCallback callback;
  {
    std::lock_guard<std::mutex> hold(StateLock());
    callback = Callback();
  }
  return callback.function ? callback.function(text, style, callback.argument) : 0;
}

int ZipDefaultMessageBox(const char16_t* text, std::uint32_t style, std::intptr_t) {
  return plat::controls::MessageBox(plat::ui::GetForegroundWindow(), text, u"Error",
                                    style | plat::controls::MB_SETFOREGROUND);
}

// Zeroes a summing slot (0-7) or starts a running one (8-15); other numbers are ignored.
void ZipTimerReset(int slot) {
  if (slot >= 0 && slot < 8) Timers()[slot] = 0;
  if (slot >= 8 && slot < 16) Timers()[slot] = plat::time::GetTickCount();
}

std::uint32_t ZipTimerRead(int slot) {
  if (slot >= 0 && slot < 8) return Timers()[slot];
  // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 read at 0x10
  // gives 32 ms.
  if (slot >= 8 && slot < 16) return plat::time::GetTickCount() - Timers()[slot];
  return 0;
}

// Only the summing slots can be added to; a running slot holds a start time, which this would
// falsify.
void ZipTimerAdd(int slot, std::uint32_t milliseconds) {
  if (slot >= 0 && slot < 8) Timers()[slot] += milliseconds;
}

void ZipSetExtractLimits(const ZipExtractLimits& limits) {
  std::lock_guard<std::mutex> hold(StateLock());
  Limits() = limits;
}

ZipExtractLimits ZipGetExtractLimits() {
  std::lock_guard<std::mutex> hold(StateLock());
  return Limits();
}

// `count` carries the table's capacity in and the package's member count out. With room for 10 and
// 25 members, 10 entries are filled and 25 comes back, so a first call without a table tells how
// much to allocate.
bool ZipListPackage(std::u16string_view path, ZipListEntry* table, std::uint32_t* count) {
  Package archive = OpenPackage(path);
  if (!archive) return false;
  std::uint32_t capacity = count ? *count : 0;
  std::uint64_t members = 0;
  int err = archive->MemberCount(&members);
  if (err != zip::kOk) {
    ShowZipError(err, u"unzGetGlobalInfo");
    return false;
  }
  const char16_t* failedIn = nullptr;
  err = members ? archive->GoToFirst() : zip::kOk;
  for (std::uint64_t i = 0; i < members && err == zip::kOk; ++i) {
    zip::MemberInfo info;
    err = archive->CurrentInfo(&info);
    if (err != zip::kOk) {
      failedIn = u"unzGetCurrentFileInfo";
      break;
    }
    // Members beyond the capacity are still walked, so a damaged entry further on is noticed too.
    if (table && i < capacity) FillEntry(info, &table[i]);
    if (i + 1 < members) {
      err = archive->GoToNext();
      if (err != zip::kOk) failedIn = u"unzGoToNextFile";
    }
  }
  if (failedIn) ShowZipError(err, failedIn);
  if (count) *count = static_cast<std::uint32_t>(std::min<std::uint64_t>(members, UINT32_MAX));
  return failedIn == nullptr;
}

// `argument` is a member number, a name or a list of names, depending on the flags; number wins
// over name, and name over list. With one of those flags and an argument of 0, nothing is
// extracted and the call succeeds.
int ZipExtract(std::u16string_view path, const char16_t* targetFolder, std::uint32_t flags, std::intptr_t argument) {
  std::uint32_t started = plat::time::GetTickCount();
  Package archive = OpenPackage(path);
  if (!archive) return kZipFailed;
  ExtractState state;
  state.withoutFolders = (flags & kZipWithoutFolders) != 0;
  state.overwrite = (flags & kZipOverwrite) != 0;
  state.target = targetFolder && *targetFolder ? std::u16string(targetFolder) : plat::folders::TempFolder() + u"/";
  // Taken once, so limits changed during the run do not affect it.
  state.limits = ZipGetExtractLimits();
  int result = kZipDone;
  if (flags & (kZipByNumber | kZipByName | kZipByNames)) {
    if (argument == 0) {
      result = kZipDone;
    } else if (flags & kZipByNumber) {
      result = ExtractByNumber(*archive, state, argument);
    } else if (flags & kZipByName) {
      result = ExtractByName(*archive, state, reinterpret_cast<const char16_t*>(argument));
    } else {
      // The names lie end to end, each closed by a NUL, with an empty one ending the list. A name
      // that fails does not stop the rest, only a cancel does, and the last name tried gives the
      // result.
      for (const char16_t* name = reinterpret_cast<const char16_t*>(argument); *name;) {
        std::u16string_view one(name);
        result = ExtractByName(*archive, state, one);
        if (result == kZipCancelled) break;
        name += one.size() + 1;
      }
    }
  } else {
    result = ExtractAll(*archive, state);
  }
  // Slot 0 thus holds the duration of the latest extraction alone, not a sum. A package that did
  // not open leaves it unchanged.
  ZipTimerReset(0);
  ZipTimerAdd(0, plat::time::GetTickCount() - started);
  return result;
}

// `names` is a NUL-separated list ended by an empty name. Each is joined straight onto
// `baseFolder`, which must bring its own separator, and is stored in the zip without that folder.
std::int32_t ZipAddFiles(std::u16string_view zipPath, std::u16string_view baseFolder, const char16_t* names) {
  if (zipPath.empty() || !names) return E_FAIL;
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kCopyBufferSize]);
  if (!buffer) return E_OUTOFMEMORY;
  // Built in the private temporary folder and copied into place whole, so that a failed run leaves an
  // existing zip as it was.
  std::u16string temp = plat::folders::TempFolder();
  if (temp.empty()) return E_FAIL;
  // Gives each call in this process its own building file, even when two run at once.
  static std::atomic<unsigned> serial{0};
  std::u16string building = temp + u"/building-" + Number(serial++) + u".zip";
  std::unique_ptr<zip::ArchiveWriter> writer = zip::ArchiveWriter::Create(building);
  if (!writer) {
    ShowError(u"error opening " + std::u16string(zipPath));
    return E_FAIL;
  }
  bool ok = true;
  for (const char16_t* name = names; *name && ok;) {
    std::u16string_view member(name);
    // Moves on before the file is opened; otherwise the `continue` for a file that cannot be
    // opened would repeat the same name forever.
    name += member.size() + 1;
    std::u16string source = std::u16string(baseFolder) + std::u16string(member);
    files::File in = files::CreateFile(source, files::GENERIC_READ, files::FILE_SHARE_READ, files::OPEN_EXISTING);
    if (!in) continue;
    // Both stay 0 when the file's time cannot be read, and the member is still added.
    std::uint16_t dosDate = 0, dosTime = 0;
    ZipGetLocalFileTime(source, &dosDate, &dosTime);
    if (writer->AddMember(plat::text::Utf16ToUtf8(member), std::uint32_t{dosDate} << 16 | dosTime) != zip::kOk) {
      ok = false;
      break;
    }
    // A read of 0 bytes is the end of the file. Read and write errors both clear `ok`, which also
    // ends the outer loop.
    for (;;) {
      std::size_t got = 0;
      if (!files::ReadFile(in, buffer.get(), kCopyBufferSize, &got)) ok = false;
      if (!ok || got == 0) break;
      if (writer->Write(buffer.get(), static_cast<unsigned>(got)) != zip::kOk) ok = false;
    }
    if (writer->CloseMember() != zip::kOk) ok = false;
  }
  // Closed even after a failure, and before the copy, so that the building file is complete when
  // copied and no longer open when deleted.
  if (writer->Close() != zip::kOk) ok = false;
  ok = ok && files::CopyFile(building, zipPath, false);
  files::DeleteFile(building);
  if (!ok) {
    ShowError(u"error in writing " + std::u16string(zipPath));
    return E_FAIL;
  }
  return S_OK;
}

// The reverse of DosToSystemTime, in local time as zip stores it. Years before 1980 become 1980,
// and odd seconds round down, so 31 is stored as 15 and reads back as 30. On failure the outputs
// are left untouched.
bool ZipGetLocalFileTime(std::u16string_view path, std::uint16_t* dosDate, std::uint16_t* dosTime) {
  files::FindData data;
  plat::time::FileTime local = 0;
  plat::time::SystemTime t;
  if (!files::GetFileAttributesEx(path, &data) || !plat::time::FileTimeToLocalFileTime(data.lastWriteTime, &local) ||
      !plat::time::FileTimeToSystemTime(local, &t)) {
    return false;
  }
  *dosDate = static_cast<std::uint16_t>((std::max(t.year, std::uint16_t{1980}) - 1980) << 9 | t.month << 5 | t.day);
  *dosTime = static_cast<std::uint16_t>(t.hour << 11 | t.minute << 5 | t.second / 2);
  return true;
}

// Zip times are local, so they are turned into UTC before being set as the creation and write
// times; the null leaves the access time alone. The file must already exist.
bool ZipSetFileDate(std::u16string_view path, std::uint16_t dosDate, std::uint16_t dosTime) {
  plat::time::FileTime local = 0, utc = 0;
  if (!plat::time::SystemTimeToFileTime(DosToSystemTime(dosDate, dosTime), &local) ||
      !plat::time::LocalFileTimeToFileTime(local, &utc)) {
    return false;
  }
  files::File file = files::CreateFile(path, files::GENERIC_WRITE, 0, files::OPEN_EXISTING);
  return file && files::SetFileTime(file, &utc, nullptr, &utc);
}

bool ZipMakeDirectory(std::u16string_view path) {
  if (files::CreateDirectory(path)) return true;
  // Creation also fails when the folder is already there, which counts as success; a plain file of
  // that name does not.
  std::uint32_t attributes = files::GetFileAttributes(path);
  return attributes != files::INVALID_FILE_ATTRIBUTES && (attributes & files::FILE_ATTRIBUTE_DIRECTORY);
}

bool ZipMakeDirectoryPath(std::u16string_view path) {
  std::u16string whole(path);
  if (!whole.empty() && whole.back() == u'/') whole.pop_back();
  // The usual case is one call, when only the last folder is missing or nothing is. An empty path
  // needs no folder and succeeds.
  if (whole.empty() || ZipMakeDirectory(whole)) return true;
  // Makes each prefix in turn from the left: "/a/b" gives "/a" and then "/a/b". Starting at 1
  // keeps a leading slash from producing an empty prefix.
  for (std::size_t i = 1; i <= whole.size(); ++i) {
    if (i < whole.size() && whole[i] != u'/' && whole[i] != u'\\') continue;
    std::u16string prefix = whole.substr(0, i);
    if (!ZipMakeDirectory(prefix)) {
      ShowError(u"couldn't create directory " + prefix);
      return false;
    }
  }
  return true;
}

}  // namespace orv
