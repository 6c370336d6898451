// DejaVu faces through FreeType. FreeType objects are not safe to share between threads, so every call
// into it runs under one lock; the glyph cache keeps that lock off the path of a redraw. A character
// DejaVu lacks (CJK, for one) comes from a face fontconfig finds for it; fontconfig is first asked when
// such a character is drawn (and only then is its library opened), so a start-up that draws none pays
// nothing for it.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/base/lazy_library.h"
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

// A FreeType face with one FreeType size per em, so switching between fonts does not run the hinting
// set-up again.
struct SizedFace {
  FT_Face face = nullptr;
  std::unordered_map<int, FT_Size> sizes;

  bool UseSize(int em) {
    FT_Size& size = sizes[em];
    if (size == nullptr) {
      if (FT_New_Size(face, &size) != 0) {
        sizes.erase(em);
        return false;
      }
      if (FT_Activate_Size(size) != 0 || FT_Set_Pixel_Sizes(face, 0, em) != 0) {
        FT_Done_Size(size);
        sizes.erase(em);
        return false;
      }
      return true;
    }
    return FT_Activate_Size(size) == 0;
  }
};

// Faces of other font files opened for missing characters, one per file and face index, shared by every
// style (a fallback face seldom has the style the text asks for). Kept for the life of the process.
SizedFace* OpenFallbackFile(const std::string& file, int index) {
  static std::unordered_map<std::string, std::unique_ptr<SizedFace>> opened;
  const std::string key = file + '\n' + std::to_string(index);
  if (auto it = opened.find(key); it != opened.end()) return it->second.get();
  auto sized = std::make_unique<SizedFace>();
  if (FT_New_Face(Library(), file.c_str(), index, &sized->face) != 0) {
    sized->face = nullptr;
  } else if (!FT_IS_SCALABLE(sized->face)) {
    // A face of fixed bitmap sizes cannot be drawn at any em.
    FT_Done_Face(sized->face);
    sized->face = nullptr;
  }
  SizedFace* face = sized->face ? sized.get() : nullptr;
  opened.emplace(key, std::move(sized));
  return face;
}

#define ORVANTO_FONTCONFIG_FUNCTIONS(X) \
  X(FcCharSetAddChar) \
  X(FcCharSetCreate) \
  X(FcCharSetDestroy) \
  X(FcCharSetHasChar) \
  X(FcConfigSubstitute) \
  X(FcDefaultSubstitute) \
  X(FcFini) \
  X(FcFontMatch) \
  X(FcInit) \
  X(FcPatternAddBool) \
  X(FcPatternAddCharSet) \
  X(FcPatternAddInteger) \
  X(FcPatternAddString) \
  X(FcPatternCreate) \
  X(FcPatternDestroy) \
  X(FcPatternGetCharSet) \
  X(FcPatternGetInteger) \
  X(FcPatternGetString)
ORVANTO_LAZY_API(FontconfigApi, "libfontconfig.so.1", "characters the built-in fonts lack are not drawn",
                ORVANTO_FONTCONFIG_FUNCTIONS)
const FontconfigApi& Fc() { return LoadFontconfigApi(); }

// The font file and face index fontconfig offers for `codePoint` near the given family and style; false
// when it offers none that has the character.
bool FindFallbackFile(char32_t codePoint, const char* family, bool bold, bool italic, std::string* file,
                      int* index) {
  static const bool ready = [] {
    if (!Fc().loaded || Fc().FcInit() != FcTrue) return false;
    // Its configuration goes with the process, under the lock every call into it holds.
    std::atexit([] {
      std::lock_guard lock(FreeTypeLock());
      Fc().FcFini();
    });
    return true;
  }();
  if (!ready) return false;
  FcPattern* pattern = Fc().FcPatternCreate();
  FcCharSet* wanted = Fc().FcCharSetCreate();
  if (!pattern || !wanted) {
    if (pattern) Fc().FcPatternDestroy(pattern);
    if (wanted) Fc().FcCharSetDestroy(wanted);
    return false;
  }
  Fc().FcCharSetAddChar(wanted, codePoint);
  Fc().FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
  Fc().FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  Fc().FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  Fc().FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  Fc().FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  Fc().FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  Fc().FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = Fc().FcFontMatch(nullptr, pattern, &result);
  bool found = false;
  if (match) {
    FcCharSet* has = nullptr;
    FcChar8* path = nullptr;
    int faceIndex = 0;
    if (Fc().FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && Fc().FcCharSetHasChar(has, codePoint) &&
        Fc().FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      if (Fc().FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex) != FcResultMatch) faceIndex = 0;
      file->assign(reinterpret_cast<const char*>(path));
      *index = faceIndex;
      found = true;
    }
    Fc().FcPatternDestroy(match);
  }
  Fc().FcCharSetDestroy(wanted);
  Fc().FcPatternDestroy(pattern);
  return found;
}

class FreeTypeFace final : public Face {
 public:
  FreeTypeFace(const char* file, bool mono, bool bold, bool italic)
      : file_(file), mono_(mono), bold_(bold), italic_(italic) {}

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
    if (!Open()) return glyph;
    SizedFace* sized = &own_;
    FT_UInt index = FT_Get_Char_Index(own_.face, request.codePoint);
    if (index == 0) {
      if (SizedFace* fallback = FallbackFor(request.codePoint)) {
        sized = fallback;
        index = FT_Get_Char_Index(fallback->face, request.codePoint);
      }
    }
    FT_Face face = sized->face;
    if (!sized->UseSize(request.em)) return glyph;
    if (request.rotation > 0) {
      const Rotation r(request.rotation);
      // FreeType's y axis points up, so this is the counter-clockwise rotation seen on the screen.
      FT_Matrix matrix{Fixed(r.c), Fixed(-r.s), Fixed(r.s), Fixed(r.c)};
      FT_Set_Transform(face, &matrix, nullptr);
    } else {
      FT_Set_Transform(face, nullptr, nullptr);
    }
    const FT_Int32 target = request.antialiased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | target) != 0) return glyph;
    FT_GlyphSlot slot = face->glyph;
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
    if (tried_) return own_.face != nullptr;
    tried_ = true;
    const std::string path = std::string(kFontFolder) + file_;
    if (Library() == nullptr || FT_New_Face(Library(), path.c_str(), 0, &own_.face) != 0) {
      own_.face = nullptr;
      debug::DebugPrintf("fonts: cannot load %s\n", path.c_str());
      return false;
    }
    upem_ = own_.face->units_per_EM;
    hheaHeight_ = own_.face->ascender - own_.face->descender;
    lineGap_ = own_.face->height - hheaHeight_;
    maxAdvance_ = own_.face->max_advance_width;
    ulPosition_ = own_.face->underline_position;
    ulThickness_ = own_.face->underline_thickness;
    winAscent_ = own_.face->ascender;
    winDescent_ = -own_.face->descender;
    avgWidth_ = own_.face->max_advance_width / 2;
    soSize_ = ulThickness_;
    soPosition_ = upem_ / 4;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(own_.face, FT_SFNT_OS2)); os2 != nullptr) {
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
      FT_Done_Face(own_.face);
      own_.face = nullptr;
      debug::DebugPrintf("fonts: %s has no usable metrics\n", path.c_str());
      return false;
    }
    return true;
  }

  // A face of another file that has `codePoint`, or null. Faces found before are tried first, and each
  // answer is kept, so fontconfig hears of a character at most once.
  SizedFace* FallbackFor(char32_t codePoint) {
    if (codePoint < 0x20 || Library() == nullptr) return nullptr;
    if (auto it = fallbackFor_.find(codePoint); it != fallbackFor_.end()) return it->second;
    SizedFace* found = nullptr;
    for (SizedFace* face : fallbacks_) {
      if (FT_Get_Char_Index(face->face, codePoint) != 0) {
        found = face;
        break;
      }
    }
    std::string file;
    int index = 0;
    if (!found && FindFallbackFile(codePoint, mono_ ? "DejaVu Sans Mono" : "DejaVu Sans", bold_, italic_, &file,
                                   &index)) {
      SizedFace* face = OpenFallbackFile(file, index);
      if (face && FT_Get_Char_Index(face->face, codePoint) != 0) {
        found = face;
        if (std::find(fallbacks_.begin(), fallbacks_.end(), face) == fallbacks_.end()) fallbacks_.push_back(face);
      }
    }
    fallbackFor_.emplace(codePoint, found);
    return found;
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
  bool bold_;
  bool italic_;
  bool tried_ = false;
  SizedFace own_;
  std::vector<SizedFace*> fallbacks_;
  std::unordered_map<char32_t, SizedFace*> fallbackFor_;
  int upem_ = 0;
  long winAscent_ = 0, winDescent_ = 0, hheaHeight_ = 0, lineGap_ = 0;
  long avgWidth_ = 0, maxAdvance_ = 0;
  long ulPosition_ = 0, ulThickness_ = 0, soPosition_ = 0, soSize_ = 0;
  char16_t firstChar_ = 0x20, lastChar_ = 0xFFFC, defaultChar_ = 0, breakChar_ = 0x20;
};

}  // namespace

Face& GetFace(FaceId id) {
  static FreeTypeFace faces[] = {
      {"DejaVuSans.ttf", false, false, false},
      {"DejaVuSans-Bold.ttf", false, true, false},
      {"DejaVuSans-Oblique.ttf", false, false, true},
      {"DejaVuSans-BoldOblique.ttf", false, true, true},
      {"DejaVuSansMono.ttf", true, false, false},
      {"DejaVuSansMono-Bold.ttf", true, true, false},
      {"DejaVuSansMono-Oblique.ttf", true, false, true},
      {"DejaVuSansMono-BoldOblique.ttf", true, true, true},
  };
  static_assert(std::size(faces) == kFaceCount - 1);
  if (id == kBoxFace || id >= kFaceCount) return BoxFaceInstance();
  return faces[id - 1];
}

}  // namespace plat::gdi::text
