/*
 * Registers the window classes of the controls by walking a table of registration functions, once
 * per process, after installing the scroll bars.
 */
#include "platform/controls/controls.h"

#include <mutex>

#include "platform/controls/registry.h"
#include "platform/controls/scroll_bar.h"

namespace plat::controls {
namespace {
// One line per control; each is defined in that control's source. Order does not matter.
constexpr internal::RegisterFn kControls[] = {
    internal::RegisterListView,        internal::RegisterHeader,   internal::RegisterEdit,
    internal::RegisterListBox,         internal::RegisterComboBox, internal::RegisterTreeView,
    internal::RegisterStatic,          internal::RegisterButton,   internal::RegisterProgress,
    internal::RegisterTrackbar,        internal::RegisterUpDown,   internal::RegisterMenuClasses,
    internal::RegisterMessageBoxClass,
};
}  // namespace

bool InitCommonControls() {
  static std::once_flag once;
  static bool ok = true;
  // Threads that call meanwhile wait here until the first has finished, so none goes on with half
  // the classes.
  std::call_once(once, [] {
    InstallScrollBars();
    for (internal::RegisterFn fn : kControls) {
      // One failure does not stop the rest; it is remembered for later calls.
      if (fn != nullptr && !fn()) ok = false;
    }
  });
  return ok;
}

}  // namespace plat::controls
