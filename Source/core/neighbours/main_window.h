#pragma once
// What the core needs of the main window: its handles, its timers, its screen mode, a yes/no message
// box and the stylus state. The main window installs its own link; until then the stand-in drives
// window timers through the window layer when a main window handle is set.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/types.h"

namespace orv {

class Playlist;

class MainWindowLink {
 public:
  virtual ~MainWindowLink() = default;
  // Main-window timers with the ids the core owns (2, 4, 11-15, 17, 18).
  virtual void SetTimer(uint32_t id, uint32_t periodMs) = 0;
  virtual void KillTimer(uint32_t id) = 0;
  // 0x82 before the core's dialogs, 1 after them.
  virtual void SetMainWindowMode(uint32_t mode) = 0;
  // A foreground Yes/No box without owner; true for Yes.
  virtual bool AskYesNo(const std::u16string& text, const std::u16string& caption) = 0;
  // The left button (stylus) is held down.
  virtual bool IsStylusDown() = 0;
  // Records user activity; unless the flag is 1, a screen the player switched off comes back on.
  virtual void NotifyUserActivity(uint32_t flag) = 0;

  // The screens and dialogs the core opens for the user; until they exist every one is cancelled.
  struct ChosenFolder {
    std::u16string path;
    bool withSubfolders = true;
  };
  // The paths chosen in the open-files dialog (none: cancelled).
  virtual std::vector<std::u16string> ShowOpenFilesDialog(plat::ui::HWND owner, const std::u16string& title,
                                                          const std::u16string& filter) {
    (void)owner, (void)title, (void)filter;
    return {};
  }
  virtual std::vector<ChosenFolder> RunAddFolderDialog(plat::ui::HWND owner) {
    (void)owner;
    return {};
  }
  // The "Add URL" dialog's text.
  virtual std::optional<std::u16string> ShowAddUrlDialog(plat::ui::HWND owner) {
    (void)owner;
    return std::nullopt;
  }
  // The playlist-file dialogs the host messages open: save as (true when saved), organize, a new name
  // for the playlist's file (true when renamed), a new playlist file under the next default name
  // (true when the playlist became it).
  virtual bool SavePlaylistAs(plat::ui::HWND owner, Playlist* playlist) {
    (void)owner, (void)playlist;
    return false;
  }
  virtual void OrganizePlaylists(plat::ui::HWND owner, Playlist* playlist) { (void)owner, (void)playlist; }
  virtual bool RenamePlaylist(plat::ui::HWND owner, Playlist* playlist) {
    (void)owner, (void)playlist;
    return false;
  }
  virtual bool CreateNewPlaylist(plat::ui::HWND owner, Playlist* playlist) {
    (void)owner, (void)playlist;
    return false;
  }
  // The playlist screen over `owner`; its result.
  virtual intptr_t ShowPlaylistScreen(plat::ui::HWND owner, int32_t mode) {
    (void)owner, (void)mode;
    return 0;
  }
  // The skin's embedded playlist list window over `playlist` at `rect`; null until it exists.
  virtual plat::ui::HWND CreatePlaylistListWindow(const plat::ui::RECT& rect, Playlist& playlist,
                                                  int32_t flag) {
    (void)rect, (void)playlist, (void)flag;
    return nullptr;
  }
  // The hardware-button handling of a key message; its answer (0: not handled).
  virtual intptr_t HandleButtonKeyMessage(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                          plat::ui::LPARAM lParam) {
    (void)window, (void)message, (void)wParam, (void)lParam;
    return 0;
  }
  // The folder-browsing dialog; the chosen folder, nothing when cancelled.
  virtual std::optional<std::u16string> BrowseForFolder(plat::ui::HWND owner, const std::u16string& title) {
    (void)owner, (void)title;
    return std::nullopt;
  }
  // The Options and About dialogs over `owner`; nothing until they exist.
  virtual void ShowOptionsDialog(plat::ui::HWND owner) { (void)owner; }
  virtual void ShowAboutDialog(plat::ui::HWND owner) { (void)owner; }
  // Whether the display tick thread runs (its state word is nonzero: playing, or paused with it).
  virtual bool IsDisplayTickRunning() { return false; }
  // Keeps the backlight on (true) while a video plays; may be called from a decoder thread.
  virtual void SetBacklightHold(bool on) { (void)on; }
  // The main window's soft-key bar; null when it has none.
  virtual plat::ui::HWND MenuBar() { return nullptr; }
  // Around a library move: its progress window comes up before and goes after it.
  virtual void BeginLibraryMove() {}
  virtual void EndLibraryMove() {}
  // The progress of a library move (percentages) and its two questions: -1 a library exists at the
  // new place (nonzero: use it), -2 (nonzero: delete the current library). Without a window to ask in,
  // the answers lose no library: the one found is used, the current one kept.
  virtual int32_t LibraryMoveProgress(int32_t code) { return code == -1 ? 1 : 0; }
};

// Process-wide handles that the main window sets before it creates the core.
void SetProgramHandles(void* instance, plat::ui::HWND mainWindow);
void* GetProgramInstance();
plat::ui::HWND GetMainWindowHandle();
// The process's command line as the program was started with it ("/SILENT", a path ...). The text
// stays where it is until the next call.
void SetProgramCommandLine(std::u16string commandLine);
const std::u16string& GetProgramCommandLine();

// Timers go to the main window handle of the moment; the message box answers No; the stylus is up.
std::unique_ptr<MainWindowLink> MakeMainWindowStandIn();

}  // namespace orv
