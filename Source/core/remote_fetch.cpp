// PlayerCore::FetchToFile: a URL into an open file through the stream cache and a private reader copy,
// as the remote-playlist expansion needs it.
#include "core/remote_fetch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/http_client.h"
#include "core/http_reader.h"
#include "core/player_core.h"
#include "platform/debug/debug.h"
#include "platform/files/files.h"
#include "platform/sync/event.h"
#include "platform/sync/waitable.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "playlist/playlist.h"
#include "pluginapi/host_messages.h"

namespace orv {
namespace {

namespace files = plat::files;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPiece = 4096;
constexpr plat::time::FileTime kTicksPerMinute = 60 * plat::time::kFileTimeTicksPerSecond;

const FetchLimits kDefaultLimits;
const FetchLimits* g_limits = &kDefaultLimits;

std::uint32_t ControlWord(ReaderRecord* reader, std::uint32_t code) {
  std::uint32_t value = 0;
  if (reader->control) reader->control(reader, code, nullptr, 0, &value, sizeof value);
  return value;
}

std::uint64_t Position(files::File& file) {
  std::uint64_t at = 0;
  files::SetFilePointer(file, 0, files::FILE_CURRENT, &at);
  return at;
}

// Whether an ended HTTP transfer brought the whole resource: all of the length the server gave, and no
// end by a time-out or a broken connection.
bool HttpTransferWhole(ReaderRecord* reader, std::uint64_t copied) {
  if (reader->open != HttpReaderRecord.open) return true;
  const HttpReaderInfo info = InspectHttpReader(reader);
  if (info.endCode == HTTP_END_TIMEOUT || info.endCode == HTTP_END_FAILED) return false;
  return info.contentLength <= 0 || copied >= static_cast<std::uint64_t>(info.contentLength);
}

// What the network part of a fetch saw.
struct Transfer {
  std::uint64_t start = 0, copied = 0;
  std::int32_t result = 0, state = 0;
};

// The reader signals these until its close, so they live as long as the fetch.
struct FetchEvents {
  plat::sync::Event state{false, false}, data{false, false};
};

// Tells the reader of the events and opens it; false when it cannot open.
bool OpenFetchReader(ReaderRecord* reader, const std::u16string& url, FetchEvents& events) {
  plat::sync::Event* stateHandle = &events.state;
  plat::sync::Event* dataHandle = &events.data;
  if (reader->control) {
    reader->control(reader, HTTPCTL_SET_STATE_EVENT, &stateHandle, sizeof stateHandle, nullptr, 0);
    reader->control(reader, HTTPCTL_SET_DATA_EVENT, &dataHandle, sizeof dataHandle, nullptr, 0);
  }
  plat::debug::OutputDebugString(u"Opening " + http::RemoveCredentials(url) + u"\n");
  return reader->open && reader->open(reader, url.c_str()) >= 0;
}

// Copies the answer of the opened reader into the file until it ends, fails or the limits run out; any
// thread may run it. Without `events` (a connection opened by someone else) the reader is looked at every
// kPollMs. A set `cancel` ends it at once.
Transfer CopyFromReader(ReaderRecord* reader, files::File& file, const std::u16string& url, bool opened,
                        FetchEvents* events, plat::sync::Event* cancel) {
  constexpr long long kPollMs = 50;
  const FetchLimits& limits = CurrentFetchLimits();
  Transfer t;
  t.start = Position(file);
  if (!opened) {
    t.result = -2;
    return t;
  }
  bool tooLarge = false;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  plat::sync::Event never(true, false);
  plat::sync::Waitable* const waits[] = {events ? &events->state : &never, events ? &events->data : &never,
                                         cancel ? cancel : &never};
  const auto deadline = Clock::now() + std::chrono::milliseconds(limits.totalMs);
  auto lastProgress = Clock::now();
  const auto msUntil = [](Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now()).count();
  };
  for (;;) {
    const long long left =
        std::min(msUntil(deadline), msUntil(lastProgress + std::chrono::milliseconds(limits.quietMs)));
    const std::uint32_t woke = left > 0
                                   ? plat::sync::WaitForMultipleObjects(
                                         waits, static_cast<std::uint32_t>(events ? left : std::min(left, kPollMs)))
                                   : plat::sync::WAIT_TIMEOUT;
    if (woke == plat::sync::WAIT_OBJECT_0 + 2 || (woke == plat::sync::WAIT_TIMEOUT && (events || left <= 0))) {
      // Silent or trickling too long, or no longer wanted: the reader's thread stops at its close.
      plat::debug::OutputDebugString(u"Fetch given up: " + http::RemoveCredentials(url) + u"\n");
      t.result = -1;
      break;
    }
    if (events) lastProgress = Clock::now();
    if (!events || woke == plat::sync::WAIT_OBJECT_0) {
      const auto state = static_cast<std::int32_t>(ControlWord(reader, HTTPCTL_GET_STATE));
      if (state != t.state) lastProgress = Clock::now();
      t.state = state;
    }
    if (t.state == HTTP_STATE_STREAMING || t.state == HTTP_STATE_ENDED) {
      for (std::uint32_t available = ControlWord(reader, HTTPCTL_GET_AVAILABLE); available > 0 && !tooLarge;) {
        const auto want = static_cast<std::int32_t>(std::min<std::uint32_t>(available, kPiece));
        const std::int32_t got = reader->read(reader, buffer.get(), 1, want);
        if (got <= 0) break;
        std::size_t written = 0;
        if (!files::WriteFile(file, buffer.get(), static_cast<std::size_t>(got), &written) ||
            written != static_cast<std::size_t>(got)) {
          t.result = -1;
          break;
        }
        t.copied += written;
        lastProgress = Clock::now();
        available -= std::min(available, static_cast<std::uint32_t>(got));
        tooLarge = t.copied > limits.maxBytes;
      }
    }
    if (tooLarge) {
      plat::debug::OutputDebugString(u"Fetch refused, the document is too large: " + http::RemoveCredentials(url) +
                                     u"\n");
      t.result = -1;
      break;
    }
    if (t.result < 0) break;
    if (t.state == HTTP_STATE_CONNECTING || t.state == HTTP_STATE_STREAMING) continue;
    t.result = t.state + 100;
    break;
  }
  return t;
}

}  // namespace

const FetchLimits& CurrentFetchLimits() { return *g_limits; }
void SetFetchLimitsForTest(const FetchLimits* limits) { g_limits = limits ? limits : &kDefaultLimits; }

bool PlayerCore::FetchFromCache(files::File& file, const std::u16string& url) {
  const plat::time::FileTime now = plat::time::GetSystemTimeAsFileTime();
  if (!streamCache_ || !streamCache_->Lookup(url, &now)) return false;
  const std::uint64_t at = Position(file);
  if (streamCache_->CopyToFile(url, file)) return true;
  files::SetFilePointer(file, static_cast<std::int64_t>(at), files::FILE_BEGIN);
  files::SetEndOfFile(file);
  return false;
}

ReaderRecord* PlayerCore::CreateFetchReader(const std::u16string& url) {
  ReaderRecord* reader = nullptr;
  SendHostMessage(HOSTMSG_CREATE_READER, const_cast<char16_t*>(url.c_str()),
                  static_cast<uint32_t>((url.size() + 1) * sizeof(char16_t)), &reader, sizeof reader);
  return reader;
}

bool PlayerCore::EndFetch(ReaderRecord* reader, files::File& file, const std::u16string& url, std::uint64_t start,
                          std::uint64_t copied, bool ended, bool held) {
  const bool whole = ended && HttpTransferWhole(reader, copied);
  const bool noCache = ControlWord(reader, HTTPCTL_GET_NO_CACHE) != 0;
  plat::time::FileTime expiry = 0;
  const bool hasExpiry =
      reader->control && reader->control(reader, HTTPCTL_GET_EXPIRY, nullptr, 0, &expiry, sizeof expiry) >= 1;
  if (held) {
    HttpReleaseHeld(reader);
  } else {
    if (reader->close) reader->close(reader);
    // The close joined the receive thread: the events are no longer used.
    SendHostMessage(HOSTMSG_FREE_READER, reader, kHostMsgReaderCopySize, nullptr, 0);
  }

  if (whole && !noCache && copied > 0 && streamCache_ && streamCache_->MakeRoom(url, copied)) {
    const plat::time::FileTime now = plat::time::GetSystemTimeAsFileTime();
    files::SetFilePointer(file, static_cast<std::int64_t>(start), files::FILE_BEGIN);
    if (!hasExpiry)
      expiry = now + static_cast<plat::time::FileTime>(std::max(settings_.httpCacheDefaultTTL, 0)) * kTicksPerMinute;
    streamCache_->Store(url, file, copied, &expiry);
    files::SetFilePointer(file, static_cast<std::int64_t>(start + copied), files::FILE_BEGIN);
  }
  // Only a whole document is worth reading: a partial playlist would be taken for the whole list.
  return whole && copied > 0;
}

bool PlayerCore::FetchToFile(files::File& file, const std::u16string& url, bool* complete) {
  if (complete) *complete = false;
  if (FetchFromCache(file, url)) {
    if (complete) *complete = true;
    return true;
  }
  ReaderRecord* reader = CreateFetchReader(url);
  if (!reader) return false;
  FetchEvents events;
  const bool opened = OpenFetchReader(reader, url, events);
  const Transfer t = CopyFromReader(reader, file, url, opened, &events, nullptr);
  const bool whole =
      EndFetch(reader, file, url, t.start, t.copied, t.result >= 0 && t.state == HTTP_STATE_ENDED, false);
  if (complete) *complete = whole;
  return whole;
}

// ---- A fetch on a thread of its own ----------------------------------------------------------------

struct BackgroundFetch::Run {
  PlayerCore* core = nullptr;
  std::u16string url, path;
  files::File file;
  ReaderRecord* reader = nullptr;
  bool held = false;  // the reader is a held connection that someone else opened
  FetchEvents events;
  plat::sync::Event cancel{true, false};
  std::atomic<bool> done{false};
  Transfer transfer;
  std::thread thread;
};

std::unique_ptr<BackgroundFetch> BackgroundFetch::Create(PlayerCore& core, const std::u16string& url) {
  auto run = std::make_unique<Run>();
  run->core = &core;
  run->url = url;
  run->file = Playlist::CreateExpansionFile(&run->path);
  if (!run->file) return nullptr;
  return std::unique_ptr<BackgroundFetch>(new BackgroundFetch(std::move(run)));
}

std::unique_ptr<BackgroundFetch> BackgroundFetch::Start(PlayerCore& core, const std::u16string& url) {
  std::unique_ptr<BackgroundFetch> fetch = Create(core, url);
  if (!fetch) return nullptr;
  Run& r = *fetch->run_;
  if (core.FetchFromCache(r.file, url)) {
    r.transfer.result = 1;
    r.done.store(true);
    return fetch;
  }
  r.reader = core.CreateFetchReader(url);
  if (!r.reader) {
    r.transfer.result = -2;
    r.done.store(true);
    return fetch;
  }
  // The player's own reader connects on its receive thread; another may connect in its open.
  const bool openHere = r.reader->open == HttpReaderRecord.open;
  const bool opened = openHere && OpenFetchReader(r.reader, url, r.events);
  r.thread = std::thread([&r, openHere, opened] {
    const bool open = openHere ? opened : OpenFetchReader(r.reader, r.url, r.events);
    r.transfer = CopyFromReader(r.reader, r.file, r.url, open, &r.events, &r.cancel);
    r.done.store(true);
  });
  return fetch;
}

std::unique_ptr<BackgroundFetch> BackgroundFetch::Adopt(PlayerCore& core, ReaderRecord* held,
                                                        const std::u16string& url) {
  std::unique_ptr<BackgroundFetch> fetch = Create(core, url);
  if (!fetch) return nullptr;
  Run& r = *fetch->run_;
  r.reader = held;
  r.held = true;
  r.thread = std::thread([&r] {
    r.transfer = CopyFromReader(r.reader, r.file, r.url, true, nullptr, &r.cancel);
    r.done.store(true);
  });
  return fetch;
}

BackgroundFetch::BackgroundFetch(std::unique_ptr<Run> run) : run_(std::move(run)) {}

BackgroundFetch::~BackgroundFetch() {
  Run& r = *run_;
  r.cancel.Set();
  // The thread may sit in the reader's open or read, which know nothing of the cancel: the reader's abort
  // ends them.
  if (r.reader && !r.done.load()) {
    if (r.reader->open == HttpReaderRecord.open) {
      HttpAbort(r.reader);
    } else {
      std::atomic_ref<ModuleWord>(r.reader->openFlags).fetch_or(READER_OPEN_ABORT);
    }
  }
  Finish();
  if (!r.path.empty()) files::DeleteFile(r.path);
}

bool BackgroundFetch::Done() const { return run_->done.load(); }

std::u16string BackgroundFetch::Finish() {
  Run& r = *run_;
  if (r.thread.joinable()) r.thread.join();
  if (!r.file) return {};
  bool whole = r.transfer.result > 0 && !r.reader;  // from the cache
  if (r.reader) {
    const Transfer& t = r.transfer;
    whole = r.core->EndFetch(r.reader, r.file, r.url, t.start, t.copied, t.result >= 0 && t.state == HTTP_STATE_ENDED,
                             r.held);
    r.reader = nullptr;
  }
  r.file.Close();
  if (whole) return r.path;
  files::DeleteFile(r.path);
  r.path.clear();
  return {};
}

}  // namespace orv
