#pragma once
// XML documents that read as playlists: RSS feeds, OPML directories, the radio directory's genre and
// station lists, ASX and smart playlists. Each class turns expat's parse events into a flat list of
// items plus a title; the playlist loader makes entries of them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orv {

struct XmlDocumentItem {
  std::u16string url;  // may carry request lines after "\r\n" (OPML branches, searches)
  std::u16string title;
  std::u16string extra;   // RSS: the item's guid
  int32_t lengthMs = -2;  // -2 none given, -1 endless or not a media file
  int32_t flag = 0;       // 1: leads to a further document or page
};

struct XmlAttribute {
  std::u16string name;
  std::u16string value;
};

class XmlDocument {
 public:
  XmlDocument() = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  virtual ~XmlDocument() = default;

  virtual void OnBegin() {}
  virtual int32_t OnEnd(int32_t ok) { return ok; }
  // Names in a namespace arrive as the namespace URI, '/', and the local name.
  virtual void OnStartElement(std::u16string_view name, const std::vector<XmlAttribute>& attributes) = 0;
  virtual void OnEndElement(std::u16string_view name) = 0;
  virtual bool WantsText() = 0;
  virtual void OnCharacters(std::u16string_view text);

  void SetLatin1(bool on) { latin1_ = on ? 1 : 0; }
  void SetUtf8Feed(bool on) { utf8Feed_ = on ? 1 : 0; }
  // Parses the whole text; the result is OnEnd's (0 for a syntax error, what was collected stays).
  int32_t Parse(std::u16string_view text, std::u16string_view name);

  void GetTitle(std::u16string* out) const { *out = title_; }
  const std::u16string& Title() const { return title_; }
  int32_t GetItemCount() const { return static_cast<int32_t>(items_.size()); }
  const XmlDocumentItem* GetItem(int32_t i) const {
    return i < 0 || i >= GetItemCount() ? nullptr : &items_[static_cast<size_t>(i)];
  }
  void AddItem(const XmlDocumentItem& item) { items_.push_back(item); }

 protected:
  XmlDocumentItem* LastItem() { return items_.empty() ? nullptr : &items_.back(); }
  // The collected text with blanks trimmed from both ends.
  std::u16string TrimmedText() const;

  std::u16string name_;
  std::vector<XmlDocumentItem> items_;
  std::u16string title_;
  std::u16string text_;
  int32_t utf8Feed_ = 0;
  int32_t latin1_ = 0;
};

// The reader for a text, chosen by the first of "<opml", "<rss", "<ospl", "<genrelist",
// "<stationlist" (case-sensitive) and "<asx" (any case) that occurs anywhere in it; null for none.
std::unique_ptr<XmlDocument> CreateXmlDocumentForText(std::u16string_view text);

// The code page an encoding name stands for ("windows-1250", "iso-8859-2", "big5"), 0 when unknown.
uint32_t EncodingNameToCodePage(std::u16string_view name);

// One UTF-16 unit as the 8-bit byte it came from: units up to 0xFF are their own byte, the
// characters of code page 1252's 0x80-0x9F range go back to their byte, anything else becomes '?'.
char NarrowUnit(char16_t unit);

// Shared helpers of the readers.
bool XmlNameIs(std::u16string_view name, std::u16string_view wanted);
// A CR or LF in a URL from a document would add request lines to it (or, removed, join two texts into
// one address): such a URL is refused.
bool HasLineBreak(std::u16string_view text);
// Percent-escapes everything but unreserved characters (UTF-8 bytes), for query values.
std::u16string EscapeQueryValue(std::u16string_view text);

}  // namespace orv
