/*
 * Converts between UTF-16 and 8-bit text, handling UTF-8 here and passing other code pages to the
 * platform. WideToMultiByte and MultiByteToWide check arguments and work out lengths; EncodeUtf8
 * and DecodeUtf8Char do the conversion. Both directions have a counting mode that runs the same
 * loop without storing anything, so a size obtained that way matches what a large enough buffer
 * receives. The two sides treat bad input differently: encoding stops at it, decoding replaces it
 * and goes on.
 */
#include "foundation/text/codec.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/text/codepage.h"

namespace orv {

namespace {

constexpr char16_t kBullet = 0x2022;
// As a UTF-8 byte this is a continuation byte, which never begins a sequence, so at the start of a
// character it cannot be mistaken for ordinary text.
constexpr unsigned char kBulletByte = 0x95;
constexpr char32_t kReplacement = 0xFFFD;

bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Lengths are size_t inside but the results are int; a larger one is capped rather than wrapping
// to a negative.
int ClampToInt(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

}  // namespace

uint32_t EncodingToCodePage(TextEncoding encoding) {
  switch (encoding) {
    case kTextAnsi: return plat::text::kAnsiCodePage;
    case kTextUtf8: return kCodePageUtf8;
    case kTextUtf16: return kCodePageUtf16;
    // Positive values pass through, so 1251 stays 1251; an unnamed negative such as -7 becomes 0.
    default: return encoding < 0 ? 0 : static_cast<uint32_t>(encoding);
  }
}

size_t EncodeUtf8(const char16_t** src, const char16_t* srcEnd, char** dst, const char* dstEnd) {
  const char16_t* s = *src;
  char* d = dst ? *dst : nullptr;
  size_t produced = 0;
  while (s < srcEnd) {
    uint32_t cp = *s;
    int units = 1;
    if (IsHigh(cp)) {
      // A high surrogate at the very end skips this block and keeps its own value, which the
      // 3-byte branch below then encodes.
      if (s + 1 < srcEnd) {
        if (!IsLow(s[1])) break;
        // Each half carries 10 bits: D83D DE00 gives 0xF400 + 0x200 + 0x10000 = U+1F600.
        cp = ((cp - 0xD800) << 10) + (s[1] - 0xDC00u) + 0x10000;
        units = 2;
      }
    } else if (IsLow(cp)) {
      break;
    }
    unsigned char seq[4];
    size_t n;
    // Must come before the range tests, which would write the bullet as its standard three bytes
    // E2 80 A2. The decoder accepts both forms.
    if (cp == kBullet) {
      seq[0] = kBulletByte;
      n = 1;
    } else if (cp < 0x80) {
      seq[0] = static_cast<unsigned char>(cp);
      n = 1;
    } else if (cp < 0x800) {
      seq[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      seq[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 2;
    } else if (cp < 0x10000) {
      seq[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      seq[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      seq[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 3;
    } else {
      seq[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      seq[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      seq[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      seq[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      n = 4;
    }
    if (d) {
      // Leaves before s or d moves, so both pointers handed back stand at the same character and a
      // caller can resume there with a new buffer.
      if (static_cast<size_t>(dstEnd - d) < n) break;
      std::memcpy(d, seq, n);
      d += n;
    }
    produced += n;
    s += units;
  }
  *src = s;
  if (dst) *dst = d;
  return produced;
}

char32_t DecodeUtf8Char(const char* bytes, size_t available, int* length) {
  if (available == 0) {
    *length = 0;
    return 0;
  }
  // Plain char may be signed; without the cast, bytes from 0x80 up would fail the comparisons
  // below.
  auto at = [&](size_t i) -> uint32_t { return static_cast<unsigned char>(bytes[i]); };
  const uint32_t b0 = at(0);
  *length = 1;
  if (b0 < 0x80) return b0;
  if (b0 == kBulletByte) return kBullet;
  // The sequence's length and the range its second byte must lie in, which rules out overlong forms,
  // surrogates and values past U+10FFFF.
  size_t n = 0;
  uint32_t low = 0x80, high = 0xBF, cp = 0;
  // C0 and C1 are left out because they could only encode values below 0x80, which take one byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3, cp = b0 & 0x0F;
    // Only the second byte is narrowed: E0 80 would be overlong, ED A0 begins a surrogate, F0 80
    // is overlong and F4 90 passes U+10FFFF.
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return kReplacement;
  }
  // A sequence cut short, by the end or by a byte that does not continue it, spoils its lead byte
  // only: the bytes after it are read again on their own.
  if (available < n) return kReplacement;
  for (size_t i = 1; i < n; ++i) {
    const uint32_t b = at(i);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return kReplacement;
    // Each continuation byte adds 6 bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    cp = (cp << 6) | (b & 0x3F);
  }
  *length = static_cast<int>(n);
  return cp;
}

int WideToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* text, int count, char* out, int outSize,
                    const char* defaultChar, bool* usedDefault) {
  if (codePage != kCodePageUtf8) {
    return plat::text::WideCharToMultiByte(codePage, flags, text, count, out, outSize, defaultChar, usedDefault);
  }
  if (usedDefault) *usedDefault = false;
  if (!text || count < -1 || outSize < 0) return 0;
  // With -1 the terminator is counted as a unit, so it is converted too and the output ends with
  // it if the buffer has room.
  const size_t units = count == -1 ? std::char_traits<char16_t>::length(text) + 1 : static_cast<size_t>(count);
  const char16_t* src = text;
  if (!out || outSize == 0) return ClampToInt(EncodeUtf8(&src, text + units, nullptr, nullptr));
  char* dst = out;
  return ClampToInt(EncodeUtf8(&src, text + units, &dst, out + outSize));
}

int MultiByteToWide(uint32_t codePage, uint32_t flags, const char* bytes, int count, char16_t* out, int outSize) {
  if (codePage != kCodePageUtf8) {
    return plat::text::MultiByteToWideChar(codePage, flags, bytes, count, out, outSize);
  }
  if (!bytes || count < -1 || outSize < 0) return 0;
  const size_t end = count == -1 ? std::strlen(bytes) + 1 : static_cast<size_t>(count);
  const bool counting = !out || outSize == 0;
  size_t pos = 0;
  size_t units = 0;
  // In counting mode outSize is ignored and the whole input is walked.
  while (pos < end && (counting || units < static_cast<size_t>(outSize))) {
    int length = 0;
    const char32_t cp = DecodeUtf8Char(bytes + pos, end - pos, &length);
    if (cp >= 0x10000) {
      // A pair that does not fit whole is not begun.
      if (!counting && units + 2 > static_cast<size_t>(outSize)) break;
      if (!counting) {
        // The reverse of the encoder's sum: U+1F600 less 0x10000 is 0xF600, which splits into D83D
        // and DE00.
        out[units] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out[units + 1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
      }
      units += 2;
    } else {
      if (!counting) out[units] = static_cast<char16_t>(cp);
      ++units;
    }
    // At least 1 here, because the loop condition leaves a byte available, so the loop advances
    // even over malformed input.
    pos += static_cast<size_t>(length);
  }
  // For the bytes C3 A9, counting returns 1 unit, while a call with a buffer returns 2 bytes.
  return ClampToInt(counting ? units : pos);
}

}  // namespace orv
