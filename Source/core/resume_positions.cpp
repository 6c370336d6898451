/*
 * Forwards each call to one NameValueList, testing the pointer only after taking the lock, since
 * Release may have dropped the list; from then on Find answers -1, as for an unknown name.
 */
#include "core/resume_positions.h"

namespace orv {

ResumePositions::ResumePositions(const std::u16string& file) : list_(std::make_unique<NameValueList>(file)) {}

void ResumePositions::Set(std::u16string_view name, int32_t value) {
  plat::sync::CriticalSectionLock lock(lock_);
  if (list_ && !name.empty()) list_->Set(name, value);
}

int32_t ResumePositions::Find(std::u16string_view name) {
  plat::sync::CriticalSectionLock lock(lock_);
  return list_ ? list_->Find(name) : -1;
}

std::u16string ResumePositions::LastResumeName() {
  std::u16string name;
  plat::sync::CriticalSectionLock lock(lock_);
  if (list_) list_->LastResumeName(&name);
  return name;
}

void ResumePositions::Load() {
  plat::sync::CriticalSectionLock lock(lock_);
  if (list_) list_->Load();
}

void ResumePositions::Save() {
  plat::sync::CriticalSectionLock lock(lock_);
  if (list_) list_->Save();
}

void ResumePositions::Release() {
  plat::sync::CriticalSectionLock lock(lock_);
  // Dropped under the lock, so a call still using the list finishes first. Save is not called
  // here.
  list_.reset();
}

}  // namespace orv
