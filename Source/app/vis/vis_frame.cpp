// The sample ring, the display tick and the built-in drawing of the visualization panel.
#include <algorithm>
#include <cstring>

#include "app/vis/vis_draw.h"
#include "app/vis/vis_panel.h"
#include "core/core_messages.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "pluginapi/artwork_image_source.h"
#include "pluginapi/tag_ids.h"

namespace orv::vis {

namespace gdi = plat::gdi;
namespace ui = plat::ui;

namespace {

// Carries sound from the player to the screen. Open records the format, builds the background
// bitmap and allocates the ring; AddSamples fills the ring, and RenderFrame picks the block that
// fits the play position, feeds it to the bound module, the built-in drawing or both, and then
// draws. DrawBuiltin composes an image in the background bitmap and copies it to the window, or
// hands over to PaintAlbumArt. The sample lock guards the ring and the module lock the drawing
// state; where both are needed, the sample lock is taken first.
constexpr uint32_t kEventHasVisBackground = 17;
constexpr uint32_t kEventPaintVisBackground = 18;
constexpr ui::WPARAM kStepVisModeAction = 0x1008B;

int32_t Width(const ui::RECT& r) { return r.right - r.left; }
int32_t Height(const ui::RECT& r) { return r.bottom - r.top; }

// Holds the sample lock, then the module lock; the sample lock can be let go early.
class BothLocks {
 public:
  BothLocks(plat::sync::CriticalSection& samples, plat::sync::CriticalSection& module)
      : samples_(samples), module_(module) {
    samples_.Enter();
    module_.Enter();
  }
  ~BothLocks() {
    module_.Leave();
    if (holdingSamples_) samples_.Leave();
  }
  void ReleaseSamples() {
    if (holdingSamples_) samples_.Leave();
    holdingSamples_ = false;
  }
  BothLocks(const BothLocks&) = delete;
  BothLocks& operator=(const BothLocks&) = delete;

 private:
  plat::sync::CriticalSection& samples_;
  plat::sync::CriticalSection& module_;
  bool holdingSamples_ = true;
};

// A memory DC with a bitmap selected, put back and deleted at the end of the scope.
class MemoryDc {
 public:
  MemoryDc(gdi::HDC like, gdi::HBITMAP bitmap) : dc_(gdi::CreateCompatibleDC(like)) {
    if (dc_) old_ = gdi::SelectObject(dc_, bitmap);
  }
  // The bitmap is selected out before the DC goes, because GDI cannot delete a bitmap that is
  // still selected into a DC, nor select it into a second one.
  ~MemoryDc() {
    if (!dc_) return;
    if (old_) gdi::SelectObject(dc_, old_);
    gdi::DeleteDC(dc_);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  gdi::HDC get() const { return dc_; }

 private:
  gdi::HDC dc_;
  gdi::HGDIOBJ old_ = nullptr;
};

const char16_t* DefaultPictureName(MediaItem* item) {
  if (!item) return u"small_album.jpg";
  Guid type{};
  if (item->GetGuid(TAG_MEDIATYPE, &type) < 0) return u"small_unknown.jpg";
  if (type == kMediaTypeVideoGuid) return u"small_video.jpg";
  if (type == kMediaTypeImageGuid) return u"small_image.jpg";
  if (type == kMediaTypeAudioGuid) return u"small_album.jpg";
  return u"small_unknown.jpg";
}

}  // namespace

// Answers 0 on each path, including those that return early. With an empty small rectangle there
// is no background, and Open returns before it allocates the ring or posts a message.
std::int32_t VisPanel::Open(std::int32_t maxLatencyMs, std::int32_t sampleRate) {
  {
    BothLocks locks(sampleLock_, moduleLock_);
    maxLatencyMs_ = maxLatencyMs;
    sampleRate_ = sampleRate;
  }
  PrepareBackground();
  BothLocks locks(sampleLock_, moduleLock_);
  if (!background_) return 0;
  const Settings* settings = core_ ? &core_->settings() : nullptr;
  fps_ = VisFramesPerSecond(settings ? settings->visSpeed : 10);
  cycleSpeed_ = settings && (settings->visFlags & VIS_FLAG_CYCLE_COLORS) ? settings->visCycle : 0;
  if (!ring_.Allocate(VisRingCount(fps_, maxLatencyMs))) return 0;
  if (core_ && core_->MainWindowHandle()) ui::PostMessage(core_->MainWindowHandle(), WMU_PLAY_STATE, 1, 1000 / fps_);
  return 0;
}

// Needs only the sample lock, so a module that is busy rendering does not hold up the caller once
// RenderFrame has let that lock go.
void VisPanel::AddSamples(const void* data, std::int32_t bytes, std::int32_t channels, std::int32_t bitsPerSample,
                          std::int32_t timeStampMs) {
  plat::sync::CriticalSectionLock lock(sampleLock_);
  ring_.Store(data, bytes, channels, bitsPerSample, timeStampMs, sampleRate_, fps_);
}

std::optional<std::int32_t> VisPanel::DueBlockStamp() const {
  // The core is asked before the lock is taken, so this method does not hold the sample lock
  // during that call. No ring and no due block both give an empty result.
  const std::int32_t position = core_ ? core_->GetPosition() : 0;
  plat::sync::CriticalSectionLock lock(sampleLock_);
  if (!ring_.blocks) return std::nullopt;
  const std::int32_t due = ring_.Peek(position, 1000 / std::max(fps_, 1));
  if (due < 0) return std::nullopt;
  return ring_.blocks[due].stampMs;
}

void VisPanel::ClearSamples() {
  BothLocks locks(sampleLock_, moduleLock_);
  ring_.Clear();
}

// Builds one bitmap with two halves, the upper one for composing frames and the lower one for a
// clean copy of the skin's background. The small rectangle is copied under the locks, the bitmap
// is made from that copy, and the result is stored under the locks again.
void VisPanel::PrepareBackground() {
  ui::RECT area;
  {
    BothLocks locks(sampleLock_, moduleLock_);
    FreeBackground();
    area = smallRect_;
  }
  const int32_t w = Width(area), h = Height(area);
  if (w <= 0 || h <= 0) return;
  gdi::BITMAPINFO info{};
  info.bmiHeader.biWidth = w;
  // A negative height makes row 0 the top row. For a small rectangle of 101 by 40, the bitmap has
  // 80 rows: 0 to 39 are drawn on and 40 to 79 keep the copy. A row holds 303 bytes of pixels in a
  // stride of 304.
  info.bmiHeader.biHeight = -2 * h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = gdi::BI_RGB;
  void* bits = nullptr;
  gdi::HBITMAP image = gdi::CreateDIBSection(nullptr, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!image || !bits) {
    if (image) gdi::DeleteObject(image);
    return;
  }
  gdi::BITMAP bm{};
  gdi::GetObject(image, sizeof bm, &bm);
  // The skin paints under its view's lock: asked before the panel's locks are taken, so that the display
  // tick never waits for the skin while it holds them.
  if (core_ && core_->SendPlayerEvent(kEventHasVisBackground, 0)) {
    {
      MemoryDc memory(nullptr, image);
      core_->SendPlayerEvent(kEventPaintVisBackground, reinterpret_cast<intptr_t>(memory.get()));
    }
    // The lower half keeps the clean background that every frame starts from.
    auto* rows = static_cast<std::uint8_t*>(bits);
    for (int32_t y = 0; y < h; ++y) {
      std::memcpy(rows + static_cast<std::ptrdiff_t>(y + h) * bm.bmWidthBytes,
                  rows + static_cast<std::ptrdiff_t>(y) * bm.bmWidthBytes, static_cast<std::size_t>(w) * 3);
    }
  }
  BothLocks locks(sampleLock_, moduleLock_);
  // Another call may have stored a background since the first scope; without this its bitmap would
  // leak.
  FreeBackground();
  background_ = image;
  backgroundStride_ = bm.bmWidthBytes;
  backgroundBits_ = static_cast<std::uint8_t*>(bits);
}

// The pixel memory belongs to the DIB section and goes with it, so the pointer is cleared in the
// same step. PrepareBackground calls this while it already holds both locks, so the locks must let
// the same thread enter again.
void VisPanel::FreeBackground() {
  BothLocks locks(sampleLock_, moduleLock_);
  if (background_) gdi::DeleteObject(background_);
  background_ = nullptr;
  backgroundStride_ = 0;
  backgroundBits_ = nullptr;
}

// Samples are chosen and copied under both locks; the hold on the sample lock is then released
// before the drawing starts. A nonzero repaint takes a suspended panel past the first test and is
// passed on to the module.
void VisPanel::RenderFrame(std::int32_t repaint) {
  // Read before the locks to detect overlap: if this tick reads 7 and another one finishes while
  // it waits, the counter stands at 8, its own increment gives 9, and 9 is not 7 + 1.
  const std::int32_t before = frameCounter_.load();
  // What the skin answers is asked under its view's lock, before the panel's locks (never inside them).
  ui::HWND drawWindow = nullptr;
  bool skinBackground = false;
  if (core_) {
    {
      plat::sync::CriticalSectionLock lock(core_->Display().SkinViewLock());
      drawWindow = core_->GetSkinWindow();
    }
    skinBackground = drawWindow && core_->SendPlayerEvent(kEventHasVisBackground, 0) != 0;
  }
  BothLocks locks(sampleLock_, moduleLock_);
  tickSkinBackground_ = skinBackground;
  if (!ring_.blocks || (suspended_ && !repaint)) {
    if (module_ && (module_->hostFeatures & VIS_FEATURE_IDLE_TICKS) && module_->message) {
      std::int32_t flag = repaint ? 1 : 0;
      module_->message(0, &flag, sizeof flag, nullptr, 0);
    }
    return;
  }
  const std::int32_t fps = std::max(fps_, 1);
  const std::int32_t frameMs = 1000 / fps;
  const std::int32_t position = core_ ? core_->GetPosition() : 0;
  const std::int32_t chosen = ring_.Choose(position, frameMs);
  const bool pluginActive = pluginOn_ && module_;
  // Both bits are needed: such a module is rendered even when no block is due, and its sample
  // arrays are not filled.
  const bool needsNoSamples = module_ && (module_->hostFeatures & (VIS_FEATURE_NO_SAMPLES | VIS_FEATURE_WAVEFORM_ONLY)) ==
                                            (VIS_FEATURE_NO_SAMPLES | VIS_FEATURE_WAVEFORM_ONLY);
  const std::int32_t n = std::min(ring_.blockSize - kVisBlockHeader, kVisBuiltinBytes);
  bool feedModule = false, builtin = false;
  if (chosen < 0) {
    ++noDataCount_;
    if (pluginActive && needsNoSamples) {
      feedModule = true;
    } else if (noDataCount_ > fps && !(pluginActive && !CanShowSmallWithPlugin())) {
      // Reached after more than a second's worth of ticks without a block, at 25 frames a second
      // on the 26th, so a short gap in the sound does not bring up the idle pattern.
      MakeIdlePattern(builtinSamples_, n, static_cast<std::uint32_t>(frameCounter_.load()),
                      mode_ == VIS_MODE_SPECTRUM);
      builtin = true;
    }
  } else {
    noDataCount_ = 0;
    feedModule = pluginActive;
  }
  bool render = false;
  if (feedModule) {
    VisModule& module = *module_;
    if (core_ && (module.hostFeatures & VIS_FEATURE_POSITION)) {
      module.playPosition = core_->GetPosition();
      module.playLength = core_->GetLength();
    }
    if (core_ && (module.hostFeatures & VIS_FEATURE_PLAYLIST)) {
      module.playlistIndex = core_->GetCurrentIndex();
      module.playlistCount = core_->GetEntryCount();
    }
    // Bit 128 stays as the module's record has it and the other bits are read afresh: fresh bits
    // of 0xC4 with a record of 0 give 0x44.
    if (module.hostFeatures & VIS_FEATURE_PLAYER_STATE)
      module.playerState = (GetPlayerStateBits() & ~128u) | (module.playerState & 128u);
    module.spectrumChannels = module.waveformChannels = channels_;
    if (chosen >= 0 && !needsNoSamples) {
      const VisSampleBlock& block = ring_.blocks[chosen];
      for (std::int32_t f = 0; f < kVisFrames; ++f) {
        module.waveformData[0][f] = block.samples[2 * f];
        module.waveformData[1][f] = block.samples[2 * f + 1];
      }
      if (!(module.hostFeatures & VIS_FEATURE_WAVEFORM_ONLY)) {
        ComputeVisSpectrum(module.waveformData[0], module.spectrumData[0]);
        ComputeVisSpectrum(module.waveformData[1], module.spectrumData[1]);
      }
    }
    CycleColors();
    render = true;
  }
  if (chosen >= 0) {
    const bool toBuiltin = !(pluginActive && !CanShowSmallWithPlugin());
    ring_.Take(chosen, toBuiltin ? builtinSamples_ : nullptr);
    builtin = builtin || toBuiltin;
  }
  const std::int32_t after = frameCounter_.fetch_add(1) + 1;
  locks.ReleaseSamples();
  // A tick that overlapped another draws nothing.
  if (after != before + 1) return;
  const ui::HWND mainWindow = drawWindow;
  std::int32_t result = 0;
  if (render && module_ && !videoOwnsPanel_ && module_->render) {
    VisModule& module = *module_;
    module.hwndParent = mainWindow;
    gdi::HDC dc = nullptr;
    ui::HWND dcWindow = panelWindow_ ? panelWindow_ : mainWindow;
    if (dcWindow) dc = ui::GetDC(dcWindow);
    // The module draws in main-window coordinates. With drawRect at (20, 50), the shift puts that
    // point at (0, 0) of the panel window.
    if (dc && panelWindow_) gdi::SetViewportOrgEx(dc, -module.drawRect.left, -module.drawRect.top, nullptr);
    module.dc = dc;
    if (module.hostFeatures & VIS_FEATURE_HOST_FLAGS)
      module.hostFlags = (module.hostFlags & ~2u) | (repaint ? 2u : 0u);
    result = module.render(&module);
    if (dc) ui::ReleaseDC(dcWindow, dc);
    module.dc = nullptr;
  }
  if (builtin) DrawBuiltin(mainWindow, n, builtinSamples_, channels_, repaint);
  // A negative result from render asks for a mode step. It is posted, so that it is handled after
  // this call and not under the module lock held here.
  if (result < 0 && core_ && core_->MainWindowHandle())
    ui::PostMessage(core_->MainWindowHandle(), WMU_BUTTON_ACTION, kStepVisModeAction, 3);
}

void VisPanel::DrawBuiltin(plat::ui::HWND window, std::int32_t n, const std::int8_t* samples, std::int32_t channels,
                           std::int32_t repaint) {
  (void)channels;
  if (module_ && !CanShowSmallWithPlugin()) return;
  if (suspended_ || !background_ || mode_ == VIS_MODE_OFF || n < 1024 || !window) return;
  gdi::HDC windowDc = ui::GetDC(window);
  if (!windowDc) return;
  if (mode_ == VIS_MODE_ALBUMART) {
    PaintAlbumArt(windowDc, repaint);
    ui::ReleaseDC(window, windowDc);
    return;
  }
  gdi::BITMAP bm{};
  gdi::GetObject(background_, sizeof bm, &bm);
  const VisImage image{backgroundBits_, backgroundStride_, bm.bmWidth, std::abs(bm.bmHeight) / 2};
  if (tickSkinBackground_)
    RestoreVisBackground(image);
  else
    FillVisDots(image, colors_);
  const Settings* settings = core_ ? &core_->settings() : nullptr;
  if (mode_ == VIS_MODE_OSCILLOSCOPE) {
    DrawOscilloscope(image, Height(smallRect_), samples, settings ? settings->visOscilloMode : 0, colors_);
  } else {
    ProcessAnalyser().Draw(image, n, samples, std::max(fps_, 1), settings ? settings->visSpectrumMode : 0, colors_);
  }
  // The picture on the screen has just been covered; -1 makes PaintAlbumArt fetch and paint it
  // again when that mode returns.
  albumArtKey_ = -1;
  {
    MemoryDc memory(windowDc, background_);
    if (Width(smallRect_) == image.width && Height(smallRect_) == image.height) {
      gdi::BitBlt(windowDc, smallRect_.left, smallRect_.top, image.width, image.height, memory.get(), 0, 0,
                  gdi::SRCCOPY);
    } else {
      gdi::StretchBlt(windowDc, smallRect_.left, smallRect_.top, Width(smallRect_), Height(smallRect_), memory.get(), 0,
                      0, image.width, image.height, gdi::SRCCOPY);
    }
  }
  ui::ReleaseDC(window, windowDc);
}

// Paints the cached picture centred in the small rectangle. A new picture is fetched when the
// item's artwork value differs from albumArtKey_ or no picture is held; unless forced, an
// unchanged picture is not painted again. Callers hold the module lock, since thumbnail_ may be
// deleted and replaced here.
std::int32_t VisPanel::PaintAlbumArt(plat::gdi::HDC dc, std::int32_t force) {
  const std::int32_t w = Width(smallRect_), h = Height(smallRect_);
  bool changed = false;
  if (artworkSource_ && item_) {
    std::int32_t key = 0;
    if (!ItemGetInt(*item_.get(), TAG_ARTWORK_CURRENT, 0, &key)) key = 0;
    if (key != albumArtKey_ || !thumbnail_) {
      albumArtKey_ = key;
      gdi::HBITMAP made = nullptr;
      if (artworkSource_->GetItemImage(item_.get(), 0, w, h, &made) < 0) made = nullptr;
      if (thumbnail_) gdi::DeleteObject(thumbnail_);
      thumbnail_ = made;
      changed = true;
    } else if (albumArtKey_ == -1) {
      gdi::DeleteObject(thumbnail_);
      thumbnail_ = nullptr;
    }
  }
  // Fallback when the item gave no picture. If the file cannot be loaded, thumbnail_ stays null
  // and the next call tries again.
  if (artworkSource_ && !thumbnail_) {
    const std::u16string path = plat::folders::ProgramFolder() + u"/" + DefaultPictureName(item_.get());
    gdi::HBITMAP loaded = nullptr;
    if (artworkSource_->LoadImageFile(path.c_str(), w, h, &loaded) >= 0 && loaded) {
      thumbnail_ = loaded;
      changed = true;
    }
  }
  if (!thumbnail_) return force ? 1 : 0;
  if (!force && !changed) return 0;
  if (!dc) return 0;
  gdi::BITMAP bm{};
  gdi::GetObject(thumbnail_, sizeof bm, &bm);
  const std::int32_t height = std::abs(bm.bmHeight);
  MemoryDc memory(dc, thumbnail_);
  // Half the difference goes on each side: a bitmap 80 wide in a space of 100 starts at 10, and
  // one 120 wide starts at -10.
  gdi::BitBlt(dc, smallRect_.left + (w - bm.bmWidth) / 2, smallRect_.top + (h - height) / 2, bm.bmWidth, height,
              memory.get(), 0, 0, gdi::SRCCOPY);
  return 1;
}

void VisPanel::CycleColors() {
  VisCycleState state{cycleTimeMs_, cycleHue_, cycleSaturation_, cyclePhase_};
  CycleVisColors(state, cycleSpeed_, std::max(fps_, 1), sourceColors_, colors_);
  cycleTimeMs_ = static_cast<std::int32_t>(state.elapsed);
  cycleHue_ = state.hue;
  cycleSaturation_ = state.saturation;
  cyclePhase_ = state.phase;
}

}  // namespace orv::vis
