#pragma once
// WMU_BUTTON_ACTION, the one message every player command that does not come from the skin arrives as:
// button presses, repeats and releases with their hold behaviour, remote-control codes that answer a
// value, and, inside the process, string commands over a caller's buffer. Also the feedback that shows
// a held button on the skin controls of its action, and clicks on skin controls by name.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/types.h"

namespace orv {

// Event kinds (lParam below 0x10000).
enum ButtonEventKind : uint32_t {
  kButtonReset = 0,
  kButtonPress = 1,
  kButtonRelease = 2,
  kButtonRemote = 3,
  kButtonRepeat = 4,
  kButtonQueuedPress = 5,
  kButtonQueuedRelease = 6,
  kButtonOtherRelease = 7,
};

// The main window's handler: under the application lock, with the phone-call and play-time steps.
intptr_t HandleButtonActionMessage(plat::ui::HWND window, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);
// The action itself; 0 unless a remote query or a string command answers.
intptr_t ExecuteButtonAction(plat::ui::HWND window, plat::ui::WPARAM wParam, plat::ui::LPARAM lParam);

void ShowButtonFeedback(plat::ui::HWND window, int32_t action, bool pressed);
bool IsFeedbackPressed(int32_t action);
// Clicks the skin control of that name ("MENU", "OPEN"); the skin's control table when it has none.
void PressSkinControl(std::u16string_view name);

// Another visualization plug-in module: the running one is unbound, the choice stored, the chosen one
// bound and told the playing format, so the panel shows it at once.
void SwitchVisPlugin(std::u16string_view file, int32_t index);

// The main window's hold timer (id action << 16 | 0x100): a repeat tick while the button is held, else
// the timer stops and, when a hold is under way, the release.
void OnButtonHoldTimer(plat::ui::HWND window, uintptr_t id);
inline constexpr bool IsButtonHoldTimer(uintptr_t id) { return (id & 0x100) != 0; }

// The process-wide hold state, all 0 at start (the seek factor 1000).
struct ButtonHoldState {
  int lockHold = 0;         // action 17
  int playPauseHold = 0;    // action 29: 0 idle, 1 pressed, 2 hold fired
  int playPauseSelect = 0;  // action 32
  int tapState = 0;         // actions 5 and 6: 1 from the press until the first repeat tick
  int64_t seekFactor = 1000;  // per thousand
};
ButtonHoldState& GetButtonHoldState();
// The seek factor never grows past this (a held button would otherwise seek by ever larger steps).
inline constexpr int64_t kMaxSeekFactor = 60000;

// The main window's timer map: (window, id) -> running.
bool IsTimerActive(plat::ui::HWND window, uintptr_t id);
void SetTimerActive(plat::ui::HWND window, uintptr_t id, bool active);
// -1 without doing anything when the timer runs and force is false; else SetTimer's result.
intptr_t StartTimerOnce(plat::ui::HWND window, uintptr_t id, uint32_t intervalMs, bool force);

// The current-path buffer (1040 characters) and the display title (520) that remote codes and string
// commands read and fill.
std::u16string& CurrentPathBuffer();
std::u16string& DisplayTitleBuffer();
inline constexpr size_t kPathBufferChars = 1040;
inline constexpr size_t kTitleBufferChars = 520;

// What the actions need of the display, the power and the phone; the device layer installs its own.
// The defaults are those of a device without a power driver and without a phone.
class ButtonDeviceLink {
 public:
  virtual ~ButtonDeviceLink() = default;
  // 1 when it tried to switch the display back on and the driver refused.
  virtual int NotifyUserActivity(uint32_t flag);
  virtual void PollDisplayState() {}
  virtual bool IsDisplayOff() { return false; }
  virtual bool IsDisplayRestored() { return false; }
  virtual void DimDisplay(int off, int screen, int keys) { (void)off, (void)screen, (void)keys; }
  virtual void SetMainWindowMode(uint32_t mode) { (void)mode; }
  virtual void RestartSleepTimer() {}
  // A phone call is being watched (its call-log baseline is set).
  virtual bool IsCallWatched() { return false; }
  // The time of the latest play command, which the power-resume step compares against.
  virtual void RecordPlayCommand() {}
};
// Not owned; null restores the defaults.
void SetButtonDeviceLink(ButtonDeviceLink* link);
ButtonDeviceLink& GetButtonDeviceLink();

}  // namespace orv
