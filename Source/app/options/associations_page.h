#pragma once
// The Associations page's list of file types.
#include <string>
#include <string_view>
#include <vector>

namespace orv {

// The types the page offers, upper case without dots: the skin file types, then every extension of the
// pattern lists of `filter` (a file-dialog filter: description and pattern strings, each ended by NUL, up
// to an empty one) shorter than 16 characters and not a wildcard; sorted ignoring case, never merged.
std::vector<std::u16string> CollectAssociationTypes(std::u16string_view filter);

}  // namespace orv
