// Journal and temporary files of the library database: their folder in the data folder, their names
// by card and folder, the identity files of storage cards, and where they land in a real transaction.
#include <unistd.h>

#include <cstring>

#include "library/library_journal.h"
#include "library_fixture.h"
#include "platform/text/utf16_bytes.h"

namespace orv::testing::library_library_journal_test {
namespace {

using plat::text::Guid;

constexpr Guid kGuidA = {0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x01}};
constexpr Guid kGuidB = {0xCAFEF00D, 0x1234, 0x5678, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};

uint32_t XorWords(const Guid& g) {
  uint32_t w[4];
  std::memcpy(w, &g, sizeof w);
  return w[0] ^ w[1] ^ w[2] ^ w[3];
}

std::string Utf16File(const std::string& text) {
  return "\xFF\xFE" + plat::text::Utf16ToLittleEndianBytes(plat::text::Utf8ToUtf16(text));
}

std::string IdentityText(const std::string& attribute) {
  return "<DeviceInfo>\r\n    <WMP " + attribute + "/>\r\n</DeviceInfo>\r\n";
}

const char kGuidAText[] = "{11223344-5566-7788-99AA-BBCCDDEEFF01}";

// The name the callback gives `path`, or nothing when it keeps the engine's.
std::optional<std::string> Renamed(const std::string& path, size_t buffer = kTempNameBufferCap) {
  std::vector<char> text(std::max(buffer, path.size() + 1), 0);
  std::memcpy(text.data(), path.c_str(), path.size() + 1);
  if (!MakeTempFileName(text.data())) return std::nullopt;
  return std::string(text.data());
}

class JournalNames : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "data");
    InstallJournalHooks(dir.u("data/journal"));
    journal = dir / "data/journal";
    SetStorageCardRootsForTest(std::vector<std::u16string>{dir.u("cardA"), dir.u("cardB")});
    std::filesystem::create_directories(dir / "cardA/Music");
    std::filesystem::create_directories(dir / "cardA/Other");
    std::filesystem::create_directories(dir / "cardB/Music");
  }
  void TearDown() override { SetStorageCardRootsForTest(std::nullopt); }

  TestDir dir;
  std::string journal;
};

TEST_F(JournalNames, NamesByFolderAndHashOrKeepsTheEnginesName) {
  struct Case {
    std::string path;
    std::optional<std::string> name;  // inside the journal folder
  } cases[] = {
      {"metadata.db-journal", std::nullopt},  // no folder
      {"/a/metadata.db-journal", "metadata.db-journal-283F0"},
      // Bytes above 0x7F enter the hash sign-extended.
      {"/\xC3\xA9/x", "x-2D94F0"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> got = Renamed(c.path);
    if (!c.name) {
      EXPECT_FALSE(got) << c.path;
      continue;
    }
    EXPECT_EQ(got.value_or(""), journal + "/" + *c.name) << c.path;
  }
}

TEST_F(JournalNames, ANameThatWouldNotFitItsBufferStaysTheEngines) {
  // The new name is the folder, "/", the file's name, "-283F0" and its NUL.
  const size_t fixed = journal.size() + 1 + 6 + 1;
  const std::string fits(kTempNameBufferCap - fixed, 'n');
  EXPECT_EQ(Renamed("/a/" + fits).value_or("").size() + 1, kTempNameBufferCap);
  EXPECT_FALSE(Renamed("/a/" + fits + "n"));
  // Bytes, not characters, count: one two-byte character too many does not fit.
  EXPECT_FALSE(Renamed("/a/" + fits.substr(1) + "\xC3\xA9"));
}

TEST_F(JournalNames, DatabasesOnCardsAndInFoldersGetNamesOfTheirOwn) {
  WriteText(dir / "cardA/WMPInfo.xml", Utf16File(IdentityText("DeviceID=\"" + std::string(kGuidAText) + "\"")));
  const std::string a = dir / "cardA/Music/metadata.db-journal";
  const std::string other = dir / "cardA/Other/metadata.db-journal";
  const std::optional<std::string> first = Renamed(a);
  ASSERT_TRUE(first);
  EXPECT_EQ(Renamed(a), first);  // the same every time: a hot journal is found again
  EXPECT_NE(Renamed(other), first);
  EXPECT_EQ(GetStorageCardId(a), XorWords(kGuidA));
  EXPECT_EQ(GetStorageCardId(dir / "elsewhere/metadata.db"), 1u);
  // Another card with another identity in the same place.
  std::filesystem::remove(dir / "cardA/WMPInfo.xml");
  WriteText(dir / "cardA/OVInfo.xml",
            Utf16File(IdentityText("DeviceID=\"" + plat::text::Utf16ToUtf8(plat::text::ToString(kGuidB)) + "\"")));
  EXPECT_EQ(GetStorageCardId(a), XorWords(kGuidB));
  EXPECT_NE(Renamed(a), first);
}

TEST_F(JournalNames, IdentityFilesAreReadStrictlyAndOursIsWrittenOnlyWhenNoneGivesAnId) {
  const std::string good = "DeviceID=\"" + std::string(kGuidAText) + "\"";
  struct Case {
    const char* what;
    std::optional<std::string> wmp;  // WMPInfo.xml's bytes
    bool expectA;                    // the identity is kGuidA's
  } cases[] = {
      {"UTF-16 with its mark", Utf16File(IdentityText(good)), true},
      {"UTF-8", IdentityText(good), false},
      {"spaces around =", Utf16File(IdentityText("DeviceID = \"" + std::string(kGuidAText) + "\"")), false},
      {"no braces", Utf16File(IdentityText("DeviceID=\"11223344-5566-7788-99AA-BBCCDDEEFF01\"")), false},
      {"short group", Utf16File(IdentityText("DeviceID=\"{1122334-5566-7788-99AA-BBCCDDEEFF01}\"")), false},
      {"over the cap", Utf16File(IdentityText(good) + std::string(kDeviceInfoMaxBytes, ' ')), false},
      {"none", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir / "cardA/WMPInfo.xml");
    std::filesystem::remove(dir / "cardA/OVInfo.xml");
    SetStorageCardRootsForTest(std::vector<std::u16string>{dir.u("cardA")});
    if (c.wmp) WriteText(dir / "cardA/WMPInfo.xml", *c.wmp);
    const uint32_t id = GetStorageCardId(dir / "cardA/Music/metadata.db");
    if (c.expectA) {
      EXPECT_EQ(id, XorWords(kGuidA));
      EXPECT_FALSE(std::filesystem::exists(dir / "cardA/OVInfo.xml"));
      continue;
    }
    // A new identity of our own, written exactly so, and read back at the next call.
    const std::string written = ReadText(dir / "cardA/OVInfo.xml");
    ASSERT_EQ(written.size(), 2 + 2 * (14 + 23 + 38 + 5 + 15));
    const std::optional<Guid> ours = ReadDeviceInfo(dir.u("cardA/OVInfo.xml"));
    ASSERT_TRUE(ours);
    EXPECT_EQ(written, Utf16File("<DeviceInfo>\r\n    <Orvanto DeviceID=\"" +
                                 plat::text::Utf16ToUtf8(plat::text::ToString(*ours)) + "\"/>\r\n</DeviceInfo>\r\n"));
    EXPECT_EQ(id, XorWords(*ours));
    EXPECT_NE(*ours, kGuidA);
    SetStorageCardRootsForTest(std::vector<std::u16string>{dir.u("cardA")});  // forgets what it made up
    EXPECT_EQ(GetStorageCardId(dir / "cardA/Music/metadata.db"), id);
  }
}

TEST_F(JournalNames, ACardThatCannotHoldAnIdentityFileKeepsOneForTheRun) {
  // Where the file would go there is a folder: nothing can be written or read there, even by root.
  std::filesystem::create_directories(dir / "cardB/OVInfo.xml");
  const std::string path = dir / "cardB/Music/metadata.db-journal";
  const uint32_t id = GetStorageCardId(path);
  EXPECT_NE(id, 1u);
  EXPECT_EQ(GetStorageCardId(path), id);
  EXPECT_EQ(Renamed(path), Renamed(path));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "cardB/OVInfo.xml"));
}

// The process's open files whose path contains `part` ("(deleted)" ones too).
std::vector<std::string> OpenFilesContaining(const std::string& part) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (!ec && target.find(part) != std::string::npos) out.push_back(target);
  }
  return out;
}

TEST_F(LibraryTest, JournalAndTemporaryFilesOfARealTransactionLandInTheDataFolder) {
  std::filesystem::create_directories(dir / "journal");
  WriteText(dir / "journal/qloraov_4242_7-1A", "left by a crash");
  WriteText(dir / "journal/metadata.db-journal-kept", "not ours to delete");
  Open();
  EXPECT_EQ(JournalFolder(), dir.u("journal"));
  EXPECT_FALSE(std::filesystem::exists(dir / "journal/qloraov_4242_7-1A"));
  EXPECT_TRUE(std::filesystem::exists(dir / "journal/metadata.db-journal-kept"));

  library->SetFlags(LIBSTATE_PLAYING, LIBSTATE_PLAYING);
  EXPECT_GT(Exec("insert into media (source, valid) values ('/m/a.mp3', 1);"), 0);
  std::vector<std::string> inFolder;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "journal"))
    inFolder.push_back(entry.path().filename().string());
  EXPECT_EQ(std::count_if(inFolder.begin(), inFolder.end(),
                          [](const std::string& n) {
                            return n.rfind("metadata.db-journal-", 0) == 0 && n != "metadata.db-journal-kept";
                          }),
            1);
  EXPECT_FALSE(std::filesystem::exists(dir / "metadata.db-journal"));
  library->SetFlags(0, LIBSTATE_PLAYING);
  EXPECT_EQ(FilesIn(dir / "journal"), std::vector<std::string>{"metadata.db-journal-kept"});
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 1);

  // The engine's own temporary files (a temporary table that spills) take the prefix and the same
  // folder; they are deleted as soon as they are open.
  NoSink sink;
  SqliteDatabase scratch(&sink);
  ASSERT_TRUE(scratch.Open(dir.u("scratch.db")));
  scratch.Exec("PRAGMA temp_store = FILE; PRAGMA temp.cache_size = 10; create temp table spill (v BLOB);");
  scratch.BeginTransaction();
  for (int i = 0; i < 200; ++i) scratch.Exec("insert into spill values (zeroblob(4000));");
  const std::vector<std::string> temps = OpenFilesContaining(dir / "journal/qloraov_");
  scratch.CommitTransaction();
  EXPECT_FALSE(temps.empty());
}

}  // namespace
}  // namespace orv::testing::library_library_journal_test
