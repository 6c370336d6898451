#pragma once
// The system's media-player control: an engine object over FFmpeg (libavformat, libavcodec, libswresample)
// with the automation members, states and events a host drives. Setting the URL opens the media; the
// engine decodes on its own threads and writes PCM through the wave-out functions and reads local files
// through the file functions of its import table, so a host may replace those (gapless output through the
// player's chain, reads through the player's reader). Only http, https, mms, mmsh, mmst and rtsp URLs and
// local files are opened. Events reach the sink on the thread that created the control.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/wave_out.h"
#include "platform/ui/types.h"

namespace plat::media {

// Play states.
inline constexpr int32_t kPlayStateUndefined = 0;
inline constexpr int32_t kPlayStateStopped = 1;
inline constexpr int32_t kPlayStatePaused = 2;
inline constexpr int32_t kPlayStatePlaying = 3;
inline constexpr int32_t kPlayStateBuffering = 6;
inline constexpr int32_t kPlayStateWaiting = 7;
inline constexpr int32_t kPlayStateMediaEnded = 8;
inline constexpr int32_t kPlayStateTransitioning = 9;
inline constexpr int32_t kPlayStateReady = 10;
// Open states.
inline constexpr int32_t kOpenStateUndefined = 0;
inline constexpr int32_t kOpenStatePlaylistOpenNoMedia = 6;
inline constexpr int32_t kOpenStateMediaChanging = 7;
inline constexpr int32_t kOpenStateMediaLocating = 8;
inline constexpr int32_t kOpenStateMediaConnecting = 9;
inline constexpr int32_t kOpenStateMediaLoading = 10;
inline constexpr int32_t kOpenStateMediaOpening = 11;
inline constexpr int32_t kOpenStateMediaOpen = 13;
inline constexpr int32_t kOpenStateMediaWaiting = 18;
// The media class of video items ("WM/MediaClassPrimaryID").
inline constexpr std::u16string_view kVideoMediaClass = u"{DB9830BD-3AB3-4FAB-8A37-1A995F7FF74B}";

// An opaque file handle of the engine's file imports; kInvalidFile on failure.
using EngineFile = void*;
inline const EngineFile kInvalidFile = reinterpret_cast<EngineFile>(~uintptr_t{0});

// The system calls the engine makes. Each entry starts as the platform's own function; a host replaces
// entries (answering for its own handles) and passes everything else to the kept original.
struct EngineImports {
  audio::MMRESULT (*waveOutOpen)(audio::HWAVEOUT* out, uint32_t device, const audio::WaveFormat* format,
                                 uintptr_t callback, uintptr_t instance, uint32_t flags);
  audio::MMRESULT (*waveOutGetVolume)(audio::HWAVEOUT device, uint32_t* volume);
  audio::MMRESULT (*waveOutSetVolume)(audio::HWAVEOUT device, uint32_t volume);
  audio::MMRESULT (*waveOutClose)(audio::HWAVEOUT device);
  audio::MMRESULT (*waveOutPrepareHeader)(audio::HWAVEOUT device, audio::WaveHeader* header, uint32_t size);
  audio::MMRESULT (*waveOutUnprepareHeader)(audio::HWAVEOUT device, audio::WaveHeader* header, uint32_t size);
  audio::MMRESULT (*waveOutWrite)(audio::HWAVEOUT device, audio::WaveHeader* header, uint32_t size);
  audio::MMRESULT (*waveOutPause)(audio::HWAVEOUT device);
  audio::MMRESULT (*waveOutRestart)(audio::HWAVEOUT device);
  audio::MMRESULT (*waveOutReset)(audio::HWAVEOUT device);
  audio::MMRESULT (*waveOutGetPosition)(audio::HWAVEOUT device, audio::MMTime* time, uint32_t size);
  // GENERIC_READ / OPEN_EXISTING style arguments as the file layer takes them.
  EngineFile (*CreateFileW)(const char16_t* path, uint32_t access, uint32_t share, uint32_t creation,
                            uint32_t attributes);
  bool (*CloseHandle)(EngineFile file);
  // The low 32 bits; the high 32 bits through `high` when given (0xFFFFFFFF low with an error: failure).
  uint32_t (*GetFileSize)(EngineFile file, uint32_t* high);
  bool (*ReadFile)(EngineFile file, void* buffer, uint32_t count, uint32_t* read);
  // The new position's low 32 bits (0xFFFFFFFF with an error: failure); `high` in and out when given.
  uint32_t (*SetFilePointer)(EngineFile file, int32_t distance, int32_t* high, uint32_t method);
  uint32_t (*GetFileAttributesW)(const char16_t* path);
  // The control's error boxes.
  int32_t (*MessageBoxW)(ui::HWND owner, const char16_t* text, const char16_t* caption, uint32_t flags);
};

// The process-wide import table every engine object calls through (the "engine library" and the
// "control library" share it). Replacing entries affects players created before and after.
EngineImports& GetEngineImports();
// The platform's own functions, as the table starts.
const EngineImports& GetPlatformEngineImports();

// One media item: a URL with what the engine learnt of it once opened.
class PlayerMedia {
 public:
  virtual ~PlayerMedia() = default;
  virtual std::u16string sourceURL() const = 0;
  virtual std::u16string name() const = 0;
  // Seconds; 0 when unknown (a live stream).
  virtual double duration() const = 0;
  virtual int32_t imageSourceWidth() const = 0;
  virtual int32_t imageSourceHeight() const = 0;
  // "Artist", "Album", "Title", "WM/MediaClassPrimaryID", "FrameRate"...; empty when missing.
  virtual std::u16string getItemInfo(std::u16string_view attribute) const = 0;
};

class PlayerPlaylist {
 public:
  virtual ~PlayerPlaylist() = default;
  virtual int32_t count() const = 0;
  // Null outside 0..count-1.
  virtual std::shared_ptr<PlayerMedia> item(int32_t index) const = 0;
  virtual void appendItem(std::shared_ptr<PlayerMedia> media) = 0;
  virtual void removeItem(const std::shared_ptr<PlayerMedia>& media) = 0;
};

// The connection point's event interface. Calls come on the thread that created the control.
class PlayerEvents {
 public:
  virtual ~PlayerEvents() = default;
  virtual void OpenStateChange(int32_t newState) = 0;
  virtual void PlayStateChange(int32_t newState) = 0;
  virtual void StatusChange() = 0;
  // `result` 0 for a normal end; an error code when the stream ended on an error.
  virtual void EndOfStream(int32_t result) = 0;
};

class MediaPlayerControl {
 public:
  virtual ~MediaPlayerControl() = default;

  // player
  virtual std::u16string get_URL() const = 0;
  // Opens the media (and starts it when autoStart is on); an empty URL closes. A refused protocol or a
  // media that cannot be opened ends in a raised error count and the open state undefined.
  virtual bool put_URL(std::u16string_view url) = 0;
  virtual void close() = 0;
  virtual int32_t openState() const = 0;
  virtual int32_t playState() const = 0;
  virtual std::shared_ptr<PlayerMedia> currentMedia() const = 0;
  virtual PlayerPlaylist& currentPlaylist() = 0;
  virtual std::shared_ptr<PlayerMedia> newMedia(std::u16string_view url) = 0;
  // network
  virtual int32_t bufferingProgress() const = 0;
  // error
  virtual int32_t errorCount() const = 0;
  // Text of the last error, empty when none.
  virtual std::u16string errorDescription() const = 0;

  // player window
  virtual void put_uiMode(std::u16string_view mode) = 0;
  virtual void put_enabled(bool enabled) = 0;
  virtual bool get_fullScreen() const = 0;
  virtual bool put_fullScreen(bool fullScreen) = 0;
  virtual void put_stretchToFit(bool stretch) = 0;

  // controls
  virtual bool play() = 0;
  virtual bool pause() = 0;
  virtual bool stop() = 0;
  virtual double get_currentPosition() const = 0;
  // Fails while the media cannot seek.
  virtual bool put_currentPosition(double seconds) = 0;
  virtual std::shared_ptr<PlayerMedia> get_currentItem() const = 0;
  virtual bool put_currentItem(std::shared_ptr<PlayerMedia> media) = 0;
  // "pause", "currentPosition".
  virtual bool isAvailable(std::u16string_view what) const = 0;
  virtual bool step(int32_t frames) = 0;

  // settings
  virtual void put_autoStart(bool on) = 0;
  virtual void put_enableErrorDialogs(bool on) = 0;
  virtual void put_invokeURLs(bool on) = 0;
  virtual int32_t get_volume() const = 0;
  virtual void put_volume(int32_t volume) = 0;  // 0..100
  virtual int32_t get_balance() const = 0;
  virtual void put_balance(int32_t balance) = 0;  // -100..100
  virtual void requestMediaAccessRights(std::u16string_view rights) = 0;

  // The connection point; null disconnects.
  virtual void Advise(PlayerEvents* sink) = 0;
};

// Whether the control can be created here (the engine's libraries load).
bool IsMediaPlayerControlAvailable();
// A control whose events go to the calling thread (it must run a message loop); `host` is the window the
// control shows video in (a child covers its client area). Null when the engine is not available.
std::unique_ptr<MediaPlayerControl> CreateMediaPlayerControl(ui::HWND host);
// Lists the file extensions the engine opens under HKLM SOFTWARE\Microsoft\MediaPlayer\MLS\Extensions
// (value name: the extension without its dot; REG_SZ data "audio" or "video"), where a host learns what
// to hand the control. False when the engine is not available or the key cannot be written.
bool RegisterMediaEngineFormats();
// The two halves of it: the extensions of kEngineFormats whose demuxer this FFmpeg has (empty when it
// is not available), and writing such a list (the table's other extensions leave the key).
std::vector<std::u16string> FindMediaEngineFormats();
bool WriteMediaEngineFormats(const std::vector<std::u16string>& found);

}  // namespace plat::media
