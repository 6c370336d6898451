#include "foundation/text/codec.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "foundation/base/crc32.h"

namespace foundation_text_codec_test {

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ToBytes(const char* p, size_t n) { return Bytes(p, p + n); }

// ---- EncodeUtf8 ----

struct EncodeCase {
  std::u16string text;
  Bytes bytes;
  size_t consumed;  // units converted before the conversion stopped
};

void PrintTo(const EncodeCase& c, std::ostream* os) {
  for (char16_t u : c.text) *os << std::hex << static_cast<int>(u) << ' ';
}

class EncodeUtf8Test : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeUtf8Test, WritesAndCountsAlike) {
  const EncodeCase& c = GetParam();
  const char16_t* src = c.text.data();
  const char16_t* end = src + c.text.size();
  EXPECT_EQ(orv::EncodeUtf8(&src, end, nullptr, nullptr), c.bytes.size());
  EXPECT_EQ(static_cast<size_t>(src - c.text.data()), c.consumed);

  std::vector<char> out(16, 'z');
  char* dst = out.data();
  src = c.text.data();
  EXPECT_EQ(orv::EncodeUtf8(&src, end, &dst, out.data() + out.size()), c.bytes.size());
  EXPECT_EQ(ToBytes(out.data(), dst - out.data()), c.bytes);
  EXPECT_EQ(static_cast<size_t>(src - c.text.data()), c.consumed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeUtf8Test,
    testing::Values(EncodeCase{u"A", {0x41}, 1}, EncodeCase{std::u16string(1, u'\0'), {0x00}, 1},
                    EncodeCase{u"\u00e9", {0xC3, 0xA9}, 1},
                    EncodeCase{u"\u07ff\u0800", {0xDF, 0xBF, 0xE0, 0xA0, 0x80}, 2},
                    EncodeCase{u"\u20ac\uffff", {0xE2, 0x82, 0xAC, 0xEF, 0xBF, 0xBF}, 2},
                    // The bullet is its code page 1252 byte.
                    EncodeCase{u"x\u2022", {0x78, 0x95}, 2}, EncodeCase{u"\xd83d\xde00", {0xF0, 0x9F, 0x98, 0x80}, 2},
                    // A lone low surrogate, or a high one followed by something else, stops before it.
                    EncodeCase{u"a\xde00"
                               u"b",
                               {0x61},
                               1},
                    EncodeCase{u"\xd83d"
                               u"x",
                               {},
                               0},
                    EncodeCase{u"a\xd83d\xd83d\xde00", {0x61}, 1},
                    // A high surrogate at the very end is written as three bytes of its own.
                    EncodeCase{u"a\xd83d", {0x61, 0xED, 0xA0, 0xBD}, 2}));

TEST(EncodeUtf8, SequenceThatDoesNotFitIsNotBegun) {
  const std::u16string text = u"a\u20acb";
  const char16_t* src = text.data();
  char out[4] = {'z', 'z', 'z', 'z'};
  char* dst = out;
  // Room for "a" and two bytes: two short of the euro sign.
  EXPECT_EQ(orv::EncodeUtf8(&src, text.data() + text.size(), &dst, out + 3), 1u);
  EXPECT_EQ(dst, out + 1);
  EXPECT_EQ(src, text.data() + 1);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[1], 'z');

  // A surrogate pair that does not fit leaves the source on its high half.
  const std::u16string pair = u"\xd83d\xde00";
  src = pair.data();
  dst = out;
  EXPECT_EQ(orv::EncodeUtf8(&src, pair.data() + 2, &dst, out + 3), 0u);
  EXPECT_EQ(src, pair.data());
}

// ---- DecodeUtf8Char ----

struct DecodeCase {
  std::string bytes;  // may hold more than is available
  size_t available;
  char32_t cp;
  int length;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  for (unsigned char b : c.bytes) *os << std::hex << static_cast<int>(b) << ' ';
  *os << "available " << c.available;
}

class DecodeUtf8CharTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8CharTest, Decodes) {
  const DecodeCase& c = GetParam();
  int length = -1;
  EXPECT_EQ(static_cast<uint32_t>(orv::DecodeUtf8Char(c.bytes.data(), c.available, &length)),
            static_cast<uint32_t>(c.cp));
  EXPECT_EQ(length, c.length);
}

constexpr char32_t kBad = 0xFFFD;

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeUtf8CharTest,
    testing::Values(DecodeCase{"A", 1, U'A', 1}, DecodeCase{"\x95", 1, U'\u2022', 1},
                    DecodeCase{"\xC3\xA9", 2, U'\u00e9', 2}, DecodeCase{"\xDF\xBF", 2, U'\u07ff', 2},
                    DecodeCase{"\xE2\x82\xAC", 3, U'\u20ac', 3}, DecodeCase{"\xEF\xBF\xBF", 3, U'\uffff', 3},
                    DecodeCase{"\xF0\x9F\x98\x80", 4, U'\U0001F600', 4},
                    DecodeCase{"\xF0\x90\x80\x80", 4, U'\U00010000', 4},
                    DecodeCase{"\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF', 4},
                    // Stray continuation bytes and bytes that begin nothing.
                    DecodeCase{"\xA9", 1, kBad, 1}, DecodeCase{"\x80", 1, kBad, 1}, DecodeCase{"\xFF", 1, kBad, 1},
                    DecodeCase{"\xF5\x80\x80\x80", 4, kBad, 1},
                    // A sequence broken by a byte that does not continue it spoils its lead byte only.
                    DecodeCase{"\xC3\x41", 2, kBad, 1}, DecodeCase{std::string("\xE2\0\xAC", 3), 3, kBad, 1},
                    DecodeCase{"\xE2\x82\x41", 3, kBad, 1}, DecodeCase{"\xF0\x9F\x98\x41", 4, kBad, 1},
                    // Overlong forms, encoded surrogates and values past U+10FFFF.
                    DecodeCase{"\xC0\xAF", 2, kBad, 1}, DecodeCase{"\xE0\x80\xAF", 3, kBad, 1},
                    DecodeCase{"\xF0\x8F\xBF\xBF", 4, kBad, 1}, DecodeCase{"\xED\xA0\xBD", 3, kBad, 1},
                    DecodeCase{"\xF4\x90\x80\x80", 4, kBad, 1},
                    // Bytes past what is available are never read: a sequence cut by the end is spoiled.
                    DecodeCase{"\xE2\x82\xAC", 2, kBad, 1}, DecodeCase{"\xF0\x9F\x98\x80", 3, kBad, 1},
                    DecodeCase{"\xC3\xA9", 1, kBad, 1}, DecodeCase{"\xE9", 0, 0, 0}));

TEST(DecodeUtf8Char, ReadsNothingPastTheEnd) {
  // Heap blocks of the exact size, so that the address sanitizer sees any read beyond.
  for (const std::string& text :
       {std::string("\xE2"), std::string("\xE2\x82"), std::string("\xC3"), std::string("\xF0\x9F\x98")}) {
    std::vector<char> exact(text.begin(), text.end());
    int length = 0;
    EXPECT_EQ(static_cast<uint32_t>(orv::DecodeUtf8Char(exact.data(), exact.size(), &length)), 0xFFFDu);
    EXPECT_EQ(length, 1);
  }
}

// ---- MultiByteToWide / WideToMultiByte ----

TEST(MultiByteToWide, Utf8WithBufferAnswersBytesConsumed) {
  const char bytes[] = "\xC3\xA9\x41";
  char16_t out[8] = {};
  EXPECT_EQ(orv::MultiByteToWide(orv::kCodePageUtf8, 0, bytes, 3, nullptr, 0), 2);
  EXPECT_EQ(orv::MultiByteToWide(orv::kCodePageUtf8, 0, bytes, 3, out, 8), 3);
  EXPECT_EQ(std::u16string(out), u"\u00e9A");

  // A full buffer stops the loop: one unit written, two bytes consumed.
  char16_t one[1] = {};
  EXPECT_EQ(orv::MultiByteToWide(orv::kCodePageUtf8, 0, bytes, 3, one, 1), 2);
  EXPECT_EQ(one[0], u'\u00e9');

  // -1 takes the terminator along.
  EXPECT_EQ(orv::MultiByteToWide(orv::kCodePageUtf8, 0, bytes, -1, nullptr, 0), 3);
  EXPECT_EQ(orv::MultiByteToWide(orv::kCodePageUtf8, 0, bytes, -1, out, 8), 4);
  // A sequence cut by the count is one spoiled byte.
  EXPECT_EQ(orv::MultiByteToWide(orv::kCodePageUtf8, 0, bytes, 1, out, 8), 1);
  EXPECT_EQ(out[0], u'\ufffd');
}

// Whole texts: a 4-byte sequence is a surrogate pair, and each byte a broken sequence spoils is one
// U+FFFD, without taking the character after it along.
TEST(MultiByteToWide, Utf8TextsDecodeAsTheyWereWritten) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"a\xF0\x9F\x98\x80z", u"a\U0001F600z"},
      {"\xE4\xB8\x80\xF0\xA0\x80\x80", u"\u4e00\U00020000"},
      {"\xC3\x41", u"\ufffdA"},
      {"\xE2\x82\x41", u"\ufffd\ufffdA"},
      {"\xF0\x9F\x98", u"\ufffd\ufffd\ufffd"},
      {"\xF0\x9F\x98 x", u"\ufffd\ufffd\ufffd x"},
      {"\xED\xA0\xBD\xED\xB8\x80", u"\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd"},
      {"Bj\xF6rk", u"Bj\ufffdrk"},
  };
  for (const auto& [bytes, text] : cases) {
    const int size = static_cast<int>(bytes.size());
    const int units = orv::MultiByteToWide(orv::kCodePageUtf8, 0, bytes.data(), size, nullptr, 0);
    std::u16string out(static_cast<size_t>(units), u'z');
    EXPECT_EQ(orv::MultiByteToWide(orv::kCodePageUtf8, 0, bytes.data(), size, out.data(), units), size);
    EXPECT_EQ(out, text) << bytes;
  }
  // A pair that does not fit the buffer is not begun: one unit written, the sequence left unread.
  const char emoji[] = "a\xF0\x9F\x98\x80";
  char16_t two[2] = {};
  EXPECT_EQ(orv::MultiByteToWide(orv::kCodePageUtf8, 0, emoji, 5, two, 2), 1);
  EXPECT_EQ(two[0], u'a');
}

TEST(MultiByteToWide, OtherCodePagesGoToThePlatform) {
  const char bytes[] = "\xE9\x80";
  char16_t out[4] = {};
  EXPECT_EQ(orv::MultiByteToWide(1252, 0, bytes, 2, out, 4), 2);
  EXPECT_EQ(std::u16string(out, 2), u"\u00e9\u20ac");
}

TEST(WideToMultiByte, Utf8CountsTheTerminatorWithMinusOne) {
  const char16_t text[] = u"\u00e9\u2022";
  EXPECT_EQ(orv::WideToMultiByte(orv::kCodePageUtf8, 0, text, -1, nullptr, 0), 4);
  char out[8] = {'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z'};
  bool usedDefault = true;
  EXPECT_EQ(orv::WideToMultiByte(orv::kCodePageUtf8, 0, text, -1, out, 8, nullptr, &usedDefault), 4);
  EXPECT_EQ(ToBytes(out, 4), (Bytes{0xC3, 0xA9, 0x95, 0x00}));
  EXPECT_FALSE(usedDefault);
  // Short of room: only what fits whole.
  EXPECT_EQ(orv::WideToMultiByte(orv::kCodePageUtf8, 0, text, -1, out, 2), 2);
  EXPECT_EQ(orv::WideToMultiByte(orv::kCodePageUtf8, 0, text, 2, out, 8), 3);
}

TEST(WideToMultiByte, OtherCodePagesGoToThePlatform) {
  const char16_t text[] = u"\u00e9\u20ac\u4e00";
  char out[8] = {};
  bool usedDefault = false;
  EXPECT_EQ(orv::WideToMultiByte(1252, 0, text, 3, out, 8, nullptr, &usedDefault), 3);
  EXPECT_EQ(ToBytes(out, 3), (Bytes{0xE9, 0x80, '?'}));
  EXPECT_TRUE(usedDefault);
}

TEST(Codec, Utf8RoundTripKeepsEveryPlane) {
  std::u16string text;
  for (char32_t c = 1; c < 0x110000; c += c < 0x10000 ? 7 : 997) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      text += static_cast<char16_t>(c);
    } else {
      text += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  const int size = orv::WideToMultiByte(orv::kCodePageUtf8, 0, text.data(), -1, nullptr, 0);
  std::string bytes(size, '\0');
  ASSERT_EQ(orv::WideToMultiByte(orv::kCodePageUtf8, 0, text.data(), -1, bytes.data(), size), size);
  const int units = orv::MultiByteToWide(orv::kCodePageUtf8, 0, bytes.data(), size, nullptr, 0);
  std::u16string back(units, u'\0');
  orv::MultiByteToWide(orv::kCodePageUtf8, 0, bytes.data(), size, back.data(), units);
  back.pop_back();  // the terminator
  // U+0095 comes back as the bullet: the one code point the codec does not keep.
  std::u16string expected = text;
  for (char16_t& u : expected) {
    if (u == 0x95) u = 0x2022;
  }
  EXPECT_EQ(back, expected);
}

TEST(EncodingToCodePage, MapsTheNamedEncodings) {
  EXPECT_EQ(orv::EncodingToCodePage(orv::kTextAnsi), 1252u);
  EXPECT_EQ(orv::EncodingToCodePage(orv::kTextUtf8), 65001u);
  EXPECT_EQ(orv::EncodingToCodePage(orv::kTextUtf16), 1200u);
  EXPECT_EQ(orv::EncodingToCodePage(-4), 0u);
  EXPECT_EQ(orv::EncodingToCodePage(0), 0u);
  EXPECT_EQ(orv::EncodingToCodePage(437), 437u);
}

TEST(Crc32Update, StandardCheckValueInOneOrManySteps) {
  const char text[] = "123456789";
  uint32_t crc = 0xFFFFFFFF;
  orv::Crc32Update(crc, text, 9);
  EXPECT_EQ(~crc, 0xCBF43926u);
  uint32_t stepped = 0xFFFFFFFF;
  orv::Crc32Update(stepped, text, 4);
  orv::Crc32Update(stepped, text + 4, 0);
  orv::Crc32Update(stepped, text + 4, 5);
  EXPECT_EQ(stepped, crc);
}

}  // namespace

}  // namespace foundation_text_codec_test
