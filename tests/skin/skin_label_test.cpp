// Labels made through the factory on a real window: glyph mapping, the marquee (ticks and the finger), the
// font or alphabet choice, the label commands, scaling, the frame animation, and a golden picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/time/time.h"
#include "skin/dib.h"
#include "skin/skin_group.h"
#include "skin/skin_label.h"
#include "skin_core_support.h"
#include "test_paths.h"

namespace skin_skin_label_test {

using namespace orv;
using namespace skincore_test;
using plat::gdi::COLORREF;
using plat::gdi::RGB;

namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 8;
// Alphabet ids: the four glyph orders with fixed 5-pixel glyphs.
constexpr int kOrder0 = 20, kOrder1 = 21, kOrder2 = 22, kOrder3 = 23;
constexpr int kFont = 40;
constexpr COLORREF kFontColour = RGB(255, 255, 0);

COLORREF Background(int x, int y) { return RGB(20 + x / 2, 40 + y, 90); }

// Each glyph cell in a colour of its own that survives the 16-bit screen: its index in three channels.
COLORREF GlyphColour(int i) { return RGB((i & 7) * 32, ((i >> 3) & 7) * 32, 64 + (i >> 6) * 128); }
int GlyphIndex(COLORREF c) {
  using plat::gdi::GetBValue, plat::gdi::GetGValue, plat::gdi::GetRValue;
  if (std::abs(GetBValue(c) - 64) > 12 && std::abs(GetBValue(c) - 192) > 12) return -1;
  return (GetRValue(c) + 16) / 32 + 8 * ((GetGValue(c) + 16) / 32) + (GetBValue(c) > 128 ? 64 : 0);
}

// A strip of fixed-width cells, each in its glyph colour, along x (or down for a rotated one).
void AddStrip(Skin& skin, int id, int charset, int rotation = 0) {
  const int count = static_cast<int>(AlphabetCharacters(charset).size());
  const bool rotated = rotation != 0;
  gdi::HBITMAP strip =
      skin_test::MakeDib24(rotated ? kGlyphHeight : count * kGlyphWidth, rotated ? count * kGlyphWidth : kGlyphHeight,
                           true, [&](int x, int y) { return GlyphColour((rotated ? y : x) / kGlyphWidth); });
  skin.AddAlphabet(&strip, id, kGlyphWidth, kGlyphHeight, charset, rotation, {});
}

std::vector<int32_t> LabelLine(int background, int alphabet, int alignment) {
  return {background, alphabet, alignment};
}

class SkinLabels : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.skin = &skin_;
    CacheBitmap(100, 160, 80, Background);
    skin_.SetBackground(100);
    AddStrip(skin_, kOrder0, 0);
    AddStrip(skin_, kOrder1, 1);
    AddStrip(skin_, kOrder2, 2);
    AddStrip(skin_, kOrder3, 3);
    skin_.AddFont(kFont, u"OrvantoTest", 10, 400, 0, kFontColour);
    Pump();
  }
  void TearDown() override {
    window_.skin = nullptr;
    skin_.DeleteElements();
    UICache::Release();
  }

  SkinLabel* AddLabel(std::u16string name, RECT rect, int alphabet, int alignment = 0, int background = 0) {
    return static_cast<SkinLabel*>(
        Add(skin_, Describe(kSkinKindLabel, std::move(name), LabelLine(background, alphabet, alignment), rect)));
  }
  COLORREF Screen(int x, int y) {
    gdi::HDC dc = ui::GetDC(window_.window);
    const COLORREF c = gdi::GetPixel(dc, x, y);
    ui::ReleaseDC(window_.window, dc);
    return c;
  }
  std::vector<COLORREF> Snapshot(const RECT& r) {
    std::vector<COLORREF> pixels;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) pixels.push_back(Screen(x, y));
    return pixels;
  }
  // The characters of `order` the screen shows in the first `count` glyph cells of an alphabet label.
  std::u16string Shown(SkinElement* label, int count, int charset = 0) {
    RECT r;
    label->GetRect(&r);
    const std::u16string_view order = AlphabetCharacters(charset);
    std::u16string shown;
    for (int k = 0; k < count; ++k) {
      const int index = GlyphIndex(Screen(r.left + k * kGlyphWidth + kGlyphWidth / 2, (r.top + r.bottom) / 2));
      shown += index >= 0 && index < static_cast<int>(order.size()) ? order[index] : u'?';
    }
    return shown;
  }
  static LRESULT Send(SkinElement* e, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return e->HandleMessage(nullptr, message, wParam, lParam);
  }

  SkinWindow window_{160, 80};
  Skin skin_{window_.window, nullptr};
};

}  // namespace

TEST_F(SkinLabels, CharactersMapToTheGlyphsOfEachOrder) {
  struct Case {
    int alphabet, charset;
    std::u16string text, shown;
  };
  const std::vector<Case> cases = {
      // Order 0 shows lower case with the upper-case glyphs and an accented letter as a blank.
      {kOrder0, 0, u"Ab1\u00e9!~", u"AB1 !~"},
      {kOrder1, 1, u"Ab9\u00e9", u"Ab9 "},
      {kOrder2, 2, u"12:-x", u"12:- "},
      {kOrder3, 3, u"'\"a0", u"'\" 0"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(static_cast<int>(i));
    const int top = static_cast<int>(i) * 12;
    SkinLabel* label = AddLabel(u"L", RECT{0, top, 100, top + 10}, c.alphabet);
    label->SetText(c.text, false);
    EXPECT_EQ(label->GetGlyphOrder(), c.charset);
    EXPECT_EQ(Shown(label, static_cast<int>(c.shown.size()), c.charset), c.shown);
  }
}

TEST_F(SkinLabels, ALongTextScrollsOneGlyphPerTickAndWrapsAfterTheSeparator) {
  SkinLabel* label = AddLabel(u"SONGTITLE", RECT{0, 0, 20, 10}, kOrder0);
  label->SetText(u"ABCDEF", false);
  // The ring is "ABCDEF *** ", eleven glyphs.
  const std::vector<std::pair<int, std::u16string>> steps = {{0, u"ABCD"},  {1, u"BCDE"},  {5, u"F **"}, {6, u" ***"},
                                                             {10, u" ABC"}, {11, u"ABCD"}, {12, u"BCDE"}};
  int ticks = 0;
  for (const auto& [at, shown] : steps) {
    while (ticks < at) label->Tick(), ++ticks;
    EXPECT_EQ(Shown(label, 4), shown) << "after " << at << " ticks";
  }
  label->ResetMarquee();
  EXPECT_EQ(Shown(label, 4), u"ABCD");

  // A new text starts at its beginning; one that fits never moves.
  label->SetText(u"XYZ", false);
  for (int i = 0; i < 3; ++i) label->Tick();
  EXPECT_EQ(Shown(label, 3), u"XYZ");
  EXPECT_EQ(GlyphIndex(Screen(17, 5)), -1) << "the room after the text shows the background";
}

TEST_F(SkinLabels, TheFingerDragsTheMarqueeAndATapClicks) {
  SkinLabel* label = AddLabel(u"SONGTITLE", RECT{10, 10, 30, 20}, kOrder0);
  label->SetText(u"ABCDEF", false);
  // Three moves of a little more than one glyph to the left, released off the label.
  window_.log.clear();
  window_.Run({{Op::Down, 25, 15}, {Op::Move, 19, 15}, {Op::Move, 13, 15}});
  label->Tick();  // the display tick leaves a held marquee alone
  window_.Run({{Op::Move, 7, 15}, {Op::Up, 7, 15}});
  EXPECT_EQ(Shown(label, 4), u"DEF ");
  EXPECT_TRUE(window_.log.empty());

  // Back to the right by one step, released below the label.
  window_.Run({{Op::Down, 12, 15}, {Op::Move, 18, 15}, {Op::Move, 18, 40}, {Op::Up, 18, 40}});
  EXPECT_EQ(Shown(label, 4), u"CDEF");
  EXPECT_TRUE(window_.log.empty());

  window_.ExpectScenarios({
      {"a tap on a scrolling label", {{Op::Down, 20, 15}, {Op::Up, 20, 15}}, {"labelclicked 0 SONGTITLE"}},
      {"a tap beside it", {{Op::Down, 50, 15}, {Op::Up, 50, 15}}, {}},
  });
  EXPECT_EQ(Shown(label, 4), u"CDEF");

  label->SetText(u"AB", false);
  window_.ExpectScenarios(
      {{"a tap on a fitting label", {{Op::Down, 12, 12}, {Op::Up, 12, 12}}, {"labelclicked 0 SONGTITLE"}}});
}

TEST_F(SkinLabels, AlignmentNineShrinksATextUpToTwiceTooWideAndThatTextNeverScrolls) {
  struct Case {
    int alignment;
    size_t length;  // 4 pixels a character in the test font, in a box 40 wide
    bool scrolls;
  };
  const std::vector<Case> cases = {{9, 15, false}, {9, 20, false}, {9, 30, true}, {0, 15, true}, {9, 8, false}};
  const std::u16string pattern = u"AB CDE F GHI JK L MNOP QR STU VWX YZ";
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "alignment " << c.alignment << ", " << c.length << " characters");
    skin_.DeleteElements();
    SkinLabel* label = AddLabel(u"T", RECT{0, 0, 40, 12}, kFont, c.alignment);
    label->SetText(pattern.substr(0, c.length), false);
    const auto before = Snapshot(RECT{0, 0, 40, 12});
    label->Tick();
    EXPECT_EQ(Snapshot(RECT{0, 0, 40, 12}) != before, c.scrolls);
  }
  // The view gives an unchanged title again at every refresh: a long text goes on scrolling.
  skin_.DeleteElements();
  SkinLabel* label = AddLabel(u"T", RECT{0, 0, 40, 12}, kFont, 9);
  label->SetText(pattern, false);
  label->SetText(pattern, true);
  const auto before = Snapshot(RECT{0, 0, 40, 12});
  label->Tick();
  label->Tick();
  EXPECT_NE(Snapshot(RECT{0, 0, 40, 12}), before);
}

TEST_F(SkinLabels, ALabelDrawsWithAFontOrItsAlphabetAsTheSkinSays) {
  // The box face's characters advance 4 pixels at height 10; the alphabet's glyphs are 5 wide.
  auto systemWidth = [](int height, std::u16string_view text) {
    gdi::LOGFONT lf;
    gdi::GetObject(gdi::GetStockObject(gdi::SYSTEM_FONT), sizeof lf, &lf);
    lf.lfHeight = height;
    lf.lfWidth = 0;
    lf.lfEscapement = lf.lfOrientation = 0;
    lf.lfQuality = gdi::ANTIALIASED_QUALITY;
    gdi::HFONT font = gdi::CreateFontIndirect(&lf);
    gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
    gdi::HGDIOBJ old = gdi::SelectObject(dc, font);
    gdi::SIZE size{};
    gdi::GetTextExtentPoint32(dc, text.data(), static_cast<int>(text.size()), &size);
    gdi::SelectObject(dc, old);
    gdi::DeleteDC(dc);
    gdi::DeleteObject(font);
    return static_cast<LRESULT>(size.cx);
  };
  const std::u16string text = u"ABCD";
  const auto measure = [&](SkinElement* label) {
    return Send(label, WMU_ELEMENT_MEASURETEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  };
  EXPECT_EQ(measure(AddLabel(u"A", RECT{0, 0, 50, 10}, kOrder0)), 20);
  EXPECT_EQ(measure(AddLabel(u"F", RECT{0, 0, 50, 10}, kFont)), 16);
  EXPECT_EQ(measure(AddLabel(u"N", RECT{0, 0, 50, 10}, 0)), systemWidth(10, text));
  EXPECT_EQ(measure(AddLabel(u"M", RECT{0, 0, 50, 10}, 77)), systemWidth(10, text)) << "an alphabet without a bitmap";

  // A flag given with the text lets pragma 6 switch an alphabet label to the font.
  SkinLabel* label = AddLabel(u"G", RECT{0, 0, 50, 10}, kOrder0);
  skin_.SetPragmaValue(6, 1);
  EXPECT_EQ(measure(label), 20) << "without the flag";
  uint32_t allow = 1;
  Send(label, WMU_ELEMENT_SETTEXT, reinterpret_cast<WPARAM>(&allow), reinterpret_cast<LPARAM>(text.c_str()));
  EXPECT_EQ(measure(label), systemWidth(10, text));
  skin_.SetPragmaValue(6, 0);
  label->SetAllowGdiText(false);
  EXPECT_EQ(measure(label), 20);
}

TEST_F(SkinLabels, TheLabelCommandsAnswerWithinTheirBounds) {
  SkinLabel* label = AddLabel(u"A", RECT{0, 0, 30, 10}, kOrder0);
  auto* label2 = static_cast<SkinLabel*>(
      Add(skin_, Describe(kSkinKindLabel2, u"B", {0, kOrder2, 40, 20, 25, 10, 0, 0}, RECT{40, 20, 65, 30})));
  EXPECT_TRUE(label->IsKind(kSkinKindLabel));
  EXPECT_TRUE(label2->IsKind(kSkinKindLabel));
  RECT rect;
  label2->GetRect(&rect);
  EXPECT_EQ(rect, (RECT{40, 20, 65, 30}));
  EXPECT_EQ(Send(label, WMU_ELEMENT_GETTEXTSPACE), 30);

  // The alphabet query copies no more than the caller's buffer holds, terminated.
  struct Copy {
    WPARAM size;
    LRESULT answer;
    std::u16string copied;
  };
  const std::u16string order0(AlphabetCharacters(0));
  for (const Copy& c : std::vector<Copy>{{0, 0, u"######"}, {1, 1, u""}, {5, 1, u" ABC"}, {100, 1, order0}}) {
    SCOPED_TRACE(c.size);
    std::vector<char16_t> buffer(120, u'#');
    buffer[6] = 0;
    EXPECT_EQ(Send(label, WMU_ELEMENT_GETALPHABET, c.size, reinterpret_cast<LPARAM>(buffer.data())), c.answer);
    EXPECT_EQ(std::u16string(buffer.data()), c.copied);
    if (c.size > 0 && c.size < 100) {
      EXPECT_EQ(buffer[c.size], u'#');
    }
  }
  EXPECT_EQ(Send(label, WMU_ELEMENT_GETALPHABET, 10, 0), 0);
  std::vector<char16_t> digits(20, u'#');
  Send(label2, WMU_ELEMENT_GETALPHABET, digits.size(), reinterpret_cast<LPARAM>(digits.data()));
  EXPECT_EQ(std::u16string(digits.data()), u" 0123456789-:");
  EXPECT_EQ(Send(label, WMU_ELEMENT_GETGLYPHCOUNT), 69);
  EXPECT_EQ(Send(label2, WMU_ELEMENT_GETGLYPHCOUNT), 13);

  // Texts are held to 259 characters, and so is what the label measures.
  const std::u16string longText(300, u'A');
  label->SetText(longText, false);
  EXPECT_EQ(label->GetText().size(), SkinLabel::kMaxText);
  EXPECT_EQ(label->GetTextLength(), 259);
  EXPECT_EQ(Send(label, WMU_ELEMENT_GETCHAR, 258), u'A');
  EXPECT_EQ(Send(label, WMU_ELEMENT_GETCHAR, 259), 0);
  EXPECT_EQ(Send(label, WMU_ELEMENT_MEASURETEXT, 0, reinterpret_cast<LPARAM>(longText.c_str())), 259 * 5);
  EXPECT_EQ(Send(label, WMU_ELEMENT_MEASURETEXT, 0, reinterpret_cast<LPARAM>(u"ab\u00e9")), 15);
  EXPECT_EQ(Send(label, WMU_ELEMENT_SETTEXT, 0, 0), 1);
  EXPECT_EQ(label->GetText(), u"");
  EXPECT_EQ(Send(label, WMU_ELEMENT_GETCHAR, 0), 0);
}

TEST_F(SkinLabels, ScalingMovesTheLabelAndDrawsItsScaledGlyphs) {
  SkinLabel* label = AddLabel(u"A", RECT{4, 2, 34, 12}, kOrder0);
  label->SetText(u"ABC", false);
  skin_.Scale(true, 2, 2, 1);
  RECT rect;
  label->GetRect(&rect);
  EXPECT_EQ(rect, (RECT{8, 4, 68, 24}));
  EXPECT_EQ(label->Region().bounds(), rect);
  label->Invalidate();
  for (int k = 0; k < 3; ++k) EXPECT_EQ(GlyphIndex(Screen(8 + 10 * k + 5, 14)), k + 1) << k;
}

TEST_F(SkinLabels, AnAnimationLabelCyclesThroughThePresentGlyphsWhilePlaying) {
  // A proportional strip of five glyphs, 4 pixels each, in order 2: its marker row ends after glyph 4.
  gdi::HBITMAP strip = skin_test::MakeDib24(20, 7, true, [](int x, int y) {
    if (y == 6) return (x / 4) % 2 ? RGB(0, 0, 0) : RGB(255, 255, 255);
    return GlyphColour(x / 4);
  });
  skin_.AddAlphabet(&strip, 30, -1, 6, 2, 0, {});
  SkinLabel* clock = AddLabel(u"CLOCK", RECT{0, 40, 10, 50}, kOrder2);
  clock->SetText(u"1", false);
  EXPECT_FALSE(skin_.IsAnimated());
  skin_.AnimateFrames(1);
  EXPECT_EQ(clock->GetText(), u"1") << "a skin without animation does not animate";

  SkinLabel* frames = AddLabel(u"ANIMATION", RECT{0, 0, 8, 8}, 30);
  EXPECT_TRUE(skin_.IsAnimated());
  EXPECT_EQ(Send(frames, WMU_ELEMENT_GETGLYPHCOUNT), 5);
  std::u16string played;
  for (int i = 0; i < 5; ++i) {
    skin_.AnimateFrames(1);
    played += frames->GetText();
  }
  EXPECT_EQ(played, u"01230");
  skin_.AnimateFrames(2);
  EXPECT_EQ(frames->GetText(), u"0") << "paused";
  skin_.AnimateFrames(0);
  EXPECT_EQ(frames->GetText(), u" ") << "stopped";
  skin_.AnimateFrames(1);
  EXPECT_EQ(frames->GetText(), u"0");
  EXPECT_EQ(clock->GetText(), u"1");

  // Numbered labels run from 1 while they exist.
  Skin numbered{nullptr, nullptr};
  SkinLabel* first = static_cast<SkinLabel*>(Add(numbered, Describe(kSkinKindLabel, u"ANIMATION1", {0, 30, 0})));
  SkinLabel* second = static_cast<SkinLabel*>(Add(numbered, Describe(kSkinKindLabel, u"ANIMATION2", {0, 30, 0})));
  SkinLabel* fourth = static_cast<SkinLabel*>(Add(numbered, Describe(kSkinKindLabel, u"ANIMATION4", {0, 30, 0})));
  numbered.AnimateFrames(1);
  numbered.AnimateFrames(1);
  EXPECT_EQ(first->GetText() + second->GetText() + fourth->GetText(), u"11");
}

TEST_F(SkinLabels, ASlideShowChangesEveryFourSecondsAndHidesAllWhenStopped) {
  plat::time::FakeClock clock;
  plat::time::ScopedTestClock installed(clock);
  clock.SetTick(1000);
  Add(skin_, Describe(kSkinKindGroup, u"", {0x401}));
  SkinLabel* a = AddLabel(u"A", RECT{0, 0, 10, 10}, kOrder0);
  SkinLabel* empty = AddLabel(u"B", RECT{0, 0, 10, 10}, kOrder0);
  SkinElement* c = AddButton(skin_, u"C", 0, 0, 10, 10);
  Add(skin_, Describe(kSkinKindGroup, u"", {-1}));
  a->SetText(u"A", false);
  EXPECT_TRUE(skin_.IsAnimated());

  auto shown = [&] {
    return std::string(a->IsVisible() ? "A" : "") + (empty->IsVisible() ? "B" : "") + (c->IsVisible() ? "C" : "");
  };
  struct Step {
    uint32_t advance;
    int state;
    std::string shown;
  };
  const std::vector<Step> steps = {
      {0, 1, ""},      // the first step hides every member and starts the clock
      {4000, 1, ""},   // not more than four seconds yet
      {1, 1, "A"},     // none was shown: the first
      {4001, 1, "C"},  // the empty label is passed over
      {3000, 2, "C"},  // paused, within the period
      {1001, 2, "A"},  // the show runs on while paused
      {4001, 0, ""},   // stopped: all hidden
      {5000, 0, ""},  {5000, 1, "A"},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    clock.Advance(steps[i].advance);
    skin_.AnimateFrames(steps[i].state);
    EXPECT_EQ(shown(), steps[i].shown) << "step " << i;
  }
  // What a hidden member covered is painted again.
  Pump();
  EXPECT_EQ(GlyphIndex(Screen(2, 5)), 1);
  skin_.AnimateFrames(0);
  Pump();
  EXPECT_EQ(GlyphIndex(Screen(2, 5)), -1);
}

TEST_F(SkinLabels, ASlideShowOfEmptyLabelsOrWithoutAnEndNeverChanges) {
  plat::time::FakeClock clock;
  plat::time::ScopedTestClock installed(clock);
  clock.SetTick(1000);
  Add(skin_, Describe(kSkinKindGroup, u"", {0x402}));
  SkinLabel* first = AddLabel(u"S1", RECT{0, 0, 10, 10}, kOrder0);
  SkinLabel* second = AddLabel(u"S2", RECT{0, 0, 10, 10}, kOrder0);
  Add(skin_, Describe(kSkinKindGroup, u"", {0x403}));
  SkinLabel* open = AddLabel(u"S3", RECT{20, 0, 30, 10}, kOrder0);
  open->SetText(u"X", false);
  for (int i = 0; i < 4; ++i) {
    skin_.AnimateFrames(1);  // ends: the search goes once round the show
    clock.Advance(5000);
  }
  EXPECT_FALSE(first->IsVisible());
  EXPECT_FALSE(second->IsVisible());
  EXPECT_TRUE(open->IsVisible()) << "a show without a closing GROUP";
}

TEST_F(SkinLabels, LabelsMatchTheirGoldenImage) {
  // An alphabet label, font labels in each alignment and shrunk, a rotated alphabet, two marquees
  // mid-scroll (alphabet and font), and a LABEL2 over a background bitmap of its own.
  CacheBitmap(101, 40, 20, [](int x, int y) { return ((x / 3 + y / 3) % 2) ? RGB(60, 0, 60) : RGB(0, 60, 60); });
  AddStrip(skin_, 24, 0, 90);
  AddLabel(u"ALPHA", RECT{2, 2, 62, 12}, kOrder0)->SetText(u"Hello 42!", false);
  for (int code = 0; code < 9; ++code) {
    const int x = 2 + (code % 3) * 34, y = 16 + (code / 3) * 16;
    AddLabel(u"ALIGN", RECT{x, y, x + 32, y + 14}, kFont, code)->SetText(u"Ab c", false);
  }
  AddLabel(u"SHRUNK", RECT{2, 66, 42, 78}, kFont, 9)->SetText(u"ABCDEFGHIJKLMN", false);
  AddLabel(u"ROTATED", RECT{106, 2, 116, 60}, 24)->SetText(u"UP 7", false);
  SkinLabel* marquee = AddLabel(u"MARQUEE", RECT{120, 2, 150, 12}, kOrder0);
  marquee->SetText(u"SCROLLING", false);
  SkinLabel* fontMarquee = AddLabel(u"FONTMARQUEE", RECT{120, 16, 150, 28}, kFont);
  fontMarquee->SetText(u"A BC DEF GHIJ", false);
  for (int i = 0; i < 3; ++i) marquee->Tick(), fontMarquee->Tick();
  auto* boxed = static_cast<SkinLabel*>(
      Add(skin_, Describe(kSkinKindLabel2, u"BOXED", {101, kFont, 116, 50, 40, 20, 0, 0}, RECT{116, 50, 156, 70})));
  boxed->SetAlignment(4);
  boxed->SetText(u"Mid", false);

  gdi::HDC screen = gdi::GetDC(nullptr);
  gdi::HBITMAP target = CreateCompatibleDib(screen, 160, 80);
  gdi::ReleaseDC(nullptr, screen);
  gdi::HDC dc = gdi::CreateCompatibleDC(nullptr);
  gdi::HGDIOBJ old = gdi::SelectObject(dc, target);
  skin_.PaintAll(window_.window, dc);
  gdi::SelectObject(dc, old);
  gdi::DeleteDC(dc);
  const auto image = skin_test::Pixels(target);
  gdi::DeleteObject(target);

  EXPECT_EQ(GlyphIndex(skin_test::PixelAt(image, 4, 7)), 8);  // H
  EXPECT_EQ(GlyphIndex(skin_test::PixelAt(image, 121, 7)), 15) << "three glyphs on: O";
  EXPECT_EQ(GlyphIndex(skin_test::PixelAt(image, 110, 4)), 21) << "U, the first glyph down";
  gdi_test::ExpectMatchesGolden(image, std::string(ORVANTO_FIXTURES) + "/skin/labels.png", 8);
}

}  // namespace skin_skin_label_test
