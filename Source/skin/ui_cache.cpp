// The skin's resource cache and the measuring of bitmap-font strips.
#include "skin/ui_cache.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>

#include "skin/dib.h"

namespace orv {

namespace gdi = plat::gdi;

namespace {

// Each string lists the characters of a font strip in cell order. Only its length and its leading
// blank matter to the measuring: MeasureGlyphs makes one width and one offset per character and
// takes the first cell as pure background when it looks for the text colour. Adding or moving a
// character therefore changes the tables of each strip with that charset.
constexpr std::u16string_view kCharset0 = u" ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*()_+-=[]{};':\",./<>?\\|`~";
constexpr std::u16string_view kCharset1 =
    u" ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*()_+-=[]{};':\",./<>?\\|`~";
constexpr std::u16string_view kCharset2 = u" 0123456789-:";
constexpr std::u16string_view kCharset3 = u" 0123456789-:'\"";
static_assert(kCharset0.size() == 69 && kCharset1.size() == 95 && kCharset2.size() == 13 && kCharset3.size() == 15);

std::mutex g_instanceLock;
UICache* g_instance = nullptr;

// An empty name stands for an unnamed entry, so it matches only entries stored without a name.
bool SameName(const std::optional<std::u16string>& stored, std::u16string_view name) {
  return name.empty() ? !stored.has_value() : (stored && *stored == name);
}

// A memory DC with `bitmap` selected; the previous bitmap goes back on destruction.
class SelectedBitmap {
 public:
  explicit SelectedBitmap(gdi::HBITMAP bitmap) : dc_(gdi::CreateCompatibleDC(nullptr)) {
    if (dc_) previous_ = gdi::SelectObject(dc_, bitmap);
  }
  // The old bitmap must go back before the DC is deleted, and both before anyone deletes the
  // selected bitmap, since GDI refuses to delete a bitmap that is still selected. This is why
  // CopyBitmap and ScaleBitmaps close the scope of these objects before they call DeleteObject.
  ~SelectedBitmap() {
    if (!dc_) return;
    if (previous_) gdi::SelectObject(dc_, previous_);
    gdi::DeleteDC(dc_);
  }
  SelectedBitmap(const SelectedBitmap&) = delete;
  SelectedBitmap& operator=(const SelectedBitmap&) = delete;
  // Null when either the DC could not be made or the bitmap could not be selected, so callers need
  // only this one check before drawing.
  gdi::HDC dc() const { return previous_ ? dc_ : nullptr; }

 private:
  gdi::HDC dc_;
  gdi::HGDIOBJ previous_ = nullptr;
};

// On false, which includes a null handle, the contents of info must not be used.
bool BitmapSize(gdi::HBITMAP bitmap, gdi::BITMAP* info) {
  return bitmap && gdi::GetObject(bitmap, sizeof *info, info) == sizeof *info;
}

template <typename List>
bool HasId(const List& list, int32_t id) {
  return std::any_of(list.begin(), list.end(), [id](const auto& e) { return e.id == id; });
}

// The product is taken in 64 bits so that large values do not overflow, and the quotient is cut
// toward zero: 7 scaled by 3/2 gives 10. The caller must rule out a zero den.
int32_t Scaled(int32_t value, int32_t num, int32_t den) {
  return static_cast<int32_t>(static_cast<int64_t>(value) * num / den);
}

}  // namespace

// An unknown charset gives an empty view, which AddAlphabet takes as its sign to refuse the strip.
std::u16string_view AlphabetCharacters(int32_t charset) {
  switch (charset) {
    case 0: return kCharset0;
    case 1: return kCharset1;
    case 2: return kCharset2;
    case 3: return kCharset3;
    default: return {};
  }
}

UICache* UICache::Instance() {
  std::lock_guard lock(g_instanceLock);
  if (!g_instance) g_instance = new UICache();
  return g_instance;
}

// The pointer is taken out under the lock and deleted after it, so the GDI clean-up does not hold
// up Instance. Pointers and handles obtained earlier are dead afterwards; the next Instance call
// starts an empty cache.
void UICache::Release() {
  UICache* cache;
  {
    std::lock_guard lock(g_instanceLock);
    cache = g_instance;
    g_instance = nullptr;
  }
  delete cache;
}

UICache::~UICache() { Clear(); }

// Fonts are deleted through their own list and bitmaps through the named list. The bitmap and mask
// lists only borrow handles from it, so they are emptied without deleting anything.
void UICache::Clear() {
  for (Font& f : fonts_) {
    if (f.font) gdi::DeleteObject(f.font);
  }
  // The named list owns the bitmaps; a handle is deleted once however often it is listed.
  std::set<HBITMAP> deleted;
  for (const Named& n : named_) {
    if (n.bitmap && deleted.insert(n.bitmap).second) gdi::DeleteObject(n.bitmap);
  }
  bitmaps_.clear();
  masks_.clear();
  alphabets_.clear();
  fonts_.clear();
  named_.clear();
}

// ---- Bitmaps, masks and the named list -----------------------------------------------------------------

int32_t UICache::FindIdIndex(const std::vector<IdBitmap>& list, int32_t id) const {
  // With negativeIds_ set, a negative id is a position in the list and not an id: -1 is entry 0
  // and -3 is entry 2. The 64-bit negation keeps the smallest int32_t from overflowing.
  if (id < 0) {
    if (!negativeIds_) return -1;
    const int64_t n = -static_cast<int64_t>(id) - 1;
    return n < static_cast<int64_t>(list.size()) ? static_cast<int32_t>(n) : -1;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].id == id) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t UICache::FindBitmapIndex(int32_t id) const { return FindIdIndex(bitmaps_, id); }
int32_t UICache::FindMaskIndex(int32_t id) const { return FindIdIndex(masks_, id); }

UICache::HBITMAP UICache::GetBitmap(int32_t id) const {
  const int32_t i = FindBitmapIndex(id);
  return i < 0 ? nullptr : bitmaps_[static_cast<size_t>(i)].bitmap;
}

UICache::HBITMAP UICache::GetMask(int32_t id) const {
  const int32_t i = FindMaskIndex(id);
  return i < 0 ? nullptr : masks_[static_cast<size_t>(i)].bitmap;
}

// Swaps the caller's bitmap for a copy in the screen's format and deletes the original. If any
// step fails, the original handle stays in place and remains valid.
void UICache::CopyBitmap(HBITMAP* bitmap) {
  gdi::BITMAP info;
  if (!BitmapSize(*bitmap, &info)) return;
  const int width = info.bmWidth;
  const int height = std::abs(info.bmHeight);
  gdi::HDC screen = gdi::GetDC(nullptr);
  HBITMAP copy = gdi::CreateCompatibleBitmap(screen, width, height);
  gdi::ReleaseDC(nullptr, screen);
  if (!copy) return;
  bool copied;
  {
    SelectedBitmap from(*bitmap);
    SelectedBitmap to(copy);
    copied = from.dc() && to.dc() && gdi::BitBlt(to.dc(), 0, 0, width, height, from.dc(), 0, 0, gdi::SRCCOPY);
  }
  if (!copied) {
    gdi::DeleteObject(copy);
    return;
  }
  gdi::DeleteObject(*bitmap);
  *bitmap = copy;
}

void UICache::AddNamedBitmap(HBITMAP* bitmap, std::u16string_view name) {
  if (!*bitmap) return;
  for (const Named& n : named_) {
    if (!name.empty() && n.name && *n.name == name) {
      // The name is already taken, so the listed bitmap wins: the caller's duplicate is deleted
      // and its variable is pointed at the listed one. When both are the same handle, deleting it
      // would destroy the listed bitmap.
      if (n.bitmap != *bitmap) {
        gdi::DeleteObject(*bitmap);
        *bitmap = n.bitmap;
      }
      return;
    }
    // Listing one handle twice would delete it twice.
    if (name.empty() && n.bitmap == *bitmap) return;
  }
  named_.push_back({*bitmap, name.empty() ? std::nullopt : std::optional<std::u16string>(name)});
}

// The caller must go on with the handle left in *bitmap, because copying or an already listed name
// may have replaced the one passed in.
void UICache::AddBitmap(HBITMAP* bitmap, int32_t id, std::u16string_view name) {
  if (!*bitmap) return;
  // A handle already listed under this name is the cache's own copy. Running it through CopyBitmap
  // again would delete it while the list still holds it.
  const bool listed = std::any_of(named_.begin(), named_.end(),
                                  [&](const Named& n) { return n.bitmap == *bitmap && SameName(n.name, name); });
  if (!listed) {
    CopyBitmap(bitmap);
    AddNamedBitmap(bitmap, name);
  }
  // The first bitmap added under an id keeps it; a later one is reachable only through the named
  // list.
  if (!HasId(bitmaps_, id)) bitmaps_.push_back({*bitmap, id});
}

// Unlike AddBitmap this makes no screen-format copy, so a one-bit mask stays one-bit, and
// ScaleBitmaps later preserves that depth too.
void UICache::AddMask(HBITMAP* bitmap, int32_t id, std::u16string_view name) {
  if (!*bitmap) return;
  AddNamedBitmap(bitmap, name);
  if (!HasId(masks_, id)) masks_.push_back({*bitmap, id});
}

UICache::HBITMAP UICache::FindNamedBitmap(std::u16string_view name) const {
  if (name.empty()) return nullptr;
  for (const Named& n : named_) {
    if (n.name && *n.name == name) return n.bitmap;
  }
  return nullptr;
}

// Walks the named list by position. The name is cleared first, so an unnamed entry or an index out
// of range leaves it empty; the name pointer may be null.
UICache::HBITMAP UICache::GetNamedBitmap(int32_t index, std::u16string* name) const {
  if (name) name->clear();
  if (index < 0 || index >= static_cast<int32_t>(named_.size())) return nullptr;
  const Named& n = named_[static_cast<size_t>(index)];
  if (name && n.name) *name = *n.name;
  return n.bitmap;
}

// Without an old handle, each entry of that name is replaced. If "a" and "b" both list H1,
// replacing "a" by H2 deletes H1 once, moves "b" to H2 as well and redirects the ids that used H1.
// The result counts the matching named entries and the redirected ids, but not "b".
int32_t UICache::ReplaceBitmap(std::u16string_view name, HBITMAP old, HBITMAP replacement) {
  int32_t count = 0;
  // Every handle taken out of the named list is deleted, so no entry may keep it: not the id lists, and
  // not another name listing the same handle, also when no particular old handle was named.
  std::set<HBITMAP> deleted;
  for (Named& n : named_) {
    if (!SameName(n.name, name) || (old && n.bitmap != old)) continue;
    if (n.bitmap && n.bitmap != replacement && deleted.insert(n.bitmap).second) gdi::DeleteObject(n.bitmap);
    n.bitmap = replacement;
    ++count;
  }
  for (Named& n : named_) {
    if (deleted.count(n.bitmap)) n.bitmap = replacement;
  }
  std::set<HBITMAP> gone = deleted;
  if (old && old != replacement) gone.insert(old);
  for (auto* list : {&bitmaps_, &masks_}) {
    for (IdBitmap& entry : *list) {
      if (entry.bitmap && gone.count(entry.bitmap)) {
        entry.bitmap = replacement;
        ++count;
      }
    }
  }
  return count;
}

// ---- Alphabets -----------------------------------------------------------------------------------------

const UICache::Alphabet* UICache::FindAlphabet(int32_t id) const {
  // The pointer goes into alphabets_, so it must not be kept across a call that adds or clears
  // alphabets.
  const int32_t i = FindAlphabetIndex(id);
  return i < 0 ? nullptr : &alphabets_[static_cast<size_t>(i)];
}

// Here a negative id is the negated id and not a position as in FindIdIndex: with negativeIds_
// set, -3 finds the alphabet whose id is 3.
int32_t UICache::FindAlphabetIndex(int32_t id) const {
  int64_t wanted = id;
  if (id < 0) {
    if (!negativeIds_) return -1;
    wanted = -wanted;
  }
  for (size_t i = 0; i < alphabets_.size(); ++i) {
    if (alphabets_[i].id == wanted) return static_cast<int32_t>(i);
  }
  return -1;
}

// The lookup goes on with the alphabet's stored id, because GetBitmap would read a negative id as
// a list position.
UICache::HBITMAP UICache::GetAlphabetBitmap(int32_t id) const {
  const Alphabet* a = FindAlphabet(id);
  return a ? GetBitmap(a->id) : nullptr;
}

// Does not return null: an unknown alphabet gets the shared table of zeros, so its glyphs take no
// room.
const int32_t* UICache::GetGlyphWidths(int32_t id) const {
  const Alphabet* a = FindAlphabet(id);
  return a && !a->widths.empty() ? a->widths.data() : zeroGlyphTable_.data();
}

const int32_t* UICache::GetGlyphOffsets(int32_t id) const {
  const Alphabet* a = FindAlphabet(id);
  return a && !a->offsets.empty() ? a->offsets.data() : zeroGlyphTable_.data();
}

int32_t UICache::GetAlphabetCharset(int32_t id) const {
  const Alphabet* a = FindAlphabet(id);
  return a ? a->charset : 0;
}

int32_t UICache::GetAlphabetRotation(int32_t id) const {
  const Alphabet* a = FindAlphabet(id);
  return a ? a->rotation : 0;
}

int32_t UICache::GetGlyphHeight(int32_t id) const {
  const Alphabet* a = FindAlphabet(id);
  return a ? a->glyphHeight : 0;
}

// The charset is checked before the bitmap is touched, so after false the caller still holds its
// handle unchanged. An id that already has an alphabet keeps it, and the call still returns true.
bool UICache::AddAlphabet(HBITMAP* bitmap, int32_t id, int32_t glyphWidth, int32_t glyphHeight, int32_t charset,
                          int32_t rotation, std::u16string_view name) {
  if (AlphabetCharacters(charset).empty()) return false;
  AddBitmap(bitmap, id, name);
  if (std::any_of(alphabets_.begin(), alphabets_.end(), [id](const Alphabet& a) { return a.id == id; })) return true;
  // The colour and the two empty tables are filled by MeasureGlyphs, which reads the strip through
  // *bitmap, the handle AddBitmap left there.
  alphabets_.push_back({glyphWidth, glyphHeight, id, 0, charset, rotation, {}, {}});
  MeasureGlyphs(alphabets_.back(), *bitmap);
  return true;
}

// Finds the text colour from the first ten glyph cells and, for a proportional strip with a marker line,
// each glyph's width; fixed-width strips get even tables.
void UICache::MeasureGlyphs(Alphabet& a, HBITMAP strip) const {
  const int32_t count = static_cast<int32_t>(AlphabetCharacters(a.charset).size());
  // The sign of the glyph width picks the method: 1 or more is a fixed width, zero or less makes
  // the pixels be read for the text colour, and only a negative one looks for a marker line.
  const int32_t w = a.glyphWidth;
  a.widths.assign(static_cast<size_t>(count), w);
  a.offsets.assign(static_cast<size_t>(count), 0);

  gdi::BITMAP info;
  const bool sized = BitmapSize(strip, &info);
  const int32_t width = sized ? info.bmWidth : 0;
  const int32_t height = sized ? std::abs(info.bmHeight) : 0;
  const bool rotated = a.rotation != 0;
  // A rotated strip runs down the bitmap, so its length is the bitmap's height. From here on the
  // code speaks of along and across and leaves the swap to the pixel function.
  const int32_t along = rotated ? height : width;
  const int32_t across = rotated ? width : height;
  SelectedBitmap selected(strip);
  // Requiring at least one pixel per character keeps the cell width below from being zero. A fixed
  // width of 8 also fails this test and gets offsets 0, 8, 16 and so on, with text colour 0.
  const bool measurable = w < 1 && sized && width >= 1 && width <= 65535 && height >= 1 && height <= 65535 &&
                          count <= along && selected.dc();
  if (!measurable) {
    for (int32_t i = 0; i < count; ++i) a.offsets[static_cast<size_t>(i)] = static_cast<int32_t>(int64_t{i} * w);
    a.textColour = 0;
    return;
  }
  gdi::HDC dc = selected.dc();
  // (position along the strip, position across it) -> the pixel, whichever way the strip runs.
  auto pixel = [&](int32_t t, int32_t s) { return rotated ? gdi::GetPixel(dc, s, t) : gdi::GetPixel(dc, t, s); };

  // Colour detection: per channel, the commonest value of the blank glyph is the background and the value
  // of the first ten glyphs farthest from it is the text.
  const int32_t cell = along / count;
  COLORREF background = 0;
  COLORREF text = 0;
  // One line across the glyphs is tried at a time, starting a quarter of the way in and wrapping
  // round, until text and background differ. With 12 lines the order is 3, 4 up to 11, then 0, 1,
  // 2.
  for (int32_t k = 0; k < across && text == background; ++k) {
    const int32_t y = (k + across / 4) % across;
    std::array<std::array<int32_t, 256>, 3> blank{};
    std::array<std::array<bool, 256>, 3> present{};
    for (int32_t x = 0; x < 10 * cell && x < along; ++x) {
      const COLORREF c = pixel(x, y);
      for (int ch = 0; ch < 3; ++ch) {
        const auto v = static_cast<size_t>((c >> (8 * ch)) & 0xFF);
        present[ch][v] = true;
        if (x < cell) ++blank[ch][v];
      }
    }
    for (int ch = 0; ch < 3; ++ch) {
      int32_t back = 0;
      for (int32_t v = 1; v < 256; ++v) {
        if (blank[ch][static_cast<size_t>(v)] > blank[ch][static_cast<size_t>(back)]) back = v;
      }
      int32_t fore = -1;
      // The farthest value wins so that the blended edges of smooth letters are passed over: with
      // background 255 and values 0, 128 and 255 present, the text is 0. A line holding only
      // background gives the same value twice and the search moves on.
      for (int32_t v = 0; v < 256; ++v) {
        if (present[ch][static_cast<size_t>(v)] && (fore < 0 || std::abs(v - back) > std::abs(fore - back))) fore = v;
      }
      if (fore < 0) fore = back;
      background |= static_cast<COLORREF>(back) << (8 * ch);
      text |= static_cast<COLORREF>(fore) << (8 * ch);
    }
  }
  a.textColour = text;

  // A proportional strip taller than its glyphs carries a marker line whose runs of one colour give the
  // glyph widths.
  const int32_t marker = a.glyphHeight;
  if (w < 0 && marker >= 0 && marker < across) {
    // At 270 degrees the first glyph sits at the far end of the strip, so the marker is read
    // backwards.
    auto markerAt = [&](int32_t t) { return a.rotation == 270 ? pixel(along - 1 - t, marker) : pixel(t, marker); };
    int32_t measured = 0;
    int32_t runStart = 0;
    COLORREF runColour = markerAt(0);
    for (int32_t t = 1; t <= along && measured < count; ++t) {
      // Reaching the end closes the last run without reading a pixel beyond the strip. Colours A A
      // A B B C give the widths 3, 2 and 1.
      if (t == along || markerAt(t) != runColour) {
        a.widths[static_cast<size_t>(measured++)] = t - runStart;
        runStart = t;
        if (t < along) runColour = markerAt(t);
      }
    }
    // Glyphs without a run of their own repeat the last measured width.
    for (int32_t i = std::max(measured, 1); i < count; ++i) {
      a.widths[static_cast<size_t>(i)] = a.widths[static_cast<size_t>(i) - 1];
    }
  }
  // Offsets run on while they stay inside the strip.
  for (int32_t i = 1; i < count; ++i) {
    // A glyph that would start outside the strip shares the offset of the one before it: a strip
    // 20 long with widths of 8 gives 0, 8, 16, 16.
    const int64_t next = int64_t{a.offsets[static_cast<size_t>(i) - 1]} + a.widths[static_cast<size_t>(i) - 1];
    a.offsets[static_cast<size_t>(i)] =
        next >= 0 && next < along ? static_cast<int32_t>(next) : a.offsets[static_cast<size_t>(i) - 1];
  }
  // The offsets were summed from the first glyph, which lies at the far end here, so they are
  // mirrored: in a strip 100 long, 0 becomes 99 and 8 becomes 91.
  if (a.rotation == 270) {
    for (int32_t& o : a.offsets) o = along - o - 1;
  }
}

// ---- Fonts ---------------------------------------------------------------------------------------------

int32_t UICache::FindFontIndex(int32_t id) const {
  // Fonts have no negative ids, whatever negativeIds_ says.
  if (id < 0) return -1;
  for (size_t i = 0; i < fonts_.size(); ++i) {
    if (fonts_[i].id == id) return static_cast<int32_t>(i);
  }
  return -1;
}

bool UICache::HasFont(int32_t id) const { return FindFontIndex(id) >= 0; }

// Only the description is stored; GetFont makes the GDI font on first use. The first font added
// under an id stays. The face is cut here because MakeLogFont copies it without a length check of
// its own.
void UICache::AddFont(int32_t id, std::u16string_view face, int32_t height, int32_t weight, int32_t angle,
                      COLORREF colour) {
  if (FindFontIndex(id) >= 0) return;
  fonts_.push_back({id, colour, height, weight, angle, std::u16string(face.substr(0, kFaceLength)), nullptr});
}

plat::gdi::LOGFONT UICache::MakeLogFont(HDC dc, int32_t index) const {
  const Font& f = fonts_[static_cast<size_t>(index)];
  gdi::LOGFONT lf;
  // The DC's current font supplies the fields the skin does not set; the system font stands in
  // when there is no DC or its font cannot be read.
  gdi::HGDIOBJ current = dc ? gdi::GetCurrentObject(dc, gdi::OBJ_FONT) : nullptr;
  if (!current || gdi::GetObject(current, sizeof lf, &lf) != sizeof lf) {
    lf = gdi::LOGFONT{};
    gdi::GetObject(gdi::GetStockObject(gdi::SYSTEM_FONT), sizeof lf, &lf);
  }
  std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), u'\0');
  std::copy(f.face.begin(), f.face.end(), lf.lfFaceName);
  if (f.height < 0) {
    gdi::HDC screen = gdi::GetDC(nullptr);
    const int64_t dpi = gdi::GetDeviceCaps(screen, gdi::LOGPIXELSY);
    gdi::ReleaseDC(nullptr, screen);
    // A negative height is in points and becomes pixels, with the -71 rounding the size up: at 96
    // dpi, -10 gives -1031 / 72, which is -14. The result stays negative, which GDI reads as
    // character height.
    lf.lfHeight = static_cast<int32_t>((dpi * f.height - 71) / 72);
  } else {
    lf.lfHeight = f.height;
  }
  lf.lfWeight = f.weight;
  // GDI counts tenths of a degree anticlockwise and the skin's angle runs clockwise, so 90 becomes
  // 2700 and 0 wraps from 3600 to 0.
  lf.lfEscapement = lf.lfOrientation = static_cast<int32_t>(((360 - int64_t{f.angle}) * 10) % 3600);
  return lf;
}

// The cache keeps the font, so callers must not delete it. Only the DC of the call that creates it
// has an influence; a failed creation returns null and is tried again next time.
UICache::HFONT UICache::GetFont(HDC dc, int32_t id) {
  const int32_t i = FindFontIndex(id);
  if (i < 0) return nullptr;
  Font& f = fonts_[static_cast<size_t>(i)];
  if (!f.font) {
    const gdi::LOGFONT lf = MakeLogFont(dc, i);
    f.font = gdi::CreateFontIndirect(&lf);
  }
  return f.font;
}

// An alphabet hides a font with the same id. An unknown id falls back to the first alphabet's
// colour, or 0 when there is none.
UICache::COLORREF UICache::GetTextColour(int32_t id) const {
  if (const Alphabet* a = FindAlphabet(id)) return a->textColour;
  const int32_t font = FindFontIndex(id);
  if (font >= 0) return fonts_[static_cast<size_t>(font)].colour;
  return alphabets_.empty() ? 0 : alphabets_.front().textColour;
}

// ---- Scaling -------------------------------------------------------------------------------------------

void UICache::ScaleBitmaps(int32_t xNum, int32_t yNum, int32_t den) {
  if (xNum == 0 || yNum == 0 || den == 0) return;
  std::set<HBITMAP> made;  // a handle listed twice is scaled once
  for (size_t i = 0; i < named_.size(); ++i) {
    const HBITMAP old = named_[i].bitmap;
    if (made.count(old)) continue;
    gdi::BITMAP info;
    if (!BitmapSize(old, &info)) continue;
    const int32_t width = info.bmWidth;
    const int32_t height = std::abs(info.bmHeight);
    const int32_t newWidth = Scaled(width, xNum, den);
    const int32_t newHeight = Scaled(height, yNum, den);
    if (newWidth < 1 || newHeight < 1) continue;  // keeps the old picture rather than none
    HBITMAP scaled;
    // A screen-compatible bitmap would turn a one-bit mask into a colour picture, so its depth is
    // kept.
    if (info.bmBitsPixel == 1) {
      scaled = gdi::CreateBitmap(newWidth, newHeight, 1, 1, nullptr);
    } else {
      gdi::HDC screen = gdi::GetDC(nullptr);
      scaled = gdi::CreateCompatibleBitmap(screen, newWidth, newHeight);
      gdi::ReleaseDC(nullptr, screen);
    }
    if (!scaled) continue;
    bool drawn;
    {
      SelectedBitmap from(old);
      SelectedBitmap to(scaled);
      drawn = from.dc() && to.dc() &&
              SmoothStretchBlt(smoothing_ != 0, to.dc(), 0, 0, newWidth, newHeight, from.dc(), 0, 0, width, height,
                               gdi::SRCCOPY);
    }
    if (!drawn) {
      gdi::DeleteObject(scaled);
      continue;
    }
    // ReplaceBitmap also moves other names that list the old handle to the new one. Remembering it
    // here lets the loop skip those entries instead of scaling them a second time.
    made.insert(scaled);
    ReplaceBitmap(named_[i].name.value_or(std::u16string()), old, scaled);
  }
  for (Alphabet& a : alphabets_) {
    a.glyphWidth = Scaled(a.glyphWidth, xNum, den);
    a.glyphHeight = Scaled(a.glyphHeight, yNum, den);
    for (int32_t& v : a.widths) v = Scaled(v, xNum, den);
    for (int32_t& v : a.offsets) v = Scaled(v, xNum, den);
  }
  for (Font& f : fonts_) {
    // Point sizes, stored as negative heights, are left alone. Pixel heights take the smaller
    // factor: 16 with 3/2 across and 4/2 down becomes 24.
    if (f.height > 0) f.height = Scaled(f.height, std::min(xNum, yNum), den);
    if (f.font) gdi::DeleteObject(f.font);
    // Clearing the handle makes GetFont build the font again at the new height.
    f.font = nullptr;
  }
}

}  // namespace orv
