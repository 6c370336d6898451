#pragma once
// What the host decoder's parts share: the decoder-wide playback state, the host object, the host window
// with the control, the engine redirection and the playback events. The slots and the control's events
// run on the user-interface thread; the redirected engine functions run on the engine's own threads, so
// every field both sides touch is an atomic or sits behind `lock`.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "decoders/wmphost/host_bindings.h"
#include "platform/audio/wave_out.h"
#include "platform/media/media_player_control.h"
#include "platform/text/guid.h"

namespace orv::wmphost {

// Decoder control codes.
inline constexpr std::uint32_t DECCTL_DEFERRED_CALL = 8535;
inline constexpr std::uint32_t DECCTL_LAYOUT_CHANGED = 0x200B;
inline constexpr std::uint32_t DECCTL_IDLE_FLAGS = 0x6001;
inline constexpr std::uint32_t DECCTL_VIDEO_REQUEST = 0x6002;
inline constexpr std::uint32_t DECCTL_VIDEO_TOGGLED = 0x6003;
// Payloads of DECCTL_DEFERRED_CALL.
inline constexpr std::uint32_t kDeferredPauseHold = 1;
inline constexpr std::uint32_t kDeferredAnnounceFormat = 2;

// Reasons of the end of stream the decoder posts.
inline constexpr std::uintptr_t kEndNormal = 0;
inline constexpr std::uintptr_t kEndError = 2;

// Media types (major audio and video, and the subtype every answer carries).
inline constexpr plat::text::Guid kAudioType{
    0xD21EF878, 0x87BC, 0x4277, {0x92, 0xEA, 0x58, 0x5E, 0x16, 0xC7, 0xAF, 0xD9}};
inline constexpr plat::text::Guid kVideoType{
    0x35B405E5, 0x6DB6, 0x457E, {0xB7, 0x9F, 0xBB, 0x24, 0xEE, 0xC5, 0xC9, 0xF4}};
inline constexpr plat::text::Guid kSubtype{
    0x3CB1E0FB, 0x0F0B, 0x473C, {0x84, 0x10, 0xDA, 0x25, 0x2F, 0xA4, 0x89, 0x4F}};

inline constexpr char16_t kHelperFile[] = u"\\Windows\\ov_helper.mp3";

class WmpHostWindow;

struct WmpHostObject {
  WmpHostObject();
  ~WmpHostObject();
  WmpHostObject(const WmpHostObject&) = delete;
  WmpHostObject& operator=(const WmpHostObject&) = delete;

  std::int32_t volume = 0;
  std::int32_t balance = 0;
  std::atomic<std::uint32_t> buffering{0};
  std::atomic<std::uint32_t> connecting{0};
};

// The format the engine opened its redirected output with.
struct PcmFormat {
  std::uint32_t rate = 8000;
  std::uint32_t channels = 1;
  std::uint32_t bits = 8;
  std::uint32_t avgBytesPerSec = 8000;
  std::uint32_t FrameBytes() const { return bits / 8 * channels; }
};

struct WmpHostState {
  // Clears every field as Init does (no adopted handle).
  void Clear();
  // The fields every play resets.
  void ResetForPlay(std::uint32_t now);

  std::unique_ptr<WmpHostObject> hostObject;
  std::atomic<std::uint32_t> paused{0};
  std::uint32_t seekedWhilePaused = 0;
  double pendingSeek = -1;
  double lastPosition = -1;
  std::atomic<std::uint32_t> stallStart{0};
  std::uint32_t stallTimeout = 2000;
  std::atomic<std::uint32_t> pauseHoldCount{0};
  std::uint32_t lastOpenState = 0;
  std::uint32_t lastPlayState = 0;
  std::atomic<std::uint32_t> volume{0};
  std::atomic<std::int64_t> basePosition{0};
  // 64-bit: a 32-bit count of frames times 1000 overflows after about a minute of 44.1 kHz audio.
  std::atomic<std::int64_t> framesDelivered{0};
  std::atomic<std::uint32_t> ended{0};
  std::atomic<std::uint32_t> nearEnd{0};
  std::uint32_t isUrl = 0;
  std::atomic<std::uint32_t> acceptPcm{0};
  std::atomic<std::uint32_t> redirectAudio{0};
  std::atomic<std::uint32_t> videoShown{0};
  std::uint32_t mediaIsVideo = 0;
  std::uint32_t videoAtLastStop = 0;
  std::atomic<std::int32_t> controlPlay{0};
  std::uint32_t lastVideoToggleTick = 0;
  std::atomic<std::uint32_t> firstWriteTick{0};
  std::atomic<std::uint32_t> lastWriteTick{0};
  std::uint32_t pauseStartTick = 0;
  std::atomic<std::uint64_t> bytesAccepted{0};
  std::atomic<std::uint32_t> formatRefused{0};
  std::atomic<std::uint32_t> endOfStreamEvent{0};
  // The engine or the control reported an error: the stream ends as a failure, not as a normal end.
  std::atomic<std::uint32_t> engineError{0};
  std::atomic<std::uint32_t> readerOpenForEngine{0};
  std::uint32_t prefetchDone = 0;
  std::uint32_t prefetchCheckTick = 0;
  std::atomic<plat::media::EngineFile> adoptedHandle{plat::media::kInvalidFile};
  std::atomic<OutModule*> outputOpen{nullptr};
  std::int64_t earlyMargin = 0;  // under lock
  std::atomic<std::uint32_t> formatAnnouncePosted{0};
  std::uint32_t formatAnnounced = 0;
  std::uint32_t headerBitrate = 0;
  std::u16string currentPath;  // under lock
  std::u16string headerTitle;
  std::u16string headerAuthor;
  std::vector<std::uint8_t> scratch;  // kScratchBytes, zero
  std::atomic<std::uint32_t> holding{0};
  std::atomic<std::int64_t> heldFrames{0};
  std::vector<std::uint8_t> holdBuffer;  // under lock
  std::uint32_t reusePlaylist = 0;
  std::uint32_t streamsAsVideo = 0;
  PcmFormat outputFormat;  // under lock
  std::atomic<std::uint32_t> formatKnown{0};
  std::uint32_t hasVideoExtensions = 0;
  std::u16string typeFilterText;  // pattern NUL description NUL NUL
  std::uint32_t decoderFlags = 0;

  // Engine side (under lock): the wave-out callback, the engine's buffers waiting for completion and
  // the bytes of those completed since the last flush.
  plat::audio::WaveOutProc engineCallback = nullptr;
  std::uintptr_t engineCallbackInstance = 0;
  std::deque<plat::audio::WaveHeader*> queue;
  std::int64_t completedBytes = 0;

  std::recursive_mutex lock;
};

WmpHostState& State();

inline constexpr std::size_t kScratchBytes = 9216;

// ---- The record and its bindings (wmp_host.cpp) --------------------------------------------------------
DecModule& Host();  // the WMA record, whose host words both decoders work through
plat::media::MediaPlayerControl* Control();
std::uint32_t Now();
// A string of the program's table, or `fallback` when the table lacks it.
std::u16string LoadText(std::uint32_t id, std::u16string_view fallback);
inline constexpr std::uint32_t kStrConnecting = 213;
inline constexpr std::uint32_t kStrBufferingPercent = 228;
// "Buffering (40%)".
std::u16string BufferingText(std::int32_t percent);
void SetFlagBits(std::uint32_t seekable, std::uint32_t noPause);
void PostDeferredCall(std::uint32_t payload);
// Frees the posted words no control slot has handled yet.
void DropPostedDeferredCalls();
void SendStatusText(const std::u16string& text);
std::int32_t HostQuery(std::uint32_t query, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);
std::u16string CurrentPath();
std::int64_t PositionMs();
void RefreshCaps();

// ---- The host window (wmp_host_window.cpp) -------------------------------------------------------------
// Creates the host window and the control; the published control stays null when that fails.
void CreateWmpHostWindow();
void DestroyWmpHostWindow();
plat::media::MediaPlayerControl* PublishedControl();
WmpHostWindow* TheHostWindow();
std::unique_ptr<plat::media::MediaPlayerControl> CreateControl(plat::ui::HWND host);
bool ControlAvailable();

class WmpHostWindow {
 public:
  plat::ui::HWND GetHwnd() const { return hwnd_; }
  void PlaceVideo(bool onlyIfChanged, bool show, const plat::ui::RECT* rect, bool fullScreen,
                  const plat::ui::RECT* fullRect);
  // 1 video, 0 not video.
  std::int32_t GetVideoInfo(std::int32_t* width, std::int32_t* height);
  std::int32_t VideoRequest(std::uint32_t what, std::uint32_t* out);
  void SetVideoModes(std::uint32_t stretchMode, std::uint32_t fullScreenMode);

  // Window procedure work.
  std::intptr_t OnCreate();
  void OnDestroy();
  void OnFullScreenCheck();
  void OnTap();

  plat::ui::HWND hwnd_ = nullptr;
  std::unique_ptr<plat::media::MediaPlayerControl> control;
  std::unique_ptr<plat::media::PlayerEvents> sink;
  std::uint32_t shown = 0;
  std::uint32_t fullScreenRequested = 0;
  std::uint32_t stretchMode = 0;
  std::uint32_t fullScreenMode = 0;
  std::uint32_t lastPlacementTick = 0;
  std::uint32_t savedOverlayKeyColor = 0xFFFFFFFFu;
};

std::uint32_t SaveOverlayKeyColor();
void RestoreOverlayKeyColor(std::uint32_t saved);

// ---- Redirection (wmp_redirect.cpp) --------------------------------------------------------------------
// Completes the queued engine buffers that have been heard (all of them for a null header), then queues
// `header`.
void CompleteQueuedHeaders(plat::audio::WaveHeader* header);
// Frees the hold buffer.
void ReleaseHold();
void InstallEngineRedirection();
// The engine's CloseHandle as redirected: closes the bound reader when it was opened for the engine.
bool RedirectCloseHandle(plat::media::EngineFile file);
bool EngineRedirectionInstalled();

// ---- Playback events (wmp_host_events.cpp) --------------------------------------------------------------
void WmpHostOnOpenState(std::uint32_t state);
void WmpHostOnPlayState(std::uint32_t state);
void WmpHostShowStatus();
void WmpHostOnEndOfStream(std::int32_t result);
void WmpHostCheckState();
void WmpHostAnnounceFormat();
void WmpHostPlaceVideo(bool onlyIfChanged);
void WmpHostSetBuffering(bool flag);
void WmpHostSetConnecting(bool flag);
void WmpHostCopyMediaInfo();
// The sink the host window connects to the control.
std::unique_ptr<plat::media::PlayerEvents> CreateWmpEventSink();

}  // namespace orv::wmphost
