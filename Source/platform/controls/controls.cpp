#include "platform/controls/controls.h"

#include <mutex>

#include "platform/controls/registry.h"

namespace plat::controls {
namespace internal {
// One line per control; each is defined in that control's source.
}  // namespace internal

namespace {
// Filled as controls land; order does not matter.
constexpr internal::RegisterFn kControls[] = {
    internal::RegisterMenuClasses,
    internal::RegisterMessageBoxClass,
};
}  // namespace

bool InitCommonControls() {
  static std::once_flag once;
  static bool ok = true;
  std::call_once(once, [] {
    for (internal::RegisterFn fn : kControls) {
      if (fn != nullptr && !fn()) ok = false;
    }
  });
  return ok;
}

}  // namespace plat::controls
