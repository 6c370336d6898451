/*
 * Looks up the sizes of resources held in memory and writes them out as temporary files, checking
 * names, contents and refusals. Both resources are registered during static initialisation, before
 * any test runs, and the tests only read them.
 */
#include "foundation/files/resource_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/folders/folders.h"
#include "support/test_dir.h"

namespace foundation_files_resource_file_test {

namespace {

constexpr std::string_view kModule = "fnd_resource_test";
// The last byte is a zero, so a copy that stopped at a terminator would come out as 4 bytes
// instead of 5.
constexpr std::array<uint8_t, 5> kSkin = {'P', 'K', 3, 4, 0};

struct Register {
  Register() {
    plat::resources::RegisterResource(kModule, "SKIN", 140, kSkin);
    plat::resources::RegisterResource(kModule, "TEXT", 142, std::span<const uint8_t>());
  }
};
// Static storage on both sides: kSkin lives as long as the program, so the span handed to the
// registry stays valid.
const Register kRegistered;

TEST(SizeofResourceCompat, SizeOrZero) {
  EXPECT_EQ(orv::SizeofResourceCompat(kModule, "SKIN", 140), kSkin.size());
  EXPECT_EQ(orv::SizeofResourceCompat(kModule, "skin", 140), kSkin.size());
  EXPECT_EQ(orv::SizeofResourceCompat(kModule, "SKIN", 141), 0u);
  // An empty resource and a missing one both give 0; the size alone cannot tell them apart.
  EXPECT_EQ(orv::SizeofResourceCompat(kModule, "TEXT", 142), 0u);
}

TEST(ExtractResourceToTempFile, WritesAFreshFileEachTime) {
  std::u16string first, second;
  ASSERT_TRUE(orv::ExtractResourceToTempFile(kModule, 140, "SKIN", u".osz", &first));
  // The extension is accepted with or without its dot. Both files must end in ".osz", and the
  // search for ".." below catches a doubled dot.
  ASSERT_TRUE(orv::ExtractResourceToTempFile(kModule, 140, "SKIN", u"osz", &second));
  EXPECT_NE(first, second);
  const std::u16string folder = plat::folders::TempFolder();
  for (const std::u16string& path : {first, second}) {
    EXPECT_EQ(path.substr(0, folder.size() + 1), folder + u"/");
    EXPECT_EQ(path.substr(path.size() - 4), u".osz");
    EXPECT_EQ(path.find(u".."), std::u16string::npos);
    EXPECT_EQ(ReadText(plat::text::Utf16ToUtf8(path)), std::string(kSkin.begin(), kSkin.end()));
  }
}

TEST(ExtractResourceToTempFile, RefusesWhatCannotBeExtracted) {
  // A starting value no extraction could produce, which shows that each refusal leaves the output
  // alone.
  std::u16string path = u"unchanged";
  EXPECT_FALSE(orv::ExtractResourceToTempFile(kModule, 141, "SKIN", u".osz", &path));
  EXPECT_FALSE(orv::ExtractResourceToTempFile(kModule, 142, "TEXT", u".txt", &path));
  EXPECT_FALSE(orv::ExtractResourceToTempFile(kModule, 140, "SKIN", u"", &path));
  EXPECT_FALSE(orv::ExtractResourceToTempFile(kModule, 140, "SKIN", u".", &path));
  EXPECT_EQ(path, u"unchanged");
}

}  // namespace

}  // namespace foundation_files_resource_file_test
