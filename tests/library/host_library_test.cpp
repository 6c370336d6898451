// The library as a plug-in gets it: HOSTMSG_GET_LIBRARY through the process's core (GetPlayerCore) over
// its own data folder answers the real library's interface with one reference for the caller.
#include <gtest/gtest.h>

#include <filesystem>

#include "../core/real_core_window.h"
#include "core/media_item_ref.h"
#include "library/library_database.h"
#include "library/library_factory.h"
#include "pluginapi/host_messages.h"
#include "platform/text/utf.h"
#include "test_paths.h"

namespace orv::testing::library_host_library_test {
namespace {

namespace fs = std::filesystem;

// AddRef returns the count with its own reference included, so one is subtracted: with two holders
// it returns 3 and the result is 2. The Release in between leaves the count as it was.
uint32_t References(Unknown* object) {
  const uint32_t count = object->AddRef();
  object->Release();
  return count - 1;
}

class HostLibrary : public ::testing::Test {
 protected:
  explicit HostLibrary(bool withLibrary = true) {
    // Without a library the environment carries a null factory, and HOSTMSG_GET_LIBRARY then
    // answers E_NOINTERFACE.
    environment.factory = withLibrary ? factory.get() : nullptr;
    SetPlayerCoreEnvironment(&environment);
  }
  ~HostLibrary() override {
    // Runs while the environment and factory members still exist; the core's pointer to the
    // environment is then cleared before that member is destroyed.
    main.reset();
    SetPlayerCoreEnvironment(nullptr);
  }

  std::unique_ptr<CoreFactory> factory = MakeCoreFactoryWithLibrary();
  CoreEnvironment environment;
  std::unique_ptr<RealCoreWindow> main = std::make_unique<RealCoreWindow>(u"OrvHostLibraryTest");
};

TEST_F(HostLibrary, APlugInGetsTheRealLibraryAndOwnsOneReference) {
  PlayerCore* core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  core->Start();
  LibraryDatabase* object = LibraryObjectOf(core->Library());
  ASSERT_NE(object, nullptr);
  const std::string path = main->home / "song.mp3";
  fs::copy_file(ORVANTO_FIXTURES "/mp3/tagged.mp3", path);
  const std::u16string source = plat::text::Utf8ToUtf16(path);
  // HasSource and the artist query below depend on this read having brought the copied file into
  // the library.
  MediaItemRef row = core->ReadTrackItem(source);
  ASSERT_TRUE(row);
  std::u16string artist;
  ASSERT_TRUE(ItemGetString(*row.get(), TAG_ARTIST, 0, &artist));
  // Let go before counting, so the row is alive in neither of the two counts compared.
  row.reset();
  const uint32_t before = References(object);

  void* out = nullptr;
  ASSERT_EQ(HostCall(HOSTMSG_GET_LIBRARY, nullptr, 0, &out, sizeof out), S_OK);
  ASSERT_NE(out, nullptr);
  auto* library = static_cast<MediaLibrary*>(out);
  EXPECT_EQ(References(library), before + 1);

  LibraryStatus status;
  ASSERT_EQ(library->GetStatus(&status), S_OK);
  EXPECT_EQ(status.isOpen, 1u);
  EXPECT_EQ(status.hasFailed, 0u);
  EXPECT_EQ(library->HasSource(source.c_str()), S_OK);

  MediaItem* query = nullptr;
  ASSERT_EQ(library->CreateItem(&query), S_OK);
  // The query item carries just the artist read from the file, so the one copied song is the
  // single match.
  query->SetString(TAG_ARTIST, artist.c_str());
  MediaCollection* found = nullptr;
  ASSERT_EQ(library->QueryItems(query, &found), S_OK);
  query->Release();
  ASSERT_NE(found, nullptr);
  int32_t count = 0;
  found->GetCount(&count);
  EXPECT_EQ(count, 1);
  found->Release();

  library->Release();
  // Back at the starting count, which also shows that the query and its collection left no
  // reference behind.
  EXPECT_EQ(References(object), before);
}

class HostLibraryStandIn : public HostLibrary {
 protected:
  HostLibraryStandIn() : HostLibrary(false) {}
};

TEST_F(HostLibraryStandIn, ACoreWithoutALibraryAnswersNoInterface) {
  PlayerCore* core = GetPlayerCore();
  ASSERT_NE(core, nullptr);
  // Starts non-null, so the null check below proves that the failing call cleared it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(HostCall(HOSTMSG_GET_LIBRARY, nullptr, 0, &out, sizeof out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace orv::testing::library_host_library_test
