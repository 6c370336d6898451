#pragma once
// Reads MP4/M4A/M4B files far enough to play their AAC track: the file type, the box tree, each track's
// handler and audio configuration, one sample table for the audio track and the ilst metadata; then hands
// out one sample at a time. Everything reaches the file through an input reader record.
//
// Every count the file gives is checked against the bytes of its box (64-bit arithmetic) before anything
// is allocated or read for it, and boxes must fit inside their parent and the file; a failure leaves a
// short reason in Mp4Stream::error.
#include <cstdint>
#include <memory>
#include <string>

#include "pluginapi/records.h"

namespace orv::aac {

inline constexpr std::uint32_t kMp4MaxTracks = 16;
inline constexpr std::uint32_t kMp4ConfigBytes = 256;
// Mp4ReadSample's "no time": read the current sample.
inline constexpr std::uint64_t kMp4NoTime = UINT64_MAX;

constexpr std::uint32_t FourCc(const char (&code)[5]) {
  return (std::uint32_t{static_cast<std::uint8_t>(code[0])} << 24) |
         (std::uint32_t{static_cast<std::uint8_t>(code[1])} << 16) |
         (std::uint32_t{static_cast<std::uint8_t>(code[2])} << 8) | static_cast<std::uint8_t>(code[3]);
}

struct Mp4TrackInfo {
  std::uint32_t handlerType = 0;      // four-character code of hdlr
  std::uint32_t sampleEntryType = 0;  // four-character code of the first stsd entry
  std::uint32_t sampleRate = 0;       // of the audio configuration
  std::uint32_t averageBitRate = 0;
  std::uint32_t timeScale = 0;  // of mdhd: units of the sample times
  std::uint8_t channelConfig = 0;
  std::uint32_t configLength = 0;
  std::uint8_t config[kMp4ConfigBytes] = {};  // the decoder-specific configuration
};

// UTF-8 as stored in the file, NUL-terminated, cut to the field size less one byte.
struct Mp4Tags {
  char artist[256] = {};
  char albumArtist[256] = {};
  char album[256] = {};
  char title[256] = {};
  char genre[256] = {};
  char comment[256] = {};
  char encodingTool[256] = {};
  char date[32] = {};
  std::uint16_t tempo = 0;
  std::uint16_t trackNumber = 0;
  std::uint16_t trackTotal = 0;
  std::uint16_t discNumber = 0;
  std::uint16_t discTotal = 0;
  std::uint8_t compilation = 0;
};

struct Mp4SampleEntry {
  std::uint64_t time;    // in the track's time units: the sum of the earlier samples' deltas
  std::uint64_t offset;  // in the file
  std::uint32_t size;
};

struct Mp4ReaderState;

// The byte stream the reader works on: first the push-back bytes (what the caller read while sniffing
// the file), then the input reader.
class Mp4Stream {
 public:
  // The reader must be open and positioned just past the push-back bytes (at most 256).
  Mp4Stream(ReaderRecord* reader, const std::uint8_t* pushBack, std::uint32_t count);
  ~Mp4Stream();
  Mp4Stream(const Mp4Stream&) = delete;
  Mp4Stream& operator=(const Mp4Stream&) = delete;

  // Bytes read (0 at the end or on failure).
  std::uint32_t Read(void* buffer, std::uint32_t count);
  // origin 0: from the start; 1: from the current position, only when the reader can seek. Negative on
  // failure. Drops the push-back bytes.
  std::int32_t Seek(std::int64_t offset, std::int32_t origin);
  std::uint64_t Tell() const { return position_; }
  bool CanSeek() const;
  ReaderRecord* reader() const { return reader_; }

  std::unique_ptr<Mp4ReaderState> state;
  std::string error;  // why the last call failed

 private:
  ReaderRecord* reader_;
  std::uint8_t pushBack_[256] = {};
  std::uint32_t pushBackCount_ = 0;
  std::uint32_t pushBackNext_ = 0;
  std::uint64_t position_ = 0;
};

// 0, or -1: allocates the state and checks the file type box.
std::int32_t Mp4Open(Mp4Stream* stream);
// 0, or -1: walks the rest of the file and builds the sample table.
std::int32_t Mp4WalkAtoms(Mp4Stream* stream);
std::uint32_t Mp4GetTrackCount(const Mp4Stream* stream);
std::int32_t Mp4GetTrack(const Mp4Stream* stream, std::uint32_t index, Mp4TrackInfo* out);
std::int32_t Mp4GetTags(const Mp4Stream* stream, Mp4Tags* out);
// Milliseconds of the movie header; 0xFFFFFFFF when not ready.
std::uint32_t Mp4GetDuration(const Mp4Stream* stream);
// The current sample into buffer (*size bytes of room), or, when *time is given and is not kMp4NoTime,
// the sample that holds that time. 0 with *size = bytes read and *time = the sample's time; 0 with
// *size = 0 when the sample does not fit (it stays current); -1 past the last sample or on failure.
std::int32_t Mp4ReadSample(Mp4Stream* stream, void* buffer, std::uint32_t* size, std::uint64_t* time);
// The sample count of the built table (0 when not ready).
std::uint32_t Mp4GetSampleCount(const Mp4Stream* stream);
const Mp4SampleEntry* Mp4GetSample(const Mp4Stream* stream, std::uint32_t index);
// -1 when there is no state.
std::int32_t Mp4Close(Mp4Stream* stream);

}  // namespace orv::aac
