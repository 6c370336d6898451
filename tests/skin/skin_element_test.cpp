// The element model without a window: regions and the parity test, the factory, the element commands,
// and the skin document's look-ups, groups, pragmas, scaling and panel nesting.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/folders/folders.h"

#include "skin/skin_button.h"
#include "skin/skin_group.h"
#include "skin/skin_panel.h"
#include "skin_core_support.h"

namespace skin_skin_element_test {

using namespace orv;
using namespace skincore_test;

namespace {

// An element of no kind: the base class's own answers.
class PlainElement : public SkinElement {
 public:
  // There is no owning skin here, so tests can build one on the stack or hand it to a skin later.
  // Only Scale and GetRect are overridden; what else it answers comes from SkinElement.
  PlainElement() : SkinElement(nullptr) {}
  void Scale(int32_t, int32_t, int32_t) override {}
  void GetRect(RECT* rect) override { *rect = RECT{1, 2, 3, 4}; }
};

class SkinCoreElements : public ::testing::Test {
 protected:
  // GoogleTest calls this before it destroys the fixture, so skin_ is destroyed only after the
  // cache has been released. Its destructor has to cope with that order.
  void TearDown() override { UICache::Release(); }
  Skin skin_{nullptr, nullptr};
};

// The points are taken by value and vanish on return, so the region has to keep its own copy for
// later points() and Contains() calls. An empty list arrives as a count of zero.
SkinRegion Poly(std::vector<POINT> points) {
  SkinRegion region;
  region.SetPoly(points.data(), static_cast<int32_t>(points.size()));
  return region;
}

}  // namespace

TEST_F(SkinCoreElements, FactoryMakesTheKindsOfThisEngineAndNothingForOtherNumbers) {
  for (int32_t kind : {-1, 0, 1, 4, 13, 99}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(CreateSkinElementOfKind(&skin_, kind), nullptr);
  }
  for (int32_t kind : {kSkinKindButton, kSkinKindOnOff, kSkinKindCountButton, kSkinKindGroup, kSkinKindPanel}) {
    SCOPED_TRACE(kind);
    SkinElement* element = CreateSkinElementOfKind(&skin_, kind);
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->IsKind(kind));
    // Asks each element about a kind it is not: a button about on/off, the others about button. An
    // IsKind that said yes to everything would fail here.
    EXPECT_FALSE(element->IsKind(kind == kSkinKindButton ? kSkinKindOnOff : kSkinKindButton));
    // Creating by kind does not put the element into the skin, so the caller owns it and has to
    // delete it.
    DeleteSkinElement(element);
  }
}

TEST_F(SkinCoreElements, FactoryHandsEachKindItsFieldsInOrder) {
  // The fifth to eighth numbers, read as left, top, width and height, give 10+30=40 and 20+40=60,
  // the same rectangle as the one passed last.
  auto* onoff = static_cast<SkinOnOff*>(Add(
      skin_,
      Describe(kSkinKindOnOff, u"SHUFFLE", {1, 2, 3, 4, 10, 20, 30, 40, 5, 6, 7, 8, 9, 10, 11, 12}, {10, 20, 40, 60})));
  RECT rect;
  onoff->GetRect(&rect);
  EXPECT_EQ(rect, (RECT{10, 20, 40, 60}));
  EXPECT_EQ(onoff->Name(), u"SHUFFLE");
  EXPECT_TRUE(onoff->HitTest(10, 20));

  // Two states: per state up and down bitmap, then the place, then per image its source point.
  auto* count = static_cast<SkinCountButton*>(
      Add(skin_, Describe(kSkinKindCountButton, u"REPEAT", {2, 11, 12, 13, 14, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8})));
  // The list holds one count, two bitmaps per state (11 to 14), four place numbers and eight
  // source coordinates. The place 5, 6, 7, 8 is position and size, so the right edge is 5+7=12 and
  // the bottom 6+8=14.
  EXPECT_EQ(count->GetCount(), 2);
  count->GetRect(&rect);
  EXPECT_EQ(rect, (RECT{5, 6, 12, 14}));

  auto* panel = static_cast<SkinPanel*>(Add(skin_, Describe(kSkinKindPanel, u"EQPANEL", {4, 5, 50, 60, 0, 7, 8})));
  panel->GetRect(&rect);
  EXPECT_EQ(rect, (RECT{4, 5, 54, 65}));
  // The region has to match the rectangle as soon as the panel is created. The panel also starts
  // hidden, with an empty nested skin that already points back to it.
  EXPECT_EQ(panel->Region().bounds(), rect);
  EXPECT_FALSE(panel->IsVisible());
  EXPECT_EQ(panel->GetNestedSkin()->GetParentPanel(), panel);
  EXPECT_EQ(panel->GetNestedSkin()->GetElementCount(), 0);
}

TEST_F(SkinCoreElements, CountButtonsHoldAtMostElevenStatesWhateverCreatesThem) {
  // A full description of n states takes 1 + 2n + 4 + 4n numbers. Twelve states get all 77, so the
  // refusal comes from the count and not from a list that is too short.
  std::vector<int32_t> twelve(1 + 24 + 4 + 48, 0);
  twelve[0] = 12;
  EXPECT_EQ(SkinElementFactory(&skin_, Describe(kSkinKindCountButton, u"X", twelve)), nullptr);
  EXPECT_EQ(SkinElementFactory(&skin_, Describe(kSkinKindCountButton, u"X", {-1})), nullptr);
  // The constructor cannot refuse as the factory does, so it cuts 40 down to the maximum.
  SkinCountButton direct(&skin_, 40);
  EXPECT_EQ(direct.GetCount(), SkinCountButton::kMaxStates);

  // Created without a description the button has no states, so even state 0 is out of range.
  auto* blank = static_cast<SkinCountButton*>(CreateSkinElementOfKind(&skin_, kSkinKindCountButton));
  EXPECT_EQ(blank->GetCount(), 0);
  EXPECT_FALSE(blank->SetState(0));
  DeleteSkinElement(blank);

  std::vector<int32_t> eleven(1 + 22 + 4 + 44, 0);
  eleven[0] = 11;
  auto* count = static_cast<SkinCountButton*>(Add(skin_, Describe(kSkinKindCountButton, u"X", eleven)));
  // With eleven states the valid indexes are 0 to 10. Setting 10 twice succeeds both times: the
  // result tells whether the index is valid, not whether the state changed.
  EXPECT_FALSE(count->SetState(11));
  EXPECT_FALSE(count->SetState(-1));
  EXPECT_TRUE(count->SetState(10));
  EXPECT_TRUE(count->SetState(10));
  EXPECT_EQ(count->GetState(), 10);
}

TEST_F(SkinCoreElements, PolygonRegionsStoreTheClosingPointAndTestHalfOpen) {
  // Three points go in and four are stored, the last repeating the first, so each edge is a pair
  // of neighbouring points.
  const SkinRegion square = Poly({{0, 0}, {10, 0}, {10, 10}});
  ASSERT_EQ(square.points().size(), 4u);
  EXPECT_EQ(square.points().back().x, 0);
  EXPECT_EQ(square.points().back().y, 0);

  // Left and top edges belong to the box, right and bottom edges do not: x=0 hits and x=10 misses,
  // y=0 hits and y=10 misses. Areas that share an edge therefore never both claim a point on it.
  const SkinRegion box = Poly({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  struct Case {
    int x, y;
    bool inside;
  };
  // An edge counts at the height of its upper end, not of its lower end.
  for (const Case& c : {Case{5, 0, true}, Case{5, 10, false}, Case{5, 5, true}, Case{0, 5, true}, Case{10, 5, false},
                        Case{-1, 5, false}, Case{5, -1, false}}) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(box.Contains(c.x, c.y), c.inside);
  }
  // A single point encloses nothing, even if it comes from a valid polygon's list.
  EXPECT_FALSE(PointInPolygon(1, box.points().data(), 5, 5));
  EXPECT_FALSE(Poly({}).Contains(0, 0));
}

TEST_F(SkinCoreElements, PolygonsPast999AndPast32BitProductsStillHitAndBoxTheirPoints) {
  const SkinRegion far = Poly({{1000, 1000}, {1100, 1000}, {1100, 1100}, {1000, 1100}});
  EXPECT_TRUE(far.Contains(1050, 1050));
  EXPECT_EQ(far.bounds(), (RECT{1000, 1000, 1100, 1100}));

  // (x - B.x) * d is 5e9 here: 32-bit products would wrap and flip the answer.
  const SkinRegion huge = Poly({{100000, 0}, {200000, 0}, {200000, 100000}, {100000, 100000}});
  EXPECT_TRUE(huge.Contains(150000, 50000));
  // Points to the right and left of the box at the same height, so a wrapped product cannot pass
  // by answering true everywhere.
  EXPECT_FALSE(huge.Contains(250000, 50000));
  EXPECT_FALSE(huge.Contains(50000, 50000));
}

TEST_F(SkinCoreElements, RegionsScaleTruncatingAndIgnoreAZeroDenominator) {
  SkinRegion rect;
  // Scale takes a numerator for x, one for y and a shared denominator. Here x is 10*3/2=15 and
  // 30*3/2=45, y is 20/2=10 and 41/2=20, the half being dropped.
  rect.SetRect({10, 20, 30, 41});
  rect.Scale(3, 1, 2);
  EXPECT_EQ(rect.bounds(), (RECT{15, 10, 45, 20}));
  // A zero denominator must leave the region as it was, not divide.
  rect.Scale(5, 5, 0);
  EXPECT_EQ(rect.bounds(), (RECT{15, 10, 45, 20}));

  // Halving -3 gives -1, where rounding down would give -2. The bounds have to follow the scaled
  // points: 5/2=2 on the right and 7/2=3 at the bottom.
  SkinRegion poly = Poly({{-3, 3}, {5, 3}, {5, 7}});
  poly.Scale(1, 1, 2);
  EXPECT_EQ(poly.points()[0].x, -1);  // toward zero
  EXPECT_EQ(poly.bounds().right, 2);
  EXPECT_EQ(poly.bounds().bottom, 3);
}

TEST_F(SkinCoreElements, ElementCommandsOnTheBaseAndOnAButton) {
  PlainElement plain;
  uint32_t word = 77;
  EXPECT_EQ(plain.HandleMessage(nullptr, WMU_ELEMENT_GETKIND, 0, reinterpret_cast<LPARAM>(&word)), 0);
  // Zero is no default kind: an element without a kind denies this one too.
  EXPECT_FALSE(plain.IsKind(0));
  EXPECT_EQ(plain.HandleMessage(nullptr, WMU_ELEMENT_QUERY, 0, 0), 1);
  EXPECT_EQ(plain.HandleMessage(nullptr, 1234567, 0, 0), 0);

  SkinElement* button = AddButton(skin_, u"PLAY", 10, 10, 20, 20);
  // The pointer argument is optional for this command. With 0 the button still answers 1 and must
  // not write through it.
  EXPECT_EQ(button->HandleMessage(nullptr, WMU_ELEMENT_GETKIND, 0, 0), 1);
  RECT rect;
  button->HandleMessage(nullptr, WMU_ELEMENT_GETRECT, 0, reinterpret_cast<LPARAM>(&rect));
  EXPECT_EQ(rect, (RECT{10, 10, 30, 30}));
  // The button spans 10 to 30, so x=30 is already outside.
  POINT in{15, 15}, out{30, 15};
  EXPECT_EQ(button->HandleMessage(nullptr, WMU_ELEMENT_HITTEST, 0, reinterpret_cast<LPARAM>(&in)), 1);
  EXPECT_EQ(button->HandleMessage(nullptr, WMU_ELEMENT_HITTEST, 0, reinterpret_cast<LPARAM>(&out)), 0);

  EXPECT_EQ(button->HandleMessage(nullptr, WMU_ELEMENT_ISHELD, 0, 0), 0);
  button->HandleMessage(nullptr, WMU_ELEMENT_SETHELD, 1, 0);
  EXPECT_TRUE(button->IsHeld());
  EXPECT_EQ(button->HandleMessage(nullptr, WMU_ELEMENT_ISHELD, 0, 0), 1);
  // Releases the held state first, so the last answer below can come only from the mouse press.
  button->HandleMessage(nullptr, WMU_ELEMENT_SETHELD, 0, 0);
  // Pressed by the finger but not held still answers 1.
  button->HandleMessage(nullptr, plat::ui::WM_LBUTTONDOWN, 0, plat::ui::MAKELPARAM(15, 15));
  EXPECT_EQ(button->HandleMessage(nullptr, WMU_ELEMENT_ISHELD, 0, 0), 1);
}

TEST_F(SkinCoreElements, NamesAreCutToTheirRoom) {
  PlainElement element;
  EXPECT_EQ(element.SetName(std::u16string(300, u'a')).size(), SkinElement::kMaxName);
  // The buffer is filled with non-zero values, so the string ends after three letters only if
  // GetName writes the terminator itself. The size of 4 includes that terminator.
  char16_t buffer[4] = {9, 9, 9, 9};
  element.GetName(buffer, 4);
  EXPECT_EQ(std::u16string(buffer), u"aaa");
  element.GetName(buffer, 0);  // writes nothing
}

TEST_F(SkinCoreElements, LookupsByKindAndName) {
  SkinElement* button = AddButton(skin_, u"TWIN", 0, 0, 5, 5);
  SkinElement* onoff = Add(skin_, Describe(kSkinKindOnOff, u"TWIN", {}));
  EXPECT_EQ(skin_.FindElement(kSkinKindOnOff, u"TWIN"), onoff);
  EXPECT_EQ(skin_.FindElement(kSkinKindButton, u"TWIN"), button);
  // When two elements share a name, the one added first wins. The comparison is case-sensitive, as
  // the next look-up shows.
  EXPECT_EQ(skin_.FindElementByName(u"TWIN"), button);
  EXPECT_EQ(skin_.FindElementByName(u"twin"), nullptr);
  EXPECT_EQ(skin_.GetElement(1), onoff);
  EXPECT_EQ(skin_.GetElement(2), nullptr);
  EXPECT_EQ(skin_.GetElement(-1), nullptr);
  // The index counts all elements, not just those of the given kind. Index 1 is the on/off button,
  // so asking for a push button there finds nothing.
  EXPECT_EQ(skin_.GetElementOfKind(kSkinKindButton, 1), nullptr);
  EXPECT_EQ(skin_.GetElementOfKind(kSkinKindOnOff, 1), onoff);
  EXPECT_TRUE(skin_.HasElementArea(u"TWIN"));
  Add(skin_, Describe(kSkinKindGroup, u"", {-1}));
  EXPECT_FALSE(skin_.HasElementArea(u"EMPTY"));
}

TEST_F(SkinCoreElements, GroupsMarkTheElementsAfterThemAndAnimationGroupsAnimate) {
  SkinElement* before = AddButton(skin_, u"A", 0, 0, 5, 5);
  Add(skin_, Describe(kSkinKindGroup, u"", {3}));
  SkinElement* inside = AddButton(skin_, u"B", 0, 0, 5, 5);
  Add(skin_, Describe(kSkinKindGroup, u"", {-1}));
  SkinElement* after = AddButton(skin_, u"C", 0, 0, 5, 5);
  // A group line affects only elements added after it, and a line with -1 ends the group. A keeps
  // -1, B gets 3 and C is outside again.
  EXPECT_EQ(before->GetGroup(), -1);
  EXPECT_EQ(inside->GetGroup(), 3);
  EXPECT_EQ(after->GetGroup(), -1);
  EXPECT_FALSE(skin_.IsAnimated());
  Add(skin_, Describe(kSkinKindGroup, u"", {0x400}));
  EXPECT_TRUE(skin_.IsAnimated());
  // A null element is ignored. The six counted are three buttons and three group lines, which are
  // elements in the list themselves.
  skin_.AddElement(nullptr, -1);
  EXPECT_EQ(skin_.GetElementCount(), 6);
}

// Adding stays linear in the elements: 300,000 of them after a GROUP take a moment, where a walk back
// over the list for the last GROUP at every add would run for minutes.
TEST_F(SkinCoreElements, ManyElementsTakeTheGroupOfTheLastGroupLine) {
  constexpr int kCount = 300000;
  Add(skin_, Describe(kSkinKindGroup, u"", {7}));
  // Ownership passes to the skin, which frees the elements in DeleteElements.
  for (int i = 0; i < kCount; ++i) skin_.AddElementToCurrentGroup(new PlainElement());
  Add(skin_, Describe(kSkinKindGroup, u"", {-1}));
  SkinElement* after = AddButton(skin_, u"AFTER", 0, 0, 5, 5);
  // Index 0 is the group line itself, so the plain elements occupy 1 to kCount. The first and the
  // last are checked.
  EXPECT_EQ(skin_.GetElement(1)->GetGroup(), 7);
  EXPECT_EQ(skin_.GetElement(kCount)->GetGroup(), 7);
  EXPECT_EQ(after->GetGroup(), -1);
  // The elements go, and with them the group: a skin loaded afresh starts outside any group.
  skin_.DeleteElements();
  EXPECT_EQ(AddButton(skin_, u"FIRST", 0, 0, 5, 5)->GetGroup(), -1);
}

TEST_F(SkinCoreElements, PragmasOutsideOneToTenReadZeroAndAreNotStored) {
  skin_.SetPragmaValue(11, 5);
  skin_.SetPragmaValue(0, 5);
  skin_.SetPragmaValue(10, 7);
  EXPECT_EQ(skin_.GetPragmaValue(0), 0);
  EXPECT_EQ(skin_.GetPragmaValue(11), 0);
  EXPECT_EQ(skin_.GetPragmaValue(10), 7);
  int32_t r = 0, g = 0, b = 0;
  skin_.GetTransparencyColour(&r, &g, &b);
  // Packs the default colour into one decimal number, three digits per part: 255, 017 and 231. One
  // comparison then covers all three, since no part reaches 1000.
  EXPECT_EQ(r * 1000000 + g * 1000 + b, 255017231);
}

TEST_F(SkinCoreElements, AFileOfNoSkinTypeFailsAndLeavesNoElements) {
  // The skin must hold something beforehand, or the count of zero after the failed load would
  // prove nothing.
  AddButton(skin_, u"A", 0, 0, 5, 5);
  EXPECT_FALSE(skin_.LoadFile(u"/nowhere/notes.txt"));
  EXPECT_EQ(skin_.GetElementCount(), 0);
}

TEST_F(SkinCoreElements, ScaleMovesGeometryAndOnlyOptionallyTheImages) {
  CacheBitmap(5, 10, 10, [](int, int) { return plat::gdi::RGB(1, 2, 3); });
  SkinElement* button = AddButton(skin_, u"A", 10, 20, 30, 40, 5, 5);
  skin_.SetOffset(8, 8);
  // The button spans 10 to 40 and 20 to 60. Halving x gives 5 and 20, and 3/2 on y gives 30 and
  // 90. The offset of 8 does not enter the rectangle, and the bitmap stays 10 wide because the
  // first argument is false.
  skin_.Scale(false, 1, 3, 2);
  RECT rect;
  button->GetRect(&rect);
  EXPECT_EQ(rect, (RECT{5, 30, 20, 90}));
  EXPECT_EQ(button->Region().bounds(), rect);
  EXPECT_EQ(skin_test::Section(skin_.GetBitmap(5)).dsBm.bmWidth, 10);
  // A zero denominator (a screen reported as 0 wide) changes nothing.
  skin_.Scale(true, 0, 0, 0);
  button->GetRect(&rect);
  EXPECT_EQ(rect, (RECT{5, 30, 20, 90}));
  skin_.Scale(true, 2, 2, 1);
  EXPECT_EQ(skin_test::Section(skin_.GetBitmap(5)).dsBm.bmWidth, 20);

  // A panel scales its place and its nested skin.
  auto* panel = static_cast<SkinPanel*>(Add(skin_, Describe(kSkinKindPanel, u"P", {10, 10, 20, 20, 0, 2, 2})));
  SkinElement* inner = AddButton(*panel->GetNestedSkin(), u"IN", 2, 4, 6, 8);
  // The panel was added after the earlier scalings, so it starts at 10, 10, 30, 30 and becomes 15,
  // 5, 45, 15. The inner button is scaled once by the same factors, from 2, 4, 8, 12 to 3, 2, 12,
  // 6.
  skin_.Scale(false, 3, 1, 2);
  panel->GetRect(&rect);
  EXPECT_EQ(rect, (RECT{15, 5, 45, 15}));
  inner->GetRect(&rect);
  EXPECT_EQ(rect, (RECT{3, 2, 12, 6}));
}

TEST_F(SkinCoreElements, ATextFileMissingFromThePackageIsReadFromTheProgramFolder) {
  const std::u16string name = u"skincore_pledit_test.txt";
  const std::string path = plat::text::Utf16ToUtf8(plat::folders::ProgramFolder() + u"/" + name);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // skin looks for it.
  std::ofstream(path) << "[Text]\nNormal=#00FF00\n";
  skin_.SetPath(u"/nowhere/absent.osz");
  const auto text = skin_.LoadPackageTextFile(name);
  // Removed before the first assertion, because a failing ASSERT leaves the test at once and would
  // leave the file behind.
  std::remove(path.c_str());
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, u"[Text]\nNormal=#00FF00\n");
  EXPECT_FALSE(skin_.LoadPackageTextFile(u"skincore_no_such_file.txt"));
}

TEST_F(SkinCoreElements, CompositionRebuildsTheTargetWithPiecesPastedOver) {
  using plat::gdi::RGB;
  CacheBitmap(
      1, 8, 4, [](int, int) { return RGB(255, 0, 0); }, u"digits.bmp");
  CacheBitmap(
      2, 4, 4, [](int x, int) { return x < 2 ? RGB(0, 0, 255) : RGB(0, 255, 0); }, u"extra.bmp");
  // The base picture does not exist, so there is nothing to compose; the call only has to return
  // without harm.
  SkinComposition missing{u"absent.bmp", u"extra.bmp", 0, 0, {}};
  skin_.ComposeBitmap(missing, 1);

  // Own size; a blue piece, a green one, and one outside the source that copies nothing.
  SkinComposition record{u"digits.bmp",
                         u"extra.bmp",
                         0,
                         0,
                         {{{0, 0, 2, 4}, {0, 0, 2, 4}}, {{2, 0, 4, 4}, {6, 0, 8, 4}}, {{0, 0, 9, 9}, {2, 0, 6, 4}}}};
  skin_.ComposeBitmap(record, 1);
  // Zero width and height keep the base's 8 by 4. Each piece names its source rectangle first,
  // then its target: blue lands on columns 0 and 1, green on 6 and 7. Column 4 stays red because
  // the third piece reaches outside the 4 by 4 source.
  const auto image = skin_test::Pixels(skin_.GetBitmap(1));
  ASSERT_EQ(image.width, 8);
  EXPECT_EQ(skin_test::PixelAt(image, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(skin_test::PixelAt(image, 4, 2), RGB(255, 0, 0));
  EXPECT_EQ(skin_test::PixelAt(image, 7, 3), RGB(0, 255, 0));

  // A size other than zero replaces the base's own, here 16 wide instead of 8.
  SkinComposition wider{u"digits.bmp", u"digits.bmp", 16, 2, {}};
  skin_.ComposeBitmap(wider, 1);
  EXPECT_EQ(skin_test::Section(skin_.GetBitmap(1)).dsBm.bmWidth, 16);
}

TEST_F(SkinCoreElements, PanelsNestOnlySoDeepSoASelfNamingScriptEnds) {
  Skin* skin = &skin_;
  skin->SetPath(u"/skins/self.osz");
  // Each pass adds a panel to the current skin and steps into its nested one, so the loop ends
  // inside a skin at the maximum depth.
  for (int depth = 1; depth <= Skin::kMaxPanelDepth; ++depth) {
    auto* panel = static_cast<SkinPanel*>(Add(*skin, Describe(kSkinKindPanel, u"P", {0, 0, 10, 10, 1, 0, 0})));
    skin = panel->GetNestedSkin();
    EXPECT_EQ(skin->GetPanelDepth(), depth);
  }
  // One deeper than allowed: the script is never run, whatever it holds.
  SkinElementDescription self = Describe(kSkinKindPanel, u"P", {0, 0, 10, 10, 1, 0, 0});
  self.text = u"script.txt";
  // The panel itself is still created beyond the limit; only loading a script into its nested skin
  // is refused, which leaves that skin empty and ends the recursion.
  auto* deepest = static_cast<SkinPanel*>(Add(*skin, self));
  EXPECT_EQ(deepest->GetNestedSkin()->GetPanelDepth(), Skin::kMaxPanelDepth + 1);
  EXPECT_FALSE(deepest->GetNestedSkin()->LoadScript(u"/skins/self.osz", u"script.txt"));
  EXPECT_EQ(deepest->GetNestedSkin()->GetElementCount(), 0);
}

}  // namespace skin_skin_element_test
