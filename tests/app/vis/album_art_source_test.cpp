// The panel's album-art mode over the real main window and core: the image source it asks for at start
// comes from gen_suite.so beside the program, and an item's embedded picture reaches the panel's area.
#include <gtest/gtest.h>

#include <string>

#include "app/main_window_fixture.h"
#include "app/vis/vis_panel.h"
#include "core/player_core.h"
#include "platform/gdi/gdi.h"
#include "test_paths.h"

namespace app_vis_album_art_source_test {

namespace {

using namespace app_test;
namespace gdi = plat::gdi;

TEST_F(AppMainWindow, TheAlbumArtPluginsPictureReachesThePanel) {
  orv::PlayerCore& core = *orv::GetPlayerCore();
  auto* panel = dynamic_cast<orv::vis::VisPanel*>(core.GetVisPanel());
  ASSERT_NE(panel, nullptr);
  const ui::RECT area{20, 100, 84, 148};
  panel->SetSmallRect(area);
  orv::MediaItemRef item =
      core.ReadTrackItem(plat::text::Utf8ToUtf16(ORVANTO_FIXTURES "/album_art/apic.mp3"));
  ASSERT_TRUE(item);
  panel->SetMediaItem(item);

  gdi::HDC screen = gdi::GetDC(nullptr);
  gdi::HDC dc = gdi::CreateCompatibleDC(screen);
  gdi::HBITMAP target = gdi::CreateCompatibleBitmap(screen, 240, 320);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, target);
  gdi::PatBlt(dc, 0, 0, 240, 320, gdi::BLACKNESS);
  EXPECT_EQ(panel->PaintAlbumArt(dc, 1), 1);
  // The 32x24 picture fitted into the 64x48 area keeps its size and sits in the middle.
  const gdi::COLORREF inside = gdi::GetPixel(dc, 52, 124), outside = gdi::GetPixel(dc, 22, 102);
  gdi::SelectObject(dc, old);
  gdi::DeleteObject(target);
  gdi::DeleteDC(dc);
  gdi::ReleaseDC(nullptr, screen);
  EXPECT_GT(gdi::GetRValue(inside), 200);
  EXPECT_LT(gdi::GetGValue(inside), 60);
  EXPECT_LT(gdi::GetBValue(inside), 60);
  EXPECT_EQ(outside, gdi::RGB(0, 0, 0));
}

}  // namespace

}  // namespace app_vis_album_art_source_test
