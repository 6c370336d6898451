/*
 * Forwards the settings' button calls to whichever table is installed, and implements the look-ups
 * of the fallback over its list of key values. Each forwarding function asks Buttons() again, so a
 * change of table takes effect from the next call.
 */
#include "foundation/neighbours/button_table.h"

#include <atomic>

namespace orv {
namespace {

std::atomic<ButtonTable*> g_installed{nullptr};

}  // namespace

int FixedButtonTable::Count() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(keys_.size());
}

int FixedButtonTable::FindByKey(uint32_t keyCode) {
  std::lock_guard lock(mutex_);
  // Flags in the high half are ignored and the lowest index wins: 0x26 finds entry 1, not entry 16
  // (0x200026).
  for (size_t i = 0; i < keys_.size(); ++i)
    if ((keys_[i] & 0xFFFF) == keyCode) return static_cast<int>(i);
  return -1;
}

int FixedButtonTable::FindByKeyValue(uint32_t keyValue) {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] == keyValue) return static_cast<int>(i);
  return -1;
}

int32_t FixedButtonTable::KeyValue(int index) {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= keys_.size()) return -1;
  return static_cast<int32_t>(keys_[static_cast<size_t>(index)]);
}

void InstallButtonTable(ButtonTable* table) { g_installed.store(table); }

ButtonTable& Buttons() {
  static FixedButtonTable fixed;
  // The atomic covers only the pointer, so a table must outlive any call that has already fetched
  // it.
  ButtonTable* table = g_installed.load();
  return table ? *table : fixed;
}

void LoadButtonTable() { Buttons().Load(); }
int GetButtonCount() { return Buttons().Count(); }
int FindButtonByKey(uint32_t keyCode) { return Buttons().FindByKey(keyCode); }
int FindButtonByKeyValue(uint32_t keyValue) { return Buttons().FindByKeyValue(keyValue); }
int32_t GetButtonKeyValue(int index) { return Buttons().KeyValue(index); }
void SetButtonAction(int index, int32_t action, void* context, ButtonCallback callback, bool mapAll) {
  Buttons().SetAction(index, action, context, callback, mapAll);
}

}  // namespace orv
