// orvanto-tool render-list OUT.png [--rows N] [--alphabet] [--select ROW] [--offset PX]: the sample list
// drawn headless over the device profile's screen and written as a PNG.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "command.h"
#include "controls/list/uber_list.h"
#include "list_sample.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"

namespace {

namespace ui = plat::ui;

constexpr const char* kUsage = "usage: render-list OUT.png [--rows N] [--alphabet] [--select ROW] [--offset PX]";

// Accepts a decimal number only if it fills the whole text and lies from low to high: "12" passes,
// while "12x" stops at the x and fails. An empty text needs its own test, since strtol would give
// 0 with nothing left over. On failure *out keeps its value.
bool ParseInt(const char* text, int low, int high, int* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < low || value > high) return false;
  *out = static_cast<int>(value);
  return true;
}

// Empties the message queue for all of the thread's windows, including messages posted while it
// runs, and returns as soon as none is left. It does not wait for later ones.
void PumpAll() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) {
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
}

int RunRenderList(std::span<char*> args) {
  std::string out;
  // A select of -1 means no row is selected, and --select accepts it too.
  int rows = 24, select = -1, offset = 0;
  bool alphabet = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = args[i];
    // An option that lacks its value matches no branch that needs one and ends at the usage line,
    // as an unknown option does.
    const bool hasValue = i + 1 < args.size();
    if (arg == "--alphabet") {
      alphabet = true;
    } else if (arg == "--rows" && hasValue) {
      if (!ParseInt(args[++i], 0, 100000, &rows)) return tool::Fail("--rows takes a count from 0 to 100000");
    } else if (arg == "--select" && hasValue) {
      if (!ParseInt(args[++i], -1, 100000, &select)) return tool::Fail("--select takes a row number");
    } else if (arg == "--offset" && hasValue) {
      if (!ParseInt(args[++i], -10000000, 10000000, &offset)) return tool::Fail("--offset takes a number of pixels");
    } else if (out.empty() && !arg.starts_with("--")) {
      out = arg;
    } else {
      return tool::Fail(kUsage);
    }
  }
  if (out.empty()) return tool::Fail(kUsage);
  std::error_code ec;
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");
  // The screen is set up before the list window exists, because the picture is later read back
  // from this screen's surface.
  plat::gdi::ConfigureScreen(plat::device::ScreenWidth(), plat::device::ScreenHeight(), 16);
  const uint32_t style = orv::ULS_ANIMATE | orv::ULS_GRADIENT | (alphabet ? orv::ULS_ALPHABET : 0);
  tool::SampleList sample = tool::MakeSampleList(ui::DefWindowProc, style, rows);
  if (!sample.list) return tool::Fail("the list window could not be made");
  if (select >= 0) orv::UberListSetItemState(sample.list, select, 3, 3);
  orv::UberListScroll(sample.list, 0, offset, 1);
  // Marks the parent for repainting. The pump that follows dispatches the paint messages, so the
  // selection and the scroll offset are on the screen before it is copied.
  ui::InvalidateRect(sample.parent, nullptr, true);
  PumpAll();
  std::string error;
  // The result is kept instead of returned at once, so that the sample list is destroyed after a
  // failed write too. The copy has to come before that, while the list still shows.
  const bool written =
      plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), plat::gdi::ToRgbImage(*plat::gdi::ScreenSurface()), &error);
  tool::DestroySampleList(sample);
  // Handles what the destruction left in the queue before the command returns.
  PumpAll();
  return written ? 0 : tool::Fail(error);
}

const bool registered = tool::Register(
    {"render-list", "OUT.png [--rows N] [--alphabet] [--select ROW] [--offset PX]",
     "draws the player's touch list of sample rows for the device's screen into a PNG", &RunRenderList});

}  // namespace
