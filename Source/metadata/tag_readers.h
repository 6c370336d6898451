#pragma once
// Reading a source's tags into an in-memory item: the dispatch over the decoder's format flags, and the
// container readers it runs. Every reader has one shape: (reader record, source, item) -> 0 when it read
// the tags, 1 when the source holds none of its kind, a negative code on failure. A reader opens the
// source through the record (open-once access), closes it before returning, and reads nothing when the
// record cannot seek.
#include <cstdint>
#include <memory>
#include <vector>

#include "metadata/media_item.h"
#include "pluginapi/records.h"

namespace orv {

// Fills `item` (whose source is set) from the decoder's own reading and the container readers its
// answer names, then the file-name title, the file values, media type and collection. 0, or E_FAIL for
// a null decoder, an empty source, or a decoder without a metadata slot whose reader cannot fill file
// values. Unreadable tags are not a failure: the item carries TAG_READ_FAILED.
HRESULT ReadFileTags(MediaItem* item, const DecModule* decoder);

// The container readers. Each answers 0 when it read tags, 1 when the source holds none of its kind.
using ContainerReader = std::int32_t (*)(ReaderRecord*, const char16_t*, MediaItem*);
// RIFF INFO tags belong to the WAVE decoder: it installs its reader here when it is registered.
void SetRiffTagReader(ContainerReader read);
std::int32_t ReadApeTag(ReaderRecord* reader, const char16_t* source, MediaItem* item);
std::int32_t ReadAsfTags(ReaderRecord* reader, const char16_t* source, MediaItem* item);
std::int32_t ReadOggTags(ReaderRecord* reader, const char16_t* source, MediaItem* item);
std::int32_t ReadMp4Tags(ReaderRecord* reader, const char16_t* source, MediaItem* item);
// ID3v2 (at the start, or at the end by its footer), then ID3v1.
std::int32_t ReadMp3Tags(ReaderRecord* reader, const char16_t* source, MediaItem* item);

// ---- ID3 ------------------------------------------------------------------------------------------------

// An ID3v2 tag found anywhere in `bytes` (the first valid header). `filePosition` is where the bytes lie
// in the file, or -1 when they do not come from one (pictures are then stored as data). 1 when the tag
// gave at least one frame, else 0.
int ReadId3v2Tag(const std::uint8_t* bytes, std::size_t count, std::int64_t filePosition, MediaItem* item);

// Title and artist only, into two buffers of 128 characters, from an open reader that can seek; a buffer
// is written only when a tag has its value.
void ReadId3TitleArtist(ReaderRecord* reader, char16_t* title, char16_t* artist);
int ScanId3v2TitleArtist(const std::uint8_t* bytes, std::size_t count, char16_t* title, char16_t* artist);

// One parsed frame.
struct Id3FrameRecord {
  char id[5] = {};
  std::uint8_t encoding = 0;       // the first data byte
  std::vector<std::uint8_t> full;  // every data byte, first included, then two zero bytes
  std::uint32_t size = 0;          // data bytes after the first (0 for an empty frame)
  std::int64_t fileOffset = -1;    // where the bytes after the first lie in the file; -1 unknown
  bool verbatim = true;            // the bytes stand in the file as read

  const std::uint8_t* data() const { return full.data() + (full.size() > 2 ? 1 : 0); }
  std::size_t fullSize() const { return full.size() > 2 ? full.size() - 2 : 0; }
};

bool IsValidFrameId(const std::uint8_t* bytes, int version);
std::uint32_t ReadSyncsafe32(const std::uint8_t* bytes);

// ID3v2 tags whose frames (and footer) are longer than this are not read.
inline constexpr std::size_t kMaxId3v2TagBytes = 0x1FFC00;
// The whole length (header, frames, footer) of the ID3v2 tag whose 10-byte header `h` is; 0 when the bytes
// do not begin one.
std::size_t Id3v2TagLength(const std::uint8_t* h);

// ---- Reader records for callers that have no input reader ----------------------------------------------

// A record whose open() ignores the path and reads the given stream (a new reference is held).
std::unique_ptr<ReaderRecord, void (*)(ReaderRecord*)> MakeStreamReader(Stream* stream);
// A record whose open() opens a local file by path (read only).
std::unique_ptr<ReaderRecord, void (*)(ReaderRecord*)> MakeFileReader();

}  // namespace orv
