// Codec objects of the WAVE decoder: the G.711 tables, the PCM converter's limits, the codec choice,
// the AU header mapping and codecs from plug-in libraries.
#include <gtest/gtest.h>

#include "decoders/wave/wave_codec.h"
#include "decoders/wave/wave_plugin.h"
#include "decoders/wave_harness.h"
#include "platform/modules/modules.h"
#include "test_paths.h"

namespace decoders_wave_codec_test {

using namespace wavetest;
using orv::WAVEFORMATEX;

namespace {

// Builds wave formats and runs them through the decoder's codec objects. Most codec cases open a
// converter with an input and an output format, describe both buffers in an ACMSTREAMHEADER,
// convert, and compare samples and byte counts with known values. Other cases check which
// converter is chosen for a format and how AU encodings translate. The plug-in cases share one
// process-wide list of prototypes, which their fixture empties and reloads before each test, and
// they count releases through a function that the test library exports.
WAVEFORMATEX Format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  WAVEFORMATEX f{tag, channels, rate, 0, static_cast<std::uint16_t>(channels * bits / 8), bits, 0};
  f.nAvgBytesPerSec = f.nBlockAlign * rate;
  return f;
}

TEST(G711, KnownCodesExpandAsTheStandardSays) {
  // Mu-law stores its bits inverted, so 0xFF and 0x7F are plus and minus zero. 0x80 inverts to
  // 0x7F, which is positive, segment 7, mantissa 15: ((15 * 8 + 132) << 7) - 132 = 32124.
  EXPECT_EQ(orv::UlawToLinear(0xFF), 0);
  EXPECT_EQ(orv::UlawToLinear(0x7F), 0);
  EXPECT_EQ(orv::UlawToLinear(0x80), 32124);
  EXPECT_EQ(orv::UlawToLinear(0x00), -32124);
  EXPECT_EQ(orv::UlawToLinear(0xEF), 132);  // segment 1, mantissa 0
  // A-law codes are XORed with 0x55, and a set top bit means positive. It has no zero: 0xD5
  // becomes 0x80, the smallest positive step, 8. 0xAA becomes 0xFF, segment 7 and mantissa 15: (15
  // * 16 + 8 + 256) << 6 = 32256.
  EXPECT_EQ(orv::AlawToLinear(0xD5), 8);
  EXPECT_EQ(orv::AlawToLinear(0x55), -8);
  EXPECT_EQ(orv::AlawToLinear(0xAA), 32256);
  EXPECT_EQ(orv::AlawToLinear(0x2A), -32256);
}

// The built-in expander and the compression manager agree on every code of both laws.
TEST(G711, BuiltInTableMatchesTheManager) {
  for (std::uint16_t tag : {plat::acm::WAVE_FORMAT_MULAW, plat::acm::WAVE_FORMAT_ALAW}) {
    const WAVEFORMATEX in = Format(tag, 1, 8000, 8);
    const WAVEFORMATEX out = Format(1, 1, 8000, 16);
    std::uint8_t codes[256];
    for (int i = 0; i < 256; ++i) codes[i] = static_cast<std::uint8_t>(i);
    std::int16_t builtIn[256], managed[256];

    orv::G711Codec g711;
    // The built-in expander has to accept the input format before Open, while the manager's codec
    // is opened directly.
    ASSERT_EQ(g711.AcceptFormat(&in), 0u);
    ASSERT_EQ(g711.Open(&in, &out), 0u);
    orv::AcmCodec acm;
    ASSERT_EQ(acm.Open(&in, &out), 0u);
    // Both codecs run through the same base-class calls on the same 256 codes. Only the
    // destination differs, so any difference found below comes from the conversion itself.
    for (orv::WaveCodec* codec : {static_cast<orv::WaveCodec*>(&g711), static_cast<orv::WaveCodec*>(&acm)}) {
      orv::ACMSTREAMHEADER h{};
      h.cbStruct = sizeof h;
      h.pbSrc = codes;
      h.cbSrcLength = 256;
      h.pbDst = reinterpret_cast<std::uint8_t*>(codec == &g711 ? builtIn : managed);
      // 256 one-byte codes expand to 256 samples of two bytes, so 512 bytes is an exact fit.
      h.cbDstLength = 512;
      // The compression manager converts only through a prepared header, and the header must be
      // unprepared before its buffers go away.
      ASSERT_EQ(codec->PrepareHeader(&h), 0u);
      ASSERT_EQ(codec->Convert(&h), 0u);
      EXPECT_EQ(h.cbSrcLengthUsed, 256u);
      EXPECT_EQ(h.cbDstLengthUsed, 512u);
      ASSERT_EQ(codec->UnprepareHeader(&h), 0u);
    }
    for (int i = 0; i < 256; ++i) EXPECT_EQ(builtIn[i], managed[i]) << "tag " << tag << " code " << i;
    EXPECT_EQ(std::u16string(g711.Name()), tag == 7 ? u"u-law" : u"A-law");
  }
}

// One object goes through the whole sequence, so the order matters. The refused Open calls after
// AcceptFormat must not lose the accepted tag, because the last Open succeeds without accepting it
// again.
TEST(G711, OpenNeedsAnAcceptedTagEightBitInputAndSixteenBitOutput) {
  const WAVEFORMATEX mu = Format(7, 1, 8000, 8), out = Format(1, 1, 8000, 16);
  orv::G711Codec fresh;
  EXPECT_EQ(fresh.Open(&mu, &out), orv::kCodecInvalid);  // nothing accepted yet
  const WAVEFORMATEX pcm = Format(1, 1, 8000, 8);
  EXPECT_EQ(fresh.AcceptFormat(&pcm), orv::kCodecInvalid);
  ASSERT_EQ(fresh.AcceptFormat(&mu), 0u);
  const WAVEFORMATEX fast = Format(7, 1, 48000, 8), wide = Format(1, 1, 8000, 8);
  // The input runs at 48000 Hz and the output at 8000 Hz, and this pair is refused.
  EXPECT_EQ(fresh.Open(&fast, &out), orv::kCodecInvalid);
  EXPECT_EQ(fresh.Open(&mu, &wide), orv::kCodecInvalid);
  EXPECT_EQ(fresh.Open(&mu, &out), 0u);
  EXPECT_TRUE(orv::G711CodecFactory(7) && orv::G711CodecFactory(6));
  EXPECT_FALSE(orv::G711CodecFactory(1));
}

TEST(PcmCodec, RefusesWhatItCannotConvert) {
  struct Row {
    WAVEFORMATEX in, out;
    std::uint32_t result;
  };
  const Row rows[] = {
      {Format(1, 2, 8000, 16), Format(1, 1, 8000, 16), orv::kCodecInvalid},  // stereo never becomes mono
      {Format(1, 1, 8000, 16), Format(1, 2, 8000, 16), 0},                   // mono may become stereo
      {Format(1, 1, 8000, 32), Format(1, 1, 8000, 16), orv::kCodecInvalid},
      {Format(1, 3, 8000, 16), Format(1, 3, 8000, 16), orv::kCodecInvalid},
      {Format(1, 1, 8000, 16), Format(1, 1, 8000, 24), orv::kCodecInvalid},
      {Format(1, 1, 0, 16), Format(1, 1, 8000, 16), orv::kCodecInvalid},
      {Format(1, 1, 8000, 24), Format(1, 1, 8000, 16), 0},
  };
  // Each row gets a fresh codec, so the state left by one Open cannot affect the next result.
  for (const Row& r : rows) {
    orv::PcmCodec codec;
    EXPECT_EQ(codec.Open(&r.in, &r.out), r.result) << r.in.nChannels << "ch " << r.in.wBitsPerSample << " bits";
  }
}

TEST(PcmCodec, MonoToStereoWritesBothChannelsAndSizesRoundUp) {
  const WAVEFORMATEX in = Format(1, 1, 11025, 8), out = Format(1, 2, 8000, 16);
  orv::PcmCodec codec;
  ASSERT_EQ(codec.Open(&in, &out), 0u);
  std::uint32_t size = 0;
  // 11025 bytes of 8-bit mono are one second, which at 8000 Hz in 16-bit stereo takes 8000 * 4 =
  // 32000 bytes.
  ASSERT_EQ(codec.OutputSize(11025, &size), 0u);
  EXPECT_EQ(size, 32000u);
  // Three input frames make about 2.2 output frames. The size must still be a multiple of the
  // 4-byte output frame, or a buffer of that size would end inside a frame.
  ASSERT_EQ(codec.OutputSize(3, &size), 0u);
  EXPECT_EQ(size % 4, 0u);
  // 8-bit WAVE samples are unsigned with silence at 128. The last value, 130, must not show up in
  // the output, because the resampling steps over it.
  std::uint8_t src[4] = {128, 255, 0, 130};
  std::int16_t dst[16] = {};
  orv::ACMSTREAMHEADER h{};
  h.cbStruct = sizeof h;
  h.pbSrc = src;
  h.cbSrcLength = 4;
  h.pbDst = reinterpret_cast<std::uint8_t*>(dst);
  h.cbDstLength = sizeof dst;
  ASSERT_EQ(codec.Convert(&h), 0u);
  // All four input bytes count as used, including the one that no output frame took.
  EXPECT_EQ(h.cbSrcLengthUsed, 4u);
  // Output frame i takes input frame 11025 * i / 8000: 0, 1, 2, and 4 is past the input.
  ASSERT_EQ(h.cbDstLengthUsed, 3u * 4);
  // Each value is (byte - 128) * 255, written once for the left and once for the right channel:
  // 255 gives 32385 and 0 gives -32640.
  const std::int16_t want[] = {0, 0, 127 * 255, 127 * 255, -128 * 255, -128 * 255};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dst[i], want[i]) << i;
  EXPECT_EQ(std::u16string(codec.Name()), u"PCM");
}

TEST(ChooseWaveCodec, PicksTheConverterForEachFormat) {
  std::unique_ptr<orv::WaveCodec> codec;
  const WAVEFORMATEX pcm = Format(1, 2, 44100, 16), out = Format(1, 2, 44100, 16);
  // The same pointer is passed to each call below, so every successful choice replaces the codec
  // of the one before.
  ASSERT_EQ(orv::ChooseWaveCodec(&codec, &pcm, &out), 0u);
  EXPECT_EQ(std::u16string(codec->Name()), u"PCM");

  // Formats the simple converter refuses go to the manager.
  const WAVEFORMATEX six = Format(1, 6, 8000, 16), sixOut = Format(1, 6, 8000, 16);
  ASSERT_EQ(orv::ChooseWaveCodec(&codec, &six, &sixOut), 0u);
  EXPECT_EQ(std::u16string(codec->Name()), u"Audio Compression Manager Formats");

  const WAVEFORMATEX mu = Format(7, 1, 8000, 8), mono = Format(1, 1, 8000, 16);
  // Mu-law goes to the manager here, although G711CodecFactory also has a codec for tag 7.
  ASSERT_EQ(orv::ChooseWaveCodec(&codec, &mu, &mono), 0u);
  EXPECT_EQ(std::u16string(codec->Name()), u"Audio Compression Manager Formats");
  std::uint32_t tag = 0;
  // Describe lists formats by index: index 0 gives a name and tag 1 (PCM), and an index past the
  // end gives null.
  EXPECT_NE(codec->Describe(0, &tag), nullptr);
  EXPECT_EQ(tag, 1u);
  EXPECT_EQ(codec->Describe(1000, &tag), nullptr);

  const WAVEFORMATEX unknown = Format(0x9999, 1, 8000, 8);
  EXPECT_EQ(orv::ChooseWaveCodec(&codec, &unknown, &mono), orv::kCodecNoDriver);
  // The pointer still held the mu-law codec before this call, so a failed choice has to clear it
  // and not leave a converter for another format.
  EXPECT_EQ(codec, nullptr);
  const WAVEFORMATEX notPcmOut = Format(7, 1, 8000, 8);
  EXPECT_EQ(orv::ChooseWaveCodec(&codec, &unknown, &notPcmOut), orv::kCodecNoDriver);
}

TEST(AuHeader, EncodingsMapToWaveFormats) {
  struct Row {
    std::uint32_t encoding;
    std::uint16_t tag, bits;
  };
  // AU encoding 1 is mu-law, 2 to 5 are linear PCM of 8 to 32 bits, and 6 and 7 are floating
  // point, which WAVE marks with tag 3.
  const Row rows[] = {{1, 7, 8}, {2, 1, 8}, {3, 1, 16}, {4, 1, 24}, {5, 1, 32}, {6, 3, 32}, {7, 3, 64}, {23, 0x40, 8}};
  for (const Row& r : rows) {
    WAVEFORMATEX f{};
    ASSERT_TRUE(orv::AuHeaderToWaveFormat(&f, r.encoding, 22050, 2)) << r.encoding;
    EXPECT_EQ(f.wFormatTag, r.tag);
    EXPECT_EQ(f.wBitsPerSample, r.bits);
    EXPECT_EQ(f.nChannels, 2);
    EXPECT_EQ(f.nBlockAlign, 2 * r.bits / 8);
    EXPECT_EQ(f.nAvgBytesPerSec, 22050u * f.nBlockAlign);
  }
  WAVEFORMATEX f{};
  EXPECT_FALSE(orv::AuHeaderToWaveFormat(&f, 0, 8000, 1));
  EXPECT_FALSE(orv::AuHeaderToWaveFormat(&f, 27, 8000, 1));
  // 0x10000 channels do not fit the 16-bit nChannels field and would be cut to 0, so the header is
  // refused.
  EXPECT_FALSE(orv::AuHeaderToWaveFormat(&f, 3, 8000, 0x10000));
}

// ---- Plug-in codecs -----------------------------------------------------------------------------------

std::u16string LibraryA() {
  return plat::text::Utf8ToUtf16(std::string(ORVANTO_WAVE_TEST_PLUGINS) + "/wav_a_codec.so");
}

// Loads the library once more just to read its counter, then drops that reference. The counts of
// two calls can be compared only while something else keeps the library loaded; otherwise it may
// be unloaded and start again. Returns -1 if the export is not found.
int Releases() {
  plat::modules::Module m = plat::modules::LoadLibrary(LibraryA());
  auto count = reinterpret_cast<int (*)()>(plat::modules::GetProcAddress(m, "WavePluginTestReleases"));
  const int n = count ? count() : -1;
  plat::modules::FreeLibrary(m);
  return n;
}

class WavePluginTest : public WaveDecoderTest {
 protected:
  void SetUp() override {
    WaveDecoderTest::SetUp();
    // The list of prototypes outlives a single test, so it is emptied before loading;
    // PluginCodecCount then tells only what this load found.
    orv::FreePluginCodecs();
    orv::LoadPluginCodecs(plat::text::Utf8ToUtf16(ORVANTO_WAVE_TEST_PLUGINS));
  }
};

TEST_F(WavePluginTest, OnlyVersionTwoDescriptorsOfLibrariesWithTheExportBecomePrototypes) {
  EXPECT_EQ(orv::PluginCodecCount(), 2u);
  EXPECT_EQ(orv::PluginCodecFactory(0x1234), nullptr);
  auto codec = orv::PluginCodecFactory(0x7777);
  ASSERT_NE(codec, nullptr);
  EXPECT_EQ(std::u16string(codec->Name()), u"Test codec");
  std::uint32_t tag = 0;
  EXPECT_EQ(std::u16string(codec->Describe(0, &tag)), u"One byte a sample");
  EXPECT_EQ(tag, 0x7777u);
  // The codec describes a single format, so index 1 already ends the list.
  EXPECT_EQ(codec->Describe(1, &tag), nullptr);
}

TEST_F(WavePluginTest, TheFirstLibraryFoundDecodesAndEveryCodecObjectReleasesOnce) {
  // Kept loaded so that its release count outlives the prototypes' references.
  plat::modules::Module hold = plat::modules::LoadLibrary(LibraryA());
  ASSERT_NE(hold, nullptr);
  // Only differences from this starting count are checked, since earlier tests may already have
  // raised it.
  const int before = Releases();
  Bytes data;
  for (int i = 0; i < 100; ++i) data.push_back(static_cast<std::uint8_t>(i));
  Bytes c;
  Chunk(c, "fmt ", Fmt(0x7777, 1, 8000, 8));
  Chunk(c, "data", data);
  const Decoded d = PlayBytes(Riff(c));
  ASSERT_EQ(d.result, 0);
  const auto s = d.pcm;
  ASSERT_EQ(s.size(), 100u);
  // The plug-in turns each byte into a sample 256 times as large: byte 99 gives 25344.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(s[i], i * 256) << i;  // wav_a, not wav_b (which negates)
  EXPECT_EQ(Releases(), before + 1);                            // the clone of this play
  // The play has finished and released its own clone by now, so freeing the list may add exactly
  // one more release for this library.
  orv::FreePluginCodecs();
  EXPECT_EQ(Releases(), before + 2);  // and wav_a's prototype
  EXPECT_EQ(orv::PluginCodecCount(), 0u);
  // This must come after the last Releases call, which needs the library still loaded.
  plat::modules::FreeLibrary(hold);
}

// A null descriptor leaves nothing to forward to. Operations return kCodecInvalid, and Name and
// Describe return null; Convert does so even for a null header.
TEST(WavePluginCodec, WithoutADescriptorEveryOperationFails) {
  orv::WavePluginCodec codec(u"", nullptr);
  WAVEFORMATEX f = Format(1, 1, 8000, 16);
  std::uint32_t n = 0;
  EXPECT_EQ(codec.AcceptFormat(&f), orv::kCodecInvalid);
  EXPECT_EQ(codec.Open(&f, &f), orv::kCodecInvalid);
  EXPECT_EQ(codec.OutputSize(10, &n), orv::kCodecInvalid);
  EXPECT_EQ(codec.Convert(nullptr), orv::kCodecInvalid);
  EXPECT_EQ(codec.Name(), nullptr);
  EXPECT_EQ(codec.Describe(0, &n), nullptr);
}

}  // namespace

}  // namespace decoders_wave_codec_test
