/*
 * Converts between UTF-8 and UTF-16 and lays UTF-16 out as little-endian bytes. One decoder and
 * one encoder serve both the text and the path functions. Their `escape` flag decides whether an
 * undecodable byte is lost to U+FFFD or kept as a lone low surrogate, which the encoder turns back
 * into that byte. A path decoded with escapes must therefore be encoded with them too.
 */
#include "platform/text/utf.h"
#include "platform/text/utf16_bytes.h"

namespace plat::text {

namespace {

// An undecodable byte of a name, carried in UTF-16 (the form Python calls surrogateescape).
constexpr char16_t kEscapeBase = 0xDC00;
// The range starts at 0x80 because smaller bytes are valid UTF-8 by themselves and never need an
// escape.
bool IsEscapedByte(char32_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// `escape`: every byte of a bad sequence becomes an escaped byte on its own; otherwise the sequence
// read so far becomes one U+FFFD.
std::u16string Decode(std::string_view s, bool escape) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    // The lead byte fixes the length. 0xC0 and 0xC1 could only begin overlong forms, and 0xF5
    // upward only values past U+10FFFF, so they join stray continuation bytes in the last branch.
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      cp = c & 0x1F;
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      cp = c & 0x0F;
      len = 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(escape && c >= 0x80 ? static_cast<char16_t>(kEscapeBase + c) : u'\uFFFD');
      ++i;
      continue;
    }
    // k counts the bytes accepted so far. A byte that does not continue the sequence is left for
    // the next round: E2 82 41 gives one U+FFFD and then "A".
    size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) break;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are rejected with the bytes read so far.
    bool bad = k < len || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF);
    // Only the lead byte is used up here. The continuation bytes after it come round again as
    // stray bytes and are escaped one by one: E2 82 becomes DCE2 DC82.
    if (bad && escape) {
      out.push_back(static_cast<char16_t>(kEscapeBase + c));
      ++i;
      continue;
    }
    if (bad) {
      out.push_back(u'\uFFFD');
      i += k;
      continue;
    }
    // Split into a surrogate pair: U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten
    // bits DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

std::string Encode(std::u16string_view s, bool escape) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // Pairs are tested before escapes because DC80..DCFF is also a valid second half. The decoder
    // never emits a high surrogate without its partner, so an escaped byte it wrote cannot be
    // taken for part of a pair.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (escape && IsEscapedByte(cp)) {
      out.push_back(static_cast<char>(cp - kEscapeBase));
      continue;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) { return Decode(utf8, false); }
std::string Utf16ToUtf8(std::u16string_view utf16) { return Encode(utf16, false); }

// Code units are copied as they are, lone surrogates included, and no byte order mark is added:
// U+20AC becomes AC 20.
std::string Utf16ToLittleEndianBytes(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 2);
  for (char16_t c : utf16) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  return out;
}
std::u16string PathFromNative(std::string_view bytes) { return Decode(bytes, true); }
std::string PathToNative(std::u16string_view path) { return Encode(path, true); }

}  // namespace plat::text
