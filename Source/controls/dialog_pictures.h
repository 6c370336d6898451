#pragma once
// The player's dialogs opened headless with sample contents and drawn on the device screen, for people
// to look at and for tests to compare: "equalizer" and "presets".
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/png.h"
#include "platform/ui/types.h"

namespace orv {

std::vector<std::string> DialogPictureNames();

// A dialog of the layers above this one (the program's own), shown by `show` until it is cancelled.
void AddDialogPicture(std::string name, std::function<void()> show);
// For a `show` to call before its dialog runs: `step` acts on the dialog once it is up, before the
// picture is taken.
void BeforeDialogPicture(std::function<void(plat::ui::HWND dialog)> step);

// The file dialogs ("open", "open-many", "save", "rename", "browse") started in `folder` ("rename" on
// its first file by name).
void AddFileDialogPictures(const std::u16string& folder);

// The screen while the named dialog is up; nullopt with the reason for an unknown name or a dialog that
// could not be shown.
std::optional<plat::gdi::RgbImage> DrawDialogPicture(std::string_view name, std::string* error);

}  // namespace orv
