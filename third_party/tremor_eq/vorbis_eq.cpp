#include "tremor_eq/vorbis_eq.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

namespace {

using namespace vorbis_eq;

constexpr int kEdges = 12;
constexpr int kEdgeHz[kEdges] = {0, 60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000, 22050};
constexpr int kSpanHz = 22050;
constexpr int kReferenceSize = 256;
// Just below ln(10) / 20: exp(dB * this) is the dB level's factor.
constexpr double kDbToExponent = 0.1151292473077774;
// A stored gain stays far below the 64-bit limit however loud the sliders are set.
constexpr double kMaxGain = 4611686018427387904.0;  // 2^62
// Index 0 of a block (below every table): 1 when every gain is 1.0, so the spectrum is left as it is.
constexpr std::size_t kFlatIndex = 0;

double Level(std::int8_t v) { return 20.0 - v * 0.6349206349206349; }

std::atomic_ref<void*> BlockSlot(OggVorbis_File* vf) { return std::atomic_ref<void*>(vf->eq_tables); }
std::atomic_ref<unsigned int> OnWord(OggVorbis_File* vf) { return std::atomic_ref<unsigned int>(vf->eq_on); }

bool IsTableSize(int n) { return n >= kMinCoefficients && n <= kMaxCoefficients && (n & (n - 1)) == 0; }

}  // namespace

void BuildEqGainTable(std::int64_t* table, int n, int count, const std::int8_t* bands, std::int8_t preamp,
                      const std::int64_t* reference) {
  if (count == -kReferenceSize) {
    for (int k = 0; k < n; ++k) table[k] = reference[static_cast<std::int64_t>(k) * kReferenceSize / n];
    return;
  }
  if (count < kBands) return;
  double edgeLevel[kEdges];
  const double pre = Level(preamp);
  edgeLevel[0] = Level(bands[0]) + pre;
  // Edge e (60 Hz ... 16000 Hz) carries band e - 1.
  for (int e = 1; e < kEdges - 1; ++e) edgeLevel[e] = Level(bands[e - 1]) + pre;
  edgeLevel[kEdges - 1] = Level(bands[kBands - 1]) + pre;
  auto levelAt = [&](int j, int f) {
    const double t = static_cast<double>(f - kEdgeHz[j]) / (kEdgeHz[j + 1] - kEdgeHz[j]);
    return edgeLevel[j] + (edgeLevel[j + 1] - edgeLevel[j]) * t;
  };
  for (int k = 0; k < n; ++k) {
    const int lo = static_cast<int>(static_cast<std::int64_t>(k) * kSpanHz / n);
    const int hi = static_cast<int>(static_cast<std::int64_t>(k + 1) * kSpanHz / n);
    double sum = 0, width = 0;
    for (int j = 0; j + 1 < kEdges; ++j) {
      if (kEdgeHz[j] > hi || kEdgeHz[j + 1] < lo) continue;
      const int a = std::max(kEdgeHz[j], lo);
      const int b = std::min(kEdgeHz[j + 1], hi);
      if (b <= a) continue;
      sum += (levelAt(j, a) + levelAt(j, b)) / 2 * (b - a);
      width += b - a;
    }
    if (width == 0) continue;
    const double gain = std::exp(sum / width * kDbToExponent) * 2147483647.0;
    table[k] = static_cast<std::int64_t>(std::min(gain, kMaxGain));
  }
}

bool SetVorbisEq(OggVorbis_File* vf, bool on, int count, const std::int8_t* bands, std::int8_t preamp) {
  if (!on) {
    OnWord(vf).store(0, std::memory_order_release);
    return true;
  }
  // Built aside, then swapped in whole: the decode thread never sees a half-built table.
  auto* block = static_cast<std::int64_t*>(std::calloc(1, EQ_TABLE_BLOCK_BYTES));
  if (!block) {
    OnWord(vf).store(0, std::memory_order_release);
    return false;
  }
  std::int64_t* reference = Table(block, kReferenceSize);
  BuildEqGainTable(reference, kReferenceSize, count, bands, preamp);
  for (int n : {8192, 4096, 2048, 1024, 512, 128, 64, 32}) {
    BuildEqGainTable(Table(block, n), n, -kReferenceSize, nullptr, 0, reference);
  }
  block[kFlatIndex] = std::all_of(reference, reference + kReferenceSize, [](std::int64_t g) { return g == kUnity; });
  // The old block is ours to free unless the decode thread holds it; then it frees it itself.
  std::free(BlockSlot(vf).exchange(block, std::memory_order_acq_rel));
  OnWord(vf).store(1, std::memory_order_release);
  return true;
}

bool VorbisEqOn(OggVorbis_File* vf) { return OnWord(vf).load(std::memory_order_acquire) != 0; }

void ApplyVorbisEq(OggVorbis_File* vf, ogg_int32_t* x, int n) {
  if (!vf || !IsTableSize(n) || OnWord(vf).load(std::memory_order_acquire) == 0) return;
  // Held for the length of one spectrum; a rebuild meanwhile puts a new block in the slot.
  auto* block = static_cast<std::int64_t*>(BlockSlot(vf).exchange(nullptr, std::memory_order_acq_rel));
  if (!block) return;
  if (!block[kFlatIndex]) {
    const std::int64_t* table = Table(block, n);
    for (int k = 0; k < n; ++k) {
      // 32 x 64 bits needs more than 64: the product is taken in 128 bits and saturated.
      const __int128 product = static_cast<__int128>(x[k]) * table[k];
      const __int128 scaled = product >> 31;
      x[k] = static_cast<ogg_int32_t>(std::clamp<__int128>(scaled, INT32_MIN, INT32_MAX));
    }
  }
  void* empty = nullptr;
  if (!BlockSlot(vf).compare_exchange_strong(empty, block, std::memory_order_acq_rel)) std::free(block);
}
