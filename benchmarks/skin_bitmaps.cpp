// links: skin
// A skin's bitmaps: twenty 240x320 24-bit BMPs (and the same as 8-bit RLE) loaded from memory through the
// image loaders, a 240x320 PNG through the platform decoder, the averaging shrink of a 240x320 picture to
// half size into the display's form, and the colour shift of a 240x320 5-6-5 bitmap; and the twenty BMPs
// as a skin package has them: deflated in a zip, extracted into the private temporary folder and loaded
// from their files. Goal: the twenty BMPs from a zip under 50 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"
#include "platform/zip/zip_archive.h"
#include "skin/dib.h"
#include "skin/image_loaders.h"
#include "skin/zip_package.h"
#include "support/bmp_writer.h"

namespace {

using namespace plat::gdi;

constexpr int kW = 240, kH = 320;

std::vector<uint8_t> SkinBmp(int seed, int bitCount, uint32_t compression) {
  bmp_test::BmpSpec s;
  s.width = kW, s.height = kH, s.bitCount = bitCount, s.compression = compression;
  if (bitCount == 8)
    for (int i = 0; i < 256; ++i) s.palette.push_back(RGB(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 77));
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const int band = (x / 12 + y / 16 + seed) % 8;  // flat areas, as skin art has
      s.pixels.push_back(bitCount == 8
                             ? static_cast<uint32_t>(band * 31)
                             : RGB(static_cast<uint8_t>(band * 30), static_cast<uint8_t>(x), static_cast<uint8_t>(y)));
    }
  return bmp_test::EncodeBmp(s);
}

void LoadTwenty(benchmark::State& state, int bitCount, uint32_t compression) {
  std::vector<std::vector<uint8_t>> files;
  for (int i = 0; i < 20; ++i) files.push_back(SkinBmp(i, bitCount, compression));
  for (auto _ : state) {
    for (const auto& f : files) {
      HBITMAP b = orv::LoadImageFromMemory(nullptr, f.data(), static_cast<uint32_t>(f.size()));
      benchmark::DoNotOptimize(b);
      DeleteObject(b);
    }
  }
}

void BM_TwentySkinBmps24(benchmark::State& state) { LoadTwenty(state, 24, 0); }
void BM_TwentySkinBmpsRle8(benchmark::State& state) { LoadTwenty(state, 8, 1); }

// The package is written once; each round extracts every member and loads it as the skin reader does.
void BM_TwentySkinBmpsFromZip(benchmark::State& state) {
  const std::u16string folder = plat::folders::TempFolder() + u"/bench-skin";
  plat::files::CreateDirectory(folder);
  const std::u16string zip = folder + u"/skin.zip";
  {
    auto writer = plat::zip::ArchiveWriter::Create(zip);
    for (int i = 0; i < 20; ++i) {
      const std::vector<uint8_t> f = SkinBmp(i, 24, 0);
      writer->AddMember("art" + std::to_string(i) + ".bmp", 0x5A21);
      writer->Write(f.data(), static_cast<unsigned>(f.size()));
      writer->CloseMember();
    }
    writer->Close();
  }
  const std::u16string target = folder + u"/out/";  // members are named onto the target as it stands
  plat::files::CreateDirectory(folder + u"/out");
  for (auto _ : state) {
    if (orv::ZipExtract(zip, target.c_str(), orv::kZipOverwrite, 0) != orv::kZipDone) {
      state.SkipWithError("extraction failed");
      break;
    }
    for (int i = 0; i < 20; ++i) {
      const std::u16string path = target + u"art" + plat::text::Utf8ToUtf16(std::to_string(i)) + u".bmp";
      HBITMAP b = orv::LoadImageFileToBitmap(nullptr, path.c_str(), false);
      if (!b) state.SkipWithError("a bitmap did not load");
      DeleteObject(b);
    }
  }
}
void BM_PngThroughPlatformDecoder(benchmark::State& state) {
  RgbImage image;
  image.width = kW, image.height = kH;
  for (int i = 0; i < kW * kH; ++i) image.rgb.insert(image.rgb.end(), {uint8_t(i), uint8_t(i >> 3), uint8_t(i >> 6)});
  const std::vector<uint8_t> png = EncodePng(image);
  for (auto _ : state) {
    HBITMAP b = orv::LoadImageFromMemory(nullptr, png.data(), static_cast<uint32_t>(png.size()));
    benchmark::DoNotOptimize(b);
    DeleteObject(b);
  }
}

HBITMAP Decoded24() {
  const std::vector<uint8_t> f = SkinBmp(3, 24, 0);
  return orv::LoadImageFromMemory(nullptr, f.data(), static_cast<uint32_t>(f.size()));
}

void BM_SmoothShrinkHalf(benchmark::State& state) {
  HBITMAP src = Decoded24();
  HDC screen = GetDC(nullptr);
  HBITMAP dst = orv::CreateCompatibleDib(screen, kW / 2, kH / 2);
  for (auto _ : state) benchmark::DoNotOptimize(orv::SmoothShrinkBlt(dst, 0, 0, kW / 2, kH / 2, src, 0, 0, kW, kH));
  ReleaseDC(nullptr, screen);
  DeleteObject(dst);
  DeleteObject(src);
}

void BM_AdjustBitmapColours565(benchmark::State& state) {
  HBITMAP b = orv::ResizeBitmap(false, nullptr, Decoded24(), kW, kH + 1);
  for (auto _ : state) b = orv::AdjustBitmapColours(b, 7, 0);
  DeleteObject(b);
}

BENCHMARK(BM_TwentySkinBmps24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwentySkinBmpsFromZip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwentySkinBmpsRle8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngThroughPlatformDecoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothShrinkHalf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdjustBitmapColours565)->Unit(benchmark::kMillisecond);

}  // namespace
