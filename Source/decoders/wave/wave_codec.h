#pragma once
// Codec objects of the WAVE decoder: each converts one stored wave format into the PCM the writer
// takes, through the compression manager's header record. Results are the manager's codes.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/acm/acm.h"

namespace orv {

using plat::acm::ACMSTREAMHEADER;
using plat::acm::WAVEFORMATEX;

inline constexpr std::uint32_t kCodecOk = plat::acm::MMSYSERR_NOERROR;
inline constexpr std::uint32_t kCodecNoDriver = plat::acm::MMSYSERR_NODRIVER;
inline constexpr std::uint32_t kCodecInvalid = plat::acm::MMSYSERR_INVALPARAM;

class WaveCodec {
 public:
  virtual ~WaveCodec() = default;
  // 0 when the codec takes this stored format.
  virtual std::uint32_t AcceptFormat(const WAVEFORMATEX* in) = 0;
  virtual std::uint32_t Open(const WAVEFORMATEX* in, const WAVEFORMATEX* out) = 0;
  // Output bytes that `inBytes` of input give at most.
  virtual std::uint32_t OutputSize(std::uint32_t inBytes, std::uint32_t* outBytes) = 0;
  virtual std::uint32_t PrepareHeader(ACMSTREAMHEADER* header) = 0;
  virtual std::uint32_t UnprepareHeader(ACMSTREAMHEADER* header) = 0;
  // Fills both used lengths.
  virtual std::uint32_t Convert(ACMSTREAMHEADER* header) = 0;
  virtual const char16_t* Name() = 0;
  // A description of the index-th format the codec handles and its tag; null past the last.
  virtual const char16_t* Describe(std::int32_t index, std::uint32_t* formatTag) = 0;
};

// A wave format with its extra bytes, owned.
class WaveFormatBuffer {
 public:
  WaveFormatBuffer() : bytes_(sizeof(WAVEFORMATEX), 0) {}
  explicit WaveFormatBuffer(const WAVEFORMATEX& format);
  WAVEFORMATEX* get() { return reinterpret_cast<WAVEFORMATEX*>(bytes_.data()); }
  const WAVEFORMATEX* get() const { return reinterpret_cast<const WAVEFORMATEX*>(bytes_.data()); }
  WAVEFORMATEX* operator->() { return get(); }
  const WAVEFORMATEX* operator->() const { return get(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Recomputes block align (channels * bits / 8) and average bytes (block align * rate).
void RecomputePcmFields(WAVEFORMATEX* format);

class PcmCodec final : public WaveCodec {
 public:
  std::uint32_t AcceptFormat(const WAVEFORMATEX*) override { return kCodecOk; }
  std::uint32_t Open(const WAVEFORMATEX* in, const WAVEFORMATEX* out) override;
  std::uint32_t OutputSize(std::uint32_t inBytes, std::uint32_t* outBytes) override;
  std::uint32_t PrepareHeader(ACMSTREAMHEADER*) override { return kCodecOk; }
  std::uint32_t UnprepareHeader(ACMSTREAMHEADER*) override { return kCodecOk; }
  std::uint32_t Convert(ACMSTREAMHEADER* header) override;
  const char16_t* Name() override { return u"PCM"; }
  const char16_t* Describe(std::int32_t index, std::uint32_t* formatTag) override;

 private:
  WAVEFORMATEX in_{};
  WAVEFORMATEX out_{};
};

std::int16_t UlawToLinear(std::uint8_t value);
std::int16_t AlawToLinear(std::uint8_t value);

class G711Codec final : public WaveCodec {
 public:
  std::uint32_t AcceptFormat(const WAVEFORMATEX* in) override;
  std::uint32_t Open(const WAVEFORMATEX* in, const WAVEFORMATEX* out) override;
  std::uint32_t OutputSize(std::uint32_t inBytes, std::uint32_t* outBytes) override;
  std::uint32_t PrepareHeader(ACMSTREAMHEADER*) override { return kCodecOk; }
  std::uint32_t UnprepareHeader(ACMSTREAMHEADER*) override { return kCodecOk; }
  std::uint32_t Convert(ACMSTREAMHEADER* header) override;
  const char16_t* Name() override;
  const char16_t* Describe(std::int32_t index, std::uint32_t* formatTag) override;

 private:
  WaveFormatBuffer in_;
  WAVEFORMATEX out_{};
  std::int16_t table_[256] = {};
  std::uint16_t tag_ = 0;
};

class AcmCodec final : public WaveCodec {
 public:
  ~AcmCodec() override;
  std::uint32_t AcceptFormat(const WAVEFORMATEX*) override { return kCodecOk; }
  std::uint32_t Open(const WAVEFORMATEX* in, const WAVEFORMATEX* out) override;
  std::uint32_t OutputSize(std::uint32_t inBytes, std::uint32_t* outBytes) override;
  std::uint32_t PrepareHeader(ACMSTREAMHEADER* header) override;
  std::uint32_t UnprepareHeader(ACMSTREAMHEADER* header) override;
  std::uint32_t Convert(ACMSTREAMHEADER* header) override;
  const char16_t* Name() override { return u"Audio Compression Manager Formats"; }
  const char16_t* Describe(std::int32_t index, std::uint32_t* formatTag) override;

 private:
  plat::acm::HACMSTREAM stream_ = nullptr;
  WaveFormatBuffer in_;
  WAVEFORMATEX out_{};
};

// Format tag -> a new codec for it, or null.
using CodecFactory = std::unique_ptr<WaveCodec> (*)(std::uint16_t formatTag);

std::unique_ptr<WaveCodec> G711CodecFactory(std::uint16_t formatTag);

// Appends a factory (once; a factory already listed keeps its place) and returns its index.
std::int32_t RegisterCodecFactory(CodecFactory factory);
// The first factory's codec, in list order, that accepts `in`; null when none does.
std::unique_ptr<WaveCodec> CreateCodecForFormat(const WAVEFORMATEX* in);
// 0 with an open codec in *codec, or kCodecNoDriver.
std::uint32_t ChooseWaveCodec(std::unique_ptr<WaveCodec>* codec, const WAVEFORMATEX* in, const WAVEFORMATEX* out);

// The wave format of a Sun/NeXT audio header; false for an encoding we do not play.
bool AuHeaderToWaveFormat(WAVEFORMATEX* format, std::uint32_t encoding, std::uint32_t rate, std::uint32_t channels);

}  // namespace orv
