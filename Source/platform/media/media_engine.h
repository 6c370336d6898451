#pragma once
// Pieces of the media-player control's engine that its tests and fuzz target reach directly.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/media/media_player_control.h"

namespace plat::media {

// True when `text` begins with a URL scheme ("name:"); anything else is a local path, which the engine
// reads through its import table without any libavformat protocol.
bool IsEngineUrl(std::u16string_view text);
// The libavformat protocols that opening `url` may use, comma-separated; empty when the URL's scheme is
// refused. Only http(s), mms, mmsh, mmst and rtsp URLs are opened, so that no URL from a playlist, a
// feed or a server's redirect can reach file:, concat:, subfile:, data:, pipe: or the like.
std::string EngineProtocolWhitelist(std::u16string_view url);

// A local file read through GetEngineImports(), with 64-bit offsets. The size the file functions report
// is a hint: reads go on until the file functions report the end.
class EngineFileReader {
 public:
  EngineFileReader() = default;
  EngineFileReader(const EngineFileReader&) = delete;
  EngineFileReader& operator=(const EngineFileReader&) = delete;
  ~EngineFileReader();

  bool Open(std::u16string_view path);
  void Close();
  // Bytes read, 0 at the end, -1 when the read fails.
  int64_t Read(uint8_t* buffer, int32_t size);
  // The new position, or -1 when the file cannot move there.
  int64_t Seek(int64_t position);
  int64_t Position() const { return position_; }
  // -1 when the size cannot be read.
  int64_t Size() const;

 private:
  EngineFile file_ = kInvalidFile;
  int64_t position_ = 0;
};

// Opens a local file as the control does and decodes all of its audio: the frames decoded, or -1 when
// the file cannot be opened or ends on an error. For checks of damaged input.
int64_t DecodeEngineAudio(std::u16string_view path);

}  // namespace plat::media
