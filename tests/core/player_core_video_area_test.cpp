// Where the core shows a decoder's video until the visualization panel places it: the skin's large or
// small visualization area, else the main window's client area, in screen coordinates.
#include <gtest/gtest.h>

#include <cstring>

#include "core_fixture.h"
#include "platform/ui/window.h"

namespace orv::testing {
namespace {

namespace ui = plat::ui;

class VideoAreaTest : public CoreFixture {
 protected:
  VideoAreaTest() {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = &ui::DefWindowProc;
    wc.lpszClassName = u"OrvVideoAreaTest";
    ui::RegisterClass(&wc);
    window = ui::CreateWindowEx(0, u"OrvVideoAreaTest", u"", 0, 5, 7, 240, 320, nullptr, nullptr, nullptr, nullptr);
    core = std::make_unique<PlayerCore>(nullptr, window, Environment());
    factory.skin->window = window;
  }
  ~VideoAreaTest() override {
    core.reset();
    ui::DestroyWindow(window);
    ui::UnregisterClass(u"OrvVideoAreaTest", nullptr);
  }
  // The answer of `query`, or nothing when it wrote nothing.
  std::optional<ui::RECT> Ask(std::uint32_t query, std::uint32_t size = sizeof(ui::RECT)) {
    ui::RECT area{-1, -1, -1, -1};
    core->DecoderHostQuery(query, nullptr, 0, &area, size);
    if (area == ui::RECT{-1, -1, -1, -1}) return std::nullopt;
    return area;
  }
  ui::HWND window = nullptr;
};

TEST_F(VideoAreaTest, VideoGoesOverTheSkinsVisualizationAreaElseTheWholeWindow) {
  const ui::RECT whole{5, 7, 245, 327};
  EXPECT_EQ(Ask(2), whole);
  factory.skin->areas[u"VISSMALL"] = {10, 20, 110, 60};
  EXPECT_EQ(Ask(2), (ui::RECT{15, 27, 115, 67}));
  factory.skin->areas[u"VISLARGE"] = {0, 40, 240, 200};
  EXPECT_EQ(Ask(2), (ui::RECT{5, 47, 245, 207}));
  // Full screen is the whole window; a buffer of another size gets nothing.
  EXPECT_EQ(Ask(3), whole);
  EXPECT_EQ(Ask(2, 8), std::nullopt);
  EXPECT_EQ(core->DecoderHostQuery(2, nullptr, 0, nullptr, 16), 0);
}

}  // namespace
}  // namespace orv::testing
