#pragma once
// The audio compression manager: converts stored wave formats (G.711, ADPCM, GSM 6.10, float and wide
// PCM, and whatever else libavcodec decodes) to PCM. One driver, ours; driver handles are accepted and
// ignored. Streams are not thread-safe: one stream belongs to one thread at a time.
//
// Results are the manager's codes (MMSYSERR_*, ACMERR_*).
#include <cstddef>
#include <cstdint>

namespace plat::acm {

using MMRESULT = uint32_t;

inline constexpr MMRESULT MMSYSERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_ERROR = 1;
inline constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
inline constexpr MMRESULT MMSYSERR_NODRIVER = 6;
inline constexpr MMRESULT MMSYSERR_NOMEM = 7;
inline constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
inline constexpr MMRESULT ACMERR_BUSY = 513;
inline constexpr MMRESULT ACMERR_UNPREPARED = 514;

inline constexpr uint16_t WAVE_FORMAT_PCM = 0x0001;
inline constexpr uint16_t WAVE_FORMAT_ADPCM = 0x0002;
inline constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 0x0003;
inline constexpr uint16_t WAVE_FORMAT_ALAW = 0x0006;
inline constexpr uint16_t WAVE_FORMAT_MULAW = 0x0007;
inline constexpr uint16_t WAVE_FORMAT_IMA_ADPCM = 0x0011;
inline constexpr uint16_t WAVE_FORMAT_GSM610 = 0x0031;
inline constexpr uint16_t WAVE_FORMAT_G721_ADPCM = 0x0040;
inline constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// The on-disk record: 18 bytes, followed by cbSize extra bytes in the same allocation.
#pragma pack(push, 2)
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// The extensible form carries the real format tag in the first two bytes of its sub-format GUID, 6
// bytes into the extra data (after valid bits and the channel mask).
inline constexpr uint16_t kExtensibleExtraSize = 22;

inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;
inline constexpr uint32_t ACMSTREAMHEADER_STATUSF_INQUEUE = 0x00100000;

struct ACMSTREAMHEADER {
  uint32_t cbStruct;  // sizeof(ACMSTREAMHEADER)
  uint32_t fdwStatus;
  uintptr_t dwUser;
  uint8_t* pbSrc;
  uint32_t cbSrcLength;
  uint32_t cbSrcLengthUsed;
  uintptr_t dwSrcUser;
  uint8_t* pbDst;
  uint32_t cbDstLength;
  uint32_t cbDstLengthUsed;
  uintptr_t dwDstUser;
  uintptr_t dwReservedDriver[10];
};

struct AcmStream;
using HACMSTREAM = AcmStream*;
using HACMDRIVER = void*;
using HACMDRIVERID = void*;

// acmFormatSuggest restrictions: the fields of the destination that the suggestion keeps.
inline constexpr uint32_t ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
inline constexpr uint32_t ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;

inline constexpr uint32_t ACM_STREAMSIZEF_SOURCE = 0x0;
inline constexpr uint32_t ACM_STREAMSIZEF_DESTINATION = 0x1;

inline constexpr uint32_t ACM_STREAMCONVERTF_BLOCKALIGN = 0x4;
inline constexpr uint32_t ACM_STREAMCONVERTF_START = 0x10;
inline constexpr uint32_t ACM_STREAMCONVERTF_END = 0x20;

inline constexpr uint32_t ACM_FORMATENUMF_WFORMATTAG = 0x00010000;
inline constexpr uint32_t ACM_FORMATENUMF_OUTPUT = 0x01000000;

inline constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x1;
inline constexpr uint32_t ACMDRIVERDETAILS_SUPPORTF_CONVERTER = 0x2;

struct ACMFORMATDETAILS {
  uint32_t cbStruct;
  uint32_t dwFormatIndex;
  uint32_t dwFormatTag;
  uint32_t fdwSupport;
  WAVEFORMATEX* pwfx;  // in: the source with ACM_FORMATENUMF_OUTPUT; out: each format, cbwfx bytes
  uint32_t cbwfx;
  char16_t szFormat[128];
};

// Called once per format; false stops the enumeration.
using ACMFORMATENUMCB = bool (*)(HACMDRIVERID driver, ACMFORMATDETAILS* details, uintptr_t instance, uint32_t support);

// The size of a format record with its extra bytes.
inline size_t WaveFormatSize(const WAVEFORMATEX& format) { return sizeof(WAVEFORMATEX) + format.cbSize; }

// The format tag a source really has: the sub-format's tag for the extensible form, else its own.
uint16_t EffectiveFormatTag(const WAVEFORMATEX& format);

// Whether the manager converts `source` to PCM.
bool CanDecode(const WAVEFORMATEX& source);

// Fills `dst` (dstSize bytes, at least 18) with a format `src` converts to. Restriction flags keep the
// destination's own tag, channels, rate or bits; only PCM destinations exist. PCM sources of 8 or 16
// bits suggest themselves; everything else suggests 16-bit PCM at the source's channels and rate.
// ACMERR_NOTPOSSIBLE when no conversion exists.
MMRESULT acmFormatSuggest(HACMDRIVER driver, const WAVEFORMATEX* src, WAVEFORMATEX* dst, uint32_t dstSize,
                          uint32_t flags);

// Opens a conversion from src (with its extra bytes) to a PCM dst of 8 or 16 bits; channel counts
// and rates may differ (mixed and resampled). Filters, callbacks and asynchronous streams are not
// supported (filter must be null, callback and flags 0).
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* src, const WAVEFORMATEX* dst,
                       const void* filter, uintptr_t callback, uintptr_t instance, uint32_t flags);
MMRESULT acmStreamClose(HACMSTREAM stream, uint32_t flags);

// ACM_STREAMSIZEF_SOURCE: the destination bytes that `input` source bytes may give at most;
// ACM_STREAMSIZEF_DESTINATION: the source bytes that fill about `input` destination bytes.
MMRESULT acmStreamSize(HACMSTREAM stream, uint32_t input, uint32_t* output, uint32_t flags);

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);

// Converts a prepared header's source into its destination. With ACM_STREAMCONVERTF_BLOCKALIGN only
// whole source blocks are taken (cbSrcLengthUsed says how much). Audio that does not fit the
// destination is kept and comes out first on the next call; ACM_STREAMCONVERTF_END also drains the
// decoder and the resampler.
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags);

// With ACM_FORMATENUMF_OUTPUT the PCM formats that details->pwfx converts to (8 and 16 bits, mono and
// stereo, 8000 to 48000 Hz); otherwise one record per format tag the manager decodes. The callback
// gets each in details (its pwfx buffer of cbwfx bytes receives the format).
MMRESULT acmFormatEnum(HACMDRIVER driver, ACMFORMATDETAILS* details, ACMFORMATENUMCB callback, uintptr_t instance,
                       uint32_t flags);

}  // namespace plat::acm
