// The page slide: the new page comes in over the old one and its last frame is the page itself.
#include <gtest/gtest.h>

#include "controls/list/uber_list.h"
#include "gen_suite/browser_helpers.h"
#include "gen_suite/slide_animation.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace gen_suite::testing::gen_suite_slide_test {
namespace {

namespace ui = plat::ui;
namespace lv = plat::controls;

// Builds a dialog with a list in it, slides from one set of rows to another and compares captures
// of the screen pixel by pixel. The order of calls matters: PrepareSlide runs while the old rows
// are still up, then the list is refilled, and StartSlide, SlideFrame and EndSlide follow. Pump
// empties the message queue so that pending messages are handled before the first capture.
void Pump() {
  ui::MSG msg;
  while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE)) ui::DispatchMessage(&msg);
}

TEST(Slide, NewPageMovesInAndItsLastFrameIsThePage) {
  plat::gdi::ConfigureScreen(240, 320, 16);
  ASSERT_TRUE(lv::InitCommonControls());
  ui::WNDCLASS wc;
  wc.lpfnWndProc = ui::DefWindowProc;
  wc.lpszClassName = u"SlideTestDialog";
  ui::RegisterClass(&wc);
  HWND dialog = ui::CreateWindowEx(0, wc.lpszClassName, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                   nullptr, nullptr, nullptr);
  HWND placeholder = ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 240, 320, dialog,
                                        reinterpret_cast<void*>(std::uintptr_t{1000}), nullptr, nullptr);
  HWND list = orv::CreateUberList(placeholder, 0);
  ASSERT_NE(list, nullptr);
  lv::LVCOLUMN column;
  column.mask = lv::LVCF_WIDTH;
  column.cx = 220;
  ui::SendMessage(list, lv::LVM_INSERTCOLUMN, 0, reinterpret_cast<ui::LPARAM>(&column));
  for (const char16_t* text : {u"Songs", u"Artist", u"Album"}) AddListRow(list, text, 0);
  Pump();
  const auto oldPage = ui::ScreenImage();

  PrepareSlide(dialog, 1);
  ui::SendMessage(list, lv::LVM_DELETEALLITEMS, 0, 0);
  for (const char16_t* text : {u"One", u"Two"}) AddListRow(list, text, 0);
  StartSlide(dialog);
  EXPECT_TRUE(SlideActive());
  // The list already holds "One" and "Two" here, so equal pixels mean that the start of the slide
  // hides the refill.
  EXPECT_EQ(plat::gdi::CountDifferentPixels(ui::ScreenImage(), oldPage, 0), 0u) << "the old page stays at first";
  SlideFrame(150);
  const auto halfway = ui::ScreenImage();
  EXPECT_GT(plat::gdi::CountDifferentPixels(halfway, oldPage, 0), 0u);
  SlideFrame(kSlideMs);
  const auto last = ui::ScreenImage();
  EndSlide();
  EXPECT_FALSE(SlideActive());
  // With the slide over, a forced repaint makes the list draw itself. If that differed from the
  // last frame, the page would visibly jump as the animation hands over.
  ui::InvalidateRect(list, nullptr, true);
  ui::UpdateWindow(list);
  EXPECT_EQ(plat::gdi::CountDifferentPixels(ui::ScreenImage(), last, 0), 0u) << "the last frame is the new page";
  ui::DestroyWindow(dialog);
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_slide_test
