// The library's header and module lookup, and where the default album picture of a large screen goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "support/env_guard.h"
#include "support/test_dir.h"
#include "vis_suite/library.h"

namespace vis_suite_library_test {

namespace {

TEST(VisLibrary, HeaderAndModuleTable) {
  orv::VisLibraryHeader* header = vis_suite::Library();
  EXPECT_EQ(header->version, 3u);
  EXPECT_EQ(std::u16string(header->description), u"Quillora V3");
  const struct {
    const char16_t* name;
    std::uint16_t features;
  } table[] = {{u"Album Art", 0x0EFF},    {u"Randomization", 0x0006}, {u"Warp", 0x0006},
               {u"X Twirl", 0x0006},      {u"Waterfall", 0x0006},     {u"Spiral", 0x0006},
               {u"Oscilloscope", 0x0004}, {u"Spectrum", 0x0004},      {u"VU + Spectral Print", 0x0004},
               {u"Oscillozoom", 0x0004},  {u"Oscillo + Spectral Print", 0x0004}};
  // The table's order is the index order, so a reordered module fails on its name here.
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    orv::VisModule* m = header->getModule(i);
    // Stops the test at a null record, since the checks below read through it.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::u16string(m->description), table[i].name);
    EXPECT_EQ(m->hostFeatures, table[i].features);
    EXPECT_EQ(m->latencyMs, 25);
    EXPECT_EQ(m->delayMs, 25);
    EXPECT_EQ(m->waveformChannels, 2);
    EXPECT_TRUE(m->init && m->render && m->quit && m->config);
    // Only index 0, Album Art, has a message handler; the other ten must leave it null.
    EXPECT_EQ(m->message != nullptr, i == 0);
  }
  // 11 is the first index past the table and -1 lies below it; both ends must give null.
  for (int past : {11, 12, 100, -1}) EXPECT_EQ(header->getModule(past), nullptr) << past;
  // Asking twice gives the same record, while two modules differ in both record and userData.
  EXPECT_EQ(header->getModule(2), header->getModule(2));
  EXPECT_NE(header->getModule(1), header->getModule(2));
  EXPECT_NE(header->getModule(1)->userData, header->getModule(2)->userData);
}

class HiDpiPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("ORVANTO_HOME", data_.path());
    plat::folders::SetProgramFolder(plat::text::Utf8ToUtf16(program_.path()));
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // test body runs.
    std::ofstream(program_ / "default_album_hidpi.jpg") << "large";
  }
  void TearDown() override { plat::folders::SetProgramFolder({}); }
  std::string Target() const { return data_ / "default_album.jpg"; }
  // A file that can't be opened reads as an empty string, which fails the comparisons with "large"
  // and "mine".
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  TestDir program_, data_;
  EnvGuard env_;
};

TEST_F(HiDpiPicture, LargeScreensTakeItIntoTheDataFolderAndShippedFilesStay) {
  // 640x240 counts as large though its height is only 240, so the shorter side does not decide.
  const struct {
    int w, h;
    bool copied;
  } cases[] = {{240, 320, false}, {480, 640, true}, {640, 240, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    // Clears the previous case's copy, which would otherwise satisfy the exists check; removing a
    // missing file is no error.
    std::filesystem::remove(Target());
    vis_suite::InstallHiDpiDefaultPicture(c.w, c.h);
    EXPECT_EQ(std::filesystem::exists(Target()), c.copied);
    EXPECT_TRUE(std::filesystem::exists(program_ / "default_album_hidpi.jpg"));
  }
  // Reads the copy left by the last case, so that case must be one that copies.
  EXPECT_EQ(Read(Target()), "large");
  // A picture the data folder holds already is the user's: it stays.
  std::ofstream(Target()) << "mine";
  // 480x640 did copy above, so only the file already there can hold the copy back.
  vis_suite::InstallHiDpiDefaultPicture(480, 640);
  EXPECT_EQ(Read(Target()), "mine");
}

}  // namespace

}  // namespace vis_suite_library_test
