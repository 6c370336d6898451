// XML documents as playlists: the readers over expat, their encodings, the loader's XML branch, the
// HTML link scanner, and documents that come from the web.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/text/utf.h"
#include "playlist/html_scanner.h"
#include "playlist/playlist.h"
#include "playlist/xml_documents.h"
#include "playlist_test_support.h"
#include "pluginapi/host_messages.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace orv::playlist_xml_documents_test {
namespace {

using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;

const std::string kFixtures = ORVANTO_FIXTURES "/xml/";

struct Row {
  std::string url;
  std::string title;
  int32_t lengthMs;
  int32_t flag;
  friend bool operator==(const Row&, const Row&) = default;
};
void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.url << ", " << r.title << ", " << r.lengthMs << ", " << r.flag << "}";
}

Row RowOf(const PlaylistEntry& e) { return {Utf16ToUtf8(e.path), Utf16ToUtf8(e.title), e.lengthMs, e.flag}; }
Row RowOf(const XmlDocumentItem& i) { return {Utf16ToUtf8(i.url), Utf16ToUtf8(i.title), i.lengthMs, i.flag}; }

// The entries of a playlist or the items of a document.
template <typename List>
std::vector<Row> Rows(const List& list) {
  std::vector<Row> out;
  if constexpr (std::is_same_v<List, Playlist>) {
    for (int32_t i = 0; i < list.GetCount(); ++i) out.push_back(RowOf(*list.GetEntry(i)));
  } else {
    for (int32_t i = 0; i < list.GetItemCount(); ++i) out.push_back(RowOf(*list.GetItem(i)));
  }
  return out;
}

std::string ReadFixture(const std::string& name) {
  std::ifstream in(kFixtures + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A core that plays "audio/mpeg" and has decoders for ".mp3" and ".ogg".
class MediaCore : public testing::FakeCore {
 public:
  int32_t SendHostMessage(uint32_t id, void* in, uint32_t, void* out, uint32_t outSize) override {
    const std::u16string text(static_cast<const char16_t*>(in));
    uint32_t answer = 0;
    if (id == HOSTMSG_IS_MIME_SUPPORTED) answer = text == u"audio/mpeg";
    if (id == HOSTMSG_HAS_DECODER_FOR_EXT) answer = text == u".mp3" || text == u".ogg";
    if (outSize == sizeof answer) std::memcpy(out, &answer, sizeof answer);
    return -1;
  }
};

class XmlPlaylist : public ::testing::Test {
 protected:
  void SetUp() override { SetPlaylistCore(&core); }
  void TearDown() override { SetPlaylistCore(nullptr); }
  // Loads a fixture copied into the test folder under `name`, as if fetched from `url` when given.
  int32_t Load(const std::string& fixture, const std::string& name, const std::string& url = {}) {
    std::filesystem::copy_file(kFixtures + fixture, dir / name);
    return playlist.LoadPlaylist(dir.u(name), Utf8ToUtf16(url));
  }
  MediaCore core;
  TestDir dir;
  Playlist playlist;
};

TEST_F(XmlPlaylist, RssPodcastFeed) {
  EXPECT_EQ(Load("podcast.rss", "feed.xml"), 0);
  EXPECT_EQ(Utf16ToUtf8(playlist.GetTitle()), "Garden Hour");
  EXPECT_EQ(Rows(playlist), (std::vector<Row>{
                                {"http://garden.example/ep1.mp3", "Roses", 3723000, 0},
                                {"http://garden.example/ep2.xyz", "(May not play) Tulips", 123000, 0},
                                {"http://garden.example/ep3.mp3", "Bulbs 3", 45000, 0},
                                {"http://garden.example/ep4.html", "Show notes only", -1, 1},
                                // 99999999999 hours is held at the largest length, not wrapped.
                                {"http://garden.example/ep5.mp3", "Very long", INT32_MAX, 0},
                            }));
  EXPECT_EQ(Utf16ToUtf8(playlist.GetEntry(0)->extra), "garden-1");
}

// The tag order decides, not the position: a feed that mentions "<opml" in its text is read as OPML.
TEST(XmlDocumentChoice, TagOrderDecides) {
  EXPECT_NE(
      dynamic_cast<OpmlDocument*>(
          CreateXmlDocumentForText(u"<rss><channel><title>about <![CDATA[<opml>]]></title></channel></rss>").get()),
      nullptr);
  EXPECT_NE(dynamic_cast<AsxDocument*>(CreateXmlDocumentForText(u"<AsX>").get()), nullptr);
  EXPECT_EQ(CreateXmlDocumentForText(u"<RSS>"), nullptr);
  EXPECT_NE(dynamic_cast<SmartPlaylistDocument*>(CreateXmlDocumentForText(u"<ospl/><genrelist>").get()), nullptr);
}

TEST_F(XmlPlaylist, OpmlBranches) {
  const std::string name = dir / "radio.opml";
  EXPECT_EQ(Load("radio.opml", "radio.opml"), 0);
  EXPECT_EQ(Utf16ToUtf8(playlist.GetTitle()), "Radio Directory");
  EXPECT_EQ(Rows(playlist), (std::vector<Row>{
                                {name + "\r\nX-OPML-Branch: Music\r\n", "Music", -1, 1},
                                // An address or query holding CR or LF is refused, not joined up.
                                {"/home/user/secret.mp3", "Local", -2, 0},
                            }));

  // The folder's url lists its children and titles the document.
  Playlist music;
  EXPECT_EQ(music.LoadPlaylist(dir.u("radio.opml"), Utf8ToUtf16(name + "\r\nX-OPML-Branch: Music\r\n")), 0);
  EXPECT_EQ(Utf16ToUtf8(music.GetTitle()), "Music");
  EXPECT_EQ(Rows(music), (std::vector<Row>{
                             {"http://dir.example/jazz.opml", "Jazz", -1, 1},
                             {"http://dir.example/late.mp3", "Late show", 1800000, 0},
                             {name + "\r\nX-OPML-Branch: Music\\Rock\r\n", "Rock", -1, 1},
                         }));
  Playlist rock;
  EXPECT_EQ(rock.LoadPlaylist(dir.u("radio.opml"), Utf8ToUtf16(name + "\r\nX-OPML-Branch: Music\\Rock\r\n")), 0);
  EXPECT_EQ(Rows(rock),
            (std::vector<Row>{{"http://dir.example/rock.opml\r\nX-OPML-Branch: Rock\\Classic\r\n", "Classic", -1, 1}}));
}

// A directory fetched from the web lists no file of this device.
TEST_F(XmlPlaylist, RemoteOpmlLeavesLocalPathsOut) {
  EXPECT_EQ(Load("radio.opml", "tmp1.tmp", "http://dir.example/radio.opml"), 0);
  ASSERT_EQ(playlist.GetCount(), 1);
  EXPECT_EQ(Utf16ToUtf8(playlist.GetEntry(0)->path), "http://dir.example/radio.opml\r\nX-OPML-Branch: Music\r\n");
  for (const Row& r : Rows(playlist)) EXPECT_EQ(r.url.find("secret"), std::string::npos);
}

TEST_F(XmlPlaylist, RadioDirectoryLists) {
  XmlDocument* doc = nullptr;
  GenreListDocument genres;
  doc = &genres;
  doc->SetUtf8Feed(true);
  EXPECT_EQ(doc->Parse(Utf8ToUtf16(ReadFixture("genres.xml")), u"http://dir.example/list"), 1);
  EXPECT_EQ(Utf16ToUtf8(genres.Title()), Utf16ToUtf8(kRadioDirectoryName));
  EXPECT_EQ(Rows(genres), (std::vector<Row>{
                              {"http://dir.example/list?genre=Jazz", "Jazz", -1, 1},
                              {"http://dir.example/list?genre=Rock%20%26%20Roll", "Rock & Roll", -1, 1},
                              {"http://dir.example/list?genre=Bad%0D%0AHost%3A%20x", "Bad\r\nHost: x", -1, 1},
                          }));

  StationListDocument stations;
  stations.SetUtf8Feed(true);
  EXPECT_EQ(stations.Parse(Utf8ToUtf16(ReadFixture("stations.xml")), u"http://dir.example/list?genre=Jazz"), 1);
  EXPECT_EQ(Utf16ToUtf8(stations.Title()), "Jazz");
  const std::string base = "http://dir.example/sbin/tunein-station.pls?id=";
  EXPECT_EQ(Rows(stations), (std::vector<Row>{
                                {base + "101", "Plain", -1, 0},
                                {base + "102", "Playable", -1, 0},
                                {base + "1%26x%3D2%0D%0AEvil%3A%201", "Tricky", -1, 0},
                            }));
}

TEST_F(XmlPlaylist, AsxEntriesRefsAndAuthor) {
  EXPECT_EQ(Load("entries.asx", "list.asx"), 0);
  EXPECT_EQ(Rows(playlist), (std::vector<Row>{
                                {"http://media.example/one.wma", "Band - First", -2, 0},
                                {"mms://media.example/one-b.wma", "Band - First", -2, 0},
                                // A missing relative file still gets the joined path.
                                {dir.path() + "/music/two.mp3", "Second", -2, 0},
                                // The bare '&' did not break the reading.
                                {"http://media.example/three.mp3?a=1&b=2", "", -2, 0},
                            }));
}

// Fetched from a URL, relative references resolve against it and local paths are not taken.
TEST_F(XmlPlaylist, RemoteAsxResolvesAgainstItsUrl) {
  WriteText(dir / "fetched.tmp",
            "<asx><entry><ref href=\"music/two.mp3\"/></entry><entry><ref href=\"../up.mp3\"/></entry>"
            "<entry><ref href=\"/etc/passwd\"/></entry><entry><ref href=\"\\Windows\\a.mp3\"/></entry>"
            "<entry><ref href=\"file:///etc/passwd\"/></entry></asx>");
  EXPECT_EQ(playlist.LoadPlaylist(dir.u("fetched.tmp"), u"http://media.example/lists/a.asx"), 0);
  EXPECT_EQ(Rows(playlist), (std::vector<Row>{
                                {"http://media.example/lists/music/two.mp3", "", -2, 0},
                                {"http://media.example/up.mp3", "", -2, 0},
                                {"http://media.example/etc/passwd", "", -2, 0},
                            }));
  EXPECT_EQ(Utf16ToUtf8(ResolveUrlReference(u"http://h/a/b/c.asx?q=1", u"../../../x.mp3")), "http://h/x.mp3");
}

TEST(XmlAsx, WithoutAnyReferenceIsAFailure) {
  AsxDocument doc;
  EXPECT_EQ(doc.Parse(u"<asx><entry><title>x</title></entry></asx>", u"/m/a.asx"), 0);
}

// The same document in UTF-16 with a byte-order mark, Latin-1, windows-1250 and ISO-8859-2.
TEST_F(XmlPlaylist, Encodings) {
  EXPECT_EQ(Load("utf16.asx", "u.asx"), 0);
  ASSERT_EQ(playlist.GetCount(), 1);
  EXPECT_EQ(Utf16ToUtf8(playlist.GetEntry(0)->title), "\u00c9t\u00e9 \u6771\u4eac");
  EXPECT_EQ(Utf16ToUtf8(playlist.GetEntry(0)->path), "http://media.example/\u00e9t\u00e9.mp3");

  struct Case {
    const char* fixture;
    const char* title;
  } cases[] = {
      {"latin1.rss", "Caf\u00e9 cr\u00e8me"},
      {"win1250.rss", "\u017blu\u0165ou\u010dk\u00fd k\u016f\u0148"},
      {"latin2.rss", "\u0141\u00f3d\u017a"},
  };
  for (const Case& c : cases) {
    Playlist p;
    std::filesystem::copy_file(kFixtures + c.fixture, dir / c.fixture);
    EXPECT_EQ(p.LoadPlaylist(dir.u(c.fixture)), c.fixture == std::string("latin2.rss") ? -1 : 0) << c.fixture;
    EXPECT_EQ(Utf16ToUtf8(p.GetTitle()), c.title) << c.fixture;
  }
}

TEST(XmlFramework, UnknownEncodingFailsClearly) {
  RssDocument doc;
  EXPECT_EQ(doc.Parse(u"<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?><rss><channel><title>t</title>"
                      u"</channel></rss>",
                      u"a.rss"),
            0);
  EXPECT_EQ(doc.Title(), u"");
  EXPECT_EQ(EncodingNameToCodePage(u"Windows-1250"), 1250u);
  EXPECT_EQ(EncodingNameToCodePage(u"ISO-8859-2"), 28592u);
  EXPECT_EQ(EncodingNameToCodePage(u"BIG5"), 950u);
  EXPECT_EQ(EncodingNameToCodePage(u"windows-0"), 0u);
  EXPECT_EQ(EncodingNameToCodePage(u"windows-70000"), 0u);
  EXPECT_EQ(EncodingNameToCodePage(u"koi8-r"), 0u);
}

// Narrowing is one byte per unit: code page 1252's characters go back to their byte, others become '?'.
TEST(XmlFramework, NarrowsExplicitly) {
  EXPECT_EQ(NarrowUnit(u'A'), 'A');
  EXPECT_EQ(static_cast<unsigned char>(NarrowUnit(u'\u00e9')), 0xE9);
  EXPECT_EQ(static_cast<unsigned char>(NarrowUnit(u'\u20ac')), 0x80);
  EXPECT_EQ(NarrowUnit(u'\u6771'), '?');
  // Text past one 4096-unit piece, with a unit no byte holds inside an element name's text.
  RssDocument doc;
  std::u16string text = u"<rss><channel><title>" + std::u16string(9000, u'x') + u"\u6771</title></channel></rss>";
  EXPECT_EQ(doc.Parse(text, u"a.rss"), 1);
  EXPECT_EQ(doc.Title(), std::u16string(9000, u'x') + u"?");
}

// Expat's defaults hold: entity expansion is bounded and no external entity is read.
TEST(XmlFramework, HostileDocumentsEndCleanly) {
  std::u16string laughs;
  laughs = u"<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY l0 \"ha\">";
  for (int i = 1; i <= 12; ++i) {
    std::u16string refs;
    for (int j = 0; j < 10; ++j) refs += u"&l" + Utf8ToUtf16(std::to_string(i - 1)) + u";";
    laughs += u"<!ENTITY l" + Utf8ToUtf16(std::to_string(i)) + u" \"" + refs + u"\">";
  }
  laughs += u"]><rss><channel><title>&l12;</title></channel></rss>";
  RssDocument bomb;
  EXPECT_EQ(bomb.Parse(laughs, u"a.rss"), 0);
  EXPECT_LT(bomb.Title().size(), 1000u);

  RssDocument external;
  EXPECT_EQ(external.Parse(u"<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                           u"<rss><channel><title>&x;</title></channel></rss>",
                           u"a.rss"),
            1);
  EXPECT_EQ(external.Title(), u"");

  // 50 MB of items, read through.
  std::u16string big = u"<rss><channel>";
  const std::u16string item = u"<item><title>t</title><enclosure url=\"http://h/a.mp3\" type=\"x\"/></item>";
  while (big.size() < 50u * 1024 * 1024 / 2) big += item;
  big += u"</channel></rss>";
  RssDocument large;
  EXPECT_EQ(large.Parse(big, u"a.rss"), 1);
  EXPECT_GT(large.GetItemCount(), 300000);
}

// When the XML reading fails an ASX file is read line by line; its '&' are its own again.
TEST_F(XmlPlaylist, BrokenAsxFallsBackToLines) {
  WriteText(dir / "broken.asx",
            "<ASX>\n<ENTRY>\n<REF HREF=\"/nowhere/x.mp3\"/>\n<REF HREF=\"http://a/1?x=1&y=2\"/>\n</ENTRY>\n<ENTRY>\n");
  EXPECT_EQ(playlist.LoadPlaylist(dir.u("broken.asx")), 0);
  EXPECT_EQ(Rows(playlist), (std::vector<Row>{{"http://a/1?x=1&y=2", "", -2, 0}}));
}

TEST(HtmlLinks, PageLinks) {
  HtmlLinkDocument doc;
  doc.ParseHtml(Utf8ToUtf16(ReadFixture("links.html")), u"page");
  EXPECT_EQ(Rows(doc), (std::vector<Row>{
                           {"http://shows.example/ep1.mp3", "Episode 1", -1, 0},
                           {"HTTP://shows.example/ep3.mp3", "", -1, 0},
                           {"http://shows.example/ep4.ogg", "a & b &#233 c", -1, 0},
                       }));
}

TEST(HtmlLinks, ScannerTokensAndBounds) {
  HtmlTagScanner scanner(u"<!--c--><![CDATA[d]]><!ENTITY e \"a>b\"><?xml v='1'?><x a=b/>t &lt;&zz", nullptr);
  std::vector<int32_t> tokens;
  for (int32_t t = scanner.Next(); t != 0 && tokens.size() < 40; t = scanner.Next()) tokens.push_back(t);
  EXPECT_EQ(tokens, (std::vector<int32_t>{7, 6, 8, 9, 6, 10, 13, 6, 14, 11, 3, 12, 1, 3, 2, 4, 5, 4}));

  const std::u16string long_value(3000, u'v');
  HtmlLinkDocument doc;
  doc.ParseHtml(u"<a href=\"http://h/" + long_value + u"\">" + long_value + u"</a>", u"page");
  ASSERT_EQ(doc.GetItemCount(), 1);
  EXPECT_EQ(doc.GetItem(0)->url.size(), 1023u);
  EXPECT_EQ(doc.GetItem(0)->title.size(), 1023u);
  // Hostile markup never stops the scanner: it always reaches the end.
  HtmlLinkDocument broken;
  broken.ParseHtml(u"<a href=\"http://x/a.mp3\"<<</a><a href='http://y/b.mp3'>b</a><!-- never closed", u"page");
  EXPECT_EQ(Rows(broken), (std::vector<Row>{{"http://y/b.mp3", "b", -1, 0}}));
  // An unquoted value ends at '/', so an unquoted absolute link is no link.
  HtmlLinkDocument unquoted;
  unquoted.ParseHtml(u"<a href=http://y/b.mp3>b</a>", u"page");
  EXPECT_EQ(unquoted.GetItemCount(), 0);
}

}  // namespace
}  // namespace orv::playlist_xml_documents_test
