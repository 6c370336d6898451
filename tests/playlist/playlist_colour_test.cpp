// The playlist colour scheme: defaults, PLEDIT.TXT text and row colours.
#include <gtest/gtest.h>

#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/ui/ui.h"
#include "playlist/color_scheme.h"
#include "playlist/playlist.h"
#include "playlist_test_support.h"

namespace orv::playlist_playlist_colour_test {
namespace {

using namespace orv::testing;

// Loads from a text with no playlist to notify. Even an empty text is passed as a pointer, and so
// differs from the null that asks for the defaults.
void Load(std::u16string_view text, int32_t fontSize = 15) { LoadPlaylistColorScheme(nullptr, &text, fontSize); }
void LoadDefaults(int32_t fontSize = 15) { LoadPlaylistColorScheme(nullptr, nullptr, fontSize); }
std::u16string Font() { return GetPlaylistColorScheme().font; }

TEST(PlaylistColours, DefaultsAndTheNotice) {
  Playlist list;
  plat::ui::HWND listener = MakeRecorder();
  list.AddListener(listener);
  // Drops what was recorded while setting up, so the exact comparison below sees only the messages
  // of the load.
  HeardLog().clear();
  LoadPlaylistColorScheme(&list, nullptr, 15);
  const PlaylistColorScheme& s = GetPlaylistColorScheme();
  EXPECT_EQ(s.normal, 0x000000u);
  EXPECT_EQ(s.normalBG, 0xFFFFFFu);
  EXPECT_EQ(s.selectedBG, s.current);
  EXPECT_EQ(s.gradientOn, 1);
  EXPECT_EQ(s.selectedTextOn, 1);
  // The sum is a short way to require that all four flags are off.
  EXPECT_EQ(s.alternateRowsOn + s.currentBackgroundOn + s.focusHighlightOn + s.fontGiven, 0);
  // White with a quarter of the navy caption colour: 0xBF in red and green, 0xDF in blue.
  EXPECT_EQ(s.normalGradientBG, 0xDFBFBFu);
  EXPECT_EQ(s.fontSize, 15);
  // Exactly one notice is expected, carrying the address of the shared scheme itself, so a
  // listener reads the live colours through it.
  EXPECT_EQ(Messages(listener), (std::vector<std::tuple<plat::ui::UINT, intptr_t, intptr_t>>{
                                    {WMU_PL_SCHEME_CHANGED, 0, reinterpret_cast<intptr_t>(&s)}}));
  plat::ui::DestroyWindow(listener);
}

TEST(PlaylistColours, PleditTextSetsColoursAndClearsTheFlags) {
  LoadDefaults();
  // Mixes line ends and the case of the keys, and starts with a section line; none of these may
  // stop a colour from being read.
  Load(u"[Text]\r\nNormal=#00FF00\r\ncurrent=#FFFFFF\nNormalBG=#FF0000\r\nSelectedBG=#0000FF\r\n");
  const PlaylistColorScheme& s = GetPlaylistColorScheme();
  EXPECT_EQ(s.normal, 0x00FF00u);
  EXPECT_EQ(s.current, 0xFFFFFFu);
  EXPECT_EQ(s.normalBG, 0x0000FFu);  // red, stored with red in the low byte
  EXPECT_EQ(s.selectedBG, 0xFF0000u);
  // The defaults have the gradient and the selected text colour on. A text that names neither key
  // must turn them off, not just leave them.
  EXPECT_EQ(s.gradientOn + s.alternateRowsOn + s.selectedTextOn + s.focusHighlightOn, 0);
  // A selected row then takes Normal as its text colour.
  RowColors selected = GetPlaylistRowColors(0, ODS_SELECTED);
  EXPECT_EQ(selected.text, s.normal);
  EXPECT_EQ(selected.background, s.selectedBG);
}

TEST(PlaylistColours, EveryKeyAndBadValues) {
  // Each optional colour also turns on its flag when its key is present. Leading blanks and the
  // case of a key are ignored, but a blank before the equals sign becomes part of the key.
  Load(
      u"  normalaltbg=#010203\n"
      u"CurrentBG=#040506\n"
      u"SelectedFG=#070809\n"
      u"FocusHighlight=#0A0B0C\n"
      u"NormalGradientBG=#0D0E0F\n"
      u"Font=Tahoma Bold Italic\n"
      u"FontWeight=700\n"
      u"BackgroundFlags=3\n"
      u"HighlightFlags=-2\n"
      u"Normal=123456\n"    // no '#': ignored
      u"Current=#\n"        // no digits: ignored
      u"Normal =#FFFFFF\n"  // the key includes the blank: unknown
      u"Unknown=#FFFFFF\n");
  const PlaylistColorScheme& s = GetPlaylistColorScheme();
  EXPECT_EQ(s.normalAltBG, 0x030201u);
  EXPECT_EQ(s.alternateRowsOn, 1);
  EXPECT_EQ(s.currentBG, 0x060504u);
  EXPECT_EQ(s.currentBackgroundOn, 1);
  EXPECT_EQ(s.selectedFG, 0x090807u);
  EXPECT_EQ(s.selectedTextOn, 1);
  EXPECT_EQ(s.focusHighlight, 0x0C0B0Au);
  EXPECT_EQ(s.focusHighlightOn, 1);
  EXPECT_EQ(s.normalGradientBG, 0x0F0E0Du);
  EXPECT_EQ(s.gradientOn, 1);
  EXPECT_EQ(Font(), u"Tahoma");
  EXPECT_EQ(s.fontGiven, 1);
  EXPECT_EQ(s.fontWeight, 700);
  EXPECT_EQ(s.fontWeightGiven, 1);
  EXPECT_EQ(s.backgroundFlags, 3);
  EXPECT_EQ(s.highlightFlags, -2);
  EXPECT_EQ(s.normal, 0x000000u);  // still the default
  // A long colour keeps its low 24 bits; a font name longer than the field is cut.
  Load(u"Normal=#7F123456\nFont=" + std::u16string(300, u'x'));
  // #7F123456 keeps 0x123456, and swapping red and blue for storage gives 0x563412.
  EXPECT_EQ(s.normal, 0x563412u);
  EXPECT_EQ(Font(), std::u16string(259, u'x'));
}

TEST(PlaylistColours, GradientColourNeedsVersionFour) {
  plat::device::Profile old;
  old.osMajor = 3;
  plat::device::ScopedProfile profile(old);
  Load(u"NormalGradientBG=#102030");
  // With major version 3 the key is passed over altogether: the flag stays off and the colour
  // given is not stored either.
  EXPECT_EQ(GetPlaylistColorScheme().gradientOn, 0);
  EXPECT_NE(GetPlaylistColorScheme().normalGradientBG, 0x302010u);
}

TEST(PlaylistColours, EmptyTextOnlyPassesTheFontSizeOn) {
  Load(u"Normal=#112233\nFont=Arial");
  // A copy rather than a reference, because the next load works on the same shared scheme and
  // would change both sides of the comparison.
  const PlaylistColorScheme before = GetPlaylistColorScheme();
  Load(u"", 22);
  const PlaylistColorScheme& s = GetPlaylistColorScheme();
  EXPECT_EQ(s.normal, before.normal);
  EXPECT_EQ(Font(), u"Arial");
  EXPECT_EQ(s.fontSize, 22);
}

// Ignores the shift amounts and masks the unused top byte. Inverting twice gives the first colour
// back, so a shift applied a second time by mistake would show.
COLORREF Invert(COLORREF c, int32_t, int32_t) { return ~c & 0xFFFFFF; }

TEST(PlaylistColours, ColourAdjustmentShiftsEveryColour) {
  Settings& settings = GetSettings();
  // The adjustment needs this switch and a hue other than 0; further down, setting the hue to 0 is
  // enough to stop it.
  settings.adjustColors = 1;
  settings.adjustColorsHue = 30;
  SetPlaylistColourAdjuster(&Invert);
  LoadDefaults();
  const PlaylistColorScheme& s = GetPlaylistColorScheme();
  EXPECT_EQ(s.normal, 0xFFFFFFu);
  EXPECT_EQ(s.normalBG, 0x000000u);
  // The inverse of 0x800000, which is navy with its blue in the high byte.
  EXPECT_EQ(s.focusHighlight, 0x7FFFFFu);
  Load(u"", 15);  // an empty text does not shift again
  // The reference still points at the shared scheme, so it shows the state after each later load.
  EXPECT_EQ(s.normal, 0xFFFFFFu);
  settings.adjustColorsHue = 0;  // no shift asked: colours stay
  LoadDefaults();
  EXPECT_EQ(s.normal, 0x000000u);
  // The settings and the adjuster outlive the test. Left in place, they would go on affecting the
  // colours that later tests load.
  settings.adjustColors = 0;
  SetPlaylistColourAdjuster(nullptr);
}

TEST(PlaylistColours, RowColoursByState) {
  // Each key gets its own small blue value, so a result names its source: #000003 is stored as
  // 0x030000 and can only have come from NormalBG.
  Load(u"Normal=#000001\nCurrent=#000002\nNormalBG=#000003\nSelectedBG=#000004\n");
  const PlaylistColorScheme& s = GetPlaylistColorScheme();
  struct Case {
    uint32_t id, state;
    COLORREF text, background;
  };
  // Flags off: the plain colours.
  for (const Case& c :
       {Case{0, 0, 0x010000, 0x030000}, Case{1, 0, 0x010000, 0x030000}, Case{0, ODS_SELECTED, 0x010000, 0x040000},
        Case{0, ODS_FOCUS, 0x020000, 0x030000}, Case{0, ODS_SELECTED | ODS_FOCUS, 0x030000, 0x040000}}) {
    // With the flags off, row 1 looks like row 0, and a row both selected and focused uses
    // NormalBG as its text on SelectedBG.
    RowColors r = GetPlaylistRowColors(c.id, c.state);
    EXPECT_EQ(r.text, c.text) << c.id << " " << c.state;
    EXPECT_EQ(r.background, c.background) << c.id << " " << c.state;
  }
  // Flags on: the optional colours.
  Load(
      u"Normal=#000001\nNormalBG=#000003\nSelectedBG=#000004\nNormalGradientBG=#000005\n"
      u"NormalAltBG=#000006\nCurrentBG=#000007\nSelectedFG=#000008\nFocusHighlight=#000009\n");
  // Row 3 now takes NormalAltBG, and the focused row CurrentBG. Selected and focused together give
  // NormalGradientBG as text on FocusHighlight. This text has no Current key, so that colour is
  // read from the scheme instead of being written out.
  for (const Case& c :
       {Case{0, 0, 0x010000, 0x030000}, Case{3, 0, 0x010000, 0x060000}, Case{0, ODS_SELECTED, 0x080000, 0x040000},
        Case{0, ODS_FOCUS, s.current, 0x070000}, Case{0, ODS_SELECTED | ODS_FOCUS, 0x050000, 0x090000}}) {
    RowColors r = GetPlaylistRowColors(c.id, c.state);
    EXPECT_EQ(r.text, c.text) << c.id << " " << c.state;
    EXPECT_EQ(r.background, c.background) << c.id << " " << c.state;
  }
}

}  // namespace
}  // namespace orv::playlist_playlist_colour_test
