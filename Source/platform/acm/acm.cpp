/*
 * Converts audio to 8 or 16 bit PCM behind an ACM-style interface, with libavcodec decoding and
 * libswresample adapting rate, channels and sample format. acmStreamOpen chooses a decoder from
 * the format tag and builds an AcmStream. acmStreamConvert, which needs a prepared header, sends
 * source bytes through Decode, Receive and Resample into the stream's pending buffer, then copies
 * out as much as the destination holds and keeps the rest for the next call. The START flag
 * discards earlier state before converting, and END drains what the codec and resampler still
 * hold. The format functions report which sources can be decoded and which formats can be offered.
 */
#include "platform/acm/acm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/media/av_library.h"
#include "platform/text/utf.h"

namespace plat::acm {
namespace {

// libavcodec and its helpers are opened the first time something is converted (media/av_library.h).
using media::Av;

// Channel counts beyond this are not audio we can mix or play.
constexpr uint32_t kMaxChannels = 32;
// A source block larger than this is not a block of any codec we convert.
constexpr uint32_t kMaxBlockAlign = 65535;

// An id of AV_CODEC_ID_NONE means the format is not supported. With blockCodec set, every
// nBlockAlign bytes go to the decoder as one packet; without it the bytes go through a parser or,
// for the PCM-like codecs, in larger runs.
struct CodecChoice {
  AVCodecID id = AV_CODEC_ID_NONE;
  bool blockCodec = false;  // one packet per block
};

CodecChoice ChooseCodec(const WAVEFORMATEX& f) {
  // An extensible format is judged by the tag it wraps, so it gets the same decoder as the plain
  // form.
  const uint16_t tag = EffectiveFormatTag(f);
  const uint16_t bits = f.wBitsPerSample;
  switch (tag) {
    case WAVE_FORMAT_PCM:
      switch (bits) {
        // In WAVE data 8 bit PCM is unsigned, while the wider integer widths are signed and
        // little-endian.
        case 8: return {AV_CODEC_ID_PCM_U8};
        case 16: return {AV_CODEC_ID_PCM_S16LE};
        case 24: return {AV_CODEC_ID_PCM_S24LE};
        case 32: return {AV_CODEC_ID_PCM_S32LE};
        default: return {};
      }
    case WAVE_FORMAT_IEEE_FLOAT:
      if (bits == 32) return {AV_CODEC_ID_PCM_F32LE};
      if (bits == 64) return {AV_CODEC_ID_PCM_F64LE};
      return {};
    case WAVE_FORMAT_ALAW: return {AV_CODEC_ID_PCM_ALAW};
    case WAVE_FORMAT_MULAW: return {AV_CODEC_ID_PCM_MULAW};
    case WAVE_FORMAT_ADPCM: return {AV_CODEC_ID_ADPCM_MS, true};
    case WAVE_FORMAT_IMA_ADPCM: return {AV_CODEC_ID_ADPCM_IMA_WAV, true};
    case 0x0020: return {AV_CODEC_ID_ADPCM_YAMAHA, true};
    case 0x0022: return {AV_CODEC_ID_TRUESPEECH, true};
    case WAVE_FORMAT_GSM610: return {AV_CODEC_ID_GSM_MS, true};
    case WAVE_FORMAT_G721_ADPCM:
    case 0x0045: return {AV_CODEC_ID_ADPCM_G726, true};
    case 0x0042: return {AV_CODEC_ID_G723_1, true};
    case 0x0061: return {AV_CODEC_ID_ADPCM_IMA_DK4, true};
    case 0x0062: return {AV_CODEC_ID_ADPCM_IMA_DK3, true};
    case 0x0200: return {AV_CODEC_ID_ADPCM_CT, true};
    case 0x0050: return {AV_CODEC_ID_MP2};
    case 0x0055: return {AV_CODEC_ID_MP3};
    case 0x0160: return {AV_CODEC_ID_WMAV1, true};
    case 0x0161: return {AV_CODEC_ID_WMAV2, true};
    case 0x2000: return {AV_CODEC_ID_AC3};
    default: return {};
  }
}

// These codecs carry no framing, so any number of whole blocks can form one packet. Open makes no
// parser for them, and acmStreamConvert sends them in chunks.
bool IsPcmCodec(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_MULAW: return true;
    default: return false;
  }
}

// The zero checks protect later divisions: FramesPerBlock divides by the channel count, and
// acmStreamSize by the block size and the source rate.
bool SaneSource(const WAVEFORMATEX& f) {
  return f.nChannels >= 1 && f.nChannels <= kMaxChannels && f.nSamplesPerSec > 0 && f.nBlockAlign > 0;
}

// Only the widths for which Receive has an output sample format, U8 and S16, are accepted. The tag
// is compared directly, so an extensible destination is refused even if it wraps PCM.
bool SanePcmDestination(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nChannels >= 1 &&
         f.nChannels <= kMaxChannels && f.nSamplesPerSec > 0;
}

// Frames one source block gives at most.
uint64_t FramesPerBlock(const WAVEFORMATEX& f, const std::vector<uint8_t>& extra, AVCodecID id) {
  const uint64_t ch = f.nChannels, align = f.nBlockAlign;
  uint64_t frames = 0;
  switch (id) {
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F64LE:
      // For 16 bit stereo with a block of 4 bytes this is 4 * 8 / (2 * 16) = 1. The floor of 8
      // bits avoids dividing by a width of 0, and the outer max keeps the count at 1 or more,
      // since acmStreamSize divides by it.
      frames = std::max<uint64_t>(1, align * 8 / (ch * std::max<uint16_t>(f.wBitsPerSample, 8)));
      break;
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_MULAW: frames = std::max<uint64_t>(1, align / ch); break;
    // Each channel has a 4 byte header that holds its first sample, and every further byte holds
    // two samples. A mono block of 256 bytes gives (256 - 4) * 2 + 1 = 505 frames.
    case AV_CODEC_ID_ADPCM_IMA_WAV: frames = align > 4 * ch ? (align - 4 * ch) * 2 / ch + 1 : 1; break;
    // Here the header takes 7 bytes a channel and holds two samples, so a mono block of 256 bytes
    // gives (256 - 7) * 2 + 2 = 500 frames.
    case AV_CODEC_ID_ADPCM_MS: frames = align > 7 * ch ? (align - 7 * ch) * 2 / ch + 2 : 2; break;
    // Every 65 bytes decode to 320 samples, and a partial group is rounded up to a whole one.
    case AV_CODEC_ID_GSM_MS: frames = (align + 64) / 65 * 320; break;
    default:
      // Codecs that seldom reach 2 bits a sample: four frames a byte over all channels, at least a
      // frame size of the larger codecs.
      frames = std::max<uint64_t>(align * 4 / ch + 1, 2048);
      break;
  }
  // ADPCM formats name their own frame count in the first extra word.
  if (extra.size() >= 2 && (id == AV_CODEC_ID_ADPCM_IMA_WAV || id == AV_CODEC_ID_ADPCM_MS)) {
    // The word is little-endian: bytes F9 01 give 505. Taking the larger value means a declared
    // count can raise the estimate but never lower it.
    frames = std::max<uint64_t>(frames, extra[0] | (extra[1] << 8));
  }
  return frames;
}

}  // namespace

// The state of one open conversion, which owns its libav objects. The resampler is null until the
// first frame is decoded and again after Drain or Reset, and Receive takes null as the sign to
// build one.
struct AcmStream {
  WAVEFORMATEX src{};
  std::vector<uint8_t> srcExtra;
  WAVEFORMATEX dst{};
  CodecChoice choice;
  AVCodecContext* codec = nullptr;
  AVCodecParserContext* parser = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::vector<uint8_t> pending;  // converted audio that did not fit the last destination
  // Bytes of pending before this position have already been delivered.
  size_t pendingPos = 0;
  uint64_t framesPerBlock = 1;

  // This also runs when Open gave up half way, so some members may still be null. The functions
  // that take a pointer's address accept a null pointer there.
  ~AcmStream() {
    Av().avcodec_free_context(&codec);
    if (parser) Av().av_parser_close(parser);
    Av().swr_free(&swr);
    Av().av_packet_free(&packet);
    Av().av_frame_free(&frame);
  }

  bool Open();
  bool Decode(const uint8_t* data, int size);
  bool Receive();
  bool Resample(const uint8_t** planes, int frames);
  void Reset();
  void Drain();
};

// On failure nothing is undone here: whatever was allocated stays in the members, and the
// destructor frees it when acmStreamOpen drops the stream.
bool AcmStream::Open() {
  const AVCodec* decoder = Av().avcodec_find_decoder(choice.id);
  if (!decoder) return false;
  codec = Av().avcodec_alloc_context3(decoder);
  packet = Av().av_packet_alloc();
  frame = Av().av_frame_alloc();
  if (!codec || !packet || !frame) return false;
  // There is no container from which the decoder could learn these values, so they come from the
  // source format and have to be set before avcodec_open2.
  codec->sample_rate = static_cast<int>(src.nSamplesPerSec);
  Av().av_channel_layout_default(&codec->ch_layout, src.nChannels);
  codec->block_align = src.nBlockAlign;
  codec->bit_rate = static_cast<int64_t>(src.nAvgBytesPerSec) * 8;
  codec->bits_per_coded_sample = src.wBitsPerSample;
  if (!srcExtra.empty()) {
    // libavcodec may read a little past the end of the extra data and requires zeroed padding
    // there. The buffer has to come from libav's allocator because avcodec_free_context frees it.
    codec->extradata = static_cast<uint8_t*>(Av().av_mallocz(srcExtra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!codec->extradata) return false;
    std::memcpy(codec->extradata, srcExtra.data(), srcExtra.size());
    codec->extradata_size = static_cast<int>(srcExtra.size());
  }
  if (Av().avcodec_open2(codec, decoder, nullptr) < 0) return false;
  // Frame-based codecs need a parser to find frames in arbitrary runs of bytes. The resampler is
  // made for the first decoded frame, whose sample format and layout are only known then.
  if (!choice.blockCodec && !IsPcmCodec(choice.id)) parser = Av().av_parser_init(choice.id);
  framesPerBlock = FramesPerBlock(src, srcExtra, choice.id);
  return true;
}

bool AcmStream::Resample(const uint8_t** planes, int frames) {
  // This is an upper bound that includes samples the resampler still holds. pending grows by that
  // much, is written in place, and is then trimmed to the frames really made.
  const int64_t room = Av().swr_get_out_samples(swr, frames);
  if (room < 0) return false;
  const size_t frameBytes = static_cast<size_t>(dst.nChannels) * (dst.wBitsPerSample / 8);
  const size_t old = pending.size();
  pending.resize(old + static_cast<size_t>(room) * frameBytes);
  // U8 and S16 are interleaved formats, so a single output pointer serves all channels.
  uint8_t* out = pending.data() + old;
  const int made = Av().swr_convert(swr, &out, static_cast<int>(room), planes, frames);
  if (made < 0) {
    // Cutting back to the old size keeps unwritten bytes from being delivered as audio.
    pending.resize(old);
    return false;
  }
  pending.resize(old + static_cast<size_t>(made) * frameBytes);
  return true;
}

bool AcmStream::Receive() {
  for (;;) {
    const int r = Av().avcodec_receive_frame(codec, frame);
    // EAGAIN means the decoder wants more input and EOF that it is fully drained; both are the
    // normal way out of the loop.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    if (!swr) {
      AVChannelLayout outLayout;
      Av().av_channel_layout_default(&outLayout, dst.nChannels);
      AVChannelLayout inLayout;
      // Both layouts are the defaults for their channel counts; the frame contributes its number
      // of channels, not its own speaker order.
      Av().av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
      const AVSampleFormat outFormat = dst.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
      const int ok =
          Av().swr_alloc_set_opts2(&swr, &outLayout, outFormat, static_cast<int>(dst.nSamplesPerSec), &inLayout,
                                   static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
      Av().av_channel_layout_uninit(&outLayout);
      Av().av_channel_layout_uninit(&inLayout);
      if (ok < 0 || Av().swr_init(swr) < 0) {
        // swr_init can fail after the context was allocated. Freeing it also sets the pointer to
        // null, so a later frame does not run through an uninitialised resampler.
        Av().swr_free(&swr);
        Av().av_frame_unref(frame);
        return false;
      }
    }
    const bool ok = Resample(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    // The frame is released before the result is looked at, so a failed conversion does not keep
    // its buffers.
    Av().av_frame_unref(frame);
    if (!ok) return false;
  }
}

bool AcmStream::Decode(const uint8_t* data, int size) {
  packet->data = const_cast<uint8_t*>(data);
  packet->size = size;
  const int r = Av().avcodec_send_packet(codec, packet);
  // The packet only borrowed the caller's bytes, and libavcodec copies data that is not reference
  // counted. Clearing the fields leaves no pointer to memory the caller may reuse.
  packet->data = nullptr;
  packet->size = 0;
  // A damaged block is skipped; the stream goes on with the next.
  if (r < 0 && r != AVERROR(EAGAIN)) return true;
  return Receive();
}

// Empties the stages in the order the audio passes them: the parser's last frame, the decoder's
// delayed frames, then the resampler's tail. The output joins pending, which acmStreamConvert
// copies out afterwards.
void AcmStream::Drain() {
  if (parser) {
    uint8_t* out = nullptr;
    int outSize = 0;
    Av().av_parser_parse2(parser, codec, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (outSize > 0) Decode(out, outSize);
  }
  // A null packet puts the decoder into draining mode. It takes no further packets until the flush
  // below, which is what allows the stream to be used again.
  if (Av().avcodec_send_packet(codec, nullptr) >= 0) Receive();
  if (swr) Resample(nullptr, 0);
  Av().avcodec_flush_buffers(codec);
  Av().swr_free(&swr);
}

// Unlike Drain, this throws away whatever is buffered, including converted audio not yet
// delivered. A parser has no flush call, so it is closed and made anew.
void AcmStream::Reset() {
  Av().avcodec_flush_buffers(codec);
  if (parser) {
    Av().av_parser_close(parser);
    parser = Av().av_parser_init(choice.id);
  }
  Av().swr_free(&swr);
  pending.clear();
  pendingPos = 0;
}

uint16_t EffectiveFormatTag(const WAVEFORMATEX& format) {
  // cbSize is checked before the extra bytes are read, since they exist behind the structure only
  // when it says so.
  if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE || format.cbSize < kExtensibleExtraSize) {
    return format.wFormatTag;
  }
  const auto* extra = reinterpret_cast<const uint8_t*>(&format) + sizeof(WAVEFORMATEX);
  // In WAVEFORMATEXTENSIBLE the valid bits (2 bytes) and the channel mask (4 bytes) come first, so
  // bytes 6 and 7 begin the SubFormat GUID, whose low word is the plain tag: 01 00 gives 1, PCM.
  return static_cast<uint16_t>(extra[6] | (extra[7] << 8));
}

bool CanDecode(const WAVEFORMATEX& source) {
  if (!SaneSource(source)) return false;
  const CodecChoice choice = ChooseCodec(source);
  if (choice.id == AV_CODEC_ID_NONE) return false;
  // Integer PCM is always converted; answering that needs no library (and most WAV files are PCM).
  if (EffectiveFormatTag(source) == WAVE_FORMAT_PCM) return true;
  // codecLoaded is tested first, so the lookup is not attempted without the library.
  return Av().codecLoaded && Av().avcodec_find_decoder(choice.id) != nullptr;
}

// Builds a PCM format for the source. Each flag pins one field to the value the caller put in dst;
// a field without its flag follows the source, except that the width becomes 16 unless the source
// is 8 or 16 bit PCM.
MMRESULT acmFormatSuggest(HACMDRIVER, const WAVEFORMATEX* src, WAVEFORMATEX* dst, uint32_t dstSize, uint32_t flags) {
  if (!src || !dst || dstSize < sizeof(WAVEFORMATEX)) return MMSYSERR_INVALPARAM;
  if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) && dst->wFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
  if (!CanDecode(*src)) return ACMERR_NOTPOSSIBLE;
  WAVEFORMATEX s{};
  s.wFormatTag = WAVE_FORMAT_PCM;
  s.nChannels = (flags & ACM_FORMATSUGGESTF_NCHANNELS) ? dst->nChannels : src->nChannels;
  s.nSamplesPerSec = (flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) ? dst->nSamplesPerSec : src->nSamplesPerSec;
  const bool narrowPcm = src->wFormatTag == WAVE_FORMAT_PCM && (src->wBitsPerSample == 8 || src->wBitsPerSample == 16);
  s.wBitsPerSample = (flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) ? dst->wBitsPerSample
                     : narrowPcm                                 ? src->wBitsPerSample
                                                                 : 16;
  // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
  s.nBlockAlign = static_cast<uint16_t>(s.nChannels * s.wBitsPerSample / 8);
  s.nAvgBytesPerSec = s.nBlockAlign * s.nSamplesPerSec;
  // Pinned fields were taken over unchecked, so a channel count of 0 or a width of 24 is refused
  // here, before dst is written.
  if (!SanePcmDestination(s)) return ACMERR_NOTPOSSIBLE;
  std::memcpy(dst, &s, sizeof s);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER, const WAVEFORMATEX* src, const WAVEFORMATEX* dst,
                       const void* filter, uintptr_t callback, uintptr_t, uint32_t flags) {
  if (!stream || !src || !dst) return MMSYSERR_INVALPARAM;
  *stream = nullptr;
  // Filters, callbacks and open flags are not supported, so every conversion runs to its end
  // within the call.
  if (filter || callback || flags) return MMSYSERR_INVALFLAG;
  if (!Av().codecLoaded) return MMSYSERR_NODRIVER;
  if (!SaneSource(*src) || src->nBlockAlign > kMaxBlockAlign) return ACMERR_NOTPOSSIBLE;
  if (!SanePcmDestination(*dst)) return ACMERR_NOTPOSSIBLE;
  auto s = std::make_unique<AcmStream>();
  s->src = *src;
  const auto* extra = reinterpret_cast<const uint8_t*>(src) + sizeof(WAVEFORMATEX);
  // The source structure has to be followed in memory by cbSize bytes. They are copied, so the
  // stream does not depend on the caller's buffer later.
  s->srcExtra.assign(extra, extra + src->cbSize);
  s->dst = *dst;
  s->dst.cbSize = 0;
  // Block size and byte rate are worked out anew instead of copied, because acmStreamSize uses
  // this block size as the size of one output frame.
  s->dst.nBlockAlign = static_cast<uint16_t>(dst->nChannels * dst->wBitsPerSample / 8);
  s->dst.nAvgBytesPerSec = s->dst.nBlockAlign * dst->nSamplesPerSec;
  s->choice = ChooseCodec(*src);
  if (s->choice.id == AV_CODEC_ID_NONE) return ACMERR_NOTPOSSIBLE;
  if (!s->Open()) return ACMERR_NOTPOSSIBLE;
  *stream = s.release();
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, uint32_t flags) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (flags) return MMSYSERR_INVALFLAG;
  // Converted audio still pending is discarded with the stream.
  delete stream;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, uint32_t input, uint32_t* output, uint32_t flags) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!output) return MMSYSERR_INVALPARAM;
  const uint64_t align = stream->src.nBlockAlign;
  const uint64_t outFrame = stream->dst.nBlockAlign;
  const uint64_t inRate = stream->src.nSamplesPerSec, outRate = stream->dst.nSamplesPerSec;
  uint64_t result;
  if (flags == ACM_STREAMSIZEF_SOURCE) {
    // A partial block counts as a whole one, so the estimate does not fall short: 300 bytes in
    // blocks of 256 count as 2.
    const uint64_t blocks = (input + align - 1) / align;
    uint64_t frames = blocks * stream->framesPerBlock;
    // The resampler may add a few frames of its own delay.
    if (inRate != outRate) frames = frames * outRate / inRate + 64;
    result = frames * outFrame;
  } else if (flags == ACM_STREAMSIZEF_DESTINATION) {
    uint64_t frames = input / outFrame;
    if (inRate != outRate) frames = frames * inRate / outRate;
    // The division comes first so that only whole blocks count: 1000 bytes of 16 bit mono are 500
    // frames, less than one block of 505, and the answer is 0.
    result = frames / stream->framesPerBlock * align;
  } else {
    return MMSYSERR_INVALFLAG;
  }
  // The sums are made in 64 bits, so a size too large for the 32 bit result is refused rather than
  // wrapped.
  if (result > UINT32_MAX) return ACMERR_NOTPOSSIBLE;
  *output = static_cast<uint32_t>(result);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (flags) return MMSYSERR_INVALFLAG;
  // Preparing only sets the flag that acmStreamConvert demands; no memory is locked or allocated.
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (flags) return MMSYSERR_INVALFLAG;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~(ACMSTREAMHEADER_STATUSF_PREPARED | ACMSTREAMHEADER_STATUSF_DONE);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, uint32_t flags) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (flags & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END)) {
    return MMSYSERR_INVALFLAG;
  }
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  if ((header->cbSrcLength && !header->pbSrc) || (header->cbDstLength && !header->pbDst)) {
    return MMSYSERR_INVALPARAM;
  }
  AcmStream& s = *stream;
  // Cleared before any work, so a call that fails while decoding reports no bytes used and is not
  // marked done.
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_DONE;
  header->cbSrcLengthUsed = 0;
  header->cbDstLengthUsed = 0;
  if (flags & ACM_STREAMCONVERTF_START) s.Reset();

  // Whole blocks only: a block cut in two cannot be decoded, so the rest waits for the caller.
  const uint32_t align = s.src.nBlockAlign;
  // With a block of 256 bytes, 1000 bytes give 768 and the caller keeps 232. A parser holds
  // partial frames itself and can take every byte.
  uint32_t take = s.parser ? header->cbSrcLength : header->cbSrcLength / align * align;
  const uint8_t* src = header->pbSrc;
  if (s.parser) {
    uint32_t left = take;
    while (left > 0) {
      uint8_t* out = nullptr;
      int outSize = 0;
      // One call may consume bytes without completing a frame, or hand out a frame without
      // consuming any, so the two results are handled separately.
      const int used = Av().av_parser_parse2(s.parser, s.codec, &out, &outSize, src, static_cast<int>(left),
                                             AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0) break;
      src += used;
      left -= static_cast<uint32_t>(used);
      if (outSize > 0 && !s.Decode(out, outSize)) return MMSYSERR_ERROR;
      // With neither bytes consumed nor a frame given, another round would change nothing and the
      // loop would not end.
      if (used == 0 && outSize == 0) break;
    }
    take -= left;
  } else if (s.choice.blockCodec) {
    for (uint32_t at = 0; at < take; at += align) {
      if (!s.Decode(src + at, static_cast<int>(align))) return MMSYSERR_ERROR;
    }
  } else if (take > 0) {
    // PCM-like codecs decode any run of whole frames at once; keep packets moderate.
    constexpr uint32_t kChunk = 1 << 16;
    // The chunk is a whole number of blocks, so no frame is split between packets: with 6 byte
    // blocks it is 65536 / 6 * 6 = 65532.
    const uint32_t chunk = std::max(align, kChunk / align * align);
    for (uint32_t at = 0; at < take; at += chunk) {
      if (!s.Decode(src + at, static_cast<int>(std::min(chunk, take - at)))) return MMSYSERR_ERROR;
    }
  }
  header->cbSrcLengthUsed = take;
  // This follows the last source bytes and precedes the copy, so the drained tail can still go out
  // in this call.
  if (flags & ACM_STREAMCONVERTF_END) s.Drain();

  const size_t available = s.pending.size() - s.pendingPos;
  // What does not fit stays pending. A later call with no source bytes and an empty destination
  // collects it.
  const size_t put = std::min<size_t>(available, header->cbDstLength);
  if (put) std::memcpy(header->pbDst, s.pending.data() + s.pendingPos, put);
  s.pendingPos += put;
  if (s.pendingPos == s.pending.size()) {
    s.pending.clear();
    s.pendingPos = 0;
  }
  header->cbDstLengthUsed = static_cast<uint32_t>(put);
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatEnum(HACMDRIVER, ACMFORMATDETAILS* details, ACMFORMATENUMCB callback, uintptr_t instance,
                       uint32_t flags) {
  if (!details || !callback || !details->pwfx || details->cbwfx < sizeof(WAVEFORMATEX)) {
    return MMSYSERR_INVALPARAM;
  }
  const uint32_t support = ACMDRIVERDETAILS_SUPPORTF_CODEC | ACMDRIVERDETAILS_SUPPORTF_CONVERTER;
  uint32_t index = 0;
  // Fills the caller's details with one format and passes them to the callback, whose false result
  // ends the enumeration. The whole format buffer is zeroed first, so nothing of the previous
  // format remains behind a shorter one.
  auto emit = [&](const WAVEFORMATEX& f, const char* name) {
    std::memset(details->pwfx, 0, details->cbwfx);
    std::memcpy(details->pwfx, &f, sizeof f);
    details->dwFormatIndex = index++;
    details->dwFormatTag = f.wFormatTag;
    details->fdwSupport = support;
    const std::u16string text = plat::text::Utf8ToUtf16(name);
    // Long names are cut to leave room for the terminating zero.
    const size_t n = std::min<size_t>(text.size(), std::size(details->szFormat) - 1);
    std::copy_n(text.data(), n, details->szFormat);
    details->szFormat[n] = 0;
    return callback(nullptr, details, instance, support);
  };

  if (flags & ACM_FORMATENUMF_OUTPUT) {
    // The details' buffer is overwritten with each format: work from a copy of the source.
    const size_t full = WaveFormatSize(*details->pwfx);
    std::vector<uint8_t> source(full, 0);
    std::memcpy(source.data(), details->pwfx, std::min<size_t>(details->cbwfx, full));
    const auto& from = *reinterpret_cast<const WAVEFORMATEX*>(source.data());
    // A source that cannot be decoded is no error: the callback is simply not called.
    if (!CanDecode(from)) return MMSYSERR_NOERROR;
    static constexpr uint32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    // Seven rates, two channel counts and two widths make up to 28 formats, with the width
    // changing fastest.
    for (uint32_t rate : kRates) {
      for (uint16_t channels = 1; channels <= 2; ++channels) {
        for (uint16_t bits : {uint16_t{8}, uint16_t{16}}) {
          WAVEFORMATEX f{WAVE_FORMAT_PCM, channels, rate, 0, static_cast<uint16_t>(channels * bits / 8), bits, 0};
          f.nAvgBytesPerSec = f.nBlockAlign * rate;
          if (!emit(f, "PCM")) return MMSYSERR_NOERROR;
        }
      }
    }
    return MMSYSERR_NOERROR;
  }

  struct Known {
    uint16_t tag;
    uint16_t bits;
    const char* name;
  };
  static constexpr Known kKnown[] = {
      {WAVE_FORMAT_PCM, 16, "PCM"},
      {WAVE_FORMAT_ADPCM, 4, "Microsoft ADPCM"},
      {WAVE_FORMAT_IEEE_FLOAT, 32, "IEEE float"},
      {WAVE_FORMAT_ALAW, 8, "A-law"},
      {WAVE_FORMAT_MULAW, 8, "u-law"},
      {WAVE_FORMAT_IMA_ADPCM, 4, "IMA ADPCM"},
      {WAVE_FORMAT_GSM610, 0, "GSM 6.10"},
      {WAVE_FORMAT_G721_ADPCM, 4, "G.721 ADPCM"},
      {0x0055, 0, "MPEG Layer-3"},
  };
  const bool onlyTag = flags & ACM_FORMATENUMF_WFORMATTAG;
  // Read before the loop because emit overwrites dwFormatTag with each format it reports.
  const uint32_t wanted = details->dwFormatTag;
  for (const Known& k : kKnown) {
    if (onlyTag && k.tag != wanted) continue;
    WAVEFORMATEX f{k.tag, 1, 8000, 8000, 1, k.bits, 0};
    if (k.tag == WAVE_FORMAT_GSM610) f.nBlockAlign = 65;
    if (k.tag == WAVE_FORMAT_IMA_ADPCM || k.tag == WAVE_FORMAT_ADPCM) f.nBlockAlign = 256;
    // Formats without a decoder are passed over before emit counts them, so the reported indexes
    // have no gaps.
    if (Av().avcodec_find_decoder(ChooseCodec(f).id) == nullptr) continue;
    if (!emit(f, k.name)) break;
  }
  return MMSYSERR_NOERROR;
}

}  // namespace plat::acm
