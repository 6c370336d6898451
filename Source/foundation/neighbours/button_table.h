#pragma once
// The process-wide hardware-button table, as the settings use it. The main window's device layer owns
// the real table and installs it; until then the fixed table below answers: the 20 fixed entries, no
// user entries, and no key hook, so assigned actions go nowhere.
#include <cstdint>
#include <mutex>
#include <vector>

namespace orv {

// Called by the key hook for a mapped button's key events: event = action | 0x10000 (press) or
// action | 0x20000 (release), in the low 16 bits the action and in the high the event kind.
using ButtonCallback = void (*)(void* context, uint32_t event, uint32_t extra);

class ButtonTable {
 public:
  virtual ~ButtonTable() = default;
  // Builds the table once; later calls do nothing.
  virtual void Load() = 0;
  // The 20 fixed entries plus the user-defined ones.
  virtual int Count() = 0;
  // The first entry with that virtual-key code, -1 when none.
  virtual int FindByKey(uint32_t keyCode) = 0;
  // The entry whose key value (key code | flags << 16) is keyValue, -1 when none.
  virtual int FindByKeyValue(uint32_t keyValue) = 0;
  // The entry's key value, -1 outside the table.
  virtual int32_t KeyValue(int index) = 0;
  // Assigns the action and callback that the key hook uses for the entry; action 0 clears it.
  virtual void SetAction(int index, int32_t action, void* context, ButtonCallback callback, bool mapAll) = 0;
};

// The key values of the 20 fixed entries: Action, Up, Down, Right, Left, hardware keys 1-10, Enter, and
// the alternates of the four directions (flag 0x20).
inline constexpr uint32_t kFixedButtonKeys[20] = {0x86,
                                                  0x26,
                                                  0x28,
                                                  0x27,
                                                  0x25,
                                                  0xC1,
                                                  0xC2,
                                                  0xC3,
                                                  0xC4,
                                                  0xC5,
                                                  0xC6,
                                                  0xC7,
                                                  0xC8,
                                                  0xC9,
                                                  0xCA,
                                                  0x0D,
                                                  0x26 | 0x200000,
                                                  0x28 | 0x200000,
                                                  0x27 | 0x200000,
                                                  0x25 | 0x200000};

// What answers while no table is installed.
class FixedButtonTable : public ButtonTable {
 public:
  FixedButtonTable() : keys_(std::begin(kFixedButtonKeys), std::end(kFixedButtonKeys)) {}
  void Load() override {}
  int Count() override;
  int FindByKey(uint32_t keyCode) override;
  int FindByKeyValue(uint32_t keyValue) override;
  int32_t KeyValue(int index) override;
  void SetAction(int, int32_t, void*, ButtonCallback, bool) override {}

 protected:
  std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<uint32_t> keys_;
};

// Installs (or with null removes) the process's table. Not owned.
void InstallButtonTable(ButtonTable* table);
// The installed table, else the fixed one.
ButtonTable& Buttons();

// The settings' calls, on Buttons().
void LoadButtonTable();
int GetButtonCount();
int FindButtonByKey(uint32_t keyCode);
int FindButtonByKeyValue(uint32_t keyValue);
int32_t GetButtonKeyValue(int index);
void SetButtonAction(int index, int32_t action, void* context, ButtonCallback callback, bool mapAll);

}  // namespace orv
