/*
 * Keeps named equalizer presets in memory and converts them to and from EQF images. Reading
 * decodes a whole file image and merges its records behind the entries already held; writing
 * encodes the complete library before the file is touched. Both adding and decoding build entries
 * with MakePreset and leave each name in the list once, with the newest version last. Lookups go
 * by exact name or by list index.
 */
#include "core/eq_presets.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/data_files.h"
#include "platform/files/files.h"
#include "platform/text/codepage.h"

namespace orv {

namespace {

constexpr size_t kEqfNameChars = 256;  // characters converted; the 257th byte always ends the name

// Clamps each slider byte, so a 200 read from a file is stored as 63. The bands pointer must lead
// to kEqBandCount bytes.
EqPreset MakePreset(std::u16string_view name, uint8_t preamp, const uint8_t* bands) {
  EqPreset p;
  p.name.assign(name);
  p.preamp = ClampEqSlider(preamp);
  for (int i = 0; i < kEqBandCount; ++i) p.bands[i] = ClampEqSlider(bands[i]);
  return p;
}

// Entries whose name comes again later are dropped, so each name stays once, at the place of its last
// addition: what adding them one after the other gives, in one pass.
void KeepLastOfEachName(std::vector<EqPreset>& entries) {
  std::unordered_set<std::u16string> seen;
  std::vector<EqPreset> kept;
  // Walking backwards meets the newest entry of a name first: A, B, A2 (A again) keeps A2 and B,
  // and the reversal below gives B, A2.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (seen.insert(it->name).second) kept.push_back(std::move(*it));
  }
  std::reverse(kept.begin(), kept.end());
  entries = std::move(kept);
}

}  // namespace

std::string EncodeEqfLibrary(const EqfLibrary& library) {
  std::string image(kEqfHeader, kEqfHeaderSize);
  for (const EqPreset& p : library.entries) {
    // Zeroed so that a short name is padded with NULs and the last byte of the name field stays
    // NUL even after a full-length name.
    char record[kEqfRecordSize] = {};
    const std::u16string_view name = std::u16string_view(p.name).substr(0, kEqfNameChars);
    const plat::text::Encoded bytes = plat::text::EncodeCodePage(plat::text::kAnsiCodePage, name);
    std::memcpy(record, bytes.bytes.data(), std::min(bytes.bytes.size(), kEqfNameChars));
    record[kEqfNameSize] = static_cast<char>(ClampEqSlider(p.preamp));
    for (int i = 0; i < kEqBandCount; ++i) record[kEqfNameSize + 1 + i] = static_cast<char>(ClampEqSlider(p.bands[i]));
    image.append(record, kEqfRecordSize);
  }
  return image;
}

bool DecodeEqfLibrary(EqfLibrary& library, std::string_view image) {
  if (image.size() < kEqfHeaderSize ||
      image.substr(0, kEqfHeaderSize) != std::string_view(kEqfHeader, kEqfHeaderSize)) {
    return false;
  }
  // Rounds down, which skips an incomplete tail: 600 bytes hold (600 - 31) / 268 = 2 records, and
  // the last 33 bytes are ignored.
  const size_t records = (image.size() - kEqfHeaderSize) / kEqfRecordSize;
  // The entries are taken only after the header has passed, so a rejected image changes nothing.
  // They go in front, which lets the file's records win over equal names.
  std::vector<EqPreset> merged = std::move(library.entries);
  merged.reserve(merged.size() + records);
  for (size_t r = 0; r < records; ++r) {
    const std::string_view rec = image.substr(kEqfHeaderSize + r * kEqfRecordSize, kEqfRecordSize);
    const std::string_view field = rec.substr(0, kEqfNameSize);
    // Without a NUL, find answers npos and the minimum makes the name the whole field.
    const std::string_view raw = field.substr(0, std::min(field.find('\0'), kEqfNameSize));
    uint8_t bands[kEqBandCount];
    std::memcpy(bands, rec.data() + kEqfNameSize + 1, kEqBandCount);
    merged.push_back(MakePreset(plat::text::DecodeCodePage(plat::text::kAnsiCodePage, raw).text,
                                static_cast<uint8_t>(rec[kEqfNameSize]), bands));
  }
  KeepLastOfEachName(merged);
  library.entries = std::move(merged);
  return true;
}

bool ReadEqfLibrary(EqfLibrary& library, std::u16string_view fileName) {
  std::string image;
  if (!ReadWholeFile(DataFilePath(fileName), &image)) return false;
  return DecodeEqfLibrary(library, image);
}

bool WriteEqfLibrary(const EqfLibrary& library, std::u16string_view fileName) {
  const std::string image = EncodeEqfLibrary(library);
  return plat::files::WriteFileAtomically(DataFilePath(fileName), image.data(), image.size());
}

void AddEqPreset(EqfLibrary& library, std::u16string_view name, uint8_t preamp, const uint8_t* bands) {
  // Removing first keeps names unique, so saving an existing name again moves it to the end.
  std::erase_if(library.entries, [&](const EqPreset& p) { return p.name == name; });
  if (bands) library.entries.push_back(MakePreset(name, preamp, bands));
}

// The index holds only until the library changes, since adding or decoding can shift entries.
int FindEqPreset(const EqfLibrary& library, std::u16string_view name) {
  for (size_t i = 0; i < library.entries.size(); ++i) {
    if (library.entries[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// Either output may be null to skip it, and neither is written when nothing is found. An empty
// name is still searched for; only a null one means the first entry.
int GetEqPresetValues(const EqfLibrary& library, const char16_t* name, uint8_t* preamp, uint8_t* bands) {
  const int index = name ? FindEqPreset(library, name) : (library.entries.empty() ? -1 : 0);
  if (index < 0) return 0;
  const EqPreset& p = library.entries[static_cast<size_t>(index)];
  if (preamp) *preamp = p.preamp;
  if (bands) std::copy(p.bands.begin(), p.bands.end(), bands);
  return 1;
}

// A null text only asks whether the index exists.
int GetEqPresetName(const EqfLibrary& library, int index, std::u16string* text) {
  if (index < 0 || static_cast<size_t>(index) >= library.entries.size()) return 0;
  if (text) *text = library.entries[static_cast<size_t>(index)].name;
  return 1;
}

int EqPresetCount(const EqfLibrary& library) { return static_cast<int>(library.entries.size()); }

}  // namespace orv
