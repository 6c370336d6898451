// The playlist screen drawn headless for render-dialog.
#include <memory>

#include "app/playlist_screen/playlist_screen.h"
#include "app/playlist_screen/playlist_view.h"
#include "controls/dialog_pictures.h"
#include "playlist/color_scheme.h"
#include "platform/dialogs/dialogs.h"
#include "platform/ui/message.h"
#include "playlist/playlist.h"

namespace orv {

void AddPlaylistScreenPicture(const std::u16string& playlistFile, bool edit, const std::u16string* schemeText) {
  // The lambda may run after this call has returned, so it captures copies. `schemeText` is a
  // pointer and gets split into a flag and a string, which keeps an empty scheme distinct from
  // none.
  const std::u16string file = playlistFile;
  const bool withScheme = schemeText != nullptr;
  const std::u16string scheme = withScheme ? *schemeText : std::u16string();
  AddDialogPicture("playlist", [file, edit, withScheme, scheme] {
    auto playlist = std::make_unique<Playlist>();
    if (file.empty()) {
      playlist->LoadCurrentState();
    } else {
      playlist->SetCurrent(playlist->LoadPlaylist(file));
      playlist->SetSource(file);
    }
    LoadPlaylistColorScheme(nullptr, nullptr, 0);
    if (withScheme) {
      const std::u16string_view lines(scheme);
      LoadPlaylistColorScheme(nullptr, &lines, 0);
    }
    // The current row selected, so that the picture shows the selection's colours too.
    const int32_t current = playlist->GetCurrentIndex();
    // Must come before RunPlaylistDialog, which is modal and returns only once the dialog has
    // ended.
    BeforeDialogPicture([current](plat::ui::HWND dialog) {
      plat::ui::SendMessage(plat::dialogs::GetDlgItem(dialog, kPlaylistListId), WMU_PL_SELECT_ROW,
                            static_cast<plat::ui::WPARAM>(current), 1);
    });
    // The playlist is still owned here while the dialog runs, so the list and header can use the
    // bare pointer.
    RunPlaylistDialog(nullptr, playlist.get(), edit ? 1 : 0);
  });
}

}  // namespace orv
