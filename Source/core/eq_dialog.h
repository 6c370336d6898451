#pragma once
// The equalizer dialog: the playlist dialog's template taken over, its controls replaced by eleven rows
// (the preamp, then the ten bands), each a label and a track bar of 11 steps. Moved track bars are
// applied 500 ms after the last movement so that dragging does not recompute the filter on every step.
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

inline constexpr int kEqDialogTemplate = 105;
// Commands and control ids of the dialog.
inline constexpr int kEqCmdEnabled = 1000;
inline constexpr int kEqCmdReset = 1001;
inline constexpr int kEqFirstTrackbar = 1002;  // + row (0 the preamp, 1-10 the bands)
inline constexpr int kEqFirstLabel = 1100;     // + row
inline constexpr uintptr_t kEqApplyTimer = 1;
inline constexpr uint32_t kEqApplyDelayMs = 500;

// Called with the dialog's values: the on word, the preamp byte and the ten band bytes.
using EqApplyFn = void (*)(void* context, uint32_t on, uint8_t preamp, const uint8_t* bands);

// Runs the dialog modally over `owner`. `values` holds the preamp byte and the ten band bytes; they and
// *on follow the dialog. 1 when closed with Done; Cancel (2) first restores and applies the values the
// dialog started with; -1 when it cannot be shown.
int32_t ShowEqualizerDialog(plat::ui::HWND owner, uint32_t* on, uint8_t* values, EqApplyFn apply, void* context);

// Slider byte (0-63) to track bar position (0-10) and back.
inline int EqPositionOf(uint8_t value) { return 10 - value / 6; }
inline uint8_t EqValueOf(int position) { return static_cast<uint8_t>(61 - 6 * position); }

}  // namespace orv
