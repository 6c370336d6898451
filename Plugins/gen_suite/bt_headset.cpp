/*
 * Moves the program's own audio streams between a Bluetooth headset and the default sink as
 * playback, phone calls and a menu command require. Host requests arrive in BtHeadsetOnRequest,
 * sound server changes arrive as messages to an unshown window, and both end in SetHeadsetRoute,
 * which drops repeats and passes a control code on to RouteOwnStreams. All state sits in one
 * BtHeadset reached through H(). BtHeadsetInit must run before the other entry points have a
 * server or window to work with, and BtHeadsetQuit takes both down again.
 */
#include "gen_suite/bt_headset.h"

#include <cstring>

#include "gen_suite/host.h"
#include "gen_suite/plugin_settings.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/registry/state.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "pluginapi/host_requests.h"

namespace gen_suite {

namespace audio = plat::audio;
namespace menus = plat::controls;
namespace reg = plat::registry;
namespace ui = plat::ui;

namespace {

constexpr char16_t kClassName[] = u"OrvantoHeadsetWnd";
constexpr char16_t kRouteValue[] = u"HeadsetRoute";
constexpr char16_t kMessageValue[] = u"HeadsetMessage";
constexpr std::uint32_t kMoreMenu = 4;
constexpr std::uint32_t kCallBits = 0x20030000;
constexpr ui::UINT kRouteTimer = 1;
// Time between a pause or stop and the route going back. A PLAYING or RESUME within these 100 ms
// kills the timer, so the streams stay on the headset.
constexpr std::uint32_t kRouteDelayMs = 100;

struct BtHeadset {
  bool connected = false;
  // The pair SetHeadsetRoute last acted on, compared to drop repeats. Its wanted part follows
  // playback, unlike the saved user setting that RouteWanted reads.
  HeadsetRequest last;
  // Refreshed only when IsPhoneBusy runs, so RESUME sees the phone state as it was at the last
  // check.
  bool inCall = false;
  // Set by a menu query while a headset is connected; the insert and command requests that follow
  // are refused without it.
  bool menuActive = false;
  std::uint32_t menuKind = 0;
  std::int32_t menuContext = 0;
  // True from play state 0 until the next other state; playing, pause and stop requests leave the
  // route alone meanwhile.
  bool streamEnding = false;
  // Set by play state 3, cleared by PLAYING, RESUME or another nonzero state. If it is still set
  // at quit, the route goes back there.
  bool advancing = false;
  // The last control code that reached a sink: new streams of ours follow the headset route.
  std::uint32_t applied = 0;
  ui::HWND window = nullptr;
  bool handlerAdded = false;
  std::unique_ptr<audio::SoundServer> server;
};

BtHeadset& H() {
  static BtHeadset headset;
  return headset;
}

std::function<std::unique_ptr<audio::SoundServer>()>& Factory() {
  static std::function<std::unique_ptr<audio::SoundServer>()> factory;
  return factory;
}

// Host call bound to this plug-in's record. The same function is given to AddRequestHandler and
// RemoveRequestHandler, so that both name the same registration.
std::int32_t Call(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  return HostCallOf(kBtHeadsetRecord, id, in, inSize, out, outSize);
}

bool RouteWanted() { return GetPluginDword(kRouteValue, 0) != 0; }

// Any one of the kCallBits in the phone status counts as busy; a failed registry read counts as
// not busy. The answer is also kept in inCall for a later RESUME.
bool IsPhoneBusy() {
  reg::DWORD status = 0;
  const bool busy = reg::RegistryGetDWORD(reg::HKEY_LOCAL_MACHINE, u"System\\State\\Phone", u"Status", &status) ==
                        reg::S_OK &&
                    (status & kCallBits) != 0;
  H().inCall = busy;
  return busy;
}

// The driver's control code, through the sound server; 0 when there is none or its sink is missing.
std::int32_t Control(std::uint32_t code) {
  BtHeadset& h = H();
  if (!h.server || !RouteOwnStreams(*h.server, code)) return 0;
  // Recorded only after a sink was found, since the tables message relies on it to send later
  // streams to the headset.
  h.applied = code;
  return 1;
}

// wanted -1 keeps the last wanted state.
std::int32_t SetHeadsetRoute(bool connected, int wanted) {
  // With wanted 1, losing the headset calls this with (false, -1): the kept 1 stays and the
  // streams go back. Reconnecting calls (true, -1), and the same 1 routes them to the headset
  // again.
  BtHeadset& h = H();
  const int now = connected ? 1 : 0;
  if (now == h.last.connected && wanted == h.last.wanted) return 0;
  h.last.connected = now;
  if (wanted == -1) {
    if (h.last.wanted == -1) return 0;
    wanted = h.last.wanted;
  }
  h.last.wanted = wanted;
  return Control(now && wanted ? kRouteToHeadset : kRouteBack);
}

ui::LRESULT HeadsetWndProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  BtHeadset& h = H();
  switch (message) {
    case kHeadsetSetupMessage:
      if (h.server) {
        // The callback only posts, so the sinks are read later in the window's own message
        // handling and not inside the server's notification.
        h.server->Watch([window] { ui::PostMessage(window, kHeadsetTablesMessage, 0, 0); });
        ui::SendMessage(window, kHeadsetStateMessage, HeadsetConnected(*h.server) ? 1 : 0, 0);
      }
      break;
    case kHeadsetStateMessage:
      if ((wParam != 0) != h.connected) {
        h.connected = wParam != 0;
        SetHeadsetRoute(h.connected, -1);
      }
      break;
    case kHeadsetTablesMessage:
      if (h.server) {
        ui::SendMessage(window, kHeadsetStateMessage, HeadsetConnected(*h.server) ? 1 : 0, 0);
        // A stream of ours opened since (the next track) goes where the route is.
        if (h.applied == kRouteToHeadset && h.connected) RouteOwnStreams(*h.server, kRouteToHeadset);
      }
      break;
    case kHeadsetWantMessage: SetHeadsetRoute(h.connected, static_cast<int>(wParam)); break;
    case ui::WM_TIMER:
      if (wParam == kRouteTimer) {
        ui::KillTimer(window, kRouteTimer);
        SetHeadsetRoute(h.connected, 0);
      }
      break;
    case ui::WM_DESTROY:
      // The watch callback holds this window's handle, so it is removed before the handle goes
      // stale.
      if (h.server) h.server->Watch({});
      break;
    default: break;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

// Places the command before the first separator, or at the end without one. For two items, a
// separator and another item, the loop stops at i = 2 and the command becomes the third entry.
void InsertCommand(menus::HMENU menu) {
  const int count = menus::GetMenuItemCount(menu);
  int position = count < 0 ? 0 : count;
  for (int i = 0; i < count; ++i) {
    menus::MENUITEMINFO info;
    info.fMask = menus::MIIM_TYPE;
    if (menus::GetMenuItemInfo(menu, static_cast<ui::UINT>(i), true, &info) && (info.fType & menus::MFT_SEPARATOR)) {
      position = i;
      break;
    }
  }
  const ui::UINT check = RouteWanted() ? menus::MF_CHECKED : menus::MF_UNCHECKED;
  menus::InsertMenu(menu, static_cast<ui::UINT>(position), menus::MF_BYPOSITION | menus::MF_STRING | check,
                    kUseHeadsetCommand, LoadText(112).c_str());
}

void OnUseHeadset() {
  BtHeadset& h = H();
  if (GetPluginDword(kMessageValue, 0) == 0) {
    // Stored before the box opens, so the notice appears once and not on later toggles.
    SetPluginDword(kMessageValue, 1);
    const std::u16string text = LoadText(113), caption = LoadText(114);
    menus::MessageBox(Record(kBtHeadsetRecord).hwndParent, text.c_str(), caption.c_str(), menus::MB_SETFOREGROUND);
  }
  const bool wanted = !RouteWanted();
  SetPluginDword(kRouteValue, wanted ? 1 : 0);
  // A pending route-back from an earlier pause would otherwise fire after the user's choice and
  // undo it.
  if (h.window) ui::KillTimer(h.window, kRouteTimer);
  SetHeadsetRoute(h.connected, wanted ? 1 : 0);
}

// Lists the codes a probe is answered for, with the probe bit already removed. Keep it in step
// with the switch in BtHeadsetOnRequest.
bool Probed(std::uint32_t code) {
  switch (code) {
    case 0:
    case orv::HOSTREQ_STOPPED:
    case orv::HOSTREQ_PLAYING:
    case orv::HOSTREQ_PAUSE:
    case orv::HOSTREQ_RESUME:
    case orv::HOSTREQ_PLAY_STATE:
    case orv::HOSTREQ_MENU_CONTEXT:
    case orv::HOSTREQ_MENU_QUERY:
    case orv::HOSTREQ_MENU_INSERT:
    case orv::HOSTREQ_MENU_COMMAND: return true;
    default: return false;
  }
}

}  // namespace

// Takes effect at the next BtHeadsetInit, which uses the factory in place of ConnectSoundServer
// when one is set.
void SetHeadsetSoundServerFactory(std::function<std::unique_ptr<audio::SoundServer>()> factory) {
  Factory() = std::move(factory);
}

bool HeadsetConnected(audio::SoundServer& server) {
  std::vector<audio::SinkInfo> sinks;
  server.Sinks(&sinks);
  for (const audio::SinkInfo& sink : sinks)
    if (audio::IsBluetoothHeadset(sink)) return true;
  return false;
}

// Moves only streams marked as ours that are not yet on the target sink. The result tells whether
// a target was found, so it is true even when there was nothing to move.
bool RouteOwnStreams(audio::SoundServer& server, std::uint32_t code) {
  std::vector<audio::SinkInfo> sinks;
  if (!server.Sinks(&sinks)) return false;
  const std::string defaultName = code == kRouteBack ? server.DefaultSink() : std::string();
  const audio::SinkInfo* target = nullptr;
  for (const audio::SinkInfo& sink : sinks) {
    if (code == kRouteToHeadset ? audio::IsBluetoothHeadset(sink) : sink.name == defaultName) {
      target = &sink;
      break;
    }
  }
  if (!target) return false;
  std::vector<audio::StreamInfo> streams;
  server.Streams(&streams);
  for (const audio::StreamInfo& stream : streams)
    if (stream.ours && stream.sink != target->index) server.MoveStream(stream.index, target->index);
  return true;
}

ui::HWND HeadsetWindow() { return H().window; }

HeadsetRequest LastHeadsetRequest() { return H().last; }

void BtHeadsetAbout(orv::HWND parent) {
  const std::u16string text = LoadText(116), caption = LoadText(110);
  menus::MessageBox(parent, text.c_str(), caption.c_str(), menus::MB_SETFOREGROUND);
}

std::int32_t BtHeadsetInit() {
  BtHeadset& h = H();
  h = BtHeadset{};
  h.server = Factory() ? Factory()() : audio::ConnectSoundServer();
  ui::WNDCLASS wc;
  wc.lpfnWndProc = HeadsetWndProc;
  wc.lpszClassName = kClassName;
  ui::RegisterClass(&wc);
  h.window = ui::CreateWindowEx(0, kClassName, u"", ui::WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  // Sent after the handle is stored; the setup starts the watch and reads the first connection
  // state at once.
  if (h.window) ui::SendMessage(h.window, kHeadsetSetupMessage, 0, 0);
  // Without a host call the window and sound server stay in place, but no request handler is
  // registered.
  if (!Record(kBtHeadsetRecord).hostCall) return 0;
  const std::int32_t added = AddRequestHandler(Call, BtHeadsetOnRequest);
  h.handlerAdded = added >= 0;
  return added;
}

void BtHeadsetQuit() {
  BtHeadset& h = H();
  // Done first, while the server still exists to carry out the move.
  if (h.advancing && !IsPhoneBusy() && RouteWanted()) SetHeadsetRoute(h.connected, 0);
  // WM_DESTROY still uses the server to end the watch, so the window goes before server.reset(),
  // and before its class is unregistered.
  if (h.window) ui::DestroyWindow(h.window);
  h.window = nullptr;
  ui::UnregisterClass(kClassName, nullptr);
  if (h.handlerAdded) RemoveRequestHandler(Call, BtHeadsetOnRequest);
  h.handlerAdded = false;
  h.server.reset();
}

std::int32_t BtHeadsetOnRequest(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize) {
  if (code & orv::HOSTREQ_PROBE) return Probed(code & ~orv::HOSTREQ_PROBE) ? 0 : orv::E_FAIL;
  BtHeadset& h = H();
  std::uint32_t word = 0;
  const bool hasWord = in && inSize == 4;
  if (hasWord) std::memcpy(&word, in, 4);
  switch (code) {
    case orv::HOSTREQ_MENU_QUERY:
      h.menuActive = false;
      if (hasWord && word == kMoreMenu) {
        // The query is answered with 0 even without a headset, but the command is then not
        // inserted.
        h.menuActive = h.connected;
        h.menuKind = kMoreMenu;
        return 0;
      }
      return orv::E_FAIL;
    case orv::HOSTREQ_MENU_CONTEXT:
      if (h.menuActive && hasWord) h.menuContext = static_cast<std::int32_t>(word);
      return orv::E_FAIL;
    case orv::HOSTREQ_MENU_INSERT:
      if (h.menuActive && h.menuKind == kMoreMenu && in) InsertCommand(static_cast<menus::HMENU>(in));
      return orv::E_FAIL;
    case orv::HOSTREQ_MENU_COMMAND: {
      std::uint32_t command = 0;
      if (!h.menuActive || !out || !outSize || *outSize != 4) return orv::E_FAIL;
      std::memcpy(&command, out, 4);
      if (command != kUseHeadsetCommand) return orv::E_FAIL;
      // The command id comes in through the out buffer; zeroing it there marks the command as
      // taken.
      const std::uint32_t zero = 0;
      std::memcpy(out, &zero, 4);
      OnUseHeadset();
      return 0;
    }
    case orv::HOSTREQ_PLAYING:
    case orv::HOSTREQ_RESUME:
      h.advancing = false;
      if (h.streamEnding || !RouteWanted()) break;
      // After a call the stored pair may still read connected and wanted, which would make the
      // request below a repeat. Going back first changes the pair, so the headset code is really
      // sent again.
      if (code == orv::HOSTREQ_RESUME && h.inCall) SetHeadsetRoute(h.connected, 0);
      if (h.window) ui::KillTimer(h.window, kRouteTimer);
      SetHeadsetRoute(h.connected, 1);
      break;
    case orv::HOSTREQ_PAUSE:
    case orv::HOSTREQ_STOPPED:
      // While the phone is busy no timer is started and the route stays as it is. The check also
      // updates inCall for the next RESUME.
      if (h.streamEnding || !RouteWanted() || IsPhoneBusy()) break;
      if (h.window) ui::SetTimer(h.window, kRouteTimer, kRouteDelayMs, nullptr);
      break;
    case orv::HOSTREQ_PLAY_STATE:
      if (!hasWord) break;
      if (word == 0) {
        h.streamEnding = true;
        break;
      }
      h.streamEnding = false;
      h.advancing = false;
      if (word == 2 && RouteWanted()) SetHeadsetRoute(h.connected, 0);
      if (word == 3) h.advancing = true;
      break;
    default: break;
  }
  return orv::E_FAIL;
}

}  // namespace gen_suite
