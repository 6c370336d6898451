/*
 * Evaluates word queries against a text and orders dates field by field. MatchPhraseQuery strips
 * the anchors, splits the rest into words and looks each one up with WildcardFind, where any
 * result of 0 or more means found. IsPlainWord tells a caller when a simple containment test can
 * replace that path.
 */
#include "metadata/word_query.h"

#include <string>
#include <vector>

#include "foundation/text/string_list.h"
#include "platform/text/case.h"

namespace orv {
namespace {

int32_t FindNoCase(std::u16string_view text, std::u16string_view needle, size_t from = 0) {
  size_t at = plat::text::FindNoCase(text, needle, from);
  return at == plat::text::npos ? -1 : static_cast<int32_t>(at);
}

bool IsOr(std::u16string_view w) { return plat::text::EqualsNoCase(w, u"or"); }

}  // namespace

int32_t WildcardFind(std::u16string_view text, std::u16string_view pattern) {
  if (text.empty() || pattern.empty()) return -1;
  size_t stars = 0;
  for (char16_t c : pattern) stars += c == u'*';
  if (stars == 0) return FindNoCase(text, pattern);
  if (stars == 1 && pattern.front() == u'*') return FindNoCase(text, pattern.substr(1));
  if (stars == 1 && pattern.back() == u'*') return FindNoCase(text, pattern.substr(0, pattern.size() - 1));

  size_t end = 0;  // after the previous match
  bool matched = false;
  size_t start = 0;
  // Each piece takes its first occurrence after the previous one. For "gr*st" in "greatest hits",
  // "gr" ends at 2 and "st" is found at 6, so the result is 8.
  while (start <= pattern.size()) {
    size_t star = pattern.find(u'*', start);
    if (star == std::u16string_view::npos) star = pattern.size();
    std::u16string_view piece = pattern.substr(start, star - start);
    start = star + 1;
    // Leading, trailing and doubled stars give empty pieces. A pattern such as "**" has no others
    // and returns 0, a match in any non-empty text.
    if (piece.empty()) continue;
    int32_t at = FindNoCase(text, piece, end);
    if (at < 0) return -1;
    // A '*' never spans a blank.
    if (matched && text.substr(end, static_cast<size_t>(at) - end).find(u' ') != std::u16string_view::npos) {
      return -1;
    }
    end = static_cast<size_t>(at) + piece.size();
    matched = true;
  }
  return static_cast<int32_t>(end);
}

bool IsPlainWord(std::u16string_view query) {
  if (query.empty()) return true;
  if (query.front() == u'-') return false;
  return query.find_first_of(u" *^$\"") == std::u16string_view::npos;
}

bool MatchPhraseQuery(std::u16string_view text, std::u16string_view query) {
  if (query.empty()) return text.empty();
  bool atStart = false, atEnd = false;
  if (query.front() == u'^') {
    atStart = true;
    query.remove_prefix(1);
  }
  if (!query.empty() && query.back() == u'$') {
    atEnd = true;
    query.remove_suffix(1);
  }

  StringList list(query, u' ', u'"');
  std::vector<std::u16string> words;
  for (int32_t i = 1; i <= list.Count(); ++i) {
    std::u16string w = list.GetAt(i, true);
    if (!w.empty()) words.push_back(std::move(w));
  }
  const size_t n = words.size();
  // A query of nothing but anchors or blanks, such as "^", matches any text.
  if (n == 0) return true;

  // For "rock or pop" there is one marker. "pop music" lacks "rock", which is forgiven, and "pop"
  // scores the one hit needed; "jazz" scores none and fails.
  int markers = 0, hits = 0;
  for (size_t k = 0; k < n; ++k) {
    std::u16string_view w = words[k];
    bool prevOr = k > 0 && IsOr(words[k - 1]);
    bool nextOr = k + 1 < n && IsOr(words[k + 1]);
    if (IsOr(w)) {
      ++markers;
      continue;
    }
    if (w.front() == u'-') {
      // A lone "-" leaves an empty pattern, which is never found, so it excludes nothing.
      if (WildcardFind(text, w.substr(1)) >= 0) return false;
      continue;
    }
    bool occurs = WildcardFind(text, w) >= 0;
    // A first word that misses the start anchor, with an alternative after it, counts as not occurring.
    if (occurs && k == 0 && atStart && !plat::text::StartsWithNoCase(text, w)) {
      if (!(nextOr && n >= 3)) return false;
      occurs = false;
    }
    if (!occurs) {
      // A missing word is forgiven beside an "or", but not when that "or" ends the query, as in
      // "rock or".
      if ((nextOr && k + 1 != n - 1) || prevOr) continue;
      return false;
    }
    // The end anchor binds the last word only, and not when that word follows an "or".
    if (k == n - 1 && atEnd && text.size() > w.size() && !prevOr && !plat::text::EndsWithNoCase(text, w)) {
      return false;
    }
    if (nextOr || prevOr) ++hits;
  }
  return markers == 0 || hits >= markers;
}

int32_t CompareDates(const plat::time::SystemTime& a, const plat::time::SystemTime& b) {
  const uint16_t fa[] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
  const uint16_t fb[] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
  for (int i = 0; i < 6; ++i) {
    // The sign gives the order, the size is in units of the differing field: March against January
    // of one year gives 2.
    if (fa[i] != fb[i]) return int32_t{fa[i]} - int32_t{fb[i]};
  }
  return 0;
}

}  // namespace orv
