#pragma once
// What the MP3 decoder learns of an MPEG audio stream before it hands the bytes to the decoder object:
// where the first frame lies behind leading ID3v2 tags, the format, the length and bit rate (from a
// Xing/Info header with its LAME extension, or by sampling frame headers), the seek table and whether an
// ID3v1 tag ends the data. The analysis reads through a look-back window, so that it can step back on
// streams that cannot seek (radio over HTTP).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pluginapi/records.h"

namespace orv {

// One decoded 4-byte frame header.
struct Mp3FrameHeader {
  std::uint32_t channels = 0;  // 1 for single channel, else 2
  std::uint32_t lsf = 0;       // 1 for MPEG-2 and MPEG-2.5
  std::uint32_t mpeg25 = 0;
  std::uint32_t layer = 0;      // 1-3
  std::uint32_t crc = 0;        // the protection bit is 0
  std::uint32_t rateIndex = 0;  // 0-8 into 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000
  std::uint32_t bitrateIndex = 0;
  std::uint32_t padding = 0;
  std::uint32_t privateBit = 0;
  std::uint32_t mode = 0;
  std::uint32_t modeExtension = 0;
  std::uint32_t copyright = 0;
  std::uint32_t original = 0;
  std::uint32_t emphasis = 0;
  std::uint32_t frameLength = 0;  // bytes, header included

  std::uint32_t SampleRate() const;
  std::uint32_t Kbps() const;
};

bool IsValidMp3Header(const std::uint8_t* bytes4);
// False (and *out untouched) for an invalid header.
bool ParseMp3FrameHeader(const std::uint8_t* bytes4, Mp3FrameHeader* out);
// 384, 1152 or 576.
std::uint32_t Mp3SamplesPerFrame(std::uint32_t layer, std::uint32_t lsf);

// A byte stream over one open reader instance that keeps the last 64 KB it read, so that a reader that
// cannot seek can still be stepped back over.
class ReaderStream {
 public:
  static constexpr std::size_t kWindow = 65536;

  explicit ReaderStream(ReaderRecord* reader);
  virtual ~ReaderStream() = default;  // the reader stays open

  virtual bool IsUnseekable();
  // origin 0 absolute, 1 relative, 2 from the end (passed to the reader). True on success.
  virtual bool Seek(std::int64_t offset, int origin);
  // True when at least one byte came.
  virtual bool Read(void* buffer, std::size_t count, std::size_t* got);
  // The reader's length; not positive when the source does not know it.
  virtual std::int64_t Length();
  virtual std::int64_t Position();
  // The unread rest of the window.
  virtual void Buffered(const std::uint8_t** data, std::size_t* count);

 private:
  // Reads up to `count` bytes from the reader; short only at its end.
  std::size_t ReadReader(std::uint8_t* to, std::size_t count);
  bool SeekReader(std::int64_t target, int origin);

  ReaderRecord* reader_;
  std::vector<std::uint8_t> window_;
  std::int64_t windowStart_ = 0;  // stream position of window byte 0; the reader stands at start + fill
  std::size_t index_ = 0;
  std::size_t fill_ = 0;
};

class Mp3Info;
// Receives each leading ID3v2 tag (header included) of a stream read through the window.
using Mp3TagCallback = void (*)(Mp3Info* info, const std::uint8_t* data, std::size_t size);

struct Mp3XingInfo {
  std::uint32_t flags = 0;
  std::uint32_t frames = 0;
  std::uint32_t bytes = 0;
  std::uint32_t kind = 0;  // 1 "Xing", 0 "Info"
  std::int32_t quality = -1;
  bool hasToc = false;
  std::uint8_t toc[100] = {};
};

struct Mp3LameInfo {
  bool present = false;
  // Peak as a little-endian float, then the radio and audiophile gain fields as stored.
  std::uint8_t replayGain[8] = {};
  float referenceAdjustment = 0.0f;  // dB
};

inline constexpr std::uint32_t kXingFrames = 1;
inline constexpr std::uint32_t kXingBytes = 2;
inline constexpr std::uint32_t kXingToc = 4;
inline constexpr std::uint32_t kXingQuality = 8;

class Mp3Info {
 public:
  Mp3Info() = default;
  Mp3Info(const Mp3Info&) = delete;
  Mp3Info& operator=(const Mp3Info&) = delete;

  // Takes the stream over; false when one is attached already.
  bool Attach(std::unique_ptr<ReaderStream> stream);
  // False when no MPEG audio frame is found or the stream cannot return to the first frame.
  bool Analyze();

  // Bits per second: the bit-rate field x 1000.
  std::uint32_t GetBitrate() const { return bitrateField * 1000u; }
  // Null unless the Xing/Info header carried a LAME part.
  const Mp3LameInfo* GetLameInfo() const { return lame.present ? &lame : nullptr; }

  // Steps of the analysis.
  void SkipId3v2();
  // Leaves the stream at the frame found; `header` then holds the header that confirmed it.
  bool FindFrame();
  bool ReadXingHeader();
  bool HasId3v1();

  ReaderStream* Stream() { return stream.get(); }
  void SetTagCallback(Mp3TagCallback callback) { tagCallback = callback; }

  // Results.
  std::unique_ptr<ReaderStream> stream;
  std::int64_t dataStart = 0;
  std::int64_t dataLength = 0;
  std::uint32_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t layer = 0;
  std::uint32_t version = 0;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  std::uint32_t samplesPerFrame = 0;
  std::uint32_t bitrateField = 0;  // kbit/s (1000 bits), also for variable rates
  std::uint32_t vbr = 0;
  std::int64_t lengthMs = 0;
  bool xingFound = false;
  std::uint64_t framesCounted = 0;
  std::uint64_t frameLengthUsed = 0;

  // What the frame search demands (-1 any).
  std::int32_t requiredChannels = -1;
  std::uint32_t firstLsf = 0;
  std::uint32_t firstMpeg25 = 0;
  std::int32_t requiredLayer = -1;
  std::int32_t requiredRateIndex = -1;

  Mp3FrameHeader header;
  Mp3XingInfo xing;
  Mp3LameInfo lame;

  std::int64_t afterTags = 0;
  std::int64_t bytesAfterTags = 0;
  Mp3TagCallback tagCallback = nullptr;

  // How far the frame search reads into a stream of unknown length before it gives up.
  static constexpr std::int64_t kUnboundedSearchLimit = 1 << 20;

 private:
  bool Matches(const Mp3FrameHeader& h) const;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace orv
