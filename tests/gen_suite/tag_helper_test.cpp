// The media tag helper over a stand-in player: the rating scale, the Tags dialog's rows, and the menu
// entries it offers for the current-track menu and custom menu 22.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gen_suite/tag_helper.h"
#include "gen_suite_fixture.h"
#include "metadata/media_item.h"
#include "platform/controls/menus.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/tag_ids.h"
#include "support/menu_texts.h"

namespace gen_suite::testing::gen_suite_tag_helper_test {
namespace {

namespace menus = plat::controls;

// Covers the rating conversions as plain functions, the Tags dialog's rows built from an item in
// memory, and the menu entries through TagHelperOnRequest. For the menu tests MenuHostCall plays
// the host: it answers by entry number and notes in g_menu what the helper asked. The requests
// depend on each other, as insert and command act on what the query and context before them gave,
// so Build sends them in that order. All the menu tests share g_menu, and SetUp resets it for
// each.
TEST(TagHelperRating, ScaleMenuItemsAndIncrement) {
  struct Case {
    std::int32_t rating;
    const char16_t* shown;
    std::uint32_t checked;
    std::int32_t next;
  };
  // The ratings sit at the edges of each star's range: 74 still has three stars, 75 has four. The
  // next value is the lowest of the following star, so 60 goes to 75, and from 99 up it wraps to
  // 0. A negative rating shows as unrated like 0 but steps to 25, not to 1.
  const Case cases[] = {
      {-5, u"", kNotRatedItem, 25}, {0, u"", kNotRatedItem, 1}, {1, u"*", 4401, 25},   {24, u"*", 4401, 25},
      {25, u"**", 4402, 50},        {49, u"**", 4402, 50},      {50, u"***", 4403, 75}, {60, u"***", 4403, 75},
      {74, u"***", 4403, 75},       {75, u"****", 4404, 99},    {98, u"****", 4404, 99}, {99, u"*****", 4405, 0},
      {250, u"*****", 4405, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rating);
    // Below 1 the string table's "Not Rated" shows.
    EXPECT_EQ(RatingText(c.rating), *c.shown ? std::u16string(c.shown) : std::u16string(u"Not Rated"));
    EXPECT_EQ(RatingMenuItem(c.rating), c.checked);
    EXPECT_EQ(NextRating(c.rating), c.next);
  }
  // Item numbers run on from kNotRatedItem, so the distance from it is the index here: 4403 is
  // three further and gives 50.
  const std::int32_t stored[] = {0, 1, 25, 50, 75, 99};
  for (std::uint32_t id = kNotRatedItem; id <= kLastStarItem; ++id) EXPECT_EQ(RatingOfItem(id), stored[id - kNotRatedItem]);
  // Every stored value shows the stars it was chosen as.
  for (std::uint32_t id = kNotRatedItem; id <= kLastStarItem; ++id) EXPECT_EQ(RatingMenuItem(RatingOfItem(id)), id);
}

std::vector<std::u16string> Texts(const std::vector<TagRow>& rows) {
  std::vector<std::u16string> texts;
  for (const TagRow& row : rows) texts.push_back(row.text);
  return texts;
}

// A failed assertion leaves only this helper; the calling test runs on.
void SetExtended(orv::MediaItem* item, orv::TagId tag, std::int32_t instance, std::int32_t value) {
  ASSERT_GE(item->SetValue(tag, instance, &value, sizeof value), 0);
}

// The size is in bytes and includes the terminator: "la" takes (2 + 1) * 2 = 6.
void SetExtendedText(orv::MediaItem* item, orv::TagId tag, std::int32_t instance, const std::u16string& text) {
  ASSERT_GE(item->SetValue(tag, instance, text.c_str(), static_cast<std::uint32_t>((text.size() + 1) * 2)), 0);
}

TEST_F(GenSuiteTest, TagRowsNameBoldValueBelowInTagOrder) {
  orv::MediaItem* item = orv::CreateMemoryMediaItem();
  // Set in an order unlike the tag numbers, to see the sort.
  item->SetInt(orv::TAG_RATING, 60);
  // In milliseconds: 3725 seconds are 62 minutes and 5 seconds. The minutes run past 60, as no
  // hours are shown.
  item->SetInt(orv::TAG_LENGTH, 3725000);
  item->SetString(orv::TAG_TITLE, u"Song");
  item->SetInt(orv::TAG_PROTECTED, 1);
  // Each instance holds its own number, so a value under the wrong name would show. Instances 0 to
  // 6 have a qualified name; 7 has none and gets the bare "Play count".
  for (std::int32_t instance = 7; instance >= 0; --instance) SetExtended(item, orv::TAG_PLAY_COUNT, instance, instance);
  SetExtendedText(item, orv::TAG_UNSYNC_LYRICS_TEXT, 3, u"la");
  // The picture's own values stay out of the list.
  SetExtended(item, orv::TAG_ARTWORK_TYPE, 0, 3);
  SetExtendedText(item, orv::TAG_ARTWORK_CAPTION, 0, u"front");

  const std::vector<TagRow> rows = BuildTagRows(item);
  const std::vector<std::u16string> expected = {
      u"Song title", u"Song", u"Rating", u"***", u"Length", u"62:05", u"Protected", u"Yes",
      u"Play count (Total)", u"0", u"Play count (Morning)", u"1", u"Play count (Afternoon)", u"2",
      u"Play count (Evening)", u"3", u"Play count (Night)", u"4", u"Play count (Weekday)", u"5",
      u"Play count (Weekend)", u"6", u"Play count", u"7",
      u"Unsynchronised lyrics text (Item 3)", u"la"};
  EXPECT_EQ(Texts(rows), expected);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].indent, static_cast<std::int32_t>(i % 2)) << i;
    // i - i % 2 is the name row of the pair, 16 for both 16 and 17, so a value row carries the key
    // of its name.
    EXPECT_EQ(rows[i].key, rows[i - i % 2].key) << i;
  }
  // Four tags take rows 0 to 7 and the play counts start at row 8, two rows each, so row 16 is
  // instance 4. The key holds the instance above bit 16 and the tag number below.
  EXPECT_EQ(rows[16].key, (4u << 16) | orv::TagNumber(orv::TAG_PLAY_COUNT));

  // Short lengths keep two digits; an empty text shows as such.
  item->SetInt(orv::TAG_LENGTH, 245000);
  item->SetString(orv::TAG_TITLE, u"");
  const std::vector<std::u16string> texts = Texts(BuildTagRows(item));
  // 245 seconds are 4 minutes and 5 seconds. The length is still at index 5, so the empty title
  // keeps both of its rows.
  EXPECT_EQ(texts[5], u"04:05");
  item->Release();
}

// A stand-in player for the menu requests: entry 2 is rated 60, entry 5 has no item, entry 6 an empty one,
// and the skin shows a rating element when asked to.
struct MenuHost {
  bool skinShowsRating = false;
  int dialogs = 0;
  std::u16string askedElement;
  // In the order asked; -1 stands for the playing item, and also for a request without a four-byte
  // index.
  std::vector<std::int32_t> entriesAsked;
};
MenuHost g_menu;

// Answers the three requests the menu tests care about and passes the others on to FakeHostCall.
std::int32_t MenuHostCall(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  if (id == orv::HOSTMSG_PLAYER_EVENT && in && out && outSize == sizeof(void*)) {
    const char16_t* name = nullptr;
    // Here the output buffer carries input as well: it holds a pointer to the element's name.
    std::memcpy(&name, out, sizeof name);
    if (*static_cast<std::uint32_t*>(in) == 30 && name) g_menu.askedElement = name;
    return g_menu.skinShowsRating ? 1 : 0;
  }
  if (id == orv::HOSTMSG_GET_PLAYLIST_ITEM && out) {
    orv::MediaItem* item = nullptr;
    const std::int32_t index = in && inSize == 4 ? *static_cast<std::int32_t*>(in) : -1;
    g_menu.entriesAsked.push_back(index);
    // For entry 5 the call still succeeds but hands out a null item, so the helper has to check
    // the pointer and not just the result.
    if (index != 5) {
      orv::MemoryMediaItem* memory = orv::CreateMemoryMediaItem();
      // Entry 6 is the empty item the player gives while nothing is loaded.
      if (index != 6) memory->Reset(u"/music/song.mp3");
      if (index == 2) memory->SetInt(orv::TAG_RATING, 60);
      item = memory;
    }
    // The item's reference goes to the caller with the pointer; nothing is released here.
    std::memcpy(out, &item, sizeof item);
    return 0;
  }
  if (id == orv::HOSTMSG_BEFORE_DIALOG) {
    // The dialog about to run is cancelled once it is up.
    ++g_menu.dialogs;
    // The dialog comes up only after this call has returned, so the cancel has to wait for a timer
    // that fires in the dialog's own message loop. The active window is looked up at that moment,
    // and the timer ends itself first so that it posts just once.
    plat::ui::SetTimer(nullptr, 0, 10, [](plat::ui::HWND, plat::ui::UINT, std::uintptr_t timer, std::uint32_t) {
      plat::ui::KillTimer(nullptr, timer);
      plat::ui::PostMessage(plat::ui::GetActiveWindow(), plat::ui::WM_COMMAND, 2, 0);
    });
    return 0;
  }
  return FakeHostCall(id, in, inSize, out, outSize);
}

class TagHelperMenuTest : public GenSuiteTest {
 protected:
  void SetUp() override {
    GenSuiteTest::SetUp();
    g_menu = MenuHost{};
    Record(kTagHelperRecord).hostCall = MenuHostCall;
    menu = menus::CreatePopupMenu();
  }
  void TearDown() override {
    menus::DestroyMenu(menu);
    Record(kTagHelperRecord).hostCall = nullptr;
    GenSuiteTest::TearDown();
  }
  // The host's step 0: query, context, insert; whether the helper took part.
  bool Build(std::uint32_t kind, std::int32_t context) {
    const bool takes = TagHelperOnRequest(orv::HOSTREQ_MENU_QUERY, &kind, 4, nullptr, nullptr) == 0;
    std::int32_t word = -1;
    std::uint32_t size = 4;
    // Context and insert are sent even when the query was declined, so a test can also see that a
    // declined menu stays empty.
    TagHelperOnRequest(orv::HOSTREQ_MENU_CONTEXT, &context, 4, &word, &size);
    TagHelperOnRequest(orv::HOSTREQ_MENU_INSERT, menu, sizeof menu, &word, &size);
    return takes;
  }
  bool Checked(menus::HMENU m, std::uint32_t id) {
    menus::MENUITEMINFO info;
    info.fMask = menus::MIIM_STATE;
    // The item is looked up by its number, not its position; one that doesn't exist counts as
    // unchecked.
    return menus::GetMenuItemInfo(m, id, false, &info) && (info.fState & menus::MF_CHECKED);
  }
  menus::HMENU menu = nullptr;
};

TEST_F(TagHelperMenuTest, TheEntryMenuOffersPropertiesAndTheRatingWithItsStarsChecked) {
  ASSERT_TRUE(Build(1, 2));
  EXPECT_EQ(MenuItemTexts(menu), (std::vector<std::u16string>{u"Media Properties", u"Rating..."}));
  EXPECT_EQ(g_menu.askedElement, u"RATING");
  // A single request: the item fetched once serves both the properties entry and the rating.
  EXPECT_EQ(g_menu.entriesAsked, std::vector<std::int32_t>{2});
  menus::HMENU stars = menus::GetSubMenu(menu, 1);
  ASSERT_NE(stars, nullptr);
  EXPECT_EQ(MenuItemTexts(stars),
            (std::vector<std::u16string>{u"*", u"**", u"***", u"****", u"*****", u"", u"Not Rated"}));
  // Entry 2 is rated 60, which lies between 50 and 74, so three stars, item 4403, must be the only
  // one checked.
  for (std::uint32_t id = kNotRatedItem; id <= kLastStarItem; ++id) EXPECT_EQ(Checked(stars, id), id == 4403) << id;
}

TEST_F(TagHelperMenuTest, WhatEachMenuKindAndContextOffers) {
  struct Case {
    const char* what;
    std::uint32_t kind;
    std::int32_t context;
    bool skinShowsRating;
    bool takes;
    std::vector<std::u16string> items;
  };
  const Case cases[] = {
      {"no entry: only the playing item's rating", 1, -1, false, true, {u"Rating..."}},
      {"the skin shows a rating", 1, 2, true, true, {u"Media Properties"}},
      {"an entry without an item", 1, 5, false, true, {u"Media Properties"}},
      {"nothing loaded", 1, 6, false, true, {u"Media Properties"}},
      {"another menu kind", 4, 2, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Build adds to the menu it is given, so each case needs an empty one. TearDown destroys the
    // last.
    menus::DestroyMenu(menu);
    menu = menus::CreatePopupMenu();
    g_menu.skinShowsRating = c.skinShowsRating;
    EXPECT_EQ(Build(c.kind, c.context), c.takes);
    EXPECT_EQ(MenuItemTexts(menu), c.items);
  }
}

TEST_F(TagHelperMenuTest, CustomMenu22ShowsThePlayingItemsPropertiesAndInsertsNothing) {
  plat::gdi::ConfigureScreen(240, 320, 16);
  // The properties dialog runs inside this call, which returns because MenuHostCall has the dialog
  // cancelled. The helper takes part although it inserts nothing.
  ASSERT_TRUE(Build(122, 3));
  EXPECT_EQ(menus::GetMenuItemCount(menu), 0);
  // The context of 3 is ignored: the player is asked for the playing item.
  EXPECT_EQ(g_menu.entriesAsked, std::vector<std::int32_t>{-1});
  EXPECT_EQ(g_menu.dialogs, 1);
}

TEST_F(TagHelperMenuTest, ARatingCommandWithoutASubmenuIsNotTaken) {
  // The submenu of entry 5 was never built: no rating target.
  ASSERT_TRUE(Build(1, 5));
  std::uint32_t word = 4405, size = 4;
  // The word carries the command in and the answer out, so a refused command must leave it as it
  // was.
  EXPECT_LT(TagHelperOnRequest(orv::HOSTREQ_MENU_COMMAND, menu, sizeof menu, &word, &size), 0);
  EXPECT_EQ(word, 4405u);
  // After a query of another kind the helper takes no command at all.
  std::uint32_t kind = 0;
  // This query replaces the one Build sent, so even the properties command, which needs no rating
  // target, is refused afterwards.
  TagHelperOnRequest(orv::HOSTREQ_MENU_QUERY, &kind, 4, nullptr, nullptr);
  word = kMediaPropertiesItem;
  EXPECT_LT(TagHelperOnRequest(orv::HOSTREQ_MENU_COMMAND, menu, sizeof menu, &word, &size), 0);
  EXPECT_EQ(word, kMediaPropertiesItem);
}

TEST_F(GenSuiteTest, TheTagHelperAnswersItsCommandsTextAndProbes) {
  const std::uint32_t taken[] = {0, 33, 34, 35, 36};
  // The probe bit only asks whether a code is handled, so the helper must answer without touching
  // the null arguments.
  for (std::uint32_t code : taken) EXPECT_EQ(TagHelperOnRequest(code | orv::HOSTREQ_PROBE, nullptr, 0, nullptr, nullptr), 0);
  for (std::uint32_t code : {1u, 37u, 40u, 100u})
    EXPECT_LT(TagHelperOnRequest(code | orv::HOSTREQ_PROBE, nullptr, 0, nullptr, nullptr), 0) << code;
  // Without a host nothing registers, so no event is the helper's.
  Record(kTagHelperRecord).hostCall = nullptr;
  TagHelperInit();
  std::int32_t command = 34;
  char16_t text[32] = {};
  // The refused event must also leave the buffer alone, which the check for a zero first character
  // shows.
  EXPECT_EQ(TagHelperOnNotify(orv::EVT_MENU_TEXT, &command, 4, text, 32), -1);
  EXPECT_EQ(text[0], 0);
  TagHelperQuit();
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_tag_helper_test
