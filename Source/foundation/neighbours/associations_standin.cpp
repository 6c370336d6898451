// Stand-in for the file associations until they are built: re-applying the listed associations does
// nothing yet.
#include "foundation/settings.h"

namespace orv {

void Settings::ReapplyAssociations() {}

}  // namespace orv
