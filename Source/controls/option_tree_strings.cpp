/*
 * Looks up one of the option tree's texts by id, registering the controls' resources first; a
 * missing text gives an empty string.
 */
#include "controls/option_tree_strings.h"

#include "controls/controls_resources.h"
#include "platform/resources/resources.h"

namespace orv {

std::u16string OptionTreeString(uint32_t id) {
  RegisterControlsResources();
  const auto text = plat::resources::LoadString(plat::resources::kProgram, id);
  return text ? std::u16string(*text) : std::u16string();
}

}  // namespace orv
