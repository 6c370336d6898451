/*
 * Checks how skin packages are recognised, listed, unpacked, matched to a screen and pruned, using
 * real archives written into a temporary program folder. Most tests go through the shared fixture,
 * whose data folder and settings store last for the whole process, so extracted copies are deleted
 * and stored values cleared where a test depends on them. Lookup comes first in the chain:
 * extraction, variant marks and previews all work on the members of a package. Error boxes go to a
 * scripted answerer, which lets a test count them as well as answer them.
 */
#include "skin/skin_packages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/neighbours/skin_types.h"
#include "foundation/settings.h"
#include "platform/device/device.h"
#include "skin_package_fixture.h"

namespace orv::skin_skin_packages_test {
namespace {

using skin_test::Exists;
using skin_test::Member;
using skin_test::SkinPackages;
using skin_test::U8;
using skin_test::VariantMembers;

TEST(SkinFileTypes, KindsFiltersAndInstalledTable) {
  // Only the last extension of the file name counts, in any case: "x.tar.wsz" is kind 1, while
  // "e.osz.bak" and a dot in a folder name give 0. A bare "osz" has no dot and is no skin, but
  // ".osz" is one.
  const std::vector<std::pair<std::u16string, int32_t>> kinds = {
      {u"/a/b.osz", 1}, {u"B.OSZ", 1}, {u"x.tar.wsz", 1}, {u"c.Skn", 2},        {u"d.zip", 0},
      {u"osz", 0},      {u".osz", 1},  {u"e.osz.bak", 0}, {u"dir.osz/file", 0}, {u"", 0}};
  for (const auto& [path, kind] : kinds) EXPECT_EQ(GetSkinFileKind(path), kind) << U8(path);

  // The filter takes a position in the table of extensions, not a kind: .osz and .wsz share kind 1
  // but have positions 0 and 1. -1 joins the whole table, and a position past its end gives an
  // empty filter.
  EXPECT_EQ(BuildSkinFileFilter(0), u"*.osz");
  EXPECT_EQ(BuildSkinFileFilter(2), u"*.skn");
  EXPECT_EQ(BuildSkinFileFilter(3), u"");
  EXPECT_EQ(BuildSkinFileFilter(-1), u"*.osz;*.wsz;*.skn");

  InstallSkinFileTypes();
  std::u16string extension;
  EXPECT_TRUE(GetSkinFileExtension(1, &extension));
  EXPECT_EQ(extension, u".wsz");
  EXPECT_FALSE(GetSkinFileExtension(3, &extension));
  EXPECT_FALSE(GetSkinFileExtension(-1, &extension));
  // This test has no fixture, so it passes null itself when done. SkinPackages installs the types
  // again in its SetUp, whatever ran before.
  orv::InstallSkinFileTypes(nullptr);
}

TEST_F(SkinPackages, MembersAreFoundByFileNameInAnyCase) {
  // The result is the member's place in the archive counted from 1, with 0 for no match. Folders
  // in member names are skipped and the first match wins, so "script.txt" finds member 2, not the
  // exact name at 3.
  const std::u16string first = Package("first.osz", {{"readme", "r"}, {"img/Script.TXT", "s"}, {"script.txt", "t"}});
  const std::u16string second = Package("second.osz", {{"main.bmp", "m"}});
  std::u16string member;
  EXPECT_EQ(FindSkinPackageMember(first, u"script.txt", &member), 2);
  EXPECT_EQ(member, u"img/Script.TXT");
  // Folders are dropped from the member's name but not from the name asked for, so a name with a
  // folder matches nothing.
  EXPECT_EQ(FindSkinPackageMember(first, u"IMG/script.txt", &member), 0);
  EXPECT_EQ(FindSkinPackageMember(first, u"main.bmp", nullptr), 0);
  // Another package refills the cache; the first is listed again when asked for.
  EXPECT_EQ(FindSkinPackageMember(second, u"MAIN.BMP", &member), 1);
  EXPECT_EQ(member, u"main.bmp");
  // With a null result pointer just the position is returned.
  EXPECT_EQ(FindSkinPackageMember(first, u"readme", nullptr), 1);
  EXPECT_EQ(FindSkinPackageMember(program_.u("missing.osz"), u"readme", nullptr), 0);
}

TEST_F(SkinPackages, LargePackagesAreListedUpToTheBoundAndRefusedPastItWithAnError) {
  std::vector<Member> members;
  // Numbering from 1 makes the name equal the position, so "m4096.txt" must be found as member
  // 4096.
  for (uint32_t i = 1; i <= kMaxSkinPackageMembers; ++i) members.push_back({"m" + std::to_string(i) + ".txt", "x"});
  const std::u16string full = Package("full.osz", members);
  members.push_back({"script.txt", "' one too many"});
  const std::u16string over = Package("over.osz", members);

  uint32_t count = 0;
  EXPECT_TRUE(ListSkinPackage(full, &count));
  EXPECT_EQ(count, kMaxSkinPackageMembers);
  EXPECT_EQ(FindSkinPackageMember(full, u"m4096.txt", nullptr), 4096);
  EXPECT_TRUE(answers_.Asked().empty());

  // A refusal still reports the real count, here 4097.
  EXPECT_FALSE(ListSkinPackage(over, &count));
  EXPECT_EQ(count, kMaxSkinPackageMembers + 1);
  // m1.txt lies well within the bound, but a package that is too large is refused as a whole
  // instead of being read in part.
  for (const char16_t* name : {u"m1.txt", u"script.txt"}) EXPECT_EQ(FindSkinPackageMember(over, name, nullptr), 0);
  std::u16string path;
  // Starts as true so that the check below proves a failed extraction resets it.
  bool temporary = true;
  EXPECT_FALSE(ExtractSkinFile(over, u"m1.txt", &path, &temporary));
  EXPECT_FALSE(temporary);
  // One error for the listing, not one for every file looked for.
  const auto asked = answers_.Asked();
  // The two lookups and the extraction above must not add boxes of their own. The size is asserted
  // because asked[0] is read next.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].caption, u"Error");
  EXPECT_NE(asked[0].text.find(u"over.osz holds 4097 files"), std::u16string::npos) << U8(asked[0].text);
}

TEST_F(SkinPackages, ExtractedCopiesAreTemporaryAndDeletedOnlyInTheTempFolder) {
  const std::u16string package = Package("skin.osz", {{"img/Script.TXT", "BACKGROUND 1"}, {"main.bmp", "BM"}});
  std::u16string path;
  bool temporary = false;
  ASSERT_TRUE(ExtractSkinFile(package, u"script.txt", &path, &temporary));
  EXPECT_TRUE(temporary);
  // The copy keeps the member's own spelling, not that of the name asked for, and loses the folder
  // "img".
  EXPECT_EQ(path, plat::folders::TempFolder() + u"/Script.TXT");
  EXPECT_EQ(ReadText(U8(path)), "BACKGROUND 1");
  DeleteExtractedSkinFile(path, true);
  EXPECT_FALSE(Exists(U8(path)));

  // A file the user keeps beside the package is never taken for a copy, nor deleted as one.
  const std::string own = program_ / "main.bmp";
  WriteText(own, "mine");
  // The flag claims a temporary copy, yet the file stays: the location is checked too, so a wrong
  // flag alone cannot delete a user's file.
  DeleteExtractedSkinFile(program_.u("main.bmp"), true);
  EXPECT_TRUE(Exists(own));
}

TEST_F(SkinPackages, FallbackToTheFileBesideThePackageKeepsTheUsersFile) {
  // The member is listed but cannot be extracted (its name climbs out), so the file of that name
  // beside the package is used, and it belongs to the user.
  const std::u16string package = Package("skin.osz", {{"../script.txt", "evil"}});
  const std::string own = program_ / "script.txt";
  WriteText(own, "the user's own");
  std::u16string path;
  bool temporary = true;
  ASSERT_TRUE(ExtractSkinFile(package, u"script.txt", &path, &temporary));
  EXPECT_EQ(path, program_.u("script.txt"));
  EXPECT_FALSE(temporary);
  // The path and flag go back exactly as ExtractSkinFile returned them, as a caller would do;
  // false must leave the file alone.
  DeleteExtractedSkinFile(path, temporary);
  EXPECT_EQ(ReadText(own), "the user's own");
  // Without the file beside the package there is nothing left to fall back on, so the same call
  // now fails.
  std::filesystem::remove(own);
  EXPECT_FALSE(ExtractSkinFile(package, u"script.txt", &path, &temporary));
}

TEST_F(SkinPackages, HostileMemberNamesNeverWriteOutsideTheTempFolder) {
  const std::string temp = U8(plat::folders::TempFolder());
  // "../escaped.txt" taken from the temporary folder would land here. A leftover from an earlier
  // run is removed first, since it would fail the check for the wrong reason.
  const std::string outside = std::filesystem::path(temp).parent_path() / "escaped.txt";
  std::filesystem::remove(outside);
  const std::u16string package = Package("hostile.osz", {{"../escaped.txt", "1"},
                                                         {"a/../../escaped.txt", "2"},
                                                         {"..\\escaped.txt", "3"},
                                                         {"/tmp/escaped.txt", "4"},
                                                         {"deep/er/inside.txt", "5"},
                                                         {"a/..", "6"}});
  std::u16string path;
  bool temporary = false;
  // Several members carry this file name, and none may be unpacked. No file of that name lies
  // beside the package either, so the fallback finds nothing.
  EXPECT_FALSE(ExtractSkinFile(package, u"escaped.txt", &path, &temporary));
  EXPECT_FALSE(ExtractSkinFile(package, u"..", &path, &temporary));
  EXPECT_FALSE(Exists(outside));
  EXPECT_FALSE(Exists(program_ / "escaped.txt"));
  EXPECT_FALSE(Exists("/tmp/escaped.txt"));
  // Folders inside the package are dropped: the member lands straight in the temporary folder.
  ASSERT_TRUE(ExtractSkinFile(package, u"inside.txt", &path, &temporary));
  EXPECT_EQ(path, plat::folders::TempFolder() + u"/inside.txt");
  EXPECT_FALSE(Exists(temp + "/deep"));
  DeleteExtractedSkinFile(path, temporary);
}

TEST_F(SkinPackages, VariantMarks) {
  // The width and height expected without a size mark are 1 x 1, not 0.
  struct Case {
    std::vector<Member> members;
    bool found;
    std::u16string group;
    int32_t width, height;
    std::u16string platform;
  };
  // A size that does not fit is held at 2147483647 rather than wrapped. "My-Skin-240-320" is
  // rejected because "Skin" stands where the width is read. A platform mark alone is enough for
  // the package to count as marked, with an empty group.
  const std::vector<Case> cases = {
      {{{"Blue-240-320.group", ""}, {"SmartPhone.platform", ""}}, true, u"Blue", 240, 320, u"SmartPhone"},
      {{{"abc.group", ""}, {"script.txt", ""}}, false, u"", 1, 1, u""},  // 9 characters: no mark
      {{{"abcd.group", ""}}, false, u"", 1, 1, u""},                     // no '-'
      {{{"Red-x-320.group", ""}}, false, u"", 1, 1, u""},
      {{{"skins/Red-1-1.group", ""}}, true, u"skins/Red", 1, 1, u""},
      {{{"A-1-2.group", ""}, {"B-480-640.GROUP", ""}}, true, u"B", 480, 640, u""},  // the last counts
      {{{"My-Skin-240-320.group", ""}}, false, u"", 1, 1, u""},                     // read from the first '-'
      {{{"Big-99999999999-5.group", ""}}, true, u"Big", 2147483647, 5, u""},
      {{{"pocket.platform", ""}}, true, u"", 1, 1, u"pocket"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::u16string package = Package("v" + std::to_string(++n) + ".osz", c.members);
    // A new info for each case, so no values carry over from the package before.
    SkinVariantInfo info;
    EXPECT_EQ(ReadSkinVariantInfo(package, &info), c.found) << n;
    EXPECT_EQ(info.group, c.group) << n;
    EXPECT_EQ(info.width, c.width) << n;
    EXPECT_EQ(info.height, c.height) << n;
    EXPECT_EQ(info.platform, c.platform) << n;
  }
  // A ".skn" file is a skin definition, whatever marks it holds: its own file name is its group.
  std::filesystem::copy_file(program_ / "v1.osz", program_ / "v1.skn");
  SkinVariantInfo info;
  ASSERT_TRUE(ReadSkinVariantInfo(program_.u("v1.skn"), &info));
  EXPECT_EQ(info.group, u"v1.skn");
  // v1.osz is marked 240 x 320, so a width of 1 shows that the marks inside the copy were not
  // used. ReadPackageVariantInfo accepts the same file regardless of its extension.
  EXPECT_EQ(info.width, 1);
  EXPECT_TRUE(ReadPackageVariantInfo(program_.u("v1.skn"), &info));
}

TEST_F(SkinPackages, PlatformMarksFollowTheDevice) {
  const std::u16string phone = Package("phone.osz", VariantMembers("Blue", 240, 320, "SmartPhone"));
  const std::u16string any = Package("any.osz", VariantMembers("Blue", 240, 320));
  plat::device::Profile profile;
  for (auto platform : {plat::device::Platform::PocketPC, plat::device::Platform::Smartphone}) {
    profile.platform = platform;
    // The profile holds for one pass of the loop, so the same two packages are judged once for
    // each device.
    plat::device::ScopedProfile scoped(profile);
    const bool isPhone = platform == plat::device::Platform::Smartphone;
    // An empty mark fits both devices. That is why a package without a platform mark matches, and
    // why a missing file, which yields no mark, matches too.
    EXPECT_TRUE(IsPlatformType(u""));
    EXPECT_EQ(IsPlatformType(u"pocket"), !isPhone);
    EXPECT_EQ(IsPlatformType(u"SMARTphone"), isPhone);
    EXPECT_EQ(SkinMatchesPlatform(phone), isPhone);
    EXPECT_TRUE(SkinMatchesPlatform(any));
    EXPECT_TRUE(SkinMatchesPlatform(program_.u("missing.osz")));
  }
}

TEST_F(SkinPackages, ZipMessagesShowErrorsAndAnswerQuestions) {
  // One answer is queued for one expected box. The questions and the note must return their fixed
  // results without asking.
  answers_.Queue(2);
  EXPECT_EQ(ZipErrorMessageBox(u"broken", 16, 0), 2);
  EXPECT_EQ(ZipErrorMessageBox(u"exists.  Overwrite?", 35, 0), 6);
  EXPECT_EQ(ZipErrorMessageBox(u"yes or no", 4, 0), 6);
  EXPECT_EQ(ZipErrorMessageBox(u"note", 64, 0), 1);
  const auto asked = answers_.Asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text, u"broken");
  EXPECT_EQ(asked[0].caption, u"Error");
  EXPECT_EQ(asked[0].flags, 16u);
}

// The choice of a variant for the screen, each case in a program folder of its own.
TEST(SkinChoice, VariantForTheScreen) {
  struct Variant {
    std::string file, group;
    int width, height;
    std::string platform;
  };
  // Shape goes before size. For a 240 x 320 screen, 480 x 640 has the same 0.75 ratio and beats
  // 320 x 240; 240 x 300 (0.8) is closer than 240 x 400 (0.6). Among equal shapes the nearer size
  // wins: 280 x 280 has 78400 pixels against the screen's 76800, while 300 x 300 has 90000.
  struct Case {
    const char* what;
    std::vector<Variant> folder;
    std::string current;  // a file of the folder, or empty for the default skin
    int screenW, screenH;
    bool anyGroup;
    std::string chosen;  // empty: the path stays
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"exact size wins", {{"a.osz", "G", 320, 240, ""}, {"b.osz", "G", 480, 640, ""}, {"c.osz", "G", 240, 320, ""}},
       "a.osz", 240, 320, false, "c.osz"},
      {"exact shape", {{"a.osz", "G", 320, 240, ""}, {"b.osz", "G", 480, 640, ""}}, "a.osz", 240, 320, false, "b.osz"},
      {"closest shape", {{"a.osz", "G", 240, 400, ""}, {"b.osz", "G", 240, 300, ""}}, "a.osz", 240, 320, false, "b.osz"},
      {"other groups ignored", {{"a.osz", "G", 320, 240, ""}, {"b.osz", "H", 240, 320, ""}}, "a.osz", 240, 320, false,
       ""},
      {"any group", {{"a.osz", "G", 320, 240, ""}, {"b.osz", "H", 240, 320, ""}}, "a.osz", 240, 320, true, "b.osz"},
      {"platform mark", {{"a.osz", "G", 320, 240, ""}, {"b.osz", "G", 240, 320, "SmartPhone"}}, "a.osz", 240, 320, false,
       ""},
      {"same shape, nearer size",
       {{"a.osz", "G", 300, 300, ""}, {"b.osz", "G", 200, 200, ""}, {"c.osz", "G", 280, 280, ""}}, "a.osz", 240, 320,
       false, "c.osz"},
      {"default skin first", {{"default.osz", "default", 320, 240, ""}, {"d2.osz", "default", 480, 640, ""}}, "", 240,
       320, false, "d2.osz"},
      {"screen without height", {{"a.osz", "G", 320, 240, ""}, {"b.osz", "G", 240, 320, ""}}, "a.osz", 240, 0, false,
       ""},
      {"marks of huge sizes", {{"a.osz", "G", 2147483647, 2147483647, ""}, {"b.osz", "G", 240, 320, ""}}, "a.osz", 480,
       640, false, "b.osz"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Folders of its own keep one case's packages from being candidates in the next. The guard is
    // declared after them and so is destroyed before they are.
    TestDir home, program;
    EnvGuard env;
    env.Set("ORVANTO_HOME", home.path());
    plat::folders::SetProgramFolder(program.u());
    for (const Variant& v : c.folder)
      skin_test::WritePackage(program / v.file, VariantMembers(v.group, v.width, v.height, v.platform));
    std::u16string path = c.current.empty() ? std::u16string() : program.u(c.current);
    // An empty path stands for the default skin and is expected to come back filled in with
    // default.osz, or with the variant chosen for it.
    const std::u16string before = c.current.empty() ? program.u("default.osz") : path;
    // The result tells whether another package was chosen, so it is false when the current one
    // stays.
    EXPECT_EQ(SelectSkinForScreen(&path, c.screenW, c.screenH, c.anyGroup), !c.chosen.empty());
    EXPECT_EQ(U8(path), c.chosen.empty() ? U8(before) : program / c.chosen);
    // No fixture resets the program folder here, and the directory it names is about to go out of
    // scope.
    plat::folders::SetProgramFolder({});
  }
}

TEST_F(SkinPackages, ChoiceFailsForAPathThatIsNoVariant) {
  // An exact fit for the screen is present, so the failures below come from the starting path and
  // not from a lack of candidates.
  Package("b.osz", VariantMembers("G", 240, 320));
  const std::u16string plain = Package("plain.osz", {{"script.txt", ""}});
  for (std::u16string path : {program_.u("missing.osz"), plain}) {
    const std::u16string before = path;
    EXPECT_FALSE(SelectSkinForScreen(&path, 240, 320, false));
    EXPECT_EQ(path, before);
  }
  // A default skin without marks counts as the group "invalid", which has no variants.
  Package("default.osz", {{"script.txt", ""}});
  std::u16string path;
  EXPECT_FALSE(SelectSkinForScreen(&path, 240, 320, false));
  // The call fails, but the empty path has still been replaced by the default package's path.
  EXPECT_EQ(path, program_.u("default.osz"));
}

TEST_F(SkinPackages, PreviewAndSearchPaths) {
  const std::u16string both = Package("both.osz", {{"main.bmp", "m"}, {"art/preview.png", "p"}});
  const std::u16string mainOnly = Package("main.osz", {{"main.bmp", "m"}});
  const std::u16string none = Package("none.osz", {{"script.txt", ""}});
  std::u16string image;
  bool temporary = false;
  // preview.png is preferred although main.bmp comes first in the archive; main.bmp serves only
  // when there is no preview.
  ASSERT_TRUE(FindSkinPreview(both, &image, &temporary));
  EXPECT_EQ(image, plat::folders::TempFolder() + u"/preview.png");
  EXPECT_TRUE(temporary);
  // Copies share one temporary folder, so each is deleted before the next search.
  DeleteExtractedSkinFile(image, temporary);
  ASSERT_TRUE(FindSkinPreview(mainOnly, &image, &temporary));
  EXPECT_EQ(image, plat::folders::TempFolder() + u"/main.bmp");
  DeleteExtractedSkinFile(image, temporary);
  EXPECT_FALSE(FindSkinPreview(none, &image, &temporary));
  EXPECT_FALSE(FindSkinPreview(program_.u("x.skn"), &image, &temporary));
  EXPECT_FALSE(temporary);

  std::vector<std::u16string> paths = {u"/kept"};
  // The empty entry ends the list: "/after.osz" is not added. Paths already in the vector stay in
  // front.
  AddSkinSearchPaths(&paths, {u"/a.osz", u"/b.wsz", u"", u"/after.osz"});
  EXPECT_EQ(paths, (std::vector<std::u16string>{u"/kept", u"/a.osz", u"/b.wsz"}));
}

TEST_F(SkinPackages, PruningRunsOnceAndKeepsEveryPackageOfTheSharedProgramFolder) {
  // Another device profile or data folder may use any of them.
  for (const auto& [w, h] : {std::pair{240, 320}, std::pair{480, 640}}) {
    plat::device::Profile profile;
    profile.width = w, profile.height = h;
    plat::device::ScopedProfile scoped(profile);
    // The settings store outlives the loop's passes, so both values are removed to let pruning run
    // again for the second screen size.
    GetSettings().store().DeleteValue(kSettingsKey, u"SkinPackageVersion");
    GetSettings().store().DeleteValue(kSettingsKey, MakeSkinValueName());
    Package("default.osz", VariantMembers("default", 240, 320));
    Package("default-vga.osz", VariantMembers("default", 480, 640));
    Package("default-phone.osz", VariantMembers("default", 240, 320, "SmartPhone"));
    // This size matches neither screen, which makes it the likeliest package to be dropped; it
    // must stay as well.
    Package("default-far.osz", VariantMembers("default", 100, 400));

    // The first call does the work and reports true; the second finds it done and reports false.
    EXPECT_TRUE(PruneDefaultSkinPackages());
    EXPECT_FALSE(PruneDefaultSkinPackages());
    for (const char* kept : {"default.osz", "default-vga.osz", "default-phone.osz", "default-far.osz"})
      EXPECT_TRUE(Exists(program_ / kept)) << kept << " at " << w << "x" << h;
  }
}

}  // namespace
}  // namespace orv::skin_skin_packages_test
