#pragma once
// The process's core (GetPlayerCore) over the real library in a scratch data folder, started and idle,
// with no plug-ins of its own: the suite's code linked into the test reaches it through the browser
// record's hostCall (orv::HostCall), as the loaded plug-in reaches the player.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "../core/real_core_window.h"
#include "core/player_core.h"
#include "folder_scan.h"
#include "gen_suite/host.h"
#include "library/library_factory.h"
#include "platform/registry/registry.h"
#include "pluginapi/host_messages.h"

namespace gen_suite::testing {

// The real core's host calls, with the suite's plug-in key for a record that has no module of its own.
inline std::int32_t RealCoreHostCall(std::uint32_t id, void* in, std::uint32_t inSize, void* out,
                                     std::uint32_t outSize) {
  namespace reg = plat::registry;
  if (id == orv::HOSTMSG_GET_PLUGIN_KEY && out && outSize == sizeof(void*)) {
    reg::HKEY key{};
    reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key);
    void* word = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
    std::memcpy(out, &word, sizeof word);
    return 0;
  }
  return orv::HostCall(id, in, inSize, out, outSize);
}

class RealLibraryCore : public ::testing::Test {
 protected:
  RealLibraryCore() {
    environment.factory = factory.get();
    environment.programFolder = main->home.u();  // no plug-in libraries there
    orv::SetPlayerCoreEnvironment(&environment);
    core = orv::GetPlayerCore();
    if (core) {
      core->Start();
      tool::WaitForLibrary(*core);
    }
    Record(kBrowserRecord).hostCall = RealCoreHostCall;
  }
  ~RealLibraryCore() override {
    Record(kBrowserRecord).hostCall = nullptr;
    if (library) library->Release();
    main.reset();
    orv::SetPlayerCoreEnvironment(nullptr);
  }
  void SetUp() override {
    ASSERT_NE(core, nullptr);
    library = GetLibrary();
    ASSERT_NE(library, nullptr);
  }

  std::unique_ptr<orv::CoreFactory> factory = orv::MakeCoreFactoryWithLibrary();
  orv::CoreEnvironment environment;
  std::unique_ptr<orv::testing::RealCoreWindow> main =
      std::make_unique<orv::testing::RealCoreWindow>(u"OrvGenSuiteRealLibrary");
  orv::PlayerCore* core = nullptr;
  orv::MediaLibrary* library = nullptr;
};

}  // namespace gen_suite::testing
