#pragma once
// Module records shared by the player and every plug-in library: decoders, effects, general plug-ins,
// input readers, output writers and the visualization library header.
//
// Every record is a run of words in a fixed order. A word is pointer-sized (8 bytes on our 64-bit
// targets) whether it holds a pointer, a function or a number, so the word order and count stay those
// of the contract and a record's size is always (word count) x sizeof(void*). Numbers kept in a word
// use its low 32 bits. Plug-ins compile against this header, so the host and every library agree on
// sizes through sizeof alone; never hard-code a byte count.
//
// Every slot has a default (null functions and words, and the version where a record has only one), so a
// record names only the slots it fills: DecModule m = {.description = u"...", .play = Play};
#include <cstddef>
#include <cstdint>

#include "pluginapi/results.h"

// The window layer's handle types, named here so that a plug-in needs nothing but these headers.
namespace plat::ui {
struct WindowHandleTag;
}
namespace plat::gdi {
struct DcTag;
}

namespace orv {

class MediaItem;  // a reference-counted set of typed tag values (the media library's)

using ModuleWord = std::uintptr_t;
inline constexpr std::size_t kWordSize = sizeof(ModuleWord);
static_assert(kWordSize == sizeof(void*) && kWordSize == sizeof(void (*)()),
              "module words hold data pointers and function pointers alike");

// A window handle: the window layer's opaque pointer-sized handle (declared above).
using HWND = ::plat::ui::WindowHandleTag*;
using ModuleInstance = void*;  // the loaded library (plat::modules::Module) or null for the program

struct ReaderRecord;
struct OutModule;

// The player's message function: (message id, in, in size, out, out size) -> result.
using HostCallFn = std::int32_t (*)(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);
// A registered request handler. Unlike HostCallFn its last argument is the ADDRESS of the out size.
using HostHandlerFn = std::int32_t (*)(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                       std::uint32_t* outSize);
// Event and control entries of modules: (code or event, in, in size, out, out size) -> result.
using ModuleEventFn = std::int32_t (*)(std::uint32_t code, void* in, std::uint32_t inSize, void* out,
                                       std::uint32_t outSize);

// ---- Decoders -----------------------------------------------------------------------------------------

inline constexpr std::uint32_t DEC_MODULE_VERSION = 1;
inline constexpr std::uint32_t DEC_FLAG_SEEKABLE = 0x1;
inline constexpr std::uint32_t DEC_FLAG_NO_PAUSE = 0x2;
inline constexpr std::uint32_t DEC_START_PAUSED = 0x1;
inline constexpr std::uint32_t DEC_START_AT_POSITION = 0x2;

struct DecModule {
  ModuleWord version = DEC_MODULE_VERSION;  // 0
  const char16_t* description = nullptr;    // 1
  HWND hwndParent = nullptr;                // 2: host
  ModuleInstance hDllInstance = nullptr;    // 3: host
  const char16_t* typeFilter = nullptr;     // 4: pattern, NUL, description, NUL, ..., empty pattern
  ModuleWord flags = 0;                     // 5: DEC_FLAG_*
  // 6-27: operations.
  void (*config)(HWND owner) = nullptr;
  void (*about)(HWND owner) = nullptr;
  std::int32_t (*init)() = nullptr;
  void (*quit)() = nullptr;
  std::int32_t (*isOurFile)(const char16_t* path) = nullptr;
  void (*getFileInfo)(ReaderRecord* reader, const char16_t* path, char16_t* title /* >= 520 */,
                      std::int32_t* lengthMs) = nullptr;
  std::int32_t (*play)(const char16_t* path) = nullptr;
  void (*pause)() = nullptr;
  void (*unpause)() = nullptr;
  std::int32_t (*isPaused)() = nullptr;
  void (*stop)() = nullptr;
  std::int32_t (*getLength)() = nullptr;
  std::int32_t (*getOutputTime)() = nullptr;
  void (*setOutputTime)(std::int32_t ms) = nullptr;
  void (*setVolume)(std::int32_t volume) = nullptr;
  void (*setPan)(std::int32_t pan) = nullptr;
  std::int32_t (*eqSet)(std::int32_t mode, std::int32_t count, const std::uint8_t* values, std::int32_t,
                        std::int32_t) = nullptr;
  ModuleEventFn control = nullptr;
  std::int32_t (*readMetadata)(ReaderRecord* reader, const char16_t* path, MediaItem* item) = nullptr;
  std::int32_t (*writeMetadata)(ReaderRecord* reader, const char16_t* path, MediaItem* item) = nullptr;
  std::int32_t (*getMediaType)(const char16_t* path, void* mediaType16, void* subtype16) = nullptr;
  std::int32_t (*getMimeType)(std::int32_t index, char16_t* out, std::int32_t outChars /* 32 */) = nullptr;
  ModuleWord reserved[7]{};  // 28-34: never touched by the host
  // 35-49: filled by the host.
  ModuleEventFn hostQuery = nullptr;        // 35
  ModuleWord startFlags = 0;                // 36: DEC_START_*
  ModuleWord startPosition = 0;             // 37: ms
  HostCallFn hostCall = nullptr;            // 38
  void (*applyThreadPriority)() = nullptr;  // 39
  std::int32_t (*visOpen)(std::int32_t latencyMs, std::int32_t sampleRate) = nullptr;
  void (*visClose)() = nullptr;
  void (*visAddSamples)(const void* pcm, std::int32_t bytes, std::int32_t channels, std::int32_t bits,
                        std::int32_t positionMs) = nullptr;
  void (*visSelect)(std::int32_t sampleRate, std::int32_t channels) = nullptr;
  void (*visReserved)(const void* pcm, std::int32_t bytes, std::int32_t channels, std::int32_t bits,
                      std::int32_t positionMs) = nullptr;
  std::int32_t (*dspOutputSize)(std::int32_t frames) = nullptr;
  std::int32_t (*dspProcess)(std::int16_t* samples, std::int32_t frames, std::int32_t channels, std::int32_t bits,
                             std::int32_t sampleRate) = nullptr;
  void (*setInfo)(std::int32_t kbps, std::int32_t khz, std::int32_t channels, std::int32_t ignored) = nullptr;
  ReaderRecord* reader = nullptr;  // 48
  OutModule* output = nullptr;     // 49
};

inline constexpr std::size_t kDecModuleWords = 50;
inline constexpr std::size_t kDecModuleSize = sizeof(DecModule);
static_assert(kDecModuleSize == kDecModuleWords * kWordSize);
static_assert(offsetof(DecModule, config) == 6 * kWordSize);
static_assert(offsetof(DecModule, getMimeType) == 27 * kWordSize);
static_assert(offsetof(DecModule, hostQuery) == 35 * kWordSize);
static_assert(offsetof(DecModule, hostCall) == 38 * kWordSize);
static_assert(offsetof(DecModule, reader) == 48 * kWordSize);

// ---- Effects ------------------------------------------------------------------------------------------

inline constexpr std::uint32_t DSP_MODULE_VERSION = 1;
inline constexpr std::uint32_t DSP_FLAG_DIALOG = 0x0001;       // dialogId and dialogProc: a dialog to embed
inline constexpr std::uint32_t DSP_FLAG_HOST_EVENTS = 0x0002;  // wants hostCall and the notify events

// A settings dialog's procedure (window, message, wParam, lParam) -> result, as a dialog procedure answers.
using DspDialogProc = std::intptr_t (*)(HWND dialog, std::uint32_t message, std::uintptr_t wParam,
                                        std::intptr_t lParam);

struct DspModule {
  ModuleWord versionAndFlags = DSP_MODULE_VERSION;           // 0: low 16 bits version, high 16 bits DSP_FLAG_*
  const char16_t* description = nullptr;                     // 1
  HWND hwndParent = nullptr;                                 // 2: host
  ModuleInstance hDllInstance = nullptr;                     // 3: host
  void (*config)(HWND owner) = nullptr;                      // 4
  void (*about)(HWND owner) = nullptr;                       // 5
  std::int32_t (*init)() = nullptr;                          // 6
  void (*quit)() = nullptr;                                  // 7
  std::int32_t (*maxOutput)(std::int32_t frames) = nullptr;  // 8
  std::int32_t (*modifySamples)(std::int16_t* samples, std::int32_t frames, std::int32_t channels, std::int32_t bits,
                                std::int32_t sampleRate) = nullptr;  // 9
  void* userData = nullptr;                                          // 10
  ModuleWord dialogId = 0;                                           // 11
  DspDialogProc dialogProc = nullptr;                                // 12
  ModuleEventFn eventCallback = nullptr;                             // 13
  HostCallFn hostCall = nullptr;                                     // 14: host
};

inline constexpr std::uint32_t DspVersion(const DspModule& m) { return m.versionAndFlags & 0xFFFF; }
inline constexpr std::uint32_t DspFlags(const DspModule& m) { return (m.versionAndFlags >> 16) & 0xFFFF; }

inline constexpr std::size_t kDspModuleWords = 15;
inline constexpr std::size_t kDspModuleSize = sizeof(DspModule);
static_assert(kDspModuleSize == kDspModuleWords * kWordSize);
static_assert(offsetof(DspModule, hostCall) == 14 * kWordSize);

// ---- General plug-ins ---------------------------------------------------------------------------------

struct GenModule {
  ModuleWord version = 0;                 // 0: 1 or 2; only 2 gets hostCall and the notify events
  const char16_t* description = nullptr;  // 1
  HWND hwndParent = nullptr;              // 2: host
  ModuleInstance hDllInstance = nullptr;  // 3: host
  void (*config)(HWND owner) = nullptr;   // 4
  void (*about)(HWND owner) = nullptr;    // 5
  std::int32_t (*init)() = nullptr;       // 6: 0 when ready
  void (*quit)() = nullptr;               // 7
  ModuleWord reserved[2]{};               // 8, 9
  ModuleEventFn notify = nullptr;         // 10: -1 = not handled; may be null
  HostCallFn hostCall = nullptr;          // 11: host, version 2 only
};

inline constexpr std::size_t kGenModuleWords = 12;
inline constexpr std::size_t kGenModuleSize = sizeof(GenModule);
static_assert(kGenModuleSize == kGenModuleWords * kWordSize);
static_assert(offsetof(GenModule, notify) == 10 * kWordSize);

// ---- Input readers ------------------------------------------------------------------------------------

inline constexpr std::uint32_t READER_CAP_OWN_TAGS = 0x1;
inline constexpr std::uint32_t READER_CAP_LIVE = 0x2;
inline constexpr std::uint32_t READER_OPEN_QUICK = 0x80000000;
inline constexpr std::uint32_t READER_OPEN_KEEPALIVE = 0x40000000;
inline constexpr std::uint32_t READER_OPEN_ABORT = 0x20000000;
inline constexpr std::uint32_t READER_TYPE_UNTYPED = 0x100;
inline constexpr std::uint32_t READER_TYPE_MEDIA = 0x2000;
inline constexpr std::uint32_t READER_TYPE_DOCUMENT = 0x4000;
inline constexpr std::uint32_t READER_TYPE_WINDOWS_MEDIA = 0x8000;
// Reader control code that asks for the content type of a path (out: wide text).
inline constexpr std::uint32_t READER_CTL_CONTENT_TYPE = 0x800000;
inline constexpr std::uint32_t kReaderContentTypeBytes = 200;

struct ReaderRecord {
  ModuleWord versionAndCaps = 0;                 // 0: low 16 bits version, high 16 bits READER_CAP_*
  const char16_t* description = nullptr;         // 1
  HWND hwndParent = nullptr;                     // 2: host
  ModuleInstance hDllInstance = nullptr;         // 3: host
  ModuleWord openFlags = 0;                      // 4
  void* reserved5 = nullptr;                     // 5
  void* reserved6 = nullptr;                     // 6
  void (*init)(ReaderRecord* reader) = nullptr;  // 7
  void (*quit)(ReaderRecord* reader) = nullptr;  // 8
  std::int32_t (*open)(ReaderRecord* reader, const char16_t* path) = nullptr;  // 9
  void (*close)(ReaderRecord* reader) = nullptr;                               // 10
  std::int32_t (*read)(ReaderRecord* reader, void* buffer, std::int32_t size, std::int32_t count) = nullptr;
  std::int32_t (*seek)(ReaderRecord* reader, std::int32_t origin, std::int64_t offset) = nullptr;  // 12
  std::int64_t (*getLength)(ReaderRecord* reader) = nullptr;                                       // 13
  std::int64_t (*getPosition)(ReaderRecord* reader) = nullptr;                                     // 14
  std::int32_t (*canSeek)(ReaderRecord* reader) = nullptr;                                         // 15
  void (*getTitle)(ReaderRecord* reader, const char16_t* path, char16_t* out /* 260 */) = nullptr;
  void (*getStationName)(ReaderRecord* reader, const void* ignored, char16_t* out /* 260 */) = nullptr;
  void* instance = nullptr;  // 18: state of the open source
  std::int32_t (*readTags)(ReaderRecord* reader, const char16_t* path, MediaItem* item) = nullptr;  // 19
  std::int32_t (*control)(ReaderRecord* reader, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                          std::uint32_t outSize) = nullptr;                    // 20
  std::int32_t (*probe)(ReaderRecord* reader, const char16_t* url) = nullptr;  // 21
  void (*startup)() = nullptr;                                                 // 22
  void (*shutdown)() = nullptr;                                                // 23
  std::int32_t (*isStale)(ReaderRecord* reader, const char16_t* path, std::int32_t mode, const void* findData,
                          MediaItem* item, std::uint32_t* outFlag) = nullptr;  // 24
  HostCallFn hostCall = nullptr;                                               // 25: host
  ModuleWord reserved26[4]{};                                                  // 26-29
};

inline constexpr std::uint32_t ReaderVersion(const ReaderRecord& r) { return r.versionAndCaps & 0xFFFF; }
inline constexpr std::uint32_t ReaderCaps(const ReaderRecord& r) { return (r.versionAndCaps >> 16) & 0xFFFF; }

inline constexpr std::size_t kReaderRecordWords = 30;
// Every consumer works on its own copy of this many bytes.
inline constexpr std::size_t kReaderRecordSize = sizeof(ReaderRecord);
static_assert(kReaderRecordSize == kReaderRecordWords * kWordSize);
static_assert(offsetof(ReaderRecord, instance) == 18 * kWordSize);
static_assert(offsetof(ReaderRecord, probe) == 21 * kWordSize);
static_assert(offsetof(ReaderRecord, hostCall) == 25 * kWordSize);

// ---- Output writers -----------------------------------------------------------------------------------

inline constexpr std::uint32_t OUT_MODULE_VERSION = 2;

struct OutModule {
  ModuleWord version = OUT_MODULE_VERSION;                                                            // 0
  const char16_t* description = nullptr;                                                              // 1
  HWND hwndParent = nullptr;                                                                          // 2: host
  ModuleInstance hDllInstance = nullptr;                                                              // 3: host
  void (*config)(HWND owner) = nullptr;                                                               // 4
  void (*about)(HWND owner) = nullptr;                                                                // 5
  void (*init)() = nullptr;                                                                           // 6
  void (*quit)() = nullptr;                                                                           // 7
  std::int32_t (*open)(std::int32_t sampleRate, std::int32_t channels, std::int32_t bits) = nullptr;  // 8
  void (*close)() = nullptr;                                                                          // 9
  std::int32_t (*write)(const void* data, std::int32_t bytes) = nullptr;                              // 10
  std::int32_t (*canWrite)() = nullptr;                                                               // 11
  std::int32_t (*isPlaying)() = nullptr;                                                              // 12
  std::int32_t (*pause)(std::int32_t pause) = nullptr;                                                // 13
  void (*setVolume)(std::int32_t volume) = nullptr;                                                   // 14
  void (*setPan)(std::int32_t pan) = nullptr;                                                         // 15
  void (*flush)(std::int32_t positionMs) = nullptr;                                                   // 16
  std::int32_t (*getOutputTime)() = nullptr;                                                          // 17
  std::int32_t (*getWrittenTime)() = nullptr;                                                         // 18
  ModuleWord reserved[17]{};                                                                          // 19-35
};

inline constexpr std::size_t kOutModuleWords = 36;
inline constexpr std::size_t kOutModuleSize = sizeof(OutModule);
static_assert(kOutModuleSize == kOutModuleWords * kWordSize);
static_assert(offsetof(OutModule, getWrittenTime) == 18 * kWordSize);

// ---- Visualization libraries --------------------------------------------------------------------------

using DeviceContext = ::plat::gdi::DcTag*;  // a device context of the drawing layer

// A rectangle in window or screen coordinates, as the drawing layer keeps it.
struct VisRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The panel's visualization colours: a cycled working copy of 24 COLORREF values.
struct VisColorBlock {
  std::uint32_t colors[24]{};
};

inline constexpr std::size_t kVisSamples = 576;
inline constexpr std::uint16_t VIS_FEATURE_NO_SAMPLES = 0x0001;  // with VIS_FEATURE_WAVEFORM_ONLY
inline constexpr std::uint16_t VIS_FEATURE_WAVEFORM_ONLY = 0x0002;
inline constexpr std::uint16_t VIS_FEATURE_HOST_CALL = 0x0004;
inline constexpr std::uint16_t VIS_FEATURE_POSITION = 0x0008;
inline constexpr std::uint16_t VIS_FEATURE_TITLE = 0x0010;
inline constexpr std::uint16_t VIS_FEATURE_PATH = 0x0020;
inline constexpr std::uint16_t VIS_FEATURE_PLAYLIST = 0x0040;
inline constexpr std::uint16_t VIS_FEATURE_PLAYER_STATE = 0x0080;
inline constexpr std::uint16_t VIS_FEATURE_SCREEN_RECT = 0x0100;
inline constexpr std::uint16_t VIS_FEATURE_HOST_FLAGS = 0x0200;
inline constexpr std::uint16_t VIS_FEATURE_OWN_ALBUM_ART = 0x0400;
inline constexpr std::uint16_t VIS_FEATURE_MEDIA_ITEM = 0x0800;
inline constexpr std::uint16_t VIS_FEATURE_IDLE_TICKS = 0x1000;

// A visualization module: static data of its library. Pointers and functions take pointer-sized slots,
// numbers their own width, in the contract's order; the host and every library agree through sizeof.
struct VisModule {
  const char16_t* description = nullptr;                   // module
  HWND hwndParent = nullptr;                               // host
  ModuleInstance hDllInstance = nullptr;                   // host
  DeviceContext dc = nullptr;                                      // host, lent for init and render only
  std::uint32_t sampleRate = 0;                            // host
  std::uint16_t channelCount = 0;                          // host
  std::uint16_t hostFeatures = 0;                          // module: VIS_FEATURE_*
  std::int32_t latencyMs = 0;                              // module
  std::int32_t delayMs = 0;                                // module
  std::int32_t spectrumChannels = 0;                       // host
  std::int32_t waveformChannels = 0;                       // host
  std::uint8_t spectrumData[2][kVisSamples]{};             // host
  std::int8_t waveformData[2][kVisSamples]{};              // host
  void (*config)(VisModule* module) = nullptr;             // module
  std::int32_t (*init)(VisModule* module) = nullptr;       // module: negative refuses the binding
  std::int32_t (*render)(VisModule* module) = nullptr;     // module: negative counts as failed
  void (*quit)(VisModule* module) = nullptr;               // module
  VisRect drawRect{};                                      // host, main window's client coordinates
  VisColorBlock* colors = nullptr;                         // host
  void* userData = nullptr;                                // module
  ModuleEventFn message = nullptr;                         // module
  HostCallFn hostCall = nullptr;                           // host
  std::int32_t playPosition = 0;                           // host, ms
  std::int32_t playLength = 0;                             // host, ms
  char16_t* titleBuffer = nullptr;                         // host
  char16_t* nowPlayingPath = nullptr;                      // host
  std::int32_t playlistIndex = 0;                          // host
  std::int32_t playlistCount = 0;                          // host
  std::uint32_t playerState = 0;                           // host
  VisRect screenRect{};                                    // host
  std::uint32_t hostFlags = 0;                             // host
  MediaItem* hostObject = nullptr;                         // host, a reference held while bound
  std::uint32_t reserved[3]{};                             // not touched by the host
};

inline constexpr std::size_t kVisModuleSize = sizeof(VisModule);
// The order of the contract; every slot follows the one before without a gap beyond alignment.
static_assert(offsetof(VisModule, sampleRate) == 4 * kWordSize);
static_assert(offsetof(VisModule, hostFeatures) == offsetof(VisModule, channelCount) + 2);
static_assert(offsetof(VisModule, spectrumData) == offsetof(VisModule, waveformChannels) + 4);
static_assert(offsetof(VisModule, waveformData) == offsetof(VisModule, spectrumData) + 2 * kVisSamples);
static_assert(offsetof(VisModule, config) % kWordSize == 0 &&
              offsetof(VisModule, config) - (offsetof(VisModule, waveformData) + 2 * kVisSamples) < kWordSize);
static_assert(offsetof(VisModule, drawRect) == offsetof(VisModule, config) + 4 * kWordSize);
static_assert(offsetof(VisModule, colors) == offsetof(VisModule, drawRect) + sizeof(VisRect));
static_assert(offsetof(VisModule, playPosition) == offsetof(VisModule, colors) + 4 * kWordSize);
static_assert(offsetof(VisModule, playerState) == offsetof(VisModule, playlistIndex) + 8);
static_assert(offsetof(VisModule, screenRect) == offsetof(VisModule, playerState) + 4);
static_assert(offsetof(VisModule, hostFlags) == offsetof(VisModule, screenRect) + sizeof(VisRect));
static_assert(offsetof(VisModule, reserved) == offsetof(VisModule, hostObject) + kWordSize);
static_assert(sizeof(VisColorBlock) == 24 * 4 && sizeof(VisRect) == 16);

struct VisLibraryHeader {
  ModuleWord version = 0;                                 // 0: 2 or 3
  const char16_t* description = nullptr;                  // 1
  VisModule* (*getModule)(std::int32_t index) = nullptr;  // 2
};
static_assert(sizeof(VisLibraryHeader) == 3 * kWordSize);

// ---- Exported getters ---------------------------------------------------------------------------------

// Enumerated from index 0 until null or a record of another version.
using GetDecModuleFn = DecModule* (*)(ModuleInstance instance, std::int32_t index);
using GetDspModuleFn = DspModule* (*)(ModuleInstance instance, std::int32_t index);
using GetGenModuleFn = GenModule* (*)(ModuleInstance instance, std::int32_t index);
using GetVisLibraryFn = VisLibraryHeader* (*)();

inline constexpr char kGetDecModuleExport[] = "OrvantoGetDecModule";
inline constexpr char kGetDspModuleExport[] = "OrvantoGetDSPModule";
inline constexpr char kGetGenModuleExport[] = "OrvantoGetGenModule";
inline constexpr char kGetVisLibraryExport[] = "OrvantoGetLibrary";

}  // namespace orv
