// The core's playlist facade, file filters, open paths and pass-throughs, over recording neighbours.
#include <filesystem>
#include <fstream>

#include "core/core_strings.h"
#include "core_fixture.h"
#include "playlist/playlist.h"

namespace orv::testing::core_player_core_facade_test {
namespace {

// Lets expected filter texts be written with '|' for each NUL. A literal with real NULs would be
// cut at the first one when turned into a string.
std::u16string Nul(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out)
    if (c == u'|') c = u'\0';
  return out;
}

// Registers one test decoder in two registries: the fixture's, and a bare one that holds nothing
// else. Tests that compare whole filter texts use the bare one, so that other decoders cannot add
// patterns.
class CoreFacade : public CoreFixture {
 protected:
  CoreFacade() {
    decoder_.version = 1;
    // Pairs of pattern and label, the reverse of the label and pattern order in the filter text
    // the core builds. The literal's own terminator supplies the second NUL that ends the list.
    decoder_.typeFilter = u"*.AB\0AB files\0*.lst\0Listed\0";
    registry.RegisterDecoderModule(&decoder_, nullptr, nullptr);
    bareRegistry_.RegisterDecoderModule(&decoder_, nullptr, nullptr);
    const std::u16string omitted = u".lst;.plt";
    omitted.copy(settings.omitting2, omitted.size());
    // copy writes no terminator, so it is added by hand; without it the omitted list would run on
    // into whatever the array held.
    settings.omitting2[omitted.size()] = 0;
  }
  void Touch(const std::string& name) {
    std::filesystem::create_directories(std::filesystem::path(folder + "/" + name).parent_path());
    std::ofstream(folder + "/" + name) << "x";
  }
  std::u16string Path(const std::string& name) { return plat::text::Utf8ToUtf16(folder + "/" + name); }
  // The fixture's core with one neighbour of the environment replaced.
  template <typename T>
  PlayerCore& MakeCoreWith(T* CoreEnvironment::*member, T* neighbour) {
    CoreEnvironment env = Environment();
    env.*member = neighbour;
    core = std::make_unique<PlayerCore>(nullptr, nullptr, env);
    return *core;
  }
  // A core whose only decoder is the test's own.
  PlayerCore& MakeBareCore() { return MakeCoreWith<ModuleHost>(&CoreEnvironment::modules, &bareModules_); }
  DecModule decoder_;
  ModuleRegistry bareRegistry_;
  // Members are built in the order they are declared, so this has to stay below bareRegistry_,
  // which it is given.
  TestModuleHost bareModules_{bareRegistry_, handlers, nullptr, nullptr, BuiltInModules{}};
};

// Every section in order, the omitted ".lst" and ".plt" gone from each, the joined ones included.
TEST_F(CoreFacade, FileFilterSectionsFollowTheMaskAndTheOmittedList) {
  PlayerCore& core = MakeBareCore();
  const struct {
    uint32_t mask;
    std::u16string expected;
  } cases[] = {
      {0x1B, Nul(u"All supported types|*.m3u;*.m3u8;*.ospl;*.pls;*.asx;*.AB|"
                 u"Playlist files|*.m3u;*.m3u8;*.ospl;*.pls;*.asx|AB files|*.AB|All files (*.*)|*.*||")},
      {0x4 | 0x80, Nul(u"M3U Playlist|*.m3u|M3U8 Playlist|*.m3u8|PLS Playlist|*.pls|ASX Playlist|*.asx||")},
      {0x1, Nul(u"AB files|*.AB||")},
      {0x0, Nul(u"|")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(core.FileFilterText(c.mask), c.expected) << c.mask;
    // The buffer has exactly the expected length, NULs included, and is filled with '#' so that a
    // place left unwritten shows up in the comparison.
    std::vector<char16_t> buffer(c.expected.size(), u'#');
    EXPECT_EQ(core.GetFileFilter(c.mask, buffer.data(), buffer.size()), c.expected.size());
    EXPECT_EQ(std::u16string(buffer.begin(), buffer.end()), c.expected);
  }
  // A buffer too small is left alone; the length still tells what is needed.
  char16_t small[4] = {u'#', u'#', u'#', u'#'};
  // The length counts the NULs: "AB files" and its NUL make 9, "*.AB" and its NUL make 5, and the
  // closing NUL makes 15.
  EXPECT_EQ(core.GetFileFilter(0x1, small, 4), 15u);
  EXPECT_EQ(small[0], u'#');
  // The playlist's folder walks take the decoders' patterns.
  EXPECT_EQ(BuildPatternList(core.GetFileFilter(1)), u"*.AB");
}

TEST_F(CoreFacade, FileFilterIsBuiltOnceAndAgainWhenTheOmittedListChanges) {
  PlayerCore& core = MakeBareCore();
  const std::u16string first = core.FileFilterText(0x4);
  // The second request with the same mask and omitted list is answered from the kept text, so
  // Builds stays at 1.
  EXPECT_EQ(core.FileFilterText(0x4), first);
  EXPECT_EQ(core.FileFilters().Builds(), 1);
  EXPECT_EQ(first.find(u"*.lst"), std::u16string::npos);

  // Emptying the list is enough to force a new build although the mask is the same. The two
  // patterns that were held back then appear.
  settings.omitting2[0] = 0;
  const std::u16string second = core.FileFilterText(0x4);
  EXPECT_EQ(core.FileFilters().Builds(), 2);
  EXPECT_NE(second.find(u"*.lst"), std::u16string::npos);
  EXPECT_NE(second.find(u"*.plt"), std::u16string::npos);
}

TEST_F(CoreFacade, EntryAccessorsOutsideTheListChangeNothing) {
  PlayerCore& core = MakeCore();
  core.Start();
  // Index -1 appends and index 0 inserts in front, so the list reads b, a. That is why entry 0 has
  // the title "b.mp3" further down and entry 1 is the one whose path is replaced.
  ASSERT_EQ(core.InsertEntry(-1, u"/m/a.mp3"), 0);
  ASSERT_EQ(core.InsertEntry(0, u"/m/b.mp3"), 0);
  // With two entries, 2 is the first index past the end, so the loop covers both edges as well as
  // a far value.
  for (int32_t index : {-1, 2, 99}) {
    EXPECT_EQ(core.RemoveEntry(index), 0) << index;
    EXPECT_EQ(core.RequestEntryInfo(index), 0) << index;
    EXPECT_EQ(core.SetEntryPath(index, u"/m/x.mp3"), 0) << index;
    EXPECT_EQ(core.GetEntryPath(index), u"") << index;
    EXPECT_EQ(core.GetEntryTitle(index), u"") << index;
  }
  EXPECT_EQ(core.GetEntryCount(), 2);
  EXPECT_EQ(core.SetEntryPath(1, u"/m/c.mp3"), 1);
  EXPECT_EQ(core.GetEntryPath(1), u"/m/c.mp3");
  EXPECT_EQ(core.GetEntryTitle(0), u"b.mp3");
  EXPECT_EQ(core.RemoveEntry(0), 1);
  EXPECT_EQ(core.GetEntryCount(), 1);
  EXPECT_EQ(core.SavePlaylist(u""), 0);
  // The entry's item: an empty one without path.
  EXPECT_EQ(Count(core.GetEntryItem(5)), 0);
}

TEST_F(CoreFacade, PlaylistTextAddsFilesFoldersAndPlaylists) {
  Touch("d/a.AB");
  Touch("d/b.txt");
  // The subfolder tells the two folder forms apart: "**" walks into it and finds c.AB, while "*?"
  // stays at the top level. b.txt matches no known pattern and is left out of both.
  Touch("d/sub/c.AB");
  std::ofstream(folder + "/list.m3u") << "/m/one.mp3\n/m/two.mp3\n";
  PlayerCore& core = MakeCore();
  core.Start();
  const std::u16string d = Path("d");
  const struct {
    std::u16string text;
    int32_t result;
    std::vector<std::u16string> entries;
  } cases[] = {
      {u"*", -1, {}},
      {u"***?*", -1, {}},
      {u"**" + d, 0, {Path("d/a.AB"), Path("d/sub/c.AB")}},
      {u"*?" + d, 0, {Path("d/a.AB")}},
      {Path("list.m3u"), 0, {u"/m/one.mp3", u"/m/two.mp3"}},
      {u"*/m/x.mp3*" + Path("list.m3u") + u"*?" + d, 3, {u"/m/x.mp3", u"/m/one.mp3", u"/m/two.mp3", Path("d/a.AB")}},
      {u"/m/plain.mp3", 0, {u"/m/plain.mp3"}},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty list, since the results and entries compared below would
    // otherwise include those of the case before.
    core.GetPlaylist()->Clear();
    // The result is not a count of entries: the "**" folder adds two and still answers 0. Text
    // that names nothing answers -1.
    EXPECT_EQ(core.AddToPlaylist(c.text), c.result) << U8(c.text);
    std::vector<std::u16string> entries;
    for (int32_t i = 0; i < core.GetEntryCount(); ++i) entries.push_back(core.GetEntryPath(i));
    EXPECT_EQ(entries, c.entries) << U8(c.text);
  }
}

TEST_F(CoreFacade, OpeningOnePlaylistMakesItTheSourceAndResumesItsEntry) {
  std::ofstream(folder + "/list.m3u") << "/m/one.mp3\n/m/two.mp3\n/m/three.mp3\n";
  settings.autoResumePlaylists = 1;
  PlayerCore& core = MakeCore();
  core.Start();
  const std::u16string list = Path("list.m3u");
  // For a playlist the resume store holds an entry index, not milliseconds, so 2 leads to the
  // third entry, "/m/three.mp3".
  core.Resume().Set(list, 2);

  core.OpenReplacingPlaylist(list, false);
  EXPECT_EQ(core.GetPlaylist()->GetSource(), list);
  EXPECT_EQ(core.GetCurrentIndex(), 2);
  EXPECT_EQ(core.GetCurrentFile(), u"/m/three.mp3");

  // A list of several items has no source and starts from its first entry (as "orvanto a b" does).
  core.OpenReplacingPlaylist(u"*/m/four.mp3*" + list, false);
  EXPECT_EQ(core.GetPlaylist()->GetSource(), u"");
  EXPECT_EQ(core.GetEntryCount(), 4);
  EXPECT_EQ(core.GetCurrentIndex(), 0);
  EXPECT_EQ(core.GetCurrentFile(), u"/m/four.mp3");

  // Nothing to add: an empty playlist without current entry, and the track of the list that went is not
  // current any more.
  core.OpenReplacingPlaylist(u"*", false);
  EXPECT_EQ(core.GetEntryCount(), 0);
  EXPECT_EQ(core.GetCurrentIndex(), -1);
  EXPECT_EQ(core.GetCurrentFile(), u"");
}

TEST_F(CoreFacade, LibraryScanModesSetTheirBits) {
  PlayerCore& core = MakeCore();
  const struct {
    int32_t mode;
    std::vector<std::string> calls;
  } cases[] = {
      {1, {"lib.flags:16/16"}},   {2, {"lib.flags:0/16"}},
      {3, {"lib.flags:258/258"}}, {4, {"lib.flags:32/32", "lib.flags:1122304/1122304", "lib.flags:0/32"}},
      {5, {"lib.maintenance"}},   {6, {}},
  };
  // The log shows each call as value/mask, so 16/16 sets that bit and 0/16 clears it. Mode 4 makes
  // three calls and the order counts: bit 32 is set first and cleared again last. Mode 6 is
  // unknown and must not touch the library.
  for (const auto& c : cases) {
    log.clear();
    core.SetLibraryScanMode(c.mode);
    EXPECT_EQ(log, c.calls) << c.mode;
  }
}

TEST_F(CoreFacade, LibraryPassThroughs) {
  Touch("row.mp3");
  Touch("norow.mp3");
  PlayerCore& core = MakeCore();
  RecLibrary& library = *factory.library;
  // The recording library finds rows by the lower-cased path, so the key has to be lowered the
  // same way. row.mp3 then has both a file and a row, norow.mp3 only a file, and gone.mp3 neither.
  library.rows[plat::text::ToLower(Path("row.mp3"))] = CreateEmptyMediaItem();

  EXPECT_EQ(core.IsLibraryRowCurrent(Path("row.mp3")), 1);
  EXPECT_EQ(core.IsLibraryRowCurrent(Path("norow.mp3")), 0);
  EXPECT_EQ(core.IsLibraryRowCurrent(Path("gone.mp3")), 0);
  EXPECT_TRUE(core.GetLibraryItem(Path("row.mp3")));
  EXPECT_FALSE(core.GetLibraryItem(u""));

  EXPECT_EQ(core.IsLibraryIdle(), 1);
  library.busy = true;
  EXPECT_EQ(core.IsLibraryIdle(), 0);

  log.clear();
  EXPECT_EQ(core.MarkSourcePresent(u"/m/a.mp3"), 0);
  core.InvalidateLocalSources();
  // With local content disabled the second invalidation does nothing, so the log holds a single
  // "lib.invalidate" after two requests.
  settings.disableLocalContent = 1;
  core.InvalidateLocalSources();
  EXPECT_EQ(log, (std::vector<std::string>{"lib.present:/m/a.mp3", "lib.invalidate"}));
  // The scheduler stand-in takes no time.
  EXPECT_EQ(core.AddJobTime(5), 0);

  // Stopped: the library is not held back; the revalidation bit pulses.
  log.clear();
  // The first call clears bit 1, since nothing is playing. Bit 512 is then set and cleared at
  // once, so no lasting flag remains.
  core.RefreshLocalContent();
  EXPECT_EQ(log, (std::vector<std::string>{"lib.flags:0/1", "lib.flags:512/512", "lib.flags:0/512"}));
}

// Dialogs and key handling that answer as the test scripts them.
class AnsweringWindow final : public MainWindowLink {
 public:
  // These fields are the scripted answers. An empty vector or an unset url stands for a cancelled
  // dialog.
  std::vector<std::u16string> files;
  std::vector<ChosenFolder> folders;
  std::optional<std::u16string> url;
  std::u16string filterSeen;
  // Mode changes and dialogs share one list, so a test can check that a dialog ran between two
  // mode changes.
  std::vector<std::string> calls;
  void SetTimer(uint32_t, uint32_t) override {}
  void KillTimer(uint32_t) override {}
  void SetMainWindowMode(uint32_t mode) override { calls.push_back("mode:" + std::to_string(mode)); }
  bool AskYesNo(const std::u16string&, const std::u16string&) override { return false; }
  bool IsStylusDown() override { return false; }
  void NotifyUserActivity(uint32_t) override {}
  std::vector<std::u16string> ShowOpenFilesDialog(plat::ui::HWND, const std::u16string& title,
                                                  const std::u16string& filter) override {
    calls.push_back("files:" + U8(title));
    filterSeen = filter;
    return files;
  }
  std::vector<ChosenFolder> RunAddFolderDialog(plat::ui::HWND) override {
    calls.push_back("folders");
    return folders;
  }
  std::optional<std::u16string> ShowAddUrlDialog(plat::ui::HWND) override {
    calls.push_back("url");
    return url;
  }
  intptr_t HandleButtonKeyMessage(plat::ui::HWND, plat::ui::UINT message, plat::ui::WPARAM, plat::ui::LPARAM) override {
    // 0x100 is the key-down message. Every other message gets 0, which lets a test see that the
    // handler's answer is passed back.
    return message == 0x100 ? 7 : 0;
  }
};

class CoreOpenPaths : public CoreFacade {
 protected:
  PlayerCore& MakeAnsweringCore() { return MakeCoreWith<MainWindowLink>(&CoreEnvironment::mainWindow, &window); }
  AnsweringWindow window;
};

TEST_F(CoreOpenPaths, AskForMediaBuildsPlaylistText) {
  PlayerCore& core = MakeAnsweringCore();
  window.files = {u"/m/a.mp3", u"/m/b c.ogg"};
  // The flag says whether subfolders are included: true becomes the "**" prefix and false becomes
  // "*?", the same forms AddToPlaylist reads. The files above are joined with '*', so the space in
  // "b c.ogg" needs no quoting.
  window.folders = {{u"/m/tree", true}, {u"/m/flat", false}};
  window.url = u"http://example.org/s";
  const struct {
    int32_t kind;
    int32_t useOpenFolder;
    std::u16string expected;
    std::string dialog;
  } cases[] = {
      {0, 0, u"*/m/a.mp3*/m/b c.ogg", "files:Open file(s)"},
      {1, 1, u"*/m/a.mp3*/m/b c.ogg", "files:Open file(s)"},
      {0, 1, u"**/m/tree*?/m/flat", "folders"},
      {2, 0, u"**/m/tree*?/m/flat", "folders"},
      {3, 0, u"http://example.org/s", "url"},
  };
  for (const auto& c : cases) {
    // Only kind 0 depends on this setting: 0 leads to the file dialog and 1 to the folder dialog.
    // Kinds 1, 2 and 3 each name their dialog outright, as the row of kind 1 with the setting on
    // shows.
    settings.useOpenFolder = c.useOpenFolder;
    window.calls.clear();
    EXPECT_EQ(core.AskForMedia(c.kind, nullptr), c.expected) << c.kind;
    // The window is put into mode 130 before the dialog and into mode 1 after it, with exactly one
    // dialog in between.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"mode:130", c.dialog, "mode:1"})) << c.kind;
  }
  EXPECT_EQ(window.filterSeen, core.FileFilterText(0x1B));
  EXPECT_EQ(core.AskForMedia(7, nullptr), u"");

  // The URL dialog's buffer holds 4095 characters.
  window.url = std::u16string(5000, u'u');
  EXPECT_EQ(core.AskForMedia(3, nullptr).size(), 4095u);
  window.url.reset();
  // The url was reset just above and the files are emptied here, so both dialogs now act as
  // cancelled. That must give an empty text, not a lone "*".
  window.files.clear();
  EXPECT_EQ(core.AskForMedia(3, nullptr), u"");
  EXPECT_EQ(core.AskForMedia(1, nullptr), u"");
}

TEST_F(CoreFacade, DialogsOfTheStandInAreCancelled) {
  PlayerCore& standIn = MakeCoreWith<MainWindowLink>(&CoreEnvironment::mainWindow, nullptr);
  for (int32_t kind : {0, 1, 2, 3}) EXPECT_EQ(standIn.AskForMedia(kind, nullptr), u"") << kind;
}

TEST_F(CoreOpenPaths, SmallOperationsAnswerWithoutTheirNeighbours) {
  PlayerCore& core = MakeAnsweringCore();
  // A window outside the skin view still gets the button handler's answer.
  EXPECT_EQ(core.HandleKey(reinterpret_cast<plat::ui::HWND>(0x1234), 0x100, 0x26, 0), 7);
  EXPECT_EQ(core.HandleKey(nullptr, 0x101, 0x26, 0), 0);
  // No decoder is active in this core, so the control request is refused with -1.
  EXPECT_EQ(core.DecoderControl(1, nullptr, 0, nullptr, 0), -1);
  EXPECT_EQ(core.UpdateBacklightHold(), 0);
  EXPECT_FALSE(core.IsMuted());
  core.SetVolume(200);
  EXPECT_EQ(core.GetVolume(), 200);
}

}  // namespace
}  // namespace orv::testing::core_player_core_facade_test
