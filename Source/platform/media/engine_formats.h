#pragma once
// The formats the media engine and the filter graph play, as the registry lists them, and whether their
// libraries are installed, both answered without loading FFmpeg: a start that plays an MP3 never pays
// for the hundred libraries behind libavformat.
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::media {

// The extensions the engine lists under HKLM SOFTWARE\Microsoft\MediaPlayer\MLS\Extensions, with the
// kind of media each holds and the libavformat demuxer that must exist for it to be listed.
struct EngineFormat {
  std::u16string_view extension;
  std::u16string_view kind;  // "audio" or "video"
  const char* demuxer;
};
// The player's own decoders take MP3, WAVE and MP4 audio (.m4a, .m4b), and a listed MP3 would make a host
// claim HTTP streams. .ram (a text file naming rtsp URLs) has no demuxer, and an .sdp file would make the
// engine open network streams from a local file, which it refuses.
inline constexpr EngineFormat kEngineFormats[] = {
    {u"asf", u"video", "asf"},   {u"wm", u"video", "asf"},   {u"wma", u"audio", "asf"}, {u"wmv", u"video", "asf"},
    {u"avi", u"video", "avi"},   {u"mp4", u"video", "mov"},  {u"m4v", u"video", "mov"}, {u"mov", u"video", "mov"},
    {u"3gp", u"video", "mov"},   {u"3gpp", u"video", "mov"}, {u"3g2", u"video", "mov"}, {u"mpg", u"video", "mpeg"},
    {u"mpeg", u"video", "mpeg"}, {u"rm", u"video", "rm"},    {u"rmvb", u"video", "rm"}, {u"rmf", u"video", "rm"},
    {u"ra", u"audio", "rm"},
};

// Extensions the filter graph lists beside the demuxers' own lists: files a demuxer opens by their content
// under a name it does not list (FFmpeg's Ogg demuxer names only .ogg).
struct GraphExtension {
  std::u16string_view extension;  // with its dot
  const char* demuxer;
};
inline constexpr GraphExtension kGraphExtraExtensions[] = {
    {u".oga", "ogg"}, {u".opus", "ogg"}, {u".spx", "ogg"}};

// True when FFmpeg's libraries are where the build found them (or, elsewhere, when they load).
bool IsEngineInstalled();

// What identifies the installed engine and the lists this build writes: the libraries' files (size,
// time, inode) and the table above. Empty when the libraries are not where the build found them.
std::u16string EngineVersion();

// Lists the engine's formats (RegisterMediaEngineFormats) and the graph's (RegisterGraphMediaTypes) in
// the registry when they were not listed for the engine installed now; otherwise loads nothing. A
// process that keeps its registry writes in memory takes the lists from "engine-formats" in the cache
// folder while that was made for this engine and build, and otherwise makes it again (a damaged file is
// never trusted). False when the engine cannot be loaded or the registry cannot be written.
bool ListEngineFormats();

}  // namespace plat::media
