#pragma once
// The host side of a decoder record: binding a decoder, a reader and the writer to a path, the host
// functions written into the record's words 39-47, and the fallback decoder used when no decoder
// claims a path.
//
// The host words are plain functions called on decoder threads (and on streaming threads of engines
// that decode for a decoder). They reach the core's parts through the installed DecoderHost; they
// never take coreLock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/decoder_choice.h"
#include "core/dsp_chain.h"
#include "core/neighbours/vis_panel.h"
#include "pluginapi/records.h"

namespace orv {

// What the host words reach on the core.
struct DecoderHostParts {
  DspChain* dspChain = nullptr;
  VisPanel* visPanel = nullptr;
  // Stores channels, bit rate (kbit/s) and sample rate (kHz) into the skin view's display values.
  std::function<void(std::int32_t channels, std::int32_t kbps, std::int32_t khz)> showStreamInfo;
  // The core's answer to a decoder query (word 35); empty answers 0.
  std::function<std::int32_t(std::uint32_t query, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize)>
      decoderQuery;
  // Told the sample rate and channels a decoder selects for the visualization; empty tells nobody.
  std::function<void(std::int32_t sampleRate, std::int32_t channels)> formatSelected;
};

// The stream information shown is refreshed at most this often; calls that come sooner after the last
// accepted one are dropped.
inline constexpr std::uint32_t kStreamInfoIntervalMs = 1000;

class DecoderHost {
 public:
  explicit DecoderHost(DecoderHostParts parts) : parts_(std::move(parts)) {}
  DecoderHost(const DecoderHost&) = delete;
  DecoderHost& operator=(const DecoderHost&) = delete;

  std::int32_t VisOpen(std::int32_t latencyMs, std::int32_t sampleRate);
  void VisClose();
  void VisAddSamples(const void* pcm, std::int32_t bytes, std::int32_t channels, std::int32_t bits,
                     std::int32_t positionMs);
  void VisSelect(std::int32_t sampleRate, std::int32_t channels);
  std::int32_t DspOutputSize(std::int32_t frames);
  std::int32_t DspProcess(std::int16_t* samples, std::int32_t frames, std::int32_t channels, std::int32_t bits,
                          std::int32_t sampleRate);
  // Accepted when more than kStreamInfoIntervalMs passed since the last accepted call (the first call
  // is always accepted). Threads racing here at most both update the display.
  void SetInfo(std::int32_t kbps, std::int32_t khz, std::int32_t channels);
  // The display was cleared: the next call is accepted however soon it comes, so that a stream started
  // within the interval of the last one's figures does not stay without any.
  void ForgetShownInfo();
  std::int32_t DecoderQuery(std::uint32_t query, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);

 private:
  DecoderHostParts parts_;
  std::atomic<bool> infoShown_{false};
  std::atomic<std::uint32_t> lastInfoTick_{0};
};

// Makes `host` the one the host words reach (null: none; the words then pass blocks through unchanged
// and show nothing). The host must outlive every decoder thread that may still call a word. Returns
// the host that was installed.
DecoderHost* InstallDecoderHost(DecoderHost* host);
DecoderHost* InstalledDecoderHost();

// Host words 40-47.
std::int32_t HostVisOpen(std::int32_t latencyMs, std::int32_t sampleRate);
void HostVisClose();
void HostVisAddSamples(const void* pcm, std::int32_t bytes, std::int32_t channels, std::int32_t bits,
                       std::int32_t positionMs);
void HostVisSelect(std::int32_t sampleRate, std::int32_t channels);
void HostVisReserved(const void* pcm, std::int32_t bytes, std::int32_t channels, std::int32_t bits,
                     std::int32_t positionMs);
std::int32_t HostDspOutputSize(std::int32_t frames);
std::int32_t HostDspProcess(std::int16_t* samples, std::int32_t frames, std::int32_t channels, std::int32_t bits,
                            std::int32_t sampleRate);
void DecoderSetInfo(std::int32_t kbps, std::int32_t khz, std::int32_t channels, std::int32_t ignored);
// Host word 35: the core's decoder queries (0 without an installed host).
std::int32_t HostDecoderQuery(std::uint32_t query, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);

// Host word 39, called first on a decoder's own thread: the calling thread's priority from the
// threadPriority setting. 1..6 give the standard levels 5..0 (lowest to time-critical), 7 gives level
// 247 of the 256-level scale, another negative value v gives v + 248 there, anything else goes to
// the standard call as it is (a level the scale does not have leaves the priority alone).
void ApplyDecodeThreadPriority();
void ApplyDecodeThreadPriority(std::int32_t threadPriority);

// What binding a decoder needs of the core.
struct DecoderBinding {
  const DecoderChooser* chooser = nullptr;
  HWND mainWindow = nullptr;
  OutModule* waveOutWriter = nullptr;       // the writer decoders write to
  ModuleEventFn hostQuery = nullptr;        // word 35: the core's decoder queries
  HostCallFn hostCall = nullptr;            // word 38
  void (*applyThreadPriority)() = nullptr;  // word 39: sets a decode thread's priority
  std::u16string_view urlSuffix;            // appended to the path when the choice becomes current
  DecModule** currentDecoder = nullptr;     // where the choice goes without an out pointer
};

// Binds a decoder to `path` (null = empty). Without outDecoder the choice goes to
// *binding.currentDecoder and the path bound is `path` followed by the URL suffix. The decoder is the
// chooser's, or DefaultDecoderModule; the reader goes to outReader or the decoder's reader word, the
// writer to outWriter or its output word. The decoder's host words (35, 38-47) and main-window word
// are written into the shared record every time.
void PrepareDecoder(const DecoderBinding& binding, const char16_t* path, DecModule** outDecoder = nullptr,
                    ReaderRecord** outReader = nullptr, OutModule** outWriter = nullptr);

// ---- The fallback decoder -----------------------------------------------------------------------------

// Seekable, no description, no types; plays nothing but recognises text playlists; volume and pan go
// to the writer in its output word.
extern DecModule DefaultDecoderModule;

// A play failure that says the file is a playlist.
inline constexpr std::int32_t kPlayIsPlaylist = static_cast<std::int32_t>(0x80804000);
// Files this large or larger are not taken for text playlists.
inline constexpr std::uint64_t kTextPlaylistProbeLimit = 262144;
inline constexpr std::size_t kTextPlaylistProbeBytes = 16;

// kPlayIsPlaylist when the file exists, is smaller than the limit and, after leading blanks among its
// first 16 bytes, goes on with '<' or '['; -1 otherwise.
std::int32_t ProbeTextPlaylist(const char16_t* path);
// E_FAIL without a reader or a path, else 0.
std::int32_t DefaultReadMetadata(ReaderRecord* reader, const char16_t* path, MediaItem* item);
// Media type (and for smart playlists the subtype) from the system's extension keys, then the
// playlist, video, image and audio extensions; 1 classified, 0 not (the type is then the index-0 GUID).
std::int32_t DefaultGetMediaType(const char16_t* path, void* mediaType16, void* subtype16);

}  // namespace orv
