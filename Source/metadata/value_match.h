#pragma once
// The smart-query operators evaluated in memory, value against value, with the same answers the
// library's SQL gives.
#include <cstdint>

#include "metadata/tag_value.h"

namespace orv {

// Operator codes (the query's TAG_QUERY_OPERATOR values).
enum MatchOp : int32_t {
  kOpStrEqualNoCase = 1,
  kOpStrNotEqualNoCase = 2,
  kOpStrContainsNoCase = 3,
  kOpStrNotContainsNoCase = 4,
  kOpStrEqual = 5,
  kOpStrNotEqual = 6,
  kOpStrContains = 7,
  kOpStrNotContains = 8,
  kOpStrWords = 9,
  kOpNumEqual = 21,
  kOpNumAtLeast = 22,
  kOpNumAtMost = 23,
  kOpNumNotEqual = 24,
  kOpDateEqual = 41,
  kOpDateNotEqual = 42,
  kOpDateAtLeast = 43,
  kOpDateAtMost = 44,
  kOpDateWithin = 45,
  kOpDateNotWithin = 46,
  kOpDateOnOrAfter = 47,
  kOpDateOnOrBefore = 48,
  kOpBlobEqual = 51,
  kOpBlobNotEqual = 52,
  kOpGuidEqual = 61,
  kOpGuidNotEqual = 62,
  kOpExtEqualAt = 91,
  kOpExtHasInstance = 92,
  kOpExtEqualAny = 93,
  kOpExtLacksInstance = 94,
  kOpExtNotEqualAny = 95,
  kOpHasTag = 100,
};

// Whether `a` (a value of the item being tested) answers `b` (the query's value) under `op`.
bool ValueMatches(const TagValue& a, const TagValue& b, int32_t op);

// Whether `op` is one of the codes a tag of this kind (with its extended flag) accepts.
bool IsOperatorForTag(TagId tag, int32_t op);

// The operator a query entry without its own takes: the kind's equality.
int32_t DefaultOperatorForTag(TagId tag);

class MediaItem;
class MemoryMediaItem;

// The in-memory item's equality: every entry of `query` is evaluated against `item` with the query's
// TAG_QUERY_OPERATOR for that tag (default the kind's equality). E_FAIL for another entry count or an
// operator the tag's kind does not take; otherwise S_OK with *out 1 when every entry matched.
HRESULT MatchItemEntries(const MemoryMediaItem& item, MediaItem* query, std::int32_t* out);

}  // namespace orv
