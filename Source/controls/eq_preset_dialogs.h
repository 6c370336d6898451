#pragma once
// The equalizer's dialogs as the core asks for them: the equalizer dialog over the main window, the
// preset choosers through the name-list dialog, and the EQF file choosers, which answer as a cancelled
// dialog (no file chosen).
#include <memory>
#include <optional>
#include <string>

#include "core/core_factory.h"
#include "core/eq_presets.h"
#include "platform/ui/types.h"

namespace orv {

// Asks "Equalizer preset will be permanently deleted.  Continue?" (Yes/No); on Yes removes the preset and
// answers 1, else 0.
int ConfirmDeletePreset(EqfLibrary& library, plat::ui::HWND owner, std::u16string_view name);

// The user's choice among the library's presets (add and delete offered); it becomes the library's
// lastName. Nothing when cancelled or nothing was chosen. The list opens at `initial`, else lastName.
std::optional<std::u16string> ShowPresetsDialog(EqfLibrary& library, plat::ui::HWND owner,
                                                const char16_t* initial = nullptr);
// The name the player's current values were stored under (the field starts with `initial`); nothing
// when cancelled.
std::optional<std::u16string> ShowAddPresetDialog(EqfLibrary& library, plat::ui::HWND owner,
                                                  const std::u16string& initial);

std::unique_ptr<CoreEqDialogs> MakeEqDialogs();

// `others` with the equalizer's dialogs in place of its own.
std::unique_ptr<CoreFactory> WithEqDialogs(std::unique_ptr<CoreFactory> others);

}  // namespace orv
