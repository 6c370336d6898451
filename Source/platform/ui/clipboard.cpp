/*
 * Reads and writes text through SDL when the library is loaded and the presenter runs the call,
 * else through one mutex-guarded string, choosing anew on each call, so text stored by one route
 * is not seen by the other.
 */
#include "platform/ui/clipboard.h"

#include <SDL2/SDL.h>

#include <mutex>

#include "platform/base/sdl_api.h"
#include "platform/text/utf.h"
#include "platform/ui/internal.h"

namespace plat::ui {
namespace {

#define ORVANTO_SDL_CLIPBOARD(X) \
  X(SDL_SetClipboardText)        \
  X(SDL_GetClipboardText)        \
  X(SDL_HasClipboardText)        \
  X(SDL_free)

ORVANTO_SDL_API(SdlClipboard, ORVANTO_SDL_CLIPBOARD)

struct Local {
  std::mutex mutex;
  std::u16string text;
};

Local& L() {
  // Allocated once and not deleted, so the mutex and text stay usable while static objects are
  // being destroyed.
  static Local* local = new Local;
  return *local;
}

}  // namespace

bool SetClipboardText(std::u16string_view text) {
  const SdlClipboard& sdl = LoadSdlClipboard();
  bool ok = false;
  // The desktop's clipboard runs through SDL's event pump, which belongs to the presenter's thread.
  if (sdl.loaded &&
      detail::RunOnPresenter([&] { ok = sdl.SDL_SetClipboardText(plat::text::Utf16ToUtf8(text).c_str()) == 0; })) {
    return ok;
  }
  std::lock_guard lock(L().mutex);
  L().text.assign(text);
  return true;
}

std::u16string GetClipboardText() {
  const SdlClipboard& sdl = LoadSdlClipboard();
  std::u16string out;
  if (sdl.loaded && detail::RunOnPresenter([&] {
        if (char* utf8 = sdl.SDL_GetClipboardText()) {
          out = plat::text::Utf8ToUtf16(utf8);
          // SDL hands over a buffer that the caller must release with SDL_free, here after the
          // conversion has filled `out`.
          sdl.SDL_free(utf8);
        }
      })) {
    return out;
  }
  std::lock_guard lock(L().mutex);
  return L().text;
}

bool HasClipboardText() { return !GetClipboardText().empty(); }

}  // namespace plat::ui
