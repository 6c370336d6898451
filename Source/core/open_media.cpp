// The open paths the user starts: the playlist screen, the open request offered to the plug-ins, and
// the dialogs that ask for files, folders or a URL and answer in playlist text.
#include "core/core_strings.h"
#include "core/player_core.h"
#include "pluginapi/host_requests.h"

namespace orv {
namespace {

// The "Add URL" dialog edits a buffer of this many characters, the final NUL included.
constexpr size_t kAddUrlChars = 4096;

// Main-window modes around the core's dialogs.
constexpr uint32_t kModeDialog = 0x82;
constexpr uint32_t kModeNormal = 1;

}  // namespace

intptr_t PlayerCore::ShowPlaylistScreen(plat::ui::HWND owner, int32_t mode) {
  return mainWindowLink_->ShowPlaylistScreen(owner ? owner : GetSkinWindow(), mode);
}

void PlayerCore::OpenMedia() {
  if (modules_->DispatchRequest(HOSTREQ_OPEN_MEDIA, nullptr, 0, nullptr, 0) >= 0) return;
  ShowPlaylistScreen(nullptr, 0);
}

std::u16string PlayerCore::AskForMedia(int32_t kind, plat::ui::HWND owner) {
  mainWindowLink_->SetMainWindowMode(kModeDialog);
  if (!owner) owner = GetSkinWindow();
  if (kind == 0) kind = settings_.useOpenFolder == 1 ? 2 : 1;

  std::u16string text;
  switch (kind) {
    case 1: {
      const std::u16string filter =
          FileFilterText(FILTER_DECODERS | FILTER_ALL_SUPPORTED | FILTER_PLAYLIST_FILES | FILTER_ALL_FILES);
      for (const std::u16string& path : mainWindowLink_->ShowOpenFilesDialog(owner, CoreText(kStrOpenFiles), filter)) {
        if (path.empty()) continue;
        text += u'*';
        text += path;
      }
      break;
    }
    case 2:
      for (const MainWindowLink::ChosenFolder& folder : mainWindowLink_->RunAddFolderDialog(owner)) {
        if (folder.path.empty()) continue;
        text += folder.withSubfolders ? u"**" : u"*?";
        text += folder.path;
      }
      break;
    case 3:
      if (std::optional<std::u16string> url = mainWindowLink_->ShowAddUrlDialog(owner)) {
        text = std::move(*url);
        if (text.size() >= kAddUrlChars) text.resize(kAddUrlChars - 1);
      }
      break;
    default: break;
  }
  mainWindowLink_->SetMainWindowMode(kModeNormal);
  return text;
}

}  // namespace orv
