/*
 * Serves requests that reach the main window as WM_COPYDATA, and carries out command lines and
 * opens. OnCopyData decodes the request number and either acts on the player core, skin or
 * settings, or replies through Answer, which sends a second WM_COPYDATA to the asking window; the
 * return value merely tells whether the request was taken or how it went. A command line passes to
 * RunCommandLine, which applies the switches and sends its paths on as WMU_OPEN, the message
 * OpenText serves. The core may be absent, so its uses are guarded.
 */
#include "app/copy_data.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "app/address_open.h"
#include "app/app_globals.h"
#include "app/app_messages.h"
#include "app/button_actions.h"
#include "app/command_line.h"
#include "app/device.h"
#include "app/main_window.h"
#include "core/player_core.h"
#include "foundation/named_events.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "skin/skin_packages.h"

namespace orv {

namespace ui = plat::ui;

namespace {

// True just while Answer's send is under way, when this window may be handed further requests.
bool g_answering = false;

// An answer goes back only to a live window of another process, and a hung or silent one never holds the
// player: asking who owns the window and sending the answer share one short time. Our own windows, and a
// request that comes while an answer is on its way, are never answered: either would ask again and again
// until the stack runs out.
void Answer(ui::HWND window, ui::HWND to, uintptr_t request, const std::u16string& text, size_t chars) {
  // `chars` is the size of a fixed buffer with its NUL: 260 sends at most 259 characters, padded
  // with NULs to 520 bytes. Zero sends the whole text and one NUL, so "abc" takes 8 bytes.
  if (!to || g_answering) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
  uint32_t process = 0;
  if (ui::GetWindowThreadProcessIdTimeout(to, &process, kAnswerTimeoutMs) == 0 ||
      process == static_cast<uint32_t>(::getpid()))
    return;
  // Rounded up, so that 0.4 ms left still counts as 1; zero or less means the owner query used up
  // the time.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  if (left <= 0) return;
  std::u16string buffer = text.substr(0, chars ? chars - 1 : std::u16string::npos);
  const size_t size = chars ? chars : text.size() + 1;
  buffer.resize(size, u'\0');
  ui::COPYDATASTRUCT answer;
  // The request number goes back unchanged, index included, so the asker can match the answer to
  // its question.
  answer.dwData = request;
  answer.cbData = static_cast<uint32_t>(size * sizeof(char16_t));
  answer.lpData = buffer.data();
  uintptr_t result = 0;
  g_answering = true;
  ui::SendMessageTimeout(to, ui::WM_COPYDATA, reinterpret_cast<ui::WPARAM>(window),
                         reinterpret_cast<ui::LPARAM>(&answer), ui::SMTO_ABORTIFHUNG, static_cast<uint32_t>(left),
                         &result);
  g_answering = false;
}

// Looks at the program's own command line, not at a handed-over one, whose "/SILENT" acts in
// RunCommandLine alone.
bool IsStartupSilent() {
  return ParseCommandLine(GetProgramCommandLine()).silent;
}

}  // namespace

void OpenText(ui::HWND window, ui::WPARAM wParam, const char16_t* given) {
  if (!given) return;
  // The queued step keeps its own copy, because `given` belongs to the caller and may be gone when
  // it runs. It then enters OpenText again from the top.
  if (QueueBehindAddress([wParam, kept = std::u16string(given)](ui::HWND w) { OpenText(w, wParam, kept.c_str()); }))
    return;
  std::u16string text = TrimOpenText(given);
  if (text.empty()) return;
  PlayerCore* core = PeekPlayerCore();
  Settings& settings = GetSettings();
  // Skins are sorted out before the core is needed and never reach the playlist.
  if (GetSkinFileKind(text) != 0) {
    settings.SaveSkinPath(text, true);
    LoadCurrentSkin(false);
    ui::SetForegroundWindow(window);
    return;
  }
  // One closing separator goes, but a lone "/" stays the root.
  if (text.size() > 1 && (text.back() == u'\\' || text.back() == u'/')) text.pop_back();
  std::error_code ec;
  // A folder opens as its tree, as it does among several paths; a list cannot carry a name with '*'. (A
  // name no file system could hold is no folder either; the playlist refuses it.)
  if (FitsFileSystem(text) && text.find(u'*') == std::u16string::npos &&
      std::filesystem::is_directory(plat::text::PathToNative(text), ec))
    text = u"**" + text;
  if (!core) return;
  AppGlobals& app = App();
  // A plain open still enqueues when enqueueByDefault is set, unless the program was started
  // silent.
  if (wParam == 0 && (!settings.enqueueByDefault || IsStartupSilent())) {
    // An address plays once its server answers, so that the window never waits for it.
    if (OpenReplacing(window, text, true)) {
      // The count rises here too, so a later open no longer finds it at 1 below and does not start
      // playback from there.
      if (settings.playAtOpen && !IsStartupSilent()) ++app.autoplayCount;
      return;
    }
  } else {
    core->AddToPlaylist(text);
    // Enqueuing does not start playback: with playAtOpen set it ends here, and without it the
    // condition below fails.
    if (settings.playAtOpen) return;
  }
  // The order of the tests matters: the count rises only when playAtOpen is set and the start was
  // not silent, and it rises even if the player turns out to be playing already.
  if (settings.playAtOpen && !IsStartupSilent() && ++app.autoplayCount == 1 && !core->IsPlaying() &&
      core->GetEntryCount() > 0)
    PlayCurrentEntry(window);
}

// Volume and wake-up come first, then the window, the actions and the paths. `startup` matters
// only for hiding and showing the window.
void RunCommandLine(ui::HWND window, const char16_t* text, bool startup) {
  const CommandLineRequest request = ParseCommandLine(text ? text : u"");
  PlayerCore* core = PeekPlayerCore();
  if (request.volume && core) {
    core->SetVolume(*request.volume);
    core->SetMute(false);
  }
  if (request.wakeUp) {
    NotifyUserActivity(0);
    // TogglePause flips the state, so the tests before it make sure that it can only pause.
    if (core && core->IsPlaying() && !core->IsPaused() && GetSettings().stopAtSuspend) core->TogglePause();
  }
  if (request.silent && !startup) ui::ShowWindow(window, ui::SW_HIDE);
  for (uint32_t action : request.commands) {
    // Posted, so the actions wait in the queue while the open further down is sent at once.
    // "/COMMAND 5 7" queues press 5, release 5, press 7, release 7.
    ui::PostMessage(window, WMU_BUTTON_ACTION, action, kButtonQueuedPress);
    ui::PostMessage(window, WMU_BUTTON_ACTION, action, kButtonQueuedRelease);
  }
  // Switches alone never touch the playlist.
  if (request.enqueue) {
    // Sent rather than posted: the message carries a pointer into `request`, which ends with this
    // function.
    if (!request.text.empty())
      ui::SendMessage(window, WMU_OPEN, 1, reinterpret_cast<ui::LPARAM>(request.text.c_str()));
    return;
  }
  // A text of nothing but "/COMMAND" and numbers leaves the window as it is; an entirely empty one
  // goes on and shows it.
  if (request.command && request.text.empty()) return;
  if (!startup && !request.Quiet()) ui::ShowWindow(window, ui::SW_SHOW);
  if (!request.text.empty())
    ui::SendMessage(window, WMU_OPEN, 0, reinterpret_cast<ui::LPARAM>(request.text.c_str()));
}

ui::LRESULT OnCopyData(ui::HWND window, ui::WPARAM wParam, const ui::COPYDATASTRUCT* data) {
  if (!data) return 0;
  // The size is forced to zero when there is no data, whatever cbData claims.
  const CopyDataView view{static_cast<const uint8_t*>(data->lpData), data->lpData ? data->cbData : 0};
  const auto sender = reinterpret_cast<ui::HWND>(wParam);
  const uintptr_t request = data->dwData;
  const uint32_t low = static_cast<uint32_t>(request & 0xFFFF);
  // Four requests carry an index in the high word: entry 3 comes as 0x30000 plus the request
  // number.
  const uint32_t index = static_cast<uint32_t>((request >> 16) & 0xFFFF);
  PlayerCore* core = PeekPlayerCore();
  Settings& settings = GetSettings();

  switch (low) {
    case COPYDATA_GET_ENTRY_TITLE:
      if (core) Answer(window, sender, request, core->GetEntryTitle(static_cast<int32_t>(index)), 0);
      return 1;
    case COPYDATA_SET_VIS_PLUGIN:
      SwitchVisPlugin(view.Text(), static_cast<int32_t>(index));
      return 1;
    case COPYDATA_SET_ENTRY_PATH:
      return core ? core->SetEntryPath(static_cast<int32_t>(index), view.Text()) : 0;
    case COPYDATA_INSERT_ENTRY:
      // The index is read as signed here, so 0xFFFF means -1; the requests above read it as 65535.
      return core ? core->InsertEntry(static_cast<int16_t>(index), view.Text()) : -1;
    default: break;
  }
  // The remaining requests must match as a whole; a stray high word makes them unknown.
  if (request > 0xFFFF) return 0;
  switch (request) {
    case COPYDATA_COMMAND_LINE: {
      if (!data->lpData) return 1;
      const std::u16string text = view.Text();
      RunCommandLine(window, text.c_str(), false);
      return 1;
    }
    case COPYDATA_SET_PATH: {
      std::u16string text = view.Text();
      // A path too long for the buffer with its NUL empties it instead of being cut to a different
      // path.
      CurrentPathBuffer() = text.size() < kPathBufferChars ? std::move(text) : std::u16string();
      return 1;
    }
    case COPYDATA_GET_PATH: Answer(window, sender, request, CurrentPathBuffer(), kPathBufferChars); return 1;
    case COPYDATA_GET_DISPLAY_TITLE:
      Answer(window, sender, request, DisplayTitleBuffer(), kTitleBufferChars);
      return 1;
    case COPYDATA_SAVE_PLAYLIST: return core ? core->SavePlaylist(view.Text()) : 0;
    case COPYDATA_GET_ENTRY_PATH: {
      // The entry number comes in the data as 32 bits, so it is not held to the 16 bits of the
      // title request.
      const auto entry = view.Word();
      if (!entry) return 0;
      if (core) Answer(window, sender, request, core->GetEntryPath(*entry), 0);
      return 1;
    }
    case COPYDATA_SET_SKIN:
      settings.SaveSkinPath(view.Text(), true);
      LoadCurrentSkin(false);
      return 1;
    case COPYDATA_GET_SKIN: Answer(window, sender, request, settings.LoadSkinPath().substr(0, 259), 260); return 1;
    case COPYDATA_ENQUEUE: return core ? core->AddToPlaylist(view.Text()) : 0;
    case COPYDATA_REGISTER_EVENT: return CreateNamedEvent(view.Text());
    default: return 0;
  }
}

}  // namespace orv
