// orvanto-tool render-dialog NAME OUT.png [--in PATH]: opens one of the player's dialogs headless at the
// device profile's screen size and writes what it shows as a PNG (written aside and renamed into place).
// The file dialogs start in PATH (the current folder without it); the folder browser's tree shows ROOT as
// its root "/", so that its picture holds no folder of the machine outside ROOT.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/button_keys.h"
#include "app/library_move_progress.h"
#include "app/options/about_sheet.h"
#include "app/options/library_page.h"
#include "app/options/options_sheet.h"
#include "app/playlist_screen/playlist_files.h"
#include "app/playlist_screen/playlist_screen.h"
#include "command.h"
#include "controls/dialog_pictures.h"
#include "controls/file_dialogs.h"
#include "dsp_dialog_pictures.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/files/files.h"
#include "platform/text/utf.h"
#include "plugin_dialog_pictures.h"
#include "tag_dialog_pictures.h"
#include "today_dialog_pictures.h"
#include "vis_dialog_pictures.h"

namespace {

// The same argument list is written out again in the registration at the end, so an option added
// here has to be added there too.
constexpr const char* kUsage =
    "usage: render-dialog NAME OUT.png [--in PATH] [--root ROOT] [--playlist FILE] [--scheme PLEDIT.TXT] [--edit]";

// Reads the whole file and converts it from UTF-8. On a failed read it returns false and leaves
// *out as it was.
bool ReadText(const std::string& path, std::u16string* out) {
  std::string bytes;
  if (!plat::files::ReadWholeFile(plat::text::PathFromNative(path), &bytes)) return false;
  *out = plat::text::Utf8ToUtf16(bytes);
  return true;
}

// Checks every argument before any drawing, so a bad option costs no set-up. NAME is not checked
// here: it goes to DrawDialogPicture as typed, and a failure there ends the command with the text
// it left in error.
int RunRenderDialog(std::span<char*> args) {
  if (args.size() < 2) return tool::Fail(kUsage);
  const std::string name = args[0], out = args[1];
  std::error_code ec;
  // These defaults stand when --in, --root or --playlist is missing: the current folder, the whole
  // tree from "/", and no playlist.
  std::string folder = std::filesystem::current_path(ec).string(), root = "/", playlist;
  // Optional, so that a missing --scheme (passed on as null) stays distinct from an empty scheme
  // file (passed on as an empty text).
  std::optional<std::u16string> scheme;
  bool edit = false;
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string option = args[i];
    // Handled before the check for a following value, because --edit takes none and may be the
    // last argument.
    if (option == "--edit") {
      edit = true;
      continue;
    }
    if (i + 1 >= args.size()) return tool::Fail(kUsage);
    // Makes the value absolute and folds its dots without asking the disk about links: from
    // /work/app, "../music" becomes /work/music. The index now stands on the value, so the
    // messages below quote it as the user typed it.
    const std::string path = std::filesystem::absolute(args[++i], ec).lexically_normal().string();
    if (option == "--playlist" || option == "--scheme") {
      if (!std::filesystem::is_regular_file(path, ec)) return tool::Fail(std::string(args[i]) + " is not a file");
      if (option == "--playlist") {
        // A repeated option overwrites the earlier value, so the last one counts.
        playlist = path;
      } else if (!ReadText(path, &scheme.emplace())) {
        return tool::Fail(std::string(args[i]) + " cannot be read");
      }
      continue;
    }
    // An unknown option is refused only here, after its value was taken, but before the folder
    // test, so the user sees the usage and not a complaint about a folder.
    if (option != "--in" && option != "--root") return tool::Fail(kUsage);
    if (!std::filesystem::is_directory(path, ec)) return tool::Fail(std::string(args[i]) + " is not a folder");
    (option == "--in" ? folder : root) = path;
  }
  // Called without --root as well, then with "/", and before any picture is drawn.
  orv::SetBrowseTreeRoot(plat::text::PathFromNative(root));
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");
  plat::gdi::ConfigureScreen(plat::device::ScreenWidth(), plat::device::ScreenHeight(), 16);
  orv::AddButtonDialogPictures();
  orv::AddOptionsDialogPictures();
  orv::AddAboutDialogPictures();
  orv::AddLibraryMovePicture();
  orv::AddLibraryDialogPictures();
  orv::AddFileDialogPictures(plat::text::PathFromNative(folder));
  orv::AddPlaylistFilesDialogPictures(plat::text::PathFromNative(folder));
  // The scheme is passed by pointer to the local above, which lives until this function returns
  // and so outlasts the drawing below.
  orv::AddPlaylistScreenPicture(playlist.empty() ? std::u16string() : plat::text::PathFromNative(playlist), edit,
                                scheme ? &*scheme : nullptr);
  tool::AddPluginDialogPictures();
  tool::AddTagDialogPictures();
  tool::AddVisDialogPictures();
  tool::AddDspDialogPictures();
  tool::AddTodayDialogPictures();
  std::string error;
  const auto picture = orv::DrawDialogPicture(name, &error);
  if (!picture) return tool::Fail(error);
  if (!plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), *picture, &error)) return tool::Fail(error);
  return 0;
}

// Initialized for its side effect: the command is registered during static initialization. The
// dialog names in the text are help only, and nothing here compares NAME with them.
const bool registered = tool::Register(
    {"render-dialog", "NAME OUT.png [--in PATH] [--root ROOT] [--playlist FILE] [--scheme PLEDIT.TXT] [--edit]",
     "opens a dialog (equalizer, presets, name-list, name-list-edit, name-list-add, option-tree, choice-combo, "
     "select-bar, assign-button, options, options-vis, options-advanced, options-plugins, options-dsp, "
     "options-general, options-skins, options-buttons, options-associations, about, about-version, about-logos, "
     "about-copyrights, library-move, options-library, monitor-folders, exclude-folders, scan-progress, open, "
     "open-many, save, rename, browse, add-url, edit-entry, add-folder, organize-playlists, playlist, media-search, "
     "media-filter, podcasts, tags, artwork, lyrics, vis-fx, vis-albumart, dsp-boost, dsp-filters, dsp-pitch, "
     "dsp-stereo, dsp-surround, dsp-chorus, dsp-multi, today-options) headless and "
     "writes its picture as a PNG",
     &RunRenderDialog});

}  // namespace
