#pragma once
// The MP3 decoder: MPEG audio files and HTTP/DAAP/UPnP audio streams. It analyses the stream itself
// (tags, headers, length, seek table) and hands the compressed bytes unchanged to its media object, on
// a decode thread of its own. One stream at a time; the host fills the record's host words before play.
#include <cstdint>

#include "pluginapi/records.h"

namespace orv {

class Mp3Info;

// The module record, static data of the player.
DecModule* Mp3GetModule();

std::int32_t Mp3Init();
void Mp3Quit();
std::int32_t Mp3IsOurFile(const char16_t* path);
// 0 playing; -1, or the reader's failure when no frame was found.
std::int32_t Mp3Play(const char16_t* path);
void Mp3Stop();
void Mp3Pause();
void Mp3Unpause();
std::int32_t Mp3IsPaused();
std::int32_t Mp3GetLength();
std::int32_t Mp3GetOutputTime();
// The request (ms), or -1 when the stream has no length to seek in.
std::int32_t Mp3SetOutputTime(std::int32_t ms);
void Mp3SetVolume(std::int32_t volume);
void Mp3SetPan(std::int32_t pan);
std::int32_t Mp3GetMimeType(std::int32_t index, char16_t* out, std::int32_t outChars);
// Stream properties (VBR, replay gain, format, length) into the item; the library reads the tags.
std::int32_t Mp3ReadTags(ReaderRecord* reader, const char16_t* path, MediaItem* item);
void Mp3SetStreamTags(const Mp3Info& info, MediaItem* item);

// Where a seek to `targetMs` lands in the data: through the 100-entry table when one is given and the
// target lies before 99.01 % of the length, else in proportion.
std::int64_t Mp3SeekOffset(std::int64_t dataLength, std::int64_t lengthMs, std::int64_t targetMs,
                           const std::uint8_t* table);

// The readMetadata answer of a stream that was read (ID3 and APE tags are the library's).
inline constexpr std::int32_t kMp3TagsRead = TagReadCode(TAGFMT_ID3 | TAGFMT_APE);
inline constexpr std::int32_t kMp3TagsUnread = HostTagReadCode(TAGFMT_ID3 | TAGFMT_APE);
inline constexpr std::int32_t kMp3WriteTagsAnswer = HostTagReadCode(TAGFMT_ID3);

}  // namespace orv
