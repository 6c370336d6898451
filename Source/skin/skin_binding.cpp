// The control table: the fixed meaning of a skin control's name, and the player action that runs when
// that control's element notifies the window.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/neighbours/media_library.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "metadata/media_item.h"
#include "platform/text/bstr.h"
#include "platform/text/case.h"
#include "platform/text/format.h"
#include "platform/text/number.h"
#include "platform/ui/message.h"
#include "pluginapi/host_messages.h"
#include "skin/skin.h"
#include "skin/skin_button.h"
#include "skin/skin_panel.h"
#include "skin/skin_binding.h"
#include "skin/skin_view.h"

namespace orv {

namespace {

using Row = SkinBinding::Row;

// Button actions of the main window, and the kinds of their events.
constexpr WPARAM ACTION_NEXT_HOLD_FF = 5;
constexpr WPARAM ACTION_BACK_HOLD_REWIND = 6;
constexpr WPARAM ACTION_VOLUME_UP = 8;
constexpr WPARAM ACTION_VOLUME_DOWN = 9;
constexpr WPARAM ACTION_ITEM_SCROLL_UP = 22;
constexpr WPARAM ACTION_ITEM_SCROLL_DOWN = 23;
constexpr WPARAM ACTION_ITEM_SCROLL_LEFT = 24;
constexpr WPARAM ACTION_ITEM_SCROLL_RIGHT = 25;
constexpr WPARAM ACTION_ITEM_SELECT = 26;
// PressAction derives these three kinds from a notification word; ButtonAction sends the first two
// as a pair.
constexpr LPARAM kActionPressed = 1;
constexpr LPARAM kActionReleased = 2;
constexpr LPARAM kActionCancelled = 7;

constexpr uint32_t kTagRating = 0x203EA;
// The rating stored for 0..5 stars.
constexpr std::array<int32_t, 6> kRatingValues = {0, 1, 25, 50, 75, 99};
constexpr int32_t kEqMaximum = 63;

// Table sections (first row, one past the last).
constexpr size_t kClickRows = 41;
// The bounds are row indexes into kControlTable and are kept by hand. A row added to the click
// section raises kClickRows and all later bounds by one, and the array size too. A name may stand
// in two sections: BACK is row 6 for a click and row 41 for a press.
constexpr size_t kPressFirst = 41, kPressEnd = 43;
constexpr size_t kPrefixFirst = 43, kPrefixEnd = 45;
constexpr size_t kValueFirst = 45, kValueEnd = 62;
constexpr size_t kToggleFirst = 62, kToggleEnd = 70;
constexpr size_t kLabelFirst = 70, kLabelEnd = 79;

// A row with this handler claims its name: a click on BACK or a tap on SONGTITLE ends here instead
// of going on to the core as an unknown command. The work of BACK and NEXT is done by their press
// rows.
LRESULT Nothing(SkinView&, SkinElement*, UINT, WPARAM) { return 0; }

// Runs `f` with the core when there is one.
template <class F>
LRESULT WithCore(SkinView& view, F&& f) {
  // `f` runs before this returns, so callers may capture their locals by reference. The answer is
  // 0 whether or not there was a core.
  if (PlayerCore* core = SkinBinding::Core(view)) f(*core);
  return 0;
}

// The distance is a template argument so that each table row can name a plain function: SEEKBACK10
// is SeekBy<-10000>, ten seconds back.
template <int32_t kMs>
LRESULT SeekBy(SkinView& view, SkinElement*, UINT, WPARAM) {
  return WithCore(view, [](PlayerCore& core) { core.SeekBy(kMs); });
}

// A press and a release of the main window's button action.
template <WPARAM kAction>
LRESULT ButtonAction(SkinView& view, SkinElement*, UINT, WPARAM) {
  if (HWND window = SkinBinding::Window(view)) {
    // Both messages are sent, not posted, so the window has finished with the press when the
    // release arrives.
    plat::ui::SendMessage(window, WMU_BUTTON_ACTION, kAction, kActionPressed);
    plat::ui::SendMessage(window, WMU_BUTTON_ACTION, kAction, kActionReleased);
  }
  return 0;
}

template <int32_t kCode, int32_t kValue>
LRESULT Eq(SkinView& view, SkinElement*, UINT, WPARAM) {
  return WithCore(view, [](PlayerCore& core) { core.SetEqValue(kCode, kValue); });
}

// A slider's notification word: position in the low 16 bits, range in the high 16.
int32_t PositionOf(WPARAM wParam) { return static_cast<int32_t>(wParam & 0xFFFF); }
// A word of 0x00C80032 is position 50 in a range of 200. The mask limits either half to 0..65535.
int32_t RangeOf(WPARAM wParam) { return static_cast<int32_t>((wParam >> 16) & 0xFFFF); }

// position / range of `scale`, truncated; none for a slider without range.
std::optional<int32_t> Scaled(int32_t position, int32_t range, double scale) {
  // A range of 0 would divide by zero. Position 50 of 200 on a scale of 255 is 63.75 and gives 63.
  if (range <= 0) return std::nullopt;
  return static_cast<int32_t>(static_cast<double>(position) / range * scale);
}

LRESULT Play(SkinView& view, SkinElement*, UINT, WPARAM) {
  return WithCore(view, [](PlayerCore& core) { core.Play(0); });
}
LRESULT Pause(SkinView& view, SkinElement*, UINT, WPARAM) {
  return WithCore(view, [](PlayerCore& core) { core.TogglePause(); });
}
LRESULT Stop(SkinView& view, SkinElement*, UINT, WPARAM) {
  return WithCore(view, [](PlayerCore& core) { core.Stop(1); });
}

LRESULT PlayPauseStop(SkinView& view, SkinElement* element, UINT, WPARAM) {
  // A skin may give this name to another kind of element, which is then ignored.
  if (!element->IsKind(kSkinKindCountButton)) return 0;
  return WithCore(view, [](PlayerCore& core) { core.PlayPauseStop(); });
}

LRESULT Browse(SkinView& view, SkinElement*, UINT, WPARAM) {
  return WithCore(view, [](PlayerCore& core) { core.OpenMedia(); });
}

// The next star count, stored on the playing item through the host messages the plug-ins use. The button
// shows it only once the playing item holds it: a rating that was not stored must not look stored.
LRESULT Rating(SkinView& view, SkinElement* element, UINT, WPARAM) {
  PlayerCore* core = SkinBinding::Core(view);
  if (!core || !element->IsKind(kSkinKindCountButton)) return 0;
  auto* button = static_cast<SkinCountButton*>(element);
  // Six states in a ring: from state 2 the next is 3 with the value 50, and from 5 it goes back to
  // 0.
  const int32_t next = (button->GetState() + 1) % static_cast<int32_t>(kRatingValues.size());
  const int32_t value = kRatingValues[static_cast<size_t>(next)];
  LibraryStatus status;
  core->SendHostMessage(HOSTMSG_LIBRARY_GET_STATUS, &status, sizeof status, nullptr, 0);
  // Without an open library nothing is rated and the button keeps its state.
  if (!status.isOpen) return 0;

  MediaItem* playing = nullptr;
  int32_t index = -1;
  core->SendHostMessage(HOSTMSG_GET_PLAYLIST_ITEM, &index, sizeof index, &playing, sizeof playing);
  // From here on `playing` holds a reference, which is given up after the rating has been
  // attempted, so an early return added in between must release it as well.
  if (!playing) return 0;
  Bstr source = nullptr;
  // Before anything is opened the core's item is an empty one: a rating there would be stored nowhere.
  const bool hasSource = Succeeded(playing->GetSource(&source)) && !plat::text::BstrView(source).empty();
  // Freed whether or not GetSource succeeded; SysFreeString accepts null.
  plat::text::SysFreeString(source);
  bool stored = false;
  if (hasSource) {
    // The rating is set on a new item and copied over by the update message. The playing item is
    // not written to directly, only read back afterwards.
    MediaItem* update = nullptr;
    core->SendHostMessage(HOSTMSG_CREATE_ITEM, nullptr, 0, &update, sizeof update);
    if (update) {
      if (ItemSetInt(*update, kTagRating, 0, value)) {
        core->SendHostMessage(HOSTMSG_UPDATE_CURRENT_TAGS, update, sizeof update, nullptr, 0);
        // The message answers the same whether or not it copied: the item itself tells.
        int32_t now = -1;
        stored = ItemGetInt(*playing, kTagRating, 0, &now) && now == value;
      }
      // Released on both outcomes, even when the rating could not be set on it.
      update->Release();
    }
  }
  playing->Release();
  if (stored) button->SetState(next);
  return 0;
}

LRESULT Open(SkinView& view, SkinElement*, UINT, WPARAM) {
  const HWND window = SkinBinding::Window(view);
  return WithCore(view, [window](PlayerCore& core) {
    const std::u16string answer = core.AskForMedia(0, window);
    // An empty answer leaves the playlist as it is.
    if (!answer.empty()) core.OpenReplacingPlaylist(answer, false);
  });
}

LRESULT Playlist(SkinView& view, SkinElement*, UINT, WPARAM) {
  const HWND window = SkinBinding::Window(view);
  return WithCore(view, [window](PlayerCore& core) { core.ShowPlaylistScreen(window, 0); });
}

template <int32_t kPages>
LRESULT ScrollPages(SkinView& view, SkinElement*, UINT, WPARAM) {
  // With false the core is given a number of pages, -1 or 1; PlaylistScrollBar passes true with a
  // position and its range.
  return WithCore(view, [](PlayerCore& core) { core.ScrollPlaylist(false, kPages, 0); });
}

template <bool kFlag>
LRESULT CycleVis(SkinView& view, SkinElement*, UINT, WPARAM) {
  return WithCore(view, [](PlayerCore& core) { core.CycleVisMode(kFlag); });
}

template <int32_t kDelta>
LRESULT ChangeVolume(SkinView& view, SkinElement*, UINT, WPARAM) {
  // VOLUMEMIN and VOLUMEMAX use steps of -255 and 255, as wide as the whole scale on which Volume
  // sets the level.
  return WithCore(view, [](PlayerCore& core) { core.ChangeVolume(kDelta); });
}

// Looks only in the skin the element belongs to. A control inside the panel belongs to the nested
// skin and does not find the panel from there. The cast relies on the kind given to FindElement.
SkinPanel* EqPanelOf(SkinElement* element) {
  Skin* skin = element->GetSkin();
  return skin ? static_cast<SkinPanel*>(skin->FindElement(kSkinKindPanel, u"EQPANEL")) : nullptr;
}

LRESULT EqPanelOpen(SkinView&, SkinElement* element, UINT, WPARAM) {
  if (SkinPanel* panel = EqPanelOf(element)) panel->SetVisible(true);
  return 0;
}

// The panel around the element comes first, whatever its name, so a close button inside a panel
// hides that panel. Only an element of a skin without a parent panel falls back to the EQPANEL of
// its own skin.
LRESULT EqPanelClose(SkinView&, SkinElement* element, UINT, WPARAM) {
  Skin* skin = element->GetSkin();
  SkinPanel* panel = skin ? skin->GetParentPanel() : nullptr;
  if (!panel) panel = EqPanelOf(element);
  if (panel) panel->SetVisible(false);
  return 0;
}

LRESULT EqPanelToggle(SkinView&, SkinElement* element, UINT, WPARAM) {
  if (SkinPanel* panel = EqPanelOf(element)) panel->SetVisible(!panel->IsVisible());
  return 0;
}

// The main window's hold actions of BACK and NEXT: pressed, then released inside or cancelled.
template <WPARAM kAction>
LRESULT PressAction(SkinView& view, SkinElement*, UINT, WPARAM wParam) {
  // The low word tells a press; with a low word of 0, a nonzero high word tells a release inside.
  // So 1 is pressed, 0x10000 released and 0 cancelled.
  const LPARAM kind = (wParam & 0xFFFF) ? kActionPressed : wParam > 0xFFFF ? kActionReleased : kActionCancelled;
  if (HWND window = SkinBinding::Window(view)) plat::ui::SendMessage(window, WMU_BUTTON_ACTION, kAction, kind);
  return 0;
}

// "SEEKBACK_%d" / "SEEKFWD_%d": n milliseconds; nothing for 0 or a name without a number.
std::optional<int32_t> NumberAfter(std::u16string_view name, size_t prefix) {
  // A name that ends with its prefix has no number. Text after the digits does not matter, as only
  // a conversion that consumed nothing is refused: with prefix 9, "SEEKBACK_5000" gives 5000.
  if (name.size() <= prefix) return std::nullopt;
  size_t end = 0;
  const int32_t value = plat::text::WcsToL(name.substr(prefix), &end);
  if (end == 0) return std::nullopt;
  return value;
}

constexpr int32_t kMaxNamedSeekMs = 3600 * 1000;

template <int32_t kDirection>
LRESULT SeekByName(SkinView& view, SkinElement* element, UINT, WPARAM) {
  // Cut to the same length as in DispatchControlMessage, so the number is read from the text that
  // was matched there.
  const std::u16string_view name = std::u16string_view(element->Name()).substr(0, SkinView::kMaxControlName);
  // These lengths must equal those of the two prefix rows in kControlTable, or the number would be
  // read from the wrong place.
  const size_t prefix = kDirection < 0 ? 9 : 8;  // "SEEKBACK_", "SEEKFWD_"
  const std::optional<int32_t> ms = NumberAfter(name, prefix);
  if (!ms || *ms == 0) return 0;
  // The skin's name may say anything: a step of at most an hour either way.
  const int32_t step = std::clamp(*ms, -kMaxNamedSeekMs, kMaxNamedSeekMs);
  // The limit is applied before the sign, so the product cannot overflow even for the lowest
  // integer. A negative number turns the direction round: "SEEKBACK_-5000" goes five seconds
  // forward.
  return WithCore(view, [&](PlayerCore& core) { core.SeekBy(kDirection * step); });
}

LRESULT PlaylistScrollBar(SkinView& view, SkinElement*, UINT, WPARAM wParam) {
  return WithCore(view, [wParam](PlayerCore& core) { core.ScrollPlaylist(true, PositionOf(wParam), RangeOf(wParam)); });
}

LRESULT Volume(SkinView& view, SkinElement* element, UINT, WPARAM wParam) {
  const int32_t position = PositionOf(wParam);
  const int32_t range = RangeOf(wParam);
  // Only the answer 2 counts as vertical; any other is treated as horizontal.
  const bool horizontal =
      element->HandleMessage(element->GetSkin()->GetWindow(), WMU_ELEMENT_GETORIENTATION, 0, 0) != 2;
  // A vertical slider's position grows against the volume, so it is taken from the range: position
  // 30 of 100 becomes 70, which is 178 of 255. Without a range there is no volume to set.
  const std::optional<int32_t> volume = Scaled(horizontal ? position : range - position, range, 255.0);
  if (!volume) return 0;
  return WithCore(view, [&](PlayerCore& core) { core.SetVolume(*volume); });
}

LRESULT Track(SkinView& view, SkinElement*, UINT message, WPARAM wParam) {
  return WithCore(view, [&](PlayerCore& core) {
    // While the slider is being dragged, only the raw notification word goes out, as event 24, and
    // Seek is not called. The final message sends -1 under the same event and then seeks once,
    // with position and range as a fraction.
    if (message == WMU_SKIN_VALUECHANGING) {
      core.SendPlayerEvent(24, static_cast<intptr_t>(wParam));
      return;
    }
    core.SendPlayerEvent(24, -1);
    // A slider of no range has no position to seek to (a scale of 0 would mean milliseconds).
    if (RangeOf(wParam) > 0)
      core.Seek(static_cast<uint32_t>(PositionOf(wParam)), static_cast<uint32_t>(RangeOf(wParam)));
  });
}

// Maps the slider onto 0..63, so position 50 of 100 gives 31. For positions within the range the
// narrowing to 8 bits loses nothing.
std::optional<int32_t> EqLevel(WPARAM wParam) {
  const std::optional<int32_t> level = Scaled(PositionOf(wParam), RangeOf(wParam), kEqMaximum);
  if (!level) return std::nullopt;
  return static_cast<int8_t>(*level);
}

LRESULT Preamp(SkinView& view, SkinElement*, UINT message, WPARAM wParam) {
  const std::optional<int32_t> level = EqLevel(wParam);
  // The level is set once, when the slider has come to rest; the messages during a drag are
  // ignored.
  if (message != WMU_SKIN_VALUECHANGED || !level) return 0;
  return WithCore(view, [&](PlayerCore& core) { core.SetEqValue(-1, *level); });
}

// Ten rows share this handler, which is not told its row. It finds the band by asking the
// element's own skin for each slider name and comparing pointers. Of two sliders with the same
// name only the first is found, so the second sets nothing.
LRESULT EqBand(SkinView& view, SkinElement* element, UINT message, WPARAM wParam) {
  const std::optional<int32_t> level = EqLevel(wParam);
  Skin* skin = element->GetSkin();
  if (message != WMU_SKIN_VALUECHANGED || !level || !skin) return 0;
  for (int32_t band = 0; band < 10; ++band) {
    if (skin->FindElement(kSkinKindSlider, plat::text::Format(u"EQUALIZER%d", band)) != element) continue;
    return WithCore(view, [&](PlayerCore& core) { core.SetEqValue(band, *level); });
  }
  return 0;
}

// A wheel of steps: each step one way or the other, and the release selects.
template <WPARAM kBack, WPARAM kForward>
LRESULT ScrollWheel(SkinView& view, SkinElement*, UINT message, WPARAM wParam) {
  // The final message keeps this value and selects. A step message replaces it with a scroll
  // action.
  WPARAM action = ACTION_ITEM_SELECT;
  // The low word is signed here: 1 scrolls forward and 0xFFFF, which is -1, scrolls back. Zero
  // counts as a step back.
  if (message == WMU_SKIN_VALUECHANGING) action = static_cast<int16_t>(wParam & 0xFFFF) < 1 ? kBack : kForward;
  if (HWND window = SkinBinding::Window(view)) {
    plat::ui::SendMessage(window, WMU_BUTTON_ACTION, action, kActionPressed);
    plat::ui::SendMessage(window, WMU_BUTTON_ACTION, action, kActionReleased);
  }
  return 0;
}

// For this control, REPEAT and MUTE, wParam holds the new state. The core is set to it rather than
// flipped, so the two cannot drift apart.
LRESULT Shuffle(SkinView& view, SkinElement*, UINT, WPARAM wParam) {
  return WithCore(view, [wParam](PlayerCore& core) { core.SetShuffle(wParam != 0); });
}
LRESULT Repeat(SkinView& view, SkinElement*, UINT, WPARAM wParam) {
  return WithCore(view, [wParam](PlayerCore& core) { core.SetRepeat(wParam != 0); });
}
LRESULT Mute(SkinView& view, SkinElement*, UINT, WPARAM wParam) {
  return WithCore(view, [wParam](PlayerCore& core) { core.SetMute(wParam != 0); });
}

LRESULT EqOn(SkinView& view, SkinElement* element, UINT, WPARAM) {
  return WithCore(view, [&](PlayerCore& core) {
    // Unlike the shuffle control, this ignores wParam and flips the value the core holds.
    core.SetEqValue(-2, core.GetEqValue(-2) ? 0 : 1);
    // The value is read again after it was set, so the EQUALIZER control of the same skin shows
    // what the core has, not what was asked for.
    SkinBinding::SetOnOff(view, element->GetSkin(), u"EQUALIZER", core.GetEqValue(-2) != 0);
  });
}

LRESULT AutoOn(SkinView& view, SkinElement*, UINT, WPARAM) {
  // Flips the core's value in the same way as EqOn, but leaves the controls alone.
  return WithCore(view, [](PlayerCore& core) { core.SetEqValue(-3, core.GetEqValue(-3) ? 0 : 1); });
}

// The control flipped itself when tapped; when the core could not follow (nothing to play) it must not
// claim playback, so it is set back to what the core does.
LRESULT PlayPause(SkinView& view, SkinElement*, UINT, WPARAM) {
  WithCore(view, [](PlayerCore& core) {
    if (core.IsPlaying())
      core.TogglePause();
    else
      core.Play(0);
  });
  // Runs after the core has acted, and also when there is no core, since WithCore simply returns
  // then.
  view.UpdatePlayState();
  return 0;
}

LRESULT DspToggle(SkinView& view, SkinElement*, UINT, WPARAM wParam) {
  // This goes to the settings and not to the core, so it takes effect without one.
  SkinBinding::SettingsOf(view).SetDspEnabled(wParam != 0);
  return 0;
}

LRESULT TimeMode(SkinView& view, SkinElement*, UINT, WPARAM) {
  return WithCore(view, [](PlayerCore& core) { core.SendPlayerEvent(11, 0); });
}

// A tap on the playlist's area steps the visualization, but only while the display tick runs.
LRESULT PlaylistList(SkinView& view, SkinElement*, UINT, WPARAM) {
  PlayerCore* core = SkinBinding::Core(view);
  if (!core || !core->mainWindow().IsDisplayTickRunning()) return 0;
  core->CycleVisMode(false);
  // DispatchControlMessage drops the handlers' answers and returns 0, so this 1 does not reach the
  // window.
  return 1;
}

// The sections must stay in this order, because the bounds above select them by index. Rows of the
// value section receive both the changing and the changed message: Volume and PlaylistScrollBar
// act on either, while Track, Preamp, EqBand and ScrollWheel tell them apart.
constexpr std::array<Row, 79> kControlTable = {{
    // WMU_SKIN_CLICKED, whole name.
    {u"PLAY", &Play},
    {u"PAUSE", &Pause},
    {u"STOP", &Stop},
    {u"PLAYPAUSESTOP", &PlayPauseStop},
    {u"BROWSE", &Browse},
    {u"RATING", &Rating},
    {u"BACK", &Nothing},
    {u"NEXT", &Nothing},
    {u"OPEN", &Open},
    {u"MENU", &RunMainMenu},
    {u"PLAYLIST", &Playlist},
    {u"PLAYLISTSCROLLUP", &ScrollPages<-1>},
    {u"PLAYLISTSCROLLDOWN", &ScrollPages<1>},
    {u"VISSMALL", &CycleVis<false>},
    {u"VISLARGE", &CycleVis<false>},
    {u"VISTOGGLE", &CycleVis<true>},
    {u"SEEKMENU", &RunSeekMenu},
    {u"SEEKBACK10", &SeekBy<-10000>},
    {u"SEEKFWD10", &SeekBy<10000>},
    {u"SEEKBACK60", &SeekBy<-60000>},
    {u"SEEKFWD60", &SeekBy<60000>},
    {u"SEEKBACK300", &SeekBy<-300000>},
    {u"SEEKFWD300", &SeekBy<300000>},
    {u"SEEKBACK900", &SeekBy<-900000>},
    {u"SEEKFWD900", &SeekBy<900000>},
    {u"EQPRESETS", &RunEqPresetsMenu},
    {u"VOLUMEUP", &ButtonAction<ACTION_VOLUME_UP>},
    {u"VOLUMEDOWN", &ButtonAction<ACTION_VOLUME_DOWN>},
    {u"VOLUMEMIN", &ChangeVolume<-255>},
    {u"VOLUMEMAX", &ChangeVolume<255>},
    {u"SCROLLUP", &ButtonAction<ACTION_ITEM_SCROLL_UP>},
    {u"SCROLLDOWN", &ButtonAction<ACTION_ITEM_SCROLL_DOWN>},
    {u"SCROLLLEFT", &ButtonAction<ACTION_ITEM_SCROLL_LEFT>},
    {u"SCROLLRIGHT", &ButtonAction<ACTION_ITEM_SCROLL_RIGHT>},
    {u"SCROLLSELECT", &ButtonAction<ACTION_ITEM_SELECT>},
    {u"EQPANELOPEN", &EqPanelOpen},
    {u"EQPANELCLOSE", &EqPanelClose},
    {u"EQPANELTOGGLE", &EqPanelToggle},
    {u"EQNEXT", &Eq<-11, -14>},
    {u"EQPREV", &Eq<-11, -13>},
    {u"EQADD", &Eq<-10, -8>},
    // WMU_SKIN_PRESSED.
    {u"BACK", &PressAction<ACTION_BACK_HOLD_REWIND>},
    {u"NEXT", &PressAction<ACTION_NEXT_HOLD_FF>},
    // WMU_SKIN_CLICKED, by prefix.
    {u"SEEKBACK_", &SeekByName<-1>},
    {u"SEEKFWD_", &SeekByName<1>},
    // WMU_SKIN_VALUECHANGING and WMU_SKIN_VALUECHANGED.
    {u"PLAYLISTSCROLLBAR", &PlaylistScrollBar},
    {u"VOLUME", &Volume},
    {u"TRACK", &Track},
    {u"STEREO", &Nothing},
    {u"PREAMP", &Preamp},
    {u"EQUALIZER0", &EqBand},
    {u"EQUALIZER1", &EqBand},
    {u"EQUALIZER2", &EqBand},
    {u"EQUALIZER3", &EqBand},
    {u"EQUALIZER4", &EqBand},
    {u"EQUALIZER5", &EqBand},
    {u"EQUALIZER6", &EqBand},
    {u"EQUALIZER7", &EqBand},
    {u"EQUALIZER8", &EqBand},
    {u"EQUALIZER9", &EqBand},
    {u"SCROLLUPDOWN", &ScrollWheel<ACTION_ITEM_SCROLL_UP, ACTION_ITEM_SCROLL_DOWN>},
    {u"SCROLLLEFTRIGHT", &ScrollWheel<ACTION_ITEM_SCROLL_LEFT, ACTION_ITEM_SCROLL_RIGHT>},
    // WMU_SKIN_TOGGLED.
    {u"SHUFFLE", &Shuffle},
    {u"REPEAT", &Repeat},
    {u"MUTE", &Mute},
    {u"EQUALIZER", &RunEqualizerMenu},
    {u"EQON", &EqOn},
    {u"AUTOON", &AutoOn},
    {u"PLAYPAUSE", &PlayPause},
    {u"DSPTOGGLE", &DspToggle},
    // WMU_SKIN_LABELCLICKED.
    {u"SONGTITLE", &Nothing},
    {u"TRACKVIEW", &TimeMode},
    {u"TRACKVIEW100H", &TimeMode},
    {u"TRACKVIEWH", &TimeMode},
    {u"TRACKVIEWM", &TimeMode},
    {u"TRACKVIEWS", &TimeMode},
    {u"TRACKVIEWSIGN", &TimeMode},
    {u"EQNAME", &Eq<-11, -8>},
    {u"PLAYLISTLIST", &PlaylistList},
}};

// The first row of [first, end) whose name equals `name` (any case).
const Row* FindRow(std::u16string_view name, size_t first, size_t end) {
  // Only the given section is searched, with `end` left out, so the message decides which BACK is
  // found: the click row does nothing, the press row sends the hold action.
  for (size_t i = first; i < end; ++i)
    if (plat::text::EqualsNoCase(kControlTable[i].name, name)) return &kControlTable[i];
  return nullptr;
}

// CUSTOMMENU_n: a popup the plug-ins may fill (menu kind 100 + n).
bool IsCustomMenu(SkinView& view, SkinElement* element, std::u16string_view name) {
  constexpr std::u16string_view kPrefix = u"CUSTOMMENU_";
  if (!plat::text::StartsWithNoCase(name, kPrefix)) return false;
  const std::optional<int32_t> n = NumberAfter(name, kPrefix.size());
  // CUSTOMMENU_ without a number is not taken as a menu; the answer false lets the caller pass the
  // name to the core.
  if (!n) return false;
  RunCustomMenu(view, element, *n);
  return true;
}

}  // namespace

// The message selects the table section and the element's name the row. Clicks, toggles and label
// taps with unknown names go on to the core as named commands; unknown sliders and presses are
// dropped.
LRESULT SkinView::DispatchControlMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)window;
  auto* element = reinterpret_cast<SkinElement*>(lParam);
  if (!element) return 0;
  // A copy, because the name is still needed after a handler has run: the loop over the value rows
  // goes on comparing it.
  const std::u16string name(std::u16string_view(element->Name()).substr(0, kMaxControlName));
  auto named = [&] {
    if (core_) core_->RunNamedSkinCommand(name, message, wParam);
  };
  if (message == WMU_SKIN_CLICKED) {
    // Clicks are tried in a fixed order: whole name, the two SEEK prefixes, CUSTOMMENU_n and last
    // the core.
    const Row* row = FindRow(name, 0, kClickRows);
    if (!row) {
      for (size_t i = kPrefixFirst; i < kPrefixEnd && !row; ++i)
        if (plat::text::StartsWithNoCase(name, kControlTable[i].name)) row = &kControlTable[i];
    }
    if (row)
      row->handler(*this, element, message, wParam);
    else if (!IsCustomMenu(*this, element, name))
      named();
  } else if (message == WMU_SKIN_VALUECHANGING || message == WMU_SKIN_VALUECHANGED) {
    // The loop does not stop at a match. The names in this section differ, so no more than one
    // handler runs for a message.
    for (size_t i = kValueFirst; i < kValueEnd; ++i)
      if (plat::text::EqualsNoCase(kControlTable[i].name, name))
        kControlTable[i].handler(*this, element, message, wParam);
  } else if (message == WMU_SKIN_TOGGLED || message == WMU_SKIN_LABELCLICKED) {
    const bool toggled = message == WMU_SKIN_TOGGLED;
    if (const Row* row = FindRow(name, toggled ? kToggleFirst : kLabelFirst, toggled ? kToggleEnd : kLabelEnd))
      row->handler(*this, element, message, wParam);
    else
      named();
  } else if (message == WMU_SKIN_PRESSED) {
    if (const Row* row = FindRow(name, kPressFirst, kPressEnd)) row->handler(*this, element, message, wParam);
  }
  return 0;
}

// Runs a click by name without a control on the skin. Only whole names of the click section are
// known here: the prefix rows, custom menus and the core's named commands are not tried, and an
// unknown name does nothing.
intptr_t SkinView::RunClickCommand(const SkinClickCommand* command) {
  if (!command || !command->name || command->message != WMU_SKIN_CLICKED) return 0;
  // The handlers expect an element, so a button stands in for the control. It is not a count
  // button, and PLAYPAUSESTOP and RATING, which insist on one, return without acting.
  SkinElement* button = CreateSkinElementOfKind(skin_.get(), kSkinKindButton);
  if (!button) return 0;
  button->SetName(command->name);
  for (size_t i = 0; i < kClickRows; ++i)
    if (plat::text::EqualsNoCase(kControlTable[i].name, command->name))
      kControlTable[i].handler(*this, button, command->message, command->wParam);
  // The button lives for this call only, so a handler in the click section must not keep the
  // pointer it is given.
  DeleteSkinElement(button);
  return 0;
}

}  // namespace orv
