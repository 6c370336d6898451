// The player core with the real library: opened in the data folder at start, closed at shutdown.
#include <cstdlib>
#include <filesystem>

#include "../foundation/settings_fake_store.h"
#include "core/player_core.h"
#include "core_environment.h"
#include "library/library_factory.h"
#include "library_fixture.h"
#include "test_paths.h"

namespace orv::testing::library_core_library_test {
namespace {

TEST(CoreWithLibrary, OpensMetadataDbAtStartAndClosesItAtShutdown) {
  TestDir dir;
  auto factory = MakeCoreFactoryWithLibrary();
  FakeStore store;
  Settings settings{store};
  const CoreEnvironment environment = CoreEnvironmentIn(dir, settings, factory.get());
  PlayerCore core(nullptr, nullptr, environment);
  LibraryDatabase* library = LibraryObjectOf(core.Library());
  ASSERT_NE(library, nullptr);
  LibraryStatus status;
  library->GetStatus(&status);
  EXPECT_EQ(status.isOpen, 0u);
  core.Start();
  EXPECT_TRUE(std::filesystem::exists(dir / "metadata.db"));
  library->GetStatus(&status);
  EXPECT_EQ(status.isOpen, 1u);
  EXPECT_EQ(status.flags >> 20, 1u);  // one open attempt
  int closed = 0;
  library->Subscribe(
      EVT_LIBRARY_CLOSED, 0, [](int32_t, void* c, const char16_t*, const void*) { ++*static_cast<int*>(c); }, &closed);
  library->AddRef();
  core.Shutdown();
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(library->ThreadsJoined());
  library->Release();
  EXPECT_EQ(core.Library(), nullptr);
}

}  // namespace
}  // namespace orv::testing::library_core_library_test

namespace orv::testing::library_core_library_test {
namespace {

// A second process (the harness, like the Today item beside the player) opens the same library while
// this one holds it open: SQLite's locking lets both in and nothing is kept aside.
TEST_F(LibraryTest, ASecondProcessOpensTheSameLibrary) {
  Open();
  Exec("insert into media (source, valid) values ('/m/shared.mp3', 1);");
  const std::string tool = std::string(ORVANTO_BIN_DIR) + "/orvanto-tool";
  const std::string folder = dir.path() + "/music";
  std::filesystem::create_directories(folder);
  const std::string input = folder + "/cbr128.mp3";
  std::filesystem::copy_file(std::string(ORVANTO_FIXTURES) + "/mp3/cbr128.mp3", input);
  const std::string command = "ORVANTO_HOME='" + dir.path() + "' ORVANTO_AUDIO=null ORVANTO_DISPLAY=none '" + tool +
                              "' scan '" + folder + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(IsOpen());
  // Both rows are there: this one's and the one the harness stored for the file it scanned.
  EXPECT_EQ(QueryInt(u"select count(*) from media;"), 2);
  EXPECT_EQ(library->HasSource(plat::text::Utf8ToUtf16(input).c_str()), S_OK);
  EXPECT_TRUE(FilesStartingWith(dir, "metadata.db.kept").empty());
}

}  // namespace
}  // namespace orv::testing::library_core_library_test
