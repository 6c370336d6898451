#pragma once
// The ID3v2 frames that carry more than one value, handed over by the tag reader.
#include <cstdint>
#include <string>

#include "metadata/tag_readers.h"

namespace orv::id3 {

// The first string of a frame's data by its encoding ("" when it does not decode).
std::u16string FirstText(const std::uint8_t* data, std::size_t count, int encoding);

// Frames of a tag's frame area; `unsyncAll` restores every frame (a version 2.4 tag's own flag).
std::vector<Id3FrameRecord> ParseFrames(int version, const std::uint8_t* bytes, std::size_t count,
                                        std::int64_t fileOffset, bool verbatim, bool unsyncAll);

void ReadComment(const Id3FrameRecord& frame, MediaItem* item);
void ReadLyrics(const Id3FrameRecord& frame, MediaItem* item);
void ReadSyncLyrics(const Id3FrameRecord& frame, MediaItem* item);
void ReadPopularity(const Id3FrameRecord& frame, MediaItem* item);
void ReadChapter(const Id3FrameRecord& frame, int version, MediaItem* item);
void ReadTableOfContents(const Id3FrameRecord& frame, int version, MediaItem* item);
void ReadReplayGainFrame(const Id3FrameRecord& frame, MediaItem* item);
void ReadRelativeVolume2(const Id3FrameRecord& frame, int version, MediaItem* item);
void ReadRelativeVolumeOld(const Id3FrameRecord& frame, int version, MediaItem* item);

}  // namespace orv::id3
