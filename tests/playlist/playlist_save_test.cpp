// Writing playlist files and the saved state of the core playlist.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <tuple>
#include <vector>

#include "foundation/settings.h"
#include "foundation/text/codec.h"
#include "metadata/media_collection.h"
#include "metadata/tag_readers.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "playlist/playlist.h"
#include "playlist/playlist_saving.h"
#include "../foundation/settings_fake_store.h"
#include "playlist_test_support.h"
#include "support/test_dir.h"

namespace orv::playlist_playlist_save_test {
namespace {

using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;

void Add(Playlist& p, std::u16string path, std::u16string title, int32_t length) {
  p.Insert(path, -1, title.empty() ? nullptr : &title, title.empty() ? -2 : length);
  if (title.empty()) p.GetEntry(p.GetCount() - 1)->lengthMs = length;
}

// The written layouts, with relative paths for files in the playlist's folder and below.
TEST(PlaylistSave, Layouts) {
  TestDir dir;
  const std::u16string base = dir.u();
  Playlist p;
  Add(p, base + u"/sub/a.mp3", u"A", 215999);
  Add(p, u"http://radio/x", u"Radio", -1);
  Add(p, u"/elsewhere/c.mp3", u"", -2);
  Add(p, u"/elsewhere/d.mp3", u"D", -2);

  ASSERT_EQ(p.Save(dir.u("l.pls")), 1);
  EXPECT_EQ(ReadText(dir / "l.pls"),
            "[playlist]\r\nFile1=sub/a.mp3\r\nTitle1=A\r\nLength1=215\r\nFile2=http://radio/x\r\nTitle2=Radio\r\n"
            "Length2=-1\r\nFile3=/elsewhere/c.mp3\r\nFile4=/elsewhere/d.mp3\r\nTitle4=D\r\n");
  ASSERT_EQ(p.Save(dir.u("l.m3u")), 1);
  EXPECT_EQ(ReadText(dir / "l.m3u"),
            "#EXTM3U\r\n#EXTINF:215,A\r\nsub/a.mp3\r\n#EXTINF:-1,Radio\r\nhttp://radio/x\r\n/elsewhere/c.mp3\r\n"
            "#EXTINF:D\r\n/elsewhere/d.mp3\r\n");
  ASSERT_EQ(p.Save(dir.u("l.lst")), 1);
  EXPECT_EQ(ReadText(dir / "l.lst"), "sub/a.mp3\r\nhttp://radio/x\r\n/elsewhere/c.mp3\r\n/elsewhere/d.mp3\r\n");

  // ASX writes the "../" form for a sibling folder.
  ASSERT_EQ(p.Save(dir.u("lists/l.asx")), -1);  // no such folder: nothing written, failure told
  std::filesystem::create_directory(dir / "lists");
  ASSERT_EQ(p.Save(dir.u("lists/l.asx")), 1);
  EXPECT_EQ(ReadText(dir / "lists/l.asx"),
            "<ASX VERSION=\"3.0\">\r\n<Param Name=\"encoding\" Value=\"UTF-8\"/>\r\n\r\n"
            "<ENTRY><REF HREF=\"../sub/a.mp3\" /></ENTRY>\r\n<ENTRY><REF HREF=\"http://radio/x\" /></ENTRY>\r\n"
            "<ENTRY><REF HREF=\"/elsewhere/c.mp3\" /></ENTRY>\r\n<ENTRY><REF HREF=\"/elsewhere/d.mp3\" /></ENTRY>\r\n"
            "</ASX>\r\n");

  // The binary layout: header, count, one 524-byte record per entry.
  ASSERT_EQ(p.Save(dir.u("l.plt")), 1);
  EXPECT_EQ(ReadText(dir / "l.plt").size(), 54u + 524u * 4);

  // Unknown extensions get M3U under ".m3u"; smart playlists and short paths are refused.
  ASSERT_EQ(p.Save(dir.u("l.txt")), 1);
  EXPECT_EQ(ReadText(dir / "l.txt.m3u"), ReadText(dir / "l.m3u"));
  EXPECT_EQ(p.Save(dir.u("l.OSPL")), 0);
  EXPECT_EQ(p.Save(u"/a.p"), 0);
}

// What is saved comes back whole, in every format and encoding.
TEST(PlaylistSave, RoundTrips) {
  TestDir dir;
  const std::u16string wide = Utf8ToUtf16("Caf\xc3\xa9 \xe6\x97\xa5 \xe2\x80\xa2");
  Playlist p;
  Add(p, dir.u("a b.mp3"), wide, 61000);
  Add(p, dir.u("sub/x.ogg"), u"\u041f\u0451\u0442\u0440", -1);
  Add(p, u"/other/" + wide + u".mp3", u"", -2);
  Add(p, u"http://s/1?x=1&y=2", u"", -2);
  // Written relative, this name would read as a comment line.
  Add(p, dir.u("#1 hit.mp3"), u"", -2);

  struct Format {
    const char* name;
    bool titles;  // titles and lengths are kept
  };
  for (const Format& f : {Format{"r.pls", true}, Format{"r.m3u", true}, Format{"r.m3u8", true}, Format{"r.lst", false},
                          Format{"r.plt", false}, Format{"r.dat", true}}) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(p.Save(dir.u(f.name)), 1);
    Playlist back;
    ASSERT_EQ(back.LoadPlaylist(dir.u(f.name)), 0);
    ASSERT_EQ(back.GetCount(), p.GetCount());
    for (int32_t i = 0; i < p.GetCount(); ++i) {
      EXPECT_EQ(back.GetEntryPath(i), p.GetEntryPath(i)) << i;
      if (f.titles) {
        EXPECT_EQ(back.GetEntry(i)->title, p.GetEntry(i)->title) << i;
        EXPECT_EQ(back.GetEntryLength(i), p.GetEntryLength(i)) << i;
      }
    }
  }
  // Plain UTF-8, whatever the code page: other programs read the names as the file system holds them.
  EXPECT_TRUE(ReadText(dir / "r.m3u").starts_with("#EXTM3U\r\n"));
  EXPECT_TRUE(ReadText(dir / "r.m3u8").starts_with("#EXTM3U\r\n"));
  Playlist western;
  Add(western, u"/m/caf\u00e9.mp3", u"Caf\u00e9 \u2022", 1000);
  ASSERT_EQ(western.Save(dir.u("w.m3u")), 1);
  EXPECT_EQ(ReadText(dir / "w.m3u"), "#EXTM3U\r\n#EXTINF:1,Caf\xc3\xa9 \xe2\x80\xa2\r\n/m/caf\xc3\xa9.mp3\r\n");

  // UTF-16 from the setting holds every name too.
  Settings& settings = GetSettings();
  const int32_t saved = settings.playlistDefEncoding;
  for (TextEncoding encoding : {kTextUtf8, kTextUtf16}) {
    settings.playlistDefEncoding = encoding;
    ASSERT_EQ(p.Save(dir.u("e.pls")), 1);
    Playlist back;
    back.LoadPlaylist(dir.u("e.pls"));
    ASSERT_EQ(back.GetCount(), p.GetCount());
    EXPECT_EQ(back.GetEntry(0)->title, wide);
    EXPECT_EQ(back.GetEntryPath(2), p.GetEntryPath(2));
  }
  settings.playlistDefEncoding = saved;
}

// File names of every kind go into the lists as the file system's bytes and come back as the same
// names: plain UTF-8 that other programs read as it stands, and a name that is not UTF-8 as its own
// bytes (the list then marked as UTF-8, so that its other names are not read as a code page).
TEST(PlaylistSave, NamesGoAsTheirBytesAndComeBack) {
  TestDir dir;
  struct Name {
    const char* what;
    std::string bytes;  // the file name as the file system holds it
  };
  const Name names[] = {{"ascii", "Plain.mp3"},
                        {"latin-1", "Bj\xc3\xb6rk.mp3"},
                        {"cjk", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.mp3"},
                        {"emoji", "\xf0\x9f\x98\x80 Party.mp3"},
                        {"not utf-8", "Bj\xf6rk \xff.mp3"}};
  const std::string datPath = Utf16ToUtf8(plat::folders::DataFolder()) + "/current.dat";
  for (const Name& name : names) {
    SCOPED_TRACE(name.what);
    const std::u16string path = plat::text::PathFromNative("/media/" + name.bytes);
    const std::u16string title = plat::text::PathFromNative(name.bytes);
    Playlist p;
    Add(p, path, title, 3000);
    for (const char* file : {"n.m3u", "n.m3u8", "n.pls", "n.lst"}) {
      SCOPED_TRACE(file);
      ASSERT_EQ(p.Save(dir.u(file)), 1);
      const std::string written = ReadText(dir / file);
      EXPECT_NE(written.find("/media/" + name.bytes + "\r\n"), std::string::npos) << written;
      EXPECT_EQ(written.starts_with("\xef\xbb\xbf"), std::string_view(name.what) == "not utf-8");
      Playlist back;
      ASSERT_EQ(back.LoadPlaylist(dir.u(file)), 0);
      ASSERT_EQ(back.GetCount(), 1);
      EXPECT_EQ(back.GetEntryPath(0), path);
      if (std::string_view(file) != "n.lst") {
        EXPECT_EQ(back.GetEntry(0)->title, title);
      }
    }
    {
      Playlist state;
      Add(state, path, title, 3000);
      ASSERT_TRUE(state.SaveCurrentState());
    }
    EXPECT_NE(ReadText(datPath).find("File1=/media/" + name.bytes + "\r\n"), std::string::npos);
    Playlist restored;
    restored.LoadCurrentState();
    ASSERT_EQ(restored.GetCount(), 1);
    EXPECT_EQ(restored.GetEntryPath(0), path);
    EXPECT_EQ(restored.GetEntry(0)->title, title);
  }
}

// A title with a line break or a 0 in it stays one line: the entries after it are not lost.
TEST(PlaylistSave, TitlesStayOnOneLine) {
  TestDir dir;
  Playlist p;
  Add(p, u"/m/a.mp3", std::u16string(u"one\r\ntwo\0three", 15), 40000);
  Add(p, u"/m/b.mp3", u"B", 1000);
  for (const char* file : {"t.m3u", "t.pls"}) {
    SCOPED_TRACE(file);
    ASSERT_EQ(p.Save(dir.u(file)), 1);
    Playlist back;
    back.LoadPlaylist(dir.u(file));
    EXPECT_EQ(testing::Paths(back), (std::vector<std::u16string>{u"/m/a.mp3", u"/m/b.mp3"}));
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetEntry(0)->title, u"one  two three");
  }
}

std::string LogText() { return ReadText(Utf16ToUtf8(plat::folders::DataFolder()) + "/orvanto.log"); }

// A path a file cannot carry costs only its own entry, and the log names it: a line break would make two
// entries of one in a line list (the second of the name's choosing), and a lone surrogate has no bytes in
// UTF-8. UTF-16 lists hold a lone surrogate, PLT holds both. A title's lone surrogate becomes U+FFFD.
TEST(PlaylistSave, PathsAFileCannotCarryCostOnlyTheirEntry) {
  TestDir dir;
  const std::u16string lone = std::u16string(u"lone") + char16_t(0xD83D) + u".mp3";
  const std::u16string breaks[] = {u"x.mp3\n/m/y.mp3", u"cr\r/m/z.mp3", u"both\r\n.mp3"};
  Playlist p;
  Add(p, dir.u("a.mp3"), u"A", 1000);
  for (const std::u16string& name : breaks) Add(p, dir.u() + u"/" + name, u"Break", 2000);
  Add(p, dir.u() + u"/" + lone, u"Lone", 3000);
  Add(p, dir.u("b.mp3"), std::u16string(u"B ") + char16_t(0xDE00), 4000);

  const struct {
    const char* file;
    const char* read;  // the file written, when another
    TextEncoding encoding;
    bool keepsBreaks;
    bool keepsLone;
  } formats[] = {
      {"l.pls", nullptr, 0, false, false},        {"l.m3u", nullptr, 0, false, false},
      {"l.m3u8", nullptr, 0, false, false},       {"l.lst", nullptr, 0, false, false},
      {"l.dat", nullptr, 0, false, false},        {"l.txt", "l.txt.m3u", 0, false, false},
      {"u.pls", nullptr, kTextUtf16, false, true}, {"u.m3u", nullptr, kTextUtf16, false, true},
      {"l.asx", nullptr, 0, false, false},         {"l.plt", nullptr, 0, true, true},
  };
  Settings& settings = GetSettings();
  const int32_t saved = settings.playlistDefEncoding;
  for (const auto& f : formats) {
    SCOPED_TRACE(f.file);
    settings.playlistDefEncoding = f.encoding;
    ASSERT_EQ(p.Save(dir.u(f.file)), 1);
    std::vector<std::u16string> expected = {dir.u("a.mp3")};
    if (f.keepsBreaks)
      for (const std::u16string& name : breaks) expected.push_back(dir.u() + u"/" + name);
    if (f.keepsLone) expected.push_back(dir.u() + u"/" + lone);
    expected.push_back(dir.u("b.mp3"));
    Playlist back;
    ASSERT_EQ(back.LoadPlaylist(dir.u(f.read ? f.read : f.file)), 0);
    EXPECT_EQ(testing::Paths(back), expected);
    const std::string log = LogText();
    const std::string named = "\"" + Utf16ToUtf8(dir.u(f.read ? f.read : f.file)) + "\" is saved without \"" + dir.path();
    EXPECT_EQ(log.find(named + "/x.mp3?/m/y.mp3\": its name holds a line break") == std::string::npos,
              f.keepsBreaks)
        << log;
    EXPECT_EQ(log.find(named + "/lone") == std::string::npos, f.keepsLone) << log;
    const std::string_view file(f.file);
    if (!file.ends_with(".lst") && !file.ends_with(".asx") && !file.ends_with(".plt")) {
      EXPECT_EQ(back.GetEntry(back.GetCount() - 1)->title,
                f.encoding == kTextUtf16 ? p.GetEntry(p.GetCount() - 1)->title : u"B \uFFFD");
    }
  }
  settings.playlistDefEncoding = saved;

  // The saved state keeps every other entry too.
  ASSERT_TRUE(p.SaveCurrentState());
  Playlist restored;
  restored.LoadCurrentState();
  EXPECT_EQ(testing::Paths(restored), (std::vector<std::u16string>{dir.u("a.mp3"), dir.u("b.mp3")}));
}

// Quotes, ampersands and angle brackets in ASX paths come back as they were, both when the file is read
// as XML and when a damaged file is read line by line.
TEST(PlaylistSave, AsxPathsWithMarkupCharacters) {
  TestDir dir;
  Playlist p;
  for (const char* name : {"12\" mix.mp3", "a&b <x>.mp3"}) {
    WriteText(dir / name, "");  // the line reader passes over local files that are missing
    Add(p, dir.u(name), u"", -2);
  }
  Add(p, u"http://s/1?x=1&y=\"2\"", u"", -2);
  ASSERT_EQ(p.Save(dir.u("l.asx")), 1);
  const std::string saved = ReadText(dir / "l.asx");
  const size_t end = saved.find("</ASX>");
  ASSERT_NE(end, std::string::npos);
  WriteText(dir / "cut.asx", saved.substr(0, end));
  for (const char* name : {"l.asx", "cut.asx"}) {
    SCOPED_TRACE(name);
    Playlist back;
    back.LoadPlaylist(dir.u(name));
    EXPECT_EQ(testing::Paths(back), testing::Paths(p));
  }
}

// A save that cannot finish reports it and leaves the file that was there.
TEST(PlaylistSave, FailedSaveKeepsTheOldFile) {
  TestDir dir;
  {
    // A folder cannot be replaced by a playlist.
    std::filesystem::create_directory(dir / "l.m3u8");
    std::filesystem::create_directory(dir / "l.plt");
    Playlist p;
    Add(p, u"/m/a.mp3", u"A", 1000);
    EXPECT_EQ(p.Save(dir.u("l.m3u8")), -1);
    EXPECT_EQ(p.Save(dir.u("l.plt")), -1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "l.m3u8"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "l.plt"));
  }
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  std::filesystem::create_directory(dir / "ro");
  WriteText(dir / "ro/l.m3u", "old\n");
  WriteText(dir / "ro/l.plt", "old");
  chmod((dir / "ro").c_str(), 0500);
  Playlist p;
  Add(p, u"/m/a.mp3", u"A", 1000);
  EXPECT_EQ(p.Save(dir.u("ro/l.m3u")), -1);
  EXPECT_EQ(p.Save(dir.u("ro/l.plt")), -1);
  chmod((dir / "ro").c_str(), 0700);
  EXPECT_EQ(ReadText(dir / "ro/l.m3u"), "old\n");
  EXPECT_EQ(ReadText(dir / "ro/l.plt"), "old");
}

// A plug-in's collection saved as a playlist file: titles and lengths go along, nothing is overwritten.
TEST(CollectionSave, WritesAPlaylistAndNeverOverwrites) {
  TestDir dir;
  ComPtr<MemoryMediaCollection> items(MemoryMediaCollection::Create());
  for (const auto& [source, title, length] : {std::tuple{u"/m/a.mp3", u"Song A", 61000}, {u"/m/b.mp3", u"B", 2000}}) {
    ComPtr<MemoryMediaItem> item(CreateMemoryMediaItem());
    item->Reset(source);
    item->SetString(TAG_DISPLAY_TITLE, title);
    item->SetInt(TAG_LENGTH, length);
    items->Append(item.get());
  }
  ASSERT_EQ(items->SaveToFile(dir.u("l.m3u").c_str()), S_OK);
  EXPECT_EQ(ReadText(dir / "l.m3u"), "#EXTM3U\r\n#EXTINF:61,Song A\r\n/m/a.mp3\r\n#EXTINF:2,B\r\n/m/b.mp3\r\n");

  WriteText(dir / "old.m3u", "old\n");
  std::filesystem::create_directory(dir / "folder.m3u");
  EXPECT_EQ(items->SaveToFile(dir.u("old.m3u").c_str()), E_FAIL);
  EXPECT_EQ(items->SaveToFile(dir.u("folder.m3u").c_str()), E_FAIL);
  EXPECT_EQ(items->SaveToFile(dir.u("missing/l.m3u").c_str()), E_FAIL);
  EXPECT_EQ(items->SaveToFile(nullptr), E_POINTER);
  EXPECT_EQ(ReadText(dir / "old.m3u"), "old\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.m3u"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// The core playlist survives a restart: entries from current.dat in the data folder, the registry
// values, and the flags handed to the core.
TEST(PlaylistState, SurvivesARestart) {
  const std::string dat = Utf16ToUtf8(plat::folders::DataFolder()) + "/current.dat";
  testing::FakeCore core;
  {
    core.shuffle = true;
    Playlist p(&core);
    Add(p, u"/m/a.mp3", u"A", 1000);
    Add(p, u"/m/b.mp3", u"B", 2000);
    p.SetTitle(u"Mine");
    p.SetCurrent(1);
    ASSERT_TRUE(p.SaveCurrentState());
  }
  EXPECT_NE(ReadText(dat).find("File2=/m/b.mp3"), std::string::npos);

  struct Flags : testing::FakeCore {
    int shuffleOn = -1, repeatOn = -1;
    void SetShuffle(bool on) override { shuffleOn = on; }
    void SetRepeat(bool on) override { repeatOn = on; }
  } restored;
  {
    Playlist p(&restored);
    p.LoadCurrentState();
    EXPECT_EQ(testing::Paths(p), (std::vector<std::u16string>{u"/m/a.mp3", u"/m/b.mp3"}));
    EXPECT_EQ(p.GetEntry(1)->title, u"B");
    EXPECT_EQ(p.GetEntryLength(1), 2000);
    EXPECT_EQ(p.GetCurrentIndex(), 1);
    EXPECT_EQ(p.GetTitle(), u"Mine");
    EXPECT_EQ(p.GetSource(), u"");
    EXPECT_EQ(restored.shuffleOn, 1);
    EXPECT_EQ(restored.repeatOn, 0);
    EXPECT_NE(GetLocalContentList(), nullptr);
  }
  EXPECT_EQ(GetLocalContentList(), nullptr);  // the core playlist takes the folder lists with it
}

// current.dat that cannot be written is told once until it is written again; the registry values go
// all the same.
TEST(PlaylistState, AFailedStateSaveIsToldOnce) {
  static std::vector<std::u16string> told;
  told.clear();
  SetBackgroundSaveNotifier([](const std::u16string& file, uint32_t) { told.push_back(file); });
  TestDir dir;
  WriteText(dir / "data", "a file where the data folder should be");
  Playlist p;
  Add(p, u"/m/a.mp3", u"A", 1000);
  p.SetTitle(u"Told");
  EXPECT_FALSE(p.SaveCurrentState(dir.u("data")));
  EXPECT_FALSE(p.SaveCurrentState(dir.u("data")));
  EXPECT_EQ(told, (std::vector<std::u16string>{dir.u("data") + u"/current.dat"}));
  EXPECT_NE(LogText().find("could not save \"" + (dir / "data/current.dat") + "\""), std::string::npos) << LogText();
  StoredValue title;
  ASSERT_TRUE(GetSettings().store().Query(kSettingsKey, u"Title", &title));
  EXPECT_EQ(title.data, (std::vector<uint8_t>{'T', 0, 'o', 0, 'l', 0, 'd', 0, 0, 0}));

  std::filesystem::remove(dir / "data");
  std::filesystem::create_directory(dir / "data");
  EXPECT_TRUE(p.SaveCurrentState(dir.u("data")));
  std::filesystem::remove_all(dir / "data");
  WriteText(dir / "data", "");
  EXPECT_FALSE(p.SaveCurrentState(dir.u("data")));
  EXPECT_EQ(told.size(), 2u);
  SetBackgroundSaveNotifier(nullptr);
}

// The registry lost or replaced since the last save (no store, no state key, or a key without a source):
// the list comes back from current.dat, so the next save writes it again rather than an empty list.
TEST(PlaylistState, ALostRegistryBringsTheListBackFromCurrentDat) {
  TestDir data;
  {
    testing::FakeStore store;
    Playlist p;
    Add(p, u"/m/a.mp3", u"A", 1000);
    Add(p, u"/m/b.mp3", u"B", 2000);
    p.SetTitle(u"Mine");
    ASSERT_TRUE(p.SaveCurrentState(data.u(), &store));
  }
  const std::vector<std::u16string> entries = {u"/m/a.mp3", u"/m/b.mp3"};
  const struct {
    const char* what;
    bool canOpen;
    bool otherValues;
  } cases[] = {{"no store", false, false}, {"no key", true, false}, {"a key without a source", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeStore store;
    store.canOpen = c.canOpen;
    if (c.otherValues) store.PutDword(u"libraryVersion", 8);
    {
      Playlist p;
      p.LoadCurrentState(data.u(), &store);
      ASSERT_EQ(testing::Paths(p), entries);
      EXPECT_EQ(p.GetEntry(1)->title, u"B");
      EXPECT_EQ(p.GetSource(), u"");
      p.SaveCurrentState(data.u(), &store);
    }
    Playlist back;
    back.LoadPlaylist(data.u("current.dat"));
    EXPECT_EQ(testing::Paths(back), entries);
  }
}

TEST(PlaylistState, SourcesAndTheSavedIndex) {
  TestDir dir;
  SettingsStore& store = GetSettings().store();
  testing::FakeCore core;

  // A playlist file as the source is loaded again and stays the source; a saved index beyond the
  // list is brought back into it.
  WriteText(dir / "mine.m3u", "/m/x.mp3\n/m/y.mp3\n");
  {
    Playlist p(&core);
    Add(p, u"/m/a.mp3", u"A", 1000);
    p.SetSource(dir.u("mine.m3u"));
    p.SaveCurrentState();
  }
  const uint8_t big[4] = {50, 0, 0, 0};
  store.Set(kSettingsKey, u"Current", kRegDword, big);
  {
    Playlist p(&core);
    p.LoadCurrentState();
    EXPECT_EQ(testing::Paths(p), (std::vector<std::u16string>{u"/m/x.mp3", u"/m/y.mp3"}));
    EXPECT_EQ(p.GetSource(), dir.u("mine.m3u"));
    EXPECT_EQ(p.GetCurrentIndex(), 1);
  }

  // The source file was deleted: the entries come from current.dat and the list has no source.
  std::filesystem::remove(dir / "mine.m3u");
  {
    Playlist p(&core);
    p.LoadCurrentState();
    EXPECT_EQ(testing::Paths(p), (std::vector<std::u16string>{u"/m/a.mp3"}));
    EXPECT_EQ(p.GetSource(), u"");
  }

  // Local Content leaves current.dat alone and remembers the current path for the scan to settle.
  const std::string dat = Utf16ToUtf8(plat::folders::DataFolder()) + "/current.dat";
  const std::string before = ReadText(dat);
  {
    Playlist p(&core);
    p.SetSource(kLocalContentSource);
    p.Insert(u"/m/lc.mp3", -1, nullptr, -2);
    p.SetCurrent(0);
    p.SaveCurrentState();
  }
  EXPECT_EQ(ReadText(dat), before);
  {
    Playlist p(&core);
    p.LoadCurrentState();
    EXPECT_EQ(p.GetSource(), kLocalContentSource);
    EXPECT_EQ(p.GetPendingCurrentPath(), u"/m/lc.mp3");
  }
}

}  // namespace
}  // namespace orv::playlist_playlist_save_test
