// Host messages 0x1100-0x1119 and 0x80000002-0x80000008 through the real core and its neighbours.
#include <future>
#include <thread>

#include "core/output/output_writers.h"
#include "core_fixture.h"
#include "platform/controls/combobox.h"
#include "platform/controls/controls.h"
#include "platform/device/device.h"
#include "platform/dialogs/dialogs.h"
#include "platform/ui/window.h"
#include "pluginapi/folder_browser.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"
#include "test_paths.h"

namespace orv::testing::core_host_messages_dialogs_test {
namespace {

// Sends dialog, window, library, object and internal messages through HandleHostMessage on a core
// built by CoreFixture, then checks the return value, the out buffer and the side effects on the
// fixture's fakes. Send is the single entry point and keeps the message's in and out sizes
// explicit, since several cases differ in nothing but a size. Most tests start the core, send
// their messages and shut it down at the end. Some messages answer -1 even after doing their work,
// so those tests look at the resulting state instead.
class HostDialogMessages : public CoreFixture {
 protected:
  int32_t Send(uint32_t id, void* in, uint32_t inSize, void* out, uint32_t outSize) {
    return core->HandleHostMessage(id, in, inSize, out, outSize);
  }
  HWND owner = nullptr;
};

TEST_F(HostDialogMessages, TheAskDialogsCopyWholeTextsOnlyAndRunOutsideTheCoreLock) {
  MakeCore().Start();
  // While the dialog is open another thread can take coreLock (a decoder sending the output query).
  bool lockFree = false;
  mainWindow.onDialog = [&] {
    // The lock is tried from a second thread because a try on the dialog's own thread would say
    // nothing about whether others are shut out.
    auto taken = std::async(std::launch::async, [&] { plat::sync::CriticalSectionLock lock(core->CoreLock()); });
    lockFree = taken.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  };
  char16_t out[16];
  struct Case {
    std::optional<std::u16string> answer;
    uint32_t outBytes;
    int32_t result;
    std::u16string text;
  };
  // The address is 10 characters, 22 bytes with its terminator. The 32-byte buffer takes it, while
  // 20 bytes are too few, so the answer is 0 with an empty text and not a cut one. A cancelled
  // dialog gives the same.
  for (const Case& c : {Case{u"http://a/b", sizeof out, 1, u"http://a/b"}, Case{u"http://a/b", 20, 0, u""},
                        Case{std::nullopt, sizeof out, 0, u""}}) {
    mainWindow.urlAnswer = c.answer;
    // Filling with x makes sure an empty text was really written by the message and is not left
    // from the case before.
    std::fill_n(out, 16, u'x');
    EXPECT_EQ(Send(HOSTMSG_ASK_URL, &owner, sizeof owner, out, c.outBytes), c.result);
    EXPECT_EQ(std::u16string(out), c.text);
    EXPECT_TRUE(lockFree);
  }
  // The in buffer holds a window handle, so its size must be that of a pointer; 4 is refused on a
  // 64-bit build.
  EXPECT_EQ(Send(HOSTMSG_ASK_URL, &owner, 4, out, sizeof out), -1);
  EXPECT_EQ(Send(HOSTMSG_ASK_URL, &owner, sizeof owner, nullptr, 0), -1);
  core->Shutdown();
}

TEST_F(HostDialogMessages, AdaptDialogRestylesAPluginsDialogOnASmartphone) {
  MakeCore().Start();
  plat::device::ScopedProfile phone(plat::device::ParseProfile("smartphone:176x220").profile);
  ASSERT_TRUE(plat::controls::InitCommonControls());
  plat::ui::WNDCLASS wc;
  wc.lpfnWndProc = plat::ui::DefWindowProc;
  wc.lpszClassName = u"AdaptHostTest";
  plat::ui::RegisterClass(&wc);
  HWND dialog = plat::ui::CreateWindowEx(0, u"AdaptHostTest", u"", plat::ui::WS_POPUP, 0, 0, 176, 200, nullptr, nullptr,
                                         nullptr, nullptr);
  // For a child window the menu argument carries the control id, here 40, from which the ids
  // checked below are derived.
  plat::ui::CreateWindowEx(0, plat::controls::WC_COMBOBOX, u"", plat::ui::WS_CHILD | plat::controls::CBS_DROPDOWNLIST,
                           4, 4, 100, 20, dialog, reinterpret_cast<void*>(intptr_t{40}), nullptr, nullptr);
  // The dialog handle itself is the in argument, with size 0. The answer is -1 although the dialog
  // is changed, so the two new children are the evidence: 40 + 16383 = 16423 and 40 + 20383 =
  // 20423.
  EXPECT_EQ(Send(HOSTMSG_ADAPT_DIALOG, dialog, 0, nullptr, 0), -1);
  EXPECT_NE(plat::dialogs::GetDlgItem(dialog, 40 + 16383), nullptr);
  EXPECT_NE(plat::dialogs::GetDlgItem(dialog, 40 + 20383), nullptr);
  plat::ui::DestroyWindow(dialog);
  core->Shutdown();
}

TEST_F(HostDialogMessages, WindowsBookmarksLibraryAndObjectsAnswerAsListed) {
  // Set before the core is made; with it at 0, GET_BOOKMARK below gives no position while
  // GET_BOOKMARK_ANY still does.
  settings.autoResumePlaylists = 0;
  MakeCore().Start();
  EXPECT_EQ(Send(HOSTMSG_BEFORE_DIALOG, nullptr, 0, nullptr, 0), 0);
  EXPECT_NE(std::find(log.begin(), log.end(), "mode:4226"), log.end());

  // The menu bar's window and command range, as far as out reaches.
  uint8_t bar[kHostMsgPointerSize + 8] = {};
  // The size covers the window and the first word but stops before the second, so first is filled
  // and last keeps its initial 0. The -1 does not mean that nothing was written.
  EXPECT_EQ(Send(HOSTMSG_GET_MENU_BAR, nullptr, 0, bar, kHostMsgPointerSize + 4), -1);
  uint32_t first = 0, last = 0;
  std::memcpy(&first, bar + kHostMsgPointerSize, 4);
  std::memcpy(&last, bar + kHostMsgPointerSize + 4, 4);
  EXPECT_EQ(first, kMenuBarFirstCommand);
  EXPECT_EQ(last, 0u);

  // Texts are given whole or not at all.
  std::vector<char16_t> path(260, u'x');
  // The size is in bytes: 260 characters of 2 bytes each make 520.
  EXPECT_EQ(Send(HOSTMSG_GET_FAVORITES_FILE, nullptr, 0, path.data(), 520), 0);
  EXPECT_EQ(std::u16string(path.data()), core->FavoritesPath());
  // 8 bytes hold 4 characters with the terminator, too few for the path; the message fails and
  // empties the buffer.
  EXPECT_EQ(Send(HOSTMSG_GET_FAVORITES_FILE, nullptr, 0, path.data(), 8), -1);
  EXPECT_EQ(path[0], u'\0');

  core->Resume().Set(u"/m/a.mp3", 1234);
  uint32_t value = 0;
  char16_t name[] = u"/m/a.mp3";
  // The message itself succeeds with 0; the missing position is reported in the out word as all
  // bits set, read here as -1.
  EXPECT_EQ(Send(HOSTMSG_GET_BOOKMARK, name, sizeof name, &value, 4), 0);
  EXPECT_EQ(static_cast<int32_t>(value), -1);
  EXPECT_EQ(Send(HOSTMSG_GET_BOOKMARK_ANY, name, sizeof name, &value, 4), 0);
  EXPECT_EQ(value, 1234u);

  LibraryStatus status{};
  // The record goes in through the in buffer and is filled there; there is no out buffer. The next
  // call shows that a shorter size is refused.
  EXPECT_EQ(Send(HOSTMSG_LIBRARY_GET_STATUS, &status, sizeof status, nullptr, 0), 0);
  EXPECT_EQ(status.isOpen, 1u);
  EXPECT_EQ(Send(HOSTMSG_LIBRARY_GET_STATUS, &status, 8, nullptr, 0), -1);

  // The core's own handler makes the folder-browser service.
  uint8_t iid[16];
  // Copied so that one bit can be flipped further down without touching the constant.
  std::memcpy(iid, kFolderBrowserServiceIid, 16);
  void* object = nullptr;
  ASSERT_EQ(Send(HOSTMSG_CREATE_OBJECT, iid, 16, &object, sizeof object), 0);
  ASSERT_NE(object, nullptr);
  // The caller owns the reference it was given and has to release it.
  static_cast<FolderBrowserService*>(object)->Release();
  // One changed bit makes an id that no handler serves; the call fails and also resets object,
  // which still held the released pointer.
  iid[0] ^= 1;
  EXPECT_EQ(Send(HOSTMSG_CREATE_OBJECT, iid, 16, &object, sizeof object), E_FAIL);
  EXPECT_EQ(object, nullptr);

  uint32_t word = 5;
  // The first pointer-sized bytes of iid serve as a reader that is not the current one; the out
  // word must change from 5 to 0.
  EXPECT_EQ(Send(HOSTMSG_IS_CURRENT_READER, iid, sizeof(void*), &word, 4), 0);
  EXPECT_EQ(word, 0u);
  core->Shutdown();
}

int32_t g_dspEvents = 0;
int32_t DspEvent(uint32_t, void*, uint32_t, void*, uint32_t) { return ++g_dspEvents; }
int32_t OutputHandler(uint32_t code, void*, uint32_t, void* out, uint32_t* outSize) {
  // Code 0 is accepted so that the list goes on probing and finds the output query among the
  // accepted codes.
  if (code & HOSTREQ_PROBE)
    return (code & ~HOSTREQ_PROBE) == 0 || (code & ~HOSTREQ_PROBE) == HOSTREQ_OUTPUT_QUERY ? 0 : -1;
  if (code != HOSTREQ_OUTPUT_QUERY || !out || *outSize != 4) return -1;
  const uint32_t seven = 7;
  std::memcpy(out, &seven, 4);
  return 0;
}

TEST_F(HostDialogMessages, InternalMessagesCheckTheirFormsAndRecords) {
  MakeCore().Start();
  handlers.AddHostHandler(OutputHandler);
  uint32_t in = 1, out = 0;
  EXPECT_EQ(Send(HOSTMSG_OUTPUT_QUERY, &in, 4, &out, 4), 0);
  EXPECT_EQ(out, 7u);
  EXPECT_EQ(in, 1u);
  // Either buffer may be left out, but not both, and an out buffer must be exactly 4 bytes.
  EXPECT_EQ(Send(HOSTMSG_OUTPUT_QUERY, &in, 4, nullptr, 0), 0);
  EXPECT_EQ(Send(HOSTMSG_OUTPUT_QUERY, nullptr, 0, &out, 4), 0);
  EXPECT_EQ(Send(HOSTMSG_OUTPUT_QUERY, &in, 4, &out, 8), -1);
  EXPECT_EQ(Send(HOSTMSG_OUTPUT_QUERY, nullptr, 0, nullptr, 0), -1);

  DspModule refused{};
  refused.versionAndFlags = DSP_MODULE_VERSION;
  refused.eventCallback = DspEvent;
  const size_t before = core->GetDspChain()->ExtraDspCount();
  // The answer is -1 for a refused module and for an accepted one alike, so the chain's count
  // before and after is what tells them apart.
  EXPECT_EQ(Send(HOSTMSG_ADD_DSP_MODULE, &refused, sizeof refused, nullptr, 0), -1);
  EXPECT_EQ(core->GetDspChain()->ExtraDspCount(), before);
  DspModule taken = refused;
  // The host-events flag in the high word is the one difference from the refused record, so it
  // decides whether the module is taken.
  taken.versionAndFlags = DSP_MODULE_VERSION | (DSP_FLAG_HOST_EVENTS << 16);
  EXPECT_EQ(Send(HOSTMSG_ADD_DSP_MODULE, &taken, 2, nullptr, 0), -1);  // a short record is refused
  EXPECT_EQ(core->GetDspChain()->ExtraDspCount(), before);
  EXPECT_EQ(Send(HOSTMSG_ADD_DSP_MODULE, &taken, sizeof taken, nullptr, 0), -1);
  EXPECT_EQ(core->GetDspChain()->ExtraDspCount(), before + 1);
  // Acceptance also fills in the record's hostCall, the module's way back to the host.
  EXPECT_EQ(taken.hostCall, &HostCall);

  // A private copy of the decoder for a file: no reader, the null writer.
  const std::u16string wav = plat::text::Utf8ToUtf16(std::string(ORVANTO_FIXTURES) + "/wave/pcm_s16_stereo.wav");
  DecModule copy{};
  // The path is passed with size 0, so its end is found by the terminator. Here too -1 is the
  // normal answer and the filled record shows the success.
  EXPECT_EQ(Send(HOSTMSG_GET_DECODER_COPY, const_cast<char16_t*>(wav.c_str()), 0, &copy, sizeof copy), -1);
  EXPECT_NE(copy.play, nullptr);
  EXPECT_EQ(copy.reader, nullptr);
  EXPECT_EQ(copy.output, NullWriterRecord());

  // Nothing plays: the device check does nothing.
  EXPECT_EQ(Send(HOSTMSG_CHECK_OUTPUT_DEVICE, nullptr, 0, nullptr, 0), 0);
  core->Shutdown();
}

// An element's name reaches the skin whole: a pointer-sized argument is not cut to its low 32 bits.
TEST_F(HostDialogMessages, APlayerEventTakesAWordOrAWholePointer) {
  MakeCore();
  std::uint32_t event = 30;
  const char16_t* name = u"RATING";
  // The event's argument travels in the out buffer, and its size tells a pointer from a 4-byte
  // word; name is passed by address so that the pointer value itself arrives.
  Send(HOSTMSG_PLAYER_EVENT, &event, 4, &name, sizeof name);
  ASSERT_FALSE(factory.skin->events.empty());
  EXPECT_EQ(factory.skin->events.back(), (std::pair<uint32_t, intptr_t>(30, reinterpret_cast<intptr_t>(name))));
  event = 2;
  std::uint32_t channels = 1;
  // With 4 bytes the word is widened to the skin's intptr_t argument, so 1 arrives as 1 with no
  // stray upper bits.
  Send(HOSTMSG_PLAYER_EVENT, &event, 4, &channels, 4);
  EXPECT_EQ(factory.skin->events.back(), (std::pair<uint32_t, intptr_t>(2, 1)));
}

}  // namespace
}  // namespace orv::testing::core_host_messages_dialogs_test
