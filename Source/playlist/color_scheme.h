#pragma once
// The colours and font in which playlist rows are drawn, as a skin's PLEDIT.TXT gives them.
#include <cstdint>
#include <string_view>

#include "platform/ui/types.h"

namespace orv {

class Playlist;

// 0x00BBGGRR.
using COLORREF = uint32_t;

struct PlaylistColorScheme {
  COLORREF normal = 0;
  COLORREF current = 0;
  COLORREF normalBG = 0;
  COLORREF selectedBG = 0;
  int32_t gradientOn = 0;
  COLORREF normalGradientBG = 0;
  int32_t alternateRowsOn = 0;
  COLORREF normalAltBG = 0;
  int32_t currentBackgroundOn = 0;
  COLORREF currentBG = 0;
  int32_t selectedTextOn = 0;
  COLORREF selectedFG = 0;
  int32_t focusHighlightOn = 0;
  COLORREF focusHighlight = 0;
  int32_t backgroundFlags = 0;
  int32_t highlightFlags = 0;
  int32_t fontSize = 0;
  int32_t fontGiven = 0;
  char16_t font[260] = {};
  int32_t fontWeightGiven = 0;
  int32_t fontWeight = 0;
};

// The one scheme that list windows copy.
PlaylistColorScheme& GetPlaylistColorScheme();

// The skin's hue and saturation shift for one colour; the skin engine installs it. Without it the
// colours are not shifted.
using ColourAdjuster = COLORREF (*)(COLORREF colour, int32_t hue, int32_t saturation);
void SetPlaylistColourAdjuster(ColourAdjuster adjuster);

// Null text: defaults. Non-empty text: defaults, then the PLEDIT.TXT lines. Empty text: colours stay.
// Then the font size is stored and WMU_PL_SCHEME_CHANGED (0, the scheme) goes to the playlist's
// listeners (when a playlist is given).
void LoadPlaylistColorScheme(Playlist* playlist, const std::u16string_view* text, int32_t fontSize);

// Row states of an owner-drawn row.
inline constexpr uint32_t ODS_SELECTED = 0x1;
inline constexpr uint32_t ODS_FOCUS = 0x10;

struct RowColors {
  COLORREF text = 0;
  COLORREF background = 0;
};
// The text and background colours of row `itemID` in state `itemState` (ODS_* bits).
RowColors GetPlaylistRowColors(uint32_t itemID, uint32_t itemState);
// Selects the row's colours into the record's device context (SetTextColor, SetBkColor); a null record
// or one without a device context changes nothing.
void ApplyPlaylistRowColors(const plat::ui::DRAWITEMSTRUCT* item);

}  // namespace orv
