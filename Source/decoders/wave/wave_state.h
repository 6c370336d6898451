#pragma once
// The WAVE decoder's one playback state block, shared by its playback and information code.
#include <atomic>
#include <cstdint>
#include <memory>

#include "decoders/common/pending_seek.h"
#include "decoders/wave/wave_codec.h"
#include "platform/sync/thread.h"
#include "pluginapi/records.h"

namespace orv::wave_detail {

inline constexpr std::uint32_t kPathChars = 260;
// The data length of a stream whose end only the source knows.
inline constexpr std::uint64_t kUnboundedData = UINT64_MAX;

struct WaveDecoderState {
  std::unique_ptr<WaveCodec> codec;
  std::uint32_t inputBlock = 4096;
  std::uint32_t outputBlock = 0;
  std::atomic<std::uint32_t> stop{0};
  std::atomic<std::uint32_t> paused{0};
  std::unique_ptr<plat::sync::Thread> thread;
  WAVEFORMATEX outFormat{};
  WAVEFORMATEX inFormat{};
  std::uint64_t dataStart = 0;
  std::uint64_t dataLength = 0;
  std::uint64_t readPosition = 0;
  std::atomic<std::uint32_t> seekPending{0};
  std::atomic<std::uint32_t> seekTarget{0};
  PendingSeek shownSeek;
  std::atomic<std::uint32_t> decodePosition{0};
  char16_t path[kPathChars] = {};
  // AU files store big-endian (and at 8 bits signed) samples; the codecs expect WAVE's conventions.
  std::uint32_t swapWidth = 0;
  bool flipSign8 = false;
};

WaveDecoderState& State();
DecModule& Module();

}  // namespace orv::wave_detail
