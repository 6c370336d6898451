#pragma once
// render-dialog's pictures of the visualization library's settings dialogs.

namespace tool {

void AddVisDialogPictures();

}  // namespace tool
