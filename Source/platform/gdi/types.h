/*
 * Gives the drawing code and its callers a common vocabulary: handles, plain records, colour
 * helpers and flag values. Callers fill a record such as LOGFONT and pass it to a creating
 * function, which answers with an opaque handle for later calls. Several records end in a
 * one-element array or hold raw pointers, so the memory behind them stays the caller's concern.
 * Constants fall into separate series that reuse the same small numbers, so a value has meaning
 * only with the parameter it is meant for.
 */
#pragma once
// Handles, records and numbers of the drawing layer. Record layouts and flag values are the classic ones
// because callers fill them field by field and pass the numbers through settings and messages.
#include <cstdint>

#include "platform/gdi/text/font.h"
#include "platform/ui/types.h"

namespace plat::gdi {

using ui::POINT;
using ui::RECT;

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

// 0x00BBGGRR.
using COLORREF = uint32_t;
// Red goes in the lowest byte and the top byte stays zero: RGB(0x12, 0x34, 0x56) is 0x00563412.
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
// The mask drops the top byte, so CLR_DEFAULT reads as blue 0 and looks like black; test for the
// special values before taking a colour apart.
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
// The three special values have a non-zero top byte, so none can equal a result of RGB.
// CLR_INVALID and CLR_NONE are the same number and only the context tells them apart.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
inline constexpr COLORREF CLR_NONE = 0xFFFFFFFF;
inline constexpr COLORREF CLR_DEFAULT = 0xFF000000;

// Opaque handles. Every drawing object converts to HGDIOBJ as SelectObject and DeleteObject take it.
using HGDIOBJ = void*;
// These tags are declared but given no body here, which makes each handle a distinct pointer type:
// a pen passed as a brush does not compile. Conversion to HGDIOBJ is implicit, while the way back
// needs a cast.
struct BitmapTag;
struct BrushTag;
struct PenTag;
struct FontTag;
struct PaletteTag;
struct RegionTag;
struct DcTag;
struct IconTag;
struct ImageListTag;
using HBITMAP = BitmapTag*;
using HBRUSH = BrushTag*;
using HPEN = PenTag*;
using HFONT = FontTag*;
using HPALETTE = PaletteTag*;
using HRGN = RegionTag*;
using HDC = DcTag*;
using HICON = IconTag*;
using HIMAGELIST = ImageListTag*;

// ---- Bitmaps ------------------------------------------------------------------------------------------
struct BITMAP {
  int32_t bmType = 0;
  int32_t bmWidth = 0;
  int32_t bmHeight = 0;
  int32_t bmWidthBytes = 0;
  uint16_t bmPlanes = 0;
  uint16_t bmBitsPixel = 0;
  // A plain pointer: copying the record copies the address, not the pixels.
  void* bmBits = nullptr;
};

struct BITMAPINFOHEADER {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // negative: top-down rows
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
// 16 bytes up to biBitCount plus six 4-byte fields make 40. A change in size would move the colour
// table that follows the header in callers' memory.
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Blue comes first, the reverse of PALETTEENTRY, so copying bytes from one to the other swaps red
// and blue.
struct RGBQUAD {
  uint8_t rgbBlue = 0;
  uint8_t rgbGreen = 0;
  uint8_t rgbRed = 0;
  uint8_t rgbReserved = 0;
};

// The colour table (or the three BI_BITFIELDS masks) follows the header in the caller's memory; only
// the first entry is declared.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // sizeof(BITMAPINFO) counts one entry, 40 + 4 = 44 bytes, so copying the struct by value loses
  // the rest of the table.
  RGBQUAD bmiColors[1];
};

struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  uint32_t dsBitfields[3] = {0, 0, 0};
  void* dshSection = nullptr;
  uint32_t dsOffset = 0;
};

inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_BITFIELDS = 3;
inline constexpr uint32_t DIB_RGB_COLORS = 0;
// The table then holds 16-bit palette indexes instead of RGBQUAD entries, so its size in bytes
// differs too.
inline constexpr uint32_t DIB_PAL_COLORS = 1;

// ---- Palettes -----------------------------------------------------------------------------------------
struct PALETTEENTRY {
  uint8_t peRed = 0;
  uint8_t peGreen = 0;
  uint8_t peBlue = 0;
  uint8_t peFlags = 0;
};
struct LOGPALETTE {
  uint16_t palVersion = 0x300;
  // Must not exceed the number of entries really allocated behind palPalEntry; one is already part
  // of the struct, so n entries need room for n - 1 more.
  uint16_t palNumEntries = 0;
  PALETTEENTRY palPalEntry[1];  // palNumEntries entries in the caller's memory
};

// ---- Pens, brushes, fonts -----------------------------------------------------------------------------
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_NULL = 5;
inline constexpr uint32_t BS_SOLID = 0;
inline constexpr uint32_t BS_NULL = 1;
inline constexpr uint32_t BS_PATTERN = 3;

struct LOGPEN {
  uint32_t lopnStyle = PS_SOLID;
  POINT lopnWidth;  // x is the width
  COLORREF lopnColor = 0;
};
struct LOGBRUSH {
  uint32_t lbStyle = BS_SOLID;
  COLORREF lbColor = 0;
  // An integer wide enough for a pointer, so a bitmap handle has to be cast on its way in and out.
  uintptr_t lbHatch = 0;  // the pattern bitmap for BS_PATTERN
};

// Counted in char16_t units, not bytes or characters; FontObj::Opened also accepts a name that
// uses all 32 with no NUL.
inline constexpr int LF_FACESIZE = 32;
struct LOGFONT {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  // In tenths of a degree: CellBox in the text code takes 900 as a quarter turn.
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  // Bytes rather than bools keep the record's layout; any non-zero value switches the style on.
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char16_t lfFaceName[LF_FACESIZE] = {};
};
// The one quality that turns antialiasing off in FontObj::Opened; every other value, the default 0
// included, leaves it on.
inline constexpr uint8_t NONANTIALIASED_QUALITY = 3;
inline constexpr uint8_t ANTIALIASED_QUALITY = 4;
inline constexpr uint8_t CLEARTYPE_QUALITY = 5;

// GetTextMetrics: the font engine's metrics carry TEXTMETRIC's fields and names.
using TEXTMETRIC = text::FontMetrics;

// ExtTextOut.
inline constexpr uint32_t ETO_OPAQUE = 0x0002;
// These are bits and may be combined; ExtTextOut acts on them only when it is given a rectangle.
inline constexpr uint32_t ETO_CLIPPED = 0x0004;

// ---- Stock objects ------------------------------------------------------------------------------------
inline constexpr int WHITE_BRUSH = 0;
// Brushes, pens, fonts and the palette share one series, so the number alone picks the object and
// must not be used twice.
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEFAULT_PALETTE = 15;
inline constexpr int DEFAULT_GUI_FONT = 17;

// GetObjectType.
inline constexpr uint32_t OBJ_PEN = 1;
inline constexpr uint32_t OBJ_BRUSH = 2;
inline constexpr uint32_t OBJ_DC = 3;
inline constexpr uint32_t OBJ_PAL = 5;
inline constexpr uint32_t OBJ_FONT = 6;
inline constexpr uint32_t OBJ_BITMAP = 7;
inline constexpr uint32_t OBJ_REGION = 8;
// Memory contexts have their own number, so a test for any device context has to accept both
// OBJ_DC and OBJ_MEMDC.
inline constexpr uint32_t OBJ_MEMDC = 10;

// ---- Raster operations --------------------------------------------------------------------------------
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
// Bits 16 to 23 are the truth table of the operation, built from pattern 0xF0, source 0xCC and
// destination 0xAA. SRCPAINT is source or destination, 0xCC | 0xAA = 0xEE; SRCAND is 0xCC & 0xAA =
// 0x88.
inline constexpr uint32_t SRCPAINT = 0x00EE0086;
inline constexpr uint32_t SRCAND = 0x008800C6;
inline constexpr uint32_t SRCINVERT = 0x00660046;
inline constexpr uint32_t SRCERASE = 0x00440328;
inline constexpr uint32_t NOTSRCCOPY = 0x00330008;
inline constexpr uint32_t NOTSRCERASE = 0x001100A6;
inline constexpr uint32_t MERGECOPY = 0x00C000CA;
inline constexpr uint32_t MERGEPAINT = 0x00BB0226;
inline constexpr uint32_t PATCOPY = 0x00F00021;
inline constexpr uint32_t PATPAINT = 0x00FB0A09;
inline constexpr uint32_t PATINVERT = 0x005A0049;
inline constexpr uint32_t DSTINVERT = 0x00550009;
inline constexpr uint32_t BLACKNESS = 0x00000042;
inline constexpr uint32_t WHITENESS = 0x00FF0062;
// Moves the background operation's table byte into the top byte and keeps the foreground code
// whole: MAKEROP4(SRCCOPY, PATCOPY) is 0xF0CC0020. The foreground code's own top byte must be
// zero, or the two would mix.
constexpr uint32_t MAKEROP4(uint32_t fore, uint32_t back) { return ((back << 8) & 0xFF000000) | fore; }

inline constexpr int TRANSPARENT = 1;
// In this mode DrawRun fills the run's cell with the background colour before drawing the glyphs.
inline constexpr int OPAQUE = 2;

// ---- Device capabilities ------------------------------------------------------------------------------
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

// ---- Regions ------------------------------------------------------------------------------------------
inline constexpr int ERROR = 0;
// An empty region is a success and not zero, so testing a result for non-zero detects failure, not
// emptiness.
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;
inline constexpr int COMPLEXREGION = 3;
inline constexpr int RGN_AND = 1;
inline constexpr int RGN_OR = 2;
// The combine modes are numbers, not bits: RGN_XOR equals RGN_AND | RGN_OR, so compare them whole.
inline constexpr int RGN_XOR = 3;
inline constexpr int RGN_DIFF = 4;
inline constexpr int RGN_COPY = 5;

// ScrollDC / ScrollWindowEx.
inline constexpr uint32_t SW_SCROLLCHILDREN = 0x0001;
inline constexpr uint32_t SW_INVALIDATE = 0x0002;
inline constexpr uint32_t SW_ERASE = 0x0004;

// ---- Gradients and blending ---------------------------------------------------------------------------
struct TRIVERTEX {
  int32_t x = 0;
  int32_t y = 0;
  // Channels are 16 bits wide with the 8-bit value in the high byte: 0x80 is written as 0x8000.
  uint16_t Red = 0;
  uint16_t Green = 0;
  uint16_t Blue = 0;
  uint16_t Alpha = 0;
};
struct GRADIENT_RECT {
  // Both fields are indexes into the vertex array passed along with the record, not coordinates.
  uint32_t UpperLeft = 0;
  uint32_t LowerRight = 0;
};
inline constexpr uint32_t GRADIENT_FILL_RECT_H = 0;
inline constexpr uint32_t GRADIENT_FILL_RECT_V = 1;
inline constexpr uint32_t GRADIENT_FILL_TRIANGLE = 2;

struct BLENDFUNCTION {
  uint8_t BlendOp = 0;
  uint8_t BlendFlags = 0;
  // 255 applies no extra fading, so a default record leaves the source at full strength.
  uint8_t SourceConstantAlpha = 255;
  uint8_t AlphaFormat = 0;
};
inline constexpr uint8_t AC_SRC_OVER = 0;
inline constexpr uint8_t AC_SRC_ALPHA = 1;

// ---- Frame controls -----------------------------------------------------------------------------------
inline constexpr uint32_t DFC_CAPTION = 1;
inline constexpr uint32_t DFC_MENU = 2;
inline constexpr uint32_t DFC_SCROLL = 3;
inline constexpr uint32_t DFC_BUTTON = 4;
inline constexpr uint32_t DFCS_BUTTONCHECK = 0x0000;
inline constexpr uint32_t DFCS_BUTTONRADIO = 0x0004;
inline constexpr uint32_t DFCS_BUTTONPUSH = 0x0010;
inline constexpr uint32_t DFCS_SCROLLUP = 0x0000;
inline constexpr uint32_t DFCS_SCROLLDOWN = 0x0001;
inline constexpr uint32_t DFCS_SCROLLLEFT = 0x0002;
// Directions are values in the low two bits: right is 3, which contains the bits of down and left.
// Mask and compare; up is 0 and has no bit to test.
inline constexpr uint32_t DFCS_SCROLLRIGHT = 0x0003;
inline constexpr uint32_t DFCS_INACTIVE = 0x0100;
inline constexpr uint32_t DFCS_PUSHED = 0x0200;
inline constexpr uint32_t DFCS_CHECKED = 0x0400;
inline constexpr uint32_t DFCS_FLAT = 0x4000;
inline constexpr uint32_t DFCS_MONO = 0x8000;

// ---- System colours -----------------------------------------------------------------------------------
// Indexes may carry SYS_COLOR_INDEX_FLAG, as the device's own headers define them.
inline constexpr int SYS_COLOR_INDEX_FLAG = 0x40000000;
// The indexes run without gaps from 0 to 28. The flag must be removed before one is used as an
// array index: 0x40000005 stands for 5.
inline constexpr int COLOR_SCROLLBAR = 0;
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
inline constexpr int COLOR_ACTIVEBORDER = 10;
inline constexpr int COLOR_INACTIVEBORDER = 11;
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
inline constexpr int COLOR_STATIC = 25;
inline constexpr int COLOR_STATICTEXT = 26;
inline constexpr int COLOR_GRADIENTACTIVECAPTION = 27;
inline constexpr int COLOR_GRADIENTINACTIVECAPTION = 28;

// ---- Icons and image lists ----------------------------------------------------------------------------
struct ICONINFO {
  bool fIcon = true;
  uint32_t xHotspot = 0;
  uint32_t yHotspot = 0;
  HBITMAP hbmMask = nullptr;  // 1 bit: 1 = transparent
  HBITMAP hbmColor = nullptr;
};
inline constexpr uint32_t DI_MASK = 0x0001;
inline constexpr uint32_t DI_IMAGE = 0x0002;
// Both bits together, DI_MASK | DI_IMAGE.
inline constexpr uint32_t DI_NORMAL = 0x0003;

inline constexpr uint32_t ILC_COLOR = 0x0000;
inline constexpr uint32_t ILC_MASK = 0x0001;
inline constexpr uint32_t ILC_COLOR16 = 0x0010;
// The colour values equal the bit depth, 0x18 being 24. That includes the bit of ILC_COLOR16, so
// compare the depth as a whole after removing ILC_MASK.
inline constexpr uint32_t ILC_COLOR24 = 0x0018;
inline constexpr uint32_t ILC_COLOR32 = 0x0020;
inline constexpr uint32_t ILD_NORMAL = 0x0000;
inline constexpr uint32_t ILD_TRANSPARENT = 0x0001;
inline constexpr uint32_t ILD_FOCUS = 0x0002;
// The same bit as ILD_FOCUS, just as ILD_BLEND50 equals ILD_SELECTED; the names are
// interchangeable.
inline constexpr uint32_t ILD_BLEND25 = 0x0002;
inline constexpr uint32_t ILD_SELECTED = 0x0004;
inline constexpr uint32_t ILD_BLEND50 = 0x0004;
inline constexpr uint32_t ILD_MASK = 0x0010;
inline constexpr uint32_t ILD_IMAGE = 0x0020;
inline constexpr uint32_t ILD_OVERLAYMASK = 0x0F00;
// Puts the overlay number into the ILD_OVERLAYMASK bits: 3 becomes 0x0300. The field holds 0 to
// 15; 16 would fall outside it.
constexpr uint32_t INDEXTOOVERLAYMASK(uint32_t i) { return i << 8; }
inline constexpr uint32_t ILCF_MOVE = 0;
inline constexpr uint32_t ILCF_SWAP = 1;

// LoadImage.
inline constexpr uint32_t IMAGE_BITMAP = 0;
inline constexpr uint32_t IMAGE_ICON = 1;

}  // namespace plat::gdi
