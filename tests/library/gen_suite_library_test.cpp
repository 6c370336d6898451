// The general plug-ins over the real core and library: gen_suite.so loaded from the program folder gets
// the library through HOSTMSG_GET_LIBRARY, follows its events, keeps its art worker's group index item
// open while a scan and a move run, and lets go of everything at shutdown.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "../core/real_core_window.h"
#include "core/module_host.h"
#include "core/module_registry.h"
#include "core/player_core.h"
#include "folder_scan.h"
#include "library/library_database.h"
#include "library/library_factory.h"
#include "platform/modules/modules.h"
#include "platform/text/utf.h"
#include "platform/ui/window.h"

namespace orv::testing {
namespace {

namespace fs = std::filesystem;

int32_t KeepHere(int32_t, void*) { return 0; }

// The process's core (GetPlayerCore), whose host messages the plug-ins call, over its own data folder;
// its program folder is the test's, beside gen_suite.so.
class GenSuiteLibrary : public ::testing::Test {
 protected:
  GenSuiteLibrary() {
    fs::create_directories(main->home / "music");
    for (const char* name : {"tagged.mp3", "cbr128.mp3"})
      fs::copy_file(std::string(ORVANTO_FIXTURES "/mp3/") + name, main->home / ("music/" + std::string(name)));
    environment.factory = factory.get();
    SetPlayerCoreEnvironment(&environment);
    core = GetPlayerCore();
    if (core) {
      core->Start();
      tool::WaitForLibrary(*core);
    }
  }
  ~GenSuiteLibrary() override {
    main.reset();
    SetPlayerCoreEnvironment(nullptr);
  }

  std::unique_ptr<CoreFactory> factory = MakeCoreFactoryWithLibrary();
  CoreEnvironment environment;
  std::unique_ptr<RealCoreWindow> main = std::make_unique<RealCoreWindow>(u"OrvGenSuiteLibraryTest");
  PlayerCore* core = nullptr;
};

TEST_F(GenSuiteLibrary, ThePlugInFollowsTheRealLibraryAndLetsGoAtShutdown) {
  ASSERT_NE(core, nullptr);
  bool loaded = false;
  for (GenModule* record : core->modules().Registry()->GenModules()) {
    const std::u16string file =
        plat::modules::GetModuleFileName(static_cast<plat::modules::Module>(record->hDllInstance));
    loaded |= file.ends_with(u"/gen_suite.so") && std::u16string(record->description) == u"Quillora Media Browser";
  }
  ASSERT_TRUE(loaded);
  EXPECT_NE(plat::ui::FindWindow(u"OrvantoBrowser", nullptr), nullptr);

  LibraryDatabase* library = LibraryObjectOf(core->Library());
  ASSERT_NE(library, nullptr);
  // The browser's caches follow the library's changes; nothing of the core listens to these two.
  EXPECT_TRUE(library->HasSubscribers(EVT_LIBRARY_SOURCES_INVALIDATED, 0));
  EXPECT_TRUE(library->HasSubscribers(EVT_LIBRARY_ANALYZED, 0));

  // A scan and a move while the art worker holds the group index item.
  const tool::ScanCounts counts = tool::ScanFolders(*core, {main->home.u("music")});
  EXPECT_EQ(counts.stored, 2);
  fs::create_directories(main->home / "moved");
  EXPECT_EQ(library->MoveDatabase(main->home.u("moved/metadata.db"), &KeepHere, nullptr), 1);
  LibraryStatus status;
  ASSERT_EQ(library->GetStatus(&status), S_OK);
  EXPECT_EQ(status.isOpen, 1u);
  EXPECT_EQ(status.hasFailed, 0u);

  // Quit unsubscribes, joins the worker and releases the library it held.
  library->AddRef();
  main.reset();  // the player's shutdown
  EXPECT_FALSE(library->HasSubscribers(EVT_LIBRARY_SOURCES_INVALIDATED, 0));
  EXPECT_EQ(library->Release(), 0u);
}

}  // namespace
}  // namespace orv::testing
