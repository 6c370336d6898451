// The skin script reader: keywords, fields, colours, regions, the element lines and the classic-skin
// composition table.
#include "skin/skin_script.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "foundation/files/resource_file.h"
#include "foundation/settings.h"
#include "foundation/text/text_file.h"
#include "platform/device/device.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "skin/dib.h"
#include "skin/image_loaders.h"
#include "skin/skin.h"
#include "skin/skin_element.h"
#include "skin/skin_packages.h"
#include "skin/ui_cache.h"

namespace orv {

namespace gdi = plat::gdi;

namespace {

constexpr std::u16string_view kFieldSeparators = u", \t";
constexpr std::u16string_view kLabelTildeSeparators = u"~ \t";
constexpr std::u16string_view kBlanks = u" \t";
constexpr std::u16string_view kLineBreaks = u"\r\n";
constexpr std::u16string_view kClassicScript = u"wszscript.txt";
constexpr std::u16string_view kCompositionTable = u"wszpragma.txt";
constexpr uint32_t kClassicScriptId = 142;
constexpr uint32_t kCompositionTableId = 143;
constexpr uint32_t kNoColour = 0xFFFFFFFFu;

// The composition table's fields: 4 names and sizes and 64 groups of 8 numbers, 15 characters each.
constexpr size_t kTableFields = 4 + 8 * SkinComposition::kMaxRects;
constexpr size_t kTableFieldWidth = 16;

std::function<void(std::u16string_view)>& ProgressHook() {
  static std::function<void(std::u16string_view)> hook;
  return hook;
}

thread_local std::u16string t_messages;
thread_local int t_runDepth = 0;

// The scripts being run on this thread, outermost first: a panel's script runs inside its owner's.
struct ActiveScript {
  const std::u16string* packagePath;
  const std::u16string* scriptName;
  SkinScriptContext* context;
};
thread_local std::vector<ActiveScript> t_activeScripts;
// Panel scripts loaded under the outermost script so far.
thread_local int t_panelLoads = 0;

void Progress(std::u16string_view text) {
  if (ProgressHook()) ProgressHook()(text);
}

std::u16string Decimal(int64_t value) {
  std::u16string digits;
  const bool negative = value < 0;
  uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v);
  return negative ? u"-" + digits : digits;
}

// `message` holds at most kMaxText characters, whatever is written or appended.
void SetMessage(SkinScriptContext* context, std::u16string_view text) {
  context->message.assign(text.substr(0, SkinScriptContext::kMaxText));
}

void AppendMessage(SkinScriptContext* context, std::u16string_view text) {
  const size_t room = SkinScriptContext::kMaxText - std::min(context->message.size(), SkinScriptContext::kMaxText);
  context->message.append(text.substr(0, room));
}

bool Fail(SkinScriptContext* context, std::u16string_view reason, std::u16string_view what) {
  SetMessage(context, std::u16string(reason) + std::u16string(what));
  return false;
}

bool WrongAmount(SkinScriptContext* context) { return Fail(context, u"wrong amount of tokens for ", context->keyword); }

// Decimal with an optional sign; the digits up to the first other character count, and a text without
// any reads as 0. Values beyond 32 bits stop at the nearest limit.
int32_t ParseNumber(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = std::min<int64_t>(value * 10 + (text[i] - u'0'), int64_t{1} << 32);
  }
  value = negative ? -value : value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A position, size or source point of a picture: held to what a screen can use, so that the sums and
// products made from it at layout and paint time stay far from 32-bit limits.
int32_t ParseCoordinate(std::u16string_view text) {
  return std::clamp(ParseNumber(text), -kMaxSkinCoordinate, kMaxSkinCoordinate);
}

// "%X": blanks, an optional sign, an optional 0x, then at least one hexadecimal digit.
bool ScanHex(std::u16string_view text, uint32_t* value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (i + 2 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) i += 2;
  uint32_t v = 0;
  size_t digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    const char16_t c = text[i];
    uint32_t d;
    if (c >= u'0' && c <= u'9') {
      d = c - u'0';
    } else if (c >= u'a' && c <= u'f') {
      d = c - u'a' + 10;
    } else if (c >= u'A' && c <= u'F') {
      d = c - u'A' + 10;
    } else {
      break;
    }
    v = v * 16 + d;
  }
  if (!digits) return false;
  *value = negative ? 0 - v : v;
  return true;
}

// The field at `index`, empty past the end.
std::u16string_view Field(const std::vector<std::u16string>& fields, size_t index) {
  return index < fields.size() ? std::u16string_view(fields[index]) : std::u16string_view();
}

int32_t NumberField(const std::vector<std::u16string>& fields, size_t index) {
  return ParseNumber(Field(fields, index));
}

int32_t CoordinateField(const std::vector<std::u16string>& fields, size_t index) {
  return ParseCoordinate(Field(fields, index));
}

std::u16string ControlName(std::u16string_view text) { return std::u16string(text.substr(0, SkinElement::kMaxName)); }

std::u16string Parameters(std::u16string_view text, size_t* firstEnd) {
  size_t end = text.find_first_of(kBlanks);
  if (end == std::u16string_view::npos) end = text.size();
  *firstEnd = end;
  const size_t start = text.find_first_not_of(kBlanks, end);
  return start == std::u16string_view::npos ? std::u16string() : std::u16string(text.substr(start));
}

// ---- Images -------------------------------------------------------------------------------------------

enum class Decoder { ForWindow, Plain };

// Files the classic-skin script names that a classic archive need not hold: the digit strip, which the
// composition table builds, and either digit file while the archive holds the other.
bool IsExpectedAbsent(const SkinScriptContext* context, std::u16string_view file) {
  if (!context->classicScript) return false;
  struct Optional {
    std::u16string_view file;
    std::u16string_view alternative;  // empty: never in an archive
  };
  static constexpr Optional kOptional[] = {
      {u"mb.bmp", u""}, {u"numbers.bmp", u"nums_ex.bmp"}, {u"nums_ex.bmp", u"numbers.bmp"}};
  for (const Optional& o : kOptional) {
    if (!plat::text::EqualsNoCase(o.file, file)) continue;
    std::u16string member;
    return o.alternative.empty() ||
           FindSkinPackageMember(context->packagePath, std::u16string(o.alternative), &member) != 0;
  }
  return false;
}

// An image of the package: the bitmap cached under the file's name, else the file decoded (a 1 x 1
// stand-in when it cannot be). `cached` says which.
struct LoadedImage {
  gdi::HBITMAP bitmap = nullptr;
  gdi::HBITMAP mask = nullptr;
  bool cached = false;
};

// BITMAP steps 2 and 3, shared by MASK and ALPHA. A file that cannot be extracted writes its message and
// fails the line, but loading goes on with the stand-in.
bool LoadPackageImage(SkinScriptContext* context, std::u16string_view file, Decoder decoder, bool adjust,
                      LoadedImage* image) {
  if (gdi::HBITMAP named = UICache::Instance()->FindNamedBitmap(file)) {
    image->bitmap = named;
    image->cached = true;
    return true;
  }
  bool ok = true;
  std::u16string path;
  bool temporary = false;
  if (!ExtractSkinFile(context->packagePath, file, &path, &temporary)) {
    if (!IsExpectedAbsent(context, file)) ok = Fail(context, u"unable to extract ", file);
    path.clear();
  }
  const HWND window = context->skin->GetWindow();
  if (!path.empty()) {
    image->bitmap = decoder == Decoder::ForWindow ? LoadImageFileForWindow(window, path.c_str(), false, &image->mask)
                                                  : LoadImageFileToBitmap(window, path.c_str(), false);
    DeleteExtractedSkinFile(path, temporary);
  }
  if (!image->bitmap) image->bitmap = MakeSkinStandInBitmap(window);
  int hue = 0, saturation = 0;
  if (image->bitmap && adjust && GetSkinColourAdjustment(&hue, &saturation)) {
    image->bitmap = AdjustBitmapColours(image->bitmap, hue, saturation);
  }
  return ok;
}

// A copy of a cached bitmap at another size; the cached one stays as it is under its ids.
gdi::HBITMAP ResizedCopy(HWND window, gdi::HBITMAP bitmap, int width, int height) {
  gdi::BITMAP info;
  if (gdi::GetObject(bitmap, sizeof info, &info) != sizeof info) return nullptr;
  gdi::HDC windowDc = gdi::GetDC(window);
  gdi::HBITMAP copy = CreateCompatibleDib(windowDc, width, height);
  if (copy) {
    gdi::HDC dst = gdi::CreateCompatibleDC(windowDc), src = gdi::CreateCompatibleDC(windowDc);
    gdi::HGDIOBJ oldDst = gdi::SelectObject(dst, copy), oldSrc = gdi::SelectObject(src, bitmap);
    SmoothStretchBlt(true, dst, 0, 0, width, height, src, 0, 0, info.bmWidth, std::abs(info.bmHeight), gdi::SRCCOPY);
    gdi::SelectObject(dst, oldDst);
    gdi::SelectObject(src, oldSrc);
    gdi::DeleteDC(dst);
    gdi::DeleteDC(src);
  }
  gdi::ReleaseDC(window, windowDc);
  return copy;
}

bool HasSize(gdi::HBITMAP bitmap, int width, int height) {
  gdi::BITMAP info;
  return gdi::GetObject(bitmap, sizeof info, &info) == sizeof info && info.bmWidth == width &&
         std::abs(info.bmHeight) == height;
}

// A colour image as a 1-bit mask: white pixels become 1, all others 0.
gdi::HBITMAP MonochromeCopy(gdi::HBITMAP colour) {
  gdi::BITMAP info;
  if (gdi::GetObject(colour, sizeof info, &info) != sizeof info) return nullptr;
  const int width = info.bmWidth, height = std::abs(info.bmHeight);
  gdi::HBITMAP mask = gdi::CreateBitmap(width, height, 1, 1, nullptr);
  if (!mask) return nullptr;
  gdi::HDC src = gdi::CreateCompatibleDC(nullptr), dst = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ oldSrc = gdi::SelectObject(src, colour), oldDst = gdi::SelectObject(dst, mask);
  gdi::SetBkColor(src, gdi::RGB(255, 255, 255));
  const bool copied = gdi::BitBlt(dst, 0, 0, width, height, src, 0, 0, gdi::SRCCOPY);
  gdi::SelectObject(src, oldSrc);
  gdi::SelectObject(dst, oldDst);
  gdi::DeleteDC(src);
  gdi::DeleteDC(dst);
  if (!copied) {
    gdi::DeleteObject(mask);
    return nullptr;
  }
  return mask;
}

// A mask at another size, still of 1 bit per pixel (the masked drawing takes no other); the old one is
// deleted. The old one is kept when no new one can be made.
gdi::HBITMAP ResizeMask(gdi::HBITMAP mask, int width, int height) {
  gdi::BITMAP info;
  if (gdi::GetObject(mask, sizeof info, &info) != sizeof info) return mask;
  gdi::HBITMAP resized = gdi::CreateBitmap(width, height, 1, 1, nullptr);
  if (!resized) return mask;
  gdi::HDC src = gdi::CreateCompatibleDC(nullptr), dst = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ oldSrc = gdi::SelectObject(src, mask), oldDst = gdi::SelectObject(dst, resized);
  gdi::StretchBlt(dst, 0, 0, width, height, src, 0, 0, info.bmWidth, std::abs(info.bmHeight), gdi::SRCCOPY);
  gdi::SelectObject(src, oldSrc);
  gdi::SelectObject(dst, oldDst);
  gdi::DeleteDC(src);
  gdi::DeleteDC(dst);
  gdi::DeleteObject(mask);
  return resized;
}

// ---- Resource keywords --------------------------------------------------------------------------------

// Reads the keyword's fields; false (with the message) when one was cut.
bool Fields(SkinScriptContext* context, std::u16string_view text, size_t max, size_t width,
            std::vector<std::u16string>* fields, std::u16string_view separators = kFieldSeparators) {
  size_t count = max;
  return SplitSkinTokens(context, fields, text, &count, width, separators);
}

bool ParseTransparency(SkinScriptContext* context, std::u16string_view text) {
  std::vector<std::u16string> f;
  bool ok = Fields(context, text, 3, 10, &f);
  if (f.size() != 3) ok = WrongAmount(context);
  context->skin->SetTransparencyColour(NumberField(f, 0), NumberField(f, 1), NumberField(f, 2));
  return ok;
}

bool ParseBitmap(SkinScriptContext* context, std::u16string_view text) {
  std::vector<std::u16string> f;
  if (!Fields(context, text, 4, 260, &f)) return false;
  if (f.size() != 2 && f.size() != 4) return WrongAmount(context);
  const int32_t id = NumberField(f, 0);
  const std::u16string& file = f[1];
  const int32_t width = f.size() == 4 ? CoordinateField(f, 2) : -1;
  const int32_t height = f.size() == 4 ? CoordinateField(f, 3) : -1;
  LoadedImage image;
  bool ok = LoadPackageImage(context, file, Decoder::ForWindow, true, &image);
  if (!image.bitmap) {
    if (image.mask) gdi::DeleteObject(image.mask);
    return Fail(context, u"error reading BITMAP (check filename or free some memory)", u"");
  }
  const HWND window = context->skin->GetWindow();
  const bool resize = width >= 1 && height >= 1 && !HasSize(image.bitmap, width, height);
  if (image.cached) {
    if (resize) {
      // The cached bitmap may already be drawn under other ids: the new id gets a copy of its own.
      gdi::HBITMAP copy = ResizedCopy(window, image.bitmap, width, height);
      if (!copy) return Fail(context, u"error reading BITMAP (check filename or free some memory)", u"");
      context->skin->AddBitmap(&copy, id, u"");
    } else {
      context->skin->AddBitmap(&image.bitmap, id, file);
    }
    return ok;
  }
  if (resize) {
    image.bitmap = ResizeBitmap(true, window, image.bitmap, width, height);
    if (image.mask) image.mask = ResizeMask(image.mask, width, height);
  }
  context->skin->AddBitmap(&image.bitmap, id, file);
  if (image.mask) context->skin->AddMask(&image.mask, id, u"");
  return ok;
}

bool ParseMask(SkinScriptContext* context, std::u16string_view text) {
  std::vector<std::u16string> f;
  if (!Fields(context, text, 2, 260, &f)) return false;
  if (f.size() != 2) return WrongAmount(context);
  LoadedImage image;
  bool ok = LoadPackageImage(context, f[1], Decoder::Plain, false, &image);
  if (!image.bitmap) return Fail(context, u"error reading BITMAP (check filename or free some memory)", u"");
  gdi::HBITMAP mask = image.bitmap;
  if (!image.cached) {
    mask = MonochromeCopy(image.bitmap);
    gdi::DeleteObject(image.bitmap);
    if (!mask) return Fail(context, u"error creating MASK (check filename or free some memory)", u"");
  }
  context->skin->AddMask(&mask, NumberField(f, 0), f[1]);
  return ok;
}

bool ParseAlpha(SkinScriptContext* context, std::u16string_view text) {
  std::vector<std::u16string> f;
  if (!Fields(context, text, 6, 260, &f)) return false;
  if (f.size() < 4) return WrongAmount(context);
  const int32_t id = NumberField(f, 0);
  LoadedImage image;
  bool ok = LoadPackageImage(context, f[1], Decoder::ForWindow, true, &image);
  if (!image.bitmap) {
    if (image.mask) context->skin->AddMask(&image.mask, id, u"");
    return Fail(context, u"error reading ALPHA (check filename or free some memory)", u"");
  }
  const int32_t charset = f.size() > 4 ? NumberField(f, 4) : 1;
  const int32_t rotation = f.size() > 5 ? NumberField(f, 5) : 0;
  if (!context->skin->AddAlphabet(&image.bitmap, id, CoordinateField(f, 2), CoordinateField(f, 3), charset, rotation,
                                  f[1])) {
    // The cache refused the strip and left it with us.
    if (!image.cached) gdi::DeleteObject(image.bitmap);
    if (image.mask) gdi::DeleteObject(image.mask);
    return Fail(context, u"unknown character set for ALPHA", u"");
  }
  if (image.mask) context->skin->AddMask(&image.mask, id, u"");
  return ok;
}

bool ParseFont(SkinScriptContext* context, std::u16string_view text) {
  std::vector<std::u16string> f;
  bool ok = Fields(context, text, 6, 260, &f);
  if (f.size() != 6) ok = WrongAmount(context);
  // The font record holds 31 characters of the face.
  std::u16string face(Field(f, 1).substr(0, UICache::kFaceLength));
  std::replace(face.begin(), face.end(), u'_', u' ');
  context->skin->AddFont(NumberField(f, 0), face, CoordinateField(f, 2), NumberField(f, 3), NumberField(f, 4),
                         ParseSkinColour(Field(f, 5)));
  return ok;
}

bool ParseBackground(SkinScriptContext* context, std::u16string_view text) {
  std::vector<std::u16string> f;
  bool ok = Fields(context, text, 5, 32, &f);
  if (f.size() != 1 && f.size() != 5) ok = WrongAmount(context);
  context->skin->SetBackground(NumberField(f, 0));
  return ok;
}

bool ParsePragmaValue(SkinScriptContext* context, std::u16string_view text) {
  std::vector<std::u16string> f;
  if (!Fields(context, text, 2, 32, &f)) return false;
  if (f.size() != 2) return WrongAmount(context);
  context->skin->SetPragmaValue(NumberField(f, 0), NumberField(f, 1));
  return true;
}

// ---- Element keywords ---------------------------------------------------------------------------------

void AddElement(SkinScriptContext* context, const SkinElementDescription& description) {
  AddSkinElement(context, description);
}

// An element line by its field layout: 'N' the control name, 'R' the REGION, 'T' a text (a PANEL's script
// file), 'O' a slider orientation, 'i' a number, 'c' a coordinate or size. Every field but the name, the
// region and the text goes to the description's values in order; a line that fails still makes its
// element.
bool ParseElementLine(SkinScriptContext* context, std::u16string_view text, int32_t kind, std::string_view layout,
                      size_t minCount, size_t width, std::u16string_view separators = kFieldSeparators) {
  std::vector<std::u16string> f;
  bool ok = Fields(context, text, layout.size(), width, &f, separators);
  if (f.size() < minCount || f.size() > layout.size()) ok = WrongAmount(context);
  SkinElementDescription d;
  d.kind = kind;
  for (size_t i = 0; i < layout.size(); ++i) {
    switch (layout[i]) {
      case 'N': d.name = ControlName(Field(f, i)); break;
      case 'T': d.text = std::u16string(Field(f, i)); break;
      case 'R':
        if (!ParseSkinRegion(context, Field(f, i), &d.region)) ok = false;
        break;
      case 'O': d.values.push_back(Field(f, i) == u"HORZ" ? 1 : 2); break;
      case 'c': d.values.push_back(CoordinateField(f, i)); break;
      default: d.values.push_back(NumberField(f, i)); break;
    }
  }
  if (kind == kSkinKindLabel) std::replace(d.name.begin(), d.name.end(), u'^', u' ');
  AddElement(context, d);
  return ok;
}

bool ParseButton(SkinScriptContext* context, std::u16string_view text) {
  return ParseElementLine(context, text, kSkinKindButton, "NiiRcccccccc", 12, 265);
}

bool ParseOnOff(SkinScriptContext* context, std::u16string_view text) {
  return ParseElementLine(context, text, kSkinKindOnOff, "NiiiiRcccccccccccc", 18, 265);
}

bool ParseSlider(SkinScriptContext* context, std::u16string_view text) {
  return ParseElementLine(context, text, kSkinKindSlider, "NOiccRcccccccc", 14, 265);
}

bool ParseRatchet(SkinScriptContext* context, std::u16string_view text) {
  return ParseElementLine(context, text, kSkinKindRatchet, "NOiccRccccccccc", 15, 265);
}

bool ParseLabel(SkinScriptContext* context, std::u16string_view text) {
  // With a tilde in the line the fields are split at tildes, so a label name may hold commas.
  const bool tildes = text.find(u'~') != std::u16string_view::npos;
  return ParseElementLine(context, text, kSkinKindLabel, "NiiRi", 4, 260,
                          tildes ? kLabelTildeSeparators : kFieldSeparators);
}

bool ParseLabel2(SkinScriptContext* context, std::u16string_view text) {
  return ParseElementLine(context, text, kSkinKindLabel2, "NiiRcccccc", 10, 32);
}

// The nested skin loads while its element is made; when its script cannot run, the run says why in
// this context and the line fails.
bool ParsePanel(SkinScriptContext* context, std::u16string_view text) {
  context->panelRefused = false;
  const bool ok = ParseElementLine(context, text, kSkinKindPanel, "NTccccicc", 9, 32);
  return ok && !context->panelRefused;
}

// Only the group number is read: further fields are ignored, as every keyword ignores fields beyond
// its maximum.
bool ParseGroup(SkinScriptContext* context, std::u16string_view text) {
  std::vector<std::u16string> f;
  bool ok = Fields(context, text, 1, 32, &f);
  if (f.size() != 1) ok = WrongAmount(context);
  SkinElementDescription d;
  d.kind = kSkinKindGroup;
  d.values = {NumberField(f, 0)};
  AddElement(context, d);
  return ok;
}

// The line is read into a scratch context, so that a region that fails leaves the message alone.
bool IsValidRegion(std::u16string_view token) {
  SkinScriptContext scratch;
  SkinRegion region;
  return ParseSkinRegion(&scratch, token, &region);
}

bool ParseCountButton(SkinScriptContext* context, std::u16string_view text) {
  std::vector<std::u16string> f;
  const bool whole = Fields(context, text, 80, 265, &f);
  SkinElementDescription d;
  d.kind = kSkinKindCountButton;
  d.name = ControlName(Field(f, 0));
  if (IsValidRegion(Field(f, 9))) {
    // Four states in 30 fields, whatever the line holds.
    d.values.push_back(4);
    for (size_t i = 1; i < 30; ++i) {
      if (i != 9) d.values.push_back(i < 9 ? NumberField(f, i) : CoordinateField(f, i));
    }
    ParseSkinRegion(context, Field(f, 9), &d.region);
  } else {
    // The state count, then 2n bitmap ids, the region and 4 + 4n coordinates.
    const int32_t states = NumberField(f, 1);
    if (states < 0 || states >= 12 || f.size() != static_cast<size_t>(7 + 6 * states)) return WrongAmount(context);
    const size_t n = static_cast<size_t>(states);
    if (!ParseSkinRegion(context, Field(f, 2 * n + 2), &d.region)) return false;
    for (size_t i = 1; i < f.size(); ++i) {
      if (i != 2 * n + 2) d.values.push_back(i < 2 * n + 2 ? NumberField(f, i) : CoordinateField(f, i));
    }
  }
  if (!whole) return false;
  AddElement(context, d);
  return true;
}

bool ParseDial(SkinScriptContext* context, std::u16string_view text) {
  std::vector<std::u16string> f;
  bool ok = Fields(context, text, 30, 265, &f);
  if (f.size() < 9) return WrongAmount(context);
  SkinElementDescription d;
  d.kind = kSkinKindDial;
  d.name = ControlName(f[0]);
  if (!ParseSkinRegion(context, f[3], &d.region)) ok = false;
  for (size_t i : {1, 2, 4, 5, 6, 7, 8}) d.values.push_back(NumberField(f, i));
  if (NumberField(f, 8) != 0) {
    for (size_t i = 9; i < 13; ++i) d.values.push_back(CoordinateField(f, i));
  } else {
    int32_t shapes = NumberField(f, 9);
    if (shapes < 1 || shapes > 4) shapes = 0;
    d.values.push_back(shapes);
    for (size_t k = 0; k < static_cast<size_t>(shapes); ++k) {
      const size_t at = 10 + 4 * k;
      // A faulty shape region leaves the line as it is.
      SkinScriptContext scratch;
      SkinRegion region;
      ParseSkinRegion(&scratch, Field(f, at), &region);
      d.shapes.push_back(std::move(region));
      d.values.push_back(static_cast<int32_t>(ParseSkinColour(Field(f, at + 1))));
      d.values.push_back(CoordinateField(f, at + 2));
      d.values.push_back(static_cast<int32_t>(ParseSkinColour(Field(f, at + 3))));
    }
  }
  AddElement(context, d);
  return ok;
}

// ---- The composition table ----------------------------------------------------------------------------

// The whole text of a file in the program folder, else of the built-in resource.
std::optional<std::u16string> LoadBuiltInText(std::u16string_view fileName, uint32_t resourceId) {
  const std::u16string own = plat::folders::ProgramFolder() + u"/" + std::u16string(fileName);
  const uint32_t attributes = plat::files::GetFileAttributes(own);
  if (attributes != plat::files::INVALID_FILE_ATTRIBUTES && !(attributes & plat::files::FILE_ATTRIBUTE_DIRECTORY)) {
    return LoadTextFile(own, kTextAnsi);
  }
  RegisterSkinScriptResources();
  std::u16string path;
  if (!ExtractResourceToTempFile(plat::resources::kProgram, resourceId, "TEXT", u"txt", &path)) return std::nullopt;
  std::optional<std::u16string> text = LoadTextFile(path, kTextAnsi);
  plat::files::DeleteFile(path);
  return text;
}

bool ProcessWszResources(SkinScriptContext* context, std::u16string_view) {
  const std::optional<std::u16string> table = LoadBuiltInText(kCompositionTable, kCompositionTableId);
  if (!table) return Fail(context, u"unable to extract ", kCompositionTable);
  ForEachSkinScriptLine(*table, [&](int, std::u16string_view line) {
    std::vector<std::u16string> f;
    size_t count = kTableFields;
    if (!SplitSkinTokens(nullptr, &f, line, &count, kTableFieldWidth, kFieldSeparators) || f.size() < 4) return;
    SkinComposition record;
    record.target = f[0];
    record.source = f[1];
    record.width = NumberField(f, 2);
    record.height = NumberField(f, 3);
    for (size_t at = 4; at + 8 <= f.size(); at += 8) {
      SkinComposition::Piece piece{
          {NumberField(f, at), NumberField(f, at + 1), NumberField(f, at + 2), NumberField(f, at + 3)},
          {NumberField(f, at + 4), NumberField(f, at + 5), NumberField(f, at + 6), NumberField(f, at + 7)}};
      record.pieces.push_back(piece);
    }
    context->skin->ComposeBitmap(record, 1);
  });
  return true;
}

struct Keyword {
  std::u16string_view name;
  bool (*handler)(SkinScriptContext*, std::u16string_view);
};

constexpr Keyword kKeywords[] = {
    {u"TRANSPARENCY", ParseTransparency},
    {u"BITMAP", ParseBitmap},
    {u"MASK", ParseMask},
    {u"GROUP", ParseGroup},
    {u"ALPHA", ParseAlpha},
    {u"FONT", ParseFont},
    {u"BUTTON", ParseButton},
    {u"ONOFF", ParseOnOff},
    {u"COUNTBUTTON", ParseCountButton},
    {u"SLIDER", ParseSlider},
    {u"RATCHET", ParseRatchet},
    {u"DIAL", ParseDial},
    {u"LABEL", ParseLabel},
    {u"LABEL2", ParseLabel2},
    {u"BACKGROUND", ParseBackground},
    {u"PANEL", ParsePanel},
    {u"PRAGMA_VALUE", ParsePragmaValue},
    {u"PRAGMA_PROCESS_WSZ_RESOURCES", ProcessWszResources},
};

// The script's text: the package's member, else (for the top-level script only) the classic-skin script,
// which `classic` then says.
std::optional<std::u16string> LoadScriptText(const std::u16string& packagePath, const std::u16string& scriptName,
                                             bool topLevel, bool* classic) {
  *classic = false;
  std::u16string path;
  bool temporary = false;
  if (ExtractSkinFile(packagePath, scriptName, &path, &temporary)) {
    std::optional<std::u16string> text = LoadTextFile(path, kTextAnsi);
    DeleteExtractedSkinFile(path, temporary);
    return text;
  }
  // A panel's script that the package lacks is missing, not a classic skin.
  if (!topLevel || plat::device::IsSmartphone()) return std::nullopt;
  // Only a package that lists is a classic skin without its script; a file that is no package (or one
  // that holds too many members) does not load, so the caller's next fallback applies.
  if (!IsSkinPackageReadable(packagePath)) return std::nullopt;
  *classic = true;
  return LoadBuiltInText(kClassicScript, kClassicScriptId);
}

// Why a panel's script is not run, in the context of the line that made the panel; empty when it may run.
std::u16string RefusePanelScript(const std::u16string& packagePath, const std::u16string& scriptName) {
  for (const ActiveScript& active : t_activeScripts) {
    if (plat::text::EqualsNoCase(*active.scriptName, scriptName) && *active.packagePath == packagePath)
      return u"panel script is already being loaded: " + scriptName;
  }
  if (++t_panelLoads > kMaxSkinPanelLoads) return u"too many panel scripts: " + scriptName;
  return {};
}

}  // namespace

// ---- Public parts -------------------------------------------------------------------------------------

bool SplitSkinTokens(SkinScriptContext* context, std::vector<std::u16string>* fields, std::u16string_view text,
                     size_t* count, size_t width, std::u16string_view separators) {
  const size_t max = *count;
  fields->clear();
  bool whole = true;
  size_t at = 0;
  while (fields->size() < max) {
    const size_t start = text.find_first_not_of(separators, at);
    if (start == std::u16string_view::npos) break;
    size_t end = text.find_first_of(separators, start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view field = text.substr(start, end - start);
    if (width > 0 && field.size() >= width) {
      field = field.substr(0, width - 1);
      whole = false;
    }
    fields->emplace_back(field);
    at = end;
  }
  *count = fields->size();
  if (!whole && context) Fail(context, u"error parsing tokens for ", context->keyword);
  return whole;
}

uint32_t ParseSkinColour(std::u16string_view text) {
  if (text.empty()) return kNoColour;
  uint32_t value = 0;
  if (!ScanHex(text, &value) && !(text[0] == u'#' && ScanHex(text.substr(1), &value))) value = 0;
  if (value == kNoColour) return kNoColour;
  const uint32_t colour = gdi::RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
  int hue = 0, saturation = 0;
  return GetSkinColourAdjustment(&hue, &saturation) ? AdjustColour(colour, hue, saturation) : colour;
}

bool ParseSkinRegion(SkinScriptContext* context, std::u16string_view token, SkinRegion* region) {
  const size_t open = token.find(u'[');
  const size_t close = token.rfind(u']');
  if (open == std::u16string_view::npos || close == std::u16string_view::npos || close < open) {
    return Fail(context, u"error parsing REGION", u"");
  }
  const std::u16string_view type = token.substr(0, open);
  const std::u16string_view inside = token.substr(open + 1, close - open - 1);
  std::vector<std::u16string> values;
  if (type == u"RECT") {
    size_t count = 4;
    const bool whole = SplitSkinTokens(nullptr, &values, inside, &count, 260, u" ;");
    region->SetRect(RECT{CoordinateField(values, 0), CoordinateField(values, 1), CoordinateField(values, 2),
                         CoordinateField(values, 3)});
    if (!whole) return Fail(context, u"error parsing tokens for RECT REGION", u"");
    if (count != 4) return Fail(context, u"wrong amount of tokens for RECT REGION", u"");
    return true;
  }
  if (type == u"POLY") {
    size_t points = (static_cast<size_t>(std::count(inside.begin(), inside.end(), u';')) + 1) / 2;
    if (points == 0) return Fail(context, u"wrong amount of tokens for POLY REGION", u"");
    // A region holds 32 points at most: a longer polygon keeps its first 32 and the line fails.
    const bool tooMany = points > static_cast<size_t>(SkinRegion::kMaxScriptPoints);
    points = std::min(points, static_cast<size_t>(SkinRegion::kMaxScriptPoints));
    size_t count = 2 * points;
    const bool whole = SplitSkinTokens(nullptr, &values, inside, &count, 260, u" ;");
    std::vector<POINT> stored(points);
    for (size_t i = 0; i < points; ++i)
      stored[i] = POINT{CoordinateField(values, 2 * i), CoordinateField(values, 2 * i + 1)};
    region->SetPoly(stored.data(), static_cast<int32_t>(points));
    if (!whole) return Fail(context, u"error parsing tokens for POLY REGION", u"");
    if (count != 2 * points || tooMany) return Fail(context, u"wrong amount of tokens for POLY REGION", u"");
    return true;
  }
  return Fail(context, u"unknown REGION type", u"");
}

bool DispatchSkinScriptLine(SkinScriptContext* context, std::u16string_view line) {
  if (line.empty() || line[0] == u'#' || line[0] == u'\'') return true;
  size_t firstEnd = 0;
  const std::u16string parameters = Parameters(line, &firstEnd);
  context->keyword.assign(line.substr(0, std::min(firstEnd, SkinScriptContext::kMaxText)));
  for (const Keyword& k : kKeywords) {
    if (k.name == context->keyword) return k.handler(context, parameters);
  }
  return Fail(context, u"unknown first token", u"");
}

void ForEachSkinScriptLine(std::u16string_view text, const std::function<void(int, std::u16string_view)>& line) {
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(kLineBreaks, at);
    if (start == std::u16string_view::npos) break;
    size_t end = text.find_first_of(kLineBreaks, start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view l = text.substr(start, end - start);
    l = l.substr(0, l.find(u'\''));
    line(++number, l);
    at = end;
  }
}

void RunSkinScriptLines(SkinScriptContext* context, std::u16string_view text, std::u16string_view scriptName,
                        const std::function<bool(SkinScriptContext*, std::u16string_view)>& handle) {
  // A panel's script runs inside its owner's: the messages of both stay together.
  if (t_runDepth++ == 0) t_messages.clear();
  ForEachSkinScriptLine(text, [&](int number, std::u16string_view line) {
    Progress(u"Skin Loading ... " + Decimal(number));
    if (handle(context, line)) return;
    const std::u16string where = u", line " + Decimal(number) + u".  Continue processing script?";
    if (t_runDepth > 1) t_messages += std::u16string(scriptName) + u": ";
    t_messages += context->message + where + u"\n";
    AppendMessage(context, where);
  });
  --t_runDepth;
  Progress(u"Done.");
}

bool RunSkinScript(Skin* skin, const std::u16string& packagePath, const std::u16string& scriptName) {
  // A panel's script: refused when it is already running (a panel naming its own script, or a loop of
  // scripts) or when the outermost script has loaded its share of panels, so that nesting stays linear.
  SkinScriptContext* owner = t_activeScripts.empty() ? nullptr : t_activeScripts.back().context;
  if (owner) {
    const std::u16string refusal = RefusePanelScript(packagePath, scriptName);
    if (!refusal.empty()) {
      owner->panelRefused = true;
      return Fail(owner, refusal, u"");
    }
  } else {
    t_panelLoads = 0;
  }
  bool classic = false;
  const std::optional<std::u16string> text = LoadScriptText(packagePath, scriptName, !owner, &classic);
  if (!text || text->empty()) {
    if (owner) {
      owner->panelRefused = true;
      Fail(owner, u"unable to extract ", scriptName);
    }
    return false;
  }
  SkinScriptContext context;
  context.packagePath.assign(std::u16string_view(packagePath).substr(0, SkinScriptContext::kMaxText));
  context.skin = skin;
  context.classicScript = classic;
  t_activeScripts.push_back(ActiveScript{&packagePath, &scriptName, &context});
  struct Done {
    ~Done() { t_activeScripts.pop_back(); }
  } done;
  RunSkinScriptLines(&context, *text, scriptName, DispatchSkinScriptLine);
  return true;
}

void AddSkinElement(SkinScriptContext* context, const SkinElementDescription& description) {
  SkinElement* element = context->makeElement ? context->makeElement(context->skin, description)
                                              : SkinElementFactory(context->skin, description);
  if (element) context->skin->AddElementToCurrentGroup(element);
}

bool GetSkinColourAdjustment(int* hue, int* saturation) {
  const Settings& settings = GetSettings();
  *hue = settings.adjustColorsHue;
  *saturation = settings.adjustColorsSat;
  return settings.adjustColors && (*hue || *saturation);
}

gdi::HBITMAP MakeSkinStandInBitmap(HWND window) {
  gdi::HDC dc = gdi::GetDC(window);
  gdi::HBITMAP bitmap = CreateCompatibleDib(dc, 1, 1);
  gdi::ReleaseDC(window, dc);
  return bitmap;
}

void SetSkinScriptProgressHook(std::function<void(std::u16string_view)> hook) { ProgressHook() = std::move(hook); }

const std::u16string& LastSkinScriptMessages() { return t_messages; }

}  // namespace orv
