#include "gen_suite/legacy_bt_controls.h"

#include <string>

#include "gen_suite/host.h"
#include "platform/controls/message_box.h"

namespace gen_suite {

namespace {

void Box(orv::HWND parent, std::uint32_t textId, std::uint32_t captionId) {
  const std::u16string text = LoadText(textId), caption = LoadText(captionId);
  plat::controls::MessageBox(parent, text.c_str(), caption.c_str(), plat::controls::MB_SETFOREGROUND);
}

}  // namespace

// Whether another copy holds "OrvantoHeadphonePlugin" or not, the stack is never here: both ways end in
// the missing-stack note, and init and quit have nothing to stand down from.
void LegacyBtControlsConfig(orv::HWND parent) { Box(parent, 103, 104); }

void LegacyBtControlsAbout(orv::HWND parent) { Box(parent, 109, 110); }

std::int32_t LegacyBtControlsInit() { return 0; }

void LegacyBtControlsQuit() {}

}  // namespace gen_suite
