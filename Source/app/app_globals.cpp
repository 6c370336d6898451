/*
 * Owns the process's one AppGlobals record, which ResetAppGlobals replaces, so references from
 * App() must not be kept across a reset.
 */
#include "app/app_globals.h"

namespace orv {
namespace {
AppGlobals* g_app = new AppGlobals;
}  // namespace

AppGlobals& App() { return *g_app; }

void ResetAppGlobals() {
  delete g_app;
  g_app = new AppGlobals;
}

}  // namespace orv
