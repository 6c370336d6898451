#pragma once
// The audio filter the graph decoder inserts into every graph under the name "Orvanto", between the graph's
// audio decoder and its renderer: each block of 8- or 16-bit PCM feeds the player's visualization and runs
// through its equalizer and effect chain (the host words of the decoder's record) before the renderer
// plays it. Other formats are refused, so the filter then stays out of the audio path.
//
// Threads: Transform runs on the graph's streaming thread; everything else on the thread that builds and
// controls the graph.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/media/filter_graph.h"
#include "pluginapi/records.h"

namespace orv {

// What the decoder tells the filter after creating it.
class CaptureFilterConfig {
 public:
  virtual ~CaptureFilterConfig() = default;
  // The record whose host words the filter calls; kOk.
  virtual std::int32_t SetModule(DecModule* module) = 0;
  // Whether the graph shows no video; kOk (kept only).
  virtual std::int32_t SetNoVideo(std::int32_t flag) = 0;
  // The bit rate of the stream the graph decodes, in kbit/s, for the format's announcement; kOk. Until it
  // is set the announcement carries the PCM's own.
  virtual std::int32_t SetStreamKbps(std::int32_t kbps) = 0;
};

class CaptureFilter final : public plat::media::GraphAudioFilter, public CaptureFilterConfig {
 public:
  // The filter's name in the graph.
  static constexpr char16_t kName[] = u"Orvanto";

  void JoinGraph(plat::media::FilterGraph* graph) override;
  std::int32_t CheckInputType(const plat::media::GraphAudioFormat& format) override;
  std::int32_t SetMediaType(const plat::media::GraphAudioFormat& format) override;
  void Run() override;
  std::span<const std::uint8_t> Transform(std::span<std::uint8_t> block) override;

  std::int32_t SetModule(DecModule* module) override;
  std::int32_t SetNoVideo(std::int32_t flag) override;
  std::int32_t SetStreamKbps(std::int32_t kbps) override;

  // The stream position of the next block, in 100-ns units.
  std::int64_t StreamPosition() const;

 private:
  struct Format {
    std::int32_t sampleRate = 0;
    std::int32_t bytesPerSample = 0;
    std::int32_t channels = 0;
  };
  std::int64_t PositionLocked() const;

  mutable std::mutex lock_;
  plat::media::FilterGraph* graph_ = nullptr;
  // The position counts whole frames since the last reload, so no rounding error builds up per block.
  std::int64_t basePosition_ = 0;  // 100-ns units
  std::int64_t framesSinceBase_ = 0;
  DecModule* module_ = nullptr;
  std::int32_t noVideo_ = 0;
  std::int32_t streamKbps_ = -1;  // none set
  bool formatAnnounced_ = false;
  std::atomic<bool> reloadPosition_{false};
  Format format_;
  // Blocks the effect chain may lengthen are processed here, never past the graph's block (streaming
  // thread only).
  std::vector<std::int16_t> scratch_;
};

// A new filter, as the graph decoder asks for one.
std::shared_ptr<CaptureFilter> CreateCaptureFilter();

}  // namespace orv
