// The album-art thumbnail between the skin's repaint (user-interface thread) and the display tick: the
// two replace it in turns, never both at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/button_window.h"
#include "app/vis/vis_panel.h"
#include "core/media_item_ref.h"
#include "platform/folders/folders.h"
#include "platform/gdi/gdi.h"
#include "platform/sync/thread.h"
#include "platform/text/utf.h"
#include "pluginapi/artwork_image_source.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/tag_ids.h"
#include "support/test_dir.h"

namespace orv::testing::app_vis_album_art_turns_test {
namespace {

namespace gdi = plat::gdi;
namespace ui = plat::ui;

// An image source that makes a new bitmap for every request and keeps a list of them. The first request
// that the armed thread makes runs `pause` before it answers.
class PictureSource final : public ArtworkImageSource {
 public:
  HRESULT QueryInterface(const IID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  HRESULT Reserved1(int32_t, int32_t, uint32_t* out) override {
    *out = 0;
    return S_OK;
  }
  int32_t Reserved2() override { return 0; }
  HRESULT GetGroupIcon(Guid, int32_t, const TagId*, const char16_t* const*, ArtworkSize*, gdi::IconTag**,
                       uint32_t) override {
    return E_FAIL;
  }
  HRESULT GetItemImage(MediaItem*, int32_t, int32_t, int32_t, gdi::BitmapTag** bitmap) override {
    return Make(bitmap);
  }
  HRESULT LoadImageFile(const char16_t*, int32_t, int32_t, gdi::BitmapTag** bitmap) override { return Make(bitmap); }

  std::atomic<uint32_t> refs{0};
  std::atomic<bool> overlapped{false};
  std::atomic<int> inside{0};
  std::thread::id armed;
  std::function<void()> pause;
  std::mutex mutex;
  std::vector<gdi::HBITMAP> made;

 private:
  HRESULT Make(gdi::HBITMAP* out) {
    if (++inside > 1) overlapped = true;
    if (pause && std::this_thread::get_id() == armed) {
      const std::function<void()> once = std::move(pause);
      pause = nullptr;
      once();
    }
    gdi::HBITMAP bitmap = gdi::CreateBitmap(8, 8, 1, 32, nullptr);
    {
      std::lock_guard lock(mutex);
      made.push_back(bitmap);
    }
    --inside;
    *out = bitmap;
    return bitmap ? S_OK : E_FAIL;
  }
};

PictureSource* g_source = nullptr;

// Hands the test's image source to whoever asks for one.
int32_t OfferPictureSource(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t* outSize) {
  if (code & HOSTREQ_PROBE) {
    const uint32_t probed = code & ~HOSTREQ_PROBE;
    return probed == 0 || probed == HOSTREQ_CREATE_OBJECT ? 0 : kHandlerNotHandled;
  }
  if (code != HOSTREQ_CREATE_OBJECT || !g_source || !in || inSize != sizeof(IID) || !out || !outSize ||
      *outSize != sizeof(void*))
    return kHandlerNotHandled;
  IID iid;
  std::memcpy(&iid, in, sizeof iid);
  if (!(iid == kIID_ArtworkImageSource)) return kHandlerNotHandled;
  ArtworkImageSource* source = g_source;
  source->AddRef();
  std::memcpy(out, &source, sizeof source);
  return 0;
}

// An item whose artwork instance is -1 has every paint delete the thumbnail and load the default picture
// again (a track change does it once). The skin's repaint is held while it loads; the tick that runs
// meanwhile must wait for it: run alongside, the tick stores a thumbnail of its own that the repaint then
// overwrites, and that picture is never deleted.
TEST(AlbumArtTurns, TheTickWaitsWhileARepaintReplacesTheThumbnail) {
  // No plug-in of the program's folder answers first with the real image source.
  TestDir programFolder;
  plat::folders::SetProgramFolder(plat::text::Utf8ToUtf16(programFolder.path()));
  PictureSource source;
  g_source = &source;
  {
    ButtonWindow w;
    ASSERT_TRUE(w.ShowBuiltInSkin());
    ButtonWindow::Pump();  // the titles the skin posts are freed where they are taken
    w.core->modules().AddHostHandler(&OfferPictureSource);
    w.core->settings().visMode = vis::VIS_MODE_ALBUMART;
    w.core->settings().visSpeed = 10;
    auto panel = std::make_unique<vis::VisPanel>();
    panel->AttachCore(w.core);
    panel->SetSmallRect({20, 100, 84, 148});
    panel->OnHostMessage(EVT_STARTED, nullptr, 0, nullptr, 0);
    ASSERT_GT(source.refs.load(), 0u) << "the panel holds the test's image source";
    MediaItemRef item = CreateEmptyMediaItem();
    ASSERT_TRUE(ItemSetInt(*item.get(), TAG_ARTWORK_CURRENT, 0, -1));
    panel->SetMediaItem(item);
    panel->Open(5000, 44100);
    ASSERT_GT(panel->BlockCount(), 0);
    // Without due samples the tick draws after about a second of ticks.
    for (int tick = 0; tick <= panel->FramesPerSecond() + 1; ++tick) panel->RenderFrame(0);
    ASSERT_FALSE(source.made.empty()) << "the tick draws the thumbnail";

    plat::sync::Thread tick;
    std::atomic<bool> tickDone{false};
    source.armed = std::this_thread::get_id();
    source.pause = [&] {
      ASSERT_TRUE(tick.Start([&](plat::sync::StopToken) -> uint32_t {
        panel->RenderFrame(0);
        tickDone = true;
        return 0;
      }));
      // A tick that does not wait gets into the image source at once; one that waits stays out for good.
      for (int i = 0; i < 1000 && !source.overlapped.load() && !tickDone.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    gdi::HDC dc = ui::GetDC(w.window);
    panel->Paint(dc);
    ui::ReleaseDC(w.window, dc);
    ASSERT_EQ(source.pause, nullptr) << "the repaint loaded the picture";
    tick.Join();
    EXPECT_TRUE(tickDone.load());
    EXPECT_FALSE(source.overlapped.load()) << "the tick replaced the thumbnail while the repaint did";

    panel->Close();
    panel.reset();
    w.core->modules().RemoveHostHandler(&OfferPictureSource);
    for (gdi::HBITMAP bitmap : source.made) EXPECT_EQ(gdi::GetObjectType(bitmap), 0u) << "a thumbnail left behind";
  }
  g_source = nullptr;
  plat::folders::SetProgramFolder(u"");
}

}  // namespace
}  // namespace orv::testing::app_vis_album_art_turns_test
