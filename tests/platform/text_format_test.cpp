/*
 * Checks a printf-style formatter for UTF-16 text, both against literal results and against the C
 * library's snprintf as a reference. Format returns a string, FormatInto fills a caller's buffer
 * and returns the full length, and FormatUtf8 works on UTF-8. Narrow, Widen and CPrintf bridge the
 * two character widths for the comparisons. One test switches the locale of the whole process and
 * has to restore it, since CPrintf depends on it.
 */
#include "platform/text/format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

namespace platform_text_format_test {

using namespace plat::text;

namespace {

// Units beyond ASCII collapse to '?', which is harmless where the expected output is plain ASCII
// and elsewhere touches only failure messages.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Produces the reference output. The longest case, DBL_MAX with 40 decimals, needs 309 digits, a
// point and 40 more, 350 characters in all, so the buffer does not truncate.
template <class... A>
std::string CPrintf(const char* fmt, A... args) {
  char buf[2048];
  snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Copies byte by byte, which is right only for ASCII, as the format strings passed here are.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

// Narrow length modifiers wrap the value: 70000 with %hd gives 70000 - 65536 = 4464, and 200 with
// %hhd gives 200 - 256 = -56. A precision on an integer cancels the '0' flag, so %08.3d pads 007
// with spaces. A negative '*' width means left alignment, and a negative '*' precision counts as
// none given.
TEST(TextFormat, Table) {
  struct Case {
    std::u16string got, want;
  } cases[] = {
      {Format(u"%d", INT_MIN), u"-2147483648"},
      {Format(u"%I64d", INT64_MIN), u"-9223372036854775808"},
      {Format(u"%llu", UINT64_MAX), u"18446744073709551615"},
      {Format(u"%I64X", UINT64_MAX), u"FFFFFFFFFFFFFFFF"},
      {Format(u"%zu", size_t{1} << 40), u"1099511627776"},
      {Format(u"%lu", 3000000000u), u"3000000000"},
      // The conversion decides the sign, the argument's type the width, as C does for matching types.
      {Format(u"%x", -1), u"ffffffff"},
      {Format(u"%u", -1), u"4294967295"},
      {Format(u"%d", 4294967295u), u"-1"},
      {Format(u"%X", int64_t{-2}), u"FFFFFFFFFFFFFFFE"},
      {Format(u"%hd", 70000), u"4464"},
      {Format(u"%hu", -1), u"65535"},
      {Format(u"%hhd", 200), u"-56"},
      {Format(u"%d", true), u"1"},
      {Format(u"%02d:%02d", 5, 7), u"05:07"},
      {Format(u"%5d|%-5d|%05d|%+d|% d|%+d", 42, 42, -42, 5, 5, -5), u"   42|42   |-0042|+5| 5|-5"},
      {Format(u"%.3d|%.0d|%5.3d|%08.3d", 7, 0, -7, 7), u"007|| -007|     007"},
      {Format(u"%#x|%#X|%#x|%08X|%#o|%#.0o|%o", 255, 255, 0, 0xBEEF, 8, 0, 8), u"0xff|0XFF|0|0000BEEF|010|0|10"},
      {Format(u"{%08X-%04X-%04X}", 0x6BF52A52u, 0x394A, 0x11D3), u"{6BF52A52-394A-11D3}"},
      {Format(u"%c%d%c", u'*', 3, '*'), u"*3*"},
      {Format(u"%c|%3c|%-3c|", u'\u00E9', 'A', u'B'), u"\u00E9|  A|B  |"},
      {Format(u"%c", static_cast<char>('\xE9')), u"\uFFFD"},  // a lone byte is not a character
      {Format(u"%s and %S", u"wide", "narrow \xC3\xA9"), u"wide and narrow \u00E9"},
      {Format(u"%ls %hs %s %s", std::u16string(u"a"), std::string("b"), std::u16string_view(u"c"),
              std::string_view("d")),
       u"a b c d"},
      {Format(u"%.2s|%5s|%-5s|%5.1s", u"abcdef", u"ab", u"ab", "xyz"), u"ab|   ab|ab   |    x"},
      {Format(u"%.1s|", u"\U0001F600x"), u"|"},  // a surrogate pair is not cut in half
      {Format(u"%s|%s", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)), u"(null)|(null)"},
      {Format(u"100%% %5%|%d%%", 7), u"100% %|7%"},
      {Format(u"%p", reinterpret_cast<const void*>(uintptr_t{0x1234})), u"0000000000001234"},
      {Format(u"%p", nullptr), u"0000000000000000"},
      {Format(u"%*d|%-*d|%*d", 5, 42, 4, 1, -4, 2), u"   42|1   |2   "},
      {Format(u"%.*f|%.*d", 2, 3.14159, -1, 5), u"3.14|5"},
      {Format(u"%.1f s", 2.25), u"2.2 s"},  // ties go to even, as C's correctly rounded output
      {Format(u"%f", 1.5f), u"1.500000"},
      {Format(u"no arguments"), u"no arguments"},
      {Format(u"%d", 1, 2, 3), u"1"},  // extra arguments are ignored
      // Formats that do not fit their arguments print a marker and never read beyond the list.
      {Format(u"%d %d", 1), u"1 %!d(missing)"},
      {Format(u"%s"), u"%!s(missing)"},
      {Format(u"%d|%s|%f|%c|%p", u"str", 5, 5, 2.0, 7),
       u"%!d(bad type)|%!s(bad type)|%!f(bad type)|%!c(bad type)|%!p(bad type)"},
      {Format(u"%q %d|%n", 5, 6), u"%!q(unknown) 5|%!n(unknown)"},
      {Format(u"%*d|", u"x", 5), u"%!d(bad width)|"},
      {Format(u"abc%", 1), u"abc%!(incomplete)"},
      {Format(u"abc%-08", 1), u"abc%!(incomplete)"},
  };
  // The rows hold finished results and not their formats, so the message names the expected text
  // to identify the row.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << Narrow(c.want);
}

// Runs every combination of the listed flags, widths, precisions and conversions, which gives 10 *
// 3 * 3 * 6 = 540 formats, each applied to int and long long values.
TEST(TextFormat, IntegersMatchCPrintf) {
  const char* flags[] = {"", "-", "0", "+", " ", "#", "-+", "0+", "#0", "- "};
  const char* widths[] = {"", "1", "8"};
  const char* precisions[] = {"", ".0", ".3"};
  const int ints[] = {0, 1, -1, 42, INT_MIN, INT_MAX};
  const long long longs[] = {0, -1, LLONG_MIN, LLONG_MAX, 1LL << 40};
  for (const char* f : flags)
    for (const char* w : widths)
      for (const char* p : precisions)
        for (char conv : std::string("diuxXo")) {
          // The ll modifier belongs between precision and conversion, so the head is kept apart:
          // "0+", "8" and ".3" with 'd' give %0+8.3d and %0+8.3lld.
          const std::string head = std::string("%") + f + w + p;
          const std::string fmt = head + conv, fmtLL = head + "ll" + conv;
          for (int v : ints) ASSERT_EQ(Narrow(Format(Widen(fmt), v)), CPrintf(fmt.c_str(), v)) << fmt << " " << v;
          for (long long v : longs)
            ASSERT_EQ(Narrow(Format(Widen(fmtLL), v)), CPrintf(fmtLL.c_str(), v)) << fmtLL << " " << v;
        }
}

// The values sit on the hard edges: ties such as 0.5 and 2.5, the smallest subnormal, the largest
// double, negative zero, infinities and NaN. The comparison holds only while the C locale's
// decimal point is '.', because CPrintf would otherwise print another one.
TEST(TextFormat, FloatsMatchCPrintf) {
  const double values[] = {0.0,       -0.0,       1.0,    0.5,     1.5,      2.5,       0.1,   1e-5,   123456.789,
                           1e21,      1e-300,     5e-324, DBL_MAX, -DBL_MIN, 1.0 / 3.0, 100.0, 0.0001, 999999.5,
                           9.9999995, 0.00001234, 1e15,   -2.5e-7, INFINITY, -INFINITY, NAN};
  const char* formats[] = {"%f",   "%.0f",  "%.1f", "%.2f",  "%#.0f", "%e",    "%.0e",  "%#.0e", "%.3E",    "%g",
                           "%G",   "%.0g",  "%.1g", "%.10g", "%#g",   "%#.3g", "%+.2f", "% f",   "%012.3f", "%-12.3e|",
                           "%12g", "%.17g", "%F",   "%+E",   "%05f",  "%-8G|", "%.20e", "%.40f", "%#.0g",   "%g"};
  for (const char* f : formats)
    for (double v : values) {
      // Six significant digits round 999999.5 to 1000000. Its exponent 6 is no longer below the
      // precision of 6, so %g changes to exponent style.
      if (std::string(f) == "%#g" && v == 999999.5) continue;  // below
      ASSERT_EQ(Narrow(Format(Widen(f), v)), CPrintf(f, v)) << f << " " << v;
    }
  // With '#' the zeros of %g stay even when rounding carries into a new exponent (the C library here
  // drops them, against the standard).
  EXPECT_EQ(Format(u"%#g", 999999.5), u"1.00000e+06");
}

TEST(TextFormat, DecimalPointIgnoresTheCLocale) {
  EXPECT_EQ(Format(u"%.1f|%g|%e", 1.5, 0.25, 1.5), u"1.5|0.25|1.500000e+00");
  // The returned pointer refers to storage that a later setlocale may overwrite, so the name is
  // copied before any switch.
  const std::string saved = setlocale(LC_ALL, nullptr);
  bool switched = false;
  // Once one name is accepted, the short circuit keeps the remaining ones from being tried.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) switched = switched || setlocale(LC_ALL, name);
  // Without an installed German locale, compile one into a private folder when the tools are there.
  std::string folder;
  if (!switched) {
    char tmpl[] = "/tmp/orvanto-locale-XXXXXX";
    // mkdtemp replaces the X's in place, hence the writable array. On failure folder stays empty,
    // and the cleanup below is skipped.
    if (mkdtemp(tmpl)) {
      folder = tmpl;
      const std::string cmd = "localedef -i de_DE -f UTF-8 " + folder + "/de_DE.UTF-8 >/dev/null 2>&1";
      // A missing or failing localedef gives a nonzero status, and the test then goes on without a
      // German locale.
      if (std::system(cmd.c_str()) == 0) {
        // LOCPATH has to be set before setlocale, which looks there for the compiled locale.
        setenv("LOCPATH", folder.c_str(), 1);
        switched = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
      }
    }
  }
  if (switched) {
    // Proves that the comma is really in force; otherwise the next check would pass without
    // showing anything.
    EXPECT_STREQ(localeconv()->decimal_point, ",");
    EXPECT_EQ(Format(u"%.1f|%g|%e|%f", 1.5, 0.25, 1.5, -1234.5), u"1.5|0.25|1.500000e+00|-1234.500000");
  }
  // The locale is process-wide, so it is put back before the folder goes away and before other
  // tests run.
  setlocale(LC_ALL, saved.c_str());
  if (!folder.empty()) {
    unsetenv("LOCPATH");
    std::filesystem::remove_all(folder);
  }
  if (!switched) GTEST_LOG_(INFO) << "no German locale available; checked the C locale only";
}

// Width and precision are each capped at 65536, whether written in the format or passed through
// '*'. With the capped precision, 1.0 gives one digit, a point and 65536 decimals: 65538 units.
TEST(TextFormat, HugeFieldsAreBounded) {
  EXPECT_EQ(Format(u"%999999999d", 1).size(), 65536u);
  EXPECT_EQ(Format(u"%*d", INT_MAX, 1).size(), 65536u);
  EXPECT_EQ(Format(u"%.*f", INT_MAX, 1.0).size(), 65538u);
}

// The return value is the length of the whole result without terminator, even when the text was
// cut, so a result not less than the buffer size signals truncation.
TEST(TextFormat, IntoBufferCutsSafely) {
  char16_t buf[6];
  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_EQ(FormatInto(buf, u"%s", u"hello world"), 11u);
  EXPECT_EQ(std::u16string(buf), u"hello");

  // Five units leave four for text. After "abc" one is free, but the surrogate pair needs two.
  EXPECT_EQ(FormatInto(std::span<char16_t>(buf, 5), u"abc\U0001F600"), 5u);
  EXPECT_EQ(std::u16string(buf), u"abc");  // the pair does not fit whole, so none of it is written

  // Five digits and the terminator fill the six units exactly, so nothing is cut.
  EXPECT_EQ(FormatInto(buf, u"%d", 12345), 5u);
  EXPECT_EQ(std::u16string(buf), u"12345");

  buf[0] = u'#';
  // With size 0 not even a terminator may be written, yet the needed length is still returned.
  EXPECT_EQ(FormatInto(std::span<char16_t>(buf, 0), u"%d", 1), 1u);
  EXPECT_EQ(buf[0], u'#');
}

// %s takes wide and narrow arguments alike here: the UTF-16 U+00E9 turns into the bytes C3 A9, and
// UTF-8 input comes out unchanged. A '*' outside a conversion, as in count(*), is ordinary text.
TEST(TextFormat, Utf8Form) {
  EXPECT_EQ(FormatUtf8("GET %s HTTP/1.0\r\nIcy-MetaData:%d\r\n", u"/\u00E9", 1),
            "GET /\xC3\xA9 HTTP/1.0\r\nIcy-MetaData:1\r\n");
  EXPECT_EQ(FormatUtf8("select count(*) from sqlite_master where type='table' and name='%s'", "t\xC3\xA4"),
            "select count(*) from sqlite_master where type='table' and name='t\xC3\xA4'");
}

}  // namespace platform_text_format_test
