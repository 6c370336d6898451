#pragma once
// The visualization's sample ring: down-sampled 576-frame snapshots of the decoded audio, each stamped
// with its output time, stored by the decode thread and taken by the display tick.
#include <cstddef>
#include <cstdint>

namespace orv::vis {

inline constexpr int32_t kVisFrames = 576;
inline constexpr int32_t kVisBuiltinBytes = kVisFrames * 2;  // interleaved signed 8-bit stereo

struct VisSampleBlock {
  uint32_t used;     // 0 free
  int32_t stampMs;   // output time of the first frame
  uint32_t format;   // bits << 16 | channels of the input
  int8_t samples[kVisBuiltinBytes];
};
static_assert(sizeof(VisSampleBlock) == 1164);
inline constexpr int32_t kVisBlockSize = sizeof(VisSampleBlock);
inline constexpr int32_t kVisBlockHeader = kVisBlockSize - kVisBuiltinBytes;

// A long latency from a decoder must not make the ring unbounded.
inline constexpr int64_t kVisMaxBlocks = 4096;
inline constexpr int32_t kVisMinBlocks = 5;

// fps x latency x 2 / 1000 + 1 blocks, computed in 64 bits and capped.
int32_t VisRingCount(int32_t fps, int32_t maxLatencyMs);

// The frame interval in ms for a stored visSpeed; below 1 it counts as 10.
int32_t VisFramesPerSecond(int32_t visSpeed);

using VisAllocFn = void* (*)(std::size_t bytes);

struct VisSampleRing {
  VisSampleBlock* blocks = nullptr;
  int32_t count = 0;
  int32_t blockSize = kVisBlockSize;
  int32_t fill = 0;         // bytes collected in the spare block
  uint32_t fillFormat = 0;  // bits << 16 | channels of the collected bytes

  VisSampleRing() = default;
  VisSampleRing(const VisSampleRing&) = delete;
  VisSampleRing& operator=(const VisSampleRing&) = delete;
  ~VisSampleRing() { Free(); }

  // Replaces the ring with (count + 3) zeroed blocks; a failed allocation retries with one block less
  // while at least 5 remain. False (and no ring) when none could be made.
  bool Allocate(int32_t wanted, VisAllocFn alloc = nullptr);
  void Free();
  void Clear();  // every block free and zeroed, nothing collected
  // The panel holds the ring as it would an owning pointer.
  void reset() { Free(); }
  explicit operator bool() const { return blocks != nullptr; }

  // Stores at most one snapshot per frame interval of the input. Formats other than 1-2 channels of 8 or
  // 16 bits, a zero rate or frame rate, and empty input are dropped whole.
  void Store(const void* data, int32_t bytes, int32_t channels, int32_t bits, int32_t stampMs, int32_t sampleRate,
             int32_t fps);

  // The used block due at the output position (stale ones are freed on the way), or -1.
  int32_t Choose(int32_t positionMs, int32_t frameMs);
  // The block Choose would take now, leaving the ring as it is.
  int32_t Peek(int32_t positionMs, int32_t frameMs) const;

  // Copies the block's samples out (up to kVisBuiltinBytes), then frees and zeroes it. Returns the bytes.
  int32_t Take(int32_t index, int8_t* out);

 private:
  uint8_t* Spare() { return reinterpret_cast<uint8_t*>(blocks + count); }
  int32_t Scan(int32_t positionMs, int32_t frameMs, bool dropStale);
};

// Fills `out` with the pattern drawn while no samples are due, for the frame counter `frame`.
void MakeIdlePattern(int8_t* out, int32_t n, uint32_t frame, bool spectrum);

}  // namespace orv::vis
