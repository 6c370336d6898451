/*
 * Passes the graph's PCM blocks through the player's visualization and effect callbacks and keeps
 * the stream position that goes with them. SetMediaType stores the format and announces it once
 * per filter; Transform then depends on that format and on the module set by SetModule. Run just
 * raises a flag, which the next block uses to fetch a fresh base position from the graph. The
 * mutex covers the fields both threads share, and the host callbacks are called after it is
 * released.
 */
#include "decoders/dshow/capture_filter.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace orv {

namespace gr = plat::media::graph_result;

namespace {

constexpr std::int64_t kUnitsPerSecond = 10'000'000;  // 100-ns units
constexpr std::int64_t kUnitsPerMs = 10'000;
constexpr std::int32_t kVisLatencyMs = 5000;

}  // namespace

void CaptureFilter::JoinGraph(plat::media::FilterGraph* graph) {
  std::lock_guard<std::mutex> guard(lock_);
  graph_ = graph;
}

std::int32_t CaptureFilter::CheckInputType(const plat::media::GraphAudioFormat& format) {
  const bool pcm = format.formatTag == 1 && (format.bitsPerSample == 8 || format.bitsPerSample == 16);
  return pcm ? gr::kOk : gr::kTypeNotAccepted;
}

std::int32_t CaptureFilter::SetMediaType(const plat::media::GraphAudioFormat& format) {
  DecModule* m = nullptr;
  std::int32_t kbps = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    format_ = {format.samplesPerSecond, format.bitsPerSample / 8, format.channels};
    // A format that comes before the module is stored but not announced, and the flag stays clear
    // so a later call can still announce it. After the announcement, a new format still changes
    // how blocks are processed.
    if (!module_ || formatAnnounced_) return gr::kOk;
    formatAnnounced_ = true;
    // Without a stream figure, 44100 Hz 16-bit stereo at 176400 bytes a second gives 176400 * 8 /
    // 1000 = 1411.
    m = module_;
    // The PCM's figure is the decoder's output, not what the file holds: shown only when the stream's is
    // unknown. A second call with the stream's would be dropped, as the host takes one a second.
    kbps = streamKbps_ >= 0
               ? streamKbps_
               : static_cast<std::int32_t>(static_cast<std::int64_t>(format.averageBytesPerSecond) * 8 / 1000);
  }
  const std::int32_t rate = format.samplesPerSecond;
  if (m->visOpen) m->visOpen(kVisLatencyMs, rate);
  if (m->visSelect) m->visSelect(rate, format.channels);
  if (m->setInfo) m->setInfo(kbps, rate / 1000, format.channels, 0);
  return gr::kOk;
}

void CaptureFilter::Run() { reloadPosition_ = true; }

std::int32_t CaptureFilter::SetModule(DecModule* module) {
  std::lock_guard<std::mutex> guard(lock_);
  module_ = module;
  return gr::kOk;
}

std::int32_t CaptureFilter::SetNoVideo(std::int32_t flag) {
  std::lock_guard<std::mutex> guard(lock_);
  noVideo_ = flag;
  return gr::kOk;
}

std::int32_t CaptureFilter::SetStreamKbps(std::int32_t kbps) {
  std::lock_guard<std::mutex> guard(lock_);
  streamKbps_ = kbps;
  return gr::kOk;
}

std::int64_t CaptureFilter::PositionLocked() const {
  if (format_.sampleRate <= 0) return basePosition_;
  // Multiplying before dividing keeps the fraction of a second: 1024 frames at 44100 Hz give
  // 232199 units, about 23 ms.
  return basePosition_ + framesSinceBase_ * kUnitsPerSecond / format_.sampleRate;
}

std::int64_t CaptureFilter::StreamPosition() const {
  std::lock_guard<std::mutex> guard(lock_);
  return PositionLocked();
}

std::span<const std::uint8_t> CaptureFilter::Transform(std::span<std::uint8_t> block) {
  std::unique_lock<std::mutex> guard(lock_);
  DecModule* m = module_;
  const Format f = format_;
  if (block.empty() || !m || (f.bytesPerSample != 1 && f.bytesPerSample != 2) || f.channels <= 0 || f.sampleRate <= 0)
    return block;

  // A Run that arrives after this exchange raises the flag again, so the following block reloads
  // once more.
  if (reloadPosition_.exchange(false)) {
    std::int64_t position = 0;
    // Kept as it was when the graph cannot tell.
    if (graph_ && graph_->GetCurrentPosition(&position) == gr::kOk) {
      basePosition_ = position;
      framesSinceBase_ = 0;
    }
  }
  // Taken before this block's frames are counted, so the visualization gets the time at which the
  // block starts.
  const std::int64_t positionMs =
      std::clamp<std::int64_t>(PositionLocked() / kUnitsPerMs, 0, std::numeric_limits<std::int32_t>::max());
  const std::int32_t length = static_cast<std::int32_t>(std::min<std::size_t>(block.size(), INT32_MAX));
  const std::int32_t bits = f.bytesPerSample * 8;
  const std::int32_t frameBytes = f.channels * f.bytesPerSample;
  const std::int32_t frames = length / frameBytes;
  framesSinceBase_ += frames;
  // The host words may wait for the player; the control thread never waits for them here.
  guard.unlock();

  if (m->visAddSamples) m->visAddSamples(block.data(), length, f.channels, bits, static_cast<std::int32_t>(positionMs));
  if (m->visReserved) m->visReserved(block.data(), length, f.channels, bits, static_cast<std::int32_t>(positionMs));
  if (!m->dspProcess) return block;

  std::int32_t capacity = frames;
  // An answer below the block's own frames still leaves room for them.
  if (m->dspOutputSize) capacity = std::max(capacity, m->dspOutputSize(frames));
  // In place only when the chain cannot lengthen the block and the samples are aligned as it reads them.
  const bool inPlace =
      capacity == frames && reinterpret_cast<std::uintptr_t>(block.data()) % alignof(std::int16_t) == 0;
  std::uint8_t* data = block.data();
  if (!inPlace) {
    const std::size_t bytes = static_cast<std::size_t>(capacity) * static_cast<std::size_t>(frameBytes);
    // Rounded up to whole 16-bit words: 1001 bytes of 8-bit mono need 501. The element type also
    // gives the chain the alignment it reads with.
    scratch_.assign((bytes + 1) / 2, 0);
    data = reinterpret_cast<std::uint8_t*>(scratch_.data());
    std::memcpy(data, block.data(), static_cast<std::size_t>(frames) * static_cast<std::size_t>(frameBytes));
  }
  std::int32_t framesOut = m->dspProcess(reinterpret_cast<std::int16_t*>(data), frames, f.channels, bits, f.sampleRate);
  framesOut = std::clamp(framesOut, 0, capacity);
  const std::size_t outBytes = static_cast<std::size_t>(framesOut) * static_cast<std::size_t>(frameBytes);
  // The result points into scratch_, so it holds until a later block refills the scratch.
  if (!inPlace) return {data, outBytes};
  // An unchanged frame count returns the whole block, including bytes past the last whole frame.
  if (framesOut == frames) return block;
  return block.first(outBytes);
}

std::shared_ptr<CaptureFilter> CreateCaptureFilter() { return std::make_shared<CaptureFilter>(); }

}  // namespace orv
