// The media-player control's engine: libavformat opens the media on a worker thread (local files through
// the import table's file functions, URLs through libavformat's own protocols under a whitelist),
// libavcodec and libswresample decode the audio to 16-bit PCM, and the PCM goes out through the import
// table's wave-out functions, so that a host may take both over. Video is decoded on the same thread and
// each picture shown, by the wave-out device's clock, in a child of the host window. States and events
// reach the sink through a hidden window of the thread that created the control.
#include "platform/media/media_engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/controls/message_box.h"
#include "platform/files/files.h"
#include "platform/media/av_library.h"
#include "platform/media/engine_formats.h"
#include "platform/media/media_input.h"
#include "platform/media/video_presenter.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace plat::media {
namespace {

using audio::WaveHeader;

// The control's result for a stream that ended on an error (E_FAIL).
constexpr int32_t kErrorResult = static_cast<int32_t>(0x80004005u);
// Frames in each wave-out buffer, and the buffers kept in flight. A host completes buffers early only
// while at least four are queued.
constexpr int kBufferFrames = 4096;
constexpr int kBufferCount = 8;
// Packets in a row that fail to demux or decode before the media counts as damaged.
constexpr int kMaxBadPackets = 8;
// What the engine reads ahead while paused (so that a failing source is noticed then, not on resume).
constexpr size_t kReadAheadBytes = 1 << 20;
// Audio gathered before a network stream starts playing.
constexpr double kPrerollSeconds = 1.0;
// The longest the user-interface thread waits for a worker to finish; a worker still blocked in a call
// that cannot be interrupted is joined later.
constexpr auto kWorkerWait = std::chrono::seconds(2);
// How often the end of playback looks at the device's clock: a device that takes the buffers into a
// stream of its own (the player's output chain) keeps the last few until more come, so the clock, not
// their completion, tells when everything was played.
constexpr auto kDrainPoll = std::chrono::milliseconds(50);
// Audio missing from the middle of a stream: a jump in the timestamps above kGapSeconds counts, and more
// than kMissingSeconds in all makes the media damaged.
constexpr double kGapSeconds = 0.1;
constexpr double kMissingSeconds = 1.0;
// A stream whose audio ends this far before the length its header gives was cut short.
constexpr double kTruncatedShare = 0.9;
// The longest the worker waits before looking for a picture that is due.
constexpr auto kPictureWait = std::chrono::milliseconds(20);

constexpr ui::UINT kEngineEvent = ui::WM_APP + 0x0230;
enum EventKind : ui::WPARAM { kOpenStateEvent, kPlayStateEvent, kStatusEvent, kEndOfStreamEvent, kErrorBoxEvent };

std::u16string Utf16(std::string_view text) { return text::Utf8ToUtf16(text); }

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::string Scheme(std::u16string_view url) {
  std::string scheme;
  for (char16_t c : url) {
    if (c == u':') return scheme;
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
    if (!letter && !(other && !scheme.empty())) return {};
    scheme.push_back(static_cast<char>(Lower(c)));
  }
  return {};
}

std::u16string ErrorText(int code) {
  char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
  Av().av_strerror(code, buffer, sizeof buffer);
  return Utf16(buffer);
}

}  // namespace

// ---- URLs --------------------------------------------------------------------------------------------

bool IsEngineUrl(std::u16string_view text) { return Scheme(text).size() >= 2; }

std::string EngineProtocolWhitelist(std::u16string_view url) {
  const std::string scheme = Scheme(url);
  const size_t at = url.find(u"://");
  if (scheme.empty() || at != scheme.size()) return {};
  if (scheme == "http" || scheme == "https") return "http,https,tcp,tls";
  if (scheme == "mms" || scheme == "mmsh" || scheme == "mmst") return "mmsh,mmst,http,tcp";
  if (scheme == "rtsp") return "rtsp,rtp,udp,tcp";
  return {};
}

// ---- Local files -------------------------------------------------------------------------------------

EngineFileReader::~EngineFileReader() { Close(); }

bool EngineFileReader::Open(std::u16string_view path) {
  Close();
  const std::u16string name(path);
  file_ = GetEngineImports().CreateFileW(name.c_str(), files::GENERIC_READ, files::FILE_SHARE_READ,
                                         files::OPEN_EXISTING, files::FILE_ATTRIBUTE_NORMAL);
  if (!file_) file_ = kInvalidFile;
  position_ = 0;
  return file_ != kInvalidFile;
}

void EngineFileReader::Close() {
  if (file_ != kInvalidFile) GetEngineImports().CloseHandle(file_);
  file_ = kInvalidFile;
}

int64_t EngineFileReader::Read(uint8_t* buffer, int32_t size) {
  if (file_ == kInvalidFile || size < 0) return -1;
  uint32_t got = 0;
  if (!GetEngineImports().ReadFile(file_, buffer, static_cast<uint32_t>(size), &got)) return -1;
  got = std::min<uint32_t>(got, static_cast<uint32_t>(size));
  position_ += got;
  return got;
}

int64_t EngineFileReader::Seek(int64_t position) {
  if (file_ == kInvalidFile || position < 0) return -1;
  int32_t high = static_cast<int32_t>(static_cast<uint64_t>(position) >> 32);
  const uint32_t low = GetEngineImports().SetFilePointer(file_, static_cast<int32_t>(static_cast<uint32_t>(position)),
                                                         &high, files::FILE_BEGIN);
  const int64_t reached = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
  // The answer is only trusted when it names the position asked for (a failure also answers 0xFFFFFFFF).
  if (reached != position) return -1;
  position_ = position;
  return position_;
}

int64_t EngineFileReader::Size() const {
  if (file_ == kInvalidFile) return -1;
  uint32_t high = 0xFFFFFFFFu;
  const uint32_t low = GetEngineImports().GetFileSize(file_, &high);
  if (low == 0xFFFFFFFFu && high == 0xFFFFFFFFu) return -1;
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

namespace {

// ---- One opened media --------------------------------------------------------------------------------

uint64_t Le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// The file size an ASF file's header gives; -1 for other files and for broadcast streams, whose header
// knows no size.
int64_t AsfDeclaredSize(EngineFileReader& file) {
  static constexpr uint8_t kHeaderId[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  static constexpr uint8_t kFilePropertiesId[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                    0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  std::vector<uint8_t> head(16384);
  size_t got = 0;
  while (got < head.size()) {
    const int64_t n = file.Read(head.data() + got, static_cast<int32_t>(head.size() - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < 30 || !std::equal(kHeaderId, kHeaderId + 16, head.begin())) return -1;
  for (size_t at = 30; at + 24 <= got;) {
    const uint64_t size = Le(&head[at + 16], 8);
    if (std::equal(kFilePropertiesId, kFilePropertiesId + 16, head.begin() + static_cast<ptrdiff_t>(at))) {
      if (size < 92 || at + 92 > got) return -1;
      const bool broadcast = Le(&head[at + 88], 4) & 1;
      const uint64_t fileSize = Le(&head[at + 40], 8);
      return broadcast || fileSize > INT64_MAX ? -1 : static_cast<int64_t>(fileSize);
    }
    if (size < 24 || size > got - at) return -1;
    at += static_cast<size_t>(size);
  }
  return -1;
}

class MediaSource {
 public:
  enum class Read { kPacket, kEnd, kError };

  explicit MediaSource(const std::atomic<bool>& abort) : abort_(abort) {}
  ~MediaSource() { Close(); }
  MediaSource(const MediaSource&) = delete;
  MediaSource& operator=(const MediaSource&) = delete;

  // Empty on success; otherwise why the media cannot be played.
  std::u16string Open(std::u16string_view url) {
    Close();
    const AvLibraries& av = Av();
    url_ = url;
    int r = input_.Open(url, [this](EngineFileReader& file) { declaredSize_ = AsfDeclaredSize(file); });
    if (r < 0) return input_.error().empty() ? OpenFailed(r) : input_.error();
    fmt_ = input_.format();
    r = av.avformat_find_stream_info(fmt_, nullptr);
    if (r < 0) return OpenFailed(r);
    for (unsigned i = 0; i < fmt_->nb_streams; ++i) {
      const AVStream* st = fmt_->streams[i];
      if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && audioIndex_ < 0 &&
          av.avcodec_find_decoder(st->codecpar->codec_id)) {
        audioIndex_ = static_cast<int>(i);
      }
      if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) &&
          videoIndex_ < 0) {
        videoIndex_ = static_cast<int>(i);
      }
    }
    if (audioIndex_ < 0) return OpenFailed(AVERROR_DECODER_NOT_FOUND);
    const AVStream* st = fmt_->streams[audioIndex_];
    codec_ = av.avcodec_alloc_context3(av.avcodec_find_decoder(st->codecpar->codec_id));
    if (!codec_ || av.avcodec_parameters_to_context(codec_, st->codecpar) < 0) return OpenFailed(AVERROR(ENOMEM));
    codec_->pkt_timebase = st->time_base;
    r = av.avcodec_open2(codec_, nullptr, nullptr);
    if (r < 0) return OpenFailed(r);
    rate_ = codec_->sample_rate;
    channels_ = std::min(codec_->ch_layout.nb_channels, 2);
    if (rate_ <= 0 || rate_ > 768000 || channels_ <= 0) return OpenFailed(AVERROR_INVALIDDATA);
    frame_ = av.av_frame_alloc();
    if (!frame_) return OpenFailed(AVERROR(ENOMEM));
    return {};
  }

  // Decodes the video stream too (its packets then come from ReadPacket). False when there is no video
  // stream or no decoder for it; the audio plays either way.
  bool EnableVideo() {
    const AvLibraries& av = Av();
    if (videoIndex_ < 0 || videoCodec_) return videoCodec_ != nullptr;
    const AVStream* st = fmt_->streams[videoIndex_];
    const AVCodec* decoder = av.avcodec_find_decoder(st->codecpar->codec_id);
    videoCodec_ = decoder ? av.avcodec_alloc_context3(decoder) : nullptr;
    if (!videoCodec_ || av.avcodec_parameters_to_context(videoCodec_, st->codecpar) < 0 ||
        (videoCodec_->pkt_timebase = st->time_base, av.avcodec_open2(videoCodec_, nullptr, nullptr) < 0)) {
      av.avcodec_free_context(&videoCodec_);
      return false;
    }
    return true;
  }
  bool IsVideo(const AVPacket* packet) const { return videoCodec_ && packet->stream_index == videoIndex_; }

  // Decodes one video packet (null: the decoder's last pictures) and hands each picture, with its time in
  // seconds, to `take`, which takes its references. A packet the decoder refuses is skipped: damaged video
  // never stops the audio.
  void DecodeVideo(const AVPacket* packet, const std::function<void(AVFrame*, std::optional<double>)>& take) {
    const AvLibraries& av = Av();
    int r = av.avcodec_send_packet(videoCodec_, packet);
    if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) return;
    const double tb = av_q2d(fmt_->streams[videoIndex_]->time_base);
    while (av.avcodec_receive_frame(videoCodec_, frame_) >= 0) {
      // A codec without a pixel shape of its own (VP8) leaves it to the container.
      if (frame_->sample_aspect_ratio.num <= 0)
        frame_->sample_aspect_ratio = fmt_->streams[videoIndex_]->sample_aspect_ratio;
      const int64_t pts = frame_->best_effort_timestamp;
      take(frame_, pts == AV_NOPTS_VALUE ? std::nullopt : std::optional<double>(pts * tb));
      av.av_frame_unref(frame_);
    }
  }
  // How long each picture stays.
  double PictureSeconds() const {
    const AVStream* st = fmt_->streams[videoIndex_];
    return st->avg_frame_rate.num > 0 ? 1 / av_q2d(st->avg_frame_rate) : 0.04;
  }

  void Close() {
    const AvLibraries& av = Av();
    if (!av.loaded) return;
    av.swr_free(&swr_);
    av.av_frame_free(&frame_);
    av.avcodec_free_context(&codec_);
    av.avcodec_free_context(&videoCodec_);
    input_.Close();
    fmt_ = nullptr;
    audioIndex_ = videoIndex_ = -1;
    badPackets_ = 0;
    decodedEnd_ = skipUntil_ = 0;
    declaredSize_ = -1;
    missing_ = readEnd_ = 0;
  }

  bool network() const { return input_.network(); }
  int rate() const { return rate_; }
  int channels() const { return channels_; }
  int audioIndex() const { return audioIndex_; }
  const AVFormatContext* format() const { return fmt_; }
  const AVStream* video() const { return videoIndex_ >= 0 ? fmt_->streams[videoIndex_] : nullptr; }
  double duration() const { return fmt_ && fmt_->duration > 0 ? fmt_->duration / double(AV_TIME_BASE) : 0; }
  bool seekable() const {
    if (duration() <= 0) return false;
    return fmt_->pb ? (fmt_->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0 : false;
  }
  double PacketSeconds(const AVPacket* packet) const {
    return packet->duration > 0 ? packet->duration * av_q2d(fmt_->streams[packet->stream_index]->time_base) : 0;
  }
  const std::u16string& error() const { return error_; }

  // The next packet of the audio stream (or of the video stream, once enabled).
  Read ReadPacket(AVPacket* packet) {
    const AvLibraries& av = Av();
    for (;;) {
      const int r = av.av_read_frame(fmt_, packet);
      if (r >= 0) {
        if (packet->stream_index == audioIndex_) {
          if (packet->pts != AV_NOPTS_VALUE) {
            const double tb = av_q2d(fmt_->streams[audioIndex_]->time_base);
            readEnd_ = std::max(readEnd_, (packet->pts + std::max<int64_t>(packet->duration, 0)) * tb);
          }
          return Read::kPacket;
        }
        if (IsVideo(packet)) return Read::kPacket;
        av.av_packet_unref(packet);
        continue;
      }
      if (r == AVERROR(EAGAIN)) continue;
      if (r == AVERROR_INVALIDDATA && ++badPackets_ < kMaxBadPackets) continue;
      if (r == AVERROR_EOF) {
        if (fmt_->pb && fmt_->pb->error < 0 && fmt_->pb->error != AVERROR_EOF) return Failed(fmt_->pb->error);
        if (Truncated()) {
          error_ = u"The media ends before its length: the file is incomplete.";
          return Read::kError;
        }

        return Read::kEnd;
      }
      return Failed(r == AVERROR_INVALIDDATA ? AVERROR_INVALIDDATA : r);
    }
  }

  // Decodes one packet (null: the decoder's last frames) and appends the PCM, 16-bit interleaved. False
  // once too many packets in a row failed.
  bool Decode(const AVPacket* packet, std::vector<int16_t>& pcm) {
    const AvLibraries& av = Av();
    int r = av.avcodec_send_packet(codec_, packet);
    bool decoded = false;
    if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF) {
      ++badPackets_;
    } else {
      for (;;) {
        r = av.avcodec_receive_frame(codec_, frame_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
        if (r < 0) {
          ++badPackets_;
          break;
        }
        decoded = Convert(pcm) || decoded;
        av.av_frame_unref(frame_);
      }
    }
    if (decoded) badPackets_ = 0;
    if (!packet && missing_ > kMissingSeconds) {
      error_ = u"The media is damaged: parts of its audio cannot be read.";
      return false;
    }
    if (badPackets_ >= kMaxBadPackets) {
      error_ = u"The media is damaged: its audio cannot be decoded.";
      return false;
    }
    return true;
  }

  bool Seek(double seconds) {
    const AvLibraries& av = Av();
    const int64_t ts = static_cast<int64_t>(seconds * AV_TIME_BASE);
    if (av.avformat_seek_file(fmt_, -1, INT64_MIN, ts, ts, 0) < 0) return false;
    av.avcodec_flush_buffers(codec_);
    if (videoCodec_) av.avcodec_flush_buffers(videoCodec_);
    av.swr_free(&swr_);
    skipUntil_ = decodedEnd_ = readEnd_ = seconds;
    badPackets_ = 0;
    return true;
  }

  // Back to the start, reopening the media when it cannot seek there.
  bool Rewind() {
    if (Seek(0)) return true;
    const std::u16string url = url_;
    return Open(url).empty();
  }

 private:
  std::u16string OpenFailed(int code) {
    std::u16string reason =
        code == AVERROR_DECODER_NOT_FOUND ? u"it holds no audio the engine can play" : ErrorText(code);
    return u"\"" + url_ + u"\" cannot be played: " + reason + u".";
  }

  Read Failed(int code) {
    error_ = code == AVERROR_EXIT ? std::u16string() : u"The media cannot be read: " + ErrorText(code) + u".";
    return Read::kError;
  }

  bool Truncated() const {
    // An ASF file that ends before the size its header gives was cut short (libavformat then no longer
    // trusts the header's length either).
    if (declaredSize_ > 0 && input_.endAt() >= 0 && input_.endAt() < declaredSize_) return true;
    if (fmt_->duration <= 0 || fmt_->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return false;
    const double length = duration();
    return readEnd_ < length * kTruncatedShare - 0.5;
  }

  bool Convert(std::vector<int16_t>& pcm) {
    if (frame_->nb_samples <= 0) return false;
    const size_t at = pcm.size();
    const int got = AppendResampled(&swr_, frame_, channels_, AV_SAMPLE_FMT_S16, rate_, pcm, channels_ * 2);
    if (got < 0) return false;
    // Frames before a seek's target are dropped, so that playback starts where it was asked to.
    const AVStream* st = fmt_->streams[audioIndex_];
    const int64_t pts = frame_->best_effort_timestamp;
    const double start = pts == AV_NOPTS_VALUE ? decodedEnd_ : pts * av_q2d(st->time_base);
    // Audio missing between frames (packets the demuxer dropped as damaged) is counted.
    if (start - decodedEnd_ > kGapSeconds && skipUntil_ == 0) missing_ += start - decodedEnd_;
    decodedEnd_ = start + double(frame_->nb_samples) / frame_->sample_rate;
    if (skipUntil_ > 0 && start < skipUntil_) {
      const size_t drop = std::min<size_t>(static_cast<size_t>((skipUntil_ - start) * rate_), got);
      pcm.erase(pcm.begin() + static_cast<ptrdiff_t>(at), pcm.begin() + static_cast<ptrdiff_t>(at + drop * channels_));
      if (decodedEnd_ >= skipUntil_) skipUntil_ = 0;
    }
    return true;
  }

  const std::atomic<bool>& abort_;
  std::u16string url_;
  EngineInput input_{abort_};
  AVFormatContext* fmt_ = nullptr;  // the input's
  AVCodecContext* codec_ = nullptr;
  AVCodecContext* videoCodec_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* swr_ = nullptr;
  int audioIndex_ = -1;
  int videoIndex_ = -1;
  int rate_ = 0;
  int channels_ = 0;
  int badPackets_ = 0;
  double decodedEnd_ = 0;
  double skipUntil_ = 0;
  int64_t declaredSize_ = -1;
  double missing_ = 0;
  double readEnd_ = 0;
  std::u16string error_;
};

// ---- Media items and the playlist -------------------------------------------------------------------

class EngineMedia : public PlayerMedia {
 public:
  explicit EngineMedia(std::u16string_view url) : url_(url) {
    // Until the media is open its name is the last part of the URL or path, without the extension.
    std::u16string_view name = url;
    if (const size_t slash = name.find_last_of(u"/\\"); slash != std::u16string_view::npos) {
      name = name.substr(slash + 1);
    }
    if (const size_t dot = name.rfind(u'.'); dot != std::u16string_view::npos && dot > 0) name = name.substr(0, dot);
    name_ = name;
  }

  std::u16string sourceURL() const override { return url_; }
  std::u16string name() const override {
    std::lock_guard lock(mutex_);
    const auto title = info_.find(u"title");
    return title != info_.end() && !title->second.empty() ? title->second : name_;
  }
  double duration() const override {
    std::lock_guard lock(mutex_);
    return duration_;
  }
  int32_t imageSourceWidth() const override {
    std::lock_guard lock(mutex_);
    return width_;
  }
  int32_t imageSourceHeight() const override {
    std::lock_guard lock(mutex_);
    return height_;
  }
  std::u16string getItemInfo(std::u16string_view attribute) const override {
    std::u16string key;
    for (char16_t c : attribute) key.push_back(Lower(c));
    std::lock_guard lock(mutex_);
    const auto it = info_.find(key);
    return it == info_.end() ? std::u16string() : it->second;
  }

  // What the opened media tells of itself.
  void Learn(const MediaSource& source) {
    const AvLibraries& av = Av();
    std::map<std::u16string, std::u16string> info;
    const auto tag = [&](const char* key) -> std::u16string {
      for (const AVDictionary* dict :
           {source.format()->metadata, source.format()->streams[source.audioIndex()]->metadata}) {
        if (const AVDictionaryEntry* e = av.av_dict_get(dict, key, nullptr, 0); e && e->value && *e->value) {
          return Utf16(e->value);
        }
      }
      return {};
    };
    info[u"artist"] = tag("artist");
    if (info[u"artist"].empty()) info[u"artist"] = tag("author");
    info[u"album"] = tag("album");
    info[u"title"] = tag("title");
    // The file's own rate (all its streams), in bits per second.
    if (source.format()->bit_rate > 0) info[u"bitrate"] = Utf16(std::to_string(source.format()->bit_rate));
    int32_t width = 0, height = 0;
    if (const AVStream* video = source.video()) {
      info[u"wm/mediaclassprimaryid"] = std::u16string(kVideoMediaClass);
      width = video->codecpar->width;
      height = video->codecpar->height;
      const AVRational rate = video->avg_frame_rate.num > 0 ? video->avg_frame_rate : video->r_frame_rate;
      if (rate.num > 0 && rate.den > 0) info[u"framerate"] = Utf16(std::to_string(std::lround(av_q2d(rate))));
    }
    std::lock_guard lock(mutex_);
    info_ = std::move(info);
    duration_ = source.duration();
    width_ = width;
    height_ = height;
  }

 private:
  const std::u16string url_;
  std::u16string name_;
  mutable std::mutex mutex_;
  std::map<std::u16string, std::u16string> info_;
  double duration_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

class EnginePlaylist : public PlayerPlaylist {
 public:
  int32_t count() const override {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(items_.size());
  }
  std::shared_ptr<PlayerMedia> item(int32_t index) const override {
    std::lock_guard lock(mutex_);
    return index >= 0 && index < static_cast<int32_t>(items_.size()) ? items_[static_cast<size_t>(index)] : nullptr;
  }
  void appendItem(std::shared_ptr<PlayerMedia> media) override {
    if (!media) return;
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(media));
  }
  void removeItem(const std::shared_ptr<PlayerMedia>& media) override {
    std::lock_guard lock(mutex_);
    std::erase(items_, media);
  }
  void Reset(std::shared_ptr<PlayerMedia> media) {
    std::lock_guard lock(mutex_);
    items_.clear();
    if (media) items_.push_back(std::move(media));
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<PlayerMedia>> items_;
};

// ---- The control -------------------------------------------------------------------------------------

class MediaEngine;

enum class Wanted { kNone, kPlay, kPause, kStop };

// One opened media and its worker thread. The user-interface thread sets what it wants under `mutex`;
// the worker follows. Wave-out completions arrive under the same mutex.
struct Session {
  std::mutex mutex;
  std::condition_variable changed;
  Wanted wanted = Wanted::kNone;
  double seekTo = -1;
  std::array<bool, kBufferCount> bufferFree{};
  std::atomic<bool> abort{false};
  std::atomic<bool> finished{false};
  std::shared_ptr<EngineMedia> media;
  std::u16string url;
  std::thread thread;

  // The device and where its clock stands, for the position the user-interface thread asks.
  std::mutex deviceMutex;
  audio::HWAVEOUT device = nullptr;
  uint32_t bytesPerSecond = 0;
  uint32_t lastRawBytes = 0;
  int64_t playedBytes = 0;
  double positionBase = 0;
  std::atomic<bool> seekable{false};

  // The bytes the device has played since it opened or last seeked; the device counts in 32 bits, the
  // steps between readings are added up in 64. Called with deviceMutex held.
  int64_t PlayedBytesLocked() {
    if (!device) return playedBytes;
    audio::MMTime time;
    time.type = audio::TIME_BYTES;
    if (GetEngineImports().waveOutGetPosition(device, &time, sizeof time) == audio::MMSYSERR_NOERROR &&
        time.type == audio::TIME_BYTES) {
      playedBytes += static_cast<uint32_t>(time.value - lastRawBytes);
      lastRawBytes = time.value;
    }
    return playedBytes;
  }
};

class MediaEngine : public MediaPlayerControl {
 public:
  explicit MediaEngine(ui::HWND host);
  ~MediaEngine() override;

  std::u16string get_URL() const override {
    std::lock_guard lock(mutex_);
    return current_ ? current_->url : std::u16string();
  }
  bool put_URL(std::u16string_view url) override {
    if (url.empty()) {
      close();
      return true;
    }
    auto media = std::make_shared<EngineMedia>(url);
    playlist_.Reset(media);
    return Start(media, autoStart_);
  }
  void close() override;
  int32_t openState() const override { return openState_.load(); }
  int32_t playState() const override { return playState_.load(); }
  std::shared_ptr<PlayerMedia> currentMedia() const override {
    std::lock_guard lock(mutex_);
    return current_ ? current_->media : nullptr;
  }
  PlayerPlaylist& currentPlaylist() override { return playlist_; }
  std::shared_ptr<PlayerMedia> newMedia(std::u16string_view url) override { return std::make_shared<EngineMedia>(url); }
  int32_t bufferingProgress() const override { return bufferingProgress_.load(); }
  int32_t errorCount() const override { return errorCount_.load(); }
  std::u16string errorDescription() const override {
    std::lock_guard lock(mutex_);
    return errorText_;
  }

  void put_uiMode(std::u16string_view) override {}
  void put_enabled(bool) override { FitVideo(); }
  bool get_fullScreen() const override { return video_.fullScreen(); }
  bool put_fullScreen(bool fullScreen) override {
    // Full screen needs a picture; audio stays in its window.
    const auto media = currentMedia();
    if (fullScreen && (!host_ || !media || media->imageSourceWidth() == 0)) return false;
    FitVideo();
    return video_.SetFullScreen(fullScreen);
  }
  // Stretched: as large as the window allows; otherwise at the picture's own size. Both keep its shape.
  void put_stretchToFit(bool stretch) override {
    video_.SetFit(stretch ? VideoFit::kAspect : VideoFit::kNatural);
    FitVideo();
  }

  bool play() override;
  bool pause() override;
  bool stop() override;
  double get_currentPosition() const override;
  bool put_currentPosition(double seconds) override;
  std::shared_ptr<PlayerMedia> get_currentItem() const override { return currentMedia(); }
  bool put_currentItem(std::shared_ptr<PlayerMedia> media) override {
    auto engineMedia = std::dynamic_pointer_cast<EngineMedia>(media);
    if (!engineMedia) return false;
    return Start(engineMedia, autoStart_);
  }
  bool isAvailable(std::u16string_view what) const override;
  // Stepping is not offered.
  bool step(int32_t) override { return false; }

  void put_autoStart(bool on) override { autoStart_ = on; }
  void put_enableErrorDialogs(bool on) override { errorDialogs_ = on; }
  void put_invokeURLs(bool) override {}
  int32_t get_volume() const override { return volume_.load(); }
  void put_volume(int32_t volume) override { volume_ = std::clamp(volume, 0, 100); }
  int32_t get_balance() const override { return balance_.load(); }
  void put_balance(int32_t balance) override { balance_ = std::clamp(balance, -100, 100); }
  void requestMediaAccessRights(std::u16string_view) override {}

  void Advise(PlayerEvents* sink) override { sink_ = sink; }

  // On the creating thread, from the hidden window.
  void Deliver(EventKind kind, intptr_t value);

 private:
  bool Start(const std::shared_ptr<EngineMedia>& media, bool playAtOnce);
  // Ends the current session: the worker is told to stop and joined, or kept to be joined later when it
  // does not finish in time.
  void EndSession();
  void ReapFinished(bool all);
  std::shared_ptr<Session> Current() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  void Post(EventKind kind, intptr_t value) { ui::PostMessage(window_, kEngineEvent, kind, value); }

  // From the worker. Each reports only while its session is the current one.
  bool IsCurrent(const Session* session) const {
    std::lock_guard lock(mutex_);
    return current_.get() == session;
  }
  void ReportOpenState(const Session* session, int32_t state);
  // Called with session->mutex held, so that it orders with the user-interface thread's own reports.
  void ReportPlayStateLocked(const Session* session, int32_t state);
  void ReportPlayState(Session* session, int32_t state) {
    std::lock_guard lock(session->mutex);
    ReportPlayStateLocked(session, state);
  }
  void ReportBuffering(const Session* session, int32_t progress);
  void ReportEnd(Session* session);
  void ReportError(Session* session, const std::u16string& text, bool streamStarted);

  void Work(Session* session);
  enum class Outcome { kEnded, kStopped, kFailed, kAborted };
  Outcome Playback(Session* session, MediaSource& source);

  void ApplyGain(int16_t* pcm, size_t frames, int channels) const;
  // The video window covers the host window's client area (the host places its own window).
  void FitVideo();
  // No picture and no window shown (stopped, a new media, or none).
  void HideVideo();
  // The video window shown when the media has video.
  void ShowVideo();
  // From the worker: shows `frame` while `session` is the current one.
  void Show(const Session* session, const AVFrame* frame) {
    if (IsCurrent(session)) video_.Present(frame);
  }

  const ui::HWND host_;
  ui::HWND window_ = nullptr;
  mutable std::mutex mutex_;
  std::shared_ptr<Session> current_;
  std::vector<std::shared_ptr<Session>> retired_;
  EnginePlaylist playlist_;
  std::u16string errorText_;
  PlayerEvents* sink_ = nullptr;

  std::atomic<int32_t> openState_{kOpenStateUndefined};
  std::atomic<int32_t> playState_{kPlayStateUndefined};
  std::atomic<int32_t> bufferingProgress_{0};
  std::atomic<int32_t> errorCount_{0};
  std::atomic<int32_t> volume_{100};
  std::atomic<int32_t> balance_{0};
  std::atomic<bool> autoStart_{true};
  std::atomic<bool> errorDialogs_{false};
  // The host window's video; its windows belong to the creating thread, its pictures come from workers.
  VideoPresenter video_;
};

constexpr char16_t kWindowClass[] = u"OrvantoMediaEngine";

ui::LRESULT EngineWindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message == kEngineEvent) {
    if (auto* engine = reinterpret_cast<MediaEngine*>(ui::GetWindowLongPtr(window, ui::GWL_USERDATA))) {
      engine->Deliver(static_cast<EventKind>(wParam), lParam);
    }
    return 0;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

MediaEngine::MediaEngine(ui::HWND host) : host_(host) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = EngineWindowProc;
    wc.lpszClassName = kWindowClass;
    ui::RegisterClass(&wc);
  });
  window_ = ui::CreateWindowEx(0, kWindowClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (window_) ui::SetWindowLongPtr(window_, ui::GWL_USERDATA, reinterpret_cast<ui::LONG_PTR>(this));
  // The video window stays hidden until a media with video opens.
  video_.SetFit(VideoFit::kAspect);
  video_.SetVisible(false);
  if (host_) {
    video_.SetOwner(host_);
    FitVideo();
  }
}

void MediaEngine::FitVideo() {
  if (!host_) return;
  ui::RECT client{};
  ui::GetClientRect(host_, &client);
  video_.SetPlacement(0, 0, client.right - client.left, client.bottom - client.top);
}

MediaEngine::~MediaEngine() {
  EndSession();
  ReapFinished(true);
  if (window_) ui::DestroyWindow(window_);
}

void MediaEngine::Deliver(EventKind kind, intptr_t value) {
  if (kind == kErrorBoxEvent) {
    const std::u16string text = errorDescription();
    GetEngineImports().MessageBoxW(host_, text.c_str(), u"Media Player", controls::MB_OK | controls::MB_ICONERROR);
    return;
  }
  if (kind == kOpenStateEvent && value == kOpenStateMediaOpen) ShowVideo();
  PlayerEvents* sink = sink_;
  if (!sink) return;
  switch (kind) {
    case kOpenStateEvent: sink->OpenStateChange(static_cast<int32_t>(value)); break;
    case kPlayStateEvent: sink->PlayStateChange(static_cast<int32_t>(value)); break;
    case kStatusEvent: sink->StatusChange(); break;
    case kEndOfStreamEvent: sink->EndOfStream(static_cast<int32_t>(value)); break;
    default: break;
  }
}

bool MediaEngine::Start(const std::shared_ptr<EngineMedia>& media, bool playAtOnce) {
  EndSession();
  ReapFinished(false);
  HideVideo();
  const std::u16string url = media->sourceURL();
  if (!Av().loaded || (IsEngineUrl(url) && EngineProtocolWhitelist(url).empty())) {
    auto session = std::make_shared<Session>();
    session->url = url;
    session->media = media;
    session->finished = true;
    {
      std::lock_guard lock(mutex_);
      current_ = session;
    }
    ReportError(session.get(),
                Av().loaded ? u"The protocol of \"" + url + u"\" is not supported."
                            : u"The media engine's libraries cannot be loaded.",
                false);
    return false;
  }
  auto session = std::make_shared<Session>();
  session->url = url;
  session->media = media;
  session->wanted = playAtOnce ? Wanted::kPlay : Wanted::kNone;
  session->bufferFree.fill(true);
  {
    std::lock_guard lock(mutex_);
    current_ = session;
  }
  bufferingProgress_ = 0;
  session->thread = std::thread([this, s = session.get()] { Work(s); });
  return true;
}

void MediaEngine::EndSession() {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    session = std::move(current_);
    current_.reset();
  }
  if (!session) return;
  {
    std::lock_guard lock(session->mutex);
    session->abort = true;
  }
  session->changed.notify_all();
  if (!session->thread.joinable()) return;
  // The interrupt callback ends libavformat's waits at once; only a call it cannot reach (a host's
  // file function, a name lookup) may take longer, and then the thread is joined later.
  std::unique_lock lock(session->mutex);
  const bool done = session->changed.wait_for(lock, kWorkerWait, [&] { return session->finished.load(); });
  lock.unlock();
  if (done) {
    session->thread.join();
  } else {
    std::lock_guard guard(mutex_);
    retired_.push_back(std::move(session));
  }
}

void MediaEngine::ReapFinished(bool all) {
  std::vector<std::shared_ptr<Session>> done;
  {
    std::lock_guard lock(mutex_);
    for (auto it = retired_.begin(); it != retired_.end();) {
      if (all || (*it)->finished.load()) {
        done.push_back(std::move(*it));
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& session : done) session->thread.join();
}

void MediaEngine::HideVideo() {
  video_.SetFullScreen(false);
  video_.SetVisible(false);
  video_.Clear();
}

void MediaEngine::ShowVideo() {
  const auto media = currentMedia();
  FitVideo();
  video_.SetVisible(media && media->imageSourceWidth() > 0);
}

void MediaEngine::close() {
  const bool wasOpen = openState_.load() != kOpenStateUndefined;
  const int32_t state = playState_.load();
  EndSession();
  ReapFinished(false);
  HideVideo();
  if (state == kPlayStatePlaying || state == kPlayStatePaused || state == kPlayStateBuffering ||
      state == kPlayStateTransitioning) {
    playState_ = kPlayStateStopped;
    Post(kPlayStateEvent, kPlayStateStopped);
  }
  if (wasOpen) {
    openState_ = kOpenStateUndefined;
    Post(kOpenStateEvent, kOpenStateUndefined);
  }
}

bool MediaEngine::play() {
  const std::shared_ptr<Session> session = Current();
  if (!session) return false;
  // A session that ended on an error opens its media again.
  if (session->finished.load()) return Start(session->media, true);
  if (openState_.load() == kOpenStateMediaOpen) ShowVideo();
  std::lock_guard lock(session->mutex);
  session->wanted = Wanted::kPlay;
  session->changed.notify_all();
  return true;
}

bool MediaEngine::pause() {
  const std::shared_ptr<Session> session = Current();
  if (!session || session->finished.load()) return false;
  std::lock_guard lock(session->mutex);
  if (session->wanted != Wanted::kPlay) return session->wanted == Wanted::kPause;
  session->wanted = Wanted::kPause;
  ReportPlayStateLocked(session.get(), kPlayStatePaused);
  session->changed.notify_all();
  return true;
}

bool MediaEngine::stop() {
  const std::shared_ptr<Session> session = Current();
  if (!session || session->finished.load()) return false;
  HideVideo();
  std::lock_guard lock(session->mutex);
  const bool wasGoing = session->wanted == Wanted::kPlay || session->wanted == Wanted::kPause;
  session->wanted = Wanted::kStop;
  session->seekTo = -1;
  if (wasGoing) ReportPlayStateLocked(session.get(), kPlayStateStopped);
  session->changed.notify_all();
  return true;
}

double MediaEngine::get_currentPosition() const {
  const std::shared_ptr<Session> session = Current();
  if (!session) return 0;
  std::lock_guard lock(session->deviceMutex);
  if (session->device && session->bytesPerSecond)
    return session->positionBase + double(session->PlayedBytesLocked()) / session->bytesPerSecond;
  return session->positionBase;
}

bool MediaEngine::put_currentPosition(double seconds) {
  const std::shared_ptr<Session> session = Current();
  if (!session || session->finished.load() || !session->seekable.load() || !(seconds >= 0)) return false;
  std::lock_guard lock(session->mutex);
  session->seekTo = seconds;
  session->changed.notify_all();
  return true;
}

bool MediaEngine::isAvailable(std::u16string_view what) const {
  const std::shared_ptr<Session> session = Current();
  if (!session || session->finished.load() || openState_.load() != kOpenStateMediaOpen) return false;
  if (what == u"pause") return playState_.load() == kPlayStatePlaying;
  if (what == u"currentPosition") return session->seekable.load();
  return false;
}

void MediaEngine::ReportOpenState(const Session* session, int32_t state) {
  std::lock_guard lock(mutex_);
  if (current_.get() != session) return;
  openState_ = state;
  Post(kOpenStateEvent, state);
  Post(kStatusEvent, 0);
}

void MediaEngine::ReportPlayStateLocked(const Session* session, int32_t state) {
  // Playing is reported only while playing is what the user-interface thread wants.
  if (state == kPlayStatePlaying && session->wanted != Wanted::kPlay) return;
  std::lock_guard lock(mutex_);
  if (current_.get() != session || playState_.load() == state) return;
  playState_ = state;
  Post(kPlayStateEvent, state);
}

void MediaEngine::ReportBuffering(const Session* session, int32_t progress) {
  std::lock_guard lock(mutex_);
  if (current_.get() != session || bufferingProgress_.load() == progress) return;
  bufferingProgress_ = progress;
  Post(kStatusEvent, 0);
}

void MediaEngine::ReportEnd(Session* session) {
  std::lock_guard sessionLock(session->mutex);
  std::lock_guard lock(mutex_);
  if (current_.get() != session) return;
  session->wanted = Wanted::kNone;
  Post(kEndOfStreamEvent, 0);
  playState_ = kPlayStateMediaEnded;
  Post(kPlayStateEvent, kPlayStateMediaEnded);
}

void MediaEngine::ReportError(Session* session, const std::u16string& text, bool streamStarted) {
  std::lock_guard sessionLock(session->mutex);
  std::lock_guard lock(mutex_);
  if (current_.get() != session) return;
  session->wanted = Wanted::kNone;
  ++errorCount_;
  errorText_ = text;
  if (errorDialogs_.load()) Post(kErrorBoxEvent, 0);
  if (streamStarted) {
    Post(kEndOfStreamEvent, kErrorResult);
  } else {
    openState_ = kOpenStateUndefined;
    Post(kOpenStateEvent, kOpenStateUndefined);
  }
  // A host waits for the stop to learn that the media will not play.
  playState_ = kPlayStateStopped;
  Post(kPlayStateEvent, kPlayStateStopped);
}

void MediaEngine::ApplyGain(int16_t* pcm, size_t frames, int channels) const {
  const int32_t volume = volume_.load(), balance = balance_.load();
  if (volume == 100 && balance == 0) return;
  // Balance turns the other side down; volume scales both.
  const int32_t left = volume * (balance > 0 ? 100 - balance : 100);
  const int32_t right = volume * (balance < 0 ? 100 + balance : 100);
  for (size_t i = 0; i < frames; ++i) {
    if (channels == 1) {
      pcm[i] = static_cast<int16_t>(pcm[i] * (left + right) / 2 / 10000);
    } else {
      pcm[2 * i] = static_cast<int16_t>(pcm[2 * i] * left / 10000);
      pcm[2 * i + 1] = static_cast<int16_t>(pcm[2 * i + 1] * right / 10000);
    }
  }
}

// ---- The worker --------------------------------------------------------------------------------------

void WaveCallback(audio::HWAVEOUT, uint32_t message, uintptr_t instance, uintptr_t param1, uintptr_t) {
  if (message != audio::WOM_DONE || !param1) return;
  auto* session = reinterpret_cast<Session*>(instance);
  const auto* header = reinterpret_cast<const WaveHeader*>(param1);
  {
    std::lock_guard lock(session->mutex);
    if (header->user < static_cast<uintptr_t>(kBufferCount)) session->bufferFree[header->user] = true;
  }
  session->changed.notify_all();
}

void MediaEngine::Work(Session* session) {
  const std::atomic<bool>& abort = session->abort;
  {
    MediaSource source(abort);
    const bool network = IsEngineUrl(session->url);
    ReportOpenState(session, kOpenStateMediaLocating);
    if (network) ReportOpenState(session, kOpenStateMediaConnecting);
    ReportOpenState(session, kOpenStateMediaOpening);
    const std::u16string failure = source.Open(session->url);
    if (!failure.empty()) {
      if (!abort.load()) ReportError(session, failure, false);
    } else {
      session->media->Learn(source);
      session->seekable = source.seekable();
      ReportOpenState(session, kOpenStateMediaOpen);
      for (;;) {
        {
          std::unique_lock lock(session->mutex);
          session->changed.wait(lock, [&] { return abort.load() || session->wanted == Wanted::kPlay; });
          if (abort.load()) break;
        }
        const Outcome outcome = Playback(session, source);
        if (outcome == Outcome::kAborted) break;
        if (outcome == Outcome::kFailed) {
          if (!abort.load()) ReportError(session, source.error(), true);
          break;
        }
        if (outcome == Outcome::kEnded) ReportEnd(session);
        {
          std::lock_guard lock(session->deviceMutex);
          session->positionBase = 0;
        }
        if (!source.Rewind()) {
          if (!abort.load()) ReportError(session, source.error(), true);
          break;
        }
      }
    }
  }
  {
    std::lock_guard lock(session->mutex);
    session->finished = true;
  }
  session->changed.notify_all();
}

MediaEngine::Outcome MediaEngine::Playback(Session* session, MediaSource& source) {
  const AvLibraries& av = Av();
  const std::atomic<bool>& abort = session->abort;
  const int channels = source.channels();
  const size_t frameBytes = static_cast<size_t>(channels) * 2;
  ReportPlayState(session, kPlayStateTransitioning);
  const bool video = host_ && source.EnableVideo();

  std::deque<AVPacket*> queue;
  size_t queuedBytes = 0;
  bool sourceEnded = false, drained = false;
  std::vector<int16_t> pcm;
  std::vector<std::vector<int16_t>> buffers(kBufferCount, std::vector<int16_t>(kBufferFrames * channels));
  std::array<WaveHeader, kBufferCount> headers{};
  audio::HWAVEOUT device = nullptr;
  bool devicePaused = false;
  int64_t writtenBytes = 0;  // since the device opened or last seeked, as its clock counts
  const auto freeQueue = [&] {
    for (AVPacket* p : queue) av.av_packet_free(&p);
    queue.clear();
    queuedBytes = 0;
  };

  // Pictures decoded ahead of their time, shown by the device's clock.
  PictureQueue pictures;
  bool cue = false;  // paused after a seek: the picture at the new position is wanted
  const auto keepPicture = [&](AVFrame* frame, std::optional<double> time) {
    pictures.Keep(frame, time, source.PictureSeconds());
  };
  const auto showFront = [&] {
    Show(session, pictures.front());
    pictures.PopFront();
  };
  // Shows the picture due now (the late ones before it are dropped) and answers how long until the next.
  const auto showDue = [&]() -> std::chrono::milliseconds {
    if (pictures.empty()) return kPictureWait;
    double now;
    {
      std::lock_guard lock(session->deviceMutex);
      now = session->positionBase +
            (session->bytesPerSecond ? double(session->PlayedBytesLocked()) / session->bytesPerSecond : 0);
    }
    if (pictures.FrontDue(now)) {
      pictures.DropOvertaken(now);
      showFront();
    }
    if (pictures.empty()) return kPictureWait;
    const auto wait = std::chrono::milliseconds(static_cast<int64_t>((pictures.frontTime() - now) * 1000) + 1);
    return std::clamp(wait, std::chrono::milliseconds(1), std::chrono::milliseconds(kPictureWait));
  };

  // Reads one packet into the queue; false when the source failed.
  const auto readAhead = [&]() -> bool {
    AVPacket* p = av.av_packet_alloc();
    if (!p) return false;
    const MediaSource::Read r = source.ReadPacket(p);
    if (r != MediaSource::Read::kPacket) {
      av.av_packet_free(&p);
      if (r == MediaSource::Read::kEnd) sourceEnded = true;
      return r == MediaSource::Read::kEnd;
    }
    queuedBytes += static_cast<size_t>(p->size);
    queue.push_back(p);
    return true;
  };
  // Decodes the next packet (reading it first when none is queued); at the end, what the decoders still
  // hold. False when the source or the audio failed.
  const auto decodeNext = [&]() -> bool {
    if (queue.empty() && !sourceEnded && !readAhead()) return false;
    if (!queue.empty()) {
      AVPacket* p = queue.front();
      queue.pop_front();
      queuedBytes -= static_cast<size_t>(p->size);
      bool ok = true;
      if (source.IsVideo(p)) {
        source.DecodeVideo(p, keepPicture);
      } else {
        ok = source.Decode(p, pcm);
      }
      av.av_packet_free(&p);
      return ok;
    }
    if (!sourceEnded) return true;
    if (video) source.DecodeVideo(nullptr, keepPicture);
    drained = true;
    return source.Decode(nullptr, pcm);
  };
  const auto closeDevice = [&] {
    if (!device) return;
    const EngineImports& imports = GetEngineImports();
    imports.waveOutReset(device);
    for (WaveHeader& h : headers) {
      if (h.flags & audio::WHDR_PREPARED) imports.waveOutUnprepareHeader(device, &h, sizeof h);
    }
    {
      std::lock_guard lock(session->deviceMutex);
      imports.waveOutClose(device);
      session->device = nullptr;
    }
    device = nullptr;
  };

  Outcome outcome = Outcome::kEnded;
  // Network streams gather some audio first, reporting their progress.
  if (source.network()) {
    ReportPlayState(session, kPlayStateBuffering);
    ReportBuffering(session, 0);
    double gathered = 0;
    while (!sourceEnded && gathered < kPrerollSeconds && !abort.load()) {
      if (!readAhead()) break;
      if (!queue.empty() && !sourceEnded) gathered += std::max(source.PacketSeconds(queue.back()), 0.02);
      ReportBuffering(session, static_cast<int32_t>(std::min(gathered / kPrerollSeconds, 1.0) * 100));
    }
    if (!source.error().empty() && !sourceEnded) outcome = Outcome::kFailed;
    ReportBuffering(session, 100);
  }

  if (outcome != Outcome::kFailed && !abort.load()) {
    const audio::WaveFormat format =
        audio::MakePcmFormat(static_cast<uint32_t>(source.rate()), static_cast<uint16_t>(channels), 16);
    const EngineImports& imports = GetEngineImports();
    audio::HWAVEOUT opened = nullptr;
    const audio::MMRESULT r =
        imports.waveOutOpen(&opened, audio::WAVE_MAPPER, &format, reinterpret_cast<uintptr_t>(&WaveCallback),
                            reinterpret_cast<uintptr_t>(session), audio::CALLBACK_FUNCTION);
    if (r != audio::MMSYSERR_NOERROR || !opened) {
      freeQueue();
      ReportError(session, u"The audio device cannot be opened for the media's format.", true);
      return Outcome::kAborted;
    }
    device = opened;
    for (int i = 0; i < kBufferCount; ++i) {
      headers[i].data = reinterpret_cast<uint8_t*>(buffers[i].data());
      headers[i].bufferLength = static_cast<uint32_t>(kBufferFrames * frameBytes);
      headers[i].user = static_cast<uintptr_t>(i);
      imports.waveOutPrepareHeader(device, &headers[i], sizeof headers[i]);
    }
    std::lock_guard lock(session->deviceMutex);
    session->device = device;
    session->bytesPerSecond = format.avgBytesPerSec;
    session->lastRawBytes = 0;
    session->playedBytes = 0;
  }

  while (outcome != Outcome::kFailed) {
    if (abort.load()) {
      outcome = Outcome::kAborted;
      break;
    }
    // What the user-interface thread asked for.
    Wanted wanted;
    double seekTo;
    {
      std::lock_guard lock(session->mutex);
      wanted = session->wanted;
      seekTo = session->seekTo;
      session->seekTo = -1;
    }
    if (wanted == Wanted::kStop || wanted == Wanted::kNone) {
      outcome = Outcome::kStopped;
      break;
    }
    if (seekTo >= 0) {
      freeQueue();
      pcm.clear();
      pictures.Clear();
      GetEngineImports().waveOutReset(device);
      if (source.Seek(seekTo)) {
        pictures.SkipUntil(seekTo);
        cue = video;
        sourceEnded = drained = false;
        writtenBytes = 0;
        std::lock_guard lock(session->deviceMutex);
        session->positionBase = seekTo;
        session->lastRawBytes = 0;
        session->playedBytes = 0;
      }
    }
    if (wanted == Wanted::kPause) {
      if (!devicePaused) {
        GetEngineImports().waveOutPause(device);
        devicePaused = true;
      }
      // Paused after a seek: the picture at the new position is decoded and shown.
      if (cue) {
        if (pictures.empty() && !drained) {
          if (!decodeNext()) outcome = Outcome::kFailed;
          continue;
        }
        if (!pictures.empty()) showFront();
        cue = false;
        continue;
      }
      // Reading ahead while paused notices a source that fails now, not only once playback resumes.
      if (!sourceEnded && queuedBytes < kReadAheadBytes) {
        if (!readAhead()) outcome = Outcome::kFailed;
        continue;
      }
      std::unique_lock lock(session->mutex);
      session->changed.wait(lock,
                            [&] { return abort.load() || session->wanted != Wanted::kPause || session->seekTo >= 0; });
      continue;
    }
    if (devicePaused) {
      GetEngineImports().waveOutRestart(device);
      devicePaused = false;
    }
    ReportPlayState(session, kPlayStatePlaying);
    cue = false;
    const auto pictureWait = showDue();

    // Whole buffers go out as soon as they are decoded; the last one when the source is drained.
    const size_t bufferSamples = static_cast<size_t>(kBufferFrames) * channels;
    if (pcm.size() >= bufferSamples || (drained && !pcm.empty())) {
      int index = -1;
      {
        std::unique_lock lock(session->mutex);
        const auto freeIndex = [&] {
          for (int i = 0; i < kBufferCount; ++i) {
            if (session->bufferFree[i]) return i;
          }
          return -1;
        };
        const auto ready = [&] {
          return abort.load() || session->wanted != Wanted::kPlay || session->seekTo >= 0 || freeIndex() >= 0;
        };
        // Pictures that come due meanwhile are shown.
        if (pictures.empty()) {
          session->changed.wait(lock, ready);
        } else {
          session->changed.wait_for(lock, pictureWait, ready);
        }
        index = freeIndex();
        if (index < 0 || session->wanted != Wanted::kPlay || session->seekTo >= 0) continue;
        session->bufferFree[index] = false;
      }
      const size_t samples = std::min(pcm.size(), bufferSamples);
      std::copy_n(pcm.begin(), samples, buffers[index].begin());
      pcm.erase(pcm.begin(), pcm.begin() + static_cast<ptrdiff_t>(samples));
      ApplyGain(buffers[index].data(), samples / channels, channels);
      headers[index].bufferLength = static_cast<uint32_t>(samples * 2);
      headers[index].flags &= ~audio::WHDR_DONE;
      if (GetEngineImports().waveOutWrite(device, &headers[index], sizeof headers[index]) != audio::MMSYSERR_NOERROR) {
        std::lock_guard lock(session->mutex);
        session->bufferFree[index] = true;
      } else {
        writtenBytes += headers[index].bufferLength;
      }
      continue;
    }
    if (drained) {
      // Everything written: the end comes once the device has played it, by its buffers or by its clock.
      bool played = false;
      {
        std::lock_guard lock(session->deviceMutex);
        played = session->PlayedBytesLocked() >= writtenBytes;
      }
      std::unique_lock lock(session->mutex);
      const auto allFree = [&] {
        return std::all_of(session->bufferFree.begin(), session->bufferFree.end(), [](bool f) { return f; });
      };
      const auto interrupted = [&] { return abort.load() || session->wanted != Wanted::kPlay || session->seekTo >= 0; };
      if (!played) {
        session->changed.wait_for(lock, pictures.empty() ? std::chrono::milliseconds(kDrainPoll) : pictureWait,
                                  [&] { return interrupted() || allFree(); });
      }
      if ((played || allFree()) && !interrupted()) {
        // The audio is over: the last picture stays in the window.
        lock.unlock();
        if (!pictures.empty()) {
          // Every picture is due now: the newest is shown.
          pictures.DropOvertaken(std::numeric_limits<double>::infinity());
          showFront();
        }
        break;
      }
      continue;
    }
    if (!decodeNext()) outcome = Outcome::kFailed;
  }
  closeDevice();
  freeQueue();
  pictures.Clear();
  return outcome;
}

}  // namespace

// ---- Outside the control -----------------------------------------------------------------------------

int64_t DecodeEngineAudio(std::u16string_view path) {
  if (!Av().loaded) return -1;
  const std::atomic<bool> abort{false};
  MediaSource source(abort);
  if (!source.Open(path).empty()) return -1;
  AVPacket* packet = Av().av_packet_alloc();
  std::vector<int16_t> pcm;
  int64_t frames = 0;
  bool ok = true;
  for (;;) {
    const MediaSource::Read r = source.ReadPacket(packet);
    if (r == MediaSource::Read::kError) {
      ok = false;
      break;
    }
    const bool more = r == MediaSource::Read::kPacket;
    ok = source.Decode(more ? packet : nullptr, pcm);
    if (more) Av().av_packet_unref(packet);
    frames += static_cast<int64_t>(pcm.size()) / source.channels();
    pcm.clear();
    if (!ok || !more) break;
  }
  Av().av_packet_free(&packet);
  return ok ? frames : -1;
}

bool IsMediaPlayerControlAvailable() { return IsEngineInstalled(); }

std::unique_ptr<MediaPlayerControl> CreateMediaPlayerControl(ui::HWND host) {
  if (!Av().loaded) return nullptr;
  auto engine = std::make_unique<MediaEngine>(host);
  return engine;
}

std::vector<std::u16string> FindMediaEngineFormats() {
  std::vector<std::u16string> found;
  if (!Av().loaded) return found;
  // A format whose demuxer a new FFmpeg dropped leaves the list.
  for (const EngineFormat& f : kEngineFormats)
    if (Av().av_find_input_format(f.demuxer)) found.emplace_back(f.extension);
  return found;
}

bool WriteMediaEngineFormats(const std::vector<std::u16string>& found) {
  registry::HKEY key{};
  if (registry::RegCreateKeyEx(registry::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\MediaPlayer\\MLS\\Extensions",
                               &key) != registry::ERROR_SUCCESS) {
    return false;
  }
  bool ok = true;
  for (const EngineFormat& f : kEngineFormats) {
    const std::u16string name(f.extension), kind(f.kind);
    if (std::find(found.begin(), found.end(), name) == found.end()) {
      registry::RegDeleteValue(key, name.c_str());
      continue;
    }
    ok = registry::RegSetValueEx(key, name.c_str(), registry::REG_SZ, kind.c_str(),
                                 static_cast<registry::DWORD>((kind.size() + 1) * sizeof(char16_t))) ==
             registry::ERROR_SUCCESS &&
         ok;
  }
  registry::RegCloseKey(key);
  return ok;
}

bool RegisterMediaEngineFormats() { return Av().loaded && WriteMediaEngineFormats(FindMediaEngineFormats()); }

}  // namespace plat::media
