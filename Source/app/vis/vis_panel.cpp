// The visualization panel: module binding, modes, the panel window and the video hand-over.
#include "app/vis/vis_panel.h"

#include "pluginapi/artwork_image_source.h"

namespace orv::vis {

std::atomic<bool> g_videoOwnsPanel{false};

VisPanel::VisPanel() = default;

VisPanel::~VisPanel() {
  ring_.reset();
  if (artworkSource_) artworkSource_->Release();
}

void VisPanel::AttachCore(PlayerCore* core) { core_ = core; }

void VisPanel::Close() {}
void VisPanel::SetFormat(std::int32_t, std::int32_t) {}
std::int32_t VisPanel::OnHostMessage(std::uint32_t, void*, std::uint32_t, void*, std::uint32_t) { return 0; }
void VisPanel::SetSmallRect(const plat::ui::RECT& rect) { smallRect_ = rect; }
void VisPanel::SetLargeRect(const plat::ui::RECT& rect) { largeRect_ = rect; }
void VisPanel::SetVisColors(const VisColorBlock& colors) { colors_ = sourceColors_ = colors; }
void VisPanel::SetMediaItem(MediaItemRef item) { item_ = std::move(item); }
void VisPanel::Paint(plat::gdi::HDC) {}
void VisPanel::PaintInto(plat::gdi::HDC) {}
void VisPanel::CycleMode(std::int32_t) {}
void VisPanel::ActivateVisModule(std::int32_t) {}
void VisPanel::ToggleMode() {}
void VisPanel::Suspend(std::int32_t) {}
void VisPanel::Stop(std::int32_t) {}
std::int32_t VisPanel::VideoControl(std::int32_t, void*, std::uint32_t, void*, std::uint32_t) { return 0; }
plat::ui::RECT VisPanel::GetFullscreenRect(bool) const { return largeRect_; }
bool VisPanel::CanShowSmallWithPlugin() const { return false; }
std::uint32_t VisPanel::GetPlayerStateBits() const { return 0; }
plat::ui::LRESULT VisPanel::VisPanelWndProc(plat::ui::HWND, plat::ui::UINT, plat::ui::WPARAM, plat::ui::LPARAM) {
  return 0;
}

}  // namespace orv::vis
