// The suite's build of the option tree takes its texts from the suite's own string table.
#include "controls/option_tree_strings.h"

#include "gen_suite/host.h"

namespace orv {

std::u16string OptionTreeString(uint32_t id) { return gen_suite::LoadText(id); }

}  // namespace orv
