/*
 * Checks how text files are turned into UTF-16 and back: decoding raw bytes, loading from disk and
 * saving to disk. The decoder runs over a table of byte strings with a fallback code page. The
 * load and save tests write real files into a TestDir and compare either the decoded text or the
 * exact bytes. Embedded zero bytes matter throughout, so many literals carry the s suffix, which
 * keeps their full length. The last test forces saves to fail and checks that the previous file
 * contents survive.
 */
#include "foundation/text/text_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <optional>
#include <ostream>
#include <string>

#include "support/test_dir.h"

namespace foundation_text_file_test {

namespace {

using orv::TextBomKind;

// ---- DecodeTextBuffer ----

struct DecodeCase {
  std::string bytes;
  uint32_t codePage;
  // An empty optional means the bytes are refused, which differs from an empty text: no bytes or a
  // lone "A" expect nullopt, while a bare FF FE mark expects u"".
  std::optional<std::u16string> text;
};

// Googletest calls this to show a failing case. The loop reads unsigned char so that E9 prints as
// e9 and is not sign-extended, and the stream goes back to decimal before the code page is
// printed.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  for (unsigned char b : c.bytes) *os << std::hex << static_cast<int>(b) << ' ';
  *os << "cp " << std::dec << c.codePage;
}

class DecodeTextBufferTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextBufferTest, Decodes) {
  const DecodeCase& c = GetParam();
  // Pointer and size are passed separately, so zero bytes inside the input reach the decoder
  // instead of ending it.
  EXPECT_EQ(orv::DecodeTextBuffer(c.bytes.data(), c.bytes.size(), c.codePage), c.text);
}

using std::string_literals::operator""s;

// A literal is split after \xFE when an "A" follows, because a hex escape takes in every hex digit
// after it and would read \xFEA as one character. In the case "a\r\nx\0y\r\nb\0\0" the middle line
// holds a zero and comes out empty, the lines around it stay, and the closing zeros vanish.
INSTANTIATE_TEST_SUITE_P(Cases, DecodeTextBufferTest,
                         testing::Values(DecodeCase{"", 65001, std::nullopt}, DecodeCase{"A", 65001, std::nullopt},
                                         DecodeCase{"AB", 65001, u"AB"},
                                         DecodeCase{"\xFF\xFE"
                                                    "A\0B\0"s,
                                                    1252, u"AB"},
                                         DecodeCase{"\xFF\xFE"
                                                    "A\0B"s,
                                                    1252, u"A"},  // odd last byte dropped
                                         DecodeCase{"\xFF\xFE", 1252, u""},
                                         // A 0 unit costs only its own line; the terminator at the end goes.
                                         DecodeCase{"\xFF\xFE"
                                                    "A\0\n\0\0\0B\0\n\0C\0\0\0"s,
                                                    1252, u"A\n\nC"},
                                         DecodeCase{"a\r\nx\0y\r\nb\0\0"s, 1252, u"a\r\n\r\nb"},
                                         DecodeCase{"\0\0"s, 65001, u""},
                                         DecodeCase{"\xEF\xBB\xBF\xC3\xA9", 1252, u"\u00e9"},  // the mark overrides
                                         DecodeCase{"\xEF\xBB\xBF", 1252, u""},
                                         DecodeCase{"\xE9t\xE9", 1252, u"\u00e9t\u00e9"},
                                         DecodeCase{"caf\xC3\xA9", 65001, u"caf\u00e9"},
                                         DecodeCase{"x\x95", 65001, u"x\u2022"},
                                         // A lead byte cut by the end is spoiled, not another character.
                                         DecodeCase{"ab\xE9", 65001, u"ab\ufffd"},
                                         // Big-endian text by its mark, an odd last byte dropped.
                                         DecodeCase{"\xFE\xFF\0A\x04\x10X"s, 1252, u"A\u0410"}));

// ---- LoadTextFile ----

TEST(LoadTextFile, ReportsTheMarkAndDecodes) {
  TestDir dir;
  struct Case {
    std::string bytes;
    // The encoding asked for decides only when the file has no mark: the marked cases all ask for
    // kTextAnsi and still decode by their mark.
    orv::TextEncoding encoding;
    std::optional<std::u16string> text;
    TextBomKind bom;
  };
  // A mark must be complete to count. EF BB without BF is reported as kBomNone and read as two
  // ANSI characters, while FE FF alone is a whole mark followed by empty text.
  const Case cases[] = {
      {"x", orv::kTextUtf8, std::nullopt, orv::kBomNone},
      {"h\xE9", orv::kTextAnsi, u"h\u00e9", orv::kBomNone},
      {"h\xC3\xA9", orv::kTextUtf8, u"h\u00e9", orv::kBomNone},
      {"\xFF\xFE"
       "h\0\xE9\0"s,
       orv::kTextAnsi, u"h\u00e9", orv::kBomUtf16Le},
      {"\xEF\xBB\xBFh\xC3\xA9", orv::kTextAnsi, u"h\u00e9", orv::kBomUtf8},
      {"\xFE\xFF\0h\0\xE9"s, orv::kTextAnsi, u"h\u00e9", orv::kBomUtf16Be},
      {"\xFE\xFF", orv::kTextAnsi, u"", orv::kBomUtf16Be},
      {"\xEF\xBB", orv::kTextAnsi, u"\u00ef\u00bb", orv::kBomNone},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    const std::string name = dir / ("f" + std::to_string(i++));
    WriteText(name, c.bytes);
    // Starts from a real mark, so a load that left the variable untouched would fail in each case
    // that expects another value.
    TextBomKind bom = orv::kBomUtf16Be;
    EXPECT_EQ(orv::LoadTextFile(plat::text::Utf8ToUtf16(name), c.encoding, &bom), c.text);
    EXPECT_EQ(bom, c.bom);
  }
}

TEST(LoadTextFile, MissingFileGivesNothing) {
  TestDir dir;
  // Preset to a mark so that kBomNone afterwards proves that a failed load resets the output as
  // well.
  TextBomKind bom = orv::kBomUtf8;
  EXPECT_EQ(orv::LoadTextFile(dir.u("missing.txt"), orv::kTextUtf8, &bom), std::nullopt);
  EXPECT_EQ(bom, orv::kBomNone);
  EXPECT_EQ(orv::LoadTextFile(dir.u(), orv::kTextUtf8), std::nullopt);  // a folder
}

// ---- SaveTextFile ----

TEST(SaveTextFile, WritesEachEncoding) {
  TestDir dir;
  struct Case {
    std::u16string text;
    orv::TextEncoding encoding;
    std::string bytes;
  };
  // UTF-16 output starts with FF FE and ends with a zero unit, even for empty text, while UTF-8
  // output gets neither, so empty text makes an empty file. The bullet U+2022 is written in UTF-8
  // mode as the single byte 95, not as its three-byte sequence; the decoder case "x\x95" reads
  // that byte back as the bullet.
  const Case cases[] = {
      {u"A\u00e9", orv::kTextUtf16,
       "\xFF\xFE"
       "A\0\xE9\0\0\0"s},
      {u"", orv::kTextUtf16, "\xFF\xFE\0\0"s},
      {u"A\u00e9\u2022", orv::kTextUtf8, "A\xC3\xA9\x95"},
      {u"", orv::kTextUtf8, ""},
      {u"A\u00e9\u20ac", orv::kTextAnsi, "A\xE9\x80"},
      {u"A\u00e9", 28591, "A\xE9"},
      // A 0 unit is written as it is: reading it back costs only its own line.
      {u"a\n"s + u'\0' + u"\nb", orv::kTextUtf8, "a\n\0\nb"s},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    const std::string name = dir / ("f" + std::to_string(i++));
    ASSERT_TRUE(orv::SaveTextFile(plat::text::Utf8ToUtf16(name), c.text, c.encoding));
    EXPECT_EQ(ReadText(name), c.bytes);
  }
}

// The UTF-8 file has no mark, so the load has to be given the same encoding as the save. The text
// includes the bullet, which takes the one-byte path, and a character that no single-byte Western
// code page holds.
TEST(SaveTextFile, LoadGivesTheTextBack) {
  TestDir dir;
  const std::u16string text = u"Titel \u00e9\u00e8 \u2022 \u4e00\n2";
  for (orv::TextEncoding encoding : {orv::kTextUtf16, orv::kTextUtf8}) {
    ASSERT_TRUE(orv::SaveTextFile(dir.u("t.txt"), text, encoding));
    EXPECT_EQ(orv::LoadTextFile(dir.u("t.txt"), encoding), text) << encoding;
  }
}

// Each failing save aims at the same existing file, which must still hold its old bytes
// afterwards; the last one aims at a folder that is not there.
TEST(SaveTextFile, FailureLeavesTheOldFileAlone) {
  TestDir dir;
  const std::string name = dir / "list.m3u";
  const std::string old = "#EXTM3U\nold entry\n";
  WriteText(name, old);

  // A code page that cannot be converted.
  EXPECT_FALSE(orv::SaveTextFile(dir.u("list.m3u"), u"new", 987654));
  EXPECT_EQ(ReadText(name), old);

  // Text the UTF-8 codec stops in.
  EXPECT_FALSE(orv::SaveTextFile(dir.u("list.m3u"), u"new \xdc00 entry", orv::kTextUtf8));
  EXPECT_EQ(ReadText(name), old);

  // A write that falls short: files may grow to 4096 bytes only.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct sigaction ignore {
  }, previous{};
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write returns an error that the save can report.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  struct rlimit small = saved;
  // Only the soft limit drops. The hard limit stays as it was, so the process may raise the soft
  // one again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The text needs 100000 bytes in UTF-8, far above the 4096 allowed. The result is kept in a
  // variable so that limit and signal handler are restored before any expectation can print or
  // write.
  const bool saved_ok = orv::SaveTextFile(dir.u("list.m3u"), std::u16string(100000, u'x'), orv::kTextUtf8);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_FALSE(saved_ok);
  EXPECT_EQ(ReadText(name), old);

  // A folder that does not exist.
  EXPECT_FALSE(orv::SaveTextFile(dir.u("none/list.m3u"), u"new", orv::kTextUtf8));
}

}  // namespace

}  // namespace foundation_text_file_test
