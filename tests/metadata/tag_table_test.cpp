/*
 * Checks the tag lookups: id to name, number to id, name to id, ASF attribute name to tag, and
 * media index to GUID and back. An id holds a kind from bit 16 up, a number in the low 16 bits
 * and, for some tags, bit 31. The first test pins the table layout that the lookups by number
 * depend on. Several tests also check what a failed lookup leaves in its output.
 */
#include <gtest/gtest.h>

#include <set>

#include "metadata/asf_names.h"
#include "metadata/tag_id.h"
#include "platform/resources/resources.h"

namespace orv::metadata_tag_table_test {
namespace {

using plat::text::BstrPtr;

// s starts null, so a lookup that fails without writing it yields an empty string.
std::u16string Name(TagId tag, HRESULT* hr = nullptr) {
  Bstr s = nullptr;
  const HRESULT r = GetTagName(tag, &s);
  if (hr) *hr = r;
  BstrPtr owned(s);
  return s ? std::u16string(s) : std::u16string();
}

TEST(TagTable, RowsAndStringIds) {
  const auto table = TagTable();
  ASSERT_EQ(table.size(), 185u);
  // The first seven rows hold a bare kind with number 0, such as 0x10000 at index 1, so the
  // uniqueness check below starts at row 7.
  for (std::uint32_t i = 0; i < 7; ++i) EXPECT_EQ(table[i].tag, i << 16);
  std::set<std::uint32_t> numbers;
  int unnamed = 0;
  for (std::size_t i = 7; i < table.size(); ++i) {
    // insert().second is false for a number seen before. Kind and bit 31 stay out of the key,
    // because FindTagIdByNumber has nothing but the number to go by.
    EXPECT_TRUE(numbers.insert(TagNumber(table[i].tag)).second) << std::hex << table[i].tag;
    if (table[i].stringId == 0) {
      ++unnamed;
    } else {
      // For 0x203E9 the number is 0x3E9 = 1001, which gives string id 11001.
      EXPECT_EQ(table[i].stringId, 10000 + TagNumber(table[i].tag));
    }
  }
  EXPECT_EQ(unnamed, 15);
}

TEST(TagTable, NamesById) {
  EXPECT_EQ(Name(0x10005), u"Artist");
  EXPECT_EQ(Name(0x203E9), u"Track number");
  EXPECT_EQ(Name(0x64DBC), u"Source collection");
  EXPECT_EQ(Name(0x80021771), u"Play count");
  HRESULT hr;
  // 0x10000 is a bare kind, 0x80052EE4 has a row but no name, and 0x20005 puts the number of
  // Artist under another kind: the whole id must match.
  for (TagId missing : {0x10000u, 0x80052EE4u, 0x30BB9u, 0u, 0x00021771u /* bit 31 is identity */, 0x20005u}) {
    EXPECT_EQ(Name(missing, &hr), u"") << std::hex << missing;
    EXPECT_EQ(hr, E_FAIL) << std::hex << missing;
  }
  EXPECT_EQ(GetTagName(0x10005, nullptr), E_POINTER);
  // The names are the program's string table entries.
  auto text = plat::resources::LoadString(plat::resources::kProgram, 11001);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, u"Track number");
}

TEST(TagTable, IdByNumber) {
  TagId tag = 123;
  EXPECT_EQ(FindTagIdByNumber(0x2EE4, &tag), S_OK);
  EXPECT_EQ(tag, 0x80052EE4u);
  EXPECT_EQ(FindTagIdByNumber(7, &tag), S_OK);
  EXPECT_EQ(tag, 0x10007u);
  EXPECT_EQ(FindTagIdByNumber(19902, &tag), S_OK);
  EXPECT_EQ(tag, 0x64DBEu);
  // Number 0 belongs to the bare kind rows, which this lookup must not return.
  EXPECT_EQ(FindTagIdByNumber(0, &tag), E_FAIL);
  EXPECT_EQ(FindTagIdByNumber(45, &tag), E_FAIL);
  EXPECT_EQ(FindTagIdByNumber(0x10007, &tag), E_FAIL);  // only the low 16 bits are a number
  EXPECT_EQ(FindTagIdByNumber(7, nullptr), E_POINTER);
}

TEST(TagTable, IdByName) {
  struct Case {
    const char16_t* name;
    HRESULT hr;
    TagId tag;
  } cases[] = {
      {u"Artist", S_OK, 0x10005},
      {u"aRTIST", S_OK, 0x10005},
      {u"ARTIST", S_OK, 0x10005},
      {u"play COUNT", S_OK, 0x80021771},
      {u"WM/AlbumTitle", S_OK, 0x10006},  // attribute-name fallback
      {u"wm/albumtitle", S_OK, 0x10006},
      {u"Year", S_OK, 0x407D3},
      {u"Title", S_OK, 0x10007},
      {u"EncodedBy", S_OK, 0x50000},  // known attribute, not stored: still nonzero
      {u"WM/Picture", E_FAIL, 0},     // read by a rule, no tag
      {u"WM/MCDI", E_FAIL, 0},        // only with unhandled tags kept
      {u"Bogus", E_FAIL, 0},
      {u"", E_FAIL, 0},
      {u"Artist ", E_FAIL, 0},
  };
  for (const Case& c : cases) {
    // Starting at 99 makes the failing cases prove that the output is set to 0.
    TagId tag = 99;
    EXPECT_EQ(FindTagIdByName(c.name, &tag), c.hr) << std::u16string(c.name).size();
    EXPECT_EQ(tag, c.tag);
  }
  TagId tag = 99;
  EXPECT_EQ(FindTagIdByName(nullptr, &tag), E_FAIL);
  EXPECT_EQ(tag, 0u);
}

TEST(TagTable, AsfAttributeNames) {
  EXPECT_EQ(FindAsfAttributeTag(u"WM/TRACK"), 0x203E9u);
  EXPECT_EQ(FindAsfAttributeTag(u"WM/MCDI"), 0u);
  // The second argument admits attributes that otherwise give 0, the same answer as an unknown
  // name.
  EXPECT_EQ(FindAsfAttributeTag(u"WM/MCDI", true), 0x50FA1u);
  EXPECT_EQ(FindAsfAttributeTag(u"WM/UniqueFileIdentifier"), 0u);
  EXPECT_EQ(FindAsfAttributeTag(u"WM/UniqueFileIdentifier", true), 0x10026u);
  EXPECT_EQ(FindAsfAttributeTag(u"WM/Lyrics"), 0x8001300Fu);
  EXPECT_EQ(FindAsfAttributeTag(u"WM/NapsterHeader"), 0u);
  EXPECT_EQ(FindAsfAttributeTag(u"DeviceConformanceTemplate"), 0x50000u);
  EXPECT_EQ(FindAsfAttributeTag(u"WM/Unknown"), 0u);
  EXPECT_EQ(FindAsfAttributeTag(nullptr), 0u);
}

TEST(TagTable, FileDerivedTags) {
  for (TagId t : {0x10001u, 0x10002u, 0x10003u, 0x10004u, 0x203EFu, 0x203ECu}) EXPECT_TRUE(IsFileDerivedTag(t));
  // The whole id counts: 0x80010001 differs from 0x10001 just by bit 31, and 0x20001 just by its
  // kind.
  for (TagId t : {0x10005u, 0x80010001u, 0x800203EFu, 0x0u, 0x20001u}) EXPECT_FALSE(IsFileDerivedTag(t));
}

TEST(TagTable, MediaGuidSets) {
  Guid g{};
  EXPECT_EQ(MediaIndexToGuid(TAG_MEDIATYPE, 1, &g), S_OK);
  EXPECT_EQ(plat::text::ToString(g), u"{D21EF878-87BC-4277-92EA-585E16C7AFD9}");
  EXPECT_EQ(GuidToMediaIndex(TAG_MEDIATYPE, g), 1u);
  EXPECT_EQ(GuidToMediaIndex(TAG_COLLECTION, g), 0u);  // not in that set
  EXPECT_EQ(GuidToMediaIndex(0x10005, g), 0u);         // not a GUID tag

  // Index 9 fails yet still writes a GUID, so the result code, not the output, tells whether an
  // index is valid. The 0x60001 call below must instead leave the output untouched.
  EXPECT_EQ(MediaIndexToGuid(TAG_MEDIASUBTYPE, 9, &g), E_FAIL);
  EXPECT_EQ(plat::text::ToString(g), u"{3CB1E0FB-0F0B-473C-8410-DA252FA4894F}");
  EXPECT_EQ(MediaIndexToGuid(TAG_MEDIASUBTYPE, 8, &g), S_OK);
  EXPECT_EQ(GuidToMediaIndex(TAG_MEDIASUBTYPE, g), 8u);
  EXPECT_EQ(MediaIndexToGuid(TAG_COLLECTION, 4, &g), S_OK);
  EXPECT_EQ(GuidToMediaIndex(TAG_COLLECTION, g), 4u);

  const Guid before = g;
  EXPECT_EQ(MediaIndexToGuid(0x60001, 0, &g), E_FAIL);
  EXPECT_EQ(g, before);
}

TEST(TagTable, GenreNames) {
  RegisterTagStrings();
  const auto text = [](std::uint32_t index) {
    // An absent string becomes <missing>, so index 148 can be compared as text like the rest.
    auto s = plat::resources::LoadString(plat::resources::kProgram, kGenreStringBase + index);
    return s ? std::u16string(*s) : std::u16string(u"<missing>");
  };
  EXPECT_EQ(text(0), u"Blues");
  EXPECT_EQ(text(17), u"Rock");
  EXPECT_EQ(text(79), u"Hard Rock");
  EXPECT_EQ(text(80), u"Folk");
  EXPECT_EQ(text(147), u"Synthpop");
  EXPECT_EQ(text(148), u"<missing>");
}

}  // namespace
}  // namespace orv::metadata_tag_table_test
