// orvanto-tool show-list [--rows N] [--alphabet] [--double-tap] [--drag-rows]: the sample list in the
// SDL2 window, to be scrolled, flung, tapped, held and swiped by hand; each notification the list's
// parent gets is printed as one line. Closing the window ends it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "command.h"
#include "controls/list/uber_list.h"
#include "list_sample.h"
#include "platform/controls/list_view.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "platform/ui/screen.h"

namespace {

namespace ui = plat::ui;
using namespace plat::controls;

// Shows a list for trying out by hand and reports what it tells its parent. RunShowList turns the
// options into a style word and a row count, starts the presenter, builds the sample list with
// ParentProc as its parent's procedure, and then handles messages until a quit arrives. ParentProc
// prints the notifications and posts that quit when the window is closed.
constexpr const char* kUsage = "usage: show-list [--rows N] [--alphabet] [--double-tap] [--drag-rows]";

// RunShowList sets this before the list is made and ParentProc reads it, because a window
// procedure has no parameter for such an option.
bool dragRows = false;

void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  // Flushed line by line, so that output sent to a pipe or file appears as the gestures happen.
  std::fflush(stdout);
}

// The row under a point in screen coordinates.
int RowAt(ui::HWND list, ui::POINT screen) {
  // The notification gives screen coordinates but the hit test works in the list's client area.
  // The point was passed by value, so the caller's copy is not changed.
  ui::ScreenToClient(list, &screen);
  LVHITTESTINFO info;
  info.pt = screen;
  return static_cast<int>(ui::SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<ui::LPARAM>(&info)));
}

ui::LRESULT ParentProc(ui::HWND w, ui::UINT m, ui::WPARAM wp, ui::LPARAM lp) {
  // The message does not go on to DefWindowProc, so the windows stay until RunShowList destroys
  // them after its loop.
  if (m == ui::WM_CLOSE) {
    ui::PostQuitMessage(0);
    return 0;
  }
  if (m != ui::WM_NOTIFY) return ui::DefWindowProc(w, m, wp, lp);
  // Both pointers view the same lp. The header is valid for every notification, but point may be
  // read only for codes that send an NMULPOINT, here press and hold.
  const auto* header = reinterpret_cast<const ui::NMHDR*>(lp);
  const auto* point = reinterpret_cast<const orv::NMULPOINT*>(lp);
  switch (header->code) {
    case LVN_ITEMACTIVATE:
      Print("activate " + std::to_string(reinterpret_cast<const NMITEMACTIVATE*>(lp)->iItem));
      return 0;
    case orv::ULN_PRESS: Print("press " + std::to_string(RowAt(header->hwndFrom, point->pt))); return 0;
    case orv::ULN_HOLD: Print("hold " + std::to_string(RowAt(header->hwndFrom, point->pt))); return 0;
    case orv::ULN_SWIPELEFT: Print("swipe-left"); return 0;
    case orv::ULN_SWIPERIGHT: Print("swipe-right"); return 0;
    // The one answer that can differ from 0: 1 when --drag-rows was given, otherwise 0.
    case orv::ULN_BEGINDRAG: return dragRows ? 1 : 0;
    case orv::ULN_DROP: Print("drop " + std::to_string(reinterpret_cast<const NMLISTVIEW*>(lp)->iItem)); return 0;
    case orv::ULN_SCROLLED:
      Print("scrolled top=" + std::to_string(ui::SendMessage(header->hwndFrom, LVM_GETTOPINDEX, 0, 0)));
      return 0;
    default: return 0;
  }
}

int RunShowList(std::span<char*> args) {
  int rows = 200;
  uint32_t style = orv::ULS_KINETIC | orv::ULS_ANIMATE | orv::ULS_GRADIENT | orv::ULS_WRAPKEYS;
  dragRows = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string arg = args[i];
    if (arg == "--alphabet") {
      style |= orv::ULS_ALPHABET;
    } else if (arg == "--double-tap") {
      style |= orv::ULS_DOUBLETAP;
    } else if (arg == "--drag-rows") {
      style |= orv::ULS_DRAGROWS;
      dragRows = true;
    } else if (arg == "--rows" && i + 1 < args.size()) {
      char* end = nullptr;
      const long n = std::strtol(args[++i], &end, 10);
      // Text after the digits, as in "12x", is refused. A number too large for long is held at the
      // type's limit by strtol and so fails the range test.
      if (*end || n < 0 || n > 100000) return tool::Fail("--rows takes a count from 0 to 100000");
      rows = static_cast<int>(n);
    } else {
      return tool::Fail(kUsage);
    }
  }
  std::string error;
  // Another kind of presenter counts as failure even when error is empty, so the message then
  // names the likely settings instead.
  if (ui::StartPresenter(&error) != ui::PresenterKind::Sdl) {
    return tool::Fail("show-list needs a display" +
                      (error.empty() ? std::string(" (ORVANTO_DISPLAY=none or no DISPLAY)") : ": " + error));
  }
  tool::SampleList sample = tool::MakeSampleList(ParentProc, style, rows);
  // The presenter is already running here, so this exit has to stop it before failing.
  if (!sample.list) {
    ui::StopPresenter();
    return tool::Fail("the list window could not be made");
  }
  // Gives the list the keyboard, so that key presses reach it without a tap first.
  ui::SetFocus(sample.list);
  ui::MSG msg;
  // GetMessage returns 0 for the quit message, which ends the loop.
  while (ui::GetMessage(&msg, nullptr, 0, 0)) {
    ui::TranslateMessage(&msg);
    ui::DispatchMessage(&msg);
  }
  ui::StopPresenter();
  tool::DestroySampleList(sample);
  return 0;
}

const bool registered = tool::Register(
    {"show-list", "[--rows N] [--alphabet] [--double-tap] [--drag-rows]",
     "shows the player's touch list in the SDL2 window and prints the notifications its parent gets", &RunShowList});

}  // namespace
