#pragma once
// The large, finger-friendly popup menu: a menu handle shown in a window of its own with its own font,
// automatic mnemonics (or numbers on a phone), an optional dimmed snapshot of the screen behind it, a
// glossy highlight that slides from item to item and an optional indicator picture above it. It runs a
// modal loop on the caller's thread and answers as TrackPopupMenuEx does, which it falls back to while
// the named event "UberPopupMenuDisable" exists.
#include <cstdint>

#include "platform/controls/menus.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/types.h"

namespace orv {

// UberPopupMenuParams.flags.
inline constexpr uint32_t UPM_DIMBACKDROP = 0x02;
inline constexpr uint32_t UPM_HIDEDISABLED = 0x04;
inline constexpr uint32_t UPM_ANIMATE = 0x08;
inline constexpr uint32_t UPM_GRADIENT = 0x10;
inline constexpr uint32_t UPM_NOINSET = 0x20;
inline constexpr uint32_t UPM_PLAINFONT = 0x40;
inline constexpr uint32_t UPM_MNEMONICS = 0x100;
inline constexpr uint32_t UPM_NUMBERS = 0x200;

// TrackUberPopupMenu flag beside the TPM_* ones: the menu was opened with the keyboard.
inline constexpr uint32_t UPMF_KEYBOARD = 0x1000;

inline constexpr int kUberPopupMenuMaxPairs = 64;

struct UberPopupMenuPair {
  uint32_t command = 0;
  int32_t image = 0;
};

// Filled by the caller; the menu clears UPM_DIMBACKDROP in it when it cannot make the snapshot.
struct UberPopupMenuParams {
  uint32_t size = 0;  // sizeof(UberPopupMenuParams)
  uint32_t flags = 0;
  int32_t marginLeft = 0;  // the left margin also holds the check mark
  int32_t marginTop = 0;
  int32_t marginRight = 0;
  int32_t marginBottom = 0;
  plat::gdi::COLORREF backColour = 0;
  plat::gdi::COLORREF textColour = 0;
  plat::gdi::COLORREF frameColour = 0;  // also the gradients' partner colour
  plat::gdi::COLORREF highlightBackColour = 0;
  plat::gdi::COLORREF highlightTextColour = 0;
  plat::gdi::COLORREF separatorColour = 0;
  plat::gdi::COLORREF greyColour = 0;
  uint32_t horizontal = 0;  // items flow in rows
  int32_t maxWidth = 0;     // widest menu in horizontal layout
  uint32_t showIndicator = 0;
  plat::gdi::HIMAGELIST imageList = nullptr;
  int32_t pairCount = 0;  // 0..64 are used
  UberPopupMenuPair pairs[kUberPopupMenuMaxPairs] = {};
};

inline constexpr char16_t kUberPopupMenuClass[] = u"UberPopupMenu";
inline constexpr char16_t kUberPopupMenuIndicatorClass[] = u"UberPopupMenuIndicator";
inline constexpr char16_t kUberPopupMenuDisableEvent[] = u"UberPopupMenuDisable";

// Registers both window classes unless "UberPopupMenu" already is; TrackUberPopupMenu calls it too.
bool RegisterUberPopupMenuClasses();

// As TrackPopupMenuEx: with TPM_RETURNCMD the chosen command or 0; otherwise the choice is posted to the
// owner (WM_COMMAND, or WM_CANCELMODE when nothing was chosen) and the answer is 1, or 0 when nothing
// was shown (a missing argument, a wrong size word, an empty menu).
uintptr_t TrackUberPopupMenu(plat::controls::HMENU menu, uint32_t flags, int x, int y, plat::ui::HWND owner,
                             UberPopupMenuParams* params);

// Packed HSV: value in bits 0-7, saturation in bits 8-15, hue x 4 (a circle of 16383 units) above.
uint32_t RgbToHsv(plat::gdi::COLORREF colour);
plat::gdi::COLORREF HsvToRgb(uint32_t hsv);

// GradientFill where each vertex's Alpha is its transparency (0 opaque, 0xFFFF invisible); rectangle
// modes only (triangles answer 0).
bool AlphaGradientFill(plat::gdi::GradientFillProc gradientFill, plat::gdi::AlphaBlendProc alphaBlend,
                       plat::gdi::HDC dc, const plat::gdi::TRIVERTEX* vertices, uint32_t vertexCount,
                       const plat::gdi::GRADIENT_RECT* rects, uint32_t rectCount, uint32_t mode);

// Called as each menu level shows, with its window and menu, before its loop runs; for the harness's
// pictures and for driving the menu from tests.
using UberPopupMenuShownHook = void (*)(plat::ui::HWND menuWindow, plat::controls::HMENU menu, void* context);
void SetUberPopupMenuShownHook(UberPopupMenuShownHook hook, void* context);

}  // namespace orv
