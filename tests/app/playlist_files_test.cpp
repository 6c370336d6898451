// The playlist files and the entry dialogs through the real main window and core: default names in the
// playlist folder or Documents (XDG, under a temporary HOME), create, save as, rename, the Organize
// Playlists operations over a real Playlist, and the Edit Playlist Entry, Add URL and Add Folder dialogs
// driven from inside their own message loops.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../controls/dialog_script.h"
#include "app/playlist_screen/playlist_files.h"
#include "app/playlist_screen/playlist_view.h"
#include "controls/dir_view.h"
#include "controls/file_dialogs.h"
#include "controls/name_list_dialog.h"
#include "core/mru_list.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "main_window_fixture.h"
#include "platform/controls/combobox.h"
#include "platform/controls/listbox.h"
#include "platform/controls/menus.h"
#include "platform/controls/tree_view.h"
#include "platform/controls/message_box.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/property_sheet.h"
#include "platform/folders/folders.h"
#include "platform/modules/modules.h"
#include "playlist/messages.h"
#include "playlist/playlist.h"
#include "playlist/playlist_saving.h"
#include "platform/base/errors.h"
#include "platform/ui/message.h"
#include "pluginapi/host_messages.h"
#include "test_paths.h"

namespace app_playlist_files_test {

namespace {

using namespace app_test;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;
namespace fs = std::filesystem;
using orv::testing::Script;
using plat::text::Utf16ToUtf8;
using plat::text::Utf8ToUtf16;

// Gives the file names in a folder, sorted, because a directory is read in no fixed order and the
// tests compare whole vectors. A folder that cannot be opened gives an empty vector through the
// error code instead of throwing. The order is by byte value, so capitals come before small
// letters: "Road.m3u8" stands before "plain".
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Replaces whatever the file held. Binary mode keeps line ends as given, which the byte-for-byte
// comparisons rely on. The folder must exist already, as a failed open is not reported here.
void Touch(const std::string& path, const std::string& text = "") { std::ofstream(path, std::ios::binary) << text; }

// A playlist files list as the folder scan keeps it: every file of the folder, in path order.
void FillFilesList(orv::Playlist& files, const std::string& folder) {
  files.Clear();
  std::vector<std::string> names = Names(folder);
  for (const std::string& name : names) files.Insert(Utf8ToUtf16(folder + "/" + name), -1, nullptr, -2);
}

// Compares whole paths exactly, case included, and gives -1 for a path the list does not hold.
// Callers pass the result straight on as the row index, so the list has to be filled from the
// folder's present state first.
int32_t IndexOf(const orv::Playlist& files, const std::string& path) {
  for (int32_t i = 0; i < files.GetCount(); ++i)
    if (files.GetEntryPath(i) == Utf8ToUtf16(path)) return i;
  return -1;
}

// The first page's window. Later pages follow at the next ids, as the Organize Playlists test uses
// with kFirstPageWindowId + 1.
ui::HWND PageOf(ui::HWND sheet) { return dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId); }

// Types into the open file dialog's name field and confirms.
void TypeIntoFileDialog(ui::HWND sheet, const std::u16string& name) {
  ui::HWND page = PageOf(sheet);
  // ASSERT_NE leaves just this helper when it fails, so no text or command goes to a null window,
  // while the calling test runs on.
  ASSERT_NE(page, nullptr) << "a file dialog is up";
  dlg::SetDlgItemText(page, orv::IDC_FILEDLG_NAME, name.c_str());
  ui::SendMessage(page, ui::WM_COMMAND, dlg::IDOK, 0);
}
void CancelFileDialog(ui::HWND sheet) { ui::SendMessage(PageOf(sheet), ui::WM_COMMAND, dlg::IDCANCEL, 0); }

// Runs each test on the real main window and core, with HOME in the temporary folder home_. The
// playlist location is set to "lists" below it, while "Documents" is the place used when no
// location holds. Tests queue dialog steps with Script before making the call that opens the
// dialog, because that call returns only once the dialog has closed.
class PlaylistFiles : public AppMainWindow {
 protected:
  void SetUp() override {
    // The environment and both folders are prepared before the base class starts the window and
    // core, so that anything they look up below HOME while starting is found in the temporary
    // folder.
    env_.Set("HOME", home_.path());
    env_.Set("XDG_CONFIG_HOME", home_ / "config");
    fs::create_directories(documents);
    fs::create_directories(folder);
    AppMainWindow::SetUp();
    std::u16string f = Utf8ToUtf16(folder);
    SetLocation(f);
    core = orv::PeekPlayerCore();
    // The next line dereferences the core, so a missing one has to end SetUp here.
    ASSERT_NE(core, nullptr);
    list = core->GetPlaylist();
  }
  void TearDown() override {
    // Steps that a failed test left queued are dropped, or they would run against the dialogs of
    // the next test.
    orv::testing::g_steps.clear();
    AppMainWindow::TearDown();
  }
  // Sets the fixed-size location setting. The whole array is zeroed first and at most its size
  // less one unit is copied, so the text stays terminated, nothing of a longer earlier location
  // remains, and a location that is too long is cut.
  void SetLocation(const std::u16string& location) {
    // The reference keeps the array type, which std::begin, std::end and std::size need; a plain
    // auto would decay to a pointer.
    auto& target = orv::GetSettings().playlistLocation;
    std::fill(std::begin(target), std::end(target), 0);
    std::copy_n(location.begin(), std::min(location.size(), std::size(target) - 1), target);
  }
  void FillList(std::initializer_list<const char16_t*> paths) {
    list->Clear();
    for (const char16_t* p : paths) list->Insert(p, -1, nullptr, -2);
  }
  std::u16string U(const std::string& path) const { return Utf8ToUtf16(path); }

  // Both paths are built from home_, a member of the base class and therefore constructed before
  // them.
  const std::string documents = home_ / "Documents";
  const std::string folder = home_ / "lists";
  // The core is borrowed from the running program and the list from the core. Both are looked up
  // again in every SetUp and are not released here.
  orv::PlayerCore* core = nullptr;
  orv::Playlist* list = nullptr;
};

// Each row rebuilds the folder, sets the location and extension, and asks for a default path. In
// the second row "Playlist.m3u8" and "Playlist #2.m3u8" are taken, so number 3 is the first free
// one. In the fourth row the existing ".m3u8" file does not count against "Playlist.pls", because
// the whole name with its extension has to be free.
TEST_F(PlaylistFiles, DefaultNamesTakeTheFirstFreeNumberInThePlaylistFolderOrDocuments) {
  struct Case {
    std::string location;  // "" empty, else below HOME
    std::vector<std::string> existing;
    std::u16string extension;
    std::string expected;
  } cases[] = {
      {"lists", {}, u"", "lists/Playlist.m3u8"},
      {"lists", {"Playlist.m3u8", "Playlist #2.m3u8"}, u"", "lists/Playlist #3.m3u8"},
      {"lists/", {"Playlist.m3u8"}, u"", "lists/Playlist #2.m3u8"},  // a trailing separator goes
      {"lists", {"Playlist.m3u8"}, u"pls", "lists/Playlist.pls"},
      {"", {}, u"", "Documents/Playlist.m3u8"},
      {"missing", {}, u"", "Documents/Playlist.m3u8"},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder);
    // An emptied folder per row keeps the files of one row from shifting the number expected in
    // the next.
    fs::create_directories(folder);
    for (const std::string& name : c.existing) Touch(folder + "/" + name);
    // An empty location must stay empty: joined to home_ it would name the home folder itself,
    // which exists, and the Documents fallback would not be tested.
    SetLocation(c.location.empty() ? u"" : U(home_ / c.location));
    auto& ext = orv::GetSettings().playlistDefExt;
    // Zeroing first terminates the copy below and clears the "pls" of the fourth row before the
    // fifth, which expects the default extension again.
    std::fill(std::begin(ext), std::end(ext), 0);
    std::copy(c.extension.begin(), c.extension.end(), ext);
    EXPECT_EQ(Utf16ToUtf8(orv::GetDefaultPlaylistPath()), home_ / c.expected) << c.location;
  }
  EXPECT_EQ(orv::GetPlaylistFileDisplayName(u"/a/Road trip.m3u8"), u"Road trip");
  // The dot in the folder "a.b" must not be taken for the start of an extension: only the last
  // part of the path counts.
  EXPECT_EQ(orv::GetPlaylistFileDisplayName(u"/a.b/plain"), u"plain");
}

TEST_F(PlaylistFiles, CreateSaveAsAndRenameKeepTheSourceOnTheFile) {
  // The list starts with no playlist file behind it. CreateNewPlaylist then has to choose the
  // default name, write the file and make it the source, and the later steps build on that source.
  list->SetSource(orv::kLocalContentSource);
  FillList({u"/music/a.mp3", u"/music/b.mp3"});
  ASSERT_EQ(list->GetCount(), 2);
  ASSERT_TRUE(orv::CreateNewPlaylist(nullptr, list));
  const std::string created = folder + "/Playlist.m3u8";
  EXPECT_EQ(list->GetSource(), U(created));
  EXPECT_NE(ReadText(created).find("/music/b.mp3"), std::string::npos) << ReadText(created);

  // Save As proposes the source; the user types another name in the folder.
  Script({{5, [](ui::HWND sheet) { TypeIntoFileDialog(sheet, u"Evening"); }}});
  ASSERT_TRUE(orv::SavePlaylistAs(nullptr, list));
  // The typed "Evening" has no extension, so the file gets the ".m3u8" of the proposed name.
  EXPECT_EQ(list->GetSource(), U(folder + "/Evening.m3u8"));
  EXPECT_NE(ReadText(folder + "/Evening.m3u8").find("/music/a.mp3"), std::string::npos);

  // Cancelled: nothing changes.
  Script({{5, [](ui::HWND sheet) { CancelFileDialog(sheet); }}});
  EXPECT_FALSE(orv::SavePlaylistAs(nullptr, list));
  // A null list is refused. The cancelling step has been used up by the call before, so no step
  // would be left to close a dialog opened here.
  EXPECT_FALSE(orv::RenamePlaylistWithDialog(nullptr, nullptr));
  EXPECT_EQ(list->GetSource(), U(folder + "/Evening.m3u8"));

  Script({{5, [](ui::HWND sheet) { TypeIntoFileDialog(sheet, u"Night"); }}});
  ASSERT_TRUE(orv::RenamePlaylistWithDialog(nullptr, list));
  EXPECT_EQ(list->GetSource(), U(folder + "/Night.m3u8"));
  // Shows the difference between the two operations: Save As left the earlier "Playlist.m3u8" in
  // place, while the rename moved "Evening.m3u8" and left nothing under the old name.
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"Night.m3u8", "Playlist.m3u8"}));
}

// In the first row "c.m3u" is the source and is deleted; of "b.m3u" and "d.m3u" the lowest path is
// "b.m3u", which becomes the source and is loaded, so the current entry is "/b/1.mp3". Deleting a
// file that is not the source leaves the source alone, and deleting the last file leaves Local
// Content.
TEST_F(PlaylistFiles, OrganizeDeleteFollowsTheSourceToTheLowestRemainingPath) {
  struct Case {
    std::vector<std::string> files;
    std::string source;
    std::string deleted;
    std::string shownName;  // what the list showed for the row
    int answer;
    std::vector<std::string> left;
    std::string sourceAfter;  // "-" Local Content
    // Left empty where the row does not check the list's content.
    std::string currentAfter;
  } cases[] = {
      {{"b.m3u", "c.m3u", "d.m3u"}, "c.m3u", "c.m3u", "c", ctl::IDYES, {"b.m3u", "d.m3u"}, "b.m3u", "/b/1.mp3"},
      {{"b.m3u", "c.m3u"}, "c.m3u", "b.m3u", "b", ctl::IDYES, {"c.m3u"}, "c.m3u", ""},
      {{"c.m3u"}, "c.m3u", "c.m3u", "c", ctl::IDYES, {}, "-", ""},
      {{"b.m3u", "c.m3u"}, "c.m3u", "c.m3u", "c", ctl::IDNO, {"b.m3u", "c.m3u"}, "c.m3u", ""},
      // The row moved meanwhile: the name shown is not the file's any more.
      {{"b.m3u", "c.m3u"}, "c.m3u", "c.m3u", "b", ctl::IDYES, {"b.m3u", "c.m3u"}, "c.m3u", ""},
  };
  for (const Case& c : cases) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    // Each file holds one entry named after its first letter, so the current path tells which file
    // was loaded: "b.m3u" holds "/b/1.mp3".
    for (const std::string& name : c.files) Touch(folder + "/" + name, "/" + name.substr(0, 1) + "/1.mp3\n");
    orv::Playlist files(nullptr);
    FillFilesList(files, folder);
    // An entry that none of the files holds, so a count of one with a path from a file proves the
    // list was replaced and not added to.
    FillList({u"/x/current.mp3"});
    list->SetSource(U(folder + "/" + c.source));
    orv::PlaylistFilesContext context{list, &files};
    const int32_t index = IndexOf(files, folder + "/" + c.deleted);
    ctl::ScriptedAnswerer answers({c.answer});
    // The expected result follows the user's answer, not the deletion. The last row answers yes
    // and expects true, although the file stays because the shown name "b" is not that of "c.m3u".
    EXPECT_EQ(orv::OrganizePlaylistsDelete(&context, nullptr, index, U(c.shownName)), c.answer == ctl::IDYES);
    // One question is expected in every row, also where nothing is deleted in the end. The
    // assertion also guards the element access below.
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, u"Playlist will be permanently deleted.  Continue?");
    EXPECT_EQ(Names(folder), c.left) << c.deleted;
    const std::u16string expected = c.sourceAfter == "-" ? std::u16string(orv::kLocalContentSource)
                                                         : U(folder + "/" + c.sourceAfter);
    EXPECT_EQ(list->GetSource(), expected) << c.deleted;
    if (!c.currentAfter.empty()) {
      std::u16string current;
      list->GetCurrentPath(&current);
      EXPECT_EQ(Utf16ToUtf8(current), c.currentAfter);
      EXPECT_EQ(list->GetCount(), 1);
    }
  }
}

// A playlist made each way the screen offers, then deleted from Organize Playlists, stays deleted when the
// list changes afterwards: its saver stops whatever the source spells. Organize's Add keeps the typed name
// without the ".m3u" it writes as the source; its saver once outlived the deletion and wrote the file back.
TEST_F(PlaylistFiles, ADeletedPlaylistStaysGoneWhenTheListChangesAfter) {
  orv::Playlist files(nullptr);
  orv::PlaylistFilesContext context{list, &files};
  const auto add = [&](const char16_t* name) { return orv::OrganizePlaylistsAdd(&context, nullptr, name); };
  // Refills the files list before looking up the row, since the file to rename was made after the
  // list was last filled and its index would otherwise be missing.
  const auto renameFromOrganize = [&](const std::string& file, const std::u16string& to) {
    FillFilesList(files, folder);
    Script({{5, [to](ui::HWND sheet) { TypeIntoFileDialog(sheet, to); }}});
    return orv::OrganizePlaylistsRename(&context, nullptr, IndexOf(files, folder + "/" + file));
  };
  // The folder that "Organize's New" picks in its second dialog. It holds a file and exists on
  // disk, as Add Folder refuses a folder that does not exist.
  const std::string chosen = home_ / "chosen";
  fs::create_directories(chosen);
  Touch(chosen + "/c.mp3");
  const struct {
    const char* way;
    std::function<bool()> make;
    std::string file;  // what the way leaves in the playlist folder
  } ways[] = {
      {"Add", [&] { return add(u"Mix"); }, "Mix.m3u"},
      {"Add, with an extension", [&] { return add(u"Mix.m3u8"); }, "Mix.m3u8"},
      {"Create New Playlist", [&] { return orv::CreateNewPlaylist(nullptr, list); }, "Playlist.m3u8"},
      {"Organize's New",
       [&] {
         // CreatePlaylistFile opens two dialogs one after the other here, so two steps are queued
         // in that order: the file dialog for the name, then the folder dialog, where the path
         // goes into field 1067.
         Script({{5, [](ui::HWND sheet) { TypeIntoFileDialog(sheet, u"Fresh"); }},
                 {5, [&](ui::HWND dialog) {
                    dlg::SetDlgItemText(dialog, 1067, U(chosen).c_str());
                    ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
                  }}});
         return orv::CreatePlaylistFile(&context, nullptr, 0, true);
       },
       "Fresh.m3u8"},
      {"Save As",
       [&] {
         Script({{5, [](ui::HWND sheet) { TypeIntoFileDialog(sheet, u"Evening"); }}});
         return orv::SavePlaylistAs(nullptr, list);
       },
       "Evening.m3u8"},
      {"Rename from Organize, after Add", [&] { return add(u"Mix") && renameFromOrganize("Mix.m3u", u"Trip"); },
       "Trip.m3u"},
      {"Rename, after Add",
       [&] {
         // Returns before queuing the step, so that a failed Add leaves none behind for a later
         // dialog.
         if (!add(u"Mix")) return false;
         Script({{5, [](ui::HWND sheet) { TypeIntoFileDialog(sheet, u"Night"); }}});
         return orv::RenamePlaylistWithDialog(nullptr, list);
       },
       "Night.m3u"},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    fs::remove_all(folder);
    fs::create_directories(folder);
    list->SetSource(orv::kLocalContentSource);
    FillList({u"/music/a.mp3"});
    ASSERT_TRUE(w.make());
    // The folder must hold exactly the one file, which also shows that the ways ending in a rename
    // left nothing under the name "Mix.m3u".
    ASSERT_EQ(Names(folder), std::vector<std::string>{w.file});
    const std::string path = folder + "/" + w.file;
    // The saver keeps the file written: a change reaches it.
    list->Insert(u"/music/b.mp3", -1, nullptr, -2);
    // The flush has the pending change written now, so the file can be read at once instead of
    // waiting for the background save. This first insert and flush prove that a saver is at work;
    // without that, the absence of a file at the end would prove nothing.
    list->Notify(orv::WMU_PL_FLUSH, 0, 0);
    ASSERT_NE(ReadText(path).find("/music/b.mp3"), std::string::npos) << ReadText(path);

    FillFilesList(files, folder);
    ctl::ScriptedAnswerer answers({ctl::IDYES});
    // The shown name is derived from the same path, so it matches the row. With a name that does
    // not match, the deletion would leave the file in place.
    EXPECT_TRUE(orv::OrganizePlaylistsDelete(&context, nullptr, IndexOf(files, path),
                                             orv::GetPlaylistFileDisplayName(U(path))));
    EXPECT_EQ(Names(folder), std::vector<std::string>{});
    EXPECT_EQ(list->GetSource(), orv::kLocalContentSource) << "no playlist file is left";
    // The same insert and flush that reached the file before the deletion. If a saver still held
    // the old path, the file would appear again here.
    list->Insert(u"/music/c.mp3", -1, nullptr, -2);
    list->Notify(orv::WMU_PL_FLUSH, 0, 0);
    EXPECT_EQ(Names(folder), std::vector<std::string>{}) << "written back";
  }
}

TEST_F(PlaylistFiles, OrganizeAddWritesIntoThePlaylistFolderRefusesPathsAndAsksBeforeReplacing) {
  FillList({u"/music/a.mp3"});
  list->SetSource(U(folder + "/Old.m3u8"));
  orv::Playlist files(nullptr);
  orv::PlaylistFilesContext context{list, &files};

  // A step up, both kinds of separator and a bare ".." are refused. Each name gets its own
  // answerer, so the count of one box holds for that name alone.
  for (const char16_t* name : {u"../escape", u"sub/name", u"a\\b", u".."}) {
    ctl::ScriptedAnswerer answers;
    EXPECT_FALSE(orv::OrganizePlaylistsAdd(&context, nullptr, name)) << Utf16ToUtf8(name);
    EXPECT_EQ(answers.Asked().size(), 1u) << "the user hears why";
  }
  // The playlist folder is "lists" below home_, so "../escape" with the added ".m3u" would have
  // landed exactly here.
  EXPECT_FALSE(fs::exists(home_ / "escape.m3u"));
  EXPECT_TRUE(Names(folder).empty());
  EXPECT_FALSE(orv::OrganizePlaylistsAdd(&context, nullptr, u""));

  // Into the folder the player saves playlists in, where the chooser finds them (Documents only when
  // no such folder is set). Without a playlist extension the file gets ".m3u"; the source stays the
  // typed name.
  ASSERT_TRUE(orv::OrganizePlaylistsAdd(&context, nullptr, u"Mix"));
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"Mix.m3u"}));
  EXPECT_TRUE(Names(documents).empty());
  EXPECT_EQ(list->GetSource(), U(folder + "/Mix"));

  // The content differs from the list's, so the checks below can tell a kept file from a replaced
  // one.
  Touch(folder + "/Keep.m3u8", "#EXTM3U\n/kept.mp3\n");
  {
    ctl::ScriptedAnswerer answers({ctl::IDNO});
    EXPECT_FALSE(orv::OrganizePlaylistsAdd(&context, nullptr, u"Keep.m3u8"));
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, u"A playlist named 'Keep.m3u8' already exists.  Replace it?");
    EXPECT_NE(ReadText(folder + "/Keep.m3u8").find("/kept.mp3"), std::string::npos);
    // A refused replacement leaves the source as well as the file alone: it is still the "Mix"
    // added above.
    EXPECT_EQ(list->GetSource(), U(folder + "/Mix"));
  }
  {
    ctl::ScriptedAnswerer answers({ctl::IDYES});
    EXPECT_TRUE(orv::OrganizePlaylistsAdd(&context, nullptr, u"Keep.m3u8"));
    EXPECT_NE(ReadText(folder + "/Keep.m3u8").find("/music/a.mp3"), std::string::npos);
    EXPECT_EQ(list->GetSource(), U(folder + "/Keep.m3u8"));
  }
}

// Keeping a playlist makes a missing Documents folder; a save that cannot be made is told, naming the
// file and why, and leaves the playlist as it was. Every save joins the playlist files list at once.
TEST_F(PlaylistFiles, SavesMakeDocumentsTellFailuresAndJoinTheFilesList) {
  // With no location set, the default path falls to Documents, which the next line removes, so the
  // save has to make that folder itself.
  SetLocation(u"");
  fs::remove_all(documents);
  FillList({u"/music/a.mp3"});
  list->SetSource(nullptr);
  {
    ctl::ScriptedAnswerer answers;
    ASSERT_TRUE(orv::CreateNewPlaylist(nullptr, list));
    // Making the folder is done silently: neither a question nor a message may come up.
    EXPECT_TRUE(answers.Asked().empty());
  }
  const std::string kept = documents + "/Playlist.m3u8";
  EXPECT_NE(ReadText(kept).find("/music/a.mp3"), std::string::npos);
  EXPECT_EQ(list->GetSource(), U(kept));
  // This is the program's own files list, not one filled by the test, so finding the new file in
  // it shows that the save put it there.
  orv::Playlist* files = orv::GetPlaylistFilesList();
  ASSERT_NE(files, nullptr);
  EXPECT_GE(IndexOf(*files, kept), 0) << "listed at once";

  // Both rows point Documents at a place where the save must fail. In the first, the parent
  // "missing" is absent as well, unlike above, where HOME was there to make Documents in. In the
  // second, the folder exists but does not allow new files.
  struct Case {
    const char* what;
    std::string documentsDir;  // XDG_DOCUMENTS_DIR, below HOME
    std::string reason;
  } cases[] = {
      {"no folder to make it in", "missing/Documents", "its folder does not exist"},
      {"a folder that may not be written", "locked", "permission denied"},
  };
  fs::create_directories(home_ / "locked");
  // Read and execute let the folder be entered and listed; without write permission no file can be
  // created in it.
  fs::permissions(home_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The superuser is not held back by the permission bits, so the save would succeed and the row
    // could not show the failure.
    if (c.reason == "permission denied" && geteuid() == 0) continue;
    fs::create_directories(home_ / "config");
    // The file is rewritten for each row below the XDG_CONFIG_HOME set in SetUp, and the next
    // default path is expected to follow it.
    Touch(home_ / "config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/" + c.documentsDir + "\"\n");
    list->SetSource(nullptr);
    ctl::ScriptedAnswerer answers;
    EXPECT_FALSE(orv::CreateNewPlaylist(nullptr, list));
    ASSERT_EQ(answers.Asked().size(), 1u);
    // The message has to name the full path that was tried, default file name included, so the
    // expected path is built from the row's folder.
    const std::string file = home_ / (c.documentsDir + "/Playlist.m3u8");
    EXPECT_EQ(Utf16ToUtf8(answers.Asked()[0].text),
              "The playlist could not be saved as '" + file + "': " + c.reason + ".");
    // A failed creation must not leave its path as the source, or later changes would be saved
    // towards a file that could not be made.
    EXPECT_EQ(list->GetSource(), u"");
    EXPECT_FALSE(fs::exists(file));
  }
  // Gives the write permission back, which creating or removing anything inside the folder needs.
  fs::permissions(home_ / "locked", fs::perms::owner_all);
}

// The player closes under its dialogs (their loops are being ended): a store the dialogs still pass on,
// such as the Add page's name, writes nothing, and the kept playlist and the source stay as they were.
TEST_F(PlaylistFiles, NothingIsWrittenFromTheDialogsWhileThePlayerCloses) {
  FillList({u"/music/a.mp3"});
  const std::string road = folder + "/Road Trip.m3u";
  // The entry is not one the list holds, and the line ends are "\r\n", so any rewrite of the file
  // would show in the exact comparison below.
  Touch(road, "#EXTM3U\r\n/music/kept.mp3\r\n");
  // The source has no extension although the file has one, which is the state Organize's Add
  // leaves behind.
  list->SetSource(U(folder + "/Road Trip"));
  orv::Playlist files(nullptr);
  orv::PlaylistFilesContext context{list, &files};
  {
    // Yes is ready for any question about replacing "Road Trip.m3u", so a refusal cannot come from
    // the user's answer.
    ctl::ScriptedAnswerer answers({ctl::IDYES, ctl::IDYES});
    // A modal loop has to be open when EndModalLoops is called, as it is when the player closes
    // under a dialog. The three calls are made inside the block while that state lasts.
    ui::ModalLoop loop;
    ui::EndModalLoops();
    EXPECT_FALSE(orv::OrganizePlaylistsAdd(&context, nullptr, u"Road Trip"));
    EXPECT_FALSE(orv::OrganizePlaylistsAdd(&context, nullptr, u"Other"));
    EXPECT_FALSE(orv::CreateNewPlaylist(nullptr, list));
  }
  EXPECT_EQ(ReadText(road), "#EXTM3U\r\n/music/kept.mp3\r\n");
  // Neither "Other.m3u" nor a default "Playlist.m3u8" may have appeared.
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"Road Trip.m3u"}));
  EXPECT_EQ(list->GetSource(), U(folder + "/Road Trip"));
}

// A background save that fails is told once, by a message box on the main window's thread that names
// the file and why, also when the failure was met on another thread; the next save that can be made
// writes the list whole.
TEST_F(PlaylistFiles, AFailedBackgroundSaveIsToldOnceOnTheWindowsThread) {
  const std::string blocked = home_ / "blocked";
  // A plain file stands where the path needs a folder, so nothing can be created below it until it
  // is replaced further down.
  Touch(blocked, "a file where the folder should be");
  const std::string file = blocked + "/Road Trip.m3u8";
  FillList({u"/music/a.mp3"});
  // Put in place before the source is set, so that whenever the save is tried, its message box is
  // answered and recorded.
  ctl::ScriptedAnswerer answers;
  list->SetSource(U(file));
  list->Insert(u"/music/b.mp3", -1, nullptr, -2);
  // The box is shown from the window's message loop, so the test keeps that loop running until a
  // box has been recorded.
  Pump([&] { return !answers.Asked().empty(); });
  ASSERT_EQ(answers.Asked().size(), 1u);
  EXPECT_EQ(Utf16ToUtf8(answers.Asked()[0].text),
            "The playlist could not be saved as '" + file + "': its folder does not exist.");
  list->Insert(u"/music/c.mp3", -1, nullptr, -2);
  // The condition is never true, so the loop runs for its full time. That gives further saves the
  // chance to fail, and the count must still be one.
  Pump([] { return false; }, 4000);
  EXPECT_EQ(answers.Asked().size(), 1u) << "told at every try";

  // The file gives way to a folder of the same name, so the unchanged source path can now be
  // written.
  fs::remove(blocked);
  fs::create_directories(blocked);
  list->Insert(u"/music/d.mp3", -1, nullptr, -2);
  // Waits for the newest entry to reach the file, as the save happens in the background at no
  // fixed moment.
  Pump([&] { return ReadText(file).find("/music/d.mp3") != std::string::npos; });
  const std::string text = ReadText(file);
  // The entries b and c were added while saving failed. Finding them beside d shows that the whole
  // list was written, not just the last change.
  for (const char* name : {"/music/a.mp3", "/music/b.mp3", "/music/c.mp3", "/music/d.mp3"})
    EXPECT_NE(text.find(name), std::string::npos) << name;

  const std::string other = home_ / "other.m3u";
  // The thread is joined before the count is read, so a box opened on it would already be
  // recorded. The path is a new one, and its box has to wait until the window's loop runs again
  // below.
  std::thread([&] { orv::ReportBackgroundSave(U(other), false, plat::ERROR_ACCESS_DENIED); }).join();
  EXPECT_EQ(answers.Asked().size(), 1u) << "a box on the saving thread";
  Pump([&] { return answers.Asked().size() == 2; });
  ASSERT_EQ(answers.Asked().size(), 2u);
  EXPECT_EQ(Utf16ToUtf8(answers.Asked()[1].text), "The playlist could not be saved as '" + other + "': permission denied.");
  orv::ReportBackgroundSave(U(other), true, 0);
  list->SetSource(nullptr);
}

TEST_F(PlaylistFiles, OrganizeCopyAndRenameWorkInThePlaylistFolder) {
  Touch(folder + "/Road.m3u8", "/a.mp3\n");
  Touch(folder + "/plain", "/b.mp3\n");
  orv::Playlist files(nullptr);
  FillFilesList(files, folder);
  orv::PlaylistFilesContext context{list, &files};
  // The copy takes its extension from the file, so a file without one is refused.
  EXPECT_FALSE(orv::OrganizePlaylistsCopy(&context, nullptr, IndexOf(files, folder + "/plain")))
      << "a file without an extension";

  // The copy takes the first free default name with the file's own extension, then the user names it.
  Touch(folder + "/Playlist.m3u8");
  // "Playlist.m3u8" was put there to occupy the first default name, so the copy has to start under
  // another one before the typed name replaces it.
  Script({{5, [](ui::HWND sheet) { TypeIntoFileDialog(sheet, u"Road again"); }}});
  ASSERT_TRUE(orv::OrganizePlaylistsCopy(&context, nullptr, IndexOf(files, folder + "/Road.m3u8")));
  // All four names are checked together: the occupied "Playlist.m3u8" is still there, the original
  // "Road.m3u8" remains, and no default-named copy is left over.
  EXPECT_EQ(Names(folder), (std::vector<std::string>{"Playlist.m3u8", "Road again.m3u8", "Road.m3u8", "plain"}));
  EXPECT_EQ(ReadText(folder + "/Road again.m3u8"), "/a.mp3\n");

  list->SetSource(U(folder + "/Road.m3u8"));
  // The copy added a file to the folder, so the rows have to be read again before an index is
  // taken.
  FillFilesList(files, folder);
  Script({{5, [](ui::HWND sheet) { TypeIntoFileDialog(sheet, u"Trip"); }}});
  ASSERT_TRUE(orv::OrganizePlaylistsRename(&context, nullptr, IndexOf(files, folder + "/Road.m3u8")));
  EXPECT_EQ(list->GetSource(), U(folder + "/Trip.m3u8")) << "the source follows its file";
  EXPECT_TRUE(fs::exists(folder + "/Trip.m3u8"));
  EXPECT_FALSE(fs::exists(folder + "/Road.m3u8"));
}

TEST_F(PlaylistFiles, EditEntryGivesBackAtMost4095Units) {
  // 5001 units in all, longer than the buffer. The expected result is the first 4095: the slash
  // and 4094 times "x", with the last unit of the buffer left for the terminator.
  const std::u16string longPath = u"/" + std::u16string(5000, u'x');
  struct Case {
    std::u16string typed;
    bool ok;
    std::u16string expected;
  } cases[] = {
      {u"/music/new.mp3", true, u"/music/new.mp3"},
      {longPath, true, longPath.substr(0, orv::kEditEntryBufferUnits - 1)},
      {u"/ignored.mp3", false, u""},
  };
  for (const Case& c : cases) {
    // Stays null if the scripted step did not run, so the assertion below shows that a dialog
    // really opened.
    ui::HWND seen = nullptr;
    std::u16string oldShown;
    const std::u16string typed = c.typed;
    const bool ok = c.ok;
    Script({{5, [&, typed, ok](ui::HWND dialog) {
               seen = dialog;
               char16_t text[64] = {};
               // Item 1077 shows the old entry, and item 1078 takes the new one.
               dlg::GetDlgItemText(dialog, 1077, text, 64);
               oldShown = text;
               dlg::SetDlgItemText(dialog, 1078, typed.c_str());
               ui::SendMessage(dialog, ui::WM_COMMAND, ok ? dlg::IDOK : dlg::IDCANCEL, 0);
             }}});
    const auto result = orv::ShowEditEntryDialog(window_, u"/music/old.mp3");
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(oldShown, u"/music/old.mp3");
    // A cancelled dialog gives no value at all, which a caller can tell apart from a typed text.
    EXPECT_EQ(result.has_value(), c.ok);
    if (result) {
      EXPECT_EQ(*result, c.expected);
    }
  }
}

// The first dialog stores its URL and the second one, opened by another call, has to offer it. The
// list must hold exactly that URL, so a URL stored twice or left from elsewhere would fail.
TEST_F(PlaylistFiles, AddUrlOffersEarlierUrlsAndTheMainMenuAppendsIt) {
  orv::MruList* history = core->GetMruList();
  ASSERT_NE(history, nullptr);
  std::vector<std::u16string> offered;
  Script({{5, [&](ui::HWND dialog) {
             ASSERT_NE(dlg::GetDlgItem(dialog, 1033), nullptr);
             dlg::SetDlgItemText(dialog, 1033, u"http://radio.example/one");
             ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
           }}});
  list->Clear();
  // Through the core's own path, as the main menu's Add URL opens it.
  const std::u16string text = core->AskForMedia(3, nullptr);
  EXPECT_EQ(text, u"http://radio.example/one");

  Script({{5, [&](ui::HWND dialog) {
             // Reads every row of the combo box's drop-down list by its index; the edit field is
             // not part of the count.
             const auto count = dlg::SendDlgItemMessage(dialog, 1033, ctl::CB_GETCOUNT, 0, 0);
             for (int i = 0; i < count; ++i) {
               char16_t item[256] = {};
               dlg::SendDlgItemMessage(dialog, 1033, ctl::CB_GETLBTEXT, i, reinterpret_cast<ui::LPARAM>(item));
               offered.push_back(item);
             }
             ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDCANCEL, 0);
           }}});
  EXPECT_FALSE(orv::ShowAddUrlDialog(window_).has_value());
  EXPECT_EQ(offered, (std::vector<std::u16string>{u"http://radio.example/one"}));
}

TEST_F(PlaylistFiles, AddFolderKeepsWholePathsOncePerFolderAndForgetsNetworkPaths) {
  // The path grows by 26 characters a turn until it has at least 300, well past 260. Creating it
  // also creates its parent "music", so on a case-sensitive file system both "music" and "Music"
  // exist.
  std::string deep = home_ / "music";
  while (deep.size() < 300) deep += "/a-rather-long-folder-name";
  fs::create_directories(deep);
  fs::create_directories(home_ / "Music");
  // This setting comes back as includeSubfolders in each choice, which is checked at the end.
  orv::GetSettings().recurseEnabled = 1;
  const std::u16string deepU = U(deep), musicU = U(home_ / "Music"), musicLower = U(home_ / "music");
  Script({{5,
           [&](ui::HWND dialog) {
             dlg::SetDlgItemText(dialog, 1067, musicU.c_str());
             // Setting the text from code sends no edit-change notice as typing does, so it is
             // sent by hand. MAKELPARAM packs the control's id into the low word and the notice
             // into the high word, the layout WM_COMMAND expects.
             ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKELPARAM(1067, ctl::CBN_EDITCHANGE), 0);
             ui::SendMessage(dialog, ui::WM_COMMAND, 1527, 0);  // Add To Results
             // The same folder name in the other case and with a trailing separator. The results
             // must treat it as the entry already there.
             dlg::SetDlgItemText(dialog, 1067, (musicLower + u"/").c_str());
             ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKELPARAM(1067, ctl::CBN_EDITCHANGE), 0);
             ui::SendMessage(dialog, ui::WM_COMMAND, 1527, 0);
             // This folder is not put into the results first: OK has to take what stands in the
             // field and place it after the collected ones.
             dlg::SetDlgItemText(dialog, 1067, deepU.c_str());
             ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
           }}});
  std::vector<orv::FolderChoice> chosen;
  // The 7 is not interpreted; it has to come back as the value of the choice.
  ASSERT_TRUE(orv::RunAddFolderDialog(window_, 7, &chosen));
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_TRUE(plat::text::EqualsNoCase(chosen[0].path, musicU)) << "one entry for the folder in both cases";
  EXPECT_EQ(chosen[1].path, deepU) << "no cut at 260";
  EXPECT_EQ(chosen[1].value, 7u);
  EXPECT_EQ(chosen[1].includeSubfolders, 1u);

  // "Remove Network Path" on a path shown with a trailing separator also forgets it without one; a path
  // without one leaves the path it begins with alone.
  orv::MruList* history = core->GetMruList();
  // One path is the beginning of the other. Removing "share2" must leave "share", and a loose
  // comparison by prefix would take both.
  history->Add(orv::HISTORY_NETWORK_PATHS, U(home_ / "share"));
  history->Add(orv::HISTORY_NETWORK_PATHS, U(home_ / "share2"));
  std::vector<std::u16string> afterFirst;
  Script({{5, [&](ui::HWND dialog) {
             const std::u16string longer = U(home_ / "share2");
             // Tells the dialog which folder was chosen in its tree. The message is handled before
             // SendMessage returns, so the pointer to the local string stays valid throughout.
             ui::SendMessage(dialog, orv::WMU_DIRVIEW_FOLDER, 0, reinterpret_cast<ui::LPARAM>(longer.c_str()));
             ui::SendMessage(dialog, ui::WM_COMMAND, 1526, 0);
             // The history is read between the two removals, as by the end both paths are gone and
             // the first result could no longer be seen.
             for (const orv::MruList::Entry& e : history->entries())
               if (e.id == orv::HISTORY_NETWORK_PATHS) afterFirst.push_back(e.text);
             const std::u16string shown = U(home_ / "share/");
             ui::SendMessage(dialog, orv::WMU_DIRVIEW_FOLDER, 0, reinterpret_cast<ui::LPARAM>(shown.c_str()));
             ui::SendMessage(dialog, ui::WM_COMMAND, 1526, 0);
             ui::SendMessage(dialog, ui::WM_COMMAND, 1527, 0);  // put into the results, then cancelled
             ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDCANCEL, 0);
           }}});
  EXPECT_FALSE(orv::RunAddFolderDialog(window_, 0, &chosen)) << "cancelled";
  // The vector still held the two choices of the first run, and this run collected one before it
  // was cancelled. Cancel has to leave it empty rather than with either.
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(afterFirst, std::vector<std::u16string>{U(home_ / "share")});
  for (const orv::MruList::Entry& e : history->entries()) EXPECT_NE(e.id, uint32_t{orv::HISTORY_NETWORK_PATHS});
}

// "Remove Network Path" is offered, and acts, only for a network root typed or chosen: with a local folder
// chosen it is greyed and leaves every root of the tree; with a root chosen it takes that root alone.
TEST_F(PlaylistFiles, RemoveNetworkPathTakesOnlyANetworkRoot) {
  fs::create_directories(home_ / "Music");
  fs::create_directories(home_ / "share");
  const std::u16string music = U(home_ / "Music") + u"/", share = U(home_ / "share");
  // Added before the dialog opens, since the tree is expected to show the remembered network path
  // as a root from the start.
  core->GetMruList()->Add(orv::HISTORY_NETWORK_PATHS, share);
  // One snapshot of the dialog: whether the command is offered, the texts of the tree's roots, and
  // the selected item. The test compares snapshots taken before and after the command is sent.
  struct Seen {
    bool offered = false;
    std::vector<std::u16string> roots;
    ctl::HTREEITEM selected = nullptr;
  };
  std::vector<Seen> seen;
  Script({{5, [&](ui::HWND dialog) {
             ui::HWND view = nullptr;
             // The folder view has no id the test uses, so it is found by its window class among
             // the dialog's children. The tree is then its first child.
             for (ui::HWND c = ui::GetWindow(dialog, ui::GW_CHILD); c; c = ui::GetWindow(c, ui::GW_HWNDNEXT)) {
               char16_t name[32] = {};
               ui::GetClassName(c, name, 32);
               if (std::u16string(name) == orv::kDirViewClass) view = c;
             }
             ui::HWND tree = view ? ui::GetWindow(view, ui::GW_CHILD) : nullptr;
             const auto look = [&] {
               Seen now;
               // A menu of the test's own holds just the item in question. The dialog is told the
               // menu is about to open and sets the item's state, which is then read back; no menu
               // is shown.
               ctl::HMENU menu = ctl::CreatePopupMenu();
               ctl::AppendMenu(menu, ctl::MF_STRING, 1526, u"Remove Network Path");
               ui::SendMessage(dialog, ui::WM_INITMENUPOPUP, reinterpret_cast<ui::WPARAM>(menu), 0);
               ctl::MENUITEMINFO state;
               state.fMask = ctl::MIIM_STATE;
               ctl::GetMenuItemInfo(menu, 1526, false, &state);
               now.offered = (state.fState & ctl::MFS_GRAYED) == 0;
               ctl::DestroyMenu(menu);
               now.selected = reinterpret_cast<ctl::HTREEITEM>(ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, ctl::TVGN_CARET, 0));
               // Starts at the first root and goes on from sibling to sibling, so that folders
               // below the roots are not collected.
               for (auto root = reinterpret_cast<ctl::HTREEITEM>(ui::SendMessage(tree, ctl::TVM_GETNEXTITEM, ctl::TVGN_ROOT, 0));
                    root != nullptr; root = reinterpret_cast<ctl::HTREEITEM>(ui::SendMessage(
                                         tree, ctl::TVM_GETNEXTITEM, ctl::TVGN_NEXT, reinterpret_cast<ui::LPARAM>(root)))) {
                 char16_t text[512] = {};
                 ctl::TVITEM item;
                 item.mask = ctl::TVIF_HANDLE | ctl::TVIF_TEXT;
                 item.hItem = root;
                 item.pszText = text;
                 item.cchTextMax = 512;
                 ui::SendMessage(tree, ctl::TVM_GETITEM, 0, reinterpret_cast<ui::LPARAM>(&item));
                 now.roots.emplace_back(text);
               }
               return now;
             };
             // Four snapshots result: 0 and 1 before and after the command with the local folder
             // chosen, 2 and 3 the same with the network root chosen.
             for (const std::u16string* chosen : {&music, &share}) {
               ui::SendMessage(dialog, orv::WMU_DIRVIEW_FOLDER, 0, reinterpret_cast<ui::LPARAM>(chosen->c_str()));
               seen.push_back(look());
               // The command is sent directly, past the greyed menu item, so the dialog itself has
               // to refuse it for the local folder.
               ui::SendMessage(dialog, ui::WM_COMMAND, 1526, 0);
               seen.push_back(look());
             }
             ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDCANCEL, 0);
           }}});
  std::vector<orv::FolderChoice> chosen;
  EXPECT_FALSE(orv::RunAddFolderDialog(window_, 0, &chosen));
  const std::vector<std::u16string> both{u"/", share}, local{u"/"};
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_FALSE(seen[0].offered);
  EXPECT_EQ(seen[1].roots, both) << "a local folder chosen: no root leaves";
  // Without this check, two null selections would pass the comparison below.
  EXPECT_NE(seen[0].selected, nullptr);
  EXPECT_EQ(seen[1].selected, seen[0].selected) << "nor the folder selected in the tree";
  EXPECT_TRUE(seen[2].offered);
  EXPECT_EQ(seen[3].roots, local);
  // The root must leave the stored history too, or the next dialog would show it again.
  bool remembered = false;
  for (const orv::MruList::Entry& e : core->GetMruList()->entries())
    remembered = remembered || e.id == orv::HISTORY_NETWORK_PATHS;
  EXPECT_FALSE(remembered);
}

// The folder tree opens at the folder chosen last while it exists, else at the user's music folder
// (user-dirs.dirs), else at home; never at the file system's root.
TEST_F(PlaylistFiles, AddFolderStartsAtTheLastChoiceElseMusicElseHome) {
  // The three places are taken away one after another, each opening having to fall to the next.
  // "Tunes" is named in the configuration from the start but is made only once the chosen folder
  // has gone.
  const std::string tunes = home_ / "Tunes", chosen = home_ / "chosen";
  fs::create_directories(home_ / "config");
  Touch(home_ / "config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
  fs::create_directories(chosen);
  // Whatever an earlier dialog chose: this one chooses a folder that then goes away.
  Script({{5, [&](ui::HWND dialog) {
             dlg::SetDlgItemText(dialog, 1067, U(chosen).c_str());
             ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
           }}});
  std::vector<orv::FolderChoice> folders;
  ASSERT_TRUE(orv::RunAddFolderDialog(window_, 0, &folders));
  // Opens the dialog, reads the folder field as it first stands and cancels, so that looking does
  // not itself count as a new choice.
  const auto shownAtStart = [&] {
    std::u16string shown;
    Script({{5, [&](ui::HWND dialog) {
               char16_t text[1024] = {};
               dlg::GetDlgItemText(dialog, 1067, text, 1024);
               shown = text;
               ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDCANCEL, 0);
             }}});
    orv::RunAddFolderDialog(window_, 0, &folders);
    return Utf16ToUtf8(shown);
  };
  // The dialog shows folders with a trailing separator, also where the choice was typed without
  // one.
  EXPECT_EQ(shownAtStart(), chosen + "/");
  fs::remove_all(chosen);
  fs::create_directories(tunes);
  EXPECT_EQ(shownAtStart(), tunes + "/");
  fs::remove_all(tunes);
  // The configuration still names "Tunes", but the folder no longer exists, so home is what
  // remains.
  EXPECT_EQ(shownAtStart(), home_.path() + "/");
}

// A folder typed in Add Folder that is not there is refused where it was typed, with a message, whether
// it is confirmed or put into the results: the row menu's "Create New Playlist" then writes no file and
// the list stays as it was.
TEST_F(PlaylistFiles, AFolderThatIsNotThereIsRefusedAndNothingIsWritten) {
  // Ends in a separator because the message is expected to repeat the path just as it was typed.
  const std::string missing = home_ / "Music/NoSuchFolder/";
  const struct {
    const char* how;
    int command;
  } ways[] = {{"confirmed", dlg::IDOK}, {"put into the results", 1527}};
  for (const auto& w : ways) {
    SCOPED_TRACE(w.how);
    list->SetSource(nullptr);
    FillList({u"/music/a.mp3", u"/music/b.mp3"});
    ctl::ScriptedAnswerer answers;
    bool stayed = false, cancelled = false;
    const int command = w.command;
    // The first step types the folder and sends the command under test. The second can find field
    // 1067 only if the dialog is still open, and then cancels it, which lets the call below
    // return.
    Script({{5, [&, command](ui::HWND dialog) {
               dlg::SetDlgItemText(dialog, 1067, U(missing).c_str());
               ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKELPARAM(1067, ctl::CBN_EDITCHANGE), 0);
               ui::SendMessage(dialog, ui::WM_COMMAND, command, 0);
             }},
            {5, [&](ui::HWND dialog) {
               stayed = dlg::GetDlgItem(dialog, 1067) != nullptr;
               ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDCANCEL, 0);
               cancelled = true;
             }}});
    orv::PlaylistFilesContext context{list, orv::GetPlaylistFilesList()};
    EXPECT_FALSE(orv::CreatePlaylistFile(&context, window_, 0, false));
    // Shows that the second step ran, and so separates a dialog that closed too early from one
    // whose field was not found.
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(stayed) << "the dialog closed on a folder that is not there";
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(answers.Asked()[0].text), "The folder '" + missing + "' does not exist.");
    EXPECT_TRUE(Names(folder).empty());
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(list->GetSource(), u"");
  }
}

// Deleted from Organize Playlists, a playlist leaves both pages of the dialog and the playlist files list
// the playlist screen's chooser shows at once, not at the next start.
TEST_F(PlaylistFiles, ADeletedPlaylistLeavesEveryListOfPlaylistsAtOnce) {
  orv::Playlist* files = orv::GetPlaylistFilesList();
  ASSERT_NE(files, nullptr);
  FillList({u"/music/a.mp3"});
  for (int i = 0; i < 2; ++i) {
    // Dropping the source makes each turn create a new file: the first takes "Playlist.m3u8" and
    // the second, finding it taken, "Playlist #2.m3u8".
    list->SetSource(nullptr);
    ASSERT_TRUE(orv::CreateNewPlaylist(nullptr, list));
  }
  const std::string gone = folder + "/Playlist.m3u8", kept = folder + "/Playlist #2.m3u8";
  ASSERT_GE(IndexOf(*files, gone), 0);
  // Reads the names a page's list box shows, sorted so that the checks do not depend on the order
  // of the rows.
  const auto shown = [](ui::HWND page) {
    std::vector<std::string> names;
    ui::HWND box = dlg::GetDlgItem(page, orv::kNameListList);
    const auto count = ui::SendMessage(box, ctl::LB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; ++i) {
      char16_t text[orv::kNameListBufferSize] = {};
      ui::SendMessage(box, ctl::LB_GETTEXT, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(text));
      names.push_back(Utf16ToUtf8(text));
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> before, chooseAfter, addAfter;
  ctl::ScriptedAnswerer answers({ctl::IDYES});
  Script({{5, [&](ui::HWND sheet) {
             ui::HWND page = PageOf(sheet);
             before = shown(page);
             ui::HWND box = dlg::GetDlgItem(page, orv::kNameListList);
             ui::SetFocus(box);
             // Matches the whole text, searching from the first row, so "Playlist #2" cannot be
             // picked instead of "Playlist".
             const auto at = ui::SendMessage(box, ctl::LB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1),
                                             reinterpret_cast<ui::LPARAM>(u"Playlist"));
             ui::SendMessage(box, ctl::LB_SETCURSEL, static_cast<ui::WPARAM>(at), 0);
             // Selecting a row by message sends no notice to the page, so the change is announced
             // by hand before Delete is pressed.
             ui::SendMessage(page, ui::WM_COMMAND, ui::MAKELPARAM(orv::kNameListList, ctl::LBN_SELCHANGE),
                             reinterpret_cast<ui::LPARAM>(box));
             ui::SendMessage(page, ui::WM_COMMAND, orv::kNameListDelete, 0);
             chooseAfter = shown(page);
             // Brings up the second page, which the next step then reads, after the sheet's loop
             // has run again.
             ui::SendMessage(sheet, dlg::PSM_SETCURSEL, 1, 0);
           }},
          {5, [&](ui::HWND sheet) {
             addAfter = shown(dlg::GetDlgItem(sheet, dlg::kFirstPageWindowId + 1));
             ui::SendMessage(sheet, ui::WM_COMMAND, dlg::IDCANCEL, 0);
           }}});
  orv::OrganizePlaylists(nullptr, list, files);
  EXPECT_EQ(answers.Asked().size(), 1u);
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_EQ(before, (std::vector<std::string>{"Playlist", "Playlist #2"}));
  EXPECT_EQ(chooseAfter, std::vector<std::string>{"Playlist #2"});
  EXPECT_EQ(addAfter, std::vector<std::string>{"Playlist #2"});
  // The chooser lists what the playlist files list holds.
  EXPECT_LT(IndexOf(*files, gone), 0);
  EXPECT_GE(IndexOf(*files, kept), 0);
}

// Escape empties "New Entry" (as it empties edit fields); OK then keeps the entry as it was and says why,
// and the dialog stays for a path or Cancel.
TEST_F(PlaylistFiles, AnEmptiedEntryIsRefusedAndTheEntryKept) {
  FillList({u"/music/a.mp3", u"/music/b.mp3"});
  ui::HWND rows = list->GetListWindow();
  ASSERT_NE(rows, nullptr);
  ctl::ScriptedAnswerer answers;
  // Starts as something other than empty, so the check below passes only if the field was really
  // read.
  std::u16string emptied = u"?";
  bool stayed = false;
  Script({{5, [&](ui::HWND dialog) {
             ui::SetFocus(dlg::GetDlgItem(dialog, 1078));
             orv::testing::Press(ui::VK_ESCAPE);
           }},
          {5, [&](ui::HWND dialog) {
             // The field is read a step after the key press, when the dialog has had its turn to
             // handle it.
             emptied = ui::GetWindowTextString(dlg::GetDlgItem(dialog, 1078));
             ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDOK, 0);
           }},
          {5, [&](ui::HWND dialog) {
             stayed = dlg::GetDlgItem(dialog, 1078) != nullptr;
             ui::SendMessage(dialog, ui::WM_COMMAND, dlg::IDCANCEL, 0);
           }}});
  // Selects the second row and sends the edit command to the list window, so the dialog opens the
  // way the playlist screen opens it. The second call comes back once the scripted Cancel has
  // closed the dialog.
  ui::SendMessage(rows, orv::WMU_PL_SELECT_ROW, 1, 1);
  ui::SendMessage(rows, orv::WMU_PL_EDIT_ENTRY, orv::PLCMD_EDIT_ENTRY, 0);
  EXPECT_EQ(emptied, u"");
  EXPECT_TRUE(stayed) << "the dialog closed with an empty entry";
  ASSERT_EQ(answers.Asked().size(), 1u);
  EXPECT_EQ(Utf16ToUtf8(answers.Asked()[0].text),
            "The new entry is empty: type a path, or Cancel to keep the entry as it is.");
  EXPECT_EQ(list->GetEntryPath(1), u"/music/b.mp3");
}

// A general plug-in sends the playlist-file messages as plug-ins of the program do.
class PlaylistFilesFromPlugin : public PlaylistFiles {
 protected:
  void SetUp() override {
    // The program folder must point at the test plug-ins before the base class starts the player,
    // so that it is already in place for whatever the core looks up while starting.
    plat::folders::SetProgramFolder(Utf8ToUtf16(ORVANTO_APP_SENDER_PLUGINS));
    PlaylistFiles::SetUp();
  }
  void TearDown() override {
    // The player goes first, while the plug-in's code is still loaded; only then is the module
    // freed and the program folder set back for the tests that follow.
    PlaylistFiles::TearDown();
    if (module_) plat::modules::FreeLibrary(module_);
    plat::folders::SetProgramFolder(u"");
  }
  // Sends one host message through the plug-in's exported function, giving back its answer and the
  // text it received. The size is passed in bytes, two for each unit. The module is loaded on the
  // first call and kept until TearDown.
  int32_t Send(uint32_t id, std::u16string* out, uint32_t outUnits = 260) {
    if (!module_) module_ = plat::modules::LoadLibrary(Utf8ToUtf16(ORVANTO_APP_SENDER_PLUGINS "/gen_sender.so"));
    auto send = reinterpret_cast<int32_t (*)(uint32_t, void*, uint32_t, char16_t*, uint32_t)>(
        plat::modules::GetProcAddress(module_, "GenSenderSend"));
    // A value none of the messages is expected to answer, so a missing export fails the comparison
    // with 0.
    if (!send) return -1000;
    // Filled with "#" and one unit longer than the size passed on. If the answer came back without
    // a terminator, the fill or an extra character would show in the text, as the added unit ends
    // the string.
    std::vector<char16_t> buffer(outUnits + 1, u'#');
    const int32_t answer = send(id, nullptr, 0, buffer.data(), outUnits * 2);
    buffer[outUnits] = 0;
    *out = buffer.data();
    return answer;
  }
  plat::modules::Module module_ = nullptr;
};

TEST_F(PlaylistFilesFromPlugin, NewSaveAsAndOrganizeAnswerThePlaylistsSource) {
  list->SetSource(orv::kLocalContentSource);
  FillList({u"/music/a.mp3"});
  ASSERT_EQ(list->GetCount(), 1);
  std::u16string out;
  ASSERT_EQ(Send(orv::HOSTMSG_PLAYLIST_NEW, &out), 0);
  const std::string created = folder + "/Playlist.m3u8";
  EXPECT_EQ(out, U(created));
  EXPECT_TRUE(fs::exists(created));
  EXPECT_NE(ReadText(created).find("/music/a.mp3"), std::string::npos);

  Script({{5, [](ui::HWND sheet) { CancelFileDialog(sheet); }}});
  // A cancelled dialog is still answered with 0; the empty text is what tells the plug-in that
  // nothing was saved.
  ASSERT_EQ(Send(orv::HOSTMSG_PLAYLIST_SAVE_AS, &out), 0);
  EXPECT_EQ(out, u"") << "cancelled";

  // Organize cancelled answers the source, cut to the caller's buffer and terminated.
  bool organized = false;
  Script({{5, [&](ui::HWND sheet) {
             char16_t title[64] = {};
             ui::GetWindowText(sheet, title, 64);
             organized = std::u16string(title) == u"Organize Playlists";
             ui::SendMessage(sheet, ui::WM_COMMAND, dlg::IDCANCEL, 0);
           }}});
  ASSERT_EQ(Send(orv::HOSTMSG_PLAYLIST_ORGANIZE, &out, 8), 0);
  EXPECT_TRUE(organized);
  // With room for 8 units, the source is cut to 7 and the eighth holds the terminator. An answer
  // that filled all 8 units would be one character too long here.
  EXPECT_EQ(out, U(created).substr(0, 7));
}

}  // namespace

}  // namespace app_playlist_files_test
