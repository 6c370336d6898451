/*
 * Turns a bubble's HTML into placed pieces of text in two steps that share only the token list.
 * ParseBubbleHtml scans the markup once, carrying the current link, bold depth and table cell
 * state along, and stamps them on the tokens it emits. LayoutBubbleText then walks those tokens
 * with a pen position, measuring words on the device context and wrapping at the given width.
 * White space and block breaks are already collapsed by the parser, and the layout relies on that.
 */
#include "platform/shell/bubble_text.h"

#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/text/case.h"

namespace plat::shell::detail {

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; }

std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

// One entity at `at` (just after the '&'); false when the text there is not one we know.
bool DecodeEntity(std::u16string_view html, size_t& at, char16_t& out) {
  const size_t end = html.find(u';', at);
  // The limit of 8 characters keeps a plain '&' from pairing with a semicolon much further on. On
  // failure `at` is left alone, so the caller can show the '&' and read on from there.
  if (end == std::u16string_view::npos || end - at > 8) return false;
  const std::u16string name = Lower(html.substr(at, end - at));
  static const std::pair<std::u16string_view, char16_t> kNamed[] = {{u"lt", u'<'},   {u"gt", u'>'},    {u"amp", u'&'},
                                                                    {u"quot", u'"'}, {u"apos", u'\''}, {u"nbsp", 0xA0}};
  bool found = false;
  for (const auto& [n, c] : kNamed) {
    if (name == n) out = c, found = true;
  }
  if (!found && name.size() > 1 && name[0] == u'#') {
    uint32_t v = 0;
    const bool hex = name[1] == u'x';
    for (size_t i = hex ? 2 : 1; i < name.size(); ++i) {
      const char16_t c = name[i];
      const int digit = c >= u'0' && c <= u'9' ? c - u'0' : hex && c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
      // Testing v before multiplying keeps it within 0xFFFF * 16 + 15, far from overflowing 32
      // bits. As an example, "#x41" goes 4, then 4 * 16 + 1 = 65, which is 'A'.
      if (digit < 0 || v > 0xFFFF) return false;
      v = v * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    // The result must fit one UTF-16 unit, so "&#128512;" is refused and stays in the text as
    // written. This also catches "#x" with no digits, which leaves v at 0.
    if (v == 0 || v > 0xFFFF) return false;
    out = static_cast<char16_t>(v);
    found = true;
  }
  if (found) at = end + 1;
  return found;
}

struct Tag {
  std::u16string name;
  bool closing = false;
  std::vector<std::pair<std::u16string, std::u16string>> attributes;
  // Keys are stored in lower case, so `key` must be too. The first of several equal attributes
  // wins, and a missing one looks the same as an empty one.
  std::u16string Attribute(std::u16string_view key) const {
    for (const auto& [k, v] : attributes) {
      if (k == key) return v;
    }
    return {};
  }
};

// The tag from `at` (just after the '<') to its '>', which `at` is moved past.
Tag ReadTag(std::u16string_view html, size_t& at) {
  Tag tag;
  auto skipSpace = [&] {
    while (at < html.size() && IsSpace(html[at])) ++at;
  };
  skipSpace();
  if (at < html.size() && html[at] == u'/') tag.closing = true, ++at;
  const size_t nameStart = at;
  while (at < html.size() && !IsSpace(html[at]) && html[at] != u'>' && html[at] != u'/') ++at;
  tag.name = Lower(html.substr(nameStart, at - nameStart));
  while (at < html.size() && html[at] != u'>') {
    skipSpace();
    const size_t keyStart = at;
    while (at < html.size() && !IsSpace(html[at]) && html[at] != u'=' && html[at] != u'>') ++at;
    std::u16string key = Lower(html.substr(keyStart, at - keyStart));
    skipSpace();
    std::u16string value;
    if (at < html.size() && html[at] == u'=') {
      ++at;
      skipSpace();
      if (at < html.size() && (html[at] == u'"' || html[at] == u'\'')) {
        const char16_t quote = html[at++];
        // Without a closing quote the value takes the rest of the input; both clamps keep `at`
        // from passing the end.
        const size_t end = std::min(html.find(quote, at), html.size());
        value = html.substr(at, end - at);
        at = std::min(end + 1, html.size());
      } else {
        const size_t start = at;
        while (at < html.size() && !IsSpace(html[at]) && html[at] != u'>') ++at;
        value = html.substr(start, at - start);
      }
    }
    if (!key.empty()) tag.attributes.emplace_back(std::move(key), std::move(value));
    if (at == keyStart) ++at;  // a stray character such as '/'
  }
  if (at < html.size()) ++at;  // the '>'
  return tag;
}

}  // namespace

std::vector<HtmlToken> ParseBubbleHtml(std::u16string_view html) {
  std::vector<HtmlToken> out;
  std::u16string link;
  // Bold is a depth, not a switch, so in "<b><strong>x</b>y</strong>" the y is still bold.
  int bold = 0, cells = 0;
  bool inCell = false;
  auto push = [&](HtmlToken::Kind kind, std::u16string text = {}, std::u16string tokenLink = {}) {
    // A Space is kept only after a Word or a Button. This collapses runs of white space and drops
    // it at the start of the text and after breaks.
    if (kind == HtmlToken::Space && (out.empty() || out.back().kind != HtmlToken::Word)) {
      if (out.empty() || out.back().kind != HtmlToken::Button) return;
    }
    if (kind == HtmlToken::Break) {
      // The Space goes first so that the test below sees what really precedes the break: "a <p> b"
      // becomes Word, Break, Word.
      if (!out.empty() && out.back().kind == HtmlToken::Space) out.pop_back();
      // A block starts on a line of its own, once: nothing to break at the start or after another break.
      if (out.empty() || out.back().kind == HtmlToken::Break || out.back().kind == HtmlToken::HardBreak ||
          out.back().kind == HtmlToken::Rule)
        return;
    }
    out.push_back({kind, std::move(text), std::move(tokenLink), bold > 0});
  };
  std::u16string word;
  // Must run before a tag changes the link or bold state, so that the word gets the state it was
  // read under. Words split by a tag have no Space between them and are laid out touching.
  auto flushWord = [&] {
    if (!word.empty()) push(HtmlToken::Word, std::move(word), link);
    word.clear();
  };
  for (size_t at = 0; at < html.size();) {
    const char16_t c = html[at];
    if (c == u'<') {
      flushWord();
      ++at;
      if (html.substr(at, 3) == u"!--") {
        const size_t end = html.find(u"-->", at);
        at = end == std::u16string_view::npos ? html.size() : end + 3;
        continue;
      }
      const Tag tag = ReadTag(html, at);
      const std::u16string& n = tag.name;
      if (n == u"a") {
        link = tag.closing ? std::u16string() : tag.Attribute(u"href");
      } else if (n == u"b" || n == u"strong") {
        // Clamped at 0, or a stray closing tag would cancel the next opening one.
        bold = std::max(0, bold + (tag.closing ? -1 : 1));
      } else if (n == u"br") {
        push(inCell ? HtmlToken::Space : HtmlToken::HardBreak);
      } else if (n == u"hr") {
        push(HtmlToken::Rule);
      } else if (n == u"td" || n == u"th") {
        inCell = !tag.closing;
        // The count restarts with each row, so the first cell gets no Space in front of it.
        if (!tag.closing && cells++ > 0) push(HtmlToken::Space);
      } else if (n == u"tr" || n == u"table" || n == u"p" || n == u"div" || n == u"li") {
        inCell = false;
        cells = 0;
        push(HtmlToken::Break);
      } else if (n == u"input" && !tag.closing && plat::text::EqualsNoCase(tag.Attribute(u"type"), u"button")) {
        push(HtmlToken::Button, tag.Attribute(u"value"), tag.Attribute(u"name"));
      }
      continue;
    }
    char16_t ch = c;
    ++at;
    // The test for '<' above looks at the raw character, so a decoded "&lt;" is text and can't
    // open a tag.
    if (c == u'&' && !DecodeEntity(html, at, ch)) ch = u'&';
    // A no-break space joins the word as an ordinary blank: "a&nbsp;b" is a single Word, which the
    // layout never splits.
    if (IsSpace(ch) && ch != 0xA0) {
      flushWord();
      push(HtmlToken::Space);
    } else {
      word.push_back(ch == 0xA0 ? u' ' : ch);
    }
  }
  flushWord();
  while (!out.empty() && (out.back().kind == HtmlToken::Space || out.back().kind == HtmlToken::Break)) out.pop_back();
  return out;
}

TextLayout LayoutBubbleText(gdi::HDC dc, gdi::HFONT normal, gdi::HFONT bold, const std::vector<HtmlToken>& tokens,
                            int width) {
  TextLayout layout;
  // Puts the previous font back, so the device context leaves as it came. Empty text is measured
  // as one blank to get a height, then given width 0.
  auto measure = [&](const std::u16string& text, bool isBold) {
    gdi::HGDIOBJ old = gdi::SelectObject(dc, isBold ? bold : normal);
    gdi::SIZE size;
    gdi::GetTextExtentPoint32(dc, text.empty() ? u" " : text.c_str(), text.empty() ? 1 : static_cast<int>(text.size()),
                              &size);
    gdi::SelectObject(dc, old);
    if (text.empty()) size.cx = 0;
    return size;
  };
  const gdi::SIZE line = measure(u"Ag", false);
  // With a text height of 14 this is 16, and newLine moves down 18. A button is 2 taller than a
  // word, so it just fills that step without reaching into the next line.
  const int lineHeight = line.cy + 2;
  const int space = measure(u" ", false).cx;
  constexpr int kButtonPad = 4;
  int x = 0, y = 0;
  auto newLine = [&] {
    x = 0;
    y += lineHeight + 2;
  };
  for (const HtmlToken& t : tokens) {
    switch (t.kind) {
      case HtmlToken::Space: x += space; break;
      case HtmlToken::Break:
        if (x > 0) newLine();
        break;
      // Moves down even at the start of a line, so two in a row leave a blank line, while Break
      // acts only on a line in use.
      case HtmlToken::HardBreak: newLine(); break;
      case HtmlToken::Rule: {
        if (x > 0) newLine();
        TextPiece rule;
        rule.rule = true;
        rule.rect = {0, y + 2, width, y + 3};
        layout.pieces.push_back(rule);
        y += 6;
        break;
      }
      case HtmlToken::Word:
      case HtmlToken::Button: {
        const bool button = t.kind == HtmlToken::Button;
        const int w = measure(t.text, t.bold).cx + (button ? 2 * kButtonPad : 0);
        // With width 100, a piece of 30 at x = 80 would end at 110 and wraps. The x > 0 test keeps
        // a piece that is too wide from leaving an empty line above it.
        if (x > 0 && x + w > width) newLine();
        TextPiece piece;
        piece.rect = {x, y, x + w, y + lineHeight + (button ? 2 : 0)};
        piece.text = t.text;
        piece.link = t.link;
        piece.bold = t.bold;
        piece.button = button;
        layout.pieces.push_back(std::move(piece));
        x += w;
        break;
      }
    }
  }
  // A line still in use has not been added to y yet; after a break or a rule it already has.
  layout.height = x > 0 ? y + lineHeight + 2 : y;
  for (const TextPiece& p : layout.pieces) layout.height = std::max(layout.height, static_cast<int>(p.rect.bottom));
  return layout;
}

}  // namespace plat::shell::detail
