// The filter graph over FFmpeg. One worker thread per run reads the media, decodes its audio to PCM for the
// inserted filters and the wave-out device, and decodes its video, converting each picture that is due
// (by the device's position, or a wall clock without audio) to the screen's 16-bit format at the video
// window's size. The user-interface thread only copies the picture that is ready onto the screen when
// the video window paints.
#include "platform/media/filter_graph.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/audio/wave_out.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/media/av_library.h"
#include "platform/media/engine_formats.h"
#include "platform/media/media_input.h"
#include "platform/media/video_presenter.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace plat::media {
namespace {

using namespace graph_result;
using Clock = std::chrono::steady_clock;

// Frames in each wave-out block, and the blocks kept in flight.
constexpr int kBufferFrames = 4096;
constexpr int kBufferCount = 8;
// Packets in a row that fail to demux or decode before the media counts as damaged.
constexpr int kMaxBadPackets = 8;
// Pictures decoded ahead of their time while the audio needs no packets.
constexpr size_t kPicturesAhead = 8;
// The longest the worker sleeps before looking at the clock again.
constexpr auto kLongestSleep = std::chrono::milliseconds(20);
// How long Pause and a seek while paused wait for the picture at the new position.
constexpr auto kCueWait = std::chrono::seconds(5);
// Media whose decoded streams end this far before the length its header gives was cut short.
constexpr double kTruncatedShare = 0.9;

enum class State { kStopped, kPaused, kRunning };

int64_t ToUnits(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e7)); }

// What RenderFile or LoadSource opened: the input and its decoders.
struct Media {
  explicit Media(const std::atomic<bool>& abort) : input(abort) {}
  ~Media() {
    const AvLibraries& av = Av();
    av.avcodec_free_context(&audio);
    av.avcodec_free_context(&video);
  }
  Media(const Media&) = delete;
  Media& operator=(const Media&) = delete;

  EngineInput input;
  AVCodecContext* audio = nullptr;
  AVCodecContext* video = nullptr;
  int audioIndex = -1;
  int videoIndex = -1;
  double start = 0;  // the media's first timestamp, seconds
  GraphAudioFormat format;
};

AVCodecContext* OpenDecoder(const AVStream* stream) {
  const AvLibraries& av = Av();
  const AVCodec* codec = av.avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* context = av.avcodec_alloc_context3(codec);
  if (!context) return nullptr;
  context->pkt_timebase = stream->time_base;
  if (av.avcodec_parameters_to_context(context, stream->codecpar) < 0 ||
      av.avcodec_open2(context, codec, nullptr) < 0) {
    av.avcodec_free_context(&context);
  }
  return context;
}

// kOk with the media open and at least one stream decodable.
int32_t OpenMedia(std::u16string_view path, Media& media) {
  const AvLibraries& av = Av();
  if (media.input.Open(path) < 0) return kFail;
  AVFormatContext* fmt = media.input.format();
  if (av.avformat_find_stream_info(fmt, nullptr) < 0) return kFail;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream* st = fmt->streams[i];
    const AVMediaType type = st->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO && !media.audio) {
      media.audio = OpenDecoder(st);
      if (media.audio) media.audioIndex = static_cast<int>(i);
    } else if (type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) && !media.video &&
               st->codecpar->width > 0 && st->codecpar->height > 0 && st->codecpar->width <= 8192 &&
               st->codecpar->height <= 8192) {
      media.video = OpenDecoder(st);
      if (media.video) media.videoIndex = static_cast<int>(i);
    }
  }
  if (media.audio) {
    const int rate = media.audio->sample_rate;
    const int channels = std::min(media.audio->ch_layout.nb_channels, 2);
    if (rate <= 0 || rate > 768000 || channels <= 0) {
      av.avcodec_free_context(&media.audio);
      media.audioIndex = -1;
    } else {
      // 8-bit sources stay 8-bit; everything else becomes 16-bit.
      const AVSampleFormat f = media.audio->sample_fmt;
      const int bits = f == AV_SAMPLE_FMT_U8 || f == AV_SAMPLE_FMT_U8P ? 8 : 16;
      GraphAudioFormat& out = media.format;
      out.formatTag = 1;
      out.channels = channels;
      out.samplesPerSecond = rate;
      out.bitsPerSample = bits;
      out.blockAlign = channels * bits / 8;
      out.averageBytesPerSecond = out.blockAlign * rate;
    }
  }
  if (!media.audio && !media.video) return kFail;
  media.start = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time / double(AV_TIME_BASE) : 0;
  return kOk;
}

struct Event {
  int32_t code;
  intptr_t param1, param2;
};

class Graph final : public FilterGraph {
 public:
  Graph() = default;
  ~Graph() override {
    StopWorker();
    for (const auto& filter : filters_) filter->JoinGraph(nullptr);
    if (Av().loaded) Av().swr_free(&swr_);
  }

  // ---- Building --------------------------------------------------------------------------------------

  int32_t RenderFile(std::u16string_view path) override {
    if (media_) return kWrongState;
    auto media = std::make_unique<Media>(abort_);
    const int32_t r = OpenMedia(path, *media);
    if (r != kOk) return r;
    media_ = std::move(media);
    return kOk;
  }

  int32_t LoadSource(std::u16string_view path) override {
    if (!media_) return kWrongState;
    StopWorker();
    auto media = std::make_unique<Media>(abort_);
    if (OpenMedia(path, *media) != kOk) return kFail;
    const GraphAudioFormat& a = media->format;
    const GraphAudioFormat& b = media_->format;
    // The renderers and filters stay connected only when the new media needs the same connections.
    if (!media->audio != !media_->audio || !media->video != !media_->video ||
        (media->audio && (a.channels != b.channels || a.samplesPerSecond != b.samplesPerSecond ||
                          a.bitsPerSample != b.bitsPerSample))) {
      return kFail;
    }
    media_ = std::move(media);
    Av().swr_free(&swr_);
    std::lock_guard lock(mutex_);
    position_ = 0;
    seekTo_ = -1;
    untouched_ = true;
    return kOk;
  }

  // ---- Control ---------------------------------------------------------------------------------------

  int32_t Run() override { return Start(State::kRunning); }
  int32_t Pause() override { return Start(State::kPaused); }

  int32_t Stop() override {
    if (!media_) return kOk;
    StopWorker();
    return kOk;
  }

  // ---- Seeking ---------------------------------------------------------------------------------------

  bool CanSeekAbsolute() const override {
    if (!media_) return false;
    const AVFormatContext* fmt = media_->input.format();
    return fmt->duration > 0 && fmt->pb && (fmt->pb->seekable & AVIO_SEEKABLE_NORMAL);
  }

  int32_t GetDuration(int64_t* duration) const override {
    if (!duration) return kPointer;
    if (!media_ || media_->input.format()->duration <= 0) return kNotImplemented;
    // A damaged header may claim any length: past what 100 ns units hold it reads as the longest.
    const int64_t us = media_->input.format()->duration;
    *duration = us > INT64_MAX / 10 ? INT64_MAX : us * 10;
    return kOk;
  }

  int32_t GetCurrentPosition(int64_t* position) const override {
    if (!position) return kPointer;
    if (!media_) return kNotImplemented;
    *position = ToUnits(Now());
    return kOk;
  }

  int32_t SetPositions(int64_t current) override {
    if (!media_) return kNotImplemented;
    if (current < 0) return kInvalidArg;
    const double seconds = current / 1e7;
    std::unique_lock lock(mutex_);
    if (state_ == State::kStopped) {
      position_ = seconds;
      return kOk;
    }
    seekTo_ = seconds;
    cued_ = false;
    changed_.notify_all();
    // A paused graph shows the picture at the new position before the call returns.
    if (state_ == State::kPaused && media_->video) {
      // A worker that ended (on an error) draws nothing more: no wait for it.
      if (!changed_.wait_for(lock, kCueWait, [&] { return cued_ || workerEnded_; }) || !cued_) return kFalse;
    }
    return kOk;
  }

  // ---- Audio -----------------------------------------------------------------------------------------

  int32_t get_Volume(int32_t* volume) const override { return GetAudioValue(volume_, volume); }
  int32_t put_Volume(int32_t volume) override { return PutAudioValue(volume_, volume, -10000, 0); }
  int32_t get_Balance(int32_t* balance) const override { return GetAudioValue(balance_, balance); }
  int32_t put_Balance(int32_t balance) override { return PutAudioValue(balance_, balance, -10000, 10000); }

  int32_t InsertAudioFilter(std::shared_ptr<GraphAudioFilter> filter) override {
    if (!filter) return kPointer;
    if (!media_ || !media_->audio) return kFail;
    StopWorker();
    filters_.push_back(filter);
    filter->JoinGraph(this);
    const int32_t accepted = filter->CheckInputType(media_->format);
    if (accepted != kOk) return accepted < 0 ? accepted : kTypeNotAccepted;
    const int32_t set = filter->SetMediaType(media_->format);
    if (set < 0) return set;
    std::lock_guard lock(mutex_);
    path_.push_back(std::move(filter));
    return kOk;
  }

  int32_t GetSourceKbps(int32_t* kbps) const override {
    if (!kbps) return kPointer;
    if (!media_) return kNotImplemented;
    const AVFormatContext* fmt = media_->input.format();
    int64_t bits = media_->audio ? fmt->streams[media_->audioIndex]->codecpar->bit_rate : 0;
    if (bits <= 0) bits = fmt->bit_rate;
    // A damaged header may claim any figure: no overflow on the way.
    const int64_t rounded = bits > 0 ? bits / 1000 + (bits % 1000 >= 500 ? 1 : 0) : 0;
    *kbps = static_cast<int32_t>(std::min<int64_t>(rounded, INT32_MAX));
    return kOk;
  }

  // ---- Video -----------------------------------------------------------------------------------------

  bool HasVideo() const override { return media_ && media_->video; }

  int32_t GetVideoSize(int32_t* width, int32_t* height) const override {
    if (!width || !height) return kPointer;
    if (!HasVideo()) return kNoInterface;
    *width = media_->video->width;
    *height = media_->video->height;
    return kOk;
  }

  int32_t put_Owner(ui::HWND owner) override {
    if (!HasVideo()) return kNoInterface;
    if (!presenter_.SetOwner(owner)) return kFail;
    RedrawPaused();
    return kOk;
  }

  int32_t put_WindowStyle(uint32_t style) override {
    if (!HasVideo()) return kNoInterface;
    presenter_.SetStyle(style);
    return kOk;
  }

  int32_t get_Visible(bool* visible) const override { return VideoValue(presenter_.visible(), visible); }

  int32_t put_Visible(bool visible) override {
    if (!HasVideo()) return kNoInterface;
    presenter_.SetVisible(visible);
    return kOk;
  }

  int32_t SetWindowPosition(int32_t left, int32_t top, int32_t width, int32_t height) override {
    if (!HasVideo()) return kNoInterface;
    if (width < 0 || height < 0) return kInvalidArg;
    presenter_.SetPlacement(left, top, width, height);
    RedrawPaused();
    return kOk;
  }

  int32_t get_FullScreenMode(bool* fullScreen) const override {
    return VideoValue(presenter_.fullScreen(), fullScreen);
  }

  int32_t put_FullScreenMode(bool fullScreen) override {
    if (!HasVideo()) return kNoInterface;
    if (!presenter_.SetFullScreen(fullScreen)) return kFail;
    RedrawPaused();
    return kOk;
  }

  int32_t get_MessageDrain(ui::HWND* drain) const override { return VideoValue(presenter_.drain(), drain); }
  int32_t put_MessageDrain(ui::HWND drain) override {
    if (!HasVideo()) return kNoInterface;
    presenter_.SetDrain(drain);
    return kOk;
  }

  // The video window is a real child of the owner, so it already follows the owner's moves.
  int32_t NotifyOwnerMessage(ui::HWND, ui::UINT, ui::WPARAM, ui::LPARAM) override {
    return HasVideo() ? kOk : kNoInterface;
  }

  // ---- Events ----------------------------------------------------------------------------------------

  int32_t SetNotifyWindow(ui::HWND window, ui::UINT message, ui::LPARAM lParam) override {
    std::lock_guard lock(eventMutex_);
    notifyWindow_ = window;
    notifyMessage_ = message;
    notifyParam_ = lParam;
    if (window && !events_.empty()) ui::PostMessage(window, message, 0, lParam);
    return kOk;
  }

  int32_t GetEvent(int32_t* code, intptr_t* param1, intptr_t* param2) override {
    if (!code || !param1 || !param2) return kPointer;
    std::lock_guard lock(eventMutex_);
    if (events_.empty()) return kAbort;
    const Event e = events_.front();
    events_.pop_front();
    *code = e.code;
    *param1 = e.param1;
    *param2 = e.param2;
    return kOk;
  }

  int32_t FreeEventParams(int32_t, intptr_t, intptr_t) override { return kOk; }

 private:
  // ---- User-interface thread -------------------------------------------------------------------------

  template <typename T>
  int32_t VideoValue(T value, T* out) const {
    if (!out) return kPointer;
    if (!HasVideo()) return kNoInterface;
    *out = value;
    return kOk;
  }
  int32_t GetAudioValue(const std::atomic<int32_t>& value, int32_t* out) const {
    if (!out) return kPointer;
    if (!media_ || !media_->audio) return kNotImplemented;
    *out = value.load();
    return kOk;
  }
  int32_t PutAudioValue(std::atomic<int32_t>& value, int32_t wanted, int32_t low, int32_t high) {
    if (!media_ || !media_->audio) return kNotImplemented;
    if (wanted < low || wanted > high) return kInvalidArg;
    value = wanted;
    return kOk;
  }

  int32_t Start(State wanted) {
    if (!media_) return kWrongState;
    if (wanted == State::kRunning) {
      std::vector<std::shared_ptr<GraphAudioFilter>> path;
      {
        std::lock_guard lock(mutex_);
        path = path_;
      }
      // A filter may ask the graph for the position from Run.
      for (const auto& filter : path) filter->Run();
    }
    std::unique_lock lock(mutex_);
    const bool fresh = state_ == State::kStopped;
    state_ = wanted;
    cued_ = !media_->video || state_ == State::kRunning;
    if (fresh) {
      // A stopped graph starts where it stopped (or where it was sent while stopped).
      // Untouched media starts where it begins: a seek there would make some decoders (AAC in MP4) lose
      // the start they trim.
      seekTo_ = untouched_ && position_ == 0 ? -1 : position_;
      untouched_ = false;
      abort_ = false;
      workerEnded_ = false;
      lock.unlock();
      worker_ = std::thread([this] { Work(); });
      lock.lock();
    } else {
      if (wanted == State::kPaused) cued_ = true;  // the picture on the screen is the one at the position
      changed_.notify_all();
    }
    if (wanted == State::kPaused && !cued_) {
      if (!changed_.wait_for(lock, kCueWait, [&] { return cued_ || state_ == State::kStopped; })) return kFalse;
    }
    return kOk;
  }

  void StopWorker() {
    {
      std::lock_guard lock(mutex_);
      if (state_ == State::kStopped && !worker_.joinable()) return;
      position_ = NowLocked();
      state_ = State::kStopped;
      abort_ = true;  // a worker blocked in a network read gives up through the interrupt callback
      changed_.notify_all();
    }
    if (worker_.joinable()) worker_.join();
  }

  // A paused graph draws its picture again for the window's new place before this returns.
  void RedrawPaused() {
    std::unique_lock lock(mutex_);
    if (state_ != State::kPaused || !presenter_.window() || workerEnded_) return;
    redraw_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, kCueWait, [&] { return !redraw_ || state_ != State::kPaused || workerEnded_; });
  }

  // ---- The clock -------------------------------------------------------------------------------------

  double Now() const {
    std::lock_guard lock(mutex_);
    return NowLocked();
  }

  // Seconds into the media: the device's played frames (or the wall clock) since the last seek.
  double NowLocked() const {
    if (state_ == State::kStopped || !clockValid_) return seekTo_ >= 0 ? seekTo_ : position_;
    // A seek the worker has not made yet is where the graph already is.
    if (seekTo_ >= 0) return seekTo_;
    double now = clockBase_;
    if (device_) {
      audio::MMTime time{audio::TIME_SAMPLES, 0};
      if (audio::waveOutGetPosition(device_, &time, sizeof time) == audio::MMSYSERR_NOERROR && rate_ > 0) {
        now += double(time.value) / rate_;
      }
    } else if (wallRunning_) {
      now += std::chrono::duration<double>(Clock::now() - wallStart_).count();
    }
    const AVFormatContext* fmt = media_->input.format();
    if (fmt->duration > 0) now = std::min(now, fmt->duration / double(AV_TIME_BASE));
    return now;
  }

  // ---- The worker ------------------------------------------------------------------------------------

  static void WaveDone(audio::HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
    if (message != audio::WOM_DONE || !param1) return;
    auto* self = reinterpret_cast<Graph*>(instance);
    const auto* header = reinterpret_cast<const audio::WaveHeader*>(param1);
    {
      std::lock_guard lock(self->mutex_);
      if (header->user < static_cast<uintptr_t>(kBufferCount)) self->bufferFree_[header->user] = true;
    }
    self->changed_.notify_all();
  }

  void PostEvent(int32_t code) {
    std::lock_guard lock(eventMutex_);
    events_.push_back({code, 0, 0});
    if (notifyWindow_) ui::PostMessage(notifyWindow_, notifyMessage_, 0, notifyParam_);
  }

  void Work();
  bool OpenDevice();
  void CloseDevice();
  void Seek(double seconds);
  // The stream state for playing on from `seconds`, dropping what decodes before `skipUntil` (-1: none).
  void StartAt(double seconds, double skipUntil);
  // One packet read and decoded: false when the media turned out damaged (or the read was cancelled).
  bool ReadAndDecode();
  // The media ended well before the length its header gives: it was cut short or damaged.
  bool Truncated() const;
  // Sends one packet (null: the end) to `codec` and hands each frame it gives (in frame_) to `take`: false
  // when the decoder refused the packet or a frame could not be taken.
  bool Decode(AVCodecContext* codec, const AVPacket* packet, const std::function<bool()>& take);
  bool DecodeAudio(const AVPacket* packet);
  bool DecodeVideo(const AVPacket* packet);
  // Queues the decoded picture for its time (pictures before a seek's target are dropped).
  bool KeepPicture();
  bool ConvertAudio(AVFrame* frame);
  void Present(const AVFrame* f);
  void WriteBlock(int index);

  // Set on the user-interface thread, read by the worker.
  std::unique_ptr<Media> media_;
  std::vector<std::shared_ptr<GraphAudioFilter>> filters_;  // every filter in the graph
  std::atomic<int32_t> volume_{0};
  std::atomic<int32_t> balance_{0};

  // Control, under mutex_.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  State state_ = State::kStopped;
  double seekTo_ = -1;
  bool cued_ = true;
  bool untouched_ = true;                                // nothing was read since the media opened
  bool redraw_ = false;                                  // the last picture is wanted again at the window's new size
  bool workerEnded_ = true;                              // no worker runs (none started yet, or it ended)
  double position_ = 0;                                  // while stopped
  std::vector<std::shared_ptr<GraphAudioFilter>> path_;  // the filters the audio passes, in order
  std::array<bool, kBufferCount> bufferFree_{};
  // The clock.
  bool clockValid_ = false;
  double clockBase_ = 0;
  audio::HWAVEOUT device_ = nullptr;
  int rate_ = 0;
  bool wallRunning_ = false;
  Clock::time_point wallStart_;
  std::atomic<bool> abort_{false};
  std::thread worker_;

  // The worker's own.
  SwrContext* swr_ = nullptr;
  std::vector<uint8_t> pcm_;
  PictureQueue pictures_;
  std::array<std::vector<uint8_t>, kBufferCount> buffers_;
  std::array<audio::WaveHeader, kBufferCount> headers_{};
  std::vector<uint8_t> scratch_;
  int64_t writtenFrames_ = 0;
  double skipAudioUntil_ = -1;
  int badPackets_ = 0;
  bool decodedAny_ = false;
  bool sourceEnded_ = false;
  bool realTime_ = true;
  AVFrame* frame_ = nullptr;
  AVFrame* last_ = nullptr;  // the picture shown last
  AVPacket* packet_ = nullptr;
  double decodedEnd_ = 0;  // where the decoded media reached, seconds

  // Where pictures are shown.
  VideoPresenter presenter_;

  // Events, under eventMutex_.
  std::mutex eventMutex_;
  std::deque<Event> events_;
  ui::HWND notifyWindow_ = nullptr;
  ui::UINT notifyMessage_ = 0;
  ui::LPARAM notifyParam_ = 0;
};

bool Graph::OpenDevice() {
  const GraphAudioFormat& f = media_->format;
  const audio::WaveFormat format =
      audio::MakePcmFormat(static_cast<uint32_t>(f.samplesPerSecond), static_cast<uint16_t>(f.channels),
                           static_cast<uint16_t>(f.bitsPerSample));
  audio::HWAVEOUT device = nullptr;
  if (audio::waveOutOpen(&device, audio::WAVE_MAPPER, &format, reinterpret_cast<uintptr_t>(&WaveDone),
                         reinterpret_cast<uintptr_t>(this), audio::CALLBACK_FUNCTION) != audio::MMSYSERR_NOERROR ||
      !device) {
    return false;
  }
  for (int i = 0; i < kBufferCount; ++i) {
    buffers_[i].assign(static_cast<size_t>(kBufferFrames) * f.blockAlign, 0);
    headers_[i] = {};
    headers_[i].data = buffers_[i].data();
    headers_[i].bufferLength = static_cast<uint32_t>(buffers_[i].size());
    headers_[i].user = static_cast<uintptr_t>(i);
    audio::waveOutPrepareHeader(device, &headers_[i], sizeof headers_[i]);
  }
  realTime_ = audio::DevicePlaysInRealTime(device);
  std::lock_guard lock(mutex_);
  bufferFree_.fill(true);
  device_ = device;
  rate_ = f.samplesPerSecond;
  return true;
}

void Graph::CloseDevice() {
  audio::HWAVEOUT device;
  {
    std::lock_guard lock(mutex_);
    device = device_;
  }
  if (!device) return;
  audio::waveOutReset(device);
  for (audio::WaveHeader& h : headers_) audio::waveOutUnprepareHeader(device, &h, sizeof h);
  std::lock_guard lock(mutex_);
  audio::waveOutClose(device);
  device_ = nullptr;
}

void Graph::Seek(double seconds) {
  const AvLibraries& av = Av();
  AVFormatContext* fmt = media_->input.format();
  const int64_t ts = static_cast<int64_t>((seconds + media_->start) * AV_TIME_BASE);
  av.avformat_seek_file(fmt, -1, INT64_MIN, ts, ts, 0);
  if (media_->audio) av.avcodec_flush_buffers(media_->audio);
  if (media_->video) av.avcodec_flush_buffers(media_->video);
  av.swr_free(&swr_);
  pictures_.Clear();
  pcm_.clear();
  if (device_) audio::waveOutReset(device_);
  StartAt(seconds, seconds);
}

void Graph::StartAt(double seconds, double skipUntil) {
  writtenFrames_ = 0;
  skipAudioUntil_ = skipUntil;
  pictures_.SkipUntil(skipUntil);
  decodedEnd_ = seconds;
  sourceEnded_ = false;
  badPackets_ = 0;
  std::lock_guard lock(mutex_);
  clockBase_ = seconds;
  clockValid_ = true;
  wallStart_ = Clock::now();
}

bool Graph::ConvertAudio(AVFrame* frame) {
  const GraphAudioFormat& f = media_->format;
  if (frame->nb_samples <= 0) return false;
  const AVSampleFormat outFormat = f.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
  const size_t at = pcm_.size();
  const int got = AppendResampled(&swr_, frame, f.channels, outFormat, f.samplesPerSecond, pcm_, f.blockAlign);
  if (got < 0) return false;
  // Audio before a seek's target is dropped, so that playback starts where it was asked to.
  if (skipAudioUntil_ >= 0) {
    const AVStream* st = media_->input.format()->streams[media_->audioIndex];
    const int64_t pts = frame->best_effort_timestamp;
    const double start = pts == AV_NOPTS_VALUE ? skipAudioUntil_ : pts * av_q2d(st->time_base) - media_->start;
    if (start < skipAudioUntil_) {
      const size_t drop = std::min<size_t>(static_cast<size_t>((skipAudioUntil_ - start) * f.samplesPerSecond),
                                           static_cast<size_t>(got));
      pcm_.erase(pcm_.begin() + static_cast<ptrdiff_t>(at),
                 pcm_.begin() + static_cast<ptrdiff_t>(at + drop * static_cast<size_t>(f.blockAlign)));
    }
    if (start + double(frame->nb_samples) / frame->sample_rate >= skipAudioUntil_) skipAudioUntil_ = -1;
  }
  const int64_t pts = frame->best_effort_timestamp;
  if (pts != AV_NOPTS_VALUE) {
    const AVStream* st = media_->input.format()->streams[media_->audioIndex];
    decodedEnd_ = std::max(
        decodedEnd_, pts * av_q2d(st->time_base) - media_->start + double(frame->nb_samples) / frame->sample_rate);
  }
  return true;
}

bool Graph::Decode(AVCodecContext* codec, const AVPacket* packet, const std::function<bool()>& take) {
  const AvLibraries& av = Av();
  int r = av.avcodec_send_packet(codec, packet);
  if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) return false;
  for (;;) {
    r = av.avcodec_receive_frame(codec, frame_);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0 || !take()) return false;
  }
}

bool Graph::DecodeAudio(const AVPacket* packet) {
  return Decode(media_->audio, packet, [this] {
    if (ConvertAudio(frame_)) decodedAny_ = true;
    Av().av_frame_unref(frame_);
    return true;
  });
}

bool Graph::DecodeVideo(const AVPacket* packet) {
  return Decode(media_->video, packet, [this] { return KeepPicture(); });
}

bool Graph::KeepPicture() {
  decodedAny_ = true;
  const AVStream* st = media_->input.format()->streams[media_->videoIndex];
  const int64_t pts = frame_->best_effort_timestamp;
  std::optional<double> time;
  if (pts != AV_NOPTS_VALUE) time = pts * av_q2d(st->time_base) - media_->start;
  const double frameSeconds = st->avg_frame_rate.num > 0 ? 1 / av_q2d(st->avg_frame_rate) : 0.04;
  const PictureQueue::Kept kept = pictures_.Keep(frame_, time, frameSeconds);
  Av().av_frame_unref(frame_);
  if (kept == PictureQueue::Kept::kKept) decodedEnd_ = std::max(decodedEnd_, pictures_.backTime() + frameSeconds);
  return kept != PictureQueue::Kept::kNoMemory;
}

bool Graph::Truncated() const {
  const AVFormatContext* fmt = media_->input.format();
  if (fmt->duration <= 0 || fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return false;
  const double length = fmt->duration / double(AV_TIME_BASE);
  return decodedEnd_ < length * kTruncatedShare - 0.5;
}

bool Graph::ReadAndDecode() {
  const AvLibraries& av = Av();
  AVFormatContext* fmt = media_->input.format();
  const int r = av.av_read_frame(fmt, packet_);
  if (r == AVERROR(EAGAIN)) return true;
  if (r < 0) {
    if (abort_.load()) return false;
    if (r == AVERROR_INVALIDDATA && ++badPackets_ < kMaxBadPackets) return true;
    if (r != AVERROR_EOF || (fmt->pb && fmt->pb->error < 0 && fmt->pb->error != AVERROR_EOF)) return false;
    // The decoders give up what they still hold.
    if (media_->audio) DecodeAudio(nullptr);
    if (media_->video) DecodeVideo(nullptr);
    sourceEnded_ = true;
    return decodedAny_ && !Truncated();
  }
  bool ok = true;
  if (packet_->stream_index == media_->audioIndex) {
    ok = DecodeAudio(packet_);
  } else if (packet_->stream_index == media_->videoIndex) {
    ok = DecodeVideo(packet_);
  }
  av.av_packet_unref(packet_);
  if (!ok) return ++badPackets_ < kMaxBadPackets;
  badPackets_ = 0;
  return true;
}

void Graph::Present(const AVFrame* f) {
  // The picture shown last is kept to be drawn again at a new size while paused.
  if (f != last_) {
    Av().av_frame_unref(last_);
    Av().av_frame_ref(last_, f);
  }
  // A codec without a pixel shape of its own (VP8) leaves it to the container.
  if (last_->sample_aspect_ratio.num <= 0 && media_->videoIndex >= 0)
    last_->sample_aspect_ratio = media_->input.format()->streams[media_->videoIndex]->sample_aspect_ratio;
  presenter_.Present(last_->width > 0 ? last_ : f);
}

void Graph::WriteBlock(int index) {
  const GraphAudioFormat& f = media_->format;
  const size_t blockBytes = static_cast<size_t>(kBufferFrames) * f.blockAlign;
  const size_t bytes = std::min(pcm_.size(), blockBytes);
  scratch_.assign(pcm_.begin(), pcm_.begin() + static_cast<ptrdiff_t>(bytes));
  pcm_.erase(pcm_.begin(), pcm_.begin() + static_cast<ptrdiff_t>(bytes));
  std::vector<std::shared_ptr<GraphAudioFilter>> path;
  {
    std::lock_guard lock(mutex_);
    path = path_;
  }
  // Each filter gets a block it may change; what a filter answers from its own buffer is copied, so the
  // next one can change it too and no filter ever writes past what it was given.
  std::span<const uint8_t> data(scratch_);
  for (const auto& filter : path) {
    if (data.data() != scratch_.data()) scratch_.assign(data.begin(), data.end());
    data = filter->Transform(std::span<uint8_t>(scratch_.data(), data.size()));
  }
  const size_t length = data.size() - data.size() % static_cast<size_t>(f.blockAlign);
  std::vector<uint8_t>& buffer = buffers_[index];
  if (buffer.size() < length) {
    audio::waveOutUnprepareHeader(device_, &headers_[index], sizeof headers_[index]);
    buffer.resize(length);
    headers_[index].data = buffer.data();
    headers_[index].bufferLength = static_cast<uint32_t>(length);
    audio::waveOutPrepareHeader(device_, &headers_[index], sizeof headers_[index]);
  }
  std::copy_n(data.begin(), length, buffer.begin());
  // Volume and balance in hundredths of a decibel; balance turns the other side down.
  const int32_t volume = volume_.load(), balance = balance_.load();
  if (volume != 0 || balance != 0) {
    const double gain = std::pow(10.0, volume / 2000.0);
    const double left = gain * (balance > 0 ? std::pow(10.0, -balance / 2000.0) : 1.0);
    const double right = gain * (balance < 0 ? std::pow(10.0, balance / 2000.0) : 1.0);
    const int channels = f.channels;
    const size_t samples = length / (f.bitsPerSample / 8);
    for (size_t i = 0; i < samples; ++i) {
      const double g = channels == 1 ? (left + right) / 2 : (i % 2 ? right : left);
      if (f.bitsPerSample == 8) {
        buffer[i] = static_cast<uint8_t>(std::lround((buffer[i] - 128) * g) + 128);
      } else {
        int16_t s;
        std::memcpy(&s, &buffer[i * 2], 2);
        s = static_cast<int16_t>(std::lround(s * g));
        std::memcpy(&buffer[i * 2], &s, 2);
      }
    }
  }
  headers_[index].bufferLength = static_cast<uint32_t>(length);
  headers_[index].flags &= ~audio::WHDR_DONE;
  if (length == 0 ||
      audio::waveOutWrite(device_, &headers_[index], sizeof headers_[index]) != audio::MMSYSERR_NOERROR) {
    std::lock_guard lock(mutex_);
    bufferFree_[index] = true;
    return;
  }
  writtenFrames_ += static_cast<int64_t>(length / static_cast<size_t>(f.blockAlign));
}

void Graph::Work() {
  const AvLibraries& av = Av();
  frame_ = av.av_frame_alloc();
  last_ = av.av_frame_alloc();
  packet_ = av.av_packet_alloc();
  const bool hasAudio = media_->audio != nullptr, hasVideo = media_->video != nullptr;
  bool failed = !frame_ || !last_ || !packet_ || (hasAudio && !OpenDevice());
  StartAt(0, -1);
  if (!hasAudio) realTime_ = true;
  bool completed = false, devicePaused = false;
  const size_t blockBytes = hasAudio ? static_cast<size_t>(kBufferFrames) * media_->format.blockAlign : 0;
  while (!failed) {
    State state;
    double seekTo;
    {
      std::lock_guard lock(mutex_);
      if (abort_.load()) break;
      state = state_;
      seekTo = seekTo_;
      seekTo_ = -1;
    }
    if (seekTo >= 0) {
      Seek(seekTo);
      completed = false;
    }
    if (state == State::kPaused) {
      if (device_ && !devicePaused) audio::waveOutPause(device_);
      devicePaused = true;
      {
        std::lock_guard lock(mutex_);
        if (wallRunning_ && !device_) clockBase_ += std::chrono::duration<double>(Clock::now() - wallStart_).count();
        wallRunning_ = false;
      }
      bool cued;
      {
        std::lock_guard lock(mutex_);
        cued = cued_;
      }
      // Paused after a start or a seek: the picture at the position is shown.
      if (!cued) {
        if (pictures_.empty() && !sourceEnded_) {
          if (!ReadAndDecode()) failed = true;
          continue;
        }
        if (!pictures_.empty()) Present(pictures_.front());
        std::lock_guard lock(mutex_);
        cued_ = true;
        changed_.notify_all();
        continue;
      }
      bool redraw;
      {
        std::lock_guard lock(mutex_);
        redraw = redraw_;
      }
      if (redraw) {
        if (last_->data[0]) Present(last_);
        std::lock_guard lock(mutex_);
        redraw_ = false;
        changed_.notify_all();
        continue;
      }
      std::unique_lock lock(mutex_);
      changed_.wait(lock,
                    [&] { return abort_.load() || state_ != State::kPaused || seekTo_ >= 0 || !cued_ || redraw_; });
      continue;
    }
    // Running.
    if (devicePaused && device_) audio::waveOutRestart(device_);
    devicePaused = false;
    {
      std::lock_guard lock(mutex_);
      if (!wallRunning_) {
        wallStart_ = Clock::now();
        wallRunning_ = true;
      }
      clockValid_ = true;
    }
    const double now = Now();
    // Pictures that are due: on a device that keeps real time only the latest is shown (the others are
    // late); otherwise each in turn.
    while (pictures_.FrontDue(now)) {
      if (realTime_) pictures_.DropOvertaken(now);
      Present(pictures_.front());
      pictures_.PopFront();
      if (realTime_) break;
    }
    // Audio goes out in whole blocks as soon as a block is free; the last one when the source is done.
    int freeBlock = -1;
    if (hasAudio && (pcm_.size() >= blockBytes || (sourceEnded_ && !pcm_.empty()))) {
      std::lock_guard lock(mutex_);
      for (int i = 0; i < kBufferCount && freeBlock < 0; ++i) {
        if (bufferFree_[i]) freeBlock = i;
      }
      if (freeBlock >= 0) bufferFree_[freeBlock] = false;
    }
    if (freeBlock >= 0) {
      WriteBlock(freeBlock);
      continue;
    }
    const bool audioWants = hasAudio && pcm_.size() < blockBytes;
    const bool videoWants = hasVideo && pictures_.size() < kPicturesAhead;
    if (!sourceEnded_ && (audioWants || videoWants)) {
      if (!ReadAndDecode()) failed = !abort_.load();
      continue;
    }
    if (sourceEnded_ && !completed && pcm_.empty() && pictures_.empty()) {
      bool played = true;
      if (device_) {
        std::lock_guard lock(mutex_);
        played = std::all_of(bufferFree_.begin(), bufferFree_.end(), [](bool f) { return f; });
        audio::MMTime time{audio::TIME_SAMPLES, 0};
        if (!played && audio::waveOutGetPosition(device_, &time, sizeof time) == audio::MMSYSERR_NOERROR) {
          played = time.value >= writtenFrames_;
        }
      }
      if (played) {
        completed = true;
        PostEvent(kGraphEventComplete);
        continue;
      }
    }
    // Nothing to do until a block comes back, a picture is due or the user-interface thread asks.
    auto sleep = std::chrono::duration_cast<Clock::duration>(kLongestSleep);
    if (!pictures_.empty()) {
      const double wait = std::max(pictures_.frontTime() - Now(), 0.0);
      sleep = std::min(sleep, std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait)));
    }
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, sleep, [&] { return abort_.load() || state_ != State::kRunning || seekTo_ >= 0; });
  }
  if (failed && !abort_.load()) PostEvent(kGraphEventErrorAbort);
  CloseDevice();
  pictures_.Clear();
  av.av_frame_free(&frame_);
  av.av_frame_free(&last_);
  av.av_packet_free(&packet_);
  {
    std::lock_guard lock(mutex_);
    clockValid_ = false;
    wallRunning_ = false;
    // A Pause still waiting for its picture learns that none comes.
    cued_ = true;
    workerEnded_ = true;
  }
  changed_.notify_all();
}

}  // namespace

bool IsFilterGraphAvailable() { return IsEngineInstalled(); }

std::unique_ptr<FilterGraph> CreateFilterGraph() {
  if (!Av().loaded) return nullptr;
  return std::make_unique<Graph>();
}

std::vector<std::u16string> FindGraphMediaTypes() {
  const AvLibraries& av = Av();
  if (!av.loaded) return {};
  std::set<std::u16string> extensions;
  void* state = nullptr;
  while (const AVInputFormat* demuxer = av.av_demuxer_iterate(&state)) {
    if (!demuxer->extensions) continue;
    std::string_view list = demuxer->extensions;
    while (!list.empty()) {
      const size_t comma = list.find(',');
      std::string_view one = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
      std::u16string name = u".";
      bool plain = !one.empty() && one.size() < 32;
      for (char c : one) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        plain = plain && ok;
        name.push_back(static_cast<char16_t>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      }
      if (plain) extensions.insert(name);
    }
  }
  for (const GraphExtension& extra : kGraphExtraExtensions)
    if (av.av_find_input_format(extra.demuxer)) extensions.insert(std::u16string(extra.extension));
  // Readers of the key take its first entries only (it is enumerated in the order written), so the
  // extensions people play come before FFmpeg's long tail of raw streams, images and game formats.
  static constexpr std::u16string_view kCommon[] = {u".mkv",  u".mka", u".webm", u".flac", u".ogg", u".oga", u".opus",
                                                    u".m4a",  u".aac", u".ac3",  u".ape",  u".wv",  u".mpc", u".tta",
                                                    u".aiff", u".aif", u".au",   u".caf",  u".dts", u".spx"};
  std::vector<std::u16string> ordered;
  for (std::u16string_view common : kCommon) {
    if (auto it = extensions.find(std::u16string(common)); it != extensions.end()) {
      ordered.push_back(*it);
      extensions.erase(it);
    }
  }
  ordered.insert(ordered.end(), extensions.begin(), extensions.end());
  return ordered;
}

bool WriteGraphMediaTypes(const std::vector<std::u16string>& extensions) {
  registry::HKEY root{};
  if (registry::RegCreateKeyEx(registry::HKEY_CLASSES_ROOT, u"Media Type\\Extensions", &root) !=
      registry::ERROR_SUCCESS) {
    return false;
  }
  bool ok = true;
  for (const std::u16string& name : extensions) {
    registry::HKEY key{};
    if (registry::RegCreateKeyEx(root, name.c_str(), &key) != registry::ERROR_SUCCESS) {
      ok = false;
      continue;
    }
    registry::RegCloseKey(key);
  }
  registry::RegCloseKey(root);
  return ok;
}

bool RegisterGraphMediaTypes() { return Av().loaded && WriteGraphMediaTypes(FindGraphMediaTypes()); }

}  // namespace plat::media
