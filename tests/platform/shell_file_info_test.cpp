// The shell's file information: one small-icon list for every caller, icons chosen by attributes and
// extension (the path itself untouched with SHGFI_USEFILEATTRIBUTES), and the requests it refuses.
#include <gtest/gtest.h>

#include <string>

#include "platform/device/device.h"
#include "platform/files/files.h"
#include "platform/gdi/gdi.h"
#include "platform/shell/file_info.h"
#include "platform/text/utf.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace platform_shell_file_info_test {

namespace {

namespace shell = plat::shell;
namespace files = plat::files;

constexpr uint32_t kSmallIndex = shell::SHGFI_SYSICONINDEX | shell::SHGFI_SMALLICON;
// With the attributes flag the paths need not exist, so made-up ones such as "/music/" can be
// asked about.
constexpr uint32_t kByAttributes = kSmallIndex | shell::SHGFI_USEFILEATTRIBUTES;

// Each case asks for an icon index and gets the image list's handle as the answer. The directory
// attribute is weighed before the extension, and among folders the root, a share folder and the
// runtime folder's "gvfs" have icons of their own.
TEST(ShellFileInfo, IconsByAttributesAndExtensionFromOneSharedList) {
  TestDir dir;
  EnvGuard env;
  // The "gvfs" case lies directly in this folder, so the variable must be set before the lookups.
  env.Set("XDG_RUNTIME_DIR", dir.path());
  files::SetShareFolders({dir.u("share")});
  struct Case {
    std::u16string path;
    uint32_t attributes;
    int32_t icon;
  };
  // A share folder is matched with a trailing slash too, but a folder inside it is an ordinary
  // one. Extensions are compared without regard to case, and a name ending in a dot has none.
  const Case cases[] = {
      {u"/", files::FILE_ATTRIBUTE_DIRECTORY, shell::kIconRoot},
      {u"/music/", files::FILE_ATTRIBUTE_DIRECTORY, shell::kIconFolder},
      {u"/music/song.mp3", files::FILE_ATTRIBUTE_DIRECTORY, shell::kIconFolder},  // a folder is a folder
      {dir.u("share") + u"/", files::FILE_ATTRIBUTE_DIRECTORY, shell::kIconNetwork},
      {dir.u("gvfs"), files::FILE_ATTRIBUTE_DIRECTORY, shell::kIconNetwork},
      {dir.u("share/inner"), files::FILE_ATTRIBUTE_DIRECTORY, shell::kIconFolder},
      {u"/music/Song.MP3", files::FILE_ATTRIBUTE_NORMAL, shell::kIconAudio},
      {u"track.flac", files::FILE_ATTRIBUTE_NORMAL, shell::kIconAudio},
      {u"/lists/mix.m3u8", files::FILE_ATTRIBUTE_NORMAL, shell::kIconPlaylist},
      {u"Dusk.osz", files::FILE_ATTRIBUTE_NORMAL, shell::kIconSkin},
      {u"cover.JPG", files::FILE_ATTRIBUTE_NORMAL, shell::kIconPicture},
      {u"notes.txt", files::FILE_ATTRIBUTE_NORMAL, shell::kIconFile},
      {u"/a.mp3/README", files::FILE_ATTRIBUTE_NORMAL, shell::kIconFile},  // the folder's dot does not count
      {u"trailing.", files::FILE_ATTRIBUTE_NORMAL, shell::kIconFile},
  };
  // Zero stands for no answer yet; the assertion in the loop keeps a failed request from being
  // taken as the list.
  uintptr_t list = 0;
  for (const Case& c : cases) {
    shell::SHFILEINFO info;
    const uintptr_t answer = shell::SHGetFileInfo(c.path, c.attributes, &info, sizeof info, kByAttributes);
    ASSERT_NE(answer, 0u) << plat::text::Utf16ToUtf8(c.path);
    if (list == 0) list = answer;
    EXPECT_EQ(answer, list) << "one list for every caller";
    EXPECT_EQ(info.iIcon, c.icon) << plat::text::Utf16ToUtf8(c.path);
  }
  // The answer is the image list's handle as an integer, so it is cast back to ask the list
  // itself.
  auto* images = reinterpret_cast<plat::gdi::HIMAGELIST>(list);
  EXPECT_EQ(plat::gdi::ImageList_GetImageCount(images), shell::kSystemIconCount);
  int cx = 0, cy = 0;
  plat::gdi::ImageList_GetIconSize(images, &cx, &cy);
  EXPECT_EQ(cx, plat::device::GetSystemMetrics(plat::device::SM_CXSMICON));
  // The share folders are set outside this test's objects, so they are cleared before the
  // temporary folder goes.
  files::SetShareFolders({});
}

TEST(ShellFileInfo, ReadsThePathOnlyWhenAskedAndRefusesOtherRequests) {
  TestDir dir;
  // The icon follows from the name, so the content need not be real audio.
  WriteText(dir / "song.ogg", "x");
  shell::SHFILEINFO info;
  EXPECT_NE(shell::SHGetFileInfo(dir.u("song.ogg"), 0, &info, sizeof info, kSmallIndex), 0u);
  EXPECT_EQ(info.iIcon, shell::kIconAudio);
  // The attributes passed are 0, so the folder icon can only come from looking at the path.
  EXPECT_NE(shell::SHGetFileInfo(dir.u(), 0, &info, sizeof info, kSmallIndex), 0u);
  EXPECT_EQ(info.iIcon, shell::kIconFolder) << "the attributes read from the disk";
  // The extension alone would give the audio icon, but without the attributes flag a path that
  // does not exist is refused.
  EXPECT_EQ(shell::SHGetFileInfo(dir.u("missing.ogg"), 0, &info, sizeof info, kSmallIndex), 0u);
  // A size one byte short of the structure is refused, though the rest of the request is in order.
  EXPECT_EQ(shell::SHGetFileInfo(u"a.mp3", 0, &info, sizeof info - 1, kByAttributes), 0u);
  EXPECT_EQ(shell::SHGetFileInfo(u"a.mp3", 0, &info, sizeof info, shell::SHGFI_SYSICONINDEX), 0u) << "no large list";
  // One more flag bit is enough to refuse the request as a whole rather than answer part of it.
  EXPECT_EQ(shell::SHGetFileInfo(u"a.mp3", 0, &info, sizeof info, kByAttributes | 0x100), 0u);
  EXPECT_EQ(shell::SHGetFileInfo(u"a.mp3", 0, nullptr, sizeof info, kByAttributes), 0u);
}

}  // namespace

}  // namespace platform_shell_file_info_test
