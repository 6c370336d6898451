// links: playlist
// XML documents from the web: the first byte picks the reader and the feed (UTF-8, Latin-1 or the
// document's own declaration); the rest is the document, widened one unit per byte or from UTF-8.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/text/utf.h"
#include "playlist/xml_document.h"
#include "playlist/xml_documents.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::u16string text =
      (mode & 0x10) ? plat::text::Utf8ToUtf16(bytes) : std::u16string(bytes.begin(), bytes.end());
  std::unique_ptr<orv::XmlDocument> doc;
  switch (mode % 6) {
    case 0: doc = std::make_unique<orv::RssDocument>(); break;
    case 1: doc = std::make_unique<orv::OpmlDocument>(); break;
    case 2: doc = std::make_unique<orv::GenreListDocument>(); break;
    case 3: doc = std::make_unique<orv::StationListDocument>(); break;
    case 4: {
      auto asx = std::make_unique<orv::AsxDocument>();
      if (mode & 0x40) asx->SetRemoteBase(u"http://host/dir/list.asx");
      doc = std::move(asx);
      break;
    }
    default: doc = std::make_unique<orv::SmartPlaylistDocument>(); break;
  }
  doc->SetUtf8Feed((mode & 0x20) != 0);
  doc->SetLatin1((mode & 0x80) != 0);
  const bool opml = mode % 6 == 1;
  doc->Parse(text, opml ? u"http://host/dir/doc.xml\r\nX-OPML-Branch: a\\b\r\n" : u"http://host/dir/doc.xml");
  // A feed's or an ASX's CR or LF never reaches a URL (only OPML adds request lines of its own).
  const bool checked = mode % 6 == 0 || mode % 6 == 4;
  for (std::int32_t i = 0; i < doc->GetItemCount(); ++i)
    if (checked && orv::HasLineBreak(doc->GetItem(i)->url)) __builtin_trap();
  return 0;
}
