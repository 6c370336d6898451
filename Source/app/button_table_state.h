#pragma once
// Inside the hardware-button table: its entries and the process-wide table object.
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/button_keys.h"

namespace orv {

struct ButtonEntry {
  uint32_t key = 0;        // virtual key
  uint32_t modifiers = 0;  // hot-key modifiers (the key value's high word without the flag bits)
  uint32_t flags = 0;      // kButton* flag bits
  int32_t action = 0;
  void* context = nullptr;
  ButtonCallback callback = nullptr;
  uint32_t KeyValue() const { return key | (modifiers | flags) << 16; }
};

ButtonEntry EntryFromKeyValue(uint32_t value);

// The table's entries and names; the hook's state lives beside it (button_hook.cpp).
class HardwareButtonTable final : public ButtonTable {
 public:
  void Load() override;
  int Count() override;
  int FindByKey(uint32_t keyCode) override;
  int FindByKeyValue(uint32_t keyValue) override;
  int32_t KeyValue(int index) override;
  void SetAction(int index, int32_t action, void* context, ButtonCallback callback, bool useHook) override;

  std::u16string Name(int index);
  // A copy: the hook calls out (callbacks, sends) while it walks them.
  std::vector<ButtonEntry> Entries();
  bool AnyAction();
  void Free();

 private:
  std::mutex mutex_;
  // Guarded by mutex_.
  bool built_ = false;
  std::vector<ButtonEntry> entries_;
  std::vector<std::u16string> names_;  // user entries' names; empty for the fixed ones
};

HardwareButtonTable& Table();

// A text of the program's string table ("" when missing).
std::u16string ButtonString(uint32_t id);
// `pattern` with each %s, %d or %c replaced by the next argument.
std::u16string FormatButtonText(std::u16string_view pattern, std::initializer_list<std::u16string_view> arguments);
// The lock notification for the entry that unlocks (shown only with showLockNotificationIcon), and its
// removal.
void ShowLockNotification(int lockEntry);
void RemoveLockNotification();
void SetLockNotificationShown(bool shown);

// Registers button_resources.rc (compiled at build time); later calls do nothing.
void RegisterButtonResources();

}  // namespace orv
