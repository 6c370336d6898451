// The Today screen program: shows the Today items in the device window, edits their list from the
// command line, or draws the screen into a PNG.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "today/today_items.h"
#include "today/today_screen.h"

namespace {

namespace ui = plat::ui;

constexpr const char* kUsage =
    "usage: orvanto-today [--snapshot OUT.png [--after MS]]\n"
    "       orvanto-today --register [LIBRARY] | --unregister [LIBRARY]\n"
    "       orvanto-today --enable NAME | --disable NAME\n"
    "  (no switch)          show the Today screen\n"
    "  --register [LIB]     register a Today item library (default: orvantotoday.so beside the program)\n"
    "  --unregister [LIB]   remove its registration\n"
    "  --enable NAME        show the item NAME on the Today screen; --disable NAME hides it\n"
    "  --snapshot OUT.png   run headless for MS milliseconds (default 4000), then write the screen\n";

// Prints to stderr and returns 1, so a caller can hand the result straight back as the exit
// status.
int Fail(const std::string& message) {
  std::fprintf(stderr, "orvanto-today: %s\n", message.c_str());
  return 1;
}

// Accepts one to seven decimal digits, so the largest value is 9999999 and the arithmetic cannot
// overflow 32 bits. "250" builds up as 2, 25, 250. A sign, a space or an empty text is refused,
// and *out is written on success alone.
bool ParseMs(const std::string& text, uint32_t* out) {
  if (text.empty() || text.size() > 7) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  *out = value;
  return true;
}

// A given path is passed on as typed; RunSelfRegistration refuses it when it is relative.
std::u16string LibraryArgument(const std::vector<std::string>& args, size_t index) {
  if (index < args.size()) return plat::text::Utf8ToUtf16(args[index]);
  return plat::folders::ProgramFolder() + u"/orvantotoday.so";
}

// Shows the Today screen until its window closes; with `snapshotMs` runs that long headless and writes
// the screen to `snapshot`.
int RunScreen(const std::string* snapshot, uint32_t snapshotMs) {
  // Has to happen before StartPresenter so that a snapshot runs headless; the final 1 replaces a
  // value already in the environment.
  if (snapshot) setenv("ORVANTO_DISPLAY", "none", 1);
  plat::gdi::ConfigureScreen(plat::device::ScreenWidth(), plat::device::ScreenHeight(), 16);
  std::string reason;
  // Its own name on the desktop, not the player's.
  ui::SetPresenterTitle("Orvanto Today");
  if (ui::StartPresenter(&reason) == ui::PresenterKind::Headless && !snapshot)
    std::fprintf(stderr, "orvanto-today: running headless%s\n",
                 reason.empty() ? " (ORVANTO_DISPLAY=none or no display)" : (": " + reason).c_str());
  ui::HWND today = orv::today::CreateTodayWindow(true);
  if (!today) {
    ui::StopPresenter();
    return Fail("cannot make the Today window");
  }
  // The timer belongs to no window, so its message arrives with a null hwnd and is told apart by
  // the returned id.
  const uintptr_t snapshotTimer = snapshot ? ui::SetTimer(nullptr, 0, snapshotMs, nullptr) : 0;
  int status = 0;
  ui::MSG msg;
  while (ui::GetMessage(&msg, nullptr, 0, 0)) {
    // Caught before dispatch because no window procedure would handle it. The PNG is written while
    // the Today window still exists, and a write failure becomes the exit status.
    if (snapshot && msg.message == ui::WM_TIMER && !msg.hwnd && msg.wParam == snapshotTimer) {
      ui::KillTimer(nullptr, snapshotTimer);
      std::string error;
      if (!plat::gdi::WritePng(plat::text::Utf8ToUtf16(*snapshot), ui::ScreenImage(), &error))
        status = Fail(error);
      break;
    }
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
    // TodayProc destroys its window on WM_CLOSE without posting a quit message, so this test is
    // what ends the loop.
    if (!ui::IsWindow(today)) break;
  }
  // After a snapshot the window is still there. Destroying it lets WM_NCDESTROY release the items
  // and their libraries before the presenter stops.
  if (ui::IsWindow(today)) ui::DestroyWindow(today);
  ui::StopPresenter();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return RunScreen(nullptr, 0);
  const std::string& first = args[0];
  std::string error;
  if (first == "--help" || first == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (first == "--register" || first == "--unregister") {
    if (args.size() > 2) return Fail("too many arguments\n" + std::string(kUsage));
    if (!orv::today::RunSelfRegistration(LibraryArgument(args, 1), first == "--unregister", &error))
      return Fail(error);
    return 0;
  }
  if (first == "--enable" || first == "--disable") {
    if (args.size() != 2) return Fail(first + " needs one item name");
    if (!orv::today::SetItemEnabled(plat::text::Utf8ToUtf16(args[1]), first == "--enable", &error))
      return Fail(error);
    // A Today screen that is showing reads its list again.
    ui::PostMessage(ui::HWND_BROADCAST, ui::WM_SETTINGCHANGE, orv::today::kSettingChangeTodayItems, 0);
    return 0;
  }
  if (first == "--snapshot") {
    uint32_t ms = 4000;
    // Two shapes pass: two arguments, or four with "--after" third. ParseMs comes last in the
    // chain, so the default of 4000 stays unless a valid number replaces it.
    if (args.size() != 2 && !(args.size() == 4 && args[2] == "--after" && ParseMs(args[3], &ms)))
      return Fail("usage: orvanto-today --snapshot OUT.png [--after MS]");
    return RunScreen(&args[1], ms);
  }
  return Fail("unknown switch " + first + "\n" + kUsage);
}
