/*
 * Converts between code page bytes and UTF-16. DecodeCodePage and EncodeCodePage do the work:
 * UTF-8 goes to the converters of utf.h, other code pages through iconv in 4096-byte chunks with
 * handles from a per-thread cache. Both replace what cannot be converted and note it in
 * usedDefault, which the strict flags turn into an error at the end. MultiByteToWideChar and
 * WideCharToMultiByte wrap them with argument checks and caller buffers. GetCPInfo learns a code
 * page's lead bytes and longest character by feeding iconv trial bytes.
 */
#include "platform/text/codepage.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/text/utf.h"

namespace plat::text {
namespace {

const iconv_t kNoHandle = reinterpret_cast<iconv_t>(-1);
constexpr size_t kFail = static_cast<size_t>(-1);

// iconv handles carry conversion state, so each thread keeps its own few and closes them when it ends.
class IconvCache {
 public:
  ~IconvCache() {
    for (const Entry& e : entries_) iconv_close(e.handle);
  }

  // The handle stays owned by the cache, and a later Get may close it to make room, so use it
  // before asking for another. Callers pass a resolved code page; otherwise CP_ACP and 1252 would
  // take up separate entries.
  iconv_t Get(uint32_t codePage, bool toWide) {
    for (const Entry& e : entries_) {
      if (e.codePage == codePage && e.toWide == toWide) {
        iconv(e.handle, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
        return e.handle;
      }
    }
    const std::string name = CodePageIconvName(codePage);
    // Naming the byte order keeps iconv from writing or expecting a byte order mark. A failed open
    // is not remembered, and since it returns before the eviction below, it costs no cached
    // handle.
    iconv_t h = toWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
    if (h == kNoHandle) return kNoHandle;
    // The entry opened first goes, however recently it was used.
    if (entries_.size() >= 8) {
      iconv_close(entries_.front().handle);
      entries_.erase(entries_.begin());
    }
    entries_.push_back({codePage, toWide, h});
    return h;
  }

 private:
  struct Entry {
    uint32_t codePage;
    bool toWide;
    iconv_t handle;
  };
  std::vector<Entry> entries_;
};

thread_local IconvCache tCache;

// Turns the symbolic numbers 0 to 3 into real code pages, so that the comparisons and cache keys
// elsewhere see one number per code page.
uint32_t Resolve(uint32_t codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP: return kAnsiCodePage;
    case CP_OEMCP: return 437;
    case CP_MACCP: return 10000;
    default: return codePage;
  }
}

bool IsUtf8(uint32_t codePage) { return Resolve(codePage) == CP_UTF8; }

// Counts U+FFFD that the UTF-8 converter made of invalid bytes, not those the input spelled out.
bool Utf8HadInvalid(std::string_view bytes, std::u16string_view text) {
  // Input with one spelled-out U+FFFD and one stray byte gives two in the text against one in the
  // bytes, so something was invalid.
  const size_t made = std::count(text.begin(), text.end(), u'\uFFFD');
  size_t spelled = 0;
  for (size_t p = bytes.find("\xEF\xBF\xBD"); p != std::string_view::npos; p = bytes.find("\xEF\xBF\xBD", p + 3))
    ++spelled;
  return made > spelled;
}

bool HasLoneSurrogate(std::u16string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    // A high unit followed by a low one is stepped over as a pair; a surrogate reached in any
    // other way has no partner.
    if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
      ++i;
    else if (s[i] >= 0xD800 && s[i] <= 0xDFFF)
      return true;
  }
  return false;
}

void AppendUtf16Le(std::u16string& out, const char* bytes, size_t n) {
  // Units are put together from their bytes, low byte first, so the result does not depend on the
  // host's byte order.
  for (size_t i = 0; i + 1 < n; i += 2)
    out.push_back(
        static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
}

}  // namespace

std::string CodePageIconvName(uint32_t codePage) {
  const uint32_t cp = Resolve(codePage);
  // For example 28605 gives "ISO-8859-15".
  if (cp >= 28591 && cp <= 28606) return "ISO-8859-" + std::to_string(cp - 28590);
  switch (cp) {
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 10000: return "MACINTOSH";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 50220: return "ISO-2022-JP";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 65000: return "UTF-7";
    case 65001: return "UTF-8";
    // The rest go by number, so CP_ACP, resolved to 1252, becomes "CP1252".
    default: return "CP" + std::to_string(cp);
  }
}

Decoded DecodeCodePage(uint32_t codePage, std::string_view bytes, uint32_t flags) {
  Decoded r;
  const bool strict = flags & MB_ERR_INVALID_CHARS;
  if (IsUtf8(codePage)) {
    r.text = Utf8ToUtf16(bytes);
    r.usedDefault = Utf8HadInvalid(bytes, r.text);
  } else {
    iconv_t h = tCache.Get(Resolve(codePage), true);
    if (h == kNoHandle) {
      r.error = ConvError::UnknownCodePage;
      return r;
    }
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char chunk[4096];
    for (;;) {
      char* out = chunk;
      size_t outLeft = sizeof chunk;
      const size_t rc = inLeft ? iconv(h, &in, &inLeft, &out, &outLeft) : iconv(h, nullptr, nullptr, &out, &outLeft);
      // Saved at once, because the append below may allocate and change errno.
      const int err = errno;
      AppendUtf16Le(r.text, chunk, out - chunk);
      if (rc != kFail) {
        if (inLeft == 0) break;
        continue;
      }
      // The chunk was full and has just been emptied; iconv moved `in` forward, so the next round
      // carries on from there.
      if (err == E2BIG) continue;
      // EILSEQ: one bad byte is replaced and skipped; EINVAL: the input ends inside a sequence.
      r.text.push_back(u'\uFFFD');
      r.usedDefault = true;
      // In code page 20127 the bytes 41 FF 42 become "A", U+FFFD, "B": only the FF is dropped and
      // conversion resumes at 42.
      if (err == EILSEQ && inLeft > 0) {
        ++in;
        --inLeft;
      } else {
        inLeft = 0;
      }
    }
  }
  // Strict mode is settled after the whole conversion, so the caller gets the full text or none of
  // it.
  if (strict && r.usedDefault) {
    r.text.clear();
    r.error = ConvError::InvalidInput;
  }
  return r;
}

Encoded EncodeCodePage(uint32_t codePage, std::u16string_view text, uint32_t flags, std::string_view defaultChar) {
  Encoded r;
  const bool strict = flags & WC_ERR_INVALID_CHARS;
  if (IsUtf8(codePage)) {
    r.bytes = Utf16ToUtf8(text);
    // The converter does not report replacements, so the source is searched for what it had to
    // replace.
    r.usedDefault = HasLoneSurrogate(text);
  } else {
    iconv_t h = tCache.Get(Resolve(codePage), false);
    if (h == kNoHandle) {
      r.error = ConvError::UnknownCodePage;
      return r;
    }
    // The text is laid out low byte first to match the "UTF-16LE" the handle was opened with,
    // whatever the host's byte order.
    std::string le(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
      le[2 * i] = static_cast<char>(text[i] & 0xFF);
      le[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    char* in = le.data();
    size_t inLeft = le.size();
    char chunk[4096];
    bool flushed = false;
    // Once the input is used up, one more round writes the closing shift; the loop ends when that
    // call succeeds, and repeats it if the chunk was too small.
    while (!flushed) {
      char* out = chunk;
      size_t outLeft = sizeof chunk;
      size_t rc;
      if (inLeft) {
        rc = iconv(h, &in, &inLeft, &out, &outLeft);
      } else {
        rc = iconv(h, nullptr, nullptr, &out, &outLeft);  // a stateful code page's closing shift
        flushed = rc != kFail;
      }
      const int err = errno;
      r.bytes.append(chunk, out - chunk);
      if (rc != kFail || err == E2BIG) continue;
      if (inLeft == 0) break;
      // The unit at `in` has no form here (or is a lone surrogate): return to the initial shift state
      // so that the default character reads as itself, write it, and skip the unit or pair.
      out = chunk;
      outLeft = sizeof chunk;
      iconv(h, nullptr, nullptr, &out, &outLeft);
      r.bytes.append(chunk, out - chunk);
      r.bytes += defaultChar;
      r.usedDefault = true;
      // Bytes consumed, halved, give the index in text: 10 bytes with 6 left means unit 2.
      const size_t unit = (le.size() - inLeft) / 2;
      size_t skip = 1;
      if (unit + 1 < text.size() && text[unit] >= 0xD800 && text[unit] <= 0xDBFF && text[unit + 1] >= 0xDC00 &&
          text[unit + 1] <= 0xDFFF)
        skip = 2;
      // From here skip counts bytes: 2 for a unit, 4 for a pair. A pair thus yields one default
      // character, not two.
      skip = std::min(skip * 2, inLeft);
      in += skip;
      inLeft -= skip;
    }
  }
  if (strict && r.usedDefault) {
    r.bytes.clear();
    r.error = ConvError::InvalidInput;
  }
  return r;
}

int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* src, int srcLen, char16_t* dst, int dstLen,
                        ConvError* error) {
  auto fail = [&](ConvError e) {
    if (error) *error = e;
    return 0;
  };
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) return fail(ConvError::InvalidArgument);
  // With -1 the terminator is converted and counted too, so "abc" gives 4; with an explicit length
  // no terminator is added.
  const size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  const Decoded d = DecodeCodePage(codePage, std::string_view(src, n), flags);
  if (d.error != ConvError::None) return fail(d.error);
  if (d.text.size() > static_cast<size_t>(INT32_MAX)) return fail(ConvError::InvalidArgument);
  if (error) *error = ConvError::None;
  if (dstLen == 0) return static_cast<int>(d.text.size());
  // What fits is copied before the size is judged: "abc" with its terminator and room for 2 leaves
  // "ab" in dst, yet returns 0 with BufferTooSmall.
  std::copy_n(d.text.data(), std::min(d.text.size(), static_cast<size_t>(dstLen)), dst);
  if (d.text.size() > static_cast<size_t>(dstLen)) return fail(ConvError::BufferTooSmall);
  return static_cast<int>(d.text.size());
}

int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* src, int srcLen, char* dst, int dstLen,
                        const char* defaultChar, bool* usedDefault, ConvError* error) {
  auto fail = [&](ConvError e) {
    if (error) *error = e;
    return 0;
  };
  // Cleared before the checks, so that a call refused for its arguments or failed in conversion
  // leaves false here.
  if (usedDefault) *usedDefault = false;
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst)) return fail(ConvError::InvalidArgument);
  const size_t n = srcLen == -1 ? std::char_traits<char16_t>::length(src) + 1 : static_cast<size_t>(srcLen);
  // Only the first byte of defaultChar is used, and it goes into the output as it is, unconverted.
  const Encoded e = EncodeCodePage(codePage, std::u16string_view(src, n), flags,
                                   defaultChar ? std::string_view(defaultChar, 1) : std::string_view("?"));
  if (e.error != ConvError::None) return fail(e.error);
  if (e.bytes.size() > static_cast<size_t>(INT32_MAX)) return fail(ConvError::InvalidArgument);
  if (usedDefault) *usedDefault = e.usedDefault;
  if (error) *error = ConvError::None;
  if (dstLen == 0) return static_cast<int>(e.bytes.size());
  std::copy_n(e.bytes.data(), std::min(e.bytes.size(), static_cast<size_t>(dstLen)), dst);
  if (e.bytes.size() > static_cast<size_t>(dstLen)) return fail(ConvError::BufferTooSmall);
  return static_cast<int>(e.bytes.size());
}

// Tests the decoding direction only. The handle it opens stays cached, so a decode that follows
// can reuse it.
bool IsValidCodePage(uint32_t codePage) { return IsUtf8(codePage) || tCache.Get(Resolve(codePage), true) != kNoHandle; }

bool GetCPInfo(uint32_t codePage, CodePageInfo* info) {
  // On failure info is left untouched.
  if (!info || !IsValidCodePage(codePage)) return false;
  *info = CodePageInfo{};
  info->defaultChar[0] = '?';
  const uint32_t cp = Resolve(codePage);
  switch (cp) {
    case CP_UTF8: info->maxCharSize = 4; return true;
    case 1200:
    case 1201: info->maxCharSize = 2; return true;
    case 12000:
    case 12001: info->maxCharSize = 4; return true;
    default: break;
  }
  // Probe: a sequence that iconv calls incomplete (EINVAL) needs another byte. Lead bytes are the single
  // bytes that do; the longest character is found by extending one incomplete sequence a byte at a time.
  iconv_t h = tCache.Get(cp, true);
  // Each probe starts from the initial state, so that nothing left by the one before can affect
  // the answer.
  auto incomplete = [&](const std::string& seq) {
    iconv(h, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(seq.data());
    size_t inLeft = seq.size();
    char buf[64];
    char* out = buf;
    size_t outLeft = sizeof buf;
    return iconv(h, &in, &inLeft, &out, &outLeft) == kFail && errno == EINVAL;
  };
  std::vector<std::string> open;
  bool lead[256] = {};
  // Byte 0 is left out, as 0, 0 ends the list of ranges.
  for (int b = 1; b < 256; ++b) {
    const std::string seq(1, static_cast<char>(b));
    if (incomplete(seq)) {
      lead[b] = true;
      open.push_back(seq);
    }
  }
  info->maxCharSize = 1;
  // In GB18030, 81 is incomplete, so the size becomes 2; 81 30 is too, so 3; 81 30 81 again, so 4;
  // no four-byte sequence is, and the loop ends. The limit of 8 stops sequences that would go on
  // growing.
  while (!open.empty() && info->maxCharSize < 8) {
    ++info->maxCharSize;
    std::vector<std::string> next;
    for (const std::string& p : open) {
      for (int b = 0; b < 256; ++b) {
        std::string seq = p + static_cast<char>(b);
        if (incomplete(seq)) {
          next.push_back(std::move(seq));
          break;  // one longer sequence per prefix is enough to learn the length
        }
      }
      if (!next.empty()) break;
    }
    open = std::move(next);
  }
  size_t k = 0;
  // Stopping at 10 filled bytes keeps the last two at 0 as the end mark. Lead bytes 81 to 9F and
  // E0 to FC would be stored as 81 9F E0 FC.
  for (int b = 1; b < 256 && k + 2 <= 10;) {
    if (!lead[b]) {
      ++b;
      continue;
    }
    int e = b;
    while (e + 1 < 256 && lead[e + 1]) ++e;
    info->leadByte[k++] = static_cast<uint8_t>(b);
    info->leadByte[k++] = static_cast<uint8_t>(e);
    b = e + 1;
  }
  iconv(h, nullptr, nullptr, nullptr, nullptr);
  return true;
}

}  // namespace plat::text
