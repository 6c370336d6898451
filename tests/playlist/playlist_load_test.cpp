// Reading playlist files: each format, its malformed forms, separators, relative paths and encodings.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "playlist/playlist.h"
#include "playlist_test_support.h"
#include "support/test_dir.h"

namespace orv::playlist_playlist_load_test {
namespace {

using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;

struct Row {
  std::string path;
  std::string title;
  int32_t lengthMs;
  friend bool operator==(const Row&, const Row&) = default;
};

void PrintTo(const Row& r, std::ostream* os) { *os << "{" << r.path << ", " << r.title << ", " << r.lengthMs << "}"; }

std::vector<Row> Rows(const Playlist& p) {
  std::vector<Row> out;
  for (int32_t i = 0; i < p.GetCount(); ++i) {
    const PlaylistEntry* e = p.GetEntry(i);
    out.push_back({Utf16ToUtf8(e->path), Utf16ToUtf8(e->title), e->lengthMs});
  }
  return out;
}

struct Case {
  const char* name;
  const char* file;
  std::string bytes;
  std::vector<Row> expected;  // paths beginning with '@' are relative to the test folder
};

class LoadCase : public ::testing::TestWithParam<Case> {};

TEST_P(LoadCase, GivesTheEntries) {
  const Case& c = GetParam();
  TestDir dir;
  WriteText(dir / c.file, c.bytes);
  Playlist p;
  const int32_t first = p.LoadPlaylist(dir.u(c.file));
  std::vector<Row> expected = c.expected;
  for (Row& r : expected) {
    if (!r.path.empty() && r.path[0] == '@') r.path = dir.path() + "/" + r.path.substr(1);
  }
  EXPECT_EQ(Rows(p), expected);
  EXPECT_EQ(first, expected.empty() ? -1 : 0);
}

const std::string kLong(1100, 'x');

using std::string_literals::operator""s;

std::string Utf16Le(std::u16string_view text) {
  std::string out = "\xff\xfe";
  for (char16_t c : text) out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LoadCase,
    ::testing::Values(
        Case{"Pls",
             "a.pls",
             "[playlist]\r\nNumberOfEntries=2\r\nFile1=/m/a.mp3\r\nTitle1=A\r\nLength1=215\r\n"
             "File2=http://radio/x\r\nTitle2=Radio\r\nLength2=-1\r\nVersion=2\r\n",
             {{"/m/a.mp3", "A", 215000}, {"http://radio/x", "Radio", -1}}},
        // Title2 before File2 belongs to the latest File line; lines pair by order, not by number.
        Case{"PlsPairsByOrder",
             "a.pls",
             "[playlist]\nFile1=/m/a.mp3\nTitle2=Early\nFile2=/m/b.mp3\n",
             {{"/m/a.mp3", "Early", -2}, {"/m/b.mp3", "", -2}}},
        Case{"PlsBadAndHugeNumbers",
             "a.pls",
             "[playlist]\nTitle0=before any file\nFile1=/m/a.mp3\nLength1=abc\nFile2=/m/b.mp3\n"
             "Length2=99999999999999999999\n",
             {{"/m/a.mp3", "", -2}, {"/m/b.mp3", "", 2147483647}}},
        Case{"M3u",
             "a.m3u",
             "#EXTM3U\n#EXTINF:215,Song A\n/m/a.mp3\n#EXTINF:-1,Radio\nhttp://r/s\n#EXTINF:Song\n/m/c.mp3\n"
             "#EXTINF:12,\n/m/d.mp3\n/m/e.mp3\n# comment\n",
             {{"/m/a.mp3", "Song A", 215000},
              {"http://r/s", "Radio", -1},
              {"/m/c.mp3", "Song", -2},
              {"/m/d.mp3", "", 12000},
              {"/m/e.mp3", "", -2}}},
        // #EXTINF lines as other players write them: fractional lengths, attributes before the comma (a
        // quoted comma among them), blanks around the number, no number at all.
        Case{"M3uExtinfOfOtherPlayers",
             "a.m3u",
             "#EXTINF:3.5,Title A\n/m/a.mp3\n#EXTINF:-1 tvg-id=\"x\" group-title=\"G,H\",Radio - Live\nhttp://r/s\n"
             "#EXTINF: 3 ,Title C\n/m/c.mp3\n#EXTINF:,Title D\n/m/d.mp3\n#EXTINF:Song, Part 2\n/m/e.mp3\n"
             "#EXTINF:7 \"no comma\"\n/m/f.mp3\n",
             {{"/m/a.mp3", "Title A", 3000},
              {"http://r/s", "Radio - Live", -1},
              {"/m/c.mp3", "Title C", 3000},
              {"/m/d.mp3", "Title D", -2},
              {"/m/e.mp3", "Song, Part 2", -2},
              {"/m/f.mp3", "", 7000}}},
        // Desktop programs name local files as file: URIs; one with another host names another machine.
        Case{"FileUris",
             "a.m3u8",
             "file:///m/Caf%C3%A9%20D%c3%a9j%C3%A0.mp3\nfile://localhost/m/b.mp3\nFILE://LocalHost/m/c%2Bd.mp3\n"
             "file:/m/e.mp3\nfile:///m/%E6%97%A5 100%.mp3\nfile://server/share/x.mp3\n",
             {{"/m/Caf\xc3\xa9 D\xc3\xa9j\xc3\xa0.mp3", "", -2},
              {"/m/b.mp3", "", -2},
              {"/m/c+d.mp3", "", -2},
              {"/m/e.mp3", "", -2},
              {"/m/\xe6\x97\xa5 100%.mp3", "", -2},
              {"file://server/share/x.mp3", "", -2}}},
        Case{"FileUriInPls",
             "a.pls",
             "[playlist]\nFile1=file:///m/a%20b.mp3\nTitle1=A\n",
             {{"/m/a b.mp3", "A", -2}}},
        Case{"FileUrisInAsx",
             "a.asx",
             "<asx version=\"3.0\"><entry><ref href=\"file:///m/a%20b.mp3\"/></entry></asx>",
             {{"/m/a b.mp3", "", -2}}},
        Case{"M3uHugeLengthClamped", "a.m3u", "#EXTINF:3000000,Long\n/m/a.mp3\n", {{"/m/a.mp3", "Long", 2147483647}}},
        // An overlong line is skipped; the lines after it still count.
        Case{"OverlongLineSkipped",
             "a.m3u",
             "/m/a.mp3\n/" + kLong + "\n/m/b.mp3\n",
             {{"/m/a.mp3", "", -2}, {"/m/b.mp3", "", -2}}},
        // One bad entry costs only itself: a 0 byte drops its own line, a line that is not UTF-8 is read in
        // the code page while the UTF-8 lines around it stay UTF-8.
        Case{"M3uNulLine", "n.m3u", "/m/a.mp3\n/m/x\0y.mp3\n/m/b.mp3\n"s, {{"/m/a.mp3", "", -2}, {"/m/b.mp3", "", -2}}},
        Case{"M3u8NulTitle",
             "n.m3u8",
             "#EXTINF:5,T\0\n/m/a.mp3\n#EXTINF:6,U\n/m/b.mp3\n"s,
             {{"/m/a.mp3", "", -2}, {"/m/b.mp3", "U", 6000}}},
        Case{"PlsNulLine",
             "n.pls",
             "[playlist]\nFile1=/m/a.mp3\nFile2=/m/x\0y.mp3\nFile3=/m/b.mp3\nTitle3=B\n"s,
             {{"/m/a.mp3", "", -2}, {"/m/b.mp3", "B", -2}}},
        Case{"Utf16NulLineAndTerminator",
             "n.m3u",
             Utf16Le(u"/m/a.mp3\r\n/m/x"s + u'\0' + u"y.mp3\r\n/m/b.mp3"s + u'\0'),
             {{"/m/a.mp3", "", -2}, {"/m/b.mp3", "", -2}}},
        Case{"LstMixedEncodings",
             "n.lst",
             "/m/Bj\xc3\xb6rk.mp3\n/m/Caf\xe9.mp3\n/m/\xe6\x97\xa5.mp3\n",
             {{"/m/Bj\xc3\xb6rk.mp3", "", -2}, {"/m/Caf\xc3\xa9.mp3", "", -2}, {"/m/\xe6\x97\xa5.mp3", "", -2}}},
        Case{"AsxNulEntry",
             "n.asx",
             "<ASX VERSION=\"3.0\">\n<ENTRY>\n<REF HREF=\"http://a/\0x\"/>\n</ENTRY>\n<ENTRY>\n"
             "<REF HREF=\"http://a/2\"/>\n</ENTRY>\n</ASX>\n"s,
             {{"http://a/2", "", -2}}},
        Case{"AsxLinesNulEntry",
             "n.asx",
             "<ASX VERSION=\"3.0\">\n<ENTRY>\n<REF HREF=\"http://a/\0x\"/>\n</ENTRY>\n<ENTRY>\n"
             "<REF HREF=\"http://a/2\"/>\n</ENTRY>\n</ASX\n"s,
             {{"http://a/2", "", -2}}},
        Case{"XmlDocumentNulEntry",
             "list.cgi",
             "<asx version=\"3.0\">\n<entry><ref href=\"http://a/1\"/></entry>\n"
             "<entry><ref href=\"http://a/\0x\"/></entry>\n<entry><ref href=\"http://a/3\"/></entry>\n</asx>\n"s,
             {{"http://a/1", "", -2}, {"http://a/3", "", -2}}},
        Case{"BackslashesAndRelative",
             "a.m3u",
             "\\m\\a.mp3\r\nsub\\b.mp3\r\nc.mp3  \r\nsub/./x/../d.mp3\r\n",
             {{"/m/a.mp3", "", -2}, {"@sub/b.mp3", "", -2}, {"@c.mp3", "", -2}, {"@sub/d.mp3", "", -2}}},
        Case{"Lst", "a.lst", "/m/a.mp3\nrel.mp3\n", {{"/m/a.mp3", "", -2}, {"@rel.mp3", "", -2}}},
        // Web answers: a PHP warning before the playlist, or an HTML line break.
        Case{"WarningThenPls",
             "listen.cgi",
             "Warning: something on line 3\n[playlist]\nFile1=http://s/1\n",
             {{"http://s/1", "", -2}}},
        Case{"BreakThenPls", "listen.cgi", "<br />\n[playlist]\nFile1=http://s/1\n", {{"http://s/1", "", -2}}},
        Case{"UnknownIsM3u", "listen.cgi", "http://s/1\n", {{"http://s/1", "", -2}}},
        Case{"UnknownBracketIsPls", "listen.cgi", "  [playlist]\nFile1=http://s/1\n", {{"http://s/1", "", -2}}},
        Case{"Empty", "a.m3u", "\n\n\r\n", {}},
        Case{"AsxOneLine",
             "a.asx",
             "<asx version=\"3.0\"><entry><ref href=\"http://a/1\"/></entry><entry><ref href=\"http://a/2\"/>"
             "</entry></asx>",
             {{"http://a/1", "", -2}, {"http://a/2", "", -2}}},
        // Read as XML: an entry's first reference is its url even when the file is missing; every
        // further URL is one more entry.
        Case{"AsxRefs",
             "a.asx",
             "<ASX VERSION=\"3.0\">\n<ENTRY>\n<REF HREF=\"/nowhere/x.mp3\"/>\n<REF HREF=\"http://a/1\"/>\n"
             "</ENTRY>\n<ENTRY>\n<REF HREF=\"mms://b/1\"/>\n<REF HREF=\"mms://b/2\"/>\n</ENTRY>\n</ASX>\n",
             {{"/nowhere/x.mp3", "", -2}, {"http://a/1", "", -2}, {"mms://b/1", "", -2}, {"mms://b/2", "", -2}}},
        // When the XML reading fails the lines are read: a missing local file is passed over for the URL
        // of the same entry; two URLs both count.
        Case{"AsxLines",
             "a.asx",
             "<ASX VERSION=\"3.0\">\n<ENTRY>\n<REF HREF=\"/nowhere/x.mp3\"/>\n<REF HREF=\"http://a/1\"/>\n"
             "</ENTRY>\n<ENTRY>\n<REF HREF=\"mms://b/1\"/>\n<REF HREF=\"mms://b/2\"/>\n</ENTRY>\n</ASX\n",
             {{"http://a/1", "", -2}, {"mms://b/1", "", -2}, {"mms://b/2", "", -2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ASX files in UTF-8 read the same whether they say so or not (a declaration, a byte-order mark, the
// Encoding parameter, or nothing), through the XML reader and through the lines alike; a save keeps the
// names. One in the code page still reads in it.
TEST(PlaylistLoad, AsxInUtf8ReadsAsUtf8HoweverItSaysSo) {
  TestDir dir;
  const std::string name = "Caf\xc3\xa9 D\xc3\xa9j\xc3\xa0";
  WriteText(dir / (name + ".mp3"), "x");
  const std::string entry = "<entry><title>" + name + "</title><ref href=\"" + name + ".mp3\"/></entry>\n";
  struct Form {
    const char* file;
    std::string bytes;
    bool xml;  // read by the XML reader (a title), else by the lines
  };
  for (const Form& f : {
           Form{"none.asx", "<asx version=\"3.0\">\n" + entry + "</asx>\n", true},
           Form{"declared.asx", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<asx version=\"3.0\">\n" + entry + "</asx>\n",
                true},
           Form{"marked.asx", "\xef\xbb\xbf<asx version=\"3.0\">\n" + entry + "</asx>\n", true},
           Form{"param.asx",
                "<asx version=\"3.0\">\n<param name=\"Encoding\" value=\"UTF-8\"/>\n" + entry + "</asx>\n", true},
           Form{"lines.asx", "<asx version=\"3.0\">\n<entry>\n<ref href=\"" + name + ".mp3\"/>\n</entry>\n</asx\n", false},
       }) {
    SCOPED_TRACE(f.file);
    WriteText(dir / f.file, f.bytes);
    Playlist p;
    ASSERT_EQ(p.LoadPlaylist(dir.u(f.file)), 0);
    ASSERT_EQ(p.GetCount(), 1);
    EXPECT_EQ(Utf16ToUtf8(p.GetEntryPath(0)), dir.path() + "/" + name + ".mp3");
    if (f.xml) EXPECT_EQ(Utf16ToUtf8(p.GetEntry(0)->title), name);
    ASSERT_EQ(p.Save(dir.u(f.file)), 1);
    Playlist back;
    ASSERT_EQ(back.LoadPlaylist(dir.u(f.file)), 0);
    EXPECT_EQ(back.GetEntryPath(0), p.GetEntryPath(0));
  }
  WriteText(dir / "Caf\xc3\xa9.mp3", "x");
  WriteText(dir / "latin.asx", "<asx version=\"3.0\"><entry><ref href=\"Caf\xe9.mp3\"/></entry></asx>\n");
  Playlist latin;
  ASSERT_EQ(latin.LoadPlaylist(dir.u("latin.asx")), 0);
  EXPECT_EQ(Utf16ToUtf8(latin.GetEntryPath(0)), dir.path() + "/Caf\xc3\xa9.mp3");
}

// The encodings: M3U in the default code page (1252), M3U8 and current.dat in UTF-8, and byte-order
// marks, which win over the extension.
TEST(PlaylistLoad, Encodings) {
  TestDir dir;
  const std::string utf8Title = "Caf\xc3\xa9 \xe2\x80\x94 \xe6\x97\xa5";
  WriteText(dir / "a.m3u8", "#EXTINF:1," + utf8Title + "\n/m/a.mp3\n");
  WriteText(dir / "b.m3u", "#EXTINF:1,Caf\xe9\n/m/b.mp3\n");
  WriteText(dir / "c.m3u", "\xef\xbb\xbf#EXTINF:1," + utf8Title + "\n/m/c.mp3\n");
  std::u16string wide = u"#EXTINF:1," + Utf8ToUtf16(utf8Title) + u"\n/m/d.mp3\n";
  std::string le = "\xff\xfe";
  for (char16_t c : wide) le += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  WriteText(dir / "d.pls", le);  // a UTF-16 file with the wrong format's name still reads as text
  WriteText(dir / "e.m3u", le);

  Playlist p;
  for (const char* f : {"a.m3u8", "b.m3u", "c.m3u", "e.m3u"}) p.LoadPlaylist(dir.u(f));
  ASSERT_EQ(p.GetCount(), 4);
  EXPECT_EQ(Utf16ToUtf8(p.GetEntry(0)->title), utf8Title);
  EXPECT_EQ(Utf16ToUtf8(p.GetEntry(1)->title), "Caf\xc3\xa9");
  EXPECT_EQ(Utf16ToUtf8(p.GetEntry(2)->title), utf8Title);
  EXPECT_EQ(Utf16ToUtf8(p.GetEntry(3)->title), utf8Title);
  EXPECT_EQ(p.LoadPlaylist(dir.u("d.pls")), -1);  // M3U lines are not PLS lines

  // Without a mark, a list that is UTF-8 throughout reads as UTF-8 whatever its name says, and one that
  // is not (an old list in the code page) as the code page.
  WriteText(dir / "f.m3u", "/m/Bj\xc3\xb6rk \xe6\x97\xa5.mp3\n");
  WriteText(dir / "g.m3u8", "#EXTINF:1,Caf\xe9 \x95\n/m/Bj\xf6rk.mp3\n");
  WriteText(dir / "h.pls", "[playlist]\nFile1=/m/\xf0\x9f\x98\x80.mp3\nTitle1=Caf\xc3\xa9 \x95\n");
  Playlist q;
  for (const char* f : {"f.m3u", "g.m3u8", "h.pls"}) q.LoadPlaylist(dir.u(f));
  EXPECT_EQ(testing::Paths(q), (std::vector<std::u16string>{u"/m/Bj\u00f6rk \u65e5.mp3", u"/m/Bj\u00f6rk.mp3",
                                                            u"/m/\U0001F600.mp3"}));
  ASSERT_EQ(q.GetCount(), 3);
  EXPECT_EQ(q.GetEntry(1)->title, u"Caf\u00e9 \u2022");
  // The bullet's one byte, as the player's codec wrote it, does not make a UTF-8 list a code page's.
  EXPECT_EQ(q.GetEntry(2)->title, u"Caf\u00e9 \u2022");
}

// A one-line ASX file of many entries, with an Encoding parameter after them: every entry is read once.
TEST(PlaylistLoad, OneLineAsxOfManyEntries) {
  TestDir dir;
  constexpr int kEntries = 5000;
  std::string text = "<asx version=\"3.0\">";
  for (int i = 0; i < kEntries; ++i) text += "<entry><ref href=\"http://a/" + std::to_string(i) + "\"/></entry>";
  text += "<param name=\"Encoding\" value=\"UTF-8\"/></asx>";
  WriteText(dir / "many.asx", text);
  Playlist p;
  EXPECT_EQ(p.LoadPlaylist(dir.u("many.asx")), 0);
  ASSERT_EQ(p.GetCount(), kEntries);
  EXPECT_EQ(Utf16ToUtf8(p.GetEntry(kEntries - 1)->path), "http://a/" + std::to_string(kEntries - 1));
}

// PLT records: the header must match exactly; a count larger than the records is bounded by the data;
// a record cut by the end of the file never reads past it; an unterminated record stops at its end.
TEST(PlaylistLoad, PltRecords) {
  auto header = [](std::u16string_view h, uint32_t count) {
    std::string s;
    for (char16_t c : h) s += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    for (int b = 0; b < 4; ++b) s.push_back(static_cast<char>((count >> (8 * b)) & 0xFF));
    return s;
  };
  auto record = [](std::u16string_view path, size_t bytes = kPltRecordBytes) {
    std::string s;
    for (char16_t c : path) s += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    s.resize(bytes, '\0');
    return s;
  };
  TestDir dir;
  WriteText(dir / "three.plt",
            header(kPltHeader, 10) + record(u"/m/a.mp3") + record(u"\\m\\b.mp3") + record(u"rel.mp3"));
  WriteText(dir / "case.plt", header(u"zephlin Playlist File 1.1", 1) + record(u"/m/a.mp3"));
  // The last record holds 200 units without a terminator and then the file ends.
  WriteText(dir / "cut.plt", header(kPltHeader, 2) + record(u"/m/a.mp3") + std::string(400, 'x'));
  // A whole record without any terminator: '/' and 261 units of 'y'.
  WriteText(dir / "full.plt", header(kPltHeader, 1) + record(u"/" + std::u16string(kPltRecordBytes / 2 - 1, u'y')));
  WriteText(dir / "short.plt", header(kPltHeader, 1).substr(0, 30));

  Playlist p;
  EXPECT_EQ(p.LoadPlaylist(dir.u("three.plt")), 0);
  EXPECT_EQ(Rows(p), (std::vector<Row>{{"/m/a.mp3", "", -2}, {"/m/b.mp3", "", -2}, {dir / "rel.mp3", "", -2}}));
  p.Clear();
  EXPECT_EQ(p.LoadPlaylist(dir.u("case.plt")), -1);
  EXPECT_EQ(p.LoadPlaylist(dir.u("short.plt")), -1);
  EXPECT_EQ(p.LoadPlaylist(dir.u("cut.plt")), 0);
  EXPECT_EQ(Rows(p), (std::vector<Row>{{"/m/a.mp3", "", -2}}));
  p.Clear();
  EXPECT_EQ(p.LoadPlaylist(dir.u("full.plt")), 0);
  ASSERT_EQ(p.GetCount(), 1);
  EXPECT_EQ(p.GetEntry(0)->path.size(), kPltRecordBytes / 2);
}

TEST(PlaylistLoad, MissingFilesFoldersAndStreams) {
  TestDir dir;
  Playlist p;
  EXPECT_EQ(p.LoadPlaylist(dir.u("missing.m3u")), -1);
  EXPECT_EQ(p.LoadPlaylist(u"/a.pl"), -1);  // too short to be a playlist
  EXPECT_EQ(p.LoadPlaylist(u"HTTP://radio/stream.pls"), 0);
  EXPECT_EQ(p.GetEntryPath(0), u"HTTP://radio/stream.pls");
  EXPECT_EQ(p.GetCount(), 1);

  // The loaded run is framed by one pair of batch notices, and insertions follow together.
  WriteText(dir / "a.m3u", "/m/a.mp3\n/m/b.mp3\n");
  HWND listener = testing::MakeRecorder();
  p.AddListener(listener);
  testing::HeardLog().clear();
  EXPECT_EQ(p.LoadPlaylist(dir.u("a.m3u")), 1);
  using M = std::tuple<plat::ui::UINT, intptr_t, intptr_t>;
  EXPECT_EQ(testing::Messages(listener), (std::vector<M>{{WMU_PL_BATCH, 0, 0},
                                                         {WMU_PL_ENTRY_INSERTED, 1, 1},
                                                         {WMU_PL_ENTRY_INSERTED, 2, 2},
                                                         {WMU_PL_CURRENT_CHANGED, -1, 0},
                                                         {WMU_PL_BATCH, 1, 0}}));
  plat::ui::DestroyWindow(listener);
}

TEST(PlaylistLoad, LineReaderClasses) {
  struct LineCase {
    int32_t kind;
    const char16_t* in;
    int32_t cls;
    const char16_t* out;
    int32_t length;
  };
  const LineCase cases[] = {
      {PLKIND_PLS, u"  [playlist] ", 0, nullptr, -2},
      {PLKIND_PLS, u"file7=a.mp3", 1, u"/pl/a.mp3", -2},
      {PLKIND_PLS, u"Length3=-5", -1, u"", -1},
      {PLKIND_PLS, u"Title3=Hello  ", -1, u"Hello", -2},
      {PLKIND_PLS, u"File1=", 0, nullptr, -2},
      {PLKIND_PLS, u"plain text", 0, nullptr, -2},
      {PLKIND_M3U, u"#EXTM3U", 0, nullptr, -2},
      {PLKIND_M3U, u"rtsp://h/x", 1, u"rtsp://h/x", -2},
      {PLKIND_ASX, u"<Ref  href=\"http://a/b\" />", 0, nullptr, -2},  // two blanks: not a REF line
      {PLKIND_ASX, u"<ENTRY><REF HREF=\"x\"/>", 0, nullptr, -2},      // a value under 2 units
      {PLKIND_ASX, u"<REF HREF=\"..\\up.wma\"/>", 1, u"/up.wma", -2},
      // References are decoded; a bare '&' and an unknown or out-of-range one stay as written.
      {PLKIND_ASX, u"<REF HREF=\"http://h/?a=1&amp;b=&quot;&#39;&#x41;&lt;&gt;\"/>", 1, u"http://h/?a=1&b=\"'A<>", -2},
      {PLKIND_ASX, u"<REF HREF=\"http://h/&x;&#xD800;&#;&q=1\"/>", 1, u"http://h/&x;&#xD800;&#;&q=1", -2},
      {PLKIND_ASX, u"<REF HREF=\"http://h/&#x1F600;\"/>", 1, u"http://h/\U0001F600", -2},
      {PLKIND_PLT, u"#not a path", 0, nullptr, -2},
  };
  for (const LineCase& c : cases) {
    std::u16string line = c.in;
    int32_t length = -2;
    EXPECT_EQ(Playlist::ParsePlaylistLine(u"/pl/list.pls", &line, c.kind, &length), c.cls) << Utf16ToUtf8(c.in);
    if (c.out) {
      EXPECT_EQ(line, c.out) << Utf16ToUtf8(c.in);
    }
    EXPECT_EQ(length, c.length) << Utf16ToUtf8(c.in);
  }
}

// A fetched remote playlist takes the place of the entry that named it.
class FetchingCore : public testing::FakeCore {
 public:
  std::string answer;
  bool ok = true;
  int fetches = 0;
  bool FetchToFile(plat::files::File& file, const std::u16string&, bool* complete) override {
    ++fetches;
    size_t written = 0;
    plat::files::WriteFile(file, answer.data(), answer.size(), &written);
    *complete = true;
    return ok;
  }
};

TEST(PlaylistLoad, ExpandEntryReplacesTheEntry) {
  FetchingCore core;
  core.answer = "[playlist]\nFile1=http://s/1\nFile2=http://s/2\n";
  Playlist p;
  for (const char16_t* path : {u"/m/a.mp3", u"http://host/list.pls", u"/m/c.mp3", u"/m/d.mp3"})
    p.Insert(path, -1, nullptr, -2);
  EXPECT_EQ(p.ExpandEntry(u"http://host/list.pls", 1, &core), 1);
  EXPECT_EQ(testing::Paths(p),
            (std::vector<std::u16string>{u"/m/a.mp3", u"http://s/1", u"http://s/2", u"/m/c.mp3", u"/m/d.mp3"}));

  core.ok = false;
  EXPECT_EQ(p.ExpandEntry(u"http://host/list.pls", 1, &core), 0);
  EXPECT_EQ(p.GetCount(), 5);
  EXPECT_EQ(p.ExpandEntry(u"no-slash", -1, &core), 0);
  EXPECT_EQ(p.ExpandEntry(u"http://host/list.pls", -1, nullptr), 0);
  EXPECT_EQ(core.fetches, 2);
}

// A playlist fetched from the web adds addresses on the network only: absolute, relative and file:
// paths would open this machine's files. What a refused line's title and length describe goes with it.
TEST(PlaylistLoad, FetchedPlaylistsNameNoLocalFiles) {
  struct Fetched {
    const char16_t* url;
    std::string answer;
    bool titled;  // the format carries titles and lengths
  };
  for (const Fetched& f : {
           Fetched{u"http://host/list.pls",
                   "[playlist]\nFile1=http://s/1\nTitle1=Radio\nLength1=-1\nFile2=/etc/passwd\nTitle2=Local\nLength2=10\n"
                   "File3=music/x.mp3\nFile4=file:///etc/hosts\n",
                   true},
           Fetched{u"http://host/list.m3u",
                   "#EXTINF:10,Local\n/etc/passwd\n#EXTINF:-1,Radio\nhttp://s/1\n#EXTINF:5,Rel\nmusic/x.mp3\n"
                   "file:///etc/hosts\n",
                   true},
           Fetched{u"http://host/list.lst", "/etc/passwd\nmusic/x.mp3\nhttp://s/1\nfile:///etc/hosts\n", false},
           Fetched{u"http://host/list.asx",
                   "<asx version=\"3.0\"><entry><ref href=\"file://localhost/etc/hosts\"/></entry>"
                   "<entry><ref href=\"http://s/1\"/></entry></asx>",
                   false},
       }) {
    SCOPED_TRACE(Utf16ToUtf8(f.url));
    FetchingCore core;
    core.answer = f.answer;
    Playlist p;
    EXPECT_EQ(p.ExpandEntry(f.url, -1, &core), 1);
    ASSERT_EQ(p.GetCount(), 1);
    EXPECT_EQ(p.GetEntryPath(0), u"http://s/1");
    EXPECT_EQ(Utf16ToUtf8(p.GetEntry(0)->title), f.titled ? "Radio" : "");
    EXPECT_EQ(p.GetEntryLength(0), f.titled ? -1 : -2);
  }
}

TEST(PlaylistLoad, ExpandEntryGivesUpWhenEveryTemporaryNameIsTaken) {
  FetchingCore core;
  const std::u16string folder = plat::folders::TempFolder();
  ASSERT_FALSE(folder.empty());
  const std::string narrow = Utf16ToUtf8(folder);
  for (int n = 1; n <= 99; ++n) WriteText(narrow + "/tmpplaylist[" + std::to_string(n) + "].tmp", "x");
  Playlist p;
  EXPECT_EQ(p.ExpandEntry(u"http://host/list.m3u", -1, &core), 0);
  EXPECT_EQ(core.fetches, 0);
  for (int n = 1; n <= 99; ++n) std::remove((narrow + "/tmpplaylist[" + std::to_string(n) + "].tmp").c_str());
  core.answer = "http://s/1\n";
  EXPECT_EQ(p.ExpandEntry(u"http://host/list.m3u", -1, &core), 1);
  EXPECT_EQ(p.GetEntryPath(0), u"http://s/1");
  // The temporary copy is gone again.
  EXPECT_EQ(plat::files::GetFileAttributes(folder + u"/tmpplaylist[1].tmp"), plat::files::INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace orv::playlist_playlist_load_test
