// links: skin jpeg
// Decoding a 1600 x 1200 baseline JPEG (4:2:0, quality 85, made here by libjpeg-turbo from a smooth
// picture with noise) with our decoder and with libjpeg-turbo, both to 24-bit blue-green-red rows.
// The goal: ours within three times libjpeg-turbo's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "skin/jpeg_decoder.h"

namespace {

// Times two decoders on one shared JPEG held in memory. The picture is drawn and compressed on the
// first call of Picture, before either timing loop starts, and later benchmarks reuse the same
// bytes, so their times compare directly. The reduced benchmark passes those bytes to the same
// decode call with a requested size.
constexpr int kWidth = 1600;
constexpr int kHeight = 1200;

const std::vector<std::uint8_t>& Picture() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kWidth) * kHeight * 3);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // The fixed seed and the wrapping 32-bit arithmetic give the same noise on each run; bits
        // 16 to 20 yield 0 to 31, shifted to -16 to 15.
        seed = seed * 1103515245u + 12345u;
        int noise = static_cast<int>((seed >> 16) & 31) - 16;
        std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
        p[0] = static_cast<std::uint8_t>(std::clamp(x * 255 / kWidth + noise, 0, 255));
        p[1] = static_cast<std::uint8_t>(std::clamp(y * 255 / kHeight + noise, 0, 255));
        // Squares of 40 pixels alternate between 20 and 220 before noise, so this channel has hard
        // edges beside the two smooth ramps.
        p[2] = static_cast<std::uint8_t>(std::clamp(((x / 40 + y / 40) & 1) * 200 + noise + 20, 0, 255));
      }
    }
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = kWidth;
    info.image_height = kHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = &rgb[static_cast<std::size_t>(info.next_scanline) * kWidth * 3];
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> result(out, out + outSize);
    jpeg_destroy_compress(&info);
    // With a null start pointer, jpeg_mem_dest allocates the buffer itself and leaves it to the
    // caller, so it is copied first and then freed here.
    std::free(out);
    return result;
  }();
  return bytes;
}

void BM_OurDecoder(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = Picture();
  for (auto _ : state) {
    orv::JpegPicture picture;
    if (!orv::DecodeJpegBytes(bytes, 0, 0, &picture)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(picture.bgr.data());
  }
}
BENCHMARK(BM_OurDecoder)->Unit(benchmark::kMillisecond);

void BM_LibjpegTurbo(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = Picture();
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(kWidth) * kHeight * 3);
  for (auto _ : state) {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    // Must come after jpeg_read_header, which resets the output colour space to its default, and
    // before jpeg_start_decompress, which fixes it.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = &bgr[static_cast<std::size_t>(info.output_scanline) * kWidth * 3];
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    benchmark::DoNotOptimize(bgr.data());
  }
}
BENCHMARK(BM_LibjpegTurbo)->Unit(benchmark::kMillisecond);

// The reduced decode a thumbnail takes (by 8 to 200 x 150).
void BM_OurDecoderReduced(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = Picture();
  for (auto _ : state) {
    orv::JpegPicture picture;
    // At an eighth, 1600 x 1200 becomes 200 x 150, which still covers the requested 100 x 100.
    if (!orv::DecodeJpegBytes(bytes, 100, 100, &picture)) state.SkipWithError("refused");
    benchmark::DoNotOptimize(picture.bgr.data());
  }
}
BENCHMARK(BM_OurDecoderReduced)->Unit(benchmark::kMillisecond);

}  // namespace
