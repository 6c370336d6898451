// The SDL2 presenter and the headless screen.
#include "platform/ui/screen.h"

#include <SDL2/SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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
#include "platform/ui/x11_connection.h"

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

#define ORVANTO_SDL_VIDEO(X)      \
  X(SDL_InitSubSystem)            \
  X(SDL_QuitSubSystem)            \
  X(SDL_GetError)                 \
  X(SDL_CreateWindow)             \
  X(SDL_SetWindowSize)            \
  X(SDL_SetWindowPosition)        \
  X(SDL_ShowWindow)               \
  X(SDL_GetWindowDisplayIndex)    \
  X(SDL_GetWindowBordersSize)     \
  X(SDL_GetDisplayUsableBounds)   \
  X(SDL_DestroyWindow)            \
  X(SDL_GetWindowSurface)         \
  X(SDL_UpdateWindowSurface)      \
  X(SDL_UpdateWindowSurfaceRects) \
  X(SDL_WaitEvent)                \
  X(SDL_PollEvent)                \
  X(SDL_PushEvent)                \
  X(SDL_AddEventWatch)            \
  X(SDL_DelEventWatch)            \
  X(SDL_RegisterEvents)           \
  X(SDL_SetHint)                  \
  X(SDL_RaiseWindow)              \
  X(SDL_MinimizeWindow)           \
  X(SDL_RestoreWindow)            \
  X(SDL_DisableScreenSaver)       \
  X(SDL_EnableScreenSaver)        \
  X(SDL_CreateSystemCursor)       \
  X(SDL_SetCursor)                \
  X(SDL_FreeCursor)               \
  X(SDL_GetNumAudioDevices)       \
  X(SDL_GetAudioDeviceName)       \
  X(SDL_StartTextInput)           \
  X(SDL_IsTextInputActive)

ORVANTO_SDL_API(SdlVideo, ORVANTO_SDL_VIDEO)

const SdlVideo& Sdl() { return LoadSdlVideo(); }

struct Presenter {
  std::mutex mutex;
  std::condition_variable changed;
  std::thread thread;
  PresenterKind kind = PresenterKind::Headless;
  bool running = false;
  bool ready = false;             // the SDL window is up or has failed
  std::atomic<bool> live{false};  // up and taking wake-ups
  std::string error;
  std::function<void(const std::string&)> headless;  // told of a failure when the start did not wait
  uint32_t wakeEvent = 0;
  int scale = 1;  // of the SDL window over the device screen
  std::atomic<bool> redrawQueued{false};
  std::atomic<bool> dark{false};
  std::atomic<bool> saverHeld{false};
  std::atomic<bool> minimized{false};
  std::atomic<void (*)()> restored{nullptr};
  std::atomic<void (*)()> lost{nullptr};
  std::atomic<bool> displayLost{false};  // the X connection broke: SDL is left as it is
  // What wakes a presenter waiting on its X connection itself (made once, kept for the process), and the
  // audio device events SDL queued from its own threads, taken as it queued them.
  std::atomic<int> wakeFd{-1};
  std::mutex audioMutex;
  std::vector<SDL_AudioDeviceEvent> audioEvents;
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

// Until a begun start has its window or has failed.
void WaitUntilKnown(std::unique_lock<std::mutex>& lock) {
  Presenter& p = P();
  p.changed.wait(lock, [&] { return !p.running || p.ready; });
}

constexpr int32_t kReadBackCode = 1;
constexpr int32_t kCallCode = 2;
constexpr int32_t kRaiseCode = 3;
constexpr int32_t kCursorCode = 4;
constexpr int32_t kDarkCode = 5;
constexpr int32_t kMinimizeCode = 6;
constexpr int32_t kRestoreCode = 7;

void WakeWaiter() {
  if (const int fd = P().wakeFd; fd >= 0) {
    const uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  }
}

void Wake(int32_t code) {
  SDL_Event e{};
  e.type = P().wakeEvent;
  e.user.code = code;
  Sdl().SDL_PushEvent(&e);
  // After the push: the waiter it wakes finds the event.
  WakeWaiter();
}

// Wakes a running SDL presenter with `code`; nothing without one.
void WakeIfShown(int32_t code) {
  Presenter& p = P();
  {
    std::unique_lock lock(p.mutex);
    WaitUntilKnown(lock);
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

// The presenter's sleep until the next event. On X it waits on the connection and on its own wake-ups
// itself: SDL's wait has another thread's SDL_PushEvent wake it through a second X connection, so that a
// server gone away would end the process from the thread that pushed, with whatever that thread held.
class EventWait {
 public:
  EventWait(const SdlVideo& sdl, SDL_Window* window) : sdl_(sdl) {
    Presenter& p = P();
    if (p.wakeFd >= 0) xFd_ = detail::WatchX11Connection(window, &p.displayLost);
    if (xFd_ >= 0) sdl_.SDL_AddEventWatch(&TakeAudioEvent, nullptr);
  }
  ~EventWait() { End(); }
  EventWait(const EventWait&) = delete;
  EventWait& operator=(const EventWait&) = delete;

  // The next event; false once the X connection is lost.
  bool Next(SDL_Event* e) {
    if (xFd_ < 0) return sdl_.SDL_WaitEvent(e) != 0;
    Presenter& p = P();
    for (;;) {
      if (p.displayLost) return false;
      if (TakenAudioEvent(e)) return true;
      if (sdl_.SDL_PollEvent(e)) {
        if (e->type != SDL_AUDIODEVICEADDED && e->type != SDL_AUDIODEVICEREMOVED) return !p.displayLost;
        continue;
      }
      // Nothing may be left unsent or read but unhandled on the connection while the thread sleeps.
      if (detail::X11EventsPending()) continue;
      pollfd fds[2] = {{xFd_, POLLIN, 0}, {p.wakeFd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
      uint64_t count;
      if (fds[1].revents & POLLIN) (void)!read(p.wakeFd, &count, sizeof count);
    }
  }

  // Before SDL closes the connection.
  void End() {
    if (xFd_ < 0) return;
    sdl_.SDL_DelEventWatch(&TakeAudioEvent, nullptr);
    detail::UnwatchX11Connection();
    xFd_ = -1;
  }

 private:
  // SDL queues an audio device event from its audio thread without waking this wait.
  static int TakeAudioEvent(void*, SDL_Event* e) {
    if (e->type == SDL_AUDIODEVICEADDED || e->type == SDL_AUDIODEVICEREMOVED) {
      Presenter& p = P();
      {
        std::lock_guard lock(p.audioMutex);
        p.audioEvents.push_back(e->adevice);
      }
      WakeWaiter();
    }
    return 1;
  }
  static bool TakenAudioEvent(SDL_Event* e) {
    Presenter& p = P();
    std::lock_guard lock(p.audioMutex);
    if (p.audioEvents.empty()) return false;
    e->adevice = p.audioEvents.front();
    p.audioEvents.erase(p.audioEvents.begin());
    return true;
  }

  const SdlVideo& sdl_;
  int xFd_ = -1;
};

// What the window shows, kept in the window's own surface at the window's size and pixel format. A
// frame converts and scales up only the screen rows and columns that differ from the last one shown, in
// one pass, and puts only those rectangles to the display: a visualization redrawing a strip of the
// screen ten times a second costs that strip, not the window.
using gdi::COLORREF;
using gdi::GetBValue;
using gdi::GetGValue;
using gdi::GetRValue;

class ShownFrame {
 public:
  // Brings `target` up to date with the screen; `rects` gets the window rectangles that changed.
  void Update(SDL_Surface* target, int scale, std::vector<SDL_Rect>* rects) {
    rects->clear();
    auto screen = gdi::ScreenSurface();
    std::lock_guard lock(screen->mutex);
    const int w = std::min(screen->width(), target->w / scale), h = std::min(screen->height(), target->h / scale);
    const int bytes = screen->bpp() / 8;
    if (w <= 0 || h <= 0 || (bytes != 2 && bytes != 3 && bytes != 4)) return;
    const SDL_PixelFormat* out = target->format;
    const uint32_t outFormat = out->format;
    const bool full = target != target_ || w != width_ || h != height_ || !(screen->format() == format_) ||
                      outFormat != targetFormat_;
    if (full) {
      target_ = target;
      width_ = w;
      height_ = h;
      format_ = screen->format();
      targetFormat_ = outFormat;
      last_.assign(static_cast<size_t>(w) * h * bytes, 0);
      if (bytes == 2 && (table_.empty() || tableFor_ != std::pair(format_, outFormat))) {
        tableFor_ = {format_, outFormat};
        table_.resize(65536);
        for (uint32_t v = 0; v < 65536; ++v) table_[v] = Map(out, gdi::RawToColor(format_, v, nullptr));
      }
    }
    const size_t rowBytes = static_cast<size_t>(w) * bytes;
    const int outBytes = out->BytesPerPixel;
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = screen->Row(y);
      uint8_t* old = &last_[y * rowBytes];
      int x0 = 0, x1 = w;
      if (!full) {
        size_t a = 0, b = rowBytes;
        while (a < b && src[a] == old[a]) ++a;
        if (a == b) continue;
        while (src[b - 1] == old[b - 1]) --b;
        x0 = static_cast<int>(a / bytes);
        x1 = static_cast<int>((b + bytes - 1) / bytes);
      }
      std::memcpy(old + x0 * bytes, src + x0 * bytes, static_cast<size_t>(x1 - x0) * bytes);
      uint8_t* first = static_cast<uint8_t*>(target->pixels) + static_cast<size_t>(y) * scale * target->pitch;
      uint8_t* dst = first + static_cast<size_t>(x0) * scale * outBytes;
      for (int x = x0; x < x1; ++x) {
        const uint32_t pixel = Pixel(src, x, bytes, out);
        for (int i = 0; i < scale; ++i, dst += outBytes) Store(dst, pixel, outBytes);
      }
      const size_t spanBytes = static_cast<size_t>(x1 - x0) * scale * outBytes;
      const uint8_t* span = first + static_cast<size_t>(x0) * scale * outBytes;
      for (int i = 1; i < scale; ++i)
        std::memcpy(first + static_cast<size_t>(i) * target->pitch + (span - first), span, spanBytes);
      // Rows changed one after another make one rectangle, as wide as all of them.
      SDL_Rect row{x0 * scale, y * scale, (x1 - x0) * scale, scale};
      if (!rects->empty() && rects->back().y + rects->back().h == row.y) {
        SDL_Rect& band = rects->back();
        const int left = std::min(band.x, row.x), right = std::max(band.x + band.w, row.x + row.w);
        band.x = left;
        band.w = right - left;
        band.h += scale;
      } else {
        rects->push_back(row);
      }
    }
  }

  // The next update redraws everything (the surface was blanked or replaced).
  void Forget() { target_ = nullptr; }

  // The screen pixel at (x, y) as the window shows it.
  static COLORREF Read(const SDL_Surface* target, int x, int y) {
    const SDL_PixelFormat* f = target->format;
    const uint8_t* at = static_cast<const uint8_t*>(target->pixels) + static_cast<size_t>(y) * target->pitch +
                        static_cast<size_t>(x) * f->BytesPerPixel;
    uint32_t v = 0;
    std::memcpy(&v, at, f->BytesPerPixel);
    auto channel = [&](uint32_t mask, uint8_t shift, uint8_t loss) {
      return static_cast<uint8_t>(((v & mask) >> shift) << loss);
    };
    return gdi::RGB(channel(f->Rmask, f->Rshift, f->Rloss), channel(f->Gmask, f->Gshift, f->Gloss),
                    channel(f->Bmask, f->Bshift, f->Bloss));
  }

 private:
  static uint32_t Map(const SDL_PixelFormat* f, COLORREF c) {
    return ((static_cast<uint32_t>(GetRValue(c)) >> f->Rloss) << f->Rshift) |
           ((static_cast<uint32_t>(GetGValue(c)) >> f->Gloss) << f->Gshift) |
           ((static_cast<uint32_t>(GetBValue(c)) >> f->Bloss) << f->Bshift) | f->Amask;
  }
  uint32_t Pixel(const uint8_t* row, int x, int bytes, const SDL_PixelFormat* out) const {
    if (bytes == 2) {
      uint16_t v;
      std::memcpy(&v, row + 2 * x, 2);
      return table_[v];
    }
    uint32_t raw = 0;
    std::memcpy(&raw, row + static_cast<size_t>(x) * bytes, bytes);
    return Map(out, gdi::RawToColor(format_, raw, nullptr));
  }
  static void Store(uint8_t* dst, uint32_t pixel, int bytes) {
    if (bytes == 4) {
      std::memcpy(dst, &pixel, 4);
    } else if (bytes == 2) {
      const uint16_t v = static_cast<uint16_t>(pixel);
      std::memcpy(dst, &v, 2);
    } else {
      std::memcpy(dst, &pixel, bytes);
    }
  }

  SDL_Surface* target_ = nullptr;
  uint32_t targetFormat_ = 0;
  int width_ = 0, height_ = 0;
  gdi::PixelFormat format_;
  std::vector<uint8_t> last_;    // the screen as last shown, rows packed
  std::vector<uint32_t> table_;  // 16-bit screen pixel -> window pixel
  std::pair<gdi::PixelFormat, uint32_t> tableFor_;
};

void Run(std::string display) {
  Presenter& p = P();
  const SdlVideo& sdl = Sdl();
  auto fail = [&](std::string why) {
    std::function<void(const std::string&)> tell;
    {
      std::lock_guard lock(p.mutex);
      p.error = why;
      p.ready = true;
      p.running = false;
      p.kind = PresenterKind::Headless;
      tell = std::move(p.headless);
      p.changed.notify_all();
    }
    if (tell) tell(why);
  };
  auto tellLost = [&] {
    if (void (*handler)() = p.lost.load()) handler();
  };
  p.displayLost = false;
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
  EventWait events(sdl, window);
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
  SDL_Surface* target = window ? sdl.SDL_GetWindowSurface(window) : nullptr;
  if (target == nullptr || target->format->BytesPerPixel < 2) {
    std::string why = std::string("SDL window: ") + (target ? "unsupported pixel format" : sdl.SDL_GetError());
    events.End();
    if (p.displayLost) {
      fail(why);
      return tellLost();
    }
    if (window) sdl.SDL_DestroyWindow(window);
    sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return fail(why);
  }
  {
    std::lock_guard lock(p.mutex);
    p.wakeEvent = sdl.SDL_RegisterEvents(1);
    if (p.saverHeld) sdl.SDL_DisableScreenSaver();
    p.ready = true;
    p.live = true;
    p.headless = nullptr;
    p.changed.notify_all();
  }
  (void)display;
  ShownFrame shown;
  std::vector<SDL_Rect> changed;
  // `all` puts the whole window to the display again (it was uncovered), not only what changed.
  auto present = [&](bool all) {
    p.redrawQueued = false;
    // The surface is made again after the window changed size.
    if (SDL_Surface* now = sdl.SDL_GetWindowSurface(window)) target = now;
    if (p.dark) {
      // A dark screen shows black and costs no frames.
      for (int y = 0; y < target->h; ++y)
        std::memset(static_cast<uint8_t*>(target->pixels) + static_cast<size_t>(y) * target->pitch, 0,
                    static_cast<size_t>(target->w) * target->format->BytesPerPixel);
      shown.Forget();
      sdl.SDL_UpdateWindowSurface(window);
      return;
    }
    shown.Update(target, scale, &changed);
    if (all) {
      sdl.SDL_UpdateWindowSurface(window);
    } else if (!changed.empty()) {
      sdl.SDL_UpdateWindowSurfaceRects(window, changed.data(), static_cast<int>(changed.size()));
    }
    ++p.frames;
  };
  present(true);
  SDL_Cursor* waitCursor = sdl.SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
  SDL_Cursor* arrowCursor = sdl.SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  auto showCursor = [&] {
    SDL_Cursor* cursor = WaitCursorCount() > 0 ? waitCursor : arrowCursor;
    if (cursor) sdl.SDL_SetCursor(cursor);
  };
  showCursor();
  // The desktop's keyboard layout and input method type the text, as the device's input panel did.
  sdl.SDL_StartTextInput();
  bool stylusDown = false;
  SDL_Point pointer{0, 0};
  AudioOutputs outputs;
  SDL_Event e;
  for (bool quit = false; !quit && events.Next(&e);) {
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
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) shown.Forget();
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) present(true);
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
        pointer = {e.motion.x, e.motion.y};
        // The stylus has no hover.
        if (stylusDown) InjectStylus(StylusAction::Move, {e.motion.x / scale, e.motion.y / scale});
        break;
      case SDL_MOUSEWHEEL:
        if (!stylusDown) {
          const int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
          InjectWheel({pointer.x / scale, pointer.y / scale}, notches);
        }
        break;
      case SDL_AUDIODEVICEADDED:
        if (!e.adevice.iscapture) outputs.Added(sdl, static_cast<int>(e.adevice.which));
        break;
      case SDL_AUDIODEVICEREMOVED:
        if (!e.adevice.iscapture) outputs.Removed(sdl);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (UINT vk = KeyForSdl(e.key.keysym.sym))
          InjectKey(vk, e.type == SDL_KEYDOWN, TypesText(vk) && sdl.SDL_IsTextInputActive());
        break;
      case SDL_TEXTINPUT: InjectText(text::Utf8ToUtf16(e.text.text)); break;
      default:
        if (e.type == p.wakeEvent) {
          if (e.user.code < 0) {
            quit = true;
          } else if (e.user.code == kReadBackCode) {
            present(false);
            gdi::RgbImage image;
            image.width = std::min(w, target->w / scale);
            image.height = std::min(h, target->h / scale);
            image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
            uint8_t* rgb = image.rgb.data();
            for (int y = 0; y < image.height; ++y) {
              for (int x = 0; x < image.width; ++x) {
                const COLORREF c = ShownFrame::Read(target, x * scale, y * scale);
                *rgb++ = GetRValue(c);
                *rgb++ = GetGValue(c);
                *rgb++ = GetBValue(c);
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
            present(true);
          } else if (e.user.code == kMinimizeCode) {
            p.minimized = true;
            sdl.SDL_MinimizeWindow(window);
          } else if (e.user.code == kRestoreCode) {
            p.minimized = false;
            sdl.SDL_RestoreWindow(window);
            sdl.SDL_RaiseWindow(window);
          } else if (p.redrawQueued) {
            present(false);
          }
        }
        break;
    }
  }
  events.End();
  const bool lost = p.displayLost;
  {
    // Callers still waiting get their answer: nothing runs any more.
    std::lock_guard lock(p.mutex);
    p.callsDone += p.calls.size();
    p.calls.clear();
    p.running = false;
    p.live = false;
    if (lost) p.kind = PresenterKind::Headless;
    p.changed.notify_all();
  }
  // Once the X connection broke nothing more goes to it: SDL could close its window and the display only
  // by writing to the server, and Xlib would end the process over the second connection SDL keeps.
  if (lost) return tellLost();
  if (waitCursor) sdl.SDL_FreeCursor(waitCursor);
  if (arrowCursor) sdl.SDL_FreeCursor(arrowCursor);
  sdl.SDL_DestroyWindow(window);
  sdl.SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace

namespace detail {
void ScreenChanged() {
  Presenter& p = P();
  // A paint before the window is up is in its first frame.
  if (!p.live || p.dark) return;
  // One wake-up covers any number of paints before the presenter gets to it.
  if (!p.redrawQueued.exchange(true)) Wake(0);
}

void RaisePresenter() { WakeIfShown(kRaiseCode); }

void WaitCursorChanged() { WakeIfShown(kCursorCode); }

bool RunOnPresenter(const std::function<void()>& call) {
  Presenter& p = P();
  std::unique_lock lock(p.mutex);
  WaitUntilKnown(lock);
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
  std::unique_lock lock(p.mutex);
  WaitUntilKnown(lock);
  return p.kind == PresenterKind::Sdl && p.running ? p.scale : 1;
}

namespace {

// Chooses the presenter and starts an SDL one's thread; false when it is headless (`error` says why
// when a setting is wrong).
bool Launch(std::unique_lock<std::mutex>& lock, std::string* error) {
  Presenter& p = P();
  const char* setting = std::getenv("ORVANTO_DISPLAY");
  std::string want = setting != nullptr ? setting : "";
  if (want.empty()) {
    const bool hasDisplay = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
    want = hasDisplay ? "sdl" : "none";
  }
  if (want != "sdl") {
    if (want != "none" && error != nullptr) *error = "ORVANTO_DISPLAY: unknown value \"" + want + "\"";
    p.kind = PresenterKind::Headless;
    return false;
  }
  // A thread that failed earlier is joined before another starts.
  if (p.thread.joinable()) {
    lock.unlock();
    p.thread.join();
    lock.lock();
  }
  if (p.wakeFd < 0) p.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  p.error.clear();
  p.ready = false;
  p.running = true;
  p.kind = PresenterKind::Sdl;
  p.thread = std::thread(Run, want);
  return true;
}

}  // namespace

PresenterKind StartPresenter(std::string* error) {
  Presenter& p = P();
  std::unique_lock lock(p.mutex);
  WaitUntilKnown(lock);
  if (p.running) return p.kind;
  if (!Launch(lock, error)) return p.kind;
  WaitUntilKnown(lock);
  if (!p.running) {
    lock.unlock();
    p.thread.join();
    lock.lock();
    p.kind = PresenterKind::Headless;
    if (error != nullptr) *error = p.error;
  }
  return p.kind;
}

void BeginPresenter(std::function<void(const std::string& reason)> headless) {
  Presenter& p = P();
  std::unique_lock lock(p.mutex);
  WaitUntilKnown(lock);
  if (p.running) return;
  p.headless = std::move(headless);
  std::string error;
  if (Launch(lock, &error)) return;
  std::function<void(const std::string&)> tell = std::move(p.headless);
  p.headless = nullptr;
  lock.unlock();
  if (tell) tell(error);
}
void SetPresenterTitle(std::string title) { PresenterTitle() = std::move(title); }

void StopPresenter() {
  Presenter& p = P();
  {
    std::unique_lock lock(p.mutex);
    WaitUntilKnown(lock);
    if (!p.running) {
      // One that failed on its own has ended: only its thread is left to join.
      if (p.thread.joinable()) {
        lock.unlock();
        p.thread.join();
      }
      return;
    }
  }
  Wake(-1);
  p.thread.join();
  std::lock_guard lock(p.mutex);
  p.running = false;
  p.kind = PresenterKind::Headless;
}

PresenterKind CurrentPresenter() {
  std::unique_lock lock(P().mutex);
  WaitUntilKnown(lock);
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
void SetPresenterLostHandler(void (*handler)()) { P().lost = handler; }

gdi::RgbImage PresentedImage() {
  Presenter& p = P();
  std::unique_lock lock(p.mutex);
  WaitUntilKnown(lock);
  if (!p.running) return {};
  p.readRequested = true;
  lock.unlock();
  Wake(kReadBackCode);
  lock.lock();
  p.changed.wait(lock, [&] { return !p.readRequested || !p.running; });
  return p.readBack;
}

uint64_t PresentedFrames() { return P().frames.load(); }

bool TypesText(UINT vk) {
  return (vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9') || vk == VK_SPACE ||
         (vk >= VK_OEM_1 && vk <= VK_OEM_3) || (vk >= VK_OEM_4 && vk <= VK_OEM_7);
}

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
