/*
 * Checks the parsing of integers and reals from UTF-16 text in the style of the C strto functions.
 * The WcsTo functions skip leading white space, read the longest valid number, and report through
 * optional pointers where it ended and whether it left the range. The WTo forms return only the
 * value.
 */
#include "platform/text/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace platform_text_number_test {

using namespace plat::text;

namespace {
// Cuts each unit to one byte. It only labels failures, so garbled wide characters do no harm.
std::string Narrow(std::u16string_view s) { return std::string(s.begin(), s.end()); }
}  // namespace

// The end index counts skipped white space and the sign: three blanks plus "-17" give 6. It is 0
// when there is no number. Base 0 takes the base from the prefix, and "zz" in base 36 is 35 * 36 +
// 35 = 1295. On overflow the value is clamped, but end still passes all the digits.
TEST(TextNumber, Integers) {
  struct Case {
    std::u16string_view text;
    int base;
    int32_t value;
    size_t end;
    bool overflow;
  } cases[] = {
      {u"42", 10, 42, 2, false},
      {u"  \t-17xyz", 10, -17, 6, false},
      {u"+8", 10, 8, 2, false},
      {u"\u3000 12", 10, 12, 4, false},  // wide white space is skipped too
      {u"", 10, 0, 0, false},
      {u"   ", 10, 0, 0, false},
      {u"-", 10, 0, 0, false},  // a sign alone is no number: end stays at the start
      {u"abc", 10, 0, 0, false},
      {u"0x1A", 0, 26, 4, false},
      {u"0X1a", 16, 26, 4, false},
      {u"1a", 16, 26, 2, false},
      {u"0x", 0, 0, 1, false},  // "0" then 'x'
      {u"0xg", 16, 0, 1, false},
      {u"017", 0, 15, 3, false},
      {u"019", 0, 1, 2, false},  // octal stops at 9
      {u"017", 10, 17, 3, false},
      {u"zz", 36, 1295, 2, false},
      {u"101", 2, 5, 3, false},
      {u"12", 1, 0, 0, false},  // bad base
      {u"12", 37, 0, 0, false},
      {u"2147483647", 10, INT32_MAX, 10, false},
      {u"2147483648", 10, INT32_MAX, 10, true},
      {u"-2147483648", 10, INT32_MIN, 11, false},
      {u"-2147483649", 10, INT32_MIN, 11, true},
      {u"99999999999999999999999", 10, INT32_MAX, 23, true},
      {u"-0x80000000", 0, INT32_MIN, 11, false},
      {u"\uFF11", 10, 0, 0, false},  // full-width digits are not digits
  };
  for (const auto& c : cases) {
    // Both outputs start with values the row does not expect, so a call that fails to write them
    // is caught.
    size_t end = 99;
    bool overflow = !c.overflow;
    EXPECT_EQ(WcsToL(c.text, &end, c.base, &overflow), c.value) << Narrow(c.text);
    EXPECT_EQ(end, c.end) << Narrow(c.text);
    EXPECT_EQ(overflow, c.overflow) << Narrow(c.text);
  }
  EXPECT_EQ(WToI(u" 123abc"), 123);
  EXPECT_EQ(WToI(u"-99999999999"), INT32_MIN);
}

TEST(TextNumber, UnsignedAndWide) {
  bool overflow = true;
  EXPECT_EQ(WcsToUL(u"4294967295", nullptr, 10, &overflow), UINT32_MAX);
  EXPECT_FALSE(overflow);
  EXPECT_EQ(WcsToUL(u"4294967296", nullptr, 10, &overflow), UINT32_MAX);
  EXPECT_TRUE(overflow);
  EXPECT_EQ(WcsToUL(u"-1"), UINT32_MAX);  // negated in the unsigned type
  EXPECT_EQ(WcsToUL(u"-2"), UINT32_MAX - 1);
  EXPECT_EQ(WcsToUL(u"FFFFFFFF", nullptr, 16), 0xFFFFFFFFu);
  // The magnitude is checked before the sign is applied, so a value too large gives the maximum
  // and is not wrapped like -1.
  EXPECT_EQ(WcsToUL(u"-99999999999", nullptr, 10, &overflow), UINT32_MAX);
  EXPECT_TRUE(overflow);

  EXPECT_EQ(WcsToI64(u"-9223372036854775808"), INT64_MIN);
  EXPECT_EQ(WcsToI64(u"9223372036854775808", nullptr, 10, &overflow), INT64_MAX);
  EXPECT_TRUE(overflow);
  EXPECT_EQ(WcsToUI64(u"18446744073709551615", nullptr, 10, &overflow), UINT64_MAX);
  EXPECT_FALSE(overflow);
  EXPECT_EQ(WcsToUI64(u"18446744073709551616", nullptr, 10, &overflow), UINT64_MAX);
  EXPECT_TRUE(overflow);
  // Base 0 recognises hexadecimal by the prefix, and the digits hold more than 64 bits.
  EXPECT_EQ(WcsToUI64(u"0xFFFFFFFFFFFFFFFFF", nullptr, 0, &overflow), UINT64_MAX);
  EXPECT_TRUE(overflow);
  EXPECT_EQ(WToI64(u"12345678901"), 12345678901LL);
}

// The overflow flag also reports underflow to zero, as for 1e-400. The exponent alone does not
// decide the range: thirty digits with e-320 come to about 1.23e-291, which fits, while 1e-33 with
// e-300 gives 1e-333, below the smallest double. A hexadecimal exponent is a power of two, so
// 0x1.8p1 is 1.5 * 2 = 3.
TEST(TextNumber, Reals) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::u16string_view text;
    double value;
    size_t end;
    bool overflow;
  } cases[] = {
      {u"3.25", 3.25, 4, false},
      {u"  -0.5kg", -0.5, 6, false},
      {u"+.5", 0.5, 3, false},
      {u"5.", 5.0, 2, false},
      {u".", 0, 0, false},
      {u"1e3", 1000, 3, false},
      {u"1E-2x", 0.01, 4, false},
      {u"1e", 1, 1, false},  // an exponent needs digits
      {u"1e+", 1, 1, false},
      {u"2,5", 2, 1, false},  // ',' is never a decimal point
      {u"0x1.8p1", 3, 7, false},
      {u"0x10", 16, 4, false},
      {u"0x", 0, 1, false},
      {u"INF", inf, 3, false},
      {u"-Infinity!", -inf, 9, false},
      {u"infinit", inf, 3, false},
      {u"1e400", inf, 5, true},
      {u"-1e400", -inf, 6, true},
      {u"1e-400", 0, 6, true},
      {u"0.000000000000000000000000000000001e-300", 0, 40, true},
      {u"123456789012345678901234567890e-320", 1.2345678901234568e-291, 35, false},
      {u"0.1", 0.1, 3, false},
      {u"abc", 0, 0, false},
      {u"", 0, 0, false},
  };
  for (const auto& c : cases) {
    size_t end = 99;
    bool overflow = !c.overflow;
    EXPECT_DOUBLE_EQ(WcsToD(c.text, &end, &overflow), c.value) << Narrow(c.text);
    EXPECT_EQ(end, c.end) << Narrow(c.text);
    EXPECT_EQ(overflow, c.overflow) << Narrow(c.text);
  }
  size_t end = 0;
  // A closed parenthesis after nan belongs to the number, so all eight units before the 'x' are
  // consumed.
  EXPECT_TRUE(std::isnan(WcsToD(u"nan(123)x", &end)));
  EXPECT_EQ(end, 8u);
  EXPECT_TRUE(std::isnan(WcsToD(u"NaN(12", &end)));
  EXPECT_EQ(end, 3u);  // the open parenthesis is not part of it
  // Negative zero compares equal to zero, so only the sign bit can show that the minus was kept.
  EXPECT_TRUE(std::signbit(WcsToD(u"-0")));
  // EXPECT_DOUBLE_EQ tolerates a few units in the last place; this plain comparison does not.
  EXPECT_EQ(WcsToD(u"0.1"), 0.1);  // exactly the nearest double
  EXPECT_DOUBLE_EQ(WToF(u" 44.1 kHz"), 44.1);
}

}  // namespace platform_text_number_test
