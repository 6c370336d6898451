/*
 * Turns a failed dlopen or dlsym into a null return and at most one line on standard error.
 */
#include "platform/base/lazy_library.h"

#include <cstdio>

namespace plat::detail {

void* OpenLazyLibrary(const char* soname, const char* missing) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!library && missing) {
    // dlerror forgets its message once read, so one call is kept and tested.
    const char* reason = dlerror();
    std::fprintf(stderr, "%s could not be loaded (%s): %s\n", soname, reason ? reason : "not found", missing);
  }
  return library;
}

void* FindLazySymbol(void* library, const char* soname, const char* name, const char* missing) {
  void* symbol = dlsym(library, name);
  if (!symbol && missing) std::fprintf(stderr, "%s lacks %s: %s\n", soname, name, missing);
  return symbol;
}

}  // namespace plat::detail
