#pragma once
// The orvanto program on a private X server, shared by the suites that drive it: the player started as a
// process, its SDL window found, clicked and keyed through xdotool, its frames read back and compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_messages.h"
#include "app/button_actions.h"
#include "app/options/options_sheet.h"
#include "controls/uber_popup_menu.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "core/module_registry.h"
#include "core/plugin_loader.h"
#include "foundation/settings.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/gdi/gdi.h"
#include "platform/registry/registry.h"
#include "platform/resources/resources.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "skin/silent_wave.h"
#include "skin/skin.h"
#include "skin/skin_element.h"
#include "skin/skin_packages.h"
#include "support/classic_skin_archive.h"
#include "support/env_guard.h"
#include "support/player_process.h"
#include "support/test_dir.h"
#include "support/tool_run.h"
#include "support/xvfb.h"
// Last: Xlib's macros.
#include <X11/Xutil.h>
#include "support/x11_close.h"
#include "test_paths.h"

namespace xvfb_player {

namespace ui = plat::ui;
namespace reg = plat::registry;

inline const std::string kFixture = ORVANTO_FIXTURES "/mp3/long.mp3";  // ten seconds, mono, 22050 Hz
inline constexpr double kPcmBytesPerSecond = 22050 * 2;
// The default screen is 1024 pixels square and no window manager adds a frame.
inline const int kScale = ui::PresenterScale(240, 320, 1024, 1024);

// Polls `done` every 50 ms for up to `ms`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Where the built-in skin puts the control `name` on the 240x320 screen that the player's window fills.
inline ui::RECT ControlRect(const char16_t* name) {
  plat::gdi::ConfigureScreen(240, 320, 16);
  ui::WNDCLASS wc;
  wc.lpfnWndProc = ui::DefWindowProc;
  wc.lpszClassName = u"OrvantoSkinProbe";
  ui::RegisterClass(&wc);
  const ui::HWND window =
      ui::CreateWindowEx(0, wc.lpszClassName, u"", ui::WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  ui::RECT placed{};
  {
    orv::Skin skin(window, nullptr);
    std::u16string path;
    if (orv::WriteBuiltInSkinPackage(&path) && skin.LoadFile(path)) {
      orv::FitSkinToWindow(skin, window);
      if (orv::SkinElement* element = skin.FindElementByName(name)) {
        ui::RECT bounds;
        element->GetRegionBounds(&bounds);
        placed = skin.ToWindowRect(bounds);
      }
    }
  }
  ui::DestroyWindow(window);
  return placed;
}

// The player's main window once its skin is applied (ORVANTO_HOME names its data folder).
inline ui::HWND RunningWindow() {
  ui::HWND window = nullptr;
  WaitFor([&] {
    window = ui::FindWindow(orv::kMainWindowClass, nullptr);
    return window && ui::GetWindowLong(window, ui::GWL_USERDATA) == orv::MAIN_WINDOW_RUNNING;
  });
  return window;
}

// Closes the player as the desktop's close button does: its window goes, and the process ends with status 0
// (a sanitizer's checks at exit may take a while longer on a busy machine).
inline void CloseAndExpectExit(const std::string& display, unsigned long xwindow, ui::HWND window,
                               PlayerProcess& player, const std::string& errPath) {
  SendDeleteWindow(display, xwindow);
  EXPECT_TRUE(WaitFor([&] { return !ui::IsWindow(window); }, 30000)) << "the main window stayed";
  EXPECT_EQ(player.Wait(20000), 0) << ReadText(errPath);
}

// A remote code's answer through orvanto-tool, as another program asks it.
inline std::string Remote(const TestDir& home, int code) { return RunTool(home, "remote " + std::to_string(code)).out; }
// The same asked from this process, cheap enough to poll.
inline intptr_t Ask(ui::HWND player, uint32_t code) {
  uintptr_t result = 0;
  ui::SendMessageTimeout(player, orv::WMU_BUTTON_ACTION, code, orv::kButtonRemote, ui::SMTO_ABORTIFHUNG, 5000, &result);
  return static_cast<intptr_t>(result);
}

// A text the running player answers to a request other programs send its window (the request's code in
// the low 16 bits, its argument above them).
inline std::u16string g_answerText;
inline uintptr_t g_answerCode = 0;
inline ui::LRESULT ReceiverProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  if (message != ui::WM_COPYDATA) return ui::DefWindowProc(window, message, wParam, lParam);
  const auto* data = reinterpret_cast<const ui::COPYDATASTRUCT*>(lParam);
  if ((data->dwData & 0xFFFF) == g_answerCode && data->lpData) {
    g_answerText.assign(static_cast<const char16_t*>(data->lpData), data->cbData / 2);
    g_answerText.resize(std::min(g_answerText.size(), g_answerText.find(u'\0')));
  }
  return 1;
}
inline std::string AnswerText(ui::HWND player, uintptr_t request) {
  ui::WNDCLASS wc;
  wc.lpfnWndProc = &ReceiverProc;
  wc.lpszClassName = u"PlayerXvfbReceiver";
  ui::RegisterClass(&wc);
  const ui::HWND receiver =
      ui::CreateWindowEx(0, wc.lpszClassName, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  g_answerText.clear();
  g_answerCode = request & 0xFFFF;
  ui::COPYDATASTRUCT copy{request, 0, nullptr};
  uintptr_t result = 0;
  ui::SendMessageTimeout(player, ui::WM_COPYDATA, reinterpret_cast<ui::WPARAM>(receiver),
                         reinterpret_cast<ui::LPARAM>(&copy), ui::SMTO_ABORTIFHUNG, 5000, &result);
  ui::DestroyWindow(receiver);
  return plat::text::Utf16ToUtf8(g_answerText);
}
// The title the running player shows.
inline std::string DisplayTitle(ui::HWND player) { return AnswerText(player, orv::COPYDATA_GET_DISPLAY_TITLE); }

inline constexpr int kRemoteIsPlaying = 121;
inline constexpr int kRemoteIsPaused = 122;
inline constexpr int kRemoteEntries = 125;
inline constexpr int kRemoteGetShuffle = 108;
inline constexpr int kRemoteCurrentIndex = 123;

// The pixels the server holds for a device rectangle of the window; empty when the window is gone (SDL
// may replace the window it made first, so a window found early can vanish; Xlib's default would exit).
inline std::string Pixels(const std::string& displayName, unsigned long window, const ui::RECT& r) {
  Display* display = XOpenDisplay(displayName.c_str());
  if (!display) return {};
  static bool failed;
  failed = false;
  XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) {
    failed = true;
    return 0;
  });
  std::string bytes;
  XImage* image =
      XGetImage(display, window, r.left * kScale, r.top * kScale, static_cast<unsigned>((r.right - r.left) * kScale),
                static_cast<unsigned>((r.bottom - r.top) * kScale), AllPlanes, ZPixmap);
  XSync(display, False);
  if (image && !failed)
    bytes.assign(image->data, static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(image->height));
  if (image) XDestroyImage(image);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return bytes;
}

// The SDL window of that title on the server once its pixels can be read, 0 when none comes.
inline unsigned long SdlWindow(const Xvfb& server, const std::string& title = "Orvanto") {
  unsigned long found = 0;
  WaitFor([&] {
    std::istringstream ids(server.Xdotool("search --name '^" + title + "$'"));
    for (std::string id; ids >> id;) {
      found = std::stoul(id);
      if (!Pixels(server.display(), found, {0, 0, 1, 1}).empty()) return true;
    }
    found = 0;
    return false;
  });
  return found;
}

// The whole device screen as the server shows it, 4 bytes a pixel.
inline std::string Frame(const std::string& displayName, unsigned long window) {
  return Pixels(displayName, window, {0, 0, 240, 320});
}

inline ui::RECT ChangedRect(const std::string& a, const std::string& b);

// What a frame shows against the one a walk waited to see replaced, for a failure's message.
inline std::string FrameChange(const std::string& unlike, const std::string& now) {
  if (now.empty()) return "the window is gone";
  if (now == unlike) return "the frame stayed as it was";
  const ui::RECT r = ChangedRect(unlike, now);
  return "the frame changed in (" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ") but did not hold still";
}

// The next frame that differs from `unlike` and holds still for 150 ms (slides and fades done). When none
// comes within `ms` the frame last seen is returned and, unless `steady` asks to be told instead (a probe
// that a caller retries), the test fails with what the window showed.
inline std::string NextSteadyFrame(const std::string& displayName, unsigned long window, const std::string& unlike,
                                   int ms = 15000, bool* steady = nullptr) {
  std::string last, now;
  const bool came = WaitFor(
      [&] {
        last = std::move(now);
        now = Frame(displayName, window);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return now != unlike && now == last;
      },
      ms);
  if (steady != nullptr)
    *steady = came;
  else if (!came)
    ADD_FAILURE() << "no new steady frame within " << ms << " ms: " << FrameChange(unlike, now);
  return now;
}

// A look of `ms` for a steady frame unlike `unlike`, for a caller that acts again when none came.
inline std::string PeekSteadyFrame(const std::string& displayName, unsigned long window, const std::string& unlike,
                                   int ms = 1) {
  bool steady = false;
  return NextSteadyFrame(displayName, window, unlike, ms, &steady);
}

// A menu of the player (its own top-level window) is open.
inline bool MenuOpen() { return ui::FindWindow(orv::kUberPopupMenuClass, nullptr) != nullptr; }
// A message box of the player is open.
inline bool BoxOpen() { return ui::FindWindow(plat::controls::kMessageBoxClass, nullptr) != nullptr; }
// A dialog of the player with that caption is open.
inline bool DialogOpen(const char16_t* caption) {
  return ui::FindWindow(plat::dialogs::kDialogClass, caption) != nullptr;
}

// Runs `act` until `done` holds within `ms` of it, at most `tries` times; whether it held.
inline bool RetryUntil(int tries, int ms, const std::function<void()>& act, const std::function<bool()>& done) {
  for (int i = 0; i < tries; ++i) {
    act();
    if (WaitFor(done, ms)) return true;
  }
  return false;
}

// The device rectangle that holds every pixel that differs between two frames.
inline ui::RECT ChangedRect(const std::string& a, const std::string& b) {
  const int width = 240 * kScale;
  ui::RECT r{240, 320, 0, 0};
  for (size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4) {
    if (a.compare(i, 4, b, i, 4) == 0) continue;
    const int x = static_cast<int>(i / 4) % width / kScale, y = static_cast<int>(i / 4) / width / kScale;
    r = {std::min<int>(r.left, x), std::min<int>(r.top, y), std::max<int>(r.right, x + 1),
         std::max<int>(r.bottom, y + 1)};
  }
  return r;
}

// The pixels of a device rectangle of a frame.
inline std::string Region(const std::string& frame, const ui::RECT& r) {
  const size_t stride = 240 * kScale * 4;
  std::string out;
  for (int y = r.top * kScale; y < r.bottom * kScale; ++y)
    out += frame.substr(y * stride + r.left * kScale * 4, (r.right - r.left) * kScale * 4);
  return out;
}

// A frame with the pixels of `moving` blanked, for comparing frames of a window where that part animates.
inline std::string Masked(std::string frame, const ui::RECT& moving) {
  const size_t stride = 240 * kScale * 4, width = static_cast<size_t>(moving.right - moving.left) * kScale * 4;
  for (int y = moving.top * kScale; y < moving.bottom * kScale; ++y) {
    const size_t at = static_cast<size_t>(y) * stride + static_cast<size_t>(moving.left) * kScale * 4;
    if (at + width <= frame.size()) std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(at), width, '\0');
  }
  return frame;
}

// The next frame that differs from `unlike` outside `moving` and holds still there for 100 ms: what a key or
// tap drew, while a part that animates on its own (a scrolling title, a thumb that follows the position) is
// not waited for. On time-out the test fails with what the window showed.
inline std::string NextSteadyBeside(const std::string& displayName, unsigned long window, const std::string& unlike,
                                    const ui::RECT& moving, int ms = 30000) {
  const std::string before = Masked(unlike, moving);
  std::string last, now, frame;
  if (!WaitFor(
          [&] {
            last = std::move(now);
            frame = Frame(displayName, window);
            now = Masked(frame, moving);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return !now.empty() && now != before && now == last;
          },
          ms))
    ADD_FAILURE() << "no new steady frame beside (" << moving.left << "," << moving.top << ")-(" << moving.right << ","
                  << moving.bottom << ") within " << ms << " ms: " << FrameChange(before, now);
  return frame;
}

// Waits until `r` of the player's frame no longer shows what `before` shows there, as when a sheet goes;
// `shown` follows the SDL window, which SDL may make anew meanwhile.
inline bool WaitForRegionChange(const Xvfb& server, const std::string& before, const ui::RECT& r,
                                unsigned long* shown) {
  return WaitFor([&] {
    const std::string frame = Frame(server.display(), *shown = SdlWindow(server));
    return !frame.empty() && Region(frame, r) != Region(before, r);
  });
}

// The seconds of sound other than silence that the disk driver wrote (16-bit samples).
inline double SoundSeconds(const std::string& path) {
  const std::string pcm = ReadText(path);
  size_t sounding = 0;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) sounding += pcm[i] != 0 || pcm[i + 1] != 0;
  return static_cast<double>(sounding * 2) / kPcmBytesPerSecond;
}

inline std::string Click(unsigned long window, const ui::RECT& r) {
  return "mousemove --window " + std::to_string(window) + " " + std::to_string((r.left + r.right) / 2 * kScale) + " " +
         std::to_string((r.top + r.bottom) / 2 * kScale) + " click 1";
}

// The Options sheet's tabs as a player started from `programFolder` shows them: the pages' titles in sheet
// order (the folder's plug-ins, loaded here as the player loads them, decide whether the DSP and Plugins
// pages show), and the first tab the strip shows, which TapTab follows.
struct SheetTabs {
  std::vector<std::u16string> titles;
  int first = 0;
};
inline SheetTabs OptionsSheetTabs(const std::string& programFolder = ORVANTO_BIN_DIR) {
  static std::set<std::string> loaded;
  if (loaded.insert(programFolder).second)
    orv::DiscoverPlugins(orv::ModuleRegistries(), plat::text::Utf8ToUtf16(programFolder), nullptr, nullptr);
  SheetTabs tabs;
  for (const uint32_t id : orv::OptionsSheetPages()) {
    plat::dialogs::PROPSHEETPAGE page;
    page.hInstance = plat::resources::kProgram.data();
    page.pszTemplate = id;
    const auto bytes = plat::dialogs::LoadDialogTemplate(page.hInstance, page, false);
    const auto parsed = bytes ? plat::dialogs::ParseTemplate(*bytes) : std::nullopt;
    tabs.titles.push_back(parsed ? parsed->title : u"");
  }
  return tabs;
}

// The full-screen sheet's client area on the 240x320 screen; its tab strip runs along the bottom edge.
inline constexpr ui::RECT kSheetClient{0, 26, 240, 320};

// The skin menu's "More" submenu: the keys that highlight an item from its end ("Minimize" is last).
inline const char* const kMoreAbout = "End Up";
inline const char* const kMoreOptions = "End Up Up";

class PlayerXvfbHarness : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!server_.Start(&why)) ORVANTO_NO_XVFB(why);
    env_.Set("ORVANTO_HOME", home_.path());
  }
  std::vector<std::string> PlayerEnv() const {
    return {"DISPLAY=" + server_.display(),
            "SDL_VIDEODRIVER=x11",
            "ORVANTO_DISPLAY=sdl",
            "ORVANTO_DEVICE=pocketpc:240x320",
            "ORVANTO_AUDIO=sdl",
            "SDL_AUDIODRIVER=disk",
            "SDL_DISKAUDIOFILE=" + (home_ / "audio.raw")};
  }
  std::string Err() const { return ReadText(home_ / "err.txt"); }
  // What the player is doing beside its frame, for a failure's message: whether its window thread answers,
  // what it has open over its window, and what it wrote to its error output.
  std::string Situation() const {
    uintptr_t result = 0;
    std::string s = window_ && ui::SendMessageTimeout(window_, orv::WMU_BUTTON_ACTION, kRemoteIsPlaying,
                                                      orv::kButtonRemote, ui::SMTO_ABORTIFHUNG, 5000, &result)
                        ? "its window thread answers"
                        : "its window thread does not answer within 5 s";
    if (MenuOpen()) s += "; a menu is open";
    if (BoxOpen()) s += "; a message box is open";
    if (ui::FindWindow(plat::dialogs::kDialogClass, nullptr)) s += "; a dialog is open";
    return s + "\n" + Err();
  }
  // Starts the player (the copy `program` when one is given) with PlayerEnv() and `env` added, and waits
  // for its running main window and its SDL window; wrap in ASSERT_NO_FATAL_FAILURE, as either may not
  // come. A player started before is gone first.
  void StartPlayer(const std::vector<std::string>& env = {}, const std::string& program = {}) {
    std::vector<std::string> all = PlayerEnv();
    // A setting of `env` replaces the default of the same name.
    const auto name = [](const std::string& s) { return s.substr(0, s.find('=') + 1); };
    std::erase_if(all, [&](const std::string& s) {
      return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return name(e) == name(s); });
    });
    all.insert(all.end(), env.begin(), env.end());
    window_ = nullptr;
    xwindow_ = 0;
    player_.reset();
    if (program.empty())
      player_.emplace(home_.path(), std::vector<std::string>{}, all, home_ / "err.txt");
    else
      player_.emplace(home_.path(), std::vector<std::string>{}, all, home_ / "err.txt", program);
    window_ = RunningWindow();
    ASSERT_NE(window_, nullptr) << Err();
    xwindow_ = SdlWindow(server_);
    ASSERT_NE(xwindow_, 0u) << Err() << server_.Trouble();
  }
  // Waits for `sign` of a state the walk reached; on time-out fails, naming `what`, with what the window
  // shows against `before`.
  bool Await(const std::string& what, const std::function<bool()>& sign, const std::string& before, int ms = 15000) {
    if (WaitFor(sign, ms)) return true;
    ADD_FAILURE() << what << " did not come: " << FrameChange(before, Frame(server_.display(), xwindow_)) << "; "
                  << Situation();
    return false;
  }
  // The next frame that holds still and shows something new in `area`; on time-out the test fails with what
  // the window showed.
  std::string NextSteadyIn(const ui::RECT& area, const std::string& unlike, int ms = 15000) {
    std::string last, now;
    if (!WaitFor(
            [&] {
              last = std::move(now);
              now = Frame(server_.display(), xwindow_);
              std::this_thread::sleep_for(std::chrono::milliseconds(100));
              return now == last && !now.empty() && Region(now, area) != Region(unlike, area);
            },
            ms))
      ADD_FAILURE() << "nothing new in (" << area.left << "," << area.top << ")-(" << area.right << ","
                    << area.bottom << ") within " << ms << " ms: " << FrameChange(unlike, now);
    return now;
  }
  // Opens the playlist screen header's chooser and picks an item by the arrow keys `keys` (Down from the
  // first item, Up from the last) and Return, until `done` holds within `ms`; a tap the chooser missed is
  // tapped again.
  bool ChooseFromHeader(const std::string& keys, const std::function<bool()>& done, int ms = 5000) {
    return RetryUntil(
        3, ms,
        [&] {
          const std::string screen = Frame(server_.display(), xwindow_);
          server_.Xdotool(Click(xwindow_, {20, 28, 100, 44}));
          PeekSteadyFrame(server_.display(), xwindow_, screen, 5000);
          server_.Xdotool("key --window " + std::to_string(xwindow_) + " --delay 100 " + keys + " Return");
        },
        done);
  }
  // Closes the started player as the desktop does, through `shown` when SDL made its window anew.
  void ClosePlayer(unsigned long shown = 0) {
    CloseAndExpectExit(server_.display(), shown ? shown : xwindow_, window_, *player_, home_ / "err.txt");
  }
  // A menu item is found by the keys that highlight it (the highlight is what changes in the frame), then
  // tapped; `highlighted` is the frame the keys left. The keys start from Home or End, so sending them
  // again is harmless when a loaded machine let the menu take focus after they arrived.
  ui::RECT TapItem(unsigned long xwindow, const std::string& shown, const std::string& keys, std::string* highlighted) {
    for (int tries = 0; tries < 3; ++tries) {
      server_.Xdotool("key --window " + std::to_string(xwindow) + " " + keys);
      bool steady = false;
      *highlighted = NextSteadyFrame(server_.display(), xwindow, shown, 10000, &steady);
      if (*highlighted != shown) break;
    }
    EXPECT_NE(*highlighted, shown) << "the keys " << keys << " highlighted no item: " << FrameChange(shown, *highlighted)
                                   << "; " << Situation();
    const ui::RECT item = ChangedRect(shown, *highlighted);
    if (item.bottom > item.top) server_.Xdotool(Click(xwindow, item));
    return item;
  }
  // Taps the skin's control `control` until the window shows another frame than `shown` (a tap that a
  // loaded machine let arrive before the window took input is tapped again); that frame once steady, or
  // `shown` when none came.
  std::string TapControl(unsigned long xwindow, const char16_t* control, const std::string& shown) {
    std::string seen;
    RetryUntil(
        3, 10000,
        [&] {
          server_.Xdotool("windowfocus --sync " + std::to_string(xwindow) + " " +
                          Click(xwindow, ControlRect(control)));
        },
        [&] { return (seen = PeekSteadyFrame(server_.display(), xwindow, shown)) != shown; });
    return seen == shown ? shown : NextSteadyFrame(server_.display(), xwindow, shown);
  }
  // `clicks` turns of the mouse wheel (button 4 up, 5 down) over the middle of the window; the steady
  // frame that then shows instead of `from`.
  std::string TurnWheel(int button, int clicks, const std::string& from) {
    server_.Xdotool("mousemove --window " + std::to_string(xwindow_) + " " + std::to_string(120 * kScale) + " " +
                    std::to_string(150 * kScale) + " click --repeat " + std::to_string(clicks) + " --delay 150 " +
                    std::to_string(button));
    return NextSteadyFrame(server_.display(), xwindow_, from);
  }
  // Opens the skin menu, then "More" (the item above "Exit") and the item of `keys` in it; the frame that
  // shows once it has opened, empty when an item could not be found.
  std::string OpenMoreItem(unsigned long xwindow, const std::string& plain, const char* keys) {
    std::string menu = TapControl(xwindow, u"MENU", plain);
    if (menu == plain) {
      ADD_FAILURE() << "the skin menu did not open: " << FrameChange(plain, menu);
      return {};
    }
    std::string moreHot, itemHot;
    if (TapItem(xwindow, menu, "End Up", &moreHot).bottom <= 0) return {};
    const std::string more = NextSteadyFrame(server_.display(), xwindow, moreHot);
    if (TapItem(xwindow, more, keys, &itemHot).bottom <= 0) return {};
    return NextSteadyFrame(server_.display(), xwindow, itemHot);
  }

  // Shows the sheet's page titled `title` from the frame `shown`: the strip's arrows tapped until its tab
  // shows whole, then the tab. The frame once the page shows; empty when there is no such page or a tap
  // changed nothing.
  std::string TapTab(unsigned long xwindow, SheetTabs& tabs, std::u16string_view title, std::string shown) {
    const auto found = std::find(tabs.titles.begin(), tabs.titles.end(), title);
    if (found == tabs.titles.end()) return {};
    const int index = static_cast<int>(found - tabs.titles.begin());
    for (;;) {
      const plat::dialogs::TabStripLayout strip = plat::dialogs::SheetTabStrip(tabs.titles, kSheetClient, tabs.first);
      tabs.first = strip.first;
      const bool back = index < strip.first;
      if (!strip.Shows(index) && (back ? strip.canBack : strip.canForward)) {
        // Not tapped again: a second tap would scroll the strip once more.
        server_.Xdotool(Click(xwindow, back ? strip.back : strip.forward));
        bool steady = false;
        const std::string scrolled = NextSteadyFrame(server_.display(), xwindow, shown, 60000, &steady);
        if (!steady) {
          ADD_FAILURE() << "the strip's arrow changed nothing within 60 s: " << FrameChange(shown, scrolled) << "; "
                        << Situation();
          return {};
        }
        shown = scrolled;
        tabs.first += back ? -1 : 1;
        continue;
      }
      // A tap that a loaded machine let arrive before the sheet took input is tapped again (the same tab
      // twice is harmless).
      std::string page;
      RetryUntil(
          3, 20000, [&] { server_.Xdotool(Click(xwindow, strip.tabs[static_cast<size_t>(index)])); },
          [&] { return (page = PeekSteadyFrame(server_.display(), xwindow, shown)) != shown; });
      if (page == shown) {
        ADD_FAILURE() << "the tab did not show its page: " << FrameChange(shown, page) << "; " << Situation();
        return {};
      }
      // The page, once it holds still.
      return NextSteadyFrame(server_.display(), xwindow, shown);
    }
  }

  // Options from the skin's main menu, then its Advanced page (the last tab): the page's frame, empty when a
  // menu item was not found.
  std::string ShowAdvancedPage(unsigned long xwindow, const std::string& plain) {
    return ShowOptionsPage(xwindow, plain, u"Advanced");
  }
  // Options from the skin's main menu, then the page titled `title` of a player started from
  // `programFolder`: the page's frame, empty when a menu item or the page was not found.
  std::string ShowOptionsPage(unsigned long xwindow, const std::string& plain, std::u16string_view title,
                              const std::string& programFolder = ORVANTO_BIN_DIR) {
    const std::string sheet = OpenMoreItem(xwindow, plain, kMoreOptions);
    if (sheet.empty()) return {};
    SheetTabs tabs = OptionsSheetTabs(programFolder);
    return TapTab(xwindow, tabs, title, sheet);
  }

  Xvfb server_;
  TestDir home_;
  EnvGuard env_;
  // What StartPlayer started: the process, its main window and its SDL window on the server.
  std::optional<PlayerProcess> player_;
  ui::HWND window_ = nullptr;
  unsigned long xwindow_ = 0;
};

}  // namespace xvfb_player
