// The skin's popup menus: the main menu with its submenus, the resume and seek menus, the equalizer
// menus, the play menu and the plug-ins' custom menus, shown through the skinned popup at the control
// that opened them, and the commands they run.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "controls/uber_popup_menu.h"
#include "core/core_resources.h"
#include "core/dsp_chain.h"
#include "core/neighbours/main_window.h"
#include "core/player_core.h"
#include "foundation/foundation_resources.h"
#include "foundation/settings.h"
#include "platform/controls/menus.h"
#include "platform/controls/message_box.h"
#include "platform/device/device.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/system.h"
#include "platform/ui/window.h"
#include "playlist/color_scheme.h"
#include "playlist/playlist.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/window_messages.h"
#include "skin/skin.h"
#include "skin/skin_binding.h"
#include "skin/skin_element.h"
#include "skin/skin_menus.h"
#include "skin/skin_script.h"
#include "skin/skin_view.h"

namespace orv {

namespace menus = plat::controls;
namespace ui = plat::ui;
using menus::HMENU;

namespace {

// Menu kinds the plug-ins extend.
constexpr uint32_t kKindMain = 0;
// The kind goes to PlayerCore::ExtendMenu with the menu, so plug-ins know which menu they are
// adding to. The main menu asks for four of these kinds (seek, bookmarks, more and main) while it
// is being built.
constexpr uint32_t kKindPlay = 1;
constexpr uint32_t kKindBookmarks = 2;
constexpr uint32_t kKindSeek = 3;
constexpr uint32_t kKindMore = 4;
// Custom menu n uses kind 100 + n, so menu 3 asks for kind 103. With n at 0 or above, custom kinds
// never meet the built-in ones 0 to 4.
constexpr uint32_t kKindCustom = 100;

// Main-menu commands with a meaning of their own below.
constexpr uint32_t kCmdEqualizerMenu = 6;
// The ids from here on are dispatched by range in RunMainCommand: 1001 to 1999 play a bookmark,
// 2001 to 2999 delete one, and 10001 to 10021 go to RunSeekCommand. A new id must stay outside
// these ranges unless it belongs to that group.
constexpr uint32_t kCmdAddBookmark = 100;
constexpr uint32_t kCmdReplaceBookmark = 200;
constexpr uint32_t kCmdFirstBookmark = 1001;
constexpr uint32_t kCmdFirstDelete = 2001;
constexpr uint32_t kCmdStaleBookmarks = 3000;
constexpr uint32_t kCmdAllBookmarks = 3001;
constexpr uint32_t kCmdSeekTo = 10001;
constexpr uint32_t kCmdResetResume = 10002;
// Lies inside the seek range but has no entry in kSeekItems, so RunSeekCommand would answer 0 for
// it. RepeatSeeks catches it first to end its loop.
constexpr uint32_t kCmdDone = 10010;
constexpr uint32_t kCmdAutoResumeOne = 10020;
constexpr uint32_t kCmdAutoResumeAll = 10021;
// Ids 1001 + k and 2001 + k must stay apart: at most this many bookmarks are listed.
constexpr int32_t kMaxListedBookmarks = 999;

constexpr WPARAM ACTION_TOGGLE_SCREEN = 10;
constexpr WPARAM ACTION_LOCK_HOLD_UNLOCK = 17;
// Button events that neither wake the screen nor count as the user's.
constexpr LPARAM kQuietPress = 5;
constexpr LPARAM kQuietRelease = 6;

struct SeekItem {
  uint32_t command;
  // A string resource id for Text, not the text itself.
  uint32_t text;
  // An offset from the current position; negative values go back.
  int32_t ms;
};
// The order is the menu order: four steps back, then four forward. AddSeekItems puts its separator
// before index 4, so adding or moving an entry means checking that index too.
constexpr std::array<SeekItem, 8> kSeekItems = {{
    {10004, 235, -10000},
    {10005, 236, -60000},
    {10006, 237, -300000},
    {10011, 238, -900000},
    {10007, 239, 10000},
    {10008, 240, 60000},
    {10009, 241, 300000},
    {10012, 242, 900000},
}};

// The equalizer preset commands: id -> EQ (code, value).
struct EqCommand {
  uint32_t command;
  int32_t code;
  int32_t value;
};
// Commands 1 to 3 are missing because EqualizerMenu handles them itself; every other id falls
// through to this table. The ids must match those used in AddPresetItems, and they mean something
// else in the main menu, where 4 to 11 are ordinary commands.
constexpr std::array<EqCommand, 9> kEqCommands = {{
    {4, -11, -8},
    {5, -11, -7},
    {6, -11, -6},
    {7, -11, -5},
    {8, -10, -8},
    {9, -10, -7},
    {10, -10, -6},
    {11, -10, -5},
    {14, -4, 1},
}};

// Sort commands 30-37 and their sort modes.
constexpr std::array<int32_t, 8> kSortModes = {1, 2, 3, 6, 4, 5, 7, 8};

std::u16string Text(uint32_t id) {
  // The menus' texts, the equalizer's and the program's caption, and the soft keys' "Done".
  static const bool registered = [] {
    // The static's initialiser runs on the first call only, so the three resource sets are
    // registered before the first lookup and not again for later ones.
    RegisterSkinScriptResources();
    RegisterCoreResources();
    RegisterFoundationResources();
    return true;
  }();
  (void)registered;
  const auto text = plat::resources::LoadString(plat::resources::kProgram, id);
  // An id without a string gives an empty text, so a menu item still appears, only without a
  // label.
  return text ? std::u16string(*text) : std::u16string();
}

void Add(HMENU menu, uint32_t command, const std::u16string& text, bool checked = false, bool greyed = false) {
  // The text reaches the menu as it is, so a lone '&' marks a mnemonic; names that come from files
  // or plug-ins go through MenuSafe first. Command 0 must not be used, because 0 is what a
  // dismissed menu answers.
  menus::AppendMenu(menu, (checked ? menus::MF_CHECKED : 0) | (greyed ? menus::MF_GRAYED : 0), command, text.c_str());
}

void AddSeparator(HMENU menu) { menus::AppendMenu(menu, menus::MF_SEPARATOR, 0, nullptr); }

// The submenu's handle travels in the id argument, as MF_POPUP requires. From then on it belongs
// to the parent menu, and callers destroy only the top-level one.
HMENU AddSubmenu(HMENU menu, uint32_t text, bool greyed = false) {
  HMENU sub = menus::CreatePopupMenu();
  menus::AppendMenu(menu, menus::MF_POPUP | (greyed ? menus::MF_GRAYED : 0), reinterpret_cast<uintptr_t>(sub),
                    Text(text).c_str());
  return sub;
}

// "%d:" of the hours when there is at least one, then minutes and seconds.
std::u16string Clock(int32_t ms, const char16_t* minutesSeconds) {
  // Negative times count as zero and fractions of a second are dropped. With "%02d:%02d", 3545000
  // ms gives "59:05" and 3725000 ms gives "1:02:05": once an hour is reached, the minutes wrap at
  // 60 and the hours move to the prefix.
  const int32_t seconds = std::max(0, ms) / 1000;
  const int32_t hours = seconds / 3600;
  const std::u16string prefix = hours > 0 ? plat::text::Format(u"%d:", hours) : std::u16string();
  return prefix + plat::text::Format(minutesSeconds, hours > 0 ? (seconds / 60) % 60 : seconds / 60, seconds % 60);
}

// Fills the "%s" of a resource text by plain replacement, so other percent signs in it are left
// alone. A text without the placeholder comes back unchanged.
std::u16string ReplaceFirst(std::u16string text, std::u16string_view from, std::u16string_view to) {
  const size_t at = text.find(from);
  if (at != std::u16string::npos) text.replace(at, from.size(), to);
  return text;
}

// A file name shown as it is: '&' would otherwise mark a mnemonic.
std::u16string MenuSafe(std::u16string_view text) {
  // "R&B.mp3" becomes "R&&B.mp3", which the menu draws with a single ampersand.
  std::u16string out;
  for (char16_t c : text) {
    out += c;
    if (c == u'&') out += c;
  }
  return out;
}

// Everything a menu needs of the view.
struct MenuContext {
  // The references are borrowed. A menu runs a message loop, so the core may be gone when it
  // returns; Show and AfterPlugins test for that before a choice is acted on.
  SkinView& view;
  PlayerCore& core;
  Settings& settings;
  Skin* skin;          // the tapped control's skin, else the view's
  HWND owner;          // the skin's window
  POINT at;            // where the menu opens, on the screen
  uint32_t flags = 0;  // ChoosePopupAlignment | TPM_RETURNCMD
};

// Gives nothing when the view has no core, and callers then open no menu. Without an element the
// position stays at the screen's origin and the view's own skin is used.
std::optional<MenuContext> ContextFor(SkinView& view, SkinElement* element) {
  PlayerCore* core = SkinBinding::Core(view);
  if (!core) return std::nullopt;
  MenuContext context{view, *core, core->settings(), view.GetSkin(), SkinBinding::Window(view), {0, 0}};
  if (element && element->GetSkin()) {
    context.skin = element->GetSkin();
    // The bounds are in the skin's coordinates: ToWindowRect turns them into window coordinates
    // and ClientToScreen into the screen coordinates the popup needs. The menu is anchored at the
    // control's top left corner.
    RECT bounds;
    element->GetRegionBounds(&bounds);
    const RECT placed = context.skin->ToWindowRect(bounds);
    context.at = {placed.left, placed.top};
    ui::ClientToScreen(context.owner, &context.at);
  }
  // The alignment depends on the position, so it is chosen only after the position is final;
  // whoever changes `at` later must compute the flags again. TPM_RETURNCMD makes the popup return
  // the chosen id instead of sending it to the owner as a command message.
  context.flags = ChoosePopupAlignment(context.at.x, context.at.y) | menus::TPM_RETURNCMD;
  return context;
}

// The window can be closed while a menu is up; its core goes with it, and nothing chosen may reach it.
bool CoreOutlivedMenu(const PlayerCore& core) { return PeekPlayerCore() == &core; }

// Answers 0 both for a dismissed menu and for a core that went away meanwhile, so callers need
// just one test. The check compares addresses and does not touch the old core.
uint32_t Show(const MenuContext& context, HMENU menu) {
  const auto chosen = static_cast<uint32_t>(TrackSkinMenu(menu, context.flags, context.at.x, context.at.y, context.owner));
  return CoreOutlivedMenu(context.core) ? chosen : 0;
}

// ---- The resume and seek items ----------------------------------------------------------------------

void AddResumeItems(const MenuContext& context, HMENU menu) {
  // Value 1 checks the first item and 2 the second, so at most one of them is checked; with 0
  // neither is.
  Add(menu, kCmdAutoResumeOne, Text(231), context.settings.autoResume == 1);
  Add(menu, kCmdAutoResumeAll, Text(232), context.settings.autoResume == 2);
  const int32_t position = context.core.GetResumePosition();
  // A negative position means there is nothing to resume, and both items about it are left out. A
  // position of 90000 ms is shown as "01:30" in the place of "%s".
  if (position >= 0) {
    Add(menu, kCmdSeekTo, ReplaceFirst(Text(233), u"%s", Clock(position, u"%02d:%02d")));
    Add(menu, kCmdResetResume, Text(234));
  }
}

void AddSeekItems(HMENU menu) {
  for (size_t i = 0; i < kSeekItems.size(); ++i) {
    if (i == 4) AddSeparator(menu);
    Add(menu, kSeekItems[i].command, Text(kSeekItems[i].text));
  }
}

bool IsRepeatedSeek(uint32_t command) {
  return std::any_of(kSeekItems.begin(), kSeekItems.end(), [command](const SeekItem& s) { return s.command == command; });
}

// A seek or resume command; a repeatable seek answers its id.
uint32_t RunSeekCommand(const MenuContext& context, uint32_t command) {
  PlayerCore& core = context.core;
  switch (command) {
    case kCmdSeekTo: {
      // The position is read before Play, so that whatever starting playback does to the stored
      // value cannot change the target. It can also be negative by now although the menu offered
      // it; playback then starts without a seek.
      const int32_t position = core.GetResumePosition();
      if (!core.IsPlaying()) core.Play(0);
      if (position >= 0) core.Seek(static_cast<uint32_t>(position), 0);
      return 0;
    }
    case kCmdResetResume: core.ClearResumePosition(); return 0;
    // Choosing the checked mode switches it off, and choosing the other one replaces it: with
    // autoResume at 2, this command makes it 1, and a second use makes it 0.
    case kCmdAutoResumeOne: context.settings.autoResume = context.settings.autoResume == 1 ? 0 : 1; return 0;
    case kCmdAutoResumeAll: context.settings.autoResume = context.settings.autoResume == 2 ? 0 : 2; return 0;
    default: break;
  }
  // Only the eight relative seeks answer their own id. RepeatSeeks takes a non-zero answer as the
  // sign to open the seek menu again, so every other command has to answer 0.
  for (const SeekItem& s : kSeekItems) {
    if (s.command != command) continue;
    core.SeekBy(s.ms);
    return command;
  }
  return 0;
}

// ---- The equalizer menus ----------------------------------------------------------------------------

void AddPresetItems(HMENU menu) {
  // The separators are left out on smartphones; the items and their order are the same everywhere.
  const bool phone = plat::device::IsSmartphone();
  Add(menu, 8, Text(291));
  if (!phone) AddSeparator(menu);
  Add(menu, 5, Text(292));
  Add(menu, 9, Text(293));
  if (!phone) AddSeparator(menu);
  Add(menu, 6, Text(294));
  Add(menu, 10, Text(295));
  Add(menu, 14, Text(296));
  if (!phone) AddSeparator(menu);
  Add(menu, 7, Text(297));
  Add(menu, 11, Text(298));
}

void RunPresetCommand(PlayerCore& core, uint32_t command) {
  // An id missing from the table changes nothing, so the menus can pass on any leftover command.
  for (const EqCommand& c : kEqCommands)
    if (c.command == command) core.SetEqValue(c.code, c.value);
}

void ShowEqualizerState(const MenuContext& context) {
  const bool on = context.core.GetEqValue(-2) != 0;
  // The tapped control can belong to a different skin than the view's, so both are updated, each
  // under both control names. When they are the same skin, the same state is simply set twice.
  for (Skin* skin : {context.skin, context.view.GetSkin()}) {
    SkinBinding::SetOnOff(context.view, skin, u"EQUALIZER", on);
    SkinBinding::SetOnOff(context.view, skin, u"EQON", on);
  }
}

HMENU BuildEqualizerMenu(PlayerCore& core) {
  HMENU menu = menus::CreatePopupMenu();
  Add(menu, 1, Text(216), core.GetEqValue(-2) != 0);
  Add(menu, 3, Text(300));
  Add(menu, 2, Text(292), core.GetEqValue(-3) != 0);
  Add(menu, 4, Text(299));
  // The presets sit one level down here, while BuildEqPresetsMenu puts them directly in its menu.
  // The ids are the same in both, so RunPresetCommand serves either.
  AddPresetItems(AddSubmenu(menu, 301));
  return menu;
}

HMENU BuildEqPresetsMenu() {
  HMENU menu = menus::CreatePopupMenu();
  Add(menu, 4, Text(299));
  AddPresetItems(menu);
  return menu;
}

HMENU BuildSeekMenu(const MenuContext& context) {
  HMENU menu = menus::CreatePopupMenu();
  AddResumeItems(context, menu);
  return menu;
}

void EqualizerMenu(const MenuContext& context) {
  PlayerCore& core = context.core;
  // The switches flip the state the menu showed.
  const int32_t enabled = core.GetEqValue(-2);
  const int32_t autoLoad = core.GetEqValue(-3);
  HMENU menu = BuildEqualizerMenu(core);
  const uint32_t command = Show(context, menu);
  menus::DestroyMenu(menu);
  // Here 0 means nothing was chosen. Command 4 has no case of its own and reaches the table
  // through the default, like the presets.
  switch (command) {
    case 0: break;
    case 1: core.SetEqValue(-2, enabled ? 0 : 1); break;
    case 2: core.SetEqValue(-3, autoLoad ? 0 : 1); break;
    case 3: core.SetEqValue(-15, 0); break;
    default: RunPresetCommand(core, command); break;
  }
  ShowEqualizerState(context);
}

// ---- The main menu -----------------------------------------------------------------------------------

struct BuiltMenu {
  HMENU menu = nullptr;
  // A command the plug-ins chose before the menu showed; -1 none.
  int32_t chosen = -1;
};

void Extend(BuiltMenu& built, PlayerCore& core, HMENU menu, uint32_t kind, int32_t context = 0) {
  // -1 means the plug-ins only added items. The first other answer is kept and later ones are
  // dropped, but the remaining kinds are still asked, so each plug-in sees every part of the menu.
  const int32_t answer = core.ExtendMenu(menu, kind, false, context);
  if (answer != -1 && built.chosen == -1) built.chosen = answer;
}

void AddBookmarksMenu(BuiltMenu& built, const MenuContext& context, HMENU menu) {
  PlayerCore& core = context.core;
  Extend(built, core, menu, kKindBookmarks);
  std::vector<std::pair<std::u16string, int32_t>> bookmarks;
  // Reading stops at the first empty path. The list is read completely before any item is added
  // because each name appears twice: once to play and once to delete.
  for (int32_t k = 0; k < kMaxListedBookmarks; ++k) {
    int32_t position = -1;
    const std::u16string path = core.GetUserBookmark(k, &position);
    if (path.empty()) break;
    bookmarks.emplace_back(path, position);
  }
  std::vector<std::u16string> texts;
  for (const auto& [path, position] : bookmarks) {
    const size_t slash = path.find_last_of(u"/\\");
    std::u16string name = MenuSafe(slash == std::u16string::npos ? path : path.substr(slash + 1));
    // Positions 0 and -1 get no time in front. A bookmark at 754000 ms in song.mp3 reads "(12:34)
    // song.mp3".
    if (position != 0 && position != -1) name = u"(" + Clock(position, u"%02d:%02d") + u") " + name;
    texts.push_back(std::move(name));
  }
  if (!bookmarks.empty()) {
    Add(menu, kCmdAddBookmark, Text(255));
    Add(menu, kCmdReplaceBookmark, Text(256));
    HMENU remove = AddSubmenu(menu, 257);
    Add(remove, kCmdStaleBookmarks, Text(258));
    Add(remove, kCmdAllBookmarks, Text(259));
    AddSeparator(remove);
    // The index is part of the id: the third bookmark, k = 2, is deleted by 2003 and played by
    // 1003. RunMainCommand subtracts the base again and looks the bookmark up by that index.
    for (size_t k = 0; k < texts.size(); ++k) Add(remove, kCmdFirstDelete + static_cast<uint32_t>(k), texts[k]);
    AddSeparator(menu);
  }
  for (size_t k = 0; k < texts.size(); ++k) Add(menu, kCmdFirstBookmark + static_cast<uint32_t>(k), texts[k]);
}

BuiltMenu BuildMainMenu(const MenuContext& context) {
  PlayerCore& core = context.core;
  Settings& settings = context.settings;
  Skin* skin = context.view.GetSkin();
  BuiltMenu built;
  HMENU menu = built.menu = menus::CreatePopupMenu();
  if (!skin || skin->GetPragmaValue(5) == 0) Add(menu, 4, Text(243), settings.taskbar != 0);
  Add(menu, 8, Text(244));
  if (!skin || !skin->FindElement(kSkinKindButton, u"STOP")) Add(menu, 9, Text(core.IsPlaying() ? 245 : 246));
  if (!context.view.HasElementArea(u"EQUALIZER")) Add(menu, kCmdEqualizerMenu, Text(215), core.GetEqValue(-2) != 0);
  if (!context.view.HasElementArea(u"OPEN")) {
    HMENU open = AddSubmenu(menu, 254);
    if (!settings.disableLocalContent) Add(open, 10, GetSourceDisplayName(kLocalContentSource));
    Add(open, 11, Text(248));
    Add(open, 13, Text(249));
    Add(open, 15, Text(250));
    AddSeparator(open);
    Add(open, 12, Text(251));
    Add(open, 14, Text(252));
    Add(open, 16, Text(253));
  }
  AddSeparator(menu);

  HMENU list = AddSubmenu(menu, 272);
  Add(list, 17, Text(settings.manualPlaylistAdvance ? 260 : 261), core.IsRepeat());
  Add(list, 18, Text(262), core.IsShuffle());
  Add(list, 35, Text(263));
  HMENU sort = AddSubmenu(list, 269);
  Add(sort, 37, Text(264));
  Add(sort, 36, Text(265));
  Add(sort, 33, Text(266));
  Add(sort, 32, Text(267));
  AddSeparator(sort);
  Add(sort, 34, Text(268));
  AddSeparator(list);
  Add(list, 42, Text(379));
  Add(list, 40, Text(270));
  char16_t source[260] = {};
  // The size is given in bytes, 520 for the 260 characters. The buffer starts zeroed, so if
  // nothing is written the source is empty and the reload item is not added.
  core.SendHostMessage(HOSTMSG_GET_PLAYLIST_SOURCE, nullptr, 0, source, sizeof source);
  if (plat::text::EndsWithNoCase(source, u".ospl")) Add(list, 41, Text(271));
  AddSeparator(list);
  Add(list, 38, Text(273), settings.autoResumePlaylists != 0);
  Add(list, 39, Text(274), settings.manualPlaylistAdvance != 0);

  HMENU seek = AddSubmenu(menu, 277);
  // Plug-in items come first in the seek and bookmark menus, before the built-in ones, but last in
  // the "more" submenu and the main menu. The position of each Extend call decides this.
  Extend(built, core, seek, kKindSeek);
  AddResumeItems(context, seek);
  AddSeparator(seek);
  int32_t first = -1;
  // While the position is still -1 after this call, a single "add bookmark" item takes the place
  // of the whole submenu.
  core.GetUserBookmark(0, &first);
  if (first != -1)
    AddBookmarksMenu(built, context, AddSubmenu(seek, 275));
  else
    Add(seek, kCmdAddBookmark, Text(255));
  // When nothing is playing the submenu is still built and shown, but greyed.
  AddSeekItems(AddSubmenu(seek, 276, !core.IsPlaying()));
  AddSeparator(menu);

  HMENU more = AddSubmenu(menu, 287);
  Add(more, 19, Text(278));
  Add(more, 20, Text(279), core.IsMuted());
  int32_t dspEnabled = 0;
  // Without a DSP chain, a selected module or its description, the item is shown greyed with a
  // placeholder text, so the menu keeps its shape.
  DspModule* dsp = core.GetDspChain() ? core.GetDspChain()->GetSelectedDsp(&dspEnabled) : nullptr;
  if (dsp && dsp->description)
    Add(more, 21, MenuSafe(dsp->description), settings.DSPEnabled != 0);
  else
    Add(more, 21, Text(280), false, true);
  Add(more, 24, Text(281), settings.gaplessPlayback != 0);
  // One of 22 and 23 is offered, never both: 22 while neither command is mapped, 23 as soon as
  // either is.
  if (!settings.IsCommandMapped(17) && !settings.IsCommandMapped(18))
    Add(more, 22, Text(283));
  else
    Add(more, 23, Text(282));
  AddSeparator(more);
  Add(more, 1, Text(284));
  Add(more, 2, Text(285));
  if (!plat::device::IsSmartphone()) Add(more, 3, Text(286));
  Extend(built, core, more, kKindMore);
  Add(menu, 99, Text(288));
  Extend(built, core, menu, kKindMain);
  return built;
}

void AskAndOpen(const MenuContext& context, int32_t kind, bool add) {
  const std::u16string answer = context.core.AskForMedia(kind, context.owner);
  // An empty answer means there is nothing to open, and the current playlist stays as it is.
  if (answer.empty()) return;
  if (add)
    context.core.AddToPlaylist(answer);
  else
    context.core.OpenReplacingPlaylist(answer, false);
}

void SendQuietAction(HWND window, WPARAM action) {
  if (!window) return;
  // The action is delivered as a full button press, and the press must come before the release.
  // SendMessage returns only once each has been handled, which keeps that order.
  ui::SendMessage(window, WMU_BUTTON_ACTION, action, kQuietPress);
  ui::SendMessage(window, WMU_BUTTON_ACTION, action, kQuietRelease);
}

void PlayBookmark(PlayerCore& core, int32_t k) {
  int32_t position = -1;
  const std::u16string path = core.GetUserBookmark(k, &position);
  if (path.empty()) return;
  // A file that is already playing is not started again, so a bookmark within it only moves the
  // position. Paths are compared without regard to case. The seek has to follow PlayPath, since it
  // applies to whatever is then current.
  if (!core.IsPlaying() || !plat::text::EqualsNoCase(path, core.GetCurrentFile())) core.PlayPath(path, 1);
  if (position > 0) core.Seek(static_cast<uint32_t>(position), 0);
}

void PruneAfterQuestion(const MenuContext& context, uint32_t question, bool checkFiles) {
  const std::u16string text = Text(question);
  const std::u16string caption = Text(2);
  // Any answer but Yes leaves the bookmarks untouched. Both deletion commands end here; they
  // differ in the question asked and in checkFiles, which is true for the stale ones and false for
  // all.
  if (menus::MessageBox(context.owner, text.c_str(), caption.c_str(), menus::MB_YESNO) != menus::IDYES) return;
  context.core.SetWaitCursor(true);
  context.core.PruneBookmarks(checkFiles);
  context.core.SetWaitCursor(false);
}

// Runs a main-menu command; a repeatable seek answers its id.
uint32_t RunMainCommand(const MenuContext& context, uint32_t command) {
  PlayerCore& core = context.core;
  Settings& settings = context.settings;
  MainWindowLink& main = core.mainWindow();
  const HWND window = context.owner;
  // The command's offset from 30 picks the mode: 33 is index 3 and gives mode 6, while 34 is index
  // 4 and gives mode 4. Ids and modes do not run in parallel, so the table cannot be replaced by
  // arithmetic.
  if (command >= 30 && command <= 37) {
    core.SortPlaylist(kSortModes[command - 30]);
    return 0;
  }
  // The upper limit is the same constant that caps the listing, so 1001 to 1999 land here and 2001
  // onwards reaches the next test.
  if (command >= kCmdFirstBookmark && command < kCmdFirstBookmark + kMaxListedBookmarks) {
    PlayBookmark(core, static_cast<int32_t>(command - kCmdFirstBookmark));
    return 0;
  }
  if (command >= kCmdFirstDelete && command < kCmdFirstDelete + kMaxListedBookmarks) {
    core.DeleteBookmark(static_cast<int32_t>(command - kCmdFirstDelete));
    return 0;
  }
  // The only path with a non-zero result; all other main-menu commands answer 0, which ends
  // RepeatSeeks at once.
  if (command >= kCmdSeekTo && command <= kCmdAutoResumeAll) return RunSeekCommand(context, command);
  switch (command) {
    case 1: main.ShowOptionsDialog(window); break;
    case 2: main.ShowAboutDialog(window); break;
    case 3:
      // Posted rather than sent, so the window handles it after the menu code has returned. The
      // same holds for closing under command 99, where a direct call would tear the window down
      // while this context is still in use.
      if (window) ui::PostMessage(window, WMU_MINIMIZE, 0, 0);
      break;
    case 4:
      settings.taskbar = settings.taskbar ? 0 : 1;
      main.SetMainWindowMode(1);
      break;
    case 5: core.AddToFavorites(nullptr); break;
    case kCmdEqualizerMenu: EqualizerMenu(context); break;
    case 7: AskAndOpen(context, 0, false); break;
    case 8: core.ShowEntryMenu(-1); break;
    case 9:
      // The state at this moment decides, not the label the menu showed; the track may have ended
      // while the menu was open.
      if (core.IsPlaying())
        core.Stop(1);
      else
        core.Play(0);
      break;
    case 10: core.OpenReplacingPlaylist(kLocalContentSource, false); break;
    case 11: AskAndOpen(context, 2, false); break;
    case 12: AskAndOpen(context, 2, true); break;
    case 13: AskAndOpen(context, 1, false); break;
    case 14: AskAndOpen(context, 1, true); break;
    case 15: AskAndOpen(context, 3, false); break;
    case 16: AskAndOpen(context, 3, true); break;
    case 17: core.SetRepeat(!core.IsRepeat()); break;
    case 18: core.SetShuffle(!core.IsShuffle()); break;
    case 19: core.CycleVisMode(false); break;
    case 20: core.SetMute(!core.IsMuted()); break;
    case 21: settings.SetDspEnabled(settings.DSPEnabled == 0); break;
    case 22: SendQuietAction(window, ACTION_TOGGLE_SCREEN); break;
    case 23: SendQuietAction(window, ACTION_LOCK_HOLD_UNLOCK); break;
    case 24: settings.gaplessPlayback = settings.gaplessPlayback ? 0 : 1; break;
    case 38: settings.autoResumePlaylists = settings.autoResumePlaylists ? 0 : 1; break;
    case 39: settings.manualPlaylistAdvance = settings.manualPlaylistAdvance ? 0 : 1; break;
    case 40: core.SendHostMessage(HOSTMSG_PLAYLIST_CLEAR, nullptr, 0, nullptr, 0); break;
    case 41: {
      char16_t source[260] = {};
      core.SendHostMessage(HOSTMSG_GET_PLAYLIST_SOURCE, nullptr, 0, source, sizeof source);
      // The source is asked for again because the menu kept no copy of it; an empty one opens
      // nothing.
      if (source[0]) core.OpenReplacingPlaylist(source, false);
      break;
    }
    case 42: {
      HWND owner = window;
      core.SendHostMessage(HOSTMSG_SHOW_PLAYLIST_SCREEN_1, &owner, sizeof owner, nullptr, 0);
      break;
    }
    case 99:
      if (window) ui::PostMessage(window, ui::WM_CLOSE, 1, 0);
      break;
    case kCmdAddBookmark: core.AddUserBookmark(); break;
    case kCmdReplaceBookmark: core.SetUserBookmark(); break;
    case kCmdStaleBookmarks: PruneAfterQuestion(context, 289, true); break;
    case kCmdAllBookmarks: PruneAfterQuestion(context, 290, false); break;
    default: break;
  }
  return 0;
}

// The plug-ins' step 1 for every kind the main menu holds.
int32_t AfterPlugins(PlayerCore& core, HMENU menu, int32_t command) {
  if (!CoreOutlivedMenu(core)) return 0;
  // The command passes through the kinds in turn, and each answer replaces it for the next, so
  // plug-ins can swap or swallow a choice. This also happens with 0 after a dismissed menu. The
  // menu must still exist here, so callers destroy it afterwards.
  for (uint32_t kind : {kKindSeek, kKindBookmarks, kKindMore, kKindMain}) command = core.ExtendMenu(menu, kind, true, command);
  return command;
}

// The seek menu again, with "Done", for as long as a repeatable seek is chosen.
void RepeatSeeks(const MenuContext& context, uint32_t command) {
  // Choosing "10 seconds on" therefore seeks and shows the menu again, until "Done", a dismissal
  // or a plug-in's answer of 0 or less. If a plug-in substitutes some other command, that one runs
  // once and its answer of 0 ends the loop.
  while (IsRepeatedSeek(command)) {
    HMENU menu = menus::CreatePopupMenu();
    Add(menu, kCmdDone, Text(371));
    AddSeparator(menu);
    AddSeekItems(menu);
    const int32_t chosen = AfterPlugins(context.core, menu, static_cast<int32_t>(Show(context, menu)));
    menus::DestroyMenu(menu);
    if (chosen <= 0 || static_cast<uint32_t>(chosen) == kCmdDone) return;
    command = RunMainCommand(context, static_cast<uint32_t>(chosen));
  }
}

HMENU BuildPlayMenu(PlayerCore& core, int32_t* chosen) {
  HMENU menu = menus::CreatePopupMenu();
  const bool playing = core.IsPlaying();
  // The id differs with the state, 1 to play and 2 to stop, so the choice does what the label said
  // even if playback changes while the menu is open.
  Add(menu, playing ? 2 : 1, Text(playing ? 245 : 246));
  AddSeparator(menu);
  *chosen = core.ExtendMenu(menu, kKindPlay, false, core.GetCurrentIndex());
  return menu;
}

// Every kind of item once: a check mark, a greyed item, a separator, a submenu, twelve items in all.
HMENU BuildSampleMenu() {
  HMENU menu = menus::CreatePopupMenu();
  Add(menu, 1, u"Play");
  Add(menu, 2, u"Pause", false, true);
  Add(menu, 3, u"Shuffle", true);
  AddSeparator(menu);
  HMENU sub = menus::CreatePopupMenu();
  Add(sub, 20, u"Alpha");
  Add(sub, 21, u"Beta");
  menus::AppendMenu(menu, menus::MF_POPUP, reinterpret_cast<uintptr_t>(sub), u"More");
  const char16_t* const rest[] = {u"Repeat", u"Equalizer", u"Bookmarks", u"Volume", u"Rock && Roll", u"Exit"};
  // The six texts take ids 4 to 9, which leaves 10 for the last item.
  uint32_t id = 4;
  for (const char16_t* text : rest) Add(menu, id++, text);
  Add(menu, 10, u"Options");
  return menu;
}

}  // namespace

UberPopupMenuParams SkinMenuParams() {
  const PlaylistColorScheme& scheme = GetPlaylistColorScheme();
  const int smallIcon = ui::GetSystemMetrics(ui::SM_CXSMICON);
  const int border = ui::GetSystemMetrics(ui::SM_CYBORDER);
  UberPopupMenuParams params;
  // Tells the popup how large the structure is.
  params.size = sizeof params;
  params.flags = UPM_DIMBACKDROP | UPM_ANIMATE | UPM_GRADIENT | UPM_NOINSET;
  // Multiplying before dividing keeps odd icon sizes accurate: a small icon of 16 gives a left
  // margin of 24 and a right one of 8.
  params.marginLeft = 3 * smallIcon / 2;
  params.marginTop = 4 * border;
  params.marginRight = smallIcon / 2;
  params.marginBottom = 4 * border;
  // A scheme nobody loaded yet (no playlist screen has read the skin's colours) would draw text in the
  // background's colour: the system's window colours stand in.
  const bool unset = scheme.normal == scheme.normalBG;
  const plat::gdi::COLORREF text = unset ? plat::gdi::GetSysColor(plat::gdi::COLOR_WINDOWTEXT) : scheme.normal;
  params.backColour = unset ? plat::gdi::GetSysColor(plat::gdi::COLOR_WINDOW) : scheme.normalBG;
  params.textColour = text;
  params.frameColour = text;
  params.highlightBackColour = plat::gdi::GetSysColor(plat::gdi::COLOR_HIGHLIGHT);
  params.highlightTextColour = plat::gdi::GetSysColor(plat::gdi::COLOR_HIGHLIGHTTEXT);
  params.separatorColour = text;
  params.greyColour = plat::gdi::GetSysColor(plat::gdi::COLOR_GRAYTEXT);
  // One icon's width of the screen stays uncovered at full width: a screen of 240 with icons of 32
  // allows 208.
  params.maxWidth = ui::GetSystemMetrics(ui::SM_CXSCREEN) - ui::GetSystemMetrics(ui::SM_CXICON);
  return params;
}

uintptr_t TrackSkinMenu(HMENU menu, uint32_t flags, int x, int y, HWND owner) {
  // Built afresh for each popup, so a changed colour scheme shows from the next menu on.
  UberPopupMenuParams params = SkinMenuParams();
  return TrackUberPopupMenu(menu, flags, x, y, owner, &params);
}

LRESULT RunMainMenu(SkinView& view, SkinElement* element, UINT, WPARAM) {
  const std::optional<MenuContext> context = ContextFor(view, element);
  if (!context) return 0;
  BuiltMenu built = BuildMainMenu(*context);
  // If a plug-in already chose while the menu was being built, the popup is not shown and its
  // choice goes the same way as a tapped one.
  int32_t command = built.chosen != -1 ? built.chosen : static_cast<int32_t>(Show(*context, built.menu));
  command = AfterPlugins(context->core, built.menu, command);
  // The menu is destroyed before the command runs, because the command may open further menus or
  // dialogs of its own.
  menus::DestroyMenu(built.menu);
  if (command > 0) RepeatSeeks(*context, RunMainCommand(*context, static_cast<uint32_t>(command)));
  return 0;
}

LRESULT RunSeekMenu(SkinView& view, SkinElement* element, UINT, WPARAM) {
  const std::optional<MenuContext> context = ContextFor(view, element);
  if (!context) return 0;
  HMENU menu = BuildSeekMenu(*context);
  const uint32_t command = Show(*context, menu);
  menus::DestroyMenu(menu);
  // The answer is not used: this menu holds only the resume items, none of which repeats.
  if (command) RunSeekCommand(*context, command);
  return 0;
}

LRESULT RunEqPresetsMenu(SkinView& view, SkinElement* element, UINT, WPARAM) {
  const std::optional<MenuContext> context = ContextFor(view, element);
  if (!context) return 0;
  HMENU menu = BuildEqPresetsMenu();
  const uint32_t command = Show(*context, menu);
  menus::DestroyMenu(menu);
  if (command) RunPresetCommand(context->core, command);
  return 0;
}

LRESULT RunEqualizerMenu(SkinView& view, SkinElement* element, UINT, WPARAM) {
  if (const std::optional<MenuContext> context = ContextFor(view, element)) EqualizerMenu(*context);
  return 0;
}

void RunCustomMenu(SkinView& view, SkinElement* element, int32_t n) {
  const std::optional<MenuContext> context = ContextFor(view, element);
  if (!context) return;
  // The sum is formed in 64 bits because 100 + n could overflow a signed 32-bit integer for a very
  // large n.
  const auto kind = static_cast<uint32_t>(static_cast<int64_t>(kKindCustom) + n);
  HMENU menu = menus::CreatePopupMenu();
  const int32_t chosen = context->core.ExtendMenu(menu, kind, false, 0);
  // When no plug-in adds an item, nothing is shown, and a choice answered in the first step is
  // dropped as well.
  if (menus::GetMenuItemCount(menu) > 0) {
    const int32_t command = chosen != -1 ? chosen : static_cast<int32_t>(Show(*context, menu));
    if (command > 0) {
      // The plug-ins carry out the command in this second step. If they answer with a different
      // one, that is passed to them once more, but a further change is not followed. Show answers
      // 0 when the core is gone, so the test above keeps these calls away from it.
      const int32_t redirected = context->core.ExtendMenu(menu, kind, true, command);
      if (redirected != command) context->core.ExtendMenu(menu, kind, true, redirected);
    }
  }
  menus::DestroyMenu(menu);
}

intptr_t SkinView::ShowPlayMenu() {
  if (!core_) return 0;
  PlayerCore& core = *core_;
  int32_t chosen = -1;
  HMENU menu = BuildPlayMenu(core, &chosen);
  const int32_t command =
      chosen != -1 ? chosen
                   : static_cast<int32_t>(TrackSkinMenu(menu, ChoosePopupAlignment(0, 0) | menus::TPM_RETURNCMD, 0, 0, Window()));
  switch (command) {
    case 0: break;
    case 1: core.Play(0); break;
    case 2: core.Stop(1); break;
    default: core.ExtendMenu(menu, kKindPlay, true, command); break;
  }
  menus::DestroyMenu(menu);
  return command;
}

std::vector<std::string> SkinMenuNames() {
  // These names must match the comparisons in ShowNamedSkinMenu; a name it does not know gives no
  // result there.
  return {"main", "seek", "eqpresets", "equalizer", "play", "sample", "sample-horizontal"};
}

// Shows a menu at a given point and answers the chosen command without running the built-in ones;
// only the plug-ins get their second step. No value means no core or an unknown name, while 0
// means a dismissed menu or a core that went away.
std::optional<int32_t> ShowNamedSkinMenu(SkinView& view, std::string_view name, POINT at) {
  std::optional<MenuContext> context = ContextFor(view, nullptr);
  if (!context) return std::nullopt;
  context->at = at;
  // ContextFor chose the flags for the screen's origin, so they are computed again for the new
  // point.
  context->flags = ChoosePopupAlignment(at.x, at.y) | menus::TPM_RETURNCMD;
  PlayerCore& core = context->core;
  HMENU menu = nullptr;
  int32_t chosen = -1;
  // Optional because 0 is a real kind, the main menu's. An empty value equals neither kind below,
  // so menus without plug-in items skip that step.
  std::optional<uint32_t> kind;
  bool horizontal = false;
  if (name == "main") {
    BuiltMenu built = BuildMainMenu(*context);
    menu = built.menu;
    chosen = built.chosen;
    kind = kKindMain;
  } else if (name == "seek") {
    menu = BuildSeekMenu(*context);
  } else if (name == "eqpresets") {
    menu = BuildEqPresetsMenu();
  } else if (name == "equalizer") {
    menu = BuildEqualizerMenu(core);
  } else if (name == "play") {
    menu = BuildPlayMenu(core, &chosen);
    kind = kKindPlay;
  } else if (name == "sample" || name == "sample-horizontal") {
    menu = BuildSampleMenu();
    horizontal = name == "sample-horizontal";
  } else {
    return std::nullopt;
  }
  int32_t command = chosen;
  if (command == -1) {
    // The parameters are set up here instead of through TrackSkinMenu, which has no way to ask for
    // a horizontal menu.
    UberPopupMenuParams params = SkinMenuParams();
    params.horizontal = horizontal ? 1 : 0;
    command = static_cast<int32_t>(
        TrackUberPopupMenu(menu, context->flags, context->at.x, context->at.y, context->owner, &params));
  }
  if (!CoreOutlivedMenu(core)) {
    menus::DestroyMenu(menu);
    return 0;
  }
  if (kind == kKindMain)
    command = AfterPlugins(core, menu, command);
  else if (kind == kKindPlay && command != 1 && command != 2 && command != 0)
    command = core.ExtendMenu(menu, kKindPlay, true, command);
  menus::DestroyMenu(menu);
  return command;
}

}  // namespace orv
