// orvanto-tool render-skin [PACKAGE] OUT.png [--play FILE [--at SECONDS] [--pause]]: loads a skin (the
// built-in one by default) for the device profile's screen, fitted as the player fits it, and writes its
// main screen as a PNG. The faults of the skin's script are printed with the file and line; a skin that
// does not load falls back to the built-in. With --play the player core plays FILE headless (the null
// audio device) and the skin view shows the core's state at that moment: title, time and play state.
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
#include "skin/skin.h"
#include "skin/skin_packages.h"
#include "skin/skin_script.h"
#include "skin/skin_view.h"

namespace {

namespace ui = plat::ui;

orv::Skin* g_skin = nullptr;
// While a file plays: the view that takes the skin's notifications.
orv::SkinView* g_view = nullptr;

ui::LRESULT SkinWindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (g_skin && g_skin->HandleWindowMessage(window, message, wParam, lParam, true)) return 0;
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
};

void DispatchPending() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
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

// Plays the request's file through the core and lets the view take the core's state; an error text, or
// empty.
std::string PlayInto(tool::CoreSession& session, const std::shared_ptr<orv::Skin>& skin, const PlayRequest& play) {
  std::error_code ec;
  const std::u16string path = plat::text::Utf8ToUtf16(std::filesystem::absolute(play.file, ec).string());
  if (!std::filesystem::is_regular_file(play.file, ec)) return "cannot open " + play.file + ": no such file";
  std::string error;
  if (!session.Open({path}, &error)) return error;
  orv::PlayerCore& core = session.core();
  core.SetSkin(skin);
  core.SendPlayerEvent(0, 0);
  // Started paused, so that the position holds still for the picture.
  core.Play(1);
  if (!core.IsPlaying()) return "cannot play " + play.file;
  const auto at = static_cast<int32_t>(play.at * 1000);
  if (at > 0) core.Seek(static_cast<uint32_t>(at), 0);
  PumpFor(2000, [&] { return core.GetPosition() >= at; });
  core.UpdateDisplay();
  if (!play.pause) {
    core.TogglePause();
    plat::sync::CriticalSectionLock lock(core.Display().SkinViewLock());
    session.View().UpdatePlayState();
  }
  return {};
}

// Takes the options out of `args`; false (with the reason) for one that is not understood.
bool TakeOptions(std::vector<std::string>* args, std::optional<PlayRequest>* play, std::string* error) {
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
    *error = "--at and --pause need --play FILE";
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

int RunRenderSkin(std::span<char*> argv) {
  constexpr const char* kUsage = "usage: render-skin [PACKAGE] OUT.png [--play FILE [--at SECONDS] [--pause]]";
  std::vector<std::string> args(argv.begin(), argv.end());
  std::optional<PlayRequest> play;
  std::string optionError;
  if (!TakeOptions(&args, &play, &optionError)) return tool::Fail(optionError + "\n" + kUsage);
  if (args.empty() || args.size() > 2) return tool::Fail(kUsage);
  const std::string out = args.back();
  const std::string package = args.size() == 2 ? args[0] : std::string();
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");

  const int width = plat::device::ScreenWidth(), height = plat::device::ScreenHeight();
  plat::gdi::ConfigureScreen(width, height, 16);
  ui::WNDCLASS skinClass;
  skinClass.lpfnWndProc = SkinWindowProc;
  skinClass.lpszClassName = u"OrvantoRenderSkin";
  ui::RegisterClass(&skinClass);
  const ui::HWND window = ui::CreateWindowEx(0, skinClass.lpszClassName, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0,
                                             width, height, nullptr, nullptr, nullptr, nullptr);
  if (!window) return tool::Fail("the skin's window could not be made");

  // The player is heard nowhere while it plays for a picture; stopped, the skin still shows the core's
  // state (the welcome title, the volume, the equalizer) as the player does when it starts.
  setenv("ORVANTO_AUDIO", "null", 1);
  auto session = std::make_unique<tool::CoreSession>();
  auto shared = std::make_shared<orv::Skin>(window, nullptr);
  orv::Skin& skin = *shared;
  bool loaded = false;
  if (!package.empty()) {
    const std::u16string path = plat::text::Utf8ToUtf16(std::filesystem::absolute(package, ec).string());
    loaded = skin.LoadFile(path);
    PrintScriptFaults(package);
    if (!loaded) std::fprintf(stderr, "%s: the skin does not load; the built-in skin is shown\n", package.c_str());
  }
  if (!loaded) {
    std::u16string builtIn;
    if (!orv::WriteBuiltInSkinPackage(&builtIn) || !skin.LoadFile(builtIn)) {
      PrintScriptFaults("built-in skin");
      ui::DestroyWindow(window);
      return tool::Fail("the built-in skin does not load");
    }
    PrintScriptFaults("built-in skin");
  }
  orv::FitSkinToWindow(skin, window);

  g_skin = &skin;
  std::string playError;
  g_view = &session->View();
  if (play) {
    playError = PlayInto(*session, shared, *play);
  } else {
    session->core().SetSkin(shared);
    session->core().SendPlayerEvent(0, 0);
  }
  ui::InvalidateRect(window, nullptr, true);
  ui::UpdateWindow(window);
  const plat::gdi::RgbImage image = ui::ScreenImage();
  session->core().Stop(0);
  // The posted title copies are freed by the window that takes them.
  DispatchPending();
  session->core().SetSkin(nullptr);
  session.reset();
  g_view = nullptr;
  g_skin = nullptr;
  shared.reset();
  ui::DestroyWindow(window);
  if (!playError.empty()) return tool::Fail(playError);

  std::string error;
  // WritePng writes beside the file and renames it into place.
  if (!plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), image, &error)) return tool::Fail(error);
  return 0;
}

const bool registered =
    tool::Register({"render-skin", "[PACKAGE] OUT.png [--play FILE [--at SECONDS] [--pause]]",
                    "loads a skin (the built-in one by default) for the device profile's screen and writes its main "
                    "screen as a PNG; with --play, as it shows FILE playing (at SECONDS, paused)",
                    &RunRenderSkin});

}  // namespace
