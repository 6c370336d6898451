/*
 * Checks the path functions as text operations: telling URLs, local, network and relative paths
 * apart, tidying separators and dots, joining, splitting, making relative paths and shortening for
 * display. Most tests run a table of inputs and expected outputs through one function, and outputs
 * often start as "junk" to show that old content is replaced. Two limits recur: MAX_PATH counted
 * in UTF-16 units with the terminator, and the file system's limits counted in UTF-8 bytes. Only
 * the network and directory tests touch real folders.
 */
#include "foundation/paths.h"

#include <gtest/gtest.h>

#include "platform/files/files.h"
#include "platform/text/utf.h"
#include "support/test_dir.h"

namespace foundation_paths_test {

using namespace orv;
using plat::text::Utf16ToUtf8;

namespace {

// Expected and actual texts are compared as UTF-8 so that a failure prints them readably.
std::string U8(std::u16string_view s) { return Utf16ToUtf8(s); }

std::u16string Canonical(std::u16string_view path) {
  std::u16string out = u"junk";
  EXPECT_TRUE(CanonicalizePath(out, path));
  return out;
}

}  // namespace

TEST(PathForms, UrlLocalAndRelative) {
  struct Case {
    std::u16string_view path;
    PathForm form;
  } cases[] = {
      {u"http://host/a.mp3", PathForm::Url},
      {u"HTTP://host/a.mp3", PathForm::Url},
      {u"mms://media.example/live", PathForm::Url},
      {u"file:///home/u/a.mp3", PathForm::Url},
      {u"my-app+v1.2://x", PathForm::Url},
      {u"/home/u/Music/a.mp3", PathForm::Local},
      {u"/a/http://x", PathForm::Local},  // a scheme has no '/' before its colon
      {u"Music/a.mp3", PathForm::Relative},
      {u"", PathForm::Relative},
      {u"C:\\Music\\a.mp3", PathForm::Relative},
      {u"\\Storage Card\\a.mp3", PathForm::Relative},  // stored text: normalise first
      {u"1http://x", PathForm::Relative},
      {u"://x", PathForm::Relative},
      {u"a:b://c", PathForm::Relative},
      {u"http:/x", PathForm::Relative},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyPath(c.path), c.form) << U8(c.path);
    EXPECT_EQ(IsUrl(c.path), c.form == PathForm::Url) << U8(c.path);
    EXPECT_EQ(IsLocalPath(c.path), c.form == PathForm::Local) << U8(c.path);
  }
}

TEST(PathForms, NetworkBelowShareFolder) {
  TestDir share;
  plat::files::SetShareFolders({share.u()});
  EXPECT_EQ(ClassifyPath(share.u("music/a.mp3")), PathForm::Network);
  EXPECT_TRUE(IsNetworkPath(share.u()));
  // Shares the folder's leading characters but is a sibling of it, so a plain prefix comparison
  // would get this wrong.
  EXPECT_FALSE(IsNetworkPath(share.u() + u"-other/a.mp3"));
  EXPECT_FALSE(IsNetworkPath(u"music/a.mp3"));  // relative text is never a network path
  // The share folders are kept outside this test, so they are emptied again; the same path then
  // counts as local.
  plat::files::SetShareFolders({});
  EXPECT_EQ(ClassifyPath(share.u("music/a.mp3")), PathForm::Local);
}

TEST(PathForms, NamesWithinWhatTheFileSystemAllows) {
  // Bytes of UTF-8 count: PATH_MAX (4096) with the terminator, NAME_MAX (255) a component, URLs whole only.
  const auto name = [](size_t n, char16_t c = u'a') { return std::u16string(n, c); };
  // This character takes two UTF-16 units but four UTF-8 bytes, so 63 of them make 252 bytes and
  // 64 make 256, one past the limit for a name.
  const auto notes = [](size_t n) {  // four bytes each
    std::u16string s = u"/";
    while (n-- > 0) s += u"\U0001F3B5";
    return s;
  };
  // A path of exactly `bytes` bytes in components of at most 200.
  const auto deep = [&](size_t bytes) {
    // Adds components of 201 units, slash included, and fills the rest with a last one. For 4095
    // bytes that is 20 * 201 = 4020, then a slash and 74 letters. The text is ASCII, so units
    // equal bytes.
    std::u16string s;
    while (s.size() + 201 < bytes) s += u"/" + name(200);
    return s + u"/" + name(bytes - s.size() - 1);
  };
  struct Case {
    const char* what;
    std::u16string path;
    bool fits;
  } cases[] = {
      {"a short path", u"/home/u/a.mp3", true},
      {"empty", u"", true},
      {"255-byte component", u"/m/" + name(255), true},
      {"256-byte component", u"/m/" + name(256), false},
      {"relative, 256-byte component", name(256), false},
      {"components apart by '\\'", u"/m\\" + name(200) + u"\\" + name(200), true},
      {"255 bytes of two-byte letters", u"/" + name(127, u'\u00e9') + u"a", true},
      {"256 bytes of two-byte letters", u"/" + name(128, u'\u00e9'), false},
      {"255 bytes of three-byte letters", u"/" + name(85, u'\u20ac'), true},
      {"258 bytes of three-byte letters", u"/" + name(86, u'\u20ac'), false},
      {"252 bytes of four-byte letters", notes(63), true},
      {"256 bytes of four-byte letters", notes(64), false},
      {"4095 bytes", deep(4095), true},
      {"4096 bytes", deep(4096), false},
      {"URL, 1000-byte segment", u"http://host/" + name(1000), true},
      {"URL of 4096 bytes", u"http://host/" + name(4096 - 12), false},
      {"eight million units", u"/" + name(8'000'000), false},
  };
  // The row's label is printed instead of the path, which can be millions of units long.
  for (const Case& c : cases) EXPECT_EQ(FitsFileSystem(c.path), c.fits) << c.what;
}

TEST(PathSeparators, StoredTextAcceptsBothSeparators) {
  struct Case {
    std::u16string_view in, out;
  } cases[] = {
      {u"\\Storage Card\\Music\\a.mp3", u"/Storage Card/Music/a.mp3"},
      {u"Music\\Rock/a.mp3", u"Music/Rock/a.mp3"},
      {u"/home/u/a.mp3", u"/home/u/a.mp3"},
      {u"http://host/a\\b.mp3", u"http://host/a\\b.mp3"},  // URLs are left alone
  };
  for (const auto& c : cases) EXPECT_EQ(U8(NormalizeSeparators(c.in)), U8(c.out));

  // A relative entry written on another system resolves against the playlist's folder.
  std::u16string out;
  // Separators have to be normalised first: "..\Music\x.mp3" becomes "../Music/x.mp3", and only
  // then is ".." seen as a component that removes "Lists".
  ASSERT_TRUE(CombinePath(out, u"/home/u/Lists", NormalizeSeparators(u"..\\Music\\x.mp3")));
  EXPECT_EQ(U8(out), "/home/u/Music/x.mp3");

  // Names inside archives and URLs may use either separator.
  struct NameCase {
    std::u16string_view path, name;
  } names[] = {
      {u"a/b\\c.mp3", u"c.mp3"},
      {u"skins\\x.bmp", u"x.bmp"},
      {u"x.bmp", u"x.bmp"},
      {u"http://h/p/f.mp3", u"f.mp3"},
      {u"dir/", u""},
  };
  for (const auto& c : names) EXPECT_EQ(U8(GetFileNamePart(c.path)), U8(c.name)) << U8(c.path);
}

TEST(PathCanonical, DotsAndDoubledSeparators) {
  // A trailing separator is kept, but one before a removed "." or ".." goes with it. Empty input
  // becomes the root, whereas "." becomes empty text.
  struct Case {
    std::u16string_view in, out;
  } cases[] = {
      {u"/a/./b/../c", u"/a/c"},
      {u"/../a", u"/a"},  // never above the root
      {u"", u"/"},
      {u"/", u"/"},
      {u"//a//b/", u"/a/b/"},
      {u"/a/b/..", u"/a"},
      {u"/a/b/.", u"/a/b"},
      {u"/a/.b/..c/...", u"/a/.b/..c/..."},  // only whole "." and ".." components count
      {u"a/../../b", u"b"},                  // nothing before the second "..": dropped
      {u"./a", u"a"},
      {u"../x", u"x"},
      {u".", u""},
      {u"/a/b/../../..", u"/"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(Canonical(c.in)), U8(c.out)) << U8(c.in);
}

TEST(PathCombine, JoinsAndCanonicalises) {
  // A file that starts with a separator replaces the folder, an empty file gives the folder
  // itself, and two empty parts give the root.
  struct Case {
    std::u16string_view folder, file, out;
  } cases[] = {
      {u"/Storage Card/Music", u"../Lists/a.m3u", u"/Storage Card/Lists/a.m3u"},
      {u"/Storage Card/Music", u"/a.mp3", u"/a.mp3"},
      {u"/m/", u"x.mp3", u"/m/x.mp3"},
      {u"/m", u"sub/./x.mp3", u"/m/sub/x.mp3"},
      {u"/m", u"", u"/m"},
      {u"", u"x/./y", u"x/y"},
      {u"/m", u"../../../x", u"/x"},
      {u"", u"", u"/"},
  };
  for (const auto& c : cases) {
    std::u16string out;
    ASSERT_TRUE(CombinePath(out, c.folder, c.file)) << U8(c.folder) << " + " << U8(c.file);
    EXPECT_EQ(U8(out), U8(c.out)) << U8(c.folder) << " + " << U8(c.file);
  }

  // The output may be one of the inputs.
  std::u16string folder = u"/m/a";
  // Works only if the result is built apart from the inputs and assigned at the end; "/m/a" and
  // "../b" give "/m/b".
  ASSERT_TRUE(CombinePath(folder, folder, u"../b"));
  EXPECT_EQ(U8(folder), "/m/b");
}

TEST(PathCombine, RefusesPathsThatReachTheLimit) {
  const std::u16string folder = u"/" + std::u16string(200, u'f');  // 201 units
  std::u16string out = u"unchanged";
  // folder + '/' + file: 259 units fit with the terminator, 260 do not.
  EXPECT_TRUE(CombinePath(out, folder, std::u16string(57, u'x')));
  // 201 + 1 + 57 = 259, which with the terminator just fills the 260 units of MAX_PATH.
  EXPECT_EQ(out.size(), 259u);
  // Reset because the successful call wrote to it; the checks below show that a refused join
  // leaves the output alone.
  out = u"unchanged";
  EXPECT_FALSE(CombinePath(out, folder, std::u16string(58, u'x')));
  EXPECT_EQ(U8(out), "unchanged");
  // A folder that leaves no room for the separator.
  EXPECT_FALSE(CombinePath(out, std::u16string(259, u'f'), u"x"));
  EXPECT_EQ(U8(out), "unchanged");
}

TEST(PathSeparatorHelpers, AddAndRemoveTheSeparator) {
  std::u16string p;
  EXPECT_TRUE(AddBackslash(p));
  EXPECT_EQ(U8(p), "/");
  p = u"/a";
  EXPECT_TRUE(AddBackslash(p));
  EXPECT_EQ(U8(p), "/a/");
  EXPECT_TRUE(AddBackslash(p));
  EXPECT_EQ(U8(p), "/a/");

  // The separator must fit beside the terminator in MAX_PATH units; nothing is written otherwise.
  p = std::u16string(258, u'a');
  EXPECT_TRUE(AddBackslash(p));
  EXPECT_EQ(p.size(), 259u);
  p = std::u16string(259, u'a');
  EXPECT_FALSE(AddBackslash(p));
  EXPECT_EQ(p, std::u16string(259, u'a'));
  // Already ends in a separator, so nothing would be added, yet its 260 units leave no place for
  // the terminator and it is refused.
  p = std::u16string(259, u'a') + u"/";
  EXPECT_FALSE(AddBackslash(p));
  EXPECT_EQ(p.size(), 260u);

  // The root keeps its separator, since removing it would turn an absolute path into empty text.
  struct Case {
    std::u16string_view in, out;
  } removes[] = {{u"/a/", u"/a"}, {u"/a", u"/a"}, {u"/", u"/"}, {u"", u""}, {u"a/", u"a"}};
  for (const auto& c : removes) {
    std::u16string s(c.in);
    RemoveBackslash(s);
    EXPECT_EQ(U8(s), U8(c.out)) << U8(c.in);
  }
}

TEST(PathComponents, RootRelativeAndComponentTests) {
  // next is where the following component starts, with doubled separators skipped: 3 for "a//b". A
  // last component gives the length, 4 for "name", and an empty path gives npos. A trailing
  // separator starts no new name, so "/a//b/" has its file name at 4.
  struct Case {
    std::u16string_view path;
    bool root, relative;
    size_t next, fileName;
  } cases[] = {
      {u"", false, true, std::u16string_view::npos, 0},
      {u"/", true, false, 1, 0},
      {u"//", true, false, 2, 0},
      {u"/a", false, false, 1, 1},
      {u"/a//b/", false, false, 1, 4},
      {u"a/b", false, true, 2, 2},
      {u"a//b", false, true, 3, 3},
      {u"name", false, true, 4, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsRootPath(c.path), c.root) << U8(c.path);
    EXPECT_EQ(IsRelativePath(c.path), c.relative) << U8(c.path);
    EXPECT_EQ(NextPathComponent(c.path), c.next) << U8(c.path);
    EXPECT_EQ(FindFileNameInPath(c.path), c.fileName) << U8(c.path);
  }
}

TEST(PathComponents, CuttingToFolderAndRoot) {
  struct Case {
    std::u16string_view in, folder, root;
  } cases[] = {
      {u"/a/b/c.mp3", u"/a/b", u"/"}, {u"/a.mp3", u"", u"/"},  // a file in the root leaves an empty folder
      {u"a.mp3", u"", u"/"},          {u"/a/b/", u"/a/b", u"/"}, {u"", u"", u""},
  };
  for (const auto& c : cases) {
    std::u16string s(c.in);
    EXPECT_TRUE(RemoveFileSpec(s));
    EXPECT_EQ(U8(s), U8(c.folder)) << U8(c.in);
    // Restored from the input, because RemoveFileSpec has already cut the string. StripToRoot
    // fails only for empty text; a relative name also comes out as "/".
    s = c.in;
    EXPECT_EQ(StripToRoot(s), !c.root.empty()) << U8(c.in);
    EXPECT_EQ(U8(s), U8(c.root)) << U8(c.in);
  }

  // Only a quote at the very start counts. The text up to the closing quote is kept and anything
  // after it dropped; without a closing quote the whole rest stays.
  struct QuoteCase {
    std::u16string_view in, out;
  } quotes[] = {
      {u"\"/a b/c.mp3\" /x", u"/a b/c.mp3"},
      {u"\"/open", u"/open"},
      {u"/a \"b\"", u"/a \"b\""},
      {u"\"\"", u""},
  };
  for (const auto& c : quotes) {
    std::u16string s(c.in);
    UnquotePath(s);
    EXPECT_EQ(U8(s), U8(c.out)) << U8(c.in);
  }
}

TEST(PathComponents, ExtensionOfTheLastComponentOnly) {
  // cut is the position of the last dot in the last component, 5 in "x.tar.gz". A dot in a
  // folder's name does not count, so "/music.d/song" gives npos and is copied whole.
  struct Case {
    std::u16string_view in, out;
    size_t cut;
  } cases[] = {
      {u"/a/b.mp3", u"/a/b", 4},
      {u"x.tar.gz", u"x.tar", 5},
      {u"/music.d/song", u"/music.d/song", std::u16string::npos},
      {u"noext", u"noext", std::u16string::npos},
  };
  for (const auto& c : cases) {
    std::u16string out = u"junk";
    EXPECT_EQ(CopyWithoutExtension(out, c.in), c.cut) << U8(c.in);
    EXPECT_EQ(U8(out), U8(c.out)) << U8(c.in);
  }
}

TEST(PathComponents, DirectoryTest) {
  TestDir dir;
  WriteText(dir / "f.txt", "x");
  EXPECT_TRUE(IsDirectoryPath(dir.u()));
  EXPECT_FALSE(IsDirectoryPath(dir.u("f.txt")));
  EXPECT_FALSE(IsDirectoryPath(dir.u("missing")));
  // Missing paths and empty text are a plain false, not an error the caller must handle.
  EXPECT_FALSE(IsDirectoryPath(u""));
}

TEST(PathRelative, CommonPrefix) {
  // Whole components count, not characters: "/a/bc" and "/a/bd" share "/a", which is 2. Paths with
  // just the root in common give 0. The prefix is written in the spelling of the first path.
  struct Case {
    std::u16string_view a, b;
    size_t n;
  } cases[] = {
      {u"/a/b/c", u"/a/b/d", 4}, {u"/A/B/x", u"/a/b/y", 4},  // compared case-insensitively
      {u"/a/b", u"/a/b/c", 4},   {u"/a/b", u"/a/b", 4},     {u"/a/bc", u"/a/bd", 2}, {u"/x", u"/y", 0}, {u"", u"/a", 0},
  };
  for (const auto& c : cases) {
    std::u16string out = u"junk";
    EXPECT_EQ(CommonPathPrefix(c.a, c.b, &out), c.n) << U8(c.a) << " | " << U8(c.b);
    EXPECT_EQ(U8(out), U8(c.a.substr(0, c.n))) << U8(c.a) << " | " << U8(c.b);
  }
}

TEST(PathRelative, FromPlaylistToEntry) {
  // Without kAttributeDirectory the last component of from is a file and is left out.
  // "/a/b/c/l.m3u" to "/a/x/y.mp3" shares "/a", so two steps up give "../../x/y.mp3". When only
  // the root is shared the call is refused and the output emptied.
  struct Case {
    std::u16string_view from;
    uint32_t attributes;
    std::u16string_view to;
    std::u16string_view out;  // empty: refused
  } cases[] = {
      {u"/Storage Card/Lists/l.m3u", 0, u"/Storage Card/Music/x.mp3", u"../Music/x.mp3"},
      {u"/m/l.m3u", 0, u"/m/x.mp3", u"./x.mp3"},
      {u"/m/l.m3u", 0, u"/m/sub/x.mp3", u"./sub/x.mp3"},
      {u"/a/b/c/l.m3u", 0, u"/a/x/y.mp3", u"../../x/y.mp3"},
      {u"/a/b", kAttributeDirectory, u"/a/c/x.mp3", u"../c/x.mp3"},
      {u"/home/l.m3u", 0, u"/media/x.mp3", u""},
      {u"/l.m3u", 0, u"/x.mp3", u""},
  };
  for (const auto& c : cases) {
    std::u16string out = u"junk";
    EXPECT_EQ(MakeRelativePath(out, c.from, c.attributes, c.to), !c.out.empty()) << U8(c.to);
    EXPECT_EQ(U8(out), U8(c.out)) << U8(c.to);
    // Joining the result to the playlist's folder gives the entry back.
    if (!c.out.empty() && !(c.attributes & kAttributeDirectory)) {
      // Skipped for the directory row, where RemoveFileSpec would cut off a real folder and the
      // join would start one level too high.
      std::u16string folder(c.from), joined;
      RemoveFileSpec(folder);
      ASSERT_TRUE(CombinePath(joined, folder, out));
      EXPECT_EQ(U8(joined), U8(c.to));
    }
  }

  // Too many steps up for MAX_PATH.
  std::u16string from = u"/r";
  // A hundred folders below "/r" need a hundred "../", 300 units, more than MAX_PATH allows.
  for (int i = 0; i < 100; ++i) from += u"/d";
  from += u"/l.m3u";
  std::u16string out = u"junk";
  EXPECT_FALSE(MakeRelativePath(out, from, 0, u"/r/x.mp3"));
  EXPECT_TRUE(out.empty());
}

TEST(PathCompact, ShortensFolderKeepsName) {
  // Counts each unit as one wide, so the widths in the table are simply lengths.
  const TextWidthFn oneEach = [](std::u16string_view s) { return static_cast<int>(s.size()); };
  // At 20, ".../song.mp3" takes 12 and leaves 8 for the folder, "/home/us". At 11 even that short
  // form is too wide: it is still written, but the result is false. A path without a folder loses
  // the end of its name instead, 7 units plus the dots at width 10.
  struct Case {
    std::u16string_view in;
    int width;
    bool ok;
    std::u16string_view out;
  } cases[] = {
      {u"/home/user/Music/song.mp3", 100, true, u"/home/user/Music/song.mp3"},
      {u"/home/user/Music/song.mp3", 25, true, u"/home/user/Music/song.mp3"},
      {u"/home/user/Music/song.mp3", 20, true, u"/home/us.../song.mp3"},
      {u"/home/user/Music/song.mp3", 12, true, u".../song.mp3"},
      {u"/home/user/Music/song.mp3", 11, false, u".../song.mp3"},
      {u"averyverylongname.mp3", 10, true, u"averyve..."},
      {u"/averyverylongname.mp3", 10, true, u"/averyv..."},
      {u"averyverylongname.mp3", 2, true, u"..."},  // never cut before the start
  };
  for (const auto& c : cases) {
    std::u16string path(c.in);
    EXPECT_EQ(CompactPathToWidth(oneEach, path, c.width), c.ok) << U8(c.in) << " @" << c.width;
    EXPECT_EQ(U8(path), U8(c.out)) << U8(c.in) << " @" << c.width;
  }
}

}  // namespace foundation_paths_test
