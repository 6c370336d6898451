#pragma once
// The player core of the process over a skin view that records what it is handed. Its own file: the
// core's headers and the skin document's cannot meet in one source file.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/neighbours/skin_view.h"

namespace skin_test {

class RecordingSkinView final : public orv::CoreSkinView {
 public:
  std::vector<std::pair<uint32_t, intptr_t>> events;
  // Every skin handed over, null included; only the current one is kept alive, as a real view does.
  std::vector<orv::Skin*> skins;
  std::shared_ptr<orv::Skin> current;
  intptr_t OnEvent(uint32_t event, intptr_t argument) override {
    events.emplace_back(event, argument);
    return 0;
  }
  void UpdateEqualizer() override {}
  void UpdatePlayState() override {}
  void UpdateTime(int32_t, int32_t, int32_t, int32_t) override {}
  void UpdateDsp() override {}
  void SetSkin(std::shared_ptr<orv::Skin> skin) override {
    skins.push_back(skin.get());
    current = std::move(skin);
  }
  plat::ui::HWND Window() override { return nullptr; }
};

// Creates the process's core (its plug-ins and files in `folder`) with the process's settings; the
// view it was given.
RecordingSkinView* StartRecordingCore(const std::u16string& folder);
// Shuts the core down and frees it.
void StopRecordingCore();

}  // namespace skin_test
