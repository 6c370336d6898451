/*
 * Turns a format string and an item's tags into text by recursive descent, in one pass with no
 * syntax tree. The FormatWithCache overloads and FormatTitleText lead to FormatTitle, which runs
 * one Interpreter over the format. All nesting levels share one read position and one output
 * string: a nested part is written at the tail, then kept, cut off again or lifted out as a name
 * or argument. Counts of missing fields travel back up beside the text and decide what sections
 * and some functions keep. A syntax error, unknown function or lack of room at any depth fails the
 * whole format.
 */
#include "metadata/title_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "metadata/tag_id.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/text/number.h"

namespace orv {
namespace {

enum class Fn {
  If,
  If2,
  Coa,
  IfGe,
  Num,
  Pad,
  PadCut,
  Cut,
  Right,
  Mid,
  Longest,
  Len,
  Trim,
  Lower,
  Upper,
  Caps,
  Caps2,
  Add,
  Sub,
  Mul,
  Div,
  Mod,
  InStr,
  RInStr,
  Time,
  Replace
};

// `argc` is exact: Call reads that many arguments, and a name cannot be overloaded by count.
struct FnInfo {
  std::u16string_view name;
  Fn fn;
  int argc;
};

// A new entry also needs a case in Apply, and its argc must not exceed kMaxArgs. "left" and "cut"
// share one implementation.
constexpr FnInfo kFunctions[] = {
    {u"if", Fn::If, 3},         {u"if2", Fn::If2, 2},     {u"coa", Fn::Coa, 3},         {u"ifge", Fn::IfGe, 4},
    {u"num", Fn::Num, 2},       {u"pad", Fn::Pad, 2},     {u"padcut", Fn::PadCut, 2},   {u"cut", Fn::Cut, 2},
    {u"left", Fn::Cut, 2},      {u"right", Fn::Right, 2}, {u"mid", Fn::Mid, 3},         {u"longest", Fn::Longest, 2},
    {u"len", Fn::Len, 1},       {u"trim", Fn::Trim, 1},   {u"lower", Fn::Lower, 1},     {u"upper", Fn::Upper, 1},
    {u"caps", Fn::Caps, 1},     {u"caps2", Fn::Caps2, 1}, {u"add", Fn::Add, 2},         {u"sub", Fn::Sub, 2},
    {u"mul", Fn::Mul, 2},       {u"div", Fn::Div, 2},     {u"mod", Fn::Mod, 2},         {u"instr", Fn::InStr, 3},
    {u"rinstr", Fn::RInStr, 3}, {u"time", Fn::Time, 1},   {u"replace", Fn::Replace, 3},
};
// Sizes the argument array that Call indexes without a check, so it must cover the largest argc in
// the table, which is 4 for "ifge".
constexpr int kMaxArgs = 4;

// Letter case is ignored but blanks are not trimmed, so "$ len(" finds nothing and the format
// fails.
const FnInfo* FindFunction(std::u16string_view name) {
  for (const FnInfo& f : kFunctions) {
    if (plat::text::EqualsNoCase(f.name, name)) return &f;
  }
  return nullptr;
}

// "%d": optional white space and sign, then digits; out-of-range values clamp.
bool ReadNumber(std::u16string_view text, int32_t* value) {
  size_t end = 0;
  *value = plat::text::WcsToL(text, &end, 10);
  // Only the start has to be a number: "12abc" reads as 12, while empty text, as a missing field
  // gives, is refused.
  return end != 0;
}

// 32-bit results that wrap as the device's arithmetic did, with no signed overflow on the way.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// A letter is a unit that changes under case mapping. Digits, punctuation and scripts without case
// therefore separate words for $caps: "ac/dc" becomes "Ac/Dc".
bool IsLetter(char16_t c) { return plat::text::ToUpper(c) != c || plat::text::ToLower(c) != c; }

std::u16string Decimal(int64_t v) { return plat::text::Format(u"%lld", static_cast<long long>(v)); }

// Text and missing count are kept apart because $if and $if2 decide by the count, while $coa
// decides by empty text.
struct Arg {
  std::u16string text;
  int32_t missing = 0;
};

// Saturates at the 32-bit maximum. The test subtracts rather than adds, so it cannot overflow
// itself; both counts are expected to be zero or more.
void AddMissing(int32_t* count, int32_t n) {
  *count = n > std::numeric_limits<int32_t>::max() - *count ? std::numeric_limits<int32_t>::max() : *count + n;
}

// Serves one run. The format and the options are held by view and reference, so both must outlive
// the object.
class Interpreter {
 public:
  Interpreter(MediaItem* item, std::u16string_view format, size_t pos, size_t limit, const TitleFormatOptions& options)
      : item_(item),
        fmt_(format),
        pos_(pos),
        limit_(limit),
        options_(options) {}

  // Formats until `term` (0: the end of the text), leaving pos_ on it.
  bool Run(char16_t term, int32_t* missing) {
    // Each level uses native stack, so this bounds recursion. The outermost run counts too,
    // leaving 63 levels for nested parts.
    if (depth_ >= kMaxTitleFormatDepth) return false;
    ++depth_;
    bool ok = RunLevel(term, missing);
    --depth_;
    return ok;
  }

  size_t pos() const { return pos_; }
  // Meaningful only after Run succeeded; a failed run can leave partial text here.
  const std::u16string& out() const { return out_; }

 private:
  // Reads past the end give 0, so callers need no bounds check, and a NUL inside the format also
  // reads as its end.
  char16_t At() const { return pos_ < fmt_.size() ? fmt_[pos_] : u'\0'; }
  // Cannot wrap below zero, because everything that grows out_ checks the room first. New code
  // that writes to out_ directly must do the same.
  size_t Room() const { return limit_ - out_.size(); }

  // All or nothing: text that does not fit is not shortened but fails the format.
  bool Append(std::u16string_view s) {
    if (s.size() > Room()) return false;
    out_.append(s);
    return true;
  }
  bool Append(char16_t c) { return Append(std::u16string_view(&c, 1)); }

  // Formats a nested part into the output area and takes it out again.
  bool RunPart(char16_t term, std::u16string* text, int32_t* missing) {
    // The part is built behind the text already there, so it uses up the same room for a while. An
    // argument longer than the room fails even if the function, such as $cut, would have shortened
    // it.
    size_t mark = out_.size();
    if (!Run(term, missing)) return false;
    ++pos_;  // the terminator
    text->assign(out_, mark);
    out_.resize(mark);
    return true;
  }

  bool RunLevel(char16_t term, int32_t* missing) {
    for (;;) {
      char16_t c = At();
      // Tested before the end check, so that a `term` of 0 makes the end of the text a success.
      // Only the innermost terminator counts: in "$if(%7,[a,b],c)" the comma inside the brackets
      // is plain text.
      if (c == term) return true;
      if (c == u'\0') return false;  // the text ended inside an unclosed construct
      ++pos_;
      bool ok = true;
      switch (c) {
        case u'\\':
          // The next unit skips both the switch and the terminator test, so "\," puts a comma
          // inside an argument. A backslash at the very end adds nothing.
          if (At() != u'\0') ok = Append(fmt_[pos_++]);
          break;
        case u'%': ok = Percent(missing); break;
        case u'[': ok = Section(); break;
        case u'$': ok = Call(missing); break;
        default: ok = Append(c); break;
      }
      if (!ok) return false;
    }
  }

  // After '%': "%%", a reference, or a presence test.
  bool Percent(int32_t* missing) {
    if (At() == u'%') {
      ++pos_;
      return Append(u'%');
    }
    bool test = At() == u'?';
    if (test) ++pos_;
    uint32_t tag = 0;
    if (!Reference(&tag)) return false;
    std::u16string text;
    bool present = Present(tag, &text);
    // A presence test does not count its own field as missing; just the fields inside the chosen
    // part count.
    if (test) return Presence(present, missing);
    if (!present) {
      AddMissing(missing, 1);
      return true;
    }
    return Append(text);
  }

  // A tag number (no closing character) or a name up to the next '%'.
  bool Reference(uint32_t* tag) {
    // All digits that follow belong to the number. To print a digit right after a field, escape
    // it: "%7\5" is field 7 followed by "5".
    if (At() >= u'0' && At() <= u'9') {
      uint32_t n = 0;
      while (At() >= u'0' && At() <= u'9') {
        // The cap also keeps the next step in range: 65536 * 10 + 9 fits easily in 32 bits.
        n = std::min<uint32_t>(n * 10 + (At() - u'0'), 0x10000);  // past every tag number
        ++pos_;
      }
      // An unknown number or name becomes tag 0, which Present reports as absent, so it counts as
      // a missing field and does not fail the format.
      if (n >= 0x10000 || FindTagIdByNumber(n, tag) != S_OK) *tag = 0;
      return true;
    }
    std::u16string name;
    int32_t nameMissing = 0;
    // The name is itself interpreted, so escapes and calls can help to build it. Fields missing
    // inside it are not passed on.
    if (!RunPart(u'%', &name, &nameMissing)) return false;
    if (FindTagIdByName(name.c_str(), tag) != S_OK) *tag = 0;
    return true;
  }

  // Present: the item has entry (tag, 0), and for a string tag a text that is not empty.
  bool Present(uint32_t tag, std::u16string* text) {
    int32_t at = -1;
    // The index is not used; the lookup just answers whether the entry exists.
    if (tag == 0 || item_->IndexOfTag(tag, &at) != S_OK) return false;
    Bstr s = nullptr;
    if (item_->GetString(tag, &s) == S_OK) {
      text->assign(plat::text::BstrView(s));
    } else {
      text->clear();
    }
    plat::text::SysFreeString(s);
    // A tag of another kind is present even when its text is empty or could not be read; it then
    // prints nothing and is not counted as missing.
    return TagKindOf(tag) != kKindString || !text->empty();
  }

  // After the reference: one character passed over, the then-part up to '|', the else-part up to '>'.
  bool Presence(bool present, int32_t* missing) {
    if (At() == u'\0') return false;
    // Whatever character stands here is skipped, not checked to be '<'.
    ++pos_;
    // Both parts are run one behind the other, since the parser has to get past each of them, and
    // the unwanted one is then removed. Both must therefore be valid and fit together. With "X"
    // already written, then-part "ab" and else-part "c", the output is "Xabc", mark 1 and elseMark
    // 3: present keeps "Xab", absent "Xc".
    size_t mark = out_.size();
    int32_t thenMissing = 0, elseMissing = 0;
    if (!Run(u'|', &thenMissing)) return false;
    ++pos_;
    size_t elseMark = out_.size();
    if (!Run(u'>', &elseMissing)) return false;
    ++pos_;
    if (present) {
      out_.resize(elseMark);
      AddMissing(missing, thenMissing);
    } else {
      out_.erase(mark, elseMark - mark);
      AddMissing(missing, elseMissing);
    }
    return true;
  }

  // The inner count stays here, so an outer section is not dropped because of an inner one. A
  // section without any field is kept.
  bool Section() {
    size_t mark = out_.size();
    int32_t inner = 0;
    if (!Run(u']', &inner)) return false;
    ++pos_;
    if (inner > 0) out_.resize(mark);
    return true;
  }

  // The parameter goes unused because fields missing in arguments do not count outside the call:
  // "[$upper(%7)]" is kept, though empty, when field 7 is missing.
  bool Call(int32_t* /*missing*/) {
    std::u16string name;
    int32_t nameMissing = 0;
    if (!RunPart(u'(', &name, &nameMissing)) return false;
    if (nameMissing > 0) return true;  // no call; what follows reads as ordinary text
    const FnInfo* fn = FindFunction(name);
    if (fn == nullptr) return false;
    std::array<Arg, kMaxArgs> args;
    for (int i = 0; i < fn->argc; ++i) {
      // Every argument is interpreted before Apply chooses, so an error in the branch $if does not
      // take still fails the format. Just ')' ends the last argument, so "$len(a,b)" measures
      // "a,b" and gives 3.
      if (!RunPart(i + 1 == fn->argc ? u')' : u',', &args[i].text, &args[i].missing)) return false;
    }
    return Apply(fn->fn, args);
  }

  // Returning false fails the whole format; a case with nothing to print returns true without
  // appending.
  bool Apply(Fn fn, std::array<Arg, kMaxArgs>& a) {
    const std::u16string& t = a[0].text;
    int32_t x = 0, y = 0;
    switch (fn) {
      case Fn::If: return Append(a[0].missing == 0 ? a[1].text : a[2].text);
      case Fn::If2: return Append(a[0].missing == 0 ? a[0].text : a[1].text);
      case Fn::Coa:
        for (int i = 0; i < 3; ++i) {
          if (!a[i].text.empty()) return Append(a[i].text);
        }
        return true;
      case Fn::IfGe:
        if (!ReadNumber(a[0].text, &x) || !ReadNumber(a[1].text, &y)) return false;
        return Append(x >= y ? a[2].text : a[3].text);
      case Fn::Num:
        // The missing count is checked as well as the number, because text around a missing field
        // could still read as one, as in "0%7".
        if (!ReadNumber(a[0].text, &x) || !ReadNumber(a[1].text, &y) || y == 0 || a[0].missing > 0) return false;
        return Num(x, y);
      case Fn::Pad:
      case Fn::PadCut: {
        if (!ReadNumber(a[1].text, &y)) return false;
        // Widened so that subtracting the text length cannot overflow. For width 4, "ab" gets two
        // blanks in both functions; "abcdef" stays whole under $pad and becomes "abcd" under
        // $padcut.
        int64_t width = y;
        if (fn == Fn::PadCut && static_cast<int64_t>(t.size()) > width) {
          return Append(std::u16string_view(t).substr(0, static_cast<size_t>(std::max<int64_t>(width, 0))));
        }
        if (!Append(t)) return false;
        // Blanks only while they fit: a huge width pads to the end of the output, never past it.
        int64_t blanks = std::min<int64_t>(width - static_cast<int64_t>(t.size()), static_cast<int64_t>(Room()));
        if (blanks > 0) out_.append(static_cast<size_t>(blanks), u' ');
        return true;
      }
      case Fn::Cut:
        if (!ReadNumber(a[1].text, &y)) return false;
        if (y <= 0) return true;
        return Append(std::u16string_view(t).substr(0, static_cast<size_t>(y)));
      case Fn::Right:
        if (!ReadNumber(a[1].text, &y)) return false;
        if (y <= 0) return true;
        // The inner minimum keeps the start from wrapping below zero when more units are asked for
        // than the text has.
        return Append(std::u16string_view(t).substr(t.size() - std::min<size_t>(t.size(), static_cast<size_t>(y))));
      case Fn::Mid: {
        int32_t start = 0, count = 0;
        if (!ReadNumber(a[1].text, &start) || !ReadNumber(a[2].text, &count)) return false;
        // Positions count from 1, and a start outside the text gives nothing. For "abcdef", start
        // 3 and count 2 give "cd"; a count of 0 or less takes the rest, "cdef".
        if (start < 1 || static_cast<size_t>(start) > t.size()) return true;
        std::u16string_view rest = std::u16string_view(t).substr(static_cast<size_t>(start) - 1);
        if (count > 0) rest = rest.substr(0, static_cast<size_t>(count));
        return Append(rest);
      }
      // On equal lengths the second argument wins.
      case Fn::Longest: return Append(a[0].text.size() > a[1].text.size() ? a[0].text : a[1].text);
      // Counts UTF-16 units, so a character stored as a surrogate pair counts as 2.
      case Fn::Len: return Append(Decimal(static_cast<int64_t>(t.size())));
      case Fn::Trim: {
        size_t b = 0, e = t.size();
        while (b < e && plat::text::IsSpace(t[b])) ++b;
        while (e > b && plat::text::IsSpace(t[e - 1])) --e;
        return Append(std::u16string_view(t).substr(b, e - b));
      }
      case Fn::Lower: return Append(plat::text::ToLower(t));
      case Fn::Upper: return Append(plat::text::ToUpper(t));
      case Fn::Caps:
      case Fn::Caps2: {
        std::u16string s = t;
        bool afterLetter = false;
        for (char16_t& c : s) {
          bool letter = IsLetter(c);
          // Both variants raise the first letter of a word, but only $caps lowers the rest: "hELLO
          // wORLD" becomes "Hello World" with $caps and "HELLO WORLD" with $caps2.
          if (letter && !afterLetter) {
            c = plat::text::ToUpper(c);
          } else if (letter && fn == Fn::Caps) {
            c = plat::text::ToLower(c);
          }
          afterLetter = letter;
        }
        return Append(s);
      }
      case Fn::Add:
      case Fn::Sub:
      case Fn::Mul:
      case Fn::Div:
      case Fn::Mod: {
        if (!ReadNumber(a[0].text, &x) || !ReadNumber(a[1].text, &y)) return false;
        // Two 32-bit operands cannot overflow any of these operations in 64 bits. Wrap narrows
        // once at the end, so 2147483647 + 1 prints -2147483648.
        int64_t r = 0;
        if (fn == Fn::Add) r = int64_t{x} + y;
        if (fn == Fn::Sub) r = int64_t{x} - y;
        if (fn == Fn::Mul) r = int64_t{x} * y;
        if (fn == Fn::Div) {
          if (y == 0) return false;
          r = int64_t{x} / y;  // in 64 bits, so INT_MIN / -1 wraps instead of trapping
        }
        if (fn == Fn::Mod) {
          if (y < 1) return false;
          // The divisor is at least 1 here, and the remainder takes the sign of x: -7 and 3 give
          // -1.
          r = int64_t{x} % y;
        }
        return Append(Decimal(Wrap(r)));
      }
      case Fn::InStr:
      case Fn::RInStr: {
        int32_t start = 0;
        if (!ReadNumber(a[2].text, &start)) return false;
        return Append(Decimal(fn == Fn::InStr ? InStr(t, a[1].text, start) : RInStr(t, a[1].text, start)));
      }
      case Fn::Time:
        // Unlike the arithmetic functions, text that is no number prints nothing and lets the
        // format go on, so a missing duration is harmless.
        if (!ReadNumber(t, &x)) return true;
        return Append(Time(x));
      case Fn::Replace: return Replace(t, a[1].text, a[2].text);
    }
    return false;
  }

  // x in decimal, zero-filled to the width; a negative width left-aligns it in blanks (the printf
  // reading of "%0-3d"). The whole width is checked against the room first.
  bool Num(int32_t x, int32_t width) {
    std::u16string digits = Decimal(x);
    // Negated in 64 bits, since the smallest 32-bit width has no positive counterpart.
    int64_t w = width < 0 ? -int64_t{width} : int64_t{width};
    if (w <= static_cast<int64_t>(digits.size())) return Append(digits);
    if (w > static_cast<int64_t>(Room())) return false;
    size_t fill = static_cast<size_t>(w) - digits.size();
    if (width < 0) {
      digits.append(fill, u' ');
    } else {
      // Zeros go behind the minus sign: -5 at width 4 gives "-005", and 7 at width 2 gives "07".
      digits.insert(x < 0 ? 1 : 0, fill, u'0');
    }
    return Append(digits);
  }

  // Positions count from 1; 0 when not found.
  static int64_t InStr(std::u16string_view text, std::u16string_view needle, int32_t start) {
    if (needle.empty()) return 1;
    if (text.empty()) return 0;
    // `start` is used as a 0-based index while results count from 1, so passing the last result
    // back continues just behind that hit. In "abcabc", "b" from 0 gives 2, and from 2 gives 5.
    size_t from = start <= 0 ? 0 : static_cast<size_t>(start);
    if (from >= text.size()) return 0;
    size_t at = plat::text::FindNoCase(text, needle, from);
    return at == plat::text::npos ? 0 : static_cast<int64_t>(at) + 1;
  }

  // The last occurrence that begins before position `start`, so a previous result steps backwards.
  static int64_t RInStr(std::u16string_view text, std::u16string_view needle, int32_t start) {
    if (needle.empty()) return 1;
    if (text.empty() || needle.size() > text.size()) return 0;
    size_t last = text.size() - needle.size();  // 0-based index of the last possible start
    if (start >= 1) {
      // Nothing begins before position 1; returning here also keeps the subtraction below from
      // wrapping.
      if (start == 1) return 0;
      // The hit must begin before 1-based `start`, so the highest 0-based index is start - 2. In
      // "abcabc", "b" from 0 gives 5, from 5 gives 2, and from 2 gives 0.
      last = std::min<size_t>(last, static_cast<size_t>(start) - 2);
    }
    // Testing before the decrement lets the unsigned index reach 0 and still end the loop.
    for (size_t i = last + 1; i-- > 0;) {
      if (plat::text::CompareNoCaseN(text.substr(i), needle, needle.size()) == 0) return static_cast<int64_t>(i) + 1;
    }
    return 0;
  }

  // Takes milliseconds and drops the fraction of a second. 225000 gives "3:45" and 3725000 gives
  // "1:02:05"; the leading part is not zero-filled.
  std::u16string Time(int32_t ms) const {
    int64_t s = int64_t{ms} / 1000;
    int64_t h = s / 3600;
    const std::u16string& sep = options_.timeSeparator;
    if (h >= 1) {
      return plat::text::Format(u"%lld%s%02lld%s%02lld", static_cast<long long>(h), sep,
                                static_cast<long long>((s / 60) % 60), sep, static_cast<long long>(s % 60));
    }
    return plat::text::Format(u"%lld%s%02lld", static_cast<long long>(s / 60), sep, static_cast<long long>(s % 60));
  }

  // Built straight into the output, so a result that outgrows the room fails as soon as it does.
  bool Replace(std::u16string_view text, std::u16string_view from, std::u16string_view to) {
    // An empty search text would match at every position without moving on, and the loop would not
    // end.
    if (from.empty()) return Append(text);
    size_t mark = out_.size();
    size_t at = 0;
    for (;;) {
      // Case matters here, unlike in $instr and $rinstr.
      size_t hit = text.find(from, at);
      if (hit == std::u16string_view::npos) break;
      if (!Append(text.substr(at, hit - at)) || !Append(to)) {
        out_.resize(mark);
        return false;
      }
      // The search goes on behind the match in the source, so inserted text is not searched again:
      // "aaa" with "aa" replaced by "b" gives "ba".
      at = hit + from.size();
    }
    return Append(text.substr(at));
  }

  MediaItem* item_;
  std::u16string_view fmt_;
  // Shared by all nesting levels; whoever runs a nested part must step over its terminator
  // afterwards.
  size_t pos_;
  size_t limit_;  // most units the output may hold
  const TitleFormatOptions& options_;
  std::u16string out_;
  int depth_ = 0;
};

}  // namespace

HRESULT FormatTitle(FormatCache& cache, std::u16string_view format, size_t* pos, char16_t* output, size_t capacity,
                    char16_t terminator, int32_t* missing, const TitleFormatOptions& options) {
  if (cache.owner == nullptr || pos == nullptr || output == nullptr || capacity == 0 || missing == nullptr) {
    return E_FAIL;
  }
  // Leaves an empty string if the run fails. The format is read after this, so it must not lie in
  // the output buffer.
  std::fill(output, output + capacity, u'\0');
  // One unit is held back for the final NUL.
  Interpreter run(cache.owner, format, *pos, capacity - 1, options);
  // Counting on a copy leaves the caller's count unchanged on failure, whereas `*pos` is updated
  // either way and shows where the run stopped.
  int32_t count = *missing;
  bool ok = run.Run(terminator, &count);
  *pos = run.pos();
  if (!ok) return E_FAIL;
  std::copy(run.out().begin(), run.out().end(), output);
  output[run.out().size()] = u'\0';
  *missing = count;
  return S_OK;
}

HRESULT FormatWithCache(FormatCache& cache, const char16_t* format, char16_t* buffer, std::uint32_t capacity,
                        std::int32_t* missing, const TitleFormatOptions& options) {
  if (format == nullptr || format[0] == u'\0' || buffer == nullptr || capacity == 0 || cache.owner == nullptr ||
      missing == nullptr) {
    return E_FAIL;
  }
  std::u16string_view text(format);
  // A negative count marks an empty cache. The capacity must exceed the stored length to leave
  // space for the NUL. Tag values are not compared, so code that changes the owner's tags has to
  // invalidate the entry.
  if (cache.missing >= 0 && text == cache.format && capacity > cache.result.size()) {
    std::copy(cache.result.begin(), cache.result.end(), buffer);
    buffer[cache.result.size()] = u'\0';
    *missing = cache.missing;
    return S_OK;
  }
  *missing = 0;
  size_t pos = 0;
  // FormatTitle adds to the count it is given, which is why it was zeroed first.
  HRESULT hr = FormatTitle(cache, text, &pos, buffer, capacity, u'\0', missing, options);
  if (hr != S_OK) {
    // Failures are not remembered, so the same format is interpreted again next time and can
    // succeed with a larger buffer.
    cache.format.clear();
    cache.result.clear();
    cache.missing = -1;
    return hr;
  }
  cache.format.assign(text);
  cache.result.assign(buffer);
  cache.missing = *missing;
  return S_OK;
}

HRESULT FormatWithCache(FormatCache& cache, const char16_t* format, char16_t* buffer, std::uint32_t capacity,
                        std::int32_t* missing) {
  return FormatWithCache(cache, format, buffer, capacity, missing, TitleFormatOptions{});
}

HRESULT FormatTitleText(MediaItem* item, std::u16string_view format, std::u16string* out, int32_t* missing,
                        size_t capacity, const TitleFormatOptions& options) {
  if (item == nullptr || out == nullptr || capacity == 0) return E_FAIL;
  out->clear();
  // Only carries the item to FormatTitle; nothing is stored in it, so each call interprets the
  // format afresh.
  FormatCache cache;
  cache.owner = item;
  std::u16string buffer(capacity, u'\0');
  size_t pos = 0;
  int32_t count = 0;
  HRESULT hr = FormatTitle(cache, format, &pos, buffer.data(), capacity, u'\0', &count, options);
  // On failure `out` stays empty and `missing` is not written.
  if (hr != S_OK) return hr;
  // Assigning from the C string drops the unused NULs behind the result.
  out->assign(buffer.c_str());
  if (missing != nullptr) *missing = count;
  return S_OK;
}

}  // namespace orv
