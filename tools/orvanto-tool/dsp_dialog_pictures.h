#pragma once
// render-dialog's pictures of the effect modules' settings dialogs ("dsp-boost", ... "dsp-multi").

namespace tool {

void AddDspDialogPictures();

}  // namespace tool
