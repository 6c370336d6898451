// links: playlist
// HTML from podcast descriptions: the link scanner over any text, then the raw tokenizer to its end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "playlist/html_scanner.h"
#include "playlist/xml_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  orv::HtmlLinkDocument doc;
  doc.ParseHtml(text, u"page");
  orv::HtmlTagScanner scanner(text, [](const char*, std::size_t length) -> char16_t { return length == 1 ? u'x' : 0; });
  // Every call reads at least one unit or returns an end token, so this ends.
  for (std::size_t n = 0; n <= 2 * text.size() + 2 && scanner.Next() != 0; ++n) {
    (void)scanner.GetText();
    (void)scanner.GetTagName();
    (void)scanner.GetAttributeName();
  }
  return 0;
}
