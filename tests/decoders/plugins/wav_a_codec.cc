// Test WAVE codec library: index 0 is of another version (skipped), index 1 converts the made-up
// format tag 0x7777 (one byte a sample) to 16-bit PCM as byte * 256 (this library) or byte * -256
// (wav_b_codec, built from this file with SAMPLE_SCALE -256).
#include <cstring>

#include "pluginapi/wave_codec_plugin.h"

#ifndef SAMPLE_SCALE
// Only a default: wav_b_codec.cc defines its own value before it includes this file.
#define SAMPLE_SCALE 256
#endif

namespace {

using namespace plat::acm;
// Counts the Release calls of both descriptors, as they share the function.
int releases = 0;

std::int32_t Supports(orv::WavePluginDescriptor*, std::uint32_t tag) { return tag == 0x7777; }
void Release(orv::WavePluginDescriptor*) { ++releases; }
std::uint32_t Accept(orv::WavePluginDescriptor*, const WAVEFORMATEX* in) {
  return in->wFormatTag == 0x7777 ? 0 : MMSYSERR_INVALPARAM;
}
// Convert neither mixes nor resamples, so only 16-bit PCM with the input's channel count is
// accepted.
std::uint32_t Open(orv::WavePluginDescriptor*, const WAVEFORMATEX* in, const WAVEFORMATEX* out) {
  return out->wFormatTag == WAVE_FORMAT_PCM && out->wBitsPerSample == 16 && out->nChannels == in->nChannels
             ? 0
             : MMSYSERR_INVALPARAM;
}
// One byte becomes one 16-bit sample: 100 bytes in need 200 out.
std::uint32_t Size(orv::WavePluginDescriptor*, std::uint32_t in, std::uint32_t* out) {
  *out = in * 2;
  return 0;
}
std::uint32_t Nothing(orv::WavePluginDescriptor*, ACMSTREAMHEADER*) { return 0; }
std::uint32_t Convert(orv::WavePluginDescriptor*, ACMSTREAMHEADER* h) {
  // The smaller of the source bytes and the whole samples that fit: 10 bytes into a room of 15
  // give 7.
  std::uint32_t n = h->cbSrcLength < h->cbDstLength / 2 ? h->cbSrcLength : h->cbDstLength / 2;
  for (std::uint32_t i = 0; i < n; ++i) {
    // The cast wraps: 200 * 256 = 51200 becomes -14336, and with -256 it becomes 14336.
    const auto v = static_cast<std::int16_t>(h->pbSrc[i] * SAMPLE_SCALE);
    // memcpy, because pbDst need not be aligned for 16-bit writes.
    std::memcpy(h->pbDst + 2 * i, &v, 2);
  }
  h->cbSrcLengthUsed = h->cbSrcLength;
  h->cbDstLengthUsed = n * 2;
  return 0;
}
const char16_t* Name(orv::WavePluginDescriptor*) { return u"Test codec"; }
const char16_t* Describe(orv::WavePluginDescriptor*, std::int32_t index, std::uint32_t* tag) {
  // There is one format; null answers every other index.
  if (index != 0) return nullptr;
  *tag = 0x7777;
  return u"One byte a sample";
}

// Differs from `current` only in its first number.
orv::WavePluginDescriptor older = {1, Supports, Release, Accept, Open, Size, Nothing, Nothing, Convert, Name, Describe};
orv::WavePluginDescriptor current = {2,       Supports, Release, Accept, Open,    Size,
                                     Nothing, Nothing,  Convert, Name,   Describe};

}  // namespace

// Indexes other than 0 and 1 get null.
extern "C" __attribute__((visibility("default"))) orv::WavePluginDescriptor* OrvantoWavePlugin(std::int32_t index) {
  return index == 0 ? &older : index == 1 ? &current : nullptr;
}

extern "C" __attribute__((visibility("default"))) int WavePluginTestReleases() { return releases; }
