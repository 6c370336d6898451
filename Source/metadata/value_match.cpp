/*
 * Tests one tag value against another under a numeric operator code. ValueMatches first requires
 * the same tag on both sides, then handles extended tags in a switch of their own and passes other
 * tags to the matcher of their kind, which answers false for a code it does not know.
 * IsOperatorForTag and DefaultOperatorForTag sort the codes by the same kinds, so a new operator
 * or kind has to be added consistently in all three. No state is kept between calls.
 */
#include "metadata/value_match.h"

#include <cstring>

#include "metadata/word_query.h"
#include "platform/text/case.h"

namespace orv {
namespace {

bool ContainsNoCase(std::u16string_view text, std::u16string_view part) {
  return plat::text::FindNoCase(text, part) != plat::text::npos;  // an empty part is never contained
}

bool MatchText(std::u16string_view a, std::u16string_view b, int32_t op) {
  switch (op) {
    case kOpStrEqualNoCase: return plat::text::EqualsNoCase(a, b);
    case kOpStrNotEqualNoCase: return !plat::text::EqualsNoCase(a, b);
    case kOpStrContainsNoCase: return ContainsNoCase(a, b);
    case kOpStrNotContainsNoCase: return !ContainsNoCase(a, b);
    case kOpStrEqual: return a == b;
    case kOpStrNotEqual: return a != b;
    // An empty b is found at position 0, so this holds for any a and kOpStrNotContains for none.
    case kOpStrContains: return a.find(b) != std::u16string_view::npos;
    case kOpStrNotContains: return a.find(b) == std::u16string_view::npos;
    case kOpStrWords:
      // An empty text answers only an empty query. This has to come before IsPlainWord, which
      // accepts an empty query too and would send it to the containment test.
      if (a.empty()) return b.empty();
      if (IsPlainWord(b)) return ContainsNoCase(a, b);
      return MatchPhraseQuery(a, b);
    default: return false;
  }
}

template <class T>
bool MatchNumber(T a, T b, int32_t op) {
  switch (op) {
    case kOpNumEqual: return a == b;
    case kOpNumAtLeast: return a >= b;
    case kOpNumAtMost: return a <= b;
    case kOpNumNotEqual: return a != b;
    default: return false;
  }
}

bool MatchDate(const SystemTime& a, const SystemTime& b, int32_t op) {
  const uint16_t fa[] = {a.year, a.month, a.day, a.hour, a.minute, a.second};
  const uint16_t fb[] = {b.year, b.month, b.day, b.hour, b.minute, b.second};
  switch (op) {
    case kOpDateEqual: return CompareDates(a, b) == 0;
    case kOpDateNotEqual: return CompareDates(a, b) != 0;
    case kOpDateAtLeast: return CompareDates(a, b) >= 0;
    case kOpDateAtMost: return CompareDates(a, b) <= 0;
    case kOpDateWithin:
    case kOpDateNotWithin: {
      // A field left 0 in either date ends the walk as a match ("within March 2009").
      bool within = true;
      // With b = 2009-03-00, a = 2009-03-17 agrees on year and month and stops at the zero day, so
      // it is within; a = 2009-04-17 differs at the month and is not.
      for (int i = 0; i < 6; ++i) {
        if (fa[i] == 0 || fb[i] == 0) break;
        if (fa[i] != fb[i]) {
          within = false;
          break;
        }
      }
      return op == kOpDateWithin ? within : !within;
    }
    case kOpDateOnOrAfter:
    case kOpDateOnOrBefore:
      for (int i = 0; i < 6; ++i) {
        if (fa[i] == 0 || fb[i] == 0) return true;
        // The first differing field decides: 2009-03-17 is on or after 2009-02-00 because 3 > 2 at
        // the month. Against 2009-03-00 the zero day is reached first and both codes answer true.
        if (fa[i] != fb[i]) return op == kOpDateOnOrAfter ? fa[i] > fb[i] : fa[i] < fb[i];
      }
      return true;
    default: return false;
  }
}

// Two null blobs are equal and a null never equals a record, so Compare is reached only with two
// non-null pointers.
bool BlobsEqual(const BlobRecord* a, const BlobRecord* b) {
  if (a == b) return true;
  return a != nullptr && b != nullptr && BlobRecord::Compare(a, b) == 0;
}

bool GuidsEqual(const Guid& a, const Guid& b) { return std::memcmp(&a, &b, sizeof(Guid)) == 0; }

// Equality (or inequality) of the kind, as the extended codes use it.
bool KindEquals(const TagValue& a, const TagValue& b, bool equal) {
  // Strings compare without regard to case here, in line with the default operator for strings.
  switch (TagKindOf(a.tag)) {
    case kKindString: return MatchText(a.text, b.text, equal ? kOpStrEqualNoCase : kOpStrNotEqualNoCase);
    case kKindInt: return MatchNumber(a.intValue, b.intValue, equal ? kOpNumEqual : kOpNumNotEqual);
    case kKindReal: return MatchNumber(a.realValue, b.realValue, equal ? kOpNumEqual : kOpNumNotEqual);
    case kKindDate: return MatchDate(a.date, b.date, equal ? kOpDateEqual : kOpDateNotEqual);
    case kKindBlob: return BlobsEqual(a.blob, b.blob) == equal;
    case kKindGuid: return GuidsEqual(a.guid, b.guid) == equal;
    // An unknown kind answers false whether equality or inequality is asked for.
    default: return false;
  }
}

}  // namespace

bool ValueMatches(const TagValue& a, const TagValue& b, int32_t op) {
  // Values of different tags never match, not even under a "not equal" code.
  if (a.tag != b.tag) return false;
  if (IsExtendedTag(a.tag)) {
    switch (op) {
      case kOpHasTag: return true;
      // Only the instance numbers are compared; the values themselves play no part.
      case kOpExtHasInstance: return a.instance == b.instance;
      case kOpExtLacksInstance: return a.instance != b.instance;
      case kOpExtEqualAt: return a.instance == b.instance && KindEquals(a, b, true);
      case kOpExtEqualAny: return KindEquals(a, b, true);
      case kOpExtNotEqualAny: return KindEquals(a, b, false);
      default: return false;
    }
  }
  if (op == kOpHasTag) return true;
  switch (TagKindOf(a.tag)) {
    case kKindString: return MatchText(a.text, b.text, op);
    case kKindInt: return MatchNumber(a.intValue, b.intValue, op);
    case kKindReal: return MatchNumber(a.realValue, b.realValue, op);
    case kKindDate: return MatchDate(a.date, b.date, op);
    case kKindBlob:
      if (op == kOpBlobEqual) return BlobsEqual(a.blob, b.blob);
      if (op == kOpBlobNotEqual) return !BlobsEqual(a.blob, b.blob);
      return false;
    case kKindGuid:
      if (op == kOpGuidEqual) return GuidsEqual(a.guid, b.guid);
      if (op == kOpGuidNotEqual) return !GuidsEqual(a.guid, b.guid);
      return false;
    default: return false;
  }
}

bool IsOperatorForTag(TagId tag, int32_t op) {
  if (op == kOpHasTag) return true;
  // The range tests rely on each kind's codes being contiguous in MatchOp, strings from 1 to 9 and
  // dates from 41 to 48, so a code added at the end of a group needs its upper bound moved here.
  if (IsExtendedTag(tag)) return op >= kOpExtEqualAt && op <= kOpExtNotEqualAny;
  switch (TagKindOf(tag)) {
    case kKindString: return op >= kOpStrEqualNoCase && op <= kOpStrWords;
    case kKindInt:
    case kKindReal: return op >= kOpNumEqual && op <= kOpNumNotEqual;
    case kKindDate: return op >= kOpDateEqual && op <= kOpDateOnOrBefore;
    case kKindBlob: return op == kOpBlobEqual || op == kOpBlobNotEqual;
    case kKindGuid: return op == kOpGuidEqual || op == kOpGuidNotEqual;
    default: return false;
  }
}

int32_t DefaultOperatorForTag(TagId tag) {
  if (IsExtendedTag(tag)) return kOpExtEqualAt;
  switch (TagKindOf(tag)) {
    case kKindString: return kOpStrEqualNoCase;
    case kKindInt:
    case kKindReal: return kOpNumEqual;
    case kKindDate: return kOpDateEqual;
    case kKindBlob: return kOpBlobEqual;
    case kKindGuid: return kOpGuidEqual;
    // 0 is no code in MatchOp, so ValueMatches answers false for it.
    default: return 0;
  }
}

}  // namespace orv
