#pragma once
// Named equalizer presets (preamp byte and ten band bytes) and their EQF library files, the format
// other players read too: the 31-byte header "Winamp EQ library file v1.1", 0x1A, "!--", then one
// 268-byte record per preset (the name in code page 1252, NUL-padded to 257 bytes, the preamp byte,
// the ten band bytes).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/equalizer.h"

namespace orv {

inline constexpr char kEqfHeader[] = "Winamp EQ library file v1.1\x1A!--";
inline constexpr size_t kEqfHeaderSize = 31;
inline constexpr size_t kEqfNameSize = 257;
inline constexpr size_t kEqfRecordSize = 268;
// The user's presets and the presets applied when a named media file starts.
inline constexpr char16_t kUserPresetsFile[] = u"Presets.EQF";
inline constexpr char16_t kAutoPresetsFile[] = u"AutoLoad.EQF";

struct EqPreset {
  std::u16string name;
  uint8_t preamp = kEqSliderFlat;
  std::array<uint8_t, kEqBandCount> bands{31, 31, 31, 31, 31, 31, 31, 31, 31, 31};
};

struct EqfLibrary {
  void* owner = nullptr;          // the EqualizerState that holds it: SaveCurrentAsPreset reads its values
  std::vector<EqPreset> entries;  // names unique, in order of addition
  std::u16string lastName;        // the preset last chosen in the preset dialog
};

// Adds the file's presets to the library as AddEqPreset would, one record after the other. A missing
// file or one without the exact header leaves the library as it was; a trailing partial record is
// ignored. Slider bytes above 63 are read as 63. False for a missing file or a wrong header.
// A bare file name is taken in the data folder.
bool ReadEqfLibrary(EqfLibrary& library, std::u16string_view fileName);
// Writes the whole library by atomic replace; false (the old file untouched) when it cannot.
bool WriteEqfLibrary(const EqfLibrary& library, std::u16string_view fileName);
// The file image WriteEqfLibrary writes.
std::string EncodeEqfLibrary(const EqfLibrary& library);
// Reads an image's records into the library (see ReadEqfLibrary); false for a wrong header.
bool DecodeEqfLibrary(EqfLibrary& library, std::string_view image);

// With bands: removes an entry of that name and appends the new one (bytes clamped to 0-63). Without
// bands: only removes the entry of that name.
void AddEqPreset(EqfLibrary& library, std::u16string_view name, uint8_t preamp, const uint8_t* bands);
// Index of the entry with exactly this name (case-sensitive), or -1.
int FindEqPreset(const EqfLibrary& library, std::u16string_view name);
// The named entry's bytes (a null name: the first entry); 1 when found, 0 otherwise.
int GetEqPresetValues(const EqfLibrary& library, const char16_t* name, uint8_t* preamp, uint8_t* bands);
// 1 with the entry's name, 0 for an index outside the library.
int GetEqPresetName(const EqfLibrary& library, int index, std::u16string* text);
int EqPresetCount(const EqfLibrary& library);

// The add action of the preset dialogs: 0 for an empty name; otherwise stores the player's current
// preamp and bands (of the equalizer that owns the library, else the process core's) under the name, makes it
// lastName and returns 1. Without any core there are no values to store: 0.
int SaveCurrentAsPreset(EqfLibrary& library, std::u16string_view name);

}  // namespace orv
