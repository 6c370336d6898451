/*
 * Serves file reads from a ring buffer in memory, so that many small reads cost few reads of the
 * medium. Transfer is the one path into and out of the ring: the read slot, fill requests and the
 * read-ahead thread all go through it under the state's lock, TransferAmount decides how much to
 * fetch and ReadFromFile fetches it with retries. OpenFileReader hangs the state on the record's
 * instance, and CloseFileReader must stop the thread before it takes the state down. A large ring
 * is kept between files.
 */
#include "core/file_reader.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "core/http_reader.h"
#include "core/virtual_buffer.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/sync/spin_lock.h"
#include "metadata/com.h"
#include "platform/base/errors.h"
#include "platform/files/files.h"
#include "platform/sync/thread.h"
#include "platform/sync/waitable.h"
#include "platform/time/time.h"

namespace orv {
namespace {

namespace files = plat::files;
namespace sync = plat::sync;

constexpr std::size_t KB = 1024;
constexpr std::uint32_t kOpenRetryPauseMs = 200;
// With the 200 ms pause, six rounds wait up to 1.2 s for a card; failures that count double get
// three rounds, 0.6 s.
constexpr int kOpenRetryRounds = 6;
constexpr std::uint32_t kReadRetryPauseMs = 500;
constexpr int kReadRetries = 4;
constexpr std::uint32_t kBigRefillIntervalMs = 500;
constexpr std::uint32_t kRefillPeriod = 32;
constexpr std::size_t kReadAheadStep = 16 * KB;
// From this size on, the read-ahead thread stays alive and waits for the ring to drain; with a
// smaller ring it ends once the ring is full.
constexpr std::size_t kAggressiveRing = 512 * KB;
constexpr std::uint32_t kStopPollMs = 500;
// Not defined among the platform's numbers: what a card that is not ready yet reports on the device.
constexpr std::uint32_t kErrorMediaNotAvailable = 4318;
constexpr std::uint32_t kErrorDeviceNotAvailable = 4319;

// The reader's logical position is not stored: it is filePos - Filled(). One slot of the ring
// always stays free, so equal read and write indexes mean empty and never full.
struct FileReaderState {
  files::File handle;  // invalid after a failed reopen
  std::u16string path;
  std::uint8_t* ring = nullptr;
  std::size_t oldest = 0;  // oldest byte still retained behind readIndex (backward seeks)
  std::size_t readIndex = 0;
  std::size_t writeIndex = 0;
  std::size_t ringSize = 0;
  std::int64_t filePos = 0;  // file offset of the byte at writeIndex
  std::int64_t fileLength = 0;
  std::uint32_t transferCount = 0;
  std::uint32_t lastBigRefill = 0;
  std::uint32_t refillPeriod = kRefillPeriod;
  // Once set, transfers stop touching the file until a seek outside the retained bytes clears it.
  bool atEnd = false;
  bool firstFill = true;
  bool ringShared = false;
  bool aggressive = false;  // agressiveBuffers at open
  bool fillBuffers = false;
  CSpinLock lock{u"Input"};
  // The read-ahead thread runs while this is set (under the lock); close clears it.
  bool threadRecorded = false;
  std::unique_ptr<sync::Thread> thread;  // its stop event is the reader's stop event

  // Adding ringSize keeps the unsigned difference from going below zero. With a ring of 4096,
  // writeIndex 100 and readIndex 4000, filled is 4196 - 4000 = 196 and free is 4096 - 196 - 1 =
  // 3899.
  std::size_t Filled() const { return (writeIndex + ringSize - readIndex) % ringSize; }
  std::size_t Free() const { return ringSize - Filled() - 1; }
};

// One ring kept across files so that consecutive tracks reuse the same large allocation.
struct SharedReadBuffer {
  // Guards the three fields below, not the bytes in the ring, which belong to the one reader that
  // set inUse. Other readers open at the same time allocate rings of their own.
  std::mutex mutex;
  std::uint8_t* ring = nullptr;
  std::size_t size = 0;
  bool inUse = false;
};
SharedReadBuffer g_shared;

std::mutex g_settingsMutex;
std::optional<FileReaderSettings> g_testSettings;

std::atomic<int> g_runningReadAhead{0};

bool DefaultRead(void* file, void* buffer, std::size_t count, std::size_t* read) {
  return files::ReadFile(*static_cast<files::File*>(file), buffer, count, read);
}
// Atomic because the read function can be exchanged while a read-ahead thread is calling it.
std::atomic<FileReadFn> g_readFn{&DefaultRead};

FileReaderState* StateOf(ReaderRecord* reader) {
  return reader ? static_cast<FileReaderState*>(reader->instance) : nullptr;
}

// ---- Ring memory ------------------------------------------------------------------------------------

std::uint8_t* AllocRing(std::size_t size) {
  if (size >= kLargeBufferThreshold) return static_cast<std::uint8_t*>(AllocLargeBuffer(size));
  return static_cast<std::uint8_t*>(std::malloc(size));
}

// The size must be the one the ring was allocated with, since it alone decides which release call
// matches.
void FreeRing(std::uint8_t* ring, std::size_t size) {
  if (!ring) return;
  if (size >= kLargeBufferThreshold) {
    VirtualBufferFree(ring);
  } else {
    std::free(ring);
  }
}

// ---- Opening -----------------------------------------------------------------------------------------

bool IsCardRoot(std::uint32_t attributes) {
  constexpr std::uint32_t kCard = files::FILE_ATTRIBUTE_TEMPORARY | files::FILE_ATTRIBUTE_DIRECTORY;
  return attributes != files::INVALID_FILE_ATTRIBUTES && (attributes & kCard) == kCard;
}

// Whether a failed open may be a storage card that is still waking up: the path lies on a removable
// medium's mount point. Paths we cannot place count as such.
bool MayBeOnCard(std::u16string_view path) {
  // A path needs one leading slash and a folder below the root to be placed: "/a.mp3" has none and
  // counts as a card path.
  const bool placeable = path.size() > 1 && path[0] == u'/' && path[1] != u'/' &&
                         path.find(u'/', 1) != std::u16string_view::npos && path.size() < MAX_PATH;
  if (!placeable) return true;
  std::u16string folder(path);
  // Climbs one folder at a time: for "/Card/Music/a.mp3" it tests "/Card/Music", then "/Card".
  while (RemoveFileSpec(folder) && !folder.empty()) {
    if (IsCardRoot(files::GetFileAttributes(folder))) return true;
  }
  return false;
}

files::File OpenForReading(std::u16string_view path) {
  return files::CreateFile(path, files::GENERIC_READ, files::FILE_SHARE_READ, files::OPEN_EXISTING);
}

// ---- Reading from the file with recovery --------------------------------------------------------------

bool IsCardError(std::uint32_t error) {
  return error == plat::ERROR_DEVICE_REMOVED || error == plat::ERROR_IO_DEVICE || error == kErrorMediaNotAvailable ||
         error == kErrorDeviceNotAvailable;
}

bool RawRead(FileReaderState& s, void* buffer, std::size_t count, std::size_t* got) {
  *got = 0;
  // After a failed reopen no system call is made, so the error is set by hand. It is not a card
  // error, which lets ReadFromFile give up at once without pauses.
  if (!s.handle.IsValid()) {
    plat::SetLastError(plat::ERROR_INVALID_HANDLE);
    return false;
  }
  return g_readFn.load()(&s.handle, buffer, count, got);
}

// Reads up to n bytes at writeIndex's file position. A card that powered down or was pulled out gets
// retries and, when it seems gone, a reopen by path; what cannot be read comes back short. *ended is
// set when the read came back short without a failure at or past the known length: the file read its
// end there, and another read at once would only find it again.
std::size_t ReadFromFile(FileReaderState& s, std::uint8_t* dst, std::size_t n, bool* ended) {
  *ended = false;
  std::size_t got = 0;
  const bool ok = RawRead(s, dst, n, &got);
  // A successful read of nothing before the known length is treated as a failure, since a plain
  // file would have delivered bytes there.
  const bool emptyBelowEnd = ok && got == 0 && s.filePos < s.fileLength;
  if (ok && !emptyBelowEnd) {
    *ended = got < n && s.filePos + static_cast<std::int64_t>(got) >= s.fileLength;
    return got;
  }

  // A read that brings nothing before the known end means the medium went away under us: no pauses,
  // the reopen tells quickly. A real failure waits for the card between attempts.
  std::uint32_t error = ok ? plat::ERROR_DEVICE_REMOVED : plat::GetLastError();
  const bool pauses = !ok;
  // Counted apart from got: bytes that came with the first failed read do not show that the medium
  // is back.
  std::size_t gainedInRetries = 0;
  if (got < n && IsCardError(error)) {
    for (int i = 0; i < kReadRetries && got < n; ++i) {
      // Four pauses of 500 ms hold the caller, and the reader's lock, for up to 2 s.
      if (pauses) sync::Sleep(kReadRetryPauseMs);
      std::size_t more = 0;
      if (RawRead(s, dst + got, n - got, &more)) {
        if (more == 0 && s.filePos + static_cast<std::int64_t>(got) < s.fileLength) error = plat::ERROR_DEVICE_REMOVED;
      } else {
        error = plat::GetLastError();
      }
      got += more;
      gainedInRetries += more;
    }
  }
  // Reopening is the last resort, used when the retries brought nothing and the latest error says
  // the medium is gone.
  if (gainedInRetries == 0 && got < n && error == plat::ERROR_DEVICE_REMOVED) {
    s.handle.Close();
    if (pauses) sync::Sleep(kReadRetryPauseMs);
    files::File again = OpenForReading(s.path);
    if (again.IsValid()) {
      if (pauses) sync::Sleep(kReadRetryPauseMs);
      const std::int64_t target = s.filePos + static_cast<std::int64_t>(got);
      std::uint64_t at = 0;
      // The new handle is kept only when it really stands at the first missing byte; otherwise the
      // reader stays without a handle and later reads fail fast.
      if (files::SetFilePointer(again, target, files::FILE_BEGIN, &at) && at == static_cast<std::uint64_t>(target)) {
        s.handle = std::move(again);
        std::size_t one = 0;
        // One byte is tried first, so the larger read goes out only after the reopened file has
        // delivered data.
        if (RawRead(s, dst + got, 1, &one) && one == 1) {
          got += 1;
          std::size_t rest = 0;
          if (got < n && RawRead(s, dst + got, n - got, &rest)) got += rest;
        }
      }
    }
  }
  // Failures are reported by the short count alone, so no stale error is left for the caller.
  plat::SetLastError(plat::ERROR_SUCCESS);
  return got;
}

// ---- Transfers -----------------------------------------------------------------------------------------

std::size_t RoundUp4K(std::size_t v) { return (v + 4095) / 4096 * 4096; }

// How much to read from the file for a request of r bytes (fillBytes > 0: a fill request).
std::size_t TransferAmount(FileReaderState& s, std::size_t r, std::size_t fillBytes) {
  const std::size_t ring = s.ringSize;
  const std::size_t filled = s.Filled();
  std::size_t amount = 0;
  // A nearly empty ring reads ahead generously. For a 64 KB ring holding 3000 bytes, a request of
  // 2000 gives max(4000, 8192) = 8192; a request of 4000 is above 2048 and gets a flat 16384.
  if (filled < ring / 8) {
    amount = 2 * r;
    amount = std::max(amount, filled < ring / 16 ? std::size_t{8192} : std::size_t{16384});
    if (r > 2048) amount = r < 16384 ? 16384 : 32768;
  } else if (filled <= ring * 7 / 8 && !(ring >= kAggressiveRing && s.aggressive)) {
    // Between one eighth and seven eighths full, requests below 1024 bytes add nothing here, those
    // below 4096 fetch 4096, and larger ones fetch at least 32768.
    if (r < 4096) {
      amount = r >= 1024 ? 4096 : 0;
    } else {
      amount = std::max<std::size_t>(r, 32768);
    }
  }
  // Whatever the level, a shortage is covered: a request of 40000 with 1000 bytes filled needs at
  // least 39000.
  if (r > filled) amount = std::max(amount, r - filled);

  // A fill request overrides the amounts above, and so do the rules for small requests below,
  // which keep byte-sized reads from causing a file read each time.
  if (fillBytes > 0) {
    amount = fillBytes;
  } else if (r < 8) {
    amount = r > filled ? 1024 : 0;
  } else if (r < 128) {
    if (r <= filled) amount = 0;
  } else if (r < 1024) {
    const std::uint32_t now = plat::time::GetTickCount();
    // A refill for small requests comes when the ring is almost dry, or when both limits are met:
    // more than 500 ms since the last one and a transfer count divisible by 32. Otherwise the ring
    // already covers the request and the file is not touched.
    const bool big = filled < 1024 || (plat::time::TickElapsed(s.lastBigRefill, now) > kBigRefillIntervalMs &&
                                       s.transferCount % s.refillPeriod == 0);
    if (big) {
      s.lastBigRefill = now;
      amount = filled < 1024 ? 128 * KB : filled <= 64 * KB ? 1024 : 64 * KB;
    } else {
      amount = r <= filled ? 0 : 2 * (r - filled);
    }
  }
  // Keeps larger reads to whole 4096-byte blocks: 39000 becomes 40960. Amounts up to 4096 stay as
  // they are.
  if (amount > 4096) amount = RoundUp4K(amount);
  // Comes last because it outranks every rule above: the first fill takes the whole free space
  // when fillBuffers is on.
  if (s.firstFill && s.fillBuffers) amount = s.Free();
  return amount;
}

// One transfer under the lock: fills the ring as the request calls for, then hands out up to r bytes
// into buffer (when given). Returns the bytes handed out.
std::size_t Transfer(FileReaderState& s, std::uint8_t* buffer, std::size_t r, std::size_t fillBytes) {
  // Held across the file read as well, so the indexes and filePos are never seen out of step. The
  // read-ahead thread already holds it when it calls, which needs a recursive lock.
  SpinLockGuard guard(s.lock);
  std::size_t amount = TransferAmount(s, r, fillBytes);
  while (amount > 0 && s.Free() > 0 && !s.atEnd) {
    // One pass reads one unbroken run up to the ring's end. With a ring of 65536, writeIndex 60000
    // and 16384 bytes wanted, the first pass reads 5536 and the second 10848 from index 0.
    const std::size_t n = std::min({amount, s.Free(), s.ringSize - s.writeIndex});
    bool ended = false;
    const std::size_t got = ReadFromFile(s, s.ring + s.writeIndex, n, &ended);
    if (got == 0) s.atEnd = true;
    s.filePos += static_cast<std::int64_t>(got);
    amount -= std::min(amount, got);
    const std::size_t before = s.writeIndex;
    // The distance from the write position forward to the oldest retained byte. It is 0 just after
    // an open or a seek, when nothing is retained yet.
    const std::size_t toOldest = (s.oldest + s.ringSize - before) % s.ringSize;
    s.writeIndex = (before + got) % s.ringSize;
    const bool wrapped = before + got >= s.ringSize;
    const bool passedOldest = got > 0 && toOldest > 0 && toOldest <= got;
    // Writing starts at index 0, so a wrap means the whole ring has been written. The oldest
    // usable byte is then the one after the free slot at writeIndex. Free() stops writing short of
    // readIndex, so oldest never passes unread data.
    if (wrapped || passedOldest) s.oldest = (s.writeIndex + 1) % s.ringSize;
    // Where the loop would read again at once, that read would only meet the end just seen. Where it
    // would stop (the ring full, the amount read), a later transfer looks again: the file may grow.
    if (ended && amount > 0 && s.Free() > 0) s.atEnd = true;
  }
  ++s.transferCount;
  // A ring no larger than the quick size keeps the flag, so with fillBuffers on every transfer
  // asks for all its free space.
  if (s.ringSize > kQuickRingSize) s.firstFill = false;

  std::size_t copied = 0;
  const std::size_t filled = s.Filled();
  if (buffer && filled > 0) {
    // Unread data may run past the ring's end, hence two copies. The second starts at index 0,
    // where the modulo has brought readIndex. Bytes handed out stay in the ring for backward seeks
    // until they are overwritten.
    const std::size_t want = std::min(r, filled);
    const std::size_t first = std::min(want, s.ringSize - s.readIndex);
    std::memcpy(buffer, s.ring + s.readIndex, first);
    s.readIndex = (s.readIndex + first) % s.ringSize;
    copied = first;
    if (copied < want) {
      std::memcpy(buffer + copied, s.ring + s.readIndex, want - copied);
      s.readIndex += want - copied;
      copied = want;
    }
  }
  return copied;
}

// ---- Read-ahead thread ------------------------------------------------------------------------------

std::uint32_t ReadAheadBody(sync::StopToken stop, FileReaderState* s) {
  // Counts through a local object so that every way out of the function, including the returns in
  // the waiting loop, lowers the count.
  struct Count {
    Count() { ++g_runningReadAhead; }
    ~Count() { --g_runningReadAhead; }
  } count;
  sync::SetThreadPriority(sync::GetCurrentThreadId(), sync::THREAD_PRIORITY_LOWEST);
  sync::Event& stopEvent = stop.StopEvent();
  // Waits on the stop event instead of sleeping, so closing the file cuts a 500 ms wait short. A
  // wait of 0 just asks.
  auto stopped = [&](std::uint32_t waitMs) {
    return sync::WaitForSingleObject(stopEvent, waitMs) == sync::WAIT_OBJECT_0;
  };
  const std::size_t step = kReadAheadStep;
  for (;;) {
    std::size_t filled = 0;
    std::int64_t stepRead = 0;
    {
      SpinLockGuard guard(s->lock);
      // The flag is tested under the lock that close clears it with, so no step begins after that.
      // At the end of the file the thread finishes for good; reads after a later seek fill the
      // ring themselves.
      if (!s->threadRecorded || s->atEnd) break;
      const std::int64_t before = s->filePos;
      Transfer(*s, nullptr, 0, step);  // the lock is recursive
      stepRead = s->filePos - before;
      filled = s->Filled();
    }
    // The ring counts as full within one step of its size or of the file's length. The max keeps a
    // file shorter than 16 KB from wrapping the unsigned subtraction; it gives 0.
    const std::size_t dataRoom = static_cast<std::size_t>(std::max<std::int64_t>(s->fileLength, step)) - step;
    const std::size_t ringRoom = std::max(s->ringSize, step) - step;
    if (filled < dataRoom && filled < ringRoom) {
      // A step that read nothing waits 500 ms instead of spinning. After progress, a sleep of 1 ms
      // without the lock lets a waiting read in.
      if (stepRead == 0) {
        if (stopped(kStopPollMs)) break;
      } else {
        if (stopped(0)) break;
        sync::Sleep(1);
      }
      continue;
    }
    // Ring full or the file wholly buffered.
    if (s->ringSize < kAggressiveRing) break;  // reads keep a small ring filled themselves
    // For a 1 MB ring this is 128 KB + 64 KB = 192 KB: the thread lets the ring drain that far,
    // then fills it again in one stretch.
    const std::size_t resumeAt = s->ringSize / 8 + 64 * KB;
    bool resume = false;
    while (!resume) {
      if (stopped(kStopPollMs)) return 0;
      // Taken after the wait and released at the end of each round, so readers are not blocked
      // while the thread waits.
      SpinLockGuard guard(s->lock);
      if (!s->threadRecorded) return 0;
      resume = s->Filled() <= resumeAt;
    }
  }
  return 0;
}

std::uint32_t ReadAheadEntry(sync::StopToken stop, FileReaderState* s) { return ReadAheadBody(stop, s); }

// ---- The other built-in records' slots ------------------------------------------------------------

void* ReturnFirst(void* a) { return a; }
void NoOp(ReaderRecord*) {}
std::int32_t ReturnZeroOpen(ReaderRecord*, const char16_t*) { return 0; }
std::int32_t ReturnZeroRead(ReaderRecord*, void*, std::int32_t, std::int32_t) { return 0; }
std::int32_t ReturnZeroSeek(ReaderRecord*, std::int32_t, std::int64_t) { return 0; }
std::int64_t ReturnZero64(ReaderRecord*) { return 0; }
std::int32_t ReturnOne(ReaderRecord*) { return 1; }
std::int32_t ReturnZero(ReaderRecord*) { return 0; }
void NoTitle(ReaderRecord*, const char16_t*, char16_t*) {}
void NoStation(ReaderRecord*, const void*, char16_t*) {}
std::int32_t ControlZero(ReaderRecord*, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t) { return 0; }
// Must not return 0, which would be read as success.
std::int32_t NoTags(ReaderRecord*, const char16_t*, MediaItem*) { return E_FAIL; }
std::int32_t StreamStubOpen(ReaderRecord* reader, const char16_t*) {
  // A quick open is refused with an error, while an ordinary open succeeds and then yields no
  // bytes.
  return reader && (reader->openFlags & READER_OPEN_QUICK) ? kStreamStubQuickOpenError : 0;
}

void WriteText260(char16_t* out, std::u16string_view text) {
  // The buffer must hold MAX_PATH units; longer text is cut to leave room for the NUL.
  const std::size_t n = std::min(text.size(), MAX_PATH - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
}

}  // namespace

// ---- Settings --------------------------------------------------------------------------------------

FileReaderSettings CurrentFileReaderSettings() {
  {
    // The block ends before GetSettings is called, so the lock is not held during that call.
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    if (g_testSettings) return *g_testSettings;
  }
  const Settings& s = GetSettings();
  return FileReaderSettings{s.fileCacheSize, s.networkCacheSize, s.fillBuffers, s.agressiveBuffers};
}

void SetFileReaderSettingsForTest(const FileReaderSettings* settings) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  if (settings) {
    g_testSettings = *settings;
  } else {
    g_testSettings.reset();
  }
}

// ---- Network paths ---------------------------------------------------------------------------------

std::int32_t IsNetworkPath(const char16_t* path, std::int32_t* notConnected) {
  if (notConnected) *notConnected = 0;
  if (!path || !IsNetworkPath(std::u16string_view(path))) return 0;
  if (notConnected) {
    // The folder is tested rather than the file, so a file missing from a reachable share does not
    // count as a lost connection.
    std::u16string folder(path);
    RemoveFileSpec(folder);
    const std::uint32_t attributes = files::GetFileAttributes(folder.empty() ? std::u16string(u"/") : folder);
    *notConnected = attributes == files::INVALID_FILE_ATTRIBUTES ? 1 : 0;
  }
  return 1;
}

// ---- Ring size -------------------------------------------------------------------------------------

std::size_t FileReaderRingSize(const FileReaderSettings& settings, std::int64_t fileLength, bool quick,
                               bool networkPath) {
  if (quick) return kQuickRingSize;
  std::size_t kb;
  if (networkPath && settings.networkCacheSize != 0) {
    kb = static_cast<std::size_t>(std::max(settings.networkCacheSize, 1));
  } else if (settings.fileCacheSize == kWholeFileCacheSetting) {
    // The extra 64 KB covers the remainder lost in the division and the ring's free slot, so the
    // whole file fits. A length of 5000000 gives 4882 + 64 = 4946 KB, rounded up to 5066752 bytes.
    kb = static_cast<std::size_t>(std::max<std::int64_t>(fileLength, 0) / 1024) + 64;
  } else {
    kb = static_cast<std::size_t>(std::max(settings.fileCacheSize, 1));
  }
  return RoundUp4K(kb * KB);
}

// ---- File reader slots -----------------------------------------------------------------------------

void FileReaderInit(ReaderRecord* reader) {
  // Has to run before the first open, because OpenFileReader closes whatever instance it finds
  // set.
  if (reader) reader->instance = nullptr;
}

// Returns 0 on success and a negative number on failure. A quick open makes one attempt, takes the
// small fixed ring, and uses neither the shared ring nor the read-ahead thread.
std::int32_t OpenFileReader(ReaderRecord* reader, const char16_t* path) {
  if (!reader || !path) return -static_cast<std::int32_t>(plat::ERROR_INVALID_PARAMETER);
  if (reader->instance) CloseFileReader(reader);  // a second open without close would leak the first
  const bool quick = (reader->openFlags & READER_OPEN_QUICK) != 0;
  const std::u16string_view pathView(path);

  files::File handle = OpenForReading(pathView);
  if (!handle.IsValid() && !quick) {
    // Six rounds for a storage card that is still waking up; other failures count double.
    for (int round = 0; round < kOpenRetryRounds && !handle.IsValid();) {
      sync::Sleep(kOpenRetryPauseMs);
      round += MayBeOnCard(pathView) ? 1 : 2;
      handle = OpenForReading(pathView);
    }
  }
  if (!handle.IsValid()) {
    const std::uint32_t error = plat::GetLastError();
    // Without an error code the result is still -1, so a failure cannot pass for success. A code
    // of 2 comes back as -2, and one already negative as a signed number is passed on unchanged.
    if (error == 0) return -1;
    const auto signedError = static_cast<std::int32_t>(error);
    return signedError < 0 ? signedError : -signedError;
  }
  std::uint64_t size = 0;
  if (!handle.SizeAtOpen(&size)) files::GetFileSize(handle, &size);

  const FileReaderSettings settings = CurrentFileReaderSettings();
  const bool network = IsNetworkPath(path, nullptr) != 0;
  const bool networkSized = network && settings.networkCacheSize != 0;
  auto state = std::make_unique<FileReaderState>();
  state->handle = std::move(handle);
  state->fileLength = static_cast<std::int64_t>(size);
  state->path.assign(pathView.substr(0, MAX_PATH - 1));
  state->aggressive = settings.agressiveBuffers != 0;
  state->fillBuffers = settings.fillBuffers != 0;

  std::size_t ringSize = FileReaderRingSize(settings, state->fileLength, quick, network);
  // A shared ring that is large enough is taken at its full size, so ringSize may exceed what the
  // settings ask for. One that is too small is freed before the larger one is allocated, so the
  // two need not fit in memory together.
  if (!quick) {
    std::lock_guard<std::mutex> lock(g_shared.mutex);
    if (g_shared.ring && !g_shared.inUse) {
      if (g_shared.size >= ringSize) {
        g_shared.inUse = true;
        state->ring = g_shared.ring;
        state->ringSize = g_shared.size;
        state->ringShared = true;
      } else {
        FreeRing(g_shared.ring, g_shared.size);
        g_shared.ring = nullptr;
        g_shared.size = 0;
      }
    }
  }
  if (!state->ring) {
    // When memory is short the size is halved until an allocation succeeds. Two bytes is the least
    // that works: one for data and one for the free slot.
    for (std::size_t size = ringSize; size >= 2; size /= 2) {
      state->ring = AllocRing(size);
      if (state->ring) {
        state->ringSize = size;
        break;
      }
    }
    if (!state->ring) return -static_cast<std::int32_t>(plat::ERROR_NOT_ENOUGH_MEMORY);
    if (!quick) {
      std::lock_guard<std::mutex> lock(g_shared.mutex);
      // Tested again because the lock was released in between and another open may have shared its
      // ring. If that ring is in use, this reader keeps its own and frees it on close.
      if (!g_shared.ring || !g_shared.inUse) {
        FreeRing(g_shared.ring, g_shared.size);
        g_shared.ring = state->ring;
        g_shared.size = state->ringSize;
        g_shared.inUse = true;
        state->ringShared = true;
      }
    }
  }

  state->refillPeriod = kRefillPeriod;
  state->lastBigRefill = plat::time::GetTickCount();
  state->firstFill = true;
  // From here on CloseFileReader is what deletes the state.
  FileReaderState* s = state.release();
  reader->instance = s;

  if (!networkSized && !quick && s->ringSize > kReadAheadMinRing && s->aggressive) {
    s->thread = std::make_unique<sync::Thread>();
    // Holding the lock keeps the thread's first step waiting until the start is recorded. A thread
    // that does not start is no failure of the open, since reads fill the ring as well.
    SpinLockGuard guard(s->lock);
    s->threadRecorded = true;
    if (!s->thread->Start([s](sync::StopToken stop) { return ReadAheadEntry(stop, s); })) {
      s->threadRecorded = false;
      s->thread.reset();
    }
  }
  return 0;
}

// Does nothing for a reader that is not open, so it can be called twice. No other call on the
// reader may be running, as the state is deleted at the end.
void CloseFileReader(ReaderRecord* reader) {
  FileReaderState* s = StateOf(reader);
  if (!s) return;
  if (s->thread) {
    {
      SpinLockGuard guard(s->lock);
      s->threadRecorded = false;
      s->thread->RequestStop();
    }
    // Joined without the lock: the thread takes it for each step. It ends within one step (a step that
    // meets a failing card may take its retry pauses first).
    s->thread->Join(sync::INFINITE);
    s->thread.reset();
  }
  {
    SpinLockGuard guard(s->lock);
    if (s->ringShared) {
      std::lock_guard<std::mutex> lock(g_shared.mutex);
      // A shared ring is handed back, not freed, and waits for the next file.
      if (g_shared.ring == s->ring) g_shared.inUse = false;
    } else {
      FreeRing(s->ring, s->ringSize);
    }
    s->ring = nullptr;
    s->handle.Close();
    reader->instance = nullptr;
  }
  // Outside the block above, because the guard must release the lock before the state that
  // contains it goes away.
  delete s;
}

std::int32_t FileReaderRead(ReaderRecord* reader, void* buffer, std::int32_t size, std::int32_t count) {
  FileReaderState* s = StateOf(reader);
  if (!s) return 0;
  // A null buffer with count 0 and a negative size asks for a fill without copying: -65536 fetches
  // up to 65536 bytes. Widening before the negation keeps the smallest 32-bit value from
  // overflowing.
  if (!buffer && count == 0 && size < 0) {
    Transfer(*s, nullptr, 0, static_cast<std::size_t>(-static_cast<std::int64_t>(size)));
    return 0;
  }
  if (size <= 0 || count <= 0 || !buffer) return 0;
  const std::size_t request = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t got = 0;
  // One transfer hands out no more than the ring holds, so larger requests take several; a
  // transfer of nothing ends the read.
  while (got < request) {
    const std::size_t n = Transfer(*s, out + got, request - got, 0);
    if (n == 0) break;
    got += n;
  }
  // Counts whole elements: 30 bytes read for elements of 4 return 7, although the position has
  // moved by 30.
  return static_cast<std::int32_t>(got / static_cast<std::size_t>(size));
}

std::int32_t FileReaderSeek(ReaderRecord* reader, std::int32_t origin, std::int64_t offset) {
  FileReaderState* s = StateOf(reader);
  if (!s) return -1;
  SpinLockGuard guard(s->lock);
  const std::int64_t current = s->filePos - static_cast<std::int64_t>(s->Filled());
  std::int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = current + offset; break;
    case 2: target = s->fileLength + offset; break;
    default: return -1;
  }
  // All bytes still in the ring, those already read included. A target among them costs only a
  // move of readIndex.
  const std::int64_t window = static_cast<std::int64_t>((s->writeIndex + s->ringSize - s->oldest) % s->ringSize);
  if (target >= s->filePos - window && target < s->filePos) {
    const std::int64_t moved = target - current;
    const auto ring = static_cast<std::int64_t>(s->ringSize);
    // A backward move can make the sum negative, hence the second modulo: with a ring of 4096,
    // readIndex 100 and a move of -300, -200 becomes 3896.
    s->readIndex = static_cast<std::size_t>(((static_cast<std::int64_t>(s->readIndex) + moved) % ring + ring) % ring);
    return 0;
  }
  std::uint64_t at = 0;
  // The file stands at filePos after every read, so a seek there needs no call.
  if (!s->handle.IsValid()) return -1;
  if (target != s->filePos && !files::SetFilePointer(s->handle, target, files::FILE_BEGIN, &at)) return -1;
  // Reached only after the file has been positioned, so a failed seek leaves the ring and the
  // position as they were. Bytes from the old place are dropped, backward ones too.
  s->oldest = s->readIndex = s->writeIndex = 0;
  s->transferCount = 0;
  s->filePos = target;
  s->lastBigRefill = plat::time::GetTickCount();
  s->atEnd = false;
  return 0;
}

// The length is fixed at open and needs no lock.
std::int64_t FileReaderGetLength(ReaderRecord* reader) {
  FileReaderState* s = StateOf(reader);
  return s ? s->fileLength : 0;
}

std::int64_t FileReaderGetPosition(ReaderRecord* reader) {
  FileReaderState* s = StateOf(reader);
  if (!s) return -1;
  SpinLockGuard guard(s->lock);
  return s->filePos - static_cast<std::int64_t>(s->Filled());
}

// A given path wins over the opened one; with neither, out is left untouched. Only the last
// extension goes: "a.b.mp3" becomes "a.b".
void FileReaderGetTitle(ReaderRecord* reader, const char16_t* path, char16_t* out) {
  if (!out) return;
  std::u16string source;
  if (path) {
    source = path;
  } else if (FileReaderState* s = StateOf(reader)) {
    source = s->path;
  } else {
    return;
  }
  std::u16string name = GetFileNamePart(source);
  const std::size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos) name.resize(dot);
  WriteText260(out, name);
}

FileReaderInfo InspectFileReader(ReaderRecord* reader) {
  FileReaderInfo info;
  FileReaderState* s = StateOf(reader);
  if (!s) return info;
  SpinLockGuard guard(s->lock);
  info.open = true;
  info.ringSize = s->ringSize;
  info.ringShared = s->ringShared;
  info.readAheadStarted = s->thread != nullptr;
  info.atEnd = s->atEnd;
  info.transferCount = s->transferCount;
  return info;
}

int RunningReadAheadThreads() { return g_runningReadAhead.load(); }

// A ring in use is left alone, so this frees the memory only after the reader holding it has
// closed.
void ReleaseSharedReadBuffer() {
  std::lock_guard<std::mutex> lock(g_shared.mutex);
  if (g_shared.ring && !g_shared.inUse) {
    FreeRing(g_shared.ring, g_shared.size);
    g_shared.ring = nullptr;
    g_shared.size = 0;
  }
}

void SetFileReadFunctionForTest(FileReadFn fn) { g_readFn.store(fn ? fn : &DefaultRead); }

// ---- The records -------------------------------------------------------------------------------------

namespace {
constexpr ModuleWord kReaderVersion = 3;
}  // namespace

// The values are listed by position, so their order must follow the record's declaration exactly.
ReaderRecord FileReaderRecord = {kReaderVersion,
                                 u"file reader",
                                 nullptr,
                                 nullptr,
                                 0,
                                 reinterpret_cast<void*>(&ReturnFirst),
                                 reinterpret_cast<void*>(&ReturnFirst),
                                 &FileReaderInit,
                                 &NoOp,
                                 &OpenFileReader,
                                 &CloseFileReader,
                                 &FileReaderRead,
                                 &FileReaderSeek,
                                 &FileReaderGetLength,
                                 &FileReaderGetPosition,
                                 &ReturnOne,
                                 &FileReaderGetTitle,
                                 &NoStation,
                                 nullptr,
                                 &FileReaderReadTags,
                                 &ControlZero,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 &FileReaderIsStale,
                                 nullptr,
                                 {}};

ReaderRecord NullReaderRecord = {
    .versionAndCaps = kReaderVersion,
    .description = u"",
    .reserved5 = reinterpret_cast<void*>(&ReturnFirst),
    .reserved6 = reinterpret_cast<void*>(&ReturnFirst),
    .init = &NoOp,
    .quit = &NoOp,
    .open = &ReturnZeroOpen,
    .close = &NoOp,
    .read = &ReturnZeroRead,
    .seek = &ReturnZeroSeek,
    .getLength = &ReturnZero64,
    .getPosition = &ReturnZero64,
    .canSeek = &ReturnZero,
    .getTitle = &NoTitle,
    .getStationName = &NoStation,
    .readTags = &NoTags,
    .control = &ControlZero,
};

// The low 16 bits of the first word hold the version and the bits above them the capability flags.
ReaderRecord StreamStubReaderRecord = {
    .versionAndCaps = kReaderVersion | (ModuleWord{READER_CAP_OWN_TAGS | READER_CAP_LIVE} << 16),
    .description = u"",
    .reserved5 = reinterpret_cast<void*>(&ReturnFirst),
    .reserved6 = reinterpret_cast<void*>(&ReturnFirst),
    .init = &NoOp,
    .quit = &NoOp,
    .open = &StreamStubOpen,
    .close = &NoOp,
    .read = &ReturnZeroRead,
    .seek = &ReturnZeroSeek,
    .getLength = &ReturnZero64,
    .getPosition = &ReturnZero64,
    .canSeek = &ReturnZero,
    .getTitle = &NoTitle,
    .getStationName = &NoStation,
    .readTags = &NoTags,
    .control = &ControlZero,
    .isStale = &HttpReaderIsStale,
};

}  // namespace orv
