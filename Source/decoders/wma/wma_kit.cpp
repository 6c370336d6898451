/*
 * Turns the bytes from a caller's read callback into interleaved 16-bit PCM by running FFmpeg's
 * ASF demuxer and one WMA decoder over them. Init stores the source, Open parses the header by
 * hand and then builds the I/O context, demuxer and decoder, and the caller alternates
 * DecodePacket with GetPcm until kEndOfData. The frames of one packet gather in a single buffer
 * that the next DecodePacket or a successful Seek discards, so the PCM has to be taken in between.
 * This state lives in Impl, and Close frees the FFmpeg objects however far an Open got.
 */
#include "decoders/wma/wma_kit.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavformat/avformat.h>
#include <libavformat/version.h>
#include <libavutil/channel_layout.h>
#include <libavutil/version.h>
#include <libswresample/swresample.h>
#include <libswresample/version.h>
}

#include "platform/media/av_library.h"
#include "platform/text/utf.h"

namespace orv::wmakit {
namespace {

using AvApi = plat::media::AvLibraries;
using plat::media::Av;

constexpr std::uint32_t kIoBufferBytes = 16384;
// A header larger than this is not one of a file we can play.
constexpr std::uint64_t kMaxHeaderBytes = 16u << 20;
// Open refuses a stream with more channels than this before it creates a decoder for it.
constexpr std::uint32_t kMaxChannels = 32;

// The GUIDs stand in the byte order of the file, so ReadLayout can compare them with memcmp
// against raw header bytes.
constexpr std::uint8_t kHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr std::uint8_t kDataGuid[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                        0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr std::uint8_t kFilePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                  0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

// Reads a little-endian number from its highest byte down: the bytes 34 12 give 0x12 first, then
// 0x1234. `bytes` may be at most 8, or the top bytes are shifted out.
std::uint64_t Le(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

bool IsWmaCodec(AVCodecID id) {
  return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
         id == AV_CODEC_ID_WMALOSSLESS || id == AV_CODEC_ID_WMAVOICE;
}

// What the kit reads of the header itself: the length and where the data ends.
struct AsfLayout {
  // The play time less the preroll; at 0, GetHeaderInfo falls back to the demuxer's own duration.
  std::uint32_t durationMs = 0;
  // Reported when the stream's codec parameters carry no bit rate.
  std::uint32_t maxBitRate = 0;
  std::int64_t dataEnd = -1;  // -1 when the header does not say (a broadcast)
};

}  // namespace

// Index 2 gives 22050, 7 gives 44100 and 48000 gives 48000.
std::uint32_t RateFromIndex(std::uint32_t index) {
  static constexpr std::uint32_t kRates[] = {44100, 32000, 22050, 16000, 11025, 8000};
  if (index < 6) return kRates[index];
  return index >= 10 ? index : 44100;
}

// A rate outside the table is answered as itself, so 48000 survives the round trip through
// RateFromIndex. Raw rates from 10 up cannot be mistaken for the table indices 0 to 5.
std::uint32_t IndexFromRate(std::uint32_t rate) {
  for (std::uint32_t i = 0; i < 6; ++i)
    if (RateFromIndex(i) == rate) return i;
  return rate;
}

// What one open stream needs. Between calls a non-null `codec` means that Open succeeded, because
// Kit::Open closes everything after a failure; DecodePacket, Seek and GetHeaderInfo rely on that
// test.
struct Kit::Impl {
  Source source;
  std::int64_t position = 0;  // of the I/O context in the source
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  // The input format and channel count `swr` was made for; EnsureConverter builds a new converter
  // when a frame differs from them.
  int swrFormat = -1;
  int swrChannels = 0;
  AVPacket* packet = nullptr;
  AVPacket* pending = nullptr;  // the packet a seek read ahead to learn where it landed
  bool hasPending = false;
  AVFrame* frame = nullptr;
  int stream = -1;
  // Seconds per timestamp tick. Both parts must stay positive, since MsOf and Seek divide by them.
  AVRational timeBase{1, 1000};
  // Set once the decoder has been told that no more packets come. DecodePacket then answers
  // kEndOfData until a successful Seek or a Close clears it.
  bool atEnd = false;
  std::int64_t lastErrorPosition = -1;
  // The time of the last packet that carried one, and what Seek answers when it cannot move.
  std::uint32_t lastMs = 0;
  AsfLayout layout;
  // Samples per frame in `pcm`: 1 for a mono stream, otherwise 2.
  std::uint32_t outChannels = 0;
  // Grows to the largest packet seen and is not shrunk between packets, so its size says nothing
  // about valid data: only the first `pcmFrames` frames count, and `pcmUsed` of those are already
  // taken.
  std::vector<std::int16_t> pcm;
  std::uint32_t pcmFrames = 0;
  std::uint32_t pcmUsed = 0;

  // Relaxed order is enough, as the flag is merely polled and no other data is read on the
  // strength of it.
  bool Aborted() const { return source.abort && source.abort->load(std::memory_order_relaxed) != 0; }

  // Exactly `n` bytes at `offset` through the read callback.
  bool ReadAt(std::int64_t offset, std::uint8_t* dest, std::uint32_t n) {
    // The callback may answer with fewer bytes than asked, hence the loop. Each piece is copied
    // before the next call, which may invalidate the pointer.
    while (n > 0) {
      if (Aborted()) return false;
      const std::uint8_t* at = nullptr;
      const std::uint32_t got = std::min(source.read(source.user, offset, n, &at), n);
      if (got == 0 || !at) return false;
      std::memcpy(dest, at, got);
      dest += got;
      offset += got;
      n -= got;
    }
    return true;
  }

  // Walks the ASF header for duration, bit rate and data end before FFmpeg sees the file. It
  // answers false only when the header cannot be read or has a wrong GUID or size; missing
  // properties just leave the layout at its defaults.
  bool ReadLayout() {
    std::uint8_t head[30];
    if (!ReadAt(0, head, sizeof head) || std::memcmp(head, kHeaderGuid, 16) != 0) return false;
    const std::uint64_t headerSize = Le(head + 16, 8);
    // Checked before the allocation, so a corrupt size field cannot ask for an enormous buffer.
    if (headerSize < sizeof head || headerSize > kMaxHeaderBytes) return false;
    std::vector<std::uint8_t> header(static_cast<std::size_t>(headerSize));
    if (!ReadAt(0, header.data(), static_cast<std::uint32_t>(header.size()))) return false;
    bool broadcast = true;
    for (std::size_t at = sizeof head; at + 24 <= header.size();) {
      const std::uint64_t size = Le(&header[at + 16], 8);
      // An object's size includes its own 24-byte prefix. A smaller value could stall the walk,
      // and a larger one than the bytes left would run past the buffer.
      if (size < 24 || size > header.size() - at) break;
      // 104 bytes are needed because the last field read here occupies bytes 100 to 103.
      if (std::memcmp(&header[at], kFilePropertiesGuid, 16) == 0 && size >= 104) {
        const std::uint8_t* p = &header[at];
        const std::uint64_t play = Le(p + 64, 8);  // 100-ns units, the preroll included
        const std::uint64_t preroll = Le(p + 80, 8);
        broadcast = (Le(p + 88, 4) & 1) != 0;
        // The play time is in 100-ns units but the preroll in milliseconds. A play time of
        // 1,830,000,000 is 183,000 ms, and a preroll of 3,000 leaves 180,000 ms.
        const std::uint64_t ms = play / 10000;
        layout.durationMs =
            ms > preroll ? static_cast<std::uint32_t>(std::min<std::uint64_t>(ms - preroll, INT32_MAX)) : 0;
        layout.maxBitRate = static_cast<std::uint32_t>(Le(p + 100, 4));
      }
      at += static_cast<std::size_t>(size);
    }
    std::uint8_t data[24];
    // The data object follows the header directly. `broadcast` starts out true, so a header
    // without a file properties object also leaves `dataEnd` at -1.
    if (!broadcast && ReadAt(static_cast<std::int64_t>(headerSize), data, sizeof data) &&
        std::memcmp(data, kDataGuid, 16) == 0) {
      const std::uint64_t dataSize = Le(data + 16, 8);
      // The upper bound keeps the sum below inside a signed 64-bit value. A header of 5,000 bytes
      // and a data object of 1,000,050 put the end at 1,005,050.
      if (dataSize >= 50 && dataSize < (std::uint64_t{1} << 62))
        layout.dataEnd = static_cast<std::int64_t>(headerSize + dataSize);
    }
    return true;
  }

  // FFmpeg's read callback: it serves bytes from `position` and advances it. An abort and a zero
  // read give different codes, but NextPacket turns both into kEndOfData.
  static int ReadIo(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<Impl*>(opaque);
    if (self->Aborted()) return AVERROR_EXIT;
    if (size <= 0) return 0;
    const std::uint8_t* at = nullptr;
    const std::uint32_t want = static_cast<std::uint32_t>(size);
    const std::uint32_t got = std::min(self->source.read(self->source.user, self->position, want, &at), want);
    if (got == 0 || !at) return AVERROR_EOF;
    std::memcpy(buffer, at, got);
    self->position += got;
    return static_cast<int>(got);
  }

  // Only moves `position`; nothing is read until the next ReadIo.
  static std::int64_t SeekIo(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<Impl*>(opaque);
    const std::int64_t size = self->source.size ? self->source.size(self->source.user) : -1;
    // AVSEEK_SIZE is a question about the length, not a move, so it must be answered without
    // touching `position`.
    if (whence & AVSEEK_SIZE) return size >= 0 ? size : AVERROR(ENOSYS);
    std::int64_t target;
    // AVSEEK_FORCE is a flag on top of the origin; left in, it would send a valid request to the
    // default case.
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: target = offset; break;
      case SEEK_CUR: target = self->position + offset; break;
      case SEEK_END:
        if (size < 0) return AVERROR(ENOSYS);
        target = size + offset;
        break;
      default: return AVERROR(EINVAL);
    }
    if (target < 0) return AVERROR(EINVAL);
    self->position = target;
    return target;
  }

  static int Interrupt(void* opaque) { return static_cast<Impl*>(opaque)->Aborted() ? 1 : 0; }

  void Close() {
    // Nothing of FFmpeg's was made (a player that never played WMA): no reason to load it now.
    if (swr || codec || format || io || packet || pending || frame) {
      const AvApi& av = Av();
      // The format goes before `io`, which it still points to. With AVFMT_FLAG_CUSTOM_IO, closing
      // the input leaves the I/O context alone, so it is freed here.
      if (swr) av.swr_free(&swr);
      if (codec) av.avcodec_free_context(&codec);
      if (format) av.avformat_close_input(&format);
      if (io) {
        // Freed through the context because FFmpeg may have replaced the buffer that Open
        // allocated.
        av.av_free(io->buffer);
        av.avio_context_free(&io);
      }
      if (packet) av.av_packet_free(&packet);
      if (pending) av.av_packet_free(&pending);
      if (frame) av.av_frame_free(&frame);
    }
    // `source` is kept on purpose: Open calls Close first and then reads from that same source.
    swrFormat = -1;
    swrChannels = 0;
    hasPending = false;
    stream = -1;
    atEnd = false;
    lastErrorPosition = -1;
    lastMs = 0;
    position = 0;
    layout = AsfLayout{};
    pcm.clear();
    pcmFrames = pcmUsed = 0;
  }

  // An early return leaves the objects made so far in place; Kit::Open then calls Close to free
  // them.
  std::uint32_t Open() {
    const AvApi& av = Av();
    Close();
    if (!ReadLayout()) return kNotWma;
    position = 0;
    auto* buffer = static_cast<std::uint8_t*>(av.av_malloc(kIoBufferBytes));
    if (!buffer) return kNotWma;
    io = av.avio_alloc_context(buffer, kIoBufferBytes, 0, this, &ReadIo, nullptr, &SeekIo);
    if (!io) {
      // Without a context nothing else owns the buffer yet. From here on Close finds it through
      // `io`.
      av.av_free(buffer);
      return kNotWma;
    }
    io->seekable = source.seekable ? AVIO_SEEKABLE_NORMAL : 0;
    format = av.avformat_alloc_context();
    if (!format) return kNotWma;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback = {&Interrupt, this};
    // Only the ASF demuxer reads, and it opens nothing by name: no protocol is allowed at all.
    AVDictionary* options = nullptr;
    av.av_dict_set(&options, "format_whitelist", "asf", 0);
    av.av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int opened = av.avformat_open_input(&format, "", av.av_find_input_format("asf"), &options);
    av.av_dict_free(&options);
    if (opened < 0) {
      format = nullptr;  // freed by the failed open
      return kNotWma;
    }
    for (unsigned i = 0; i < format->nb_streams && stream < 0; ++i) {
      const AVCodecParameters* p = format->streams[i]->codecpar;
      if (p->codec_type == AVMEDIA_TYPE_AUDIO && IsWmaCodec(p->codec_id)) stream = static_cast<int>(i);
    }
    if (stream < 0) return kNotWma;
    AVStream* st = format->streams[stream];
    // The demuxer may drop the packets of the other streams, which saves work; NextPacket still
    // checks the index.
    for (unsigned i = 0; i < format->nb_streams; ++i)
      if (static_cast<int>(i) != stream) format->streams[i]->discard = AVDISCARD_ALL;
    const AVCodecParameters* p = st->codecpar;
    if (p->sample_rate <= 0 || p->ch_layout.nb_channels < 1 ||
        static_cast<std::uint32_t>(p->ch_layout.nb_channels) > kMaxChannels)
      return kNotWma;
    timeBase = st->time_base.num > 0 && st->time_base.den > 0 ? st->time_base : AVRational{1, 1000};
    const AVCodec* decoder = av.avcodec_find_decoder(p->codec_id);
    if (!decoder) return kNotWma;
    codec = av.avcodec_alloc_context3(decoder);
    if (!codec || av.avcodec_parameters_to_context(codec, p) < 0) return kNotWma;
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      // The count is saved first, since uninit clears the whole layout. The default layout for
      // that count gives the decoder real speaker positions.
      const int n = codec->ch_layout.nb_channels;
      av.av_channel_layout_uninit(&codec->ch_layout);
      av.av_channel_layout_default(&codec->ch_layout, n);
    }
    if (av.avcodec_open2(codec, decoder, nullptr) < 0) return kNotWma;
    packet = av.av_packet_alloc();
    pending = av.av_packet_alloc();
    frame = av.av_frame_alloc();
    if (!packet || !pending || !frame) return kNotWma;
    outChannels = p->ch_layout.nb_channels == 1 ? 1 : 2;
    return kOk;
  }

  // With a time base of 1/44100 a pts of 88200 gives 2000 ms. Missing and negative times count as
  // 0.
  std::uint32_t MsOf(std::int64_t pts) const {
    if (pts == AV_NOPTS_VALUE || pts <= 0) return 0;
    const std::int64_t ms = pts * 1000 * timeBase.num / timeBase.den;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(ms, INT32_MAX));
  }

  // A converter from the decoder's frames to interleaved 16-bit PCM of one or two channels.
  bool EnsureConverter(const AVFrame* f) {
    const AvApi& av = Av();
    // The frame format can change in mid-stream, so every frame is checked against the converter
    // in use.
    if (swr && swrFormat == f->format && swrChannels == f->ch_layout.nb_channels) return true;
    if (swr) av.swr_free(&swr);
    AVChannelLayout in{};
    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || f->ch_layout.nb_channels < 1) {
      av.av_channel_layout_default(
          &in, f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : codec->ch_layout.nb_channels);
    } else if (av.av_channel_layout_copy(&in, &f->ch_layout) < 0) {
      return false;
    }
    AVChannelLayout out{};
    av.av_channel_layout_default(&out, static_cast<int>(outChannels));
    // Input and output share one rate, so nothing is resampled and n frames in need room for no
    // more than n out, as Convert assumes.
    const int rate = f->sample_rate > 0 ? f->sample_rate : codec->sample_rate;
    const int made = av.swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_S16, rate, &in,
                                            static_cast<AVSampleFormat>(f->format), rate, 0, nullptr);
    av.av_channel_layout_uninit(&in);
    av.av_channel_layout_uninit(&out);
    if (made < 0 || !swr || av.swr_init(swr) < 0) {
      if (swr) av.swr_free(&swr);
      return false;
    }
    swrFormat = f->format;
    swrChannels = f->ch_layout.nb_channels;
    return true;
  }

  // Appends the frame to `pcm`, because one packet may yield several frames. An empty frame counts
  // as success.
  bool Convert(const AVFrame* f) {
    if (f->nb_samples <= 0) return true;
    if (!EnsureConverter(f)) return false;
    const auto n = static_cast<std::uint32_t>(f->nb_samples);
    const std::size_t need = (std::size_t{pcmFrames} + n) * outChannels;
    if (pcm.size() < need) pcm.resize(need);
    // Taken after the resize, which may have moved the storage.
    auto* out = reinterpret_cast<std::uint8_t*>(pcm.data() + std::size_t{pcmFrames} * outChannels);
    const int got = Av().swr_convert(swr, &out, static_cast<int>(n), const_cast<const std::uint8_t**>(f->extended_data),
                                     static_cast<int>(n));
    if (got < 0) return false;
    pcmFrames += static_cast<std::uint32_t>(got);
    return true;
  }

  // Takes every frame the decoder has ready; false when one does not decode.
  bool ReceiveFrames() {
    const AvApi& av = Av();
    for (;;) {
      const int r = av.avcodec_receive_frame(codec, frame);
      // EAGAIN means the decoder wants another packet, and EOF that it has been drained; neither
      // is an error.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      const bool ok = Convert(frame);
      // Released before the result is tested, so a failed conversion does not keep the frame's
      // buffers.
      av.av_frame_unref(frame);
      if (!ok) return false;
    }
  }

  // The next packet of the stream into `packet`: 0, kEndOfData or kBadPacket.
  std::uint32_t NextPacket() {
    const AvApi& av = Av();
    // A packet that Seek read ahead must come first, or the start of the new position would be
    // lost. The swap hands it over without a copy and leaves `pending` blank.
    if (hasPending) {
      hasPending = false;
      av.av_packet_unref(packet);
      std::swap(packet, pending);
      return kOk;
    }
    for (;;) {
      av.av_packet_unref(packet);
      const int r = av.av_read_frame(format, packet);
      if (r == AVERROR_EOF || r == AVERROR_EXIT || (r < 0 && io->eof_reached)) return kEndOfData;
      if (r < 0) {
        // A demuxer that fails twice at one place would fail there for ever.
        const std::int64_t at = position;
        // The first failure at a position answers kBadPacket, so the caller may try on; a second
        // one at the same position ends the stream.
        if (at == lastErrorPosition) return kEndOfData;
        lastErrorPosition = at;
        return kBadPacket;
      }
      if (packet->stream_index == stream) return kOk;
    }
  }

  std::uint32_t DecodePacket() {
    if (!codec) return kNotOpen;
    const AvApi& av = Av();
    // PCM of the previous packet that GetPcm has not taken is dropped here.
    pcmFrames = pcmUsed = 0;
    if (atEnd) return kEndOfData;
    const std::uint32_t next = NextPacket();
    if (next == kEndOfData) {
      atEnd = true;
      // The decoder may still hold frames.
      if (av.avcodec_send_packet(codec, nullptr) >= 0) ReceiveFrames();
      // Frames drained at the end are still reported as kOk; the next call answers kEndOfData
      // through `atEnd`.
      return pcmFrames > 0 ? kOk : kEndOfData;
    }
    if (next != kOk) return next;
    if (packet->pts != AV_NOPTS_VALUE) lastMs = MsOf(packet->pts);
    const int sent = av.avcodec_send_packet(codec, packet);
    av.av_packet_unref(packet);
    if (sent < 0 && sent != AVERROR(EAGAIN)) return kBadPacket;
    // kOk does not promise PCM: the decoder may need more packets first, and GetPcm then answers
    // 0.
    return ReceiveFrames() ? kOk : kBadPacket;
  }

  std::uint32_t Seek(std::uint32_t ms) {
    if (!codec) return 0;
    const AvApi& av = Av();
    // The reverse of MsOf: 2500 ms at a time base of 1/44100 is tick 110250.
    const std::int64_t ts = std::int64_t{ms} * timeBase.den / (std::int64_t{1000} * timeBase.num);
    if (!source.seekable || av.av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD) < 0) return lastMs;
    // Drops what the decoder holds from the old position and also ends the drained state, without
    // which it would take no packets after an end of stream.
    av.avcodec_flush_buffers(codec);
    pcmFrames = pcmUsed = 0;
    atEnd = false;
    hasPending = false;
    lastErrorPosition = -1;
    // Where the seek landed is the time of the next packet.
    const std::uint32_t next = NextPacket();
    if (next == kOk) {
      std::swap(packet, pending);
      hasPending = true;
      lastMs = MsOf(pending->pts);
    } else if (next == kEndOfData) {
      atEnd = true;
      // Nothing follows the target, so the requested time is answered, unless the last known time
      // is later.
      lastMs = std::max(lastMs, ms);
    }
    return lastMs;
  }
};

Kit::Kit() : impl_(std::make_unique<Impl>()) {}

// Impl has no destructor of its own, so the FFmpeg objects must be freed before the pointer
// deletes it.
Kit::~Kit() { impl_->Close(); }

std::uint32_t Kit::Init(const Source& source) {
  if (!Av().loaded) return kNoLibrary;
  // Read before Close, which clears the codec pointer.
  const bool wasOpen = impl_->codec != nullptr;
  impl_->Close();
  impl_->source = source;
  return wasOpen ? kReady : kOk;
}

std::uint32_t Kit::Open() {
  if (!Av().loaded || !impl_->source.read) return kNotWma;
  const std::uint32_t r = impl_->Open();
  if (r != kOk) impl_->Close();
  return r;
}

std::uint32_t Kit::GetHeaderInfo(HeaderInfo* info) const {
  const Impl& k = *impl_;
  if (!k.codec || !info) return kNotOpen;
  const AVCodecParameters* p = k.format->streams[k.stream]->codecpar;
  info->rateIndex = IndexFromRate(static_cast<std::uint32_t>(p->sample_rate));
  info->channels = k.outChannels;
  info->sourceChannels = static_cast<std::uint32_t>(p->ch_layout.nb_channels);
  info->durationMs = k.layout.durationMs;
  // The demuxer's duration is in microseconds, so dividing by 1000 gives milliseconds.
  if (info->durationMs == 0 && k.format->duration > 0)
    info->durationMs = static_cast<std::uint32_t>(std::min<std::int64_t>(k.format->duration / 1000, INT32_MAX));
  info->bitRate = p->bit_rate > 0 ? static_cast<std::uint32_t>(std::min<std::int64_t>(p->bit_rate, INT32_MAX))
                                  : k.layout.maxBitRate;
  return kOk;
}

std::uint32_t Kit::GetContentDescription(ContentDescription* out) const {
  const Impl& k = *impl_;
  if (!k.format || !out) return kNotOpen;
  const AvApi& av = Av();
  // The first key with non-empty text wins; when none has any, the field is an empty string.
  auto fill = [&](char16_t* dest, std::initializer_list<const char*> keys) {
    dest[0] = 0;
    for (const char* key : keys) {
      const AVDictionaryEntry* e = av.av_dict_get(k.format->metadata, key, nullptr, 0);
      if (!e || !e->value || !*e->value) continue;
      std::u16string text = plat::text::Utf8ToUtf16(e->value);
      std::size_t n = std::min(text.size(), kDescriptionChars - 1);
      // Never half a surrogate pair.
      if (n > 0 && n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
      std::copy_n(text.begin(), n, dest);
      dest[n] = 0;
      return;
    }
  };
  fill(out->title, {"title"});
  fill(out->author, {"artist", "author"});
  fill(out->copyright, {"copyright"});
  fill(out->description, {"comment", "description"});
  fill(out->rating, {"rating"});
  return kOk;
}

std::uint32_t Kit::Seek(std::uint32_t ms) { return impl_->Seek(ms); }

std::uint32_t Kit::DecodePacket() { return impl_->DecodePacket(); }

std::uint32_t Kit::GetPcm(std::int16_t* dest, std::uint32_t maxFrames) {
  Impl& k = *impl_;
  // A packet may be taken in pieces: of 2048 frames, requests for 1500 answer 1500, then 548, then
  // 0.
  const std::uint32_t n = std::min(maxFrames, k.pcmFrames - k.pcmUsed);
  if (n == 0 || !dest) return 0;
  std::memcpy(dest, k.pcm.data() + std::size_t{k.pcmUsed} * k.outChannels, std::size_t{n} * k.outChannels * 2);
  k.pcmUsed += n;
  return n;
}

bool Kit::EndedShort() const {
  const Impl& k = *impl_;
  // Without a declared end or a known source size there is nothing to compare, so the answer is
  // false.
  if (k.layout.dataEnd < 0 || !k.source.size) return false;
  const std::int64_t size = k.source.size(k.source.user);
  return size >= 0 && size < k.layout.dataEnd;
}

void Kit::Close() { impl_->Close(); }

}  // namespace orv::wmakit
