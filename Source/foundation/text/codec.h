#pragma once
// 8-bit text at file and network boundaries. UTF-8 (code page 65001) goes through the player's own
// codec, whose quirk stored files rely on: U+2022 (bullet) is the single byte 0x95 both ways. Other code
// pages go to the platform's converter.
#include <cstddef>
#include <cstdint>

namespace orv {

// The encoding argument of the text-file readers and writers: the three named values, or a code page
// number (other negative values mean the default code page).
using TextEncoding = int32_t;
inline constexpr TextEncoding kTextAnsi = -1;   // code page 1252
inline constexpr TextEncoding kTextUtf8 = -2;   // 65001
inline constexpr TextEncoding kTextUtf16 = -3;  // 1200, little-endian

inline constexpr uint32_t kCodePageUtf8 = 65001;
inline constexpr uint32_t kCodePageUtf16 = 1200;

uint32_t EncodingToCodePage(TextEncoding encoding);

// Encodes [*src, srcEnd) and returns the bytes produced; *src is left on the first unit not converted.
// With dst null it only counts. A sequence that would pass dstEnd is not written: *dst stays where it
// would begin. A surrogate pair becomes 4 bytes; a high surrogate that is the last unit is written as
// 3 bytes of its own value; a lone low surrogate, or a high one followed by something else, ends the
// conversion.
size_t EncodeUtf8(const char16_t** src, const char16_t* srcEnd, char** dst, const char* dstEnd);

// Decodes one character; *length receives the bytes it takes (0 when none are available). A 4-byte
// sequence gives its code point above U+FFFF, which MultiByteToWide writes as a surrogate pair. A byte
// that does not begin a whole, well-formed sequence (a stray continuation byte, a sequence cut short by
// the end or by a byte that does not continue it, an overlong form, an encoded surrogate) is U+FFFD and
// takes that one byte, so that every spoiled byte stands for one U+FFFD and no byte after it is lost.
// The byte 0x95 alone is the bullet, as the encoder writes it. Nothing past `available` is read.
char32_t DecodeUtf8Char(const char* bytes, size_t available, int* length);

// The system conversion's shapes: a count of -1 takes the text up to and including its terminator;
// without an output buffer (or with size 0) the result is the size needed. For 65001 the result with a
// buffer is the bytes written (stopping before a sequence that does not fit), flags, defaultChar and
// usedDefault are not used, and errors simply end the conversion.
int WideToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* text, int count, char* out, int outSize,
                    const char* defaultChar = nullptr, bool* usedDefault = nullptr);
// For 65001, with an output buffer, the result is the number of INPUT BYTES consumed, not the units
// written (a caller sizes its buffer with a counting call first); without one it is the units the input
// yields.
int MultiByteToWide(uint32_t codePage, uint32_t flags, const char* bytes, int count, char16_t* out, int outSize);

}  // namespace orv
