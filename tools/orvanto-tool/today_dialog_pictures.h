#pragma once
// render-dialog's picture of the Today item's options dialog.

namespace tool {

void AddTodayDialogPictures();

}  // namespace tool
