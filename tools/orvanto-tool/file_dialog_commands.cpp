// orvanto-tool show-dialog NAME [--in PATH] [--filter "TEXT|PATTERN|..."] [--title TEXT]: one of the file
// dialogs in the SDL2 window; the chosen path(s) are printed one per line, or "cancelled".
// orvanto-tool list-folder DIR [--type PATTERN] [--sort CODE]: the Open dialog's rows for DIR in its order.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "command.h"
#include "controls/file_dialogs.h"
#include "foundation/paths.h"
#include "platform/text/utf.h"
#include "platform/ui/screen.h"

namespace {

namespace txt = plat::text;

void Print(const std::u16string& line) {
  std::printf("%s\n", txt::Utf16ToUtf8(line).c_str());
  std::fflush(stdout);
}

// Makes a command-line path absolute against the working directory and folds "." and ".."
// textually, without following symbolic links. Normalising keeps a trailing slash, so it is
// dropped unless the path is an existing directory: "/a/x.mp3/" becomes "/a/x.mp3". The size test
// keeps "/" whole.
std::u16string Absolute(const std::string& path) {
  std::error_code ec;
  std::string out = std::filesystem::absolute(path, ec).lexically_normal().string();
  if (out.size() > 1 && out.back() == '/' && !std::filesystem::is_directory(out, ec)) out.pop_back();
  return txt::PathFromNative(out);
}

constexpr const char* kShowUsage =
    "usage: show-dialog open|open-many|save|rename|browse [--in PATH] [--filter \"TEXT|PATTERN|...\"] [--title TEXT]";

// Checks the arguments before the presenter starts, so a usage error opens no window. The
// single-path dialogs share one buffer that carries the start path in and the choice out;
// "open-many" returns a list of its own instead.
int RunShowDialog(std::span<char*> args) {
  if (args.empty()) return tool::Fail(kShowUsage);
  const std::string name = args[0];
  std::u16string in, filter, title;
  bool haveTitle = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string arg = args[i];
    // Every option takes a value, so one in last place is a usage error, and the ++i below cannot
    // run past the end.
    if (i + 1 >= args.size()) return tool::Fail(kShowUsage);
    if (arg == "--in") {
      in = Absolute(args[++i]);
    } else if (arg == "--filter") {
      // '|' separates the pairs' parts; the dialogs take them NUL-separated.
      filter = txt::Utf8ToUtf16(args[++i]);
      for (char16_t& c : filter)
        if (c == u'|') c = u'\0';
      // The first NUL ends the last pattern and the second ends the list: "Music|*.mp3" becomes
      // Music NUL *.mp3 NUL NUL. Even an empty --filter leaves the string non-empty, so it is
      // passed on rather than replaced by null.
      filter += u'\0';
      filter += u'\0';
    } else if (arg == "--title") {
      title = txt::Utf8ToUtf16(args[++i]);
      // Keeps an empty --title apart from none at all: the first passes an empty string, the
      // second null.
      haveTitle = true;
    } else {
      return tool::Fail(kShowUsage);
    }
  }
  if (name != "open" && name != "open-many" && name != "save" && name != "rename" && name != "browse")
    return tool::Fail(kShowUsage);
  if (name == "rename" && in.empty()) return tool::Fail("show-dialog rename needs --in FILE");
  // At most MAX_PATH - 2 units pass, which leaves room in the buffer for one added separator and
  // the closing NUL.
  if (in.size() >= orv::MAX_PATH - 1) return tool::Fail("the path is too long");
  std::string error;
  if (plat::ui::StartPresenter(&error) != plat::ui::PresenterKind::Sdl)
    return tool::Fail("show-dialog needs a display" + (error.empty() ? std::string() : ": " + error));
  const char16_t* titleText = haveTitle ? title.c_str() : nullptr;
  const char16_t* filterText = filter.empty() ? nullptr : filter.c_str();
  std::u16string start = in;
  if (!start.empty() && orv::IsDirectoryPath(start)) orv::AddBackslash(start);
  // Zeroed, so the copy below needs no terminator of its own and a missing --in leaves an empty
  // string.
  char16_t buffer[orv::MAX_PATH] = {};
  std::copy(start.begin(), start.end(), buffer);
  std::vector<std::u16string> chosen;
  if (name == "open-many") {
    char16_t* list = nullptr;
    if (orv::ShowOpenFilesDialog(nullptr, &list, titleText, filterText) == 1) {
      // The paths lie one after another, each closed by a NUL, and an empty string ends the list.
      // The + 1 steps over each path's NUL. The array belongs to this function after a successful
      // return, hence the delete[].
      for (const char16_t* p = list; *p != 0; p += std::char_traits<char16_t>::length(p) + 1) chosen.emplace_back(p);
      delete[] list;
    }
  } else {
    // The name was checked above, so exactly one of these calls runs. Only a result of 1 makes the
    // buffer a choice; otherwise it may still hold the start path and must not be printed.
    int result = 0;
    if (name == "open") result = orv::ShowOpenFileDialog(nullptr, buffer, titleText, filterText);
    if (name == "save") result = orv::ShowSaveFileDialog(nullptr, buffer, titleText, filterText);
    if (name == "rename") result = orv::ShowRenameFileDialog(nullptr, buffer, titleText);
    if (name == "browse") result = orv::ShowBrowseFolderDialog(nullptr, buffer, titleText);
    if (result == 1) chosen.emplace_back(buffer);
  }
  plat::ui::StopPresenter();
  // A cancelled dialog still exits with 0, so a script has to look at the printed word, not the
  // exit code.
  if (chosen.empty()) Print(u"cancelled");
  for (const std::u16string& path : chosen) Print(path);
  return 0;
}

int RunListFolder(std::span<char*> args) {
  constexpr const char* kUsage = "usage: list-folder DIR [--type PATTERN] [--sort CODE]";
  if (args.empty()) return tool::Fail(kUsage);
  const std::u16string folder = Absolute(args[0]);
  std::u16string type = u"*.*";
  int sort = 1;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string arg = args[i];
    if (i + 1 >= args.size()) return tool::Fail(kUsage);
    if (arg == "--type") {
      type = txt::Utf8ToUtf16(args[++i]);
    } else if (arg == "--sort") {
      char* end = nullptr;
      const long code = std::strtol(args[++i], &end, 10);
      // Requiring the end of the string rejects "2x"; an empty value parses as 0 and is caught by
      // the zero test.
      if (*end != 0 || code == 0 || code < -3 || code > 3) return tool::Fail("--sort takes 1, 2, 3, -1, -2 or -3");
      sort = static_cast<int>(code);
    } else {
      return tool::Fail(kUsage);
    }
  }
  if (!orv::IsDirectoryPath(folder)) return tool::Fail(std::string(args[0]) + " is not a folder");
  std::vector<orv::FolderEntry> entries = orv::ReadFolderEntries(folder, type);
  orv::SortFolderEntries(entries, sort);
  const std::u16string up = orv::FileDialogText(orv::kFdUp);
  for (const orv::FolderEntry& e : entries) {
    const bool file = e.group == orv::FolderEntry::File;
    // Both tabs are printed for every row, so the columns stay in place: a folder leaves its size
    // empty, and the row leading up leaves both size and date empty.
    Print((e.group == orv::FolderEntry::Up ? up : e.data.name) + u'\t' +
          (file ? orv::FormatFileSize(e.data.size) : std::u16string()) + u'\t' +
          (e.group == orv::FolderEntry::Up ? std::u16string() : orv::FormatEntryDate(e.data.lastWriteTime)));
  }
  return 0;
}

// Runs during static initialisation, so both commands are in the table before main looks there.
// Register returns true, which lets the && go on to the second. Only list-folder is marked
// read-only.
const bool registered =
    tool::Register(
        {"show-dialog", "open|open-many|save|rename|browse [--in PATH] [--filter \"TEXT|PATTERN|...\"] [--title TEXT]",
         "runs a file dialog in the SDL2 window and prints the chosen path(s) or 'cancelled'", &RunShowDialog}) &&
    tool::Register({"list-folder", "DIR [--type PATTERN] [--sort CODE]",
                    "prints the Open dialog's rows for DIR in its order: name, size and date", &RunListFolder,
                    tool::kReadOnly});

}  // namespace
