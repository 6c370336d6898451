/*
 * Produces a picture of a named dialog by really running it. DrawDialogPicture picks the function
 * that shows the dialog, starts a timer and calls that function, which blocks in the dialog's
 * message loop. The timer fires inside that loop, where TakePicture stores the screen in g_picture
 * and posts a cancel, so the call returns and the picture is handed back. Dialogs registered
 * through AddDialogPicture join the built-in ones. The globals serve a single run, so runs must
 * not overlap.
 */
#include "controls/dialog_pictures.h"

#include <array>
#include <functional>

#include "controls/control_samples.h"
#include "controls/eq_preset_dialogs.h"
#include "controls/file_dialogs.h"
#include "controls/name_list_dialog.h"
#include "core/eq_dialog.h"
#include "foundation/paths.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/surface.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"

namespace orv {
namespace {

namespace ui = plat::ui;

// Still empty after a run if TakePicture never got to capture the screen, which DrawDialogPicture
// reports as an error.
std::optional<plat::gdi::RgbImage> g_picture;
// A step the dialog takes before its picture (another page shown, say); the picture waits for its paint.
std::function<void(ui::HWND)> g_before;

// Runs once the dialog is up and painted (timers come after painting): takes the screen and cancels the
// dialog.
void TakePicture(ui::HWND, ui::UINT, uintptr_t id, uint32_t) {
  // Timers repeat until killed, and this one has no window, so the id passed in is the handle to
  // stop it by.
  ui::KillTimer(nullptr, id);
  ui::HWND dialog = ui::GetActiveWindow();
  if (g_before) {
    // The step is moved out and g_before cleared before the call, so it runs once and the next
    // tick goes on to the capture. The fresh timer gives the dialog time to repaint in between.
    const auto before = std::move(g_before);
    g_before = nullptr;
    before(dialog);
    ui::SetTimer(nullptr, 0, 1, &TakePicture);
    return;
  }
  g_picture = ui::ScreenImage();
  // Posted, not sent, so the dialog's own loop handles the cancel after this callback has
  // returned.
  if (dialog != nullptr) ui::PostMessage(dialog, ui::WM_COMMAND, plat::dialogs::IDCANCEL, 0);
}

// The first of the 11 values is the preamp and the other ten are the bands. Smaller numbers are
// higher levels: 12 at both ends is a boost, 43 in the middle a cut.
void ShowEqualizer() {
  uint32_t on = 1;
  // A gentle smile: bass and treble up, the middle down, the preamp a little below 0 dB.
  std::array<uint8_t, 11> values = {37, 12, 18, 24, 31, 37, 43, 37, 24, 18, 12};
  ShowEqualizerDialog(nullptr, &on, values.data(), nullptr, nullptr);
}

void ShowPresets() {
  EqfLibrary library;
  std::array<uint8_t, 10> flat;
  flat.fill(31);
  for (const char16_t* name : {u"Classical", u"Club", u"Dance", u"Flat", u"Live", u"Pop", u"Rock"})
    AddEqPreset(library, name, 31, flat.data());
  library.lastName = u"Live";
  orv::ShowPresetsDialog(library, nullptr);
}

// The name-list dialog over a few playlists, as the playlist screen's "Organize Playlists" opens it.
struct SampleNames {
  static constexpr std::array<const char16_t*, 5> kNames = {u"Evening", u"Favourites", u"Road trip", u"Running",
                                                           u"Sunday morning"};
  // Copies the name and its terminating zero into buffer, which needs 15 characters for "Sunday
  // morning". An index outside 0 to 4 gives false and leaves the buffer alone.
  static bool Fill(void*, int32_t index, char16_t* buffer) {
    if (index < 0 || index >= static_cast<int32_t>(kNames.size())) return false;
    std::u16string_view name = kNames[static_cast<size_t>(index)];
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    return true;
  }
  static bool Keep(void*, ui::HWND, const char16_t*) { return false; }
};

void ShowNameList(uint32_t flags, const char16_t* initial) {
  // The request holds bare pointers to these two zeroed buffers, which stay alive because the
  // dialog is run before this function returns.
  std::array<char16_t, kNameListBufferSize> listName{}, addName{};
  NameListRequest request;
  request.flags = flags | NAMELIST_OFFER_NEW | NAMELIST_OFFER_COPY | NAMELIST_OFFER_RENAME;
  request.initialText = initial;
  request.listName = listName.data();
  request.addName = addName.data();
  request.fill = &SampleNames::Fill;
  request.onSave = &SampleNames::Keep;
  request.listCaption = u"Organize Playlists";
  request.addCaption = u"Save Playlist";
  RunNameListDialog(request);
}

// A local static is built on first use, so registering works even from another file's static
// initializer.
std::vector<std::pair<std::string, std::function<void()>>>& Added() {
  static std::vector<std::pair<std::string, std::function<void()>>> added;
  return added;
}

// The Open dialog's hook for the picture of several files: check boxes on.
bool g_selectManyDone = false;
// The hook can be called for many messages, but the flag lets the first one alone post the
// command. Posted messages are handled ahead of timers, so the check boxes are on before
// TakePicture runs.
intptr_t SelectManyHook(ui::HWND dialog, ui::UINT, ui::WPARAM, ui::LPARAM) {
  if (g_selectManyDone) return 0;
  g_selectManyDone = true;
  ui::PostMessage(dialog, ui::WM_COMMAND, IDM_FILEDLG_SELECTMANY, 0);
  return 0;
}

std::u16string FolderWithSlash(std::u16string folder) {
  AddBackslash(folder);
  return folder;
}

// Clearing the buffer first removes the rest of a longer earlier path and guarantees a terminating
// zero. Text beyond MAX_PATH - 1 characters is cut off.
void CopyInto(std::array<char16_t, MAX_PATH>& buffer, const std::u16string& text) {
  buffer.fill(0);
  std::copy_n(text.begin(), std::min(text.size(), buffer.size() - 1), buffer.begin());
}

}  // namespace

// The registered functions run later and capture nothing, so the folder and the path buffer are
// static. Calling this again changes the folder for all of these pictures, and each one refills
// the shared buffer before its dialog opens.
void AddFileDialogPictures(const std::u16string& folder) {
  static std::u16string start;
  start = FolderWithSlash(folder);
  static std::array<char16_t, MAX_PATH> buffer;
  AddDialogPicture("open", [] {
    CopyInto(buffer, start);
    ShowOpenFileDialog(nullptr, buffer.data(), nullptr, nullptr);
  });
  AddDialogPicture("open-many", [] {
    CopyInto(buffer, start);
    FileDialogRequest r;
    InitFileDialogRequest(nullptr, &r);
    r.file = buffer.data();
    r.fileTitle = nullptr;
    r.flags = OFN_ALLOWMULTISELECT;
    r.hook = &SelectManyHook;
    // Reset for each run; otherwise a second picture would come out without the check boxes.
    g_selectManyDone = false;
    RunOpenDialog(&r);
  });
  AddDialogPicture("save", [] {
    CopyInto(buffer, start);
    ShowSaveFileDialog(nullptr, buffer.data(), nullptr, nullptr);
  });
  AddDialogPicture("rename", [] {
    std::vector<FolderEntry> entries = ReadFolderEntries(start, u"*.*");
    SortFolderEntries(entries, 1);
    std::u16string path = start;
    // Stops at the first plain file whose full path can be built, leaving that path for the
    // dialog. With no file in the folder, path stays the folder itself.
    for (const FolderEntry& e : entries)
      if (e.group == FolderEntry::File && CombinePath(path, start, e.data.name)) break;
    CopyInto(buffer, path);
    ShowRenameFileDialog(nullptr, buffer.data(), nullptr);
  });
  AddDialogPicture("browse", [] {
    CopyInto(buffer, start);
    ShowBrowseFolderDialog(nullptr, buffer.data(), nullptr);
  });
}

// The literal names must match the comparisons in DrawDialogPicture, whose error message lists
// what this returns.
std::vector<std::string> DialogPictureNames() {
  std::vector<std::string> names = {"equalizer",    "presets",      "name-list", "name-list-edit", "name-list-add",
                                    "option-tree", "choice-combo", "select-bar"};
  for (const auto& [name, show] : Added()) names.push_back(name);
  return names;
}

void BeforeDialogPicture(std::function<void(ui::HWND)> step) { g_before = std::move(step); }

// A name registered before keeps its place and gets the new function, so Added holds no
// duplicates.
void AddDialogPicture(std::string name, std::function<void()> show) {
  for (auto& [known, shown] : Added()) {
    if (known == name) {
      shown = std::move(show);
      return;
    }
  }
  Added().emplace_back(std::move(name), std::move(show));
}

std::optional<plat::gdi::RgbImage> DrawDialogPicture(std::string_view name, std::string* error) {
  std::function<void()> show;
  if (name == "equalizer") show = ShowEqualizer;
  if (name == "presets") show = ShowPresets;
  if (name == "name-list") show = [] { ShowNameList(0, nullptr); };
  // Sets its step from inside show, replacing one left by BeforeDialogPicture. The step sends the
  // command for the second page, counted from 0.
  if (name == "name-list-edit") {
    show = [] {
      // The "Add / Delete" page.
      g_before = [](ui::HWND sheet) { ui::SendMessage(sheet, ui::WM_COMMAND, plat::dialogs::kFirstPageCommand + 1, 0); };
      ShowNameList(0, nullptr);
    };
  }
  if (name == "name-list-add") show = [] { ShowNameList(NAMELIST_ADD_MODE, u"Road trip 2"); };
  if (name == "option-tree") show = ShowOptionTreeSample;
  if (name == "choice-combo") show = ShowChoiceComboSample;
  if (name == "select-bar") show = ShowSelectBarSample;
  // Checked last, so a registered dialog takes precedence over a built-in one of the same name.
  for (const auto& [known, shown] : Added())
    if (known == name) show = shown;
  if (!show) {
    if (error) {
      std::string names;
      for (const std::string& known : DialogPictureNames()) names += (names.empty() ? "" : ", ") + known;
      *error = "no dialog named '" + std::string(name) + "' (" + names + ")";
    }
    return std::nullopt;
  }
  plat::controls::InitCommonControls();
  // Moving out of an optional leaves it engaged, so without this reset a failed run after a good
  // one would pass as a success.
  g_picture.reset();
  // Started before show because show does not return until the dialog has closed.
  ui::SetTimer(nullptr, 0, 1, &TakePicture);
  show();
  if (!g_picture && error) *error = "the " + std::string(name) + " dialog could not be shown";
  return std::move(g_picture);
}

}  // namespace orv
