// The visualization panel: module binding, modes, the panel window and the video hand-over.
#include "app/vis/vis_panel.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "app/app_globals.h"
#include "app/app_messages.h"
#include "app/button_actions.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "platform/controls/controls.h"
#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "platform/modules/modules.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "pluginapi/artwork_image_source.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"

namespace orv::vis {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
using plat::sync::CriticalSectionLock;

// Decides what draws in the panel and where: a plug-in's module, the program's own video module,
// or the built-in modes. Mode steps, format changes, suspension and the video hand-over go through
// ActivateVisModule, which unbinds the old module, finds and initialises the new one, and places
// the panel window if wanted. Where both locks are needed, the sample lock is taken before the
// module lock, and nested calls enter them again. ToggleLargeVis only notes a layout request,
// which FlushLargeVis carries out when the thread holds neither lock. g_videoOwnsPanel repeats the
// panel's own flag in a form that can be read without the locks.
std::atomic<bool> g_videoOwnsPanel{false};

namespace {

// These entries do nothing but let the video module pass through the ordinary binding, where a
// missing init or a negative result from it would be refused.
void VideoConfig(VisModule*) {}
std::int32_t VideoInit(VisModule* module) {
  module->userData = nullptr;
  return 0;
}
std::int32_t VideoRender(VisModule*) { return 0; }
void VideoQuit(VisModule*) {}

constexpr std::uint32_t kModeRestore = 1;      // rebuild the menu bar, the stored mode again
constexpr std::uint32_t kModeFullScreen = 388;  // full screen, temporary, menu bar hidden
constexpr std::uint32_t kDecoderVideoFullScreen = 0x6002;
constexpr std::uint32_t kDecoderVideoFullScreenDone = 0x6003;
constexpr ui::WPARAM kStepVisModeOnce = 0x1008B;

// Strict comparison, so rectangles that only touch do not meet: for 0 to 100 beside 100 to 200,
// the test is 100 < 100.
bool Intersect(const ui::RECT& a, const ui::RECT& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

VisRect ToVisRect(const ui::RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
ui::RECT ToRect(const VisRect& r) { return {r.left, r.top, r.right, r.bottom}; }

ui::POINT PositionInParent(ui::HWND window) {
  ui::RECT r{};
  ui::GetWindowRect(window, &r);
  ui::POINT p{r.left, r.top};
  ui::ScreenToClient(ui::GetParent(window), &p);
  return p;
}

ui::RECT ToScreen(ui::HWND window, const ui::RECT& r) {
  ui::POINT a{r.left, r.top}, b{r.right, r.bottom};
  ui::ClientToScreen(window, &a);
  ui::ClientToScreen(window, &b);
  return {a.x, a.y, b.x, b.y};
}

vis::VisPanel* ThePanel() {
  PlayerCore* core = PeekPlayerCore();
  return core ? dynamic_cast<vis::VisPanel*>(core->GetVisPanel()) : nullptr;
}

}  // namespace

VisKeyRecord MakeVisKeyRecord(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return {window,
          message,
          wParam,
          lParam,
          plat::time::GetTickCount(),
          static_cast<std::int16_t>(lParam & 0xFFFF),
          static_cast<std::int32_t>(lParam >> 16)};
}

// With these two feature bits RenderFrame does not wait for sample blocks, so missing samples do
// not bring up the idle pattern over a video.
VisModule VideoVisModule = {.description = u"Video",
                            .hostFeatures = VIS_FEATURE_NO_SAMPLES | VIS_FEATURE_WAVEFORM_ONLY,
                            .latencyMs = 25,
                            .delayMs = 25,
                            .spectrumChannels = 0,
                            .waveformChannels = 2,
                            .config = VideoConfig,
                            .init = VideoInit,
                            .render = VideoRender,
                            .quit = VideoQuit};

VisPanel::VisPanel() = default;

VisPanel::~VisPanel() {
  // No unbinding here: the core stops playback first, which closes the panel.
  FreeBackground();
  ring_.reset();
  if (artworkSource_) artworkSource_->Release();
  if (thumbnail_) gdi::DeleteObject(thumbnail_);
  if (panelWindow_ && ui::IsWindow(panelWindow_)) ui::DestroyWindow(panelWindow_);
}

void VisPanel::AttachCore(PlayerCore* core) {
  core_ = core;
  if (core_) LoadSettings();
}

void VisPanel::LoadSettings() {
  const Settings& s = core_->settings();
  // visMode packs the built-in mode and the plug-in bit into one number, as CycleMode writes it;
  // an out-of-range mode from the settings is clamped.
  mode_ = std::clamp(s.visMode & ~kVisModePluginOn, VIS_MODE_OFF, VIS_MODE_ALBUMART);
  pluginOn_ = (s.visMode & kVisModePluginOn) != 0;
  savedMode_ = mode_;
  fps_ = VisFramesPerSecond(s.visSpeed);
  cycleSpeed_ = (s.visFlags & VIS_FLAG_CYCLE_COLORS) ? s.visCycle : 0;
}

ui::HWND VisPanel::MainWindow() const { return core_ ? core_->MainWindowHandle() : nullptr; }

void VisPanel::PostToMain(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) const {
  if (ui::HWND main = MainWindow()) ui::PostMessage(main, message, wParam, lParam);
}

void VisPanel::AskWindowMode(bool fullScreen) const {
  if (!core_) return;
  core_->mainWindow().SetMainWindowMode(fullScreen && !g_videoOwnsPanel.load() ? kModeFullScreen : kModeRestore);
}

// Keeps just the newest request: 1 for on, 0 for off, and -1 once nothing is pending.
void VisPanel::ToggleLargeVis(bool on) { pendingLargeVis_ = on ? 1 : 0; }

// The core's layout takes the display lock, which comes before the panel's locks, and works on the
// user-interface thread's windows: the last request is carried out once the panel's locks are free on
// that thread (a decoder thread's Close leaves it to the next call there).
void VisPanel::FlushLargeVis() {
  if (pendingLargeVis_ < 0 || !core_) return;
  const auto self = plat::sync::GetCurrentThreadId();
  // A nested call still sees the outer call's lock and leaves the request to it.
  if (sampleLock_.OwnerId() == self || moduleLock_.OwnerId() == self) return;
  ui::HWND main = MainWindow();
  if (main && ui::GetWindowThreadProcessId(main, nullptr) != static_cast<std::uint32_t>(self)) return;
  const bool on = pendingLargeVis_ == 1;
  pendingLargeVis_ = -1;
  core_->ToggleLargeVis(on, mode_);
}

// ---- Layout and colours ---------------------------------------------------------------------------------

void VisPanel::SetSmallRect(const ui::RECT& rect) {
  CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
  smallRect_ = rect;
}

void VisPanel::SetLargeRect(const ui::RECT& rect) {
  CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
  largeRect_ = rect;
}

void VisPanel::SetVisColors(const VisColorBlock& colors) {
  CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
  sourceColors_ = colors;
  ResetColors();
}

void VisPanel::ResetColors() {
  colors_ = sourceColors_;
  cycleTimeMs_ = cycleHue_ = cycleSaturation_ = cyclePhase_ = 0;
}

void VisPanel::SetMediaItem(MediaItemRef item) {
  CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
  if (item.get() != item_.get()) item_ = std::move(item);
  albumArtKey_ = -1;
  if (mode_ == VIS_MODE_ALBUMART)
    if (ui::HWND main = MainWindow()) ui::InvalidateRect(main, &smallRect_, false);
}

// The main window's client area, less the strips covered by the task bar and the menu bar unless
// keepBars is set. Screen positions are compared: with the client top at 0 and a task bar down to
// 24, the top becomes 24; with the client bottom at 320 and a menu bar from 294, the bottom moves
// up by 26. largeRect_ stands in when there is no core or main window.
ui::RECT VisPanel::GetFullscreenRect(bool keepBars) const {
  if (!core_) return largeRect_;
  ui::HWND main = MainWindow();
  ui::RECT client{};
  if (!main || !ui::GetClientRect(main, &client)) return largeRect_;
  if (keepBars) return client;
  ui::POINT origin{0, 0};
  ui::ClientToScreen(main, &origin);
  ui::RECT bar{};
  if (ui::HWND taskBar = ui::FindWindow(u"HHTaskBar", nullptr);
      taskBar && ui::IsWindowVisible(taskBar) && ui::GetWindowRect(taskBar, &bar) && origin.y < bar.bottom &&
      bar.top < bar.bottom && bar.left < bar.right) {
    client.top += bar.bottom - origin.y;
  }
  ui::POINT bottom{0, client.bottom};
  ui::ClientToScreen(main, &bottom);
  if (ui::HWND menuBar = App().menuBar;
      menuBar && ui::IsWindow(menuBar) && ui::IsWindowVisible(menuBar) && ui::GetWindowRect(menuBar, &bar) &&
      bottom.y > bar.top) {
    client.bottom -= bottom.y - bar.top;
  }
  return client;
}

// Both drawings can share the window only while their areas are apart, so full screen or an
// overlap rules out the small one next to a plug-in.
bool VisPanel::CanShowSmallWithPlugin() const {
  if (!core_) return false;
  const Settings& s = core_->settings();
  return (s.visFlags & VIS_FLAG_SMALL_WITH_PLUGIN) && !s.visFullscreen && !Intersect(smallRect_, largeRect_);
}

// The low byte holds flags and the next one the volume, clamped so that it cannot spill over:
// playing at volume 200 with no other flag gives 0xC840.
std::uint32_t VisPanel::GetPlayerStateBits() const {
  if (!core_) return 0;
  const Settings& s = core_->settings();
  std::uint32_t bits = 0;
  if (core_->IsRepeat()) bits |= 1;
  if (core_->IsShuffle()) bits |= 2;
  if (core_->IsPaused()) bits |= 4;
  if (core_->GetEqValue(-2)) bits |= 8;
  if (s.autoResume) bits |= 16;
  if (core_->IsMuted()) bits |= 32;
  if (core_->IsPlaying()) bits |= 64;
  if (s.visFullscreen) bits |= 128;
  bits |= static_cast<std::uint32_t>(std::clamp(core_->GetVolume(), 0, 255)) << 8;
  return bits;
}

void VisPanel::InvalidateRects(bool wholeWindow) {
  ui::HWND main = MainWindow();
  if (!main) return;
  if (wholeWindow) {
    ui::InvalidateRect(main, nullptr, false);
    return;
  }
  ui::InvalidateRect(main, &smallRect_, false);
  ui::InvalidateRect(main, &largeRect_, false);
}

// ---- Binding --------------------------------------------------------------------------------------------

VisModule* VisPanel::FindModule(ModuleInstance* instance, std::int32_t* version) {
  *instance = nullptr;
  *version = 3;
  // The video's module comes first, whatever plug-in the settings name. The core is dereferenced
  // here and below; ActivateVisModule has checked it before.
  if (videoOwnsPanel_) {
    // The program itself holds the video's module; a core made without a handle still needs one.
    *instance = core_->Instance() ? core_->Instance() : static_cast<ModuleInstance>(&VideoVisModule);
    return &VideoVisModule;
  }
  std::u16string file;
  const std::int32_t index = core_->settings().GetVisPlugin(&file);
  if (file.empty() || file.back() == u'\\' || file.back() == u'/') return nullptr;
  std::u16string path = core_->ProgramFolder();
  if (!path.empty() && path.back() != u'/') path += u'/';
  path += file;
  if (!plat::files::PathExists(path)) return nullptr;
  // Visualization libraries are loaded once, at start; the panel never loads one.
  plat::modules::Module library = plat::modules::GetLoadedModule(path);
  if (!library) return nullptr;
  auto get = reinterpret_cast<GetVisLibraryFn>(plat::modules::GetProcAddress(library, kGetVisLibraryExport));
  VisLibraryHeader* header = get ? get() : nullptr;
  if (!header || header->version < 2 || header->version > 3 || !header->getModule) return nullptr;
  VisModule* module = header->getModule(index);
  if (!module) return nullptr;
  *instance = library;
  *version = static_cast<std::int32_t>(header->version);
  return module;
}

// Writes just the fields whose feature bits the module sets. Text is cut to fit the panel's own
// buffers and ends in a zero, and the module gets pointers to these buffers, so they must stay in
// place while it is bound.
void VisPanel::FillHostFields(VisModule* module) {
  const std::uint16_t features = module->hostFeatures;
  if (features & VIS_FEATURE_HOST_CALL) module->hostCall = HostCall;
  if (features & VIS_FEATURE_TITLE) {
    const std::u16string& title = DisplayTitleBuffer();
    const std::size_t n = std::min(title.size(), std::size(title_) - 1);
    std::copy_n(title.data(), n, title_);
    title_[n] = 0;
    module->titleBuffer = title_;
  }
  if (features & VIS_FEATURE_PATH) {
    const std::u16string path = core_->GetCurrentFile();
    const std::size_t n = std::min(path.size(), std::size(pathBuffer_) - 1);
    std::copy_n(path.data(), n, pathBuffer_);
    pathBuffer_[n] = 0;
    module->nowPlayingPath = pathBuffer_;
  }
  if (features & VIS_FEATURE_POSITION) {
    module->playLength = core_->GetLength();
    module->playPosition = core_->GetPosition();
  }
  if (features & VIS_FEATURE_PLAYLIST) {
    module->playlistIndex = core_->GetCurrentIndex();
    module->playlistCount = core_->GetEntryCount();
  }
  if (features & VIS_FEATURE_PLAYER_STATE) module->playerState = GetPlayerStateBits();
  if (features & VIS_FEATURE_HOST_FLAGS) module->hostFlags = 0;
  // This reference is given back in Unbind or, if init refuses, in ActivateVisModule.
  if (features & VIS_FEATURE_MEDIA_ITEM) {
    module->hostObject = item_.get();
    if (module->hostObject) module->hostObject->AddRef();
  }
}

// ActivateVisModule calls this under both locks. quit runs while the module still has its media
// item; after that the reference is released and the panel's pointers are cleared.
void VisPanel::Unbind() {
  if (!module_) return;
  VisModule* module = module_;
  if (module->quit) module->quit(module);
  if ((module->hostFeatures & VIS_FEATURE_MEDIA_ITEM) && module->hostObject) {
    module->hostObject->Release();
    module->hostObject = nullptr;
  }
  module_ = nullptr;
  moduleInstance_ = nullptr;
  ToggleLargeVis(false);
  PostToMain(WMU_VIS_ACTIVE, 0, 0);
}

gdi::HDC VisPanel::ModuleDc(const VisModule& module) const {
  if (panelWindow_) {
    gdi::HDC dc = ui::GetDC(panelWindow_);
    if (dc) gdi::SetViewportOrgEx(dc, -module.drawRect.left, -module.drawRect.top, nullptr);
    return dc;
  }
  return ui::GetDC(MainWindow());
}

// Picks the window by the same rule as ModuleDc, so panelWindow_ must not change between the two
// calls; ActivateVisModule therefore releases the DC before PlacePanelWindow can create the
// window.
void VisPanel::ReleaseModuleDc(gdi::HDC dc) const {
  if (dc) ui::ReleaseDC(panelWindow_ ? panelWindow_ : MainWindow(), dc);
}

void VisPanel::PlacePanelWindow(const VisModule& module) {
  ui::HWND main = MainWindow();
  if (!main) return;
  const ui::RECT r = ToRect(module.drawRect);
  if (panelWindow_) {
    ui::RECT now{};
    ui::GetWindowRect(panelWindow_, &now);
    // Compared in screen coordinates, since GetWindowRect reports those, but moved in the parent's
    // client coordinates, as a child window needs. A window already in place is left alone.
    if (!(now == ToScreen(main, r)))
      ui::SetWindowPos(panelWindow_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    return;
  }
  plat::controls::InitCommonControls();
  panelWindow_ = ui::CreateWindowEx(ui::WS_EX_NOACTIVATE | ui::WS_EX_TOPMOST, u"STATIC", u"", ui::WS_CHILD, r.left,
                                    r.top, r.right - r.left, r.bottom - r.top, main, nullptr, nullptr, nullptr);
  if (!panelWindow_) return;
  ui::SetWindowLongPtr(panelWindow_, ui::GWL_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&VisPanelWndProc));
  ui::ShowWindow(panelWindow_, ui::SW_SHOWNA);
  ui::SetWindowPos(panelWindow_, ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
}

// Zero unbinds; nonzero binds the module that FindModule names, with module_ left null if that
// fails. Binding again is also how a module learns of a new rectangle or sample rate, since both
// are written only here.
void VisPanel::ActivateVisModule(std::int32_t on) {
  // Declared before the locks, so it is destroyed after they are released; FlushLargeVis does
  // nothing while this thread holds either of them.
  const LargeVisFlush flush(*this);
  CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
  ResetColors();
  if (!on || !core_) {
    Unbind();
    return;
  }
  // A video module that is already bound is kept and only set up and initialised again.
  if (module_ && !(videoOwnsPanel_ && module_ == &VideoVisModule)) Unbind();
  const Settings& s = core_->settings();
  if (s.visForceFullscreen && s.visFullscreen) AskWindowMode(!videoOwnsPanel_);

  ModuleInstance instance = nullptr;
  std::int32_t version = 3;
  VisModule* module = module_ ? module_ : FindModule(&instance, &version);
  if (module_) instance = moduleInstance_;
  if (module && instance) {
    // With no feature bits, FillHostFields leaves the optional fields of a version 2 module
    // untouched.
    if (version == 2) module->hostFeatures = 0;
    if (module != module_) FillHostFields(module);
    moduleInstance_ = instance;
    ui::HWND main = MainWindow();
    module->hwndParent = main;
    module->hDllInstance = instance;
    module->dc = nullptr;
    module->sampleRate = static_cast<std::uint32_t>(sampleRate_);
    module->channelCount = static_cast<std::uint16_t>(channels_);
    module->colors = &colors_;
    const ui::RECT area = s.visFullscreen ? GetFullscreenRect(s.visForceFullscreen != 0) : largeRect_;
    module->drawRect = ToVisRect(area);
    if ((module->hostFeatures & VIS_FEATURE_SCREEN_RECT) && main) module->screenRect = ToVisRect(ToScreen(main, area));

    module->hwndParent = nullptr;
    module->dc = ModuleDc(*module);
    // A module without an init entry cannot be bound.
    const std::int32_t result = module->init ? module->init(module) : -1;
    ReleaseModuleDc(module->dc);
    module->dc = nullptr;
    if (result < 0) {
      // The reference taken for the module goes back with the refused binding.
      if ((module->hostFeatures & VIS_FEATURE_MEDIA_ITEM) && module->hostObject) {
        module->hostObject->Release();
        module->hostObject = nullptr;
      }
      module = nullptr;
      moduleInstance_ = nullptr;
    } else {
      module->hwndParent = main;
      if (s.visPersistence) {
        PlacePanelWindow(*module);
        // The window outlives a binding, so a module from the library that last used it is told so
        // by flag 1. This comes after FillHostFields, which sets hostFlags to 0. Stop with
        // destroyWindow forgets the library along with the window.
        if (instance == panelWindowLibrary_) {
          if (module->hostFeatures & VIS_FEATURE_HOST_FLAGS) module->hostFlags |= 1;
        } else {
          panelWindowLibrary_ = instance;
        }
      }
    }
  } else {
    module = nullptr;
    moduleInstance_ = nullptr;
  }
  module_ = module;
  ToggleLargeVis(module_ != nullptr);
  PostToMain(WMU_VIS_ACTIVE, module_ ? 1 : 0, 0);
}

// ---- Modes ----------------------------------------------------------------------------------------------

void VisPanel::CycleMode(std::int32_t direction) {
  const LargeVisFlush flush(*this);
  if (!core_) return;
  Settings& s = core_->settings();
  // 1 applies the current mode again, -1 is for a stop, and other values step to the next mode.
  const bool reapply = direction == 1;
  const bool stopped = direction == -1;
  // A video has no built-in modes to step through; the call switches between large and full screen
  // and binds again so that the rectangle is worked out anew.
  if (videoOwnsPanel_ && module_) {
    s.visFullscreen = !s.visFullscreen;
    ActivateVisModule(0);
    ActivateVisModule(1);
    return;
  }
  CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
  mode_ = std::clamp(mode_, VIS_MODE_OFF, VIS_MODE_ALBUMART);
  std::int32_t old = mode_;
  const std::int32_t flags = s.visFlags;
  const bool hadModule = module_ != nullptr;
  const bool hadRing = static_cast<bool>(ring_);
  bool changed = false;
  auto skipped = [&](std::int32_t mode) {
    switch (mode) {
      case VIS_MODE_OSCILLOSCOPE: return !(flags & VIS_FLAG_OSCILLOSCOPE);
      case VIS_MODE_SPECTRUM: return !(flags & VIS_FLAG_SPECTRUM);
      case VIS_MODE_ALBUMART:
        return !(flags & VIS_FLAG_ALBUMART) || (module_ && (module_->hostFeatures & VIS_FEATURE_OWN_ALBUM_ART));
      default: return false;
    }
  };
  // A stop leaves the plug-in alone: it swaps album art for off, or off for album art if that is
  // enabled.
  if (stopped) {
    if (mode_ == VIS_MODE_ALBUMART) {
      mode_ = VIS_MODE_OFF;
    } else if (mode_ == VIS_MODE_OFF && (flags & VIS_FLAG_ALBUMART)) {
      mode_ = VIS_MODE_ALBUMART;
    }
  } else {
    // Tries the next modes in turn, going from 3 back to 0. Off is not skipped, so the loop ends
    // even if the other modes are disabled.
    do {
      mode_ = (mode_ + 1) % 4;
    } while (skipped(mode_));
    if (mode_ != old) {
      const bool wrapped = mode_ < old;
      // changed means that the step also reaches the plug-in, not just the built-in mode. Where
      // the small display is allowed beside a plug-in, that happens when the step wraps round; a
      // bound plug-in that leaves no room for it is reached on each step.
      if (module_ && (s.visFullscreen || (wrapped && !(flags & VIS_FLAG_FULLSCREEN_PLUGIN)))) {
        mode_ = VIS_MODE_OFF;
        changed = true;
      } else if (CanShowSmallWithPlugin()) {
        changed = wrapped;
      } else if (module_) {
        mode_ = VIS_MODE_OFF;
        changed = true;
      } else {
        changed = mode_ == VIS_MODE_OFF;
      }
    } else {
      changed = true;
    }
  }
  if (reapply) {
    if (CanShowSmallWithPlugin()) {
      mode_ = old;
    } else {
      // savedMode_ is the built-in mode from before the plug-in took over; a step that reaches the
      // plug-in stores off there instead, through old.
      mode_ = module_ ? savedMode_ : VIS_MODE_OFF;
    }
    changed = true;
  } else if (changed) {
    old = VIS_MODE_OFF;
  }

  const bool fullBefore = s.visFullscreen != 0;
  bool repaint = true;
  if (changed) {
    // The plug-in goes from large to full screen to off. With both sizes enabled, the first step
    // binds it large; the next unbinds it here, sets full screen and binds it again below; the one
    // after finds full screen set, clears it and unbinds.
    if (module_ && !s.visFullscreen && (flags & VIS_FLAG_FULLSCREEN_PLUGIN)) {
      ActivateVisModule(0);
      s.visFullscreen = 1;
      mode_ = VIS_MODE_OFF;
      old = VIS_MODE_OFF;
    } else {
      s.visFullscreen = 0;
    }
    pluginOn_ = module_ == nullptr;
    if (module_) {
      ActivateVisModule(0);
    } else {
      savedMode_ = old;
    }
    if (pluginOn_ && !module_) {
      const std::int32_t large = flags & (VIS_FLAG_LARGE_PLUGIN | VIS_FLAG_FULLSCREEN_PLUGIN);
      if (large) {
        if (large == VIS_FLAG_FULLSCREEN_PLUGIN) s.visFullscreen = 1;
        if (large == VIS_FLAG_LARGE_PLUGIN) s.visFullscreen = 0;
        ActivateVisModule(1);
      }
      // A plug-in that cannot be bound leaves the panel off, not waiting for one.
      if (!module_) {
        mode_ = VIS_MODE_OFF;
        pluginOn_ = false;
        repaint = false;
      }
    }
    if (hadModule && !module_) {
      // Stop(1) also closes the ring, so it is opened again for the built-in modes if there was
      // one.
      Stop(1);
      if (hadRing) Open(maxLatencyMs_, sampleRate_);
    }
  }
  s.visMode = (pluginOn_ ? kVisModePluginOn : 0) | mode_;
  ui::HWND main = MainWindow();
  if (!main) return;
  if (changed) {
    if (repaint) InvalidateRects(fullBefore);
  } else if (mode_ == VIS_MODE_OFF || mode_ == VIS_MODE_ALBUMART) {
    ui::InvalidateRect(main, &smallRect_, false);
  }
}

void VisPanel::SetFormat(std::int32_t sampleRate, std::int32_t channels) {
  const LargeVisFlush flush(*this);
  CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
  sampleRate_ = sampleRate;
  channels_ = channels;
  // A module is told its sample rate only at binding, so a change such as 44100 to 48000 unbinds
  // it here, and the last statement binds it anew. The video's module stays, as it is not fed
  // samples.
  if (module_ && module_ != &VideoVisModule &&
      (module_->sampleRate != static_cast<std::uint32_t>(sampleRate) || module_->channelCount != channels)) {
    ActivateVisModule(0);
  }
  // A module already bound with this format stays bound: binding it again would only quit and init it.
  if (!pluginOn_ || !module_) ActivateVisModule(pluginOn_ ? 1 : 0);
}

std::pair<std::int32_t, std::int32_t> VisPanel::Format() const {
  CriticalSectionLock samples(sampleLock_);
  return {sampleRate_, channels_};
}

void VisPanel::ToggleMode() {
  const LargeVisFlush flush(*this);
  if (!core_) return;
  CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
  Settings& s = core_->settings();
  s.visFullscreen = !s.visFullscreen;
  ActivateVisModule(0);
  ActivateVisModule(pluginOn_ ? 1 : 0);
}

// A call that repeats the current state does nothing. The ring is kept while suspended; its
// presence decides whether the module and the background are given up and later built again.
void VisPanel::Suspend(std::int32_t on) {
  const LargeVisFlush flush(*this);
  CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
  if (on && !suspended_) {
    if (ring_) {
      ActivateVisModule(0);
      FreeBackground();
    }
    suspended_ = true;
  } else if (!on && suspended_) {
    if (ring_) {
      PrepareBackground();
      ActivateVisModule(pluginOn_ ? 1 : 0);
    }
    suspended_ = false;
  }
}

// Stop and Close call each other: Close drops the ring and the module before it calls Stop(0),
// which then finds neither, asks for a repaint and returns. With either still present, the calls
// would not end.
void VisPanel::Stop(std::int32_t destroyWindow) {
  const LargeVisFlush flush(*this);
  CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
  if (destroyWindow) {
    AskWindowMode(false);
    if (panelWindow_) {
      ui::HWND window = panelWindow_;
      // Cleared first, because DestroyWindow sends messages to VisPanelWndProc before it returns.
      panelWindow_ = nullptr;
      ui::DestroyWindow(window);
    }
    panelWindowLibrary_ = nullptr;
  }
  if (ring_ || module_) {
    Close();
    return;
  }
  InvalidateRects(core_ && core_->settings().visFullscreen);
  if (mode_ == VIS_MODE_ALBUMART) albumArtKey_ = -1;
}

void VisPanel::Close() {
  const LargeVisFlush flush(*this);
  CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
  ring_.reset();
  PostToMain(WMU_PLAY_STATE, 0, 0);
  FreeBackground();
  ActivateVisModule(0);
  Stop(0);
}

// Code 0 gives the panel to a video, 1 takes it back, and 2 and 3 copy out the large or the
// full-screen rectangle. Known codes answer 1 even if nothing was done, such as for an output
// buffer of the wrong size; others answer 0.
std::int32_t VisPanel::VideoControl(std::int32_t code, void* in, std::uint32_t inSize, void* out,
                                    std::uint32_t outSize) {
  const LargeVisFlush flush(*this);
  switch (code) {
    case 0: {
      CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
      if (videoOwnsPanel_) return 1;
      if (pluginOn_) {
        pluginOnBeforeVideo_ = true;
        ActivateVisModule(0);
      }
      // Set after the plug-in is unbound and before the next binding: FindModule goes by
      // videoOwnsPanel_ to hand out the video's module.
      g_videoOwnsPanel = true;
      pluginOn_ = true;
      videoOwnsPanel_ = true;
      ActivateVisModule(1);
      ui::HWND video = nullptr;
      // The video's window is put directly below the panel window in the z-order, without being
      // moved or resized.
      if (in && inSize == sizeof video && panelWindow_) {
        std::memcpy(&video, in, sizeof video);
        if (video)
          ui::SetWindowPos(video, panelWindow_, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE | ui::SWP_NOACTIVATE);
      }
      return 1;
    }
    case 1: {
      CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
      if (!videoOwnsPanel_) return 1;
      ActivateVisModule(0);
      Stop(1);
      g_videoOwnsPanel = false;
      pluginOn_ = false;
      // Cleared before the plug-in is bound again, or FindModule would hand out the video's module
      // once more.
      videoOwnsPanel_ = false;
      if (pluginOnBeforeVideo_) {
        pluginOnBeforeVideo_ = false;
        ActivateVisModule(1);
        pluginOn_ = true;
      }
      return 1;
    }
    case 2:
    case 3: {
      if (!out || outSize != sizeof(ui::RECT)) return 1;
      ui::RECT area = largeRect_;
      if (code == 3) area = GetFullscreenRect(core_ && core_->settings().visForceFullscreen);
      std::memcpy(out, &area, sizeof area);
      return 1;
    }
    default: return 0;
  }
}

// ---- Events ---------------------------------------------------------------------------------------------

std::int32_t VisPanel::OnHostMessage(std::uint32_t event, void* in, std::uint32_t inSize, void* out,
                                     std::uint32_t outSize) {
  std::int32_t answer = 0;
  bool bound = false;
  {
    CriticalSectionLock modules(moduleLock_);
    // Only modules with the host-call feature get events, and the call is made under the module
    // lock, so another thread cannot unbind the module meanwhile.
    if (module_ && (module_->hostFeatures & VIS_FEATURE_HOST_CALL) && module_->message)
      answer = module_->message(event, in, inSize, out, outSize);
    if (event == EVT_TRACK_CHANGED) albumArtKey_ = -1;
    bound = module_ != nullptr;
  }
  // What follows takes the core's lock or rebinds (sample lock first), so the module lock is not held.
  if (event == EVT_STARTED) {
    IID iid = kIID_ArtworkImageSource;
    void* object = nullptr;
    HostCall(HOSTMSG_CREATE_OBJECT, &iid, sizeof iid, &object, sizeof object);
    CriticalSectionLock modules(moduleLock_);
    if (artworkSource_) artworkSource_->Release();
    artworkSource_ = static_cast<ArtworkImageSource*>(object);
  } else if (event == EVT_ACTIVATED && bound && core_) {
    Settings& s = core_->settings();
    if (s.visForceFullscreen && s.visFullscreen) {
      if (videoOwnsPanel_) {
        std::int32_t one = 1, fullScreen = 0;
        core_->DecoderControl(kDecoderVideoFullScreen, &one, sizeof one, &fullScreen, sizeof fullScreen);
        // If the decoder reports a different state, the setting follows it: an answer of 0 turns
        // full screen off, and the video is bound again in largeRect_.
        if ((fullScreen != 0) != (s.visFullscreen != 0)) {
          s.visFullscreen = !s.visFullscreen;
          ActivateVisModule(0);
          ActivateVisModule(1);
          AskWindowMode(!videoOwnsPanel_ && s.visFullscreen);
        }
        core_->DecoderControl(kDecoderVideoFullScreenDone, nullptr, 0, nullptr, 0);
      } else {
        AskWindowMode(true);
      }
    }
  }
  return answer;
}

// ---- Painting -------------------------------------------------------------------------------------------

void VisPanel::Paint(gdi::HDC dc) {
  if (mode_ == VIS_MODE_ALBUMART) {
    // The display tick rebuilds and deletes the thumbnail under the module lock alone (every writer of
    // the album-art state holds it). Not the sample lock as well: the skin's paint may come from
    // PaintInto, which already holds the module lock, and the sample lock comes first.
    CriticalSectionLock modules(moduleLock_);
    if (mode_ == VIS_MODE_ALBUMART) PaintAlbumArt(dc, 1);
    return;
  }
  // PaintInto has the skin paint while holding the module lock; rendering the module from there
  // would draw it in the middle of its own background and would take the sample lock second.
  if (paintingInto_) return;
  CriticalSectionLock samples(sampleLock_), modules(moduleLock_);
  if (module_) RenderFrame(std::int32_t{1});
}

// Has the skin paint the part that lies under the panel into dc. For a panel at (10, 60) the
// origin moves to (-10, -60), so the skin's point (10, 60) lands at (0, 0); the old origin is put
// back afterwards. Without a module nothing is painted.
void VisPanel::PaintInto(gdi::HDC dc) {
  if (!dc) return;
  CriticalSectionLock modules(moduleLock_);
  if (!module_ || !core_) {
    albumArtKey_ = -1;
    return;
  }
  paintingInto_ = true;
  const ui::POINT origin =
      panelWindow_ ? PositionInParent(panelWindow_) : ui::POINT{module_->drawRect.left, module_->drawRect.top};
  ui::POINT previous{};
  gdi::SetViewportOrgEx(dc, -origin.x, -origin.y, &previous);
  core_->SendPlayerEvent(9, reinterpret_cast<intptr_t>(dc));
  gdi::SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
  albumArtKey_ = -1;
  paintingInto_ = false;
}

// ---- The panel window -----------------------------------------------------------------------------------

ui::LRESULT VisPanel::VisPanelWndProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  // The module is offered mouse and paint messages here too, although the event is EVT_KEY; a
  // positive answer ends the handling and returns its result.
  if (vis::VisPanel* panel = ThePanel()) {
    VisKeyRecord record = MakeVisKeyRecord(window, message, wParam, lParam);
    std::int32_t result = 0;
    if (panel->OnHostMessage(EVT_KEY, &record, sizeof record, &result, sizeof result) > 0) return result;
  }
  switch (message) {
    case ui::WM_MOUSEMOVE:
    case ui::WM_LBUTTONDOWN:
    case ui::WM_LBUTTONUP: {
      // The parent gets the mouse message as if it had been hit itself: (5, 8) in a panel at (10,
      // 60) becomes (15, 68). Masking x keeps a negative value from overwriting y in the packed
      // lParam.
      const ui::POINT at = PositionInParent(window);
      const std::int32_t x = static_cast<std::int16_t>(lParam & 0xFFFF) + at.x;
      const std::int32_t y = static_cast<std::int16_t>((lParam >> 16) & 0xFFFF) + at.y;
      ui::SendMessage(ui::GetParent(window), message, wParam,
                      static_cast<ui::LPARAM>((static_cast<std::uint32_t>(y) << 16) | (static_cast<std::uint32_t>(x) & 0xFFFF)));
      return 0;
    }
    case ui::WM_ERASEBKGND:
      if (wParam) {
        // The parent paints into the DC given in wParam, shifted so that its background lines up
        // with the panel. Answering 1 tells Windows that erasing is done.
        auto dc = reinterpret_cast<gdi::HDC>(wParam);
        const ui::POINT at = PositionInParent(window);
        ui::POINT previous{};
        gdi::SetViewportOrgEx(dc, -at.x, -at.y, &previous);
        ui::SendMessage(ui::GetParent(window), ui::WM_PAINT, wParam, 0);
        gdi::SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
        return 1;
      }
      break;
    case ui::WM_PAINT:
      // Without validating, Windows would keep sending WM_PAINT. No drawing happens here; the flag
      // only records that a repaint is due.
      ui::ValidateRect(window, nullptr);
      App().repaintFlag.exchange(1);
      return 0;
    default: break;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

}  // namespace orv::vis
