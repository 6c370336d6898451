// The DSP page over the real core (GetPlayerCore), whose loader finds the test effect library: the
// choice and the "On" switch act at once on what the core plays and survive a restart; the chosen
// module's own dialog is embedded in the page and closed as its module expects; templates that cannot
// be embedded fall back to "Configure". The page's pictures come from orvanto-tool run from a program
// folder that holds the test library.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "app/options/dsp_page.h"
#include "app/options/options_sheet.h"
#include "app/options/plugin_modules.h"
#include "button_window.h"
#include "controls/spin_edit.h"
#include "core/module_registry.h"
#include "platform/controls/button.h"
#include "platform/controls/combobox.h"
#include "platform/controls/controls.h"
#include "platform/dialogs/dialogs.h"
#include "platform/folders/folders.h"
#include "platform/gdi/png.h"
#include "platform/gdi_test_support.h"
#include "platform/modules/modules.h"
#include "platform/resources/resources.h"
#include "platform/sync/thread.h"
#include "platform/text/utf.h"
#include "platform/time/time.h"
#include "support/program_folder.h"
#include "support/tool_run.h"
#include "test_paths.h"

namespace orv::testing::app_dsp_page_test {
namespace {

namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;
namespace fs = std::filesystem;

const std::u16string kPlugins = plat::text::Utf8ToUtf16(ORVANTO_APP_DSP_PLUGINS);
const std::u16string kLibrary = kPlugins + u"/dsp_gain.so";
constexpr int kChoice = 1051, kOn = 1045, kAbout = 1119, kConfigure = 1120;
constexpr int kDisabled = 0, kHalf = 1, kQuarter = 2;

// The calls the test library's modules saw since the last read, one line each.
std::string ModuleLog() {
  using LogFn = void (*)(char*, size_t);
  auto log =
      reinterpret_cast<LogFn>(plat::modules::GetProcAddress(plat::modules::GetLoadedModule(kLibrary), "DspGainLog"));
  if (log == nullptr) return "no library";
  char text[4096];
  log(text, sizeof text);
  return text;
}

// The core over a program folder that holds the test effect library.
class DspCore {
 public:
  DspCore() : previous_(plat::folders::ProgramFolder()) { plat::folders::SetProgramFolder(kPlugins); }
  ~DspCore() { plat::folders::SetProgramFolder(previous_); }

 private:
  std::u16string previous_;
};

class DspPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadedModules().DspModules().size(), 2u);
    ModuleLog();
    ctl::InitCommonControls();
    RegisterDspPageResources();
    page = dlg::CreateDialogParam(plat::resources::kProgram, kDspPageTemplate, w.window, &OptionsDspPageProc, 0);
    ASSERT_NE(page, nullptr);
  }
  void TearDown() override {
    if (page != nullptr) ui::DestroyWindow(page);
  }

  void Choose(int index) {
    ui::HWND combo = dlg::GetDlgItem(page, kChoice);
    ui::SendMessage(combo, ctl::CB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
    ui::SendMessage(page, ui::WM_COMMAND, static_cast<ui::WPARAM>(ui::MAKELPARAM(kChoice, ctl::CBN_SELCHANGE)),
                    reinterpret_cast<ui::LPARAM>(combo));
  }
  void Click(int id) { ui::SendMessage(dlg::GetDlgItem(page, id), ctl::BM_CLICK, 0, 0); }
  bool Shown(int id) { return ui::IsWindowVisible(dlg::GetDlgItem(page, id)); }
  bool Enabled(int id) { return ui::IsWindowEnabled(dlg::GetDlgItem(page, id)); }
  ui::HWND Embedded() { return dlg::GetDlgItem(dlg::GetDlgItem(page, kDspHostArea), kEmbeddedDspDialog); }
  std::u16string StoredFile() {
    std::u16string file;
    GetSettings().GetDspPlugin(&file);
    return file;
  }

  // Plays the WAV fixture to its end through the core with the audio written to `wav`; its samples.
  std::vector<int16_t> Decode(const std::string& wav) {
    w.env.Set("ORVANTO_AUDIO", "file:" + wav);
    w.core->Play(0);
    const uint32_t start = plat::time::GetTickCount();
    while (w.core->IsPlaying() || !fs::exists(wav)) {
      if (plat::time::GetTickCount() - start > 60000) {
        ADD_FAILURE() << "the decode did not end";
        return {};
      }
      ButtonWindow::Pump();
      plat::sync::Sleep(1);
    }
    const std::string bytes = ReadText(wav);
    const size_t data = bytes.find("data");
    if (data == std::string::npos || data + 8 > bytes.size()) return {};
    std::vector<int16_t> samples((bytes.size() - data - 8) / 2);
    std::memcpy(samples.data(), bytes.data() + data + 8, samples.size() * 2);
    return samples;
  }

  DspCore programFolder;
  ButtonWindow w;
  ui::HWND page = nullptr;
};

TEST_F(DspPage, TheDialogModuleIsEmbeddedAndClosedWithOkBeforeCancel) {
  ASSERT_EQ(ui::SendMessage(dlg::GetDlgItem(page, kChoice), ctl::CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(ui::SendMessage(dlg::GetDlgItem(page, kChoice), ctl::CB_GETCURSEL, 0, 0), kDisabled);
  EXPECT_FALSE(Enabled(kOn));
  EXPECT_FALSE(Enabled(kAbout));

  // "On" shows ticked only with a module chosen, whatever the setting holds.
  GetSettings().DSPEnabled = 1;
  Choose(kHalf);
  EXPECT_EQ(dlg::IsDlgButtonChecked(page, kOn), dlg::BST_CHECKED);
  Choose(kDisabled);
  EXPECT_EQ(dlg::IsDlgButtonChecked(page, kOn), dlg::BST_UNCHECKED);
  EXPECT_EQ(GetSettings().DSPEnabled, 1);
  ModuleLog();

  Choose(kHalf);
  ui::HWND embedded = Embedded();
  ASSERT_NE(embedded, nullptr);
  EXPECT_TRUE(ui::IsWindowVisible(embedded));
  EXPECT_TRUE(Shown(kDspHostArea));
  EXPECT_FALSE(Shown(kConfigure));
  EXPECT_TRUE(Enabled(kOn));
  EXPECT_TRUE(ui::GetWindowLong(embedded, ui::GWL_EXSTYLE) & ui::WS_EX_CONTROLPARENT);
  ui::RECT area{}, dialog{};
  ui::GetClientRect(dlg::GetDlgItem(page, kDspHostArea), &area);
  ui::GetWindowRect(embedded, &dialog);
  EXPECT_EQ(dialog.right - dialog.left, area.right);
  EXPECT_EQ(dialog.bottom - dialog.top, area.bottom);
  EXPECT_EQ(ModuleLog(), "half dialog init\n");
  EXPECT_EQ(StoredFile(), u"dsp_gain.so");
  EXPECT_EQ(GetSettings().DSPPluginIndex, 0);

  Click(kAbout);
  EXPECT_EQ(ModuleLog(), "half about\n");

  Choose(kDisabled);
  EXPECT_EQ(ModuleLog(), "half dialog ok\nhalf dialog cancel\nhalf dialog destroy\n");
  EXPECT_FALSE(ui::IsWindow(embedded));
  EXPECT_EQ(StoredFile(), u"");
  EXPECT_FALSE(Enabled(kOn));
  EXPECT_FALSE(Shown(kConfigure));
  EXPECT_FALSE(Shown(kDspHostArea));

  // The sheet's OK closes it the same way, unless a control kept the OK key for itself.
  Choose(kHalf);
  ModuleLog();
  SetPendingOk(true);
  EXPECT_EQ(dlg::SendPageNotify(page, dlg::PSN_APPLY, 0), dlg::PSNRET_INVALID_NOCHANGEPAGE);
  EXPECT_NE(Embedded(), nullptr);
  EXPECT_EQ(dlg::SendPageNotify(page, dlg::PSN_APPLY, 0), dlg::PSNRET_NOERROR);
  EXPECT_EQ(ModuleLog(), "half dialog ok\nhalf dialog cancel\nhalf dialog destroy\n");
  EXPECT_EQ(Embedded(), nullptr);
}

// Its description holds brackets of its own: the library is named by the last pair.
TEST_F(DspPage, AModuleWithoutDialogOffersConfigure) {
  Choose(kQuarter);
  EXPECT_EQ(StoredFile(), u"dsp_gain.so");
  EXPECT_EQ(Embedded(), nullptr);
  EXPECT_TRUE(Shown(kConfigure));
  EXPECT_FALSE(Shown(kDspHostArea));
  EXPECT_EQ(GetSettings().DSPPluginIndex, 1);
  Click(kConfigure);
  Click(kAbout);
  EXPECT_EQ(ModuleLog(), "quarter config\nquarter about\n");
}

TEST_F(DspPage, TheChoiceAndOnActAtOnceOnWhatTheCorePlaysAndSurviveARestart) {
  w.core->SetVolume(255);
  w.core->SetPan(0);
  GetSettings().preampEnabled = 0;
  const std::u16string fixture = plat::text::Utf8ToUtf16(ORVANTO_FIXTURES "/wave/pcm_s16_stereo.wav");
  w.core->GetPlaylist()->Insert(fixture, -1, nullptr, -2);
  w.core->GetPlaylist()->SetCurrent(0);

  dlg::CheckDlgButton(page, kOn, dlg::BST_UNCHECKED);
  ui::SendMessage(page, ui::WM_COMMAND, static_cast<ui::WPARAM>(ui::MAKELPARAM(kOn, ctl::BN_CLICKED)), 0);
  Choose(kQuarter);
  const std::vector<int16_t> plain = Decode(w.home / "plain.wav");
  ASSERT_GT(plain.size(), 100u);

  Click(kOn);  // on, with the quarter module chosen
  EXPECT_EQ(GetSettings().DSPEnabled, 1);
  const std::vector<int16_t> quarter = Decode(w.home / "quarter.wav");
  Choose(kHalf);
  const std::vector<int16_t> half = Decode(w.home / "half.wav");
  ASSERT_EQ(quarter.size(), plain.size());
  ASSERT_EQ(half.size(), plain.size());
  size_t wrong = 0;
  for (size_t i = 0; i < plain.size(); ++i) wrong += quarter[i] != plain[i] / 4 || half[i] != plain[i] / 2;
  EXPECT_EQ(wrong, 0u);

  // The choice is stored at once; "On" with the rest of the settings when the sheet closes.
  GetSettings().Save();
  Settings reloaded(GetSettings().store());
  std::u16string file;
  EXPECT_EQ(reloaded.GetDspPlugin(&file), 0);
  EXPECT_EQ(file, u"dsp_gain.so");
  EXPECT_EQ(reloaded.DSPEnabled, 1);
}

TEST_F(DspPage, AStoredChoiceIsSelectedAgainAndAStaleOneIsCleared) {
  const struct {
    std::u16string file;
    int32_t position;
    int selected;
    std::u16string stored;
  } cases[] = {
      {u"DSP_GAIN.SO", 1, kQuarter, u"dsp_gain.so"},  // the file name in another case
      {u"dsp_gain.so", 2, kDisabled, u""},            // no third module
      {u"dsp_other.so", 0, kDisabled, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(plat::text::Utf16ToUtf8(c.file));
    ui::DestroyWindow(page);
    GetSettings().SetDspPlugin(c.file, c.position);
    page = dlg::CreateDialogParam(plat::resources::kProgram, kDspPageTemplate, w.window, &OptionsDspPageProc, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ui::SendMessage(dlg::GetDlgItem(page, kChoice), ctl::CB_GETCURSEL, 0, 0), c.selected);
    EXPECT_EQ(StoredFile(), c.stored);
  }
}

// Templates the embedding must refuse (falling back to "Configure") without reading or writing past them.
TEST_F(DspPage, OnlyAWholeTemplateIsEmbedded) {
  ui::HWND host = dlg::GetDlgItem(page, kDspHostArea);
  DspModule* half = LoadedModules().DspModules()[0];
  DspModule probe = *half;
  const auto whole = *dlg::FindTemplate("dsp_gain", 101);
  const std::vector<uint8_t> good(whole.begin(), whole.end());
  // An extended template's first words: version 1, signature 0xFFFF, then its help id and styles.
  const std::vector<uint8_t> extendedStart = {1, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<uint8_t> missingItems(good.begin(), good.begin() + 24);
  const struct {
    uint32_t id;
    std::vector<uint8_t> bytes;  // empty: not registered
    bool embedded;
  } cases[] = {
      {101, {}, true},
      {901, {}, false},                  // no such template
      {902, {0x00, 0x00, 0x01}, false},  // shorter than a header
      {903, extendedStart, false},       // an extended header cut before its style word ends
      {904, missingItems, false},        // items promised but missing
      {905, std::vector<uint8_t>(good.begin(), good.begin() + 17), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    if (!c.bytes.empty()) {
      // Resources are static data: they stay to the end of the process.
      static std::deque<std::vector<uint8_t>> kept;
      plat::resources::RegisterResource("dsp_gain", plat::resources::kTypeDialog, c.id, kept.emplace_back(c.bytes));
    }
    probe.dialogId = c.id;
    ui::HWND dialog = EmbedDspDialog(host, &probe);
    EXPECT_EQ(dialog != nullptr, c.embedded);
    if (dialog != nullptr) {
      EXPECT_EQ(dlg::GetDlgCtrlID(dialog), kEmbeddedDspDialog);
      EXPECT_EQ(static_cast<uint32_t>(ui::GetWindowLong(dialog, ui::GWL_STYLE)) & 0x50010440u, 0x50010440u);
      CloseDspDialog(dialog);
    }
  }
  ModuleLog();
}

// orvanto-tool started from a program folder that holds the test library draws the page.
TEST(DspPagePictures, TheEmbeddedDialogAndTheConfigureButtonMatchTheGoldenImages) {
  TestDir dir;
  const std::string folder = dir / "program";
  ASSERT_TRUE(MakeProgramFolder(folder, {"orvanto-tool"}, {ORVANTO_APP_DSP_PLUGINS "/dsp_gain.so"}));
  const std::string tool = "'" + folder + "/orvanto-tool' ";
  const std::string env = "ORVANTO_HOME='" + dir.path() + "' ORVANTO_AUDIO=null ORVANTO_DISPLAY=none ";
  const struct {
    const char* size;
    int position;
    const char* golden;
  } cases[] = {
      {"240x320", 0, "options-dsp-240x320"},
      {"480x640", 0, "options-dsp-480x640"},
      {"240x320", 1, "options-dsp-configure-240x320"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    const std::string device = "ORVANTO_DEVICE=pocketpc:" + std::string(c.size) + " ";
    const std::string key = "'HKCU\\Software\\Quillora\\Orvanto\\2.0' ";
    ASSERT_EQ(std::system((env + tool + "registry set " + key + "DSPPluginFile sz:dsp_gain.so").c_str()), 0);
    ASSERT_EQ(std::system(
                  (env + tool + "registry set " + key + "DSPPluginIndex dword:" + std::to_string(c.position)).c_str()),
              0);
    const std::string out = dir / (std::string(c.golden) + ".png");
    ASSERT_EQ(std::system((env + device + tool + "render-dialog options-dsp '" + out + "'").c_str()), 0);
    std::string error;
    const auto image = plat::gdi::ReadPng(plat::text::Utf8ToUtf16(out), &error);
    ASSERT_TRUE(image) << error;
    gdi_test::ExpectMatchesGolden(*image, std::string(ORVANTO_FIXTURES "/app/") + c.golden + ".png", 8);
  }
  // Without an effect library beside it there is no page to draw.
  const std::string bare = dir / "bare";
  ASSERT_TRUE(MakeProgramFolder(bare, {"orvanto-tool"}, {}));
  EXPECT_NE(std::system((env + "'" + bare + "/orvanto-tool' render-dialog options-dsp '" + dir / "none.png" + "'").c_str()), 0);
}

}  // namespace
}  // namespace orv::testing::app_dsp_page_test
