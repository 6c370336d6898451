// orvanto-tool render-dialog NAME OUT.png [--in PATH]: opens one of the player's dialogs headless at the
// device profile's screen size and writes what it shows as a PNG (written aside and renamed into place).
// The file dialogs start in PATH (the current folder without it); the folder browser's tree shows ROOT as
// its root "/", so that its picture holds no folder of the machine outside ROOT.
#include <filesystem>
#include <string>
#include <system_error>

#include "app/button_keys.h"
#include "app/library_move_progress.h"
#include "app/options/options_sheet.h"
#include "command.h"
#include "controls/dialog_pictures.h"
#include "controls/file_dialogs.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"

namespace {

constexpr const char* kUsage = "usage: render-dialog NAME OUT.png [--in PATH] [--root ROOT]";

int RunRenderDialog(std::span<char*> args) {
  if (args.size() < 2 || args.size() % 2 != 0) return tool::Fail(kUsage);
  const std::string name = args[0], out = args[1];
  std::error_code ec;
  std::string folder = std::filesystem::current_path(ec).string(), root = "/";
  for (size_t i = 2; i < args.size(); i += 2) {
    const std::string option = args[i];
    if (option != "--in" && option != "--root") return tool::Fail(kUsage);
    const std::string path = std::filesystem::absolute(args[i + 1], ec).lexically_normal().string();
    if (!std::filesystem::is_directory(path, ec)) return tool::Fail(std::string(args[i + 1]) + " is not a folder");
    (option == "--in" ? folder : root) = path;
  }
  orv::SetBrowseTreeRoot(plat::text::PathFromNative(root));
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");
  plat::gdi::ConfigureScreen(plat::device::ScreenWidth(), plat::device::ScreenHeight(), 16);
  orv::AddButtonDialogPictures();
  orv::AddOptionsDialogPictures();
  orv::AddLibraryMovePicture();
  orv::AddFileDialogPictures(plat::text::PathFromNative(folder));
  std::string error;
  const auto picture = orv::DrawDialogPicture(name, &error);
  if (!picture) return tool::Fail(error);
  if (!plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), *picture, &error)) return tool::Fail(error);
  return 0;
}

const bool registered = tool::Register(
    {"render-dialog", "NAME OUT.png [--in PATH] [--root ROOT]",
     "opens a dialog (equalizer, presets, name-list, name-list-edit, name-list-add, option-tree, choice-combo, "
     "select-bar, assign-button, open, open-many, save, rename, browse, options, options-vis, options-advanced, "
     "library-move) "
     "headless and writes its picture as a PNG",
     &RunRenderDialog});

}  // namespace
