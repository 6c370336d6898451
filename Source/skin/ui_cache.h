#pragma once
// The process-wide store of what a skin draws with: bitmaps and masks by id, bitmap fonts (alphabets) by
// id, TrueType fonts by id, and every bitmap once more under the file it came from, so that a file used
// twice is loaded once and one bitmap can be replaced everywhere at once. Used from the UI thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi.h"

namespace orv {

// The glyph order of an alphabet strip for character sets 0-3 (the first glyph is the blank); empty for
// any other number.
std::u16string_view AlphabetCharacters(int32_t charset);

class UICache {
 public:
  using HBITMAP = plat::gdi::HBITMAP;
  using HFONT = plat::gdi::HFONT;
  using HDC = plat::gdi::HDC;
  using COLORREF = plat::gdi::COLORREF;

  static constexpr size_t kFaceLength = 31;

  // Made on first use. Release clears and deletes it; the next Instance starts empty.
  static UICache* Instance();
  static void Release();

  UICache(const UICache&) = delete;
  UICache& operator=(const UICache&) = delete;
  ~UICache();

  // Frees every list: each cached bitmap and font handle is deleted once.
  void Clear();

  // The cache takes the bitmap; `bitmap` may come back as another handle (the device-compatible copy, or
  // the one already cached under `name`). An id that exists keeps its first bitmap.
  void AddBitmap(HBITMAP* bitmap, int32_t id, std::u16string_view name);
  int32_t FindBitmapIndex(int32_t id) const;
  HBITMAP GetBitmap(int32_t id) const;

  void AddMask(HBITMAP* bitmap, int32_t id, std::u16string_view name);
  int32_t FindMaskIndex(int32_t id) const;
  HBITMAP GetMask(int32_t id) const;

  // An empty name is never found; names compare exactly.
  HBITMAP FindNamedBitmap(std::u16string_view name) const;
  HBITMAP GetNamedBitmap(int32_t index, std::u16string* name) const;
  void AddNamedBitmap(HBITMAP* bitmap, std::u16string_view name);
  // Replaces the named entries (the unnamed ones for an empty name) holding `old` (any handle when null)
  // with `replacement`, and every bitmap and mask entry holding a replaced handle. Answers the count.
  int32_t ReplaceBitmap(std::u16string_view name, HBITMAP old, HBITMAP replacement);
  // `bitmap` becomes a screen-compatible copy of itself; the old handle is deleted. Unchanged on failure.
  void CopyBitmap(HBITMAP* bitmap);

  // Adds the strip under `id` and measures its glyphs. A character set outside 0-3 is refused (false) and
  // the bitmap stays the caller's.
  bool AddAlphabet(HBITMAP* bitmap, int32_t id, int32_t glyphWidth, int32_t glyphHeight, int32_t charset,
                   int32_t rotation, std::u16string_view name);
  int32_t FindAlphabetIndex(int32_t id) const;
  HBITMAP GetAlphabetBitmap(int32_t id) const;
  // The alphabet's tables (one entry per character of its set), or 256 zeros for an id without one.
  const int32_t* GetGlyphWidths(int32_t id) const;
  const int32_t* GetGlyphOffsets(int32_t id) const;
  int32_t GetAlphabetCharset(int32_t id) const;
  int32_t GetAlphabetRotation(int32_t id) const;
  // The height of the alphabet's glyphs (their width across a rotated strip), 0 for an id without one.
  int32_t GetGlyphHeight(int32_t id) const;

  // Ignored when the id exists. The face is cut to kFaceLength characters.
  void AddFont(int32_t id, std::u16string_view face, int32_t height, int32_t weight, int32_t angle, COLORREF colour);
  int32_t FindFontIndex(int32_t id) const;
  bool HasFont(int32_t id) const;
  // Made on first use and kept; null for an id without a font.
  HFONT GetFont(HDC dc, int32_t id);
  // The LOGFONT GetFont makes for the font at `index` on `dc`.
  plat::gdi::LOGFONT MakeLogFont(HDC dc, int32_t index) const;

  COLORREF GetTextColour(int32_t id) const;

  // Rescales every bitmap, alphabet and pixel-sized font by xNum/den across and yNum/den down.
  void ScaleBitmaps(int32_t xNum, int32_t yNum, int32_t den);

  void SetSmoothing(bool on) { smoothing_ = on ? 1 : 0; }
  void SetNegativeIds(bool on) { negativeIds_ = on ? 1 : 0; }

 private:
  UICache() = default;

  struct IdBitmap {
    HBITMAP bitmap;
    int32_t id;
  };
  struct Alphabet {
    int32_t glyphWidth;
    int32_t glyphHeight;
    int32_t id;
    COLORREF textColour;
    int32_t charset;
    int32_t rotation;
    std::vector<int32_t> widths;
    std::vector<int32_t> offsets;
  };
  struct Font {
    int32_t id;
    COLORREF colour;
    int32_t height;
    int32_t weight;
    int32_t angle;
    std::u16string face;
    HFONT font;
  };
  struct Named {
    HBITMAP bitmap;
    std::optional<std::u16string> name;
  };

  int32_t FindIdIndex(const std::vector<IdBitmap>& list, int32_t id) const;
  const Alphabet* FindAlphabet(int32_t id) const;
  void MeasureGlyphs(Alphabet& alphabet, HBITMAP strip) const;

  std::vector<IdBitmap> bitmaps_;
  std::vector<IdBitmap> masks_;
  std::vector<Alphabet> alphabets_;
  std::vector<Font> fonts_;
  std::vector<Named> named_;
  std::array<int32_t, 256> zeroGlyphTable_{};
  int32_t smoothing_ = 0;
  int32_t negativeIds_ = 1;
};

}  // namespace orv
