// The Ogg Vorbis decoder through its module record: decoding against reference decodes, the equalizer,
// seeking, damaged input, the end of the stream, file information.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "decoders/ogg/ogg_decoder.h"
#include "support/decoder_harness.h"
#include "support/reference_pcm.h"

namespace decoders_ogg_decoder_test {

namespace {

using namespace dectest;

std::string OggFixture(const std::string& name) { return Fixture("ogg", name); }

// The 16-bit samples of a reference decode.
std::vector<std::int16_t> Reference(const std::string& name) { return refpcm::ReadWav(OggFixture(name)).Samples(); }

class OggDecoderTest : public DecoderTest<orv::GetOggDecoderModule> {
 protected:
  std::vector<std::int16_t> Pcm() { return CollectedSamples(); }
  void Block(bool blocked) { BlockWriter(blocked); }

  // Plays to the end; the writer's samples, empty when play failed or no end came.
  std::vector<std::int16_t> PlayToEnd(const std::u16string& path) {
    ResetCollector();
    if (module_->play(path.c_str()) != 0 || host_.WaitEndOfStream() != 0) return {};
    std::vector<std::int16_t> pcm = Pcm();
    module_->stop();
    return pcm;
  }
  std::vector<std::int16_t> PlayFixture(const std::string& name) {
    return PlayToEnd(plat::text::Utf8ToUtf16(OggFixture(name)));
  }
  std::vector<std::int16_t> PlayBytes(const Bytes& bytes) {
    source_.files[u"/mem/test.ogg"] = bytes;
    return PlayToEnd(u"/mem/test.ogg");
  }
  // Plays stereo.ogg with a seek to ms while the writer holds the first block; the samples it then got.
  std::vector<std::int16_t> PlaySought(int ms) {
    Block(true);
    EXPECT_EQ(module_->play(plat::text::Utf8ToUtf16(OggFixture("stereo.ogg")).c_str()), 0);
    module_->setOutputTime(ms);
    Block(false);
    EXPECT_EQ(host_.WaitEndOfStream(), 0);
    return Pcm();
  }
  void SetEq(std::int32_t code, std::uint8_t bands, std::uint8_t preamp) {
    std::uint8_t v[11];
    std::fill(v, v + 10, bands);
    v[10] = preamp;
    ASSERT_EQ(module_->eqSet(code, 11, v, 0, 0), 1);
  }
};

TEST_F(OggDecoderTest, DecodesLikeTheReferenceDecoder) {
  struct Case {
    const char* name;
    int rate, channels;
  } cases[] = {{"stereo", 22050, 2}, {"mono", 44100, 1}, {"chained", 11025, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::int16_t> pcm = PlayFixture(std::string(c.name) + ".ogg");
    const std::vector<std::int16_t> ref = Reference(std::string(c.name) + ".ref.wav");
    ASSERT_FALSE(ref.empty());
    EXPECT_EQ(Out().rate, c.rate);
    EXPECT_EQ(Out().channels, c.channels);
    EXPECT_EQ(Out().bits, 16);
    EXPECT_EQ(pcm.size(), ref.size());
    EXPECT_GT(refpcm::SnrDb(ref, pcm), 40.0);
  }
}

TEST_F(OggDecoderTest, LengthFlagsAndInformation) {
  ASSERT_EQ(module_->play(plat::text::Utf8ToUtf16(OggFixture("stereo.ogg")).c_str()), 0);
  EXPECT_EQ(module_->getLength(), 700);
  EXPECT_EQ(module_->flags, orv::DEC_FLAG_SEEKABLE);
  char16_t title[520] = u"unchanged";
  std::int32_t length = -1;
  module_->getFileInfo(nullptr, nullptr, title, &length);
  EXPECT_EQ(std::u16string(title), u"Orvanto Tests - Two Tones");
  EXPECT_EQ(length, 700);
  module_->stop();

  struct Case {
    const char* name;
    const char16_t* title;
    int length;
  } cases[] = {{"stereo.ogg", u"Orvanto Tests - Two Tones", 700},
               {"mono.ogg", u"Only a Title", 500},
               {"chained.ogg", u"First Link", 2500},
               {"three.ogg", u"three", 100}};
  for (const Case& c : cases) {
    orv::ReaderRecord other = reader_;
    MemorySource otherSource;
    other.instance = &otherSource;
    const std::u16string path = plat::text::Utf8ToUtf16(OggFixture(c.name));
    title[0] = 0;
    module_->getFileInfo(&other, path.c_str(), title, &length);
    EXPECT_EQ(std::u16string(title), c.title) << c.name;
    EXPECT_EQ(length, c.length) << c.name;
    EXPECT_EQ(otherSource.flagsAtOpen, orv::READER_OPEN_QUICK);
    EXPECT_FALSE(otherSource.open) << "closed again";
    EXPECT_EQ(other.openFlags, 0u);
  }

  // A source that cannot seek: the end is unknown, and so is the length.
  source_.seekable = false;
  ResetCollector();  // what the first play wrote before its stop
  ASSERT_EQ(module_->play(plat::text::Utf8ToUtf16(OggFixture("mono.ogg")).c_str()), 0);
  EXPECT_EQ(module_->getLength(), 1000);
  EXPECT_EQ(module_->flags, 0u);
  EXPECT_EQ(host_.WaitEndOfStream(), 0);
  EXPECT_EQ(Pcm().size(), Reference("mono.ref.wav").size());
}

TEST_F(OggDecoderTest, AnswersForTheCoreAndRefusesMoreThanTwoChannels) {
  std::uint8_t v[11] = {};
  EXPECT_EQ(module_->eqSet(1, 11, v, 0, 0), 1);
  EXPECT_EQ(module_->eqSet(2, 11, v, 0, 0), 1);
  EXPECT_EQ(module_->eqSet(3, 11, v, 0, 0), 0);
  EXPECT_EQ(module_->readMetadata(&reader_, u"x.ogg", nullptr), static_cast<std::int32_t>(0x8C0F1004));
  EXPECT_EQ(module_->play(plat::text::Utf8ToUtf16(OggFixture("three.ogg")).c_str()), -1);
  EXPECT_FALSE(source_.open);
  EXPECT_EQ(Out().opens, 0);
}

TEST_F(OggDecoderTest, FlatEqualizerChangesNothingAndABoostSaturatesSafely) {
  const std::vector<std::int16_t> plain = PlayFixture("stereo.ogg");
  ASSERT_FALSE(plain.empty());
  // Bands and preamp that add up to 0 dB.
  SetEq(1, 32, 31);
  EXPECT_EQ(PlayFixture("stereo.ogg"), plain);
  // Everything at the top, +40 dB: loud and clipped, but never wrapped around.
  SetEq(1, 0, 0);
  const std::vector<std::int16_t> loud = PlayFixture("stereo.ogg");
  ASSERT_EQ(loud.size(), plain.size());
  int clipped = 0;
  for (std::size_t i = 0; i < loud.size(); ++i) {
    if (loud[i] == INT16_MAX || loud[i] == INT16_MIN) ++clipped;
    // A 100-fold sample keeps its sign where the plain one is clearly off zero.
    if (std::abs(plain[i]) > 500) {
      EXPECT_EQ(loud[i] > 0, plain[i] > 0) << i;
    }
  }
  EXPECT_GT(clipped, static_cast<int>(loud.size() / 4));
  // Off again: as without the equalizer.
  SetEq(2, 0, 0);
  EXPECT_EQ(PlayFixture("stereo.ogg"), plain);
}

TEST_F(OggDecoderTest, EqualizerChangesWhilePlayingTakeEffect) {
  Block(true);
  ASSERT_EQ(module_->play(plat::text::Utf8ToUtf16(OggFixture("chained.ogg")).c_str()), 0);
  for (int i = 0; i < 50; ++i) SetEq(1 + i % 2, static_cast<std::uint8_t>(i % 64), 63);
  SetEq(1, 63, 63);  // -40 dB from here on
  Block(false);
  ASSERT_EQ(host_.WaitEndOfStream(), 0);
  const std::vector<std::int16_t> quiet = Pcm();
  const std::vector<std::int16_t> ref = Reference("chained.ref.wav");
  ASSERT_EQ(quiet.size(), ref.size());
  double a = 0, b = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) {
    a += std::abs(quiet[i]);
    b += std::abs(ref[i]);
  }
  EXPECT_NEAR(a / b, 0.01, 0.005);
}

TEST_F(OggDecoderTest, SeeksToTheSampleAndAfterTheEnd) {
  const std::vector<std::int16_t> ref = Reference("stereo.ref.wav");
  const std::vector<std::int16_t> after = PlaySought(300);
  const std::size_t from = 300 * 22050 / 1000 * 2;
  EXPECT_EQ(after.size(), ref.size() - from);
  EXPECT_GT(refpcm::SnrDb(ref, after, static_cast<long>(from)), 40.0);
  EXPECT_EQ(Out().flushes, std::vector<int>{300});
  module_->stop();

  // The end was reached but the writer still plays: a seek then resumes decoding.
  ResetCollector();
  writer_.isPlaying = []() -> std::int32_t { return 1; };
  ASSERT_EQ(module_->play(plat::text::Utf8ToUtf16(OggFixture("stereo.ogg")).c_str()), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Pcm().size() < ref.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(Pcm().size(), ref.size());
  module_->setOutputTime(600);
  const std::size_t tail = ref.size() - 600 * 22050 / 1000 * 2;
  auto flushed = [] {
    std::lock_guard<std::mutex> g(Out().lock);
    return !Out().flushes.empty();
  };
  while ((!flushed() || Pcm().size() < tail) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Pcm().size(), tail);
}

// A source that says it seeks and then refuses: the stream goes on where it was, and no flush claims
// a position it did not reach.
TEST_F(OggDecoderTest, ASeekTheSourceRefusesChangesNothing) {
  source_.seekAnswer = MemorySource::SeekAnswer::Refused;
  const std::vector<std::int16_t> ref = Reference("stereo.ref.wav");
  const std::vector<std::int16_t> after = PlaySought(300);
  EXPECT_TRUE(Out().flushes.empty());
  EXPECT_EQ(after.size(), ref.size());
  EXPECT_GT(refpcm::SnrDb(ref, after), 40.0);
}

TEST_F(OggDecoderTest, DamagedStreams) {
  // The chain's links hold 16538 and 11025 samples; the second link's audio is its last page.
  const Bytes good = ReadFile(OggFixture("chained.ogg"));
  const std::size_t full = Reference("chained.ref.wav").size();
  ASSERT_EQ(full, 16538u + 11025u);
  // Cut inside the last page: what is there plays, then the stream ends.
  const std::vector<std::int16_t> cut = PlayBytes(Bytes(good.begin(), good.end() - 1000));
  EXPECT_EQ(cut.size(), 16538u);
  // Damaged bytes inside the first link's audio: the hole is skipped and the second link plays whole.
  Bytes hurt = good;
  for (std::size_t i = 5000; i < 5400; ++i) hurt[i] ^= 0x5A;
  const std::vector<std::int16_t> holed = PlayBytes(hurt);
  EXPECT_GE(holed.size(), 11025u);
  EXPECT_LT(holed.size(), full);
  // No stream at all, or one cut inside its headers: play fails and the reader is closed.
  const Bytes garbage(4096, 0x41);
  for (const Bytes& bad : {garbage, Bytes(good.begin(), good.begin() + 200), Bytes{}}) {
    source_.files[u"/mem/bad.ogg"] = bad;
    EXPECT_EQ(module_->play(u"/mem/bad.ogg"), -1);
    EXPECT_FALSE(source_.open);
  }
  EXPECT_EQ(module_->play(u"/mem/missing.ogg"), -1);
}

}  // namespace

}  // namespace decoders_ogg_decoder_test
