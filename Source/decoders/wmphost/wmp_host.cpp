// The Windows Media host decoder: its record, the slots and the play body. The control plays on its own;
// what it does reaches the decoder through its events (wmp_host_events.cpp) and the redirected engine
// functions (wmp_redirect.cpp).
#include "decoders/wmphost/wmp_host.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

#include "decoders/wmphost/wmp_host_internal.h"
#include "foundation/settings.h"
#include "foundation/text/search.h"
#include "metadata/asf_reader.h"
#include "metadata/tag_readers.h"
#include "platform/device/device.h"
#include "platform/media/engine_formats.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "platform/sync/event.h"
#include "platform/sync/waitable.h"
#include "platform/text/case.h"
#include "platform/text/guid.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/window_messages.h"

namespace orv {
namespace wmphost {
namespace {

namespace reg = plat::registry;
using plat::text::Guid;

constexpr std::uint32_t kStrWindowsMediaFiles = 214;
constexpr plat::resources::StringEntry kStrings[] = {
    {kStrConnecting, u"Connecting..."},
    {kStrWindowsMediaFiles, u"Windows Media files"},
};
const plat::resources::StringTableRegistrar kRegistrar(plat::resources::kProgram, kStrings);

constexpr char16_t kExtensionsKey[] = u"SOFTWARE\\Microsoft\\MediaPlayer\\MLS\\Extensions";
// Counted in characters, including the description and the three terminators that BuildTypeFilter
// adds.
constexpr std::size_t kTypeFilterMax = 868;
// Playlist reuse has a bit for off and a bit for on; with neither set, ApplyDecoderFlags leaves
// the current choice as it is, and with both, on wins because it is tested last.
constexpr std::uint32_t kFlagsReuseOff = 1, kFlagsStreamsAsVideo = 2, kFlagsReuseOn = 4, kFlagsNoRedirection = 8;
constexpr std::uint32_t kPrefetchEveryMs = 10001;
// Given to WmpHostSetVolume or WmpHostSetPan instead of a level, it makes them fetch the host's
// current value.
constexpr std::int32_t kKeepVolume = -666;

// The reader control codes of the HTTP reader this decoder relies on.
constexpr std::uint32_t kReaderGetState = 0x1000;
constexpr std::uint32_t kReaderSetStateEvent = 0x8000;
constexpr std::uint32_t kReaderGetUrl = 0x40000;
constexpr std::uint32_t kReaderPause = 0x80000;
constexpr std::int32_t kReaderConnecting = 1;
constexpr std::int32_t kReaderStreaming = 2;
// Resolving a URL waits at most this long on the user-interface thread; the URL then goes on unresolved.
constexpr std::uint32_t kResolveLimitMs = 5000;

using plat::text::EndsWithNoCase;
using plat::text::StartsWithNoCase;

// The text after the last '.', or nothing.
std::u16string_view Extension(std::u16string_view path) {
  const auto dot = path.find_last_of(u'.');
  return dot == std::u16string_view::npos ? std::u16string_view() : path.substr(dot + 1);
}

// The MLS key's word for an extension: "audio", "video", something else, or nothing.
std::optional<std::u16string> RegisteredKind(std::u16string_view extension) {
  // An overlong or empty extension is answered without opening the registry.
  if (extension.empty() || extension.size() > 64) return std::nullopt;
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kExtensionsKey, &key) != 0) return std::nullopt;
  char16_t data[33] = {};
  // The size offered leaves the last character of the zeroed array out of reach, so the text stays
  // terminated even when the stored value has no terminator of its own.
  reg::DWORD type = 0, size = sizeof data - sizeof(char16_t);
  const std::u16string name(extension);
  const bool found = reg::RegQueryValueEx(key, name.c_str(), &type, data, &size) == 0 && type == reg::REG_SZ;
  reg::RegCloseKey(key);
  if (!found) return std::nullopt;
  return std::u16string(data);
}

// Asks the host for the flags kept under ".wma". When the host has none, zero is stored, so that
// an entry exists from then on.
std::uint32_t ReadDecoderFlags() {
  DecModule& m = Host();
  if (!m.hostCall) return 0;
  std::uint32_t flags = 0;
  char16_t name[] = u".wma";
  if (m.hostCall(HOSTMSG_GET_DECODER_FLAGS, name, sizeof name, &flags, sizeof flags) != 1) {
    flags = 0;
    m.hostCall(HOSTMSG_SET_DECODER_FLAGS, name, sizeof name, &flags, sizeof flags);
  }
  return flags;
}

void ApplyDecoderFlags(std::uint32_t flags) {
  WmpHostState& s = State();
  s.decoderFlags = flags;
  if (flags & kFlagsReuseOff) s.reusePlaylist = 0;
  if (flags & kFlagsReuseOn) s.reusePlaylist = 1;
  s.streamsAsVideo = (flags & kFlagsStreamsAsVideo) ? 1 : 0;
}

void BuildTypeFilter() {
  WmpHostState& s = State();
  // Built once only: the record's `typeFilter` points into this string, and building it again
  // could move the text under a reader of that pointer.
  if (!s.typeFilterText.empty()) return;
  s.hasVideoExtensions = 0;
  std::u16string pattern;
  const std::u16string description = LoadText(kStrWindowsMediaFiles, u"Windows Media files");
  reg::HKEY key{};
  std::vector<reg::NamedValue> values;
  if (reg::RegOpenKeyEx(reg::HKEY_LOCAL_MACHINE, kExtensionsKey, &key) == 0) {
    reg::ReadValues(key, &values);
    reg::RegCloseKey(key);
  }
  for (const reg::NamedValue& v : values) {
    const std::u16string& name = v.name;
    if (name.size() > 64 || v.data.size() > 64) continue;  // not an extension and its kind
    // The value arrives as raw bytes, so it is copied into a UTF-16 string and cut at the first
    // NUL. When there is no NUL, find answers npos and min keeps the full length.
    std::u16string kind(v.data.size() / 2, u'\0');
    std::memcpy(kind.data(), v.data.data(), kind.size() * 2);
    kind.resize(std::min(kind.find(u'\0'), kind.size()));
    const bool video = plat::text::EqualsNoCase(kind, u"video");
    if (!video && !plat::text::EqualsNoCase(kind, u"audio")) continue;
    // Noted before the check for another decoder, so a video extension counts even when someone
    // else already handles it.
    if (video) s.hasVideoExtensions = 1;
    if (DecModule& m = Host(); m.hostCall) {
      std::u16string ext = u"." + name;
      std::uint32_t taken = 0;
      // The host tells whether a decoder for the extension is already present; such extensions are
      // left to that decoder.
      m.hostCall(HOSTMSG_HAS_DECODER_FOR_EXT, ext.data(), static_cast<std::uint32_t>((ext.size() + 1) * 2), &taken,
                 sizeof taken);
      if (taken) continue;
    }
    // Entries are joined with semicolons: "mp3" and then "wav" give "*.MP3;*.WAV".
    std::u16string entry = (pattern.empty() ? u"" : u";") + std::u16string(u"*.") + plat::text::ToUpper(name);
    // Extensions that would not fit the filter are left out.
    if (pattern.size() + entry.size() + description.size() + 3 > kTypeFilterMax) continue;
    pattern += entry;
  }
  // A missing key or a list without usable entries still needs a valid filter.
  if (pattern.empty()) pattern = u"*.WM";
  // The filter is a pair of NUL-terminated strings, pattern then description, closed by one more
  // NUL.
  s.typeFilterText = pattern + u'\0' + description + u'\0' + u'\0';
  WmpHostModuleRecord().typeFilter = s.typeFilterText.c_str();
}

double ToSeconds(std::int64_t ms) { return static_cast<double>(ms) * 0.001; }

// Asks the HTTP reader where the URL ends after redirections; bounded, so a server that never answers
// cannot hold the user-interface thread.
std::optional<std::u16string> ResolveUrl(const std::u16string& url) {
  DecModule& m = Host();
  if (!m.hostCall) return std::nullopt;
  ReaderRecord* reader = nullptr;
  std::u16string in = url;
  m.hostCall(HOSTMSG_CREATE_READER, in.data(), static_cast<std::uint32_t>((in.size() + 1) * 2), &reader, sizeof reader);
  if (!reader) return std::nullopt;
  std::shared_ptr<plat::sync::Event> event = plat::sync::CreateEvent(false, false);
  plat::sync::Event* raw = event.get();
  std::optional<std::u16string> result;
  std::int32_t state = 0;
  // The event is handed over before open, so that a state change during the connection can already
  // signal it.
  if (reader->control) reader->control(reader, kReaderSetStateEvent, &raw, sizeof raw, nullptr, 0);
  if (reader->open && reader->open(reader, url.c_str()) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kResolveLimitMs);
    // Measured against one fixed deadline, so several waits together stay within kResolveLimitMs
    // instead of each starting afresh.
    auto left = [&] {
      const auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      return ms > 0 ? static_cast<std::uint32_t>(ms) : 0u;
    };
    plat::sync::WaitForSingleObject(*event, left());
    if (reader->control) reader->control(reader, kReaderGetState, nullptr, 0, &state, sizeof state);
    // A wake-up does not prove that the connection is complete, so the state is read again after
    // each wait.
    while (state == kReaderConnecting && left() > 0) {
      plat::sync::WaitForSingleObject(*event, left());
      if (reader->control) reader->control(reader, kReaderGetState, nullptr, 0, &state, sizeof state);
    }
    if (state == kReaderStreaming && reader->control) {
      // 4096 characters are the 8192 bytes offered below; the string is then cut at its first NUL.
      std::u16string text(4096, u'\0');
      reader->control(reader, kReaderGetUrl, nullptr, 0, text.data(), 8192);
      text.resize(std::char_traits<char16_t>::length(text.c_str()));
      if (!text.empty()) result = std::move(text);
    }
    if (reader->close) reader->close(reader);
  } else {
    // An open that failed may still leave a connection to give up.
    if (reader->close) reader->close(reader);
  }
  if (reader->control) {
    // The event dies with this function, so the reader has to let go of the pointer before it is
    // freed by the host.
    plat::sync::Event* none = nullptr;
    reader->control(reader, kReaderSetStateEvent, &none, sizeof none, nullptr, 0);
  }
  m.hostCall(HOSTMSG_FREE_READER, reader, kHostMsgReaderCopySize, nullptr, 0);
  return result;
}

// With reuse, the control's playlist is stripped of entries for other addresses, and an entry for
// `url`, perhaps put there by PrefetchNext, is made current. Without reuse, or when no entry
// matches, the URL is set directly.
void OpenUrl(bool reuse, const std::u16string& url) {
  plat::media::MediaPlayerControl* c = Control();
  if (!c) return;
  bool current = false;
  if (reuse) {
    plat::media::PlayerPlaylist& list = c->currentPlaylist();
    for (std::int32_t i = 0;;) {
      std::shared_ptr<plat::media::PlayerMedia> item = list.item(i);
      if (!item) break;
      if (!plat::text::EqualsNoCase(item->sourceURL(), url)) {
        // Removing an item moves the next one to index i, so i stays put. If the count did not
        // change, the removal failed and i must advance, or the loop would never end.
        const std::int32_t before = list.count();
        list.removeItem(item);
        if (list.count() == before) ++i;
        continue;
      }
      c->put_currentItem(item);
      current = true;
      ++i;
    }
  }
  if (!reuse || !current) c->put_URL(url);
}

// Appends the host's next file to the control's playlist once per track, so that OpenUrl finds it
// there when that file is played.
void PrefetchNext(std::int64_t pos) {
  WmpHostState& s = State();
  plat::media::MediaPlayerControl* c = Control();
  if (!c || s.prefetchDone) return;
  if (!s.reusePlaylist) {
    s.prefetchDone = 1;
    return;
  }
  std::shared_ptr<plat::media::PlayerMedia> media = c->currentMedia();
  const std::int64_t d = media ? static_cast<std::int64_t>(media->duration() * 1000) : 0;
  // A short track asks for the next entry from its middle on, a longer one in its last minute.
  const bool due = d < 90000 ? pos >= d / 2 : pos < d && d - pos < 60000;
  // A track of 60 s is due from 30,000 ms on, one of 180 s just after 120,000 ms. While the
  // duration is still unknown the done mark stays clear, so a later check tries again.
  if (d == 0 || !due) return;
  // Set before the host is asked, so a track asks at most once even when the answer cannot be
  // used.
  s.prefetchDone = 1;
  DecModule& m = Host();
  if (!m.hostCall) return;
  char16_t next[260] = {};
  m.hostCall(HOSTMSG_GET_NEXT_PATH, nullptr, 0, next, sizeof next);
  const std::u16string path(next);
  if (path.size() > 4 && EndsWithNoCase(path, u".WMA"))
    if (auto item = c->newMedia(path)) c->currentPlaylist().appendItem(item);
}

// When true, the control plays at full volume and centred, and its own levels are left out of use.
bool UseSystemVolume() { return plat::device::CurrentProfile().osMajor >= 4 && GetSettings().useSystemVolume; }

}  // namespace

// Never destroyed: a host object still alive at exit would otherwise destroy its window after the
// window layer is gone.
WmpHostState& State() {
  static WmpHostState& state = *new WmpHostState;
  return state;
}

std::u16string LoadText(std::uint32_t id, std::u16string_view fallback) {
  auto text = plat::resources::LoadString(plat::resources::kProgram, id);
  return text ? std::u16string(*text) : std::u16string(fallback);
}

// The placeholder is replaced by hand: 42 turns "Buffering (%d%%)" into "Buffering (42%)". A
// loaded text without the placeholder is returned unchanged.
std::u16string BufferingText(std::int32_t percent) {
  std::u16string text = LoadText(kStrBufferingPercent, u"Buffering (%d%%)");
  const std::string digits = std::to_string(percent) + "%";
  if (const auto at = text.find(u"%d%%"); at != std::u16string::npos)
    text.replace(at, 4, std::u16string(digits.begin(), digits.end()));
  return text;
}

// Resets the per-play fields first and then those that outlast a play. The order matters:
// ResetForPlay sets `acceptPcm` to 1, and it has to end at 0 here. The filter text is left alone
// because the record points into it.
void WmpHostState::Clear() {
  // ResetForPlay takes the same lock again, which only a recursive mutex allows.
  std::lock_guard<std::recursive_mutex> guard(lock);
  ResetForPlay(0);
  hostObject.reset();
  volume = 0;
  acceptPcm = 0;
  mediaIsVideo = videoAtLastStop = 0;
  lastVideoToggleTick = 0;
  lastWriteTick = 0;
  prefetchCheckTick = 0;
  adoptedHandle = plat::media::kInvalidFile;
  outputOpen = nullptr;
  earlyMargin = 0;
  holding = 0;
  heldFrames = 0;
  holdBuffer.clear();
  holdBuffer.shrink_to_fit();
  reusePlaylist = streamsAsVideo = 0;
  outputFormat = PcmFormat{};
  engineCallback = nullptr;
  engineCallbackInstance = 0;
  queue.clear();
  completedBytes = 0;
}

// Prepares the state for one play. What must carry over from the last one, such as `volume`,
// `videoAtLastStop` and `reusePlaylist`, is not touched.
void WmpHostState::ResetForPlay(std::uint32_t now) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  paused = 0;
  seekedWhilePaused = 0;
  // -1 stands for no seek waiting; WmpHostSetOutputTime stores a target in seconds here.
  pendingSeek = -1;
  lastPosition = -1;
  stallStart = 0;
  // The default patience in milliseconds; WmpHostStartPlayback raises it for large files.
  stallTimeout = 2000;
  pauseHoldCount = 0;
  lastOpenState = lastPlayState = 0;
  basePosition = 0;
  framesDelivered = 0;
  ended = nearEnd = 0;
  isUrl = 0;
  acceptPcm = 1;
  redirectAudio = 0;
  videoShown = 0;
  controlPlay = 0;
  firstWriteTick = 0;
  lastWriteTick = now;
  pauseStartTick = 0;
  bytesAccepted = 0;
  formatRefused = endOfStreamEvent = engineError = 0;
  readerOpenForEngine = 0;
  prefetchDone = 0;
  prefetchCheckTick = now;
  formatAnnouncePosted = 0;
  formatAnnounced = 0;
  headerBitrate = 0;
  currentPath.clear();
  headerTitle.clear();
  headerAuthor.clear();
  // The old bytes are cleared and the resize adds zeros, so the whole buffer is zero whatever its
  // earlier size.
  std::fill(scratch.begin(), scratch.end(), std::uint8_t{0});
  scratch.resize(kScratchBytes, 0);
  formatKnown = 0;
}

// Host words are read from the WMA record, not from this decoder's own; CopyHostWords brings them
// across at each play.
DecModule& Host() { return WmaModuleRecord(); }

// Null without a host object, so a caller that gets a control may also use `State().hostObject`.
plat::media::MediaPlayerControl* Control() { return State().hostObject ? PublishedControl() : nullptr; }

std::uint32_t Now() { return plat::time::GetTickCount(); }

// Writes the two capability bits into both records, so that they agree whichever one is read, and
// keeps the other flags.
void SetFlagBits(std::uint32_t seekable, std::uint32_t noPause) {
  for (DecModule* m : {&WmaModuleRecord(), &WmpHostModuleRecord()}) {
    ModuleWord f = m->flags & ~ModuleWord{DEC_FLAG_SEEKABLE | DEC_FLAG_NO_PAUSE};
    if (seekable) f |= DEC_FLAG_SEEKABLE;
    if (noPause) f |= DEC_FLAG_NO_PAUSE;
    m->flags = f;
  }
}

namespace {

// The words posted and not yet handled. A quick Next hands a posted word to the next decoder's control
// slot, which knows nothing of it: the words are freed here at stop, and a word this decoder no longer
// holds is never read.
struct PostedWords {
  std::mutex lock;
  std::unordered_set<std::uint32_t*> words;
};

PostedWords& Posted() {
  static PostedWords posted;
  return posted;
}

// Looks the word up by address without reading it. Whoever gets true owns the word and must delete
// it; everyone else must leave it alone.
bool TakePostedWord(std::uint32_t* word) {
  PostedWords& p = Posted();
  std::lock_guard<std::mutex> guard(p.lock);
  return p.words.erase(word) != 0;
}

}  // namespace

// Queues a call for later by posting a message that carries a heap word, which WmpHostControl
// takes back and frees.
void PostDeferredCall(std::uint32_t payload) {
  auto* word = new (std::nothrow) std::uint32_t(payload);
  if (!word) return;
  {
    PostedWords& p = Posted();
    std::lock_guard<std::mutex> guard(p.lock);
    // Registered before posting, because the message may be handled before PostMessage returns and
    // an unknown word would be ignored.
    p.words.insert(word);
  }
  // When posting fails, the word is deleted only if it is still registered, as
  // DropPostedDeferredCalls may already have freed it.
  if (!plat::ui::PostMessage(Host().hwndParent, WMU_BUTTON_ACTION, DECCTL_DEFERRED_CALL,
                             reinterpret_cast<plat::ui::LPARAM>(word)) &&
      TakePostedWord(word))
    delete word;
}

void DropPostedDeferredCalls() {
  std::unordered_set<std::uint32_t*> words;
  {
    PostedWords& p = Posted();
    std::lock_guard<std::mutex> guard(p.lock);
    // The swap empties the register under the lock, so a message handled afterwards finds its word
    // gone and does not touch the memory.
    words.swap(p.words);
  }
  for (std::uint32_t* word : words) delete word;
}

void SendStatusText(const std::u16string& text) {
  DecModule& m = Host();
  if (!m.hostCall) return;
  std::u16string t = text.substr(0, 100);
  m.hostCall(HOSTMSG_SET_STATUS_TEXT, t.data(), static_cast<std::uint32_t>((t.size() + 1) * 2), nullptr, 0);
}

std::int32_t HostQuery(std::uint32_t query, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  DecModule& m = Host();
  return m.hostQuery ? m.hostQuery(query, in, inSize, out, outSize) : -1;
}

// Returns a copy made under the lock, so the caller can keep it while a stop clears the original.
std::u16string CurrentPath() {
  WmpHostState& s = State();
  std::lock_guard<std::recursive_mutex> guard(s.lock);
  return s.currentPath;
}

// Adds what the control reports to the current flags and withdraws nothing: a missing pause sets
// the no-pause bit, an available position sets the seekable bit.
void RefreshCaps() {
  plat::media::MediaPlayerControl* c = Control();
  if (!c) return;
  const ModuleWord f = Host().flags;
  std::uint32_t noPause = (f & DEC_FLAG_NO_PAUSE) ? 1 : 0;
  std::uint32_t seekable = (f & DEC_FLAG_SEEKABLE) ? 1 : 0;
  if (!c->isAvailable(u"pause")) noPause = 1;
  if (c->isAvailable(u"currentPosition")) seekable = 1;
  SetFlagBits(seekable, noPause);
}

// The host window lives exactly as long as this object, so resetting `hostObject` also takes the
// window down.
WmpHostObject::WmpHostObject() { CreateWmpHostWindow(); }
WmpHostObject::~WmpHostObject() { DestroyWmpHostWindow(); }

// Answers the play position and, since it is called regularly during play, also drives the stall
// check, the late format announcement and the prefetch. With an output open the position is
// computed from the written audio; otherwise the control is asked.
std::int64_t PositionMs() {
  WmpHostState& s = State();
  const std::uint32_t now = Now();
  // The start tick is copied first, so that the test and the elapsed time use one value. It is
  // cleared before the state check, and one stall therefore triggers one check.
  if (const std::uint32_t stall = s.stallStart; stall != 0 && plat::time::TickElapsed(stall, now) > s.stallTimeout) {
    s.stallStart = 0;
    WmpHostCheckState();
  }
  std::int64_t pos = 0;
  if (OutModule* w = s.outputOpen.load()) {
    // While paused the answer is frozen: the base when nothing was written yet, else the last
    // computed position, else the base after a seek or 0.
    if (s.paused) {
      if (s.firstWriteTick == 0) return s.basePosition;
      if (s.lastPosition >= 0) return static_cast<std::int64_t>(s.lastPosition * 1000);
      return s.seekedWhilePaused ? s.basePosition.load() : 0;
    }
    if (!s.hostObject) return 0;
    PcmFormat f;
    {
      std::lock_guard<std::recursive_mutex> guard(s.lock);
      f = s.outputFormat;
    }
    const std::int64_t fb = f.FrameBytes();
    if (s.firstWriteTick == 0 || fb == 0 || f.rate == 0) {
      pos = s.basePosition;
    } else {
      // Base plus accepted audio, less what is still queued in the writer. With a base of 10,000,
      // 1,764,000 bytes of 16-bit stereo at 44,100 Hz (10,000 ms), 10,000 written and 9,500 heard,
      // the result is 19,500 ms.
      pos = s.basePosition + static_cast<std::int64_t>(s.bytesAccepted / fb) * 1000 / f.rate - w->getWrittenTime() +
            w->getOutputTime();
    }
    // Past two seconds with neither video nor delivered frames, the visualization is fed from the
    // scratch buffer, stamped 100 ms ahead.
    if (pos >= 2001 && !s.videoShown && s.framesDelivered == 0) {
      DecModule& m = Host();
      const auto ts = static_cast<std::int32_t>(pos + 100);
      const auto ch = static_cast<std::int32_t>(f.channels), bits = static_cast<std::int32_t>(f.bits);
      if (m.visAddSamples) m.visAddSamples(s.scratch.data(), 4608, ch, bits, ts);
      if (m.visReserved) m.visReserved(s.scratch.data(), 4608, ch, bits, ts);
    }
    // Kept in seconds for the paused branch above.
    s.lastPosition = static_cast<double>(pos) * 0.001;
  } else {
    plat::media::MediaPlayerControl* c = Control();
    pos = c ? static_cast<std::int64_t>(c->get_currentPosition() * 1000) : 0;
    // With no output open, a position past 500 ms shows that the control is playing, so the format
    // is announced unless that has been done or posted.
    if (pos > 500 && !s.formatAnnounced && !s.formatAnnouncePosted) WmpHostAnnounceFormat();
  }
  // Checked about every ten seconds, because PositionMs is called far more often than the next
  // track needs looking up.
  if (plat::time::TickElapsed(s.prefetchCheckTick, now) >= kPrefetchEveryMs) {
    s.prefetchCheckTick = now;
    PrefetchNext(pos);
  }
  return pos;
}

}  // namespace wmphost

using namespace wmphost;

namespace {

// When set, it makes the control in place of the platform, and WmpHostInit then skips the listing
// of the platform's engine formats.
WmpControlFactory g_factory = nullptr;

void Config(HWND) {}

DecModule& Record() {
  // The slots are filled once, on first use; later calls return the same record with whatever the
  // core has written into it.
  static DecModule& record = []() -> DecModule& {
    DecModule& r = WmpHostModuleRecord();
    r.description = u"Quillora WM Decoder";
    r.typeFilter = u"";
    r.flags = DEC_FLAG_SEEKABLE;
    r.config = Config;
    r.about = Config;
    r.init = WmpHostInit;
    r.quit = WmpHostQuit;
    r.isOurFile = WmpHostIsOurFile;
    r.getFileInfo = WmpHostGetFileInfo;
    r.play = WmpHostPlay;
    r.pause = WmpHostPause;
    r.unpause = WmpHostUnpause;
    r.isPaused = WmpHostIsPaused;
    r.stop = WmpHostStop;
    r.getLength = WmpHostGetLength;
    r.getOutputTime = WmpHostGetOutputTime;
    r.setOutputTime = WmpHostSetOutputTime;
    r.setVolume = WmpHostSetVolume;
    r.setPan = WmpHostSetPan;
    r.control = WmpHostControl;
    r.readMetadata = WmpHostReadMetadata;
    r.writeMetadata = WmpHostWriteMetadata;
    r.getMediaType = WmpHostGetMediaType;
    r.getMimeType = WmpHostGetMimeType;
    return r;
  }();
  return record;
}

// The host words the core filled into this record, copied into the WMA record (all but the start flags).
void CopyHostWords() {
  DecModule& from = Record();
  DecModule& to = WmaModuleRecord();
  if (&from == &to) return;
  // The code here reads these words through Host(), so a word left out would keep its value from
  // an earlier play.
  to.hwndParent = from.hwndParent;
  to.hostQuery = from.hostQuery;
  to.startPosition = from.startPosition;
  to.hostCall = from.hostCall;
  to.applyThreadPriority = from.applyThreadPriority;
  to.visOpen = from.visOpen;
  to.visClose = from.visClose;
  to.visAddSamples = from.visAddSamples;
  to.visSelect = from.visSelect;
  to.visReserved = from.visReserved;
  to.dspOutputSize = from.dspOutputSize;
  to.dspProcess = from.dspProcess;
  to.setInfo = from.setInfo;
  to.reader = from.reader;
  to.output = from.output;
}

}  // namespace

namespace wmphost {
std::unique_ptr<plat::media::MediaPlayerControl> CreateControl(plat::ui::HWND host) {
  if (g_factory) return g_factory(host);
  if (!plat::media::IsMediaPlayerControlAvailable()) return nullptr;
  return plat::media::CreateMediaPlayerControl(host);
}
bool ControlAvailable() { return g_factory || plat::media::IsMediaPlayerControlAvailable(); }
}  // namespace wmphost

void SetWmpHostControlFactory(WmpControlFactory factory) { g_factory = factory; }

DecModule* GetWmpHostDecoderModule() { return &Record(); }

// Clear comes first because it zeroes the reuse and video choices that ApplyDecoderFlags sets
// right after it.
std::int32_t WmpHostInit() {
  Record();
  WmpHostState& s = State();
  s.Clear();
  const std::uint32_t flags = ReadDecoderFlags();
  ApplyDecoderFlags(flags);
  if (ControlAvailable() && !EngineRedirectionInstalled() && !(flags & kFlagsNoRedirection)) InstallEngineRedirection();
  // The platform lists its engine's formats where the type filter reads them (kept from the last start
  // while the engine is the same).
  if (!g_factory) plat::media::ListEngineFormats();
  BuildTypeFilter();
  // Set here as well, because BuildTypeFilter returns early when the text exists from an earlier
  // start.
  Record().typeFilter = s.typeFilterText.c_str();
  if (s.hasVideoExtensions && Host().hostCall) {
    // A local copy, as the host call takes a pointer to writable memory.
    Guid video = kVideoType;
    Host().hostCall(HOSTMSG_ADD_SERVICE, &video, sizeof video, nullptr, 0);
  }
  return 0;
}

// The host object goes first, and with it the window and control; words still posted are freed
// after that.
void WmpHostQuit() {
  State().hostObject.reset();
  DropPostedDeferredCalls();
}

bool WmpHostListsMp3() {
  // The search stops at the first NUL, so it sees the pattern and not the description. A match
  // means that MP3 is registered and no other decoder had claimed it.
  const std::u16string& filter = State().typeFilterText;
  return !filter.empty() && FindSubstringNoCase(filter.c_str(), u".mp3") != nullptr;
}

// Judges by the address scheme alone. The prefixes are compared with their case, and plain HTTP is
// taken only when the filter lists MP3.
std::int32_t WmpHostIsOurFile(const char16_t* path) {
  if (!path) return 0;
  const std::u16string_view p(path);
  if (p.starts_with(u"rtsp://") || p.starts_with(u"mms://")) return 1;
  return p.starts_with(u"http://") && WmpHostListsMp3() ? 1 : 0;
}

// The registry's word for the extension comes first. Without one, "wma", the addresses this
// decoder takes and HTTP addresses count as audio, and everything else as video.
std::int32_t WmpHostGetMediaType(const char16_t* path, void* major16, void* subtype16) {
  const std::u16string_view p = path ? path : u"";
  if (subtype16) std::memcpy(subtype16, &kSubtype, sizeof kSubtype);
  Guid major = kVideoType;
  if (auto kind = RegisteredKind(Extension(p));
      kind && (plat::text::EqualsNoCase(*kind, u"audio") || plat::text::EqualsNoCase(*kind, u"video"))) {
    major = plat::text::EqualsNoCase(*kind, u"audio") ? kAudioType : kVideoType;
  } else if (plat::text::EqualsNoCase(Extension(p), u"wma") || WmpHostIsOurFile(path) ||
             StartsWithNoCase(p, u"http://")) {
    major = kAudioType;
  }
  if (major16) std::memcpy(major16, &major, sizeof major);
  return 1;
}

// Offers two types, at index 0 and 1, once a video extension is known. The buffer needs room for
// the terminator: "video/wmv" has 9 characters and takes 10.
std::int32_t WmpHostGetMimeType(std::int32_t index, char16_t* out, std::int32_t outChars) {
  if (!State().hasVideoExtensions || !out || index < 0 || index > 1) return 0;
  const std::u16string_view type = index == 0 ? u"video/wmv" : u"video/x-wmv";
  if (outChars <= static_cast<std::int32_t>(type.size())) return 0;
  std::copy(type.begin(), type.end(), out);
  out[type.size()] = 0;
  return 1;
}

std::int32_t WmpHostReadMetadata(ReaderRecord*, const char16_t* path, MediaItem*) {
  const std::u16string_view ext = Extension(path ? path : u"");
  if (!ext.empty()) {
    // The dots on both sides force a whole match: "mp4" is found as ".mp4.", while "mp" is not
    // found at all.
    const std::u16string needle = u"." + std::u16string(ext) + u".";
    if (FindSubstringNoCase(u".m4a.m4b.m4v.m4p.mp4.mpeg4.3g2.3gp.", needle.c_str()))
      return static_cast<std::int32_t>(0x8C0F1021u);
  }
  return static_cast<std::int32_t>(0x8C0F1003u);
}

std::int32_t WmpHostWriteMetadata(ReaderRecord*, const char16_t*, MediaItem*) {
  return static_cast<std::int32_t>(0x8C0F1002u);
}

namespace {

// Cuts the text to leave room for the terminator, so `chars` must be at least 1.
void CopyOut(std::u16string text, char16_t* out, std::size_t chars) {
  if (!out) return;
  text.resize(std::min(text.size(), chars - 1));
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = 0;
}

// Puts the separator in only when both parts have text, so a missing artist leaves the bare title.
std::u16string Joined(const std::u16string& first, const std::u16string& second) {
  if (first.empty()) return second;
  if (second.empty()) return first;
  return first + u" - " + second;
}

// The name without folder and extension: "C:\Music\Song.wma" gives "Song". A forward slash counts
// only when the path has no backslash.
std::u16string WmaFileName(const std::u16string& path) {
  if (path.size() <= 4 || !EndsWithNoCase(path, u".wma")) return {};
  auto slash = path.find_last_of(u'\\');
  if (slash == std::u16string::npos) slash = path.find_last_of(u'/');
  const std::u16string name = slash == std::u16string::npos ? path : path.substr(slash + 1);
  return name.size() >= 4 ? name.substr(0, name.size() - 4) : std::u16string();
}

}  // namespace

// With a path it describes that file from its tags and header; without one it describes what is
// playing, from the header read at the start or, for a network stream, from the control.
void WmpHostGetFileInfo(ReaderRecord* reader, const char16_t* path, char16_t* title, std::int32_t* lengthMs) {
  constexpr std::size_t kTitleChars = 520;
  WmpHostState& s = State();
  if (path && *path) {
    std::u16string t;
    if (reader && reader->canSeek && reader->canSeek(reader) && reader->open) {
      // The reader belongs to the caller, so the quick-open bit is added for this one open and the
      // old flags are put back whether it succeeds or not.
      const ModuleWord flags = reader->openFlags;
      reader->openFlags = flags | READER_OPEN_QUICK;
      if (reader->open(reader, path) == 0) {
        char16_t id3Title[128] = {}, id3Artist[128] = {};
        ReadId3TitleArtist(reader, id3Title, id3Artist);
        if (reader->close) reader->close(reader);
        t = Joined(id3Artist, id3Title);
      }
      reader->openFlags = flags;
    }
    if (reader && reader != Host().reader) {
      char16_t asfTitle[kAsfHeaderTextChars] = {}, asfAuthor[kAsfHeaderTextChars] = {};
      std::int32_t length = 0;
      ReadAsfHeader(reader, path, asfTitle, asfAuthor, nullptr, &length, nullptr);
      // A title from the ID3 tag wins over the ASF header's, but the header's length is taken
      // either way.
      if (t.empty()) t = Joined(asfAuthor, asfTitle);
      if (lengthMs && length > 0) *lengthMs = length;
    }
    if (t.empty()) t = WmaFileName(path);
    CopyOut(t, title, kTitleChars);
    return;
  }
  if (lengthMs) *lengthMs = WmpHostGetLength();
  if (!title) return;
  const std::u16string current = CurrentPath();
  plat::media::MediaPlayerControl* c = Control();
  ReaderRecord* bound = Host().reader;
  std::u16string t;
  if (bound && bound->canSeek && !bound->canSeek(bound) && current.substr(0, 8).find(u"://") != std::u16string::npos) {
    // Counts as 100 when the control is not buffering. Both 0 and 100 then show the name instead
    // of a percentage.
    const std::int32_t p = c && s.hostObject && s.hostObject->buffering ? c->bufferingProgress() : 100;
    std::shared_ptr<plat::media::PlayerMedia> media = c ? c->currentMedia() : nullptr;
    const std::u16string n = media ? media->name() : u"";
    if (p != 0 && p != 100) {
      t = BufferingText(p) + u" " + (n.empty() ? current : n);
    } else {
      t = !n.empty() ? n : LoadText(kStrConnecting, u"Connecting...") + u" " + current;
    }
  } else {
    t = Joined(s.headerAuthor, s.headerTitle);
    if (t.empty()) t = WmaFileName(current);
  }
  CopyOut(t, title, kTitleChars);
}

std::int32_t WmpHostPlay(const char16_t* path) {
  // Done at every play, since the core may have set another reader, output or start position since
  // the last one.
  CopyHostWords();
  return WmpHostStartPlayback(path);
}

// An object whose control could not be made is dropped at once, so that the next play tries again.
void WmpHostCreateObject() {
  WmpHostState& s = State();
  if (!s.hostObject) s.hostObject = std::make_unique<WmpHostObject>();
  if (!PublishedControl()) s.hostObject.reset();
}

// Starts a play in a fixed order: flags and state, host object, a probe of the file, levels,
// header texts, address, then play. It answers 0 when the control was started and -1 when the file
// does not open or there is no control.
std::int32_t WmpHostStartPlayback(const char16_t* pathArg) {
  WmpHostState& s = State();
  DecModule& m = Host();
  const std::u16string path = pathArg ? pathArg : u"";
  if (m.hostCall) ApplyDecoderFlags(ReadDecoderFlags());
  ReaderRecord* reader = m.reader;
  const bool canSeek = reader && reader->canSeek && reader->canSeek(reader);
  // A live source is marked as one that cannot be paused.
  SetFlagBits(canSeek ? 1 : 0, reader && (ReaderCaps(*reader) & READER_CAP_LIVE) ? 1 : 0);
  s.ResetForPlay(Now());
  // Computed before the mark is cleared: after a play that showed video, the playlist is not
  // reused.
  const bool reuse = s.reusePlaylist && !s.videoAtLastStop;
  s.videoAtLastStop = 0;
  Guid major{};
  WmpHostGetMediaType(path.c_str(), &major, nullptr);
  s.mediaIsVideo = major == kVideoType ? 1 : 0;
  WmpHostCreateObject();
  // The quick open proves that the file can be read and yields its length for the stall limit; the
  // reader is closed again before the control starts.
  if (canSeek && reader->open) {
    const ModuleWord flags = reader->openFlags;
    reader->openFlags = flags | READER_OPEN_QUICK;
    const bool opened = reader->open(reader, path.c_str()) == 0;
    reader->openFlags = flags;
    if (!opened) return -1;
    const std::int64_t length = reader->getLength ? reader->getLength(reader) : -1;
    // Large files get more time before they count as stalled: 64 MiB gives 67,108,864 / 16,384 +
    // 2,000 = 6,096 ms.
    if (length > 16777216)
      s.stallTimeout = static_cast<std::uint32_t>(std::min<std::int64_t>(length / 16384 + 2000, 0x7FFFFFFF));
    if (reader->close) reader->close(reader);
  }
  plat::media::MediaPlayerControl* c = Control();
  if (!c) {
    // ResetForPlay had switched this on; without a control no audio may be accepted.
    s.acceptPcm = 0;
    return -1;
  }
  // Setting the URL must not start playback by itself, as `controlPlay` has to be set before play
  // is called.
  c->put_autoStart(false);
  c->put_enableErrorDialogs(false);
  c->put_invokeURLs(false);
  // Brings the host's current levels to the control, which may have just been created.
  WmpHostSetVolume(kKeepVolume);
  WmpHostSetPan(kKeepVolume);
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.currentPath = path;
  }
  // The control may be given a helper file in place of the real path, for MP3 paths that do not
  // begin with a slash and for HTTP addresses without a "wma" ending. `currentPath` keeps the real
  // one.
  std::u16string given = path;
  if (WmpHostListsMp3() && path.size() >= 5) {
    const std::u16string_view ext = Extension(path);
    const bool mp3 = plat::text::EqualsNoCase(ext, u"mp3");
    if ((mp3 && path[0] != u'\\' && path[0] != u'/') ||
        (StartsWithNoCase(path, u"http://") && !plat::text::EqualsNoCase(ext, u"wma")))
      given = kHelperFile;
  }
  if (canSeek && reader) {
    char16_t title[kAsfHeaderTextChars] = {}, author[kAsfHeaderTextChars] = {};
    std::int32_t bitrate = 0;
    ReadAsfHeader(reader, path.c_str(), title, author, nullptr, nullptr, &bitrate);
    // Filled only while still empty, so a text that arrived in the meantime is not overwritten.
    if (s.headerTitle.empty()) s.headerTitle = title;
    if (s.headerAuthor.empty()) s.headerAuthor = author;
    s.headerBitrate = bitrate > 0 ? static_cast<std::uint32_t>(bitrate) : 0;
  }
  std::u16string url = given;
  s.acceptPcm = 1;
  s.redirectAudio = GetSettings().gaplessPlayback ? 1 : 0;
  if (const auto sep = url.find(u"://"); sep != std::u16string::npos) {
    const std::u16string scheme = url.substr(0, sep);
    // Only a plausible scheme name, short and made of letters, digits, '-', '.' and '_', leads to
    // a protocol decision or a redirect lookup.
    const bool valid = scheme.size() < 64 && std::all_of(scheme.begin(), scheme.end(), [](char16_t ch) {
                         return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') ||
                                (ch >= u'0' && ch <= u'9') || ch == u'-' || ch == u'.' || ch == u'_';
                       });
    if (valid) {
      // These streams are marked as not pausable and go to the control as they are; other
      // addresses are first followed through their redirections.
      if (StartsWithNoCase(scheme, u"mms") || StartsWithNoCase(scheme, u"rtsp")) {
        SetFlagBits((Host().flags & DEC_FLAG_SEEKABLE) ? 1 : 0, 1);
      } else if (auto resolved = ResolveUrl(url)) {
        url = *resolved;
      }
    }
    s.isUrl = 1;
  }
  OpenUrl(reuse, url);
  // -1 marks the time inside play(). Code that asks for 1, such as the layout handler, therefore
  // leaves the video alone until the call has returned.
  s.controlPlay = -1;
  c->play();
  s.controlPlay = 1;
  if (!EngineRedirectionInstalled()) {
    // With no redirected engine functions in place, the announcement is posted, so that it runs
    // after this function has returned.
    PostDeferredCall(kDeferredAnnounceFormat);
    s.formatAnnouncePosted = 1;
  }
  return 0;
}

void WmpHostPause() {
  WmpHostState& s = State();
  if (s.isUrl && !s.paused) {
    // What a network stream allows may become known only after it has connected, so the control is
    // asked again before the pause is refused or accepted.
    RefreshCaps();
    if (Host().flags & DEC_FLAG_NO_PAUSE) return;
  }
  const bool was = s.paused;
  s.paused = 1;
  if (plat::media::MediaPlayerControl* c = Control()) c->pause();
  if (OutModule* w = Host().output) w->pause(1);
  // Only the first of several pauses notes the time; otherwise a repeated call would shorten the
  // pause that WmpHostUnpause measures.
  if (!was) {
    PositionMs();
    s.pauseStartTick = Now();
  }
  s.seekedWhilePaused = 0;
  if (ReaderRecord* r = Host().reader; r && r->control) {
    const std::uint32_t one = 1;
    r->control(r, kReaderPause, &one, sizeof one, nullptr, 0);
  }
}

void WmpHostUnpause() {
  WmpHostState& s = State();
  // Moves the first write forward by the length of the pause, so that a break of 3,000 ms does not
  // count as playing time. It has to happen before the start tick is cleared.
  if (s.paused && s.firstWriteTick != 0) s.firstWriteTick += Now() - s.pauseStartTick;
  s.pauseStartTick = 0;
  if (ReaderRecord* r = Host().reader; r && r->control) {
    const std::uint32_t zero = 0;
    r->control(r, kReaderPause, &zero, sizeof zero, nullptr, 0);
  }
  if (OutModule* w = Host().output) w->pause(0);
  s.holding = 0;
  // The hold ends with the pause; left counting, every later write would be held again.
  s.pauseHoldCount = 0;
  if (plat::media::MediaPlayerControl* c = Control()) {
    c->play();
    if (s.videoShown && s.controlPlay == 1 && !s.ended) WmpHostPlaceVideo(false);
  }
  // Cleared late, so PositionMs goes on answering the frozen position until the output and the
  // control have been restarted.
  s.paused = 0;
  s.seekedWhilePaused = 0;
}

std::int32_t WmpHostIsPaused() { return State().paused ? 1 : 0; }

void WmpHostStop() {
  WmpHostState& s = State();
  DecModule& m = Host();
  // Cleared first: an engine thread waiting for room in the writer gives up at once.
  s.acceptPcm = 0;
  if (plat::media::MediaPlayerControl* c = Control()) {
    s.ended = 1;
    // The control is stopped before the reader's handle is closed, and the reader word is cleared
    // last.
    ReaderRecord* r = m.reader;
    // The reader's own threads read the flags while it streams.
    if (r) std::atomic_ref<ModuleWord>(r->openFlags).fetch_or(READER_OPEN_ABORT);
    c->stop();
    if (r) RedirectCloseHandle(r);
    m.reader = nullptr;
  }
  s.paused = 0;
  s.seekedWhilePaused = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.currentPath.clear();
  }
  s.ended = 1;
  s.isUrl = 0;
  if (s.videoShown) {
    s.videoShown = 0;
    HostQuery(1, nullptr, 0, nullptr, 0);
    if (WmpHostWindow* w = TheHostWindow()) w->PlaceVideo(false, false, nullptr, false, nullptr);
    // Makes the next play set its URL directly instead of reusing the playlist.
    s.videoAtLastStop = 1;
  }
  // The exchange takes the writer out in one step, so it is closed once and other threads see no
  // output from here on.
  if (OutModule* w = s.outputOpen.exchange(nullptr)) {
    w->close();
    if (m.visClose) m.visClose();
    s.holding = 0;
    ReleaseHold();
  } else if (m.visClose) {
    m.visClose();
  }
  s.controlPlay = 0;
  // What was deferred belongs to the stream just stopped.
  DropPostedDeferredCalls();
}

// The length in milliseconds, or 0 when there is no control or item, or when the duration is not
// positive or does not fit 32 bits.
std::int32_t WmpHostGetLength() {
  plat::media::MediaPlayerControl* c = Control();
  if (!c) return 0;
  std::shared_ptr<plat::media::PlayerMedia> item = c->get_currentItem();
  if (!item) return 0;
  const double ms = item->duration() * 1000;
  return ms > 0 && ms < 2147483647.0 ? static_cast<std::int32_t>(ms) : 0;
}

std::int32_t WmpHostPosition() {
  const std::int64_t pos = PositionMs();
  // Clamped because the position is kept in 64 bits and a plain cast could wrap.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(pos, INT32_MIN, INT32_MAX));
}

std::int32_t WmpHostGetOutputTime() { return WmpHostPosition(); }

// Moves the control first and resets the writer and position counters only when it accepted; a
// refused seek leaves them as they were.
void WmpHostSetOutputTime(std::int32_t ms) {
  WmpHostState& s = State();
  plat::media::MediaPlayerControl* c = Control();
  if (!c) return;
  PcmFormat f;
  {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    f = s.outputFormat;
  }
  const std::int64_t old = s.framesDelivered;
  // Set ahead of the move, so frames counted during it start from the target, and put back on
  // refusal. At 44,100 Hz, 5,000 ms is frame 220,500.
  s.framesDelivered = static_cast<std::int64_t>(f.rate) * ms / 1000;
  const double target = ToSeconds(ms);
  std::int32_t playState = c->playState();
  if (playState == plat::media::kPlayStateStopped) playState = 0;
  bool done = c->put_currentPosition(target);
  if (!done && playState == 0) {
    // A control that is stopped or not yet started may refuse a position, so the target is kept
    // for later. A value of 0 blocks this; it is set once a seek went through or was refused in
    // another state.
    if (s.pendingSeek != 0) s.pendingSeek = target;
  } else {
    s.pendingSeek = 0;
  }
  if (!done) {
    s.framesDelivered = old;
    return;
  }
  if (s.paused) s.seekedWhilePaused = 1;
  // Audio queued for the old position is thrown away first, and then the buffers waiting in the
  // queue are completed.
  if (OutModule* w = Host().output) w->flush(ms);
  CompleteQueuedHeaders(nullptr);
  s.ended = 0;
  // With no first write and no accepted bytes, PositionMs answers the new base until audio arrives
  // again.
  s.firstWriteTick = 0;
  s.basePosition = ms;
  s.lastWriteTick = Now();
  s.bytesAccepted = 0;
}

void WmpHostSetVolume(std::int32_t v) {
  WmpHostState& s = State();
  DecModule& m = Host();
  if (m.output && m.output->setVolume) m.output->setVolume(v);
  if (v == kKeepVolume) {
    // Seeded with the last volume, so a host that does not answer leaves the level unchanged.
    std::uint32_t prop = HOSTPROP_VOLUME, value = s.volume;
    if (m.hostCall) m.hostCall(HOSTMSG_GET_PROPERTY, &prop, sizeof prop, &value, sizeof value);
    v = static_cast<std::int32_t>(value);
  }
  // A level outside 0 to 255 is replaced by the last valid one.
  if (v > 255 || v < 0) v = static_cast<std::int32_t>(s.volume);
  s.volume = static_cast<std::uint32_t>(v);
  plat::media::MediaPlayerControl* c = Control();
  if (!c) return;
  // Maps 0 to 255 onto the control's 0 to 100 by way of hundredths: 128 gives d = -4980 and then
  // 50, while 255 gives 100 and 0 gives 0.
  const std::int32_t d = (v - 255) * 10000 / 255;
  const std::int32_t control = UseSystemVolume() ? 100 : (10000 + d) / 100;
  c->put_volume(control);
  // The host object exists whenever Control() answers a control, so it needs no test of its own.
  s.hostObject->volume = control;
}

void WmpHostSetPan(std::int32_t p) {
  WmpHostState& s = State();
  DecModule& m = Host();
  if (p == kKeepVolume) {
    std::uint32_t prop = HOSTPROP_PANNING, value = 0;
    if (m.hostCall) m.hostCall(HOSTMSG_GET_PROPERTY, &prop, sizeof prop, &value, sizeof value);
    p = static_cast<std::int32_t>(value);
  }
  if (m.output && m.output->setPan) m.output->setPan(p);
  plat::media::MediaPlayerControl* c = Control();
  if (!c) return;
  // Scales a pan of -128 to 128 to a balance of -100 to 100: 64 gives 50.
  const std::int32_t b = UseSystemVolume() ? 0 : p * 100 / 128;
  c->put_balance(b);
  s.hostObject->balance = b;
}

std::int32_t WmpHostControl(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  WmpHostState& s = State();
  switch (code) {
    case DECCTL_DEFERRED_CALL: {
      // The word posted by PostDeferredCall arrives in `out`. It must be claimed before it is
      // read, since a stop may have freed it already.
      auto* word = static_cast<std::uint32_t*>(out);
      if (!word || !TakePostedWord(word)) return -1;
      const std::uint32_t payload = *word;
      delete word;
      // A count of 0 means that the hold has ended, and the word is ignored. Otherwise each word
      // adds one, and the control is paused when the count goes from 4 to 5.
      if (payload == kDeferredPauseHold && s.pauseHoldCount != 0) {
        if (++s.pauseHoldCount > 4)
          if (plat::media::MediaPlayerControl* c = Control()) c->pause();
      } else if (payload == kDeferredAnnounceFormat) {
        WmpHostAnnounceFormat();
      }
      return -1;
    }
    case DECCTL_LAYOUT_CHANGED:
      // Video is moved only during a running play, not inside the play() call and not after the
      // end.
      if (s.hostObject && s.videoShown && s.controlPlay == 1 && !s.ended) WmpHostPlaceVideo(true);
      return -1;
    case DECCTL_IDLE_FLAGS:
      // The caller's buffer is filled only for an exact 4-byte request made during a play;
      // otherwise it stays as it was.
      if (out && outSize == 4 && !in && s.controlPlay != 0) {
        const std::uint32_t flags = s.videoShown ? 5 : 6;
        std::memcpy(out, &flags, 4);
      }
      return 0;
    case DECCTL_VIDEO_REQUEST:
      if (in && inSize == 4 && out) {
        std::uint32_t what = 0;
        std::memcpy(&what, in, 4);
        if (WmpHostWindow* w = TheHostWindow()) w->VideoRequest(what, static_cast<std::uint32_t*>(out));
      }
      return -1;
    case DECCTL_VIDEO_TOGGLED: s.lastVideoToggleTick = Now(); return -1;
    default: return -1;
  }
}

}  // namespace orv
