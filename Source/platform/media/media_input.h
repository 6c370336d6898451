#pragma once
// Opening media for libavformat the one way the player allows: local files through the engine's import
// table (no libavformat protocol at all), URLs only under EngineProtocolWhitelist, and every blocking
// call cancelled through an abort flag. Shared by the media-player control's engine and the filter graph.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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

// Appends `frame` converted to interleaved `format` with `channels` at `rate` to `pcm` (`frameBytes` bytes
// per frame), making the converter on first use: the frames appended, or -1 when the frame cannot be
// converted (nothing is appended then).
template <typename Sample>
int AppendResampled(SwrContext** swr, AVFrame* frame, int channels, AVSampleFormat format, int rate,
                    std::vector<Sample>& pcm, int frameBytes) {
  const AvLibraries& av = Av();
  if (!*swr) {
    AVChannelLayout out{};
    av.av_channel_layout_default(&out, channels);
    const int r = av.swr_alloc_set_opts2(swr, &out, format, rate, &frame->ch_layout,
                                         static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    av.av_channel_layout_uninit(&out);
    if (r < 0 || av.swr_init(*swr) < 0) {
      av.swr_free(swr);
      return -1;
    }
  }
  const int room = av.swr_get_out_samples(*swr, frame->nb_samples);
  if (room <= 0) return -1;
  const size_t perFrame = static_cast<size_t>(frameBytes) / sizeof(Sample);
  const size_t at = pcm.size();
  pcm.resize(at + static_cast<size_t>(room) * perFrame);
  auto* out = reinterpret_cast<uint8_t*>(pcm.data() + at);
  const int got =
      av.swr_convert(*swr, &out, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
  pcm.resize(at + static_cast<size_t>(std::max(got, 0)) * perFrame);
  return got;
}

}  // namespace plat::media
