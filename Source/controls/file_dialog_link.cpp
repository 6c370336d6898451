// The main-window link with real file dialogs: the open-files and folder-browsing requests are answered
// here, everything else by the link it wraps.
#include <array>

#include "controls/file_dialogs.h"
#include "foundation/paths.h"

namespace orv {
namespace {

namespace ui = plat::ui;

// Adapts the C-style dialog entry points to the MainWindowLink interface, turning their character
// buffers into strings and their result codes into an empty list or no value. Forwarded calls go
// through inner_ with arguments and results unchanged. Ownership is separate from use: owned_
// holds the wrapped link when this object must free it, while inner_ is the pointer that gets
// called in both cases. The two factories at the end choose between owning and borrowing.
class FileDialogLink final : public MainWindowLink {
 public:
  // inner must not be null, since the forwarding methods dereference it without a check. When
  // owned is set, both arguments must name the same object.
  FileDialogLink(std::unique_ptr<MainWindowLink> owned, MainWindowLink* inner)
      : owned_(std::move(owned)),
        inner_(inner) {}

  void SetTimer(uint32_t id, uint32_t periodMs) override { inner_->SetTimer(id, periodMs); }
  void KillTimer(uint32_t id) override { inner_->KillTimer(id); }
  void SetMainWindowMode(uint32_t mode) override { inner_->SetMainWindowMode(mode); }
  bool AskYesNo(const std::u16string& text, const std::u16string& caption) override {
    return inner_->AskYesNo(text, caption);
  }
  bool IsStylusDown() override { return inner_->IsStylusDown(); }
  void NotifyUserActivity(uint32_t flag) override { inner_->NotifyUserActivity(flag); }

  // An empty result stands for a cancelled dialog as well as a failed one. An empty filter is
  // passed as null, so the dialog sees "no filter" and not an empty list.
  std::vector<std::u16string> ShowOpenFilesDialog(ui::HWND owner, const std::u16string& title,
                                                  const std::u16string& filter) override {
    char16_t* list = nullptr;
    std::vector<std::u16string> paths;
    // The orv:: prefix is needed: inside the class the plain name finds this method, which hides
    // the free function.
    if (orv::ShowOpenFilesDialog(owner, &list, title.c_str(), filter.empty() ? nullptr : filter.c_str()) != 1)
      return paths;
    // The list is a run of null-terminated paths closed by an empty one. With "/a", "/bc" and the
    // closing null, p moves from 0 to 3 to 7 and stops there.
    for (const char16_t* p = list; *p != 0;) {
      paths.emplace_back(p);
      p += paths.back().size() + 1;
    }
    // The entry point hands over an array made with new[], so it is freed here once the paths have
    // been copied.
    delete[] list;
    return paths;
  }
  std::vector<ChosenFolder> RunAddFolderDialog(ui::HWND owner) override { return inner_->RunAddFolderDialog(owner); }
  std::optional<std::u16string> ShowAddUrlDialog(ui::HWND owner) override { return inner_->ShowAddUrlDialog(owner); }
  intptr_t ShowPlaylistScreen(ui::HWND owner, int32_t mode) override { return inner_->ShowPlaylistScreen(owner, mode); }
  bool SavePlaylistAs(ui::HWND owner, Playlist* playlist) override { return inner_->SavePlaylistAs(owner, playlist); }
  void OrganizePlaylists(ui::HWND owner, Playlist* playlist) override { inner_->OrganizePlaylists(owner, playlist); }
  bool RenamePlaylist(ui::HWND owner, Playlist* playlist) override { return inner_->RenamePlaylist(owner, playlist); }
  bool CreateNewPlaylist(ui::HWND owner, Playlist* playlist) override {
    return inner_->CreateNewPlaylist(owner, playlist);
  }
  ui::HWND CreatePlaylistListWindow(const ui::RECT& rect, Playlist& playlist, int32_t flag) override {
    return inner_->CreatePlaylistListWindow(rect, playlist, flag);
  }
  intptr_t HandleButtonKeyMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override {
    return inner_->HandleButtonKeyMessage(window, message, wParam, lParam);
  }
  // The buffer starts zeroed, so the browser opens without a preset folder.
  std::optional<std::u16string> BrowseForFolder(ui::HWND owner, const std::u16string& title) override {
    std::array<char16_t, MAX_PATH> path{};
    if (ShowBrowseFolderDialog(owner, path.data(), title.empty() ? nullptr : title.c_str()) != 1) return std::nullopt;
    return std::u16string(path.data());
  }
  void ShowOptionsDialog(ui::HWND owner) override { inner_->ShowOptionsDialog(owner); }
  void ShowAboutDialog(ui::HWND owner) override { inner_->ShowAboutDialog(owner); }
  void SetBacklightHold(bool on) override { inner_->SetBacklightHold(on); }
  bool IsDisplayTickRunning() override { return inner_->IsDisplayTickRunning(); }
  ui::HWND MenuBar() override { return inner_->MenuBar(); }
  void BeginLibraryMove() override { inner_->BeginLibraryMove(); }
  void EndLibraryMove() override { inner_->EndLibraryMove(); }
  int32_t LibraryMoveProgress(int32_t code) override { return inner_->LibraryMoveProgress(code); }

 private:
  // Null when the link is borrowed; the caller must then keep the inner link alive longer than
  // this object.
  std::unique_ptr<MainWindowLink> owned_;
  MainWindowLink* inner_;
};

}  // namespace

std::unique_ptr<MainWindowLink> MakeFileDialogLink(std::unique_ptr<MainWindowLink> inner) {
  // The pointer is taken before ownership moves on, so that owned_ and inner_ refer to the same
  // link.
  MainWindowLink* raw = inner.get();
  return std::make_unique<FileDialogLink>(std::move(inner), raw);
}

std::unique_ptr<MainWindowLink> MakeFileDialogLink(MainWindowLink* inner) {
  return std::make_unique<FileDialogLink>(nullptr, inner);
}

}  // namespace orv
