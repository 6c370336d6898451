#include "recording_core.h"

#include "core/core_factory.h"
#include "core/player_core.h"

namespace skin_test {
namespace {

class RecordingFactory final : public orv::CoreFactory {
 public:
  RecordingSkinView* view = nullptr;
  std::unique_ptr<orv::CoreFactory> standIns = orv::MakeStandInCoreFactory();
  std::unique_ptr<orv::CoreJobScheduler> CreateJobScheduler() override { return standIns->CreateJobScheduler(); }
  std::unique_ptr<orv::CoreLibrary> CreateLibrary(void* instance, orv::CoreJobScheduler* owner) override {
    return standIns->CreateLibrary(instance, owner);
  }
  std::unique_ptr<orv::CoreSkinView> CreateSkinView() override {
    auto v = std::make_unique<RecordingSkinView>();
    // The raw pointer is taken before ownership leaves with the return, so it is good only while
    // the receiver keeps the view.
    view = v.get();
    return v;
  }
  std::unique_ptr<orv::CoreStreamCache> CreateStreamCache(int32_t size) override {
    return standIns->CreateStreamCache(size);
  }
  std::unique_ptr<orv::VisPanel> CreateVisPanel() override { return standIns->CreateVisPanel(); }
  std::unique_ptr<orv::CoreEqDialogs> CreateEqDialogs() override { return standIns->CreateEqDialogs(); }
};

RecordingFactory* g_factory = nullptr;
orv::CoreEnvironment* g_environment = nullptr;

}  // namespace

RecordingSkinView* StartRecordingCore(const std::u16string& folder) {
  StopRecordingCore();
  g_factory = new RecordingFactory;
  g_environment = new orv::CoreEnvironment;
  g_environment->settings = &orv::GetSettings();
  g_environment->factory = g_factory;
  g_environment->programFolder = folder;
  g_environment->dataFolder = folder;
  orv::testing::ForgetPlayerCore();
  orv::SetPlayerCoreEnvironment(g_environment);
  return orv::GetPlayerCore() ? g_factory->view : nullptr;
}

void StopRecordingCore() {
  if (orv::PlayerCore* core = orv::PeekPlayerCore()) {
    core->Shutdown();
    orv::DestroyPlayerCore();
  }
  // The environment is withdrawn before it is deleted, and the factory it points at goes last.
  orv::SetPlayerCoreEnvironment(nullptr);
  orv::testing::ForgetPlayerCore();
  delete g_environment;
  delete g_factory;
  // Cleared so that a second stop deletes null, which does nothing.
  g_environment = nullptr;
  g_factory = nullptr;
}

}  // namespace skin_test
