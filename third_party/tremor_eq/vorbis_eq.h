#pragma once
// The frequency-domain equalizer of the Vorbis decoder: a gain table for every block size, applied to
// each channel's spectrum just before the inverse MDCT (the decoder calls ApplyVorbisEq there).
//
// A record's gain-table block holds, for each coefficient count N in 32, 64, ..., 8192, N signed 64-bit
// gains from index N on (bytes 8N to 16N - 1). A gain is a factor with 31 fraction bits.
#include <cstdint>

#include "tremor/ivorbisfile.h"

namespace vorbis_eq {

inline constexpr std::int64_t kUnity = 2147483647;  // a gain of 1.0
inline constexpr int kBands = 10;
inline constexpr int kMinCoefficients = 32;
inline constexpr int kMaxCoefficients = 8192;
inline constexpr std::size_t kBlockEntries = EQ_TABLE_BLOCK_BYTES / sizeof(std::int64_t);
static_assert(kBlockEntries == 2 * kMaxCoefficients);

// The gain table for N coefficients within a block.
inline std::int64_t* Table(std::int64_t* block, int n) { return block + n; }

}  // namespace vorbis_eq

// Fills table (n entries). count >= 0: from count band slider values and the preamp (the 256-entry
// table); count == -256: resampled from `reference`, the 256-entry table.
void BuildEqGainTable(std::int64_t* table, int n, int count, const std::int8_t* bands, std::int8_t preamp,
                      const std::int64_t* reference = nullptr);

// Switches the record's equalizer; when on, first rebuilds every table from the 10 band values and the
// preamp. Safe while another thread decodes the record: the new tables are built aside and take the old
// ones' place in one step. False when on and no table block could be had (the equalizer stays off).
bool SetVorbisEq(OggVorbis_File* vf, bool on, int count, const std::int8_t* bands, std::int8_t preamp);

// True while the record's equalizer is on.
bool VorbisEqOn(OggVorbis_File* vf);
