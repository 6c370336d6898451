#pragma once
// The compiled resources of the controls and dialogs (controls_resources.rc).

namespace orv {

// Registers them for the program's module; later calls do nothing.
void RegisterControlsResources();

}  // namespace orv
