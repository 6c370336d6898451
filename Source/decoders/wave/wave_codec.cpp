/*
 * Picks a codec object for a stored wave format and converts its samples to the PCM the writer
 * takes. ChooseWaveCodec is the entry: PCM that keeps its channels goes to the built-in converter
 * with the compression manager behind it, while compressed input tries the manager first and then
 * the registered factories in list order. A factory's codec has to accept the format before it is
 * opened, as G.711 builds its table there. After opening, the caller asks for an output size and
 * passes one header record through prepare, repeated converts and unprepare. The factory list is
 * shared and has no lock.
 */
#include "decoders/wave/wave_codec.h"

#include <algorithm>
#include <cstring>

namespace orv {
namespace {

using namespace plat::acm;

// The list lives inside the function, so it is built on the first call and is ready even for a
// registration made while other static objects are still being constructed. Entries are appended
// and not removed, which keeps the indices from RegisterCodecFactory valid.
std::vector<CodecFactory>& Factories() {
  static std::vector<CodecFactory> list;
  return list;
}

bool IsPcm(const WAVEFORMATEX* f) { return f->wFormatTag == WAVE_FORMAT_PCM; }

// *codec is written only on success; after a refusal it still holds the null that ChooseWaveCodec
// put there.
std::uint32_t OpenPcm(std::unique_ptr<WaveCodec>* codec, const WAVEFORMATEX* in, const WAVEFORMATEX* out) {
  auto pcm = std::make_unique<PcmCodec>();
  if (pcm->Open(in, out) == kCodecOk) {
    *codec = std::move(pcm);
    return kCodecOk;
  }
  // Wider samples, more channels or a rate change the simple converter refuses: the manager does
  // those too.
  auto acm = std::make_unique<AcmCodec>();
  if (acm->Open(in, out) == kCodecOk) {
    *codec = std::move(acm);
    return kCodecOk;
  }
  return kCodecNoDriver;
}

}  // namespace

WaveFormatBuffer::WaveFormatBuffer(const WAVEFORMATEX& format) : bytes_(WaveFormatSize(format)) {
  std::memcpy(bytes_.data(), &format, bytes_.size());
}

// Two channels of 16 bits give a block of 4 bytes, and at 44100 Hz 176400 bytes a second. The
// second product uses the first, so the order matters.
void RecomputePcmFields(WAVEFORMATEX* f) {
  // In 32 bits: the 16-bit fields would multiply as int and overflow.
  f->nBlockAlign = static_cast<std::uint16_t>(std::uint32_t{f->nChannels} * f->wBitsPerSample / 8);
  f->nAvgBytesPerSec = static_cast<std::uint32_t>(std::uint64_t{f->nBlockAlign} * f->nSamplesPerSec);
}

// ---- PCM ----------------------------------------------------------------------------------------------

std::uint32_t PcmCodec::Open(const WAVEFORMATEX* in, const WAVEFORMATEX* out) {
  std::memcpy(&in_, in, sizeof in_);
  std::memcpy(&out_, out, sizeof out_);
  // Only the fixed records were copied, so no extra bytes follow them.
  in_.cbSize = out_.cbSize = 0;
  // The caller's own block align and byte rate are replaced: Convert steps through the buffers by
  // these values, so they have to agree with channels and bits.
  RecomputePcmFields(&in_);
  RecomputePcmFields(&out_);
  const bool inBitsOk = in_.wBitsPerSample == 8 || in_.wBitsPerSample == 16 || in_.wBitsPerSample == 24;
  // A zero byte rate would become a divisor in OutputSize. Mono may be spread to stereo, but
  // stereo to mono is refused here and left to the manager.
  if (in_.nAvgBytesPerSec == 0 || out_.nAvgBytesPerSec == 0 || out_.wBitsPerSample > 16 || !inBitsOk ||
      in_.nChannels > 2 || out_.nChannels > 2 || out_.nChannels < in_.nChannels) {
    return kCodecInvalid;
  }
  return kCodecOk;
}

std::uint32_t PcmCodec::OutputSize(std::uint32_t inBytes, std::uint32_t* outBytes) {
  if (!outBytes || in_.nAvgBytesPerSec == 0 || out_.nBlockAlign == 0) return kCodecInvalid;
  // The ratio of the byte rates covers width, channels and rate at once, and the next line rounds
  // up to whole output frames. 1000 bytes of 24-bit stereo at 44100 Hz (264600 a second) to 16-bit
  // stereo (176400) give 666, rounded up to 668.
  std::uint64_t n = std::uint64_t{inBytes} * out_.nAvgBytesPerSec / in_.nAvgBytesPerSec;
  n = (n + out_.nBlockAlign - 1) / out_.nBlockAlign * out_.nBlockAlign;
  if (n > UINT32_MAX) return kCodecInvalid;
  *outBytes = static_cast<std::uint32_t>(n);
  return kCodecOk;
}

std::uint32_t PcmCodec::Convert(ACMSTREAMHEADER* h) {
  if (!h || in_.nBlockAlign == 0 || out_.nBlockAlign == 0) return kCodecInvalid;
  // The divisions drop a partial frame at the end of either buffer.
  const std::uint32_t inFrames = h->cbSrcLength / in_.nBlockAlign;
  const std::uint32_t outFrames = h->cbDstLength / out_.nBlockAlign;
  std::uint32_t written = 0;
  const bool sameLayout = in_.nChannels == out_.nChannels && in_.nSamplesPerSec == out_.nSamplesPerSec &&
                          in_.nBlockAlign == out_.nBlockAlign && in_.wBitsPerSample == out_.wBitsPerSample;
  if (out_.wBitsPerSample == 16 && sameLayout) {
    // The common case, 16-bit in and out at one rate: the frame walk below would copy every sample.
    written = std::min(inFrames, outFrames) * out_.nBlockAlign;
    std::memcpy(h->pbDst, h->pbSrc, written);
  } else if (out_.wBitsPerSample == 16) {
    const std::uint32_t inBytes = in_.wBitsPerSample / 8;
    std::uint8_t* dst = h->pbDst;
    for (std::uint32_t i = 0; i < outFrames; ++i) {
      // Takes the source frame by rate, without interpolation: from 22050 to 44100 Hz, output
      // frames 0, 1, 2, 3 use source frames 0, 0, 1, 1; from 44100 to 22050 they use 0, 2, 4, 6.
      // Working from i afresh gathers no rounding error within a block.
      const std::uint64_t j = std::uint64_t{in_.nSamplesPerSec} * i / out_.nSamplesPerSec;
      if (j >= inFrames) break;
      const std::uint8_t* frame = h->pbSrc + j * in_.nBlockAlign;
      for (std::uint32_t c = 0; c < out_.nChannels; ++c) {
        // A mono source feeds its one channel to both outputs. Open refused fewer output than
        // input channels, and at most two are allowed, so c stays inside a stereo frame.
        const std::uint8_t* s = frame + (in_.nChannels == 1 ? 0 : c) * inBytes;
        // Samples are little-endian. 24-bit input loses its lowest byte; 8-bit input is unsigned
        // around 128, so 0, 128 and 255 become -32640, 0 and 32385.
        std::int16_t v;
        if (inBytes == 2)
          v = static_cast<std::int16_t>(s[0] | (s[1] << 8));
        else if (inBytes == 3)
          v = static_cast<std::int16_t>(s[1] | (s[2] << 8));
        else
          v = static_cast<std::int16_t>((s[0] - 128) * 255);
        dst[0] = static_cast<std::uint8_t>(v & 0xFF);
        dst[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        dst += 2;
      }
      written += out_.nBlockAlign;
    }
  } else if (sameLayout && h->cbSrcLength <= h->cbDstLength) {
    // Output of a width other than 16 bits is just copied, when the layouts match and the
    // destination holds the whole source.
    std::memcpy(h->pbDst, h->pbSrc, h->cbSrcLength);
    written = h->cbSrcLength;
  }
  h->cbSrcLengthUsed = h->cbSrcLength;
  h->cbDstLengthUsed = written;
  return kCodecOk;
}

const char16_t* PcmCodec::Describe(std::int32_t index, std::uint32_t* formatTag) {
  if (index != 0) return nullptr;
  if (formatTag) *formatTag = WAVE_FORMAT_PCM;
  return u"Any PCM Format";
}

// ---- G.711 --------------------------------------------------------------------------------------------

std::int16_t UlawToLinear(std::uint8_t value) {
  // The code is stored inverted. The low four bits are the step within a segment, the next three
  // the segment, which doubles the scale; 0x84 is a bias added before the shift and taken off
  // after it. 0xFF gives 0, and 0x00 gives 132 - (252 << 7) = -32124.
  const std::uint8_t u = static_cast<std::uint8_t>(~value);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<std::int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

std::int16_t AlawToLinear(std::uint8_t value) {
  // A-law inverts every other bit, hence the XOR. Adding 8 puts the result in the middle of its
  // step; segments from 1 up also add the implied leading bit 0x100 and double from there. 0xD5
  // gives 8, 0x55 gives -8 and 0xAA gives (240 + 264) << 6 = 32256. A set top bit means positive
  // here, unlike in the inverted u-law code.
  const std::uint8_t a = value ^ 0x55;
  int t = (a & 0x0F) << 4;
  const int segment = (a & 0x70) >> 4;
  if (segment == 0) {
    t += 8;
  } else {
    t += 0x108;
    t <<= segment - 1;
  }
  return static_cast<std::int16_t>((a & 0x80) ? t : -t);
}

// Decodes the 256 possible bytes once, so that Convert needs one look-up a sample. Open refuses a
// codec whose tag_ is still 0, so this call has to come first.
std::uint32_t G711Codec::AcceptFormat(const WAVEFORMATEX* in) {
  if (!in) return kCodecInvalid;
  if (in->wFormatTag == WAVE_FORMAT_MULAW) {
    for (int i = 0; i < 256; ++i) table_[i] = UlawToLinear(static_cast<std::uint8_t>(i));
  } else if (in->wFormatTag == WAVE_FORMAT_ALAW) {
    for (int i = 0; i < 256; ++i) table_[i] = AlawToLinear(static_cast<std::uint8_t>(i));
  } else {
    return kCodecInvalid;
  }
  tag_ = in->wFormatTag;
  return kCodecOk;
}

std::uint32_t G711Codec::Open(const WAVEFORMATEX* in, const WAVEFORMATEX* out) {
  if (!in || !out) return kCodecInvalid;
  in_ = WaveFormatBuffer(*in);
  std::memcpy(&out_, out, sizeof out_);
  if (tag_ == 0 || out->wFormatTag != WAVE_FORMAT_PCM || in->nSamplesPerSec > 44100 || in->wBitsPerSample != 8 ||
      out->wBitsPerSample != 16) {
    return kCodecInvalid;
  }
  return kCodecOk;
}

std::uint32_t G711Codec::OutputSize(std::uint32_t inBytes, std::uint32_t* outBytes) {
  // One byte becomes two; the bound keeps the doubling within 32 bits.
  if (!outBytes || inBytes > UINT32_MAX / 2) return kCodecInvalid;
  *outBytes = inBytes * 2;
  return kCodecOk;
}

std::uint32_t G711Codec::Convert(ACMSTREAMHEADER* h) {
  if (!h || in_->nBlockAlign == 0) return kCodecInvalid;
  const std::uint32_t frames = h->cbSrcLength / in_->nBlockAlign;
  std::uint32_t written = 0;
  if (out_.wBitsPerSample == 16 && in_->nChannels == out_.nChannels && in_->nChannels != 0) {
    // One byte a sample; a block align wider than the channels never lets a frame read past the source.
    const std::uint64_t samples = std::uint64_t{frames} * in_->nChannels;
    // The smallest bound wins: samples in whole frames, bytes in the source, or 16-bit slots in
    // the destination. 1000 mono source bytes with a 1600-byte destination write 800 samples.
    const std::uint64_t fit = std::min<std::uint64_t>({samples, h->cbSrcLength, h->cbDstLength / 2});
    for (std::uint64_t i = 0; i < fit; ++i) {
      const std::int16_t v = table_[h->pbSrc[i]];
      h->pbDst[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
      h->pbDst[2 * i + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    written = static_cast<std::uint32_t>(fit * 2);
  }
  h->cbSrcLengthUsed = h->cbSrcLength;
  h->cbDstLengthUsed = written;
  return kCodecOk;
}

const char16_t* G711Codec::Name() { return tag_ == WAVE_FORMAT_MULAW ? u"u-law" : u"A-law"; }

const char16_t* G711Codec::Describe(std::int32_t index, std::uint32_t* formatTag) {
  if (index != 0) return nullptr;
  if (formatTag) *formatTag = tag_;
  return tag_ == WAVE_FORMAT_MULAW ? u"Any u-law format" : u"Any A-law format";
}

std::unique_ptr<WaveCodec> G711CodecFactory(std::uint16_t formatTag) {
  if (formatTag != WAVE_FORMAT_MULAW && formatTag != WAVE_FORMAT_ALAW) return nullptr;
  return std::make_unique<G711Codec>();
}

// ---- Compression manager ------------------------------------------------------------------------------

AcmCodec::~AcmCodec() {
  if (stream_) acmStreamClose(stream_, 0);
}

std::uint32_t AcmCodec::Open(const WAVEFORMATEX* in, const WAVEFORMATEX* out) {
  if (!in || !out) return kCodecInvalid;
  // Open may be called again on the same object. The old handle is cleared as well as closed, so
  // that the destructor cannot close it a second time if the steps below fail.
  if (stream_) {
    acmStreamClose(stream_, 0);
    stream_ = nullptr;
  }
  in_ = WaveFormatBuffer(*in);
  std::memcpy(&out_, out, sizeof out_);
  out_.cbSize = 0;
  if (in_->wFormatTag == WAVE_FORMAT_GSM610 && in_->nSamplesPerSec != 8000) {
    // GSM 6.10 exists only at 8 kHz; other rates in a header are mistakes.
    in_->nSamplesPerSec = 8000;
    // A GSM block in a wave file holds 320 samples in 65 bytes, so 8000 Hz is 25 blocks or 1625
    // bytes a second. The output is one 16-bit channel, 16000 bytes a second.
    in_->nAvgBytesPerSec = 1625;
    out_.nSamplesPerSec = 8000;
    out_.nAvgBytesPerSec = 16000;
  }
  // Given no driver handle, the manager searches the installed drivers for one that can do this
  // conversion.
  return acmStreamOpen(&stream_, nullptr, in_.get(), &out_, nullptr, 0, 0, 0);
}

std::uint32_t AcmCodec::OutputSize(std::uint32_t inBytes, std::uint32_t* outBytes) {
  if (!stream_) return kCodecInvalid;
  return acmStreamSize(stream_, inBytes, outBytes, ACM_STREAMSIZEF_SOURCE);
}

std::uint32_t AcmCodec::PrepareHeader(ACMSTREAMHEADER* header) {
  if (!stream_) return kCodecInvalid;
  return acmStreamPrepareHeader(stream_, header, 0);
}

std::uint32_t AcmCodec::UnprepareHeader(ACMSTREAMHEADER* header) {
  if (!stream_) return kCodecInvalid;
  return acmStreamUnprepareHeader(stream_, header, 0);
}

std::uint32_t AcmCodec::Convert(ACMSTREAMHEADER* header) {
  if (!stream_) return kCodecInvalid;
  // The flag limits the conversion to whole source blocks; cbSrcLengthUsed tells how much was
  // taken.
  return acmStreamConvert(stream_, header, ACM_STREAMCONVERTF_BLOCKALIGN);
}

const char16_t* AcmCodec::Describe(std::int32_t index, std::uint32_t* formatTag) {
  if (index < 0) return nullptr;
  struct Count {
    std::int32_t wanted;
    bool found = false;
  } count{index};
  // The enumeration writes the formats it finds into this buffer, so it gets at least 64 bytes
  // even when the input format needs fewer.
  std::vector<std::uint8_t> buffer(std::max<std::size_t>(WaveFormatSize(*in_.get()), 64), 0);
  std::memcpy(buffer.data(), in_.get(), WaveFormatSize(*in_.get()));
  ACMFORMATDETAILS details{};
  details.cbStruct = sizeof details;
  details.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
  details.cbwfx = static_cast<std::uint32_t>(buffer.size());
  // The manager takes a plain function pointer, so the lambda captures nothing; the wanted index
  // and the found flag reach it through the instance word. Returning false ends the enumeration at
  // the match.
  acmFormatEnum(
      nullptr, &details,
      [](HACMDRIVERID, ACMFORMATDETAILS* d, std::uintptr_t instance, std::uint32_t) {
        auto* c = reinterpret_cast<Count*>(instance);
        if (static_cast<std::int32_t>(d->dwFormatIndex) != c->wanted) return true;
        c->found = true;
        return false;
      },
      reinterpret_cast<std::uintptr_t>(&count), ACM_FORMATENUMF_OUTPUT);
  if (!count.found) return nullptr;
  if (formatTag) *formatTag = details.dwFormatTag;
  return u"";
}

// ---- Choice -------------------------------------------------------------------------------------------

std::int32_t RegisterCodecFactory(CodecFactory factory) {
  // A repeated registration, as from a second WaveInit, finds its entry and returns the old index.
  // The position is also the precedence in CreateCodecForFormat.
  auto& list = Factories();
  const auto it = std::find(list.begin(), list.end(), factory);
  if (it != list.end()) return static_cast<std::int32_t>(it - list.begin());
  list.push_back(factory);
  return static_cast<std::int32_t>(list.size()) - 1;
}

std::unique_ptr<WaveCodec> CreateCodecForFormat(const WAVEFORMATEX* in) {
  for (CodecFactory factory : Factories()) {
    // A factory answers null for a foreign tag, and a codec may still refuse the full format; a
    // refused object is destroyed before the next factory is tried.
    std::unique_ptr<WaveCodec> codec = factory(in->wFormatTag);
    if (codec && codec->AcceptFormat(in) == kCodecOk) return codec;
  }
  return nullptr;
}

std::uint32_t ChooseWaveCodec(std::unique_ptr<WaveCodec>* codec, const WAVEFORMATEX* in, const WAVEFORMATEX* out) {
  // Drops the old codec at once, so that a failure leaves null and not a codec for another stream.
  codec->reset();
  // PCM with more channels than the plain converter takes is mixed down by the compression manager.
  if (!IsPcm(in) || !IsPcm(out) || in->nChannels > out->nChannels) {
    auto acm = std::make_unique<AcmCodec>();
    if (acm->Open(in, out) == kCodecOk) {
      *codec = std::move(acm);
      return kCodecOk;
    }
  }
  if (IsPcm(in) && IsPcm(out)) {
    if (in->cbSize == 0) return OpenPcm(codec, in, out);
    // Extra bytes have no meaning for PCM. The copy without them is what the manager gets if the
    // simple converter refuses.
    WAVEFORMATEX plain = *in;
    plain.cbSize = 0;
    return OpenPcm(codec, &plain, out);
  }
  if (!IsPcm(out)) return kCodecNoDriver;
  std::unique_ptr<WaveCodec> made = CreateCodecForFormat(in);
  // The codec comes back with its format accepted, so opening is the step left.
  if (!made || made->Open(in, out) != kCodecOk) return kCodecNoDriver;
  *codec = std::move(made);
  return kCodecOk;
}

bool AuHeaderToWaveFormat(WAVEFORMATEX* f, std::uint32_t encoding, std::uint32_t rate, std::uint32_t channels) {
  std::uint16_t tag, bits;
  // Only the sample layout is translated. WAVEFORMATEX has no field for byte order, so the decoder
  // has to reorder AU samples itself before a codec sees them.
  switch (encoding) {
    case 1:
      tag = WAVE_FORMAT_MULAW;
      bits = 8;
      break;
    case 2:
      tag = WAVE_FORMAT_PCM;
      bits = 8;
      break;
    case 3:
      tag = WAVE_FORMAT_PCM;
      bits = 16;
      break;
    case 4:
      tag = WAVE_FORMAT_PCM;
      bits = 24;
      break;
    case 5:
      tag = WAVE_FORMAT_PCM;
      bits = 32;
      break;
    case 6:
      tag = WAVE_FORMAT_IEEE_FLOAT;
      bits = 32;
      break;
    case 7:
      tag = WAVE_FORMAT_IEEE_FLOAT;
      bits = 64;
      break;
    case 23:
      tag = WAVE_FORMAT_G721_ADPCM;
      bits = 8;
      break;
    default: return false;
  }
  // The header's words are 32-bit; the format's fields are narrower.
  if (channels > 0xFFFF) return false;
  // The record is first written after the last check, so a false result leaves it untouched.
  f->wFormatTag = tag;
  f->wBitsPerSample = bits;
  f->nChannels = static_cast<std::uint16_t>(channels);
  f->nSamplesPerSec = rate;
  f->cbSize = 0;
  f->nBlockAlign = static_cast<std::uint16_t>(std::uint32_t{f->nChannels} * bits / 8);
  f->nAvgBytesPerSec = static_cast<std::uint32_t>(std::uint64_t{f->nBlockAlign} * rate);
  return true;
}

}  // namespace orv
