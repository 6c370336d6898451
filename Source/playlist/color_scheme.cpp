// Loading the playlist colour scheme from PLEDIT.TXT text and choosing a row's colours.
#include "playlist/color_scheme.h"

#include <algorithm>
#include <limits>
#include <string>

#include "foundation/blend_color.h"
#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/text/case.h"
#include "playlist/messages.h"
#include "playlist/playlist.h"

namespace orv {

namespace {

// Turns "key=value" text into one shared scheme and answers each row's colours from it. A load
// resets g_scheme, passes the lines one by one to ApplyLine, which hands values to ParseColour or
// ParseNumber, then shifts the colours and notifies the playlist. The row functions read the same
// g_scheme, so before the first load they return zeros (black on black). Colours are shifted in
// place during a load, so an adjuster installed later has no effect until the next recolouring
// load.
PlaylistColorScheme g_scheme;
ColourAdjuster g_adjuster = nullptr;

// The drawing layer's system colours (black on white, navy highlight).
COLORREF SysColour(int index) { return plat::gdi::GetSysColor(index); }
COLORREF WindowText() { return SysColour(plat::gdi::COLOR_WINDOWTEXT); }
COLORREF Window() { return SysColour(plat::gdi::COLOR_WINDOW); }
COLORREF Highlight() { return SysColour(plat::gdi::COLOR_HIGHLIGHT); }
COLORREF HighlightText() { return SysColour(plat::gdi::COLOR_HIGHLIGHTTEXT); }
COLORREF ActiveCaption() { return SysColour(plat::gdi::COLOR_ACTIVECAPTION); }

// Assigning a fresh struct first also clears the font, weight and flags left by the previous skin.
void SetDefaults(PlaylistColorScheme& s) {
  s = PlaylistColorScheme{};
  s.normal = WindowText();
  s.current = Highlight();
  s.normalBG = Window();
  s.selectedBG = Highlight();
  s.gradientOn = 1;
  s.normalGradientBG = BlendColor(Window(), ActiveCaption(), 64);
  s.alternateRowsOn = 0;
  s.normalAltBG = Window();
  s.currentBackgroundOn = 0;
  s.currentBG = Window();
  s.selectedTextOn = 1;
  s.selectedFG = HighlightText();
  s.focusHighlightOn = 0;
  s.focusHighlight = Highlight();
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; }

std::u16string_view SkipBlanks(std::u16string_view v) {
  size_t i = 0;
  while (i < v.size() && IsBlank(v[i])) ++i;
  return v.substr(i);
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// "#RRGGBB" to 0x00BBGGRR; only the low 24 bits of the number count.
bool ParseColour(std::u16string_view v, COLORREF* out) {
  if (v.empty() || v[0] != u'#') return false;
  v = SkipBlanks(v.substr(1));
  // A "0x" after the '#' is skipped only when a hex digit follows; otherwise its '0' is read as
  // the number.
  if (v.size() >= 2 && v[0] == u'0' && (v[1] == u'x' || v[1] == u'X') && v.size() > 2 && HexDigit(v[2]) >= 0) {
    v.remove_prefix(2);
  }
  uint32_t value = 0;
  size_t digits = 0;
  // Reading stops at the first character that is not a hex digit. Older digits shift out at the
  // top, so of "#12345678" only 345678 remains after the mask, while "#F00" is not widened and
  // means 000F00.
  for (; digits < v.size() && HexDigit(v[digits]) >= 0; ++digits) {
    value = (value << 4) | static_cast<uint32_t>(HexDigit(v[digits]));
  }
  if (digits == 0) return false;
  // Red and blue then swap places: "#FF8000" becomes 0x0080FF.
  value &= 0xFFFFFF;
  *out = ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
  return true;
}

// Takes an optional sign and the leading digits, ignoring what follows. Without a digit it returns
// false and leaves *out untouched.
bool ParseNumber(std::u16string_view v, int32_t* out) {
  v = SkipBlanks(v);
  bool negative = false;
  if (!v.empty() && (v[0] == u'-' || v[0] == u'+')) {
    negative = v[0] == u'-';
    v.remove_prefix(1);
  }
  int64_t value = 0;
  size_t digits = 0;
  for (; digits < v.size() && v[digits] >= u'0' && v[digits] <= u'9'; ++digits) {
    // The cap keeps a long digit run from overflowing 64 bits, yet lies beyond the int32 range, so
    // the final clamp still saturates: 9999999999 gives 2147483647.
    value = std::min<int64_t>(value * 10 + (v[digits] - u'0'), int64_t{1} << 32);
  }
  if (digits == 0) return false;
  if (negative) value = -value;
  *out = static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  return true;
}

void ApplyLine(PlaylistColorScheme& s, std::u16string_view line) {
  line = SkipBlanks(line);
  size_t eq = line.find(u'=');
  // Skips lines with no '=', no key or no value. Blanks before the '=' stay part of the key, so
  // "Normal =" matches nothing.
  if (eq == 0 || eq == std::u16string_view::npos || eq + 1 >= line.size()) return;
  const std::u16string_view key = line.substr(0, eq);
  const std::u16string_view value = line.substr(eq + 1);
  auto is = [&](std::u16string_view name) { return plat::text::EqualsNoCase(key, name); };

  struct ColourKey {
    std::u16string_view name;
    COLORREF* colour;
    // Switched on when the colour parses; null for colours without a switch.
    int32_t* flag;
  };
  const ColourKey colours[] = {
      {u"Normal", &s.normal, nullptr},
      {u"Current", &s.current, nullptr},
      {u"NormalBG", &s.normalBG, nullptr},
      {u"SelectedBG", &s.selectedBG, nullptr},
      {u"NormalAltBG", &s.normalAltBG, &s.alternateRowsOn},
      {u"CurrentBG", &s.currentBG, &s.currentBackgroundOn},
      {u"SelectedFG", &s.selectedFG, &s.selectedTextOn},
      {u"FocusHighlight", &s.focusHighlight, &s.focusHighlightOn},
  };
  for (const ColourKey& k : colours) {
    if (is(k.name)) {
      // A malformed colour leaves both the earlier colour and its switch as they were.
      if (ParseColour(value, k.colour) && k.flag) *k.flag = 1;
      return;
    }
  }
  if (is(u"NormalGradientBG")) {
    if (plat::device::OsVersionMajor() >= 4 && ParseColour(value, &s.normalGradientBG)) s.gradientOn = 1;
  } else if (is(u"Font")) {
    std::u16string_view word = SkipBlanks(value);
    size_t end = 0;
    while (end < word.size() && !IsBlank(word[end])) ++end;
    if (end == 0) return;
    // Only the first word is kept, cut to 259 characters so that the zero fill below leaves a
    // terminator.
    end = std::min(end, std::size(s.font) - 1);
    std::fill(std::begin(s.font), std::end(s.font), u'\0');
    std::copy_n(word.data(), end, s.font);
    s.fontGiven = 1;
  } else if (is(u"FontWeight")) {
    if (ParseNumber(value, &s.fontWeight)) s.fontWeightGiven = 1;
  } else if (is(u"BackgroundFlags")) {
    ParseNumber(value, &s.backgroundFlags);
  } else if (is(u"HighlightFlags")) {
    ParseNumber(value, &s.highlightFlags);
  }
}

}  // namespace

PlaylistColorScheme& GetPlaylistColorScheme() { return g_scheme; }

void SetPlaylistColourAdjuster(ColourAdjuster adjuster) { g_adjuster = adjuster; }

void LoadPlaylistColorScheme(Playlist* playlist, const std::u16string_view* text, int32_t fontSize) {
  PlaylistColorScheme& s = g_scheme;
  // Empty text must skip the shift as well: the kept colours were already shifted, and would drift
  // further with every load.
  const bool recolour = !text || !text->empty();
  if (recolour) SetDefaults(s);
  if (text && !text->empty()) {
    // The defaults turn on the gradient and selected text; with a skin's text, each switch comes
    // on only through its own key.
    s.gradientOn = s.alternateRowsOn = s.currentBackgroundOn = s.selectedTextOn = 0;
    s.focusHighlightOn = s.fontGiven = s.fontWeightGiven = 0;
    s.backgroundFlags = s.highlightFlags = 0;
    std::u16string_view rest = *text;
    while (!rest.empty()) {
      size_t end = rest.find_first_of(u"\r\n");
      std::u16string_view line = rest.substr(0, end);
      if (!line.empty()) ApplyLine(s, line);
      // Must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and the
      // loop would not end.
      if (end == std::u16string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  if (recolour) {
    const Settings& settings = GetSettings();
    if (settings.adjustColors && (settings.adjustColorsHue || settings.adjustColorsSat) && g_adjuster) {
      for (COLORREF* c : {&s.normal, &s.current, &s.normalBG, &s.selectedBG, &s.normalGradientBG, &s.normalAltBG,
                          &s.currentBG, &s.selectedFG, &s.focusHighlight}) {
        *c = g_adjuster(*c, settings.adjustColorsHue, settings.adjustColorsSat);
      }
    }
  }
  s.fontSize = fontSize;
  // Sent last, so listeners see the final colours and font size.
  if (playlist) playlist->Notify(WMU_PL_SCHEME_CHANGED, 0, reinterpret_cast<plat::ui::LPARAM>(&s));
}

RowColors GetPlaylistRowColors(uint32_t itemID, uint32_t itemState) {
  const PlaylistColorScheme& s = g_scheme;
  const bool selected = (itemState & ODS_SELECTED) != 0;
  const bool focus = (itemState & ODS_FOCUS) != 0;
  // Tested before the single states, since either of them would also match this row.
  if (selected && focus) {
    return {s.gradientOn ? s.normalGradientBG : s.normalBG, s.focusHighlightOn ? s.focusHighlight : s.selectedBG};
  }
  if (selected) return {s.selectedTextOn ? s.selectedFG : s.normal, s.selectedBG};
  if (focus) return {s.current, s.currentBackgroundOn ? s.currentBG : s.normalBG};
  // Odd row numbers (1, 3, 5) take the alternate background.
  return {s.normal, s.alternateRowsOn && (itemID & 1) ? s.normalAltBG : s.normalBG};
}

void ApplyPlaylistRowColors(const plat::ui::DRAWITEMSTRUCT* item) {
  if (!item || !item->hDC) return;
  const RowColors colors = GetPlaylistRowColors(item->itemID, item->itemState);
  auto dc = static_cast<plat::gdi::HDC>(item->hDC);
  plat::gdi::SetTextColor(dc, colors.text);
  plat::gdi::SetBkColor(dc, colors.background);
}

}  // namespace orv
