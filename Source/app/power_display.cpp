// Power and display control: the display switched off after a time without input while playing and back
// on at the next input, the backlight kept on while a video plays. Two drivers: the power manager's
// backlight requirements (OS 4 and later) and the display driver's power escapes with the backlight
// time-outs in the registry (older Pocket PC and Smartphone platforms).
#include <algorithm>
#include <array>
#include <mutex>

#include "app/app_globals.h"
#include "app/app_messages.h"
#include "app/device.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/ipc/named_event.h"
#include "platform/power/power.h"
#include "platform/registry/registry.h"
#include "platform/text/case.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/screen.h"
#include "platform/ui/system.h"

namespace orv {

namespace ui = plat::ui;
namespace gdi = plat::gdi;
namespace power = plat::power;
namespace reg = plat::registry;

namespace {

// The calls a driver offers to the code below, which holds `g_lock` around them. `isScreenOn`
// returns false when it can't tell, and `on` is then left as it was.
struct PowerDriver {
  void (*open)();
  void (*close)();
  bool (*screenOff)();
  bool (*screenOn)();
  bool (*isScreenOn)(bool* on);
  void (*keepBacklightOn)(bool on);
  bool (*isKeyLightOn)(bool* on);  // null: no keyboard light
  bool (*setKeyLight)(bool on);
};

struct DisplayState {
  uint32_t activityTick = 0;
  // What this code last asked for, not what the hardware reports; PollDisplayState brings the two
  // together.
  bool off = false;
  // Switched off on demand and not by the time-out; such a display stays dark when the device is
  // plugged in.
  bool forced = false;
  const PowerDriver* driver = nullptr;
  ui::HWND window = nullptr;
  // Set when input has just switched the display on again; the next activity or poll clears it.
  bool restored = false;
};

// The decoder's video queries reach the hold from their own thread.
std::recursive_mutex g_lock;
DisplayState g_display;
// 1 while held, 0 once released, -1 before either. The -1 lets the first SetBacklightHold(false)
// go through to the driver, which a 0 would stop.
int g_backlightHold = -1;

Settings& S() { return GetSettings(); }
uint32_t Now() { return plat::time::GetTickCount(); }

// ---- The display driver's escapes ------------------------------------------------------------------

gdi::HDC g_screenDc = nullptr;

// Needs `g_screenDc` from the driver's `open`. Both escapes must be supported, setting as well as
// getting, or the state counts as unknown.
bool QueryVideoState(uint32_t* state) {
  uint32_t code = gdi::SETPOWERMANAGEMENT;
  if (gdi::ExtEscape(g_screenDc, gdi::QUERYESCSUPPORT, sizeof code, &code, 0, nullptr) <= 0) return false;
  code = gdi::GETPOWERMANAGEMENT;
  if (gdi::ExtEscape(g_screenDc, gdi::QUERYESCSUPPORT, sizeof code, &code, 0, nullptr) <= 0) return false;
  gdi::VIDEO_POWER_MANAGEMENT record;
  if (gdi::ExtEscape(g_screenDc, gdi::GETPOWERMANAGEMENT, 0, nullptr, sizeof record, &record) <= 0) return false;
  *state = record.PowerState;
  return true;
}

// Switches the video power to `to` unless the status checks find it is not in `from` now.
bool SwitchVideo(uint32_t from, uint32_t to) {
  uint32_t code = gdi::SETPOWERMANAGEMENT;
  if (gdi::ExtEscape(g_screenDc, gdi::QUERYESCSUPPORT, sizeof code, &code, 0, nullptr) <= 0) return false;
  if (!S().noDimStatusChecks) {
    uint32_t state = from;
    QueryVideoState(&state);  // a failed query counts as the expected state
    if (state != from) return false;
  }
  gdi::VIDEO_POWER_MANAGEMENT record;
  record.PowerState = to;
  return gdi::ExtEscape(g_screenDc, gdi::SETPOWERMANAGEMENT, sizeof record, &record, 0, nullptr) > 0;
}

// These two values do double duty: they are written as the endless time-outs, and in `g_saved`
// they mean that no user value is known. Changing one would make a value left in the registry by
// an earlier run look like the user's own.
constexpr reg::DWORD kNoDisplaySave = 18000;
constexpr reg::DWORD kNoBacklightSave = 18000000;
struct SavedTimeouts {
  reg::DWORD display = kNoDisplaySave;
  reg::DWORD battery = kNoBacklightSave;
  reg::DWORD ac = kNoBacklightSave;
} g_saved;

bool ReadDword(reg::HKEY key, const char16_t* name, reg::DWORD* value) {
  reg::DWORD type = 0, size = sizeof *value;
  return reg::RegQueryValueEx(key, name, &type, value, &size) == reg::ERROR_SUCCESS && type == reg::REG_DWORD &&
         size == sizeof *value;
}
void WriteDword(reg::HKEY key, const char16_t* name, reg::DWORD value) {
  reg::RegSetValueEx(key, name, reg::REG_DWORD, &value, sizeof value);
}

// The backlight time-outs made endless while a video plays; the user's values are kept under "OVOld*"
// too, so that a restore after a crash still finds them.
void OverrideTimeouts(bool on) {
  reg::HKEY key{};
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"ControlPanel\\Power", &key) != reg::ERROR_SUCCESS) return;
  if (on) {
    reg::DWORD value = 0;
    if (ReadDword(key, u"Display", &value)) {
      g_saved.display = value;
      WriteDword(key, u"Display", kNoDisplaySave);
      // After a crash "Display" still holds the endless value. Copying that would overwrite the
      // user's value kept under the old name.
      if (value != kNoDisplaySave) WriteDword(key, u"OVOldDisplay", value);
    }
  } else {
    // A new run starts with nothing in `g_saved`, so the copy in the registry is used. It has to
    // be read before the next line deletes it.
    if (g_saved.display == kNoDisplaySave) ReadDword(key, u"OVOldDisplay", &g_saved.display);
    reg::RegDeleteValue(key, u"OVOldDisplay");
    // If neither place had a user value, "Display" is left alone.
    if (g_saved.display != kNoDisplaySave) WriteDword(key, u"Display", g_saved.display);
  }
  reg::RegCloseKey(key);
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"ControlPanel\\Backlight", &key) != reg::ERROR_SUCCESS) return;
  struct Pair {
    const char16_t* name;
    const char16_t* old;
    reg::DWORD* saved;
  };
  const std::array<Pair, 2> pairs{{{u"BatteryTimeout", u"OVOldBatteryTimeout", &g_saved.battery},
                                   {u"ACTimeout", u"OVOldACTimeout", &g_saved.ac}}};
  for (const Pair& pair : pairs) {
    if (on) {
      reg::DWORD value = kNoBacklightSave;
      ReadDword(key, pair.name, &value);
      *pair.saved = value;
      // The same scheme as for "Display": the value is remembered first, then replaced, and copied
      // only if it isn't the endless one already.
      WriteDword(key, pair.name, kNoBacklightSave);
      if (value != kNoBacklightSave) WriteDword(key, pair.old, value);
    } else {
      if (*pair.saved == kNoBacklightSave) ReadDword(key, pair.old, pair.saved);
      reg::RegDeleteValue(key, pair.old);
      if (*pair.saved != kNoBacklightSave) WriteDword(key, pair.name, *pair.saved);
    }
  }
  reg::RegCloseKey(key);
  // The backlight driver reads its time-outs again.
  plat::ipc::NamedEvent changed = plat::ipc::NamedEvent::Create(u"BackLightChangeEvent", false, false);
  changed.Set();
}

// `open` fetches the screen's device context that the other display calls work on, so it has to
// come first. This driver keeps the backlight on through the registry.
const PowerDriver kEscapeDriver{
    [] { g_screenDc = gdi::GetDC(nullptr); },
    [] {
      if (g_screenDc) gdi::ReleaseDC(nullptr, g_screenDc);
      g_screenDc = nullptr;
    },
    [] { return SwitchVideo(power::kVideoPowerOn, power::kVideoPowerOff); },
    [] { return SwitchVideo(power::kVideoPowerOff, power::kVideoPowerOn); },
    [](bool* on) {
      uint32_t state = 0;
      // A state of 0 is taken as no answer and not as a dark screen, which keeps PollDisplayState
      // from acting on it.
      if (!QueryVideoState(&state) || state == 0) return false;
      *on = state == power::kVideoPowerOn;
      return true;
    },
    OverrideTimeouts,
    nullptr,
    nullptr,
};

// ---- The power manager -----------------------------------------------------------------------------

constexpr uint32_t kSystemAsleep = 0x720000;
constexpr uint32_t kSystemPassword = 0x10000000;

// The one requirement held, or null. `g_requirementOn` only has a meaning while this is set.
power::PowerRequirement g_requirement = nullptr;
bool g_requirementOn = false;

void ReleaseBacklightRequirement() {
  if (g_requirement) power::ReleasePowerRequirement(g_requirement);
  g_requirement = nullptr;
}

// One requirement at a time: asking for the same mode again keeps the one held.
void SetBacklightRequirement(bool on) {
  if (g_requirement && g_requirementOn == on) return;
  ReleaseBacklightRequirement();
  g_requirement = power::SetPowerRequirement(power::kBacklightDevice, on ? power::kDeviceFullPower : power::kDeviceOff,
                                             power::kPowerNameIsDevice);
  g_requirementOn = on;
}

// Nothing to open or close here. Screen and backlight calls share the one requirement: `screenOff`
// replaces whatever is held with the off mode, and `screenOn` drops it.
const PowerDriver kPowerManagerDriver{
    [] {},
    [] {},
    [] {
      SetBacklightRequirement(false);
      if (!(power::GetSystemPowerState() & kSystemAsleep)) power::SetSystemPowerState(power::POWER_STATE_IDLE);
      return true;
    },
    [] {
      ReleaseBacklightRequirement();
      if (!(power::GetSystemPowerState() & power::POWER_STATE_ON)) power::SetSystemPowerState(power::POWER_STATE_ON);
      return true;
    },
    [](bool* on) {
      // The first test is for any bit of a mask, the second for the exact value, and a state of 0
      // counts as off too.
      const uint32_t state = power::GetSystemPowerState();
      *on = !(state & kSystemAsleep) && state != kSystemPassword && state != 0;
      return true;
    },
    [](bool on) {
      if (on)
        SetBacklightRequirement(true);
      else
        ReleaseBacklightRequirement();
    },
    // No keyboard light on this platform.
    nullptr,
    nullptr,
};

// When the status can't be read, `known` is false and so is the result; DimDisplay needs the
// difference.
bool OnAcPower(bool* known) {
  power::PowerStatus status;
  *known = power::GetSystemPowerStatus(&status);
  return *known && status.acLineStatus == 1;
}

}  // namespace

// Has to run before StartPowerDriver, and resets all state including the backlight hold. From
// version 4 on the power manager is used; below that only the listed platform types get the escape
// driver. On others the driver stays null, and the display is never switched.
void SelectPowerDriver() {
  std::lock_guard lock(g_lock);
  g_display = DisplayState{};
  g_backlightHold = -1;
  g_display.activityTick = Now();
  if (plat::device::OsVersionMajor() >= 4) {
    g_display.driver = &kPowerManagerDriver;
  } else {
    char16_t type[64] = {};
    ui::SystemParametersInfo(ui::SPI_GETPLATFORMTYPE, sizeof type, type, 0);
    for (const char16_t* listed : {u"PalmPC2", u"Palm PC2", u"PocketPC", u"SmartPhone"})
      if (plat::text::EqualsNoCase(type, listed)) g_display.driver = &kEscapeDriver;
  }
  if (g_display.driver) S().dimmingCapable = 1;
}

void StartPowerDriver(ui::HWND window) {
  std::lock_guard lock(g_lock);
  if (!S().dimmingCapable) return;
  g_display.window = window;
  g_display.activityTick = Now();
  if (g_display.driver) g_display.driver->open();
  // After SelectPowerDriver the hold is -1, so this reaches the driver. With the escape driver it
  // puts back the time-outs that a crashed run left endless. It needs the driver opened first only
  // for the order of set-up, and the recursive lock for the nested call.
  SetBacklightHold(false);
}

void ClosePowerDriver() {
  std::lock_guard lock(g_lock);
  if (g_display.driver) g_display.driver->close();
  ui::HoldScreenSaver(false);
}

// Restarts the idle time and, unless `recordOnly` is 1, wakes a display that this code switched
// off. Returns 1 only when the driver fails to switch it on.
int32_t NotifyUserActivity(uint32_t recordOnly) {
  std::lock_guard lock(g_lock);
  g_display.activityTick = Now();
  g_display.restored = false;
  const PowerDriver* driver = g_display.driver;
  if (!driver || recordOnly == 1) return 0;
  if (driver->setKeyLight && S().dimmingKeyboard) SetKeyLightWrapped(true);
  if (!S().dimmingCapable || !g_display.off) return 0;
  g_display.off = g_display.forced = false;
  const bool on = driver->screenOn();
  g_display.restored = on;
  // Posted and not sent, so the window handles it later from its queue and not inside this call,
  // where the lock is held.
  if (S().redrawOnUndim && g_display.window) ui::PostMessage(g_display.window, WMU_DISPLAY_RESTORED, 0, 0);
  return on ? 0 : 1;
}

bool IsDisplayOff() {
  std::lock_guard lock(g_lock);
  return g_display.off;
}

bool IsDisplayRestored() {
  std::lock_guard lock(g_lock);
  return g_display.restored;
}

// With `force` the display goes dark at once, whatever the player does. Without it, the call only
// checks whether playback has gone on long enough without input, so it has to be repeated to have
// an effect.
void DimDisplay(bool force, bool dim, bool keyLight) {
  std::lock_guard lock(g_lock);
  const PowerDriver* driver = g_display.driver;
  if (keyLight && driver && driver->setKeyLight && S().dimmingKeyboard) SetKeyLightWrapped(false);
  if (!dim || !driver || !S().dimmingCapable || !(force || S().enableDimming)) return;
  if (!force) {
    if (!App().active && !S().dimInBackground) return;
    PlayerCore* core = PeekPlayerCore();
    if (!core || !core->IsPlaying() || (core->IsPaused() && !S().dimWhilePaused)) {
      // Time spent stopped, or paused where that doesn't count, is no idle time: the wait starts
      // afresh when playback goes on.
      g_display.activityTick = Now();
      return;
    }
    const uint32_t idle = Now() - g_display.activityTick;
    // The page lets the user type 0 to 32767 s; a hand-edited value acts as the nearer end.
    const uint32_t timeoutS = static_cast<uint32_t>(std::clamp(S().dimmingTimeout, 0, 32767));
    // Five seconds are added to the setting, so 30 s means dark after more than 35000 ms. The
    // unsigned difference stays right when the tick counter wraps, and the clamp keeps the product
    // within 32 bits.
    if (g_display.activityTick == 0 || idle <= (timeoutS + 5) * 1000) return;
  }
  bool known = false;
  const bool ac = OnAcPower(&known);
  if (g_display.off) {
    if (g_display.forced || force || S().allowDimOnAC) return;
    // Plugged in since it went dark by time-out.
    if (ac) NotifyUserActivity(0);
    return;
  }
  // An unreadable power status is treated like running on battery.
  if (force || S().allowDimOnAC || !known || !ac) {
    g_display.off = true;
    g_display.forced = force;
    driver->screenOff();
  } else {
    // On mains power the wait starts over, so unplugging doesn't darken the display at once.
    g_display.activityTick = Now();
  }
}

// Follows changes made outside this code. A screen found lit while marked off counts as user
// activity; one found dark while marked on is recorded as a forced switch-off, so plugging in
// won't wake it. The mark for a restored display is cleared last, since NotifyUserActivity may
// just have set it.
void PollDisplayState() {
  std::lock_guard lock(g_lock);
  if (g_display.driver && S().dimmingCapable) {
    bool on = true;
    if (g_display.driver->isScreenOn(&on)) {
      if (on && g_display.off)
        NotifyUserActivity(0);
      else if (!on && !g_display.off)
        DimDisplay(true, true, true);
    }
  }
  g_display.restored = false;
}

// Switching on wakes the display first. Repeating it only counts as activity and doesn't reach the
// driver's backlight call again. Switching off passes through once, and also when nothing was held
// yet.
int32_t SetBacklightHold(bool on) {
  std::lock_guard lock(g_lock);
  const PowerDriver* driver = g_display.driver;
  if (on) {
    const bool already = g_backlightHold == 1;
    g_backlightHold = 1;
    NotifyUserActivity(0);
    if (!already && S().videoScreenPowerOn && driver) {
      driver->keepBacklightOn(true);
      ui::HoldScreenSaver(true);
    }
  } else if (g_backlightHold != 0) {
    g_backlightHold = 0;
    if (driver) driver->keepBacklightOn(false);
    ui::HoldScreenSaver(false);
  }
  return 1;
}

// Both driver tables have null here, so the answer is 0 with either.
int32_t HasKeyLight() {
  std::lock_guard lock(g_lock);
  bool on = false;
  return g_display.driver && g_display.driver->isKeyLightOn && g_display.driver->isKeyLightOn(&on) ? 1 : 0;
}

int32_t SetKeyLightWrapped(bool on) {
  std::lock_guard lock(g_lock);
  return g_display.driver && g_display.driver->setKeyLight && g_display.driver->setKeyLight(on) ? 1 : 0;
}

}  // namespace orv
