#pragma once
// One dialog resource for every device: on a Smartphone (keys, no stylus) drop-down combo boxes become
// spinner lists, track bars show where the focus is, and list views let Up and Down leave the list.
#include <cstdint>

#include "platform/ui/types.h"

namespace orv {

// A combo box with id N gets the list box N + kSpinnerListOffset and the up-down N + kSpinnerArrowsOffset.
inline constexpr int kSpinnerListOffset = 16383;
inline constexpr int kSpinnerArrowsOffset = 20383;

// Adapts the dialog's controls (not those whose ids are listed) on a Smartphone and answers how many combo
// boxes it replaced; a control adapted before is left alone. Elsewhere nothing changes and the answer is 1.
int AdaptDialogControls(plat::ui::HWND dialog, uint32_t flags, const int* excludedIds, int excludedCount);

// Up on the first item and Down on the last leave the list view for the previous or next control.
void SubclassListNavigation(plat::ui::HWND listView);

// The subclass procedures, exposed so that a window can be told apart by its procedure.
plat::ui::LRESULT ComboSubclassProc(plat::ui::HWND combo, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                    plat::ui::LPARAM lParam);
plat::ui::LRESULT SpinnerListSubclassProc(plat::ui::HWND list, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                          plat::ui::LPARAM lParam);
plat::ui::LRESULT TrackbarFocusProc(plat::ui::HWND trackbar, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                    plat::ui::LPARAM lParam);
plat::ui::LRESULT ListNavSubclassProc(plat::ui::HWND listView, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                      plat::ui::LPARAM lParam);

}  // namespace orv
