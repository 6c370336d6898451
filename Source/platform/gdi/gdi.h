#pragma once
// The drawing layer: bitmaps and device contexts over software surfaces, raster operations, shapes,
// system colours, icons and image lists.
//
// Every call is safe from any thread. A drawing call holds the lock of the surface it draws on (and of
// the one it reads) for its duration, so the display tick thread and the UI thread may draw into DCs of
// the same surface at once. A DC itself belongs to one thread at a time, as on the device.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/gdi/text/draw_text.h"
#include "platform/gdi/types.h"

namespace plat::gdi {

class Surface;

// ---- The screen ---------------------------------------------------------------------------------------

// The device screen: one surface per process, of the device profile's size (after rotation), 16-bit
// 5-6-5 unless ConfigureScreen chose 24 bits. Made on first use.
std::shared_ptr<Surface> ScreenSurface();
// Replaces the screen surface (a new size or depth, 16 or 24); DCs made before keep the old one.
bool ConfigureScreen(int width, int height, int bitsPerPixel);

// ---- Device contexts ----------------------------------------------------------------------------------

// A DC on the whole screen surface.
HDC CreateScreenDC();
// A DC drawing onto `surface` with its logical (0, 0) at `origin` and output limited to `visible`
// (surface coordinates; null = the whole surface). The window manager hands out window DCs this way:
// the screen surface, the window's origin and its visible region. `owner` is what WindowFromDC answers.
HDC CreateTargetDC(std::shared_ptr<Surface> surface, POINT origin, HRGN visible, void* owner);
// Moves a target DC (the window moved or was uncovered); the region is copied.
bool SetTargetDCPlacement(HDC dc, POINT origin, HRGN visible);

// GetDC(null) is a screen DC. For a window the provider installed by the window manager answers; without
// one there is no window DC (null).
using WindowDCProvider = HDC (*)(void* window);
// Returns the provider it replaces.
WindowDCProvider SetWindowDCProvider(WindowDCProvider provider);
HDC GetDC(void* window);
int ReleaseDC(void* window, HDC dc);
void* WindowFromDC(HDC dc);

// A memory DC holds a 1x1 monochrome bitmap until another is selected.
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);

int SaveDC(HDC dc);
// level > 0: that saved state (and those after it are dropped); level < 0: relative to the latest.
bool RestoreDC(HDC dc, int level);

// Selecting returns the previous object of that kind (null on failure). Selecting a region copies it
// into the clip region and answers the region type cast to a handle, as the device does.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, uint32_t objectType);
HGDIOBJ GetStockObject(int index);
bool DeleteObject(HGDIOBJ object);  // stock objects are never deleted (true)
uint32_t GetObjectType(HGDIOBJ object);
// BITMAP or DIBSECTION (by size) of a bitmap, LOGPEN, LOGBRUSH, LOGFONT, or the entry count (uint16) of
// a palette. With null `out`, the size the object needs. 0 on failure.
int GetObject(HGDIOBJ object, int size, void* out);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
bool SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
bool GetViewportOrgEx(HDC dc, POINT* origin);
bool SetBrushOrgEx(HDC dc, int x, int y, POINT* previous);
int GetDeviceCaps(HDC dc, int index);

// Display driver escapes on a screen DC: QUERYESCSUPPORT (in: the escape's code; answers 1 for the codes
// below), and the video power state read and set through a 12-byte record. Answers 0 for an unknown
// escape, a DC that is not the screen's or a wrong size, -1 for a failed call.
inline constexpr int QUERYESCSUPPORT = 8;
inline constexpr int SETPOWERMANAGEMENT = 6147;
inline constexpr int GETPOWERMANAGEMENT = 6148;
struct VIDEO_POWER_MANAGEMENT {
  uint32_t Length = sizeof(VIDEO_POWER_MANAGEMENT);
  uint32_t DPMSVersion = 1;
  uint32_t PowerState = 0;
};
static_assert(sizeof(VIDEO_POWER_MANAGEMENT) == 12);
int ExtEscape(HDC dc, int escape, int inSize, const void* in, int outSize, void* out);

// ---- Clipping (logical coordinates in, device coordinates kept) ---------------------------------------
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);
int SelectClipRgn(HDC dc, HRGN region);  // null removes the clip region
int GetClipBox(HDC dc, RECT* box);
bool RectVisible(HDC dc, const RECT* rect);

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode);
int GetRgnBox(HRGN region, RECT* box);
bool PtInRegion(HRGN region, int x, int y);
int OffsetRgn(HRGN region, int dx, int dy);

// ---- Bitmaps and palettes -----------------------------------------------------------------------------
// 1 plane; 1 bit per pixel (rows padded to 16 bits, as the device's bitmaps) or the screen's depth.
HBITMAP CreateBitmap(int width, int height, uint32_t planes, uint32_t bitsPerPixel, const void* bits);
// The format of the bitmap selected in a memory DC (monochrome for a fresh one), else the screen's.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// 1, 8, 16 (BI_RGB 5-5-5 or BI_BITFIELDS masks), 24 and 32 bits; top-down when the height is negative.
// `bits` receives the pixel memory. With DIB_PAL_COLORS the colour table holds 16-bit indexes into the
// palette selected in the DC that the section is drawn from or into.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, uint32_t usage, void** bits, void* section, uint32_t offset);
COLORREF GetPixel(HDC dc, int x, int y);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);

HPALETTE CreatePalette(const LOGPALETTE* palette);
HPALETTE SelectPalette(HDC dc, HPALETTE palette, bool forceBackground);
uint32_t RealizePalette(HDC dc);
uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, uint32_t count, PALETTEENTRY* entries);

// ---- Pens and brushes ---------------------------------------------------------------------------------
HPEN CreatePen(int style, int width, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* pen);
HBRUSH CreateSolidBrush(COLORREF color);
// The bitmap is copied; a monochrome pattern takes the DC's text (0) and background (1) colours.
HBRUSH CreatePatternBrush(HBITMAP bitmap);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);

// ---- System colours -----------------------------------------------------------------------------------
// The index may carry SYS_COLOR_INDEX_FLAG. Unknown indexes give 0.
COLORREF GetSysColor(int index);
// A stock brush of the colour (never deleted); null for an unknown index.
HBRUSH GetSysColorBrush(int index);

// ---- Raster operations --------------------------------------------------------------------------------
// Colour to monochrome: a source pixel equal to the source DC's background colour becomes 1. Monochrome
// to colour: 1 becomes the destination DC's background colour, 0 its text colour.
bool BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, uint32_t rop);
// Nearest neighbour; extents of opposite signs mirror.
bool StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                uint32_t rop);
// A ROP4: mask bit 1 uses the foreground (low) operation, 0 the background (high) one.
bool MaskBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, HBITMAP mask, int maskX,
             int maskY, uint32_t rop4);
bool PatBlt(HDC dest, int x, int y, int width, int height, uint32_t rop);
// A stretched copy that leaves out source pixels of colour `transparent`.
bool TransparentImage(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                      int srcHeight, COLORREF transparent);
// Moves the pixels of `scroll` (all of the DC when null) by (dx, dy), changing only pixels inside `clip`
// (when given) and the visible part of the DC. `updateRect` gets the bounds of what the move uncovered.
bool ScrollDC(HDC dc, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* updateRect);

bool GradientFill(HDC dc, const TRIVERTEX* vertices, uint32_t vertexCount, const void* mesh, uint32_t meshCount,
                  uint32_t mode);
bool AlphaBlend(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth, int srcHeight,
                BLENDFUNCTION blend);

// GradientFill and AlphaBlend by name, as callers find them in the system library: null when the name is
// unknown or has been switched off (so the callers' fall-backs can be tried).
void* GetDrawingProc(std::string_view name);
void SetDrawingProcMissing(std::string_view name, bool missing);
using GradientFillProc = bool (*)(HDC, const TRIVERTEX*, uint32_t, const void*, uint32_t, uint32_t);
using AlphaBlendProc = bool (*)(HDC, int, int, int, int, HDC, int, int, int, int, BLENDFUNCTION);

// ---- Shapes (pen outlines, brush interiors) -----------------------------------------------------------
// The brush may be a system colour index + 1 (with or without SYS_COLOR_INDEX_FLAG).
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
bool Rectangle(HDC dc, int left, int top, int right, int bottom);
bool Ellipse(HDC dc, int left, int top, int right, int bottom);
// Alternate fill.
bool Polygon(HDC dc, const POINT* points, int count);
// A polygon filled and outlined in one colour, whatever pen and brush the DC holds (which it keeps).
bool SolidPolygon(HDC dc, const POINT* points, int count, COLORREF color);
bool Polyline(HDC dc, const POINT* points, int count);
bool MoveToEx(HDC dc, int x, int y, POINT* previous);
// Draws up to but not including the end point, which becomes the current position.
bool LineTo(HDC dc, int x, int y);
bool DrawFocusRect(HDC dc, const RECT* rect);
bool DrawFrameControl(HDC dc, RECT* rect, uint32_t type, uint32_t state);

// ---- Text ---------------------------------------------------------------------------------------------
// Faces, heights, weights, styles and escapements as LOGFONT gives them; the font engine maps the face
// names (System, Tahoma, ...) onto DejaVu faces.
HFONT CreateFontIndirect(const LOGFONT* font);
bool GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
bool GetTextExtentPoint32(HDC dc, const char16_t* text, int count, SIZE* size);
// `fit` (optional) gets how many characters fit in maxExtent; `dx` (optional, count entries) the extent
// after each character.
bool GetTextExtentExPoint(HDC dc, const char16_t* text, int count, int maxExtent, int* fit, int* dx, SIZE* size);
// (x, y) is the top-left of the text's cell. The text is drawn in the text colour (blended by coverage
// on surfaces of 16 bits and more, at half coverage on 1- and 8-bit ones) over the background colour
// when the background mode is OPAQUE. ETO_OPAQUE fills `rect` with the background colour first;
// ETO_CLIPPED keeps the text inside it. `dx` is not supported and must be null.
bool ExtTextOut(HDC dc, int x, int y, uint32_t options, const RECT* rect, const char16_t* text, uint32_t count,
                const int* dx);
bool TextOut(HDC dc, int x, int y, const char16_t* text, int count);
// count -1: the text is terminated. Answers the height of the text (0 on failure); DT_CALCRECT moves
// rect's right and bottom edges to fit the text and draws nothing.
int DrawText(HDC dc, const char16_t* text, int count, RECT* rect, uint32_t format);
using text::DT_BOTTOM;
using text::DT_CALCRECT;
using text::DT_CENTER;
using text::DT_END_ELLIPSIS;
using text::DT_EXPANDTABS;
using text::DT_LEFT;
using text::DT_NOCLIP;
using text::DT_NOPREFIX;
using text::DT_RIGHT;
using text::DT_SINGLELINE;
using text::DT_TOP;
using text::DT_VCENTER;
using text::DT_WORDBREAK;

// ---- Icons --------------------------------------------------------------------------------------------
HICON CreateIconIndirect(const ICONINFO* info);  // the bitmaps are copied
bool GetIconInfo(HICON icon, ICONINFO* info);    // new copies, owned by the caller
bool DestroyIcon(HICON icon);
bool DrawIcon(HDC dc, int x, int y, HICON icon);
// cx, cy 0: the icon's own size. DI_MASK draws the mask (SRCAND), DI_IMAGE the image (SRCINVERT when
// combined with the mask, SRCCOPY alone).
bool DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, uint32_t step, HBRUSH flickerFree, uint32_t flags);

// ---- Image lists --------------------------------------------------------------------------------------
HIMAGELIST ImageList_Create(int cx, int cy, uint32_t flags, int initial, int grow);
bool ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
bool ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
// Bitmaps wider than one image add one image per cell. Return the first new index or -1.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// Pixels of `key` become transparent, and (as on the device) black in the caller's bitmap.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF key);
// index -1 appends.
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
inline int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }
bool ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
bool ImageList_Remove(HIMAGELIST list, int index);  // -1 removes all
HICON ImageList_GetIcon(HIMAGELIST list, int index, uint32_t flags);
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
COLORREF ImageList_GetBkColor(HIMAGELIST list);
bool ImageList_SetOverlayImage(HIMAGELIST list, int image, int overlay);
bool ImageList_Copy(HIMAGELIST dest, int destIndex, HIMAGELIST src, int srcIndex, uint32_t flags);
bool ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, uint32_t style);
// A list of `count` images of cx x cy cut from the module's bitmap resource `id`, a strip of `count`
// cells stretched to fit when its cells are of another size; pixels of `key` are transparent. Null
// when the resource is missing.
HIMAGELIST LoadImageStrip(std::string_view module, uint32_t id, int count, int cx, int cy, COLORREF key);

// ---- Shell bitmap loading -----------------------------------------------------------------------------
// A DIB section from an uncompressed BMP file with a 40-byte header (1, 8, 16, 24 or 32 bits); null for
// any other file, which callers then read themselves.
HBITMAP SHLoadDIBitmap(std::u16string_view path);

// ---- Resources of a module (the program or a plug-in library, by module name) -------------------------
// A bitmap resource is a packed DIB (header, colour table, rows); an icon resource is an icon image (a
// DIB of twice the icon's height: the colour rows, then the 1-bit mask rows).
HBITMAP LoadBitmap(std::string_view module, uint32_t id);
HICON LoadIcon(std::string_view module, uint32_t id);
// IMAGE_BITMAP or IMAGE_ICON; cx, cy non-zero stretch the image to that size.
void* LoadImage(std::string_view module, uint32_t id, uint32_t type, int cx, int cy, uint32_t flags);

}  // namespace plat::gdi
