/*
 * Checks the calls of plat::files that work on paths instead of open handles: attributes, moving,
 * copying and deleting, folders, wildcard search, and telling network places from local ones.
 * Results are compared with what std::filesystem, plain system calls or the support helpers see,
 * so that a mistake in the library's own path conversion can't cancel itself out. Share folders
 * and the mount table are settings that outlast the call that makes them, so the tests that change
 * them put them back to empty at the end. Error codes are read right after the failing call.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "platform/base/errors.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"

namespace platform_files_paths_test {

using namespace plat::files;
using plat::GetLastError;

TEST(FilesAttributes, KindsAndFlags) {
  TestDir dir;
  WriteText(dir / "plain", "x");
  WriteText(dir / ".hidden", "x");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "link");

  // FILE_ATTRIBUTE_NORMAL stands for a file with no other flag and isn't combined with one: the
  // hidden and the read-only file below report their own flag alone. Hidden comes from the leading
  // dot of the name.
  EXPECT_EQ(GetFileAttributes(dir.u("plain")), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributes(dir.u(".hidden")), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(GetFileAttributes(dir.u("sub")), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes(dir.u("sub/")), FILE_ATTRIBUTE_DIRECTORY);
  // A linked folder is still a folder, but marked so that walks do not recurse into it.
  EXPECT_EQ(GetFileAttributes(dir.u("link")), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);

  ASSERT_TRUE(SetFileAttributes(dir.u("plain"), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributes(dir.u("plain")), FILE_ATTRIBUTE_READONLY);
  // Read-only files are protected from deletion.
  EXPECT_FALSE(DeleteFile(dir.u("plain")));
  EXPECT_EQ(GetLastError(), plat::ERROR_ACCESS_DENIED);
  // Setting NORMAL takes the read-only mark away again.
  ASSERT_TRUE(SetFileAttributes(dir.u("plain"), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributes(dir.u("plain")), FILE_ATTRIBUTE_NORMAL);

  EXPECT_EQ(GetFileAttributes(dir.u("absent")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), plat::ERROR_FILE_NOT_FOUND);
  // The last part missing gives ERROR_FILE_NOT_FOUND, a folder on the way missing gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributes(dir.u("absent/x")), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), plat::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(GetFileAttributes(u""), INVALID_FILE_ATTRIBUTES);
}

TEST(FilesPaths, NonAsciiNamesReachTheFileSystemAsUtf8) {
  TestDir dir;
  // The last character before the extension lies above U+FFFF. It takes two UTF-16 units but must
  // become the one four-byte sequence F0 9F 8E B5, not two sequences of three bytes.
  const std::u16string name = u"Bj\u00f6rk \u4e2d\U0001F3B5.mp3";
  File f = CreateFile(dir.u() + u"/" + name, GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_TRUE(f);
  f.Close();
  // Looks the name up by its bytes, without going through the library's conversion a second time.
  EXPECT_TRUE(std::filesystem::exists(dir / "Bj\xC3\xB6rk \xE4\xB8\xAD\xF0\x9F\x8E\xB5.mp3"));
}

TEST(FilesPaths, DeleteMoveCopy) {
  TestDir dir;
  WriteText(dir / "a", "alpha");
  WriteText(dir / "b", "beta");
  std::filesystem::create_directory(dir / "d");

  // Move refuses to overwrite and leaves both files.
  EXPECT_FALSE(MoveFile(dir.u("a"), dir.u("b")));
  EXPECT_EQ(GetLastError(), plat::ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadText(dir / "b"), "beta");
  // The target may be in another folder and under another name.
  ASSERT_TRUE(MoveFile(dir.u("a"), dir.u("d/a2")));
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  EXPECT_EQ(ReadText(dir / "d/a2"), "alpha");
  // The file was moved away above, so now the source is missing.
  EXPECT_FALSE(MoveFile(dir.u("a"), dir.u("c")));
  EXPECT_EQ(GetLastError(), plat::ERROR_FILE_NOT_FOUND);

  // Copy keeps the last-write time; fail-if-exists leaves the target alone.
  const auto old = std::filesystem::file_time_type(std::chrono::seconds(1000000000));
  // An old time is set on purpose: a copy that simply got the current time would not match it.
  std::filesystem::last_write_time(dir / "b", old);
  ASSERT_TRUE(CopyFile(dir.u("b"), dir.u("c"), true));
  EXPECT_EQ(ReadText(dir / "c"), "beta");
  EXPECT_EQ(std::filesystem::last_write_time(dir / "c"), old);
  WriteText(dir / "c", "changed");
  EXPECT_FALSE(CopyFile(dir.u("b"), dir.u("c"), true));
  // An existing target is ERROR_FILE_EXISTS for a copy, but ERROR_ALREADY_EXISTS for a move.
  EXPECT_EQ(GetLastError(), plat::ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadText(dir / "c"), "changed");
  ASSERT_TRUE(CopyFile(dir.u("b"), dir.u("c"), false));
  EXPECT_EQ(ReadText(dir / "c"), "beta");
  EXPECT_FALSE(CopyFile(dir.u("nope"), dir.u("c"), false));
  EXPECT_EQ(GetLastError(), plat::ERROR_FILE_NOT_FOUND);
  // A folder is not copied; that "e" was not made either is seen from the listing at the end.
  EXPECT_FALSE(CopyFile(dir.u("d"), dir.u("e"), false));
  EXPECT_EQ(GetLastError(), plat::ERROR_ACCESS_DENIED);

  // Delete: files only.
  EXPECT_FALSE(DeleteFile(dir.u("d")));
  EXPECT_EQ(GetLastError(), plat::ERROR_ACCESS_DENIED);
  ASSERT_TRUE(DeleteFile(dir.u("c")));
  EXPECT_FALSE(DeleteFile(dir.u("c")));
  EXPECT_EQ(GetLastError(), plat::ERROR_FILE_NOT_FOUND);

  // No leftovers from the copies.
  std::vector<std::string> names;
  // The iterator promises no order, hence the sort before comparing.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  // What remains follows from the steps above: "a" went into "d", "c" was deleted and "e" was not
  // made. A temporary file left by a copy would appear as an extra name.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "d"}));
}

TEST(FilesPaths, Directories) {
  TestDir dir;
  ASSERT_TRUE(CreateDirectory(dir.u("x")));
  EXPECT_FALSE(CreateDirectory(dir.u("x")));
  EXPECT_EQ(GetLastError(), plat::ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectory(dir.u("no/x")));
  EXPECT_EQ(GetLastError(), plat::ERROR_PATH_NOT_FOUND);
  // Even an empty file keeps the folder from being removed.
  WriteText(dir / "x/f", "");
  EXPECT_FALSE(RemoveDirectory(dir.u("x")));
  EXPECT_EQ(GetLastError(), plat::ERROR_DIR_NOT_EMPTY);
  // A file is refused with ERROR_DIRECTORY, the counterpart of DeleteFile refusing a folder.
  EXPECT_FALSE(RemoveDirectory(dir.u("x/f")));
  EXPECT_EQ(GetLastError(), plat::ERROR_DIRECTORY);
  // The order is needed: the folder can go only after the file in it.
  ASSERT_TRUE(DeleteFile(dir.u("x/f")));
  ASSERT_TRUE(RemoveDirectory(dir.u("x")));
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST(FilesFind, WildcardsCaseAndNoMatch) {
  TestDir dir;
  // Six files and the folder made below give the seven entries counted later. The names include
  // near misses for "*.mp3": "a.mp3.bak" goes on after the match and "b.mp" stops short of it.
  for (const char* n : {"Song.MP3", "song2.mp3", "notes.txt", "a.mp3.bak", "b.mp", ".mp3"})
    WriteText(dir / n, std::string(7, 'x'));
  std::filesystem::create_directory(dir / "Album.mp3");

  // Collects the names matching a pattern, sorted so that the order of the search doesn't matter.
  // No match gives an empty list.
  auto find = [&](const std::u16string& pattern) {
    std::vector<std::u16string> names;
    FindData d;
    FindHandle h = FindFirstFile(dir.u() + u"/" + pattern, &d);
    if (!h) return names;
    // FindFirstFile has already filled d with the first match, so the name is stored before the
    // next one is asked for.
    do names.push_back(d.name);
    while (FindNextFile(h, &d));
    EXPECT_EQ(GetLastError(), plat::ERROR_NO_MORE_FILES);
    std::sort(names.begin(), names.end());
    return names;
  };
  using V = std::vector<std::u16string>;
  // The sort goes by code unit, so the dot comes first and capitals come before small letters.
  EXPECT_EQ(find(u"*.mp3"), (V{u".mp3", u"Album.mp3", u"Song.MP3", u"song2.mp3"}));
  // A question mark takes exactly one character: "song2.mp3" has the 2 for it, while "Song.MP3"
  // has nothing between the g and the dot.
  EXPECT_EQ(find(u"SONG?.MP3"), (V{u"song2.mp3"}));
  EXPECT_EQ(find(u"s*g*.mp?"), (V{u"Song.MP3", u"song2.mp3"}));
  EXPECT_EQ(find(u"*.*").size(), 7u);  // every entry, never "." or ".."
  EXPECT_EQ(find(u"*").size(), 7u);
  EXPECT_EQ(find(u"notes.txt"), (V{u"notes.txt"}));

  FindData d;
  // A folder without a match is told apart from a folder that doesn't exist.
  EXPECT_FALSE(FindFirstFile(dir.u() + u"/*.ogg", &d));
  EXPECT_EQ(GetLastError(), plat::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(FindFirstFile(dir.u() + u"/none/*.ogg", &d));
  EXPECT_EQ(GetLastError(), plat::ERROR_PATH_NOT_FOUND);

  // What the search tells about an entry.
  FindHandle h = FindFirstFile(dir.u() + u"/album.MP3", &d);
  ASSERT_TRUE(h);
  // The search ignores case, but the name comes back as it is stored on disk.
  EXPECT_EQ(d.name, u"Album.mp3");
  EXPECT_EQ(d.attributes, FILE_ATTRIBUTE_DIRECTORY);
  h = FindFirstFile(dir.u() + u"/notes.txt", &d);
  ASSERT_TRUE(h);
  EXPECT_EQ(d.size, 7u);
  EXPECT_EQ(d.attributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_NE(d.lastWriteTime, 0u);
  FindClose(h);
  // A closed search reports a bad handle, not the ERROR_NO_MORE_FILES of one that ran to its end.
  EXPECT_FALSE(FindNextFile(h, &d));
  EXPECT_EQ(GetLastError(), plat::ERROR_INVALID_HANDLE);
}

TEST(FilesFind, PatternMatcher) {
  struct Case {
    const char16_t* name;
    const char16_t* pattern;
    bool match;
  } cases[] = {
      {u"abc", u"abc", true},
      {u"ABC", u"abc", true},
      {u"abc", u"ab", false},
      {u"abc", u"a?c", true},
      {u"ac", u"a?c", false},
      {u"abc", u"*", true},
      {u"", u"*", true},
      {u"abc", u"a*", true},
      {u"abc", u"*c", true},
      {u"abcbc", u"*bc", true},
      {u"abcbd", u"*bc", false},
      {u"a.b.c", u"*.c", true},
      {u"noext", u"*.*", true},
      {u"x.mp3", u"*.mp3*", true},
      {u"\u00c9t\u00e9", u"\u00e9T\u00c9", true},
      {u"\u0416", u"\u0436", true},
      {u"\u0141", u"\u0142", true},
      {u"a", u"??", false},
  };
  // With "abcbc" and "*bc" the first "bc" is not the last, so the star has to be widened until it
  // covers "abc". "noext" matches "*.*" although it has no dot, and letters outside ASCII are
  // compared without case too.
  for (const auto& c : cases)
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match)
        << plat::text::Utf16ToUtf8(c.name) << " ~ " << plat::text::Utf16ToUtf8(c.pattern);
}

TEST(FilesVolumes, NetworkPaths) {
  TestDir dir;
  EXPECT_FALSE(IsNetworkPath(dir.u()));
  EXPECT_FALSE(IsNetworkPath(dir.u("not/yet/there")));
  // The trailing slash must not matter: the folder itself and what lies below it count as network,
  // but "shared" only begins with the same letters. None of these paths has to exist.
  SetShareFolders({dir.u("share/")});
  EXPECT_TRUE(IsNetworkPath(dir.u("share")));
  EXPECT_TRUE(IsNetworkPath(dir.u("share/a/b.mp3")));
  EXPECT_FALSE(IsNetworkPath(dir.u("shared/b.mp3")));
  SetShareFolders({});
  EXPECT_FALSE(IsNetworkPath(dir.u("share/a/b.mp3")));

  // The type number alone doesn't settle it: 0x65735546 appears twice, as network for fuse.sshfs
  // and as local for fuse.ntfs-3g, so the mount type's name decides there.
  struct Case {
    int64_t type;
    const char* mountType;
    bool network;
  } cases[] = {
      {0x6969, "nfs", true},    {0xFF534D42, "cifs", true},       {0xFE534D42, "smb3", true},
      {0x01021997, "9p", true}, {0x65735546, "fuse.sshfs", true}, {0x65735546, "fuse.ntfs-3g", false},
      {0xEF53, "ext4", false},  {0x01021994, "tmpfs", false},     {0x9123683E, "btrfs", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsNetworkFileSystem(c.type, c.mountType), c.network) << c.mountType;
}

// Decided from the share folders and the mount table's text: a path below a dead server's mount is
// never looked at.
TEST(FilesVolumes, NetworkPathsByName) {
  TestDir dir;
  WriteText(dir / "mounts",
            "/dev/sda1 / ext4 rw 0 0\n"
            "server:/music /mnt/music nfs4 rw 0 0\n"
            "ana@host:/ /mnt/ssh fuse.sshfs rw 0 0\n"
            "/dev/sdb1 /mnt/music/local ext4 rw 0 0\n"
            "//nas/share /mnt/nas cifs rw 0 0\n");
  // From here on the table above is read instead of the machine's own, so the answers don't depend
  // on what is mounted where the test runs.
  plat::folders::SetMountsFile(dir / "mounts");
  struct Case {
    const char16_t* path;
    bool network;
  } cases[] = {
      {u"/mnt/music/a.mp3", true}, {u"/mnt/music", true},         {u"/mnt/ssh/x/y.ogg", true},
      {u"/mnt/nas/b.wma", true},   {u"/mnt/musicx/a.mp3", false}, {u"/mnt/music/local/c.mp3", false},
      {u"/home/ana/d.mp3", false}, {u"http://host/e.mp3", false}, {u"", false},
  };
  // The closest mount above a path decides: "/mnt/music/local/c.mp3" lies below both the nfs4 and
  // the ext4 mount, and the deeper ext4 one wins. "/mnt/musicx" is not below "/mnt/music", so it
  // falls to the root entry. A web address and an empty path are not network paths.
  for (const auto& c : cases) EXPECT_EQ(IsNetworkPathByName(c.path), c.network) << plat::text::Utf16ToUtf8(c.path);
  // By the table this folder is on the local root, so only the share setting can make it a network
  // path.
  SetShareFolders({u"/home/ana/share"});
  EXPECT_TRUE(IsNetworkPathByName(u"/home/ana/share/f.mp3"));
  SetShareFolders({});
  plat::folders::SetMountsFile({});
}

TEST(FilesVolumes, FreeSpace) {
  TestDir dir;
  uint64_t avail = 0, total = 0, free = 0;
  ASSERT_TRUE(GetDiskFreeSpaceEx(dir.u(), &avail, &total, &free));
  EXPECT_GT(total, 0u);
  // What the caller may use can be less than what is free, because a file system may hold space in
  // reserve.
  EXPECT_LE(avail, free);
  EXPECT_LE(free, total);
  // Null is accepted for figures the caller doesn't want.
  EXPECT_FALSE(GetDiskFreeSpaceEx(dir.u("missing"), &avail, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), plat::ERROR_FILE_NOT_FOUND);
}

TEST(FilesPaths, Latin1NamesAreOpenedListedAndFound) {
  TestDir dir;
  const std::string raw = dir / "caf\xE9 \xC4.mp3";  // bytes of an old Latin-1 disk, not UTF-8
  {
    // Made with the plain system call, so the name reaches the disk as these exact bytes whatever
    // the library would do with them.
    const int fd = ::open(raw.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "data", 4), 4);
    ::close(fd);
  }
  const std::u16string path = plat::text::PathFromNative(raw);
  // A byte that isn't valid UTF-8 becomes 0xDC00 plus its value, so E9 turns into DCE9.
  // Well-formed UTF-16 has no such unit standing alone, which lets the way back restore the byte.
  EXPECT_EQ(path, dir.u() + u"/caf\xDCE9 \xDCC4.mp3");
  EXPECT_EQ(GetFileAttributes(path), FILE_ATTRIBUTE_NORMAL);

  FindData found;
  FindHandle find = FindFirstFile(dir.u() + u"/*.mp3", &found);
  ASSERT_TRUE(find);
  EXPECT_EQ(found.name, u"caf\xDCE9 \xDCC4.mp3");
  EXPECT_EQ(found.size, 4u);
  // There is only one match, so the search ends here without filling anything in.
  EXPECT_FALSE(FindNextFile(find, nullptr));

  // The listed name opens the same file, and a copy made by that name lands beside it byte for byte.
  File file = CreateFile(dir.u() + u"/" + found.name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_TRUE(file);
  char buffer[8] = {};
  size_t got = 0;
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &got));
  EXPECT_EQ(std::string(buffer, got), "data");
  ASSERT_TRUE(CopyFile(path, path + u".bak", true));
  EXPECT_EQ(ReadText(raw + ".bak"), "data");
}

}  // namespace platform_files_paths_test
