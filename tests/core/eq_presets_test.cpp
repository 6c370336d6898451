/*
 * Builds equalizer library files byte by byte, loads them into an `EqfLibrary`, and compares the
 * resulting presets, or the bytes written back, with what was laid out. The file tests go through
 * a data folder: `Put` stores the input, `ReadEqfLibrary` adds its records to a library,
 * `WriteEqfLibrary` saves it and `Slurp` fetches the bytes. The expected offsets all rest on a
 * 31-byte header followed by 268-byte records. The last test edits a library in memory, without
 * files.
 */
#include "core/eq_presets.h"

#include <gtest/gtest.h>

#include <string>

#include "data_folder_fixture.h"

namespace orv::core_eq_presets_test {
namespace {

using testing::DataFolderTest;
using testing::FileSizeLimit;

// One record laid out by hand: 257-byte NUL-padded name, preamp, ten bands.
std::string Record(const std::string& name8, uint8_t preamp, std::initializer_list<uint8_t> bands) {
  // The name overwrites the start of the padding, so the field stays 257 bytes only while the name
  // fits in it. With ten bands the record is 257 + 1 + 10 = 268 bytes; the helper doesn't check
  // either length.
  std::string r(257, '\0');
  r.replace(0, name8.size(), name8);
  r.push_back(static_cast<char>(preamp));
  for (uint8_t b : bands) r.push_back(static_cast<char>(b));
  return r;
}

// 27 characters of text, the 0x1A byte at index 27 and three more characters make 31 bytes.
const std::string kHeader = std::string("Winamp EQ library file v1.1") + '\x1A' + "!--";

// Two presets, the second named in code page 1252 ("Café €" with 0xE9 and 0x80).
std::string Fixture() {
  // Names are unique, short and zero-padded, and all values lie in 0 to 63, so neither clamping
  // nor replacement changes anything and a byte-exact round trip is possible.
  return kHeader + Record("Rock", 20, {10, 12, 20, 31, 40, 50, 31, 20, 15, 10}) +
         Record("Caf\xE9 \x80", 63, {0, 1, 2, 3, 4, 59, 60, 61, 62, 63});
}

class EqfFiles : public DataFolderTest {};

TEST_F(EqfFiles, FixtureReadsAndWritesBackByteExact) {
  // Checked first, since a different header size would shift every record.
  ASSERT_EQ(kHeader.size(), kEqfHeaderSize);
  Put("Presets.EQF", Fixture());
  EqfLibrary lib;
  ASSERT_TRUE(ReadEqfLibrary(lib, kUserPresetsFile));  // a bare name is in the data folder
  ASSERT_EQ(EqPresetCount(lib), 2);
  EXPECT_EQ(lib.entries[0].name, u"Rock");
  EXPECT_EQ(lib.entries[1].name, u"Caf\u00E9 \u20AC");
  uint8_t preamp = 0, bands[kEqBandCount] = {};
  ASSERT_EQ(GetEqPresetValues(lib, u"Rock", &preamp, bands), 1);
  EXPECT_EQ(preamp, 20);
  EXPECT_EQ(bands[0], 10);
  EXPECT_EQ(bands[9], 10);
  EXPECT_EQ(lib.entries[1].bands[5], 59);

  ASSERT_TRUE(WriteEqfLibrary(lib, kAutoPresetsFile));
  EXPECT_EQ(Slurp("AutoLoad.EQF"), Fixture());
  // A path with a folder is used as it is.
  ASSERT_TRUE(WriteEqfLibrary(lib, plat::text::Utf8ToUtf16(PathOf("other.eqf"))));
  EXPECT_EQ(Slurp("other.eqf"), Fixture());
}

TEST_F(EqfFiles, TruncatedAndCorruptFilesLoadWhatTheyHold) {
  const std::string full = Fixture();
  std::string badHeader = full;
  // Changes the 0x1A byte only; the length stays right, so the refusal must come from the content.
  badHeader[27] = 0x1B;
  struct Case {
    const char* what;
    std::string bytes;
    bool read;
    int count;  // presets afterwards (the library starts with one)
  } cases[] = {
      {"empty file", "", false, 1},
      {"partial header", full.substr(0, 30), false, 1},
      {"other header", badHeader, false, 1},
      {"header alone", full.substr(0, 31), true, 1},
      {"one record and part of the next", full.substr(0, 31 + 268 + 267), true, 2},
      {"whole file", full, true, 3},
      {"whole file and a stray byte", full + "x", true, 3},
  };
  // The cut in the fifth case is one byte short of the second record: "Mine" plus "Rock" gives 2,
  // and the partial record is dropped.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("in.eqf", c.bytes);
    EqfLibrary lib;
    const uint8_t flat[kEqBandCount] = {31, 31, 31, 31, 31, 31, 31, 31, 31, 31};
    AddEqPreset(lib, u"Mine", 31, flat);
    EXPECT_EQ(ReadEqfLibrary(lib, u"in.eqf"), c.read);
    EXPECT_EQ(EqPresetCount(lib), c.count);
    // Reading adds to the library and a refused file doesn't clear it, so the earlier preset stays
    // first.
    EXPECT_EQ(lib.entries[0].name, u"Mine");
  }
  EqfLibrary lib;
  EXPECT_FALSE(ReadEqfLibrary(lib, u"missing.eqf"));
  EXPECT_EQ(EqPresetCount(lib), 0);
}

TEST_F(EqfFiles, OutOfRangeBytesAreClampedAndUnterminatedNamesBounded) {
  std::string record = Record("", 200, {64, 255, 31, 0, 63, 100, 31, 31, 31, 31});
  // Replaces 257 bytes with 257, which keeps the preamp at offset 257 of the record. A reader
  // looking for a zero beyond the field would take the preamp and bands into the name.
  record.replace(0, 257, std::string(257, 'N'));  // no terminating zero inside the name field
  Put("odd.eqf", kHeader + record);
  EqfLibrary lib;
  ASSERT_TRUE(ReadEqfLibrary(lib, u"odd.eqf"));
  ASSERT_EQ(EqPresetCount(lib), 1);
  const EqPreset& p = lib.entries[0];
  EXPECT_EQ(p.name, std::u16string(257, u'N'));
  EXPECT_EQ(p.preamp, 63);
  EXPECT_EQ(p.bands[0], 63);
  EXPECT_EQ(p.bands[1], 63);
  EXPECT_EQ(p.bands[3], 0);
  EXPECT_EQ(p.bands[5], 63);
  // Written back, a long name keeps 256 characters and its terminator.
  const std::string image = EncodeEqfLibrary(lib);
  ASSERT_EQ(image.size(), 31u + 268u);
  // The zero is appended as a character; as a string literal it would add nothing and the field
  // would be one byte short.
  EXPECT_EQ(image.substr(31, 257), std::string(256, 'N') + '\0');
  EXPECT_EQ(static_cast<uint8_t>(image[31 + 257]), 63);
}

TEST_F(EqfFiles, LaterRecordOfTheSameNameReplacesAndMovesToTheEnd) {
  // Traced from B, C: the first A gives B, C, A; then B moves to give C, A, B; the second A gives
  // C, B, A with preamp 3.
  Put("dup.eqf", kHeader + Record("A", 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}) +
                     Record("B", 2, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}) + Record("A", 3, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}));
  EqfLibrary lib;
  const uint8_t b[kEqBandCount] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  AddEqPreset(lib, u"B", 9, b);
  AddEqPreset(lib, u"C", 9, b);
  ASSERT_TRUE(ReadEqfLibrary(lib, u"dup.eqf"));
  ASSERT_EQ(EqPresetCount(lib), 3);
  EXPECT_EQ(lib.entries[0].name, u"C");
  EXPECT_EQ(lib.entries[1].name, u"B");
  EXPECT_EQ(lib.entries[1].preamp, 2);
  EXPECT_EQ(lib.entries[2].name, u"A");
  EXPECT_EQ(lib.entries[2].preamp, 3);
}

TEST_F(EqfFiles, FailedWriteLeavesTheOldFile) {
  Put("Presets.EQF", Fixture());
  EqfLibrary lib;
  const uint8_t b[kEqBandCount] = {};
  for (int i = 0; i < 20; ++i) AddEqPreset(lib, u"P" + std::u16string(1, char16_t(u'a' + i)), 0, b);
  {
    // The write needs 5391 bytes, so it fails partway at the earliest, and the 567 bytes of the
    // old file must survive. The inner block confines the limit to this attempt.
    FileSizeLimit limit(1000);  // the new library needs 31 + 20 * 268 bytes
    EXPECT_FALSE(WriteEqfLibrary(lib, kUserPresetsFile));
  }
  EXPECT_EQ(Slurp("Presets.EQF"), Fixture());
  EXPECT_TRUE(WriteEqfLibrary(lib, kUserPresetsFile));
  EXPECT_EQ(Slurp("Presets.EQF").size(), 31u + 20 * 268u);
}

TEST(EqfLibraryOps, AddFindAndQuery) {
  EqfLibrary lib;
  uint8_t preamp = 77, bands[kEqBandCount] = {};
  // A null name asks for the first entry; with an empty library the answer is 0 and the output
  // keeps its 77.
  EXPECT_EQ(GetEqPresetValues(lib, nullptr, &preamp, bands), 0);
  EXPECT_EQ(preamp, 77);

  const uint8_t a[kEqBandCount] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const uint8_t b[kEqBandCount] = {31, 31, 31, 31, 31, 31, 31, 31, 31, 99};
  AddEqPreset(lib, u"Jazz", 5, a);
  AddEqPreset(lib, u"Pop", 6, b);
  AddEqPreset(lib, u"Jazz", 7, b);  // replaces and moves to the end
  ASSERT_EQ(EqPresetCount(lib), 2);
  EXPECT_EQ(FindEqPreset(lib, u"Pop"), 0);
  EXPECT_EQ(FindEqPreset(lib, u"Jazz"), 1);
  EXPECT_EQ(FindEqPreset(lib, u"jazz"), -1);  // case-sensitive
  EXPECT_EQ(lib.entries[0].bands[9], 63);     // clamped

  ASSERT_EQ(GetEqPresetValues(lib, nullptr, &preamp, bands), 1);  // the first entry
  EXPECT_EQ(preamp, 6);
  ASSERT_EQ(GetEqPresetValues(lib, u"Jazz", &preamp, bands), 1);
  EXPECT_EQ(preamp, 7);
  EXPECT_EQ(GetEqPresetValues(lib, u"Blues", &preamp, bands), 0);

  std::u16string name;
  // Valid indexes run from 0 to count - 1, here 0 and 1; 2 and -1 are refused.
  EXPECT_EQ(GetEqPresetName(lib, 1, &name), 1);
  EXPECT_EQ(name, u"Jazz");
  EXPECT_EQ(GetEqPresetName(lib, 2, &name), 0);
  EXPECT_EQ(GetEqPresetName(lib, -1, &name), 0);

  AddEqPreset(lib, u"Pop", 0, nullptr);  // without bands: only removes
  EXPECT_EQ(EqPresetCount(lib), 1);
  EXPECT_EQ(FindEqPreset(lib, u"Pop"), -1);
}

}  // namespace
}  // namespace orv::core_eq_presets_test
