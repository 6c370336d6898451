// The parse driver over expat and the encodings that expat does not know.
#include "playlist/xml_document.h"

#include <expat.h>
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/text/case.h"
#include "platform/text/codepage.h"
#include "platform/text/utf.h"
#include "playlist/xml_documents.h"

namespace orv {

namespace {

constexpr size_t kChunkUnits = 4096;

std::u16string Widen(const XML_Char* s) {
  return plat::text::Utf8ToUtf16(s ? std::string_view(s) : std::string_view());
}

// Expat passes attributes as one flat array, name and value in turn, ended by null. `data` is the
// document that Parse set as user data.
void XMLCALL XmlStartElementThunk(void* data, const XML_Char* name, const XML_Char** attributes) {
  std::vector<XmlAttribute> list;
  for (size_t i = 0; attributes && attributes[i] && attributes[i + 1]; i += 2)
    list.push_back({Widen(attributes[i]), Widen(attributes[i + 1])});
  static_cast<XmlDocument*>(data)->OnStartElement(Widen(name), list);
}

void XMLCALL XmlEndElementThunk(void* data, const XML_Char* name) {
  static_cast<XmlDocument*>(data)->OnEndElement(Widen(name));
}

// The text has no terminator, so the length must be used. Expat may deliver one run of text in
// several calls, which is why OnCharacters appends.
void XMLCALL XmlCharacterDataThunk(void* data, const XML_Char* text, int length) {
  if (length <= 0) return;
  static_cast<XmlDocument*>(data)->OnCharacters(
      plat::text::Utf8ToUtf16(std::string_view(text, static_cast<size_t>(length))));
}

// An encoding expat lacks, converted by iconv: one open converter per parse, closed by expat's release.
struct IconvEncoding {
  // The value iconv_open returns on failure, so ReleaseEncoding can tell that there is nothing to
  // close.
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

// The UTF-16 unit of a 1- or 2-byte sequence; -2 when more bytes are due; -1 when invalid.
int ConvertBytes(iconv_t cd, const char* bytes, size_t count) {
  // Puts the converter back in its initial state: it is shared by all conversions of the parse,
  // and a sequence that failed earlier must not affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[2] = {bytes[0], count > 1 ? bytes[1] : '\0'};
  char* src = in;
  size_t srcLeft = count;
  std::array<char, 8> out{};
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  // EINVAL is iconv's report of an input that ends inside a character, so a lead byte converted
  // alone gives -2; other errors mean invalid bytes.
  if (rc == static_cast<size_t>(-1)) return errno == EINVAL ? -2 : -1;
  // Exactly one unit outside the surrogate range; a character beyond the BMP cannot be mapped.
  if (out.size() - dstLeft != 2 || srcLeft != 0) return -1;
  // The output is little-endian: the bytes E9 00 make the unit 0x00E9.
  const int unit = static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8);
  return unit >= 0xD800 && unit <= 0xDFFF ? -1 : unit;
}

// Expat calls this for sequences whose first byte XmlUnknownEncodingHandler mapped to -2, so both
// bytes are there to read.
int XMLCALL ConvertCodePageChar(void* data, const char* bytes) {
  return ConvertBytes(static_cast<IconvEncoding*>(data)->cd, bytes, 2);
}

void XMLCALL ReleaseEncoding(void* data) {
  auto* encoding = static_cast<IconvEncoding*>(data);
  if (encoding->cd != reinterpret_cast<iconv_t>(-1)) iconv_close(encoding->cd);
  delete encoding;
}

// Fills expat's byte map through iconv; false when iconv does not know the name. Multi-byte
// encodings take at most two bytes per character, as expat's record allows.
int XMLCALL XmlUnknownEncodingHandler(void*, const XML_Char* name, XML_Encoding* info) {
  const std::u16string wide = Widen(name);
  std::string iconvName(name);
  const bool latin2 = plat::text::EqualsNoCase(wide, u"iso-8859-2");
  // Names with a known code page go to iconv under that page's name; others are tried as the
  // document spells them.
  if (const uint32_t codePage = EncodingNameToCodePage(wide)) iconvName = plat::text::CodePageIconvName(codePage);
  auto* encoding = new IconvEncoding;
  // With the byte order named, iconv writes no byte-order mark, which would break ConvertBytes'
  // test for exactly two bytes of output.
  encoding->cd = iconv_open("UTF-16LE", iconvName.c_str());
  if (encoding->cd == reinterpret_cast<iconv_t>(-1)) {
    // Expat has not been given the record yet, so it must be freed here.
    delete encoding;
    return XML_STATUS_ERROR;
  }
  bool multiByte = false;
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    // Converting every byte alone yields the codes expat's map expects: the character itself, -1
    // for invalid, or -2 for the lead of a two-byte sequence.
    info->map[b] = ConvertBytes(encoding->cd, &byte, 1);
    if (info->map[b] == -2) multiByte = true;
    // ISO-8859-2's C1 controls are not text.
    if (latin2 && b >= 0x80 && b <= 0x9F) info->map[b] = -1;
  }
  info->data = encoding;
  // Without a -2 in the map expat has no need of a convert function, so null is allowed.
  info->convert = multiByte ? ConvertCodePageChar : nullptr;
  // From here on the record belongs to expat, which calls the release function when the parser is
  // freed.
  info->release = ReleaseEncoding;
  return XML_STATUS_OK;
}

// Code page 1252's characters of the bytes 0x80-0x9F, for narrowing back to the byte.
const std::array<char16_t, 32>& Cp1252High() {
  // Built on first use and kept for the process.
  static const std::array<char16_t, 32> table = [] {
    std::array<char16_t, 32> t{};
    for (int b = 0; b < 32; ++b) {
      const char byte = static_cast<char>(0x80 + b);
      plat::text::Decoded d = plat::text::DecodeCodePage(plat::text::kAnsiCodePage, std::string_view(&byte, 1));
      // Bytes without a character get 0. That cannot match by mistake, since NarrowUnit searches
      // the table just for units above 0xFF.
      t[static_cast<size_t>(b)] = d.text.size() == 1 && !d.usedDefault ? d.text[0] : 0;
    }
    return t;
  }();
  return table;
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

// For example, the euro sign U+20AC is found at index 0 and becomes the byte 0x80.
char NarrowUnit(char16_t unit) {
  if (unit <= 0xFF) return static_cast<char>(unit);
  const auto& high = Cp1252High();
  for (size_t b = 0; b < high.size(); ++b)
    if (high[b] == unit) return static_cast<char>(0x80 + b);
  return '?';
}

bool XmlNameIs(std::u16string_view name, std::u16string_view wanted) { return plat::text::EqualsNoCase(name, wanted); }

bool HasLineBreak(std::u16string_view text) { return text.find_first_of(u"\r\n") != std::u16string_view::npos; }

std::u16string EscapeQueryValue(std::u16string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::u16string out;
  // Works on UTF-8 bytes, so one character may give several escapes: U+00E9 becomes %C3%A9, and a
  // space %20.
  for (unsigned char c : plat::text::Utf16ToUtf8(text)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back(u'%');
      out.push_back(static_cast<char16_t>(kHex[c >> 4]));
      out.push_back(static_cast<char16_t>(kHex[c & 15]));
    }
  }
  return out;
}

void XmlDocument::OnCharacters(std::u16string_view text) {
  // The reader decides by its current state whether text counts; anything else between elements is
  // dropped.
  if (WantsText()) text_.append(text);
}

std::u16string XmlDocument::TrimmedText() const {
  size_t b = 0, e = text_.size();
  while (b < e && plat::text::IsSpace(text_[b])) ++b;
  while (e > b && plat::text::IsSpace(text_[e - 1])) --e;
  return text_.substr(b, e - b);
}

int32_t XmlDocument::Parse(std::u16string_view text, std::u16string_view name) {
  name_.assign(name);
  // Runs before any parse event, with name_ already set, so a reader can prepare its state here.
  OnBegin();
  std::string whole;
  if (utf8Feed_) {
    // Ends at the first 0 unit, as the text's terminator would.
    whole = plat::text::Utf16ToUtf8(text.substr(0, std::min(text.size(), text.find(u'\0'))));
    if (whole.empty()) return 0;
  }
  // The UTF-8 feed is UTF-8 whatever the text declares: the loader has decoded it already.
  const char* encoding = utf8Feed_ ? "UTF-8" : latin1_ ? "ISO-8859-1" : nullptr;
  // A given encoding overrides the document's own declaration; null leaves the choice to that
  // declaration, and XmlUnknownEncodingHandler is asked when expat does not know the name.
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreateNS(encoding, '/'));
  if (!parser) return 0;
  XML_SetUnknownEncodingHandler(parser.get(), XmlUnknownEncodingHandler, this);
  XML_SetUserData(parser.get(), this);
  XML_SetElementHandler(parser.get(), XmlStartElementThunk, XmlEndElementThunk);
  XML_SetCharacterDataHandler(parser.get(), XmlCharacterDataThunk);
  if (utf8Feed_) {
    if (XML_Parse(parser.get(), whole.data(), static_cast<int>(whole.size()), 1) == XML_STATUS_ERROR) {
      // The parser, and any converter it holds, is gone before OnEnd runs; the other exits keep
      // the same order.
      parser.reset();
      return OnEnd(0);
    }
    parser.reset();
    return OnEnd(1);
  }
  // Narrowed one byte per unit, never through the C locale.
  std::string chunk(kChunkUnits, '\0');
  size_t at = 0;
  // The body runs at least once, so an empty text still gets its final call, which expat answers
  // with an error.
  do {
    // A text of 5000 units goes in as 4096 and then 904, the second call being final. A
    // character's bytes may be split between two chunks, since expat keeps the unfinished part.
    const size_t n = std::min(kChunkUnits, text.size() - at);
    for (size_t i = 0; i < n; ++i) chunk[i] = NarrowUnit(text[at + i]);
    at += n;
    const int final = at >= text.size() ? 1 : 0;
    if (XML_Parse(parser.get(), chunk.data(), static_cast<int>(n), final) == XML_STATUS_ERROR) {
      parser.reset();
      return OnEnd(0);
    }
  } while (at < text.size());
  parser.reset();
  return OnEnd(1);
}

uint32_t EncodingNameToCodePage(std::u16string_view name) {
  auto digitsAfter = [&](size_t prefix) -> uint32_t {
    // At most five digits, so the sum cannot overflow.
    if (name.size() <= prefix || name.size() > prefix + 5) return 0;
    uint32_t n = 0;
    for (char16_t c : name.substr(prefix)) {
      if (c < u'0' || c > u'9') return 0;
      n = n * 10 + (c - u'0');
    }
    return n;
  };
  if (plat::text::StartsWithNoCase(name, u"windows-")) {
    const uint32_t n = digitsAfter(8);
    if (n != 0 && n < 65536) return n;
  }
  if (plat::text::StartsWithNoCase(name, u"iso-8859-")) {
    const uint32_t n = digitsAfter(9);
    // "iso-8859-2" gives 28592 and "iso-8859-15" gives 28605.
    if (n != 0 && n < 100) return 28590 + n;
  }
  if (plat::text::EqualsNoCase(name, u"big5")) return 950;
  return 0;
}

std::unique_ptr<XmlDocument> CreateXmlDocumentForText(std::u16string_view text) {
  // The order of the tests decides, not the place in the text: one that holds "<rss" first and
  // "<opml" later is read as OPML. The markers have no closing bracket, so a root element with
  // attributes is found too.
  if (text.find(u"<opml") != text.npos) return std::make_unique<OpmlDocument>();
  if (text.find(u"<rss") != text.npos) return std::make_unique<RssDocument>();
  if (text.find(u"<ospl") != text.npos) return std::make_unique<SmartPlaylistDocument>();
  if (text.find(u"<genrelist") != text.npos) return std::make_unique<GenreListDocument>();
  if (text.find(u"<stationlist") != text.npos) return std::make_unique<StationListDocument>();
  if (plat::text::FindNoCase(text, u"<asx") != plat::text::npos) return std::make_unique<AsxDocument>();
  return nullptr;
}

}  // namespace orv
