// orvanto-tool render-dialog NAME OUT.png [--in PATH]: opens one of the player's dialogs headless at the
// device profile's screen size and writes what it shows as a PNG (written aside and renamed into place).
// The file dialogs start in PATH (the current folder without it).
#include <filesystem>
#include <string>
#include <system_error>

#include "app/button_keys.h"
#include "command.h"
#include "controls/dialog_pictures.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/text/utf.h"

namespace {

constexpr const char* kUsage = "usage: render-dialog NAME OUT.png [--in PATH]";

int RunRenderDialog(std::span<char*> args) {
  if (args.size() != 2 && args.size() != 4) return tool::Fail(kUsage);
  const std::string name = args[0], out = args[1];
  std::error_code ec;
  std::string folder = std::filesystem::current_path(ec).string();
  if (args.size() == 4) {
    if (std::string(args[2]) != "--in") return tool::Fail(kUsage);
    folder = std::filesystem::absolute(args[3], ec).lexically_normal().string();
    if (!std::filesystem::is_directory(folder, ec)) return tool::Fail(std::string(args[3]) + " is not a folder");
  }
  if (std::filesystem::is_directory(out, ec)) return tool::Fail(out + " is a folder");
  plat::gdi::ConfigureScreen(plat::device::ScreenWidth(), plat::device::ScreenHeight(), 16);
  orv::AddButtonDialogPictures();
  orv::AddFileDialogPictures(plat::text::PathFromNative(folder));
  std::string error;
  const auto picture = orv::DrawDialogPicture(name, &error);
  if (!picture) return tool::Fail(error);
  if (!plat::gdi::WritePng(plat::text::Utf8ToUtf16(out), *picture, &error)) return tool::Fail(error);
  return 0;
}

const bool registered = tool::Register(
    {"render-dialog", "NAME OUT.png [--in PATH]",
     "opens a dialog (equalizer, presets, name-list, name-list-edit, name-list-add, option-tree, choice-combo, "
     "select-bar, assign-button, open, open-many, save, rename, browse) headless and writes its picture as a PNG",
     &RunRenderDialog});

}  // namespace
