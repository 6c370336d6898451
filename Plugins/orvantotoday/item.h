#pragma once
// The item window inside the Today screen, with its seek bar and five transport buttons.
#include "orvantotoday/layout.h"
#include "orvantotoday/player_link.h"
#include "pluginapi/today.h"

namespace today {

inline constexpr char16_t kItemClass[] = u"OrvantoToday";
inline constexpr char16_t kTrackClass[] = u"OrvantoTrack";
inline constexpr char16_t kButtonClass[] = u"OrvantoButton";
inline constexpr uintptr_t kRefreshTimer = 50;
inline constexpr uintptr_t kRedrawTimer = 51;

HWND CreateItem(orv::today::TodayListItem* record, HWND todayWindow);
// Frees what the last item left behind (the library is going away); a live item keeps it.
void FreeItemState();

// The context menu's commands.
inline constexpr int kMenuBack = 1;
inline constexpr int kMenuPlay = 2;
inline constexpr int kMenuPause = 3;
inline constexpr int kMenuStop = 4;
inline constexpr int kMenuNext = 5;
inline constexpr int kMenuActivate = 6;
inline constexpr int kMenuClose = 7;
inline constexpr int kMenuShuffle = 8;
inline constexpr int kMenuRepeat = 9;
inline constexpr int kMenuOpen = 10;
void RunMenuCommand(PlayerLink& link, int command);

// What tests look at: the live item's state, null without an item.
struct ItemView {
  PlayerLink* link;
  int running;
  int index;
  bool hasSelection;
  bool remaining;
  const char16_t* title;
  TitleScroll scroll;
};
bool GetItemView(ItemView* out);
// The item's measures as it lays itself out now.
Measures CurrentMeasures();

}  // namespace today
