#pragma once
// A button table for tests of its users: the fixed entries, user entries the test sets, and the
// actions assigned, readable back. Tests install it with InstallButtonTable.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/neighbours/button_table.h"

namespace orv {

class ButtonTableDouble final : public FixedButtonTable {
 public:
  void SetAction(int index, int32_t action, void* context, ButtonCallback callback, bool mapAll) override;
  // Replaces the user-defined entries (key values) that follow the 20 fixed ones.
  void SetUserButtons(const std::vector<uint32_t>& keyValues);
  // The action last assigned to an entry, 0 when none or outside the table.
  int32_t ButtonAction(int index);

 private:
  // Guarded by mutex_.
  std::map<int, int32_t> actions_;
};

}  // namespace orv
