#pragma once
// The Windows Media Audio decoder kit: ASF files read through a caller's read callback, their WMA streams
// (v1, v2, Pro, Lossless, Voice) decoded to interleaved 16-bit PCM. libavformat's ASF demuxer and
// libavcodec's decoders do the work; the libraries are opened on first use, as the other codec paths do.
// More than two channels are mixed down to stereo, so a block never holds more than two.
//
// One kit serves one stream at a time and is used by one thread at a time.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orv::wmakit {

// Results. Init answers kOk or kReady when usable; every other operation answers kOk on success.
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kNoLibrary = 0x12;  // the codec libraries are missing
inline constexpr std::uint32_t kReady = 0x13;      // usable, already initialised
inline constexpr std::uint32_t kNotWma = 0x14;     // no ASF file, or no WMA stream in it
inline constexpr std::uint32_t kEndOfData = 0x15;  // every packet has been decoded
inline constexpr std::uint32_t kBadPacket = 0x16;  // a packet that does not decode
inline constexpr std::uint32_t kNotOpen = 0x17;

// The kit's only way to the file: the bytes at `offset` (up to `size`), as a pointer into the caller's
// memory that stays valid until the next call; answers how many bytes are there (0 at the end or on failure).
using ReadFn = std::uint32_t (*)(void* user, std::int64_t offset, std::uint32_t size, const std::uint8_t** out);
// The source's length in bytes, or a negative value when it is not known (a live stream).
using SizeFn = std::int64_t (*)(void* user);

struct Source {
  ReadFn read = nullptr;
  SizeFn size = nullptr;
  void* user = nullptr;
  bool seekable = true;
  // When set (from another thread), every blocking call gives up as soon as it notices.
  const std::atomic<std::uint32_t>* abort = nullptr;
};

// Sample rates by index; 10 and above are the rate itself, anything else unknown is 44,100.
std::uint32_t RateFromIndex(std::uint32_t index);
// The inverse, as the header information reports a rate.
std::uint32_t IndexFromRate(std::uint32_t rate);

struct HeaderInfo {
  std::uint32_t rateIndex = 0;
  std::uint32_t channels = 0;        // of the PCM the kit gives out: 1 or 2
  std::uint32_t durationMs = 0;      // 0 when the header does not say
  std::uint32_t bitRate = 0;         // bit/s; 0 when unknown
  std::uint32_t sourceChannels = 0;  // of the stream itself
};

// The content description texts: 32 UTF-16 characters each, terminated.
inline constexpr std::size_t kDescriptionBytes = 64;
inline constexpr std::size_t kDescriptionChars = kDescriptionBytes / sizeof(char16_t);
struct ContentDescription {
  char16_t title[kDescriptionChars] = {};
  char16_t author[kDescriptionChars] = {};
  char16_t copyright[kDescriptionChars] = {};
  char16_t description[kDescriptionChars] = {};
  char16_t rating[kDescriptionChars] = {};
};

class Kit {
 public:
  Kit();
  ~Kit();
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  // Forgets any open stream and takes the source the next Open reads.
  std::uint32_t Init(const Source& source);
  // Reads the ASF header and opens the decoder of its first WMA stream.
  std::uint32_t Open();
  std::uint32_t GetHeaderInfo(HeaderInfo* info) const;
  std::uint32_t GetContentDescription(ContentDescription* out) const;
  // Moves to `ms`; answers the position reached (ms), the current one when the source cannot seek.
  std::uint32_t Seek(std::uint32_t ms);
  // Reads and decodes the next packet of the stream; its PCM is then taken with GetPcm.
  std::uint32_t DecodePacket();
  // Copies at most `maxFrames` frames of the decoded packet to `dest`; 0 once the packet is used up.
  std::uint32_t GetPcm(std::int16_t* dest, std::uint32_t maxFrames);
  // True when the data ended before the length its header declares (a cut file).
  bool EndedShort() const;
  void Close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::wmakit
