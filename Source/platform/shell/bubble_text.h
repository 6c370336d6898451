#pragma once
// The notification bubble's HTML as plain text: the tags are taken out and only what shapes the text is
// kept (line breaks, rules, bold, links and buttons), then laid out in lines of a given width.
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace plat::shell::detail {

struct HtmlToken {
  enum Kind { Word, Space, Break, HardBreak, Rule, Button };
  Kind kind = Word;
  std::u16string text;
  std::u16string link;  // a link or a button's name; empty for plain text
  bool bold = false;
};

// Entities (&lt; &gt; &amp; &quot; &nbsp; &#N;) are decoded and runs of white space become one Space.
// Block tags (p, div, tr, table, li) give a Break, br a HardBreak (inside a table cell only a Space, so a
// row stays one line; the cells are set apart by a Space too), hr a Rule; b and strong make bold; a href
// makes a link; input type=button a Button whose text is its value and whose link is its name.
std::vector<HtmlToken> ParseBubbleHtml(std::u16string_view html);

struct TextPiece {
  ui::RECT rect;  // relative to the laid-out area
  std::u16string text;
  std::u16string link;
  bool bold = false;
  bool button = false;
  bool rule = false;
};
struct TextLayout {
  std::vector<TextPiece> pieces;
  int height = 0;
};

// Lines of at most `width` pixels (a word wider than that gets a line of its own), measured on `dc`.
TextLayout LayoutBubbleText(gdi::HDC dc, gdi::HFONT normal, gdi::HFONT bold, const std::vector<HtmlToken>& tokens,
                            int width);

}  // namespace plat::shell::detail
