// The whole layer at once: the test scene against its golden image, and two threads drawing into one
// surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "gdi_test_support.h"
#include "platform/gdi/png.h"
#include "platform/gdi/surface.h"
#include "platform/gdi/test_scene.h"
#include "platform/text/utf.h"
#include "test_paths.h"

namespace platform_gdi_scene_test {

using namespace gdi_test;

namespace {

// Set ORVANTO_UPDATE_GOLDEN=1 to write the golden image from the current drawing (then look at it).
const char* kGolden = ORVANTO_FIXTURES "/gdi/scene-240x320.png";

RgbImage RenderScene(int width, int height) {
  auto surface = std::make_shared<Surface>(width, height, kFormat565);
  HDC dc = CreateTargetDC(surface, POINT{}, nullptr, nullptr);
  DrawTestScene(dc, width, height);
  DeleteDC(dc);
  return ToRgbImage(*surface);
}

}  // namespace

TEST(GdiScene, MatchesTheGoldenImage) {
  const RgbImage image = RenderScene(240, 320);
  std::string error;
  const char* update = std::getenv("ORVANTO_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(WritePng(plat::text::Utf8ToUtf16(kGolden), image, &error)) << error;
    GTEST_SKIP() << "golden image written to " << kGolden;
  }
  const auto golden = ReadPng(plat::text::Utf8ToUtf16(kGolden), &error);
  ASSERT_TRUE(golden) << error;
  // Font rasteriser updates may move a few glyph pixels; anything more is a change in drawing.
  const size_t differing = CountDifferentPixels(image, *golden, 8);
  EXPECT_LE(differing, 240u * 320u / 100) << "set ORVANTO_UPDATE_GOLDEN=1 to accept a deliberate change";
  // The drawing is deterministic.
  EXPECT_EQ(RenderScene(240, 320), image);
}

TEST(GdiScene, PngRoundTripAndComparison) {
  RgbImage a{2, 1, {1, 2, 3, 200, 100, 50}};
  const std::u16string path = plat::text::Utf8ToUtf16(::testing::TempDir() + "gdi_round_trip.png");
  std::string error;
  ASSERT_TRUE(WritePng(path, a, &error)) << error;
  const auto back = ReadPng(path, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, a);
  RgbImage b = a;
  b.rgb[4] = 110;
  EXPECT_EQ(CountDifferentPixels(a, b, 8), 1u);
  EXPECT_EQ(CountDifferentPixels(a, b, 10), 0u);
  EXPECT_EQ(CountDifferentPixels(a, RgbImage{1, 1, {0, 0, 0}}, 0), 2u);
  EXPECT_FALSE(ReadPng(u"/nonexistent/x.png", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(WritePng(u"/nonexistent/dir/x.png", a, &error));
}

TEST(GdiScene, TwoThreadsDrawIntoOneSurface) {
  // Two window-style DCs on one surface, each also blitting through a bitmap of its own in both
  // directions, so the surfaces' locks are taken in both orders.
  auto surface = std::make_shared<Surface>(64, 32, kFormat565);
  auto worker = [&](int left, COLORREF color) {
    HRGN visible = CreateRectRgn(0, 0, 64, 32);
    HDC dc = CreateTargetDC(surface, POINT{left, 0}, visible, nullptr);
    DeleteObject(visible);
    TestBitmap own(32, 32, 16, k565);
    HBRUSH brush = CreateSolidBrush(color);
    for (int i = 0; i < 200; ++i) {
      RECT r{0, 0, 32, 32};
      FillRect(dc, &r, brush);
      BitBlt(own.dc, 0, 0, 32, 32, dc, 0, 0, SRCCOPY);
      BitBlt(dc, 0, 0, 32, 32, own.dc, 0, 0, NOTSRCCOPY);
      BitBlt(dc, 0, 0, 32, 32, own.dc, 0, 0, SRCCOPY);
      Ellipse(dc, 4, 4, 28, 28);
    }
    DeleteObject(brush);
    DeleteDC(dc);
  };
  std::thread a(worker, 0, RGB(255, 0, 0));
  std::thread b(worker, 32, RGB(0, 0, 255));
  a.join();
  b.join();
  EXPECT_EQ(surface->GetRaw(0, 0), 0xF800u);
  EXPECT_EQ(surface->GetRaw(63, 31), 0x001Fu);
  EXPECT_EQ(surface->GetRaw(16, 16), 0xFFFFu);  // the last ellipse's white brush
}

}  // namespace platform_gdi_scene_test
