#pragma once
// The program's compiled resources that the core's dialogs use (core_resources.rc).

namespace orv {

// Registers them for the program's module; later calls do nothing.
void RegisterCoreResources();

}  // namespace orv
