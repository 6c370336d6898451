// The graph decoder's audio filter over a graph of our own: the formats it takes, the format announced
// once, the blocks through the visualization and the effect chain (8-bit, shorter and longer output,
// never past the graph's block), and the stream position counted in frames and reloaded on every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "decoders/dshow/capture_filter.h"
#include "decoders/dshow_fake_graph.h"
#include "decoders/dshow_host_words.h"

namespace decoders_dshow_capture_filter_test {

namespace {

using namespace dstest;
using orv::CaptureFilter;

media::GraphAudioFormat Pcm(std::int32_t tag, std::int32_t bits, std::int32_t channels = 2, std::int32_t rate = 44100) {
  const std::int32_t align = channels * bits / 8;
  return {tag, channels, rate, bits, align, align * rate};
}

class CaptureFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log() = GraphLog{};
    InstallHostWords(record);
  }
  // The filter joined to `graph`, configured and connected with `format`.
  std::shared_ptr<CaptureFilter> Connected(const media::GraphAudioFormat& format) {
    auto filter = orv::CreateCaptureFilter();
    filter->SetModule(&record);
    filter->JoinGraph(&graph);
    EXPECT_EQ(filter->CheckInputType(format), gr::kOk);
    filter->SetMediaType(format);
    return filter;
  }
  orv::DecModule record{};
  FakeGraph graph;
};

TEST_F(CaptureFilterTest, TakesOnly8And16BitIntegerPcm) {
  struct Case {
    std::int32_t tag, bits, expected;
  };
  const Case cases[] = {{1, 8, gr::kOk},
                        {1, 16, gr::kOk},
                        {1, 24, gr::kTypeNotAccepted},
                        {1, 32, gr::kTypeNotAccepted},
                        {3, 32, gr::kTypeNotAccepted},
                        {3, 16, gr::kTypeNotAccepted}};
  CaptureFilter filter;
  for (const Case& c : cases)
    EXPECT_EQ(filter.CheckInputType(Pcm(c.tag, c.bits)), c.expected) << c.tag << "/" << c.bits;
}

TEST_F(CaptureFilterTest, A24BitGraphLeavesTheFilterOutOfTheAudioPath) {
  graph.setup.format = Pcm(1, 24);
  auto filter = orv::CreateCaptureFilter();
  filter->SetModule(&record);
  EXPECT_EQ(graph.InsertAudioFilter(filter), gr::kTypeNotAccepted);
  EXPECT_TRUE(Words().calls.empty());  // no format announced, no visualization opened
}

TEST_F(CaptureFilterTest, AnnouncesTheFormatOnceAndOnlyWhenConfigured) {
  CaptureFilter unconfigured;
  unconfigured.SetMediaType(Pcm(1, 16));
  EXPECT_TRUE(Words().calls.empty());

  auto filter = Connected(Pcm(1, 16, 2, 48000));
  filter->SetMediaType(Pcm(1, 16, 2, 48000));  // a reconnection
  EXPECT_EQ(Words().calls,
            (std::vector<std::string>{"visOpen 5000 48000", "visSelect 48000 2", "setInfo 1536 48 2 0"}));
}

TEST_F(CaptureFilterTest, TheAnnouncementCarriesTheStreamsBitRateOnceTheDecoderGaveIt) {
  struct Case {
    std::int32_t streamKbps;  // -1: none given
    const char* setInfo;
  };
  const Case cases[] = {{96, "setInfo 96 48 1 0"}, {0, "setInfo 0 48 1 0"}, {-1, "setInfo 768 48 1 0"}};
  for (const Case& c : cases) {
    Words() = {};
    auto filter = orv::CreateCaptureFilter();
    filter->SetModule(&record);
    if (c.streamKbps >= 0) filter->SetStreamKbps(c.streamKbps);
    filter->SetMediaType(Pcm(1, 16, 1, 48000));
    EXPECT_EQ(Words().calls, (std::vector<std::string>{"visOpen 5000 48000", "visSelect 48000 1", c.setInfo}))
        << c.streamKbps;
  }
}

TEST_F(CaptureFilterTest, BlocksPassUntouchedWithoutARecordOrWithoutData) {
  CaptureFilter filter;
  filter.SetMediaType(Pcm(1, 16));
  std::vector<std::uint8_t> block(400, 7);
  const auto out = filter.Transform(block);
  EXPECT_EQ(out.data(), block.data());
  EXPECT_EQ(out.size(), block.size());
  auto configured = Connected(Pcm(1, 16));
  EXPECT_TRUE(configured->Transform({}).empty());
  EXPECT_TRUE(Words().vis.empty());
  EXPECT_TRUE(Words().chainBits.empty());
}

TEST_F(CaptureFilterTest, EightBitBlocksReachTheChainWithEightBits) {
  auto filter = Connected(Pcm(1, 8, 1, 8000));
  std::vector<std::uint8_t> block(80, 0x80);
  Words().process = [](std::int16_t* s, std::int32_t frames, std::int32_t, std::int32_t) {
    reinterpret_cast<std::uint8_t*>(s)[0] = 0x11;
    return frames;
  };
  const auto out = filter->Transform(block);
  EXPECT_EQ(Words().chainBits, std::vector<std::int32_t>{8});
  ASSERT_EQ(Words().vis.size(), 1u);
  EXPECT_EQ(Words().vis[0].bits, 8);
  EXPECT_EQ(Words().vis[0].bytes, 80);
  EXPECT_EQ(Words().reserved.size(), 1u);
  // Processed in place and handed on whole.
  EXPECT_EQ(out.data(), block.data());
  EXPECT_EQ(out.size(), 80u);
  EXPECT_EQ(block[0], 0x11);
}

TEST_F(CaptureFilterTest, AShorterChainOutputShortensTheBlock) {
  auto filter = Connected(Pcm(1, 16));
  std::vector<std::uint8_t> block(4000, 1);
  Words().process = [](std::int16_t*, std::int32_t frames, std::int32_t, std::int32_t) { return frames / 4; };
  const auto out = filter->Transform(block);
  EXPECT_EQ(out.data(), block.data());
  EXPECT_EQ(out.size(), 1000u);
}

TEST_F(CaptureFilterTest, ALongerChainOutputNeverWritesPastTheGraphsBlock) {
  auto filter = Connected(Pcm(1, 16));
  // The graph's block sits in a larger buffer whose tail must survive.
  std::vector<std::uint8_t> buffer(4000 + 4000, 0xEE);
  std::span<std::uint8_t> block(buffer.data(), 4000);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
  Words().outputSize = [](std::int32_t frames) { return frames * 2; };
  Words().process = [](std::int16_t* s, std::int32_t frames, std::int32_t channels, std::int32_t) {
    // An echo: the block, then the block again.
    std::memcpy(s + frames * channels, s, static_cast<std::size_t>(frames * channels) * 2);
    return frames * 2;
  };
  const auto out = filter->Transform(block);
  ASSERT_EQ(out.size(), 8000u);
  EXPECT_TRUE(std::all_of(buffer.begin() + 4000, buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));
  for (std::size_t i = 0; i < 8000; ++i) ASSERT_EQ(out[i], static_cast<std::uint8_t>(i % 4000)) << i;

  // A chain that answers more frames than it was given room for is held to that room.
  Words().outputSize = [](std::int32_t frames) { return frames; };
  Words().process = [](std::int16_t*, std::int32_t frames, std::int32_t, std::int32_t) { return frames * 3; };
  EXPECT_EQ(filter->Transform(block).size(), 4000u);
}

TEST_F(CaptureFilterTest, ThePositionCountsFramesWithoutDrift) {
  auto filter = Connected(Pcm(1, 16, 2, 44100));
  // 1000 frames a block is 22.68 ms: whole milliseconds per block would lose 0.68 ms each time.
  std::vector<std::uint8_t> block(4000);
  for (int i = 0; i < 1000; ++i) filter->Transform(block);
  ASSERT_EQ(Words().vis.size(), 1000u);
  for (std::size_t i = 0; i < Words().vis.size(); i += 97)
    EXPECT_EQ(Words().vis[i].positionMs, static_cast<std::int32_t>(i * 1000 * 1000 / 44100)) << i;
  EXPECT_EQ(filter->StreamPosition(), 1000LL * 1000 * 10'000'000 / 44100);
}

TEST_F(CaptureFilterTest, RunningAgainTakesTheNextPositionFromTheGraph) {
  auto filter = Connected(Pcm(1, 16));
  std::vector<std::uint8_t> block(441 * 4);
  graph.setup.position = 5'000 * 10'000LL;
  filter->Run();
  filter->Transform(block);
  filter->Transform(block);
  // Paused and run again after a seek.
  graph.setup.position = 61'500 * 10'000LL;
  filter->Run();
  filter->Transform(block);
  // A graph that cannot tell keeps the count going.
  graph.setup.positionResult = gr::kFail;
  filter->Run();
  filter->Transform(block);
  ASSERT_EQ(Words().vis.size(), 4u);
  EXPECT_EQ(Words().vis[0].positionMs, 5000);
  EXPECT_EQ(Words().vis[1].positionMs, 5010);
  EXPECT_EQ(Words().vis[2].positionMs, 61500);
  EXPECT_EQ(Words().vis[3].positionMs, 61510);
}

}  // namespace

}  // namespace decoders_dshow_capture_filter_test
