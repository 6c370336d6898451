#pragma once
// A player core over its own data folder, with the real library or with none, started and waited for
// until the library is idle; shut down when it goes. For in-process scans of the library.
#include <filesystem>
#include <memory>

#include "core/player_core.h"
#include "folder_scan.h"
#include "foundation/settings_fake_store.h"
#include "library/library_factory.h"
#include "platform/text/utf.h"

namespace orv::testing {

class ScanCore {
 public:
  explicit ScanCore(const std::filesystem::path& data, bool withLibrary = true) {
    std::filesystem::create_directories(data);
    environment_.settings = &settings_;
    environment_.factory = withLibrary ? factory_.get() : nullptr;
    environment_.dataFolder = plat::text::Utf8ToUtf16(data.string());
    environment_.programFolder = environment_.dataFolder;
    core_ = std::make_unique<PlayerCore>(nullptr, nullptr, environment_);
    core_->Start();
    tool::WaitForLibrary(*core_);
  }
  ~ScanCore() { core_->Shutdown(); }
  ScanCore(const ScanCore&) = delete;
  ScanCore& operator=(const ScanCore&) = delete;
  PlayerCore& core() { return *core_; }

 private:
  FakeStore store_;
  Settings settings_{store_};
  std::unique_ptr<CoreFactory> factory_ = MakeCoreFactoryWithLibrary();
  CoreEnvironment environment_;
  std::unique_ptr<PlayerCore> core_;
};

}  // namespace orv::testing
