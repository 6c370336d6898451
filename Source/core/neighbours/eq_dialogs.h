#pragma once
// The equalizer's dialogs as the core's equalizer commands use them; the controls that draw them are
// built elsewhere. An empty answer or none means cancelled.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/eq_presets.h"

namespace orv {

class CoreEqDialogs {
 public:
  virtual ~CoreEqDialogs() = default;
  // Called with every change while the user drags.
  using LiveCallback = void (*)(void* context, uint32_t on, uint8_t preamp, const uint8_t* bands);
  // 1 when confirmed; *on, *preamp and the ten bands then hold the dialog's values.
  virtual int32_t ShowEqualizerDialog(uint32_t* on, uint8_t* preamp, uint8_t* bands, LiveCallback live,
                                      void* context) = 0;
  // The chosen preset's name.
  virtual std::optional<std::u16string> ShowPresetsDialog(EqfLibrary& library) = 0;
  // Stores the player's current values under the entered name (SaveCurrentAsPreset) and returns it.
  virtual std::optional<std::u16string> ShowAddPresetDialog(EqfLibrary& library, const std::u16string& proposal) = 0;
  virtual std::optional<std::u16string> ShowOpenFileDialog(const std::u16string& title,
                                                           const std::u16string& filter) = 0;
  virtual std::optional<std::u16string> ShowSaveFileDialog(const std::u16string& title,
                                                           const std::u16string& filter) = 0;
};

// Every dialog is cancelled.
std::unique_ptr<CoreEqDialogs> MakeEqDialogsStandIn();

}  // namespace orv
