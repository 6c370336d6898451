/*
 * Runs the zip layer on fixture archives and on archives damaged or built on the spot, checking
 * listing, extraction, packing, limits and messages. Each test works in its own folder below the
 * private temporary folder, because extraction to a target outside it is refused. Questions and
 * errors go through a process-wide message callback; with none installed they become message
 * boxes, which the fixture's scripted answerer records and answers. The extraction limits are
 * process-wide as well, so the fixture puts both back after each test.
 */
#include "skin/zip_package.h"
#include "skin/skin_packages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/controls/message_box.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "pluginapi/results.h"
#include "test_paths.h"

namespace orv::skin_zip_package_test {
namespace {

namespace files = plat::files;
using plat::controls::IDCANCEL;
using plat::controls::IDNO;
using plat::controls::IDYES;
using plat::controls::ScriptedAnswerer;
using plat::text::PathFromNative;
using plat::text::PathToNative;

std::u16string Fixture(const char* name) { return PathFromNative(std::string(ORVANTO_FIXTURES) + "/zip/" + name); }

// Binary mode keeps the sizes exact. A file that cannot be opened reads as an empty string, so a
// missing file shows up as a content mismatch.
std::string ReadAll(const std::u16string& path) {
  std::ifstream in(PathToNative(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the next line can already
// read the file. Missing folders are not created.
void WriteAll(const std::u16string& path, const std::string& text) {
  std::ofstream(PathToNative(path), std::ios::binary) << text;
}

// True for folders as well as files.
bool Exists(const std::u16string& path) { return files::GetFileAttributes(path) != files::INVALID_FILE_ATTRIBUTES; }

// A fresh folder inside the private temporary folder, ending in '/'.
class ZipPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, so that tests run in the same process get different folders and never meet each
    // other's files.
    static int serial = 0;
    std::u16string temp = plat::folders::TempFolder();
    ASSERT_FALSE(temp.empty());
    target_ = temp + u"/zip" + PathFromNative(std::to_string(++serial)) + u"/";
    ASSERT_TRUE(ZipMakeDirectoryPath(target_));
    // The layer's own message boxes, also after the skin packages installed theirs in this process.
    ZipSetMessageCallback(nullptr);
  }
  // Limits and callback outlive the fixture. The callback goes back to the skin packages' own
  // function, not to null, so later tests in this process find it installed.
  void TearDown() override {
    ZipSetExtractLimits(ZipExtractLimits{});
    ZipMessageCallback skinPackages;
    skinPackages.function = ZipErrorMessageBox;
    ZipSetMessageCallback(&skinPackages);
  }

  std::u16string target_;
  ScriptedAnswerer answers_;  // every message box of the layer comes here
};

std::u16string Name(const ZipListEntry& e) { return e.name; }

TEST_F(ZipPackage, ListsDebianAndPythonZips) {
  // The compression ratio is checked only against an upper bound, since it depends on how the
  // archive was packed. The 8-byte deflated file is allowed up to 200, as deflating so little can
  // make it larger.
  struct Expected {
    std::u16string name, method;
    std::uint32_t size, ratioAtMost;
  };
  std::vector<std::pair<const char*, std::vector<Expected>>> cases = {
      {"debian.zip",
       {{u"a/b/c.txt", u"Stored", 10, 100},
        {u"grüße.txt", u"Stored", 8, 100},
        {u"empty.txt", u"Stored", 0, 0},
        {u"long.txt", u"Defl:X", 7892, 10},
        {u"stored.bin", u"Stored", 13, 100},
        {u"a/", u"Stored", 0, 0},
        {u"a/b/", u"Stored", 0, 0}}},
      {"python.zip",
       {{u"dir/", u"Stored", 0, 0},
        {u"dir/stored.txt", u"Stored", 17, 100},
        {u"dir/deflated.txt", u"Defl:N", 950, 10},
        {u"naïve/é.txt", u"Defl:N", 8, 200}}},
  };
  for (const auto& [file, expected] : cases) {
    SCOPED_TRACE(file);
    ZipListEntry table[16];
    // `count` goes in as the table's capacity and comes back as the number of members in the
    // package.
    std::uint32_t count = 16;
    ASSERT_TRUE(ZipListPackage(Fixture(file), table, &count));
    ASSERT_EQ(count, expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(Name(table[i]), expected[i].name);
      EXPECT_EQ(std::u16string(table[i].method), expected[i].method);
      EXPECT_EQ(table[i].uncompressedSize, expected[i].size);
      EXPECT_LE(table[i].ratio, expected[i].ratioAtMost);
    }
  }
  ZipListEntry table[1];
  std::uint32_t count = 1;
  ASSERT_TRUE(ZipListPackage(Fixture("python"), table, &count));  // ".zip" is tried too
  // The table has room for one entry, yet the count is the full 4: a caller can learn from it how
  // large a table it needs.
  EXPECT_EQ(count, 4u);
  EXPECT_EQ((table[0].time), (plat::time::SystemTime{2020, 1, 0, 2, 3, 4, 6, 0}));
}

TEST_F(ZipPackage, ExtractsEveryMemberWithItsFoldersContentAndDate) {
  ASSERT_EQ(ZipExtract(Fixture("debian.zip"), target_.c_str(), 0, 0), kZipDone);
  EXPECT_EQ(ReadAll(target_ + u"a/b/c.txt"), "deep file\n");
  EXPECT_EQ(ReadAll(target_ + u"grüße.txt"), "umlauts\n");
  EXPECT_EQ(ReadAll(target_ + u"stored.bin"), "stored as is\n");
  EXPECT_TRUE(Exists(target_ + u"empty.txt"));
  std::string longText = ReadAll(target_ + u"long.txt");
  EXPECT_EQ(longText.size(), 7892u);
  EXPECT_EQ(longText.substr(0, 10), "line 1 of ");
  std::uint16_t date = 0, time = 0;
  ASSERT_TRUE(ZipGetLocalFileTime(target_ + u"a/b/c.txt", &date, &time));
  // The DOS date packs the years since 1980 from bit 9, the month from bit 5 and the day in the
  // low five bits. 15 June 2021 is 41 << 9 | 6 << 5 | 15 = 21199.
  EXPECT_EQ(date, (2021 - 1980) << 9 | 6 << 5 | 15);
  // The low five bits hold seconds in steps of two and are shifted out; 10 << 6 | 20 is 10:20.
  EXPECT_EQ(time >> 5, 10 << 6 | 20);  // hour and minute: the member's local time

  ASSERT_EQ(ZipExtract(Fixture("python.zip"), target_.c_str(), 0, 0), kZipDone);
  EXPECT_EQ(ReadAll(target_ + u"dir/deflated.txt").size(), 950u);
  EXPECT_EQ(ReadAll(target_ + u"naïve/é.txt"), "accents\n");
  // The second package went into the same folder, but no file name occurs in both, so no overwrite
  // question came up.
  EXPECT_TRUE(answers_.Asked().empty());
}

TEST_F(ZipPackage, ExtractsByNameNamesAndNumberWithOrWithoutFolders) {
  // Each name ends with a null and an empty name ends the list. The nulls are added one by one
  // because a literal converted to a string would stop at the first. The cases keep only a pointer
  // into this string, so it has to outlive them.
  std::u16string names = std::u16string(u"dir/stored.txt") + u'\0' + u"naïve/é.txt" + u'\0' + u'\0';
  // The flags decide how `argument` is read: as a pointer to one name, as a pointer to a list of
  // names, or as a member number.
  struct Case {
    std::uint32_t flags;
    std::intptr_t argument;
    int result;
    std::vector<std::u16string> made;
  };
  // Names match regardless of case, and the file gets the spelling stored in the package. Numbers
  // start at 1, in listing order: dir/ is 1, dir/stored.txt is 2 and dir/deflated.txt is 3. Number
  // 0 succeeds and makes nothing, and 5 is past the last of the four members.
  std::vector<Case> cases = {
      {kZipByName, reinterpret_cast<std::intptr_t>(u"DIR/STORED.TXT"), kZipDone, {u"dir/stored.txt"}},
      {kZipByName | kZipWithoutFolders,
       reinterpret_cast<std::intptr_t>(u"dir/deflated.txt"),
       kZipDone,
       {u"deflated.txt"}},
      {kZipByNames, reinterpret_cast<std::intptr_t>(names.c_str()), kZipDone, {u"dir/stored.txt", u"naïve/é.txt"}},
      {kZipByNumber | kZipWithoutFolders, 3, kZipDone, {u"deflated.txt"}},
      {kZipByNumber, 0, kZipDone, {}},
      {kZipByNumber, 5, kZipNotFound, {}},
      {kZipByName, reinterpret_cast<std::intptr_t>(u"missing.txt"), kZipNotFound, {}},
      // A folder entry without folders makes nothing.
      {kZipByNumber | kZipWithoutFolders, 1, kZipDone, {}},
  };
  int serial = 0;
  for (const Case& c : cases) {
    // A new folder for each case, so that files from an earlier one are neither counted nor the
    // cause of an overwrite question.
    std::u16string folder = target_ + PathFromNative(std::to_string(++serial)) + u"/";
    ASSERT_TRUE(ZipMakeDirectoryPath(folder));
    SCOPED_TRACE(serial);
    EXPECT_EQ(ZipExtract(Fixture("python.zip"), folder.c_str(), c.flags, c.argument), c.result);
    std::vector<std::u16string> made;
    for (const char16_t* name : {u"dir/stored.txt", u"dir/deflated.txt", u"naïve/é.txt", u"deflated.txt"}) {
      if (Exists(folder + name)) made.push_back(name);
    }
    // Both lists are sorted because the probing order above need not match the order written in
    // the case.
    std::sort(made.begin(), made.end());
    std::vector<std::u16string> expected = c.made;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made, expected);
    // The probes above look only for files, so an empty folder left behind by this case needs its
    // own check.
    if (c.flags == (kZipByNumber | kZipWithoutFolders) && c.argument == 1) {
      EXPECT_FALSE(Exists(folder + u"dir"));
    }
  }
}

TEST_F(ZipPackage, RefusesNamesThatLeadOutsideTheTargetInEveryMode) {
  // One level below target_, so that a name starting with ../ would land in target_ and one with
  // ../../ in the temporary folder, both of which are searched below.
  std::u16string inner = target_ + u"in/";
  ASSERT_TRUE(ZipMakeDirectoryPath(inner));
  // Looks for each name in all the places it could reach, including the inner folder: a refused
  // member must not be written under a shortened name either. The absolute name is tried both at
  // the root and below the target.
  auto nothingEscaped = [&] {
    for (const char16_t* name : {u"escaped.txt", u"climbed.txt", u"backslashed.txt"}) {
      EXPECT_FALSE(Exists(target_ + name)) << PathToNative(name);
      EXPECT_FALSE(Exists(plat::folders::TempFolder() + u"/" + name));
      EXPECT_FALSE(Exists(inner + name));
    }
    EXPECT_FALSE(Exists(u"/absolute.txt"));
    EXPECT_FALSE(Exists(inner + u"absolute.txt"));
  };
  // Every member: the first refused member stops the walk with an error, after ok.txt.
  EXPECT_EQ(ZipExtract(Fixture("escape.zip"), inner.c_str(), kZipOverwrite, 0), kZipFailed);
  EXPECT_EQ(ReadAll(inner + u"ok.txt"), "fine\n");
  nothingEscaped();
  // Member 1 is ok.txt; 2 to 5 are the refused ones, each asked for singly so that no earlier
  // refusal hides it. Dropping the folders does not make such a name acceptable.
  for (std::intptr_t number = 2; number <= 5; ++number) {
    for (std::uint32_t flags : {kZipByNumber, kZipByNumber | kZipWithoutFolders}) {
      EXPECT_EQ(ZipExtract(Fixture("escape.zip"), inner.c_str(), flags | kZipOverwrite, number), kZipFailed) << number;
    }
  }
  EXPECT_EQ(ZipExtract(Fixture("escape.zip"), inner.c_str(), kZipByName | kZipWithoutFolders,
                       reinterpret_cast<std::intptr_t>(u"../../escaped.txt")),
            kZipFailed);
  nothingEscaped();
  // A refusal is also reported to the user, not just returned.
  ASSERT_FALSE(answers_.Asked().empty());
  EXPECT_EQ(answers_.Asked().back().caption, u"Error");

  // A target folder outside the private temporary folder is refused too.
  std::u16string outside = PathFromNative(::testing::TempDir()) + u"/orvanto-zip-outside/";
  EXPECT_EQ(ZipExtract(Fixture("python.zip"), outside.c_str(), kZipByNumber, 2), kZipFailed);
  EXPECT_FALSE(Exists(outside + u"dir/stored.txt"));
}

TEST_F(ZipPackage, OverwriteQuestionNoSkipsYesOverwritesCancelStops) {
  // Plants an old copy of each file in the package, so that a full extraction collides exactly
  // three times.
  for (const char16_t* name : {u"dir/stored.txt", u"dir/deflated.txt", u"naïve/é.txt"}) {
    ASSERT_TRUE(ZipMakeDirectoryPath(target_ + std::u16string(name).substr(0, std::u16string(name).rfind(u'/'))));
    WriteAll(target_ + name, "old");
  }
  // Answers are used in member order: No for stored.txt, Yes for deflated.txt and Yes for é.txt.
  // The folder entry dir/ exists too but asks nothing.
  answers_.Queue(IDNO);
  answers_.Queue(IDYES);
  answers_.Queue(IDYES);
  EXPECT_EQ(ZipExtract(Fixture("python.zip"), target_.c_str(), 0, 0), kZipDone);
  EXPECT_EQ(ReadAll(target_ + u"dir/stored.txt"), "old");
  EXPECT_EQ(ReadAll(target_ + u"dir/deflated.txt").size(), 950u);
  ASSERT_EQ(answers_.Asked().size(), 3u);
  EXPECT_EQ(answers_.Asked()[0].text, u"The file " + target_ + u"dir/stored.txt exists.  Overwrite?");
  // The low byte of the flags carries the message's style.
  EXPECT_EQ(answers_.Asked()[0].flags & 0xFF, kZipStyleQuestion);

  WriteAll(target_ + u"dir/deflated.txt", "old");
  WriteAll(target_ + u"naïve/é.txt", "old");
  answers_.Queue(IDCANCEL);
  EXPECT_EQ(ZipExtract(Fixture("python.zip"), target_.c_str(), 0, 0), kZipCancelled);
  // Cancel on the first question: nothing of this call is overwritten and nothing more is asked.
  EXPECT_EQ(ReadAll(target_ + u"dir/stored.txt"), "old");
  EXPECT_EQ(ReadAll(target_ + u"dir/deflated.txt"), "old");
  EXPECT_EQ(ReadAll(target_ + u"naïve/é.txt"), "old");
  // Three questions from the first run and one from this. The count must still be 4 after the next
  // call, where kZipOverwrite replaces the files without asking.
  EXPECT_EQ(answers_.Asked().size(), 4u);

  EXPECT_EQ(ZipExtract(Fixture("python.zip"), target_.c_str(), kZipOverwrite, 0), kZipDone);
  EXPECT_EQ(ReadAll(target_ + u"naïve/é.txt"), "accents\n");
  EXPECT_EQ(answers_.Asked().size(), 4u);
}

TEST_F(ZipPackage, ZipBombStopsAtTheCapsAndLeavesNoFile) {
  // 1 MiB and 4 MiB, while zeros.bin unpacks to 10 MiB and so exceeds both. Whatever was written
  // before the stop has to be removed again.
  ZipSetExtractLimits(ZipExtractLimits{1 << 20, 4 << 20});
  EXPECT_NE(ZipExtract(Fixture("bomb.zip"), target_.c_str(), 0, 0), kZipDone);
  EXPECT_FALSE(Exists(target_ + u"zeros.bin"));

  // A directory that understates the size: the data itself is counted.
  std::string bytes = ReadAll(Fixture("bomb.zip"));
  // The signature of a central directory entry. The member's uncompressed size is at offset 24 of
  // that entry, four bytes with the lowest first, so the bytes set below make it claim 100.
  std::size_t central = bytes.find(std::string("PK\1\2", 4));
  ASSERT_NE(central, std::string::npos);
  for (std::size_t field : {std::size_t{24}}) {
    bytes[central + field] = 100;
    bytes[central + field + 1] = bytes[central + field + 2] = bytes[central + field + 3] = 0;
  }
  WriteAll(target_ + u"lying.zip", bytes);
  ZipSetExtractLimits(ZipExtractLimits{});
  EXPECT_NE(ZipExtract(target_ + u"lying.zip", target_.c_str(), 0, 0), kZipDone);
  EXPECT_FALSE(Exists(target_ + u"zeros.bin"));

  // With room for 16 MiB the same archive unpacks in full, so the first failure above came from
  // the limits and not from a broken fixture.
  ZipSetExtractLimits(ZipExtractLimits{16 << 20, 16 << 20});
  EXPECT_EQ(ZipExtract(Fixture("bomb.zip"), target_.c_str(), 0, 0), kZipDone);
  EXPECT_EQ(ReadAll(target_ + u"zeros.bin").size(), 10u << 20);
}

TEST_F(ZipPackage, DamagedCentralDirectoryIsAnErrorNotAnEmptyPackage) {
  std::string bytes = ReadAll(Fixture("debian.zip"));
  // The signature of the record that closes a zip, searched from the back because it stands at the
  // end. The central directory's offset is at byte 16 of it, lowest byte first; setting two bytes
  // to 0x7F makes it at least 32639.
  std::size_t end = bytes.rfind(std::string("PK\5\6", 4));
  ASSERT_NE(end, std::string::npos);
  // The directory's offset points past the file.
  bytes[end + 16] = bytes[end + 17] = static_cast<char>(0x7F);
  WriteAll(target_ + u"damaged.zip", bytes);
  ZipListEntry table[8];
  std::uint32_t count = 8;
  EXPECT_FALSE(ZipListPackage(target_ + u"damaged.zip", table, &count));
  // On failure the count keeps the capacity passed in, so it says nothing about the package; the
  // return value has to be checked first.
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(ZipExtract(target_ + u"damaged.zip", target_.c_str(), 0, 0), kZipFailed);
  EXPECT_EQ(ZipExtract(target_ + u"missing.zip", target_.c_str(), 0, 0), kZipFailed);

  // A damaged member entry: the walk reports the error instead of answering success.
  bytes = ReadAll(Fixture("debian.zip"));
  std::size_t central = bytes.find(std::string("PK\1\2", 4));
  // Spoils the signature of the first directory entry, while the closing record still points to
  // the right place.
  bytes[central + 1] = 'X';
  WriteAll(target_ + u"member.zip", bytes);
  int result = ZipExtract(target_ + u"member.zip", target_.c_str(), 0, 0);
  EXPECT_NE(result, kZipDone);
}

TEST_F(ZipPackage, AddFilesMakesAPackageThatListsAndExtracts) {
  std::u16string source = target_ + u"src/";
  ASSERT_TRUE(ZipMakeDirectoryPath(source + u"sub"));
  std::u16string list;
  // Even numbers go into the top folder and odd ones into sub/, 35 each.
  for (int i = 0; i < 70; ++i) {
    std::u16string name = (i % 2 ? u"sub/f" : u"f") + PathFromNative(std::to_string(i)) + u".txt";
    WriteAll(source + name, "file " + std::to_string(i));
    list += name + u'\0';
  }
  // A listed file that does not exist is passed over: the call still answers S_OK and the package
  // holds 70 members.
  list += std::u16string(u"does-not-exist.txt") + u'\0' + u'\0';
  std::u16string zipPath = target_ + u"made.zip";
  ASSERT_EQ(ZipAddFiles(zipPath, source, list.c_str()), S_OK);

  // Smaller than the package on purpose: the first 65 entries are filled while the count reports
  // all 70. Index 64 is f64.txt, an even number and so without sub/.
  ZipListEntry table[65];
  std::uint32_t count = 65;
  ASSERT_TRUE(ZipListPackage(zipPath, table, &count));
  EXPECT_EQ(count, 70u);
  EXPECT_EQ(Name(table[64]), u"f64.txt");
  // Only the prefix is compared, because the letter after the colon varies with the compression
  // used.
  EXPECT_EQ(std::u16string(table[0].method).substr(0, 5), u"Defl:");

  std::u16string out = target_ + u"out/";
  ASSERT_TRUE(ZipMakeDirectoryPath(out));
  EXPECT_EQ(ZipExtract(zipPath, out.c_str(), 0, 0), kZipDone);
  EXPECT_EQ(ReadAll(out + u"sub/f69.txt"), "file 69");

  // A zip that cannot be made is an error.
  EXPECT_EQ(ZipAddFiles(target_ + u"no/such/folder/x.zip", source, list.c_str()), E_FAIL);
  // The missing parent folders are not created on the way to the error.
  EXPECT_FALSE(Exists(target_ + u"no"));
  EXPECT_EQ(ZipAddFiles(u"", source, list.c_str()), E_FAIL);
}

TEST_F(ZipPackage, MessageCallbackRecordsAreCheckedBySize) {
  // Static because the callback is a plain function pointer, so its lambda cannot capture a local.
  // It is cleared in case the test runs more than once in a process.
  static std::vector<std::u16string> seen;
  seen.clear();
  ZipMessageCallback callback;
  callback.function = [](const char16_t* text, std::uint32_t, std::intptr_t argument) {
    seen.push_back(text);
    // Handing back the argument shows that the value in the record reaches the function and that
    // its result reaches the caller of ZipShowMessage.
    return static_cast<int>(argument);
  };
  callback.argument = 42;
  ZipMessageCallback wrong = callback;
  // Any size other than the record's own is refused, and the callback in place stays as it was.
  wrong.size = 12;
  EXPECT_FALSE(ZipSetMessageCallback(&wrong));
  ASSERT_TRUE(ZipSetMessageCallback(&callback));
  EXPECT_EQ(ZipShowMessage(u"hello", kZipStyleError), 42);
  EXPECT_EQ(ZipExtract(Fixture("escape.zip"), target_.c_str(), kZipByNumber, 2), kZipFailed);
  // "hello" and the refusal of the escaping member. The callback's answer of 42 does not turn that
  // refusal into a success.
  EXPECT_EQ(seen.size(), 2u);
  // Null brings back the layer's own message boxes, so the next text reaches the scripted answerer
  // instead of `seen`.
  ASSERT_TRUE(ZipSetMessageCallback(nullptr));
  EXPECT_EQ(ZipShowMessage(u"boxed", kZipStyleError), plat::controls::IDOK);
  EXPECT_EQ(answers_.Asked().back().text, u"boxed");
  EXPECT_EQ(ZipLayerVersion(), 70192u);
}

}  // namespace
}  // namespace orv::skin_zip_package_test
