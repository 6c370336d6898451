/*
 * Draws a complete default skin for one screen size and returns it as named files in memory.
 * MakeLayout gives the places in units of a small screen, and Builder multiplies them by a
 * whole-number scale. DrawBackground has to run first, because the drawn controls crop their tiles
 * from base_, paint over the crop and paste the resting look into background_. Other looks collect
 * in sheet_, while sliders, the round button and the alphabets become bitmaps of their own in
 * files_. Script text gathers in images_ and elements_ along the way, and Build joins them at the
 * end, images first.
 */
#include "design.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "canvas.h"
#include "glyphs.h"

namespace skingen {
namespace {

// A calm dark theme: blue-grey surfaces, light text, one sky-blue accent.
const Colour kBackTop = Hex(0x1E2431);
const Colour kBackBottom = Hex(0x11141B);
// The same value is written out again as NormalBG in PLEDIT.TXT and as the first line of
// VISCOLOR.TXT, so a new panel colour must be changed there too if playlist and visualization are
// to match the panels.
const Colour kPanel = Hex(0x0B0E13);
const Colour kPanelEdge = Hex(0x2A3345);
const Colour kInset = Hex(0x080A0E);
const Colour kText = Hex(0xDCE4EF);
const Colour kCaption = Hex(0x69768A);
const Colour kDim = Hex(0x8A96AA);
const Colour kAccent = Hex(0x4DB8F0);
const Colour kAccentDeep = Hex(0x2A78B0);
const Colour kLcd = Hex(0x8FDCFF);
// Unlit segments of the time digits: a little lighter than kPanel, so the whole figure eight stays
// faintly visible behind the lit part.
const Colour kLcdGhost = Hex(0x17212C);
const Colour kButtonTop = Hex(0x2E3646);
const Colour kButtonBottom = Hex(0x222834);
const Colour kButtonEdge = Hex(0x3B465A);
const Colour kPressedTop = Hex(0x191E27);
const Colour kPressedBottom = Hex(0x202633);
const Colour kIcon = Hex(0xD8DFEA);
const Colour kGroove = Hex(0x252D3B);
const Colour kKnob = Hex(0xE3E9F2);
const Colour kKnobPressed = Hex(0xA9DDF8);
// The marker row of a proportional strip: two colours that stay apart on a 5-6-5 screen.
const Colour kMarkerA = Hex(0x0B0E13);
const Colour kMarkerB = Hex(0x2B3E53);

// The glyph orders of character sets 0 and 1 (a blank first).
const std::u16string kPunctuation = u"!@#$%^&*()_+-=[]{};':\",./<>?\\|`~";
// The string built by joining needs kPunctuation defined above it, since objects of one source
// file are initialised from top to bottom. A character's index here is also its place in the
// strip, so reordering the string moves the glyphs.
const std::u16string kCharset0 = u" ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789" + kPunctuation;
const std::u16string kCharset1 = u" ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789" + kPunctuation;
const std::u16string kCharset2 = u" 0123456789-:";

// Right and Bottom are the first column and row outside the box: {4, 3, 26, 16} ends at 30 and 19.
// Whether a Box holds units or pixels is not recorded; S turns the one into the other and must be
// applied once only.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  int Right() const { return x + w; }
  int Bottom() const { return y + h; }
};

// Every place of the skin, in units of a 240 x 320 (or 320 x 240) screen.
struct Layout {
  Box menu, speaker, volume;
  Box display, title, time, visSmall, bitrate, kbpsCaption, khz, khzCaption, mono, stereo;
  Box track, seekMenu;
  Box stop, back, playPause, next, open;
  Box toggles[6];  // PLAY, PAUSE, SHUFFLE, REPEAT, EQUALIZER, PLAYLIST
  Box eqPanel, eqCaption, eqOn, preamp, bands[10];
  Box listPanel, list, scrollUp, scrollBar, scrollDown;
};

// The player's column (display, seek bar, transport, buttons, equalizer) runs down the left; portrait puts
// the playlist under it, landscape beside it.
Layout MakeLayout(bool landscape) {
  Layout l;
  const int screenW = landscape ? 320 : 240, screenH = landscape ? 240 : 320;
  const int cw = landscape ? 168 : 232;  // the column's width, from x 4
  // The column's outer edge, 236 in portrait and 172 in landscape. Places in its right half are
  // measured back from here, so one formula serves both shapes.
  const int right = 4 + cw;
  l.menu = {4, 3, 26, 16};
  l.volume = {screenW - 92, 5, 86, 12};
  l.speaker = {l.volume.x - 16, 3, 14, 16};
  l.display = {4, 24, cw, 62};
  l.title = {10, 28, cw - 12, 12};
  // Nine digit cells of 11 units fill the 99 exactly; Alphabets sets that cell width, so the two
  // numbers belong together.
  l.time = {10, 42, 99, 22};
  l.visSmall = {landscape ? 114 : 116, 42, 0, 24};
  // The window takes what is left beside the time, less a margin of 6: 236 - 6 - 116 = 114 units
  // in portrait, 52 in landscape.
  l.visSmall.w = right - 6 - l.visSmall.x;
  l.bitrate = {10, 70, 20, 12};
  l.kbpsCaption = {32, 70, 26, 12};
  l.khz = {landscape ? 60 : 66, 70, 14, 12};
  l.khzCaption = {l.khz.x + 16, 70, 20, 12};
  l.stereo = {right - 48, 70, 40, 12};
  l.mono = {l.stereo.x - 28, 70, 26, 12};
  l.track = {8, 90, cw - 36, 12};
  l.seekMenu = {right - 26, 88, 24, 16};
  // Transport: two square buttons on each side of the round one.
  const int bw = landscape ? 26 : 36, gap = landscape ? 4 : 8;
  l.stop = {8, 113, bw, 28};
  l.back = {8 + bw + gap, 113, bw, 28};
  l.playPause = {4 + cw / 2 - 19, 108, 38, 38};
  // Mirrors BACK: in portrait BACK ends at 88, the round button covers 101 to 139, and NEXT starts
  // at 236 - 4 - 72 - 8 = 152, which leaves 13 units on either side of the circle.
  l.next = {right - 4 - 2 * bw - gap, 113, bw, 28};
  l.open = {right - 4 - bw, 113, bw, 28};
  for (int i = 0; i < 6; ++i) l.toggles[i] = {8 + i * (landscape ? 27 : 38), 150, landscape ? 25 : 34, 16};
  // Ends at 228 in portrait, 4 units above the playlist panel at 232, and at 236 in landscape, 4
  // units above the screen's edge.
  l.eqPanel = {4, 170, cw, screenH - (landscape ? 174 : 262)};
  l.eqCaption = {10, 173, 80, 10};
  l.eqOn = {right - 36, 172, 30, 12};
  // The sliders start 17 units below the panel's top, under the caption, and stop 3 above its
  // bottom; together that is the 20 taken off here.
  const int sliderW = landscape ? 10 : 12, sliderH = l.eqPanel.h - 20;
  l.preamp = {landscape ? 10 : 12, 187, sliderW, sliderH};
  // The bands share the preamplifier's top, width and height. That is required, because a single
  // strip drawn from bands[0] serves all eleven sliders.
  for (int i = 0; i < 10; ++i) l.bands[i] = {(landscape ? 32 : 40) + i * (landscape ? 13 : 19), 187, sliderW, sliderH};
  l.listPanel = landscape ? Box{right + 4, 24, screenW - right - 8, screenH - 28} : Box{4, 232, cw, screenH - 236};
  const Box& p = l.listPanel;
  // The list stops 16 units short of the panel's right edge and the scroll column begins at 14, so
  // a gap of 2 remains between them.
  l.list = {p.x + 4, p.y + 3, p.w - 20, p.h - 6};
  l.scrollUp = {p.Right() - 14, p.y + 3, 12, 12};
  // One unit of space separates the bar from each arrow: the upper arrow ends at p.y + 15 and the
  // lower one starts 15 above the panel's bottom, while the bar keeps 16 from both ends.
  l.scrollBar = {p.Right() - 14, p.y + 16, 12, p.h - 32};
  l.scrollDown = {p.Right() - 14, p.Bottom() - 15, 12, 12};
  return l;
}

std::string Num(int v) { return std::to_string(v); }

std::string Rect(const Box& b) {
  // Writes the two edges, not the size, and separates with semicolons: the menu box {4, 3, 26, 16}
  // becomes RECT[4;3;30;19]. Place writes the same box as 4,3,26,16, and the script lines need
  // both forms.
  return "RECT[" + Num(b.x) + ";" + Num(b.y) + ";" + Num(b.Right()) + ";" + Num(b.Bottom()) + "]";
}

std::string Place(const Box& b) { return Num(b.x) + "," + Num(b.y) + "," + Num(b.w) + "," + Num(b.h); }

struct Spot {
  int x, y;
};
std::string At(Spot p) { return Num(p.x) + "," + Num(p.y); }

// A bitmap of tiles placed in rows as they come.
class Sheet {
 public:
  explicit Sheet(int width) : width_(width) {}
  // Places the tile to the right of the last one, or starts a new row below the tallest tile so
  // far when it would cross the width. At 240 x 320 the tiles of MENU, MONO and STEREO fill 224
  // pixels of the first row, so the 24 wide SEEKMENU goes to 0,16. Later tiles don't move earlier
  // ones, which is why callers can write the returned spot into the script at once.
  Spot Add(const Canvas& tile) {
    if (x_ + tile.Width() > width_) {
      x_ = 0;
      y_ += rowHeight_;
      rowHeight_ = 0;
    }
    const Spot at{x_, y_};
    tiles_.push_back({at, tile});
    x_ += tile.Width();
    rowHeight_ = std::max(rowHeight_, tile.Height());
    return at;
  }
  Canvas Picture() const {
    // The height is known only after the last Add, which is why tiles are kept until now instead
    // of being painted as they arrive. A sheet without tiles still gets one row.
    Canvas sheet(width_, std::max(1, y_ + rowHeight_), kPanel);
    for (const auto& [at, tile] : tiles_) sheet.Paste(tile, at.x, at.y);
    return sheet;
  }

 private:
  struct Placed {
    Spot at;
    Canvas tile;
  };
  int width_;
  int x_ = 0, y_ = 0, rowHeight_ = 0;
  std::vector<Placed> tiles_;
};

// Square is the large transport button and Pill the small one; both have a face at rest. Flat
// shows its bare icon on the background and gets a face only while pressed.
enum class Look { Square, Pill, Flat };

class Builder {
 public:
  // The members are initialised in the order of their declaration, and that order matters:
  // landscape_ decides s_ and layout_. The scale is a whole division of the shorter side, 480 /
  // 240 = 2 for both large variants, so the layout fills the screen exactly only when both sides
  // are the same multiple of the small one.
  Builder(int width, int height)
      : width_(width),
        height_(height),
        landscape_(width > height),
        s_(landscape_ ? height / 240 : width / 240),
        layout_(MakeLayout(landscape_)),
        sheet_(width) {}

  std::vector<Member> Build();

 private:
  // S gives whole pixels for places and sizes; F keeps fractions, for radii, line widths and
  // half-unit shifts.
  Box S(const Box& b) const { return {b.x * s_, b.y * s_, b.w * s_, b.h * s_}; }
  float F(float v) const { return v * static_cast<float>(s_); }

  void DrawBackground();
  void DrawPanel(const Box& b, Colour fill);
  void Caption(const Box& b, std::u16string_view text, Colour colour);

  // Pressable pieces: the resting look goes into the background, the others into the sheet.
  void DrawButtonLook(Canvas& tile, Look look, Icon icon, bool pressed, bool on, bool toggle) const;
  void Button(const char* name, const Box& unitBox, Look look, Icon icon);
  void Toggle(const char* name, const Box& unitBox, const std::function<void(Canvas&, bool on, bool pressed)>& draw,
              bool tappable = true);  // an indicator gets an empty region
  void TextToggle(const char* name, const Box& unitBox, std::u16string_view text, bool pill, bool tappable);
  void PlayPause();
  void AreaButton(const char* name, const Box& place, const std::string& region);

  // Sliders: a strip of track frames and two thumbs, with its mask.
  void HorizontalSlider(const char* name, const Box& unitBox, int id, const char* file);
  // What VerticalSlider needs of a finished strip: the thumb's size in pixels for the script line,
  // and the track picture to paste into the background.
  struct Strip {
    int thumbWidth, thumbHeight;
    Canvas frame;
  };
  Strip VerticalStrip(const Box& box, int thumbHeight, int id, const char* file, bool centreTick);
  void VerticalSlider(const char* name, const Box& unitBox, int id, const Strip& strip);

  void Label(const char* name, const Box& unitBox, int alphabet);
  void Alphabets();

  void AddBitmap(int id, const char* file, const Canvas& picture);
  void AddMask(int id, const char* file, const Mask& mask);
  // Adds straight to the final script, unlike the code that appends to images_ and elements_, so
  // it is called only while Build puts the script together.
  void Line(const std::string& line) { script_ += line + "\r\n"; }

  int width_, height_;
  bool landscape_;
  int s_;
  Layout layout_;
  Canvas base_;        // the background without the controls
  Canvas background_;  // with every control in its resting look
  Sheet sheet_;
  std::string script_;
  std::string images_;    // BITMAP, MASK and ALPHA lines
  std::string elements_;  // element lines, in painting order
  std::vector<Member> files_;
};

// Takes pixels, so the caller scales first, whereas Caption takes units. The fill is inset by one
// unit with a radius smaller by the same amount, which leaves an even rim of the edge colour.
void Builder::DrawPanel(const Box& b, Colour fill) {
  const float r = F(6);
  base_.Fill(RoundRect(b.x, b.y, b.w, b.h, r), kPanelEdge);
  base_.Fill(RoundRect(b.x + F(1), b.y + F(1), b.w - F(2), b.h - F(2), r - F(1)), fill);
}

void Builder::Caption(const Box& b, std::u16string_view text, Colour colour) {
  const Box p = S(b);
  // Centres the seven dot rows in the box's height; the text starts at the left edge and is not
  // cut off at the right, so the box has to be wide enough for it.
  const float y = p.y + (p.h - 7 * s_) / 2;
  DrawDotText(base_, p.x, std::floor(y), text, colour, s_);
}

void Builder::DrawBackground() {
  base_ = Canvas(width_, height_, kBackBottom);
  // The shape's test accepts every point, so its bounds alone decide what is filled: the whole
  // screen.
  base_.Fill(Shape{0, 0, static_cast<float>(width_), static_cast<float>(height_), [](float, float) { return true; }},
             Canvas::Vertical(kBackTop, kBackBottom, 0, static_cast<float>(height_)));
  const Layout& l = layout_;
  DrawPanel(S(l.display), kPanel);
  DrawPanel(S(l.eqPanel), kPanel);
  DrawPanel(S(l.listPanel), kPanel);
  // The small visualization's window, a shade deeper than the display.
  const Box v = S(l.visSmall);
  base_.Fill(RoundRect(v.x, v.y, v.w, v.h, F(3)), kInset);
  // A dotted line between the preamplifier and the bands.
  const Box pre = S(l.preamp);
  const Box band = S(l.bands[0]);
  // Midway between the two tracks, rounded down to a whole pixel so the dots stay crisp: (24 + 40)
  // / 2 = 32 in portrait.
  const float lineX = std::floor((pre.Right() + band.x) / 2.0f);
  for (int y = pre.y + s_; y < pre.Bottom() - s_; y += 3 * s_) {
    base_.Fill(RoundRect(lineX, static_cast<float>(y), F(1), F(1), 0), kPanelEdge);
  }
  Caption(l.kbpsCaption, u"KBPS", kCaption);
  Caption(l.khzCaption, u"KHZ", kCaption);
  Caption(l.eqCaption, u"EQUALIZER", kCaption);
  const Box sp = S(l.speaker);
  DrawIcon(base_, Icon::Speaker, sp.x + sp.w / 2.0f, sp.y + sp.h / 2.0f, F(12), kDim);
  // Must stay the last step. Whatever is drawn into base_ after this copy would show up in the
  // tiles cropped from it but not around them.
  background_ = base_;
}

// Paints one look over a tile that already holds the background, so the corners outside the
// rounded face keep what lies beneath. Button uses it with toggle false, the mode switches with
// toggle true.
void Builder::DrawButtonLook(Canvas& tile, Look look, Icon icon, bool pressed, bool on, bool toggle) const {
  const float w = static_cast<float>(tile.Width()), h = static_cast<float>(tile.Height());
  if (look != Look::Flat || pressed) {
    const float r = look == Look::Square ? F(5) : F(4);
    tile.Fill(RoundRect(0, 0, w, h, r), pressed ? kPressedBottom : kButtonEdge);
    tile.Fill(RoundRect(F(1), F(1), w - F(2), h - F(2), r - F(1)),
              pressed ? Canvas::Vertical(kPressedTop, kPressedBottom, 0, h)
                      : Canvas::Vertical(kButtonTop, kButtonBottom, 0, h));
  }
  Colour colour = kIcon;
  if (toggle) colour = on ? kAccent : kDim;
  // A pressed switch keeps the colour of its state, so on and off can still be told apart under
  // the finger; a plain button lights up instead.
  if (pressed && !toggle) colour = kAccent;
  // The shorter side sets the icon's size: a 36 x 28 transport button gets 28 * 0.58 = 16.24, a 34
  // x 16 switch 16 * 0.66 = 10.56.
  const float size = std::min(w, h) * (look == Look::Square ? 0.58f : toggle ? 0.66f : 0.76f);
  // Switches raise the icon to make room for the short bar that marks the on state at the tile's
  // bottom edge.
  const float lift = toggle ? F(1.5f) : 0;
  DrawIcon(tile, icon, w / 2, h / 2 - lift + (pressed ? F(0.5f) : 0), size, colour);
  if (toggle && on) tile.Fill(Capsule({w / 2 - F(5), h - F(2.5f)}, {w / 2 + F(5), h - F(2.5f)}, F(1.5f)), kAccent);
}

// The resting look is read from the background at the button's own place, the pressed one from the
// sheet. For MENU at 240 x 320 the line is BUTTON MENU,100,101,RECT[4;3;30;19],4,3,26,16,4,3,0,0,
// the final 0,0 being the sheet's first spot.
void Builder::Button(const char* name, const Box& unitBox, Look look, Icon icon) {
  const Box b = S(unitBox);
  Canvas up = base_.Crop(b.x, b.y, b.w, b.h);
  // Copied before anything is drawn; taken after the next line, it would carry the resting icon
  // beneath the pressed one.
  Canvas down = up;
  DrawButtonLook(up, look, icon, false, false, false);
  DrawButtonLook(down, look, icon, true, false, false);
  background_.Paste(up, b.x, b.y);
  const Spot d = sheet_.Add(down);
  elements_ += std::string("BUTTON ") + name + ",100,101," + Rect(b) + "," + Place(b) + "," + At({b.x, b.y}) + "," +
               At(d) + "\r\n";
}

void Builder::Toggle(const char* name, const Box& unitBox, const std::function<void(Canvas&, bool, bool)>& draw,
                     bool tappable) {
  // The order of looks is fixed by the script line: bit 0 of the index means pressed, and indexes
  // 2 and 3 mean on. Only off-up goes into the background; the other three spots point into bitmap
  // 101. The callback runs during this call and is not kept, so it may capture the caller's locals
  // by reference.
  const Box b = S(unitBox);
  const Canvas crop = base_.Crop(b.x, b.y, b.w, b.h);
  Canvas looks[4] = {crop, crop, crop, crop};  // off-up, off-down, on-up, on-down
  for (int i = 0; i < 4; ++i) draw(looks[i], i >= 2, (i & 1) != 0);
  background_.Paste(looks[0], b.x, b.y);
  const Spot offDown = sheet_.Add(looks[1]);
  const Spot onUp = sheet_.Add(looks[2]);
  const Spot onDown = sheet_.Add(looks[3]);
  elements_ += std::string("ONOFF ") + name + ",100,101,101,101," +
               (tappable ? Rect(b) : std::string("RECT[0;0;0;0]")) + "," + Place(b) + "," + At({b.x, b.y}) + "," +
               At(offDown) + "," + At(onUp) + "," + At(onDown) + "\r\n";
}

void Builder::TextToggle(const char* name, const Box& unitBox, std::u16string_view text, bool pill, bool tappable) {
  Toggle(
      name, unitBox,
      [&](Canvas& tile, bool on, bool pressed) {
        const float w = static_cast<float>(tile.Width()), h = static_cast<float>(tile.Height());
        if (pill) {
          tile.Fill(RoundRect(0, 0, w, h, h / 2), on ? kAccentDeep : kButtonEdge);
          tile.Fill(RoundRect(F(1), F(1), w - F(2), h - F(2), h / 2 - F(1)), pressed ? kPressedBottom
                                                                             : on    ? Hex(0x173852)
                                                                                     : kButtonBottom);
        } else if (pressed) {
          tile.Fill(RoundRect(0, 0, w, h, F(3)), kPressedBottom);
        }
        // DotTextWidth counts the gap after the last glyph, and taking one dot off keeps the text
        // from sitting too far left. ON measures 12 - 1 = 11 dots; in a 30 wide box it starts at
        // floor(9.5) = 9, a whole pixel.
        const float tw = static_cast<float>((DotTextWidth(text) - 1) * s_);
        DrawDotText(tile, std::floor((w - tw) / 2), std::floor((h - 7 * s_) / 2), text, on ? kAccent : kCaption, s_);
      },
      tappable);
}

void Builder::PlayPause() {
  const Box b = S(layout_.playPause);
  const float d = static_cast<float>(b.w);
  const Canvas crop = base_.Crop(b.x, b.y, b.w, b.h);
  // Unlike other switches this one has a bitmap of its own with four tiles side by side, since its
  // round outline needs a mask. The off-up tile is pasted into the background as well, so that the
  // resting picture is complete there.
  Canvas strip(b.w * 4, b.h, kPanel);
  Mask mask(b.w * 4, b.h, true);
  for (int i = 0; i < 4; ++i) {  // off-up, off-down, on-up, on-down
    const bool on = i >= 2, pressed = (i & 1) != 0;
    Canvas tile = crop;
    tile.Fill(Circle(d / 2, d / 2, d / 2), pressed ? kAccentDeep : Hex(0x6CC6F4));
    tile.Fill(Circle(d / 2, d / 2, d / 2 - F(1)), pressed ? Canvas::Vertical(Hex(0x215F8C), Hex(0x2A74A8), 0, d)
                                                          : Canvas::Vertical(Hex(0x4FB6EE), kAccentDeep, 0, d));
    // The play triangle's centre of mass lies 0.06 of the icon's size left of the middle, about
    // one unit here, so it is moved right to look centred. The pause bars are symmetrical and
    // stay.
    DrawIcon(tile, on ? Icon::Pause : Icon::Play, d / 2 + (on ? 0 : F(1.5f)), d / 2, d * 0.42f, Hex(0xFFFFFF));
    strip.Paste(tile, b.w * i, 0);
    mask.Opaque(Circle(b.w * i + d / 2, d / 2, d / 2), b.w * i, 0, b.w, b.h);
    if (i == 0) background_.Paste(tile, b.x, b.y);
  }
  AddBitmap(102, "playpause.bmp", strip);
  AddMask(102, "playpause-mask.bmp", mask);
  // The round button answers only inside its circle.
  std::string poly = "POLY[";
  constexpr int kCorners = 12;
  // Twelve corners, 30 degrees apart, all on the circle and rounded to whole pixels. In portrait
  // at scale 1 the box is 101,108 with d = 38: corner 0 is 139,127 and corner 3 is 120,146.
  for (int i = 0; i < kCorners; ++i) {
    const double a = 2 * 3.14159265358979 * i / kCorners;
    const int x = b.x + static_cast<int>(std::lround(d / 2 + d / 2 * std::cos(a)));
    const int y = b.y + static_cast<int>(std::lround(d / 2 + d / 2 * std::sin(a)));
    poly += (i ? ";" : "") + Num(x) + ";" + Num(y);
  }
  poly += "]";
  const int w = b.w;
  elements_ += "ONOFF PLAYPAUSE,102,102,102,102," + poly + "," + Place(b) + ",0,0," + Num(w) + ",0," + Num(2 * w) +
               ",0," + Num(3 * w) + ",0\r\n";
}

// Takes pixels, not units. Both looks point at the button's own place in the background, so
// pressing it changes nothing on screen; the region is passed separately because it may be empty.
void Builder::AreaButton(const char* name, const Box& place, const std::string& region) {
  elements_ += std::string("BUTTON ") + name + ",100,100," + region + "," + Place(place) + "," +
               At({place.x, place.y}) + "," + At({place.x, place.y}) + "\r\n";
}

void Builder::HorizontalSlider(const char* name, const Box& unitBox, int id, const char* file) {
  const Box b = S(unitBox);
  const int t = b.h;  // a round thumb as tall as the track
  // Two track frames lie one above the other, with the two square thumb cells in a row below. For
  // the 86 x 12 volume slider that is 86 x 36, with thumbs at 0,24 and 12,24. The larger of the
  // two widths is taken so that a short track still has room for both thumbs.
  Canvas strip(std::max(b.w, 2 * t), 2 * b.h + t, kPanel);
  Mask mask(strip.Width(), strip.Height(), true);
  const float groove = F(4), mid = b.h / 2.0f;
  for (int f = 0; f < 2; ++f) {  // empty and filled track
    Canvas frame = base_.Crop(b.x, b.y, b.w, b.h);
    frame.Fill(RoundRect(F(1), mid - groove / 2, b.w - F(2), groove, groove / 2), f ? kAccent : kGroove);
    strip.Paste(frame, 0, f * b.h);
    if (f == 0) background_.Paste(frame, b.x, b.y);
  }
  mask.Opaque(Shape{0, 0, static_cast<float>(b.w), 2.0f * b.h, [](float, float) { return true; }}, 0, 0, b.w, 2 * b.h);
  for (int p = 0; p < 2; ++p) {  // resting and pressed thumb
    // Half a unit is taken off the radius so the round edge stays inside its cell and doesn't
    // touch the neighbouring thumb.
    const float cx = p * t + t / 2.0f, cy = 2.0f * b.h + t / 2.0f, r = t / 2.0f - F(0.5f);
    strip.Fill(Circle(cx, cy, r), Hex(0x11151C));
    strip.Fill(Circle(cx, cy, r - F(1)), p ? kKnobPressed : kKnob);
    if (!p) strip.Fill(Circle(cx, cy, F(1.5f)), kAccent);
    mask.Opaque(Circle(cx, cy, r), p * t, 2 * b.h, t, t);
  }
  AddBitmap(id, file, strip);
  // Swaps the last four characters for the mask's ending, so volume.bmp gives volume-mask.bmp;
  // file must therefore end in a three-letter extension. The temporary string lives until the call
  // returns, by when AddMask has copied the name.
  AddMask(id, (std::string(file).substr(0, std::string(file).size() - 4) + "-mask.bmp").c_str(), mask);
  // After the id come the number of track frames and the extent of one along the direction in
  // which they are stacked, here 2 and the height. The thumb's size is written twice, for the
  // resting and the pressed one.
  elements_ += std::string("SLIDER ") + name + ",HORZ," + Num(id) + ",2," + Num(b.h) + "," + Rect(b) + "," + Place(b) +
               "," + Num(t) + "," + Num(t) + "," + Num(t) + "," + Num(t) + "\r\n";
}

Builder::Strip Builder::VerticalStrip(const Box& b, int thumbHeight, int id, const char* file, bool centreTick) {
  const int tw = b.w, th = thumbHeight;
  // Here the thumbs stand to the right of a single frame, one above the other. A 12 x 38 band with
  // a thumb 7 high gives 24 x 38, with thumbs at 12,0 and 12,7.
  Canvas strip(b.w + tw, std::max(b.h, 2 * th), kPanel);
  Mask mask(strip.Width(), strip.Height(), true);
  Canvas frame = base_.Crop(b.x, b.y, b.w, b.h);
  const float groove = F(3);
  // Drawn before the groove, which then covers its middle and leaves a short mark on either side
  // at half height.
  if (centreTick) frame.Fill(RoundRect(F(2), b.h / 2.0f - F(0.5f), b.w - F(4), F(1), 0), kPanelEdge);
  frame.Fill(RoundRect(b.w / 2.0f - groove / 2, F(1), groove, b.h - F(2), groove / 2), kGroove);
  strip.Paste(frame, 0, 0);
  mask.Opaque(Shape{0, 0, static_cast<float>(b.w), static_cast<float>(b.h), [](float, float) { return true; }}, 0, 0,
              b.w, b.h);
  for (int p = 0; p < 2; ++p) {
    const float x = static_cast<float>(b.w), y = static_cast<float>(p * th);
    strip.Fill(RoundRect(x, y, tw, th, std::min(tw, th) / 2.0f), Hex(0x11151C));
    strip.Fill(RoundRect(x + F(1), y + F(1), tw - F(2), th - F(2), std::min(tw, th) / 2.0f - F(1)),
               p ? kKnobPressed : kKnob);
    // Only a thumb at least as tall as wide has room for the grip line: the scroll bar's 16 x 12
    // one gets it, the equalizer's, 7 high, does not.
    if (!p && th >= tw)
      strip.Fill(Capsule({x + tw / 2.0f, y + F(4)}, {x + tw / 2.0f, y + th - F(4)}, F(1)), kAccentDeep);
    mask.Opaque(RoundRect(x, y, tw, th, std::min(tw, th) / 2.0f), b.w, p * th, tw, th);
  }
  AddBitmap(id, file, strip);
  AddMask(id, (std::string(file).substr(0, std::string(file).size() - 4) + "-mask.bmp").c_str(), mask);
  return {tw, th, frame};
}

// Every slider of the strip's size over the same flat panel shares its track frame.
void Builder::VerticalSlider(const char* name, const Box& unitBox, int id, const Strip& strip) {
  // The frame holds the background cropped at one slider's place, so sharing is right only while
  // the panel looks the same under every slider that uses the strip. The strip's bitmap must have
  // been added under the same id.
  const Box b = S(unitBox);
  const int thumbWidth = strip.thumbWidth, thumbHeight = strip.thumbHeight;
  background_.Paste(strip.frame, b.x, b.y);
  elements_ += std::string("SLIDER ") + name + ",VERT," + Num(id) + ",1," + Num(b.w) + "," + Rect(b) + "," + Place(b) +
               "," + Num(thumbWidth) + "," + Num(thumbHeight) + "," + Num(thumbWidth) + "," + Num(thumbHeight) + "\r\n";
}

void Builder::Label(const char* name, const Box& unitBox, int alphabet) {
  elements_ += std::string("LABEL ") + name + ",100," + Num(alphabet) + "," + Rect(S(unitBox)) + "\r\n";
}

// The three alphabets: text (character set 1) and small capitals (set 0), both proportional, with a marker
// row under the glyphs whose runs give each glyph's width; and the time digits (set 2), fixed width.
void Builder::Alphabets() {
  const int glyphHeight = 10 * s_;
  auto proportional = [&](int id, const char* file, const std::u16string& characters, int charset, Colour colour) {
    // Measures first, because the canvas needs its full width before drawing. The widths must come
    // from the same DotAdvance as in the loop below, or the glyphs would not fill the strip
    // exactly.
    int along = 0;
    for (char16_t c : characters) along += DotAdvance(c) * s_;
    // The extra row for the markers is one pixel high at any scale.
    Canvas strip(along, glyphHeight + 1, kPanel);
    int x = 0;
    for (size_t i = 0; i < characters.size(); ++i) {
      const int w = DotAdvance(characters[i]) * s_;
      // Starting one unit down leaves nine units for the glyph, exactly what letters with
      // descenders such as g take; a taller glyph would run into the marker row.
      DrawDotGlyph(strip, static_cast<float>(x), static_cast<float>(s_), characters[i], colour, s_);
      // The colour changes with every character, so neighbouring runs can be told apart even when
      // equally wide. At scale 1 the blank gives a run of 3 pixels in the first colour, then A one
      // of 6 in the second.
      for (int k = 0; k < w; ++k) strip.Put(x + k, glyphHeight, i % 2 ? kMarkerB : kMarkerA);
      x += w;
    }
    files_.push_back({file, strip.Bmp24()});
    // The width is written negative for these two strips, whose real widths are in the marker row,
    // and positive for the fixed cells of the digits.
    images_ +=
        "ALPHA " + Num(id) + "," + file + ",-" + Num(6 * s_) + "," + Num(glyphHeight) + "," + Num(charset) + "\r\n";
  };
  proportional(601, "font.bmp", kCharset1, 1, kText);
  const int cw = 11 * s_, ch = 20 * s_;
  Canvas digits(cw * static_cast<int>(kCharset2.size()), ch, kPanel);
  for (size_t i = 0; i < kCharset2.size(); ++i) {
    DrawSegmentGlyph(digits, static_cast<float>(cw * static_cast<int>(i)), 0, static_cast<float>(cw),
                     static_cast<float>(ch), kCharset2[i], kLcd, kLcdGhost);
  }
  files_.push_back({"digits.bmp", digits.Bmp24()});
  images_ += "ALPHA 602,digits.bmp," + Num(cw) + "," + Num(ch) + ",2\r\n";
  proportional(603, "smallfont.bmp", kCharset0, 0, kAccent);
}

void Builder::AddBitmap(int id, const char* file, const Canvas& picture) {
  files_.push_back({file, picture.Bmp24()});
  images_ += "BITMAP " + Num(id) + "," + file + "\r\n";
}

void Builder::AddMask(int id, const char* file, const Mask& mask) {
  files_.push_back({file, mask.Bmp1()});
  images_ += "MASK " + Num(id) + "," + file + "\r\n";
}

// Meant to run once for each Builder: the text buffers, the sheet and the file list only grow, and
// the files are moved out at the end. The calls below also set the order of the script's element
// lines.
std::vector<Member> Builder::Build() {
  const Layout& l = layout_;
  DrawBackground();

  // Top bar and display.
  Button("MENU", l.menu, Look::Pill, Icon::Menu);
  HorizontalSlider("VOLUME", l.volume, 104, "volume.bmp");
  Label("SONGTITLE", l.title, 601);
  Label("TRACKVIEW", l.time, 602);
  AreaButton("VISSMALL", S(l.visSmall), Rect(S(l.visSmall)));
  Label("BITRATE", l.bitrate, 603);
  Label("KHZ", l.khz, 603);
  TextToggle("MONO", l.mono, u"MONO", false, false);  // the channel indicators only show what the player reports
  TextToggle("STEREO", l.stereo, u"STEREO", false, false);
  HorizontalSlider("TRACK", l.track, 103, "track.bmp");
  Button("SEEKMENU", l.seekMenu, Look::Flat, Icon::Clock);

  // Transport.
  Button("STOP", l.stop, Look::Square, Icon::Stop);
  Button("BACK", l.back, Look::Square, Icon::Back);
  PlayPause();
  Button("NEXT", l.next, Look::Square, Icon::Next);
  Button("OPEN", l.open, Look::Square, Icon::Eject);

  // Small buttons and the mode switches.
  Button("PLAY", l.toggles[0], Look::Pill, Icon::Play);
  Button("PAUSE", l.toggles[1], Look::Pill, Icon::Pause);
  auto toggle = [&](Icon icon) {
    return [this, icon](Canvas& tile, bool on, bool pressed) {
      DrawButtonLook(tile, Look::Pill, icon, pressed, on, true);
    };
  };
  Toggle("SHUFFLE", l.toggles[2], toggle(Icon::Shuffle));
  Toggle("REPEAT", l.toggles[3], toggle(Icon::Repeat));
  Toggle("EQUALIZER", l.toggles[4], toggle(Icon::Equalizer));
  Button("PLAYLIST", l.toggles[5], Look::Pill, Icon::Playlist);

  // Equalizer: the preamplifier, then the ten bands, between which a finger slides.
  TextToggle("EQON", l.eqOn, u"ON", true, true);
  const Box band = S(l.bands[0]);
  // Drawn once from the first band; the preamplifier and all ten bands then reuse this picture and
  // id 105.
  const Strip eq = VerticalStrip(band, 7 * s_, 105, "eqslider.bmp", true);
  VerticalSlider("PREAMP", l.preamp, 105, eq);
  // The preamplifier stays outside the group, which is closed again right after the last band.
  elements_ += "GROUP 1\r\n";
  for (int i = 0; i < 10; ++i) VerticalSlider(("EQUALIZER" + Num(i)).c_str(), l.bands[i], 105, eq);
  elements_ += "GROUP -1\r\n";

  // The playlist; the large visualization takes its place.
  Label("PLAYLISTLIST", l.list, 601);
  AreaButton("VISLARGE", S(l.list), "RECT[0;0;0;0]");
  Button("PLAYLISTSCROLLUP", l.scrollUp, Look::Flat, Icon::Up);
  const Box bar = S(l.scrollBar);
  VerticalSlider("PLAYLISTSCROLLBAR", l.scrollBar, 106, VerticalStrip(bar, 16 * s_, 106, "scrollbar.bmp", false));
  Button("PLAYLISTSCROLLDOWN", l.scrollDown, Look::Flat, Icon::Down);

  Alphabets();

  std::vector<Member> members;
  Line("' Orvanto default skin for a " + Num(width_) + " x " + Num(height_) + " screen");
  Line("BITMAP 100,background.bmp");
  Line("BITMAP 101,buttons.bmp");
  // Kept apart from elements_ while drawing, so that bitmaps, masks and alphabets are declared
  // ahead of the elements that use them, even though Alphabets runs after the labels.
  script_ += images_;
  Line("BACKGROUND 100");
  Line("PRAGMA_VALUE 2 1");
  script_ += elements_;
  members.push_back({"script.txt", std::vector<uint8_t>(script_.begin(), script_.end())});
  // Taken only now, after every control has pasted its resting look; the same holds for the sheet
  // in the next line, which needs all its tiles.
  members.push_back({"background.bmp", background_.Bmp24()});
  members.push_back({"buttons.bmp", sheet_.Picture().Bmp24()});
  for (Member& m : files_) members.push_back(std::move(m));
  // What the Skins page shows for this skin: the player at rest, at the smallest variant's size.
  members.push_back({"preview.png", background_.Shrink(s_).Png()});

  std::string pledit =
      "[Text]\r\nNormal=#B9C4D4\r\nCurrent=#FFFFFF\r\nNormalBG=#0B0E13\r\nSelectedBG=#1F4E75\r\n"
      "CurrentBG=#15202C\r\nSelectedFG=#FFFFFF\r\nFocusHighlight=#2A78B0\r\n";
  members.push_back({"PLEDIT.TXT", std::vector<uint8_t>(pledit.begin(), pledit.end())});
  // Background, dots, sixteen spectrum bands from the top, five oscilloscope shades, the peaks.
  std::string viscolor = "11,14,19\r\n42,51,69\r\n";
  for (int i = 0; i < 16; ++i) {
    // Dividing by 15 makes the sixteen steps include both end colours. With two lines before, five
    // shades and one peak colour after, the file has 24 lines.
    const Colour c = Mix(Hex(0xA8E6FF), Hex(0x1F5F8F), i / 15.0f);
    viscolor +=
        Num(static_cast<int>(c.r)) + "," + Num(static_cast<int>(c.g)) + "," + Num(static_cast<int>(c.b)) + "\r\n";
  }
  for (int i = 0; i < 5; ++i) {
    const Colour c = Mix(Hex(0x8FDCFF), Hex(0x3B6C8F), i / 4.0f);
    viscolor +=
        Num(static_cast<int>(c.r)) + "," + Num(static_cast<int>(c.g)) + "," + Num(static_cast<int>(c.b)) + "\r\n";
  }
  viscolor += "220,228,239\r\n";
  members.push_back({"VISCOLOR.TXT", std::vector<uint8_t>(viscolor.begin(), viscolor.end())});
  // The screen size is part of the name, for example default-240-320.group.
  const std::string mark = "default-" + Num(width_) + "-" + Num(height_) + ".group";
  const std::string note = "Orvanto default skin, " + Num(width_) + " x " + Num(height_) + "\r\n";
  members.push_back({mark, std::vector<uint8_t>(note.begin(), note.end())});
  return members;
}

}  // namespace

std::vector<Member> BuildDefaultSkin(int width, int height) { return Builder(width, height).Build(); }

}  // namespace skingen
