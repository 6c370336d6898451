// Stand-in until the title formatter is linked in: its own definition replaces this weak one.
#include "library/media_item.h"

namespace orv {

__attribute__((weak)) HRESULT FormatWithCache(FormatCache&, const char16_t*, char16_t*, std::uint32_t,
                                              std::int32_t*) {
  return E_FAIL;
}

}  // namespace orv
