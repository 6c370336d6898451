// JPEG through libjpeg-turbo: every process (baseline, extended, progressive), grey, colour and CMYK.
// libjpeg reports errors by calling back; ours jumps out of the library to the one setjmp below, so no
// C++ frame is ever skipped.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
// After jpeglib.h.
#include <jerror.h>

#include "platform/image/image.h"

namespace plat::image {

namespace {

constexpr int kMaxScans = 1000;  // a progressive file may not keep the decoder busy forever
constexpr long kMaxMemory = 256L << 20;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void Fail(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorManager*>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}

// Warnings pass silently, except that data ending early is an error: libjpeg would pad the picture grey.
void Message(j_common_ptr c, int level) {
  if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) Fail(c);
}

void Progress(j_common_ptr c) {
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (d->input_scan_number > kMaxScans) {
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxScans);
    std::longjmp(e->jump, 1);
  }
}

// Fills `out`; false with the library's message in e.message. Only plain data lives in this frame.
bool Run(jpeg_decompress_struct& c, ErrorManager& e, jpeg_progress_mgr& progress, std::span<const uint8_t> data,
         const Limits& limits, Image& out, std::string* error) {
  if (setjmp(e.jump)) return false;
  jpeg_create_decompress(&c);
  c.progress = &progress;
  c.mem->max_memory_to_use = kMaxMemory;
  jpeg_mem_src(&c, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&c, TRUE);
  if (!detail::WithinLimits(c.image_width, c.image_height, limits, error)) {
    e.message[0] = 0;
    return false;
  }
  const bool cmyk = c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK;
  c.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&c);
  out.width = static_cast<int>(c.output_width);
  out.height = static_cast<int>(c.output_height);
  out.bitsPerPixel = c.num_components * 8;
  if (c.density_unit == 1) out.dpiX = c.X_density, out.dpiY = c.Y_density;
  if (c.density_unit == 2) out.dpiX = c.X_density * 254 / 100, out.dpiY = c.Y_density * 254 / 100;
  out.bgra.resize(static_cast<size_t>(out.width) * out.height * 4);
  while (c.output_scanline < c.output_height) {
    JSAMPROW row = out.bgra.data() + static_cast<size_t>(c.output_scanline) * out.width * 4;
    jpeg_read_scanlines(&c, &row, 1);
    if (cmyk) {
      // Adobe writes CMYK inverted: each byte is 255 - ink.
      for (int x = 0; x < out.width; ++x) {
        uint8_t* p = row + 4 * x;
        const int cy = p[0], m = p[1], y = p[2], k = p[3];
        p[0] = static_cast<uint8_t>(y * k / 255);
        p[1] = static_cast<uint8_t>(m * k / 255);
        p[2] = static_cast<uint8_t>(cy * k / 255);
        p[3] = 255;
      }
    }
  }
  jpeg_finish_decompress(&c);
  return true;
}

}  // namespace

std::optional<Image> DecodeJpeg(std::span<const uint8_t> data, const Limits& limits, std::string* error) {
  jpeg_decompress_struct c;
  ErrorManager e;
  std::memset(&c, 0, sizeof c);
  c.err = jpeg_std_error(&e.pub);
  e.pub.error_exit = Fail;
  e.pub.emit_message = Message;
  e.message[0] = 0;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = Progress;
  Image image;
  std::string reason;
  const bool ok = Run(c, e, progress, data, limits, image, &reason);
  jpeg_destroy_decompress(&c);
  if (ok) return image;
  if (error) *error = e.message[0] ? std::string("JPEG: ") + e.message : reason;
  return std::nullopt;
}

}  // namespace plat::image
