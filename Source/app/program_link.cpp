#include "app/program_link.h"

#include "app/app_globals.h"
#include "app/button_keys.h"
#include "app/device.h"
#include "app/library_move_progress.h"
#include "app/options/options_sheet.h"
#include "controls/eq_preset_dialogs.h"
#include "controls/file_dialogs.h"
#include "core/player_core.h"
#include "library/library_factory.h"
#include "platform/controls/message_box.h"
#include "platform/time/time.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"
#include "skin/skin_view.h"

namespace orv {

namespace ui = plat::ui;

namespace {

class ProgramWindowLink final : public MainWindowLink {
 public:
  explicit ProgramWindowLink(ui::HWND window) : window_(window) {}
  void SetTimer(uint32_t id, uint32_t periodMs) override { ui::SetTimer(window_, id, periodMs, nullptr); }
  void KillTimer(uint32_t id) override { ui::KillTimer(window_, id); }
  void SetMainWindowMode(uint32_t mode) override { orv::SetMainWindowMode(mode); }
  bool AskYesNo(const std::u16string& text, const std::u16string& caption) override {
    return plat::controls::MessageBox(nullptr, text.c_str(), caption.c_str(),
                                      plat::controls::MB_YESNO | plat::controls::MB_SETFOREGROUND) ==
           plat::controls::IDYES;
  }
  bool IsStylusDown() override { return (ui::GetAsyncKeyState(ui::VK_LBUTTON) & 0x8000) != 0; }
  void NotifyUserActivity(uint32_t flag) override { orv::NotifyUserActivity(flag); }
  void SetBacklightHold(bool on) override { orv::SetBacklightHold(on); }
  ui::HWND MenuBar() override { return App().menuBar; }
  void ShowOptionsDialog(ui::HWND owner) override { orv::ShowOptionsDialog(owner); }
  intptr_t HandleButtonKeyMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override {
    return orv::HandleButtonKeyMessage(window, message, wParam, lParam);
  }
  void BeginLibraryMove() override { progress_ = CreateLibraryMoveProgressWindow(window_); }
  void EndLibraryMove() override {
    if (progress_ != nullptr) ui::DestroyWindow(progress_);
    progress_ = nullptr;
  }
  int32_t LibraryMoveProgress(int32_t code) override { return orv::LibraryMoveProgress(code, progress_); }

 private:
  ui::HWND window_;
  ui::HWND progress_ = nullptr;
};

// The key record a visualization is offered (EVT_KEY).
struct VisKeyRecord {
  ui::HWND window;
  ui::UINT message;
  ui::WPARAM wParam;
  ui::LPARAM lParam;
  uint32_t tick;
  int32_t low;
  int32_t high;
};

}  // namespace

std::unique_ptr<MainWindowLink> MakeProgramWindowLink(ui::HWND window) {
  return MakeFileDialogLink(std::make_unique<ProgramWindowLink>(window));
}

// The program's skin view is the player's own.
std::unique_ptr<CoreFactory> MakeProgramCoreFactory() {
  return WithSkinView(WithEqDialogs(MakeCoreFactoryWithLibrary()));
}

intptr_t OfferKeyToVis(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  PlayerCore* core = PeekPlayerCore();
  VisPanel* panel = core ? core->GetVisPanel() : nullptr;
  if (!panel) return 0;
  VisKeyRecord record{window,
                      message,
                      wParam,
                      lParam,
                      plat::time::GetTickCount(),
                      static_cast<int16_t>(lParam & 0xFFFF),
                      static_cast<int16_t>((lParam >> 16) & 0xFFFF)};
  int32_t answer = 0;
  panel->OnHostMessage(EVT_KEY, &record, sizeof record, &answer, sizeof answer);
  return answer;
}

}  // namespace orv
