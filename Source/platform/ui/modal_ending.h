#pragma once
// Whether the thread's modal loops are being ended (see ModalLoop and EndModalLoops in message.h): true
// from EndModalLoops until the outermost loop has returned, while the program closes under its dialogs.
namespace plat::ui {

bool ModalLoopsEnding();

}  // namespace plat::ui
