// WMU_BUTTON_ACTION: presses, repeats and releases with their hold behaviour, remote codes, string
// commands, and the feedback on the skin's controls.
#include "app/button_actions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "app/address_open.h"
#include "app/app_messages.h"
#include "app/button_keys.h"
#include "core/neighbours/vis_panel.h"
#include "core/player_core.h"
#include "foundation/named_events.h"
#include "foundation/settings.h"
#include "platform/ui/input.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "playlist/playlist.h"
#include "skin/skin_element.h"
#include "skin/skin_packages.h"
#include "skin/skin_view.h"

namespace orv {
namespace {

namespace ui = plat::ui;

// Serialises WMU_BUTTON_ACTION; an action may send itself another (the same thread enters again).
std::recursive_mutex g_applicationLock;
ButtonDeviceLink g_defaultDevice;
// Not owned. Whoever sets a link must keep it alive until it is replaced or set to null, which
// brings back the default.
ButtonDeviceLink* g_device = nullptr;

// Guards the record of running timers. Windows cannot be asked whether a timer runs, so the map
// has to be kept in step with every SetTimer and KillTimer. A missing entry means stopped.
std::mutex g_timerMutex;
std::map<std::pair<ui::HWND, uintptr_t>, bool> g_timers;

// The code travels in the low 16 bits of wParam and its argument in the high 16: setting the
// volume to 80 is 80 << 16 | 111.
enum Remote : uint32_t {
  REMOTE_GET_VERSION = 100,
  REMOTE_SEEK_TO = 101,
  REMOTE_SEEK_BY = 102,
  REMOTE_OPEN_PATH_BUFFER = 103,
  REMOTE_GET_LENGTH = 104,
  REMOTE_GET_POSITION = 105,
  REMOTE_GET_REPEAT = 106,
  REMOTE_SET_REPEAT = 107,
  REMOTE_GET_SHUFFLE = 108,
  REMOTE_SET_SHUFFLE = 109,
  REMOTE_GET_VOLUME = 110,
  REMOTE_SET_VOLUME = 111,
  REMOTE_GET_EQ_ON = 112,
  REMOTE_SET_EQ_ON = 113,
  REMOTE_GET_EQ_BAND = 114,
  REMOTE_SET_EQ_BAND = 115,
  REMOTE_GET_PREAMP = 116,
  REMOTE_SET_PREAMP = 117,
  REMOTE_GET_AUTO_RESUME = 118,
  REMOTE_SET_AUTO_RESUME = 119,
  REMOTE_OPEN_DIALOG = 120,
  REMOTE_IS_PLAYING = 121,
  REMOTE_IS_PAUSED = 122,
  REMOTE_GET_CURRENT_INDEX = 123,
  REMOTE_PLAY_INDEX = 124,
  REMOTE_GET_COUNT = 125,
  REMOTE_GET_FORMAT = 126,
  REMOTE_REQUEST_ENTRY_INFO = 127,
  REMOTE_SAVE_SETTINGS = 128,
  REMOTE_RELOAD_SETTINGS = 129,
  REMOTE_REMOVE_INDEX = 130,
  REMOTE_GET_MUTE = 131,
  REMOTE_GET_DSP_ON = 132,
  REMOTE_SET_DSP_ON = 133,
  REMOTE_GET_PAN = 134,
  REMOTE_SET_PAN = 135,
  REMOTE_CLOSE_EVENT = 136,
  REMOTE_GET_TIME_REMAINING = 137,
  REMOTE_SET_TIME_REMAINING = 138,
  REMOTE_STEP_VIS_MODE = 139,
  REMOTE_GET_PAN_TOO = 140,
  REMOTE_SET_PAN_UNSIGNED = 141,
  REMOTE_SET_MUTE = 142,
};
constexpr intptr_t kRemoteVersion = 412;
// REMOTE_OPEN_DIALOG re-posts itself with the argument raised by this, so the sender is answered first.
constexpr uint32_t kOpenDialogRepost = 23;

enum StringCommand : uint32_t {
  STRCMD_SET_PATH_BUFFER = 8522,
  STRCMD_GET_PATH_BUFFER = 8523,
  STRCMD_GET_DISPLAY_TITLE = 8524,
  STRCMD_SAVE_PLAYLIST = 8525,
  STRCMD_GET_ENTRY_PATH = 8526,
  STRCMD_GET_ENTRY_TITLE = 8527,
  STRCMD_SET_VIS_PLUGIN = 8528,
  STRCMD_SET_ENTRY_PATH = 8529,
  STRCMD_SET_SKIN = 8530,
  STRCMD_GET_SKIN = 8531,
  STRCMD_INSERT_ENTRY = 8532,
  STRCMD_ENQUEUE = 8533,
  STRCMD_GET_PLAYLIST_FILE = 8534,
  STRCMD_DECODER_CONTROL = 8535,
  STRCMD_SEEK_TO = 8536,
  STRCMD_REGISTER_EVENT = 8537,
};
// Set in every StringCommand value (8522 is 0x214A). ExecuteButtonAction tests it before it treats
// lParam as a text buffer.
constexpr uint32_t kStringCommandBit = 0x2000;
constexpr size_t kSkinPathChars = 260;

// Packs the action into the high half, so each action has its own timer: action 5 gives 0x50100.
// OnButtonHoldTimer gets it back by shifting right by 16.
uintptr_t HoldTimerId(int32_t action) { return static_cast<uintptr_t>(static_cast<uint32_t>(action) << 16 | TIMER_BUTTON_HOLD); }

// Starts the hold timer unless the map says it runs.
void StartHoldTimer(ui::HWND window, int32_t action, uint32_t intervalMs) {
  StartTimerOnce(window, HoldTimerId(action), intervalMs, false);
}

// Sets the running hold timer's interval (or starts it).
void ContinueHoldTimer(ui::HWND window, int32_t action, uint32_t intervalMs) {
  StartTimerOnce(window, HoldTimerId(action), intervalMs, true);
}

// The map entry and the timer must go together. With a stale entry StartHoldTimer would refuse to
// start the timer again.
void StopHoldTimer(ui::HWND window, int32_t action) {
  SetTimerActive(window, HoldTimerId(action), false);
  ui::KillTimer(window, HoldTimerId(action));
}

int32_t Clamp32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Speeds up a held seek by 5 percent a tick, from 1000 to 1050 and so on, up to kMaxSeekFactor.
void GrowSeekFactor(ButtonHoldState& hold) {
  hold.seekFactor = std::min(hold.seekFactor + hold.seekFactor * 500 / 10000, kMaxSeekFactor);
}

bool VideoShown(PlayerCore& core) {
  // A failed query counts as no video.
  uint32_t shown = 0;
  return core.DecoderHostQuery(8, nullptr, 0, &shown, sizeof shown) >= 0 && shown == 1;
}

void Copy(char16_t* buffer, std::u16string_view text, size_t capacity) {
  // Cuts text that is too long and always terminates it. The capacity must be at least 1, or the
  // subtraction would wrap.
  const size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
}

std::u16string_view TextOf(const char16_t* buffer, size_t capacity) {
  // Stops at the terminator or at the capacity, whichever comes first. The view points into the
  // caller's buffer and is valid only as long as that is.
  size_t n = 0;
  while (n < capacity && buffer[n]) ++n;
  return {buffer, n};
}

// Reads a 16-bit argument as signed: 0xFFFB becomes -5.
int32_t Signed(uint32_t arg) { return static_cast<int16_t>(arg); }

Settings& S() { return GetSettings(); }

// ---- Feedback --------------------------------------------------------------------------------------------

std::vector<std::u16string> FeedbackControls(PlayerCore& core, int32_t action) {
  // Gives all names under which a skin may have a control for the action; the callers try each
  // one. For play/pause the list depends on whether the core is playing right now. For actions not
  // listed, the core is asked to write a name into the buffer.
  switch (action) {
    case 1:
    case 29:
    case 32: {
      const bool playing = core.IsPlaying() && !core.IsPaused();
      return {u"PLAYPAUSE", playing ? u"PAUSE" : u"PLAY", u"PLAYPAUSESTOP"};
    }
    case 2: return {u"PLAY", u"PLAYPAUSE", u"PLAYPAUSESTOP"};
    case 3: return {u"PAUSE", u"PLAYPAUSE", u"PLAYPAUSESTOP"};
    case 4: return {u"STOP", u"PLAYPAUSESTOP"};
    case 5:
    case 12:
    case 19: return {u"NEXT"};
    case 6:
    case 13:
    case 20: return {u"BACK"};
    case 7: return {u"MUTE"};
    case 8: return {u"VOLUME", u"VOLUMEUP"};
    case 9: return {u"VOLUME", u"VOLUMEDOWN"};
    case 11: return {u"VISTOGGLE"};
    case 21: return {u"REPEAT", u"SHUFFLE"};
    case 30: return {u"DSPTOGGLE"};
    case 31: return {u"PLAYLIST"};
    default: {
      std::array<char16_t, 128> text{};
      if (core.RunCommand(action, 0, text.data()) && text[0]) return {std::u16string(text.data())};
      return {};
    }
  }
}

intptr_t SendToControl(PlayerCore& core, ui::HWND window, const std::u16string& name, ui::UINT message,
                       ui::WPARAM wParam) {
  // The record points into name, so it is good only for the length of this call.
  SkinElementCommand command;
  command.name = name.c_str();
  command.window = window;
  command.message = message;
  command.wParam = wParam;
  return core.SendPlayerEvent(16, reinterpret_cast<intptr_t>(&command));
}

// ---- Press, release, remote, string commands ------------------------------------------------------------

intptr_t Press(ui::HWND window, PlayerCore& core, int32_t action, uint32_t kind) {
  ButtonDeviceLink& device = GetButtonDeviceLink();
  ButtonHoldState& hold = GetButtonHoldState();
  Settings& settings = S();
  // A queued press acts like a plain press but does not count as user activity and cannot be used
  // up by waking the display.
  if (kind == kButtonQueuedPress) {
    kind = kButtonPress;
  } else {
    device.NotifyUserActivity(1);
    const bool lockAction = action == 17 || action == 18 || action == 29;
    // When the activity call answers 1, the press is spent on the display and its action is not
    // run. Action 10 is exempt because it dims the display itself, and the lock actions are exempt
    // while the lock is on, so that unlocking still works.
    if (settings.unDimOnButtonPress && action != 10 && (!IsButtonLocked() || !lockAction) &&
        device.NotifyUserActivity(0) == 1)
      return 0;
  }
  const bool repeat = kind == kButtonRepeat;
  const int32_t volumeStep = settings.ScaleBySpeed(12, 3);
  const auto volumeRepeat = static_cast<uint32_t>(settings.ScaleBySpeed(150, 3));
  // Actions outside 1 to 33 belong to the core. They match no case below but still reach the
  // display poll and the sleep timer restart at the end.
  if (action < 1 || action > 33) core.RunCommand(action, static_cast<int32_t>(kind), nullptr);
  switch (action) {
    case 1: core.PlayPauseStop(); break;
    case 2: core.Play(0); break;
    case 3:
      if (core.IsPlaying()) core.TogglePause();
      break;
    case 4: core.Stop(1); break;
    case 5:
    case 6:
      // Tells a tap from a hold. While playing, the press only sets tapState and starts a
      // one-second timer: if the button is released first, Release changes the track, and if the
      // timer fires first, the repeat branch seeks. When nothing is playing, the track changes at
      // once.
      if (!repeat) {
        // The timer still runs, so this is another press of a button already held; it is ignored.
        if (IsTimerActive(window, HoldTimerId(action))) break;
        if (!core.IsPlaying()) {
          if (action == 5)
            core.Next(1);
          else
            core.Previous();
        }
        hold.tapState = 1;
        StartHoldTimer(window, action, 1000);
        hold.seekFactor = 1000;
      } else {
        const bool firstTick = hold.tapState == 1;
        hold.tapState = 0;
        if (!core.IsPlaying()) {
          if (action == 5)
            core.Next(1);
          else
            core.Previous();
        } else {
          // The time since the last tick is taken off the jump. With a jumpSpeed of 5, the first
          // tick moves 1000 * 5 - 1000 = 4000 ms and the second 1050 * 5 - 500 = 4750 ms.
          // Backwards the signs are turned round.
          const int64_t already = firstTick ? 1000 : 500;
          const int64_t step = action == 5 ? hold.seekFactor * settings.jumpSpeed - already
                                           : already - hold.seekFactor * settings.jumpSpeedBack;
          core.SeekBy(Clamp32(step));
          GrowSeekFactor(hold);
        }
        // Changes the running timer from 1000 to 500 ms. StartHoldTimer would not do, since it
        // leaves a running timer as it is.
        ContinueHoldTimer(window, action, 500);
      }
      break;
    case 7: core.SetMute(!core.IsMuted()); break;
    case 8:
    case 9:
      core.ChangeVolume(action == 8 ? volumeStep : -volumeStep);
      // Has an effect on the first press only. On repeats the timer is already running and keeps
      // its interval.
      StartHoldTimer(window, action, volumeRepeat);
      break;
    case 10:
      if (device.NotifyUserActivity(0) == 0 && !device.IsDisplayRestored()) device.DimDisplay(1, 1, 1);
      break;
    case 11: core.CycleVisMode(false); break;
    case 12:
    case 13: {
      // The factor starts over with each new press and grows while the button is held: a
      // jumpAmount of 10 moves 10000 ms, then 10500.
      if (!repeat) hold.seekFactor = 1000;
      // Video is paused around the seek. The flag is false if the user had paused already, so the
      // Play below undoes only the pause made here.
      const bool pause = !core.IsPaused() && VideoShown(core);
      if (pause) core.TogglePause();
      const int64_t step = action == 12 ? int64_t{settings.jumpAmount} * hold.seekFactor
                                        : -int64_t{settings.jumpAmountBack} * hold.seekFactor;
      core.SeekBy(Clamp32(step));
      if (pause) core.Play(0);
      GrowSeekFactor(hold);
      StartHoldTimer(window, action, 500);
      break;
    }
    case 14:
      if (ui::GetActiveWindow() != window)
        ui::SetForegroundWindow(reinterpret_cast<ui::HWND>(reinterpret_cast<uintptr_t>(window) | 1));
      else
        device.SetMainWindowMode(0x90);
      break;
    case 15: break;
    case 16:
      if (core.IsPlaying()) core.SetUserBookmark();
      break;
    case 17:
      // Locking happens at once, but unlocking takes a hold of one second: a press while locked
      // only starts the timer, and its repeat takes the lock off. lockHold stays 1 until the
      // release, so further presses from the same hold neither lock again nor restart the timer.
      if (!repeat) {
        if (!IsButtonLocked()) {
          if (hold.lockHold == 0) {
            SetButtonLock(true);
            if (settings.dimScreenWithButtons) {
              device.PollDisplayState();
              device.DimDisplay(1, 1, 1);
            }
          }
        } else if (hold.lockHold == 0) {
          StartHoldTimer(window, action, 1000);
        }
        hold.lockHold = 1;
      } else {
        SetButtonLock(false);
        device.NotifyUserActivity(0);
        StopHoldTimer(window, action);
      }
      break;
    case 18: SetButtonLock(false); break;
    case 19:
    case 20:
      if (action == 19)
        core.Next(1);
      else
        core.Previous();
      StartHoldTimer(window, action, 2000);
      break;
    case 21: {
      // Counts through the four combinations, with repeat as bit 0 and shuffle as bit 1: both off
      // (0 + 1) gives repeat, then shuffle, then both, and 3 + 1 = 4 has neither bit set, so both
      // go off.
      const int v = (core.IsRepeat() ? 1 : 0) + (core.IsShuffle() ? 2 : 0) + 1;
      core.SetRepeat((v & 1) != 0);
      core.SetShuffle((v & 2) != 0);
      break;
    }
    case 22:
    case 23:
    case 24:
    case 25:
      // The list moves once on the press, again after 500 ms, and then every 100 ms while the
      // button is held.
      if (repeat)
        StartTimerOnce(window, HoldTimerId(action), 100, true);
      else
        StartTimerOnce(window, HoldTimerId(action), 500, false);
      core.NavigatePlaylist(action);
      break;
    case 26: core.NavigatePlaylist(26); break;
    case 27: core.SetEqValue(-11, -14); break;
    case 28: core.SetEqValue(-2, core.GetEqValue(-2) ? 0 : 1); break;
    case 29:
      // A short press plays or pauses on release, and a long one switches the button lock.
      // playPauseHold is 0 when idle, 1 from the press on, and 2 once the hold has acted, which
      // tells Release not to play or pause as well.
      if (!repeat) {
        if (hold.playPauseHold == 0) {
          StartHoldTimer(window, action, 1000);
          hold.playPauseHold = 1;
        }
      } else {
        device.PollDisplayState();
        device.IsDisplayOff();
        if (!IsButtonLocked()) {
          if (hold.playPauseHold) {
            // Cleared so that the press of action 17 sent next is taken as a new one and locks.
            // The sends come back into HandleButtonActionMessage on this thread, which the
            // recursive lock allows.
            hold.lockHold = 0;
            ui::SendMessage(window, WMU_BUTTON_ACTION, 17, kButtonPress);
            ui::SendMessage(window, WMU_BUTTON_ACTION, 17, kButtonRelease);
            device.DimDisplay(1, 1, 1);
          }
        } else {
          // For action 17 a repeat while locked is the unlocking step.
          ui::SendMessage(window, WMU_BUTTON_ACTION, 17, kButtonRepeat);
        }
        hold.lockHold = 0;
        hold.playPauseHold = 2;
      }
      break;
    case 30: settings.SetDspEnabled(!settings.DSPEnabled); break;
    case 31: core.ShowPlaylistScreen(core.GetSkinWindow(), 1); break;
    case 32:
      // A short press becomes action 1 on release and a long one becomes action 26. Clearing
      // playPauseSelect when the hold acts keeps both later repeats and the release from doing
      // anything more.
      if (!repeat) {
        hold.playPauseSelect = 1;
        StartHoldTimer(window, action, 1000);
      } else if (hold.playPauseSelect) {
        hold.playPauseSelect = 0;
        ui::SendMessage(window, WMU_BUTTON_ACTION, 26, kButtonPress);
        ui::SendMessage(window, WMU_BUTTON_ACTION, 26, kButtonRelease);
      }
      break;
    case 33: {
      const int32_t position = core.GetResumePosition();
      // A negative position means there is nothing to resume.
      if (position < 0) break;
      if (!core.IsPlaying()) core.Play(0);
      const bool pause = !core.IsPaused() && VideoShown(core);
      if (pause) core.TogglePause();
      core.Seek(static_cast<uint32_t>(position), 0);
      if (pause) core.Play(0);
      break;
    }
    default: break;
  }
  device.PollDisplayState();
  device.RestartSleepTimer();
  return 0;
}

intptr_t Release(ui::HWND window, PlayerCore& core, int32_t action) {
  ButtonHoldState& hold = GetButtonHoldState();
  // Stopped before anything else, so that no repeat can follow the release.
  StopHoldTimer(window, action);
  switch (action) {
    case 17: hold.lockHold = 0; break;
    case 29:
      if (hold.playPauseHold == 1) {
        hold.playPauseHold = 0;
        // While the buttons are locked, a short press counts only if permitActions is set.
        if (!IsButtonLocked() || S().permitActions) core.PlayPauseStop();
      } else if (hold.playPauseHold == 2) {
        hold.playPauseHold = 0;
      }
      break;
    case 32:
      if (hold.playPauseSelect) {
        hold.playPauseSelect = 0;
        StopHoldTimer(window, action);
        ui::SendMessage(window, WMU_BUTTON_ACTION, 1, kButtonPress);
        ui::SendMessage(window, WMU_BUTTON_ACTION, 1, kButtonRelease);
      }
      break;
    case 5:
    case 6:
      if (!core.IsPlaying()) {
        hold.tapState = 0;
      } else if (hold.tapState == 1) {
        if (action == 5)
          core.Next(1);
        else
          core.Previous();
        hold.tapState = 0;
      } else if (core.IsPaused()) {
        hold.tapState = 0;
      } else {
        // After a held seek, shown video is paused and started again at the new position.
        if (VideoShown(core)) {
          core.TogglePause();
          core.Play(0);
        }
        hold.tapState = 0;
      }
      break;
    case 26: core.NavigatePlaylist(-26); break;
    // The core hears of the release of every action without a case here, the built-in ones
    // included.
    default: core.RunCommand(action, 2, nullptr); break;
  }
  return 0;
}

intptr_t Remote(ui::HWND window, PlayerCore& core, uint32_t wParam) {
  const uint32_t code = wParam & 0xFFFF, arg = wParam >> 16;
  Settings& settings = S();
  switch (code) {
    case REMOTE_GET_VERSION: return kRemoteVersion;
    // Whole seconds turned into milliseconds: 90 gives 90000. A negative argument such as 0xFFFF
    // (-1) is raised to 0.
    case REMOTE_SEEK_TO: core.Seek(static_cast<uint32_t>(std::max(Signed(arg), 0) * 1000), 0); return 0;
    case REMOTE_SEEK_BY: core.SeekBy(Signed(arg) * 1000); return 0;
    case REMOTE_OPEN_PATH_BUFFER: OpenReplacing(window, CurrentPathBuffer(), arg != 0); return 0;
    case REMOTE_GET_LENGTH: return core.GetLength();
    case REMOTE_GET_POSITION: return core.GetPosition();
    case REMOTE_GET_REPEAT: return core.IsRepeat() ? 1 : 0;
    case REMOTE_SET_REPEAT: core.SetRepeat(arg != 0); return 0;
    case REMOTE_GET_SHUFFLE: return core.IsShuffle() ? 1 : 0;
    case REMOTE_SET_SHUFFLE: core.SetShuffle(arg != 0); return 0;
    case REMOTE_GET_VOLUME: return core.GetVolume();
    case REMOTE_SET_VOLUME: core.SetVolume(static_cast<int32_t>(arg)); return 0;
    case REMOTE_GET_EQ_ON: return core.GetEqValue(-2);
    case REMOTE_SET_EQ_ON: core.SetEqValue(-2, static_cast<int32_t>(arg)); return 0;
    case REMOTE_GET_EQ_BAND: {
      const auto band = static_cast<int32_t>(arg & 0xFF);
      return band <= 9 ? core.GetEqValue(band) : 0;
    }
    case REMOTE_SET_EQ_BAND: {
      // The argument is split once more, with the band in its low byte and the value in its high
      // byte: band 3 with value 20 is 20 << 24 | 3 << 16 | 115. Bands above 9 are ignored.
      const auto band = static_cast<int32_t>((wParam >> 16) & 0xFF);
      if (band <= 9) core.SetEqValue(band, static_cast<int32_t>(wParam >> 24));
      return 0;
    }
    case REMOTE_GET_PREAMP: return core.GetEqValue(-1);
    case REMOTE_SET_PREAMP: core.SetEqValue(-1, static_cast<int32_t>(arg)); return 0;
    case REMOTE_GET_AUTO_RESUME: return settings.autoResume;
    case REMOTE_SET_AUTO_RESUME: settings.autoResume = static_cast<int32_t>(arg); return 0;
    case REMOTE_OPEN_DIALOG:
      // An argument of 1 is posted back as 24, and the second pass takes 23 off to get 1 again.
      // Senders must therefore stay below 23.
      if (arg < kOpenDialogRepost) {
        ui::PostMessage(window, WMU_BUTTON_ACTION, REMOTE_OPEN_DIALOG | (arg + kOpenDialogRepost) << 16,
                        kButtonRemote);
        return 0;
      }
      if (const std::u16string text = core.AskForMedia(0, nullptr); !text.empty())
        OpenReplacing(window, text, arg - kOpenDialogRepost != 0);
      return 0;
    case REMOTE_IS_PLAYING: return core.IsSounding() ? 1 : 0;
    // A pause during which the core is waiting for a drain is not reported as one.
    case REMOTE_IS_PAUSED: return core.IsPaused() && !core.IsWaitingForDrain() ? 1 : 0;
    case REMOTE_GET_CURRENT_INDEX: return core.GetCurrentIndex();
    case REMOTE_PLAY_INDEX: return core.SelectEntry(Signed(arg));
    case REMOTE_GET_COUNT: return core.GetEntryCount();
    case REMOTE_GET_FORMAT:
      return arg == 0 ? core.GetSampleRate() : arg == 1 ? core.GetBitrate() : arg == 2 ? core.GetChannels() : 0;
    case REMOTE_REQUEST_ENTRY_INFO: return core.RequestEntryInfo(Signed(arg));
    case REMOTE_SAVE_SETTINGS: settings.Save(); return 0;
    case REMOTE_RELOAD_SETTINGS:
      settings.Load();
      // A player in the background with backgroundUnmap set must not hold the buttons, so they are
      // unregistered after the reload.
      if (ui::GetActiveWindow() != window && settings.backgroundUnmap) settings.RegisterAllButtons(false);
      return 0;
    case REMOTE_REMOVE_INDEX: return core.RemoveEntry(Signed(arg));
    case REMOTE_GET_MUTE: return core.IsMuted() ? 1 : 0;
    case REMOTE_GET_DSP_ON: return settings.DSPEnabled;
    case REMOTE_SET_DSP_ON: settings.SetDspEnabled(arg != 0); return 0;
    case REMOTE_GET_PAN:
    case REMOTE_GET_PAN_TOO: return settings.panning;
    case REMOTE_SET_PAN: core.SetPan(Signed(arg)); return 0;
    case REMOTE_SET_PAN_UNSIGNED: core.SetPan(static_cast<int32_t>(arg)); return 0;
    case REMOTE_CLOSE_EVENT: CloseNamedEvent(static_cast<int32_t>(arg)); return 0;
    // The setting holds the opposite, whether elapsed time is shown, so it is turned round here
    // and in the setter.
    case REMOTE_GET_TIME_REMAINING: return settings.showingElapsed ? 0 : 1;
    case REMOTE_SET_TIME_REMAINING: settings.showingElapsed = (arg & 1) == 0; return 0;
    case REMOTE_STEP_VIS_MODE: core.CycleVisMode(arg != 0); return 0;
    case REMOTE_SET_MUTE: core.SetMute(arg != 0); return 0;
    default: return 0;
  }
}

intptr_t RunStringCommand(PlayerCore& core, uint32_t wParam, char16_t* buffer) {
  // The low 16 bits select the command and the high 16 carry an index. The buffer serves for input
  // and output, so for the reading commands it must have room for the full capacity passed to
  // Copy.
  const uint32_t command = wParam & 0xFFFF;
  const uint32_t index = wParam >> 16;
  Settings& settings = S();
  switch (command) {
    case STRCMD_SET_PATH_BUFFER:
      // Takes one character less than the buffer's size, so that STRCMD_GET_PATH_BUFFER can give
      // the text back whole with its terminator.
      CurrentPathBuffer() = std::u16string(TextOf(buffer, kPathBufferChars - 1));
      return 0;
    case STRCMD_GET_PATH_BUFFER: Copy(buffer, CurrentPathBuffer(), kPathBufferChars); return 0;
    case STRCMD_GET_DISPLAY_TITLE: Copy(buffer, DisplayTitleBuffer(), kTitleBufferChars); return 0;
    case STRCMD_SAVE_PLAYLIST: return core.SavePlaylist(TextOf(buffer, kPathBufferChars));
    case STRCMD_GET_ENTRY_PATH:
      Copy(buffer, core.GetEntryPath(static_cast<int32_t>(index)), kPathBufferChars);
      return 0;
    case STRCMD_GET_ENTRY_TITLE:
      Copy(buffer, core.GetEntryTitle(static_cast<int32_t>(index)), kTitleBufferChars);
      return 0;
    case STRCMD_SET_VIS_PLUGIN: SwitchVisPlugin(TextOf(buffer, kSkinPathChars), static_cast<int32_t>(index)); return 0;
    case STRCMD_SET_ENTRY_PATH:
      return core.SetEntryPath(static_cast<int32_t>(index), std::u16string(TextOf(buffer, kPathBufferChars)));
    case STRCMD_SET_SKIN:
      settings.SaveSkinPath(TextOf(buffer, kSkinPathChars), true);
      LoadCurrentSkin(false);
      return 0;
    case STRCMD_GET_SKIN: Copy(buffer, settings.LoadSkinPath(), kSkinPathChars); return 0;
    case STRCMD_INSERT_ENTRY:
      // The index is signed here, so 0xFFFF arrives as -1. The other indexed commands read it as 0
      // to 65535.
      return core.InsertEntry(Signed(index), std::u16string(TextOf(buffer, kPathBufferChars)));
    case STRCMD_ENQUEUE: return core.AddToPlaylist(TextOf(buffer, kPathBufferChars));
    case STRCMD_GET_PLAYLIST_FILE: {
      Playlist* files = GetPlaylistFilesList();
      // Without a list the answer is 0 and the buffer stays untouched; 1 means that a path was
      // copied.
      if (!files) return 0;
      Copy(buffer, files->GetEntryPath(static_cast<int32_t>(index)), kPathBufferChars);
      return 1;
    }
    case STRCMD_DECODER_CONTROL: return core.DecoderControl(wParam, nullptr, 0, buffer, 0);
    case STRCMD_SEEK_TO: {
      uint32_t ms = 0;
      // The buffer holds a raw 32-bit number of milliseconds, not text, which allows finer and
      // longer seeks than the seconds in REMOTE_SEEK_TO. The copy avoids any demand on the
      // buffer's alignment.
      std::memcpy(&ms, buffer, sizeof ms);
      core.Seek(ms, 0);
      return 0;
    }
    case STRCMD_REGISTER_EVENT: return CreateNamedEvent(TextOf(buffer, kPathBufferChars));
    default: return 0;
  }
}

}  // namespace

void SwitchVisPlugin(std::u16string_view file, int32_t index) {
  PlayerCore* core = PeekPlayerCore();
  VisPanel* panel = core ? core->GetVisPanel() : nullptr;
  // The running module is switched off before the setting changes and on again afterwards, so it
  // never runs across the change. Without a panel only the setting is stored.
  if (panel) panel->ActivateVisModule(0);
  (core ? core->settings() : GetSettings()).SetVisPlugin(file, index);
  if (!panel) return;
  panel->ActivateVisModule(1);
  // The format in the decoders' units (Hz): the core's own figure is the kHz the skin shows.
  const auto [rate, channels] = panel->Format();
  panel->SetFormat(rate, channels);
}

int ButtonDeviceLink::NotifyUserActivity(uint32_t) {
  // The default link only signals activity. It answers 0, so with it Press never gives up a press
  // to wake the display.
  ui::UserActivityEvent().Set();
  return 0;
}

void SetButtonDeviceLink(ButtonDeviceLink* link) { g_device = link; }
ButtonDeviceLink& GetButtonDeviceLink() { return g_device ? *g_device : g_defaultDevice; }

ButtonHoldState& GetButtonHoldState() {
  // One state shared by all actions and windows. Press and Release pass their progress to each
  // other through it.
  static ButtonHoldState state;
  return state;
}

std::u16string& CurrentPathBuffer() {
  static std::u16string buffer;
  return buffer;
}

std::u16string& DisplayTitleBuffer() {
  static std::u16string buffer;
  return buffer;
}

bool IsTimerActive(ui::HWND window, uintptr_t id) {
  std::lock_guard lock(g_timerMutex);
  auto it = g_timers.find({window, id});
  return it != g_timers.end() && it->second;
}

void SetTimerActive(ui::HWND window, uintptr_t id, bool active) {
  std::lock_guard lock(g_timerMutex);
  if (active)
    g_timers[{window, id}] = true;
  else
    g_timers.erase({window, id});
}

intptr_t StartTimerOnce(ui::HWND window, uintptr_t id, uint32_t intervalMs, bool force) {
  // Returns -1 without touching a timer that already runs, unless force is set. SetTimer with an
  // id in use replaces that timer, which is how force changes the interval.
  if (!force && IsTimerActive(window, id)) return -1;
  const uintptr_t result = ui::SetTimer(window, id, intervalMs, nullptr);
  SetTimerActive(window, id, true);
  return static_cast<intptr_t>(result);
}

void ShowButtonFeedback(ui::HWND window, int32_t action, bool pressed) {
  PlayerCore* core = PeekPlayerCore();
  if (!core) return;
  for (const std::u16string& name : FeedbackControls(*core, action))
    SendToControl(*core, window, name, WMU_ELEMENT_SETHELD, pressed ? 1 : 0);
}

bool IsFeedbackPressed(int32_t action) {
  PlayerCore* core = PeekPlayerCore();
  if (!core) return false;
  // One held control is enough. OnButtonHoldTimer relies on this to keep repeating while a control
  // is pressed on the screen instead of a hardware button.
  for (const std::u16string& name : FeedbackControls(*core, action))
    if (SendToControl(*core, core->GetSkinWindow(), name, WMU_ELEMENT_ISHELD, 0) != 0) return true;
  return false;
}

void PressSkinControl(std::u16string_view name) {
  PlayerCore* core = PeekPlayerCore();
  if (!core) return;
  const std::u16string control(name);
  ui::HWND window = core->GetSkinWindow();
  // A control that answers the query is clicked directly. Otherwise the click is passed to the
  // core by name, so a command also works when the skin has no such control.
  if (SendToControl(*core, window, control, WMU_ELEMENT_QUERY, 0) != 0) {
    SendToControl(*core, window, control, WMU_ELEMENT_CLICK, 0);
    return;
  }
  SkinClickCommand click;
  click.name = control.c_str();
  click.message = WMU_SKIN_CLICKED;
  core->SendPlayerEvent(23, reinterpret_cast<intptr_t>(&click));
}

intptr_t ExecuteButtonAction(ui::HWND window, ui::WPARAM wParam, ui::LPARAM lParam) {
  PlayerCore* core = PeekPlayerCore();
  if (!core) return 0;
  // The action is signed and 16 bits wide; the high half of wParam is the argument.
  const auto action = static_cast<int32_t>(static_cast<int16_t>(wParam & 0xFFFF));
  const auto argument = static_cast<uint32_t>(wParam >> 16) & 0xFFFF;
  // Event kinds are small numbers, so a value from 0x10000 up, or a negative one from a high
  // address, must be a pointer. All pointers share the kind 0x10000, which matches no event case
  // below.
  const bool pointer = lParam >= 0x10000 || lParam < 0;
  auto kind = pointer ? 0x10000u : static_cast<uint32_t>(lParam);
  ShowButtonFeedback(window, action, kind == kButtonPress || kind == kButtonRepeat || kind == kButtonQueuedPress);
  // Done after the feedback, so from here on the three kinds of release are treated alike.
  if (kind == kButtonQueuedRelease || kind == kButtonOtherRelease) kind = kButtonRelease;
  // The core is told first, and a true answer ends the handling here. The skin's feedback has been
  // shown by then.
  if (core->NotifyButtonAction(static_cast<uint32_t>(wParam & 0xFFFF), argument, kind)) return 0;
  switch (kind) {
    case kButtonPress:
    case kButtonRepeat:
    case kButtonQueuedPress: return Press(window, *core, action, kind);
    case kButtonRelease: return Release(window, *core, action);
    case kButtonRemote: return Remote(window, *core, static_cast<uint32_t>(wParam));
    case kButtonReset:
      GetButtonDeviceLink().NotifyUserActivity(0);
      ReleaseIdleButtonHook();
      return 0;
    default: break;
  }
  if (pointer && (wParam & kStringCommandBit))
    return RunStringCommand(*core, static_cast<uint32_t>(wParam), reinterpret_cast<char16_t*>(lParam));
  return 0;
}

intptr_t HandleButtonActionMessage(ui::HWND window, ui::WPARAM wParam, ui::LPARAM lParam) {
  std::lock_guard lock(g_applicationLock);
  ButtonDeviceLink& device = GetButtonDeviceLink();
  const bool playCommand = wParam == 1 || wParam == 2 || wParam == 3;
  // While a call is watched, a queued play command is turned into action 0, which matches no case
  // in Press or Release. Direct presses still go through and are recorded as the last play
  // command.
  if ((lParam == kButtonQueuedPress || lParam == kButtonQueuedRelease) && playCommand && device.IsCallWatched()) {
    wParam = 0;
  } else if ((lParam == kButtonPress || lParam == kButtonQueuedPress) && (playCommand || wParam == 29 || wParam == 32)) {
    device.RecordPlayCommand();
  }
  return ExecuteButtonAction(window, wParam, lParam);
}

void OnButtonHoldTimer(ui::HWND window, uintptr_t id) {
  const auto action = static_cast<int32_t>(id >> 16);
  // Neither the button nor a skin control is held any more, so the release was missed. The timer
  // is stopped, and if a hold is still open a release is sent to finish it; otherwise the next
  // press would be taken as part of the old hold.
  if (!IsButtonActionHeld(action, true) && !IsFeedbackPressed(action)) {
    SetTimerActive(window, id, false);
    ui::KillTimer(window, id);
    const ButtonHoldState& hold = GetButtonHoldState();
    if (hold.lockHold || hold.tapState || hold.playPauseHold)
      ui::SendMessage(window, WMU_BUTTON_ACTION, static_cast<ui::WPARAM>(action), kButtonRelease);
    return;
  }
  ui::SendMessage(window, WMU_BUTTON_ACTION, static_cast<ui::WPARAM>(action), kButtonRepeat);
}

}  // namespace orv
