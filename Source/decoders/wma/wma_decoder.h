#pragma once
// The WMA decoder: Windows Media Audio files played with the WMA decoder kit, which reads the file through
// the bound reader by a read callback with a 16 KB window; a decode thread of its own writes 16-bit PCM
// through the visualization, the effect chain and the output writer. A file the kit refuses goes to the
// Windows Media host decoder, and every slot forwards there until the next play. The record's host words
// are the bindings the host decoder works through as well (WmaModuleRecord()).
#include <cstdint>
#include <string>

#include "pluginapi/records.h"

namespace orv {

DecModule* GetWmaDecoderModule();

std::int32_t WmaInit();
void WmaQuit();
// 0 playing (through the kit or the host decoder), -1 when neither can play `path`.
std::int32_t WmaPlay(const char16_t* path);
// The kit path of Play: 0 playing, -1 when the kit, the reader or the writer refuses.
std::int32_t WmaOpenWithKit(const char16_t* path);
void WmaPause();
void WmaUnpause();
std::int32_t WmaIsPaused();
void WmaStop();
std::int32_t WmaGetLength();
std::int32_t WmaGetOutputTime();
void WmaSetOutputTime(std::int32_t ms);
void WmaSetVolume(std::int32_t volume);
void WmaSetPan(std::int32_t pan);
std::int32_t WmaControl(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize);
std::int32_t WmaReadMetadata(ReaderRecord* reader, const char16_t* path, MediaItem* item);
std::int32_t WmaWriteMetadata(ReaderRecord* reader, const char16_t* path, MediaItem* item);
void WmaGetFileInfo(ReaderRecord* reader, const char16_t* path, char16_t* title, std::int32_t* lengthMs);
// True while the current play runs through the host decoder.
bool WmaIsFallback();

// The type filter: "*.WMA", plus the extension HKCR "MIME\Database\Content Type\audio/x-ms-wma" names when
// it is another one, then the description; NUL-separated, ending in a double NUL.
std::u16string WmaBuildTypeFilter();
// Frames a block of PCM holds at `rate` (it leaves once three quarters full).
std::uint32_t WmaChunkFrames(std::uint32_t rate);
// Packets in a row that may fail before the stream counts as broken.
std::uint32_t WmaMaxFailures(std::uint32_t bitRate);
// The kit's read callback over the bound reader: the bytes at `offset`, at most `size`, served from the
// 16 KB read window when they lie in it. Answers the bytes available at *out. A null context is the
// decoder's own kit block.
std::uint32_t WmaReadCallback(void* context, std::int64_t offset, std::uint32_t size, const std::uint8_t** out);

}  // namespace orv
