/*
 * Turns a string, a font and a rectangle into placed lines of text. LayoutDrawText resolves the
 * '&' marks first, so all later positions count characters of the resolved string. Paragraphs and
 * Layouter then cut that string into half-open spans, and the final loop shortens, aligns and
 * places each one. Layouter measures the whole string once and keeps only a view of it, so the
 * string must outlive the layouter.
 */
#include "platform/gdi/text/draw_text.h"

#include <algorithm>

namespace plat::gdi::text {
namespace {

constexpr std::u16string_view kEllipsis = u"...";

// '&' marks the next character for underlining and "&&" is a literal '&'; a final lone '&' vanishes.
// The first marked character is the one underlined.
std::u16string ResolvePrefixes(std::u16string_view text, int& marked) {
  std::u16string out;
  out.reserve(text.size());
  marked = -1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'&') {
      out += text[i];
    } else if (i + 1 < text.size() && text[i + 1] == u'&') {
      out += u'&';
      ++i;
    } else if (i + 1 < text.size() && marked < 0) {
      // The mark is the position in the output where the next character will land: "A&B&&C"
      // becomes "AB&C" with marked = 1. Later single marks are dropped.
      marked = static_cast<int>(out.size());
    }
  }
  return out;
}

struct Span {
  size_t begin;
  size_t end;
};

// Blank lines give empty spans, but a final line end adds none: "a\n\nb" makes three spans and
// "a\n" one. Empty text makes no spans.
std::vector<Span> Paragraphs(std::u16string_view s, bool singleLine) {
  std::vector<Span> spans;
  if (s.empty()) return spans;
  if (singleLine) return {{0, s.size()}};
  size_t begin = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != u'\r' && s[i] != u'\n') {
      ++i;
      continue;
    }
    spans.push_back({begin, i});
    i += (s[i] == u'\r' && i + 1 < s.size() && s[i + 1] == u'\n') ? 2 : 1;
    begin = i;
  }
  if (begin < s.size()) spans.push_back({begin, s.size()});
  return spans;
}

class Layouter {
 public:
  Layouter(const Font& font, std::u16string_view s, int width) : s_(s), width_(width) {
    Measure(font, s, 0, nullptr, &extents_);
  }

  // The extent of s[begin, end).
  int Width(size_t begin, size_t end) const { return At(end) - At(begin); }

  // The end of the longest start of s[begin, limit) that fits in room (begin when nothing does).
  size_t Fit(size_t begin, size_t limit, int room) const {
    // A negative room leaves end at begin, which the ellipsis code relies on in very narrow
    // rectangles.
    size_t end = begin;
    while (end < limit && Width(begin, end + 1) <= room) ++end;
    return end;
  }

  // Breaks a paragraph at blanks into lines that fit; a word too long for a line is broken inside.
  void WordBreak(Span paragraph, std::vector<Span>& lines) const {
    // With 6-pixel characters and a width of 30, "abc defg" fits five characters; stepping back
    // finds the blank at 3, so the lines are "abc" and "defg".
    size_t pos = paragraph.begin;
    while (true) {
      if (Width(pos, paragraph.end) <= width_) {
        lines.push_back({pos, paragraph.end});
        return;
      }
      const size_t fits = Fit(pos, paragraph.end, width_);
      // The blank that ends the last word that fits may itself stick out.
      size_t blank = fits;
      while (blank > pos && s_[blank] != u' ') --blank;
      size_t end = blank;
      while (end > pos && s_[end - 1] == u' ') --end;
      if (blank > pos && end > pos) {
        lines.push_back({pos, end});
        pos = blank;
        while (pos < paragraph.end && s_[pos] == u' ') ++pos;
        // Blanks at the paragraph's end are swallowed here, so they make no extra line.
        if (pos == paragraph.end) return;
      } else {
        // Taking at least one character guarantees progress when the width is less than a single
        // character.
        end = std::max(fits, pos + 1);
        lines.push_back({pos, end});
        pos = end;
        if (pos == paragraph.end) return;
      }
    }
  }

 private:
  // extents_[i] is the width of the first i + 1 characters, so position 0 has no entry.
  int At(size_t end) const { return end == 0 ? 0 : extents_[end - 1]; }

  std::u16string_view s_;
  int width_;
  std::vector<int> extents_;
};

}  // namespace

DrawTextLayout LayoutDrawText(const Font& font, std::u16string_view text, TextRect rect, uint32_t format) {
  const bool singleLine = (format & DT_SINGLELINE) != 0;
  int marked = -1;
  const std::u16string s = (format & DT_NOPREFIX) ? std::u16string(text) : ResolvePrefixes(text, marked);
  const int width = rect.right - rect.left;
  const Layouter layout(font, s, width);

  std::vector<Span> spans;
  for (Span paragraph : Paragraphs(s, singleLine)) {
    if ((format & DT_WORDBREAK) && !singleLine) {
      layout.WordBreak(paragraph, spans);
    } else {
      spans.push_back(paragraph);
    }
  }

  const FontMetrics metrics = GetMetrics(font);
  const LineMetrics underline = GetUnderline(font);
  const int lineHeight = metrics.tmHeight;
  const int ellipsisWidth = (format & DT_END_ELLIPSIS) ? Measure(font, kEllipsis).cx : 0;
  DrawTextLayout result;
  result.rect = rect;
  int widest = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    const Span span = spans[i];
    DrawTextLine line;
    size_t end = span.end;
    line.width = layout.Width(span.begin, end);
    if ((format & DT_END_ELLIPSIS) && line.width > width) {
      // With 6-pixel characters, a width of 60 and an 18-pixel ellipsis, 42 pixels remain and
      // seven characters are kept.
      end = layout.Fit(span.begin, span.end, width - ellipsisWidth);
      line.width = layout.Width(span.begin, end) + ellipsisWidth;
    }
    line.text = s.substr(span.begin, end - span.begin);
    if (end < span.end) line.text += kEllipsis;
    // A mark on a character that was cut off, or that lies in another line, gives this line no
    // underline.
    if (marked >= static_cast<int>(span.begin) && marked < static_cast<int>(end)) {
      line.underlineIndex = marked - static_cast<int>(span.begin);
    }

    if (format & DT_CENTER) {
      // A line wider than the rectangle sticks out on both sides: width 50 and a line of 60 give
      // an offset of -5.
      line.x = rect.left + (width - line.width) / 2;
    } else if (format & DT_RIGHT) {
      line.x = rect.right - line.width;
    } else {
      line.x = rect.left;
    }
    line.y = rect.top + static_cast<int>(i) * lineHeight;
    if (singleLine && (format & DT_VCENTER)) {
      line.y = rect.top + (rect.bottom - rect.top - lineHeight) / 2;
    } else if (singleLine && (format & DT_BOTTOM)) {
      line.y = rect.bottom - lineHeight;
    }

    if (line.underlineIndex >= 0) {
      const size_t at = static_cast<size_t>(marked);
      const int top = line.y + metrics.tmAscent + underline.offset;
      // The left edge is the width of the text before the marked character and the right edge
      // includes it, both measured from the span's start.
      line.underline = {line.x + layout.Width(span.begin, at), top, line.x + layout.Width(span.begin, at + 1),
                        top + underline.thickness};
    }
    widest = std::max(widest, line.width);
    result.lines.push_back(std::move(line));
  }

  const int total = static_cast<int>(spans.size()) * lineHeight;
  // A single line placed by DT_VCENTER or DT_BOTTOM replaces this below: a 16-pixel line centred
  // in 40 pixels starts at 12, so the answer is 28.
  result.height = total;
  if (format & DT_CALCRECT) {
    result.rect.right = rect.left + widest;
    result.rect.bottom = rect.top + total;
  } else if (singleLine && (format & (DT_VCENTER | DT_BOTTOM)) && !result.lines.empty()) {
    // DrawText then answers the offset from the top to the bottom of the text.
    result.height = result.lines.back().y + lineHeight - rect.top;
  }
  result.draw = (format & DT_CALCRECT) == 0;
  result.clip = result.draw && (format & DT_NOCLIP) == 0;
  return result;
}

}  // namespace plat::gdi::text
