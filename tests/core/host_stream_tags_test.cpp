// Stream tags from the MP3 and AAC decoders reach the playing item through the real core's host messages
// (the decoders' hostCall word is the core's HostCall, as the module binding writes it).
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "decoders/aac_harness.h"
#include "decoders/mp3/mp3_decoder.h"
#include "support/memory_reader.h"

namespace orv::testing::core_host_stream_tags_test {
namespace {

// The process's core, built by GetPlayerCore over recording neighbours, so that HostCall reaches it.
class GlobalCore {
 public:
  GlobalCore() {
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder_ = ::testing::TempDir() + "orv_stream_tags_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder_);
    env_.settings = &settings_;
    env_.mainWindow = &mainWindow_;
    env_.modules = &modules_;
    env_.factory = &factory_;
    env_.programFolder = env_.dataFolder = plat::text::Utf8ToUtf16(folder_);
    // The order matters: an earlier core is dropped and the environment set before GetPlayerCore
    // builds a core from it.
    ForgetPlayerCore();
    SetPlayerCoreEnvironment(&env_);
    core_ = GetPlayerCore();
  }
  // The body runs before the members are destroyed, so the core and the global environment pointer
  // are let go while the objects env_ points to still exist.
  ~GlobalCore() {
    ForgetPlayerCore();
    SetPlayerCoreEnvironment(nullptr);
    std::filesystem::remove_all(folder_);
  }
  PlayerCore& core() { return *core_; }

 private:
  std::string folder_;
  FakeStore store_;
  // Members are built in declaration order, so store_ has to come before settings_, and registry_
  // and handlers_ before modules_, which take them in their initializers.
  Settings settings_{store_};
  RecMainWindow mainWindow_;
  RecFactory factory_;
  ModuleRegistry registry_;
  HostHandlerList handlers_;
  TestModuleHost modules_{registry_, handlers_, &HostCall};
  CoreEnvironment env_;
  PlayerCore* core_ = nullptr;
};

class Mp3StreamTags : public dectest::DecoderTest<Mp3GetModule> {
 protected:
  GlobalCore global_;
  MemoryReader memory_;
};

TEST_F(Mp3StreamTags, TheLeadingTagAndTheStreamsValuesReachThePlayingItem) {
  module_->reader = memory_.get();
  module_->hostCall = &HostCall;
  memory_.SetBytes(dectest::ReadFile(dectest::Fixture("mp3", "tagged.mp3")));
  memory_.MakeLive();
  memory_.LimitReads(700);
  ASSERT_EQ(module_->play(u"http://radio.example/stream"), 0);
  // The item is checked only after the end of the stream and the stop, when the decoder has been
  // through the whole file.
  EXPECT_EQ(host_.WaitEndOfStream(), 0);
  module_->stop();

  MediaItemRef playing = global_.core().CurrentItem();
  EXPECT_EQ(Text(playing, TAG_TITLE), u"Rising Tone");
  // The bit rate is held in bits per second, so 64 kbit/s reads as 64000.
  EXPECT_EQ(Int(playing, TAG_BIT_RATE), 64000);
  EXPECT_EQ(Int(playing, TAG_SAMPLE_RATE), 32000);
}

class AacStreamTags : public aactest::AacDecoderTest {
 protected:
  GlobalCore global_;
};

TEST_F(AacStreamTags, AnMp4StreamsTagsReachThePlayingItem) {
  module_->hostCall = &HostCall;
  // These have to be set before play: without seeking or a known length, the decoder must find the
  // tags while reading the file as a stream.
  source_.seekable = false;
  source_.lengthKnown = false;
  source_.files[u"/mem/stream"] = FixtureBytes("tags.m4a");
  ASSERT_EQ(module_->play(u"/mem/stream"), 0);
  // Finish comes before the item is looked at, so the tags are compared once decoding has ended.
  const dectest::Decoded d = Finish(0);
  EXPECT_EQ(d.endReason, 0);

  MediaItemRef playing = global_.core().CurrentItem();
  EXPECT_EQ(Text(playing, TAG_TITLE), u"Two Sines");
  EXPECT_EQ(Text(playing, TAG_ARTIST), u"Orvanto Tests");
  EXPECT_EQ(Int(playing, TAG_TRACK_NUMBER), 3);
  EXPECT_EQ(Int(playing, TAG_SAMPLE_RATE), 32000);
}

}  // namespace
}  // namespace orv::testing::core_host_stream_tags_test
