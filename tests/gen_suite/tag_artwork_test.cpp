// The tag helper's Artwork page over the real core, its image loader and the album-art plug-in's provider:
// a picture embedded in an MP3, which the library knows only by where it lies in the file, is opened as a
// stream by the provider and decoded by the host; the page lists it under its caption, or its type's name,
// in its own colour.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gen_suite/album_art.h"
#include "gen_suite/host.h"
#include "gen_suite/tag_helper.h"
#include "platform/controls/list_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/png.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "pluginapi/tag_ids.h"
#include "real_library_core.h"
#include "skin/core_image_loader.h"
#include "support/lyrics_mp3.h"
#include "test_paths.h"

namespace gen_suite::testing::gen_suite_tag_artwork_test {
namespace {

namespace dlg = plat::dialogs;
namespace fs = std::filesystem;
namespace gdi = plat::gdi;
namespace lv = plat::controls;
namespace ui = plat::ui;

constexpr ui::WPARAM kArtworkKey = 40004, kDoneKey = 40009;

// What the Artwork page showed: its rows, the first row's text and the colour in the middle of its picture.
struct ArtworkPage {
  int rows = -1;
  std::u16string caption;
  gdi::COLORREF middle = 0;
};

// The script the dialogs run while they are up: the Tags dialog's "Artwork" key, a look at the Artwork
// page, then "Done" on each. The active window tells which has come up.
struct Script {
  ui::HWND tags = nullptr, artwork = nullptr;
  bool looked = false;
  int ticks = 0;
  ArtworkPage page;
};
Script g_script;

gdi::COLORREF MiddleOfFirstImage(ui::HWND list) {
  const auto images = reinterpret_cast<gdi::HIMAGELIST>(ui::SendMessage(list, lv::LVM_GETIMAGELIST, lv::LVSIL_NORMAL, 0));
  int cx = 0, cy = 0;
  if (!images || gdi::ImageList_GetImageCount(images) < 1 || !gdi::ImageList_GetIconSize(images, &cx, &cy)) return 0;
  gdi::HDC screen = gdi::GetDC(nullptr);
  gdi::HDC memory = gdi::CreateCompatibleDC(screen);
  gdi::HBITMAP target = gdi::CreateCompatibleBitmap(screen, cx, cy);
  gdi::HGDIOBJ old = gdi::SelectObject(memory, target);
  gdi::ImageList_Draw(images, 0, memory, 0, 0, 0);
  const gdi::COLORREF middle = gdi::GetPixel(memory, cx / 2, cy / 2);
  gdi::SelectObject(memory, old);
  gdi::DeleteObject(target);
  gdi::DeleteDC(memory);
  gdi::ReleaseDC(nullptr, screen);
  return middle;
}

void ScriptTick(ui::HWND, ui::UINT, std::uintptr_t timer, std::uint32_t) {
  Script& s = g_script;
  const ui::HWND active = ui::GetActiveWindow();
  // A page that never came ends the dialogs rather than the test's time.
  if (++s.ticks > 1500) {
    ui::KillTimer(nullptr, timer);
    if (active) ui::PostMessage(active, ui::WM_COMMAND, kDoneKey, 0);
    if (s.tags && s.tags != active) ui::PostMessage(s.tags, ui::WM_COMMAND, kDoneKey, 0);
    return;
  }
  if (!s.tags) {
    if (!active) return;
    s.tags = active;
    ui::PostMessage(active, ui::WM_COMMAND, kArtworkKey, 0);
  } else if (!s.looked && active && active != s.tags) {
    s.artwork = active;
    s.looked = true;
    const ui::HWND list = dlg::GetDlgItem(active, 1000);
    s.page.rows = static_cast<int>(ui::SendMessage(list, lv::LVM_GETITEMCOUNT, 0, 0));
    char16_t text[64] = {};
    lv::LVITEM item;
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = 64;
    if (s.page.rows > 0) ui::SendMessage(list, lv::LVM_GETITEMTEXTW, 0, reinterpret_cast<ui::LPARAM>(&item));
    s.page.caption = text;
    s.page.middle = MiddleOfFirstImage(list);
    ui::PostMessage(active, ui::WM_COMMAND, kDoneKey, 0);
  } else if (s.looked && !ui::IsWindow(s.artwork)) {
    ui::KillTimer(nullptr, timer);
    ui::PostMessage(s.tags, ui::WM_COMMAND, kDoneKey, 0);
  }
}

class TagArtwork : public RealLibraryCore {
 protected:
  void SetUp() override {
    RealLibraryCore::SetUp();
    gdi::ConfigureScreen(240, 320, 16);
    lv::InitCommonControls();
    LoadText(100);  // the suite's resources register on their first use, as the plug-in's start does
    orv::SetImageLoader(&images);
    Record(kTagHelperRecord).hostCall = RealCoreHostCall;
    ASSERT_EQ(AddRequestHandler(RealCoreHostCall, AlbumArtOnRequest), 0);
    music = fs::path(main->home.path()) / "music";
    fs::create_directories(music);
  }
  void TearDown() override {
    RemoveRequestHandler(RealCoreHostCall, AlbumArtOnRequest);
    Record(kTagHelperRecord).hostCall = nullptr;
    orv::SetImageLoader(nullptr);
  }

  // The Artwork page of the file's Media Properties, reached from the Tags dialog.
  ArtworkPage ShowArtwork(const fs::path& file) {
    std::u16string path = plat::text::Utf8ToUtf16(file.string());
    orv::MediaItem* item = nullptr;
    orv::HostCall(orv::HOSTMSG_GET_ITEM_FOR_PATH, path.data(), static_cast<std::uint32_t>((path.size() + 1) * 2), &item,
                  orv::kHostMsgPointerSize);
    EXPECT_NE(item, nullptr) << file;
    if (!item) return {};
    // The library's item knows where the picture lies, not its bytes: the page reads it from the file.
    std::uint32_t size = 0;
    EXPECT_GE(item->GetExtendedBlob(orv::TAG_ARTWORK_TYPE, 0, nullptr, &size), 0) << "no picture in " << file;
    size = 0;
    EXPECT_LT(item->GetExtendedBlob(orv::TAG_ARTWORK_DATA, 0, nullptr, &size), 0) << "picture bytes kept for " << file;
    g_script = Script{};
    const std::uintptr_t timer = ui::SetTimer(nullptr, 0, 10, ScriptTick);
    RunPropertiesDialog(item, false);
    ui::KillTimer(nullptr, timer);
    item->Release();
    EXPECT_TRUE(g_script.looked) << "the Artwork page did not open";
    return g_script.page;
  }

  orv::SkinImageLoader images;
  fs::path music;
};

// An ID3 APIC frame: Latin-1, the MIME type, the picture type and a description, then the picture.
std::vector<char> Apic(const std::string& mime, char type, const std::string& description,
                       const std::vector<std::uint8_t>& picture) {
  std::string body(1, '\0');
  body += mime + std::string(1, '\0') + type + description + std::string(1, '\0');
  body.append(picture.begin(), picture.end());
  return testsupport::Id3Frame("APIC", body);
}

TEST_F(TagArtwork, EmbeddedJpegAndPngShowInTheirColours) {
  // A blue PNG, 32 x 24, without a description: its type names it.
  gdi::RgbImage blue{32, 24, {}};
  for (int i = 0; i < 32 * 24; ++i) blue.rgb.insert(blue.rgb.end(), {0, 0, 255});
  ASSERT_TRUE(testsupport::WriteMp3WithFrames(ORVANTO_FIXTURES "/album_art/plain_Plain.mp3", (music / "png.mp3").string(),
                                              Apic("image/png", 3, "", gdi::EncodePng(blue))));
  // The fixture's red JPEG, described "Album cover".
  fs::copy_file(ORVANTO_FIXTURES "/album_art/apic.mp3", music / "jpeg.mp3");

  const struct {
    const char* file;
    const char16_t* caption;
    bool red;
  } cases[] = {
      {"jpeg.mp3", u"Album cover", true},
      {"png.mp3", u"Cover (front)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const ArtworkPage page = ShowArtwork(music / c.file);
    ASSERT_EQ(page.rows, 1);
    EXPECT_EQ(page.caption, c.caption);
    const int r = gdi::GetRValue(page.middle), g = gdi::GetGValue(page.middle), b = gdi::GetBValue(page.middle);
    EXPECT_GT(c.red ? r : b, 200) << r << "," << g << "," << b;
    EXPECT_LT(c.red ? b : r, 48) << r << "," << g << "," << b;
    EXPECT_LT(g, 48) << r << "," << g << "," << b;
  }
}

}  // namespace
}  // namespace gen_suite::testing::gen_suite_tag_artwork_test
