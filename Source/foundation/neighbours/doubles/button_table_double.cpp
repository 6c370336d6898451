/*
 * Extends the fixed table with replaceable user entries and a record of assigned actions, kept by
 * index beside the inherited key list under the same mutex.
 */
#include "foundation/neighbours/doubles/button_table_double.h"

namespace orv {

void ButtonTableDouble::SetAction(int index, int32_t action, void*, ButtonCallback, bool) {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= keys_.size()) return;
  actions_[index] = action;
}

void ButtonTableDouble::SetUserButtons(const std::vector<uint32_t>& keyValues) {
  std::lock_guard lock(mutex_);
  const size_t fixed = std::size(kFixedButtonKeys);
  keys_.resize(fixed);
  // Without this, a new user entry at index 20 would inherit the action of the old one.
  std::erase_if(actions_, [&](const auto& entry) { return static_cast<size_t>(entry.first) >= fixed; });
  keys_.insert(keys_.end(), keyValues.begin(), keyValues.end());
}

int32_t ButtonTableDouble::ButtonAction(int index) {
  std::lock_guard lock(mutex_);
  auto it = actions_.find(index);
  return it == actions_.end() ? 0 : it->second;
}

}  // namespace orv
