/*
 * Wraps the FAAD2 decoder behind one record that holds the input window, the output halves and the
 * stream's properties. The first Decode opens a handle and tries the input as an
 * AudioSpecificConfig; if that fails, the input is taken as ADTS. Later calls go straight to
 * DecodeFrame, which starts ADTS on demand, decodes one frame, advances inputUsed and copies the
 * samples out. Restart returns the object to the state before the first Decode, while
 * RestartDecoding renews only the handle of a configured raw stream.
 */
#include "decoders/aac/aac_kit.h"

#include <neaacdec.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace orv::aac {
namespace {

// Indexed by the header's four-bit rate field. The zero entries mean no known rate, and bit rate
// estimates are skipped for them.
constexpr std::uint32_t kAdtsRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                          16000, 12000, 11025, 8000,  7350,  0,     0,     0};

// Joins the 13-bit length spread over three bytes; it counts the header too. Bytes 3 to 5 of 40 2E
// 7F hex give 0 + 368 + 3 = 371. The caller must have at least six bytes at p.
std::uint32_t AdtsFrameLength(const std::uint8_t* p) {
  return ((std::uint32_t{p[3]} & 0x03) << 11) | (std::uint32_t{p[4]} << 3) | (p[5] >> 5);
}
std::uint32_t AdtsRate(const std::uint8_t* p) { return kAdtsRates[(p[2] >> 2) & 0x0F]; }

NeAACDecHandle Handle(void* h) { return static_cast<NeAACDecHandle>(h); }

// A decoder handle set up for our output: 16-bit samples, every channel kept. Null when it cannot be.
NeAACDecHandle OpenKit() {
  NeAACDecHandle h = NeAACDecOpen();
  if (!h) return nullptr;
  NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(h);
  config->outputFormat = FAAD_FMT_16BIT;
  config->downMatrix = 0;
  if (!NeAACDecSetConfiguration(h, config)) {
    NeAACDecClose(h);
    return nullptr;
  }
  return h;
}

}  // namespace

// Returns an offset from data, not from the starting point, or -1. Candidates need more than 32
// valid bytes from their position, so with 33 valid bytes only offset 0 is tested.
std::int64_t FindAdtsSync(const std::uint8_t* data, std::uint32_t from, std::uint32_t valid) {
  for (std::int64_t i = from; i + 32 < static_cast<std::int64_t>(valid); ++i) {
    if (IsAdtsSync(data + i)) return i;
  }
  return -1;
}

std::unique_ptr<AacKitDecoder> AacKitDecoder::Create() {
  std::unique_ptr<AacKitDecoder> kit(new (std::nothrow) AacKitDecoder());
  if (!kit) return nullptr;
  kit->input_.reset(new (std::nothrow) std::uint8_t[kAacInputCapacity]);
  // The block size is in bytes, hence half as many 16-bit samples.
  kit->output_.reset(new (std::nothrow) std::int16_t[kAacOutputBlock / 2]);
  if (!kit->input_ || !kit->output_) return nullptr;
  std::memset(kit->input_.get(), 0, kAacInputCapacity);
  kit->Restart();
  return kit;
}

AacKitDecoder::~AacKitDecoder() { ResetBuffer(); }

void AacKitDecoder::ResetBuffer() {
  if (handle_) NeAACDecClose(Handle(handle_));
  handle_ = nullptr;
}

// The buffers survive, so the record can point at them again. No handle exists afterwards until
// the next Decode opens one.
void AacKitDecoder::Restart() {
  ResetBuffer();
  firstCall_ = true;
  started_ = false;
  rawFrames_ = false;
  frames_ = frameBytes_ = 0;
  coreRate_ = 0;
  record_ = AacCodecRecord{};
  record_.input = input_.get();
  record_.inputCapacity = kAacInputCapacity;
  record_.output1 = output_.get();
  // Counted in samples, a quarter of the byte size is the middle of the block.
  record_.output2 = output_.get() + kAacOutputBlock / 4;
  // A placeholder: the first Decode ignores it, then replaces it with the stream's own channel
  // count.
  record_.desiredChannels = 2;
}

std::int32_t AacKitDecoder::Initialise() {
  ResetBuffer();
  NeAACDecHandle h = OpenKit();
  if (!h) return -1;
  handle_ = h;
  return 0;
}

// Works only after Configure has succeeded, by replaying the saved configuration. The new handle
// is fully set up before the old one is closed, so a failure leaves the current decoder in place.
bool AacKitDecoder::RestartDecoding() {
  if (!rawFrames_ || configuration_.empty()) return false;
  NeAACDecHandle h = OpenKit();
  if (!h) return false;
  unsigned long rate = 0;
  unsigned char channels = 0;
  const auto size = static_cast<unsigned long>(configuration_.size());
  if (NeAACDecInit2(h, configuration_.data(), size, &rate, &channels) != 0) {
    NeAACDecClose(h);
    return false;
  }
  ResetBuffer();
  handle_ = h;
  return true;
}

// Returns 0 when the whole remaining input was taken as the configuration, 1 when it should be
// tried as ADTS. The first input of a raw stream must therefore hold the configuration alone, with
// no frame after it.
std::int32_t AacKitDecoder::Configure() {
  AacCodecRecord& r = record_;
  if (adtsOnly_ || r.inputUsed + 2 > r.inputValid) return 1;
  std::uint8_t* in = r.input + r.inputUsed;
  const std::uint32_t n = r.inputValid - r.inputUsed;
  if (IsAdtsSync(in)) return 1;
  mp4AudioSpecificConfig asc{};
  if (NeAACDecAudioSpecificConfig(in, n, &asc) != 0) return 1;
  unsigned long rate = 0;
  unsigned char channels = 0;
  if (NeAACDecInit2(Handle(handle_), in, n, &rate, &channels) != 0) return 1;
  configuration_.assign(in, in + n);
  started_ = rawFrames_ = true;
  coreRate_ = asc.samplingFrequency;
  r.sampleRate = static_cast<std::uint32_t>(rate);
  r.channels = channels;
  r.frameLength = kAacFrameLength;
  // A core rate of 22050 with an output rate of 44100 gives 2: each frame then yields twice the
  // samples.
  r.upsampling = coreRate_ != 0 && rate == 2ul * coreRate_ ? 2 : 1;
  r.inputUsed = r.inputValid;
  return 0;
}

// Prepares the kit for the ADTS stream at the input and estimates its bit rate from the frame headers
// present.
std::int32_t AacKitDecoder::StartAdts() {
  AacCodecRecord& r = record_;
  std::uint8_t* in = r.input + r.inputUsed;
  const std::uint32_t n = r.inputValid - r.inputUsed;
  if (n < 7 || !IsAdtsSync(in)) return kKitLostSync;
  unsigned long rate = 0;
  unsigned char channels = 0;
  const long used = NeAACDecInit(Handle(handle_), in, n, &rate, &channels);
  if (used < 0) return kKitNoOutput;
  started_ = true;
  coreRate_ = AdtsRate(in);
  r.sampleRate = static_cast<std::uint32_t>(rate);
  r.channels = channels;
  r.frameLength = kAacFrameLength;
  r.upsampling = coreRate_ != 0 && rate == 2ul * coreRate_ ? 2 : 1;
  std::uint64_t bytes = 0, count = 0;
  // Only complete frames count; a length below 7 could not even cover the header and would stall
  // the walk.
  for (std::uint32_t at = 0; at + 7 <= n && IsAdtsSync(in + at);) {
    const std::uint32_t length = AdtsFrameLength(in + at);
    if (length < 7 || at + length > n) break;
    bytes += length;
    ++count;
    at += length;
  }
  if (count > 0 && coreRate_ != 0) {
    // Ten frames of 371 bytes at 44100 Hz, with 1024 samples a frame, give 3710 * 8 * 44100 /
    // 10240 = 127821 bits per second.
    r.bitRate = static_cast<std::uint32_t>(bytes * 8 * coreRate_ / (count * kAacFrameLength));
  }
  r.inputUsed += static_cast<std::uint32_t>(std::min<long>(used, n));
  return kKitOk;
}

std::int32_t AacKitDecoder::DecodeFrame() {
  AacCodecRecord& r = record_;
  if (!started_) {
    const std::int32_t s = StartAdts();
    if (s != kKitOk) return s;
  }
  if (r.inputUsed >= r.inputValid) return kKitNeedInput;
  std::uint8_t* in = r.input + r.inputUsed;
  const std::uint32_t n = r.inputValid - r.inputUsed;
  NeAACDecFrameInfo info{};
  void* pcm = NeAACDecDecode(Handle(handle_), &info, in, n);
  if (info.error != 0 || !pcm) {
    if (rawFrames_) {
      r.inputUsed = r.inputValid;  // one frame per input: the bad one is dropped
      return kKitNoOutput;
    }
    if (n < 7 || !IsAdtsSync(in)) return kKitLostSync;
    const std::uint32_t length = AdtsFrameLength(in);
    if (length < 7) {
      ++r.inputUsed;  // not a header after all: resynchronise past it
      return kKitLostSync;
    }
    // With the buffer already full, more input cannot complete the frame, so one byte is skipped
    // to search on. Otherwise nothing is consumed and the caller appends data.
    if (length > n) return n == r.inputCapacity ? (++r.inputUsed, kKitLostSync) : kKitNeedInput;
    r.inputUsed += length;  // skip the frame that does not decode
    return kKitNoOutput;
  }
  const std::uint32_t consumed = static_cast<std::uint32_t>(std::min<unsigned long>(info.bytesconsumed, n));
  r.inputUsed = rawFrames_ ? r.inputValid : r.inputUsed + consumed;
  const std::uint32_t channels = info.channels;
  // The input is already consumed here, so a frame with a different channel count is dropped, not
  // retried. A desired count of 0 accepts whatever comes.
  if (channels == 0 || (r.desiredChannels != 0 && !firstCall_ && channels != r.desiredChannels)) return kKitNoOutput;
  const std::uint32_t perChannel = static_cast<std::uint32_t>(info.samples / channels);
  // Must precede the copies below, which rely on the frame fitting the output block; the 64-bit
  // product cannot wrap.
  if (std::uint64_t{perChannel} * channels * 2 > kAacOutputBlock) return kKitNoOutput;
  // A doubled frame is delivered as two normal ones, the first half in output1 and the second in
  // output2.
  if (perChannel == 2 * kAacFrameLength) {
    r.upsampling = 2;
    r.frameLength = kAacFrameLength;
  } else {
    r.upsampling = 1;
    r.frameLength = perChannel;
  }
  r.channels = channels;
  if (info.samplerate) r.sampleRate = static_cast<std::uint32_t>(info.samplerate);
  const std::size_t block = std::size_t{r.frameLength} * channels;
  std::memcpy(r.output1, pcm, block * 2);
  if (r.upsampling == 2) std::memcpy(r.output2, static_cast<const std::int16_t*>(pcm) + block, block * 2);
  // Core rate and core frame length are used even for doubled output, as both would double and
  // cancel out.
  if (!rawFrames_ && coreRate_ != 0) {
    frameBytes_ += consumed;
    ++frames_;
    // The running average replaces the first estimate once enough frames are in.
    if (frames_ >= 16)
      r.bitRate = static_cast<std::uint32_t>(frameBytes_ * 8 * coreRate_ / (frames_ * kAacFrameLength));
  }
  return kKitOk;
}

// A first call that finds a configuration returns kKitOk without producing samples. If opening the
// handle fails, firstCall_ stays set and the next call tries again.
std::int32_t AacKitDecoder::Decode() {
  if (!firstCall_) return DecodeFrame();
  if (Initialise() != 0) return kKitInitFailed;
  const std::int32_t result = Configure() == 0 ? kKitOk : DecodeFrame();
  record_.desiredChannels = record_.channels;
  firstCall_ = false;
  return result;
}

}  // namespace orv::aac
