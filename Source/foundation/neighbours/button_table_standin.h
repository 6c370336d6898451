#pragma once
// Controls of the stand-in button table, for tests of its users.
#include <cstdint>
#include <vector>

namespace orv::standin {

// Replaces the user-defined entries (key values) that follow the 20 fixed ones.
void SetUserButtons(std::vector<uint32_t> keyValues);
// The action last assigned to an entry, 0 when none or outside the table.
int32_t ButtonAction(int index);

}  // namespace orv::standin
