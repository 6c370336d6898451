// render-dialog's pictures of the visualization library's settings dialogs, "vis-fx" and "vis-albumart",
// with the settings of the data folder's registry.
#include "vis_dialog_pictures.h"

#include <cstring>

#include "controls/dialog_pictures.h"
#include "platform/registry/registry.h"
#include "pluginapi/host_messages.h"
#include "vis_suite/library.h"

namespace {

namespace reg = plat::registry;

std::int32_t VisPluginKeyHost(std::uint32_t id, void*, std::uint32_t, void* out, std::uint32_t outSize) {
  if (id != orv::HOSTMSG_GET_PLUGIN_KEY || !out || outSize != sizeof(void*)) return orv::kHostMsgFailed;
  reg::HKEY key{};
  reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\vis_suite", &key);
  void* word = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
  std::memcpy(out, &word, sizeof word);
  return 0;
}

// Runs the module's settings dialog as the options' visualization page would.
void ShowConfig(std::int32_t index) {
  orv::VisModule* module = vis_suite::GetVisModule(index);
  if (!module) return;
  module->hostCall = VisPluginKeyHost;
  module->config(module);
  module->hostCall = nullptr;
}

}  // namespace

namespace tool {

void AddVisDialogPictures() {
  orv::AddDialogPicture("vis-fx", [] { ShowConfig(2); });
  orv::AddDialogPicture("vis-albumart", [] { ShowConfig(0); });
}

}  // namespace tool
