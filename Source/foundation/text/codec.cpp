#include "foundation/text/codec.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "platform/text/codepage.h"

namespace orv {

namespace {

constexpr char16_t kBullet = 0x2022;
constexpr unsigned char kBulletByte = 0x95;

bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

int ClampToInt(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

}  // namespace

uint32_t EncodingToCodePage(TextEncoding encoding) {
  switch (encoding) {
    case kTextAnsi: return plat::text::kAnsiCodePage;
    case kTextUtf8: return kCodePageUtf8;
    case kTextUtf16: return kCodePageUtf16;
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
      if (s + 1 < srcEnd) {
        if (!IsLow(s[1])) break;
        cp = ((cp - 0xD800) << 10) + (s[1] - 0xDC00u) + 0x10000;
        units = 2;
      }
    } else if (IsLow(cp)) {
      break;
    }
    unsigned char seq[4];
    size_t n;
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

char16_t DecodeUtf8Char(const char* bytes, size_t available, int* length) {
  if (available == 0) {
    *length = 0;
    return 0;
  }
  auto at = [&](size_t i) -> uint32_t { return i < available ? static_cast<unsigned char>(bytes[i]) : 0u; };
  const uint32_t b0 = at(0), b1 = at(1), b2 = at(2);
  // A non-zero b1 or b2 is always within `available`, so both sequences below are complete.
  if ((b0 & 0xE0) == 0xE0 && b1 != 0 && b2 != 0) {
    *length = 3;
    return static_cast<char16_t>(((b0 << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F)) & 0xFFFF);
  }
  if ((b0 & 0xE0) == 0xC0 && b1 != 0) {
    *length = 2;
    return static_cast<char16_t>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
  }
  *length = 1;
  return b0 == kBulletByte ? kBullet : static_cast<char16_t>(b0);
}

int WideToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* text, int count, char* out, int outSize,
                    const char* defaultChar, bool* usedDefault) {
  if (codePage != kCodePageUtf8) {
    return plat::text::WideCharToMultiByte(codePage, flags, text, count, out, outSize, defaultChar, usedDefault);
  }
  if (usedDefault) *usedDefault = false;
  if (!text || count < -1 || outSize < 0) return 0;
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
  while (pos < end && (counting || units < static_cast<size_t>(outSize))) {
    int length = 0;
    const char16_t unit = DecodeUtf8Char(bytes + pos, end - pos, &length);
    if (!counting) out[units] = unit;
    ++units;
    pos += static_cast<size_t>(length);
  }
  return ClampToInt(counting ? units : pos);
}

}  // namespace orv
