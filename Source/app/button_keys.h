#pragma once
// The hardware-button table: the 20 fixed buttons and the user's keys from the registry, the key hook
// (or hot keys where no hook can be had) that turns their key events into button actions, the key
// sequences some devices send for one button, the button lock with its notification, and the
// "Assign Button" dialog that learns which key the user presses.
#include <cstdint>
#include <string>

#include "foundation/neighbours/button_table.h"
#include "platform/ui/input.h"
#include "platform/ui/types.h"

namespace orv {

// Flag-mask bits of an entry (bits 4-11 of a key value's high word).
inline constexpr uint32_t kButtonMenuBarKey = 0x10;  // taken over from the menu bar
inline constexpr uint32_t kButtonCompanion83 = 0x20;  // an arrow followed at once by key 0x83
inline constexpr uint32_t kButtonCompanion84 = 0x40;  // an arrow followed at once by key 0x84
inline constexpr uint32_t kButtonWinPrefix = 0x80;    // comes only after the Windows key
inline constexpr uint32_t kButtonFlagBits = 0x0FF0;

inline constexpr int kFixedButtonCount = 20;
// "PresetRevisionLevel" of the Buttons key once the presets are written.
inline constexpr uint32_t kButtonPresetRevision = 0x10017;
inline constexpr char16_t kButtonsKey[] = u"Software\\Quillora\\Orvanto\\2.0\\Buttons";

// Makes the hardware-button table the process's button table (LoadButtonTable, GetButtonCount,
// FindButtonByKey ... of button_table.h then answer from it). The program calls it before the settings
// load; every function below calls it too. Later calls do nothing.
void InstallHardwareButtonTable();
// The entry's name: fixed names, hardware-key names, user value names; empty for no entry.
std::u16string GetButtonName(int index);
// The entry's action (0 unmapped, also outside the table).
int32_t GetButtonAction(int index);

// While `window` is the owner, key events go to it as WMU_BUTTON_ACTION(entry index, 0 press / 2
// release) in place of running actions.
void SetButtonOwnerWindow(plat::ui::HWND window);
plat::ui::HWND GetButtonOwnerWindow();
void ReleaseIdleButtonHook();

void InstallButtonHooks(bool useHook, bool allButtons);
void UninstallButtonHooks();
// Whether the buttons' hot keys are registered now; safe from any thread (the queue thread asks it).
bool ButtonHotKeysRegistered();
// The hook is in (false: hot keys, or nothing).
bool ButtonHookInstalled();

// WM_KEYDOWN, WM_KEYUP and WM_HOTKEY of the main window and the Assign Button dialog; nonzero when the
// key was taken.
intptr_t HandleButtonKeyMessage(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                plat::ui::LPARAM lParam);
// The low-level hook: -1 when the key was taken, else what the next hook answers.
plat::ui::LRESULT ButtonKeyboardHookProc(int code, plat::ui::WPARAM message, plat::ui::LPARAM keyRecord);

// A key mapped to the action is down.
bool IsButtonActionHeld(int32_t action, bool clear);

void SetButtonLock(bool on);
bool IsButtonLocked();
// The lock notification is in the shell.
bool IsLockNotificationShown();

// The "Assign Button" dialog (template 534): the index of the entry the user pressed, -1 when none.
int RunAssignButtonDialog(plat::ui::HWND parent);
// Adds "assign-button" to the dialog pictures (orvanto-tool render-dialog).
void AddButtonDialogPictures();

// Removes hook and hot keys and frees the table (program end).
void FreeButtonTable();

// The lock notification's id, and the command its "Unlock" soft key sends the main window.
inline constexpr uint32_t kLockNotificationId = 1023;
inline constexpr uint32_t kCmdUnlockButtons = 2399;

}  // namespace orv
