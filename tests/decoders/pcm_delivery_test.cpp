// The decoders' one delivery path: where an effect chain may lengthen a block, waiting for the writer,
// the end of the stream; and every decoder handing a lengthened block through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "decoders/aac/aac_decoder.h"
#include "decoders/common/pcm_delivery.h"
#include "decoders/mp3/mp3_decoder.h"
#include "decoders/ogg/ogg_decoder.h"
#include "decoders/wave/wave_decoder.h"
#include "platform/sync/thread.h"
#include "support/decoder_harness.h"
#include "test_paths.h"

namespace decoders_pcm_delivery_test {

namespace {

using namespace dectest;

// INT32_MIN serves as the marker because no case uses it as a real answer; small negative answers
// such as -5 stay free to be tested.
constexpr std::int32_t kAsAsked = INT32_MIN;

// What the test's effect chain saw and does: it asks for `wanted` frames, writes frame i of its
// output as the sample pair (i, -i) and answers `answer` (kAsAsked: the frames it asked for).
struct Chain {
  // Also what dspOutputSize answers, so the delivery decides from this number whether and where
  // the chain runs.
  std::int32_t wanted = 0;
  std::int32_t answer = kAsAsked;
  // The address dspProcess last got, kept only to compare with the decoder's buffer; null as long
  // as the chain has not run.
  const std::int16_t* buffer = nullptr;
  std::int32_t frames = 0;
  std::vector<std::string> events;
};
// Global because the hooks below are lambdas without captures. The decode thread writes it and the
// test reads it after the join, so it needs no lock.
Chain g_chain;

// The hooks log to one event list, so a test can check their order as well as their arguments.
void UseChain(orv::DecModule& m) {
  m.visAddSamples = [](const void*, std::int32_t bytes, std::int32_t, std::int32_t, std::int32_t position) {
    g_chain.events.push_back("vis " + std::to_string(bytes) + " @" + std::to_string(position));
  };
  m.dspOutputSize = [](std::int32_t) { return g_chain.wanted; };
  // The fill goes by `wanted`, not by `frames` or the answer: with 250 wanted and 400 answered,
  // only frames 0 to 249 are written. The delivery must therefore have room for what dspOutputSize
  // asked.
  m.dspProcess = [](std::int16_t* s, std::int32_t frames, std::int32_t, std::int32_t, std::int32_t) {
    g_chain.events.push_back("dsp " + std::to_string(frames));
    g_chain.buffer = s;
    g_chain.frames = frames;
    const std::int32_t fill = std::max(g_chain.wanted, 0);
    for (std::int32_t i = 0; i < fill; ++i) {
      // Numbered frames with opposite signs make a shifted block or swapped channels show: frame 3
      // must come out as 3, -3.
      s[2 * i] = static_cast<std::int16_t>(i);
      s[2 * i + 1] = static_cast<std::int16_t>(-i);
    }
    return g_chain.answer == kAsAsked ? g_chain.wanted : g_chain.answer;
  };
}

// Runs `body` on a decode thread of its own, as the delivery path always runs.
void OnThread(const std::function<void(plat::sync::StopToken)>& body) {
  plat::sync::Thread thread;
  ASSERT_TRUE(thread.Start([&](plat::sync::StopToken token) {
    body(token);
    return 0u;
  }));
  // The thread uses `body` and the caller's locals by reference, so this must not return before it
  // has ended.
  thread.Join(plat::sync::INFINITE);
}

class PcmDeliveryTest : public ::testing::Test {
 protected:
  // The collector and g_chain outlive a test and are reset here. module_ keeps the address of
  // writer_, which stays valid as long as the fixture does.
  void SetUp() override {
    ResetCollector();
    g_chain = Chain{};
    writer_ = MakeWriter();
    module_.output = &writer_;
    module_.hwndParent = host_.hwnd();
  }

  HostWindow host_;
  orv::OutModule writer_{};
  orv::DecModule module_{};
};

// The block has 100 frames. In the buffer, 250 wanted frames fit into 300 and an answer of 400 is
// cut to 300. With room for the block only, up to 100 frames are made in place, 101 to 200 in a
// copy, and 201 leaves the chain out.
TEST_F(PcmDeliveryTest, EffectRoomDecidesWhereTheChainWorks) {
  // A stereo block of 100 frames (samples 7) at the start of a buffer of 300 frames.
  enum class Ran { kSkipped, kInPlace, kInACopy };
  struct Case {
    const char* name;
    orv::EffectRoom room;
    std::int32_t wanted, answer;
    Ran ran;
    std::int32_t written;  // frames
  } cases[] = {
      {"in the buffer, lengthened", orv::EffectRoom::InBuffer(300, 300), 250, kAsAsked, Ran::kInPlace, 250},
      {"in the buffer, answer clamped to it", orv::EffectRoom::InBuffer(300, 300), 250, 400, Ran::kInPlace, 300},
      {"in the buffer, past the chain's limit", orv::EffectRoom::InBuffer(300, 150), 200, kAsAsked, Ran::kSkipped, 100},
      {"in the buffer, negative answer", orv::EffectRoom::InBuffer(300, 300), 100, -5, Ran::kInPlace, 0},
      {"block only, shortened", orv::EffectRoom::UpToTwiceInACopy(), 80, kAsAsked, Ran::kInPlace, 80},
      {"block only, answer clamped to the block", orv::EffectRoom::UpToTwiceInACopy(), 80, 150, Ran::kInPlace, 100},
      {"block only, lengthened in a copy", orv::EffectRoom::UpToTwiceInACopy(), 200, kAsAsked, Ran::kInACopy, 200},
      {"block only, copy answer clamped", orv::EffectRoom::UpToTwiceInACopy(), 150, 400, Ran::kInACopy, 150},
      {"block only, more than twice", orv::EffectRoom::UpToTwiceInACopy(), 201, kAsAsked, Ran::kSkipped, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one collector; without this a row would also count the samples of the rows
    // before it.
    ResetCollector();
    g_chain = Chain{.wanted = c.wanted, .answer = c.answer, .buffer = nullptr, .frames = 0, .events = {}};
    UseChain(module_);
    // The 200 samples behind the block are 0, so they can be told from the block's 7s if they
    // reach the writer.
    std::vector<std::int16_t> buffer(300 * 2, 0);
    std::fill(buffer.begin(), buffer.begin() + 200, std::int16_t{7});
    OnThread([&](plat::sync::StopToken token) {
      orv::PcmDelivery delivery(module_, token, 50);
      // 400 bytes at 2 channels of 16 bits are 100 frames. The position 1234 must come back in the
      // "vis" event.
      delivery.Deliver(orv::PcmBlock{buffer.data(), 400, 2, 16, 44100}, 1234, c.room,
                       [] { g_chain.events.push_back("shown"); });
    });
    const std::vector<std::int16_t> out = CollectedSamples();
    ASSERT_EQ(out.size(), static_cast<std::size_t>(c.written) * 2);
    if (c.ran == Ran::kSkipped) {
      // Leaving out the chain leaves out nothing else: the visualisation and the callback still
      // run, and the block goes out unchanged.
      EXPECT_EQ(g_chain.events, (std::vector<std::string>{"vis 400 @1234", "shown"}));
      EXPECT_EQ(out, std::vector<std::int16_t>(200, 7));
      continue;
    }
    // The visualisation gets the block before the effects, and the chain is told the block's 100
    // frames, not the count it wanted.
    EXPECT_EQ(g_chain.events, (std::vector<std::string>{"vis 400 @1234", "shown", "dsp 100"}));
    EXPECT_EQ(g_chain.buffer == buffer.data(), c.ran == Ran::kInPlace);
    // Both bounds are needed: a clamped answer of 300 reaches past the 250 frames the chain
    // filled, and a clamped answer of 100 past the 80 of another row.
    for (std::int32_t i = 0; i < c.written && i < c.wanted; ++i) {
      ASSERT_EQ(out[2 * i], i) << i;
      ASSERT_EQ(out[2 * i + 1], -i) << i;
    }
    if (c.ran == Ran::kInACopy) {
      // The copy starts as the block and the decoder's buffer stays as it was.
      EXPECT_EQ(std::vector<std::int16_t>(buffer.begin(), buffer.begin() + 200), std::vector<std::int16_t>(200, 7));
      for (std::int32_t i = c.wanted; i < c.written; ++i) EXPECT_EQ(out[2 * i], 0);
    }
  }
}

// `answer` records both waits in one number: -1 before the first returns, 0 once it was
// interrupted, then 0 * 10 + 1 = 1 when the second got room. A first wait that wrongly succeeded
// would end as 11.
TEST_F(PcmDeliveryTest, WaitsForRoomUntilInterrupted) {
  BlockWriter(true);
  std::atomic<bool> interrupt{false};
  std::atomic<int> answer{-1};
  plat::sync::Thread thread;
  ASSERT_TRUE(thread.Start([&](plat::sync::StopToken token) {
    orv::PcmDelivery delivery(module_, token, 5);
    answer = delivery.WaitForRoom(400, [&] { return interrupt.load(); }) ? 1 : 0;
    // Room comes while waiting: the wait ends with it.
    answer = answer * 10 + (delivery.WaitForRoom(400, [] { return false; }) ? 1 : 0);
    return 0u;
  }));
  plat::sync::Sleep(30);
  // Still -1 after 30 ms: the wait blocks while the writer is full and nothing interrupts it.
  EXPECT_EQ(answer.load(), -1);
  interrupt = true;
  // Waits at most 400 * 5 ms = 2 s, and goes on as soon as the thread has answered.
  for (int i = 0; i < 400 && answer.load() == -1; ++i) plat::sync::Sleep(5);
  // This has to be read before the writer is released; until then the second wait cannot finish
  // and change the value.
  EXPECT_EQ(answer.load(), 0);
  // Gives the second wait time to begin, so that the room comes during it and not before.
  plat::sync::Sleep(30);
  BlockWriter(false);
  thread.Join(plat::sync::INFINITE);
  EXPECT_EQ(answer.load(), 1);
}

TEST_F(PcmDeliveryTest, EndOfStreamOnceTheWriterPlayedOut) {
  // Static, because the isPlaying lambda has no captures and can reach only static storage.
  static std::atomic<int> playing;
  playing = 3;  // the writer still plays for three looks
  // The count is tested before it drops: 3, 2 and 1 answer "playing", and the fourth look answers
  // 0.
  writer_.isPlaying = []() -> std::int32_t { return playing-- > 0 ? 1 : 0; };
  OnThread(
      [&](plat::sync::StopToken token) { orv::PcmDelivery(module_, token, 1).DrainThenEnd(1, [] { return false; }); });
  EXPECT_EQ(host_.WaitEndOfStream(), 1);
  // A stop request ends the drain without a message.
  playing = 1000000;
  // The count is too high to run out here, so only the stop condition, true from the first look,
  // can end the drain.
  OnThread(
      [&](plat::sync::StopToken token) { orv::PcmDelivery(module_, token, 1).DrainThenEnd(0, [] { return true; }); });
  plat::ui::MSG msg;
  // The thread has been joined, so a message from it would already be in the queue.
  EXPECT_FALSE(
      plat::ui::PeekMessage(&msg, host_.hwnd(), orv::WMU_END_OF_STREAM, orv::WMU_END_OF_STREAM, plat::ui::PM_REMOVE));
}

// Every decoder through the path: a chain that plays each frame twice doubles what it writes.
TEST(DecodersDeliver, EveryDecoderLetsTheChainLengthenItsBlocks) {
  struct Case {
    const char* name;
    orv::DecModule* (*module)();
    const char* fixture;
  } cases[] = {
      {"wave", orv::GetWaveDecoderModule, "wave/pcm_s16_stereo.wav"},
      {"ogg", orv::GetOggDecoderModule, "ogg/stereo.ogg"},
      {"aac", orv::GetAacDecoderModule, "aac/tags.m4a"},
      {"mp3", orv::Mp3GetModule, "mp3/cbr128.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostWindow host;
    MemorySource source;
    orv::ReaderRecord reader = MakeReader(&source);
    orv::OutModule writer = MakeWriter();
    orv::DecModule* module = c.module();
    BindDecoder(module, &reader, &writer, host.hwnd());
    const std::u16string path = plat::text::Utf8ToUtf16(std::string(ORVANTO_FIXTURES) + "/" + c.fixture);
    // Plays the file once to its end and returns what that run alone wrote; the reset comes before
    // play() for that reason.
    auto play = [&] {
      ResetCollector();
      EXPECT_EQ(module->play(path.c_str()), 0);
      EXPECT_EQ(host.WaitEndOfStream(), 0);
      module->stop();
      return CollectedSamples();
    };
    const std::vector<std::int16_t> plain = play();
    module->dspOutputSize = [](std::int32_t frames) { return 2 * frames; };
    module->dspProcess = [](std::int16_t* s, std::int32_t frames, std::int32_t channels, std::int32_t, std::int32_t) {
      // Runs backwards because the work is in place: frame i goes to 2i and 2i + 1. Going
      // forwards, frame 0 would overwrite frame 1 before it was read; backwards, three frames fill
      // 4 and 5, then 2 and 3, then 0 and 1.
      for (std::int32_t i = frames - 1; i >= 0; --i) {
        for (std::int32_t k = 0; k < channels; ++k)
          s[(2 * i + 1) * channels + k] = s[2 * i * channels + k] = s[i * channels + k];
      }
      return 2 * frames;
    };
    const std::vector<std::int16_t> doubled = play();
    // The module comes from the decoder's getter and is not the test's own, so the hooks are taken
    // off before it is released.
    module->dspOutputSize = nullptr;
    module->dspProcess = nullptr;
    ReleaseDecoder(module);

    // Two empty runs would pass the size check below, as 0 equals 2 * 0.
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(doubled.size(), plain.size() * 2);
    for (std::size_t f = 0; f < plain.size() / 2; ++f) {
      for (std::size_t k = 0; k < 2; ++k) {
        // Stereo frame f must appear as frames 2f and 2f + 1: for f = 3, samples 6 and 7 are found
        // at 12, 13 and again at 14, 15.
        ASSERT_EQ(doubled[4 * f + k], plain[2 * f + k]) << f;
        ASSERT_EQ(doubled[4 * f + 2 + k], plain[2 * f + k]) << f;
      }
    }
  }
}

}  // namespace

}  // namespace decoders_pcm_delivery_test
