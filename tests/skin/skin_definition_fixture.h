#pragma once
// A media-player skin definition of the tests' own: "demo.skn" for a 240 x 320 screen with its bitmaps
// drawn here, magenta marking their transparent parts.
#include <string>
#include <vector>

#include "platform/gdi/types.h"
#include "support/bmp_writer.h"
#include "support/test_dir.h"

namespace skn_test {

using plat::gdi::COLORREF;
using plat::gdi::RGB;

constexpr int kWidth = 240, kHeight = 320;
constexpr COLORREF kMagenta = RGB(255, 0, 255);
// The cells of keys.bmp, 32 x 32 each: a disc of the colour on magenta.
constexpr COLORREF kKeys[] = {RGB(220, 40, 40), RGB(40, 200, 40), RGB(40, 80, 230), RGB(240, 200, 0)};
constexpr COLORREF kThumb = RGB(250, 250, 250), kPressedThumb = RGB(250, 120, 0);

inline COLORREF Background(int x, int y) { return RGB(x, (y * 255) / kHeight, ((x / 16 + y / 16) % 2) ? 96 : 140); }
inline bool InDisc(int x, int y) { return (x % 32 - 16) * (x % 32 - 16) + (y - 16) * (y - 16) < 144; }
inline COLORREF Key(int x, int y) { return InDisc(x, y) ? kKeys[x / 32] : kMagenta; }
// 11 cells of 20 x 16: cell i is grey 20 * i with a magenta top-left corner.
inline COLORREF Rating(int x, int y) {
  return x % 20 < 3 && y < 3 ? kMagenta : RGB(20 * (x / 20), 20 * (x / 20), 20 * (x / 20));
}
// A normal and a pressed thumb of 12 x 16, magenta at their left and right edges.
inline COLORREF Thumb(int x, int) { return x % 12 == 0 || x % 12 == 11 ? kMagenta : (x < 12 ? kThumb : kPressedThumb); }

inline std::string DemoDefinition() {
  return "// Demo skin for the converter's tests\r\n"
         "[Demo Skin v2.0]\r\n"
         "[Description]\r\n"
         "Dimensions, 240, 320\r\n"
         "[Bitmaps]\r\n"
         "Background, back.bmp, 0, 0\r\n"
         "Keys, keys.bmp, 0, 0\r\n"
         "[Buttons]\r\n"
         "// name, -, x, y, w, h, bitmap, -, dx, dy, seven more; then groups of bitmap, -, x, y\r\n"
         "Play, 0, 8, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0\r\n"
         "Repeat, 0, 48, 8, 32, 32, Keys, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0\r\n"
         "Shuffle, 0, 88, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, Keys, 0, 64, 0, Keys, 0, 96, 0\r\n"
         "Mode, 0, 128, 8, 32, 32, Keys, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, Keys, 0, 32, 0, Keys, 0, 64, 0,"
         " Keys, 0, 96, 0, Keys, 0, 0, 0\r\n"
         "[AlbumArt]\r\n"
         "168, 8, 64, 64\r\n"
         "[Video]\r\n"
         "8, 48, 64, 64\r\n"
         "[Ratings]\r\n"
         "8, 280, 20, 16, rating.bmp\r\n"
         "[Text]\r\n"
         "Title, 8, 200, 224, 16, Center, Tahoma, 8, B, 255, 255, 255\r\n"
         "Time, 8, 220, 100, 16, Left, Tahoma, 8, N, 255, 255, 0\r\n"
         "[Status]\r\n"
         "State, 120, 220, 112, 16, Right, Tahoma, 8, N, 200, 200, 200\r\n"
         "[Marquee]\r\n"
         "8, 240, 224, 16, Tahoma, 9, B, 0, 255, 255\r\n";
}

// The Seek track: separate, since a slider's thumb shows at its start once sliders are made.
inline std::string TrackbarsSection() {
  return "[Trackbars]\r\n"
         "Seek, 8, 300, 224, 12, 0, 0, 0, 0, thumb.bmp, 12, 16\r\n";
}

template <class F>
void WriteBmp(const TestDir& dir, const std::string& name, int width, int height, F colour) {
  const std::vector<uint8_t> bytes = bmp_test::EncodeBmp24(width, height, colour);
  WriteText(dir / name, std::string(bytes.begin(), bytes.end()));
}

// Writes the definition (as `name`) and its bitmaps into `dir`.
inline void WriteDemoSkin(const TestDir& dir, const std::string& definition, const std::string& name = "demo.skn") {
  WriteText(dir / name, definition);
  WriteBmp(dir, "back.bmp", kWidth, kHeight, Background);
  WriteBmp(dir, "keys.bmp", 128, 32, Key);
  WriteBmp(dir, "rating.bmp", 220, 16, Rating);
  WriteBmp(dir, "thumb.bmp", 24, 16, Thumb);
}

}  // namespace skn_test
