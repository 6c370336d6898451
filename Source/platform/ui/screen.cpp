// The SDL2 presenter and the headless screen.
#include "platform/ui/screen.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/sdl_api.h"
#include "platform/device/notifications.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/text/utf.h"
#include "platform/ui/input.h"
#include "platform/ui/internal.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANTO_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ORVANTO_ASAN)
// SDL2 and the X libraries it opens keep some allocations for the life of the process (the X
// connection's caches, the input method and locale tables) and free them late or never. Only stacks that
// run through these libraries are left out of the leak check; our own code is still checked.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2\n"
         "leak:libX11\n"
         "leak:libxcb\n"
         "leak:libXext\n"
         "leak:libXi\n"
         "leak:libXrandr\n"
         "leak:libXcursor\n"
         "leak:libXrender\n"
         "leak:libXfixes\n"
         "leak:libdbus-1\n"
         // SDL's PulseAudio output drops some of libpulse's operation objects without releasing them, and
         // libpulse reuses freed ones, so such a stack may name whichever caller allocated the object first.
         "leak:libpulse\n";
}
#endif

namespace plat::ui {
namespace {

#define ORVANTO_SDL_VIDEO(X)    \
  X(SDL_InitSubSystem)          \
  X(SDL_QuitSubSystem)          \
  X(SDL_GetError)               \
  X(SDL_CreateWindow)           \
  X(SDL_SetWindowSize)          \
  X(SDL_SetWindowPosition)      \
  X(SDL_ShowWindow)             \
  X(SDL_GetWindowDisplayIndex)  \
  X(SDL_GetWindowBordersSize)   \
  X(SDL_GetDisplayUsableBounds) \
  X(SDL_DestroyWindow)          \
  X(SDL_CreateRenderer)         \
  X(SDL_DestroyRenderer)        \
  X(SDL_CreateTexture)          \
  X(SDL_DestroyTexture)         \
  X(SDL_UpdateTexture)          \
  X(SDL_RenderCopy)             \
  X(SDL_RenderPresent)          \
  X(SDL_RenderClear)            \
  X(SDL_RenderReadPixels)       \
  X(SDL_WaitEvent)              \
  X(SDL_PushEvent)              \
  X(SDL_RegisterEvents)         \
  X(SDL_SetHint)                \
  X(SDL_RaiseWindow)            \
  X(SDL_MinimizeWindow)         \
  X(SDL_RestoreWindow)          \
  X(SDL_DisableScreenSaver)     \
  X(SDL_EnableScreenSaver)      \
  X(SDL_CreateSystemCursor)     \
  X(SDL_SetCursor)              \
  X(SDL_FreeCursor)             \
  X(SDL_GetNumAudioDevices)     \
  X(SDL_GetAudioDeviceName)

ORVANTO_SDL_API(SdlVideo, ORVANTO_SDL_VIDEO)

const SdlVideo& Sdl() { return LoadSdlVideo(); }

struct Presenter {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  PresenterKind kind = PresenterKind::Headless;
  bool running = false;
  bool ready = false;
  std::string error;
  uint32_t wakeEvent = 0;
  int scale = 1;  // of the SDL window over the device screen
  std::atomic<bool> redrawQueued{false};
  std::atomic<bool> dark{false};
  std::atomic<bool> saverHeld{false};
  std::atomic<bool> minimized{false};
  std::atomic<void (*)()> restored{nullptr};
  std::atomic<uint64_t> frames{0};
  // A read-back asked of the presenter thread.
  bool readRequested = false;
  gdi::RgbImage readBack;
  // Calls waiting to run on the presenter thread, and how many have run.
  std::vector<const std::function<void()>*> calls;
  uint64_t callsDone = 0;
};

std::string& PresenterTitle() {
  static std::string title = "Orvanto";
  return title;
}

Presenter& P() {
  static Presenter* presenter = new Presenter;
  return *presenter;
}

constexpr int32_t kReadBackCode = 1;
constexpr int32_t kCallCode = 2;
constexpr int32_t kRaiseCode = 3;
constexpr int32_t kCursorCode = 4;
constexpr int32_t kDarkCode = 5;
constexpr int32_t kMinimizeCode = 6;
constexpr int32_t kRestoreCode = 7;

void Wake(int32_t code) {
  SDL_Event e{};
  e.type = P().wakeEvent;
  e.user.code = code;
  Sdl().SDL_PushEvent(&e);
}

// Wakes a running SDL presenter with `code`; nothing without one.
void WakeIfShown(int32_t code) {
  Presenter& p = P();
  {
    std::lock_guard lock(p.mutex);
    if (p.kind != PresenterKind::Sdl || !p.running || !p.ready) return;
  }
  Wake(code);
}

// SDL's audio hot-plug as the system's device notices. SDL reports every output when its audio starts
// and each one plugged in later, but a removal only for a device that was open: the outputs that are
// gone are found by listing them again.
class AudioOutputs {
 public:
  void Added(const SdlVideo& sdl, int index) {
    std::string name;
    {
      std::lock_guard lock(plat::detail::SdlAudioListMutex());
      const char* listed = sdl.SDL_GetAudioDeviceName(index, 0);
      if (!listed) return;
      name = listed;
    }
    known_.insert(name);
    device::NotifyDeviceChange(device::kAudioOutputClass, text::Utf8ToUtf16(name), true);
  }
  void Removed(const SdlVideo& sdl) {
    std::set<std::string> now;
    {
      std::lock_guard lock(plat::detail::SdlAudioListMutex());
      const int count = sdl.SDL_GetNumAudioDevices(0);
      for (int i = 0; i < count; ++i)
        if (const char* name = sdl.SDL_GetAudioDeviceName(i, 0)) now.emplace(name);
    }
    for (auto it = known_.begin(); it != known_.end();) {
      if (now.count(*it)) {
        ++it;
        continue;
      }
      device::NotifyDeviceChange(device::kAudioOutputClass, text::Utf8ToUtf16(*it), false);
      it = known_.erase(it);
    }
  }

 private:
  std::set<std::string> known_;
};

void Upload(SDL_Texture* texture) {
  auto surface = gdi::ScreenSurface();
  std::lock_guard lock(surface->mutex);
  Sdl().SDL_UpdateTexture(texture, nullptr, surface->Row(0),
                          surface->bottomUp() ? -surface->stride() : surface->stride());
}

void Run(std::string display) {
  Presenter& p = P();
  const SdlVideo& sdl = Sdl();
  auto fail = [&](std::string why) {
    std::lock_guard lock(p.mutex);
    p.error = std::move(why);
    p.ready = true;
    p.running = false;
    p.changed.notify_all();
  };
  if (!sdl.loaded) return fail("SDL2 (libSDL2-2.0.so.0) could not be loaded");
  sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A tap that also brings the window forward is still a tap (SDL's X11 driver drops it otherwise).
  sdl.SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // The frame is drawn in software: put it to the X server as it is, with no OpenGL context in between.
  sdl.SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // The desktop's screen saver runs as for any window, unless a video holds it off.
  sdl.SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (sdl.SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("SDL video: ") + sdl.SDL_GetError());
  auto screen = gdi::ScreenSurface();
  const int w = screen->width(), h = screen->height();
  // Made hidden at the device's own size, so that the frame and the display it lands on are known
  // before the window is sized and shown.
  SDL_Window* window =
      sdl.SDL_CreateWindow(PresenterTitle().c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h, SDL_WINDOW_HIDDEN);
  int scale = 1;
  if (window) {
    SDL_Rect usable{};
    const int index = sdl.SDL_GetWindowDisplayIndex(window);
    if (sdl.SDL_GetDisplayUsableBounds(index > 0 ? index : 0, &usable) == 0) {
      // Without a window manager there is no frame (the call fails and leaves the sizes 0).
      int top = 0, left = 0, bottom = 0, right = 0;
      sdl.SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right);
      const int usableW = usable.w - left - right, usableH = usable.h - top - bottom;
      scale = PresenterScale(w, h, usableW, usableH);
      sdl.SDL_SetWindowSize(window, w * scale, h * scale);
      // SDL placed the small window in the middle: so goes the large one, inside the usable area.
      sdl.SDL_SetWindowPosition(window, usable.x + left + std::max(0, (usableW - w * scale) / 2),
                                usable.y + top + std::max(0, (usableH - h * scale) / 2));
    }
    sdl.SDL_ShowWindow(window);
  }
  {
    std::lock_guard lock(p.mutex);
    p.scale = scale;
  }
  SDL_Renderer* renderer = window ? sdl.SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  const uint32_t format = screen->bpp() == 24 ? SDL_PIXELFORMAT_BGR24 : SDL_PIXELFORMAT_RGB565;
  SDL_Texture* texture =
      renderer ? sdl.SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, w, h) : nullptr;
  if (texture == nullptr) {
    std::string why = std::string("SDL window: ") + sdl.SDL_GetError();
    if (renderer) sdl.SDL_DestroyRenderer(renderer);
    if (window) sdl.SDL_DestroyWindow(window);
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return fail(why);
  }
  {
    std::lock_guard lock(p.mutex);
    p.wakeEvent = sdl.SDL_RegisterEvents(1);
    if (p.saverHeld) sdl.SDL_DisableScreenSaver();
    p.ready = true;
    p.changed.notify_all();
  }
  (void)display;
  auto present = [&] {
    p.redrawQueued = false;
    if (p.dark) {
      // A dark screen shows black and costs no frames.
      sdl.SDL_RenderClear(renderer);
      sdl.SDL_RenderPresent(renderer);
      return;
    }
    Upload(texture);
    sdl.SDL_RenderClear(renderer);
    sdl.SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    sdl.SDL_RenderPresent(renderer);
    ++p.frames;
  };
  present();
  SDL_Cursor* waitCursor = sdl.SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
  SDL_Cursor* arrowCursor = sdl.SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  auto showCursor = [&] {
    SDL_Cursor* cursor = WaitCursorCount() > 0 ? waitCursor : arrowCursor;
    if (cursor) sdl.SDL_SetCursor(cursor);
  };
  showCursor();
  bool stylusDown = false;
  AudioOutputs outputs;
  SDL_Event e;
  for (bool quit = false; !quit && sdl.SDL_WaitEvent(&e);) {
    switch (e.type) {
      case SDL_QUIT: {
        // The desktop's close ends a program's own window as its Exit does (wParam 1, even while it
        // plays); a window in front of it (a dialog) gets the device's close.
        HWND active = GetActiveWindow();
        // A window that went on another thread may have left none active, and a hidden one (a video
        // window after its stream) is not what the desktop shows: the topmost shown one is, so the
        // close is never dropped.
        if (active != nullptr && !IsWindowVisible(active)) active = nullptr;
        if (active == nullptr) {
          for (HWND top : detail::TopLevelWindows()) {
            if (IsWindowVisible(top)) {
              active = top;
              break;
            }
          }
        }
        if (active != nullptr) PostMessage(active, WM_CLOSE, GetWindow(active, GW_OWNER) ? 0 : 1, 0);
        break;
      }
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) present();
        if (e.window.event == SDL_WINDOWEVENT_RESTORED && p.minimized.exchange(false)) {
          if (void (*handler)() = p.restored.load()) handler();
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) {
          stylusDown = e.type == SDL_MOUSEBUTTONDOWN;
          InjectStylus(stylusDown ? StylusAction::Down : StylusAction::Up, {e.button.x / scale, e.button.y / scale});
        }
        break;
      case SDL_MOUSEMOTION:
        // The stylus has no hover.
        if (stylusDown) InjectStylus(StylusAction::Move, {e.motion.x / scale, e.motion.y / scale});
        break;
      case SDL_AUDIODEVICEADDED:
        if (!e.adevice.iscapture) outputs.Added(sdl, static_cast<int>(e.adevice.which));
        break;
      case SDL_AUDIODEVICEREMOVED:
        if (!e.adevice.iscapture) outputs.Removed(sdl);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (UINT vk = KeyForSdl(e.key.keysym.sym)) InjectKey(vk, e.type == SDL_KEYDOWN);
        break;
      default:
        if (e.type == p.wakeEvent) {
          if (e.user.code < 0) {
            quit = true;
          } else if (e.user.code == kReadBackCode) {
            present();
            gdi::RgbImage image;
            image.width = w;
            image.height = h;
            std::vector<uint8_t> big(static_cast<size_t>(w * scale) * h * scale * 3);
            sdl.SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, big.data(), w * scale * 3);
            image.rgb.resize(static_cast<size_t>(w) * h * 3);
            for (int y = 0; y < h; ++y) {
              for (int x = 0; x < w; ++x) {
                std::memcpy(&image.rgb[(static_cast<size_t>(y) * w + x) * 3],
                            &big[(static_cast<size_t>(y) * scale * w * scale + x * scale) * 3], 3);
              }
            }
            std::lock_guard lock(p.mutex);
            p.readBack = std::move(image);
            p.readRequested = false;
            p.changed.notify_all();
          } else if (e.user.code == kCallCode) {
            std::unique_lock lock(p.mutex);
            while (!p.calls.empty()) {
              const std::function<void()>* call = p.calls.front();
              p.calls.erase(p.calls.begin());
              lock.unlock();
              (*call)();
              lock.lock();
              ++p.callsDone;
            }
            p.changed.notify_all();
          } else if (e.user.code == kRaiseCode) {
            sdl.SDL_RaiseWindow(window);
          } else if (e.user.code == kCursorCode) {
            showCursor();
          } else if (e.user.code == kDarkCode) {
            present();
          } else if (e.user.code == kMinimizeCode) {
            p.minimized = true;
            sdl.SDL_MinimizeWindow(window);
          } else if (e.user.code == kRestoreCode) {
            p.minimized = false;
            sdl.SDL_RestoreWindow(window);
            sdl.SDL_RaiseWindow(window);
          } else if (p.redrawQueued) {
            present();
          }
        }
        break;
    }
  }
  {
    // Callers still waiting get their answer: nothing runs any more.
    std::lock_guard lock(p.mutex);
    p.callsDone += p.calls.size();
    p.calls.clear();
    p.running = false;
    p.changed.notify_all();
  }
  if (waitCursor) sdl.SDL_FreeCursor(waitCursor);
  if (arrowCursor) sdl.SDL_FreeCursor(arrowCursor);
  sdl.SDL_DestroyTexture(texture);
  sdl.SDL_DestroyRenderer(renderer);
  sdl.SDL_DestroyWindow(window);
  sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

namespace detail {
void ScreenChanged() {
  Presenter& p = P();
  if (p.kind != PresenterKind::Sdl || p.dark) return;
  // One wake-up covers any number of paints before the presenter gets to it.
  if (!p.redrawQueued.exchange(true)) Wake(0);
}

void RaisePresenter() { WakeIfShown(kRaiseCode); }

void WaitCursorChanged() { WakeIfShown(kCursorCode); }

bool RunOnPresenter(const std::function<void()>& call) {
  Presenter& p = P();
  std::unique_lock lock(p.mutex);
  if (!p.running || p.kind != PresenterKind::Sdl || !p.ready) return false;
  if (p.thread.get_id() == std::this_thread::get_id()) {
    lock.unlock();
    call();
    return true;
  }
  p.calls.push_back(&call);
  const uint64_t ticket = p.callsDone + p.calls.size();
  lock.unlock();
  Wake(kCallCode);
  lock.lock();
  p.changed.wait(lock, [&] { return p.callsDone >= ticket; });
  return true;
}
}  // namespace detail

int PresenterScale(int screenWidth, int screenHeight, int usableWidth, int usableHeight) {
  const int across = usableWidth / std::max(1, screenWidth), down = usableHeight / std::max(1, screenHeight);
  return std::max(1, std::min(across, down));
}

int CurrentPresenterScale() {
  Presenter& p = P();
  std::lock_guard lock(p.mutex);
  return p.kind == PresenterKind::Sdl && p.running ? p.scale : 1;
}

PresenterKind StartPresenter(std::string* error) {
  Presenter& p = P();
  std::unique_lock lock(p.mutex);
  if (p.running) return p.kind;
  const char* setting = std::getenv("ORVANTO_DISPLAY");
  std::string want = setting != nullptr ? setting : "";
  if (want.empty()) {
    const bool hasDisplay = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    want = hasDisplay ? "sdl" : "none";
  }
  if (want != "sdl") {
    if (want != "none" && error != nullptr) *error = "ORVANTO_DISPLAY: unknown value \"" + want + "\"";
    p.kind = PresenterKind::Headless;
    return p.kind;
  }
  p.error.clear();
  p.ready = false;
  p.running = true;
  p.kind = PresenterKind::Sdl;
  p.thread = std::thread(Run, want);
  p.changed.wait(lock, [&] { return p.ready; });
  if (!p.running) {
    lock.unlock();
    p.thread.join();
    lock.lock();
    p.kind = PresenterKind::Headless;
    if (error != nullptr) *error = p.error;
  }
  return p.kind;
}

void SetPresenterTitle(std::string title) { PresenterTitle() = std::move(title); }

void StopPresenter() {
  Presenter& p = P();
  {
    std::lock_guard lock(p.mutex);
    if (!p.running) return;
  }
  Wake(-1);
  p.thread.join();
  std::lock_guard lock(p.mutex);
  p.running = false;
  p.kind = PresenterKind::Headless;
}

PresenterKind CurrentPresenter() {
  std::lock_guard lock(P().mutex);
  return P().kind;
}

gdi::RgbImage ScreenImage() {
  gdi::RgbImage image = gdi::ToRgbImage(*gdi::ScreenSurface());
  if (P().dark) std::fill(image.rgb.begin(), image.rgb.end(), uint8_t{0});
  return image;
}

void SetScreenLit(bool lit) {
  Presenter& p = P();
  if (p.dark.exchange(!lit) == !lit) return;
  WakeIfShown(kDarkCode);
}

bool IsScreenLit() { return !P().dark; }

void HoldScreenSaver(bool hold) {
  Presenter& p = P();
  if (p.saverHeld.exchange(hold) == hold) return;
  const SdlVideo& sdl = Sdl();
  detail::RunOnPresenter([&] { hold ? sdl.SDL_DisableScreenSaver() : sdl.SDL_EnableScreenSaver(); });
}

bool IsScreenSaverHeld() { return P().saverHeld; }

void MinimizePresenter() { WakeIfShown(kMinimizeCode); }
void RestorePresenter() { WakeIfShown(kRestoreCode); }
void SetPresenterRestoredHandler(void (*handler)()) { P().restored = handler; }

gdi::RgbImage PresentedImage() {
  Presenter& p = P();
  std::unique_lock lock(p.mutex);
  if (!p.running) return {};
  p.readRequested = true;
  lock.unlock();
  Wake(kReadBackCode);
  lock.lock();
  p.changed.wait(lock, [&] { return !p.readRequested || !p.running; });
  return p.readBack;
}

uint64_t PresentedFrames() { return P().frames.load(); }

UINT KeyForSdl(int32_t key) {
  if (key >= SDLK_a && key <= SDLK_z) return static_cast<UINT>('A' + (key - SDLK_a));
  if (key >= SDLK_0 && key <= SDLK_9) return static_cast<UINT>(key);
  if (key >= SDLK_F3 && key <= SDLK_F7) return HardwareButtonKey(static_cast<int>(key - SDLK_F3) + 1);
  switch (key) {
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_RETURN: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_TAB: return VK_TAB;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    case SDLK_F1: return VK_F1;
    case SDLK_F2: return VK_F2;
    case SDLK_F8: return VK_F8;
    case SDLK_F9: return VK_F9;
    case SDLK_APPLICATION: return VK_APPS;
    case SDLK_AUDIONEXT: return VK_MEDIA_NEXT_TRACK;
    case SDLK_AUDIOPREV: return VK_MEDIA_PREV_TRACK;
    case SDLK_AUDIOSTOP: return VK_MEDIA_STOP;
    case SDLK_AUDIOPLAY: return VK_MEDIA_PLAY_PAUSE;
    case SDLK_LALT: return VK_MENU;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    default: return 0;
  }
}

}  // namespace plat::ui
