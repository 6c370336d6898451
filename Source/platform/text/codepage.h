#pragma once
// 8-bit text in code pages <-> UTF-16, through iconv. Code page 1252 is the system ANSI code page (CP_ACP);
// 65001 is UTF-8 (our own converter); other numbers go to iconv as "CP<n>" or their usual iconv names
// (28591 -> ISO-8859-1, 20127 -> ASCII, 54936 -> GB18030 …).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat::text {

inline constexpr uint32_t CP_ACP = 0;
inline constexpr uint32_t CP_OEMCP = 1;
inline constexpr uint32_t CP_MACCP = 2;
inline constexpr uint32_t CP_THREAD_ACP = 3;
inline constexpr uint32_t CP_UTF8 = 65001;
inline constexpr uint32_t kAnsiCodePage = 1252;

inline constexpr uint32_t MB_PRECOMPOSED = 0x1;
inline constexpr uint32_t MB_ERR_INVALID_CHARS = 0x8;   // invalid bytes fail the conversion
inline constexpr uint32_t WC_ERR_INVALID_CHARS = 0x80;  // unconvertible characters fail the conversion

enum class ConvError {
  None,
  UnknownCodePage,  // iconv knows no such code page
  InvalidInput,     // a strict flag was given and the input had invalid or unconvertible text
  BufferTooSmall,   // the caller's buffer holds less than the result (what fits was written)
  InvalidArgument,  // null text, a length below -1, a length of 0
};

struct Decoded {
  std::u16string text;
  bool usedDefault = false;  // some bytes were invalid and became U+FFFD
  ConvError error = ConvError::None;
};

struct Encoded {
  std::string bytes;
  bool usedDefault = false;  // some characters had no form in the code page and became the default
  ConvError error = ConvError::None;
};

// Invalid bytes become U+FFFD (an incomplete sequence at the end too); with MB_ERR_INVALID_CHARS they
// fail the conversion instead (empty text, InvalidInput).
Decoded DecodeCodePage(uint32_t codePage, std::string_view bytes, uint32_t flags = 0);
// Characters the code page lacks (and lone surrogates) become `defaultChar` ("?" unless given; ignored
// for UTF-8, which writes U+FFFD); with WC_ERR_INVALID_CHARS they fail the conversion instead.
Encoded EncodeCodePage(uint32_t codePage, std::u16string_view text, uint32_t flags = 0,
                       std::string_view defaultChar = "?");

// Buffer forms with the system calls' counting rules: a length of -1 means "up to and including the
// terminating 0"; an output size of 0 asks for the size needed; the result is the number of units (or
// bytes) written, or 0 on failure with the reason in `error`. Nothing is written past dstLen.
int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen, char16_t* dst, int dstLen,
                        ConvError* error = nullptr);
int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen, char* dst, int dstLen,
                        const char* defaultChar = nullptr, bool* usedDefault = nullptr, ConvError* error = nullptr);

struct CodePageInfo {
  uint32_t maxCharSize = 0;     // longest byte sequence of one character
  uint8_t defaultChar[2] = {};  // "?"
  uint8_t leadByte[12] = {};    // up to five ranges (first, last) of lead bytes, ended by 0, 0
};

// False for a code page that cannot be converted.
bool GetCPInfo(uint32_t codePage, CodePageInfo* info);
bool IsValidCodePage(uint32_t codePage);

// The iconv name a code page number is converted with (65001 -> "UTF-8").
std::string CodePageIconvName(uint32_t codePage);

}  // namespace plat::text
