#pragma once
// The equalizer filter, its preset libraries (EQF files) and its dialogs, as the core's equalizer state
// uses them. An EQF preset holds the ten band bytes and the preamp byte.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv {

struct EqValues {
  std::array<uint8_t, 10> bands{};
  uint8_t preamp = 31;
  friend bool operator==(const EqValues&, const EqValues&) = default;
};

class CoreEqfLibrary {
 public:
  virtual ~CoreEqfLibrary() = default;
  // Reads the file; a missing file leaves the library empty.
  virtual bool Load(const std::u16string& file) = 0;
  virtual int32_t Count() const = 0;
  virtual std::u16string Name(int32_t index) const = 0;
  // Case-insensitive lookup.
  virtual std::optional<EqValues> Find(const std::u16string& name) const = 0;
  // Adds or replaces and writes the library's file.
  virtual void Add(const std::u16string& name, const EqValues& values) = 0;
};

// The filter, file and dialog services of the equalizer.
class CoreEqualizer {
 public:
  virtual ~CoreEqualizer() = default;
  virtual std::unique_ptr<CoreEqfLibrary> CreateLibrary() = 0;
  // Recomputes the core's filter.
  virtual void Setup(bool on, const EqValues& values) = 0;
  // The first preset of an EQF file, none when it cannot be read or has none.
  virtual std::optional<EqValues> ReadFirstPreset(const std::u16string& file) = 0;
  // Writes a new library with one preset "Entry1".
  virtual bool WriteSinglePreset(const std::u16string& file, const EqValues& values) = 0;
  // Dialogs; an empty answer or none means cancelled.
  using LiveCallback = void (*)(void* context, uint32_t on, uint8_t preamp, const uint8_t* bands);
  virtual int32_t ShowEqualizerDialog(uint32_t* on, EqValues* values, LiveCallback live, void* context) = 0;
  virtual std::optional<std::u16string> ShowPresetsDialog(CoreEqfLibrary& library) = 0;
  virtual std::optional<std::u16string> ShowAddPresetDialog(CoreEqfLibrary& library, const std::u16string& proposal,
                                                            const EqValues& values) = 0;
  virtual std::optional<std::u16string> ShowOpenFileDialog(const std::u16string& title,
                                                           const std::u16string& filter) = 0;
  virtual std::optional<std::u16string> ShowSaveFileDialog(const std::u16string& title,
                                                           const std::u16string& filter) = 0;
};

// Libraries in memory, a filter that does nothing, dialogs that are cancelled.
std::unique_ptr<CoreEqualizer> MakeEqualizerStandIn();

}  // namespace orv
