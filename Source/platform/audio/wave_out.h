#pragma once
// The wave-out device: PCM blocks played in the order written, each handed back "done" when played.
//
// Backends, chosen by ORVANTO_AUDIO when a device is opened:
// - "sdl" (default): the sound server SDL finds (PipeWire, PulseAudio, ALSA). Blocks are returned by a
//   completion thread of the device.
// - "null": consumes every block at once while the device runs; blocks are returned before the call
//   that consumed them (write or restart) returns.
// - "file:PATH": as null, and the bytes go to a WAV file at PATH, written beside it under a temporary
//   name and renamed into place when the device closes; each open writes the file anew.
//
// Volume is applied in software by the sdl and file backends (full volume leaves the bytes untouched).
// Callbacks run on the completion thread or on the calling thread and must not call these functions,
// as on the device; they may set events and read the header.
#include <cstdint>

namespace plat::audio {

struct WaveOutDevice;
using HWAVEOUT = WaveOutDevice*;
using MMRESULT = uint32_t;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
inline constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT WAVERR_BADFORMAT = 32;
inline constexpr MMRESULT WAVERR_STILLPLAYING = 33;
inline constexpr MMRESULT WAVERR_UNPREPARED = 34;

inline constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;

// Open flags.
inline constexpr uint32_t WAVE_FORMAT_QUERY = 0x1;
inline constexpr uint32_t CALLBACK_NULL = 0x00000;
inline constexpr uint32_t CALLBACK_FUNCTION = 0x30000;
inline constexpr uint32_t CALLBACK_EVENT = 0x50000;
inline constexpr uint32_t CALLBACK_TYPEMASK = 0x70000;

// Callback messages.
inline constexpr uint32_t WOM_OPEN = 0x3BB;
inline constexpr uint32_t WOM_CLOSE = 0x3BC;
inline constexpr uint32_t WOM_DONE = 0x3BD;

// Header flags.
inline constexpr uint32_t WHDR_DONE = 0x01;
inline constexpr uint32_t WHDR_PREPARED = 0x02;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;

// Format tags.
inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;

// Position kinds.
inline constexpr uint32_t TIME_MS = 1;
inline constexpr uint32_t TIME_SAMPLES = 2;
inline constexpr uint32_t TIME_BYTES = 4;

// Asks the mapper for its preferred device id (param1: uint32_t* id, param2: uint32_t* flags).
inline constexpr uint32_t DRVM_MAPPER_PREFERRED_GET = 0x2015;

// The 18-byte wave format record, byte-compatible with the one passed between host and plug-ins.
#pragma pack(push, 2)
struct WaveFormat {
  uint16_t formatTag = WAVE_FORMAT_PCM;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 18);

// A PCM format record with block alignment and byte rate filled in.
WaveFormat MakePcmFormat(uint32_t rate, uint16_t channels, uint16_t bits);

// A block handed to the device. `flags` changes on the completion thread: read it with
// HeaderFlags() while the block may be queued.
struct WaveHeader {
  uint8_t* data = nullptr;
  uint32_t bufferLength = 0;
  uint32_t bytesRecorded = 0;
  uintptr_t user = 0;
  uint32_t flags = 0;
  uint32_t loops = 0;
  WaveHeader* next = nullptr;
  uintptr_t reserved = 0;
};
uint32_t HeaderFlags(const WaveHeader& header);

struct MMTime {
  uint32_t type = TIME_BYTES;
  uint32_t value = 0;
};

using WaveOutProc = void (*)(HWAVEOUT device, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t param2);

// Devices of the chosen backend (0 when the sound system cannot be reached).
uint32_t waveOutGetNumDevs();

// device: an index below waveOutGetNumDevs() or WAVE_MAPPER. callback: a WaveOutProc for
// CALLBACK_FUNCTION, a plat::sync::Event* for CALLBACK_EVENT (set once per returned block, on open and
// on close). With WAVE_FORMAT_QUERY only the format is checked and `out` may be null.
// Formats: PCM of 8 (unsigned), 16, 24 or 32 bits, or 32-bit float; 1-8 channels; 1-768000 Hz; the
// block alignment must equal channels x bits / 8. Errors: WAVERR_BADFORMAT for a format refused,
// MMSYSERR_NODRIVER when the sound system cannot be reached, MMSYSERR_BADDEVICEID, MMSYSERR_ERROR when
// the device or the file cannot be opened (the reason goes to the debug output).
MMRESULT waveOutOpen(HWAVEOUT* out, uint32_t device, const WaveFormat* format, uintptr_t callback, uintptr_t instance,
                     uint32_t flags);
// WAVERR_STILLPLAYING while blocks are queued.
MMRESULT waveOutClose(HWAVEOUT device);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WaveHeader* header, uint32_t size);
// WAVERR_STILLPLAYING while the block is queued.
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WaveHeader* header, uint32_t size);
// The header must be prepared and not queued.
MMRESULT waveOutWrite(HWAVEOUT device, WaveHeader* header, uint32_t size);
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);
// Returns every queued block as done, in order, and sets the position back to 0. A paused device
// stays paused.
MMRESULT waveOutReset(HWAVEOUT device);
// Bytes, samples (frames) or ms played since open or the last reset.
MMRESULT waveOutGetPosition(HWAVEOUT device, MMTime* time, uint32_t size);
// Left in the low word, right in the high word (0xFFFF full). A null device is the system volume,
// which scales every device.
MMRESULT waveOutSetVolume(HWAVEOUT device, uint32_t volume);
MMRESULT waveOutGetVolume(HWAVEOUT device, uint32_t* volume);
// False for devices that take data at once (the null device, a WAV file): they have no hardware to
// wait for and no real-time clock to keep.
bool DevicePlaysInRealTime(HWAVEOUT device);
// DRVM_MAPPER_PREFERRED_GET on WAVE_MAPPER (cast to HWAVEOUT) or a device; others MMSYSERR_NOTSUPPORTED.
MMRESULT waveOutMessage(HWAVEOUT device, uint32_t message, uintptr_t param1, uintptr_t param2);

}  // namespace plat::audio
