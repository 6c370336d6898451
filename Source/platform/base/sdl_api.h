#pragma once
// SDL2 and the sound and display libraries behind it are opened when first wanted, not at program
// start: the harness and the tests never pay for loading them. ORVANTO_SDL_API(Name, FUNCTIONS) defines
// a struct Name with one pointer per function of the X-macro list FUNCTIONS and `loaded` (every one
// found), and `const Name& Load##Name()` that opens the library once.
#include <dlfcn.h>

#define ORVANTO_SDL_POINTER(name) decltype(&::name) name = nullptr;
#define ORVANTO_SDL_RESOLVE(name)                                      \
  a.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  complete = complete && a.name != nullptr;
#define ORVANTO_SDL_API(Name, FUNCTIONS)                                 \
  struct Name {                                                          \
    FUNCTIONS(ORVANTO_SDL_POINTER)                                       \
    bool loaded = false;                                                 \
  };                                                                     \
  const Name& Load##Name() {                                             \
    static const Name api = [] {                                         \
      Name a;                                                            \
      void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL); \
      if (!library) return a;                                            \
      bool complete = true;                                              \
      FUNCTIONS(ORVANTO_SDL_RESOLVE)                                     \
      a.loaded = complete;                                               \
      return a;                                                          \
    }();                                                                 \
    return api;                                                          \
  }

#include <mutex>

namespace plat::detail {

// SDL frees its audio device names when any thread next counts the devices (those removed) or starts or
// stops its audio: all of these hold this lock, and a name is copied before it is let go.
inline std::mutex& SdlAudioListMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace plat::detail
