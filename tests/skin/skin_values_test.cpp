// The value controls: slider tracks, values and drags, the ratchet's steps and edge zones, the dial's
// angles (the fixed-point CORDIC against double precision), wrapping and values, the factory's cases, and
// all of them painted against a golden image.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/gdi_test_support.h"
#include "platform/ui/system.h"
#include "skin/skin_script.h"
#include "skin/skin_slider.h"
#include "skin_core_support.h"
#include "test_paths.h"

namespace skin_skin_values_test {

using namespace orv;
using namespace skincore_test;
using plat::gdi::COLORREF;
using plat::gdi::RGB;

namespace {

constexpr double kPi = 3.14159265358979323846;

// {orientation, bitmap, frameCount, frameStep, x, y, width, height, thumbW, thumbH, pressedW, pressedH}
SkinElementDescription SliderLine(int32_t kind, std::u16string name, std::vector<int32_t> values, RECT region) {
  return Describe(kind, std::move(name), std::move(values), region);
}

// The horizontal slider of the edge cases: region 10..110, thumbs 20 and 24 wide, ten frames.
SkinSlider* MakeTrackSlider(Skin* skin, int32_t orientation = SkinSlider::kHorizontal) {
  // Both orientations share the bitmap place and thumb sizes, since the track comes from the
  // region. Horizontally half the wider thumb, 24 / 2 = 12, stays off each end: 22..98, 76 pixels.
  // Vertically the thumbs are 10 high, so 5 stays off each end: 55..245, 190 pixels.
  const RECT region = orientation == SkinSlider::kHorizontal ? RECT{10, 100, 110, 120} : RECT{210, 50, 230, 250};
  // The factory returns a raw base pointer: the unit tests wrap it in a unique_ptr, the window
  // fixture adds it to its skin. Both orientations are named VOLUME, so a fixture holding two must
  // rename one.
  return static_cast<SkinSlider*>(SkinElementFactory(
      skin, SliderLine(kSkinKindSlider, u"VOLUME", {orientation, 1, 10, 8, 10, 100, 100, 20, 20, 10, 24, 10}, region)));
}

// A dial about (150, 150) with `frames` frames over 0..360 degrees and values 0..100.
SkinElementDescription DialLine(int32_t frames, int32_t minAngle = 0, int32_t maxAngle = 360, int32_t low = 0,
                                int32_t high = 100) {
  // The numbers from minAngle on stand in the order of SetDialGeometry's arguments. The region is
  // 101 pixels a side, and (100 + 201) / 2 truncates to the centre 150.
  return Describe(kSkinKindDial, u"DIAL", {0, 0, minAngle, maxAngle, low, high, frames, 2, 2, 8, 13},
                  {100, 100, 201, 201});
}

LRESULT Send(SkinElement* element, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  // Calls the element directly with a null window, so the test reads the element's own answer.
  return element->HandleMessage(nullptr, message, wParam, lParam);
}

// Angles are 16.16 fixed-point degrees: 45 degrees is 45 x 65536 = 2949120.
double DegreesOf(int64_t fixed) { return static_cast<double>(fixed) / 65536.0; }

}  // namespace

// ---- CORDIC -------------------------------------------------------------------------------------------

TEST(SkinCordic, VectoringAndRotationMatchDoublePrecision) {
  // Axes, all four quadrants, and short and long vectors. CORDIC steps alone converge only to
  // about 99.9 degrees either side of zero, so vectors with negative x need a turn beforehand.
  // (-700, 2) and (-700, -2) lie on the two sides of the jump from 180 to -180.
  const struct {
    double x, y;
  } vectors[] = {{100, 0},  {0, 100},   {-100, 0},       {0, -100}, {3, 4},          {-3, 4},      {-3, -4},
                 {3, -4},   {1, 1},     {1000, 1},       {1, 0},    {-1, -1},        {0.25, -0.5}, {12345, 6789},
                 {-700, 2}, {-700, -2}, {30000, -20000}, {2, 1000}, {-32767, 32767}, {5, -12}};
  for (const auto& v : vectors) {
    SCOPED_TRACE(::testing::Message() << v.x << ", " << v.y);
    int64_t magnitude = 0, angle = 0;
    CordicVector(std::llround(v.x * 65536), std::llround(v.y * 65536), &magnitude, &angle);
    const double length = std::hypot(v.x, v.y);
    double expected = std::atan2(v.y, v.x) * 180 / kPi;
    // For (-100, 0) the expected angle is 180; an answer of -180 is 360 away and gets 360 added
    // before the comparison.
    double got = DegreesOf(angle);
    // -180 and 180 are one direction.
    if (std::abs(got - expected) > 180) got += got < 0 ? 360 : -360;
    EXPECT_NEAR(got, expected, 0.001);
    // The relative part allows for error that grows with the vector, the fixed part for two units
    // of the last binary place, which dominate when the vector is very short.
    EXPECT_NEAR(static_cast<double>(magnitude) / 65536, length, length * 2e-4 + 2.0 / 65536);

    // Turning the vector back by its own angle lays it on the x axis.
    int64_t x = std::llround(v.x * 65536), y = std::llround(v.y * 65536);
    // Uses the angle just measured, so this also checks that the two functions agree on sign and
    // scale: x must come back as the length and y as zero.
    CordicRotate(&x, &y, -angle);
    EXPECT_NEAR(static_cast<double>(x) / 65536, length, length * 2e-4 + 2.0 / 65536);
    EXPECT_NEAR(static_cast<double>(y) / 65536, 0, length * 2e-4 + 2.0 / 65536);
  }
  // Both sides of each quarter turn, angles beyond one full turn, and negative ones, because the
  // rotation has to reduce its angle before the iteration can reach it.
  for (int degrees : {0, 1, 45, 89, 90, 91, 135, 179, 180, 181, 269, 270, 359, 360, 450, 719, -1, -90, -91, -270}) {
    SCOPED_TRACE(degrees);
    int64_t x = 200 * 65536, y = 0;
    CordicRotate(&x, &y, int64_t{degrees} * 65536);
    EXPECT_NEAR(static_cast<double>(x) / 65536, 200 * std::cos(degrees * kPi / 180), 0.05);
    EXPECT_NEAR(static_cast<double>(y) / 65536, 200 * std::sin(degrees * kPi / 180), 0.05);
  }
  // Starting at 1 shows that the zero vector writes both results instead of leaving them
  // untouched.
  int64_t magnitude = 1, angle = 1;
  CordicVector(0, 0, &magnitude, &angle);
  EXPECT_EQ(magnitude, 0);
  EXPECT_EQ(angle, 0);
}

TEST(SkinCordic, PolarConversionsAreWithinAPixelAndADegree) {
  const POINT c{150, 150};
  // Starting from -120, these steps never land on zero: dy passes from -1 to 16 and dx from -3 to
  // 10. The centre, which has no angle, is checked separately below.
  for (int dy = -120; dy <= 120; dy += 17)
    for (int dx = -120; dx <= 120; dx += 13) {
      SCOPED_TRACE(::testing::Message() << dx << ", " << dy);
      const SkinPolar polar = SkinPointToPolar(c, c.x + dx, c.y + dy);
      // The arguments are swapped and y negated because the dial counts from straight up,
      // clockwise, while screen y grows downwards. A point to the right, dx 10 and dy 0, would
      // give atan2(10, 0) = 90.
      double expected = std::atan2(dx, -dy) * 180 / kPi;
      if (expected < 0) expected += 360;
      double diff = std::abs(polar.angle - expected);
      // Measures the short way round: 359.7 against 0 is a difference of 0.3, not 359.7.
      diff = std::min(diff, 360 - diff);
      EXPECT_LE(diff, 1.0);
      EXPECT_GE(polar.angle, 0);
      EXPECT_LT(polar.angle, 360);
      // The radius is truncated to whole pixels.
      const double length = std::hypot(dx, dy);
      // Truncation leaves the radius between length - 1 and length, so the middle of that span is
      // compared with a tolerance of half a pixel.
      EXPECT_NEAR(polar.radius, length - 0.5, 0.5 + length * 2e-4);
    }
  for (int r : {1, 7, 40, 300})
    for (int a = -30; a <= 400; a += 23) {
      SCOPED_TRACE(::testing::Message() << r << " at " << a);
      // The angles run from below 0 to beyond 360, so the conversion must accept unreduced input.
      const POINT p = SkinPolarToPoint(c, r, a);
      EXPECT_LE(std::abs(p.x - (c.x + r * std::sin(a * kPi / 180))), 1.0);
      EXPECT_LE(std::abs(p.y - (c.y - r * std::cos(a * kPi / 180))), 1.0);
    }
  // Straight up is 0, clockwise; a hair left of up is -0.3 degrees, truncated to 0; the centre is radius 0.
  EXPECT_EQ(SkinPointToPolar(c, 150, 50).angle, 0);
  // One pixel below level is 90.57 degrees, truncated to 90.
  EXPECT_EQ(SkinPointToPolar(c, 250, 151).angle, 90);
  EXPECT_EQ(SkinPointToPolar(c, 149, 0).angle, 0);
  EXPECT_EQ(SkinPointToPolar(c, 150, 150).radius, 0);
  // With radius 0 the angle must not matter.
  const POINT centre = SkinPolarToPoint(c, 0, 77);
  EXPECT_EQ(centre.x, c.x);
  EXPECT_EQ(centre.y, c.y);
  // Coordinates beyond 16.16's reach of 32 bits still convert.
  EXPECT_NEAR(SkinPointToPolar(POINT{-30000, 0}, 30000, 0).radius, 60000, 60000 * 2e-4);
}

// ---- SLIDER -------------------------------------------------------------------------------------------

TEST(SkinSliderTrack, RegionAndThumbsFixTheTrackAndPositions) {
  std::unique_ptr<SkinSlider> h(MakeTrackSlider(nullptr));
  EXPECT_EQ(h->GetTrackStart(), 22);
  EXPECT_EQ(h->GetTrackEnd(), 98);
  EXPECT_TRUE(h->IsKind(kSkinKindSlider));
  EXPECT_EQ(Send(h.get(), WMU_ELEMENT_GETORIENTATION), 1);
  std::unique_ptr<SkinSlider> v(MakeTrackSlider(nullptr, SkinSlider::kVertical));
  EXPECT_EQ(v->GetTrackStart(), 55);  // the larger thumb height, 10
  EXPECT_EQ(v->GetTrackEnd(), 245);
  EXPECT_EQ(Send(v.get(), WMU_ELEMENT_GETORIENTATION), 2);

  // Each row starts from the state the previous one left, so the order matters. The frame is
  // offset x 10 / 76, truncated and held to the last frame: 38 gives 5, 75 gives 9.87 and so 9,
  // and 76 would give 10 but stays at 9. A changed offset counts even when the frame stays the
  // same, as from 76 to 75.
  const struct {
    int32_t pos;
    bool preview;
    int32_t offset, frame;
    bool changed;
  } cases[] = {
      {5, true, 0, 0, false},  // a tap before the track previews its start
      {60, true, 38, 5, true},
      {60, true, 38, 5, false},
      {98, false, 76, 9, true},
      {200, false, 76, 9, false},
      {22, false, 0, 0, true},
      {97, false, 75, 9, true},
      {kSkinNoValue, false, kSkinNoValue, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pos);
    const int32_t committed = h->GetOffset();
    EXPECT_EQ(h->SetPosition(c.pos, c.preview), c.changed);
    EXPECT_EQ(c.preview ? h->GetPreviewOffset() : h->GetOffset(), c.offset);
    EXPECT_EQ(c.preview ? h->GetPreviewIndex() : h->GetFrameIndex(), c.frame);
    if (c.preview) {
      // A preview belongs to a drag still under way and must leave the committed offset alone.
      EXPECT_EQ(h->GetOffset(), committed);
    }
  }
}

TEST(SkinSliderTrack, SetValueScalesToTheTrackAndIsGuarded) {
  std::unique_ptr<SkinSlider> s(MakeTrackSlider(nullptr));
  // The rows build on each other: the answer is 1 when the shown value changed and 0 when it was
  // already there. 200 of 100 is held at the track's end, where the slider already stands, and so
  // answers 0. A maximum of 0 means there is no value, whatever the value argument says.
  const struct {
    uint32_t value, maximum;
    LRESULT answer;
    int32_t offset;
  } cases[] = {
      {30, 100, 1, 22},  // 30 x 0.76 = 22.8, truncated
      {30, 100, 0, 22},        {100, 100, 1, 76},
      {0, 100, 1, 0},          {0xFFFFFFFFu, 1, 1, 76},  // value x scale would overflow an int
      {200, 100, 0, 76},       {7, 0, 1, kSkinNoValue},
      {7, 0, 0, kSkinNoValue}, {50, 100, 1, 38},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Send(s.get(), WMU_ELEMENT_SETVALUE, c.value, c.maximum), c.answer);
    EXPECT_EQ(s->GetOffset(), c.offset);
  }
  // The answer packs the track length into the high word and the offset into the low word.
  EXPECT_EQ(Send(s.get(), WMU_ELEMENT_GETVALUE), (76 << 16) | 38);
  Send(s.get(), WMU_ELEMENT_SETVALUE, 0, 0);
  // A missing value reads as offset 0 here, so this message can't tell it from a slider standing
  // at its start; HasValue can.
  EXPECT_EQ(Send(s.get(), WMU_ELEMENT_GETVALUE), 76 << 16);

  // A track without length: a region no wider than the thumb.
  std::unique_ptr<SkinSlider> flat(static_cast<SkinSlider*>(SkinElementFactory(
      nullptr, SliderLine(kSkinKindSlider, u"FLAT", {1, 1, 10, 8, 0, 0, 24, 10, 24, 10, 24, 10}, {0, 0, 24, 10}))));
  // Half of 24 from each end of 0..24 leaves 12..12. The length of zero must not become a divisor,
  // neither for the frame nor for the value, and so every request below leaves offset 0 and
  // reports no change.
  EXPECT_EQ(flat->GetTrackStart(), flat->GetTrackEnd());
  EXPECT_FALSE(flat->SetPosition(12, false));
  EXPECT_EQ(flat->GetFrameIndex(), 0);
  EXPECT_EQ(Send(flat.get(), WMU_ELEMENT_SETVALUE, 70, 100), 0);
  EXPECT_EQ(Send(flat.get(), WMU_ELEMENT_SETVALUE, 0xFFFFFFFFu, 1), 0);
  EXPECT_EQ(flat->GetOffset(), 0);
}

TEST(SkinSliderTrack, ScalingKeepsTheTrackAndTheMissingValue) {
  std::unique_ptr<SkinSlider> s(MakeTrackSlider(nullptr));
  Send(s.get(), WMU_ELEMENT_SETVALUE, 50, 100);
  // x is doubled and y tripled: the track 22..98 becomes 44..196, and the offset 38 grows with it
  // to 76, so the thumb keeps its relative place.
  s->Scale(2, 3, 1);
  EXPECT_EQ(s->GetTrackStart(), 44);
  EXPECT_EQ(s->GetTrackEnd(), 196);
  EXPECT_EQ(s->GetOffset(), 76);
  RECT r{};
  s->GetRect(&r);
  EXPECT_EQ(r, (RECT{20, 300, 220, 360}));
  EXPECT_EQ(s->Region().bounds(), (RECT{20, 300, 220, 360}));
  Send(s.get(), WMU_ELEMENT_SETVALUE, 0, 0);
  // The missing value is a marker, not a distance. Were it scaled like an offset it would become
  // some other number, and setting the marker again would report a change.
  s->Scale(1, 1, 2);
  EXPECT_FALSE(s->SetPosition(kSkinNoValue, false));  // still no value
}

// ---- Through a real window ------------------------------------------------------------------------------

namespace {

// One skin with two sliders, a ratchet and a dial in a window, driven by stylus scenarios whose
// notifications are compared as text. The raw pointers are kept for inspection only; the fixture
// never deletes them.
class SkinValuesWindow : public SkinWindowTest {
 protected:
  SkinValuesWindow() : SkinWindowTest(240, 320) {}
  void SetUp() override {
    slider_ = MakeTrackSlider(&skin_);
    skin_.AddElementToCurrentGroup(slider_);
    vertical_ = MakeTrackSlider(&skin_, SkinSlider::kVertical);
    // The log tells the controls apart by name, and MakeTrackSlider names both sliders VOLUME.
    vertical_->SetName(u"TRACK");
    skin_.AddElementToCurrentGroup(vertical_);
    // Thumb sizes of zero leave the whole region 10..210 as the track, 200 pixels. The last
    // number, 20, is the width of the edge zones at its ends.
    ratchet_ = static_cast<SkinRatchet*>(
        Add(skin_, SliderLine(kSkinKindRatchet, u"SCROLLUPDOWN", {1, 1, 10, 8, 10, 200, 200, 20, 0, 0, 0, 0, 20},
                              {10, 200, 210, 220})));
    dial_ = static_cast<SkinDial*>(Add(skin_, DialLine(100)));
    Pump();
    // Whatever was logged while the window was set up must not count as part of the first
    // scenario.
    window_.log.clear();
  }

  SkinSlider* slider_ = nullptr;
  SkinSlider* vertical_ = nullptr;
  SkinRatchet* ratchet_ = nullptr;
  SkinDial* dial_ = nullptr;
};

}  // namespace

TEST_F(SkinValuesWindow, ASliderDraggedByTheStylusReportsEveryStep) {
  Send(slider_, WMU_ELEMENT_SETVALUE, 30, 100);
  // The logged number is hexadecimal, laid out like the answer of WMU_ELEMENT_GETVALUE: 4c001c is
  // length 76 and offset 28, from x 50 - 22. The move to (60, 150) leaves the region but keeps x,
  // so it reports nothing, and x 200 and 5 are held to the track's ends. Each scenario closes with
  // one "changed" on release.
  const std::vector<Scenario> scenarios = {
      {"drag along and beyond both ends",
       {{Op::Down, 50, 110},
        {Op::Move, 60, 110},
        {Op::Move, 60, 150},
        {Op::Move, 200, 110},
        {Op::Move, 5, 110},
        {Op::Move, 40, 110},
        {Op::Up, 40, 110}},
       {"changing 4c001c VOLUME", "changing 4c0026 VOLUME", "changing 4c004c VOLUME", "changing 4c0000 VOLUME",
        "changing 4c0012 VOLUME", "changed 4c0012 VOLUME"}},
      // The preview starts at the track's start, so a tap there reports only the release.
      {"tap before the track", {{Op::Down, 12, 110}, {Op::Up, 12, 110}}, {"changed 4c0000 VOLUME"}},
      {"vertical drag reads y",
       {{Op::Down, 220, 100}, {Op::Move, 225, 120}, {Op::Up, 225, 120}},
       {"changing be002d TRACK", "changing be0041 TRACK", "changed be0041 TRACK"}},
  };
  window_.ExpectScenarios(scenarios);
  // The release at y 120 committed 120 - 55 = 65 on the 190-pixel track.
  EXPECT_EQ(Send(vertical_, WMU_ELEMENT_GETVALUE), (190 << 16) | 65);
  EXPECT_FALSE(slider_->IsDragging());
}

TEST_F(SkinValuesWindow, ASetValueDuringADragMovesOnlyTheCommittedValue) {
  // The press previews 50 - 22 = 28 and the move 70 - 22 = 48, both uncommitted.
  window_.Run({{Op::Down, 50, 110}, {Op::Move, 70, 110}});
  EXPECT_EQ(Send(slider_, WMU_ELEMENT_SETVALUE, 100, 100), 0);  // the preview stays on screen
  EXPECT_EQ(slider_->GetOffset(), 76);
  EXPECT_EQ(slider_->GetPreviewOffset(), 48);
  window_.log.clear();
  // Releasing commits the preview, 48 or 0x30, over the 76 that was set during the drag.
  window_.Run({{Op::Up, 70, 110}});
  EXPECT_EQ(window_.log, (std::vector<std::string>{"changed 4c0030 VOLUME"}));
  EXPECT_EQ(slider_->GetOffset(), 48);
}

TEST_F(SkinValuesWindow, WithoutAValueDragsDoNothing) {
  // The slider answers 1 because its thumb disappears; the dial has no such visible change.
  EXPECT_EQ(Send(slider_, WMU_ELEMENT_SETVALUE, 0, 0), 1);
  EXPECT_EQ(Send(dial_, WMU_ELEMENT_SETVALUE, 0, 0), 0);  // frame 0 shows as before
  // Neither the moves nor the release may notify, and the drag must not bring a value into being.
  window_.ExpectScenarios({
      {"slider", {{Op::Down, 50, 110}, {Op::Move, 80, 110}, {Op::Up, 80, 110}}, {}},
      {"dial", {{Op::Down, 174, 118}, {Op::Move, 190, 150}, {Op::Up, 190, 150}}, {}},
  });
  EXPECT_FALSE(slider_->HasValue());
  EXPECT_FALSE(dial_->HasValue());
}

TEST_F(SkinValuesWindow, ARatchetStepsPastItsThresholdAndCountsOnAtTheEdges) {
  // The pixel distances in the scenarios rest on a threshold of 8, half this metric, so a
  // different metric stops the test here.
  ASSERT_EQ(plat::ui::GetSystemMetrics(plat::ui::SM_CXSMICON), 16);
  EXPECT_EQ(ratchet_->StepThreshold(), 8);
  EXPECT_TRUE(ratchet_->IsKind(kSkinKindRatchet));
  EXPECT_FALSE(ratchet_->IsKind(kSkinKindSlider));
  // A step's low word is the signed 16-bit move since the last step: 9 is +9, ffec is -20. Moves
  // of at most 8 don't count and leave the reference point where it was: 108 and then 92 are both
  // 8 from 100, though 16 apart. A press without any step ends in "changed" with offset 0; after a
  // step the release is silent.
  const std::vector<Scenario> scenarios = {
      {"tap", {{Op::Down, 100, 210}, {Op::Up, 100, 210}}, {"changed c80000 SCROLLUPDOWN"}},
      {"a move of the threshold is still a tap",
       {{Op::Down, 100, 210}, {Op::Move, 108, 210}, {Op::Move, 92, 210}, {Op::Up, 92, 210}},
       {"changed c80000 SCROLLUPDOWN"}},
      {"one step", {{Op::Down, 100, 210}, {Op::Move, 109, 210}, {Op::Up, 109, 210}}, {"changing 10009 SCROLLUPDOWN"}},
      // Into the low edge zone and back: the return stroke keeps counting downwards until the finger
      // turns again in the middle of the track.
      {"edge zone",
       {{Op::Down, 100, 210},
        {Op::Move, 80, 210},
        {Op::Move, 20, 210},
        {Op::Move, 40, 210},
        {Op::Move, 60, 210},
        {Op::Move, 45, 210},
        {Op::Move, 70, 210},
        {Op::Up, 70, 210}},
       {"changing 1ffec SCROLLUPDOWN", "changing 1ffc4 SCROLLUPDOWN", "changing 1ffec SCROLLUPDOWN",
        "changing 1ffec SCROLLUPDOWN", "changing 1fff1 SCROLLUPDOWN", "changing 10019 SCROLLUPDOWN"}},
  };
  window_.ExpectScenarios(scenarios);
  // The turn back at 45, between the zones, ended the edge counting, so +25 was reported as
  // positive again and nothing carries over to the next drag.
  EXPECT_EQ(ratchet_->GetEdgeState(), 0);
}

TEST(SkinRatchetFrames, StepsTurnTheFrameRoundItsCount) {
  std::unique_ptr<SkinRatchet> r(static_cast<SkinRatchet*>(SkinElementFactory(
      nullptr, SliderLine(kSkinKindRatchet, u"WHEEL", {1, 1, 4, 8, 0, 0, 200, 20, 0, 0, 0, 0, 10}, {0, 0, 200, 20}))));
  // Mouse coordinates travel packed, x in the low word and y, here 5, in the high word.
  const auto at = [](int x) { return static_cast<LPARAM>(x | (5 << 16)); };
  Send(r.get(), plat::ui::WM_LBUTTONDOWN, 0, at(100));
  // Each distance from the previous point turns the frame by its whole eights, modulo 4: +17 gives
  // 2, +9 gives 3, +14 gives 4 and so 0. Backwards, -30 is three frames, 0 - 3 wrapping to 1. A
  // plain remainder would be negative there and index no frame.
  const struct { int x, frame; } moves[] = {{117, 2}, {126, 3}, {140, 0}, {110, 1}, {101, 0}, {92, 3}};
  for (const auto& m : moves) {
    SCOPED_TRACE(m.x);
    EXPECT_EQ(Send(r.get(), plat::ui::WM_MOUSEMOVE, 0, at(m.x)), 1);
    EXPECT_EQ(r->GetFrameIndex(), m.frame);
    EXPECT_EQ(r->GetPreviewIndex(), m.frame);
  }
}

TEST_F(SkinValuesWindow, ADialDraggedAcrossTheEndOfItsScaleWraps) {
  // Frame 10 at 36.9 degrees, frame 90 at 326.1 degrees, frame 5 at 20.2 degrees.
  dial_->SetValue(10);
  // The scenarios run in order and each begins at the value the last one left: 10, 90, 5, 10.
  // Pressing where the dial already stands reports nothing, while the third press moves it from 5
  // to 10 at once. Crossing the join adds a "wrapped" report after the new value, 1 for forwards
  // and -1, printed as 64 bits of ones, for backwards.
  const std::vector<Scenario> scenarios = {
      {"backwards over the top",
       {{Op::Down, 174, 118}, {Op::Move, 127, 117}, {Op::Up, 127, 117}},
       {"changing 64005a DIAL", "wrapped ffffffffffffffff DIAL", "changed 64005a DIAL"}},
      {"forwards over the top",
       {{Op::Down, 127, 117}, {Op::Move, 164, 112}, {Op::Up, 164, 112}},
       {"changing 640005 DIAL", "wrapped 1 DIAL", "changed 640005 DIAL"}},
      {"within the scale", {{Op::Down, 174, 118}, {Op::Up, 174, 118}}, {"changing 64000a DIAL", "changed 64000a DIAL"}},
      // A tap on the centre points nowhere: the value stays.
      {"the centre is no angle", {{Op::Down, 150, 150}, {Op::Up, 150, 150}}, {"changed 64000a DIAL"}},
  };
  window_.ExpectScenarios(scenarios);
  EXPECT_EQ(dial_->GetValue(), 10);
  EXPECT_EQ(Send(dial_, WMU_ELEMENT_GETVALUE), (100 << 16) | 10);
}

// ---- DIAL ---------------------------------------------------------------------------------------------

TEST(SkinDialValues, SetValueAndSetValueMessageHoldToTheRange) {
  std::unique_ptr<SkinDial> d(static_cast<SkinDial*>(SkinElementFactory(nullptr, DialLine(36, 0, 359, 10, 110))));
  EXPECT_TRUE(d->IsKind(kSkinKindDial));
  EXPECT_TRUE(d->HasMask());
  // Values are held to 10..110 and the frame follows the offset from 10: 60 is offset 50, and 50 x
  // 36 / 100 = 18. Offset 99 gives 35.64, so 35; the top end would give 36 and is held to the last
  // frame.
  const struct {
    int32_t set, value, frame;
  } values[] = {{60, 60, 18}, {5, 10, 0}, {500, 110, 35}, {109, 109, 35}, {11, 11, 0}};
  for (const auto& v : values) {
    SCOPED_TRACE(v.set);
    d->SetValue(v.set);
    EXPECT_EQ(d->GetValue(), v.value);
    EXPECT_EQ(d->GetFrameIndex(), v.frame);
    EXPECT_EQ(d->GetPreviewIndex(), v.frame);
  }
  // 50 of 200 is a quarter of the range: offset 25, at 25 x 359 / 100 = 89 degrees, back to offset 24.
  EXPECT_EQ(Send(d.get(), WMU_ELEMENT_SETVALUE, 50, 200), 1);
  // The way back truncates once more: 89 x 100 / 359 = 24.79, so one unit is lost.
  EXPECT_EQ(d->GetOffset(), 24);
  EXPECT_EQ(Send(d.get(), WMU_ELEMENT_SETVALUE, 0xFFFFFFFFu, 1), 1);
  EXPECT_EQ(d->GetOffset(), 100);
  // The low word holds the offset from the low end, not the value, which is 110 here.
  EXPECT_EQ(Send(d.get(), WMU_ELEMENT_GETVALUE), (100 << 16) | 100);
}

TEST(SkinDialValues, EmptyRangesDivideByNothing) {
  // Each row makes zero one quantity that the conversions between value, angle and frame would
  // divide or scale by.
  const struct {
    const char* name;
    int32_t minAngle, maxAngle, low, high, frames;
  } dials[] = {
      {"no value range", 0, 359, 40, 40, 36},
      {"no angle range", 90, 90, 0, 100, 36},
      {"no frames", 0, 359, 0, 100, 0},
  };
  for (const auto& c : dials) {
    SCOPED_TRACE(c.name);
    // A line without frames would give shapes: the geometry is set directly.
    std::unique_ptr<SkinDial> d(static_cast<SkinDial*>(SkinElementFactory(nullptr, DialLine(36))));
    d->SetDialGeometry(c.minAngle, c.maxAngle, c.low, c.high, c.frames, 2, 2, 8, 13);
    Send(d.get(), WMU_ELEMENT_SETVALUE, 70, 100);
    EXPECT_EQ(d->GetFrameIndex(), 0);
    d->SetValue(c.high);
    EXPECT_EQ(d->GetValue(), c.high);
    // A drag and release, and a paint, on the same dial.
    Send(d.get(), plat::ui::WM_LBUTTONDOWN, 0, 190 | (150 << 16));
    Send(d.get(), plat::ui::WM_MOUSEMOVE, 0, 150 | (190 << 16));
    Send(d.get(), plat::ui::WM_LBUTTONUP, 0, 150 | (190 << 16));
    EXPECT_GE(d->GetOffset(), 0);
    plat::gdi::HDC dc = plat::gdi::CreateCompatibleDC(nullptr);
    d->Paint(nullptr, dc);
    plat::gdi::DeleteDC(dc);
  }
}

TEST(SkinDialValues, TheFactoryMakesBitmapAndVectorDials) {
  // After the shape count, 2, come three numbers for each shape; the shapes themselves travel
  // separately in the description. The frame count before it is 0, since a vector dial has a fixed
  // number of its own.
  SkinElementDescription vector =
      Describe(kSkinKindDial, u"KNOB", {0, 0, 0, 359, 0, 100, 0, 2, 0xFF, 1, -1, -1, 1, 0xFF00}, {0, 0, 40, 40});
  vector.shapes.resize(2);
  // Shape coordinates are relative to the dial's centre and drawn for angle 0, so negative y
  // points up.
  vector.shapes[0].SetRect({-2, -15, 2, 0});
  const POINT triangle[] = {{0, -10}, {5, 0}, {-5, 0}};
  vector.shapes[1].SetPoly(triangle, 3);
  std::unique_ptr<SkinDial> d(static_cast<SkinDial*>(SkinElementFactory(nullptr, vector)));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->GetShapeCount(), 2);
  EXPECT_EQ(d->GetFrameCount(), SkinDial::kVectorFrames);
  RECT r{};
  d->GetRect(&r);
  EXPECT_EQ(r, (RECT{0, 0, 40, 40}));
  EXPECT_EQ(d->Centre().x, 20);
  EXPECT_EQ(d->Centre().y, 20);

  // A line that says 36 frames and also gives shapes through the setter keeps 1800.
  d->SetDialGeometry(0, 359, 0, 100, 36, 0, 0, 0, 0);
  EXPECT_EQ(d->GetFrameCount(), SkinDial::kVectorFrames);

  std::unique_ptr<SkinDial> bitmap(static_cast<SkinDial*>(SkinElementFactory(nullptr, DialLine(36))));
  EXPECT_EQ(bitmap->GetShapeCount(), 0);
  EXPECT_EQ(bitmap->GetFrameCount(), 36);

  // More shapes than a dial holds, or fewer shapes than counted, make no dial.
  SkinElementDescription six = Describe(kSkinKindDial, u"KNOB", {0, 0, 0, 359, 0, 100, 0, 6}, {0, 0, 40, 40});
  six.shapes.resize(6);
  // Adds the three numbers for each of the six shapes, so that the line is complete and only the
  // shape count can be the reason for refusing it.
  for (int i = 0; i < 6; ++i) six.values.insert(six.values.end(), {0, 1, 0});
  EXPECT_EQ(SkinElementFactory(nullptr, six), nullptr);
  SkinElementDescription missing = vector;
  // The numbers still announce two shapes.
  missing.shapes.resize(1);
  EXPECT_EQ(SkinElementFactory(nullptr, missing), nullptr);
  const SkinRegion shapes[6];
  const int32_t numbers[6] = {};
  // A refused call must leave the dial's two earlier shapes in place.
  EXPECT_FALSE(d->SetShapes(6, shapes, numbers, numbers, numbers));
  EXPECT_EQ(d->GetShapeCount(), 2);
}

TEST(SkinValueLines, ScriptLinesMakeTheValueControls) {
  Skin skin{nullptr, nullptr};
  SkinScriptContext context;
  context.skin = &skin;
  // The text form of the descriptions built by hand above, run through the real line parser.
  // VOLUME repeats MakeTrackSlider's numbers and so must arrive at the same track, 22..98.
  for (const char16_t* line : {
           u"SLIDER VOLUME,HORZ,1,10,8,RECT[10;100;110;120],10,100,100,20,20,10,24,10",
           u"RATCHET WHEEL,VERT,1,4,8,RECT[0;0;20;200],0,0,20,200,20,12,20,16,30",
           u"DIAL BALANCE,1,2,RECT[0;0;40;40],0,270,0,100,5,10,20,30,40",
           u"DIAL KNOB,0,0,RECT[0;0;40;40],0,359,0,100,0,2,POLY[0;0;8;0;8;8],0000FF,1,-1,RECT[2;2;4;4],-1,0,00FF00",
       })
    EXPECT_TRUE(DispatchSkinScriptLine(&context, line)) << plat::text::Utf16ToUtf8(context.message);
  ASSERT_EQ(skin.GetElementCount(), 4);
  auto* slider = static_cast<SkinSlider*>(skin.FindElement(kSkinKindSlider, u"VOLUME"));
  ASSERT_NE(slider, nullptr);
  EXPECT_EQ(slider->GetTrackStart(), 22);
  EXPECT_EQ(slider->GetTrackEnd(), 98);
  auto* ratchet = static_cast<SkinRatchet*>(skin.FindElement(kSkinKindRatchet, u"WHEEL"));
  ASSERT_NE(ratchet, nullptr);
  EXPECT_EQ(ratchet->GetOrientation(), SkinSlider::kVertical);
  EXPECT_EQ(ratchet->GetTrackStart(), 8);  // the pressed thumb, 16 high
  EXPECT_EQ(ratchet->GetTrackEnd(), 192);
  auto* bitmapDial = static_cast<SkinDial*>(skin.FindElement(kSkinKindDial, u"BALANCE"));
  ASSERT_NE(bitmapDial, nullptr);
  // Five frames and no shapes mark the bitmap form; KNOB gives 0 frames and a shape count of 2
  // instead.
  EXPECT_EQ(bitmapDial->GetFrameCount(), 5);
  EXPECT_EQ(bitmapDial->GetShapeCount(), 0);
  auto* vectorDial = static_cast<SkinDial*>(skin.FindElement(kSkinKindDial, u"KNOB"));
  ASSERT_NE(vectorDial, nullptr);
  EXPECT_EQ(vectorDial->GetFrameCount(), SkinDial::kVectorFrames);
  EXPECT_EQ(vectorDial->GetShapeCount(), 2);
}

// ---- Painting -----------------------------------------------------------------------------------------

namespace {

constexpr COLORREF kTrack = RGB(60, 60, 60), kFull = RGB(240, 160, 0), kThumb = RGB(230, 230, 230),
                   kPressed = RGB(0, 200, 255), kPointer = RGB(255, 40, 40);
// A gradient, so background drawn from clearly the wrong place differs from what a probe expects.
COLORREF Background(int x, int y) { return RGB(20 + x, 40 + y, 120); }
bool Near(COLORREF a, COLORREF b) {
  using plat::gdi::GetBValue, plat::gdi::GetGValue, plat::gdi::GetRValue;
  // Allows a difference of up to 8 in each channel; the track, bar and thumb colours lie much
  // further apart than that.
  return std::abs(GetRValue(a) - GetRValue(b)) < 9 && std::abs(GetGValue(a) - GetGValue(b)) < 9 &&
         std::abs(GetBValue(a) - GetBValue(b)) < 9;
}
// A dial face: rings of colour about its centre.
COLORREF Face(int x, int y) {
  // Rings 3 pixels wide in alternating colours make a small shift of the face visible at a single
  // pixel.
  const int ring = static_cast<int>(std::hypot(x - 15, y - 15)) / 3;
  return ring % 2 ? RGB(250, 250, 120) : RGB(40, 140, 40);
}

// Five controls over a gradient background, each with a hand-made bitmap or shapes and a known
// value. The window is as large as the background, 100 by 70, so the painted image has the
// controls' own coordinates.
class SkinValuesPaint : public SkinWindowTest {
 protected:
  SkinValuesPaint() : SkinWindowTest(100, 70) {}
  void SetUp() override {
    CacheBitmap(100, 100, 70, Background);
    // Horizontal strip: the track (60 x 8), then the thumbs at y 8: resting, pressed.
    CacheBitmap(1, 60, 16, [](int x, int y) { return y < 8 ? (x % 6 ? kTrack : kFull) : x < 8 ? kThumb : kPressed; });
    // Vertical strip: the track (8 x 60), then the thumbs at x 8: resting, pressed.
    CacheBitmap(2, 16, 60, [](int x, int y) { return x < 8 ? (y % 6 ? kTrack : kFull) : y < 8 ? kThumb : kPressed; });
    // Filling bar: empty and full frames stacked, the full one masked to a rounded bar.
    CacheBitmap(3, 60, 16, [](int, int y) { return y < 8 ? kTrack : kFull; });
    // In the full frame's rows 8, 9, 14 and 15 the two outermost columns at each end are cut away,
    // so what lies beneath must show there.
    CacheMask(3, 60, 16, [](int x, int y) { return y < 8 || (y > 9 && y < 14) || (x > 1 && x < 58); });
    CacheBitmap(4, 30, 30, Face);
    CacheMask(4, 30, 30, [](int x, int y) { return std::hypot(x - 15, y - 15) < 14; });
    skin_.SetBackground(100);
    auto add = [this](const SkinElementDescription& d) { return Add(skin_, d); };
    horizontal_ = add(SliderLine(kSkinKindSlider, u"VOLUME", {1, 1, 1, 8, 4, 4, 60, 8, 8, 8, 8, 8}, {4, 4, 64, 12}));
    add(SliderLine(kSkinKindSlider, u"TRACK", {2, 2, 1, 8, 70, 4, 8, 60, 8, 8, 8, 8}, {70, 4, 78, 64}));
    // Without a thumb the whole region is the track, 60 pixels, and the second frame is revealed
    // up to the value: 75 of 100 is 45 pixels.
    add(SliderLine(kSkinKindSlider, u"PREAMP", {1, 3, 2, 8, 4, 20, 60, 8, 0, 0, 0, 0}, {4, 20, 64, 28}));
    // Values 0..8 over 8 frames, so the value 2 set below is a quarter turn.
    add(Describe(kSkinKindDial, u"BALANCE", {4, 4, 0, 359, 0, 8, 8, 3, 3, 11, 14}, {4, 34, 34, 64}));
    SkinElementDescription vector = Describe(
        kSkinKindDial, u"KNOB", {0, 0, 0, 359, 0, 100, 0, 2, -1, 1, static_cast<int32_t>(kPointer), 0xFF0000, 1, -1},
        {40, 34, 70, 64});
    vector.shapes.resize(2);
    // Drawn pointing up; the value 25 of 100 turns it a quarter to the right, so the pointer lies
    // level to the right of the centre.
    vector.shapes[0].SetRect({-2, -13, 2, 0});
    const POINT arrow[] = {{-5, -8}, {0, -14}, {5, -8}};
    vector.shapes[1].SetPoly(arrow, 3);
    add(vector);
    // Values are set only after all elements exist, then the messages are pumped so that the tests
    // start from a settled window.
    Send(skin_.FindElement(kSkinKindSlider, u"VOLUME"), WMU_ELEMENT_SETVALUE, 50, 100);
    Send(skin_.FindElement(kSkinKindSlider, u"TRACK"), WMU_ELEMENT_SETVALUE, 25, 100);
    Send(skin_.FindElement(kSkinKindSlider, u"PREAMP"), WMU_ELEMENT_SETVALUE, 75, 100);
    static_cast<SkinDial*>(skin_.FindElement(kSkinKindDial, u"BALANCE"))->SetValue(2);
    static_cast<SkinDial*>(skin_.FindElement(kSkinKindDial, u"KNOB"))->SetValue(25);
    Pump();
  }

  skin_test::RgbImage PaintAll() { return PaintSkin(skin_, window_.window, 100, 70); }

  // Kept for the test that takes its value away again.
  SkinElement* horizontal_ = nullptr;
};

}  // namespace

TEST_F(SkinValuesPaint, SlidersAndDialsMatchTheirGoldenImage) {
  const auto image = PaintAll();
  using skin_test::PixelAt;
  // VOLUME at 50 of 100 on a 52-pixel track: the thumb at x 4 + 26.
  EXPECT_TRUE(Near(PixelAt(image, 31, 8), kThumb));
  // The track bitmap has a coloured mark in each sixth column; the probes avoid these, here with
  // column 25.
  EXPECT_TRUE(Near(PixelAt(image, 29, 8), kTrack));
  // TRACK at 25 of 100: the thumb at y 4 + 13.
  EXPECT_TRUE(Near(PixelAt(image, 74, 18), kThumb));
  // PREAMP fills 45 pixels; the full frame's mask shows the empty one at its first columns' edge rows.
  EXPECT_TRUE(Near(PixelAt(image, 30, 24), kFull));
  EXPECT_TRUE(Near(PixelAt(image, 50, 24), kTrack));
  EXPECT_TRUE(Near(PixelAt(image, 4, 21), kTrack));
  // The vector dial's pointer at 90 degrees: to the right of its centre (55, 49).
  EXPECT_TRUE(Near(PixelAt(image, 64, 49), kPointer));
  // This pixel lies where the unturned pointer would be, so background here shows that it really
  // turned.
  EXPECT_TRUE(Near(PixelAt(image, 55, 42), Background(55, 42)));
  // The bitmap dial at 90 degrees shows its face, shifted 3 pixels left, only inside the pointer's hexagon.
  EXPECT_TRUE(Near(PixelAt(image, 23, 49), Face(22, 15)));
  // A corner of the dial's region, outside the round face, must keep the skin's background.
  EXPECT_TRUE(Near(PixelAt(image, 6, 36), Background(6, 36)));
  // The probes above point to the control that went wrong; the golden image covers everything
  // else.
  gdi_test::ExpectMatchesGolden(image, std::string(ORVANTO_FIXTURES) + "/skin/values.png", 8);
}

TEST_F(SkinValuesPaint, ADraggedSliderShowsItsPreviewAndPressedThumbAndNoValueNone) {
  // The track starts at 4 + 8 / 2 = 8, while the committed thumb still stands at offset 26.
  window_.Run({{Op::Down, 50, 8}, {Op::Move, 50, 8}});
  const auto image = PaintAll();
  // The preview at 50 - 8 = 42: the pressed thumb from x 46, the committed thumb's place shows the track.
  EXPECT_TRUE(Near(skin_test::PixelAt(image, 48, 8), kPressed));
  EXPECT_TRUE(Near(skin_test::PixelAt(image, 31, 8), kTrack));
  // Releasing commits the preview, so the thumb stays in place but changes to its resting picture.
  window_.Run({{Op::Up, 50, 8}});
  EXPECT_TRUE(Near(skin_test::PixelAt(PaintAll(), 48, 8), kThumb));
  // Without a value the thumb is gone and the track shows.
  Send(horizontal_, WMU_ELEMENT_SETVALUE, 0, 0);
  EXPECT_TRUE(Near(skin_test::PixelAt(PaintAll(), 48, 8), kTrack));
}

}  // namespace skin_skin_values_test
