// The skin view's display fields: what each setter and player event writes into the controls of the
// agreed names, on a skin in a real window (no player core: the view then reads the process settings).
#include <gtest/gtest.h>

#include <string>

#include "core/media_item_ref.h"
#include "foundation/settings.h"
#include "metadata/tag_id.h"
#include "platform/power/power.h"
#include "platform/ui/system.h"
#include "skin_view_support.h"

namespace skinview_test::skin_skin_view_test {
namespace {

// Gives each test a window with an empty skin and a view not yet attached to it. A test adds its
// controls first, then calls Show, then drives the view and reads the controls back. The view is
// declared after the window, so it is destroyed first.
class SkinViewFields : public ::testing::Test {
 protected:
  // The settings belong to the whole process, so the flag that tests change is saved here and put
  // back in TearDown.
  void SetUp() override { savedElapsed_ = orv::GetSettings().showingElapsed; }
  void TearDown() override {
    // Lets go of the skin while the window is still alive.
    view.SetSkin(nullptr);
    orv::GetSettings().showingElapsed = savedElapsed_;
    // Ends the simulated power status, so it does not carry over into later tests.
    plat::power::SetSimulatedPowerStatus(nullptr);
  }
  void Show() { view.SetSkin(win.skin); }

  ViewWindow win;
  SkinView view;

 private:
  int32_t savedElapsed_ = 0;
};

// Show is never called here. The title given is not even stored: Title still returns the welcome
// text, and event 22, which answers 1 once a skin is set, answers 0.
TEST_F(SkinViewFields, WithoutASkinEveryOperationDoesNothing) {
  EXPECT_EQ(view.OnEvent(22, 0), 0);
  view.SetSongTitle(u"x", 0, 1);
  view.UpdateTime(100, 0, 0, 5);
  EXPECT_EQ(view.Title(), u"Welcome To Orvanto 4.1");
  EXPECT_EQ(view.Window(), nullptr);
}

// The index counts from 0 and is shown from 1, so index 0 of 12 reads "1 of 12". An index of -1 or
// a count of 0 empties its own label and the combined one.
TEST_F(SkinViewFields, SongTitleFillsThePlaylistLabelsAndPostsOnlyAChange) {
  for (const char16_t* name : {u"SONGTITLE", u"PLAYLISTINDEX", u"PLAYLISTCOUNT", u"PLAYLISTINDEXCOUNT"})
    win.AddLabel(name);
  Show();
  struct Step {
    const char16_t* title;
    int32_t index, count;
    const char16_t *shownTitle, *index1, *count1, *both;
    size_t posts;
  };
  // The steps run on one view without a reset, so each builds on the one before, and posts is the
  // running total of titles received, not the number for that step.
  const Step steps[] = {
      {u"Song", 0, 12, u"Song", u"1", u"12", u"1 of 12", 1},
      {u"Song", 0, 12, u"Song", u"1", u"12", u"1 of 12", 1},  // the same: nothing
      {u"Song", 1, 12, u"Song", u"2", u"12", u"2 of 12", 2},  // a new index posts again
      {nullptr, -1, 12, u"Song", u"", u"12", u"", 3},         // null repaints the stored title
      {u"Other", 3, 0, u"Other", u"4", u"", u"", 4},
  };
  for (const Step& s : steps) {
    view.SetSongTitle(s.title, s.index, s.count);
    // The title is posted, not sent, so it reaches the log only when the queue is pumped.
    skincore_test::Pump();
    EXPECT_EQ(win.Text(u"SONGTITLE"), s.shownTitle);
    EXPECT_EQ(win.Text(u"PLAYLISTINDEX"), s.index1);
    EXPECT_EQ(win.Text(u"PLAYLISTCOUNT"), s.count1);
    EXPECT_EQ(win.Text(u"PLAYLISTINDEXCOUNT"), s.both);
    // An ASSERT, because back() on the next line needs a list that is not empty; every step
    // expects at least one post.
    ASSERT_EQ(win.log.titles.size(), s.posts);
    EXPECT_EQ(win.log.titles.back(), s.shownTitle);
  }
  // Held to 259 characters.
  view.SetSongTitle(std::u16string(300, u'a').c_str(), 0, 1);
  EXPECT_EQ(view.Title().size(), SkinView::kMaxTitle);
}

// The posted copy belongs to the window; when the post cannot go out the view frees it (the leak check
// of the sanitized build sees any copy left behind).
TEST_F(SkinViewFields, ATitleThatCannotBePostedIsFreed) {
  win.AddLabel(u"SONGTITLE");
  Show();
  // The window goes away while the view still holds the skin, so the title has no window to be
  // posted to. The label is still written, since that does not depend on the post.
  ui::DestroyWindow(win.window);
  // Keeps the ViewWindow destructor from destroying the same window again.
  win.window = nullptr;
  view.SetSongTitle(u"Lost", 0, 1);
  EXPECT_EQ(win.Text(u"SONGTITLE"), u"Lost");
  EXPECT_TRUE(win.log.titles.empty());
}

// Event 4 carries the bitrate, 3 the sample rate and 2 the channels; -666 in any of them means
// keep what is stored. A bitrate loses its sign, so -128 reads "128", and is padded to three
// places, so 64 reads " 64"; the sample rate is not padded.
TEST_F(SkinViewFields, StreamValuesKeepTheStoredOneFor666) {
  win.AddLabel(u"BITRATE");
  win.AddLabel(u"KHZ");
  win.AddOnOff(u"MONO", 0);
  win.AddOnOff(u"STEREO", 30);
  Show();
  struct Step {
    int32_t kbps, khz, channels;
    const char16_t *bitrate, *rate;
    int32_t mono, stereo;
  };
  // Nothing loaded yet: no rates show.
  view.OnEvent(0, 0);
  EXPECT_EQ(win.Text(u"BITRATE"), u"");
  EXPECT_EQ(win.Text(u"KHZ"), u"");
  // The rows depend on their order, since a kept value comes from an earlier row: 320 with -666
  // still shows the 8 set one row before. Channels 1 and 2 light one indicator each, 0 turns both
  // off, and 5 leaves them as they were.
  const Step steps[] = {
      {-128, 48, 2, u"128", u"48", 0, 1}, {-666, -666, -666, u"128", u"48", 0, 1},
      {64, 22, 1, u" 64", u"22", 1, 0},   {-666, 8, 5, u" 64", u"8", 1, 0},  // channels 5 change nothing
      {320, -666, 0, u"320", u"8", 0, 0},
      {0, 0, 0, u"", u"", 0, 0},  // the list has ended: no rates rather than 0
  };
  for (const Step& s : steps) {
    view.OnEvent(4, s.kbps);
    view.OnEvent(3, s.khz);
    view.OnEvent(2, s.channels);
    EXPECT_EQ(win.Text(u"BITRATE"), s.bitrate);
    EXPECT_EQ(win.Text(u"KHZ"), s.rate);
    EXPECT_EQ(win.State(u"MONO"), s.mono);
    EXPECT_EQ(win.State(u"STEREO"), s.stereo);
  }
  EXPECT_EQ(view.GetBitrate(), 0);
  EXPECT_EQ(view.GetSampleRate(), 0);
  EXPECT_EQ(view.GetChannels(), 0);
}

// The slider gets the position in seconds: 1:02:03 is 3600 + 120 + 3 = 3723. A label too narrow
// for hours folds them into the minutes, so 1:02 becomes 62 and 2:04 becomes 124.
TEST_F(SkinViewFields, TimeLabelsShowPositionRemainingTimeAndTheNarrowForm) {
  struct Case {
    const char* name;
    int32_t length, h, m, s;
    int32_t lengthLabelWidth;
    int32_t elapsed;
    const char16_t *trackLength, *trackView;
    int32_t sliderValue, sliderMaximum;
  };
  // With showingElapsed 0, TRACKVIEW shows what remains: 300 - 100 = 200 seconds, or "-00:03:20",
  // while TRACKLENGTH keeps the position. A length of 0 leaves nothing to subtract from, so
  // TRACKVIEW shows the position and TRACKLENGTH is empty. A negative length gives the slider a
  // maximum of 0. Hours from 100 up take the place of the leading space.
  const Case cases[] = {
      {"1:02:03", 7200, 1, 2, 3, 200, 1, u" 01:02:03", u" 01:02:03", 3723, 7200},
      {"too narrow", 7200, 1, 2, 3, 40, 1, u" 62:03", u" 01:02:03", 3723, 7200},
      {"hundreds of hours", 500000, 123, 4, 5, 200, 1, u"123:04:05", u"123:04:05", 443045, 500000},
      {"narrow hundreds of minutes", 500000, 2, 4, 5, 40, 1, u"124:05", u" 02:04:05", 7445, 500000},
      {"remaining", 300, 0, 1, 40, 200, 0, u" 00:01:40", u"-00:03:20", 100, 300},
      {"no length", 0, 0, 0, 5, 200, 0, u"", u" 00:00:05", 5, 0},
      {"stream of negative length", -300, 0, 1, 40, 200, 1, u" 00:01:40", u" 00:01:40", 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an emptied skin, so the labels and the slider are made anew and the
    // skin is shown again before the time is set.
    win.skin->DeleteElements();
    win.AddLabel(u"TRACKVIEW");
    win.AddLabel(u"TRACKLENGTH", c.lengthLabelWidth);
    TestSlider* slider = win.AddSlider(u"TRACK");
    Show();
    orv::GetSettings().showingElapsed = c.elapsed;
    view.UpdateTime(c.length, c.h, c.m, c.s);
    EXPECT_EQ(win.Text(u"TRACKLENGTH"), c.trackLength);
    EXPECT_EQ(win.Text(u"TRACKVIEW"), c.trackView);
    EXPECT_EQ(slider->value, c.sliderValue);
    EXPECT_EQ(slider->maximum, c.sliderMaximum);
  }
}

// Each field takes its share of 123:04:05, and a missing larger unit is carried into the next one
// present. Without hour labels the minutes hold 123 * 60 + 4 = 7384; with seconds alone the label
// holds 7384 * 60 + 5 = 443045.
TEST_F(SkinViewFields, WithoutTrackViewTheSplitFieldsTakeTheTime) {
  struct Case {
    const char* name;
    std::vector<std::u16string> labels;
    std::vector<std::pair<std::u16string, std::u16string>> shown;
  };
  const Case cases[] = {
      {"all fields",
       {u"TRACKVIEWSIGN", u"TRACKVIEW100H", u"TRACKVIEWH", u"TRACKVIEWM", u"TRACKVIEWS"},
       {{u"TRACKVIEWSIGN", u" "},
        {u"TRACKVIEW100H", u"1"},
        {u"TRACKVIEWH", u"23"},
        {u"TRACKVIEWM", u"04"},
        {u"TRACKVIEWS", u"05"}}},
      {"no hours: they go to the minutes",
       {u"TRACKVIEWM", u"TRACKVIEWS"},
       {{u"TRACKVIEWM", u"7384"}, {u"TRACKVIEWS", u"05"}}},
      {"seconds only", {u"TRACKVIEWS"}, {{u"TRACKVIEWS", u"443045"}}},
  };
  orv::GetSettings().showingElapsed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Hour labels left over from the case before would go on taking the hours, and the minutes
    // would not receive them.
    win.skin->DeleteElements();
    for (const auto& name : c.labels) win.AddLabel(name);
    Show();
    view.UpdateTime(500000, 123, 4, 5);
    for (const auto& [name, text] : c.shown) EXPECT_EQ(win.Text(name), text) << plat::text::Utf16ToUtf8(name);
  }
}

// The held value packs the thumb position in the low 16 bits and the slider's range in the high
// 16. The preview is length * position / range, here 300 * 50 / 100 = 150 seconds, or 2:30.
TEST_F(SkinViewFields, ADraggedTrackSliderPreviewsItsPositionAndASliderOfNoRangePreviewsNothing) {
  win.AddLabel(u"TRACKLENGTH");
  TestSlider* slider = win.AddSlider(u"TRACK");
  Show();
  orv::GetSettings().showingElapsed = 1;
  // Gives the view the length that the preview scales by and the position it returns to; the
  // events below carry neither.
  view.UpdateTime(300, 0, 0, 10);
  struct Step {
    intptr_t held;
    const char16_t* shown;
    int32_t value;
  };
  // A range of 0 cannot be divided by, so the reported 10 seconds stay. The value -1 also goes
  // back to them. HeldTrackValue returns the number as it was given in every case.
  const Step steps[] = {
      {50 | (100 << 16), u" 00:02:30", 150},  // half of 300 s
      {50, u" 00:00:10", 10},                 // range 0: the reported position stays
      {-1, u" 00:00:10", 10},
  };
  for (const Step& s : steps) {
    view.OnEvent(24, s.held);
    EXPECT_EQ(view.HeldTrackValue(), s.held);
    EXPECT_EQ(win.Text(u"TRACKLENGTH"), s.shown);
    EXPECT_EQ(slider->value, s.value);
  }
  // A zero-length track with a held value shows its position.
  view.OnEvent(24, 7 | (100 << 16));
  view.UpdateTime(0, 0, 0, 3);
  EXPECT_EQ(slider->maximum, 0);
  EXPECT_EQ(slider->value, 3);
}

TEST(SkinViewBattery, StateFollowsThePowerStatus) {
  struct Case {
    const char* name;
    uint8_t ac, flag, percent;
    int32_t state;
  };
  // On mains the charge level does not count: charging gives 1, otherwise 0. A flag of 255 has the
  // charging bit 8 set too, so it must be told apart from real charging, or it would give 1
  // instead of 0. On battery, the critical flag gives 2 and an unknown percentage, 255, gives 3,
  // while known levels give higher states, such as 9 for 57 %.
  const Case cases[] = {
      {"57 % on battery", 0, 0, 57, 9},          {"mains, charging", 1, 8, 57, 1}, {"mains, full", 1, 0, 100, 0},
      {"unknown flag on mains", 1, 255, 255, 0}, {"critical", 0, 4, 3, 2},         {"percent unknown", 0, 0, 255, 3},
      {"100 % on battery", 0, 0, 100, 14},
  };
  for (const Case& c : cases) {
    plat::power::PowerStatus status{c.ac, c.flag, c.percent};
    EXPECT_EQ(orv::BatteryState(&status), c.state) << c.name;
  }
  // No status at all gives the same state as full on mains.
  EXPECT_EQ(orv::BatteryState(nullptr), 0);
}

// Event 27 carries the current tick in milliseconds. The battery is read again only when more than
// 60000 have passed since the last reading, so the new status is still ignored at exactly 60000
// and taken at 60001.
TEST_F(SkinViewFields, PeriodicRefreshShowsTheBatteryOncePerMinute) {
  win.AddCount(u"BATTERY", 11);
  win.AddLabel(u"CURRENTTIME");
  Show();
  plat::power::PowerStatus status{0, 0, 57};
  plat::power::SetSimulatedPowerStatus(&status);
  const uint32_t now = 5000000;
  view.OnEvent(27, now);
  EXPECT_EQ(win.State(u"BATTERY"), 9);
  EXPECT_NE(win.Text(u"CURRENTTIME"), u"");
  status = {1, 8, 57};
  plat::power::SetSimulatedPowerStatus(&status);
  view.OnEvent(27, now + 60000);
  EXPECT_EQ(win.State(u"BATTERY"), 9);
  view.OnEvent(27, now + 60001);
  EXPECT_EQ(win.State(u"BATTERY"), 1);
}

// A TAG_ label lists tag numbers to try in order, so TAG_5_6 shows the artist and falls back to
// the album. After a double underscore the rest of the name is the text itself. A number with no
// value, such as 999, leaves the label empty, and a label without the prefix keeps its text.
TEST_F(SkinViewFields, TagLabelsShowTheItemsTagsAndRating) {
  win.AddLabel(u"TAG_5_6");
  win.AddLabel(u"OTHER")->SetText(u"kept", false);
  win.AddLabel(u"TAG__Fixed text");
  win.AddLabel(u"TAG_999");
  win.AddCount(u"RATING", 6);
  Show();
  struct Case {
    const char* name;
    const char16_t *artist, *album;
    int32_t rating;  // -1: none
    const char16_t* shown;
    int32_t stars;
  };
  // Ratings are shown as 0 to 5 stars: 99 gives 5, 50 gives 3, and even 1 gives one star. The last
  // row follows a rated item, so it also checks that an item without a rating clears the stars.
  const Case cases[] = {
      {"artist", u"The Artist", u"The Album", 99, u"The Artist", 5},
      {"no artist: the album", nullptr, u"The Album", 50, u"The Album", 3},
      {"neither", nullptr, nullptr, 0, u"", 0},
      {"rating 1", u"A", nullptr, 1, u"A", 1},
      {"no rating", u"A", nullptr, -1, u"A", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orv::MediaItemRef item = orv::CreateEmptyMediaItem();
    if (c.artist) orv::ItemSetString(*item.get(), orv::TAG_ARTIST, 0, c.artist);
    if (c.album) orv::ItemSetString(*item.get(), orv::TAG_ALBUM, 0, c.album);
    if (c.rating >= 0) orv::ItemSetInt(*item.get(), 0x203EA, 0, c.rating);
    // The event carries a bare pointer; item keeps the object alive until the end of this pass.
    view.OnEvent(21, reinterpret_cast<intptr_t>(item.get()));
    EXPECT_EQ(win.Text(u"TAG_5_6"), c.shown);
    EXPECT_EQ(win.Text(u"TAG__Fixed text"), u"Fixed text");
    EXPECT_EQ(win.Text(u"TAG_999"), u"");
    EXPECT_EQ(win.Text(u"OTHER"), u"kept");
    EXPECT_EQ(win.State(u"RATING"), c.stars);
  }
  // These are positions in the order the controls were added. OTHER at 1 and the RATING button at
  // 4 are not tag labels.
  EXPECT_EQ(view.TagLabels(), (std::vector<int32_t>{0, 2, 3}));
}

// Event 29 with a text shows STATUS and hides the rest of its group. With 0 it clears and hides
// STATUS and brings back only the first control of the group, so SECOND stays hidden. A control
// outside the group is not touched.
TEST_F(SkinViewFields, StatusTextTakesTheGroupsPlace) {
  SkinElement* first = win.AddOnOff(u"FIRST", 0);
  SkinElement* second = win.AddOnOff(u"SECOND", 30);
  orv::SkinLabel* status = win.AddLabel(u"STATUS");
  SkinElement* outside = win.AddOnOff(u"OUTSIDE", 60);
  for (SkinElement* e : {first, second, static_cast<SkinElement*>(status)}) e->SetGroup(3);
  Show();
  view.OnEvent(29, reinterpret_cast<intptr_t>(u"Buffering"));
  EXPECT_TRUE(status->IsVisible());
  EXPECT_EQ(status->GetText(), u"Buffering");
  EXPECT_FALSE(first->IsVisible());
  EXPECT_FALSE(second->IsVisible());
  view.OnEvent(29, 0);
  EXPECT_FALSE(status->IsVisible());
  EXPECT_EQ(status->GetText(), u"");
  EXPECT_TRUE(first->IsVisible());
  EXPECT_FALSE(second->IsVisible());
  EXPECT_TRUE(outside->IsVisible());
}

TEST_F(SkinViewFields, EventsAnswerTheSkinsPragmasScrollAndControls) {
  win.AddOnOff(u"LOCKED");
  SkinElement* title = win.AddLabel(u"SONGTITLE");
  win.AddButton(u"STOP", 100, 100);
  for (int32_t n = 1; n <= 7; ++n) win.skin->SetPragmaValue(n, n * 10);
  Show();
  EXPECT_EQ(view.OnEvent(10, reinterpret_cast<intptr_t>(u"SONGTITLE")), reinterpret_cast<intptr_t>(title));
  EXPECT_EQ(view.OnEvent(10, reinterpret_cast<intptr_t>(u"NOPE")), 0);
  EXPECT_EQ(view.OnEvent(12, 1), 70);
  EXPECT_EQ(view.OnEvent(12, 0), 20);
  EXPECT_EQ(view.OnEvent(15, 0), 10);
  EXPECT_EQ(view.OnEvent(17, 0), 30);
  EXPECT_EQ(view.OnEvent(19, 0), 40);
  EXPECT_EQ(view.OnEvent(22, 0), 1);
  EXPECT_EQ(view.OnEvent(30, reinterpret_cast<intptr_t>(u"STOP")), 1);
  EXPECT_EQ(view.OnEvent(30, reinterpret_cast<intptr_t>(u"PLAY")), 0);
  // Two 16-bit numbers packed into one, 5 low and 7 high; event 14 must give back the same pair.
  view.OnEvent(13, 5 | (7 << 16));
  EXPECT_EQ(view.OnEvent(14, 0), (7 << 16) | 5);
  view.OnEvent(28, 1);
  EXPECT_EQ(win.State(u"LOCKED"), 1);
  // A command to a control the skin has; none for one it lacks.
  orv::SkinElementCommand held{u"STOP", win.window, orv::WMU_ELEMENT_QUERY, 0, 0};
  EXPECT_EQ(view.OnEvent(16, reinterpret_cast<intptr_t>(&held)), 1);
  held.name = u"PLAY";
  EXPECT_EQ(view.OnEvent(16, reinterpret_cast<intptr_t>(&held)), 0);
  view.ShowTrackInfo(false);
  EXPECT_FALSE(title->IsVisible());
  EXPECT_TRUE(view.TrackInfoHidden());
  view.ShowTrackInfo(true);
  EXPECT_TRUE(title->IsVisible());
}

// Without a player core the volume label is filled from the process settings, so it reads 100%
// although event 7 has just moved the slider for a volume of 55. That slider is vertical and its
// value is turned round: 255 - 55 = 200.
TEST_F(SkinViewFields, VolumeAndEqualizerFollowTheSettings) {
  TestSlider* volume = win.AddSlider(u"VOLUME", 2);
  win.AddLabel(u"VOLUMEPERCENT");
  TestSlider* band3 = win.AddSlider(u"EQUALIZER3");
  win.AddLabel(u"EQNAME");
  win.AddOnOff(u"EQON");
  Show();
  view.OnEvent(7, 55);
  EXPECT_EQ(volume->value, 200);  // reversed on a vertical slider
  EXPECT_EQ(volume->maximum, 255);
  view.UpdateVolume();
  EXPECT_EQ(win.Text(u"VOLUMEPERCENT"), u"100%");

  orv::Settings& settings = orv::GetSettings();
  // The settings are shared by the whole process, so both are put back at the end. A failed EXPECT
  // lets the test run on to that point; an ASSERT in between would skip it.
  const uint8_t savedBand = settings.eqValues[3];
  const int32_t savedOn = settings.preampEnabled;
  // The number in the slider's name picks the entry, so EQUALIZER3 shows eqValues[3]. The slider
  // is horizontal, and 40 arrives unreversed.
  settings.eqValues[3] = 40;
  settings.preampEnabled = 0;
  view.UpdateEqualizer();
  EXPECT_EQ(band3->value, 40);
  EXPECT_EQ(band3->maximum, 63);
  EXPECT_EQ(win.Text(u"EQNAME"), u"Off");
  EXPECT_EQ(win.State(u"EQON"), 0);
  settings.eqValues[3] = savedBand;
  settings.preampEnabled = savedOn;
}

// Each axis adds its own flag: before the middle nothing, exactly on it 4 for x and 16 for y, past
// it 8 for x and 32 for y. One pixel past the middle on both axes therefore gives 8 | 32 = 40.
TEST(SkinViewPopup, AlignmentFollowsTheScreensMiddle) {
  // Taken from the running screen, so the cases hold for whatever size it has.
  const int32_t midX = ui::GetSystemMetrics(ui::SM_CXSCREEN) / 2;
  const int32_t midY = ui::GetSystemMetrics(ui::SM_CYSCREEN) / 2;
  struct Case {
    int32_t x, y;
    uint32_t flags;
  };
  const Case cases[] = {{0, 0, 0}, {midX, midY, 4 | 16}, {midX + 1, midY + 1, 8 | 32}, {0, midY + 1, 32}, {midX, 0, 4}};
  for (const Case& c : cases) EXPECT_EQ(orv::ChoosePopupAlignment(c.x, c.y), c.flags) << c.x << "," << c.y;
}

}  // namespace
}  // namespace skinview_test::skin_skin_view_test
