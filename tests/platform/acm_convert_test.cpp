// The audio compression manager over libavcodec: suggestions, stream conversion with its header
// rules, format enumeration and formats that lie.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/acm/acm.h"

namespace platform_acm_convert_test {

using namespace plat::acm;

namespace {

// Feeds hand-built formats to the manager's suggest, stream, enumeration and decode calls and
// checks the converted samples, sizes and error codes. Format derives the alignment and byte rate
// from the other fields unless an alignment is passed in. The stream tests open a handle, size the
// buffers, prepare one header, convert through it and look at the used lengths the call wrote
// back. A small guard closes the handle when a test leaves early. The enumeration test gathers
// formats in a vector whose address travels through the callback's instance argument.
WAVEFORMATEX Format(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits, uint16_t align = 0) {
  // Block codecs must pass their own alignment: mono at 4 bits would give 1 * 4 / 8 = 0 here.
  WAVEFORMATEX f{tag, channels, rate, 0, align ? align : static_cast<uint16_t>(channels * bits / 8), bits, 0};
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  return f;
}

TEST(AcmSuggest, PcmDestinationsForWhatTheManagerDecodes) {
  struct Row {
    WAVEFORMATEX src;
    MMRESULT result;
    uint16_t bits;
  };
  // Narrow PCM stays at 8 bits, and every other source that is accepted ends at 16, the 24-bit and
  // float ones included. The refused rows have an unknown tag, no channels, or a 12-bit PCM width.
  const Row rows[] = {
      {Format(1, 2, 22050, 8), MMSYSERR_NOERROR, 8},  // narrow PCM suggests itself
      {Format(1, 2, 22050, 16), MMSYSERR_NOERROR, 16},       {Format(1, 2, 22050, 24), MMSYSERR_NOERROR, 16},
      {Format(3, 1, 8000, 32), MMSYSERR_NOERROR, 16},        {Format(7, 1, 8000, 8), MMSYSERR_NOERROR, 16},
      {Format(0x11, 1, 8000, 4, 256), MMSYSERR_NOERROR, 16}, {Format(0x9999, 1, 8000, 8), ACMERR_NOTPOSSIBLE, 0},
      {Format(1, 0, 8000, 16), ACMERR_NOTPOSSIBLE, 0},       {Format(1, 1, 8000, 12), ACMERR_NOTPOSSIBLE, 0},
  };
  for (const Row& r : rows) {
    // Only the tag is filled in, so the values checked below must come from the manager.
    WAVEFORMATEX dst{};
    dst.wFormatTag = WAVE_FORMAT_PCM;
    ASSERT_EQ(acmFormatSuggest(nullptr, &r.src, &dst, sizeof dst, ACM_FORMATSUGGESTF_WFORMATTAG), r.result)
        << "tag " << r.src.wFormatTag;
    if (r.result != MMSYSERR_NOERROR) continue;
    EXPECT_EQ(dst.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(dst.nChannels, r.src.nChannels);
    EXPECT_EQ(dst.nSamplesPerSec, r.src.nSamplesPerSec);
    EXPECT_EQ(dst.wBitsPerSample, r.bits);
    EXPECT_EQ(dst.nBlockAlign, dst.nChannels * r.bits / 8);
    EXPECT_EQ(dst.nAvgBytesPerSec, dst.nBlockAlign * dst.nSamplesPerSec);
  }
  // Mu-law is refused as a destination even for a mu-law source.
  WAVEFORMATEX src = Format(7, 1, 8000, 8), dst{};
  dst.wFormatTag = WAVE_FORMAT_MULAW;
  EXPECT_EQ(acmFormatSuggest(nullptr, &src, &dst, sizeof dst, ACM_FORMATSUGGESTF_WFORMATTAG), ACMERR_NOTPOSSIBLE);
  // Ten bytes cannot hold a WAVEFORMATEX, so the size is reported as a bad parameter.
  EXPECT_EQ(acmFormatSuggest(nullptr, &src, &dst, 10, 0), MMSYSERR_INVALPARAM);
}

// Owns a stream handle, so an ASSERT that returns from the test still closes it. The handle stays
// null when opening failed, and nothing is closed then.
struct Stream {
  HACMSTREAM h = nullptr;
  ~Stream() {
    if (h) acmStreamClose(h, 0);
  }
};

TEST(AcmStream, ConvertsWholeBlocksAndKeepsWhatDoesNotFit) {
  const WAVEFORMATEX src = Format(WAVE_FORMAT_MULAW, 1, 8000, 8), dst = Format(1, 1, 8000, 16);
  Stream s;
  ASSERT_EQ(acmStreamOpen(&s.h, nullptr, &src, &dst, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
  uint32_t size = 0;
  ASSERT_EQ(acmStreamSize(s.h, 1000, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  // One mu-law byte becomes one 16-bit sample, so 1000 bytes need 2000, and the reverse question
  // gives 1000 again.
  EXPECT_EQ(size, 2000u);
  ASSERT_EQ(acmStreamSize(s.h, 2000, &size, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
  EXPECT_EQ(size, 1000u);

  std::vector<uint8_t> in(100, 0xFF);  // mu-law silence
  in[0] = 0x80;                        // the largest positive code
  std::vector<int16_t> out(30, 7);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = in.data();
  h.cbSrcLength = 100;
  h.pbDst = reinterpret_cast<uint8_t*>(out.data());
  // Room for 30 samples while the source decodes to 100.
  h.cbDstLength = 60;
  // The same header is refused until it has been prepared for this stream.
  EXPECT_EQ(acmStreamConvert(s.h, &h, 0), ACMERR_UNPREPARED);
  ASSERT_EQ(acmStreamPrepareHeader(s.h, &h, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(acmStreamConvert(s.h, &h, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  // The whole source counts as used although only 30 samples came out; the stream itself keeps the
  // other 70.
  EXPECT_EQ(h.cbSrcLengthUsed, 100u);
  EXPECT_EQ(h.cbDstLengthUsed, 60u);
  EXPECT_EQ(out[0], 32124);
  EXPECT_EQ(out[1], 0);
  EXPECT_TRUE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_DONE);

  // The 70 samples that did not fit come first on the next call, before new input.
  h.cbSrcLength = 0;
  h.cbDstLength = 200;
  // The filler 7 differs from decoded silence, which is 0, so samples the call left alone can be
  // told apart.
  std::vector<int16_t> rest(100, 7);
  h.pbDst = reinterpret_cast<uint8_t*>(rest.data());
  ASSERT_EQ(acmStreamConvert(s.h, &h, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  // 70 held samples of 2 bytes each, less than the 200 bytes offered.
  EXPECT_EQ(h.cbDstLengthUsed, 140u);
  EXPECT_EQ(rest[69], 0);
  // Index 70 is the first one past the held samples and still has its filler.
  EXPECT_EQ(rest[70], 7);
  ASSERT_EQ(acmStreamUnprepareHeader(s.h, &h, 0), MMSYSERR_NOERROR);
  EXPECT_EQ(acmStreamUnprepareHeader(s.h, &h, 0), ACMERR_UNPREPARED);
}

TEST(AcmStream, BlockCodecsTakeOnlyWholeBlocksAndResampleOnRequest) {
  // IMA ADPCM, 256-byte blocks of 505 frames, to stereo at twice the rate.
  WAVEFORMATEX src = Format(WAVE_FORMAT_IMA_ADPCM, 1, 8000, 4, 256);
  // Format computed 256 * 8000, which is wrong for a block codec: 256 bytes carry 505 frames, so
  // the rate is 8000 * 256 / 505, about 4055 bytes a second.
  src.nAvgBytesPerSec = 4055;
  const WAVEFORMATEX dst = Format(1, 2, 16000, 16);
  Stream s;
  ASSERT_EQ(acmStreamOpen(&s.h, nullptr, &src, &dst, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
  std::vector<uint8_t> in(600, 0);
  uint32_t size = 0;
  ASSERT_EQ(acmStreamSize(s.h, 600, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  // The buffer is exactly as large as the size call promised, which makes that answer an upper
  // bound the conversion has to respect.
  std::vector<uint8_t> out(size);
  ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = in.data();
  h.cbSrcLength = 600;
  h.pbDst = out.data();
  h.cbDstLength = size;
  ASSERT_EQ(acmStreamPrepareHeader(s.h, &h, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(acmStreamConvert(s.h, &h, ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_END), MMSYSERR_NOERROR);
  // 600 bytes hold two whole 256-byte blocks; the last 88 are not consumed, even with the END
  // flag.
  EXPECT_EQ(h.cbSrcLengthUsed, 512u);
  // Two blocks of 505 frames, doubled in rate, 4 bytes a stereo frame (the resampler's edges aside).
  EXPECT_NEAR(static_cast<double>(h.cbDstLengthUsed), 2 * 505 * 2 * 4, 64);
  EXPECT_LE(h.cbDstLengthUsed, size);
}

TEST(AcmStream, RefusesWhatItCannotDo) {
  const WAVEFORMATEX mu = Format(7, 1, 8000, 8), pcm = Format(1, 1, 8000, 16);
  HACMSTREAM h = nullptr;
  // Any non-null filter pointer will do, since passing a filter is what gets refused.
  int filter = 0;
  EXPECT_EQ(acmStreamOpen(&h, nullptr, &mu, &pcm, &filter, 0, 0, 0), MMSYSERR_INVALFLAG);
  const WAVEFORMATEX wide = Format(1, 1, 8000, 24);
  EXPECT_EQ(acmStreamOpen(&h, nullptr, &mu, &wide, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  const WAVEFORMATEX none = Format(0x9999, 1, 8000, 8), silent = Format(7, 0, 8000, 8);
  EXPECT_EQ(acmStreamOpen(&h, nullptr, &none, &pcm, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  EXPECT_EQ(acmStreamOpen(&h, nullptr, &silent, &pcm, nullptr, 0, 0, 0), ACMERR_NOTPOSSIBLE);
  // None of the failed opens above may leave a handle behind.
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(acmStreamClose(nullptr, 0), MMSYSERR_INVALHANDLE);

  // A header whose block is smaller than an ADPCM block header: opening may fail, converting never
  // reads past the source.
  WAVEFORMATEX tiny = Format(WAVE_FORMAT_IMA_ADPCM, 2, 8000, 4, 2);
  Stream s;
  if (acmStreamOpen(&s.h, nullptr, &tiny, &pcm, nullptr, 0, 0, 0) == MMSYSERR_NOERROR) {
    // Seven bytes are three 2-byte blocks and one odd byte, while a stereo IMA block header alone
    // takes 8.
    std::vector<uint8_t> in(7, 0x33), out(4096);
    ACMSTREAMHEADER hd{};
    hd.cbStruct = sizeof hd;
    hd.pbSrc = in.data();
    hd.cbSrcLength = 7;
    hd.pbDst = out.data();
    hd.cbDstLength = 4096;
    // The results are ignored because either outcome is acceptable. The header starts zeroed, so
    // the used lengths hold their bounds even if the conversion is refused.
    acmStreamPrepareHeader(s.h, &hd, 0);
    acmStreamConvert(s.h, &hd, ACM_STREAMCONVERTF_BLOCKALIGN);
    EXPECT_LE(hd.cbSrcLengthUsed, 7u);
    EXPECT_LE(hd.cbDstLengthUsed, 4096u);
  }
}

TEST(AcmFormatEnum, OutputFormatsOfASourceAndTheTagsTheManagerKnows) {
  std::vector<uint8_t> buffer(64, 0);
  const WAVEFORMATEX mu = Format(7, 1, 8000, 8);
  // The source format goes in through the same buffer that pwfx points to.
  std::memcpy(buffer.data(), &mu, sizeof mu);
  ACMFORMATDETAILS d{};
  d.cbStruct = sizeof d;
  d.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
  d.cbwfx = static_cast<uint32_t>(buffer.size());
  std::vector<WAVEFORMATEX> seen;
  // Captures nothing, so it can serve as a plain callback. It copies each format by value and
  // returns true to keep the enumeration going.
  auto collect = [](HACMDRIVERID, ACMFORMATDETAILS* details, uintptr_t instance, uint32_t) {
    reinterpret_cast<std::vector<WAVEFORMATEX>*>(instance)->push_back(*details->pwfx);
    return true;
  };
  ASSERT_EQ(acmFormatEnum(nullptr, &d, collect, reinterpret_cast<uintptr_t>(&seen), ACM_FORMATENUMF_OUTPUT),
            MMSYSERR_NOERROR);
  ASSERT_EQ(seen.size(), 28u);  // 7 rates x mono/stereo x 8/16 bits
  for (const WAVEFORMATEX& f : seen) EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);

  seen.clear();
  d.dwFormatTag = WAVE_FORMAT_MULAW;
  ASSERT_EQ(acmFormatEnum(nullptr, &d, collect, reinterpret_cast<uintptr_t>(&seen), ACM_FORMATENUMF_WFORMATTAG),
            MMSYSERR_NOERROR);
  ASSERT_EQ(seen.size(), 1u);
  // Read after the call has returned, so the details still hold the name of the single entry
  // reported.
  EXPECT_EQ(std::u16string(d.szFormat), u"u-law");

  seen.clear();
  ASSERT_EQ(acmFormatEnum(nullptr, &d, collect, reinterpret_cast<uintptr_t>(&seen), 0), MMSYSERR_NOERROR);
  // Without a filter flag only a lower bound is checked, so further tags do not break the test.
  EXPECT_GE(seen.size(), 7u);
  EXPECT_EQ(acmFormatEnum(nullptr, nullptr, collect, 0, 0), MMSYSERR_INVALPARAM);
}

TEST(AcmFormat, ExtensibleFormatsCarryTheirTagInTheSubFormat) {
  std::vector<uint8_t> b(sizeof(WAVEFORMATEX) + kExtensibleExtraSize, 0);
  WAVEFORMATEX f = Format(WAVE_FORMAT_EXTENSIBLE, 2, 8000, 32);
  f.cbSize = kExtensibleExtraSize;
  std::memcpy(b.data(), &f, sizeof f);
  // The extra bytes begin with 2 bytes of valid bits and 4 of channel mask, so the sub-format
  // starts at offset 6 and its low byte comes first.
  b[sizeof f + 6] = WAVE_FORMAT_IEEE_FLOAT;
  const auto* ext = reinterpret_cast<const WAVEFORMATEX*>(b.data());
  EXPECT_EQ(EffectiveFormatTag(*ext), WAVE_FORMAT_IEEE_FLOAT);
  EXPECT_TRUE(CanDecode(*ext));
  // Without its extra bytes it is nothing we know.
  f.cbSize = 0;
  // This is the bare struct with no bytes behind it; cbSize 0 must keep the lookup from reading a
  // sub-format there.
  EXPECT_EQ(EffectiveFormatTag(f), WAVE_FORMAT_EXTENSIBLE);
  EXPECT_FALSE(CanDecode(f));
}

}  // namespace

}  // namespace platform_acm_convert_test
