// DejaVu faces through FreeType. FreeType objects are not safe to share between threads, so every call
// into it runs under one lock; the glyph cache keeps that lock off the path of a redraw.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/debug/debug.h"
#include "platform/gdi/text/face.h"

namespace plat::gdi::text {

Face& BoxFaceInstance();

namespace {

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// TEXTMETRIC's tmPitchAndFamily bits: TMPF_FIXED_PITCH (set for a variable pitch), TMPF_VECTOR and
// TMPF_TRUETYPE, with the family in the high nibble.
constexpr uint8_t kTmpfVariablePitch = 1;
constexpr uint8_t kTmpfVector = 2;
constexpr uint8_t kTmpfTrueType = 4;
constexpr uint8_t kFamilySwiss = 0x20;

std::mutex& FreeTypeLock() {
  static std::mutex lock;
  return lock;
}

// Created on first use and kept for the life of the process, like the faces.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
    return lib;
  }();
  return library;
}

int Scaled(long units, int em, int emUnits) { return static_cast<int>(std::lround(double(units) * em / emUnits)); }

FT_Fixed Fixed(double value) { return static_cast<FT_Fixed>(std::lround(value * 65536.0)); }

class FreeTypeFace final : public Face {
 public:
  FreeTypeFace(const char* file, bool mono) : file_(file), mono_(mono) {}

  bool Available() override {
    std::lock_guard lock(FreeTypeLock());
    return Open();
  }

  void Scale(const FontSpec& spec, Font::Internal& font) override {
    std::lock_guard lock(FreeTypeLock());
    if (!Open()) return;
    ScaleCell(spec.height, upem_, winAscent_, winDescent_, font);
    const int em = font.em;
    FontMetrics& m = font.metrics;
    m.tmExternalLeading = std::max(0, Scaled(lineGap_ - (winAscent_ + winDescent_ - hheaHeight_), em, upem_));
    m.tmAveCharWidth = std::max(1, Scaled(avgWidth_, em, upem_));
    m.tmMaxCharWidth = std::max(1, Scaled(maxAdvance_, em, upem_));
    m.tmFirstChar = firstChar_;
    m.tmLastChar = lastChar_;
    m.tmDefaultChar = defaultChar_;
    m.tmBreakChar = breakChar_;
    m.tmPitchAndFamily = mono_ ? (FF_MODERN | kTmpfVector | kTmpfTrueType)
                               : (kFamilySwiss | kTmpfVector | kTmpfTrueType | kTmpfVariablePitch);
    // Both lines stay inside the cell.
    const int ulThickness = std::max(1, Scaled(ulThickness_, em, upem_));
    const int ulRoom = std::max(1, m.tmDescent - ulThickness);
    font.underline = {std::clamp(Scaled(-ulPosition_, em, upem_), 1, ulRoom), ulThickness};
    const int soThickness = std::max(1, Scaled(soSize_, em, upem_));
    font.strikeout = {std::clamp(-Scaled(soPosition_, em, upem_), -m.tmAscent, -soThickness), soThickness};
  }

  Glyph Render(const GlyphRequest& request) override {
    Glyph glyph;
    std::lock_guard lock(FreeTypeLock());
    if (!Open() || !UseSize(request.em)) return glyph;
    if (request.rotation > 0) {
      const Rotation r(request.rotation);
      // FreeType's y axis points up, so this is the counter-clockwise rotation seen on the screen.
      FT_Matrix matrix{Fixed(r.c), Fixed(-r.s), Fixed(r.s), Fixed(r.c)};
      FT_Set_Transform(face_, &matrix, nullptr);
    } else {
      FT_Set_Transform(face_, nullptr, nullptr);
    }
    const FT_UInt index = FT_Get_Char_Index(face_, request.codePoint);
    const FT_Int32 target = request.antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | target) != 0) return glyph;
    FT_GlyphSlot slot = face_->glyph;
    if (request.rotation <= 0) {
      glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
      if (request.rotation < 0) return glyph;
    } else {
      // The hinted advance came out rotated with the outline; turn it back.
      const Rotation r(request.rotation);
      glyph.advance = static_cast<int>(std::lround((slot->advance.x * r.c + slot->advance.y * r.s) / 64.0));
    }
    if (FT_Render_Glyph(slot, request.antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) {
      return glyph;
    }
    CopyBitmap(slot->bitmap, glyph);
    glyph.left = slot->bitmap_left;
    glyph.top = -slot->bitmap_top;
    return glyph;
  }

 private:
  bool Open() {
    if (tried_) return face_ != nullptr;
    tried_ = true;
    const std::string path = std::string(kFontFolder) + file_;
    if (Library() == nullptr || FT_New_Face(Library(), path.c_str(), 0, &face_) != 0) {
      face_ = nullptr;
      debug::DebugPrintf("fonts: cannot load %s\n", path.c_str());
      return false;
    }
    upem_ = face_->units_per_EM;
    hheaHeight_ = face_->ascender - face_->descender;
    lineGap_ = face_->height - hheaHeight_;
    maxAdvance_ = face_->max_advance_width;
    ulPosition_ = face_->underline_position;
    ulThickness_ = face_->underline_thickness;
    winAscent_ = face_->ascender;
    winDescent_ = -face_->descender;
    avgWidth_ = face_->max_advance_width / 2;
    soSize_ = ulThickness_;
    soPosition_ = upem_ / 4;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2)); os2 != nullptr) {
      winAscent_ = os2->usWinAscent;
      winDescent_ = os2->usWinDescent;
      avgWidth_ = os2->xAvgCharWidth;
      soSize_ = os2->yStrikeoutSize;
      soPosition_ = os2->yStrikeoutPosition;
      firstChar_ = static_cast<char16_t>(os2->usFirstCharIndex);
      lastChar_ = static_cast<char16_t>(os2->usLastCharIndex);
      if (os2->version >= 2) {
        defaultChar_ = static_cast<char16_t>(os2->usDefaultChar);
        breakChar_ = static_cast<char16_t>(os2->usBreakChar);
      }
    }
    if (upem_ <= 0 || winAscent_ + winDescent_ <= 0) {
      FT_Done_Face(face_);
      face_ = nullptr;
      debug::DebugPrintf("fonts: %s has no usable metrics\n", path.c_str());
      return false;
    }
    return true;
  }

  // Each em keeps its own FreeType size, so switching between fonts does not run the hinting set-up again.
  bool UseSize(int em) {
    FT_Size& size = sizes_[em];
    if (size == nullptr) {
      if (FT_New_Size(face_, &size) != 0) {
        sizes_.erase(em);
        return false;
      }
      if (FT_Activate_Size(size) != 0 || FT_Set_Pixel_Sizes(face_, 0, em) != 0) {
        FT_Done_Size(size);
        sizes_.erase(em);
        return false;
      }
      return true;
    }
    return FT_Activate_Size(size) == 0;
  }

  static void CopyBitmap(const FT_Bitmap& bitmap, Glyph& glyph) {
    glyph.width = static_cast<int>(bitmap.width);
    glyph.height = static_cast<int>(bitmap.rows);
    glyph.coverage.assign(static_cast<size_t>(glyph.width) * glyph.height, 0);
    const int pitch = std::abs(bitmap.pitch);
    for (int y = 0; y < glyph.height; ++y) {
      // A negative pitch means the rows are stored bottom up.
      const int row = bitmap.pitch >= 0 ? y : glyph.height - 1 - y;
      const uint8_t* src = bitmap.buffer + static_cast<size_t>(row) * pitch;
      uint8_t* dst = glyph.coverage.data() + static_cast<size_t>(y) * glyph.width;
      for (int x = 0; x < glyph.width; ++x) {
        if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
          dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        } else {
          dst[x] = bitmap.num_grays == 256 ? src[x] : static_cast<uint8_t>(src[x] * 255 / (bitmap.num_grays - 1));
        }
      }
    }
  }

  const char* file_;
  bool mono_;
  bool tried_ = false;
  FT_Face face_ = nullptr;
  std::unordered_map<int, FT_Size> sizes_;
  int upem_ = 0;
  long winAscent_ = 0, winDescent_ = 0, hheaHeight_ = 0, lineGap_ = 0;
  long avgWidth_ = 0, maxAdvance_ = 0;
  long ulPosition_ = 0, ulThickness_ = 0, soPosition_ = 0, soSize_ = 0;
  char16_t firstChar_ = 0x20, lastChar_ = 0xFFFC, defaultChar_ = 0, breakChar_ = 0x20;
};

}  // namespace

Face& GetFace(FaceId id) {
  static FreeTypeFace faces[] = {
      {"DejaVuSans.ttf", false},
      {"DejaVuSans-Bold.ttf", false},
      {"DejaVuSans-Oblique.ttf", false},
      {"DejaVuSans-BoldOblique.ttf", false},
      {"DejaVuSansMono.ttf", true},
      {"DejaVuSansMono-Bold.ttf", true},
      {"DejaVuSansMono-Oblique.ttf", true},
      {"DejaVuSansMono-BoldOblique.ttf", true},
  };
  static_assert(std::size(faces) == kFaceCount - 1);
  if (id == kBoxFace || id >= kFaceCount) return BoxFaceInstance();
  return faces[id - 1];
}

}  // namespace plat::gdi::text
