// What the decoder does with the control's events: when a stream counts as ended, when video takes over
// the panel, the status line while connecting and buffering, the stream's tags and its format.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <string>
#include <thread>

#include "decoders/wmphost/wmp_host.h"
#include "decoders/wmphost/wmp_host_internal.h"
#include "metadata/media_item.h"
#include "metadata/tag_id.h"
#include "platform/resources/resources.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/window_messages.h"

namespace orv {
namespace wmphost {
namespace {

namespace media = plat::media;

constexpr std::uint32_t kActionPause = 3;
constexpr std::uint32_t kButtonPressQuiet = 5;
constexpr std::uint32_t kButtonReleaseQuiet = 6;
// The longest the end of a stream waits for the writer to play out on the user-interface thread.
constexpr std::int64_t kDrainLimitMs = 10000;
constexpr std::uint32_t kDrainPollMs = 50;

// A stallStart of 0 means the watchdog is not running, so a tick count that happens to be 0 is
// stored as 1.
void StartWatchdog() {
  const std::uint32_t now = Now();
  State().stallStart = now ? now : 1;
}

// Buffering and connecting share one status line. The caller passes the state of the other one,
// and the line is blanked only when that one no longer needs it.
void ClearStatusUnless(bool other) {
  if (!other) {
    char16_t none = 0;
    if (Host().hostCall) Host().hostCall(HOSTMSG_SET_STATUS_TEXT, &none, sizeof none, nullptr, 0);
  }
}

}  // namespace

void WmpHostOnOpenState(std::uint32_t state) {
  WmpHostState& s = State();
  media::MediaPlayerControl* c = Control();
  // The engine tells of an open late, also after the stream was stopped: a stopped stream takes no panel,
  // or its window would stay over the skin with nothing to hide it.
  if (state == media::kOpenStateMediaOpen && !s.videoShown && !s.ended) {
    std::int32_t w = 0, h = 0;
    WmpHostWindow* window = TheHostWindow();
    // One sign of video is enough: the media is already known as video, the window reports video,
    // or a URL is set to stream as video.
    const bool video = s.mediaIsVideo || (c && window && window->GetVideoInfo(&w, &h)) || (s.isUrl && s.streamsAsVideo);
    if (video) {
      // With video the engine keeps its own sound. Clearing acceptPcm also stops
      // WmpHostOnPlayState from restarting playback after a pause.
      s.redirectAudio = 0;
      s.acceptPcm = 0;
      plat::ui::HWND hwnd = window ? window->GetHwnd() : nullptr;
      HostQuery(0, &hwnd, sizeof hwnd, nullptr, 0);
      // Set before the placement, because WmpHostPlaceVideo clears this flag during a full-screen
      // switch and then puts back the value it found. It also keeps a second media-open event from
      // taking the panel again.
      s.videoShown = 1;
      WmpHostPlaceVideo(false);
      WmpHostSetVolume(-666);
    }
  }
  if (state == media::kOpenStateMediaOpen && s.isUrl) {
    WmpHostCopyMediaInfo();
    RefreshCaps();
  }
  s.lastOpenState = state;
  // For a URL each open state other than media-open counts as connecting. A local file never shows
  // it.
  WmpHostSetConnecting(s.isUrl && state != media::kOpenStateMediaOpen);
}

void WmpHostOnPlayState(std::uint32_t state) {
  WmpHostState& s = State();
  if (state == media::kPlayStateStopped) {
    s.lastPlayState = state;
    // The lock covers only the copy of the format, so it is not held while WmpHostFinish waits for
    // the writer.
    const PcmFormat f = [&] {
      std::lock_guard<std::recursive_mutex> guard(s.lock);
      return s.outputFormat;
    }();
    // 64-bit: the length of a 200 s track in frames times 1000 does not fit 32 bits.
    const std::int64_t len = static_cast<std::int64_t>(WmpHostGetLength()) * f.rate / 1000;
    const std::int64_t three = static_cast<std::int64_t>(f.rate) * 3000 / 1000;
    // A stop counts as the end when no more than three seconds of frames are undelivered. At 44100
    // Hz a 200 s track has 8820000 frames, so 8687700 delivered are enough. Tracks of three
    // seconds or less skip this test, which they would pass with nothing delivered, and rely on
    // the two flags. Any other stop only starts the watchdog.
    if (s.nearEnd || (len > three && len - three <= s.framesDelivered) || s.endOfStreamEvent)
      WmpHostFinish();
    else
      StartWatchdog();
    WmpHostSetBuffering(false);
    return;
  }
  // Any state but stopped shows the engine is alive and cancels the watchdog, except after a
  // refused format, where it keeps running.
  if (!s.formatRefused) s.stallStart = 0;
  switch (state) {
    case media::kPlayStatePaused:
      s.lastPlayState = state;
      if (!s.paused) {
        const std::uint32_t now = Now();
        // A pause the player did not ask for, less than a second after a video toggle, is passed
        // on as a press and release of the pause button. Zeroing the tick makes one toggle count
        // once.
        if (s.lastVideoToggleTick && plat::time::TickElapsed(s.lastVideoToggleTick, now) < 1000) {
          plat::ui::PostMessage(Host().hwndParent, WMU_BUTTON_ACTION, kActionPause, kButtonPressQuiet);
          plat::ui::PostMessage(Host().hwndParent, WMU_BUTTON_ACTION, kActionPause, kButtonReleaseQuiet);
          s.lastVideoToggleTick = 0;
        }
      }
      // While PCM is being taken, a pause of the control that the player did not ask for is undone
      // at once. After the end it is left alone.
      if (!s.paused && s.acceptPcm && !s.ended) {
        if (media::MediaPlayerControl* c = Control()) c->play();
      } else {
        s.pauseHoldCount = 0;
      }
      break;
    case media::kPlayStatePlaying:
      s.lastPlayState = state;
      // The pending seek is in seconds and waits for the playing state: 90 becomes a seek to 90000
      // ms.
      if (s.pendingSeek > 0) WmpHostSetOutputTime(static_cast<std::int32_t>(s.pendingSeek * 1000));
      break;
    case media::kPlayStateMediaEnded:
      // The previous state is tested before it is overwritten. An end that follows another state,
      // such as buffering, does not finish here, though WmpHostCheckState finishes on it whatever
      // came before.
      if (s.lastPlayState == media::kPlayStateStopped || s.lastPlayState == media::kPlayStatePlaying) WmpHostFinish();
      s.lastPlayState = state;
      break;
    default: s.lastPlayState = state; break;
  }
  WmpHostSetBuffering(s.isUrl && state == media::kPlayStateBuffering);
}

// Only records the event. The finish comes from the stopped state or from WmpHostCheckState, which
// both read these flags.
void WmpHostOnEndOfStream(std::int32_t result) {
  WmpHostState& s = State();
  s.endOfStreamEvent = 1;
  // An end on an error is a failure, not the end of the track.
  if (result != 0) s.engineError = 1;
}

// Reads the control's state directly instead of waiting for an event. Stopped and 0 are treated
// alike: without an error, a refused format or an end of stream, the watchdog is started again and
// nothing ends.
void WmpHostCheckState() {
  WmpHostState& s = State();
  media::MediaPlayerControl* c = Control();
  if (!s.hostObject || !c) return;
  std::int32_t state = c->playState();
  if (state == media::kPlayStateStopped) state = 0;
  if (state == 0) {
    const bool errors = c->errorCount() != 0;
    if (!errors && !s.formatRefused && !s.endOfStreamEvent) {
      StartWatchdog();
      return;
    }
    // Must be set before WmpHostFinish, which reads it to choose between an error and a normal
    // end.
    if (errors || s.formatRefused) s.engineError = 1;
    WmpHostFinish();
  } else if (state == media::kPlayStateMediaEnded) {
    WmpHostFinish();
  } else if (s.formatRefused) {
    s.engineError = 1;
    WmpHostFinish();
  }
}

void WmpHostShowStatus() {
  WmpHostState& s = State();
  if (!s.hostObject) return;
  std::u16string text;
  if (s.hostObject->buffering) {
    media::MediaPlayerControl* c = Control();
    text = BufferingText(c ? c->bufferingProgress() : 0);
  } else if (s.hostObject->connecting) {
    text = LoadText(kStrConnecting, u"Connecting...");
  } else {
    return;
  }
  SendStatusText(text);
}

void WmpHostSetBuffering(bool flag) {
  WmpHostState& s = State();
  if (!s.hostObject) return;
  // The exchange yields the old value, so only a change from on to off clears the line; repeated
  // calls with false send nothing.
  const bool was = s.hostObject->buffering.exchange(flag ? 1 : 0);
  if (was && !flag) ClearStatusUnless(s.hostObject->connecting != 0);
}

void WmpHostSetConnecting(bool flag) {
  WmpHostState& s = State();
  if (!s.hostObject) return;
  const bool was = s.hostObject->connecting.exchange(flag ? 1 : 0);
  if (was && !flag) ClearStatusUnless(s.hostObject->buffering != 0);
}

void WmpHostCopyMediaInfo() {
  WmpHostState& s = State();
  DecModule& m = Host();
  media::MediaPlayerControl* c = Control();
  if (!m.hostCall || !c) return;
  MediaItem* item = nullptr;
  m.hostCall(HOSTMSG_CREATE_ITEM, nullptr, 0, &item, sizeof item);
  if (!item) return;
  bool set = false;
  auto put = [&](TagId tag, const std::u16string& value) {
    if (value.empty()) return;
    item->SetString(tag, value.c_str());
    set = true;
  };
  if (std::shared_ptr<media::PlayerMedia> current = c->get_currentItem()) {
    put(TAG_ARTIST, current->getItemInfo(u"Artist"));
    put(TAG_ALBUM, current->getItemInfo(u"Album"));
    const std::u16string title = current->getItemInfo(u"Title");
    put(TAG_TITLE, title);
    put(TAG_DISPLAY_TITLE, title);
    // Without a title tag only the display title falls back to the media's name; the title itself
    // stays unset.
    if (title.empty())
      if (std::shared_ptr<media::PlayerMedia> playing = c->currentMedia()) put(TAG_DISPLAY_TITLE, playing->name());
  }
  if (s.isUrl) put(TAG_STREAM_URL, c->get_URL());
  if (set) m.hostCall(HOSTMSG_UPDATE_CURRENT_TAGS, item, kHostMsgPointerSize, nullptr, 0);
  // The item was created for this call, so it is released whether or not any tag was sent.
  item->Release();
}

void WmpHostAnnounceFormat() {
  WmpHostState& s = State();
  DecModule& m = Host();
  if (!Control()) return;
  PcmFormat f;
  // Until the decoded format is known, the defaults are overridden by the playlist item's values,
  // each only if present and positive. This is redone on every call, even after the format was
  // announced.
  if (!s.formatKnown) {
    f = PcmFormat{};
    MediaItem* item = nullptr;
    if (m.hostCall) m.hostCall(HOSTMSG_GET_PLAYLIST_ITEM, nullptr, 0, &item, sizeof item);
    if (item) {
      std::int32_t v = 0;
      if (item->GetInt(TAG_BITS_PER_SAMPLE, &v) >= 0 && v > 0) f.bits = static_cast<std::uint32_t>(v);
      if (item->GetInt(TAG_BIT_RATE, &v) >= 0 && v > 0) s.headerBitrate = static_cast<std::uint32_t>(v);
      if (item->GetInt(TAG_CHANNELS, &v) >= 0 && v > 0) f.channels = static_cast<std::uint32_t>(v);
      if (item->GetInt(TAG_SAMPLE_RATE, &v) >= 0 && v > 0) f.rate = static_cast<std::uint32_t>(v);
      item->Release();
    }
    f.avgBytesPerSec = f.rate * f.FrameBytes();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.outputFormat = f;
  } else {
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    f = s.outputFormat;
  }
  if (s.formatAnnounced) return;
  s.formatAnnounced = 1;
  // Not the decoded PCM's rate: a file's bit rate is what the engine learned of the file.
  if (!s.headerBitrate) {
    if (std::shared_ptr<media::PlayerMedia> playing = Control()->currentMedia()) {
      const std::string text = plat::text::Utf16ToUtf8(playing->getItemInfo(u"Bitrate"));
      std::uint64_t bits = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
      // The whole text must be a number that fits 32 bits: "128000" is taken, "128 kbps" is not.
      if (error == std::errc() && end == text.data() + text.size() && bits > 0 && bits <= UINT32_MAX)
        s.headerBitrate = static_cast<std::uint32_t>(bits);
    }
  }
  // A header bit rate of 192000 gives 192. Without one, the PCM rate serves: 176400 bytes per
  // second give 1411.
  const std::int32_t kbps =
      static_cast<std::int32_t>(s.headerBitrate ? s.headerBitrate / 1000 : f.avgBytesPerSec * 8 / 1000);
  const auto rate = static_cast<std::int32_t>(f.rate), channels = static_cast<std::int32_t>(f.channels);
  if (m.setInfo) m.setInfo(kbps, rate / 1000, channels, 0);
  if (m.visOpen) m.visOpen(3000, rate);
  if (m.visSelect) m.visSelect(rate, channels);
}

void WmpHostPlaceVideo(bool onlyIfChanged) {
  WmpHostState& s = State();
  WmpHostWindow* window = TheHostWindow();
  if (!window) return;
  std::uint32_t stretch = 0, fullMode = 0;
  HostQuery(7, nullptr, 0, &stretch, sizeof stretch);
  HostQuery(6, nullptr, 0, &fullMode, sizeof fullMode);
  window->SetVideoModes(stretch, fullMode);
  plat::ui::RECT panel{}, full{};
  std::uint32_t fs = 0;
  HostQuery(2, nullptr, 0, &panel, sizeof panel);
  HostQuery(4, nullptr, 0, &fs, sizeof fs);
  // With onlyIfChanged the full-screen state is taken as it stands; otherwise the mode may change
  // it first.
  if (!onlyIfChanged) {
    const std::uint32_t before = fs;
    if (fullMode == 1) {
      fs = 1;
    } else if (fullMode == 0) {
      fs = 0;
    } else if (fullMode == 2) {
      // Mode 2 goes by size: a 1920x1080 video in a 640x360 panel goes full screen, a 320x240 one
      // does not. If the size is still zero, the current state stays.
      std::int32_t vw = 0, vh = 0;
      window->GetVideoInfo(&vw, &vh);
      const std::int32_t pw = panel.right - panel.left, ph = panel.bottom - panel.top;
      if (vw > pw || vh > ph)
        fs = 1;
      else if (vw > 0 && vh > 0)
        fs = 0;
    }
    if (fs != before) {
      // The layout change the core sends back must not place the video a second time.
      const std::uint32_t shown = s.videoShown.exchange(0);
      HostQuery(5, &fs, sizeof fs, nullptr, 0);
      s.videoShown = shown;
    }
  }
  HostQuery(3, nullptr, 0, &full, sizeof full);
  window->PlaceVideo(onlyIfChanged, true, &panel, fs != 0, &full);
}

}  // namespace wmphost

// Ends the playback once; of two callers at the same moment only one drains and posts. The drain is
// bounded, so a writer that never stops playing cannot hold the user-interface thread.
void WmpHostFinish() {
  using namespace wmphost;
  WmpHostState& s = State();
  if (s.ended.exchange(1)) return;
  DecModule& m = Host();
  if (OutModule* w = m.output) {
    // The wait is the audio still buffered plus a second: 2500 ms buffered allow 3500 ms, 12000 ms
    // are cut to 10000. A writer lacking either time function gets one second.
    const std::int64_t buffered =
        w->getWrittenTime && w->getOutputTime ? std::max<std::int64_t>(0, w->getWrittenTime() - w->getOutputTime()) : 0;
    const std::int64_t limit = std::min<std::int64_t>(buffered + 1000, kDrainLimitMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    w->canWrite();
    while (w->isPlaying() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kDrainPollMs));
      w->canWrite();
    }
  }
  // Read after the drain, so an error recorded during the wait still counts.
  const bool failed = s.engineError != 0;
  if (failed) {
    media::MediaPlayerControl* c = Control();
    std::u16string text = c ? c->errorDescription() : std::u16string();
    if (text.empty()) text = u"Windows Media playback failed";
    SendStatusText(text);
  }
  plat::ui::PostMessage(m.hwndParent, WMU_END_OF_STREAM, failed ? kEndError : kEndNormal, 0);
}

}  // namespace orv
