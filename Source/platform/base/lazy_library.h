#pragma once
// A library that only some paths need (the sound server, the session bus, the Secret Service, fallback
// fonts) is opened when first wanted, not at program start: every program loads the platform library,
// and each library it links costs every start its loading and relocation.
// ORVANTO_LAZY_API(Name, "libx.so.N", "what is missing without it", FUNCTIONS) defines a struct Name
// with one pointer per function (or variable) of the X-macro list FUNCTIONS and `loaded` (the library opened and every
// function found), and `const Name& Load##Name()` that opens the library once. When the library or a
// function is missing, one line on standard error says which and what is unavailable, and `loaded`
// stays false. A null MISSING leaves the telling to the caller.
#include <dlfcn.h>

namespace plat::detail {

// dlopen of `soname` (RTLD_NOW | RTLD_LOCAL); null after reporting the failure with `missing` (when given).
void* OpenLazyLibrary(const char* soname, const char* missing);
// dlsym of `name`; null after reporting that `soname` lacks it (when `missing` is given).
void* FindLazySymbol(void* library, const char* soname, const char* name, const char* missing);

}  // namespace plat::detail

#define ORVANTO_LAZY_POINTER(name) decltype(&::name) name = nullptr;
#define ORVANTO_LAZY_RESOLVE(name)                                                               \
  a.name = reinterpret_cast<decltype(&::name)>(                                                \
      complete ? ::plat::detail::FindLazySymbol(library, kSoname, #name, kMissing) : nullptr); \
  complete = complete && a.name != nullptr;
// The struct alone (for a header) and the loader alone (for the one source that opens the library).
#define ORVANTO_LAZY_STRUCT(Name, FUNCTIONS) \
  struct Name {                              \
    FUNCTIONS(ORVANTO_LAZY_POINTER)          \
    bool loaded = false;                     \
  };
#define ORVANTO_LAZY_LOADER(Name, SONAME, MISSING, FUNCTIONS)                 \
  const Name& Load##Name() {                                                  \
    static const Name api = [] {                                              \
      static constexpr const char* kSoname = SONAME;                          \
      static constexpr const char* kMissing = MISSING;                        \
      Name a;                                                                 \
      void* library = ::plat::detail::OpenLazyLibrary(kSoname, kMissing);     \
      if (!library) return a;                                                 \
      bool complete = true;                                                   \
      FUNCTIONS(ORVANTO_LAZY_RESOLVE)                                         \
      a.loaded = complete;                                                    \
      return a;                                                               \
    }();                                                                      \
    return api;                                                               \
  }
#define ORVANTO_LAZY_API(Name, SONAME, MISSING, FUNCTIONS) \
  ORVANTO_LAZY_STRUCT(Name, FUNCTIONS)                     \
  ORVANTO_LAZY_LOADER(Name, SONAME, MISSING, FUNCTIONS)
