#pragma once
// The program's compiled resources that belong to the foundation (foundation_resources.rc): the menu-bar
// resources 4801-4804 and the soft keys' texts.

namespace orv {

// Registers them for the program's module; later calls do nothing.
void RegisterFoundationResources();

}  // namespace orv
