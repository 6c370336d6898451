#pragma once
// SDL2 and the sound and display libraries behind it are opened when first wanted, not at program
// start: the harness and the tests never pay for loading them. ORVANTO_SDL_API(Name, FUNCTIONS) defines
// a struct Name with one pointer per function of the X-macro list FUNCTIONS and `loaded` (every one
// found), and `const Name& Load##Name()` that opens the library once.
#include "platform/base/lazy_library.h"

// Each user of SDL says itself what fails without it.
#define ORVANTO_SDL_API(Name, FUNCTIONS) ORVANTO_LAZY_API(Name, "libSDL2-2.0.so.0", nullptr, FUNCTIONS)

#include <mutex>

namespace plat::detail {

// SDL frees its audio device names when any thread next counts the devices (those removed) or starts or
// stops its audio: all of these hold this lock, and a name is copied before it is let go.
inline std::mutex& SdlAudioListMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace plat::detail
