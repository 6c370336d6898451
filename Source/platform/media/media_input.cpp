/*
 * Opens media for libavformat in one of two ways and releases it again. A URL goes to
 * libavformat's own protocols under a whitelist, while a local path is opened through
 * EngineFileReader and handed over as a custom I/O context whose callbacks read and seek that
 * reader. The abort flag takes effect through the interrupt callback and in ReadIo. Open begins
 * with Close, so one object can open several media in turn, and Close releases the format context
 * before the I/O context and reader beneath it.
 */
#include "platform/media/media_input.h"

#include "platform/text/utf.h"

namespace plat::media {
namespace {

int InterruptCallback(void* opaque) { return static_cast<const std::atomic<bool>*>(opaque)->load() ? 1 : 0; }

}  // namespace

int EngineInput::Open(std::u16string_view url, const std::function<void(EngineFileReader&)>& inspect) {
  Close();
  const AvLibraries& av = Av();
  network_ = IsEngineUrl(url);
  std::string whitelist;
  std::string target = text::Utf16ToUtf8(url);
  if (network_) {
    whitelist = EngineProtocolWhitelist(url);
    if (whitelist.empty()) {
      error_ = u"The protocol of \"" + std::u16string(url) + u"\" is not supported.";
      return AVERROR_PROTOCOL_NOT_FOUND;
    }
    // libavformat has no plain "mms": MMS over HTTP is what servers still speak.
    if (target.size() > 4 && (target[0] | 0x20) == 'm' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 's' &&
        target[3] == ':') {
      target = "mmsh" + target.substr(3);
    }
  }
  fmt_ = av.avformat_alloc_context();
  if (!fmt_) {
    error_ = u"Out of memory.";
    return AVERROR(ENOMEM);
  }
  // Set before avformat_open_input, so that the opening itself can be cancelled too.
  fmt_->interrupt_callback.callback = InterruptCallback;
  fmt_->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(&abort_);
  AVDictionary* options = nullptr;
  if (network_) {
    av.av_dict_set(&options, "protocol_whitelist", whitelist.c_str(), 0);
    // A server that stops answering ends the stream with an error instead of holding it forever.
    av.av_dict_set(&options, "rw_timeout", "30000000", 0);
  } else {
    if (!file_.Open(url)) {
      av.avformat_close_input(&fmt_);
      error_ = u"The file \"" + std::u16string(url) + u"\" cannot be opened.";
      return AVERROR(ENOENT);
    }
    if (inspect) inspect(file_);
    // Undoes the reading inspect may have done, since libavformat takes a new I/O context to stand
    // at offset 0.
    if (file_.Seek(0) != 0) {
      av.avformat_close_input(&fmt_);
      error_ = u"The file \"" + std::u16string(url) + u"\" cannot be read.";
      return AVERROR(EIO);
    }
    constexpr int kIoSize = 32768;
    auto* buffer = static_cast<unsigned char*>(av.av_malloc(kIoSize));
    io_ = buffer ? av.avio_alloc_context(buffer, kIoSize, 0, this, &ReadIo, nullptr, &SeekIo) : nullptr;
    if (!io_) {
      // Either the buffer is null, which av_free accepts, or no context took it over and it is
      // still ours.
      av.av_free(buffer);
      av.avformat_close_input(&fmt_);
      error_ = u"Out of memory.";
      return AVERROR(ENOMEM);
    }
    fmt_->pb = io_;
    // Nothing the media names (a reference, a playlist entry) is opened beside it.
    av.av_dict_set(&options, "protocol_whitelist", "", 0);
  }
  // On failure libavformat frees the context (a custom I/O context stays ours).
  const int r = av.avformat_open_input(&fmt_, target.c_str(), nullptr, &options);
  // avformat_open_input leaves the options nobody consumed in the dictionary, on success as well
  // as on failure.
  av.av_dict_free(&options);
  return r < 0 ? r : 0;
}

void EngineInput::Close() {
  const AvLibraries& av = Av();
  if (!av.loaded) return;
  if (fmt_) av.avformat_close_input(&fmt_);
  if (io_) {
    // libavformat may have replaced the buffer allocated in Open, so the current one is freed
    // through the context; avio_context_free does not free it.
    av.av_free(io_->buffer);
    av.avio_context_free(&io_);
  }
  file_.Close();
  network_ = false;
  endAt_ = -1;
  error_.clear();
}

int EngineInput::ReadIo(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<EngineInput*>(opaque);
  if (self->abort_.load()) return AVERROR_EXIT;
  const int64_t n = self->file_.Read(buffer, size);
  if (n < 0) return AVERROR(EIO);
  if (n == 0) self->endAt_ = self->file_.Position();
  // The end needs its own code, because a read callback must not return 0 for it.
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t EngineInput::SeekIo(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<EngineInput*>(opaque);
  EngineFileReader& file = self->file_;
  // A size query, which must leave the position alone.
  if (whence & AVSEEK_SIZE) {
    const int64_t size = file.Size();
    return size >= 0 ? size : AVERROR(ENOSYS);
  }
  int64_t target = offset;
  // AVSEEK_FORCE is a flag added to the origin, so it is masked off before the comparison.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: break;
    case SEEK_CUR: target = file.Position() + offset; break;
    case SEEK_END: {
      const int64_t size = file.Size();
      if (size < 0) return AVERROR(ENOSYS);
      // The offset is normally negative here: size 1000 and offset -128 give 872.
      target = size + offset;
      break;
    }
    default: return AVERROR(EINVAL);
  }
  const int64_t reached = file.Seek(target);
  return reached >= 0 ? reached : AVERROR(EIO);
}

}  // namespace plat::media
