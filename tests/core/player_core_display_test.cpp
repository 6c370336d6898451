// The display refresh: the stopped file's resume time, the playing title and time, the skin window's
// words, position markers, and the position that a stop keeps as the bookmark.
#include "core_fixture.h"
#include "metadata/title_format.h"
#include "platform/ui/window.h"

namespace orv::testing::core_player_core_display_test {
namespace {

// A decoder whose position and length the test sets; it plays "*.fak" files without a thread.
struct Scripted {
  int32_t time = 0;
  int32_t length = 0;
};
Scripted g_script;
DecModule g_decoder{};

int32_t ScriptedPlay(const char16_t*) { return 0; }
void ScriptedStop() {}
int32_t ScriptedIsPaused() { return 0; }
int32_t ScriptedLength() { return g_script.length; }
int32_t ScriptedTime() { return g_script.time; }

std::vector<std::string>* g_requests = nullptr;
std::map<uint32_t, int32_t>* g_answers = nullptr;  // request -> out word (the request is taken)

int32_t DisplayHandler(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t*) {
  if (code & HOSTREQ_PROBE) return 0;
  if (code == HOSTREQ_STATUS_CHANGING) return kHandlerNotHandled;
  std::string entry = "req:" + std::to_string(code);
  if (in && inSize == 4) entry += "=" + std::to_string(*static_cast<int32_t*>(in));
  if (g_requests) g_requests->push_back(entry);
  if (g_answers && g_answers->count(code)) {
    if (out) *static_cast<int32_t*>(out) = (*g_answers)[code];
    return 0;
  }
  return kHandlerNotHandled;
}

class Display : public CoreFixture {
 protected:
  Display() {
    g_script = {};
    g_requests = &requests;
    g_answers = &answers;
    g_decoder = DecModule{};
    g_decoder.version = DEC_MODULE_VERSION;
    g_decoder.typeFilter = u"*.fak\0Fake files\0";
    g_decoder.flags = DEC_FLAG_SEEKABLE;
    g_decoder.play = &ScriptedPlay;
    g_decoder.stop = &ScriptedStop;
    g_decoder.isPaused = &ScriptedIsPaused;
    g_decoder.getLength = &ScriptedLength;
    g_decoder.getOutputTime = &ScriptedTime;
    registry.RegisterDecoderModule(&g_decoder, nullptr, nullptr);
    handlers.AddHostHandler(&DisplayHandler);

    static const bool registered = [] {
      plat::ui::WNDCLASS wc;
      wc.lpfnWndProc = &plat::ui::DefWindowProc;
      wc.cbWndExtra = 12;
      wc.lpszClassName = u"DisplaySkin";
      return plat::ui::RegisterClass(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    skin = plat::ui::CreateWindowEx(0, u"DisplaySkin", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }
  ~Display() override {
    if (core) core->Stop(0);
    core.reset();
    plat::ui::DestroyWindow(skin);
    g_requests = nullptr;
    g_answers = nullptr;
  }

  PlayerCore& Make(std::initializer_list<const char16_t*> paths) {
    PlayerCore& c = MakeCore();
    factory.skin->window = skin;
    for (const char16_t* p : paths) c.GetPlaylist()->Insert(p, -1, nullptr, -2);
    c.GetPlaylist()->SetCurrent(0);
    return c;
  }
  // The skin view's time and play-state updates of one refresh.
  std::vector<std::string> Refresh(PlayerCore& c) {
    log.clear();
    c.UpdateDisplay();
    std::vector<std::string> out;
    for (const std::string& e : log)
      if (e.rfind("skin.time", 0) == 0 || e == "skin.state") out.push_back(e);
    return out;
  }
  int32_t Word(int index) { return static_cast<int32_t>(plat::ui::GetWindowLong(skin, index)); }
  std::vector<std::string> Markers() {
    std::vector<std::string> out;
    for (const std::string& r : requests)
      if (r.rfind("req:13=", 0) == 0) out.push_back(r.substr(7));
    requests.clear();
    return out;
  }

  plat::ui::HWND skin = nullptr;
  std::vector<std::string> requests;
  std::map<uint32_t, int32_t> answers;
};

TEST_F(Display, StoppedRefreshShowsTheResumeTimeOncePerFile) {
  settings.autoResume = 1;
  settings.scrollTitle = 1;
  PlayerCore& c = Make({u"/m/a.fak", u"/m/b.fak"});
  c.Resume().Set(u"/m/a.fak", 3723000);
  plat::ui::SetWindowLong(skin, 4, 77);
  plat::ui::SetWindowLong(skin, 8, 77);

  // Nothing current yet: the playlist's current entry becomes current and its resume time shows.
  EXPECT_EQ(Refresh(c), (std::vector<std::string>{"skin.time:0,1:2:3", "skin.state"}));
  EXPECT_EQ(c.GetCurrentFile(), u"/m/a.fak");
  EXPECT_EQ(Word(4), 0);
  EXPECT_EQ(Word(8), -1);
  // Every refresh ends with the tick and the scroll setting.
  const auto& events = factory.skin->events;
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2].first, 27u);
  EXPECT_EQ(events.back(), (std::pair<uint32_t, intptr_t>(1, 1)));

  // The same file (in any case) is not shown again.
  EXPECT_TRUE(Refresh(c).empty());
  std::u16string upper = u"/M/A.FAK";
  c.SwitchCurrentItem(&upper, nullptr);
  EXPECT_TRUE(Refresh(c).empty());

  // Another file without a position shows zero; with autoResume off no position is asked for.
  std::u16string b = u"/m/b.fak";
  c.SwitchCurrentItem(&b, nullptr);
  EXPECT_EQ(Refresh(c), (std::vector<std::string>{"skin.time:0,0:0:0", "skin.state"}));
  settings.autoResume = 0;
  std::u16string a = u"/m/a.fak";
  c.SwitchCurrentItem(&a, nullptr);
  requests.clear();
  EXPECT_EQ(Refresh(c), (std::vector<std::string>{"skin.time:0,0:0:0", "skin.state"}));
  EXPECT_EQ(requests, std::vector<std::string>{"req:10"});

  // Handlers may decide both the question and the position.
  answers[HOSTREQ_AUTO_RESUME] = 1;
  answers[HOSTREQ_RESUME_POSITION] = 61000;
  c.SwitchCurrentItem(&b, nullptr);
  EXPECT_EQ(Refresh(c), (std::vector<std::string>{"skin.time:0,0:1:1", "skin.state"}));
}

TEST_F(Display, PlayingRefreshKeepsThePositionAndFiresPassedMarkersOnce) {
  PlayerCore& c = Make({u"/m/song.fak"});
  g_script.length = 200000;
  for (auto [id, ms] : {std::pair{7, 1000}, {8, 2000}, {9, 2000}, {10, 5000}, {11, 0}}) c.AddPositionMarker(id, ms);
  c.Play(0);
  ASSERT_TRUE(c.IsPlaying());
  ASSERT_EQ(c.GetPositionMs(), -1);

  struct Step {
    int32_t time;
    std::vector<std::string> markers;
    const char* shown;
  };
  const Step steps[] = {
      {0, {"11"}, "skin.time:200,0:0:0"},       {2000, {"7", "8", "9"}, "skin.time:200,0:0:2"},
      {2000, {}, "skin.time:200,0:0:2"},        {4999, {}, "skin.time:200,0:0:4"},
      {3725000, {"10"}, "skin.time:200,1:2:5"},
  };
  for (const Step& s : steps) {
    g_script.time = s.time;
    requests.clear();
    EXPECT_EQ(Refresh(c), (std::vector<std::string>{s.shown, "skin.state"})) << s.time;
    EXPECT_EQ(Markers(), s.markers) << s.time;
    EXPECT_EQ(c.GetPositionMs(), s.time);
    EXPECT_EQ(Word(4), s.time);
    EXPECT_EQ(Word(8), 200000);
  }
  EXPECT_TRUE(c.Display().ShownFile().empty());

  // A stream that cannot seek shows its length negated.
  g_decoder.flags = 0;
  EXPECT_EQ(Refresh(c), (std::vector<std::string>{"skin.time:-200,1:2:5", "skin.state"}));
}

TEST_F(Display, PlayingTitleWithNumberAndLength) {
  settings.readTitles = 0;
  PlayerCore& c = Make({u"/m/x.fak", u"/m/music/song.fak"});
  c.GetPlaylist()->SetCurrent(1);
  g_script.length = 200000;
  c.Play(0);
  ASSERT_EQ(c.GetCurrentFile(), u"/m/music/song.fak");
  auto titleOf = [&] {
    factory.skin->titles.clear();
    c.UpdateDisplay();
    return factory.skin->titles.empty() ? std::u16string(u"<none>") : factory.skin->titles.back();
  };

  // readTitles off: the file name on every refresh, and the playlist entry takes it with the length.
  EXPECT_EQ(titleOf(), u"2. song.fak <03:20>");
  EXPECT_EQ(c.GetPlaylist()->GetEntry(1)->title, u"song.fak");
  EXPECT_EQ(c.GetPlaylist()->GetEntryLength(1), 200000);
  g_script.length = 0;
  EXPECT_EQ(titleOf(), u"2. song.fak");

  // readTitles on: only after a track change, from the current item by the song title format.
  settings.readTitles = 1;
  std::u16string_view format = u"%Artist% - %Song title%";
  format.copy(settings.songTitleFormat, format.size());
  settings.songTitleFormat[format.size()] = 0;
  MediaItemRef item = c.CurrentItem();
  ASSERT_TRUE(item);
  ItemSetString(*item.get(), TAG_ARTIST, 0, u"Band");
  ItemSetString(*item.get(), TAG_TITLE, 0, u"Tune");
  EXPECT_EQ(titleOf(), u"<none>");

  g_script.length = 125000;
  struct Case {
    std::optional<int32_t> itemLength;
    std::u16string shown;
    std::optional<int32_t> lengthAfter;
  };
  const Case cases[] = {
      {std::nullopt, u"2. Band - Tune", std::nullopt},
      {65000, u"2. Band - Tune <01:05>", 65000},
      {0, u"2. Band - Tune", 0},
      {-1, u"2. Band - Tune <02:05>", 125000},  // the decoder's length, kept in the item
  };
  for (const Case& k : cases) {
    if (k.itemLength) ItemSetInt(*item.get(), TAG_LENGTH, 0, *k.itemLength);
    c.TrackChangedEvent().Set();
    EXPECT_EQ(titleOf(), k.shown);
    EXPECT_EQ(Int(item, TAG_LENGTH), k.lengthAfter);
    // The change is consumed by one refresh.
    EXPECT_EQ(titleOf(), u"<none>");
  }

  // A field the item lacks leaves the title alone; a format that yields nothing shows the unknown title.
  item->RemoveTag(TAG_TITLE);
  c.TrackChangedEvent().Set();
  EXPECT_EQ(titleOf(), u"<none>");
  std::u16string_view empty = u"%?Artist%<|x>";
  empty.copy(settings.songTitleFormat, empty.size());
  settings.songTitleFormat[empty.size()] = 0;
  c.TrackChangedEvent().Set();
  EXPECT_EQ(titleOf(), u"2. Unknown Artist - Untitled <02:05>");
}

// The mark the title formats put between title and artist shows as '-' wherever the display title goes
// (the skin's title line, the handlers that publish it); the playlist entry keeps it.
TEST_F(Display, DisplayTitleShowsTheTitleMarkAsADash) {
  settings.readTitles = 1;
  PlayerCore& c = Make({u"/m/dawn.fak"});
  g_script.length = 40000;
  c.Play(0);
  MediaItemRef item = c.CurrentItem();
  ASSERT_TRUE(item);
  ItemSetInt(*item.get(), TAG_LENGTH, 0, 40000);
  struct Case {
    std::u16string_view format;
    std::u16string title, artist;
    std::u16string shown, entry;
  };
  const Case cases[] = {
      {kDefaultSongTitleFormat, u"Dawn", u"Alpha Band", u"1. Dawn - Alpha Band <00:40>", u"Dawn \u00AC Alpha Band"},
      {kDefaultSongTitleFormat, u"Dawn", u"", u"1. Dawn <00:40>", u"Dawn"},
      {kDefaultSongTitleFormat, u"A\u00ACB", u"C", u"1. A-B - C <00:40>", u"A\u00ACB \u00AC C"},
      {u"%Artist% \u00AC %Song title%", u"Dawn", u"Alpha Band", u"1. Alpha Band - Dawn <00:40>",
       u"Alpha Band \u00AC Dawn"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(k.shown));
    k.format.copy(settings.songTitleFormat, k.format.size());
    settings.songTitleFormat[k.format.size()] = 0;
    ItemSetString(*item.get(), TAG_TITLE, 0, k.title);
    if (k.artist.empty())
      item->RemoveTag(TAG_ARTIST);
    else
      ItemSetString(*item.get(), TAG_ARTIST, 0, k.artist);
    factory.skin->titles.clear();
    c.TrackChangedEvent().Set();
    c.UpdateDisplay();
    ASSERT_FALSE(factory.skin->titles.empty());
    EXPECT_EQ(factory.skin->titles.back(), k.shown);
    EXPECT_EQ(c.GetPlaylist()->GetEntry(0)->title, k.entry);
  }

  // The title a new current entry brings from the playlist shows the same way.
  factory.skin->titles.clear();
  const std::u16string path = u"/m/dawn.fak", name = u"Dawn \u00AC Alpha Band";
  c.SwitchCurrentItem(&path, &name);
  ASSERT_FALSE(factory.skin->titles.empty());
  EXPECT_EQ(factory.skin->titles.back(), u"1. Dawn - Alpha Band");
}

TEST_F(Display, StopKeepsTheRefreshedPositionAsTheBookmark) {
  settings.autoResume = 2;
  PlayerCore& c = Make({u"/m/long.fak"});
  g_script.length = 600000;
  c.Play(0);
  g_script.time = 9500;
  c.UpdateDisplay();
  g_script.time = 9900;  // not yet refreshed: the stop keeps what the display showed
  log.clear();
  c.Stop(0);
  EXPECT_EQ(c.Resume().Find(u"/m/long.fak"), 9500);
  // The stop's own refresh shows the stopped file's resume time.
  EXPECT_NE(std::find(log.begin(), log.end(), "skin.time:0,0:0:9"), log.end());
  EXPECT_EQ(Word(8), -1);

  // Within the first 7.5 s the earlier bookmark stays.
  c.Play(0);
  g_script.time = 7500;
  c.UpdateDisplay();
  c.Stop(0);
  EXPECT_EQ(c.Resume().Find(u"/m/long.fak"), 9500);
}

}  // namespace
}  // namespace orv::testing::core_player_core_display_test
