/*
 * Hands out both decoder records, each a static created on first call.
 */
#include "decoders/wmphost/host_bindings.h"

namespace orv {

DecModule& WmaModuleRecord() {
  static DecModule record;
  return record;
}

DecModule& WmpHostModuleRecord() {
  static DecModule record;
  return record;
}

}  // namespace orv
