/*
 * Keeps a set of short audio snapshots so that the display can draw the sound at the output
 * position rather than what was just decoded. Store cuts input into 576-frame pieces, at most one
 * per frame interval, and files each under its output time; Choose finds the piece due at a
 * position, and Take copies it out and frees its block. Blocks lie in no time order, so both sides
 * search the whole array by stamp. Until Allocate succeeds, Store drops its input and Choose finds
 * nothing. Nothing here locks, so callers must serialise their calls.
 */
#include "app/vis/vis_samples.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace orv::vis {

int32_t VisRingCount(int32_t fps, int32_t maxLatencyMs) {
  // At 25 fps and 2000 ms this gives 25 * 2000 * 2 / 1000 + 1 = 101 blocks; a latency of zero or
  // less still leaves one.
  const int64_t count = int64_t{std::max(fps, 1)} * std::max(maxLatencyMs, 0) * 2 / 1000 + 1;
  return static_cast<int32_t>(std::min(count, kVisMaxBlocks));
}

int32_t VisFramesPerSecond(int32_t visSpeed) { return visSpeed < 1 ? 10 : visSpeed; }

bool VisSampleRing::Allocate(int32_t wanted, VisAllocFn alloc) {
  Free();
  int32_t n = std::clamp<int32_t>(wanted, 1, static_cast<int32_t>(kVisMaxBlocks));
  for (;;) {
    // The extra blocks hold Store's partial input. 576 frames of 16-bit stereo take 2304 bytes,
    // more than one 1164-byte block, so the spare area must span at least two.
    const std::size_t bytes = static_cast<std::size_t>(n + 3) * sizeof(VisSampleBlock);
    // Free passes this memory to std::free, so a custom alloc must return memory that malloc made.
    void* memory = alloc ? alloc(bytes) : std::malloc(bytes);
    if (memory) {
      std::memset(memory, 0, bytes);
      blocks = static_cast<VisSampleBlock*>(memory);
      count = n;
      return true;
    }
    // A wish for 7 tries 7, 6 and 5 blocks; a wish for 5 or fewer gets a single attempt.
    if (--n < kVisMinBlocks) return false;
  }
}

void VisSampleRing::Free() {
  std::free(blocks);
  blocks = nullptr;
  count = 0;
  fill = 0;
}

void VisSampleRing::Clear() {
  if (blocks) std::memset(blocks, 0, static_cast<std::size_t>(count + 3) * sizeof(VisSampleBlock));
  fill = 0;
}

namespace {

void Convert(VisSampleBlock& block, const uint8_t* in, int32_t channels, int32_t bits) {
  const int32_t frameBytes = channels * bits / 8;
  const int32_t high = bits / 8 - 1;  // little-endian: the high byte of a 16-bit sample comes second
  for (int32_t f = 0; f < kVisFrames; ++f) {
    const uint8_t* frame = in + f * frameBytes;
    uint8_t s0 = frame[high];
    uint8_t s1 = channels == 2 ? frame[bits / 8 + high] : s0;
    // Unsigned 8-bit input has its silence at 0x80; flipping the top bit makes that 0 and turns
    // 0xFF into 127.
    if (bits == 8) {
      s0 ^= 0x80;
      s1 ^= 0x80;
    }
    block.samples[2 * f] = static_cast<int8_t>(s0);
    block.samples[2 * f + 1] = static_cast<int8_t>(s1);
  }
}

}  // namespace

void VisSampleRing::Store(const void* data, int32_t bytes, int32_t channels, int32_t bits, int32_t stampMs,
                          int32_t sampleRate, int32_t fps) {
  if (!blocks || !data || bytes <= 0) return;
  if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16) || sampleRate <= 0 || fps <= 0) return;
  const int32_t frameBytes = channels * bits / 8;
  const int32_t blockBytes = frameBytes * kVisFrames;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  int64_t remaining = bytes;
  if (remaining < blockBytes) {
    // Bytes collected in another format neither fit this block's size nor belong to its frames.
    const uint32_t format = static_cast<uint32_t>(bits) << 16 | static_cast<uint32_t>(channels);
    if (format != fillFormat) {
      fill = 0;
      fillFormat = format;
    }
    const int32_t take = static_cast<int32_t>(std::min<int64_t>(blockBytes - fill, remaining));
    std::memcpy(Spare() + fill, in, static_cast<std::size_t>(take));
    fill += take;
    if (fill < blockBytes) return;
    in = Spare();
    remaining = blockBytes;
  }
  fill = 0;
  const int32_t frameMs = 1000 / fps;
  // Input bytes per frame interval: 44100 Hz at 25 fps in 16-bit stereo gives 1764 * 4 = 7056, of
  // which the first 2304 become the snapshot.
  const int64_t advance = int64_t{std::max(sampleRate / fps, 1)} * frameBytes;
  int64_t stamp = stampMs;
  while (remaining >= blockBytes) {
    int32_t freeIndex = -1, newestIndex = -1;
    int64_t newest = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (!blocks[i].used) {
        freeIndex = i;
      } else if (newestIndex < 0 || blocks[i].stampMs > newest) {
        newestIndex = i;
        newest = blocks[i].stampMs;
      }
    }
    // With no free block the newest one is overwritten, so that older ones still waiting for their
    // time survive.
    const int32_t target = freeIndex >= 0 ? freeIndex : newestIndex;
    if (target >= 0 && (stamp - newest > frameMs || stamp < newest)) {
      VisSampleBlock& block = blocks[target];
      block.used = 1;
      block.stampMs = static_cast<int32_t>(std::clamp<int64_t>(stamp, INT32_MIN, INT32_MAX));
      block.format = static_cast<uint32_t>(bits) << 16 | static_cast<uint32_t>(channels);
      Convert(block, in, channels, bits);
    }
    // One more than the interval, because the test above wants a gap greater than frameMs: after
    // 1000 at 40 ms the next stamp is 1041.
    stamp += frameMs + 1;
    if (advance >= remaining) break;
    in += advance;
    remaining -= advance;
  }
}

int32_t VisSampleRing::Choose(int32_t positionMs, int32_t frameMs) { return Scan(positionMs, frameMs, true); }

int32_t VisSampleRing::Peek(int32_t positionMs, int32_t frameMs) const {
  return const_cast<VisSampleRing*>(this)->Scan(positionMs, frameMs, false);
}

int32_t VisSampleRing::Scan(int32_t positionMs, int32_t frameMs, bool dropStale) {
  int32_t chosen = -1;
  int64_t chosenStamp = -1, chosenDistance = INT64_MAX;
  const int64_t position = positionMs;
  for (int32_t i = 0; i < count; ++i) {
    VisSampleBlock& block = blocks[i];
    if (!block.used) continue;
    const int64_t stamp = block.stampMs;
    bool take = false;
    if (stamp > position) {
      const int64_t d = stamp - position;
      take = chosen < 0 && d <= frameMs && d < chosenDistance;
      if (take) chosenDistance = d;
    } else {
      const int64_t d = position - stamp;
      // A block already due beats a chosen future one if it is within a frame. At position 1000
      // with 40 ms frames, stamp 970 replaces 1030 although both are 30 away.
      if (d < chosenDistance || (chosenStamp > position && d <= frameMs)) {
        take = true;
        chosenDistance = d;
      } else if (dropStale) {
        block.used = 0;  // stale
      }
    }
    if (take) {
      chosen = i;
      chosenStamp = stamp;
    }
  }
  return chosen;
}

int32_t VisSampleRing::Take(int32_t index, int8_t* out) {
  VisSampleBlock& block = blocks[index];
  const int32_t n = std::min(blockSize - kVisBlockHeader, kVisBuiltinBytes);
  if (out) std::memcpy(out, block.samples, static_cast<std::size_t>(n));
  block.used = 0;
  std::memset(block.samples, 0, sizeof block.samples);
  return n;
}

void MakeIdlePattern(int8_t* out, int32_t n, uint32_t frame, bool spectrum) {
  if (n <= 0) return;
  if (spectrum) {
    // Adding 4 keeps the divisor above zero; the wave gets one sample longer with each frame until
    // it wraps at n.
    const int32_t period = static_cast<int32_t>(frame % static_cast<uint32_t>(n)) + 4;
    for (int32_t i = 0; i < n; ++i) {
      int32_t w = 510 * (i % period) / period;
      // Folds the ramp 0..509 into a triangle within -127..127: a period of 4 gives 0, 127, 255,
      // 382 and so 0, 127, 0, -127.
      if (w >= 383)
        w -= 510;
      else if (w >= 128)
        w = 255 - w;
      out[i] = static_cast<int8_t>(w);
    }
    return;
  }
  const int32_t m = static_cast<int32_t>(frame % 510), v = m % 255;
  int32_t value, step;
  if (m < 255) {
    value = v < 128 ? v : 255 - v;
    step = v < 128 ? 1 : -1;
  } else {
    value = v < 128 ? -v : v - 255;
    step = -1;
  }
  for (int32_t i = 0; i < n; ++i) {
    out[i] = static_cast<int8_t>(value);
    // Turning before the step is added keeps the value within -127..127, so the cast to int8_t
    // loses nothing.
    if (value >= 127)
      step = -1;
    else if (value <= -127)
      step = 1;
    value += step;
  }
}

}  // namespace orv::vis
