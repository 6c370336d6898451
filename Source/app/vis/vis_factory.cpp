// The program's core gets the real visualization panel.
#include "app/vis/vis_factory.h"

#include "app/vis/vis_panel.h"

namespace orv {
namespace {

// Puts one object of its own among those made by another factory: the visualization panel is built
// here as vis::VisPanel, and the other Create calls are passed on with their arguments to the
// wrapped factory.
class FactoryWithVisPanel final : public CoreFactory {
 public:
  explicit FactoryWithVisPanel(std::unique_ptr<CoreFactory> others) : others_(std::move(others)) {}
  std::unique_ptr<CoreJobScheduler> CreateJobScheduler() override { return others_->CreateJobScheduler(); }
  std::unique_ptr<CoreLibrary> CreateLibrary(void* instance, CoreJobScheduler* owner) override {
    return others_->CreateLibrary(instance, owner);
  }
  std::unique_ptr<CoreSkinView> CreateSkinView() override { return others_->CreateSkinView(); }
  std::unique_ptr<CoreStreamCache> CreateStreamCache(int32_t size) override { return others_->CreateStreamCache(size); }
  std::unique_ptr<VisPanel> CreateVisPanel() override { return std::make_unique<vis::VisPanel>(); }
  std::unique_ptr<CoreEqDialogs> CreateEqDialogs() override { return others_->CreateEqDialogs(); }

 private:
  // Owned by this wrapper and dereferenced without a check in the forwarding methods, so
  // WithVisPanel must be given a factory that is not null.
  std::unique_ptr<CoreFactory> others_;
};

}  // namespace

std::unique_ptr<CoreFactory> WithVisPanel(std::unique_ptr<CoreFactory> others) {
  return std::make_unique<FactoryWithVisPanel>(std::move(others));
}

}  // namespace orv
