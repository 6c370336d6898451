#pragma once
// Sample pages that show the option tree, the choice combo and the select bar until the option pages and
// the playlist screen use them; each runs modally until it is cancelled.
namespace orv {

void ShowOptionTreeSample();
// The sleep-timer combo at 30 minutes with its number editor open.
void ShowChoiceComboSample();
// The bar at the top of a full-screen page: a long left label and a right item with a key character.
void ShowSelectBarSample();

}  // namespace orv
