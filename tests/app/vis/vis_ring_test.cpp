// The sample ring: sizing, storing rules, the tick's block choice and the idle patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/vis/vis_samples.h"

namespace orv::vis::app_vis_vis_ring_test {
namespace {

std::vector<uint8_t> Pcm(int32_t frames, int32_t channels, int32_t bits, uint8_t fill = 0) {
  return std::vector<uint8_t>(static_cast<std::size_t>(frames * channels * bits / 8), fill);
}

int UsedBlocks(const VisSampleRing& ring) {
  int used = 0;
  for (int32_t i = 0; i < ring.count; ++i) used += ring.blocks[i].used ? 1 : 0;
  return used;
}

int32_t g_allocLimit = 0;  // blocks (count + 3) above which the test allocator fails
int g_allocCalls = 0;
void* LimitedAlloc(std::size_t bytes) {
  ++g_allocCalls;
  return bytes > static_cast<std::size_t>(g_allocLimit) * sizeof(VisSampleBlock) ? nullptr : std::malloc(bytes);
}

TEST(VisRing, SizingAndAllocationRetries) {
  struct Case {
    int32_t fps, latency, blocks;
  } cases[] = {
      {10, 5000, 101},       // 104 allocated with the three spare blocks
      {30, 5000, 301},
      {10, 0, 1},
      {10, -400, 1},         // a negative latency is no latency
      {30, INT32_MAX, 4096}, // 64-bit product, capped
  };
  for (const Case& c : cases) EXPECT_EQ(VisRingCount(c.fps, c.latency), c.blocks) << c.fps << " " << c.latency;
  for (auto [speed, fps] : {std::pair{0, 10}, {-3, 10}, {1, 1}, {25, 25}}) EXPECT_EQ(VisFramesPerSecond(speed), fps);

  VisSampleRing ring;
  g_allocLimit = 50 + 3;
  g_allocCalls = 0;
  ASSERT_TRUE(ring.Allocate(101, LimitedAlloc));
  EXPECT_EQ(ring.count, 50);
  EXPECT_EQ(g_allocCalls, 52);
  EXPECT_EQ(UsedBlocks(ring), 0);

  g_allocLimit = 0;
  g_allocCalls = 0;
  EXPECT_FALSE(ring.Allocate(101, LimitedAlloc));
  EXPECT_EQ(ring.blocks, nullptr);
  EXPECT_EQ(g_allocCalls, 101 - 5 + 1);  // tried down to five blocks, then given up
}

TEST(VisRing, StoresOneSnapshotPerFrameInterval) {
  VisSampleRing ring;
  ASSERT_TRUE(ring.Allocate(8));
  const auto block = Pcm(576, 2, 16);
  // Frame interval 100 ms (10 fps); a huge rate makes each call store at most one block.
  struct Step {
    int32_t stamp;
    bool stored;
  } steps[] = {{0, false}, {100, false}, {101, true}, {150, false}, {201, false}, {202, true}, {120, true}, {302, false}};
  int expected = 0;
  for (const Step& s : steps) {
    ring.Store(block.data(), static_cast<int32_t>(block.size()), 2, 16, s.stamp, 44100000, 10);
    expected += s.stored ? 1 : 0;
    EXPECT_EQ(UsedBlocks(ring), expected) << "stamp " << s.stamp;
  }

  // A long input advances rate / fps frames per snapshot, stamps moving by the interval plus one.
  ASSERT_TRUE(ring.Allocate(16));
  const auto second = Pcm(44100, 2, 16);
  ring.Store(second.data(), static_cast<int32_t>(second.size()), 2, 16, 1000, 44100, 10);
  std::vector<int32_t> stamps;
  for (int32_t i = 0; i < ring.count; ++i) {
    if (ring.blocks[i].used) stamps.push_back(ring.blocks[i].stampMs);
  }
  std::sort(stamps.begin(), stamps.end());
  EXPECT_EQ(stamps, (std::vector<int32_t>{1000, 1101, 1202, 1303, 1404, 1505, 1606, 1707, 1808, 1909}));
}

TEST(VisRing, ConvertsFormatsAndDropsBadInput) {
  struct Case {
    int32_t channels, bits;
    std::vector<uint8_t> frame;  // the first frame of the input; the rest is zero
    int8_t left, right;
    uint32_t format;
  } cases[] = {
      {1, 8, {0x00}, -128, -128, 8u << 16 | 1},
      {1, 8, {0xFF}, 127, 127, 8u << 16 | 1},
      {2, 8, {0x80, 0x81}, 0, 1, 8u << 16 | 2},
      {1, 16, {0x34, 0x12}, 0x12, 0x12, 16u << 16 | 1},
      {2, 16, {0x34, 0x12, 0x00, 0x80}, 0x12, -128, 16u << 16 | 2},
  };
  for (const Case& c : cases) {
    VisSampleRing ring;
    ASSERT_TRUE(ring.Allocate(5));
    auto pcm = Pcm(576, c.channels, c.bits);
    std::copy(c.frame.begin(), c.frame.end(), pcm.begin());
    ring.Store(pcm.data(), static_cast<int32_t>(pcm.size()), c.channels, c.bits, 500, 44100, 10);
    const int32_t index = ring.Choose(500, 100);
    ASSERT_GE(index, 0) << c.channels << "x" << c.bits;
    EXPECT_EQ(ring.blocks[index].format, c.format);
    int8_t out[kVisBuiltinBytes];
    EXPECT_EQ(ring.Take(index, out), kVisBuiltinBytes);
    EXPECT_EQ(out[0], c.left);
    EXPECT_EQ(out[1], c.right);
    EXPECT_EQ(ring.blocks[index].used, 0u);
    EXPECT_EQ(ring.blocks[index].samples[0], 0);
  }

  // Formats that would make the block or the advance zero, or read past the input, store nothing and end.
  struct Bad {
    int32_t bytes, channels, bits, rate, fps;
  } bad[] = {{2304, 0, 16, 44100, 10}, {2304, 3, 16, 44100, 10}, {2304, 2, 0, 44100, 10}, {2304, 2, 24, 44100, 10},
             {2304, 2, 16, 0, 10},     {2304, 2, 16, 44100, 0},   {0, 2, 16, 44100, 10},   {-5, 2, 16, 44100, 10}};
  const auto big = Pcm(2000, 2, 16);
  for (const Bad& b : bad) {
    VisSampleRing ring;
    ASSERT_TRUE(ring.Allocate(5));
    ring.Store(big.data(), b.bytes, b.channels, b.bits, 1000, b.rate, b.fps);
    EXPECT_EQ(UsedBlocks(ring), 0) << b.bytes << " " << b.channels << " " << b.bits << " " << b.rate << " " << b.fps;
    EXPECT_EQ(ring.fill, 0);
  }

  // A rate below the frame rate still advances (one frame a snapshot) and ends with the input.
  VisSampleRing slow;
  ASSERT_TRUE(slow.Allocate(5));
  const auto exact = Pcm(577, 1, 8);
  slow.Store(exact.data(), static_cast<int32_t>(exact.size()), 1, 8, 1000, 5, 10);
  EXPECT_EQ(UsedBlocks(slow), 2);

  // Nothing happens without a ring.
  VisSampleRing none;
  none.Store(big.data(), 2304, 2, 16, 1000, 44100, 10);
}

TEST(VisRing, CollectsShortInputIntoTheSpareBlock) {
  VisSampleRing ring;
  ASSERT_TRUE(ring.Allocate(5));
  const int32_t blockBytes = 576 * 4;
  std::vector<uint8_t> part(1000, 0);
  part[0] = 0x7F;  // high byte of the first left sample (little-endian, second byte)
  part[1] = 0x40;
  ring.Store(part.data(), 1000, 2, 16, 1000, 44100, 10);
  EXPECT_EQ(ring.fill, 1000);
  EXPECT_EQ(UsedBlocks(ring), 0);
  ring.Store(part.data(), 1000, 2, 16, 1020, 44100, 10);
  EXPECT_EQ(ring.fill, 2000);
  ring.Store(part.data(), 1000, 2, 16, 1040, 44100, 10);  // completes the block; the surplus goes
  EXPECT_EQ(ring.fill, 0);
  ASSERT_EQ(UsedBlocks(ring), 1);
  const int32_t index = ring.Choose(1040, 100);
  ASSERT_GE(index, 0);
  EXPECT_EQ(ring.blocks[index].stampMs, 1040);
  EXPECT_EQ(ring.blocks[index].samples[0], 0x40);
  (void)blockBytes;

  // A decoder that changes format between short writes: the bytes collected in the old format (more
  // than a whole block of the new one) are dropped and the collection starts over.
  ring.Store(part.data(), 1000, 2, 16, 2000, 44100, 10);
  ring.Store(part.data(), 1000, 2, 16, 2020, 44100, 10);
  ASSERT_EQ(ring.fill, 2000);
  std::vector<uint8_t> mono(300, 0xC0);
  ring.Store(mono.data(), 300, 1, 8, 3000, 44100, 10);
  EXPECT_EQ(ring.fill, 300);
  ring.Store(mono.data(), 300, 1, 8, 3020, 44100, 10);  // 576 bytes: a whole mono 8-bit block
  EXPECT_EQ(ring.fill, 0);
  const int32_t monoIndex = ring.Choose(3020, 100);
  ASSERT_GE(monoIndex, 0);
  EXPECT_EQ(ring.blocks[monoIndex].format, 8u << 16 | 1);
  EXPECT_EQ(ring.blocks[monoIndex].samples[1151], 0x40);  // 0xC0 unsigned, the last frame's right sample
}

TEST(VisRing, ChoosesTheDueBlockAndDropsStaleOnes) {
  struct Case {
    std::vector<int32_t> stamps;  // used blocks in ring order
    int32_t position;
    int32_t chosen;               // index, -1 none
    std::vector<int32_t> left;    // indexes still used afterwards
  } cases[] = {
      {{}, 1000, -1, {}},
      {{900, 1000, 1100}, 1000, 1, {0, 1, 2}},  // exact match; a block passed over is not dropped
      {{950, 900}, 1000, 0, {0}},             // nearest past wins, an older one is dropped
      {{900, 950}, 1000, 1, {0, 1}},          // nearer past chosen; the first was chosen before, not dropped
      {{1050}, 1000, 0, {0}},                 // a future block within one interval
      {{1101}, 1000, -1, {0}},                // too far ahead: kept for later
      {{1010, 950}, 1000, 1, {0, 1}},         // farther past within an interval after a future choice
      {{1050, 850}, 1000, 0, {0}},            // past beyond an interval after a future choice: dropped
      {{1050, 1020}, 1000, 0, {0, 1}},        // a second future block is no candidate once one is chosen
  };
  for (const Case& c : cases) {
    VisSampleRing ring;
    ASSERT_TRUE(ring.Allocate(6));
    for (std::size_t i = 0; i < c.stamps.size(); ++i) {
      ring.blocks[i].used = 1;
      ring.blocks[i].stampMs = c.stamps[i];
    }
    // A look ahead of the tick finds the same block and drops nothing.
    EXPECT_EQ(ring.Peek(c.position, 100), c.chosen) << ::testing::PrintToString(c.stamps);
    for (std::size_t i = 0; i < c.stamps.size(); ++i) EXPECT_EQ(ring.blocks[i].used, 1u);
    EXPECT_EQ(ring.Choose(c.position, 100), c.chosen) << ::testing::PrintToString(c.stamps);
    std::vector<int32_t> left;
    for (int32_t i = 0; i < ring.count; ++i) {
      if (ring.blocks[i].used) left.push_back(i);
    }
    EXPECT_EQ(left, c.left) << ::testing::PrintToString(c.stamps);
  }
}

TEST(VisRing, IdlePatterns) {
  int8_t out[kVisBuiltinBytes];
  // Spectrum: a folded saw whose period is (frame mod n) + 4 samples, one longer each frame.
  struct Saw {
    uint32_t frame;
    std::vector<int8_t> head;
  } saws[] = {{0, {0, 127, 0, -127, 0, 127}}, {1, {0, 102, 51, -51, -102, 0}}, {1153, {0, 102, 51, -51, -102, 0}}};
  for (const Saw& s : saws) {
    MakeIdlePattern(out, kVisBuiltinBytes, s.frame, true);
    EXPECT_EQ(std::vector<int8_t>(out, out + s.head.size()), s.head) << s.frame;
  }
  // Other modes: a triangle between -127 and 127, its start moving with the frame counter.
  struct Start {
    uint32_t frame;
    int8_t first, second;
  } starts[] = {{0, 0, 1}, {127, 127, 126}, {200, 55, 54}, {255, 0, -1}, {300, -45, -46}, {400, -110, -111},
                {509, -1, -2}, {510, 0, 1}};
  for (const Start& s : starts) {
    MakeIdlePattern(out, kVisBuiltinBytes, s.frame, false);
    EXPECT_EQ(out[0], s.first) << s.frame;
    EXPECT_EQ(out[1], s.second) << s.frame;
    int8_t low = 127, high = -127;
    for (int32_t i = 1; i < kVisBuiltinBytes; ++i) {
      ASSERT_EQ(std::abs(out[i] - out[i - 1]), 1) << s.frame << " at " << i;
      low = std::min(low, out[i]);
      high = std::max(high, out[i]);
    }
    EXPECT_EQ(low, -127);
    EXPECT_EQ(high, 127);
  }
}

}  // namespace
}  // namespace orv::vis::app_vis_vis_ring_test
