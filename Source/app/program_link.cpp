/*
 * Connects the player core to the program's window, dialogs and display control. The core gets a
 * link object whose calls mostly pass straight on to free functions or to the main window's
 * timers, so it needs to know neither. The link's own state is the main window's handle and the
 * progress window of a library move, which lives from the move's begin to its end. The core's
 * factory is built in layers here, and keys go the other way, from a window through the core to
 * its visualisation panel.
 */
#include "app/program_link.h"

#include "app/app_globals.h"
#include "app/button_keys.h"
#include "app/device.h"
#include "app/library_move_progress.h"
#include "app/options/options_pages.h"
#include "app/options/options_sheet.h"
#include "app/playlist_screen/playlist_files.h"
#include "app/playlist_screen/playlist_screen.h"
#include "app/playlist_screen/playlist_view.h"
#include "app/vis/vis_factory.h"
#include "app/vis/vis_panel.h"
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
  // Here and below, `orv::` is needed where a method shares its name with a free function; without
  // it the name would find the method itself.
  void SetMainWindowMode(uint32_t mode) override { orv::SetMainWindowMode(mode); }
  bool AskYesNo(const std::u16string& text, const std::u16string& caption) override {
    // Any answer but Yes, closing the box included, counts as no. The box has no owner window,
    // hence the flag that brings it to the front.
    return plat::controls::MessageBox(nullptr, text.c_str(), caption.c_str(),
                                      plat::controls::MB_YESNO | plat::controls::MB_SETFOREGROUND) ==
           plat::controls::IDYES;
  }
  // The high bit tells whether the button is down at this moment; the low bits are of no use for
  // that.
  bool IsStylusDown() override { return (ui::GetAsyncKeyState(ui::VK_LBUTTON) & 0x8000) != 0; }
  void NotifyUserActivity(uint32_t flag) override { orv::NotifyUserActivity(flag); }
  void SetBacklightHold(bool on) override { orv::SetBacklightHold(on); }
  bool IsDisplayTickRunning() override { return App().tickState.load() != 0; }
  ui::HWND MenuBar() override { return App().menuBar; }
  std::vector<ChosenFolder> RunAddFolderDialog(ui::HWND owner) override {
    std::vector<FolderChoice> chosen;
    std::vector<ChosenFolder> folders;
    // A dialog that returns false gives an empty list, so callers see a cancel and an empty choice
    // alike.
    if (!orv::RunAddFolderDialog(owner, 0, &chosen)) return folders;
    for (FolderChoice& c : chosen) folders.push_back({std::move(c.path), c.includeSubfolders != 0});
    return folders;
  }
  std::optional<std::u16string> ShowAddUrlDialog(ui::HWND owner) override { return orv::ShowAddUrlDialog(owner); }
  bool SavePlaylistAs(ui::HWND owner, Playlist* playlist) override { return orv::SavePlaylistAs(owner, playlist); }
  void OrganizePlaylists(ui::HWND owner, Playlist* playlist) override {
    orv::OrganizePlaylists(owner, playlist, GetPlaylistFilesList());
  }
  bool RenamePlaylist(ui::HWND owner, Playlist* playlist) override {
    return RenamePlaylistWithDialog(owner, playlist);
  }
  bool CreateNewPlaylist(ui::HWND owner, Playlist* playlist) override {
    return orv::CreateNewPlaylist(owner, playlist);
  }
  void ShowOptionsDialog(ui::HWND owner) override { orv::ShowOptionsDialog(owner); }
  intptr_t HandleButtonKeyMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override {
    return orv::HandleButtonKeyMessage(window, message, wParam, lParam);
  }
  intptr_t ShowPlaylistScreen(ui::HWND owner, int32_t mode) override {
    PlayerCore* core = PeekPlayerCore();
    // Without a player core there is no playlist to show, and the answer is 0.
    return core ? orv::ShowPlaylistScreen(owner, core->GetPlaylist(), mode) : 0;
  }
  ui::HWND CreatePlaylistListWindow(const ui::RECT& rect, Playlist& playlist, int32_t flag) override {
    return orv::CreatePlaylistListWindow(rect, playlist, flag);
  }
  void ShowAboutDialog(ui::HWND owner) override { orv::ShowAboutDialog(owner); }
  // Each begin needs its end before the next one, as a second begin would overwrite the handle and
  // leave the first window open.
  void BeginLibraryMove() override { progress_ = CreateLibraryMoveProgressWindow(window_); }
  void EndLibraryMove() override {
    // Clearing the handle afterwards makes an end without a begin, or a second end, do nothing.
    if (progress_ != nullptr) ui::DestroyWindow(progress_);
    progress_ = nullptr;
  }
  int32_t LibraryMoveProgress(int32_t code) override { return orv::LibraryMoveProgress(code, progress_); }

 private:
  ui::HWND window_;
  ui::HWND progress_ = nullptr;
};


}  // namespace

// The file dialog link takes over the window link, and the caller owns the pair through the
// returned pointer. The window itself is not owned and must outlive them.
std::unique_ptr<MainWindowLink> MakeProgramWindowLink(ui::HWND window) {
  return MakeFileDialogLink(std::make_unique<ProgramWindowLink>(window));
}

// The program's skin view is the player's own.
std::unique_ptr<CoreFactory> MakeProgramCoreFactory() {
  // Built from the inside out: the factory with the library is the base, and each call around it
  // wraps the one before.
  return WithVisPanel(WithSkinView(WithEqDialogs(MakeCoreFactoryWithLibrary())));
}

// Returns the panel's answer to the key, or 0 when there is no core or no panel. `answer` starts
// at 0, so a panel that doesn't write to it also counts as not having answered. The record lives
// on the stack and is valid only during the call.
intptr_t OfferKeyToVis(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  PlayerCore* core = PeekPlayerCore();
  VisPanel* panel = core ? core->GetVisPanel() : nullptr;
  if (!panel) return 0;
  vis::VisKeyRecord record = vis::MakeVisKeyRecord(window, message, wParam, lParam);
  int32_t answer = 0;
  panel->OnHostMessage(EVT_KEY, &record, sizeof record, &answer, sizeof answer);
  return answer;
}

}  // namespace orv
