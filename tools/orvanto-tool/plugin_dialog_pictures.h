#pragma once
// render-dialog's pictures of the general plug-ins' settings dialogs.

namespace tool {

void AddPluginDialogPictures();

}  // namespace tool
