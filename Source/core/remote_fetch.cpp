// PlayerCore::FetchToFile: a URL into an open file through the stream cache and a private reader copy,
// as the remote-playlist expansion needs it.
#include "core/remote_fetch.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/http_client.h"
#include "core/http_reader.h"
#include "core/player_core.h"
#include "platform/debug/debug.h"
#include "platform/files/files.h"
#include "platform/sync/event.h"
#include "platform/sync/waitable.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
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

}  // namespace

const FetchLimits& CurrentFetchLimits() { return *g_limits; }
void SetFetchLimitsForTest(const FetchLimits* limits) { g_limits = limits ? limits : &kDefaultLimits; }

bool PlayerCore::FetchToFile(files::File& file, const std::u16string& url, bool* complete) {
  bool whole = false;
  if (complete) *complete = false;
  const plat::time::FileTime now = plat::time::GetSystemTimeAsFileTime();
  if (streamCache_ && streamCache_->Lookup(url, &now)) {
    const std::uint64_t at = Position(file);
    if (streamCache_->CopyToFile(url, file)) {
      if (complete) *complete = true;
      return true;
    }
    files::SetFilePointer(file, static_cast<std::int64_t>(at), files::FILE_BEGIN);
    files::SetEndOfFile(file);
  }

  ReaderRecord* reader = nullptr;
  SendHostMessage(HOSTMSG_CREATE_READER, const_cast<char16_t*>(url.c_str()),
                  static_cast<uint32_t>((url.size() + 1) * sizeof(char16_t)), &reader, sizeof reader);
  if (!reader) return false;

  const FetchLimits& limits = CurrentFetchLimits();
  plat::sync::Event stateEvent(false, false), dataEvent(false, false);
  plat::sync::Event* stateHandle = &stateEvent;
  plat::sync::Event* dataHandle = &dataEvent;
  if (reader->control) {
    reader->control(reader, HTTPCTL_SET_STATE_EVENT, &stateHandle, sizeof stateHandle, nullptr, 0);
    reader->control(reader, HTTPCTL_SET_DATA_EVENT, &dataHandle, sizeof dataHandle, nullptr, 0);
  }
  plat::debug::OutputDebugString(u"Opening " + http::RemoveCredentials(url) + u"\n");
  const std::uint64_t start = Position(file);
  std::uint64_t copied = 0;
  std::int32_t result = 0;
  std::int32_t state = 0;
  bool tooLarge = false;
  if (!reader->open || reader->open(reader, url.c_str()) < 0) {
    result = -2;
  } else {
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    plat::sync::Waitable* const events[] = {&stateEvent, &dataEvent};
    const auto deadline = Clock::now() + std::chrono::milliseconds(limits.totalMs);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      const auto wait = static_cast<std::uint32_t>(std::clamp<long long>(left, 0, limits.quietMs));
      const std::uint32_t woke = left > 0 ? plat::sync::WaitForMultipleObjects(events, wait) : plat::sync::WAIT_TIMEOUT;
      if (woke != plat::sync::WAIT_OBJECT_0 && woke != plat::sync::WAIT_OBJECT_0 + 1) {
        // Silent or trickling too long: given up, the reader's thread stops at the close below.
        plat::debug::OutputDebugString(u"Fetch given up: " + http::RemoveCredentials(url) + u"\n");
        result = -1;
        break;
      }
      if (woke == plat::sync::WAIT_OBJECT_0) state = static_cast<std::int32_t>(ControlWord(reader, HTTPCTL_GET_STATE));
      if (state == HTTP_STATE_STREAMING || state == HTTP_STATE_ENDED) {
        for (std::uint32_t available = ControlWord(reader, HTTPCTL_GET_AVAILABLE); available > 0 && !tooLarge;) {
          const auto want = static_cast<std::int32_t>(std::min<std::uint32_t>(available, kPiece));
          const std::int32_t got = reader->read(reader, buffer.get(), 1, want);
          if (got <= 0) break;
          std::size_t written = 0;
          if (!files::WriteFile(file, buffer.get(), static_cast<std::size_t>(got), &written) ||
              written != static_cast<std::size_t>(got)) {
            result = -1;
            break;
          }
          copied += written;
          available -= std::min(available, static_cast<std::uint32_t>(got));
          tooLarge = copied > limits.maxBytes;
        }
      }
      if (tooLarge) {
        plat::debug::OutputDebugString(u"Fetch refused, the document is too large: " + http::RemoveCredentials(url) +
                                       u"\n");
        result = -1;
        break;
      }
      if (result < 0) break;
      if (state == HTTP_STATE_CONNECTING || state == HTTP_STATE_STREAMING) continue;
      result = state + 100;
      break;
    }
  }
  whole = result >= 0 && state == HTTP_STATE_ENDED && HttpTransferWhole(reader, copied);

  const bool noCache = ControlWord(reader, HTTPCTL_GET_NO_CACHE) != 0;
  plat::time::FileTime expiry = 0;
  const bool hasExpiry =
      reader->control && reader->control(reader, HTTPCTL_GET_EXPIRY, nullptr, 0, &expiry, sizeof expiry) >= 1;
  if (reader->close) reader->close(reader);
  // The close joined the receive thread: the events are no longer used.
  SendHostMessage(HOSTMSG_FREE_READER, reader, kHostMsgReaderCopySize, nullptr, 0);

  if (whole && !noCache && copied > 0 && streamCache_ && streamCache_->MakeRoom(url, copied)) {
    files::SetFilePointer(file, static_cast<std::int64_t>(start), files::FILE_BEGIN);
    if (!hasExpiry)
      expiry = now + static_cast<plat::time::FileTime>(std::max(settings_.httpCacheDefaultTTL, 0)) * kTicksPerMinute;
    streamCache_->Store(url, file, copied, &expiry);
    files::SetFilePointer(file, static_cast<std::int64_t>(start + copied), files::FILE_BEGIN);
  }
  if (complete) *complete = whole;
  // Only a whole document is worth reading: a partial playlist would be taken for the whole list.
  return whole && copied > 0;
}

}  // namespace orv
