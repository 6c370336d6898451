// LABEL and LABEL2: glyph mapping, the marquee ring, measuring, painting off-screen, the label commands.
#include "skin/skin_label.h"

#include <algorithm>
#include <cstring>

#include "foundation/settings.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/types.h"
#include "skin/skin.h"
#include "skin/skin_group.h"
#include "skin/ui_cache.h"

namespace orv {

namespace gdi = plat::gdi;
namespace ui = plat::ui;

namespace {

// A text handed in by pointer: up to its terminator, never more than a label holds.
std::u16string_view BoundedText(LPARAM lParam) {
  // The result is a view into the caller's buffer, so it must not be kept past the call; SetText
  // copies it. Null gives an empty text.
  const auto* text = reinterpret_cast<const char16_t*>(lParam);
  if (!text) return {};
  size_t n = 0;
  while (n < SkinLabel::kMaxText && text[n] != 0) ++n;
  return std::u16string_view(text, n);
}

// Alphabet angles run clockwise, while GDI wants tenths of a degree counterclockwise: 90 gives
// 2700, 270 gives 900, and 0 gives 3600 % 3600 = 0.
int32_t Escapement(int32_t angle) { return ((360 - angle) * 10) % 3600; }

// Where a span of `size` lies in `room` for an alignment part 0 (start), 1 (centre) or 2 (end).
int32_t Aligned(int32_t part, int32_t room, int32_t size) { return part * (room - size) / 2; }

gdi::SIZE TextExtent(gdi::HDC dc, std::u16string_view text) {
  gdi::SIZE size{};
  if (!text.empty()) gdi::GetTextExtentPoint32(dc, text.data(), static_cast<int>(text.size()), &size);
  return size;
}

// A memory DC for measuring, released with the object.
class MeasuringDc {
 public:
  // A null argument makes a DC that matches the screen. Users must select the old font back before
  // this object ends, because the fonts they select outlive it.
  MeasuringDc() : dc_(gdi::CreateCompatibleDC(nullptr)) {}
  ~MeasuringDc() {
    if (dc_) gdi::DeleteDC(dc_);
  }
  MeasuringDc(const MeasuringDc&) = delete;
  MeasuringDc& operator=(const MeasuringDc&) = delete;
  gdi::HDC get() const { return dc_; }

 private:
  gdi::HDC dc_;
};

}  // namespace

SkinLabel::SkinLabel(Skin* skin) : SkinElement(skin) {}

// The off-screen bitmap and the made font belong to the label. The alphabet and background images
// and the skin's own font do not, and are left alone.
SkinLabel::~SkinLabel() {
  DropOffscreen();
  if (madeFont_) gdi::DeleteObject(madeFont_);
}

// ---- Setup ---------------------------------------------------------------------------------------------

void SkinLabel::SetAllowGdiText(bool allow) { allowGdiText_ = allow ? 1 : 0; }

// Set the alphabet before the text: SetText measures, positions and maps characters with the
// alphabet of that moment, and nothing here does that again.
void SkinLabel::SetAlphabet(int32_t id) {
  alphabetId_ = id;
  FetchImages();
}

void SkinLabel::SetBackgroundBitmap(int32_t id) {
  backgroundId_ = id;
  FetchImages();
}

// Alphabet ids start at 1, while for the background only 0 means none. The pointers are borrowed
// from the skin, so Scale calls this again to pick up the bitmaps the skin then holds.
void SkinLabel::FetchImages() {
  alphabetBitmap_ = skin_ && alphabetId_ >= 1 ? skin_->GetAlphabetBitmap(alphabetId_) : nullptr;
  alphabetMask_ = skin_ && alphabetId_ >= 1 ? skin_->GetMask(alphabetId_) : nullptr;
  backgroundBitmap_ = skin_ && backgroundId_ != 0 ? skin_->GetBitmap(backgroundId_) : nullptr;
  backgroundMask_ = skin_ && backgroundId_ != 0 ? skin_->GetMask(backgroundId_) : nullptr;
}

// The text position is worked out from these values in SetText, so the geometry must be in place
// first. Paint rebuilds the off-screen bitmap when it next needs it.
void SkinLabel::SetGeometry(int32_t x, int32_t y, int32_t width, int32_t height, int32_t sourceX, int32_t sourceY) {
  x_ = x, y_ = y, width_ = width, height_ = height, sourceX_ = sourceX, sourceY_ = sourceY;
  DropOffscreen();
}

void SkinLabel::SetAlignment(int32_t code) { alignment_ = code; }

void SkinLabel::GetRect(RECT* rect) { *rect = RECT{x_, y_, x_ + width_, y_ + height_}; }

void SkinLabel::Click() {
  if (skin_) skin_->NotifyWindow(this, WMU_SKIN_LABELCLICKED, 0, true);
}

int32_t SkinLabel::GetGlyphOrder() const { return skin_ ? skin_->GetAlphabetCharset(alphabetId_) : 0; }

int32_t SkinLabel::GetTextLength() const { return textLength_; }

bool SkinLabel::UsesFont() const {
  if (alphabetId_ < 1 || !skin_ || skin_->HasFont(alphabetId_) || !alphabetBitmap_) return true;
  return allowGdiText_ != 0 && (skin_->GetPragmaValue(6) != 0 || IsGdiFontEnabled());
}

int32_t SkinLabel::Angle() const { return skin_ ? skin_->GetAlphabetRotation(alphabetId_) : 0; }

// The room comes from the region, not from width_ and height_, and runs along the text: a region
// 100 wide and 20 high gives 100 for upright text and 20 for rotated text.
int32_t SkinLabel::TextSpace() const {
  const RECT& bounds = region_.bounds();
  return Angle() != 0 ? bounds.bottom - bounds.top : bounds.right - bounds.left;
}

// ---- Text and the ring ---------------------------------------------------------------------------------

int32_t SkinLabel::MapChar(char16_t c, bool upperCaseFallback) const {
  // A glyph's index is the character's position in the alphabet's order. With an order of "AB",
  // 'b' becomes 1 through the upper-case fallback, and an unknown character becomes glyph 0.
  const std::u16string_view order = AlphabetCharacters(GetGlyphOrder());
  size_t at = order.find(c);
  if (at == std::u16string_view::npos && upperCaseFallback && c >= u'a' && c <= u'z')
    at = order.find(static_cast<char16_t>(c - u'a' + u'A'));
  return at == std::u16string_view::npos ? 0 : static_cast<int32_t>(at);
}

void SkinLabel::SetText(std::u16string_view text, bool skipIfSame) {
  // -1 means that no paint has yet decided between shrinking and scrolling; Step holds an
  // alignment-9 text still until one has.
  textShrunk_ = -1;
  text = text.substr(0, kMaxText);
  // Leaving here keeps the rotation, so sending the same text repeatedly does not restart the
  // marquee.
  if (skipIfSame && text == text_) return;
  text_.assign(text);

  // The step is found once and kept for later texts. The first glyph's width is tried first, then
  // the made font's average width, then half the label's size across the text: 10 for an unrotated
  // label 20 high.
  if (scrollStep_ == 0) {
    const int32_t rotated = Angle() != 0;
    const int32_t* widths = skin_ ? skin_->GetGlyphWidths(alphabetId_) : nullptr;
    scrollStep_ = widths ? widths[0] : 0;
    if (scrollStep_ == 0) {
      MeasuringDc dc;
      gdi::HGDIOBJ old = gdi::SelectObject(dc.get(), MadeFont());
      gdi::TEXTMETRIC metrics;
      if (gdi::GetTextMetrics(dc.get(), &metrics)) scrollStep_ = metrics.tmAveCharWidth;
      gdi::SelectObject(dc.get(), old);
    }
    if (scrollStep_ == 0) scrollStep_ = (rotated ? width_ : height_) / 2;
    // The floor keeps the step positive, which the drag loops need to come to an end.
    scrollStep_ = std::max(scrollStep_, 2);
  }

  // A text that fills the room exactly does not scroll.
  scrollable_ = MeasureText(text_) > TextSpace();

  glyphHeight_ = UICache::Instance()->GetGlyphHeight(alphabetId_);
  // The start point is centred across the text and lies at the edge where reading begins: top for
  // 90, bottom for 270, else left. With y_ = 100, height 20 and glyph height 12, textY_ is 100 +
  // 10 - 6 = 104.
  switch (Angle()) {
    case 90: textX_ = x_ + width_ / 2 - glyphHeight_ / 2, textY_ = y_; break;
    case 270: textX_ = x_ + width_ / 2 - glyphHeight_ / 2, textY_ = y_ + height_; break;
    default: textX_ = x_, textY_ = y_ + height_ / 2 - glyphHeight_ / 2; break;
  }

  BuildRing();
  Invalidate();
}

// BuildRing also takes the marquee back to its start.
void SkinLabel::SetSeparator(std::u16string_view separator) {
  separator_.assign(separator.substr(0, kMaxText));
  // The ring carries the separator's glyphs, so a new one takes effect at once.
  BuildRing();
}

// The ring is the text followed by the separator, but textLength_ counts the text alone, as that
// is how many glyphs are shown. Separator characters get no upper-case fallback; one that the
// alphabet lacks becomes glyph 0.
void SkinLabel::BuildRing() {
  textLength_ = static_cast<int32_t>(text_.size());
  ringGlyphs_.clear();
  ringGlyphs_.reserve(text_.size() + separator_.size());
  for (char16_t c : text_) ringGlyphs_.push_back(MapChar(c, true));
  for (char16_t c : separator_) ringGlyphs_.push_back(MapChar(c, false));
  ShowRingAt(0);
}

// Copies a window of textLength_ glyphs out of the ring, wrapping at its end. With the text "AB"
// and the separator "-*", rotation 3 shows "*A". The rotation must not be negative, because it is
// converted to an unsigned type; Step brings it into range first.
void SkinLabel::ShowRingAt(int32_t rotation) {
  rotation_ = rotation;
  const size_t length = ringGlyphs_.size();
  shownGlyphs_.resize(static_cast<size_t>(textLength_));
  if (length == 0) return;
  const size_t r = static_cast<size_t>(rotation) % length;
  for (size_t i = 0; i < shownGlyphs_.size(); ++i) shownGlyphs_[i] = ringGlyphs_[(r + i) % length];
}

// Uses the same choice of font or glyphs as Paint, so that the scrolling decision fits what is
// drawn. The glyph sum is kept in 64 bits and clamped on return.
int32_t SkinLabel::MeasureText(std::u16string_view text) {
  text = text.substr(0, kMaxText);
  if (UsesFont()) {
    MeasuringDc dc;
    if (!dc.get()) return 0;
    // The old font goes back before the measuring DC is deleted, and the drawing font stays with
    // its owner.
    gdi::HGDIOBJ old = gdi::SelectObject(dc.get(), DrawingFont(dc.get()));
    const int32_t width = TextExtent(dc.get(), text).cx;
    gdi::SelectObject(dc.get(), old);
    return width;
  }
  const int32_t* widths = skin_->GetGlyphWidths(alphabetId_);
  int64_t sum = 0;
  for (char16_t c : text) sum += widths[MapChar(c, true)];
  return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// ---- Marquee -------------------------------------------------------------------------------------------

void SkinLabel::Step(bool dragged) {
  // Ticks pause while the user drags; steps from the drag itself pass. An alignment-9 text moves
  // only after a paint has found that it cannot be shrunk.
  if ((dragging_ && !dragged) || !scrollable_ || (alignment_ == 9 && textShrunk_ != 0)) return;
  const int32_t length = static_cast<int32_t>(ringGlyphs_.size());
  if (length == 0) return;
  int32_t rotation = rotation_;
  // HandleDrag may leave the rotation below zero. With a ring of 4, -1 becomes 3 and the step then
  // gives 4, which shows the same as 0. The stored result lies between 1 and the ring's length.
  if (rotation < 0) rotation = rotation % length + length;
  ShowRingAt(rotation % length + 1);
}

void SkinLabel::ScrollStep() { Step(false); }

void SkinLabel::Tick() {
  if (dragging_ || !scrollable_) return;
  ScrollStep();
  // Also without a step: the paint decides whether an alignment-9 text is shrunk or scrolls.
  Invalidate();
}

void SkinLabel::ResetMarquee() {
  // Rotation 0 means the start is already shown, so no repaint is needed. A full turn ends at the
  // ring's length, not at 0, and does get reset.
  if (rotation_ == 0) return;
  ShowRingAt(0);
  Invalidate();
}

void SkinLabel::HandleDrag(UINT message, LPARAM lParam) {
  // The 16-bit halves are signed: 0xFFFB is -5, not 65531. Without the cast, a drag past the left
  // or top edge would jump far the other way.
  const int32_t x = static_cast<int16_t>(ui::LOWORD(static_cast<uintptr_t>(lParam)));
  const int32_t y = static_cast<int16_t>(ui::HIWORD(static_cast<uintptr_t>(lParam)));
  const int32_t angle = Angle();
  const int32_t along = angle != 0 ? y : x;
  switch (message) {
    case ui::WM_LBUTTONDOWN:
      // A text that fits starts no drag, so its moves are ignored below.
      if (HitTest(x, y) && scrollable_) {
        dragging_ = true;
        dragStart_ = along;
      }
      break;
    case ui::WM_MOUSEMOVE: {
      if (!dragging_) break;
      const int32_t before = rotation_;
      int32_t d = dragStart_ - along;
      // Text at 270 runs upwards, so the sign is turned to keep a pull towards the start of the
      // text a forward step.
      if (angle == 270) d = -d;
      // One step is taken for every scrollStep_ of movement beyond the first. With a step of 8, a
      // pull of 20 gives two steps, and the remaining 4 are dropped as dragStart_ moves to the
      // pointer. Shorter moves leave dragStart_ alone and so add up.
      while (d > scrollStep_) {
        Step(true);
        d -= scrollStep_;
        dragStart_ = along;
      }
      while (d < -scrollStep_) {
        // Step adds one, so taking two off first gives a net move of one glyph back.
        rotation_ -= 2;
        Step(true);
        d += scrollStep_;
        dragStart_ = along;
      }
      if (rotation_ != before) Invalidate();
      break;
    }
    case ui::WM_LBUTTONUP:
      dragging_ = false;
      // A release over the label counts as a click whether or not a drag came before it.
      if (HitTest(x, y)) Click();
      break;
    default: break;
  }
}

// ---- Commands ------------------------------------------------------------------------------------------

LRESULT SkinLabel::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // LABEL2 elements are of this class too and also answer kSkinKindLabel.
    case WMU_ELEMENT_GETKIND: return AnswerSkinKind(lParam, kSkinKindLabel);
    case ui::WM_LBUTTONDOWN:
    case ui::WM_MOUSEMOVE:
    case ui::WM_LBUTTONUP: HandleDrag(message, lParam); return 0;
    case WMU_ELEMENT_SETTEXT:
      // wParam is the address of the flag, not the flag itself; 0 keeps the present setting. It is
      // stored before SetText because it can change how the text is measured.
      if (wParam) allowGdiText_ = *reinterpret_cast<const uint32_t*>(wParam);
      SetText(BoundedText(lParam), true);
      return 1;
    case WMU_ELEMENT_GETTEXTSPACE: return TextSpace();
    case WMU_ELEMENT_MEASURETEXT: return MeasureText(BoundedText(lParam));
    case WMU_ELEMENT_GETALPHABET: {
      // wParam is the out buffer's size in characters; the copy is cut to fit and terminated.
      auto* out = reinterpret_cast<char16_t*>(lParam);
      if (!out || wParam == 0) return 0;
      const std::u16string_view order = AlphabetCharacters(GetGlyphOrder());
      const size_t n = std::min(order.size(), static_cast<size_t>(wParam) - 1);
      std::copy_n(order.data(), n, out);
      out[n] = 0;
      return 1;
    }
    case WMU_ELEMENT_GETGLYPHCOUNT: {
      const int32_t count = static_cast<int32_t>(AlphabetCharacters(GetGlyphOrder()).size());
      const int32_t* offsets = skin_ ? skin_->GetGlyphOffsets(alphabetId_) : nullptr;
      if (!offsets) return count;
      // A repeated offset marks the end of the glyphs the strip really has: offsets 0, 8, 16, 16
      // give 3. Without an offset table the whole character order counts.
      for (int32_t i = 1; i < count; ++i)
        if (offsets[i] == offsets[i - 1]) return i;
      return count;
    }
    // An index past the end answers 0, so a caller can read characters until it gets 0.
    case WMU_ELEMENT_GETCHAR: return wParam < text_.size() ? text_[wParam] : 0;
    default: return SkinElement::HandleMessage(window, message, wParam, lParam);
  }
}

// ---- Painting ------------------------------------------------------------------------------------------

void SkinLabel::DropOffscreen() {
  // A DC here means that all three handles are set, as Paint keeps them together or not at all.
  // The old bitmap is selected back first, since GDI does not delete a bitmap that is still
  // selected.
  if (!offscreenDc_) return;
  gdi::SelectObject(offscreenDc_, offscreenOld_);
  gdi::DeleteDC(offscreenDc_);
  gdi::DeleteObject(offscreen_);
  offscreenDc_ = nullptr;
  offscreen_ = nullptr;
  offscreenOld_ = nullptr;
}

// The skin's font comes first, and the made font stands in when the skin has none or returns null.
// Callers must not delete the result in either case.
SkinLabel::HFONT SkinLabel::DrawingFont(HDC dc) {
  if (skin_ && skin_->HasFont(alphabetId_))
    if (HFONT font = skin_->GetFont(dc, alphabetId_)) return font;
  return MadeFont();
}

// The font is kept until the size across the text changes. A new size deletes the old font, so no
// DC may still have it selected at that point.
SkinLabel::HFONT SkinLabel::MadeFont() {
  const int32_t size = Angle() != 0 ? width_ : height_;
  if (madeFont_ && madeFontSize_ == size) return madeFont_;
  if (madeFont_) gdi::DeleteObject(madeFont_);
  gdi::LOGFONT lf;
  gdi::GetObject(gdi::GetStockObject(gdi::SYSTEM_FONT), sizeof lf, &lf);
  // A positive height asks for the cell height, so a line fills the label across the text. Width 0
  // lets GDI choose the matching width.
  lf.lfHeight = size;
  lf.lfWidth = 0;
  lf.lfEscapement = lf.lfOrientation = Escapement(Angle());
  lf.lfQuality = gdi::ANTIALIASED_QUALITY;
  madeFont_ = gdi::CreateFontIndirect(&lf);
  madeFontSize_ = size;
  return madeFont_;
}

void SkinLabel::Paint(HWND window, HDC dc) {
  if (!IsVisible() || !skin_ || !dc || width_ <= 0 || height_ <= 0) return;
  // Only the part of the label that the DC can show is composed: a label may be far larger than the
  // screen. The off-screen bitmap holds that part; its DC's origin keeps the label's own coordinates.
  RECT clip{};
  if (gdi::GetClipBox(dc, &clip) == gdi::ERROR) return;
  // For a label at x = -100 that is 500 wide, with a clip from 0 to 320, the part runs from 0 to
  // 320 and dx is 100.
  const RECT part{std::max(clip.left, x_), std::max(clip.top, y_), std::min(clip.right, x_ + width_),
                  std::min(clip.bottom, y_ + height_)};
  if (part.left >= part.right || part.top >= part.bottom) return;
  const int32_t partWidth = part.right - part.left, partHeight = part.bottom - part.top;
  const int32_t dx = part.left - x_, dy = part.top - y_;
  // A bitmap of the same size is used again; its old contents do not matter, as the background
  // covers the whole part first.
  if (offscreenDc_ && (offscreenWidth_ != partWidth || offscreenHeight_ != partHeight)) DropOffscreen();
  if (!offscreenDc_) {
    offscreenDc_ = gdi::CreateCompatibleDC(dc);
    offscreen_ = offscreenDc_ ? gdi::CreateCompatibleBitmap(dc, partWidth, partHeight) : nullptr;
    // On failure offscreenDc_ goes back to null, so the next paint tries again and DropOffscreen
    // finds nothing to release.
    if (!offscreen_) {
      if (offscreenDc_) gdi::DeleteDC(offscreenDc_);
      offscreenDc_ = nullptr;
      return;
    }
    offscreenOld_ = gdi::SelectObject(offscreenDc_, offscreen_);
    offscreenWidth_ = partWidth;
    offscreenHeight_ = partHeight;
  }
  // With this origin the label's point (dx, dy) falls on pixel (0, 0) of the bitmap.
  gdi::SetViewportOrgEx(offscreenDc_, -dx, -dy, nullptr);

  if (backgroundBitmap_) {
    HDC memory = gdi::CreateCompatibleDC(dc);
    gdi::HGDIOBJ old = gdi::SelectObject(memory, backgroundBitmap_);
    gdi::BitBlt(offscreenDc_, dx, dy, partWidth, partHeight, memory, sourceX_ + dx, sourceY_ + dy, gdi::SRCCOPY);
    gdi::SelectObject(memory, old);
    gdi::DeleteDC(memory);
  } else {
    // What lies under the label: the skin's background and the elements there, drawn without it.
    gdi::BitBlt(offscreenDc_, dx, dy, partWidth, partHeight, dc, sourceX_ + dx, sourceY_ + dy, gdi::SRCCOPY);
    // PaintRect may reach this label again; the visibility test at the top of Paint then stops
    // what would be endless recursion. The flag must be set back afterwards, or the label would
    // stay hidden.
    visible_ = false;
    // PaintRect draws in the skin's coordinates, so for this call the origin puts (sourceX_ + dx,
    // sourceY_ + dy) on the bitmap's first pixel.
    gdi::SetViewportOrgEx(offscreenDc_, -sourceX_ - dx, -sourceY_ - dy, nullptr);
    skin_->PaintRect(RECT{sourceX_ + dx, sourceY_ + dy, sourceX_ + dx + partWidth, sourceY_ + dy + partHeight},
                     window, offscreenDc_);
    // Both text painters expect the label's own coordinates, with (0, 0) at its top left corner.
    gdi::SetViewportOrgEx(offscreenDc_, -dx, -dy, nullptr);
    visible_ = true;
  }

  if (UsesFont())
    PaintFontText(offscreenDc_);
  else
    PaintGlyphs(offscreenDc_);

  // The mask is applied to the finished picture, so it cuts the text as well as the background.
  if (backgroundMask_)
    gdi::MaskBlt(dc, part.left, part.top, partWidth, partHeight, offscreenDc_, dx, dy, backgroundMask_, sourceX_ + dx,
                 sourceY_ + dy, kSkinMaskRop);
  else
    gdi::BitBlt(dc, part.left, part.top, partWidth, partHeight, offscreenDc_, dx, dy, gdi::SRCCOPY);
}

void SkinLabel::PaintFontText(HDC dc) {
  const int32_t angle = Angle();
  const bool rotated = angle != 0;
  // `along` is the room in the reading direction and `across` the room at right angles to it; the
  // two change places for rotated text.
  const int32_t along = rotated ? height_ : width_;
  const int32_t across = rotated ? width_ : height_;
  gdi::SetBkMode(dc, gdi::TRANSPARENT);
  gdi::SetTextColor(dc, skin_->GetTextColour(alphabetId_));
  HFONT font = DrawingFont(dc);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, font);
  gdi::SIZE extent = TextExtent(dc, text_);

  // Alignment 9 shrinks a text up to twice too wide to fit.
  HFONT shrunk = nullptr;
  // 0 tells Step that this text may scroll. It changes to 1 below once a smaller font has been
  // made.
  textShrunk_ = 0;
  // With 100 to fill, a text 150 wide at height 30 gets height 30 * 100 / 150 = 20. At 250 it is
  // more than twice too wide and scrolls instead.
  if (alignment_ == 9 && extent.cx > along && extent.cx <= 2 * along) {
    gdi::LOGFONT lf;
    if (gdi::GetObject(font, sizeof lf, &lf) == static_cast<int>(sizeof lf)) {
      lf.lfHeight = static_cast<int32_t>(int64_t{lf.lfHeight} * along / extent.cx);
      lf.lfWidth = 0;
      shrunk = gdi::CreateFontIndirect(&lf);
    }
    // If no smaller font could be made, textShrunk_ stays 0 and the text scrolls at its normal
    // size.
    if (shrunk) {
      gdi::SelectObject(dc, shrunk);
      extent = TextExtent(dc, text_);
      textShrunk_ = 1;
    }
  }

  const RECT box{0, 0, width_, height_};
  const int32_t cell = extent.cy;
  // Draws `text` whose cell starts `at` along the text direction and `cross` across it, measured from the
  // origin edges the angle gives.
  auto draw = [&](std::u16string_view text, int32_t at, int32_t cross) {
    // At 90 the cell starts at the right edge and extends left, so `cross` is taken off the width:
    // 4 in a label 20 wide gives x = 16. At 270 the text starts at the bottom and `at` counts
    // upwards.
    int32_t x = at, y = cross;
    if (angle == 90) x = width_ - cross, y = at;
    if (angle == 270) x = cross, y = height_ - at;
    gdi::ExtTextOut(dc, x, y, gdi::ETO_CLIPPED, &box, text.data(), static_cast<uint32_t>(text.size()), nullptr);
  };
  // The code is row * 3 + column: 5 gives horizontal 2 (end) and vertical 1 (centre). Code 9
  // centres both ways, and rows past the last are held at 2.
  const int32_t horizontal = alignment_ == 9 ? 1 : alignment_ % 3;
  const int32_t vertical = alignment_ == 9 ? 1 : std::min(alignment_ / 3, 2);

  if (extent.cx > along && textShrunk_ == 0 && scrollStep_ > 0) {
    // The gap is widened until text and gap make a whole number of steps, so the wrap shows no
    // jump. A text of 100, a separator of 5 and a step of 8 give a gap of 12 and n = 14.
    int32_t separator = TextExtent(dc, separator_).cx;
    while ((extent.cx + separator) % scrollStep_ != 0) ++separator;
    const int32_t n = (extent.cx + separator) / scrollStep_;
    // The double remainder keeps the result in 0 to n - 1 for a negative rotation too. In the
    // example above, rotation 3 gives -24, and the second copy of the text starts at -24 + 112 =
    // 88.
    const int32_t offset = -(((rotation_ % n) + n) % n) * scrollStep_;
    const int32_t cross = Aligned(rotated ? horizontal : vertical, across, cell);
    draw(text_, offset, cross);
    draw(separator_, offset + extent.cx, cross);
    draw(text_, offset + extent.cx + separator, cross);
  } else {
    draw(text_, Aligned(horizontal, along, extent.cx), Aligned(vertical, across, cell));
  }

  // This takes the shrunk font out of the DC, which has to happen before it is deleted.
  gdi::SelectObject(dc, old);
  if (shrunk) gdi::DeleteObject(shrunk);
}

// Draws the window of glyphs that ShowRingAt chose, so the bitmap marquee moves by whole glyphs
// rather than by pixels.
void SkinLabel::PaintGlyphs(HDC dc) {
  HDC strip = gdi::CreateCompatibleDC(dc);
  if (!strip) return;
  gdi::HGDIOBJ old = gdi::SelectObject(strip, alphabetBitmap_);
  const int32_t* widths = skin_->GetGlyphWidths(alphabetId_);
  const int32_t* offsets = skin_->GetGlyphOffsets(alphabetId_);
  const int32_t angle = Angle();
  // textX_ and textY_ are in the skin's coordinates, while the DC uses the label's own.
  int32_t x = textX_ - x_;
  int32_t y = textY_ - y_;
  auto blit = [&](int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t sx, int32_t sy) {
    if (alphabetMask_)
      gdi::MaskBlt(dc, dx, dy, w, h, strip, sx, sy, alphabetMask_, sx, sy, kSkinMaskRop);
    else
      gdi::BitBlt(dc, dx, dy, w, h, strip, sx, sy, gdi::SRCCOPY);
  };
  for (int32_t glyph : shownGlyphs_) {
    const int32_t w = widths[glyph];
    const int32_t at = offsets[glyph];
    // Rotated alphabets lay their glyphs down the strip, so the offset is a source row here and a
    // source column for upright text.
    if (angle == 90) {
      blit(x, y, glyphHeight_, w, 0, at);
      y += w;
    } else if (angle == 270) {
      // The text runs upwards, so y moves first and then marks the glyph's top edge. The offset
      // names the glyph's last row: offset 15 and width 8 read rows 8 to 15.
      y -= w;
      blit(x, y, glyphHeight_, w, 0, at - w + 1);
    } else {
      blit(x, y, w, glyphHeight_, at, 0);
      x += w;
    }
  }
  gdi::SelectObject(strip, old);
  gdi::DeleteDC(strip);
}

// ---- Scaling -------------------------------------------------------------------------------------------

void SkinLabel::Scale(int32_t xNum, int32_t yNum, int32_t den) {
  // With den 0 nothing is touched. The text is not measured again, so scrollable_ and the ring
  // stay as they were. The made font needs no step here, because MadeFont notices the new size.
  if (den == 0) return;
  for (int32_t* v : {&textX_, &sourceX_, &width_, &x_, &scrollStep_}) *v = ScaleSkinValue(*v, xNum, den);
  for (int32_t* v : {&textY_, &sourceY_, &height_, &y_, &glyphHeight_}) *v = ScaleSkinValue(*v, yNum, den);
  region_.Scale(xNum, yNum, den);
  FetchImages();
  DropOffscreen();
}

// LABEL2 gives its rectangle and source position itself. A LABEL takes both from its region's box:
// (10, 20, 110, 40) becomes 100 by 20 at (10, 20), with its background read from that same
// position.
SkinElement* MakeSkinLabel(Skin* skin, const SkinElementDescription& d) {
  auto* label = new SkinLabel(skin);
  label->SetRegion(d.region);
  label->SetName(d.name);
  label->SetBackgroundBitmap(d.Value(0));
  label->SetAlphabet(d.Value(1));
  if (d.kind == kSkinKindLabel2) {
    label->SetGeometry(d.Value(2), d.Value(3), d.Value(4), d.Value(5), d.Value(6), d.Value(7));
    return label;
  }
  const RECT& r = d.region.bounds();
  label->SetGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top, r.left, r.top);
  label->SetAlignment(d.Value(2));
  return label;
}

}  // namespace orv
