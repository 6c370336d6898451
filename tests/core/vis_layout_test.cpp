// How the core shares the skin's area between the visualization and the playlist's list window, a
// classic skin's colours, and the decoder's video queries: through the core over a skin view, a panel and
// a main window that record what they are asked.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/vis_layout.h"
#include "core_fixture.h"
#include "platform/folders/folders.h"
#include "platform/ui/window.h"
#include "playlist/color_scheme.h"
#include "pluginapi/host_messages.h"
#include "support/test_dir.h"

namespace orv::testing::core_vis_layout_test {
namespace {

namespace ui = plat::ui;
using ui::RECT;

std::string Str(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// ---- Strip beside a rectangle ------------------------------------------------------------------------

TEST(StripBeside, CutsAtTheWidestStripAndExtendsPastTheRightEdge) {
  struct Case {
    const char* what;
    RECT a, b;
    bool extend;
    RECT out;
    bool answer;
  };
  const RECT list{0, 100, 240, 200};
  const Case cases[] = {
      {"b on the left half: the right strip", list, {0, 100, 120, 200}, false, {120, 100, 240, 200}, true},
      {"b on the right half: the left strip", list, {120, 100, 240, 200}, false, {0, 100, 120, 200}, true},
      {"b on the top: the bottom strip", list, {0, 100, 240, 130}, false, {0, 130, 240, 200}, true},
      {"b on the bottom: the top strip", list, {0, 160, 240, 200}, false, {0, 100, 240, 160}, true},
      // No strip is wider than every other: a stays whole.
      {"b in the middle", list, {80, 100, 160, 200}, false, list, true},
      {"b covers a", list, list, false, list, true},
      {"an empty a", {10, 10, 10, 20}, {0, 0, 5, 5}, false, {0, 0, 0, 0}, false},
      {"extend with b inside a changes nothing", list, {0, 100, 120, 200}, true, {120, 100, 240, 200}, true},
      {"b overhangs the right by 10, extended", list, {0, 100, 250, 150}, true, {0, 150, 250, 200}, true},
      {"the same without extend", list, {0, 100, 250, 150}, false, {0, 150, 240, 200}, true},
  };
  for (const Case& c : cases) {
    RECT out{-1, -1, -1, -1};
    EXPECT_EQ(StripBeside(&out, c.a, &c.b, c.extend), c.answer) << c.what;
    EXPECT_EQ(Str(out), Str(c.out)) << c.what;
  }
  RECT out{};
  EXPECT_FALSE(StripBeside(&out, list, nullptr, true));
  EXPECT_EQ(Str(out), Str(list));
}

// ---- VISCOLOR.TXT --------------------------------------------------------------------------------------

TEST(VisColors, LinesOfThreeNumbersFillTheTableFromTheStart) {
  constexpr uint32_t kRed = 0x0000FF, kMix = 0x030201;
  struct Case {
    const char* what;
    std::u16string text;
    int32_t read;
    std::vector<std::pair<int, uint32_t>> expect;  // index, colour
  };
  std::u16string ten = u"// a comment\r\n";
  for (int i = 0; i < 10; ++i) ten += u"255,0,0, // line\r\n// between\r\n";
  std::u16string thirty;
  for (int i = 0; i < 30; ++i) thirty += u"1,2,3\n";
  const Case cases[] = {
      {"ten lines among comments", ten, 10, {{0, kRed}, {9, kRed}, {10, DefaultVisColors()[10]}}},
      {"at most 24 are read", thirty, 24, {{23, kMix}}},
      {"blanks after the commas and before the first number", u"  1, 2,\t3\r", 1, {{0, kMix}}},
      {"a blank before a comma does not match", u"1 ,2,3\r\n4,5,6", 1, {{0, 0x060504}}},
      {"low bytes: 257 is 1, -1 is 255", u"257,-1,+3", 1, {{0, 0x03FF01}}},
      {"lines end at a CR alone", u"1,2,3\r4,5,6", 2, {{1, 0x060504}}},
      {"two numbers are not a colour", u"1,2\n,1,2,3\n", 0, {{0, DefaultVisColors()[0]}}},
      {"empty text", u"", 0, {{0, DefaultVisColors()[0]}}},
  };
  for (const Case& c : cases) {
    VisColorTable colors = DefaultVisColors();
    EXPECT_EQ(ReadVisColors(c.text, &colors), c.read) << c.what;
    for (auto [index, colour] : c.expect) EXPECT_EQ(colors[static_cast<size_t>(index)], colour) << c.what;
  }
  EXPECT_EQ(DefaultVisColors()[2], 0x1031EFu);
  EXPECT_EQ(DefaultVisColors()[23], 0x969696u);
}

// ---- The core over recording neighbours --------------------------------------------------------------

// A skin view whose skin is a table: element rectangles (with their kind), pragmas 2 and 7, the origin.
class LayoutSkinView final : public CoreSkinView {
 public:
  struct Element {
    RECT rect;
    int32_t kind;
  };
  std::map<std::u16string, Element, std::less<>> elements;
  int32_t pragma2 = 0, pragma7 = 0;
  int16_t originX = 0, originY = 0;
  bool hasScroll = true;
  std::map<std::u16string, std::u16string, std::less<>> files;
  std::u16string packagePath;

  intptr_t OnEvent(uint32_t event, intptr_t argument) override {
    switch (event) {
      case 12: return argument ? pragma7 : pragma2;
      case 14: return (static_cast<intptr_t>(static_cast<uint16_t>(originY)) << 16) | static_cast<uint16_t>(originX);
      case 21: Log("skin.item"); return 0;
      default: return 0;
    }
  }
  void UpdateEqualizer() override {}
  void UpdatePlayState() override {}
  void UpdateTime(int32_t, int32_t, int32_t, int32_t) override {}
  void UpdateDsp() override {}
  bool GetElementRect(std::u16string_view name, int32_t kind, RECT* rect) override {
    const auto it = elements.find(name);
    if (it == elements.end() || (kind && it->second.kind != kind)) return false;
    *rect = it->second.rect;
    return true;
  }
  bool ShowPlaylistScroll(bool show) override {
    Log(std::string("skin.scroll:") + (show ? "1" : "0"));
    return hasScroll;
  }
  void ShowTrackInfo(bool show) override { Log(std::string("skin.info:") + (show ? "1" : "0")); }
  uint32_t AdjustColour(uint32_t colour, int32_t hue, int32_t saturation) override {
    return colour ^ static_cast<uint32_t>(hue + saturation);
  }
  std::optional<std::u16string> LoadPackageTextFile(std::u16string_view name) override {
    const auto it = files.find(name);
    return it == files.end() ? std::nullopt : std::optional<std::u16string>(it->second);
  }
  std::u16string GetPackagePath() override { return packagePath; }
  plat::ui::HWND Window() override { return nullptr; }
};

class LayoutPanel final : public NullVisPanel {
 public:
  VisColorBlock colors{};
  int32_t videoAnswer = 1;
  void SetSmallRect(const RECT& r) override { Log("vis.small:" + Str(r)); }
  void SetLargeRect(const RECT& r) override { Log("vis.large:" + Str(r)); }
  void SetVisColors(const VisColorBlock& block) override {
    colors = block;
    Log("vis.colors");
  }
  void Suspend(int32_t on) override { Log("vis.suspend:" + std::to_string(on)); }
  void ToggleMode() override { Log("vis.toggle"); }
  void PaintInto(plat::gdi::HDC dc) override { Log("vis.paintinto:" + std::to_string(reinterpret_cast<intptr_t>(dc))); }
  int32_t VideoControl(int32_t code, void* in, uint32_t inSize, void* out, uint32_t outSize) override {
    Log("vis.video:" + std::to_string(code) + "," + std::to_string(reinterpret_cast<intptr_t>(in)) + "," +
        std::to_string(inSize) + "," + std::to_string(outSize));
    if (out && outSize == sizeof(RECT)) *static_cast<RECT*>(out) = RECT{1, 2, 3, 4};
    return videoAnswer;
  }
};

// The list windows the core asks for are real (the playlist sends them its messages), and logged.
class LayoutMainWindow final : public MainWindowLink {
 public:
  std::vector<ui::HWND> made;
  LayoutMainWindow() {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = &ui::DefWindowProc;
    wc.lpszClassName = u"OrvLayoutList";
    ui::RegisterClass(&wc);
  }
  ~LayoutMainWindow() override {
    for (ui::HWND w : made)
      if (ui::IsWindow(w)) ui::DestroyWindow(w);
    ui::UnregisterClass(u"OrvLayoutList", nullptr);
  }
  void SetTimer(uint32_t, uint32_t) override {}
  void KillTimer(uint32_t) override {}
  void SetMainWindowMode(uint32_t) override {}
  bool AskYesNo(const std::u16string&, const std::u16string&) override { return false; }
  bool IsStylusDown() override { return false; }
  void NotifyUserActivity(uint32_t) override {}
  ui::HWND CreatePlaylistListWindow(const RECT& rect, Playlist&, int32_t flag) override {
    Log("list:" + Str(rect) + "/" + std::to_string(flag));
    ui::HWND w = ui::CreateWindowEx(0, u"OrvLayoutList", u"", 0, rect.left, rect.top, rect.right - rect.left,
                                    rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
    made.push_back(w);
    return w;
  }
};

class VisLayout : public CoreFixture {
 protected:
  VisLayout() {
    factory.makeSkinView = [this] {
      auto v = std::make_unique<LayoutSkinView>();
      view = v.get();
      return v;
    };
    factory.makeVisPanel = [this] {
      auto p = std::make_unique<LayoutPanel>();
      panel = p.get();
      return p;
    };
    settings.visFullscreen = 0;
    CoreEnvironment env = Environment();
    env.mainWindow = &window;
    core = std::make_unique<PlayerCore>(nullptr, nullptr, env);
    core->Start();
    log.clear();
  }
  ~VisLayout() override {
    if (core) core->Shutdown();
    core.reset();
  }
  // Only the lines of the log that begin with one of the prefixes.
  std::vector<std::string> Only(std::initializer_list<std::string_view> prefixes) const {
    std::vector<std::string> out;
    for (const std::string& line : log)
      for (std::string_view p : prefixes)
        if (line.rfind(p, 0) == 0) out.push_back(line);
    return out;
  }
  LayoutMainWindow window;
  LayoutSkinView* view = nullptr;
  LayoutPanel* panel = nullptr;
};

TEST_F(VisLayout, LayoutPlacesTheRectanglesAndTheListWindow) {
  using Elements = std::map<std::u16string, LayoutSkinView::Element, std::less<>>;
  const LayoutSkinView::Element small{{20, 30, 80, 50}, 2}, large{{0, 100, 120, 200}, 2}, list{{0, 100, 240, 200}, 6};
  struct Case {
    const char* what;
    Elements elements;
    int32_t pragma2;
    bool hasScroll;
    std::vector<std::string> expect;
  };
  const Case cases[] = {
      {"no VISSMALL: the 16 x 16 square that ends at the origin; no list: no list window",
       {},
       0,
       true,
       {"vis.small:-6,-14,10,2", "vis.large:-6,-14,10,2", "skin.info:1"}},
      {"VISLARGE as a button, offset by the origin",
       {{u"VISSMALL", small}, {u"VISLARGE", large}},
       1,
       true,
       {"vis.small:30,32,90,52", "vis.large:10,102,130,202", "skin.info:1"}},
      {"VISLARGE of another kind does not count; pragma 2 takes the list's area",
       {{u"VISSMALL", small}, {u"VISLARGE", {{0, 0, 5, 5}, 6}}, {u"PLAYLISTLIST", list}},
       1,
       true,
       {"vis.small:30,32,90,52", "vis.large:10,102,250,202", "skin.scroll:1", "list:10,102,250,202/0",
        "skin.info:1"}},
      {"without pragma 2 the large rectangle is the small one; a skin without scroll controls gets a list "
       "with its own bar",
       {{u"VISSMALL", small}, {u"PLAYLISTLIST", list}},
       0,
       false,
       {"vis.small:30,32,90,52", "vis.large:30,32,90,52", "skin.scroll:1", "list:10,102,250,202/1",
        "skin.info:1"}},
  };
  for (const Case& c : cases) {
    view->elements = c.elements;
    view->pragma2 = c.pragma2;
    view->hasScroll = c.hasScroll;
    view->originX = 10;
    view->originY = 2;
    log.clear();
    core->LayoutVis();
    EXPECT_EQ(Only({"vis.", "list:", "skin."}), c.expect) << c.what;
  }
}

TEST_F(VisLayout, TheLargeVisualizationShrinksTheListToTheStripBesideIt) {
  view->elements = {{u"PLAYLISTLIST", {{0, 100, 240, 200}, 6}}, {u"VISLARGE", {{0, 100, 120, 200}, 2}}};
  view->pragma7 = 1;
  core->ToggleLargeVis(true);
  EXPECT_EQ(Only({"list:", "skin."}), (std::vector<std::string>{"list:120,100,240,200/1", "skin.scroll:0",
                                                                 "skin.info:1"}));
  ASSERT_NE(core->GetPlaylist()->GetListWindow(), nullptr);
  log.clear();
  core->ToggleLargeVis(false);
  EXPECT_EQ(Only({"list:", "skin."}),
            (std::vector<std::string>{"skin.scroll:1", "list:0,100,240,200/0", "skin.info:1"}));
  EXPECT_EQ(window.made.size(), 2u);
  EXPECT_FALSE(ui::IsWindow(window.made[0]));  // the strip's window went

  // Pragma 7 off: the list window stays as it is.
  view->pragma7 = 0;
  log.clear();
  core->ToggleLargeVis(true);
  EXPECT_EQ(Only({"list:", "skin."}), (std::vector<std::string>{"skin.info:1"}));
}

TEST_F(VisLayout, OverTheWholeListOrFullScreenTheListHides) {
  view->elements = {{u"PLAYLISTLIST", {{0, 100, 240, 200}, 6}}};
  core->LayoutVis();
  ui::HWND list = core->GetPlaylist()->GetListWindow();
  ASSERT_NE(list, nullptr);
  ui::ShowWindow(list, ui::SW_SHOW);
  struct Case {
    int32_t pragma2, fullScreen;
    bool on;
    bool listVisible;
    std::vector<std::string> skin;
  };
  const Case cases[] = {
      {1, 0, true, false, {"skin.scroll:0", "skin.info:1"}},
      {1, 0, false, true, {"skin.scroll:1", "skin.info:1"}},
      {0, 1, true, false, {"skin.scroll:0", "skin.info:0"}},
      {0, 1, false, true, {"skin.scroll:1", "skin.info:1"}},
  };
  for (const Case& c : cases) {
    view->pragma2 = c.pragma2;
    settings.visFullscreen = c.fullScreen;
    log.clear();
    core->ToggleLargeVis(c.on);
    EXPECT_EQ(Only({"skin.", "list:"}), c.skin) << c.pragma2 << c.fullScreen << c.on;
    EXPECT_EQ(ui::IsWindowVisible(list), c.listVisible) << c.pragma2 << c.fullScreen << c.on;
  }
  EXPECT_EQ(core->GetPlaylist()->GetListWindow(), list);
}

TEST_F(VisLayout, ClassicColoursComeFromTheSkinThenTheLayoutAndTheVisualizationResumes) {
  view->files[u"VISCOLOR.TXT"] = u"// classic\r\n1,2,3\r\n4,5,6\r\n";
  view->files[u"PLEDIT.TXT"] = u"[Text]\r\nNormal=#102030\r\n";
  core->LoadClassicSkinColors(false);
  EXPECT_EQ(panel->colors.colors[0], 0x030201u);
  EXPECT_EQ(panel->colors.colors[1], 0x060504u);
  EXPECT_EQ(panel->colors.colors[2], DefaultVisColors()[2]);
  EXPECT_EQ(GetPlaylistColorScheme().normal, 0x302010u);
  EXPECT_EQ(Only({"vis.", "skin.item"}),
            (std::vector<std::string>{"vis.colors", "skin.item", "vis.small:-16,-16,0,0", "vis.large:-16,-16,0,0",
                                      "vis.suspend:0"}));

  // The skin's hue and saturation shift, only while colour adjusting is on.
  settings.adjustColors = 1;
  settings.adjustColorsHue = 0x10;
  core->LoadClassicSkinColors(false);
  EXPECT_EQ(panel->colors.colors[0], 0x030211u);
  settings.adjustColors = 0;

  // WM_SETTINGCHANGE reloads them.
  view->files[u"VISCOLOR.TXT"] = u"7,8,9";
  log.clear();
  EXPECT_EQ(core->ForwardSkinMessage(nullptr, plat::ui::WM_SETTINGCHANGE, 0, 0), 0);
  EXPECT_EQ(panel->colors.colors[0], 0x090807u);
}

TEST_F(VisLayout, TheDeleteFlagDeletesOnlyAnUnpackedCopyInThePrivateTemporaryFolder) {
  namespace fs = std::filesystem;
  const fs::path temp(plat::text::Utf16ToUtf8(plat::folders::TempFolder()));
  ASSERT_FALSE(temp.empty());
  TestDir user;
  struct Case {
    const char* what;
    fs::path file;
    bool flag;
    bool deleted;
  };
  const Case cases[] = {
      {"a user's package", fs::path(user.path()) / "mine.wsz", true, false},
      {"the unpacked copy without the flag", temp / "builtin-a.osk", false, false},
      {"the unpacked copy with the flag", temp / "builtin-b.osk", true, true},
      {"a path that climbs out of the temporary folder", temp / ".." / "escape.osk", true, false},
  };
  for (const Case& c : cases) {
    std::ofstream(c.file) << "zip";
    view->packagePath = plat::text::Utf8ToUtf16(c.file.string());
    core->LoadClassicSkinColors(c.flag);
    EXPECT_EQ(!fs::exists(c.file), c.deleted) << c.what;
    fs::remove(c.file);
  }
  // Without a package nothing is deleted and nothing fails.
  view->packagePath.clear();
  core->LoadClassicSkinColors(true);
}

TEST_F(VisLayout, DecoderQueriesReachThePanelAndTheSettings) {
  settings.visFullscreen = 1;
  settings.videoFullscreenMode = 2;
  settings.videoStretchMode = 3;
  struct Case {
    uint32_t query;
    uint32_t in;  // a word, given when inSize is 4
    uint32_t inSize;
    uint32_t outSize;
    int32_t answer;
    int32_t written;  // -1: nothing written
    std::vector<std::string> panelCalls;
  };
  const Case cases[] = {
      {8, 0, 0, 4, 0, 0, {}},  // no video shows
      {0, 0, 0, 0, 1, -1, {"vis.video:0,0,0,0"}},
      {8, 0, 0, 4, 0, 1, {}},
      {4, 0, 0, 4, 1, 1, {}},
      {4, 0, 0, 8, 1, -1, {}},
      {6, 0, 0, 4, 1, 2, {}},
      {7, 0, 0, 4, 1, 3, {}},
      {5, 1, 4, 0, 1, -1, {}},  // the same as visFullscreen: no toggle
      {5, 0, 4, 0, 1, -1, {"vis.toggle"}},
      {5, 0, 8, 0, 1, -1, {}},
      {2, 0, 0, 16, 1, 1, {"vis.video:2,0,0,16"}},  // the panel's rectangle
      {3, 0, 0, 16, 1, 1, {"vis.video:3,0,0,16"}},
      {1, 0, 0, 0, 1, -1, {"vis.video:1,0,0,0"}},
      {8, 0, 0, 4, 0, 0, {}},
      {8, 0, 0, 0, 0, -1, {}},
      {9, 0, 0, 4, 0, -1, {}},
  };
  for (const Case& c : cases) {
    uint32_t in = c.in;
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    log.clear();
    const int32_t answer = core->DecoderHostQuery(c.query, c.inSize ? &in : nullptr, c.inSize,
                                                  c.outSize ? out : nullptr, c.outSize);
    EXPECT_EQ(answer, c.answer) << c.query;
    int32_t word = 0;
    std::memcpy(&word, out, 4);
    if (c.written >= 0)
      EXPECT_EQ(word, c.written) << c.query;
    else
      EXPECT_EQ(static_cast<uint32_t>(word), 0xEEEEEEEEu) << c.query;
    EXPECT_EQ(Only({"vis.video", "vis.toggle"}), c.panelCalls) << c.query;
  }
}

TEST_F(VisLayout, PaintVisBackgroundTellsAModuleFromABareDeviceContextBySize) {
  VisModule module{};
  module.dc = reinterpret_cast<plat::gdi::HDC>(static_cast<intptr_t>(0x5000));
  auto* bare = reinterpret_cast<plat::gdi::HDC>(static_cast<intptr_t>(0x6000));
  struct Case {
    void* in;
    uint32_t size;
    std::vector<std::string> expect;
  };
  const Case cases[] = {
      {&module, sizeof module, {"vis.paintinto:20480"}},
      {bare, sizeof bare, {"vis.paintinto:24576"}},
      {bare, 4, {}},
      {&module, 100, {}},
  };
  for (const Case& c : cases) {
    log.clear();
    EXPECT_EQ(core->HandleHostMessage(HOSTMSG_PAINT_VIS_BACKGROUND, c.in, c.size, nullptr, 0), -1);
    EXPECT_EQ(Only({"vis.paint"}), c.expect) << c.size;
  }
}

}  // namespace
}  // namespace orv::testing::core_vis_layout_test
