// The WMA decoder through its module record: a memory or file reader, a collecting writer and a window
// for the end of the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "decoders/wma/wma_decoder.h"
#include "decoders/wma/wma_kit.h"
#include "metadata/media_item.h"
#include "metadata/tag_id.h"
#include "platform/text/utf.h"
#include "pluginapi/host_messages.h"
#include "support/decoder_harness.h"
#include "support/reference_pcm.h"
#include "support/registry_fixture.h"
#include "support/test_dir.h"
#include "wma_support.h"

namespace decoders_wma_decoder_test {

namespace {

using dectest::Decoded;
using dectest::Out;

std::u16string U(const std::string& path) { return plat::text::Utf8ToUtf16(path); }

// True once `done` holds, polled for a generous while.
template <class Done>
bool WaitFor(Done done) {
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class WmaDecoder : public dectest::DecoderTest<orv::GetWmaDecoderModule> {};

TEST_F(WmaDecoder, PlaysAFileToItsEndAsFfmpegDecodesIt) {
  TestDir dir;
  const std::string wma = wmatest::Fixture("v2_stereo");
  const std::vector<std::int16_t> want = wmatest::Reference(dir, wma).Samples();
  const Decoded d = Play(U(wma));
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.endReason, 0);
  EXPECT_EQ(d.rate, 44100);
  EXPECT_EQ(d.channels, 2);
  EXPECT_EQ(d.bits, 16);
  EXPECT_GE(d.lengthMs, 1500);  // the header's play duration, rounded up by ffmpeg's muxer
  EXPECT_LT(d.lengthMs, 1600);
  EXPECT_FALSE(orv::WmaIsFallback());
  // The last block, shorter than the rest, plays as well.
  EXPECT_LE(std::abs(static_cast<long>(d.pcm.size()) - static_cast<long>(want.size())), 2 * 2048L);
  EXPECT_GT(refpcm::SnrDb(want, d.pcm), 60.0);
  EXPECT_EQ(source_.opens, source_.closes);
}

// Far into a long stream, where 32-bit products of rate and time (or of frames and 1000) overflow.
TEST_F(WmaDecoder, SeeksFarIntoALongStreamAndKeepsTime) {
  TestDir dir;
  const std::string wma = wmatest::Encode(dir, "long.wma", 120, 48000);
  dectest::BlockWriter(true);
  ASSERT_EQ(module_->play(U(wma).c_str()), 0);
  module_->setOutputTime(110000);
  // The seek ends the thread's wait for the full writer.
  ASSERT_TRUE(WaitFor([] { return dectest::FlushCount() == 1; }));
  const int landed = Out().flushes[0];
  EXPECT_GE(landed, 109000);
  EXPECT_LE(landed, 110000);
  EXPECT_NEAR(module_->getOutputTime(), landed, 1);
  dectest::BlockWriter(false);
  EXPECT_EQ(host_.WaitEndOfStream(), 0);
  EXPECT_NEAR(module_->getOutputTime(), 120000, 100);
  const std::size_t frames = dectest::CollectedSamples().size() / 2;
  EXPECT_NEAR(static_cast<double>(frames), (120000.0 - landed) * 48, 2048 + 8192);
  EXPECT_EQ(Out().rate, 48000);
}

// A source whose length became known on opening (it can seek only once open) gives the stream's values and
// content description to the playing item.
TEST_F(WmaDecoder, AStreamThatBecameSeekableGivesItsTagsToTheCurrentItem) {
  static orv::MemoryMediaItem* item = nullptr;
  static int copies = 0;
  item = orv::CreateMemoryMediaItem();
  copies = 0;
  module_->hostCall = [](std::uint32_t id, void* in, std::uint32_t, void* out, std::uint32_t) -> std::int32_t {
    if (id == orv::HOSTMSG_CREATE_ITEM) {
      item->AddRef();
      *static_cast<orv::MediaItem**>(out) = item;
      return 0;
    }
    if (id == orv::HOSTMSG_COPY_TAGS_TO_CURRENT && in == item) ++copies;
    return 0;
  };
  reader_.canSeek = [](orv::ReaderRecord* r) -> std::int32_t { return dectest::Src(r).open ? 1 : 0; };
  ASSERT_EQ(module_->play(U(wmatest::Fixture("v1_stereo")).c_str()), 0);
  EXPECT_EQ(copies, 1);
  auto text = [](orv::TagId tag) {
    plat::text::Bstr value = nullptr;
    item->GetString(tag, &value);
    plat::text::BstrPtr owned(value);
    return value ? std::u16string(plat::text::BstrView(value)) : std::u16string();
  };
  auto number = [](orv::TagId tag) {
    std::int32_t value = -1;
    item->GetInt(tag, &value);
    return value;
  };
  EXPECT_EQ(text(orv::TAG_TITLE), u"Tone v1_stereo");
  EXPECT_EQ(text(orv::TAG_ARTIST), u"Orvanto Tests");
  EXPECT_EQ(number(orv::TAG_SAMPLE_RATE), 44100);
  EXPECT_EQ(number(orv::TAG_CHANNELS), 2);
  EXPECT_EQ(number(orv::TAG_BITS_PER_SAMPLE), 16);
  EXPECT_EQ(number(orv::TAG_BIT_RATE), 64000);
  EXPECT_GT(number(orv::TAG_LENGTH), 0);
  module_->stop();
  item->Release();
}

TEST_F(WmaDecoder, StopEndsAThreadThatWaitsForTheWriter) {
  dectest::BlockWriter(true);
  ASSERT_EQ(module_->play(U(wmatest::Fixture("v2_stereo")).c_str()), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  module_->stop();
  EXPECT_EQ(Out().closes, 1);
  EXPECT_EQ(source_.opens, source_.closes);
  EXPECT_EQ(module_->isPaused(), 0);
}

TEST_F(WmaDecoder, PauseHoldsTheWriterAndTheReader) {
  dectest::BlockWriter(true);
  ASSERT_EQ(module_->play(U(wmatest::Fixture("v1_mono")).c_str()), 0);
  module_->pause();
  EXPECT_EQ(module_->isPaused(), 1);
  module_->unpause();
  EXPECT_EQ(module_->isPaused(), 0);
  EXPECT_EQ(Out().pauses, (std::vector<int>{1, 0}));
  EXPECT_EQ(source_.pauses, (std::vector<std::uint32_t>{1, 0}));
  dectest::BlockWriter(false);
}

TEST_F(WmaDecoder, ACutFileEndsAsAnError) {
  dectest::Bytes bytes = dectest::ReadFile(wmatest::Fixture("v2_stereo"));
  bytes.resize(bytes.size() / 2);
  const Decoded d = PlayBytes(bytes, u"/cut.wma");
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.endReason, 1);
  EXPECT_FALSE(d.pcm.empty());  // what was there still played
}

// Every packet of a long file fails to decode (its header claims another block layout than its packets
// have): far more failures in a row than the bit rate allows.
TEST_F(WmaDecoder, PacketsThatKeepFailingEndTheStreamAsAnError) {
  TestDir dir;
  dectest::Bytes bytes = dectest::ReadFile(wmatest::Encode(dir, "long.wma", 30, 44100, "64k"));
  const std::uint8_t format[] = {0x61, 0x01, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00};  // WMA v2, 2 ch, 44,100 Hz
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(format), std::end(format));
  ASSERT_NE(at, bytes.end());
  // The coding flags of the codec data after the 18-byte format: variable block lengths and the bit
  // reservoir, without the exponent codes the packets use. 64 kbit/s allow 74 failures in a row.
  at[18 + 4] = static_cast<std::uint8_t>((at[18 + 4] & ~7) | 6);
  const Decoded d = PlayBytes(bytes, u"/broken.wma");
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.endReason, 1);
  EXPECT_TRUE(d.pcm.empty());
}

TEST_F(WmaDecoder, AFileTheKitRefusesGoesToTheHostDecoderUntilTheNextPlay) {
  module_->play(u"/junk.wma");  // not read: no such file
  EXPECT_TRUE(orv::WmaIsFallback());
  module_->stop();
  // The host's stop unbinds the reader; the core binds one again before every play.
  EXPECT_EQ(module_->reader, nullptr);
  module_->reader = &reader_;
  EXPECT_EQ(module_->play(U(wmatest::Fixture("v1_mono")).c_str()), 0);
  EXPECT_FALSE(orv::WmaIsFallback());
}

TEST_F(WmaDecoder, TheReadWindowServesReadsInsideIt) {
  static int reads = 0;
  static decltype(reader_.read) plainRead = nullptr;
  reads = 0;
  plainRead = reader_.read;
  reader_.read = [](orv::ReaderRecord* r, void* buffer, std::int32_t size, std::int32_t count) {
    ++reads;
    return plainRead(r, buffer, size, count);
  };
  dectest::Bytes bytes(40000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  source_.files[u"/a.wma"] = bytes;
  ASSERT_EQ(reader_.open(&reader_, u"/a.wma"), 0);
  const std::uint8_t* at = nullptr;
  EXPECT_EQ(orv::WmaReadCallback(nullptr, 0, 16384, &at), 16384u);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(orv::WmaReadCallback(nullptr, 100, 100, &at), 100u);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(at[0], bytes[100]);
  // Past the window: a new one from there, of which the caller gets what it asked for.
  EXPECT_EQ(orv::WmaReadCallback(nullptr, 16380, 100, &at), 100u);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(at[99], bytes[16479]);
  reader_.close(&reader_);
  module_->reader = nullptr;
  EXPECT_EQ(orv::WmaReadCallback(nullptr, 35000, 100, &at), 0u);
}

TEST(WmaDecoderRules, ChunkFramesByRate) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{8000, 2048},  {11025, 3072}, {22050, 5120},
                                                           {32000, 6144}, {44100, 8192}, {48000, 8192}};
  for (const auto& [rate, frames] : cases) EXPECT_EQ(orv::WmaChunkFrames(rate), frames) << rate;
}

TEST(WmaDecoderRules, MaxFailuresByBitRate) {
  EXPECT_EQ(orv::WmaMaxFailures(128000), 143u);
  EXPECT_EQ(orv::WmaMaxFailures(0), 0x7FFFFFFFu);
  // A bit rate whose product with 5 passes 32 bits.
  EXPECT_EQ(orv::WmaMaxFailures(1000000000), 1000000000ull * 5 / 8 / 576 + 5);
}

TEST(WmaDecoderRules, SampleRateFromTheHeaderIndex) {
  const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 44100}, {1, 32000}, {2, 22050},    {3, 16000},
                                                           {4, 11025}, {5, 8000},  {6, 44100},    {7, 44100},
                                                           {9, 44100}, {10, 10},   {48000, 48000}};
  for (const auto& [index, rate] : cases) EXPECT_EQ(orv::wmakit::RateFromIndex(index), rate) << index;
  EXPECT_EQ(orv::wmakit::RateFromIndex(orv::wmakit::IndexFromRate(22050)), 22050u);
  EXPECT_EQ(orv::wmakit::IndexFromRate(48000), 48000u);
}

class WmaTypeFilter : public regtest::RegistryTest {
 protected:
  void SetExtension(const char16_t* ext) {
    using namespace plat::registry;
    HKEY key{};
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, u"MIME\\Database\\Content Type\\audio/x-ms-wma", &key), ERROR_SUCCESS);
    const std::u16string text(ext);
    RegSetValueEx(key, u"Extension", REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
  }
};

TEST_F(WmaTypeFilter, AddsTheExtensionTheMimeKeyNames) {
  using namespace std::string_literals;
  EXPECT_EQ(orv::WmaBuildTypeFilter(), u"*.WMA\0Windows Media Audio\0"s);
  SetExtension(u".WmA");
  EXPECT_EQ(orv::WmaBuildTypeFilter(), u"*.WMA\0Windows Media Audio\0"s);
  SetExtension(u".asf");
  EXPECT_EQ(orv::WmaBuildTypeFilter(), u"*.WMA;*.asf\0Windows Media Audio\0"s);
}

}  // namespace

}  // namespace decoders_wma_decoder_test
