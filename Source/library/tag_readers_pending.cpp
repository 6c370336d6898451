// Stand-ins for the container readers that are not written yet: each reports that the source holds no
// tags of its kind. Deleted when the real readers arrive.
#include "library/tag_readers.h"

namespace orv {

std::int32_t WaveReadMetadata(ReaderRecord*, const char16_t*, MediaItem*) { return 1; }

}  // namespace orv
