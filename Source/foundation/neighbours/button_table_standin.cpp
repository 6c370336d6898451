// Stand-in for the hardware-button table until the device layer builds it: the 20 fixed entries and
// whatever user entries a test sets. No key hook is installed.
#include <mutex>
#include <vector>

#include "foundation/neighbours/button_table.h"
#include "foundation/neighbours/button_table_standin.h"

namespace orv {
namespace {

struct Entry {
  uint32_t keyValue;
  int32_t action = 0;
};

constexpr uint32_t kFixedKeys[20] = {
    0x86,
    0x26,
    0x28,
    0x27,
    0x25,  // Action, Up, Down, Right, Left
    0xC1,
    0xC2,
    0xC3,
    0xC4,
    0xC5,
    0xC6,
    0xC7,
    0xC8,
    0xC9,
    0xCA,  // hardware keys 1-10
    0x0D,  // Enter
    0x26 | 0x200000,
    0x28 | 0x200000,
    0x27 | 0x200000,
    0x25 | 0x200000,  // alternates (flag 0x20)
};

// The mutex is not recursive, so code that holds it must not call another of the functions that
// lock it.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}

// Filled with the fixed keys on first use, each with action 0. Callers hold Lock() for as long as
// they use the reference, since SetUserButtons can reallocate the entries.
std::vector<Entry>& Table() {
  static std::vector<Entry> table = [] {
    std::vector<Entry> t;
    for (uint32_t k : kFixedKeys) t.push_back({k});
    return t;
  }();
  return table;
}

}  // namespace

void LoadButtonTable() {}

int GetButtonCount() {
  std::lock_guard l(Lock());
  return static_cast<int>(Table().size());
}

int FindButtonByKey(uint32_t keyCode) {
  std::lock_guard l(Lock());
  // Comparing only the low 16 bits makes 0x25 find entry 4 before its alternate, entry 19
  // (0x200025).
  for (size_t i = 0; i < Table().size(); ++i)
    if ((Table()[i].keyValue & 0xFFFF) == keyCode) return static_cast<int>(i);
  return -1;
}

int FindButtonByKeyValue(uint32_t keyValue) {
  std::lock_guard l(Lock());
  for (size_t i = 0; i < Table().size(); ++i)
    if (Table()[i].keyValue == keyValue) return static_cast<int>(i);
  return -1;
}

int32_t GetButtonKeyValue(int index) {
  std::lock_guard l(Lock());
  if (index < 0 || static_cast<size_t>(index) >= Table().size()) return -1;
  return static_cast<int32_t>(Table()[index].keyValue);
}

// Only the action is kept; the context and callback are dropped, and an index outside the table is
// ignored.
void SetButtonAction(int index, int32_t action, void*, ButtonCallback, bool) {
  std::lock_guard l(Lock());
  if (index < 0 || static_cast<size_t>(index) >= Table().size()) return;
  Table()[index].action = action;
}

namespace standin {

void SetUserButtons(std::vector<uint32_t> keyValues) {
  std::lock_guard l(Lock());
  // Entries 0-19 keep their actions, while earlier user entries go together with theirs. The new
  // ones start at index 20 with action 0.
  Table().resize(20);
  for (uint32_t k : keyValues) Table().push_back({k});
}

int32_t ButtonAction(int index) {
  std::lock_guard l(Lock());
  if (index < 0 || static_cast<size_t>(index) >= Table().size()) return 0;
  return Table()[index].action;
}

}  // namespace standin
}  // namespace orv
