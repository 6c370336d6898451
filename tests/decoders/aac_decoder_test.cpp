// The AAC decoder through its module record: ADTS and MP4 playback, damaged input, seeking, network
// streams, the metadata answer and the record's small slots.
#include <gtest/gtest.h>

#include <functional>

#include "aac_harness.h"
#include "metadata/media_item.h"
#include "mp4_builder.h"
#include "platform/sync/thread.h"
#include "pluginapi/host_messages.h"

namespace decoders_aac_decoder_test {

namespace {

using namespace aactest;
using mp4test::Asc;
using mp4test::Box;
using mp4test::Build;
using mp4test::Cat;
using mp4test::Esds;
using mp4test::Mp4aEntry;
using mp4test::Parts;
using mp4test::Stsd;
using mp4test::Trak;

// An AAC frame holds 1024 samples per channel. The tests use it as their tolerance unit, 32 ms at
// the fixtures' 32000 Hz.
constexpr int kFrame = 1024;

TEST_F(AacDecoderTest, AdtsStreamsSurviveDamageAndExtraBytes) {
  const Bytes plain = FixtureBytes("mono.aac");
  const Decoded reference = PlayBytes(plain);
  ASSERT_EQ(reference.result, 0);
  ASSERT_EQ(reference.endReason, 0);
  EXPECT_EQ(reference.rate, 32000);
  ASSERT_EQ(reference.channels, 2);  // the kit plays mono as two equal channels
  EXPECT_EQ(Channel(reference.pcm, 2, 0), Channel(reference.pcm, 2, 1));
  const std::size_t frames = reference.pcm.size() / 2;
  // Besides showing that the fixture is long enough, this keeps the unsigned subtraction frames -
  // 3 * kFrame below from wrapping, and leaves room for the 8 * kFrame minimum.
  ASSERT_GT(frames, 10u * kFrame);

  struct Case {
    const char* name;
    std::function<Bytes()> make;
    bool samePcm;           // the decode equals the plain file's
    std::size_t minFrames;  // else at least this many frames
  };
  const Case cases[] = {
      {"leading ID3v2 tag",
       [&] {
         Bytes b(10 + 0x90, 0);
         // The last four header bytes are a size with seven bits per byte, which leaves out the
         // header itself: 0x01, 0x10 is 1 * 128 + 16 = 144 = 0x90. That is why the buffer is 10 +
         // 0x90 bytes, and the first ADTS frame starts right where the tag ends.
         const uint8_t header[] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0x01, 0x10};  // 0x90 bytes of tag
         std::copy(std::begin(header), std::end(header), b.begin());
         b.insert(b.end(), plain.begin(), plain.end());
         return b;
       },
       true, 0},
      {"leading garbage",
       [&] {
         // 0x20 can form no part of a 0xFFF sync word, so the first sync found is the real
         // stream's and the PCM must match exactly.
         Bytes b(300, 0x20);
         b.insert(b.end(), plain.begin(), plain.end());
         return b;
       },
       true, 0},
      {"trailing ID3v1 tag",
       [&] {
         Bytes b = plain;
         b.push_back('T');
         b.push_back('A');
         b.push_back('G');
         // "TAG" plus 125 bytes makes the fixed 128-byte size of an ID3v1 tag.
         b.resize(b.size() + 125, 'x');
         return b;
       },
       true, 0},
      {"bytes overwritten mid-stream",
       [&] {
         Bytes b = plain;
         // The 60 damaged bytes may cost up to three frames. The rest must still come out, so the
         // decoder has to find the sync again after the damage.
         std::fill(b.begin() + 1200, b.begin() + 1260, 0x55);
         return b;
       },
       false, frames - 3 * kFrame},
      {"cut mid-frame", [&] { return Bytes(plain.begin(), plain.begin() + 2000); }, false, 8 * kFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The collector is shared by the playbacks of one test, so it is emptied before each to keep
    // an earlier case out of the comparison.
    dectest::ResetCollector();
    const Decoded d = PlayBytes(c.make());
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.endReason, 0);
    if (c.samePcm) {
      EXPECT_EQ(d.pcm, reference.pcm);
    } else {
      // The PCM is interleaved stereo, so half its size is the count of sample frames. The upper
      // bound below checks that damage never adds audio.
      EXPECT_GE(d.pcm.size() / 2, c.minFrames);
      EXPECT_LE(d.pcm.size() / 2, frames);
    }
  }
}

TEST_F(AacDecoderTest, RefusesWhatIsNotAacAudio) {
  Parts video;
  // 78 bytes is the fixed part of a visual sample entry. AcceptsCoverArtAndChapterTracks builds
  // the same "vide" track with a "jpeg" entry and expects it to play, so the refusal has to depend
  // on the entry's code and not on the handler type.
  video.extraTraks = Trak("vide", Stsd(Box("avc1", Bytes(78, 0))), {});
  Parts drms;
  // The decoder configuration inside is the builder's ordinary one; the "drms" entry code is what
  // marks the track as protected.
  drms.stsd = Stsd(Mp4aEntry(Esds(Asc()), "drms"));
  const Bytes m4a = FixtureBytes("tags.m4a");
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"ADIF",
       [] {
         Bytes b = {'A', 'D', 'I', 'F'};
         // The 0xFF filling contains the twelve sync bits at many offsets, but followed by layer
         // bits 11 where ADTS requires 00, so none of it passes for a frame header.
         b.resize(2000, 0xFF);
         return b;
       }()},
      {"no ADTS sync", Bytes(3000, 'a')},
      {"shorter than any header", Bytes{0xFF, 0xF1}},
      {"MP4 with a video track", Build(video)},
      {"MP4 with a protected entry", Build(drms)},
      {"MP4 cut inside its movie box", Bytes(m4a.begin(), m4a.begin() + 600)},
      {"ADTS of five channels",
       [] {
         // Valid-looking headers of channel configuration 5.
         Bytes b;
         for (int i = 0; i < 40; ++i) {
           // The channel configuration straddles two bytes: the last bit of 0x55 and the top two
           // of 0x40 give 101 = 5. The frame length comes from 0x02 and the top three bits of
           // 0x1F: 2 * 8 + 0 = 16, which is the 7 header bytes plus the 9 zeros added below. Each
           // next header therefore lies where the previous one says.
           const Bytes h = {0xFF, 0xF1, 0x55, 0x40, 0x02, 0x1F, 0xFC};  // 16-byte frames
           b.insert(b.end(), h.begin(), h.end());
           b.resize(b.size() + 9, 0);
         }
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = PlayBytes(c.bytes, u"/mem/x.m4a");
    EXPECT_EQ(d.result, -1);
    // A refused file may have been opened to look at it, but each open must be paired with a
    // close.
    EXPECT_EQ(source_.opens, source_.closes);
    EXPECT_TRUE(d.pcm.empty());
  }
}

TEST_F(AacDecoderTest, AcceptsCoverArtAndChapterTracks) {
  // Such tracks beside the audio do not stop a file from playing (its made-up samples decode to
  // nothing, so the stream simply ends).
  Parts p;
  p.extraTraks =
      Cat({Trak("vide", Stsd(Box("jpeg", Bytes(78, 0))), {}), Trak("text", Stsd(Box("tx3g", Bytes(8, 0))), {})});
  const Decoded d = PlayBytes(Build(p), u"/mem/x.m4a");
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.endReason, 0);
  // With no audio decoded, this length can only come from the container's own headers.
  EXPECT_EQ(d.lengthMs, 2000);
}

TEST_F(AacDecoderTest, Mp4CutInsideItsMediaPlaysWhatIsThere) {
  const Bytes m4a = FixtureBytes("tags.m4a");
  const Decoded whole = PlayBytes(m4a);
  ASSERT_EQ(whole.result, 0);
  dectest::ResetCollector();
  // Only the tail is removed, so the movie box survives and play succeeds.
  // RefusesWhatIsNotAacAudio covers the cut that falls inside that box.
  const Decoded cut = PlayBytes(Bytes(m4a.begin(), m4a.end() - 1500));
  ASSERT_EQ(cut.result, 0);
  EXPECT_EQ(cut.endReason, 0);
  EXPECT_GT(cut.pcm.size(), whole.pcm.size() / 3);
  EXPECT_LT(cut.pcm.size(), whole.pcm.size());
  // What was played is what the whole file plays.
  EXPECT_TRUE(std::equal(cut.pcm.begin(), cut.pcm.begin() + static_cast<std::ptrdiff_t>(cut.pcm.size() / 2),
                         whole.pcm.begin()));
}

// long.m4a plays 300, 600, 900 and 1200 Hz in its four seconds.
double ShareAt(const std::vector<std::int16_t>& pcm, int channels, double hz, std::size_t samples = 4096) {
  std::vector<std::int16_t> first = Channel(pcm, channels, 0);
  // 4096 samples are 128 ms, short enough to stay within a single one-second tone. The min matters
  // because resize would otherwise pad a shorter recording with zeros and distort the share.
  first.resize(std::min<std::size_t>(first.size(), samples));
  return ToneShare(first, hz, 32000);
}

TEST_F(AacDecoderTest, SeekResumesAtTheSampleHoldingTheTarget) {
  // Set before play, while no decoding thread is running yet, so it needs no lock. Holding the
  // output back lets the seek arrive before the file can play through.
  dectest::Out().blocked = true;
  source_.files[u"/mem/long.m4a"] = FixtureBytes("long.m4a");
  ASSERT_EQ(module_->play(u"/mem/long.m4a"), 0);
  EXPECT_EQ(module_->getLength(), 4000);
  module_->setOutputTime(2500);
  {
    // Playback is running by now and shares this state, so the change is made under the lock.
    std::lock_guard<std::mutex> g(dectest::Out().lock);
    dectest::Out().blocked = false;
  }
  const Decoded d = Finish(0);
  ASSERT_EQ(d.endReason, 0);
  ASSERT_EQ(dectest::Out().flushes, std::vector<int>{2500});
  // 2500 ms falls in the third second, which is the 900 Hz one.
  EXPECT_GT(ShareAt(d.pcm, d.channels, 900), 0.8);
  // From 2.5 s to the end, within a frame or two.
  EXPECT_NEAR(static_cast<double>(d.pcm.size() / 2), 1.5 * 32000, 2.0 * kFrame);
}

// A seek back from the 1200 Hz second: the first frame after it blends in nothing of the place left.
TEST_F(AacDecoderTest, TheFirstFrameAfterASeekHoldsNothingOfThePlaceLeft) {
  // The limit is in bytes: 3.5 s * 32000 frames * 4 bytes per 16-bit stereo frame = 448000. That
  // stops playback in the middle of the 1200 Hz second.
  dectest::FillWriterAt(std::size_t{35} * 32000 / 10 * 4);
  source_.files[u"/mem/long.m4a"] = FixtureBytes("long.m4a");
  ASSERT_EQ(module_->play(u"/mem/long.m4a"), 0);
  // Waits until all 112000 frames before the limit have arrived, so the decoder really stands at
  // 3.5 s when the seek comes. The poll count bounds the wait to about 20 s.
  for (int i = 0; i < 4000 && dectest::CollectedSamples().size() / 2 < 35 * 32000 / 10; ++i) plat::sync::Sleep(5);
  module_->setOutputTime(2500);
  // The limit is lifted only after the flush; earlier, the decoder could go on writing from the
  // old place.
  for (int i = 0; i < 4000 && dectest::FlushCount() == 0; ++i) plat::sync::Sleep(5);
  dectest::FillWriterAt(0);
  const Decoded d = Finish(0);
  ASSERT_EQ(dectest::Out().flushes, std::vector<int>{2500});
  // An AAC frame overlaps with the one before it, so leftovers would show in the first frame
  // alone. The window is cut to 1024 samples because the usual 4096 would dilute them.
  EXPECT_GT(ShareAt(d.pcm, d.channels, 900, kFrame), 0.8);
  // 48000 frames are expected although 112000 were collected before the seek, so the PCM counted
  // here is only what followed the flush.
  EXPECT_NEAR(static_cast<double>(d.pcm.size() / 2), 1.5 * 32000, 2.0 * kFrame);
}

// The whole file read, the writer still playing out its end: a seek decodes again from the target.
TEST_F(AacDecoderTest, ASeekWhileTheEndPlaysOutDecodesFromTheTarget) {
  dectest::HoldPlayout(true);
  source_.files[u"/mem/long.m4a"] = FixtureBytes("long.m4a");
  ASSERT_EQ(module_->play(u"/mem/long.m4a"), 0);
  // Waits for 128000 - 2048 = 125952 frames, which is the whole file but for the two-frame
  // tolerance.
  for (int i = 0; i < 4000 && dectest::CollectedSamples().size() / 2 < 4 * 32000 - 2 * kFrame; ++i)
    plat::sync::Sleep(5);
  ASSERT_NEAR(static_cast<double>(dectest::CollectedSamples().size() / 2), 4 * 32000, 2.0 * kFrame);
  module_->setOutputTime(2500);
  for (int i = 0; i < 4000 && dectest::FlushCount() == 0; ++i) plat::sync::Sleep(5);
  // Playout is held until the flush is seen, otherwise the playback could end before the seek is
  // taken up.
  dectest::HoldPlayout(false);
  const Decoded d = Finish(0);
  ASSERT_EQ(d.endReason, 0);
  ASSERT_EQ(dectest::Out().flushes, std::vector<int>{2500});
  EXPECT_GT(ShareAt(d.pcm, d.channels, 900), 0.8);
  EXPECT_NEAR(static_cast<double>(d.pcm.size() / 2), 1.5 * 32000, 2.0 * kFrame);
}

TEST_F(AacDecoderTest, StartsAtTheResumePositionTheHostGives) {
  module_->startFlags = orv::DEC_START_AT_POSITION;
  module_->startPosition = 1200;
  source_.files[u"/mem/long.m4a"] = FixtureBytes("long.m4a");
  const Decoded d = Finish(module_->play(u"/mem/long.m4a"));
  ASSERT_EQ(d.result, 0);
  // The decoder clears the flag once it has used it, so a later play does not start at the old
  // position.
  EXPECT_EQ(module_->startFlags, 0u);
  EXPECT_GT(ShareAt(d.pcm, d.channels, 600), 0.8);
  // 4.0 s less the 1.2 s skipped leaves 2.8 s, or 89600 frames. The start lies in the second
  // second, hence 600 Hz above.
  EXPECT_NEAR(static_cast<double>(d.pcm.size() / 2), 2.8 * 32000, 2.0 * kFrame);
}

TEST_F(AacDecoderTest, AdtsStreamsDoNotSeek) {
  const Decoded plain = PlayBytes(FixtureBytes("mono.aac"));
  dectest::ResetCollector();
  dectest::Out().blocked = true;
  source_.files[u"/mem/b.aac"] = FixtureBytes("mono.aac");
  ASSERT_EQ(module_->play(u"/mem/b.aac"), 0);
  EXPECT_GT(module_->getLength(), 0);
  module_->setOutputTime(300);
  {
    std::lock_guard<std::mutex> g(dectest::Out().lock);
    dectest::Out().blocked = false;
  }
  const Decoded d = Finish(0);
  // The request is ignored altogether: nothing is flushed and the PCM equals that of an
  // undisturbed playback, even though a length is reported.
  EXPECT_TRUE(dectest::Out().flushes.empty());
  EXPECT_EQ(d.pcm, plain.pcm);
}

// The host's message function: a new item for HOSTMSG_CREATE_ITEM, and a copy of what reaches the
// playing item.
orv::MemoryMediaItem* gPublished = nullptr;
std::int32_t HostCall(std::uint32_t id, void* in, std::uint32_t, void* out, std::uint32_t outSize) {
  if (id == orv::HOSTMSG_CREATE_ITEM && out && outSize == orv::kHostMsgPointerSize) {
    *static_cast<orv::MediaItem**>(out) = orv::MemoryMediaItem::Create();
  } else if (id == orv::HOSTMSG_UPDATE_CURRENT_TAGS && in) {
    auto* item = static_cast<orv::MediaItem*>(in);
    // The new reference is taken before the old one is dropped, so publishing the same item twice
    // does not destroy it in between. The test owns the kept reference and releases it itself.
    item->AddRef();
    if (gPublished) gPublished->Release();
    gPublished = static_cast<orv::MemoryMediaItem*>(item);
  }
  // Returned for handled messages too; a created item reaches the caller through the out pointer
  // alone.
  return -1;
}

std::int32_t IntTag(orv::MediaItem* item, orv::TagId tag) {
  // The result of GetInt is not looked at; -1 is what the caller sees if no value was written.
  std::int32_t v = -1;
  item->GetInt(tag, &v);
  return v;
}
std::u16string TextTag(orv::MediaItem* item, orv::TagId tag) {
  orv::Bstr text = nullptr;
  if (orv::Failed(item->GetString(tag, &text)) || !text) return {};
  std::u16string s(text);
  // The string belongs to the caller of GetString, so it is freed here, after the copy is made.
  plat::text::SysFreeString(text);
  return s;
}

TEST_F(AacDecoderTest, NetworkStreamsPublishTheirTagsAndDoNotSeek) {
  module_->hostCall = HostCall;
  source_.seekable = false;
  source_.lengthKnown = false;
  struct Case {
    const char* fixture;
    const char16_t* title;
  };
  for (const Case& c : {Case{"tags.m4a", u"Two Sines"}, Case{"mono.aac", u""}}) {
    SCOPED_TRACE(c.fixture);
    dectest::ResetCollector();
    source_.files[u"/mem/stream"] = FixtureBytes(c.fixture);
    ASSERT_EQ(module_->play(u"/mem/stream"), 0);
    EXPECT_EQ(module_->getLength(), 0);
    EXPECT_EQ(module_->flags & orv::DEC_FLAG_SEEKABLE, 0u);
    // The source cannot seek, so this must have no effect; the empty flush list below confirms it.
    module_->setOutputTime(100);
    const Decoded d = Finish(0);
    EXPECT_EQ(d.endReason, 0);
    EXPECT_GT(d.pcm.size(), 0u);
    EXPECT_TRUE(dectest::Out().flushes.empty());
    ASSERT_NE(gPublished, nullptr);
    EXPECT_EQ(IntTag(gPublished, 0x203F0), 32000);
    EXPECT_EQ(IntTag(gPublished, 0x203F1), 2);
    EXPECT_EQ(IntTag(gPublished, 0x203F2), 16);
    EXPECT_EQ(TextTag(gPublished, 0x10007), c.title);
    // Only the fixture with a title carries the other tags; for mono.aac the checks stop at the
    // audio format and the empty title.
    if (c.title[0]) {
      EXPECT_EQ(TextTag(gPublished, 0x10005), u"Orvanto Tests");
      EXPECT_EQ(TextTag(gPublished, 0x10008), u"Various");
      EXPECT_EQ(IntTag(gPublished, 0x203E9), 3);
      EXPECT_EQ(IntTag(gPublished, 0x203F9), 12);
      EXPECT_EQ(IntTag(gPublished, 0x203FA), 1);
      EXPECT_EQ(IntTag(gPublished, 0x203FB), 2);
    }
    // Cleared as well as released, so that the null check in the next round proves a publication
    // of its own.
    gPublished->Release();
    gPublished = nullptr;
  }
}

TEST_F(AacDecoderTest, StopEndsAPlaybackThatWaitsForTheWriter) {
  dectest::Out().blocked = true;
  source_.files[u"/mem/long.m4a"] = FixtureBytes("long.m4a");
  ASSERT_EQ(module_->play(u"/mem/long.m4a"), 0);
  module_->pause();
  EXPECT_EQ(module_->isPaused(), 1);
  module_->unpause();
  EXPECT_EQ(module_->isPaused(), 0);
  // Pausing is passed on to the source as well: 1 for pause, then 0 for unpause.
  EXPECT_EQ(source_.pauses, (std::vector<std::uint32_t>{1, 0}));
  // The writer is still blocked here, so stop has to break the wait itself. Source and output must
  // both be closed by the time it returns.
  module_->stop();
  EXPECT_EQ(source_.opens, 1);
  EXPECT_EQ(source_.closes, 1);
  EXPECT_EQ(dectest::Out().closes, 1);
  EXPECT_TRUE(dectest::Out().pcm.empty());
}

TEST_F(AacDecoderTest, MetadataAnswerNamesTheTagFormat) {
  struct Case {
    const char* fixture;  // null: the path does not open
    bool seekable;
    const char16_t* path;
    std::uint32_t answer;
  };
  // When the source cannot seek, the path's extension decides, in either case of letters: the same
  // MP4 bytes answer 0x0C0F1020 as a.M4A but 0x0C0F1011 as a.aac. A file that does not open gives
  // the answer with the top bit set, the failure bit.
  const Case cases[] = {
      {"tags.m4a", true, u"/mem/a.m4a", 0x0C0F1020},    {"mono.aac", true, u"/mem/a.aac", 0x0C0F1011},
      {"tags.m4a", false, u"/mem/a.M4A", 0x0C0F1020},   {"tags.m4a", false, u"/mem/a.aac", 0x0C0F1011},
      {nullptr, true, u"/mem/missing.m4a", 0x8C0F1011},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(c.path));
    // A fresh source drops the previous case's file and zeroes the open and close counts compared
    // below.
    source_ = dectest::MemorySource{};
    source_.seekable = c.seekable;
    if (c.fixture) source_.files[c.path] = FixtureBytes(c.fixture);
    orv::MemoryMediaItem* item = orv::MemoryMediaItem::Create();
    EXPECT_EQ(static_cast<std::uint32_t>(module_->readMetadata(&reader_, c.path, item)), c.answer);
    if (c.fixture && c.seekable) {
      EXPECT_EQ(IntTag(item, 0x203F0), 32000);
      EXPECT_EQ(IntTag(item, 0x203F1), 2);
      EXPECT_EQ(IntTag(item, 0x203F3), 1);
      EXPECT_GT(IntTag(item, 0x203ED), 20000);
      // The MP4 length must be exactly 500 ms, while the ADTS one may be off by up to 150.
      EXPECT_NEAR(IntTag(item, 0x203EC), 500, c.answer == 0x0C0F1020 ? 0 : 150);
      EXPECT_EQ(source_.opens, source_.closes);
    }
    item->Release();
  }
  EXPECT_EQ(module_->readMetadata(&reader_, u"/mem/a.m4a", nullptr), orv::E_FAIL);
  EXPECT_EQ(static_cast<std::uint32_t>(module_->writeMetadata(&reader_, u"/mem/a.m4a", nullptr)), 0x8C0F1001u);
}

TEST_F(AacDecoderTest, RecordSlots) {
  const char16_t* const kMime[] = {u"audio/mp4", u"audio/aac",   u"audio/x-aac",
                                   u"audio/m4a", u"audio/x-m4a", u"audio/aacp"};
  char16_t text[32];
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(module_->getMimeType(i, text, 32), 1);
    EXPECT_EQ(std::u16string(text), kMime[i]);
  }
  // Index 6 is the first past the list; the 0 tells a caller that counts upwards to stop.
  EXPECT_EQ(module_->getMimeType(6, text, 32), 0);

  EXPECT_EQ(module_->isOurFile(u"ov.upnp://server/item"), 1);
  EXPECT_EQ(module_->isOurFile(u"http://radio.example/stream"), 1);
  EXPECT_EQ(module_->isOurFile(u"/music/a.m4a"), 0);
  orv::DecModule host{};
  // Pairs of pattern and description, each ending in a null. The literal's own terminator after
  // the last one adds the empty string that closes the list.
  host.typeFilter = u"*.WMA\0Windows Media\0*.MP3\0MPEG audio\0";
  orv::SetAacWindowsMediaHost(&host);
  // The same URL was accepted a few lines above; having the host set is what changes the answer.
  EXPECT_EQ(module_->isOurFile(u"http://radio.example/stream"), 0);
  // The host is a local variable, so the pointer to it is withdrawn before the test ends.
  orv::SetAacWindowsMediaHost(nullptr);

  const char16_t* p = module_->typeFilter;
  std::vector<std::u16string> filter;
  // Steps over each string and its null until it meets the empty string at the end of the list.
  for (; *p; p += std::char_traits<char16_t>::length(p) + 1) filter.emplace_back(p);
  EXPECT_EQ(filter, (std::vector<std::u16string>{u"*.M4A", u"MPEG Audio files (*.M4A)", u"*.M4B",
                                                 u"M4B Audio files (*.M4B)", u"*.AAC", u"AAC Audio files (*.AAC)"}));
  EXPECT_EQ(module_->eqSet(1, 11, nullptr, 0, 0), 0);
  EXPECT_EQ(module_->control(0x2004, nullptr, 0, nullptr, 0), -1);
}

}  // namespace

}  // namespace decoders_aac_decoder_test
