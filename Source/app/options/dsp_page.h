#pragma once
// The DSP page of the Options sheet: the one effect module that processes audio, effects on or off, and
// the chosen module's settings, embedded in the page when the module brings a settings dialog.
#include <cstdint>

#include "platform/ui/types.h"
#include "pluginapi/records.h"

namespace orv {

inline constexpr uint32_t kDspPageTemplate = 530;
inline constexpr int kDspHostArea = 1121;
inline constexpr int kEmbeddedDspDialog = 1122;

// Registers the page's template and texts; later calls do nothing.
void RegisterDspPageResources();

intptr_t OptionsDspPageProc(plat::ui::HWND page, plat::ui::UINT message, plat::ui::WPARAM wParam,
                            plat::ui::LPARAM lParam);

// The embedded dialog's procedure: every message goes to the module's own dialog procedure.
intptr_t DspDialogHostProc(plat::ui::HWND dialog, plat::ui::UINT message, plat::ui::WPARAM wParam,
                           plat::ui::LPARAM lParam);

// Makes the module's settings dialog a child filling `hostArea`, from the template its library holds;
// null when the module has none or it cannot be made.
plat::ui::HWND EmbedDspDialog(plat::ui::HWND hostArea, DspModule* module);
// Confirms the dialog to its module (IDOK, then IDCANCEL) and destroys it.
void CloseDspDialog(plat::ui::HWND dialog);

}  // namespace orv
