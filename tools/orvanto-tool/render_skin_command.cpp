// orvanto-tool render-skin [PACKAGE] OUT.png [--play FILE [--at SECONDS] [--pause] [--vis MODE [--plugin FILE,INDEX] [--frames N]]] [--tap NAME]: loads a
// skin (the built-in one by default) for the device profile's screen, fitted as the player fits it, and
// writes its main screen as a PNG. The faults of the skin's script are printed with the file and line; a
// skin that does not load falls back to the built-in. With --play the player core plays FILE headless (the
// null audio device) and the skin view shows the core's state at that moment: title, time and play state.
// With --tap the control NAME is tapped by injected stylus input and the screen is taken while the popup
// it opens shows. With --vis the visualization panel shows MODE (off, oscilloscope, spectrum, albumart, or
// plugin: the stored PluginFile and PluginIndex, or --plugin FILE,INDEX for this run) and draws the frame of
// the samples the decoder delivers at that output time; with --frames N, N display ticks there (a
// feedback effect's picture builds up). The file stays paused, so the picture is the same on every run.
//
// render-menu NAME OUT.png [--hot N] draws one of the skin's menus as it shows over the built-in skin, and
// show-menu NAME shows it in the SDL window and prints the chosen command.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "command.h"
#include "core_session.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/sync/thread.h"
#include "platform/text/bstr.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "app/vis/vis_panel.h"
#include "controls/uber_popup_menu.h"
#include "core/core_messages.h"
#include "core/media_item_ref.h"
#include "foundation/settings.h"
#include "platform/ui/input.h"
#include "skin/skin.h"
#include "skin/skin_element.h"
#include "skin/skin_menus.h"
#include "skin/skin_packages.h"
#include "skin/skin_script.h"
#include "skin/skin_view.h"

namespace {

namespace ui = plat::ui;

orv::Skin* g_skin = nullptr;
// While a file plays: the view that takes the skin's notifications.
orv::SkinView* g_view = nullptr;

bool IsSkinNotification(ui::UINT message) {
  switch (message) {
    case orv::WMU_SKIN_CLICKED:
    case orv::WMU_SKIN_VALUECHANGING:
    case orv::WMU_SKIN_VALUECHANGED:
    case orv::WMU_SKIN_TOGGLED:
    case orv::WMU_SKIN_LABELCLICKED:
    case orv::WMU_SKIN_PRESSED:
    case orv::WMU_SKIN_CUSTOM_PAINT: return true;
    default: return false;
  }
}

ui::LRESULT SkinWindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (g_skin && g_skin->HandleWindowMessage(window, message, wParam, lParam, true)) return 0;
  // The controls act as in the player: the main window hands their notifications to the view.
  if (g_view && IsSkinNotification(message))
    return g_view->DispatchControlMessage(window, message, wParam, lParam);
  if (g_view && message == orv::WMU_TITLE_CHANGED) {
    plat::text::SysFreeString(reinterpret_cast<plat::text::Bstr>(lParam));
    return 0;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

struct PlayRequest {
  std::string file;
  double at = 0;
  bool pause = false;
  std::string vis;  // empty: as the settings have it
  std::u16string plugin;  // --plugin FILE,INDEX: the module for this run, not saved
  int32_t pluginIndex = 0;
  int32_t frames = 1;  // display ticks at the time
};

constexpr const char* kVisModes[] = {"off", "oscilloscope", "spectrum", "albumart", "plugin"};

void DispatchPending() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

// Steps the panel's modes until it shows `name`; an error text, or empty.
std::string ShowVisMode(orv::PlayerCore& core, const std::string& name) {
  auto* panel = dynamic_cast<orv::vis::VisPanel*>(core.GetVisPanel());
  if (!panel) return "the player has no visualization panel";
  const bool plugin = name == "plugin";
  const int32_t wanted = plugin ? orv::vis::VIS_MODE_OFF
                                : static_cast<int32_t>(std::find(std::begin(kVisModes), std::end(kVisModes), name) -
                                                       std::begin(kVisModes));
  orv::Settings& settings = core.settings();
  // The plug-in goes full screen as the stored setting says; stepping to it starts in the large area.
  const bool fullScreen = settings.visFullscreen != 0;
  // For this picture only (the settings are not saved): every built-in mode and the large plug-in area
  // may be stepped to, and the plug-in draws straight into the skin's window (the harness's main window
  // is hidden, so a panel window of its own would show nothing).
  settings.visFlags |= orv::vis::VIS_FLAG_OSCILLOSCOPE | orv::vis::VIS_FLAG_SPECTRUM | orv::vis::VIS_FLAG_ALBUMART |
                       orv::vis::VIS_FLAG_LARGE_PLUGIN;
  settings.visPersistence = 0;
  auto shown = [&] { return plugin ? panel->BoundModule() != nullptr : !panel->PluginOn() && panel->Mode() == wanted; };
  for (int step = 0; step < 8 && !shown(); ++step) panel->CycleMode(0);
  if (!shown()) return plugin ? "no visualization plug-in binds (PluginFile, PluginIndex)" : "the panel cannot show " + name;
  if (plugin && fullScreen && !settings.visFullscreen) panel->ToggleMode();
  DispatchPending();
  return {};
}

// Display ticks over the painted skin: the frame due at the output time, drawn `frames` times. A paused
// player's position stands still, so every tick after the first draws the bound module again over the
// samples the first one gave it, as the panel lends it the skin's window; feedback effects build up.
void DrawVisFrame(orv::PlayerCore& core, int32_t frames) {
  auto* panel = dynamic_cast<orv::vis::VisPanel*>(core.GetVisPanel());
  if (!panel) return;
  panel->RenderFrame(1);
  orv::VisModule* module = panel->BoundModule();
  ui::HWND window = core.GetSkinWindow();
  for (int32_t tick = 1; module && module->render && window && tick < frames; ++tick) {
    module->hwndParent = window;
    module->dc = plat::gdi::GetDC(window);
    module->render(module);
    plat::gdi::ReleaseDC(window, module->dc);
    module->dc = nullptr;
  }
}

// Dispatches the windows' messages for up to `ms`, or until `done` holds.
template <class F>
void PumpFor(uint32_t ms, F done) {
  const uint32_t start = plat::time::GetTickCount();
  DispatchPending();
  while (!done() && plat::time::TickElapsed(start, plat::time::GetTickCount()) < ms) {
    plat::sync::Sleep(5);
    DispatchPending();
  }
}

// The library reads the file's tags beside playback, and the title takes them a moment after the file's
// row changed (the core's track-changed timer, 200 ms): the picture waits for both, so that a loaded
// machine shows the same title as an idle one.
void WaitForTrackTags(orv::PlayerCore& core) {
  PumpFor(5000, [&] {
    const orv::MediaItemRef item = core.CurrentItem();
    int32_t length = 0;
    return item && orv::ItemGetInt(*item.get(), orv::TAG_LENGTH, 0, &length);
  });
  PumpFor(400, [] { return false; });
  core.UpdateDisplay();
}

// Seeks to `at` once the mode shows (a mode step may start the ring afresh) and waits until the decoder
// has stored the block due there. The seek empties the ring and the decoder stores the audio from `at`
// on, stamped from `at`; paused, the position stays there, so every run draws the same block. An error
// text, or empty.
std::string FillVisRing(orv::PlayerCore& core, int32_t at, const PlayRequest& play) {
  core.Seek(static_cast<uint32_t>(at), 0);
  PumpFor(10000, [&] { return core.GetPosition() >= at; });
  core.UpdateDisplay();
  auto* panel = dynamic_cast<orv::vis::VisPanel*>(core.GetVisPanel());
  // Without a visualization area there is no ring, and nothing to wait for.
  if (!panel || panel->BlockCount() == 0) return {};
  // The block stamped at the position itself beats every other; until the decoder has stored it, a
  // block it stored before it saw the seek may be due. A decoder whose seek lands beside the position
  // stores no such block: the one due is taken once the decoder has had time to store its own.
  PumpFor(15000, [&] { return panel->DueBlockStamp() == core.GetPosition(); });
  PumpFor(5000, [&] { return panel->DueBlockStamp().has_value(); });
  if (panel->DueBlockStamp()) return {};
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", play.at);
  return play.file + " has no samples at " + seconds + " seconds";
}

// Plays the request's file through the core and lets the view take the core's state; an error text, or
// empty.
std::string PlayInto(tool::CoreSession& session, const std::shared_ptr<orv::Skin>& skin, const PlayRequest& play) {
  std::error_code ec;
  const std::u16string path = plat::text::Utf8ToUtf16(std::filesystem::absolute(play.file, ec).string());
  if (!std::filesystem::is_regular_file(play.file, ec)) return "cannot open " + play.file + ": no such file";
  std::string error;
  if (!session.Open({path}, &error)) return error;
  orv::PlayerCore& core = session.core();
  // The full-screen area is the main window's client area: the hidden main window takes the screen's size.
  plat::ui::MoveWindow(core.MainWindowHandle(), 0, 0, plat::device::ScreenWidth(), plat::device::ScreenHeight(), false);
  core.SetSkin(skin);
  // The visualization's areas and colours, as the main window takes them once a skin is applied.
  if (!play.vis.empty()) core.LoadClassicSkinColors(false);
  core.SendPlayerEvent(0, 0);
  // Started paused, so that the position holds still for the picture.
  core.Play(1);
  if (!core.IsPlaying()) return "cannot play " + play.file;
  const auto at = static_cast<int32_t>(play.at * 1000);
  if (!play.vis.empty()) {
    if (!play.plugin.empty()) {
      orv::Settings& settings = core.settings();
      const size_t n = std::min(play.plugin.size(), std::size(settings.PluginFile) - 1);
      std::copy_n(play.plugin.begin(), n, settings.PluginFile);
      settings.PluginFile[n] = 0;
      settings.PluginIndex = play.pluginIndex;
    }
    if (std::string failed = ShowVisMode(core, play.vis); !failed.empty()) return failed;
    std::string failed = FillVisRing(core, at, play);
    if (failed.empty()) WaitForTrackTags(core);
    return failed;
  }
  if (at > 0) core.Seek(static_cast<uint32_t>(at), 0);
  PumpFor(2000, [&] { return core.GetPosition() >= at; });
  WaitForTrackTags(core);
  if (!play.pause) {
    core.TogglePause();
    plat::sync::CriticalSectionLock lock(core.Display().SkinViewLock());
    session.View().UpdatePlayState();
  }
  return {};
}

// Takes the options out of `args`; false (with the reason) for one that is not understood.
bool TakeOptions(std::vector<std::string>* args, std::optional<PlayRequest>* play, std::string* tap,
                 std::string* error) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < args->size(); ++i) {
    const std::string& arg = (*args)[i];
    const bool hasValue = i + 1 < args->size();
    if (arg == "--play" && hasValue) {
      if (!*play) *play = PlayRequest();
      (*play)->file = (*args)[++i];
    } else if (arg == "--at" && hasValue) {
      char* end = nullptr;
      const std::string& value = (*args)[++i];
      const double seconds = std::strtod(value.c_str(), &end);
      if (end == value.c_str() || *end || !(seconds >= 0 && seconds < 360000)) {
        *error = "--at takes seconds: " + value;
        return false;
      }
      if (!*play) *play = PlayRequest();
      (*play)->at = seconds;
    } else if (arg == "--vis" && hasValue) {
      const std::string& value = (*args)[++i];
      if (std::find(std::begin(kVisModes), std::end(kVisModes), value) == std::end(kVisModes)) {
        *error = "--vis takes off, oscilloscope, spectrum, albumart or plugin: " + value;
        return false;
      }
      if (!*play) *play = PlayRequest();
      (*play)->vis = value;
    } else if (arg == "--plugin" && hasValue) {
      const std::string& value = (*args)[++i];
      const size_t comma = value.rfind(',');
      char* end = nullptr;
      const long index = comma == std::string::npos ? -1 : std::strtol(value.c_str() + comma + 1, &end, 10);
      if (comma == 0 || comma == std::string::npos || !end || *end || end == value.c_str() + comma + 1 || index < 0 ||
          index > 1000 || value.find_first_of("/\\") != std::string::npos) {
        *error = "--plugin takes FILE,INDEX (a library beside the program and a module number): " + value;
        return false;
      }
      if (!*play) *play = PlayRequest();
      (*play)->plugin = plat::text::Utf8ToUtf16(value.substr(0, comma));
      (*play)->pluginIndex = static_cast<int32_t>(index);
    } else if (arg == "--frames" && hasValue) {
      char* end = nullptr;
      const std::string& value = (*args)[++i];
      const long frames = std::strtol(value.c_str(), &end, 10);
      if (end == value.c_str() || *end || frames < 1 || frames > 1000) {
        *error = "--frames takes a number of ticks, 1-1000: " + value;
        return false;
      }
      if (!*play) *play = PlayRequest();
      (*play)->frames = static_cast<int32_t>(frames);
    } else if (arg == "--tap" && hasValue) {
      *tap = (*args)[++i];
    } else if (arg == "--pause") {
      if (!*play) *play = PlayRequest();
      (*play)->pause = true;
    } else if (arg.starts_with("--")) {
      *error = "unknown option " + arg;
      return false;
    } else {
      rest.push_back(arg);
    }
  }
  if (*play && (*play)->file.empty()) {
    *error = (*play)->vis.empty() ? "--at and --pause need --play FILE" : "--vis needs --play FILE";
    return false;
  }
  if (*play && ((*play)->frames > 1 || !(*play)->plugin.empty()) && (*play)->vis.empty()) {
    *error = "--plugin and --frames need --vis";
    return false;
  }
  if (*play && !(*play)->plugin.empty() && (*play)->vis != "plugin") {
    *error = "--plugin needs --vis plugin";
    return false;
  }
  *args = std::move(rest);
  return true;
}

void PrintScriptFaults(const std::string& file) {
  std::string faults = plat::text::Utf16ToUtf8(orv::LastSkinScriptMessages());
  size_t at = 0;
  while (at < faults.size()) {
    const size_t end = faults.find('\n', at);
    const std::string line = faults.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty()) std::fprintf(stderr, "%s: %s\n", file.c_str(), line.c_str());
    if (end == std::string::npos) break;
    at = end + 1;
  }
}

// The skin's window on the device profile's screen with a skin loaded and fitted, and the core's view
// taking the skin's notifications.
class SkinScreen {
 public:
  SkinScreen() = default;
  SkinScreen(const SkinScreen&) = delete;
  SkinScreen& operator=(const SkinScreen&) = delete;
  ~SkinScreen() {
    if (session_) {
      session_->core().Stop(0);
      // The posted title copies are freed by the window that takes them.
      DispatchPending();
      session_->core().SetSkin(nullptr);
    }
    session_.reset();
    g_view = nullptr;
    g_skin = nullptr;
    skin_.reset();
    if (window_) ui::DestroyWindow(window_);
    orv::SetUberPopupMenuShownHook(nullptr, nullptr);
  }

  // An empty package takes the built-in skin; one that does not load falls back to it. False with the
  // reason when not even the built-in skin loads.
  bool Open(const std::string& package, std::string* error) {
    const int width = plat::device::ScreenWidth(), height = plat::device::ScreenHeight();
    plat::gdi::ConfigureScreen(width, height, 16);
    ui::WNDCLASS skinClass;
    skinClass.lpfnWndProc = SkinWindowProc;
    skinClass.lpszClassName = u"OrvantoRenderSkin";
    ui::RegisterClass(&skinClass);
    window_ = ui::CreateWindowEx(0, skinClass.lpszClassName, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, width, height,
                                 nullptr, nullptr, nullptr, nullptr);
    if (!window_) {
      *error = "the skin's window could not be made";
      return false;
    }
    // The player is heard nowhere while it plays for a picture; stopped, the skin still shows the core's
    // state (the welcome title, the volume, the equalizer) as the player does when it starts.
    setenv("ORVANTO_AUDIO", "null", 1);
    session_ = std::make_unique<tool::CoreSession>();
    skin_ = std::make_shared<orv::Skin>(window_, nullptr);
    bool loaded = false;
    std::error_code ec;
    if (!package.empty()) {
      const std::u16string path = plat::text::Utf8ToUtf16(std::filesystem::absolute(package, ec).string());
      loaded = skin_->LoadFile(path);
      PrintScriptFaults(package);
      if (!loaded) std::fprintf(stderr, "%s: the skin does not load; the built-in skin is shown\n", package.c_str());
    }
    if (!loaded) {
      std::u16string builtIn;
      if (!orv::WriteBuiltInSkinPackage(&builtIn) || !skin_->LoadFile(builtIn)) {
        PrintScriptFaults("built-in skin");
        *error = "the built-in skin does not load";
        return false;
      }
      PrintScriptFaults("built-in skin");
    }
    orv::FitSkinToWindow(*skin_, window_);
    g_skin = skin_.get();
    g_view = &session_->View();
    return true;
  }

  // The core's state shown without playing.
  void ShowStopped() {
    session_->core().SetSkin(skin_);
    session_->core().SendPlayerEvent(0, 0);
  }

  void Repaint() {
    ui::InvalidateRect(window_, nullptr, true);
    ui::UpdateWindow(window_);
  }

  ui::HWND window() const { return window_; }
  tool::CoreSession& session() { return *session_; }
  const std::shared_ptr<orv::Skin>& skin() const { return skin_; }

 private:
  ui::HWND window_ = nullptr;
  std::unique_ptr<tool::CoreSession> session_;
  std::shared_ptr<orv::Skin> skin_;
};

// What the menu picture takes once the first menu level shows.
struct MenuPicture {
  int hot = -1;  // the n-th item the arrow keys reach, -1 none
  bool taken = false;
  plat::gdi::RgbImage image;
};

// Highlights the asked item, lets its slide finish, takes the screen and closes the menu.
void TakeMenuPicture(ui::HWND menu, plat::controls::HMENU, void* context) {
  auto* picture = static_cast<MenuPicture*>(context);
  if (picture->taken) return;
  picture->taken = true;
  if (picture->hot >= 0) {
    ui::SendMessage(menu, ui::WM_KEYDOWN, ui::VK_HOME, 0);
    for (int i = 0; i < picture->hot; ++i) ui::SendMessage(menu, ui::WM_KEYDOWN, ui::VK_DOWN, 0);
  }
  const uint32_t start = plat::time::GetTickCount();
  while (plat::time::TickElapsed(start, plat::time::GetTickCount()) < 150) {
    ui::MSG msg;
    while (ui::PeekMessage(&msg, menu, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
    plat::sync::Sleep(5);
  }
  ui::UpdateWindow(menu);
  picture->image = ui::ScreenImage();
  ui::PostMessage(menu, ui::WM_CANCELMODE, 0, 0);
}

// The control a named menu opens from in the built-in skin; the screen's corner for the play menu.
ui::POINT MenuOrigin(SkinScreen& screen, const std::string& name) {
  const char16_t* control = name == "seek" ? u"SEEKMENU" : name == "equalizer" ? u"EQUALIZER"
                          : name == "eqpresets"                              ? u"EQPRESETS"
                          : name == "play"                                   ? nullptr
                                                                             : u"MENU";
  orv::SkinElement* element = control ? screen.skin()->FindElementByName(control) : nullptr;
  if (!element) return {0, 0};
  ui::RECT bounds;
  element->GetRegionBounds(&bounds);
  const ui::RECT placed = screen.skin()->ToWindowRect(bounds);
  ui::POINT at{placed.left, placed.top};
  ui::ClientToScreen(screen.window(), &at);
  return at;
}

std::string MenuNameList() {
  std::string names;
  for (const std::string& n : orv::SkinMenuNames()) names += (names.empty() ? "" : ", ") + n;
  return names;
}

bool IsMenuName(const std::string& name) {
  const std::vector<std::string> names = orv::SkinMenuNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

int RunRenderSkin(std::span<char*> argv) {
  constexpr const char* kUsage =
      "usage: render-skin [PACKAGE] OUT.png [--play FILE [--at SECONDS] [--pause] [--vis MODE [--plugin FILE,INDEX] [--frames N]]] [--tap NAME]";
  std::vector<std::string> args(argv.begin(), argv.end());
  std::optional<PlayRequest> play;
  std::string tap;
  std::string optionError;
  if (!TakeOptions(&args, &play, &tap, &optionError)) return tool::Fail(optionError + "\n" + kUsage);
  if (args.empty() || args.size() > 2) return tool::Fail(kUsage);
  const std::string out = args.back();
  const std::string package = args.size() == 2 ? args[0] : std::string();
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");

  plat::gdi::RgbImage image;
  std::string failure;
  {
    SkinScreen screen;
    if (!screen.Open(package, &failure)) return tool::Fail(failure);
    if (play)
      failure = PlayInto(screen.session(), screen.skin(), *play);
    else
      screen.ShowStopped();
    // Each display tick while the tool waited stepped the title's marquee, as many as the machine's speed
    // allowed: the picture shows the title from its start.
    if (failure.empty() && play) screen.session().core().SendPlayerEvent(1, 0);
    screen.Repaint();
    if (failure.empty() && play && !play->vis.empty()) DrawVisFrame(screen.session().core(), play->frames);
    if (failure.empty() && !tap.empty()) {
      orv::SkinElement* element = screen.skin()->FindElementByName(plat::text::Utf8ToUtf16(tap));
      if (!element) {
        failure = "the skin has no control " + tap;
      } else {
        ui::RECT bounds;
        element->GetRegionBounds(&bounds);
        const ui::RECT placed = screen.skin()->ToWindowRect(bounds);
        ui::POINT at{(placed.left + placed.right) / 2, (placed.top + placed.bottom) / 2};
        ui::ClientToScreen(screen.window(), &at);
        MenuPicture picture;
        orv::SetUberPopupMenuShownHook(&TakeMenuPicture, &picture);
        ui::InjectStylus(ui::StylusAction::Down, at);
        ui::InjectStylus(ui::StylusAction::Up, at);
        DispatchPending();
        orv::SetUberPopupMenuShownHook(nullptr, nullptr);
        if (!picture.taken) failure = "tapping " + tap + " opened no popup";
        image = std::move(picture.image);
      }
    } else {
      image = ui::ScreenImage();
    }
  }
  if (!failure.empty()) return tool::Fail(failure);

  std::string error;
  // WritePng writes beside the file and renames it into place.
  if (!plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), image, &error)) return tool::Fail(error);
  return 0;
}

int RunRenderMenu(std::span<char*> argv) {
  constexpr const char* kUsage = "usage: render-menu NAME OUT.png [--hot N]";
  std::vector<std::string> args(argv.begin(), argv.end());
  MenuPicture picture;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--hot") continue;
    char* end = nullptr;
    const long hot = i + 1 < args.size() ? std::strtol(args[i + 1].c_str(), &end, 10) : -1;
    if (!end || *end || hot < 0 || hot > 63) return tool::Fail("--hot takes an item number 0-63\n" + std::string(kUsage));
    picture.hot = static_cast<int>(hot);
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    break;
  }
  if (args.size() != 2) return tool::Fail(kUsage);
  const std::string name = args[0];
  const std::string out = args[1];
  if (!IsMenuName(name)) return tool::Fail("unknown menu " + name + "; the menus are " + MenuNameList());
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");
  {
    SkinScreen screen;
    std::string failure;
    if (!screen.Open({}, &failure)) return tool::Fail(failure);
    screen.ShowStopped();
    screen.Repaint();
    orv::SetUberPopupMenuShownHook(&TakeMenuPicture, &picture);
    orv::ShowNamedSkinMenu(screen.session().View(), name, MenuOrigin(screen, name));
  }
  if (!picture.taken) return tool::Fail("the menu " + name + " did not show");
  std::string error;
  if (!plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), picture.image, &error)) return tool::Fail(error);
  return 0;
}

int RunShowMenu(std::span<char*> argv) {
  if (argv.size() != 1) return tool::Fail("usage: show-menu NAME");
  const std::string name = argv[0];
  if (!IsMenuName(name)) return tool::Fail("unknown menu " + name + "; the menus are " + MenuNameList());
  std::string error;
  if (ui::StartPresenter(&error) != ui::PresenterKind::Sdl) {
    ui::StopPresenter();
    return tool::Fail("show-menu needs the SDL window: " + (error.empty() ? "ORVANTO_DISPLAY is none" : error));
  }
  std::optional<int32_t> command;
  {
    SkinScreen screen;
    if (!screen.Open({}, &error)) {
      ui::StopPresenter();
      return tool::Fail(error);
    }
    screen.ShowStopped();
    screen.Repaint();
    ui::SetActiveWindow(screen.window());
    command = orv::ShowNamedSkinMenu(screen.session().View(), name, MenuOrigin(screen, name));
  }
  ui::StopPresenter();
  if (command && *command > 0)
    std::printf("command=%d\n", *command);
  else
    std::printf("cancelled\n");
  return 0;
}

const bool registered =
    tool::Register({"render-skin", "[PACKAGE] OUT.png [--play FILE [--at SECONDS] [--pause] [--vis MODE [--plugin FILE,INDEX] [--frames N]]] [--tap NAME]",
                    "loads a skin (the built-in one by default) for the device profile's screen and writes its main "
                    "screen as a PNG; with --play, as it shows FILE playing (at SECONDS, paused); with --vis, the "
                    "visualization MODE (off, oscilloscope, spectrum, albumart, plugin) at that time (--plugin FILE,INDEX: that "
                    "module for this run; --frames N: N display ticks there); with --tap, "
                    "while the popup the control NAME opens shows",
                    &RunRenderSkin}) &&
    tool::Register({"render-menu", "NAME OUT.png [--hot N]",
                    "draws the skin menu NAME (main, seek, eqpresets, equalizer, play, sample, sample-horizontal) "
                    "over the built-in skin, item N highlighted",
                    &RunRenderMenu}) &&
    tool::Register({"show-menu", "NAME", "shows the skin menu NAME in the SDL window and prints command=ID or cancelled",
                    &RunShowMenu});

}  // namespace
