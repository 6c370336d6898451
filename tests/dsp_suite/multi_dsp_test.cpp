// Multi-DSP over real libraries: dsp_suite.so and a copy of it under another name lie in a folder; the
// chain holds the effects of both, never a Multi-DSP (another copy's would run this chain inside itself
// without end), runs the ticked entries in order, and keeps to the ticks its last size answer saw.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "dsp_suite/modules.h"
#include "dsp_suite/multi_dsp.h"
#include "dsp_suite/suite.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/dialogs/dialogs.h"
#include "platform/modules/modules.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "platform/text/utf.h"
#include "support/registry_fixture.h"
#include "support/test_dir.h"
#include "test_paths.h"

namespace dsp_suite::dsp_suite_multi_dsp_test {
namespace {

namespace fs = std::filesystem;
namespace ui = plat::ui;
namespace ctl = plat::controls;
namespace dlg = plat::dialogs;

class MultiDsp : public regtest::RegistryTest {};

ChainEntry* Find(const std::u16string& token) {
  for (const auto& entry : Chain())
    if (ChainToken(*entry) == token) return entry.get();
  return nullptr;
}

TEST_F(MultiDsp, ChainsTheEffectsOfEveryLibraryBesideItInOrder) {
  TestDir folder;
  for (const char* name : {"dsp_suite.so", "dsp_copy.so"})
    fs::copy_file(fs::path(ORVANTO_BIN_DIR) / "dsp_suite.so", folder / name);
  auto own = plat::modules::LoadLibrary(plat::text::Utf8ToUtf16(folder / "dsp_suite.so"));
  ASSERT_NE(own, nullptr);
  GetDspModule(nullptr, 0);
  Record(kMultiDsp).hDllInstance = own;
  WriteTextSetting(kMultiKey, u"enable", u"\\dsp_suite.so,2\\\\dsp_suite.so,3\\");
  WriteSetting(kEchoKey, u"pitch", 50);
  ASSERT_EQ(MultiDspInit(), 0);

  // Seven effects from each library, in file-name order; neither Multi-DSP.
  ASSERT_EQ(Chain().size(), 14u);
  std::vector<std::u16string> tokens;
  for (const auto& entry : Chain()) {
    tokens.push_back(ChainToken(*entry));
    EXPECT_NE(std::u16string(entry->module->description), u"Multi-DSP");
  }
  EXPECT_EQ(tokens.front(), u"\\dsp_copy.so,0\\");
  EXPECT_EQ(tokens[6], u"\\dsp_copy.so,7\\");
  EXPECT_EQ(tokens.back(), u"\\dsp_suite.so,7\\");
  ChainEntry* echo = Find(u"\\dsp_suite.so,2\\");
  ChainEntry* pitch = Find(u"\\dsp_suite.so,3\\");
  ASSERT_TRUE(echo && pitch);
  EXPECT_EQ(echo->enabled, 1);
  EXPECT_EQ(pitch->enabled, 1);
  EXPECT_EQ(Find(u"\\dsp_copy.so,2\\")->enabled, 0);
  pitch->module->init();  // the player runs every record's init; here only the one the chain needs

  // Echo, then Pitch at 50: twice the frames.
  std::vector<std::int16_t> block(2 * 2304, 1000);
  EXPECT_EQ(MultiDspMaxOutput(576), 1152);
  EXPECT_EQ(MultiDspModifySamples(block.data(), 576, 2, 16, 44100), 1152);
  EXPECT_EQ(block[0], 500);  // the echo's half of the input, doubled by the pitch
  EXPECT_EQ(block[2 * 1151], 500);

  // Unticked between the size answer and the block: the block still runs what the answer promised.
  EXPECT_EQ(MultiDspMaxOutput(576), 1152);
  pitch->enabled = 0;
  EXPECT_EQ(MultiDspModifySamples(block.data(), 576, 2, 16, 44100), 1152);
  EXPECT_EQ(MultiDspModifySamples(block.data(), 576, 2, 16, 44100), 576);

  // Nothing ticked: blocks pass and the size is the block's.
  echo->enabled = 0;
  std::vector<std::int16_t> untouched(2 * 576, 1234);
  EXPECT_EQ(MultiDspMaxOutput(576), 576);
  EXPECT_EQ(MultiDspModifySamples(untouched.data(), 576, 2, 16, 44100), 576);
  EXPECT_EQ(untouched, std::vector<std::int16_t>(2 * 576, 1234));

  // The ticks are saved as tokens in chain order.
  Find(u"\\dsp_suite.so,4\\")->enabled = 1;
  Find(u"\\dsp_copy.so,0\\")->enabled = 1;
  MultiDspQuit();
  EXPECT_EQ(ReadTextSetting(kMultiKey, u"enable"), u"\\dsp_copy.so,0\\\\dsp_suite.so,4\\");

  // The dialog lists the chain with its ticks; ticking a row ticks its entry at once.
  ctl::InitCommonControls();
  ui::HWND host = ui::CreateWindowEx(0, ctl::WC_STATIC, u"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 240, 200, nullptr,
                                     nullptr, nullptr, nullptr);
  ui::HWND dialog = dlg::CreateDialogParam("dsp_suite", 104, host, &MultiDspDlgProc, 0);
  ASSERT_NE(dialog, nullptr);
  ui::HWND list = dlg::GetDlgItem(dialog, 1004);
  ASSERT_EQ(ui::SendMessage(list, ctl::LVM_GETITEMCOUNT, 0, 0), 14);
  const auto ticked = [&](int row) {
    return ui::SendMessage(list, ctl::LVM_GETITEMSTATE, static_cast<ui::WPARAM>(row), ctl::LVIS_STATEIMAGEMASK) ==
           (2 << 12);
  };
  char16_t text[64] = {};
  ctl::LVITEM item;
  item.pszText = text;
  item.cchTextMax = 64;
  ui::SendMessage(list, ctl::LVM_GETITEMTEXT, 11, reinterpret_cast<ui::LPARAM>(&item));
  EXPECT_EQ(std::u16string(text), u"Stereo Balance (dsp_suite.so)");
  EXPECT_TRUE(ticked(0));
  EXPECT_TRUE(ticked(11));
  EXPECT_FALSE(ticked(1));
  ctl::LVITEM tick;
  tick.stateMask = ctl::LVIS_STATEIMAGEMASK;
  tick.state = 2 << 12;
  ui::SendMessage(list, ctl::LVM_SETITEMSTATE, 1, reinterpret_cast<ui::LPARAM>(&tick));
  EXPECT_EQ(Chain()[1]->enabled, 1);
  tick.state = 1 << 12;
  ui::SendMessage(list, ctl::LVM_SETITEMSTATE, 0, reinterpret_cast<ui::LPARAM>(&tick));
  EXPECT_EQ(Chain()[0]->enabled, 0);
  // Cancel hides the dialog; the page ends it.
  ui::SendMessage(dialog, ui::WM_COMMAND, 2, 0);
  EXPECT_FALSE(ui::IsWindowVisible(dialog));
  ui::DestroyWindow(dialog);
  ui::DestroyWindow(host);
}

}  // namespace
}  // namespace dsp_suite::dsp_suite_multi_dsp_test
