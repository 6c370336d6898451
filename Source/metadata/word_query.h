#pragma once
// The word query of the smart-query operators ("rock or pop", "-live", "^the", "\"greatest hits\"",
// "moon$", "gr*st"), evaluated the same way in memory and by the database's "wphrasequery" function.
#include <cstdint>
#include <string_view>

#include "platform/time/time.h"

namespace orv {

// Whether `text` answers `query`.
bool MatchPhraseQuery(std::u16string_view text, std::u16string_view query);

// 0-based position of a case-insensitive match of `pattern`, whose '*' stands for any run of characters
// without a blank; -1 when none. With more than one piece the answer is the position after the last one.
int32_t WildcardFind(std::u16string_view text, std::u16string_view pattern);

// An empty query, or one without blank, '*', '^', '$' and '"' that does not begin with '-': a plain
// containment test answers it.
bool IsPlainWord(std::u16string_view query);

// The difference of the first differing field among year, month, day, hour, minute and second; 0 when
// they are all equal (day of week and milliseconds take no part).
int32_t CompareDates(const plat::time::SystemTime& a, const plat::time::SystemTime& b);

}  // namespace orv
