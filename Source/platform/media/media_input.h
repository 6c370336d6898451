#pragma once
// Opening media for libavformat the one way the player allows: local files through the engine's import
// table (no libavformat protocol at all), URLs only under EngineProtocolWhitelist, and every blocking
// call cancelled through an abort flag. Shared by the media-player control's engine and the filter graph.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/media/av_library.h"
#include "platform/media/media_engine.h"

namespace plat::media {

class EngineInput {
 public:
  // `abort` outlives the input; setting it makes every blocking libavformat call give up.
  explicit EngineInput(const std::atomic<bool>& abort) : abort_(abort) {}
  ~EngineInput() { Close(); }
  EngineInput(const EngineInput&) = delete;
  EngineInput& operator=(const EngineInput&) = delete;

  // 0 when the media is open; otherwise a negative libavformat code, with error() set when the failure
  // happened before libavformat saw the media (a refused URL, a file that cannot be opened). `inspect`
  // (optional) looks at a local file before libavformat reads it; the file is at its start afterwards.
  int Open(std::u16string_view url, const std::function<void(EngineFileReader&)>& inspect = {});
  void Close();

  AVFormatContext* format() const { return fmt_; }
  bool network() const { return network_; }
  // Where a local file's reads found its end, -1 before then.
  int64_t endAt() const { return endAt_; }
  const std::u16string& error() const { return error_; }

 private:
  static int ReadIo(void* opaque, uint8_t* buffer, int size);
  static int64_t SeekIo(void* opaque, int64_t offset, int whence);

  const std::atomic<bool>& abort_;
  AVFormatContext* fmt_ = nullptr;
  AVIOContext* io_ = nullptr;
  EngineFileReader file_;
  bool network_ = false;
  int64_t endAt_ = -1;
  std::u16string error_;
};

}  // namespace plat::media
