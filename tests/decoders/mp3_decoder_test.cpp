// The MP3 decoder through its module record: a reader over bytes in memory, a writer that collects the
// PCM, a host window for the end of the stream. Decoded PCM is compared with the decoding library's
// own decode of the file.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <atomic>
#include <cmath>
#include <mutex>

#include "decoders/mp3/media_object.h"
#include "decoders/mp3/mp3_decoder.h"
#include "metadata/media_item.h"
#include "metadata/tag_readers.h"
#include "mp3_support.h"
#include "platform/sync/thread.h"
#include "platform/text/bstr.h"
#include "pluginapi/host_messages.h"
#include "support/decoder_harness.h"
#include "support/memory_reader.h"
#include "support/reference_pcm.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace decoders_mp3_decoder_test {

namespace {

using dectest::Out;
using mp3test::Bytes;

std::string Fixture(const std::string& name) { return std::string(ORVANTO_FIXTURES) + "/mp3/" + name; }

// The library's decode of a file, straight from the file.
std::vector<std::int16_t> LibraryDecode(const std::string& path) {
  std::vector<std::int16_t> pcm;
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  // A handle or a file that can't be opened leaves the result empty, so the fixture tests check
  // ref.empty() before they compare anything.
  if (!h) return pcm;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // -1 lifts the limit on how far the library searches for the next frame, so the noise in the
  // damaged-file test does not end this decode early.
  mpg123_param(h, MPG123_RESYNC_LIMIT, -1, 0);
  // Clears the accepted output formats, and the loop below then admits only signed 16-bit at each
  // rate. Without this the library could deliver another encoding, and reading buf as int16_t
  // would be wrong.
  mpg123_format_none(h);
  const long* rates = nullptr;
  std::size_t count = 0;
  mpg123_rates(&rates, &count);
  for (std::size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_open(h, path.c_str()) == MPG123_OK) {
    unsigned char buf[16384];
    for (;;) {
      std::size_t done = 0;
      const int r = mpg123_read(h, buf, sizeof buf, &done);
      const auto* s = reinterpret_cast<const std::int16_t*>(buf);
      // `done` counts bytes, hence the halving. The samples are kept before r is looked at,
      // because the call that reports the end may still deliver some. MPG123_NEW_FORMAT announces
      // a format and is no end.
      pcm.insert(pcm.end(), s, s + done / 2);
      if (r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
    }
    mpg123_close(h);
  }
  mpg123_delete(h);
  return pcm;
}

// Written by the setInfo callback and read by the test body, hence atomic.
std::atomic<int> g_kbps{0};
// HostCall changes g_created and g_updates under this lock, and the live-stream test holds it
// while it reads the updates.
std::mutex g_hostLock;
int g_created = 0;
// Each entry holds a reference taken in HostCall; TearDown releases it.
std::vector<orv::MemoryMediaItem*> g_updates;

std::int32_t HostCall(std::uint32_t id, void* in, std::uint32_t, void* out, std::uint32_t) {
  std::lock_guard<std::mutex> g(g_hostLock);
  if (id == orv::HOSTMSG_CREATE_ITEM && out) {
    *static_cast<orv::MediaItem**>(out) = orv::MemoryMediaItem::Create();
    ++g_created;
  } else if (id == orv::HOSTMSG_UPDATE_CURRENT_TAGS && in) {
    // The pointer travels as void* made from a MediaItem*, so it goes back to that type first and
    // only then down to the derived class. A direct cast would skip any pointer adjustment between
    // the two.
    auto* item = static_cast<orv::MemoryMediaItem*>(static_cast<orv::MediaItem*>(in));
    // The test looks at the item after playback has ended, so the list needs a reference of its
    // own.
    item->AddRef();
    g_updates.push_back(item);
  }
  return -1;
}

// The decoder reads through a MemoryReader, which can also play a live stream.
class Mp3DecoderTest : public dectest::DecoderTest<orv::Mp3GetModule> {
 protected:
  // The base class goes first, since module_ is filled in afterwards with this fixture's reader
  // and callbacks. The globals outlive a test and are therefore reset here; g_updates is emptied
  // in TearDown.
  void SetUp() override {
    DecoderTest::SetUp();
    g_kbps = 0;
    g_created = 0;
    module_->reader = memory_.get();
    module_->setInfo = [](std::int32_t kbps, std::int32_t, std::int32_t, std::int32_t) { g_kbps = kbps; };
    module_->hostCall = &HostCall;
  }
  void TearDown() override {
    DecoderTest::TearDown();
    for (orv::MemoryMediaItem* item : g_updates) item->Release();
    g_updates.clear();
  }

  // Plays the reader's bytes to their end and collects what the writer got.
  dectest::Decoded Play() {
    // The collector is shared by successive plays. Without the reset, a test that plays several
    // sources would count the PCM of the earlier ones too.
    dectest::ResetCollector();
    return Finish(module_->play(u"/mem/test.mp3"));
  }
  dectest::Decoded PlayBytes(const Bytes& bytes) {
    memory_.SetBytes(bytes);
    return Play();
  }

  MemoryReader memory_;
};

TEST_F(Mp3DecoderTest, ModuleRecord) {
  EXPECT_EQ(module_->version, 1u);
  EXPECT_EQ(std::u16string(module_->description), u"");
  // The filter contains NULs: a pattern list, its description, then a double NUL. The length of 68
  // must be given, or the string would end at the first NUL, after 23 characters.
  const std::u16string filter(module_->typeFilter, 68);
  EXPECT_EQ(filter, std::u16string(u"*.MP3;*.MP2;*.MP1;*.MPA\0MPEG Audio files (*.MP3;*.MP2;*.MP1;*.MPA)\0\0", 68));
  EXPECT_EQ(module_->writeMetadata(nullptr, nullptr, nullptr), orv::kMp3WriteTagsAnswer);
  EXPECT_EQ(module_->control(5, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(module_->eqSet(1, 11, nullptr, 0, 0), 0);

  const char16_t* types[] = {u"audio/mpeg",     u"audio/x-mpeg", u"audio/mpeg3",
                             u"audio/x-mpeg-3", u"audio/x-mp3",  u"x-audio/mp3"};
  char16_t buffer[32];
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(module_->getMimeType(i, buffer, 32), 1);
    EXPECT_EQ(std::u16string(buffer), types[i]);
  }
  // Indexes 0 to 5 are the valid ones; one past the end and a negative index both answer 0.
  EXPECT_EQ(module_->getMimeType(6, buffer, 32), 0);
  EXPECT_EQ(module_->getMimeType(-1, buffer, 32), 0);

  // Streams are claimed by a case-sensitive prefix; files go by their extension.
  const std::pair<const char16_t*, int> paths[] = {
      {u"http://radio.example/stream", 1}, {u"daap://host/1", 1}, {u"ov.upnp://dev/2", 1},
      {u"HTTP://radio.example/stream", 0}, {u"/music/a.mp3", 0},  {u"x http://", 0},
  };
  // The last row of the table shows that a prefix counts only at the very start of the path.
  for (const auto& [path, ours] : paths) EXPECT_EQ(module_->isOurFile(path), ours) << plat::text::Utf16ToUtf8(path);
}

// The parameter is a file name inside the mp3 fixture folder.
class Mp3Fixtures : public Mp3DecoderTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(Mp3Fixtures, DecodeMatchesTheLibrarysOwnDecode) {
  const std::string path = Fixture(GetParam());
  memory_.SetBytes(dectest::ReadFile(path));
  const dectest::Decoded d = Play();
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.endReason, 0);
  EXPECT_EQ(d.bits, 16);
  const std::vector<std::int16_t> ref = LibraryDecode(path);
  ASSERT_FALSE(ref.empty());
  EXPECT_EQ(d.pcm.size(), ref.size());
  // 90 dB puts the error at about 1/31600 of the signal, which is below one 16-bit step even for a
  // full-scale sine.
  EXPECT_GT(refpcm::SnrDb(ref, d.pcm), 90.0);
  // The length the analysis gives lies within three frames (header frame, encoder delay and padding) of
  // what decodes.
  const double decodedMs = 1000.0 * ref.size() / d.channels / d.rate;
  // Layer III frames hold 576 samples per channel below 32000 Hz and 1152 from there up. At 44100
  // Hz a frame lasts 26.1 ms, so the tolerance is about 78 ms; at 16000 Hz it is 36 ms and 108 ms.
  const double frameMs = 1000.0 * (d.rate < 32000 ? 576 : 1152) / d.rate;
  EXPECT_NEAR(d.lengthMs, decodedMs, 3 * frameMs);
}

INSTANTIATE_TEST_SUITE_P(Files, Mp3Fixtures,
                         ::testing::Values("cbr128.mp3", "vbr.mp3", "mono.mp3", "tagged.mp3", "mpeg2_16k.mp3"));

TEST_F(Mp3DecoderTest, StreamFormatReachesTheWriterAndTheDisplay) {
  memory_.SetBytes(dectest::ReadFile(Fixture("cbr128.mp3")));
  const dectest::Decoded d = Play();
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.rate, 44100);
  EXPECT_EQ(d.channels, 2);
  // setInfo reports kilobits per second, whereas TAG_BIT_RATE in the tests below holds bits per
  // second, such as 64000.
  EXPECT_EQ(g_kbps.load(), 128);
  EXPECT_EQ(module_->flags, orv::DEC_FLAG_SEEKABLE);
  EXPECT_EQ(g_created, 0);  // a file's tags are the library's
}

TEST_F(Mp3DecoderTest, LiveStreamPlaysAndPublishesItsTags) {
  const std::string path = Fixture("tagged.mp3");
  memory_.SetBytes(dectest::ReadFile(path));
  memory_.MakeLive();
  // This fixture's frames are 144 * 64000 / 32000 = 288 bytes long. 700 is no multiple of that, so
  // reads of this size end inside frames and the decoder has to join the pieces.
  memory_.LimitReads(700);
  // Called directly, not through Play(), so that the flags, the length and the refused seek can be
  // checked before stop(). A live stream is not seekable, has length 0 and answers a seek with -1.
  const int result = module_->play(u"http://radio.example/stream");
  ASSERT_EQ(result, 0);
  EXPECT_EQ(module_->flags, 0u);
  EXPECT_EQ(module_->getLength(), 0);
  EXPECT_EQ(orv::Mp3SetOutputTime(100), -1);
  EXPECT_EQ(host_.WaitEndOfStream(), 0);
  module_->stop();

  const std::vector<std::int16_t> ref = LibraryDecode(path);
  const std::vector<std::int16_t> pcm = dectest::CollectedSamples();
  EXPECT_EQ(pcm.size(), ref.size());
  EXPECT_GT(refpcm::SnrDb(ref, pcm), 90.0);

  // The leading ID3v2 tag, then the stream's own properties, went to the playing item.
  std::lock_guard<std::mutex> g(g_hostLock);
  ASSERT_EQ(g_updates.size(), 2u);
  orv::Bstr title = nullptr;
  ASSERT_EQ(g_updates[0]->GetString(orv::TAG_TITLE, &title), orv::S_OK);
  // The string from GetString is the caller's to free; the owner does that on every way out of the
  // test.
  plat::text::BstrPtr owned(title);
  EXPECT_EQ(std::u16string(plat::text::BstrView(title)), u"Rising Tone");
  std::int32_t bitrate = 0, rate = 0;
  EXPECT_EQ(g_updates[1]->GetInt(orv::TAG_BIT_RATE, &bitrate), orv::S_OK);
  EXPECT_EQ(bitrate, 64000);
  g_updates[1]->GetInt(orv::TAG_SAMPLE_RATE, &rate);
  EXPECT_EQ(rate, 32000);
}

// The samples-per-channel offset at which `out` lines up with `ref` best, within `range` of `expected`.
refpcm::Match BestLag(const std::vector<std::int16_t>& ref, const std::vector<std::int16_t>& out, int channels,
                      long expected, long range) {
  // From the first sample after the jump: no silence while the decoder finds its footing again.
  refpcm::Match m = refpcm::BestLag(ref, out, std::max(expected - range, 0L) * channels, (expected + range) * channels,
                                    channels, 0, 8192);
  // The search counts interleaved samples, the result counts samples per channel relative to
  // `expected`. In stereo, a raw lag of 88704 becomes 44352 - 44100 = 252, which means the output
  // starts 252 samples after the target; a negative value means before it.
  m.lag = m.lag / channels - expected;
  return m;
}

// The flag picks the way to the target: true starts playback there through the module record,
// false seeks once playback runs.
class Mp3Seeking : public Mp3DecoderTest, public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

TEST_P(Mp3Seeking, LandsNearTheTarget) {
  const auto [name, atStart] = GetParam();
  const std::string path = Fixture(name);
  memory_.SetBytes(dectest::ReadFile(path));
  if (atStart) {
    // Both fields must be set before play(), which takes the start position (in milliseconds) from
    // the record.
    module_->startFlags = orv::DEC_START_AT_POSITION;
    module_->startPosition = 1000;
  }
  // The blocked writer holds the decoding thread near the start. Otherwise it could run through
  // the short file before the seek below arrives.
  dectest::BlockWriter(true);
  ASSERT_EQ(module_->play(u"/mem/seek.mp3"), 0);
  if (!atStart) {
    EXPECT_EQ(orv::Mp3SetOutputTime(1000), 1000);
  }
  // play() has to clear the flag once it has used it; in the other case it was not set.
  EXPECT_EQ(module_->startFlags & orv::DEC_START_AT_POSITION, 0u);
  // Until the thread has taken the request, then on to the end.
  for (int i = 0; i < 4000 && dectest::FlushCount() == 0; ++i) plat::sync::Sleep(5);
  // The position already counts from the target, although the blocked writer has not taken any PCM
  // from there. If the wait above ran out after its 20 seconds, the flush check below fails.
  EXPECT_GE(module_->getOutputTime(), 1000);
  // Unblocked only after the flush, so the collected PCM begins with the first sample after the
  // jump, which is where BestLag starts comparing.
  dectest::BlockWriter(false);
  EXPECT_EQ(host_.WaitEndOfStream(), 0);
  module_->stop();

  // Exactly one flush, carrying the target time, for both ways of getting there.
  EXPECT_EQ(Out().flushes, std::vector<int>{1000});
  const std::vector<std::int16_t> ref = LibraryDecode(path);
  const std::vector<std::int16_t> pcm = dectest::CollectedSamples();
  // One second is 44100 samples per channel. The search spans four frames to either side while
  // only two are accepted, so a near miss shows up as a measured lag and not just as a poor match.
  const refpcm::Match m = BestLag(ref, pcm, 2, 44100, 4 * 1152);
  const long lag = m.lag;
  // Looser than the 90 dB of a full decode: layer III frames depend on earlier ones, which the
  // decoder has not seen after a jump.
  EXPECT_GT(m.snrDb, 40.0) << name;
  // Within two frames of the target.
  EXPECT_LE(std::labs(lag), 2 * 1152) << name;
  // The rest of the stream follows whole.
  EXPECT_NEAR(static_cast<double>(pcm.size()), static_cast<double>(ref.size() - (44100 + lag) * 2), 2 * 1152 * 2);
}

// Once the whole file is read, the writer still plays out its last seconds: a seek then (back into a short
// track, say) decodes again from the target instead of being dropped.
TEST_F(Mp3DecoderTest, ASeekWhileTheEndPlaysOutDecodesFromTheTarget) {
  const std::string path = Fixture("cbr128.mp3");
  memory_.SetBytes(dectest::ReadFile(path));
  // Decoded before playback starts, because its size tells the loop below when the whole file has
  // reached the collector.
  const std::vector<std::int16_t> ref = LibraryDecode(path);
  // Unlike BlockWriter, this lets the writer accept PCM but keeps it from finishing, so the thread
  // stays in its wait after the last frame.
  dectest::HoldPlayout(true);
  ASSERT_EQ(module_->play(u"/mem/drain.mp3"), 0);
  // Waits at most 4000 * 5 ms = 20 s; the assertion after the loop turns a timeout into a failure.
  for (int i = 0; i < 4000 && dectest::CollectedSamples().size() < ref.size(); ++i) plat::sync::Sleep(5);
  ASSERT_EQ(dectest::CollectedSamples().size(), ref.size()) << "the whole file was decoded";
  EXPECT_EQ(orv::Mp3SetOutputTime(1000), 1000);
  for (int i = 0; i < 4000 && dectest::FlushCount() == 0; ++i) plat::sync::Sleep(5);
  // Released only once the flush has been seen. Earlier, playout could finish and the end be
  // announced before the seek is taken up.
  dectest::HoldPlayout(false);
  EXPECT_EQ(host_.WaitEndOfStream(), 0);
  module_->stop();

  EXPECT_EQ(Out().flushes, std::vector<int>{1000});
  const std::vector<std::int16_t> pcm = dectest::CollectedSamples();
  const refpcm::Match m = BestLag(ref, pcm, 2, 44100, 4 * 1152);
  EXPECT_GT(m.snrDb, 40.0);
  EXPECT_LE(std::labs(m.lag), 2 * 1152);
  // The whole file had been collected before the seek, so this size holds only if the flush
  // discarded that PCM. The tolerance is two stereo frames, 4608 interleaved samples.
  EXPECT_NEAR(static_cast<double>(pcm.size()), static_cast<double>(ref.size() - (44100 + m.lag) * 2), 2 * 1152 * 2);
}

// Two files times two ways of seeking give four runs.
INSTANTIATE_TEST_SUITE_P(Files, Mp3Seeking,
                         ::testing::Combine(::testing::Values("cbr128.mp3", "vbr.mp3"), ::testing::Bool()));

TEST_F(Mp3DecoderTest, DamagedFilesEndCleanly) {
  const Bytes good = dectest::ReadFile(Fixture("cbr128.mp3"));
  const std::size_t full = LibraryDecode(Fixture("cbr128.mp3")).size();

  // A 128 kbit/s frame at 44100 Hz averages 417.96 bytes, so 10000 bytes hold 23 whole frames and
  // most of a 24th. The first is the header frame, which leaves 22.
  Bytes truncated(good.begin(), good.begin() + 10000);  // inside a frame
  const dectest::Decoded t = PlayBytes(truncated);
  ASSERT_EQ(t.result, 0);
  EXPECT_EQ(t.endReason, 0);
  // 22 whole frames after the header frame, less the encoder's delay.
  EXPECT_NEAR(static_cast<double>(t.pcm.size()) / 2, 22.0 * 1152 - 1105, 1152);

  // Noise in the middle: the rest still plays, as the library itself makes of the file.
  Bytes noisy = good;
  std::uint32_t x = 12345;
  // A fixed seed gives the same noise on each run. The upper bits are taken because the low bits
  // of such a generator repeat quickly. The 3000 bytes cover about seven frames.
  for (std::size_t i = 12000; i < 15000; ++i) noisy[i] = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  TestDir dir;
  // LibraryDecode reads from a path, so the damaged bytes need a file as well.
  WriteText(dir / "noisy.mp3", std::string(noisy.begin(), noisy.end()));
  const dectest::Decoded n = PlayBytes(noisy);
  ASSERT_EQ(n.result, 0);
  EXPECT_EQ(n.endReason, 0);
  EXPECT_NEAR(static_cast<double>(n.pcm.size()), static_cast<double>(LibraryDecode(dir / "noisy.mp3").size()),
              2 * 1152 * 2);
  // Guards against both decoders giving up at the noise and so agreeing. At 128 kbit/s the 2063 ms
  // file is about 33000 bytes, and byte 12000 lies some 36 % in, so a decode that stopped there
  // would stay below half.
  EXPECT_GT(n.pcm.size(), full / 2);

  // Nothing to play: the reader's failure (none here) becomes -1, and the reader is closed again.
  EXPECT_EQ(PlayBytes({}).result, -1);
  EXPECT_EQ(module_->play(u"/mem/zeros.mp3"), -1);
  // Zero bytes contain no frame sync, so a source with data but no frame fails just as an empty
  // one does.
  memory_.SetBytes(Bytes(50000, 0x00));
  EXPECT_EQ(module_->play(u"/mem/zeros.mp3"), -1);
  EXPECT_FALSE(memory_.isOpen());
  // The bytes are the good ones again, so only the refused open can account for the -1.
  memory_.FailOpen(true);
  EXPECT_EQ(PlayBytes(good).result, -1);
}

TEST_F(Mp3DecoderTest, SourceThatEndsBeforeItsLengthIsAnError) {
  memory_.SetBytes(dectest::ReadFile(Fixture("mono.mp3")));
  // Claims 1048576 bytes while the reader runs dry far earlier. That changes the end reason from 0
  // to 1, but what was decoded up to then still reaches the writer. The override goes away with
  // this test's reader.
  memory_.get()->getLength = [](orv::ReaderRecord*) -> std::int64_t { return 1 << 20; };
  const dectest::Decoded d = Play();
  ASSERT_EQ(d.result, 0);
  EXPECT_EQ(d.endReason, 1);
  EXPECT_FALSE(d.pcm.empty());
}

TEST_F(Mp3DecoderTest, StopWhileTheWriterIsFullAndPause) {
  memory_.SetBytes(dectest::ReadFile(Fixture("cbr128.mp3")));
  // With no room in the writer, the thread is left holding PCM it can't hand over; stop() must
  // still get it to end and close the reader and the output.
  dectest::BlockWriter(true);
  ASSERT_EQ(module_->play(u"/mem/a.mp3"), 0);
  module_->pause();
  EXPECT_EQ(module_->isPaused(), 1);
  module_->unpause();
  EXPECT_EQ(module_->isPaused(), 0);
  module_->stop();
  EXPECT_FALSE(memory_.isOpen());
  std::lock_guard<std::mutex> g(Out().lock);
  // One entry for each call that reached the writer: 1 for pause, 0 for unpause.
  EXPECT_EQ(Out().pauses, (std::vector<int>{1, 0}));
  EXPECT_EQ(Out().closes, 1);
  EXPECT_TRUE(Out().pcm.empty());
  // A stop request ends the thread without an end-of-stream message.
  plat::ui::MSG msg;
  EXPECT_FALSE(
      plat::ui::PeekMessage(&msg, host_.hwnd(), orv::WMU_END_OF_STREAM, orv::WMU_END_OF_STREAM, plat::ui::PM_REMOVE));
}

TEST_F(Mp3DecoderTest, ReadTagsAddsStreamPropertiesToTheLibrarysTags) {
  auto reader = orv::MakeFileReader();
  // A copy of the record, so the file reader can be put in without touching module_. `reader` must
  // outlive the copy, which only borrows its pointer.
  orv::DecModule decoder = *module_;
  decoder.reader = reader.get();
  orv::MemoryMediaItem* item = orv::MemoryMediaItem::Create();
  const std::u16string source = plat::text::Utf8ToUtf16(Fixture("tagged.mp3"));
  // ReadFileTags receives no path of its own; the item carries it.
  item->Reset(source.c_str());
  ASSERT_EQ(orv::ReadFileTags(item, &decoder), orv::S_OK);
  orv::Bstr title = nullptr;
  ASSERT_EQ(item->GetString(orv::TAG_TITLE, &title), orv::S_OK);
  plat::text::BstrPtr owned(title);
  EXPECT_EQ(std::u16string(plat::text::BstrView(title)), u"Rising Tone");
  std::int32_t v = 0;
  item->GetInt(orv::TAG_BIT_RATE, &v);
  EXPECT_EQ(v, 64000);
  item->GetInt(orv::TAG_CHANNELS, &v);
  EXPECT_EQ(v, 1);
  item->GetInt(orv::TAG_LENGTH, &v);
  // A frame of 1152 samples at 32000 Hz lasts 36 ms, so 684 ms is 19 frames.
  EXPECT_EQ(v, 684);
  item->GetInt(orv::TAG_IS_VBR, &v);
  EXPECT_EQ(v, 0);
  item->Release();

  EXPECT_EQ(orv::Mp3ReadTags(nullptr, source.c_str(), nullptr), orv::E_FAIL);
  MemoryReader live;
  live.MakeLive();
  orv::MemoryMediaItem* other = orv::MemoryMediaItem::Create();
  // A live source gets the success answer without being opened, as opens() shows. Its tags are
  // published during playback instead.
  EXPECT_EQ(orv::Mp3ReadTags(live.get(), u"http://x", other), orv::kMp3TagsRead);
  EXPECT_EQ(live.opens(), 0);
  other->Release();
}

TEST(Mp3MediaBuffer, CreationAndAccess) {
  orv::MediaBuffer* b = nullptr;
  // Three separate refusals: a length of zero, no place for the result, and no memory to wrap when
  // copying is off.
  EXPECT_EQ(orv::CreateMediaBuffer(nullptr, 0, true, &b), orv::E_FAIL);
  EXPECT_EQ(orv::CreateMediaBuffer(nullptr, 8, true, nullptr), orv::E_FAIL);
  EXPECT_EQ(orv::CreateMediaBuffer(nullptr, 8, false, &b), orv::E_FAIL);

  std::uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_EQ(orv::CreateMediaBuffer(bytes, 4, false, &b), orv::S_OK);
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0, max = 0;
  ASSERT_EQ(b->GetBufferAndLength(&data, &length), orv::S_OK);
  // With the copy flag off the buffer wraps the caller's memory, so `bytes` has to outlive it.
  EXPECT_EQ(data, bytes);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(b->GetBufferAndLength(nullptr, nullptr), orv::E_POINTER);
  EXPECT_EQ(b->GetMaxLength(nullptr), orv::E_POINTER);
  // The length may shrink within the capacity but not pass it: 5 exceeds the 4 bytes given at
  // creation, 2 fits.
  EXPECT_EQ(b->SetLength(5), orv::E_FAIL);
  EXPECT_EQ(b->SetLength(2), orv::S_OK);
  void* unknown = nullptr;
  // The published interface id: DMOs ask for it by value.
  const orv::IID published{0x59EFF8B9, 0x938C, 0x4A26, {0x82, 0xF2, 0x95, 0xCB, 0x84, 0xCD, 0xC8, 0x37}};
  EXPECT_EQ(orv::kIID_IMediaBuffer, published);
  EXPECT_EQ(b->QueryInterface(published, &unknown), orv::S_OK);
  EXPECT_EQ(unknown, b);
  EXPECT_EQ(b->QueryInterface(orv::kIID_MediaItem, &unknown), orv::E_NOINTERFACE);
  // One reference came from creation and one from the successful QueryInterface; the refused one
  // added none. Hence 1, then 0.
  EXPECT_EQ(b->Release(), 1u);
  EXPECT_EQ(b->Release(), 0u);

  ASSERT_EQ(orv::CreateMediaBuffer(bytes, 4, true, &b), orv::S_OK);
  b->GetBufferAndLength(&data, &length);
  // With the copy flag on the buffer has storage of its own, holding the same four bytes.
  EXPECT_NE(data, bytes);
  EXPECT_EQ(std::memcmp(data, bytes, 4), 0);
  b->GetMaxLength(&max);
  EXPECT_EQ(max, 4u);
  b->Release();
}

}  // namespace

// ---- Through the harness ---------------------------------------------------------------------------------

namespace {

// One file for the command-line tool. The product of channels and frameSamples is the allowed
// difference in length, a single frame.
struct ToolCase {
  const char* file;
  const char* reference;  // an ffmpeg decode beside the fixture; null: the library's own decode
  int channels;
  int frameSamples;
};

class Mp3ToolDecode : public ::testing::TestWithParam<ToolCase> {};

TEST_P(Mp3ToolDecode, MatchesTheReference) {
  const ToolCase c = GetParam();
  TestDir dir;
  const ToolRun run = RunTool(dir, "decode '" + Fixture(c.file) + "' '" + dir / "out.wav" + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  // Exit status 0 is not enough: the tool must not have written a warning either.
  EXPECT_EQ(run.err, "");
  const std::vector<std::int16_t> out = refpcm::ReadWav(dir / "out.wav").Samples();
  const std::vector<std::int16_t> ref =
      c.reference ? refpcm::ReadWav(Fixture(c.reference)).Samples() : LibraryDecode(Fixture(c.file));
  ASSERT_FALSE(ref.empty());
  // Sizes count interleaved samples, so a stereo file may differ by 1152 * 2 = 2304 and the
  // 576-sample mono file by 576.
  EXPECT_NEAR(static_cast<double>(out.size()), static_cast<double>(ref.size()), c.frameSamples * c.channels);
  // 60 dB is an error of 1/1000 of the signal, looser than against the library because the ffmpeg
  // references come from a decoder with its own rounding.
  EXPECT_GT(refpcm::SnrDb(ref, out), 60.0);
}

// tagged.mp3 is held to the same reference as mono.mp3, so its tags must not alter the audio.
INSTANTIATE_TEST_SUITE_P(Files, Mp3ToolDecode,
                         ::testing::Values(ToolCase{"mono.mp3", "mono_ref.wav", 1, 1152},
                                           ToolCase{"tagged.mp3", "mono_ref.wav", 1, 1152},
                                           ToolCase{"mpeg2_16k.mp3", "mpeg2_16k_ref.wav", 1, 576},
                                           ToolCase{"cbr128.mp3", nullptr, 2, 1152},
                                           ToolCase{"vbr.mp3", nullptr, 2, 1152}));

TEST(Mp3ToolInfo, PrintsTheAnalysis) {
  TestDir dir;
  const ToolRun run = RunTool(dir, "info '" + Fixture("cbr128.mp3") + "'");
  ASSERT_EQ(run.status, 0) << run.err;
  // 2063 is 79 frames: 79 * 1152 * 1000 / 44100 = 2063.67, cut to whole milliseconds. The bit rate
  // is printed in kilobits per second.
  EXPECT_EQ(run.out, "length_ms=2063\nrate=44100\nchannels=2\nbitrate=128\n");
}

}  // namespace

}  // namespace decoders_mp3_decoder_test
