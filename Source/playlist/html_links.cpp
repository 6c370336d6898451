// The forgiving HTML tokenizer behind the link list of a page (podcast descriptions hide media links
// in HTML).
#include <array>
#include <string>

#include "platform/text/case.h"
#include "playlist/html_scanner.h"
#include "playlist/xml_documents.h"

namespace orv {

namespace {

// A no-break space (U+00A0) does not count as blank, so it stays inside a text run.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f'; }

}  // namespace

// The scanner keeps a view, so the characters behind text must outlive it. With an empty resolver,
// ReadEntity knows just its five built-in names.
HtmlTagScanner::HtmlTagScanner(std::u16string_view text, EntityResolver resolver)
    : text_(text),
      resolver_(std::move(resolver)) {}

// Hands out the pushed-back character before reading on. There is one slot, and 0 stands for both
// an empty slot and the end of the input: pushing back 0 has no effect, and a zero character
// inside the text reads as the end.
char16_t HtmlTagScanner::ReadChar() {
  if (pushed_) {
    const char16_t c = pushed_;
    pushed_ = 0;
    return c;
  }
  if (at_ >= text_.size()) return 0;
  return text_[at_++];
}

// Units past 1023 are dropped while the caller reads on, so a longer text run or attribute value
// arrives cut short. The last slot is kept for the zero that GetText writes.
void HtmlTagScanner::AddValue(char16_t c) {
  if (valueLength_ < kValueUnits - 1) value_[valueLength_++] = c;
}

void HtmlTagScanner::AddName(std::array<char, kNameBytes>& name, size_t& length, char16_t c) {
  if (length < kNameBytes - 1) name[length++] = static_cast<char>(c & 0xFF);
}

// Returns the scanner's own buffer, which the following Next may overwrite; ParseHtml therefore
// copies the text at once.
const char16_t* HtmlTagScanner::GetText() {
  value_[valueLength_] = 0;
  return value_.data();
}
const char* HtmlTagScanner::GetTagName() {
  tagName_[tagLength_] = 0;
  return tagName_.data();
}
const char* HtmlTagScanner::GetAttributeName() {
  attributeName_[attributeLength_] = 0;
  return attributeName_.data();
}

// After '&'. False at the end of the input; otherwise the entity's character or its text is in the
// value buffer.
bool HtmlTagScanner::ReadEntity(char16_t terminator) {
  char name[32];
  size_t n = 0;
  while (n < 31) {
    const char16_t c = ReadChar();
    if (c == 0) return false;
    if (c == u';') {
      name[n] = 0;
      const std::string_view s(name, n);
      char16_t known = 0;
      if (s == "gt")
        known = u'>';
      else if (s == "lt")
        known = u'<';
      else if (s == "amp")
        known = u'&';
      else if (s == "apos")
        known = u'\'';
      else if (s == "quot")
        known = u'"';
      else if (resolver_ && n > 0)
        known = resolver_(name, n);
      if (known) {
        AddValue(known);
      } else {
        AddValue(u'&');
        for (size_t i = 0; i < n; ++i) AddValue(static_cast<unsigned char>(name[i]));
      }
      return true;
    }
    // A bare '&' becomes text again. In the quoted value "x?a=1&b=2" the collected name is b=2
    // when the closing quote arrives: "&b=2" is added and the quote goes back, so the attribute
    // loop sees it and stops.
    if (c == terminator || (terminator == u' ' && IsBlank(c))) {
      AddValue(u'&');
      for (size_t i = 0; i < n; ++i) AddValue(static_cast<unsigned char>(name[i]));
      pushed_ = c;
      return true;
    }
    name[n++] = static_cast<char>(c & 0xFF);
  }
  // A name too long for an entity stays as text.
  AddValue(u'&');
  for (size_t i = 0; i < n; ++i) AddValue(static_cast<unsigned char>(name[i]));
  return true;
}

// Resumes where the last call stopped, with state_ telling which construct the input is in. An
// error is a token like the others, so a caller that loops until 0 carries on past it.
int32_t HtmlTagScanner::Next() {
  switch (state_) {
    case State::Text: return ScanText();
    case State::Tag: return ScanTag();
    case State::Attributes: return ScanAttributes();
    case State::Comment: return ScanData(u"-->", 8);
    case State::Cdata: return ScanData(u"]]>", 10);
    case State::Entity: return ScanData(u">", 14);
  }
  return -1;
}

// Splits text where blank and other characters meet: "my show" gives 4, 5, 4. A '&' also starts a
// new run, but characters after the entity join it: "a&amp;b" gives "a", then "&b".
int32_t HtmlTagScanner::ScanText() {
  valueLength_ = 0;
  char16_t c = ReadChar();
  if (c == 0) return 0;
  if (c == u'<') {
    state_ = State::Tag;
    return ScanTag();
  }
  const bool blank = IsBlank(c);
  if (c == u'&') {
    if (!ReadEntity(u' ')) return 0;
  } else {
    AddValue(c);
  }
  for (;;) {
    c = ReadChar();
    if (c == 0) break;
    if (c == u'<' || c == u'&' || IsBlank(c) != blank) {
      pushed_ = c;
      break;
    }
    AddValue(c);
  }
  return blank ? 5 : 4;
}

// The name stays in tagName_ while the attributes are scanned, so the 2 given for "/>" still goes
// with the right tag: "<br/>" gives 1, then 2, both with the name br.
int32_t HtmlTagScanner::ScanTag() {
  tagLength_ = 0;
  bool end = false;
  char16_t c = ReadChar();
  if (c == u'/') {
    end = true;
    c = ReadChar();
  }
  for (;; c = ReadChar()) {
    if (c == 0) {
      state_ = State::Text;
      return -1;
    }
    if (IsBlank(c) || c == u'/' || c == u'>') break;
    AddName(tagName_, tagLength_, c);
    const std::string_view name(tagName_.data(), tagLength_);
    // Tested after each added character, because these openers need no blank behind them: "<!--x"
    // is a comment as soon as the second '-' is in.
    if (!end && name == "!--") return Open(State::Comment, 7);
    if (!end && name == "?xml") return Open(State::Attributes, 11);
    if (!end && name == "!ENTITY") return Open(State::Entity, 13);
    if (!end && name == "![CDATA[") return Open(State::Cdata, 9);
  }
  while (IsBlank(c)) c = ReadChar();
  if (end) {
    state_ = State::Text;
    if (c == u'>') return 2;
    if (c != 0) pushed_ = c;
    return -1;
  }
  // The stop character goes back because ScanAttributes must see the '>' or '/' that closes the
  // tag, or the first letter of an attribute name.
  pushed_ = c;
  state_ = State::Attributes;
  return 1;
}

// Clearing tail_ makes ScanData begin by reading instead of reporting an end.
int32_t HtmlTagScanner::Open(State state, int32_t token) {
  state_ = state;
  tail_ = 0;
  valueLength_ = 0;
  return token;
}

// Gives at most one attribute per call. The '>' of a start tag has no token of its own: the call
// that meets it goes straight on to the text behind it.
int32_t HtmlTagScanner::ScanAttributes() {
  char16_t c = ReadChar();
  while (IsBlank(c)) c = ReadChar();
  if (c == 0) {
    state_ = State::Text;
    return 0;
  }
  if (c == u'>') {
    state_ = State::Text;
    return ScanText();
  }
  if (c == u'?' || c == u'/') {
    const char16_t next = ReadChar();
    state_ = State::Text;
    if (next == u'>') return c == u'?' ? 12 : 2;
    if (next != 0) pushed_ = next;
    return -1;
  }
  attributeLength_ = 0;
  valueLength_ = 0;
  for (;;) {
    if (c == 0) return 0;
    // A '<' within a name is taken as the start of a new tag after an unclosed one, so it goes
    // back to be read as text state reads it.
    if (c == u'<') {
      state_ = State::Text;
      pushed_ = c;
      return -1;
    }
    if (c == u'=') break;
    if (c == u'>') {
      pushed_ = c;
      return 3;
    }
    if (IsBlank(c)) {
      while (IsBlank(c)) c = ReadChar();
      // An attribute without '=' gives 3 with an empty value. Looking past the blanks has already
      // taken the next attribute's first letter, which must go back.
      if (c != u'=') {
        if (c != 0) pushed_ = c;
        return 3;
      }
      break;
    }
    AddName(attributeName_, attributeLength_, c);
    c = ReadChar();
  }
  c = ReadChar();
  while (IsBlank(c)) c = ReadChar();
  if (c == u'"' || c == u'\'') {
    const char16_t quote = c;
    for (c = ReadChar(); c != quote; c = ReadChar()) {
      if (c == 0) return -1;
      if (c == u'&') {
        if (!ReadEntity(quote)) return -1;
      } else {
        AddValue(c);
      }
    }
    return 3;
  }
  for (;; c = ReadChar()) {
    if (c == 0) return -1;
    if (IsBlank(c)) break;
    if (c == u'/' || c == u'>') {
      pushed_ = c;
      break;
    }
    if (c == u'&') {
      if (!ReadEntity(u' ')) return -1;
    } else {
      AddValue(c);
    }
  }
  return 3;
}

// "<!--hi-->" gives 7, then 6 with "hi", then 8. One call returns one token, so tail_ remembers
// that the marker was already consumed and the end token is still due.
int32_t HtmlTagScanner::ScanData(std::u16string_view marker, int32_t endToken) {
  if (tail_) {
    tail_ = 0;
    state_ = State::Text;
    return endToken;
  }
  valueLength_ = 0;
  bool quoted = false;
  const bool declaration = marker == u">";
  for (;;) {
    const char16_t c = ReadChar();
    if (c == 0) {
      state_ = State::Text;
      return 0;
    }
    if (declaration && c == u'"') quoted = !quoted;
    AddValue(c);
    if (valueLength_ >= marker.size() && !(declaration && quoted) &&
        std::u16string_view(value_.data() + valueLength_ - marker.size(), marker.size()) == marker) {
      // A marker split over two pieces is not seen; pieces are long enough for that to be rare.
      valueLength_ -= marker.size();
      tail_ = 1;
      return 6;
    }
    // Returning at 1023 units, before AddValue would drop one, loses no data. The state is
    // unchanged, so the next call reads the following piece.
    if (valueLength_ >= kValueUnits - 1) return 6;
  }
}

// Adds to items_ without clearing it. A new "a" tag starts the link afresh, and one still open at
// the end of the input adds nothing.
void HtmlLinkDocument::ParseHtml(std::u16string_view text, std::u16string_view name) {
  name_.assign(name);
  HtmlTagScanner scanner(text, nullptr);
  bool inLink = false;
  std::u16string href, linkText;
  for (int32_t token = scanner.Next(); token != 0; token = scanner.Next()) {
    if (token == 1 && plat::text::CompareNoCaseA(scanner.GetTagName(), "a") == 0) {
      inLink = true;
      href.clear();
      linkText.clear();
    } else if (inLink && token == 3 && plat::text::CompareNoCaseA(scanner.GetAttributeName(), "href") == 0) {
      href += scanner.GetText();
    } else if (inLink && (token == 4 || token == 5)) {
      // Other tags are passed over and the runs joined: "<b>My</b> show" arrives as three text
      // tokens and becomes "My show".
      linkText += scanner.GetText();
    } else if (inLink && token == 2 && plat::text::CompareNoCaseA(scanner.GetTagName(), "a") == 0) {
      inLink = false;
      if (plat::text::StartsWithNoCase(href, u"http://")) items_.push_back({href, linkText, {}, -1, 0});
    }
  }
}

}  // namespace orv
