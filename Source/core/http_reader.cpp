#include "core/http_reader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <new>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/core_strings.h"
#include "core/crash_report.h"
#include "core/decoder_choice.h"
#include "core/http_client.h"
#include "core/media_item_ref.h"
#include "foundation/settings.h"
#include "metadata/tag_id.h"
#include "metadata/tag_readers.h"
#include "platform/debug/debug.h"
#include "platform/net/connection.h"
#include "platform/net/socket.h"
#include "platform/sync/thread.h"
#include "platform/text/case.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_messages.h"

namespace orv {

namespace {

using Clock = std::chrono::steady_clock;
using plat::net::Socket;

constexpr std::size_t kRingSlack = 64;
constexpr std::size_t kInternalRingSize = 2048;
constexpr std::size_t kBackWindow = 1024;
// What the ring keeps behind the read position at most: a decoder's look at the end comes back to the
// start it had read just before, and that must not cost a new request.
constexpr std::size_t kLongBackWindow = 65536;
// A seek into this many bytes before the end fetches them on a request of their own, beside the stream.
constexpr std::int64_t kTailSpan = 98304;
// New connections are spaced at least this far apart.
constexpr int kConnectionSpacingMs = 1000;
constexpr std::size_t kPrebuffer = 32768;
constexpr std::size_t kMaxTextBytes = 4096;
// How far a seek on a server without byte ranges may read ahead and drop on the live connection.
constexpr std::int64_t kDropAheadLimit = std::int64_t{1} << 20;

// ---- Settings -----------------------------------------------------------------------------------------

std::mutex g_settingsMutex;
std::optional<HttpReaderSettings> g_testSettings;

// ---- The connection layer's spacing ---------------------------------------------------------------------

std::mutex g_connMutex;
Clock::time_point g_lastConnCall{};
bool g_connCalled = false;
std::string g_connectionProxy;

void WaitConnectionSpacing() {
  if (g_connCalled) {
    const auto next = g_lastConnCall + std::chrono::milliseconds(kConnectionSpacingMs);
    if (const auto now = Clock::now(); now < next) std::this_thread::sleep_for(next - now);
  }
}

void MarkConnectionCall() {
  g_lastConnCall = Clock::now();
  g_connCalled = true;
}

bool EstablishConnectionSpaced(const std::string& url, std::uint32_t priority, plat::net::ConnectionHandle* handle,
                               bool proxyDisabled) {
  std::lock_guard<std::mutex> lock(g_connMutex);
  WaitConnectionSpacing();
  *handle = 0;
  const std::u16string wide = plat::text::Utf8ToUtf16(http::RemoveCredentials(url));
  plat::net::ConnectionHandle h = 0;
  const std::uint32_t status = plat::net::EstablishConnection(wide, priority, 60000, &h);
  MarkConnectionCall();
  if (status != plat::net::CONNMGR_STATUS_CONNECTED) {
    plat::net::ReleaseConnection(h);
    return false;
  }
  *handle = h;
  g_connectionProxy = proxyDisabled ? std::string() : plat::net::ConnectionProxy(h);
  return true;
}

void ReleaseConnectionSpaced(plat::net::ConnectionHandle handle) {
  if (!handle) return;
  std::lock_guard<std::mutex> lock(g_connMutex);
  WaitConnectionSpacing();
  plat::net::ReleaseConnection(handle);
  MarkConnectionCall();
}

// The spacing for a request beside the stream's own connection; false, without waiting, when the next
// connection may not come within limitMs.
bool SpaceSideConnection(int limitMs) {
  std::lock_guard<std::mutex> lock(g_connMutex);
  if (g_connCalled) {
    const auto next = g_lastConnCall + std::chrono::milliseconds(kConnectionSpacingMs);
    if (next - Clock::now() > std::chrono::milliseconds(limitMs)) return false;
  }
  WaitConnectionSpacing();
  MarkConnectionCall();
  return true;
}

std::string ConnectionProxyText() {
  std::lock_guard<std::mutex> lock(g_connMutex);
  return g_connectionProxy;
}

// ---- The connection ----------------------------------------------------------------------------------

std::atomic<ModuleWord>& OpenFlags(ReaderRecord* reader) {
  static_assert(sizeof(std::atomic<ModuleWord>) == sizeof(ModuleWord));
  return *reinterpret_cast<std::atomic<ModuleWord>*>(&reader->openFlags);
}

struct HttpConnection {
  explicit HttpConnection(ReaderRecord* owner) : reader(owner) {
    settings = CurrentHttpReaderSettings();
    const HttpReaderSettings& s = settings;
    receiveTimeoutMs = s.receiveTimeoutS * 1000;
    connectTimeoutMs = s.connectTimeoutS * 1000;
    AllocateRing(s.bufferSize < 1024 ? 131072 : static_cast<std::size_t>(s.bufferSize));
  }
  ~HttpConnection() = default;

  void AllocateRing(std::size_t size) {
    size += kRingSlack;
    // Left uninitialised: the receive thread writes before anything reads, and a reader that is never
    // opened (most starts) should not touch the pages.
    ring.reset();
    while (size >= 3072) {
      ring.reset(new (std::nothrow) unsigned char[size]);
      if (ring) break;
      size -= 1024;
    }
    if (!ring) {
      size = kInternalRingSize;
      ring.reset(new unsigned char[size]);
    }
    ringSize = size;
  }

  ReaderRecord* reader;
  HttpReaderSettings settings;  // as they were at the last open
  MediaItemRef item;
  bool useDefaultHeaders = true;
  bool escapeUrl = false;
  bool http11 = false;
  std::uint32_t connectionPriority = 0x8000;
  std::uint32_t hostFlag = 0;
  std::string url;  // "http://..."
  std::u16string wideUrl;
  std::string requestHeaders;  // from the player's own code
  std::atomic<std::int64_t> contentLength{0};
  // The server answers byte ranges (it said Accept-Ranges: bytes or gave a 206): only then can a seek
  // ask for the resource from another offset.
  std::atomic<bool> rangesAccepted{false};
  // The server answered a range with the whole resource: what it says of ranges no longer counts.
  std::atomic<bool> rangesIgnored{false};
  // The look at the end failed: the resource is read as a stream.
  std::atomic<bool> endOutOfReach{false};
  std::int64_t resumeOffset = 0;
  bool noCache = false;
  std::string contentType;
  std::optional<std::string> requestBody;
  bool keepBodyOnRedirect = true;
  std::string bodyType = "application/x-www-form-urlencoded";
  bool hasExpiry = false;
  plat::time::FileTime expiry = 0;

  std::unique_ptr<plat::sync::Thread> thread;
  std::int32_t threadPriority = -1;
  std::atomic<bool> finished{false};
  std::atomic<bool> stop{false};
  std::atomic<std::int32_t> endCode{0};
  plat::net::ConnectionHandle connectionHandle = 0;
  bool paused = false;
  std::int32_t reconnectCount = 0;
  plat::ui::HWND notifyWindow = nullptr;
  plat::sync::Event* stateEvent = nullptr;
  plat::sync::Event* dataEvent = nullptr;
  bool streamReady = false;  // under waitMutex
  Socket socket;
  std::atomic<std::int32_t> state{0};
  std::atomic<std::int32_t> bufferPercent{0};
  std::int32_t reportedPercent = 0;
  Clock::time_point reportedAt{};
  std::uint32_t spinnerCount = 0;
  std::int32_t receiveTimeoutMs = 0;
  std::int32_t connectTimeoutMs = 0;
  std::uint32_t requests = 0;

  std::unique_ptr<unsigned char[]> ring;
  // Atomic: a held connection's ring may grow while the window's thread asks what it holds.
  std::atomic<std::size_t> ringSize{0};
  std::atomic<std::size_t> backIndex{0}, readIndex{0}, writeIndex{0};
  std::atomic<std::int64_t> receivedPos{0}, readPos{0};
  std::int64_t resumeAtPos = 0;
  std::int64_t requestedOffset = 0;
  http::ResponseHeaders response;
  std::string pending;  // body bytes that came with the headers

  IcyFilter icy;
  http::ChunkDecoder chunks;
  // The receive ended where the resource may not be asked for again: its chunked body was complete, or
  // its framing was broken.
  std::atomic<bool> noResume{false};
  std::string redirectLocation;
  std::string lastRequest;
  // The resource's last bytes from tailStart on (-1: none), fetched beside the stream.
  std::string tail;
  std::int64_t tailStart = -1;
  // While the reader reads there (or at the very end), its position (-1: at readPos, in the ring); the
  // stream and its ring wait meanwhile where they were.
  std::atomic<std::int64_t> detourPos{-1};

  // Titles, status texts and the item. Recursive: the host messages sent under it may come back to the
  // reader (a title asked for while a status text is shown).
  std::recursive_mutex textMutex;
  std::u16string streamTitle;
  std::u16string stationName;
  std::u16string statusText;

  std::mutex waitMutex;  // the ring's waits and streamReady
  std::condition_variable wake;
  // Who waits on the ring, so that the other side wakes it only when it has something for it.
  std::atomic<bool> writerWaiting{false}, readerWaiting{false};

  // Opened and waited for by the player off the window's thread, for the decoder's next open to take.
  std::atomic<bool> held{false};
  // The thread that took it (the window's, in the decoder's play) and until when (steady-clock ms) it may
  // still wait for the server.
  std::atomic<std::thread::id> takerThread{};
  std::atomic<std::int64_t> takerUntilMs{0};
  // Where an ID3v2 tag at the very start of the resource ends (0: none, or one the decoders do not read):
  // a decoder reads it whole before anything else.
  std::atomic<std::int64_t> leadingTagEnd{0};
};

HttpConnection* ConnectionOf(ReaderRecord* reader) {
  return reader ? static_cast<HttpConnection*>(reader->instance) : nullptr;
}

void Notify(HttpConnection& c) {
  { std::lock_guard<std::mutex> lock(c.waitMutex); }
  c.wake.notify_all();
}

std::size_t FreeSpace(const HttpConnection& c) {
  const std::size_t back = c.backIndex.load(std::memory_order_acquire);
  const std::size_t write = c.writeIndex.load(std::memory_order_relaxed);
  const std::size_t size = c.ringSize.load();
  return back == write ? size : (back + size - write) % size;
}

// A full ring takes new data again once this much is free: refilling it in small steps would cost a
// wake-up for every read the decoder makes.
std::size_t ResumeSpace(const HttpConnection& c) {
  return std::max<std::size_t>(c.ringSize / 4, c.ringSize <= 2048 ? 257 : 1025);
}

std::size_t Available(const HttpConnection& c) {
  const std::size_t w = c.writeIndex.load(std::memory_order_acquire);
  const std::size_t r = c.readIndex.load(std::memory_order_relaxed);
  const std::size_t size = c.ringSize.load();
  return (w + size - r) % size;
}

std::size_t BackWindow(const HttpConnection& c) { return std::clamp(c.ringSize / 4, kBackWindow, kLongBackWindow); }

// Reads hand out bytes only once this much is buffered (or the receive has finished).
std::size_t PrebufferThreshold(const HttpConnection& c) {
  const std::size_t size = c.ringSize.load();
  return size - 1024 <= kPrebuffer || size <= 1024 ? size / 2 : kPrebuffer;
}

// ---- Status, state and titles ----------------------------------------------------------------------------

void SendStatusText(HttpConnection& c, const std::u16string& text) {
  c.statusText = text;
  if (c.reader->hostCall)
    c.reader->hostCall(HOSTMSG_SET_STATUS_TEXT, const_cast<char16_t*>(text.c_str()),
                       static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t)), nullptr, 0);
}

void UpdateStatusText(HttpConnection& c) {
  std::lock_guard<std::recursive_mutex> lock(c.textMutex);
  if (!c.item) return;
  std::u16string text;
  const std::int32_t percent = c.bufferPercent.load();
  switch (c.state.load()) {
    case HTTP_STATE_CONNECTING: {
      static constexpr char16_t kSpinner[] = u"|/-\\";
      std::u16string format = CoreText(kStrHttpConnecting);
      const std::size_t at = format.find(u"%c");
      if (at != std::u16string::npos) format.replace(at, 2, 1, kSpinner[c.spinnerCount % 4]);
      text = format;
      ++c.spinnerCount;
      break;
    }
    case HTTP_STATE_FAILED:
      text = CoreText(c.response.serverFull ? kStrHttpServerFull : kStrHttpConnectionFailed);
      break;
    case HTTP_STATE_STREAMING:
      if (percent >= 100) {
        text = CoreText(kStrHttpBuffering);
      } else if (percent > 0) {
        std::u16string format = CoreText(kStrHttpBufferingPercent);
        if (const std::size_t at = format.find(u"%d"); at != std::u16string::npos)
          format.replace(at, 2, plat::text::Utf8ToUtf16(std::to_string(100 - percent)));
        if (const std::size_t at = format.find(u"%%"); at != std::u16string::npos) format.replace(at, 2, u"%");
        text = format;
      }
      break;
    default: break;
  }
  SendStatusText(c, text);
}

void SetState(HttpConnection& c, std::int32_t state) {
  c.state.store(state);
  if (c.notifyWindow && plat::ui::IsWindow(c.notifyWindow))
    plat::ui::PostMessage(c.notifyWindow, WMU_HTTP_STATE, static_cast<plat::ui::WPARAM>(state),
                          reinterpret_cast<plat::ui::LPARAM>(c.reader));
  if (c.stateEvent) c.stateEvent->Set();
  UpdateStatusText(c);
  Notify(c);
}

void SetBufferState(HttpConnection& c, std::int32_t percent) {
  if (percent == c.bufferPercent.load()) return;
  c.bufferPercent.store(percent);
  const auto now = Clock::now();
  if (now - c.reportedAt > std::chrono::milliseconds(1000) || (percent == 0 && c.reportedPercent != 0)) {
    UpdateStatusText(c);
    c.reportedPercent = percent;
    c.reportedAt = now;
  }
}

void SetStreamReady(HttpConnection& c, bool ready) {
  {
    std::lock_guard<std::mutex> lock(c.waitMutex);
    c.streamReady = ready;
  }
  c.wake.notify_all();
}

// A decoder's play reads its first bytes on the window's thread. The waiting for the server was done off
// that thread; what the play still wants beyond it is waited for there only this long in all: enough
// for one more connection (a look at the end), spaced after the stream's, and its answer.
constexpr int kTakerShareMs = kConnectionSpacingMs + 1000;

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// How long the calling thread may wait for the server, at most `ms`: the thread that took a held
// connection waits only what is left of its share.
int WaitShare(const HttpConnection& c, int ms) {
  if (std::this_thread::get_id() != c.takerThread.load()) return ms;
  return static_cast<int>(std::clamp<std::int64_t>(c.takerUntilMs.load() - SteadyMs(), 0, ms));
}

bool WaitStreamReady(HttpConnection& c, int ms) {
  std::unique_lock<std::mutex> lock(c.waitMutex);
  if (ms < 0) {
    c.wake.wait(lock, [&] { return c.streamReady; });
    return true;
  }
  return c.wake.wait_for(lock, std::chrono::milliseconds(ms), [&] { return c.streamReady; });
}

void PublishStreamTitle(HttpConnection& c, MediaItem& item) {
  if (!c.stationName.empty()) ItemSetString(item, TAG_STATION_ID, 0, c.stationName);
  if (!c.streamTitle.empty() && c.streamTitle != c.stationName) ItemSetString(item, TAG_SUBTITLE, 0, c.streamTitle);
  if (c.stationName.empty() && c.streamTitle.empty()) return;
  std::u16string display;
  bool formatted = false;
  const std::u16string& format = c.settings.streamTitleFormat;
  ComPtr<MediaItemEx> ex;
  if (!format.empty() && Succeeded(item.QueryInterface(kIID_MediaItemEx, reinterpret_cast<void**>(ex.put()))) && ex) {
    plat::text::Bstr out = nullptr;
    std::int32_t flags = 0;
    if (Succeeded(ex->Format(1, 0, format.c_str(), &out, &flags))) {
      display = plat::text::BstrView(out).substr(0, 1024);
      formatted = true;
    }
    plat::text::SysFreeString(out);
  }
  if (!display.empty()) {
    ItemSetString(item, TAG_DISPLAY_TITLE, 0, display);
  } else if (!formatted && !c.streamTitle.empty()) {
    ItemSetString(item, TAG_DISPLAY_TITLE, 0, c.streamTitle);
  }
}

void OnTitleChanged(HttpConnection& c) {
  std::lock_guard<std::recursive_mutex> lock(c.textMutex);
  if (!c.item) return;
  PublishStreamTitle(c, *c.item.get());
}

void FindLibraryItem(HttpConnection& c) {
  std::lock_guard<std::recursive_mutex> lock(c.textMutex);
  if (c.item || !c.reader->hostCall || c.wideUrl.empty()) return;
  std::uint32_t current = 0;
  c.reader->hostCall(HOSTMSG_IS_CURRENT_READER, c.reader, sizeof(ReaderRecord), &current, sizeof current);
  if (current != 1) return;
  MediaItem* found = nullptr;
  auto lookUp = [&](const std::u16string& url) {
    c.reader->hostCall(HOSTMSG_GET_LIBRARY_ITEM, const_cast<char16_t*>(url.c_str()),
                       static_cast<std::uint32_t>((url.size() + 1) * sizeof(char16_t)), &found, sizeof found);
  };
  lookUp(c.wideUrl);
  // The core opens a stream whose address names no format with the extension it chose appended
  // ("?ext=.mp3"); the row is the address's own.
  if (const std::u16string_view own = WithoutUrlExtSuffix(c.wideUrl); !found && own.size() < c.wideUrl.size())
    lookUp(std::u16string(own));
  if (found) c.item = MediaItemRef(found);
}

// ---- The request ---------------------------------------------------------------------------------------

std::string_view AfterScheme(std::string_view url) {
  if (url.size() >= 7 && plat::text::EqualsNoCase(plat::text::Utf8ToUtf16(url.substr(0, 7)), u"http://"))
    url.remove_prefix(7);
  return url;
}

void Log(const HttpConnection& c, const std::string& what) {
  plat::debug::OutputDebugString(std::string_view("HTTP " + http::RemoveCredentials(c.url) + ": " + what + "\n"));
}

// The address a 301 or 302 from `url` leads to, with "http://"; none when it is not followed (another
// scheme, or more redirects than the limit).
std::optional<std::string> FollowRedirect(const HttpConnection& c, const std::string& url, const std::string& location,
                                          int* redirects) {
  std::optional<std::string> next = http::ResolveRedirect(AfterScheme(url), location);
  if (!next) Log(c, "redirect not followed: " + http::RemoveCredentials(location));
  if (next && ++*redirects > kHttpMaxRedirects) {
    Log(c, "too many redirects");
    next.reset();
  }
  if (next) next = "http://" + *next;
  return next;
}

// Connects, sends the request for the resource at `url` from `offset` and reads the response headers into
// *block (the body bytes that came with them into *rest). The connect and each send wait at most
// limitMs, each piece of the headers headerMs (twice that in all).
bool Exchange(HttpConnection& c, const std::string& url, Socket& socket, std::int64_t offset, int limitMs, int headerMs,
              std::string* block, std::string* rest) {
  const HttpReaderSettings& settings = c.settings;
  http::RequestSpec spec;
  spec.url = std::string(AfterScheme(url));
  spec.http11 = c.http11;
  spec.proxy = !settings.proxyOverride.empty() ? settings.proxyOverride : ConnectionProxyText();
  spec.extraHeaders = c.useDefaultHeaders ? std::string(http::kDefaultHeaders) : c.requestHeaders;
  spec.resumeOffset = offset;
  if (c.requestBody) {
    spec.body = &*c.requestBody;
    spec.bodyType = c.bodyType;
  }
  spec.keepAlive = (OpenFlags(c.reader).load() & READER_OPEN_KEEPALIVE) != 0;
  std::string error;
  const auto request = http::BuildRequest(spec, &error);
  if (!request) {
    Log(c, "request refused: " + error);
    return false;
  }
  plat::net::SocketAddress address;
  if (!plat::net::ResolveHost(request->connectHost, request->connectPort, &address)) {
    Log(c, "cannot resolve " + request->connectHost);
    return false;
  }
  if (!socket.Open(address) || !socket.StartConnect(address)) {
    Log(c, "cannot connect");
    return false;
  }
  for (int waited = 0;;) {
    if (c.stop.load() || (OpenFlags(c.reader).load() & READER_OPEN_ABORT)) return false;
    const auto wait = socket.WaitWritable(250);
    UpdateStatusText(c);
    if (wait == plat::net::WaitResult::Ready) break;
    waited += 250;
    if (wait == plat::net::WaitResult::Failed || waited >= limitMs) {
      Log(c, "connect timed out");
      return false;
    }
  }
  if (const int e = socket.ConnectError(); e != 0) {
    Log(c, "connect failed: " + std::string(std::strerror(e)));
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(c.textMutex);
    ++c.requests;
    c.lastRequest = request->text;
  }
  if (!socket.SendAll(request->text.data(), request->text.size(), limitMs) ||
      (c.requestBody && !socket.SendAll(c.requestBody->data(), c.requestBody->size(), limitMs))) {
    Log(c, "send failed");
    socket.Close();
    return false;
  }
  const auto read = http::ReadHeaderBlock(socket, headerMs, headerMs * 2, c.stop, block, rest);
  if (read != http::HeaderReadResult::Ok) {
    Log(c, read == http::HeaderReadResult::TooLong ? "response headers too long" : "no complete response headers");
    socket.Close();
    return false;
  }
  return true;
}

// Sends the request and reads the response headers; true for 200 or 206. A 301 or 302 leaves its
// location in redirectLocation.
bool Request(HttpConnection& c) {
  c.receivedPos.store(0);
  c.readPos.store(0);
  c.response = http::ResponseHeaders();
  c.noCache = false;
  c.pending.clear();
  c.socket.Close();
  const int sum = c.connectTimeoutMs + c.receiveTimeoutMs;
  std::string block;
  if (!Exchange(c, c.url, c.socket, c.resumeOffset, c.connectTimeoutMs > 0 ? c.connectTimeoutMs : 5000,
                sum > 0 ? sum / 2 : 5000, &block, &c.pending))
    return false;
  c.response = http::ParseResponseHeaders(block, plat::time::GetSystemTimeAsFileTime());
  const http::ResponseHeaders& r = c.response;
  if (!r.icyName.empty()) {
    const std::u16string name = plat::text::Utf8ToUtf16(r.icyName);
    bool changed = false;
    {
      std::lock_guard<std::recursive_mutex> lock(c.textMutex);
      if (name != c.stationName) {
        c.stationName = name;
        changed = true;
      }
    }
    if (changed) OnTitleChanged(c);
  }
  if (r.status != 200 && r.status != 206) {
    Log(c, "status " + std::to_string(r.status));
    c.socket.Close();
    if (r.status == 301 || r.status == 302) c.redirectLocation = r.location;
    return false;
  }
  if (!r.malformed.empty()) {
    Log(c, r.malformed);
    c.socket.Close();
    return false;
  }
  c.icy.Reset(r.icyMetaInterval);
  c.chunks = http::ChunkDecoder();
  std::int64_t length = r.contentLength;
  std::int64_t start = 0;
  if (c.resumeOffset > 0 && r.rangeNumbers > 0) {
    start = r.rangeStart;
    if (r.rangeNumbers == 3) {
      length = r.rangeTotal;
    } else if (r.rangeNumbers == 2) {
      length = r.rangeEnd + 1;
    }
  }
  c.contentLength.store(length > 0 ? length : 0);
  if ((r.acceptRanges && !c.rangesIgnored.load()) || r.status == 206) c.rangesAccepted.store(true);
  if (length > 0) c.reader->versionAndCaps &= ~(static_cast<ModuleWord>(READER_CAP_LIVE) << 16);
  c.receivedPos.store(start);
  c.readPos.store(start);
  if (r.hasExpiry) {
    c.hasExpiry = true;
    c.expiry = r.expiry;
  }
  c.noCache = r.noCache;
  c.contentType = r.contentType;
  OpenFlags(c.reader).fetch_or(http::ContentClassBits(r.contentType, length > 0, c.url));
  return true;
}

// ---- The receive thread ------------------------------------------------------------------------------

bool Aborted(HttpConnection& c) { return c.stop.load() || (OpenFlags(c.reader).load() & READER_OPEN_ABORT) != 0; }

void EndReceive(HttpConnection& c, std::int32_t code) {
  if (c.endCode.load() == 0) c.endCode.store(code);
  c.finished.store(true);
}

void PostProgress(HttpConnection& c) {
  if (c.notifyWindow && plat::ui::IsWindow(c.notifyWindow))
    plat::ui::PostMessage(c.notifyWindow, WMU_HTTP_PROGRESS, static_cast<plat::ui::WPARAM>(Available(c)),
                          reinterpret_cast<plat::ui::LPARAM>(c.reader));
  if (c.dataEvent) c.dataEvent->Set();
}

// The play of a held connection reads a leading ID3v2 tag whole on the window's thread, where it may not
// wait for the server: the connection counts as ready once the tag is in, and its ring grows to hold it
// with the prebuffer behind it. `filled` bytes from the resource's start lie at the ring's start.
void NoteLeadingTag(HttpConnection& c, std::size_t filled) {
  const std::size_t length = Id3v2TagLength(c.ring.get());
  if (length == 0 || length - 10 > kMaxId3v2TagBytes) return;
  if (const std::size_t size = length + kPrebuffer + 2048 + kRingSlack; size > c.ringSize.load()) {
    std::unique_ptr<unsigned char[]> bigger(new (std::nothrow) unsigned char[size]);
    std::lock_guard<std::mutex> lock(c.waitMutex);
    // Nothing reads the ring of a held connection; the play that takes it reads the ring as it stands.
    if (bigger && c.held.load() && c.readIndex.load() == 0) {
      std::memcpy(bigger.get(), c.ring.get(), filled);
      c.ring = std::move(bigger);
      c.ringSize.store(size);
    }
  }
  c.leadingTagEnd.store(static_cast<std::int64_t>(length));
}

// Audio bytes of a piece that now lies at writeIndex: chunk framing and titles out, indexes on. False
// when the body ends here.
bool AcceptPiece(HttpConnection& c, std::size_t size) {
  const std::size_t w = c.writeIndex.load(std::memory_order_relaxed);
  bool more = true;
  if (c.response.chunked) {
    const auto result = c.chunks.Filter(c.ring.get() + w, size, &size);
    if (result != http::ChunkDecoder::Result::More) {
      if (result == http::ChunkDecoder::Result::Malformed) Log(c, "bad chunk framing");
      c.noResume.store(true);
      more = false;
    }
  }
  bool titleChanged = false;
  std::size_t audio = c.icy.Filter(c.ring.get() + w, size, [&](std::string_view block) {
    std::u16string title;
    if (!StreamTitleFromMetadata(block, &title)) return;
    std::lock_guard<std::recursive_mutex> lock(c.textMutex);
    if (title != c.streamTitle) {
      c.streamTitle = title;
      titleChanged = true;
    }
  });
  // Nothing past the length the server gave belongs to the resource.
  const std::int64_t length = c.contentLength.load();
  const std::int64_t received = c.receivedPos.load();
  if (length > 0 && received + static_cast<std::int64_t>(audio) > length) {
    audio = static_cast<std::size_t>(std::max<std::int64_t>(0, length - received));
  }
  constexpr std::int64_t kTagHeader = 10;
  if (c.requestedOffset == 0 && received < kTagHeader && received + static_cast<std::int64_t>(audio) >= kTagHeader &&
      static_cast<std::int64_t>(w) == received)
    NoteLeadingTag(c, w + audio);
  c.receivedPos.store(received + static_cast<std::int64_t>(audio));
  c.writeIndex.store((w + audio) % c.ringSize, std::memory_order_release);
  if (titleChanged) OnTitleChanged(c);
  return more;
}

void ReceiveLoop(HttpConnection& c) {
  const int idleLimit = c.receiveTimeoutMs > 0 ? c.receiveTimeoutMs : 5000;
  int idle = 0;
  while (!c.finished.load() && !Aborted(c)) {
    const std::int64_t length = c.contentLength.load();
    if (length > 0 && c.receivedPos.load() >= length) {
      EndReceive(c, HTTP_END_CLOSED);
      break;
    }
    const std::size_t write = c.writeIndex.load(std::memory_order_relaxed);
    const std::size_t free = FreeSpace(c);
    if (free <= 1024 || (c.ringSize <= kInternalRingSize && free <= 256)) {
      c.socket.SetKeepAlive();
      PostProgress(c);
      std::unique_lock<std::mutex> lock(c.waitMutex);
      c.writerWaiting.store(true);
      c.wake.wait_for(lock, std::chrono::milliseconds(100),
                      [&] { return c.stop.load() || FreeSpace(c) >= ResumeSpace(c); });
      c.writerWaiting.store(false);
      continue;
    }
    std::size_t room = std::min(free - 1, c.ringSize - write);
    room = std::min(room, std::max<std::size_t>(c.ringSize / 3, 1));
    long got = 0;
    if (!c.pending.empty()) {
      got = static_cast<long>(std::min(room, c.pending.size()));
      std::memcpy(c.ring.get() + write, c.pending.data(), static_cast<std::size_t>(got));
      c.pending.erase(0, static_cast<std::size_t>(got));
    } else {
      const auto wait = c.socket.WaitReadable(250);
      if (wait == plat::net::WaitResult::Failed) {
        EndReceive(c, HTTP_END_FAILED);
        break;
      }
      if (wait == plat::net::WaitResult::TimedOut) {
        idle += 250;
        if (idle >= idleLimit) {
          Log(c, "receive timed out");
          EndReceive(c, HTTP_END_TIMEOUT);
          break;
        }
        continue;
      }
      bool wouldBlock = false;
      got = c.socket.Receive(c.ring.get() + write, room, &wouldBlock);
      if (got < 0 && wouldBlock) continue;
      if (got <= 0) {
        EndReceive(c, HTTP_END_CLOSED);
        break;
      }
    }
    idle = 0;
    const bool more = AcceptPiece(c, static_cast<std::size_t>(got));
    PostProgress(c);
    if (c.readerWaiting.load()) Notify(c);
    if (!more) {
      EndReceive(c, HTTP_END_CLOSED);
      break;
    }
  }
}

void ReceiveThread(HttpConnection& c) {
  const HttpReaderSettings& settings = c.settings;
  SetState(c, HTTP_STATE_CONNECTING);
  if (c.url.find_first_of("\r\n") != std::string::npos) {
    // Header lines never come from a URL (a playlist, a feed or a redirect may carry one).
    Log(c, "the URL holds a line break");
  } else {
    EstablishConnectionSpaced(c.url, c.connectionPriority, &c.connectionHandle, settings.proxyDisabled);
  }
  int redirects = 0;
  while (c.state.load() == HTTP_STATE_CONNECTING && !Aborted(c)) {
    c.redirectLocation.clear();
    if (c.escapeUrl) {
      std::string escaped = http::EscapeUrl(c.url);
      if (escaped.size() < kMaxTextBytes) c.url = std::move(escaped);
    }
    const bool ok = c.url.find_first_of("\r\n") == std::string::npos && Request(c);
    if (ok) {
      c.bufferPercent.store(100);
      SetState(c, HTTP_STATE_STREAMING);
      break;
    }
    std::optional<std::string> next;
    if (!c.redirectLocation.empty()) next = FollowRedirect(c, c.url, c.redirectLocation, &redirects);
    if (!next || Aborted(c)) {
      EndReceive(c, HTTP_END_FAILED);
      SetState(c, HTTP_STATE_FAILED);
      SetStreamReady(c, true);
      c.socket.Close();
      return;
    }
    c.url = *next;
    if (!c.keepBodyOnRedirect) c.requestBody.reset();
  }
  SetStreamReady(c, true);
  if (c.state.load() == HTTP_STATE_STREAMING) ReceiveLoop(c);
  EndReceive(c, HTTP_END_STOPPED);
  c.socket.Close();
  SetState(c, HTTP_STATE_ENDED);
}

void StartReceive(HttpConnection& c) {
  c.leadingTagEnd.store(0);
  c.finished.store(false);
  c.stop.store(false);
  c.endCode.store(0);
  c.thread = std::make_unique<plat::sync::Thread>();
  HttpConnection* self = &c;
  c.thread->Start([self](plat::sync::StopToken) -> std::uint32_t {
    try {
      ReceiveThread(*self);
    } catch (const std::exception& e) {
      ReportCaughtException("HTTP receive thread", e);
      EndReceive(*self, HTTP_END_FAILED);
      SetState(*self, HTTP_STATE_FAILED);
      SetStreamReady(*self, true);
    }
    return 0;
  });
}

// Stops the receive thread (a shutdown wakes its socket wait), joins it and empties the ring.
void StopReceive(HttpConnection& c) {
  if (c.thread) {
    c.stop.store(true);
    if (c.endCode.load() == 0) c.endCode.store(HTTP_END_STOPPED);
    c.finished.store(true);
    c.socket.Shutdown();
    Notify(c);
    c.thread->Join();
    c.thread.reset();
  }
  c.socket.Close();
  c.backIndex.store(0);
  c.readIndex.store(0);
  c.writeIndex.store(0);
  SetStreamReady(c, false);
}

void Open(HttpConnection& c, const std::u16string* url) {
  SetStreamReady(c, false);
  c.contentType.clear();
  c.detourPos.store(-1);
  if (url) {
    c.tail.clear();
    c.tailStart = -1;
    c.rangesAccepted.store(false);
    c.rangesIgnored.store(false);
    c.endOutOfReach.store(false);
    c.settings = CurrentHttpReaderSettings();
    c.wideUrl = *url;
    c.url = plat::text::Utf16ToUtf8(*url);
  }
  // A held connection is no one's playing stream yet: what it learns reaches the item once the play takes it.
  if (!c.held.load()) FindLibraryItem(c);
  if (OpenFlags(c.reader).load() & READER_OPEN_QUICK) return;
  if (c.thread) StopReceive(c);  // an open without a close in between
  c.requestedOffset = c.resumeOffset;
  c.noResume.store(false);
  c.backIndex.store(0);
  c.readIndex.store(0);
  c.writeIndex.store(0);
  c.state.store(HTTP_STATE_CONNECTING);
  StartReceive(c);
}

int StreamWaitLimit(const HttpConnection& c) {
  return (c.connectTimeoutMs > 0 ? c.connectTimeoutMs : 5000) * 2 +
         (c.receiveTimeoutMs > 0 ? c.receiveTimeoutMs : 5000) + kHttpMaxRedirects * 1000;
}

bool DropAhead(HttpConnection& c, std::int64_t target);
std::size_t ReadDetour(HttpConnection& c, unsigned char* out, std::size_t want);

enum class Reopened { AtOffset, FromStart, Not };

// Asks for the resource again from offset (the receive already stopped). A server that answers from
// another offset would give bytes that do not belong there (the start again, played twice): the stream
// ends instead, unless it is a live ICY stream, which has no offsets. Not, with the read position back
// at keep, when the stream did not resume at offset.
// A seek passes dropTo: a whole answer (200, no range) then shows a server that ignores ranges whatever
// it claims; it is read from its start and dropped up to dropTo, and ranges no longer count (FromStart).
// With wholeLength, only a whole answer of that length is taken so.
Reopened ReopenAt(HttpConnection& c, std::int64_t offset, std::int64_t keep, std::int64_t dropTo = -1,
                  std::int64_t wholeLength = 0) {
  c.resumeOffset = offset;
  c.escapeUrl = false;
  Open(c, nullptr);
  if (!WaitStreamReady(c, WaitShare(c, StreamWaitLimit(c)))) return Reopened::Not;
  const http::ResponseHeaders& r = c.response;
  const bool answered = c.state.load() != HTTP_STATE_FAILED && (r.status == 200 || r.status == 206);
  const bool live = c.contentLength.load() <= 0 && (r.icyStatus || r.icyMetaInterval > 0);
  if (answered && offset > 0 && !live && (r.rangeNumbers == 0 || r.rangeStart != offset)) {
    if (dropTo >= 0 && r.status == 200 && r.rangeNumbers == 0 &&
        (wholeLength <= 0 || r.contentLength == wholeLength)) {
      Log(c, "the server ignores byte ranges: its answer is read from the start");
      c.rangesIgnored.store(true);
      c.rangesAccepted.store(false);
      DropAhead(c, dropTo);
      return Reopened::FromStart;
    }
    Log(c, "the server did not resume at the offset asked for");
    StopReceive(c);
    c.state.store(HTTP_STATE_ENDED);
  } else if (answered) {
    return Reopened::AtOffset;
  }
  // The request starts its positions at the answer's offset; a failed one must not lose the place.
  c.readPos.store(keep);
  return Reopened::Not;
}

void Reconnect(HttpConnection& c) {
  if (c.state.load() != HTTP_STATE_ENDED || !c.thread) return;
  const std::int64_t length = c.contentLength.load();
  const std::int64_t position = c.readPos.load();
  if (length > 0 && c.receivedPos.load() >= length && Available(c) > 0) return;
  if (length > 0 && position >= length) return;
  StopReceive(c);
  c.resumeAtPos = 0;
  // A whole answer of the same resource (its length unchanged) is read on to where the stream broke off.
  ReopenAt(c, position, position, length > 0 ? position : -1, length);
}

// One read step: bytes copied into buffer (at most want).
std::size_t ReadStep(HttpConnection& c, unsigned char* buffer, std::size_t want) {
  const HttpReaderSettings& settings = c.settings;
  {
    std::unique_lock<std::mutex> lock(c.waitMutex);
    // The whole request may take the connect and the header waits and a redirect or two.
    c.wake.wait_for(lock, std::chrono::milliseconds(WaitShare(c, StreamWaitLimit(c))),
                    [&] { return c.state.load() != HTTP_STATE_CONNECTING || Aborted(c); });
  }
  switch (c.state.load()) {
    case HTTP_STATE_FAILED: return 0;
    case HTTP_STATE_CONNECTING: c.finished.store(true); return 0;
    case HTTP_STATE_ENDED: {
      const std::int64_t length = c.contentLength.load();
      if (Available(c) == 0 && !c.noResume.load() &&
          (c.resumeAtPos > 0 ||
           (length > 0 && c.readPos.load() < length && c.reconnectCount < settings.reconnectAttempts))) {
        ++c.reconnectCount;
        Reconnect(c);
      }
      if (c.state.load() == HTTP_STATE_ENDED && Available(c) == 0) {
        c.finished.store(true);
        return 0;
      }
      break;
    }
    default: break;
  }

  const std::size_t threshold = PrebufferThreshold(c);
  std::size_t copied = 0;
  bool draining = false;
  while (copied < want && !Aborted(c)) {
    const std::size_t available = Available(c);
    if (available >= threshold || c.finished.load() || draining) {
      const std::size_t r = c.readIndex.load(std::memory_order_relaxed);
      std::size_t n = std::min({available, want - copied, c.ringSize - r});
      std::memcpy(buffer + copied, c.ring.get() + r, n);
      const std::size_t newRead = (r + n) % c.ringSize;
      c.readIndex.store(newRead, std::memory_order_release);
      const std::size_t back = c.backIndex.load(std::memory_order_relaxed);
      const std::size_t keep = BackWindow(c);
      if ((newRead + c.ringSize - back) % c.ringSize > keep)
        c.backIndex.store((newRead + c.ringSize - keep) % c.ringSize, std::memory_order_release);
      c.readPos.fetch_add(static_cast<std::int64_t>(n));
      copied += n;
      SetBufferState(c, 0);
      if (n > 0 && c.writerWaiting.load() && FreeSpace(c) >= ResumeSpace(c)) Notify(c);
      if (n == 0 || draining) break;
      continue;
    }
    // Underrun: wait for the prebuffer to fill again.
    SetBufferState(c, 100);
    const auto deadline = Clock::now() + std::chrono::milliseconds(WaitShare(c, c.receiveTimeoutMs + 1000));
    std::unique_lock<std::mutex> lock(c.waitMutex);
    c.readerWaiting.store(true);
    while (!Aborted(c) && !c.finished.load() && c.state.load() == HTTP_STATE_STREAMING) {
      const std::size_t now = Available(c);
      if (now >= threshold) break;
      lock.unlock();
      SetBufferState(c, static_cast<std::int32_t>((threshold - now) * 100 / threshold));
      lock.lock();
      if (c.wake.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(100))) ==
              std::cv_status::timeout &&
          Clock::now() >= deadline) {
        draining = true;
        break;
      }
    }
    c.readerWaiting.store(false);
    lock.unlock();
    SetBufferState(c, 0);
  }
  return copied;
}

// ---- Slots -------------------------------------------------------------------------------------------

void HttpReaderInit(ReaderRecord* reader) {
  if (!reader) return;
  // A record registered again (a core started anew) keeps its connection; a copy's instance word still
  // holds the connection of the record it was copied from, which stays that record's.
  if (HttpConnection* c = ConnectionOf(reader); c && c->reader == reader) return;
  reader->instance = new HttpConnection(reader);
}

void DestroyConnection(ReaderRecord* reader) {
  HttpConnection* c = ConnectionOf(reader);
  if (!c) return;
  StopReceive(*c);
  ReleaseConnectionSpaced(c->connectionHandle);
  {
    std::lock_guard<std::recursive_mutex> lock(c->textMutex);
    if (c->item) SendStatusText(*c, std::u16string());
    c->item.reset();
  }
  delete c;
  reader->instance = nullptr;
}

void HttpReaderQuit(ReaderRecord* reader) { DestroyConnection(reader); }

// The decoder's open of a held connection: the answer already came, and what the core cleared before the
// play (the content class of the reply) and what only the playing reader does (its library item, status
// text and titles) are done now.
void TakeHeld(HttpConnection& c) {
  {
    // The receive thread grows the ring only while the connection is held.
    std::lock_guard<std::mutex> lock(c.waitMutex);
    c.held.store(false);
  }
  c.takerThread.store(std::this_thread::get_id());
  c.takerUntilMs.store(SteadyMs() + kTakerShareMs);
  const std::int32_t state = c.state.load();
  if (state == HTTP_STATE_STREAMING || state == HTTP_STATE_ENDED)
    OpenFlags(c.reader).fetch_or(http::ContentClassBits(c.response.contentType, c.contentLength.load() > 0, c.url));
  FindLibraryItem(c);
  UpdateStatusText(c);
  OnTitleChanged(c);
}

std::int32_t HttpReaderOpen(ReaderRecord* reader, const char16_t* url) {
  if (!reader) return -1;
  HttpConnection* c = ConnectionOf(reader);
  if (c && url && c->held.load() && c->reader == reader && c->wideUrl == url) {
    // Asking the server again would be a second connection, made on the window's thread; a quick open
    // (tags) changes nothing of it.
    if (!(OpenFlags(reader).load() & READER_OPEN_QUICK)) TakeHeld(*c);
    return 0;
  }
  reader->versionAndCaps =
      (reader->versionAndCaps & 0xFFFF) | (static_cast<ModuleWord>(READER_CAP_OWN_TAGS | READER_CAP_LIVE) << 16);
  if (!c || !url) return -1;
  c->held.store(false);
  const std::u16string text(url);
  Open(*c, &text);
  return 0;
}

void HttpReaderClose(ReaderRecord* reader) {
  HttpConnection* c = ConnectionOf(reader);
  if (!c) return;
  const std::string contentType = c->contentType;
  DestroyConnection(reader);
  // An abort asked of the stream that just ended must not end the next one at once.
  OpenFlags(reader).fetch_and(~static_cast<ModuleWord>(READER_OPEN_ABORT));
  auto fresh = new HttpConnection(reader);
  fresh->contentType = contentType;
  reader->instance = fresh;
}

std::int32_t HttpReaderRead(ReaderRecord* reader, void* buffer, std::int32_t size, std::int32_t count) {
  HttpConnection* c = ConnectionOf(reader);
  if (!c || !c->thread || !buffer || size <= 0 || count <= 0) return 0;
  const std::size_t want = static_cast<std::size_t>(size) * static_cast<std::size_t>(count);
  auto* out = static_cast<unsigned char*>(buffer);
  const HttpReaderSettings& settings = c->settings;
  if (c->detourPos.load() >= 0) {
    const std::size_t whole = want - want % static_cast<std::size_t>(size);
    return static_cast<std::int32_t>(ReadDetour(*c, out, whole) / static_cast<std::size_t>(size));
  }
  try {
    std::size_t got = ReadStep(*c, out, want);
    // Only reconnects that bring new bytes start the count again: a server that gives nothing more
    // is asked httpReconnectAttempts times, not for ever.
    while (got == 0 && c->finished.load() && c->endCode.load() != HTTP_END_STOPPED && c->readPos.load() > 0 &&
           !c->noResume.load() && !(OpenFlags(reader).load() & READER_OPEN_ABORT) &&
           c->reconnectCount < settings.reconnectAttempts && c->state.load() != HTTP_STATE_FAILED) {
      ++c->reconnectCount;
      Reconnect(*c);
      if (c->state.load() == HTTP_STATE_ENDED && Available(*c) == 0 && c->finished.load()) {
        if (c->contentLength.load() > 0 || !c->thread) break;
      }
      got = ReadStep(*c, out, want);
    }
    if (got > 0) c->reconnectCount = 0;
    return static_cast<std::int32_t>(got / static_cast<std::size_t>(size));
  } catch (const std::exception& e) {
    ReportCaughtException("HTTP read", e);
    return 0;
  }
}

// Reads and drops up to target on the live connection; false when the stream ended before it.
bool DropAhead(HttpConnection& c, std::int64_t target) {
  unsigned char sink[16384];
  while (c.readPos.load() < target) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(sizeof sink, target - c.readPos.load()));
    if (ReadStep(c, sink, want) == 0) return false;
  }
  return true;
}

// Fetches the resource from `from` to its end on a connection of its own, while the stream's goes on.
// False when it did not come whole in time; a whole resource in answer shows a server that ignores
// ranges whatever it claims, and ranges no longer count.
bool FetchTail(HttpConnection& c, std::int64_t from) {
  const std::int64_t length = c.contentLength.load();
  const auto deadline = Clock::now() + std::chrono::milliseconds(WaitShare(c, StreamWaitLimit(c)));
  const auto left = [&] {
    return static_cast<int>(std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
  };
  if (!SpaceSideConnection(left())) {
    Log(c, "no time left for a request for the end");
    return false;
  }
  Socket socket;
  std::string block, body;
  http::ResponseHeaders r;
  // Hosts that redirect the stream's request may redirect this one too.
  int redirects = 0;
  for (std::string url = c.url;;) {
    if (!Exchange(c, url, socket, from, std::max(left(), 1), std::max(left() / 2, 1), &block, &body)) return false;
    r = http::ParseResponseHeaders(block, plat::time::GetSystemTimeAsFileTime());
    if (r.status != 301 && r.status != 302) break;
    socket.Close();
    const std::optional<std::string> next = FollowRedirect(c, url, r.location, &redirects);
    if (!next) return false;
    url = *next;
  }
  // A request from 0 asks for no range: the whole resource is the answer then.
  const bool whole = r.status == 200 && r.rangeNumbers == 0;
  if (whole && from > 0) {
    Log(c, "the server ignores byte ranges: its end is out of reach");
    c.rangesIgnored.store(true);
    c.rangesAccepted.store(false);
    return false;
  }
  const bool fits = from == 0 ? whole && r.contentLength == length
                              : r.status == 206 && r.rangeNumbers > 0 && r.rangeStart == from &&
                                    (r.rangeNumbers < 3 || r.rangeTotal == length);
  if (!fits || r.chunked || r.icyMetaInterval > 0 || !r.malformed.empty()) {
    Log(c, "the end was not answered: status " + std::to_string(r.status));
    return false;
  }
  const auto want = static_cast<std::size_t>(length - from);
  char piece[16384];
  while (body.size() < want && !Aborted(c)) {
    const int ms = std::min(left(), 250);
    if (ms <= 0) break;
    const auto wait = socket.WaitReadable(ms);
    if (wait == plat::net::WaitResult::Failed) break;
    if (wait == plat::net::WaitResult::TimedOut) continue;
    bool wouldBlock = false;
    const long got = socket.Receive(piece, sizeof piece, &wouldBlock);
    if (got < 0 && wouldBlock) continue;
    if (got <= 0) break;
    body.append(piece, static_cast<std::size_t>(got));
  }
  if (body.size() < want) {
    Log(c, "the end did not come whole");
    return false;
  }
  body.resize(want);
  c.tail = std::move(body);
  c.tailStart = from;
  return true;
}

// The bytes of a read at the end, from the fetched end.
std::size_t ReadDetour(HttpConnection& c, unsigned char* out, std::size_t want) {
  const std::int64_t at = c.detourPos.load();
  if (c.tailStart < 0 || at < c.tailStart) return 0;
  const auto from = static_cast<std::size_t>(at - c.tailStart);
  const std::size_t n = from < c.tail.size() ? std::min(want, c.tail.size() - from) : 0;
  std::memcpy(out, c.tail.data() + from, n);
  c.detourPos.store(at + static_cast<std::int64_t>(n));
  return n;
}

// Answers 0 or -1 as every reader does; the position reached is getPosition's.
std::int32_t HttpReaderSeek(ReaderRecord* reader, std::int32_t origin, std::int64_t offset) {
  HttpConnection* c = ConnectionOf(reader);
  if (!c) return -1;
  const std::int64_t length = c->contentLength.load();
  if (length <= 0) return -1;
  const std::int64_t detour = c->detourPos.load();
  std::int64_t target = offset;
  if (origin == 1) target = (detour >= 0 ? detour : c->readPos.load()) + offset;
  if (origin == 2) target = length + offset;
  // Nothing lies outside the length the server declared.
  if (target < 0 || target > length) return -1;
  const bool tailKept = c->tailStart >= 0 && c->tailStart + static_cast<std::int64_t>(c->tail.size()) == length;
  if (detour >= 0 || tailKept) {
    if (tailKept && target >= c->tailStart && target > c->readPos.load() + static_cast<std::int64_t>(Available(*c))) {
      c->detourPos.store(target);
      return 0;
    }
    c->detourPos.store(-1);
  }
  const std::int64_t readPos = c->readPos.load();
  const std::size_t r = c->readIndex.load();
  const std::int64_t behind = static_cast<std::int64_t>((r + c->ringSize - c->backIndex.load()) % c->ringSize);
  const std::int64_t ahead = static_cast<std::int64_t>(Available(*c));
  if (c->thread && target >= readPos - behind && target <= readPos + ahead) {
    const std::int64_t move = target - readPos;
    const auto size = static_cast<std::int64_t>(c->ringSize);
    c->readIndex.store(static_cast<std::size_t>(((static_cast<std::int64_t>(r) + move) % size + size) % size));
    c->readPos.store(target);
    return 0;
  }
  // The very end: reads there give nothing, and no server is asked for nothing.
  if (target == length) {
    c->detourPos.store(length);
    return 0;
  }
  // A look at the end (a tag, the last page) leaves the stream where it is, ready for the way back.
  if (c->thread && c->rangesAccepted.load() && !c->requestBody && target > readPos && target >= length - kTailSpan) {
    if (!FetchTail(*c, std::max<std::int64_t>(0, length - kTailSpan))) {
      // A decoder that asks before it seeks then reads the resource as a stream, as from a server without ranges.
      c->endOutOfReach.store(true);
      return -1;
    }
    c->detourPos.store(target);
    return 0;
  }
  if (!c->rangesAccepted.load()) {
    // A new request would bring the start again: the live connection is all there is, and a seek that
    // it cannot serve leaves it where it is.
    if (!c->thread || target < readPos || target - readPos > kDropAheadLimit) return -1;
    return DropAhead(*c, target) ? 0 : -1;
  }
  StopReceive(*c);
  // A server that sends the whole resource again serves a target behind the read position; one ahead
  // of it stays out of reach, and the stream goes on from where it was.
  switch (ReopenAt(*c, target, readPos, std::min(target, readPos))) {
    case Reopened::AtOffset: return 0;
    case Reopened::FromStart: return c->readPos.load() == target ? 0 : -1;
    case Reopened::Not: break;
  }
  // The stream goes on from where it was.
  if (readPos < length) ReopenAt(*c, readPos, readPos, readPos);
  return -1;
}

std::int64_t HttpReaderGetLength(ReaderRecord* reader) {
  HttpConnection* c = ConnectionOf(reader);
  const std::int64_t length = c ? c->contentLength.load() : 0;
  return length > 0 ? length : -1;
}

std::int64_t HttpReaderGetPosition(ReaderRecord* reader) {
  HttpConnection* c = ConnectionOf(reader);
  if (!c) return -1;
  const std::int64_t detour = c->detourPos.load();
  return detour >= 0 ? detour : c->readPos.load();
}

std::int32_t HttpReaderCanSeek(ReaderRecord* reader) {
  HttpConnection* c = ConnectionOf(reader);
  // Held, it answers as a reader not yet opened does, so that a decoder asks before its open as it always did.
  return c && !c->held.load() && c->contentLength.load() > 0 && c->rangesAccepted.load() && !c->endOutOfReach.load()
             ? 1
             : 0;
}

void CopyOut(std::u16string_view text, char16_t* out, std::size_t capacity) {
  if (!out || capacity == 0) return;
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, out);
  out[n] = 0;
}

void HttpReaderGetTitle(ReaderRecord* reader, const char16_t* url, char16_t* out) {
  if (!out) return;
  HttpConnection* c = ConnectionOf(reader);
  std::u16string title =
      http::RemoveCredentials(url ? std::u16string_view(url) : std::u16string_view(c ? c->wideUrl : std::u16string()));
  if (c) {
    std::lock_guard<std::recursive_mutex> lock(c->textMutex);
    if (!c->streamTitle.empty()) {
      title = c->streamTitle;
      if (!c->stationName.empty() && !plat::text::EqualsNoCase(c->stationName, c->streamTitle))
        title += u" (" + c->stationName + u")";
    }
  }
  CopyOut(title, out, 260);
}

void HttpReaderGetStationName(ReaderRecord* reader, const void*, char16_t* out) {
  HttpConnection* c = ConnectionOf(reader);
  if (!out) return;
  std::u16string name;
  if (c) {
    std::lock_guard<std::recursive_mutex> lock(c->textMutex);
    name = c->stationName;
  }
  CopyOut(name, out, 260);
}

std::int32_t HttpReaderReadTags(ReaderRecord* reader, const char16_t* url, MediaItem* item) {
  if (!reader || !url || !item) return E_FAIL;
  ItemSetString(*item, TAG_STREAM_URL, 0, http::RemoveCredentials(std::u16string_view(url)));
  std::int32_t length = 0;
  if (!ItemGetInt(*item, TAG_LENGTH, 0, &length)) ItemSetInt(*item, TAG_LENGTH, 0, -1);
  HttpConnection* c = ConnectionOf(reader);
  if (!c || c->reader != reader) return E_FAIL;
  FindLibraryItem(*c);
  std::lock_guard<std::recursive_mutex> lock(c->textMutex);
  PublishStreamTitle(*c, *item);
  return 0;
}

bool InWord(const void* in, std::uint32_t inSize, std::uint32_t* value) {
  if (!in || inSize < sizeof(std::uint32_t)) return false;
  std::memcpy(value, in, sizeof *value);
  return true;
}

template <typename T>
bool InPointer(const void* in, std::uint32_t inSize, T** value) {
  if (!in || inSize < sizeof(void*)) return false;
  std::memcpy(value, in, sizeof(void*));
  return true;
}

bool OutWord(void* out, std::uint32_t outSize, std::uint32_t value) {
  if (!out || outSize < sizeof value) return false;
  std::memcpy(out, &value, sizeof value);
  return true;
}

std::int32_t HttpReaderControl(ReaderRecord* reader, std::uint32_t code, const void* in, std::uint32_t inSize,
                               void* out, std::uint32_t outSize) {
  HttpConnection* c = ConnectionOf(reader);
  if (!c || c->reader != reader) return -1;
  std::uint32_t value = 0;
  switch (code) {
    case HTTPCTL_SET_RECEIVE_TIMEOUT:
      if (InWord(in, inSize, &value)) c->receiveTimeoutMs = static_cast<std::int32_t>(std::min(value, 3600000u));
      return 0;
    case HTTPCTL_GET_RECEIVE_TIMEOUT: OutWord(out, outSize, static_cast<std::uint32_t>(c->receiveTimeoutMs)); return 0;
    case HTTPCTL_SET_CONNECT_TIMEOUT:
      if (InWord(in, inSize, &value)) c->connectTimeoutMs = static_cast<std::int32_t>(std::min(value, 3600000u));
      return 0;
    case HTTPCTL_GET_CONNECT_TIMEOUT: OutWord(out, outSize, static_cast<std::uint32_t>(c->connectTimeoutMs)); return 0;
    case HTTPCTL_GET_STATE: OutWord(out, outSize, static_cast<std::uint32_t>(c->state.load())); return 0;
    case HTTPCTL_GET_AVAILABLE: OutWord(out, outSize, static_cast<std::uint32_t>(Available(*c))); return 0;
    case HTTPCTL_SET_NOTIFY_WINDOW: InPointer(in, inSize, &c->notifyWindow); return 0;
    case HTTPCTL_SET_STATE_EVENT: InPointer(in, inSize, &c->stateEvent); return 0;
    case HTTPCTL_SET_DATA_EVENT: InPointer(in, inSize, &c->dataEvent); return 0;
    case HTTPCTL_GET_NO_CACHE: OutWord(out, outSize, c->noCache ? 1 : 0); return 0;
    case HTTPCTL_GET_URL:
      if (out && outSize >= sizeof(char16_t))
        CopyOut(http::RemoveCredentials(std::u16string_view(plat::text::Utf8ToUtf16(c->url))),
                static_cast<char16_t*>(out), outSize / sizeof(char16_t));
      return 0;
    case HTTPCTL_PAUSE:
      if (InWord(in, inSize, &value)) {
        if (c->paused && !value) c->resumeAtPos = c->readPos.load();
        c->paused = value != 0;
      }
      return 0;
    case HTTPCTL_WAIT_READY: {
      const bool limited = InWord(in, inSize, &value);
      // Without a receive thread nothing would ever make the stream ready.
      const int ms = !c->thread ? 0 : (limited ? static_cast<int>(std::min(value, 0x7FFFFFFFu)) : -1);
      const bool ready = WaitStreamReady(*c, ms);
      OutWord(out, outSize, ready ? 1 : 0);
      return 0;
    }
    case HTTPCTL_GET_EXPIRY:
      if (!c->hasExpiry) return 0;
      if (out && outSize >= sizeof c->expiry) std::memcpy(out, &c->expiry, sizeof c->expiry);
      return 1;
    case HTTPCTL_SET_POST_BODY:
      c->requestBody = in ? std::string(static_cast<const char*>(in), inSize) : std::string();
      return 1;
    case HTTPCTL_GET_CONTENT_TYPE:
      if (out && outSize >= sizeof(char16_t))
        CopyOut(plat::text::Utf8ToUtf16(c->contentType), static_cast<char16_t*>(out), outSize / sizeof(char16_t));
      return 0;
    case HTTPCTL_KEEP_BODY_ON_REDIRECT:
      if (InWord(in, inSize, &value)) c->keepBodyOnRedirect = value != 0;
      return 0;
    case HTTPCTL_SET_BODY_TYPE:
      if (in) {
        const auto* text = static_cast<const char*>(in);
        c->bodyType.assign(text, strnlen(text, inSize ? inSize : 100));
      }
      return 0;
    case HTTPCTL_SET_BUFFER_SIZE:
      // The receive thread writes into the ring: it is never replaced under a running thread.
      if (c->thread) return -1;
      if (InWord(in, inSize, &value)) c->AllocateRing(std::clamp<std::uint32_t>(value, 1024, 64u << 20));
      return 0;
    case HTTPCTL_SET_THREAD_PRIORITY:
      if (InWord(in, inSize, &value)) c->threadPriority = static_cast<std::int32_t>(value);
      return 0;
    case HTTPCTL_SET_HOST_FLAG:
      if (InWord(in, inSize, &value)) c->hostFlag = value;
      return 0;
    case HTTPCTL_SET_CONNECT_PRIORITY:
      if (InWord(in, inSize, &value)) c->connectionPriority = value;
      return 0;
    case HTTPCTL_SET_HTTP11:
      if (InWord(in, inSize, &value)) c->http11 = value != 0;
      return 0;
    case HTTPCTL_SET_ESCAPE_URL:
      if (InWord(in, inSize, &value)) c->escapeUrl = value != 0;
      return 0;
    default: return 0;
  }
}

void* ReturnFirst(void* first) { return first; }

// Strict UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 1, cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2, cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3, cp = b & 0x07;
    } else {
      return false;
    }
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= text.size()) return false;
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

// ---- Settings ----------------------------------------------------------------------------------------

HttpReaderSettings CurrentHttpReaderSettings() {
  {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    if (g_testSettings) return *g_testSettings;
  }
  const Settings& s = GetSettings();
  HttpReaderSettings out;
  // Seconds as the registry holds them: at most 10 min, so that the milliseconds stay in range; 0 and
  // below leave the connection its own fallback.
  out.connectTimeoutS = std::clamp(s.httpConnectTimeout, 0, 600);
  out.receiveTimeoutS = std::clamp(s.httpReceiveTimeout, 0, 600);
  out.bufferSize = s.httpBufferSize;
  out.reconnectAttempts = s.httpReconnectAttempts;
  out.proxyDisabled = s.httpProxyDisabled != 0;
  out.streamTitleFormat = s.streamTitleFormat;
  ReadHttpProxyOverride(s.store(), &out.proxyOverride);
  return out;
}

void SetHttpReaderSettingsForTest(const HttpReaderSettings* settings) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  if (settings) {
    g_testSettings = *settings;
  } else {
    g_testSettings.reset();
  }
}

// ---- ICY metadata ------------------------------------------------------------------------------------

void IcyFilter::Reset(std::int64_t interval) {
  interval_ = interval > 0 ? interval : 0;
  sinceMeta_ = 0;
  metaLength_ = 0;
  collecting_ = false;
  block_.clear();
}

std::size_t IcyFilter::Filter(unsigned char* data, std::size_t size, const BlockFn& onBlock) {
  if (interval_ == 0) return size;
  std::size_t out = 0, i = 0;
  while (i < size) {
    if (collecting_) {
      const std::size_t take = std::min(metaLength_ - block_.size(), size - i);
      block_.append(reinterpret_cast<const char*>(data + i), take);
      i += take;
      if (block_.size() == metaLength_) {
        collecting_ = false;
        if (onBlock) onBlock(block_);
      }
      continue;
    }
    const auto untilMeta = static_cast<std::uint64_t>(interval_ - sinceMeta_);
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(untilMeta, size - i));
    if (out != i && take > 0) std::memmove(data + out, data + i, take);
    out += take;
    i += take;
    sinceMeta_ += static_cast<std::int64_t>(take);
    if (sinceMeta_ == interval_ && i < size) {
      metaLength_ = static_cast<std::size_t>(data[i++]) * 16;
      sinceMeta_ = 0;
      block_.clear();
      collecting_ = metaLength_ > 0;
    }
  }
  return out;
}

bool StreamTitleFromMetadata(std::string_view block, std::u16string* title) {
  constexpr std::string_view kKey = "StreamTitle='";
  const std::size_t at = block.find(kKey);
  if (at == std::string_view::npos) return false;
  std::string_view text = block.substr(at + kKey.size());
  if (const std::size_t end = text.find("';"); end != std::string_view::npos) {
    text = text.substr(0, end);
  } else {
    // No end mark: the title runs to the block's end, without its zero padding.
    text = text.substr(0, text.find('\0'));
    if (!text.empty() && text.back() == '\'') text.remove_suffix(1);
  }
  if (IsValidUtf8(text)) {
    *title = plat::text::Utf8ToUtf16(text);
  } else {
    title->clear();
    for (unsigned char ch : text) *title += static_cast<char16_t>(ch);
  }
  return true;
}

// ---- Shared with the stream stub --------------------------------------------------------------------

std::int32_t HttpReaderIsStale(ReaderRecord* reader, const char16_t* url, std::int32_t, const void*, MediaItem* item,
                               std::uint32_t* out) {
  if (!reader || !url || !item || !out) return E_FAIL;
  std::u16string value;
  *out =
      (!ItemGetString(*item, TAG_DISPLAY_TITLE, 0, &value) || !ItemGetString(*item, TAG_STREAM_URL, 0, &value)) ? 1 : 0;
  return 0;
}

// ---- Player's own callers and diagnostics ----------------------------------------------------------

bool HttpSetRequestHeaders(ReaderRecord* reader, std::string_view lines) {
  HttpConnection* c = ConnectionOf(reader);
  if (!c || !http::AreValidHeaderLines(lines)) return false;
  c->requestHeaders.assign(lines);
  c->useDefaultHeaders = lines.empty();
  return true;
}

std::int32_t HttpOpenHeld(ReaderRecord* reader, const char16_t* url) {
  HttpConnection* c = ConnectionOf(reader);
  if (!c || c->reader != reader || !url || (OpenFlags(reader).load() & READER_OPEN_QUICK)) return -1;
  reader->versionAndCaps =
      (reader->versionAndCaps & 0xFFFF) | (static_cast<ModuleWord>(READER_CAP_OWN_TAGS | READER_CAP_LIVE) << 16);
  const std::u16string text(url);
  c->held.store(true);
  Open(*c, &text);
  return 0;
}

HeldConnection HttpHeldConnection(ReaderRecord* reader) {
  HttpConnection* c = ConnectionOf(reader);
  if (!c || c->reader != reader || !c->held.load()) return HeldConnection::Lost;
  if (!c->thread) return HeldConnection::Ready;
  switch (c->state.load()) {
    case HTTP_STATE_CONNECTING: return HeldConnection::Waiting;
    case HTTP_STATE_STREAMING: {
      if (c->finished.load()) return HeldConnection::Ready;
      // A leading tag whole, with the prebuffer behind it, as far as the ring holds them.
      const std::size_t threshold = PrebufferThreshold(*c), size = c->ringSize.load();
      const auto tag = static_cast<std::size_t>(c->leadingTagEnd.load());
      const std::size_t want = std::max(threshold, std::min(tag + threshold, size > 2048 ? size - 2048 : 0));
      return Available(*c) >= want ? HeldConnection::Ready : HeldConnection::Waiting;
    }
    default: return HeldConnection::Ready;
  }
}

void HttpGiveUpHeld(ReaderRecord* reader) {
  HttpConnection* c = ConnectionOf(reader);
  if (!c || c->reader != reader || !c->held.load()) return;
  EndReceive(*c, HTTP_END_FAILED);
  StopReceive(*c);
  SetState(*c, HTTP_STATE_FAILED);
  SetStreamReady(*c, true);
}

bool HttpHeldAnswerIsDocument(ReaderRecord* reader) {
  HttpConnection* c = ConnectionOf(reader);
  if (!c || c->reader != reader || !c->held.load()) return false;
  const std::int32_t state = c->state.load();
  if (state != HTTP_STATE_STREAMING && state != HTTP_STATE_ENDED) return false;
  return http::ContentClassBits(c->response.contentType, c->contentLength.load() > 0, c->url) == READER_TYPE_DOCUMENT;
}

void HttpReleaseHeld(ReaderRecord* reader) {
  HttpConnection* c = ConnectionOf(reader);
  if (c && c->reader == reader && c->held.exchange(false)) HttpReaderClose(reader);
}

void HttpAbort(ReaderRecord* reader) {
  if (!reader) return;
  OpenFlags(reader).fetch_or(READER_OPEN_ABORT);
  HttpConnection* c = ConnectionOf(reader);
  if (!c || c->reader != reader) return;
  c->stop.store(true);
  c->socket.Shutdown();
  Notify(*c);
}

HttpReaderInfo InspectHttpReader(ReaderRecord* reader) {
  HttpReaderInfo info;
  HttpConnection* c = ConnectionOf(reader);
  if (!c) return info;
  info.hasConnection = true;
  info.threadRunning = c->thread && !c->finished.load();
  info.state = c->state.load();
  info.endCode = c->endCode.load();
  info.ringSize = c->ringSize;
  info.contentLength = c->contentLength.load();
  info.receivedPos = c->receivedPos.load();
  std::lock_guard<std::recursive_mutex> lock(c->textMutex);
  info.requests = c->requests;
  info.lastRequest = c->lastRequest;
  info.streamTitle = c->streamTitle;
  info.stationName = c->stationName;
  info.statusText = plat::text::Utf16ToUtf8(c->statusText);
  return info;
}

ReaderRecord HttpReaderRecord = {
    .versionAndCaps = 3 | (static_cast<ModuleWord>(READER_CAP_OWN_TAGS | READER_CAP_LIVE) << 16),
    .description = u"",
    .reserved5 = reinterpret_cast<void*>(&ReturnFirst),
    .reserved6 = reinterpret_cast<void*>(&ReturnFirst),
    .init = &HttpReaderInit,
    .quit = &HttpReaderQuit,
    .open = &HttpReaderOpen,
    .close = &HttpReaderClose,
    .read = &HttpReaderRead,
    .seek = &HttpReaderSeek,
    .getLength = &HttpReaderGetLength,
    .getPosition = &HttpReaderGetPosition,
    .canSeek = &HttpReaderCanSeek,
    .getTitle = &HttpReaderGetTitle,
    .getStationName = &HttpReaderGetStationName,
    .readTags = &HttpReaderReadTags,
    .control = &HttpReaderControl,
    .isStale = &HttpReaderIsStale,
};

}  // namespace orv
