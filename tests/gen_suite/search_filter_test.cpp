// The media search's and the media filter's tag numbers, the filter's decision, the podcast handler's
// test of an item and its subtype mark, and their text settings, over a private registry store.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "controls/dialog_script.h"
#include "gen_suite/media_filter.h"
#include "gen_suite/media_search.h"
#include "gen_suite/plugin_settings.h"
#include "gen_suite/podcast_handler.h"
#include "gen_suite/tag_choice.h"
#include "gen_suite_fixture.h"
#include "metadata/media_item.h"
#include "platform/controls/combobox.h"
#include "platform/controls/controls.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "platform/registry/registry.h"
#include "platform/text/utf.h"
#include "real_library_core.h"

namespace gen_suite::testing::gen_suite_search_filter_test {
namespace {

using ItemPtr = std::unique_ptr<orv::MediaItem, void (*)(orv::MediaItem*)>;

// Builds an item in memory with just the given texts; an empty list gives an item without tags.
// The item is given back through Release, so the pointer carries its own deleter instead of using
// delete.
ItemPtr Item(std::initializer_list<std::pair<orv::TagId, const char16_t*>> texts) {
  ItemPtr item(orv::CreateMemoryMediaItem(), [](orv::MediaItem* i) { i->Release(); });
  for (const auto& [tag, text] : texts) item->SetString(tag, text);
  return item;
}

// The filter's table runs from 0 to 17 and the search's from 0 to 18, where 0 names no single tag.
// Hence artist is 0 for the filter but 1 for the search, and 0x1001E is 17 and 18. The first
// number past either table falls back to its entry 0.
TEST(TagChoice, NumbersPastTheTablesCountAsZero) {
  EXPECT_EQ(FilterChoiceTag(0), orv::TAG_ARTIST);
  EXPECT_EQ(FilterChoiceTag(4), orv::TAG_GENRE);
  EXPECT_EQ(FilterChoiceTag(17), 0x1001Eu);
  EXPECT_EQ(FilterChoiceTag(18), orv::TAG_ARTIST);
  EXPECT_EQ(FilterChoiceTag(0xFFFFFFFF), orv::TAG_ARTIST);
  EXPECT_EQ(SearchChoiceTag(0), 0u);
  EXPECT_EQ(SearchChoiceTag(1), orv::TAG_ARTIST);
  EXPECT_EQ(SearchChoiceTag(6), orv::TAG_TITLE);
  EXPECT_EQ(SearchChoiceTag(6), SearchChoiceTag(3));
  EXPECT_EQ(SearchChoiceTag(18), 0x1001Eu);
  EXPECT_EQ(SearchChoiceTag(19), 0u);
}

class SearchFilterSettings : public GenSuiteTest {};

// An item is skipped when "the tag contains the text" equals the exclude setting. "Rock" is in
// "Hard Rock", so that item stays with exclude 0 and is skipped with exclude 1.
TEST_F(SearchFilterSettings, FilterDecidesByTheChosenTagWithoutCase) {
  struct Case {
    const char16_t* match;
    std::uint32_t exclude;
    const char16_t* genre;  // null: the item has none
    bool skipped;
  };
  // A missing genre counts as no match: skipped with exclude 0, kept with 1. An empty match text
  // counts as contained in the genre, so "Pop" is kept with 0 and skipped with 1.
  const Case cases[] = {
      {u"Rock", 0, u"Hard Rock", false}, {u"Rock", 0, u"ROCK", false}, {u"Rock", 0, u"Pop", true},
      {u"Rock", 0, nullptr, true},       {u"Rock", 1, u"Hard Rock", true}, {u"Rock", 1, u"Pop", false},
      {u"Rock", 1, nullptr, false},      {u"", 0, u"Pop", false},          {u"", 1, u"Pop", true},
  };
  SetPluginDword(u"ftagType", 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.genre ? "genre" : "no genre") << " exclude " << c.exclude);
    SetPluginString(u"fmatch", c.match);
    SetPluginDword(u"fexclude", c.exclude);
    // Init follows the writes in each case, so the decision below rests on this case's settings
    // and not on those of the case before.
    MediaFilterInit();
    ItemPtr item = c.genre ? Item({{orv::TAG_GENRE, c.genre}}) : Item({});
    EXPECT_EQ(MediaFilterSkips(item.get()), c.skipped);
  }
  // A number past the table means the artist.
  SetPluginDword(u"ftagType", 40);
  SetPluginDword(u"fexclude", 0);
  SetPluginString(u"fmatch", u"ann");
  MediaFilterInit();
  // "Joanne" contains "ann" and stays. The next item has the text only as its genre and no artist,
  // so it is skipped, which shows that 40 did not leave the genre chosen.
  EXPECT_FALSE(MediaFilterSkips(Item({{orv::TAG_ARTIST, u"Joanne"}}).get()));
  EXPECT_TRUE(MediaFilterSkips(Item({{orv::TAG_GENRE, u"ann"}}).get()));
}

TEST_F(SearchFilterSettings, LongTextsAreKeptAndDefaultsFillOnlyMissingOnes) {
  MediaSearchInit();
  MediaFilterInit();
  std::u16string text;
  ASSERT_TRUE(GetPluginString(u"smatch", &text));
  EXPECT_EQ(text, u"Search value");
  // The store keeps the default as written, with its capital, while the search works with a
  // lower-case copy.
  EXPECT_EQ(MediaSearchText(), u"search value");
  ASSERT_TRUE(GetPluginString(u"fmatch", &text));
  EXPECT_EQ(text, u"Filter value");

  // Past 129 characters a value reads as missing, but stays as the user stored it.
  const std::u16string long130(130, u'x');
  for (const char16_t* name : {u"smatch", u"fmatch", u"podcast_match"}) SetPluginString(name, long130);
  MediaSearchInit();
  MediaFilterInit();
  // A text that is too long has different effects: the podcast handler falls back to its default
  // keyword, while the search below ends up with an empty text, not with "Search value".
  EXPECT_TRUE(IsPodcastItem(Item({{orv::TAG_GENRE, u"podcast"}}).get()));  // the default keyword
  EXPECT_EQ(MediaSearchText(), u"");
  for (const char16_t* name : {u"smatch", u"fmatch", u"podcast_match"}) {
    // GetPluginString takes longer texts than the search and the podcast handler do, so it can
    // show that all 130 characters are still there.
    ASSERT_TRUE(GetPluginString(name, &text)) << plat::text::Utf16ToUtf8(name);
    EXPECT_EQ(text, long130);
  }
  // Exactly 129 characters are still accepted. The letter is lower case already, so the search's
  // lower-case copy equals the stored text.
  const std::u16string long129(129, u'y');
  SetPluginString(u"smatch", long129);
  MediaSearchInit();
  EXPECT_EQ(MediaSearchText(), long129);
}

// The match text is a list of words split at ";", and one word found in the genre, without regard
// to case, is enough: "talk" finds "Talk Radio". An empty text finds nothing here, unlike the
// filter's, but the flag marks an item whatever its genre.
TEST_F(SearchFilterSettings, PodcastsByKeywordOrFlag) {
  struct Case {
    const char16_t* match;
    const char16_t* genre;
    bool flag;
    bool podcast;
  };
  const Case cases[] = {
      {u"podcast;talk", u"Talk Radio", false, true}, {u"podcast;talk", u"Podcasts", false, true},
      {u"podcast;talk", u"Pop", false, false},      {u"podcast;talk", u"Pop", true, true},
      {u";;talk;", u"TALK", false, true},            {u"", u"Talk Radio", false, false},
      {u"", u"Pop", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(std::u16string(c.match) + u"/" + c.genre));
    // No Init call stands between the cases: the next question has to see the new text by itself.
    SetPluginString(u"podcast_match", c.match);
    ItemPtr item = Item({{orv::TAG_GENRE, c.genre}});
    if (c.flag) item->SetInt(0x22D53, 1);
    EXPECT_EQ(IsPodcastItem(item.get()), c.podcast);
  }
  EXPECT_FALSE(IsPodcastItem(nullptr));
  // Missing: "podcast", written as the value.
  DeletePluginValue(u"podcast_match");
  // The question comes before the read below because asking is what writes the missing default
  // into the store.
  EXPECT_TRUE(IsPodcastItem(Item({{0x1001E, u"Podcast"}}).get()));
  std::u16string text;
  ASSERT_TRUE(GetPluginString(u"podcast_match", &text));
  EXPECT_EQ(text, u"podcast");
}

// The target is marked when the source is a podcast and has either no subtype or the one called
// general here. A video subtype is specific and prevents the mark, even with a podcast genre.
TEST_F(SearchFilterSettings, OnlyPodcastsWithoutASpecificSubtypeAreMarked) {
  const orv::Guid general = {0x3cb1e0fb, 0x0f0b, 0x473c, {0x84, 0x10, 0xda, 0x25, 0x2f, 0xa4, 0x89, 0x4f}};
  const orv::Guid video = orv::kMediaTypeVideoGuid;
  struct Case {
    const orv::Guid* subtype;
    const char16_t* genre;
    bool marked;
  };
  const Case cases[] = {{nullptr, u"Podcast", true}, {&general, u"Podcast", true}, {&video, u"Podcast", false},
                        {nullptr, u"Pop", false}};
  for (const Case& c : cases) {
    ItemPtr source = Item({{orv::TAG_GENRE, c.genre}});
    if (c.subtype) source->SetGuid(orv::TAG_MEDIASUBTYPE, c.subtype);
    ItemPtr target = Item({});
    MarkPodcastSubtype(source.get(), target.get());
    orv::Guid got{};
    const bool has = orv::Succeeded(target->GetGuid(orv::TAG_MEDIASUBTYPE, &got));
    // The target starts without a subtype, so both a missing one and one other than the podcast
    // subtype count as not marked.
    EXPECT_EQ(has && got == orv::kMediaSubtypePodcastGuid, c.marked);
  }
  // A query for podcasts, or (negated) for everything else.
  for (const bool only : {true, false}) {
    ItemPtr query = Item({});
    // Both kinds of query hold the podcast subtype itself; only the negated one also carries an
    // operator, stored under the number of the tag it applies to.
    AddPodcastSubtypeMatch(query.get(), only);
    orv::Guid got{};
    ASSERT_TRUE(orv::Succeeded(query->GetGuid(orv::TAG_MEDIASUBTYPE, &got)));
    EXPECT_EQ(got, orv::kMediaSubtypePodcastGuid);
    std::int32_t op = 0;
    std::uint32_t size = sizeof op;
    const bool negated = orv::Succeeded(
        query->GetExtendedBlob(orv::TAG_QUERY_OPERATOR, static_cast<std::int32_t>(orv::TAG_MEDIASUBTYPE), &op, &size));
    EXPECT_EQ(negated, !only);
    if (negated) {
      EXPECT_EQ(op, 61 | 0x10000);
    }
  }
}

namespace ui = plat::ui;
namespace ctl = plat::controls;

// Runs once the settings dialog is up, then the dialog ends as the step left it.
std::function<void(HWND dialog)> g_dialogStep;

// Timer callback that runs inside the dialog's own message loop, the only place from which a test
// can act while the dialog call has not returned.
void DialogTick(HWND, ui::UINT, uintptr_t id, std::uint32_t) {
  HWND dialog = ui::GetActiveWindow();
  // With no active window yet, or one without the tag combo, the timer is left running and the
  // next tick looks again.
  if (!dialog || !plat::dialogs::GetDlgItem(dialog, kTagDialogCombo)) return;
  // Stopped before the step runs, so that messages handled during the step cannot start it a
  // second time.
  ui::KillTimer(nullptr, id);
  g_dialogStep(dialog);
}

// Chooses the combo entry of a table number as the user would.
void Choose(HWND dialog, std::uint32_t number) {
  HWND combo = plat::dialogs::GetDlgItem(dialog, kTagDialogCombo);
  const auto count = ui::SendMessage(combo, ctl::CB_GETCOUNT, 0, 0);
  for (ui::LRESULT i = 0; i < count; ++i) {
    // Entries are found by the table number in their item data, since a position in the list need
    // not equal that number.
    if (static_cast<std::uint32_t>(ui::SendMessage(combo, ctl::CB_GETITEMDATA, i, 0)) != number) continue;
    ui::SendMessage(combo, ctl::CB_SETCURSEL, i, 0);
    // CB_SETCURSEL sends no notification, so the dialog is told by hand: the code in the high
    // word, the control's id in the low word and the combo's handle as the last parameter.
    ui::SendMessage(dialog, ui::WM_COMMAND, (std::uintptr_t{ctl::CBN_SELCHANGE} << 16) | kTagDialogCombo,
                    reinterpret_cast<ui::LPARAM>(combo));
    return;
  }
  // This failure does not end the step, so the step still gets to the message that closes the
  // dialog.
  ADD_FAILURE() << "no entry " << number;
}

std::u16string EditText(HWND dialog) {
  return ui::GetWindowTextString(plat::dialogs::GetDlgItem(dialog, kTagDialogEdit));
}

// While the library is held a scan asks about every file it stores, and the handler keeps the keyword
// text; a change made through the suite, or written into the store by another process, is still seen.
class PodcastKeywordsWhileHeld : public RealLibraryCore {
 protected:
  void SetUp() override {
    RealLibraryCore::SetUp();
    // The base class connects only the browser's record. The podcast record needs its own host
    // call before Init and the started event run.
    Record(kPodcastRecord).hostCall = RealCoreHostCall;
    PodcastHandlerInit();
    PodcastHandlerOnNotify(orv::EVT_STARTED, nullptr, 0, nullptr, 0);
  }
  void TearDown() override {
    // Quit runs while the host call is still in place, and before the base class's destructor
    // releases the library and drops the core's window.
    PodcastHandlerQuit();
    Record(kPodcastRecord).hostCall = nullptr;
  }
  static constexpr std::uint32_t kPodcastRecord = 3;
};

TEST_F(PodcastKeywordsWhileHeld, FollowEveryWriteOfTheSuiteOrOfAnotherWriter) {
  const ItemPtr talk = Item({{orv::TAG_GENRE, u"Talk Radio"}}), news = Item({{orv::TAG_GENRE, u"News"}});
  namespace reg = plat::registry;
  // Straight into the store, as another process writes it.
  auto writeElsewhere = [](const std::u16string& text) {
    reg::HKEY key{};
    ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key), 0);
    // The size is in bytes and includes the terminator: "talk" takes (4 + 1) * 2 = 10, an empty
    // text 2.
    ASSERT_EQ(reg::RegSetValueEx(key, u"podcast_match", 1, text.c_str(), static_cast<reg::DWORD>((text.size() + 1) * 2)), 0);
    reg::RegCloseKey(key);
  };
  // Each write is seen by the next question, also one that brings back an earlier value.
  struct Step {
    bool suite;
    std::u16string text;
    bool talkIsPodcast, newsIsPodcast;
  };
  // The steps go back to earlier words and change the writer between them, so a kept text that
  // misses one write gives a wrong answer. The last step's empty text leaves neither item a
  // podcast.
  const Step steps[] = {{true, u"talk", true, false},   {true, u"news", false, true},  {false, u"talk", true, false},
                        {false, u"news", false, true}, {true, u"talk", true, false}, {false, u"", false, false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(step.text) + (step.suite ? " by the suite" : " by another writer"));
    if (step.suite)
      SetPluginString(u"podcast_match", step.text);
    else
      writeElsewhere(step.text);
    // The second round asks with nothing written in between, when the handler may answer from the
    // text it kept.
    for (int ask = 0; ask < 2; ++ask) {
      EXPECT_EQ(IsPodcastItem(talk.get()), step.talkIsPodcast);
      EXPECT_EQ(IsPodcastItem(news.get()), step.newsIsPodcast);
    }
  }

  // Another process's write reaches the questions after it (within moments: its count is looked at again
  // only now and then).
  SetPluginString(u"podcast_match", u"talk");
  // Repeated questions make sure "talk" is the keyword in use before the other process changes it.
  for (int ask = 0; ask < 3; ++ask) ASSERT_TRUE(IsPodcastItem(talk.get()));
  // The tool gets this test's home folder, so it writes to the same store from a process of its
  // own.
  const std::string command = "ORVANTO_HOME='" + main->home.path() + "' '" ORVANTO_BIN_DIR "/orvanto-tool' registry set "
                              "'HKCU\\Software\\Quillora\\Orvanto\\Plugins\\gen_suite' podcast_match 'sz:news' "
                              ">/dev/null 2>&1";
  // system() waits for the tool to end, so the write is done before the time limit below starts.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool newsIsPodcast = false;
  // The question is asked before the clock is read, so it is asked at least once, and the loop
  // ends as soon as the new word is seen.
  while (!(newsIsPodcast = IsPodcastItem(news.get())) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(newsIsPodcast) << "the other process's keyword was not seen in 10 s";
  // The new text replaces the old one as a whole: once "news" counts, "talk" no longer does.
  EXPECT_FALSE(IsPodcastItem(talk.get()));
}

class SettingsDialogs : public GenSuiteTest {
 protected:
  void SetUp() override {
    GenSuiteTest::SetUp();
    plat::gdi::ConfigureScreen(240, 320, 16);
    ctl::InitCommonControls();
    LoadText(100);
  }
  // The step and the timer are set up first because the dialog call returns only when the dialog
  // has ended; its result is passed on.
  std::intptr_t Run(std::intptr_t (*dialog)(HWND, orv::MediaItem*), std::function<void(HWND)> step) {
    g_dialogStep = std::move(step);
    // A timer without a window gets its id from the system, which is why DialogTick stops it by
    // the id it is handed.
    ui::SetTimer(nullptr, 0, 10, &DialogTick);
    return dialog(nullptr, names.get());
  }
  ItemPtr names = Item({{orv::TAG_ARTIST, u"Ann"}, {orv::TAG_ALBUM, u"Live"}, {orv::TAG_GENRE, u"Rock"}});
};

// The edit field shows the item's value for the chosen tag, or the stored text when the item has
// none: "Live" for the album, then "blue" again for the mood and the common tags.
TEST_F(SettingsDialogs, AChoiceShowsTheItemsValueAndCancelStoresNothing) {
  SetPluginString(u"smatch", u"blue");
  SetPluginDword(u"stagType", 6);
  const std::intptr_t result = Run(RunMediaSearchDialog, [](HWND dialog) {
    EXPECT_EQ(EditText(dialog), u"blue");
    Choose(dialog, 2);  // album
    EXPECT_EQ(EditText(dialog), u"Live");
    Choose(dialog, 13);  // mood: the item has none
    EXPECT_EQ(EditText(dialog), u"blue");
    Choose(dialog, 0);  // the common tags
    EXPECT_EQ(EditText(dialog), u"blue");
    // Posted, not sent, so the step returns to the message loop before the dialog handles Cancel.
    ui::PostMessage(dialog, ui::WM_COMMAND, plat::dialogs::IDCANCEL, 0);
  });
  // 2 is IDCANCEL. The stored number below is still 6, although 2, 13 and 0 were chosen on the
  // way.
  EXPECT_EQ(result, 2);
  std::u16string text;
  ASSERT_TRUE(GetPluginString(u"smatch", &text));
  EXPECT_EQ(text, u"blue");
  EXPECT_EQ(StoredDword(u"stagType"), 6u);
}

TEST_F(SettingsDialogs, OkStoresTheFilterAndItsTextIsReadAgain) {
  SetPluginString(u"fmatch", u"jazz");
  // Gives the running filter an old text, so that the answers after the dialog show whether it was
  // replaced.
  MediaFilterInit();
  const std::intptr_t result = Run(RunMediaFilterDialog, [](HWND dialog) {
    Choose(dialog, 4);  // genre
    EXPECT_EQ(EditText(dialog), u"Rock");
    plat::dialogs::CheckDlgButton(dialog, kTagDialogEnable, plat::dialogs::BST_CHECKED);
    plat::dialogs::CheckDlgButton(dialog, kTagDialogExclude, plat::dialogs::BST_CHECKED);
    ui::PostMessage(dialog, ui::WM_COMMAND, plat::dialogs::IDOK, 0);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(StoredDword(u"fenable"), 1u);
  EXPECT_EQ(StoredDword(u"fexclude"), 1u);
  EXPECT_EQ(StoredDword(u"ftagType"), 4u);
  // No Init call follows the dialog. Had the filter kept "jazz" with exclude on, "Hard ROCK" would
  // stay and "Jazz" would be skipped, the reverse of both answers here.
  EXPECT_TRUE(MediaFilterSkips(Item({{orv::TAG_GENRE, u"Hard ROCK"}}).get()));  // the new text, inverted
  EXPECT_FALSE(MediaFilterSkips(Item({{orv::TAG_GENRE, u"Jazz"}}).get()));
}

// The podcast handler's settings: an emptied match text (Escape empties the field) is refused with a
// message and the stored words kept; the dialog stays until words are typed or it is cancelled.
TEST_F(SettingsDialogs, ThePodcastSettingsRefuseAnEmptyMatchText) {
  constexpr int kMatchEdit = 1000;
  SetPluginString(u"podcast_match", u"podcast;talk");
  ctl::ScriptedAnswerer answers;
  std::u16string shown;
  bool stayed = false;
  // The first step empties the field and presses OK, which must be refused; the second checks that
  // nothing changed, types a word and presses OK again, which ends the dialog.
  orv::testing::Script({{10, [&](HWND dialog) {
                           shown = ui::GetWindowTextString(plat::dialogs::GetDlgItem(dialog, kMatchEdit));
                           plat::dialogs::SetDlgItemText(dialog, kMatchEdit, u"");
                           ui::SendMessage(dialog, ui::WM_COMMAND, plat::dialogs::IDOK, 0);
                         }},
                        {10, [&](HWND dialog) {
                           stayed = plat::dialogs::GetDlgItem(dialog, kMatchEdit) != nullptr;
                           std::u16string stored;
                           // EXPECT, not ASSERT: a fatal failure would leave the step at once, and
                           // the OK that closes the dialog would not be sent.
                           EXPECT_TRUE(GetPluginString(u"podcast_match", &stored));
                           EXPECT_EQ(stored, u"podcast;talk") << "stored before the dialog ended";
                           plat::dialogs::SetDlgItemText(dialog, kMatchEdit, u"news");
                           ui::SendMessage(dialog, ui::WM_COMMAND, plat::dialogs::IDOK, 0);
                         }}});
  PodcastHandlerConfig(nullptr);
  EXPECT_EQ(shown, u"podcast;talk");
  EXPECT_TRUE(stayed) << "the dialog closed with an empty match text";
  // One message in all: the empty text caused it, and the second OK, with "news" in the field,
  // caused none. It is fatal because the next check reads the first entry.
  ASSERT_EQ(answers.Asked().size(), 1u);
  EXPECT_EQ(plat::text::Utf16ToUtf8(answers.Asked()[0].text),
            "Enter the words that mark a podcast, separated by \";\", or Cancel to keep them as they are.");
  std::u16string text;
  ASSERT_TRUE(GetPluginString(u"podcast_match", &text));
  EXPECT_EQ(text, u"news");
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_search_filter_test
