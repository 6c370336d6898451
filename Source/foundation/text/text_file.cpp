/*
 * Turns whole files into UTF-16 text and back, in two families. LoadTextFile reads the bytes,
 * notes the mark and has DecodeTextBuffer decode them in one encoding; SaveTextFile converts the
 * whole text first and then replaces the file. The native functions serve lists of file names:
 * DecodeNativeText picks the decoding of unmarked text line by line, and EncodeNativeText writes
 * name bytes that are not UTF-8 back as bytes. Both decoders finish with DropNulLines.
 */
#include "foundation/text/text_file.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/base/alloc.h"
#include "platform/base/errors.h"
#include "platform/files/files.h"
#include "platform/text/utf.h"

namespace orv {

namespace files = plat::files;

namespace {

// Releases with std::free, so a Buffer may hold only blocks that std::free accepts; here they come
// from AllocLarge.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<char, FreeDeleter>;

// A text of n units, trying as often as AllocLarge does before giving up.
bool SizeText(std::u16string& text, size_t n) {
  // Past max_size, resize throws std::length_error, which the catch below would let through. A
  // negative count cast to size_t is refused here too.
  if (n > text.max_size()) return false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      text.resize(n);
      return true;
    } catch (const std::bad_alloc&) {
    }
  }
  return false;
}

bool IsLineBreak(char16_t u) { return u == u'\r' || u == u'\n'; }

}  // namespace

// The 0 units at the end go first, so a terminator does not cost the last line. After that a line
// holding a 0 is dropped but its break stays: a 0 b CR LF c 0 becomes CR LF c.
void DropNulLines(std::u16string& text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == 0) --end;
  text.resize(end);
  size_t nul = text.find(u'\0');
  if (nul == std::u16string::npos) return;
  // A 0 inside the text spoils only its own line: every line around it is kept as it was.
  std::u16string kept;
  kept.reserve(text.size());
  size_t start = 0;
  // Each pass takes one line and the run of breaks after it, so `start` moves on even when the
  // line is empty.
  while (start < text.size()) {
    size_t stop = start;
    while (stop < text.size() && !IsLineBreak(text[stop])) ++stop;
    const std::u16string_view line(text.data() + start, stop - start);
    if (line.find(u'\0') == std::u16string_view::npos) kept += line;
    while (stop < text.size() && IsLineBreak(text[stop])) kept.push_back(text[stop++]);
    start = stop;
  }
  text = std::move(kept);
}

namespace {

constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";
// The unit PathFromNative gives for a byte that is not part of UTF-8.
bool IsForeignByte(char16_t u) { return u >= 0xDC80 && u <= 0xDCFF; }
// Byte 0x95 as PathFromNative hands it over: a foreign byte arrives as 0xDC00 plus its value, so
// 0xF6 would be 0xDCF6.
constexpr char16_t kForeignBullet = 0xDC95;

// The whole file as bytes, or nothing.
std::optional<std::string> ReadAll(std::u16string_view path) {
  files::File file = files::CreateFile(path, files::GENERIC_READ, files::FILE_SHARE_READ, files::OPEN_EXISTING);
  if (!file) return std::nullopt;
  uint64_t size = 0;
  if (!files::GetFileSize(file, &size) || size >= SIZE_MAX / 2) return std::nullopt;
  std::string bytes;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  size_t total = 0;
  // One ReadFile may deliver less than asked, so it is repeated until the size is reached. A file
  // that shrank meanwhile ends with a read of 0, and the bytes are cut to `total`.
  while (total < bytes.size()) {
    size_t read = 0;
    if (!files::ReadFile(file, bytes.data() + total, bytes.size() - total, &read)) return std::nullopt;
    if (read == 0) break;
    total += read;
  }
  bytes.resize(total);
  return bytes;
}

}  // namespace

std::optional<std::u16string> DecodeTextBuffer(const char* bytes, size_t length, uint32_t codePage) {
  if (!bytes || length < 2) return std::nullopt;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  std::u16string text;
  // UTF-16 of either byte order by its mark: read through a code page, a big-endian file would lose
  // everything after its first character.
  const bool little = b[0] == 0xFF && b[1] == 0xFE, big = b[0] == 0xFE && b[1] == 0xFF;
  if (little || big) {
    // A length of 7 gives 2 units and leaves the odd byte out. FF FE 41 00 is read as b[2] | b[3]
    // << 8 and FE FF 00 41 as b[3] | b[2] << 8, both 0x0041.
    const size_t units = (length - 2) / 2;
    if (!SizeText(text, units)) return std::nullopt;
    const int low = little ? 2 : 3, high = little ? 3 : 2;
    for (size_t i = 0; i < units; ++i) {
      text[i] = static_cast<char16_t>(b[low + 2 * i] | (b[high + 2 * i] << 8));
    }
    DropNulLines(text);
    return text;
  }
  if (length >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    codePage = kCodePageUtf8;
    bytes += 3;
    length -= 3;
  }
  if (length > INT_MAX) return std::nullopt;
  const int count = static_cast<int>(length);
  // A file of nothing but the UTF-8 mark has length 0 by now: it gives an empty text, not nullopt,
  // and the codec is not asked about 0 bytes.
  const int n = length == 0 ? 0 : MultiByteToWide(codePage, 1, bytes, count, nullptr, 0);
  if (!SizeText(text, static_cast<size_t>(n))) return std::nullopt;
  if (n > 0) MultiByteToWide(codePage, 1, bytes, count, text.data(), n);
  DropNulLines(text);
  return text;
}

std::optional<std::string> EncodeNativeText(std::u16string_view text) {
  // A lone surrogate that stands for no byte of a name has no bytes to go as.
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF && !IsForeignByte(u)) {
      return std::nullopt;
    }
  }
  std::string bytes = plat::text::PathToNative(text);
  // The bytes are read back because units for foreign bytes can form valid UTF-8 side by side:
  // 0xDCC3 0xDCB6 go out as C3 B6, which reads as one letter and needs no mark.
  const std::u16string back = plat::text::PathFromNative(bytes);
  if (std::any_of(back.begin(), back.end(), IsForeignByte)) bytes.insert(0, kUtf8Mark);
  return bytes;
}

std::optional<std::u16string> DecodeNativeText(const char* bytes, size_t length, uint32_t fallbackCodePage,
                                               TextBomKind* bom) {
  if (bom) *bom = kBomNone;
  if (!bytes || length < 2) return std::nullopt;
  const std::string_view all(bytes, length);
  if (all.starts_with("\xFF\xFE") || all.starts_with("\xFE\xFF")) {
    if (bom) *bom = all[0] == '\xFF' ? kBomUtf16Le : kBomUtf16Be;
    return DecodeTextBuffer(bytes, length, fallbackCodePage);
  }
  const bool marked = all.starts_with(kUtf8Mark);
  if (marked && bom) *bom = kBomUtf8;
  std::u16string text;
  try {
    if (marked) {
      text = plat::text::PathFromNative(all.substr(3));
    } else {
      // Unmarked, a line is taken as UTF-8 only when it is UTF-8 throughout: a single byte of a code page
      // (Bj\xF6rk) says that line is in one, and costs the other lines nothing.
      for (size_t start = 0; start < all.size();) {
        // After the last line break find gives npos, which min turns into the end of the text. For
        // ab LF cd the lines are bytes 0 to 2 and 3 to 4, the break staying with its line.
        const size_t stop = std::min(all.find('\n', start), all.size() - 1) + 1;
        const std::string_view line = all.substr(start, stop - start);
        std::u16string wide = plat::text::PathFromNative(line);
        bool foreign = false;
        for (char16_t& u : wide) {
          // The bullet is mended in place and does not count against the line. At another foreign
          // unit the whole line is decoded anew from its bytes, so bullets already replaced in
          // `wide` are discarded with it.
          if (u == kForeignBullet) {
            u = 0x2022;
          } else if (IsForeignByte(u)) {
            foreign = true;
            break;
          }
        }
        if (foreign) {
          if (line.size() > INT_MAX) return std::nullopt;
          const int count = static_cast<int>(line.size());
          const int n = MultiByteToWide(fallbackCodePage, 1, line.data(), count, nullptr, 0);
          wide.resize(static_cast<size_t>(std::max(n, 0)));
          if (n > 0) MultiByteToWide(fallbackCodePage, 1, line.data(), count, wide.data(), n);
        }
        text += wide;
        start = stop;
      }
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  DropNulLines(text);
  return text;
}

std::optional<std::u16string> LoadNativeTextFile(std::u16string_view path, TextEncoding fallback, TextBomKind* bom) {
  if (bom) *bom = kBomNone;
  const std::optional<std::string> bytes = ReadAll(path);
  if (!bytes) return std::nullopt;
  // A list that is not UTF-8 is in a code page, whatever else the caller would read.
  uint32_t codePage = EncodingToCodePage(fallback);
  if (codePage == kCodePageUtf8 || codePage == kCodePageUtf16) codePage = EncodingToCodePage(kTextAnsi);
  return DecodeNativeText(bytes->data(), bytes->size(), codePage, bom);
}

bool SaveNativeTextFile(std::u16string_view path, std::u16string_view text, files::FileAccess access) {
  std::optional<std::string> bytes;
  try {
    // Encoded before the file is touched, so a refused text or a lack of memory leaves the old
    // list as it is.
    bytes = EncodeNativeText(text);
  } catch (const std::bad_alloc&) {
    plat::SetLastError(plat::ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (!bytes) {
    plat::SetLastError(plat::ERROR_INVALID_DATA);
    return false;
  }
  return files::WriteFileAtomically(path, bytes->data(), bytes->size(), access);
}

std::optional<std::u16string> LoadTextFile(std::u16string_view path, TextEncoding encoding, TextBomKind* bom) {
  if (bom) *bom = kBomNone;
  files::File file = files::CreateFile(path, files::GENERIC_READ, files::FILE_SHARE_READ, files::OPEN_EXISTING);
  if (!file) return std::nullopt;
  uint64_t size = 0;
  // Keeps the size + 1 below from wrapping to 0.
  if (!files::GetFileSize(file, &size) || size >= SIZE_MAX) return std::nullopt;
  // One byte more for a terminator, as the decoder's callers are used to.
  Buffer buffer(static_cast<char*>(AllocLarge(static_cast<size_t>(size) + 1)));
  if (!buffer) return std::nullopt;
  size_t total = 0;
  while (total < size) {
    size_t read = 0;
    if (!files::ReadFile(file, buffer.get() + total, static_cast<size_t>(size) - total, &read)) {
      return std::nullopt;
    }
    if (read == 0) break;
    total += read;
  }
  // The terminator follows the bytes really read, and the decoder is given `total` rather than
  // `size`, so a file that shrank adds no unread buffer to the text.
  buffer.get()[total] = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(buffer.get());
  if (bom && total >= 2) {
    if (b[0] == 0xFF && b[1] == 0xFE) {
      *bom = kBomUtf16Le;
    } else if (b[0] == 0xFE && b[1] == 0xFF) {
      *bom = kBomUtf16Be;
    } else if (total >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
      *bom = kBomUtf8;
    }
  }
  return DecodeTextBuffer(buffer.get(), total, EncodingToCodePage(encoding));
}

bool SaveTextFile(std::u16string_view path, std::u16string_view text, TextEncoding encoding, files::FileAccess access) {
  Buffer bytes;
  size_t size = 0;
  if (encoding == kTextUtf16) {
    // Leaves room for the mark and the terminator: 3 units take 2 + 4 * 2 = 10 bytes. The loop
    // below runs one past the text to write the 0 unit.
    if (text.size() > (SIZE_MAX - 4) / 2) return false;
    size = 2 + (text.size() + 1) * 2;
    bytes.reset(static_cast<char*>(AllocLarge(size)));
    if (!bytes) return false;
    auto* out = reinterpret_cast<unsigned char*>(bytes.get());
    out[0] = 0xFF;
    out[1] = 0xFE;
    for (size_t i = 0; i <= text.size(); ++i) {
      const char16_t unit = i < text.size() ? text[i] : 0;
      out[2 + 2 * i] = static_cast<unsigned char>(unit & 0xFF);
      out[3 + 2 * i] = static_cast<unsigned char>(unit >> 8);
    }
  } else if (!text.empty()) {
    if (text.size() > INT_MAX) return false;
    const uint32_t codePage = EncodingToCodePage(encoding);
    const int units = static_cast<int>(text.size());
    if (codePage == kCodePageUtf8) {
      // The codec stops at a lone surrogate; saving only the text before it would lose the rest.
      const char16_t* src = text.data();
      // Without an output buffer this is a trial run: `src` ends short of the text's end when a
      // unit cannot be encoded.
      EncodeUtf8(&src, text.data() + text.size(), nullptr, nullptr);
      if (src != text.data() + text.size()) {
        plat::SetLastError(plat::ERROR_INVALID_DATA);
        return false;
      }
    }
    const int needed = WideToMultiByte(codePage, 0, text.data(), units, nullptr, 0);
    if (needed <= 0) return false;
    bytes.reset(static_cast<char*>(AllocLarge(static_cast<size_t>(needed))));
    if (!bytes) return false;
    const int converted = WideToMultiByte(codePage, 0, text.data(), units, bytes.get(), needed);
    // A second pass shorter than the measured one would leave the end of the buffer unset, and
    // that must not reach the file.
    if (converted != needed) return false;
    size = static_cast<size_t>(needed);
  }
  // Into a new file that replaces the old one only once every byte is down.
  return files::ReplaceFileAtomically(
      path,
      [&](files::File& file) {
        size_t written = 0;
        // An empty text in an encoding other than kTextUtf16 has size 0 and no buffer: the file
        // becomes empty without a write. A short write counts as a failure.
        return size == 0 || (files::WriteFile(file, bytes.get(), size, &written) && written == size);
      },
      access);
}

}  // namespace orv
