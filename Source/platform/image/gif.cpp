// GIF through giflib: the first frame, drawn on the logical screen. Every record is read one by one so
// that sizes are checked before anything is allocated for them.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/image/image.h"

namespace plat::image {

namespace {

using Cursor = detail::ByteCursor;

// giflib's read callback: hands out what is left when less than count remains, and giflib takes
// the short answer as an error. Position never passes size, so the subtraction cannot wrap, and a
// negative count is read as 0.
int ReadData(GifFileType* gif, GifByteType* out, int count) {
  auto* c = static_cast<Cursor*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), c->size - c->position);
  std::memcpy(out, c->data + c->position, n);
  c->position += n;
  return static_cast<int>(n);
}

// Lets unique_ptr close the decoder on every return path; the close error is dropped because the
// result is already settled.
struct CloseGif {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

// Returns false in every case so that callers can report and leave in one statement. A code
// without a giflib text, such as 0, adds nothing after the message.
bool Failure(std::string* error, const char* what, int code) {
  if (error) {
    const char* text = GifErrorString(code);
    *error = std::string("GIF: ") + what + (text ? std::string(": ") + text : std::string());
  }
  return false;
}

bool ReadFrame(GifFileType* gif, int transparentIndex, const Limits& limits, Image& out, std::string* error) {
  if (DGifGetImageDesc(gif) == GIF_ERROR) return Failure(error, "bad image descriptor", gif->Error);
  const GifImageDesc& d = gif->Image;
  if (d.Width <= 0 || d.Height <= 0 ||
      !detail::WithinLimits(static_cast<uint64_t>(d.Width), static_cast<uint64_t>(d.Height), limits, error)) {
    // A zero or negative size skips WithinLimits, which would otherwise have given the reason, so
    // one is supplied here.
    if (error && error->empty()) *error = "GIF: empty frame";
    return false;
  }
  // The frame's own colour table takes precedence over the screen's.
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map) return Failure(error, "no colour table", 0);
  std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
  // Interlaced rows arrive in four passes. For height 10 they are 0 8, then 4, then 2 6, then 1 3
  // 5 7 9, each row once.
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
    for (int row = start; row < d.Height; row += step) {
      // Read before the bounds test, because the decoder delivers rows in sequence and a row off
      // the screen must still be consumed.
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) return Failure(error, "the data ends early", gif->Error);
      const int y = d.Top + row;
      if (y < 0 || y >= out.height) continue;
      for (int col = 0; col < d.Width; ++col) {
        const int x = d.Left + col;
        const int index = line[static_cast<size_t>(col)];
        if (x < 0 || x >= out.width || index == transparentIndex) continue;
        uint8_t* p = out.bgra.data() + (static_cast<size_t>(y) * out.width + x) * 4;
        if (index < map->ColorCount) {
          const GifColorType& c = map->Colors[index];
          p[0] = c.Blue, p[1] = c.Green, p[2] = c.Red;
        } else {
          // An index beyond the colour table becomes opaque black instead of reading past the
          // table.
          p[0] = p[1] = p[2] = 0;
        }
        p[3] = 0xFF;
      }
    }
  }
  return true;
}

}  // namespace

std::optional<Image> DecodeGif(std::span<const uint8_t> data, const Limits& limits, std::string* error) {
  // Declared before the decoder, which keeps its address, and so destroyed after it.
  Cursor cursor{data.data(), data.size(), 0};
  int code = 0;
  std::unique_ptr<GifFileType, CloseGif> gif(DGifOpen(&cursor, ReadData, &code));
  if (!gif) {
    Failure(error, "not readable", code);
    return std::nullopt;
  }
  if (!detail::WithinLimits(static_cast<uint64_t>(std::max(gif->SWidth, 0)),
                            static_cast<uint64_t>(std::max(gif->SHeight, 0)), limits, error))
    return std::nullopt;
  Image image;
  image.width = gif->SWidth;
  image.height = gif->SHeight;
  image.bitsPerPixel = 8;
  // All zero means transparent, which is what pixels the frame skips or does not cover remain.
  image.bgra.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
  // No pixel index is negative, so -1 matches nothing.
  int transparentIndex = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      Failure(error, "bad record", gif->Error);
      return std::nullopt;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (!ReadFrame(gif.get(), transparentIndex, limits, image, error)) return std::nullopt;
      break;
    }
    if (type == TERMINATE_RECORD_TYPE) {
      if (error) *error = "GIF: no picture in the file";
      return std::nullopt;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int extCode = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &extCode, &ext) == GIF_ERROR) {
        Failure(error, "bad extension", gif->Error);
        return std::nullopt;
      }
      // ext[0] is the block's length and ext[4] is read only when at least 4 bytes follow. A later
      // block replaces the earlier setting, back to -1 if its flag bit is clear.
      if (extCode == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) transparentIndex = (ext[1] & 1) ? ext[4] : -1;
      // The remaining sub-blocks must be drained, or the next record would be read from the middle
      // of this extension.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
          Failure(error, "bad extension", gif->Error);
          return std::nullopt;
        }
      }
    }
  }
  detail::NoteTransparency(image);
  return image;
}

}  // namespace plat::image
