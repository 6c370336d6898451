/*
 * Answers skin extension queries from the installed table, or from three built-in rows while there
 * is none.
 */
#include "foundation/neighbours/skin_types.h"

#include <atomic>

namespace orv {
namespace {

std::atomic<SkinFileTypes*> g_installed{nullptr};

bool FixedExtension(int row, std::u16string* extension) {
  static const char16_t* const kRows[] = {u".osz", u".wsz", u".skn"};
  // A row outside 0-2 leaves *extension as it was.
  if (row < 0 || row >= 3) return false;
  *extension = kRows[row];
  return true;
}

}  // namespace

void InstallSkinFileTypes(SkinFileTypes* types) { g_installed.store(types); }

bool GetSkinFileExtension(int row, std::u16string* extension) {
  SkinFileTypes* types = g_installed.load();
  return types ? types->Extension(row, extension) : FixedExtension(row, extension);
}

}  // namespace orv
