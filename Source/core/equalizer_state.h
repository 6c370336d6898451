#pragma once
// The player's equalizer values (on, preamp, ten bands, the shown name, auto-load), their two preset
// libraries, the equalizer commands and dialogs, and applying the values to the decoder or to the core's
// filter. Lives as long as the core; the user-interface thread alone touches it, except the
// decoder-does-equalizer word, which decode threads read.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/eq_presets.h"
#include "core/module_host.h"
#include "core/neighbours/eq_dialogs.h"
#include "core/neighbours/main_window.h"
#include "foundation/settings.h"

namespace orv {

// Equalizer value codes of GetEqValue / SetEqValue.
inline constexpr int32_t EQ_PREAMP = -1;
inline constexpr int32_t EQ_ENABLED = -2;
inline constexpr int32_t EQ_AUTOLOAD = -3;
inline constexpr int32_t EQ_RESET = -4;
inline constexpr int32_t EQ_SAVE = -10;
inline constexpr int32_t EQ_LOAD = -11;
inline constexpr int32_t EQ_HAS_NAME = -12;
inline constexpr int32_t EQ_DIALOG = -15;
// Values of the load and save commands.
inline constexpr int32_t EQCMD_PRESETS = -8;
inline constexpr int32_t EQCMD_AUTOLOAD = -7;
inline constexpr int32_t EQCMD_DEFAULT = -6;
inline constexpr int32_t EQCMD_FILE = -5;
inline constexpr int32_t EQCMD_NEXT = -14;
inline constexpr int32_t EQCMD_PREVIOUS = -13;

struct EqValues {
  uint32_t enabled = 0;
  std::array<uint8_t, 10> bands{};
  uint8_t preamp = 31;
  uint8_t autoLoad = 0;
  // The name shown for the values: a preset's, "Custom", "Neutral", "Auto".
  std::u16string name;
  // The auto-load preset name of the last file started.
  std::u16string autoLoadKey;
};

// What the equalizer asks of the core around it.
struct EqualizerLinks {
  Settings* settings = nullptr;
  ModuleHost* modules = nullptr;
  MainWindowLink* mainWindow = nullptr;
  std::unique_ptr<CoreEqDialogs> dialogs;
  // The skin view shows the values again.
  std::function<void()> showChanged;
  // The equalizer dialog's live values, taken as the user's own changes.
  std::function<void(uint32_t on, uint8_t preamp, const uint8_t* bands)> takeLive;
};

class EqualizerState {
 public:
  // The values start from the settings.
  explicit EqualizerState(EqualizerLinks links);

  int32_t GetValue(int32_t code) const;
  // Carries out a value code (a value, reset, a dialog, a load or save command); true when the filter
  // must be set up again if audio plays.
  bool SetValue(int32_t code, int32_t value);
  // The values into the settings.
  void StoreSettings();
  // The preset name that automatic loading looks up for a path: a file's name, else the whole path.
  std::u16string& GetAutoLoadKey(std::u16string& out, const std::u16string& path) const;
  // The auto-load step of a start of playback: the file's preset, the handlers' values, then Apply.
  void AutoLoad(const std::u16string& path);
  // Hands the values to the current decoder's equalizer, else sets up the core's filter.
  void Apply();
  // Non-zero when the current decoder equalizes itself (read on decode threads).
  static uint32_t DecoderDoesEqualizer();
  static void ClearDecoderDoesEqualizer();

  // The user's and the automatic presets, read from and written to their files in the folder.
  void ReadPresets(const std::u16string& userFile, const std::u16string& autoFile);
  void WritePresets(const std::u16string& userFile, const std::u16string& autoFile);
  // At shutdown: the preset libraries go; the values stay.
  void ReleasePresets();
  EqfLibrary* Presets() { return presets_.get(); }
  EqfLibrary* AutoLoadPresets() { return autoLoadPresets_.get(); }

  EqValues& Values() { return values_; }
  const EqValues& Values() const { return values_; }

 private:
  void TakePreset(uint8_t preamp, const uint8_t* bands, const std::u16string& name);
  // Takes the named preset of the library (null name: its first); false when it has none such.
  bool TakeFromLibrary(const EqfLibrary* library, const char16_t* name, const std::u16string& shownName);
  void CyclePreset(bool next);
  bool RunLoadCommand(int32_t command);
  void RunSaveCommand(int32_t command);
  static void LiveCallback(void* context, uint32_t on, uint8_t preamp, const uint8_t* bands);

  EqualizerLinks links_;
  Settings& settings_;
  EqValues values_;
  std::unique_ptr<EqfLibrary> presets_;
  std::unique_ptr<EqfLibrary> autoLoadPresets_;
};

}  // namespace orv
