#pragma once
// The sample list that render-list and show-list show: a full-screen UBERLIST of rows with icons, an
// overlay, a title too long for its row, names that begin with digits, lower case and accented capitals.
#include <cstdint>

#include "platform/ui/types.h"

namespace tool {

struct SampleList {
  plat::ui::HWND parent = nullptr;
  plat::ui::HWND list = nullptr;
};

// A top-level window over the whole screen, `proc` its procedure, with the list inside it.
SampleList MakeSampleList(plat::ui::WNDPROC proc, uint32_t styleBits, int rows);
void DestroySampleList(SampleList& sample);

}  // namespace tool
