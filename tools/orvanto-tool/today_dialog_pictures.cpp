// render-dialog's picture "today-options": the Today item's options dialog with the settings of the data
// folder's registry, as the Today screen runs it.
#include "today_dialog_pictures.h"

#include "controls/dialog_pictures.h"
#include "orvantotoday/settings.h"
#include "platform/dialogs/dialogs.h"
#include "pluginapi/today.h"

namespace orvantotoday {
void RegisterResources();
}

namespace tool {

void AddTodayDialogPictures() {
  orv::AddDialogPicture("today-options", [] {
    orvantotoday::RegisterResources();
    plat::dialogs::DialogBoxParam(today::kModule, orv::today::kOptionsDialogId, nullptr, &today::OptionsDialogProc, 0);
  });
}

}  // namespace tool
