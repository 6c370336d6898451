#pragma once
// The names under which Windows Media files keep their attributes, mapped to tags.
#include "metadata/tag_id.h"

namespace orv {

// The tag an attribute name maps to (case ignored); 0 when it is unknown or read by a rule of its own
// ("WM/Picture"), kAsfNotStored when it is known and not stored. "WM/MCDI" and "WM/UniqueFileIdentifier" map
// to their tags only when unhandled tags are kept (the processUnhandledTags setting).
inline constexpr TagId kAsfNotStored = KindOnlyTag(kKindBlob);
TagId FindAsfAttributeTag(const char16_t* name, bool processUnhandledTags = false);

}  // namespace orv
