// File information and tags of WAVE and AU files: technical values, INFO and DISP texts, the title
// from the file name, and walks that end on malformed sizes.
#include <gtest/gtest.h>

#include "decoders/wave_harness.h"
#include "metadata/com.h"
#include "metadata/media_item.h"
#include "metadata/tag_helpers.h"

namespace decoders_wave_info_test {

using namespace wavetest;

namespace {

constexpr orv::TagId kLossless = 0x203F4, kFormatTag = 0x203F6, kBits = 0x203F2, kBitRate = 0x203ED,
                     kChannels = 0x203F1, kRate = 0x203F0, kLength = 0x203EC, kDisplayTitle = 0x10009,
                     kComment = 0x10021, kArtist = 0x10005, kTitle = 0x10007, kGenre = 0x1000B;

class WaveInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reader_ = MakeReader(&source_);
    item_ = orv::CreateMemoryMediaItem();
  }
  void TearDown() override { item_->Release(); }

  std::int32_t Read(const std::u16string& path) { return orv::WaveReadMetadata(&reader_, path.c_str(), item_); }
  std::int32_t ReadBytes(const Bytes& b, const std::u16string& path = u"/mem/Some Song.wav") {
    source_.files[path] = b;
    return Read(path);
  }
  bool Has(orv::TagId tag) {
    std::int32_t at = -1;
    return orv::Succeeded(item_->FindTag(tag, &at)) && at >= 0;
  }
  std::int32_t Int(orv::TagId tag) {
    std::int32_t v = -12345;
    EXPECT_TRUE(orv::Succeeded(item_->GetInt(tag, &v))) << std::hex << tag;
    return v;
  }
  std::u16string Text(orv::TagId tag) {
    orv::Bstr s = nullptr;
    if (orv::Failed(item_->GetString(tag, &s)) || !s) return u"<none>";
    std::u16string out(s);
    plat::text::SysFreeString(s);
    return out;
  }

  MemorySource source_;
  orv::ReaderRecord reader_{};
  orv::MemoryMediaItem* item_ = nullptr;
};

Bytes Info(std::initializer_list<std::pair<const char*, std::string>> entries) {
  Bytes body;
  PutId(body, "INFO");
  for (const auto& [id, text] : entries) {
    Bytes t(text.begin(), text.end());
    t.push_back(0);
    Chunk(body, id, t);
  }
  Bytes b;
  Chunk(b, "LIST", body);
  return b;
}

Bytes Fmt16() {
  Bytes b;
  Chunk(b, "fmt ", Fmt(1, 2, 44100, 16));
  return b;
}

Bytes Data(std::size_t n) {
  Bytes b;
  Chunk(b, "data", Bytes(n, 0));
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return Riff(all);
}

TEST_F(WaveInfoTest, FixtureGivesItsTechnicalValuesInfoTextsAndATitleFromTheFileName) {
  const std::u16string path = plat::text::Utf8ToUtf16(Fixture("pcm_s16_stereo.wav"));
  ASSERT_EQ(Read(path), 0);
  EXPECT_EQ(Int(kLossless), 1);
  EXPECT_EQ(Int(kFormatTag), 1);
  EXPECT_EQ(Int(kBits), 16);
  EXPECT_EQ(Int(kChannels), 2);
  EXPECT_EQ(Int(kRate), 11025);
  EXPECT_EQ(Int(kBitRate), 11025 * 4 * 8);
  const auto size = static_cast<std::int32_t>(ReadFile(Fixture("pcm_s16_stereo.wav")).size());
  EXPECT_EQ(Int(kLength), size * 1000 / 44100);
  EXPECT_EQ(Text(kTitle), u"Two Sines");
  EXPECT_EQ(Text(kArtist), u"Orvanto Tests");
  EXPECT_EQ(Text(kDisplayTitle), u"pcm_s16_stereo");
  EXPECT_FALSE(source_.open);
  EXPECT_EQ(source_.flagsAtOpen, orv::READER_OPEN_QUICK);
  EXPECT_EQ(reader_.openFlags, 0u);
}

TEST_F(WaveInfoTest, AuHeadersGiveTheirValuesAndLosslessOnlyForLinearEncodings) {
  ASSERT_EQ(Read(plat::text::Utf8ToUtf16(Fixture("pcm_s16_stereo.au"))), 0);
  EXPECT_EQ(Int(kLossless), 1);
  EXPECT_EQ(Int(kFormatTag), 1);
  EXPECT_EQ(Int(kChannels), 2);
  EXPECT_EQ(Int(kRate), 8000);
  EXPECT_EQ(Int(kBits), 16);

  item_->RemoveAll();
  ASSERT_EQ(Read(plat::text::Utf8ToUtf16(Fixture("mulaw.au"))), 0);
  EXPECT_FALSE(Has(kLossless));
  EXPECT_EQ(Int(kFormatTag), 7);
  EXPECT_EQ(Int(kBitRate), 64000);
  EXPECT_EQ(Int(kLength), 832 * 1000 / 8000);
  EXPECT_EQ(Text(kDisplayTitle), u"mulaw");
}

TEST_F(WaveInfoTest, ReplayGainChunkGivesItsValues) {
  // Peak 0.5; track gain -5.2 dB and album gain +1.5 dB, both set by the user (originator 3).
  const Bytes record = {0x00, 0x00, 0x00, 0x3F, 0x2E, 0x34, 0x4C, 0x0F};
  Bytes rgad;
  Chunk(rgad, "rgad", record);
  ASSERT_EQ(ReadBytes(Cat({Fmt16(), rgad, Data(4)})), 0);
  float v = 0;
  ASSERT_EQ(item_->GetReal(orv::TAG_REPLAYGAIN_TRACK_GAIN, &v), orv::S_OK);
  EXPECT_FLOAT_EQ(v, -5.2f);
  ASSERT_EQ(item_->GetReal(orv::TAG_REPLAYGAIN_ALBUM_GAIN, &v), orv::S_OK);
  EXPECT_FLOAT_EQ(v, 1.5f);
  ASSERT_EQ(item_->GetReal(orv::TAG_REPLAYGAIN_TRACK_PEAK, &v), orv::S_OK);
  EXPECT_FLOAT_EQ(v, 0.5f);
  EXPECT_EQ(Int(kChannels), 2);

  // A chunk too short for the record is skipped and the walk goes on.
  item_->RemoveAll();
  Bytes shortRgad;
  Chunk(shortRgad, "rgad", Bytes(record.begin(), record.begin() + 7));
  ASSERT_EQ(ReadBytes(Cat({shortRgad, Fmt16(), Data(4)})), 0);
  EXPECT_FALSE(Has(orv::TAG_REPLAYGAIN_TRACK_GAIN));
  EXPECT_EQ(Int(kChannels), 2);
}

// Whether the reader answers a seek with 0 (the player's readers) or with the new position (some plug-in readers).
TEST_F(WaveInfoTest, InfoAfterTheDataIsReadAndDispTextWinsOverTheFileName) {
  Bytes disp;
  Put32(disp, 1);
  for (char c : std::string("Shown Title")) disp.push_back(static_cast<std::uint8_t>(c));
  disp.push_back(0);
  Bytes dispChunk;
  Chunk(dispChunk, "DISP", disp);
  for (const auto answer : {MemorySource::SeekAnswer::Zero, MemorySource::SeekAnswer::Position}) {
    SCOPED_TRACE(static_cast<int>(answer));
    source_.seekAnswer = answer;
    item_->Release();
    item_ = orv::CreateMemoryMediaItem();
    ASSERT_EQ(ReadBytes(Cat({Fmt16(), Data(401), Info({{"INAM", "After"}, {"IGNR", "Caf\xe9"}}), dispChunk})), 0);
    EXPECT_EQ(Text(kTitle), u"After");
    EXPECT_EQ(Text(kGenre), u"Caf\u00e9");  // 8-bit text in the system code page
    EXPECT_EQ(Text(kDisplayTitle), u"Shown Title");
  }
}

TEST_F(WaveInfoTest, WalksThatEndEarly) {
  Bytes bigFmt;
  Chunk(bigFmt, "fmt ", Bytes(1026, 0));
  // A fmt chunk over 1024 bytes ends the walk before any tag; the file name still gives a title.
  ASSERT_EQ(ReadBytes(Cat({bigFmt, Data(4), Info({{"INAM", "Never"}})})), 0);
  EXPECT_FALSE(Has(kFormatTag));
  EXPECT_FALSE(Has(kTitle));
  EXPECT_EQ(Text(kDisplayTitle), u"Some Song");

  // A DISP of another type (a bitmap) is ignored.
  item_->RemoveAll();
  Bytes bitmap;
  Put32(bitmap, 8);
  bitmap.resize(40, 0x11);
  Bytes dispChunk;
  Chunk(dispChunk, "DISP", bitmap);
  ASSERT_EQ(ReadBytes(Cat({dispChunk, Fmt16()}), u"/mem/Bitmap.wav"), 0);
  EXPECT_EQ(Text(kDisplayTitle), u"Bitmap");
  EXPECT_TRUE(Has(kFormatTag));
}

TEST_F(WaveInfoTest, LongInfoTextIsSkippedNotTruncatedAndTheWalkGoesOn) {
  const std::string longText(1023, 'a');  // 1024 bytes with its terminator
  ASSERT_EQ(ReadBytes(Cat({Info({{"ICMT", longText}, {"IART", "Next"}}), Fmt16()})), 0);
  EXPECT_FALSE(Has(kComment));
  EXPECT_EQ(Text(kArtist), u"Next");
  EXPECT_TRUE(Has(kFormatTag));
}

TEST_F(WaveInfoTest, LyingSizesInsideInfoEndTheWalkQuietly) {
  Bytes body;
  PutId(body, "INFO");
  Chunk(body, "INAM", Bytes{'o', 'k', 0});
  PutId(body, "IART");
  Put32(body, 0xFFFFFFF0);
  body.insert(body.end(), {'x', 0});
  Bytes list;
  Chunk(list, "LIST", body);
  ASSERT_EQ(ReadBytes(Cat({Fmt16(), list, Info({{"IGNR", "Never"}})})), 0);
  EXPECT_EQ(Text(kTitle), u"ok");
  EXPECT_FALSE(Has(kArtist));
  EXPECT_FALSE(Has(kGenre));

  // A chunk whose size runs past the file: what came before stays.
  item_->RemoveAll();
  Bytes junk;
  Chunk(junk, "junk", Bytes(4, 0), 0xFFFFFFFF);
  ASSERT_EQ(ReadBytes(Cat({Info({{"INAM", "Kept"}}), junk, Fmt16()})), 0);
  EXPECT_EQ(Text(kTitle), u"Kept");
  EXPECT_FALSE(Has(kFormatTag));
}

TEST_F(WaveInfoTest, PcmFieldsAtTheirLimitsAreComputedWithoutOverflow) {
  // 65535 channels of 65535 bits: 0xFFFE0001 bits a frame, kept to 16 bits as a block align of 0xC000.
  Bytes c;
  Chunk(c, "fmt ", Fmt(1, 0xFFFF, 1000, 0xFFFF, 1, 1));
  const Bytes file = Riff(c);
  ASSERT_EQ(ReadBytes(file), 0);
  EXPECT_EQ(Int(kChannels), 0xFFFF);
  EXPECT_EQ(Int(kBitRate), 0xC000 * 1000 * 8);
  EXPECT_EQ(Int(kLength), 0);

  source_.files[u"/mem/limits.wav"] = file;
  std::int32_t length = -1;
  orv::WaveGetFileInfo(&reader_, u"/mem/limits.wav", nullptr, &length);
  EXPECT_EQ(length, 0);
}

TEST_F(WaveInfoTest, Results) {
  EXPECT_EQ(ReadBytes(Bytes(32, 'z')), 1);
  EXPECT_EQ(orv::WaveReadMetadata(&reader_, u"/mem/x.wav", nullptr), orv::E_FAIL);
  EXPECT_EQ(orv::WaveReadMetadata(&reader_, u"", item_), orv::E_FAIL);
  EXPECT_EQ(orv::WaveReadMetadata(nullptr, u"/mem/x.wav", item_), orv::E_FAIL);
  EXPECT_EQ(Read(u"/nonexistent/file.wav"), orv::E_FAIL);
  source_.seekable = false;
  EXPECT_EQ(ReadBytes(Cat({Fmt16()})), 1);
}

TEST_F(WaveInfoTest, FileInfoGivesLengthFromTheFmtChunkAndTheReadersTitle) {
  const std::u16string path = plat::text::Utf8ToUtf16(Fixture("pcm_s16_stereo.wav"));
  char16_t title[520] = u"unchanged";
  std::int32_t length = -1;
  orv::WaveGetFileInfo(&reader_, path.c_str(), title, &length);
  const auto size = static_cast<std::int32_t>(ReadFile(Fixture("pcm_s16_stereo.wav")).size());
  EXPECT_EQ(length, size * 1000 / 44100);
  EXPECT_EQ(std::u16string(title), u"pcm_s16_stereo");
  EXPECT_FALSE(source_.open);

  // A data chunk before any fmt gives no length; a fmt over 1024 bytes neither.
  length = -1;
  source_.files[u"/mem/d.wav"] = Cat({Data(10), Fmt16()});
  orv::WaveGetFileInfo(&reader_, u"/mem/d.wav", title, &length);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(std::u16string(title), u"d");

  // PCM with no bits per sample takes them from the block align.
  Bytes f = Fmt(1, 2, 8000, 0, 4, 0);
  Bytes c;
  Chunk(c, "junk", Bytes(3, 0));
  Chunk(c, "fmt ", f);
  source_.files[u"/mem/e.wav"] = Riff(c);
  orv::WaveGetFileInfo(&reader_, u"/mem/e.wav", title, &length);
  EXPECT_EQ(length, static_cast<std::int32_t>(Riff(c).size() * 1000 / 32000));

  // Nothing playing and no reader: the title stays.
  std::u16string before = title;
  orv::WaveGetFileInfo(nullptr, nullptr, title, &length);
  EXPECT_EQ(std::u16string(title), before);
}

}  // namespace

}  // namespace decoders_wave_info_test
