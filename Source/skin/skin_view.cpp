/*
 * Pushes the player's state into the elements of the loaded skin, which are found by name.
 * Numbered events enter through OnEvent, which dispatches them to methods that format a text or
 * value and hand it to a label, button or slider; an element the skin lacks is skipped. The title,
 * rates, channels, times and lock state are kept in members, so RefreshAll can show them again
 * after SetSkin has put in another skin, which by itself fills no labels. Sentinel arguments (-666
 * for rates and channels, -1 for times, a null title) mean "show the stored value again". A
 * factory wrapper at the end makes this view the one the core creates.
 */
#include "skin/skin_view.h"

#include <algorithm>
#include <array>

#include "core/core_strings.h"
#include "core/display_refresh.h"
#include "core/media_item_ref.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "metadata/media_item.h"
#include "platform/gdi/gdi.h"
#include "platform/power/power.h"
#include "platform/text/bstr.h"
#include "platform/text/format.h"
#include "platform/time/time.h"
#include "platform/ui/message.h"
#include "platform/ui/system.h"
#include "playlist/color_scheme.h"
#include "skin/dib.h"
#include "skin/skin.h"
#include "skin/skin_button.h"
#include "skin/skin_label.h"
#include "skin/skin_panel.h"
#include "skin/ui_cache.h"

namespace orv {
namespace {

namespace gdi = plat::gdi;
using plat::text::Format;

constexpr int32_t kEqMaximum = 63;
constexpr int32_t kVolumeMaximum = 255;
// The item's integer rating tag.
constexpr uint32_t kTagRating = 0x203EA;
// A label name is read up to this many characters.
constexpr size_t kMaxLabelName = 127;
// Also sizes the array ParseTagNumbers fills, so its loop bound and its storage change together.
constexpr int32_t kMaxTagNumbers = 6;

// The fields that ShowTrackInfo shows and hides together (any kind).
constexpr std::array<std::u16string_view, 14> kTrackInfoControls = {
    u"SONGTITLE", u"MONO",          u"STEREO",        u"BITRATE",    u"KHZ",        u"TRACK",      u"TRACKLENGTH",
    u"TRACKVIEW", u"TRACKVIEWSIGN", u"TRACKVIEW100H", u"TRACKVIEWH", u"TRACKVIEWM", u"TRACKVIEWS", u"EQNAME"};

std::u16string TwoDigits(int32_t value) { return Format(u"%02d", value); }

// "TAG_%d_%d..." as a scan reads it: the numbers matched before the first mismatch, at most six.
int32_t ParseTagNumbers(std::u16string_view name, std::array<int32_t, kMaxTagNumbers>* numbers) {
  // "TAG_12_-5x" gives 12 and -5 and a count of 2, the x ending the scan. "TAG__..." gives 0,
  // because no digit follows the prefix; ShowTags relies on that to tell its format labels from
  // numbered ones.
  constexpr std::u16string_view kPrefix = u"TAG_";
  if (name.substr(0, kPrefix.size()) != kPrefix) return 0;
  size_t at = kPrefix.size();
  int32_t count = 0;
  while (count < kMaxTagNumbers) {
    if (count > 0) {
      // Every number after the first needs its own underscore. A trailing one, as in "TAG_7_", is
      // consumed but adds no number.
      if (at >= name.size() || name[at] != u'_') break;
      ++at;
    }
    const bool negative = at < name.size() && name[at] == u'-';
    size_t digits = at + (negative ? 1 : 0);
    int64_t value = 0;
    const size_t first = digits;
    while (digits < name.size() && name[digits] >= u'0' && name[digits] <= u'9') {
      // Saturates at each digit, so a long run of digits can overflow neither the 64-bit product
      // nor the later narrowing, with or without the minus.
      value = std::min<int64_t>(value * 10 + (name[digits] - u'0'), INT32_MAX);
      ++digits;
    }
    // A lone minus sign is not a number; the count stays at what was matched before it.
    if (digits == first) break;
    (*numbers)[static_cast<size_t>(count++)] = static_cast<int32_t>(negative ? -value : value);
    at = digits;
  }
  return count;
}

}  // namespace

// Picks the frame for the BATTERY control. On mains power it is 1 while charging and 0 otherwise;
// on battery, 2 is critical, 3 an unknown charge, and 4 upwards one frame per ten percent, so 57%
// gives 9 and 100% gives 14. A null status counts as 0.
int32_t BatteryState(const plat::power::PowerStatus* status) {
  if (!status) return 0;
  // 255 means the flags are unknown. Taken as bits it would have both the charging and the
  // critical bit set, so it is read as no flags.
  const uint8_t flag = status->batteryFlag == 255 ? 0 : status->batteryFlag;
  if (status->acLineStatus == 1) return (flag & 8) ? 1 : 0;
  if (flag & 4) return 2;
  if (status->batteryLifePercent < 255) return 4 + status->batteryLifePercent / 10;
  return 3;
}

// Returns the alignment flags for a popup menu so that it opens towards the middle of the screen.
// On a 240 x 320 screen the point (200, 40) gives 8 | 0: right-aligned and top-aligned, extending
// left and down. A point exactly on a middle line is centred on that axis.
uint32_t ChoosePopupAlignment(int32_t x, int32_t y) {
  const int32_t midX = plat::ui::GetSystemMetrics(plat::ui::SM_CXSCREEN) / 2;
  const int32_t midY = plat::ui::GetSystemMetrics(plat::ui::SM_CYSCREEN) / 2;
  const uint32_t horizontal = x < midX ? 0 : x == midX ? 4 : 8;
  const uint32_t vertical = y < midY ? 0 : y == midY ? 16 : 32;
  return horizontal | vertical;
}

// The last refresh is set an hour back so that the first PeriodicRefresh does not wait out its
// interval. The adjuster is named with its namespace because the member AdjustColour would
// otherwise hide the free function.
SkinView::SkinView(PlayerCore* core)
    : core_(core),
      title_(CoreText(kStrWelcome) + u" 4.1"),
      lastPeriodicRefresh_(plat::time::GetTickCount() - 3600000) {
  // The playlist's colours take the skin's hue and saturation shift as the skin's own images do.
  SetPlaylistColourAdjuster(&orv::AdjustColour);
}

// Goes through Destroy so that the image cache is released along with the skin.
SkinView::~SkinView() { Destroy(); }

Settings& SkinView::settings() const { return core_ ? core_->settings() : GetSettings(); }

HWND SkinView::Window() { return skin_ ? skin_->GetWindow() : nullptr; }

SkinLabel* SkinView::Label(Skin* skin, std::u16string_view name) const {
  // LABEL and LABEL2 both answer the label kind.
  return skin ? static_cast<SkinLabel*>(skin->FindElement(kSkinKindLabel, name)) : nullptr;
}

// Does nothing if the skin has no such label. The flag and the text are passed as pointers to
// locals, so they are valid only during the HandleMessage call.
void SkinView::SetLabelText(std::u16string_view name, std::u16string_view text, bool allowGdiText) {
  SkinLabel* label = Label(skin_.get(), name);
  if (!label) return;
  int32_t allow = 1;
  // A view need not end in a zero, but the message carries a bare C string.
  const std::u16string terminated(text);
  label->HandleMessage(skin_->GetWindow(), WMU_ELEMENT_SETTEXT, allowGdiText ? reinterpret_cast<WPARAM>(&allow) : 0,
                       reinterpret_cast<LPARAM>(terminated.c_str()));
}

// Takes the skin as a parameter because the equalizer controls may also sit in a panel's nested
// skin; a null skin is ignored.
void SkinView::SetOnOff(Skin* skin, std::u16string_view name, bool on) {
  if (!skin) return;
  if (auto* element = static_cast<SkinOnOff*>(skin->FindElement(kSkinKindOnOff, name))) element->SetState(on ? 1 : 0);
}

void SkinView::SetCount(std::u16string_view name, int32_t state) {
  if (!skin_) return;
  if (auto* element = static_cast<SkinCountButton*>(skin_->FindElement(kSkinKindCountButton, name)))
    element->SetState(state);
}

// The value is widened through uint32_t so that a negative one is not sign-extended into a 64-bit
// WPARAM.
void SkinView::SetSliderValue(Skin* skin, std::u16string_view name, int32_t value, int32_t maximum) {
  if (!skin) return;
  if (SkinElement* slider = skin->FindElement(kSkinKindSlider, name))
    slider->HandleMessage(skin->GetWindow(), WMU_ELEMENT_SETVALUE, static_cast<WPARAM>(static_cast<uint32_t>(value)),
                          maximum);
}

// The old skin is let go before the cache and before the new one is stored. The order matters: a
// release made after the new skin had filled the cache would drop its images.
void SkinView::SetSkin(std::shared_ptr<Skin> skin) {
  if (skin_) {
    skin_.reset();
    // The cache holds the images of the skin it was filled for.
    UICache::Release();
  }
  skin_ = std::move(skin);
  // These are element indices of the old skin and would name unrelated elements in the new one.
  // ShowTags collects them again.
  tagLabels_.clear();
  // The origin last applied is the new skin's own (a skin fitted to the screen may be placed off the corner).
  scrollX_ = skin_ ? skin_->GetScrollX() : 0;
  scrollY_ = skin_ ? skin_->GetScrollY() : 0;
}

// May be called repeatedly: without a skin the cache is left alone. The scroll origin and the
// stored player values stay as they are.
void SkinView::Destroy() {
  if (skin_) {
    skin_.reset();
    UICache::Release();
  }
  tagLabels_.clear();
}

bool SkinView::HasElementArea(std::u16string_view element) { return skin_ && skin_->HasElementArea(element); }

// Succeeds only if the skin reports an area for the element; GetElementRect has no such condition.
// On false, *area is left unwritten.
bool SkinView::GetElementArea(std::u16string_view element, RECT* area) {
  SkinElement* found = skin_ && HasElementArea(element) ? skin_->FindElementByName(element) : nullptr;
  if (!found) return false;
  found->GetRect(area);
  return true;
}

// Kind 0 searches by name alone; another value also requires that kind. On false, *rect is left
// unwritten.
bool SkinView::GetElementRect(std::u16string_view element, int32_t kind, RECT* rect) {
  if (!skin_) return false;
  SkinElement* found = kind ? skin_->FindElement(kind, element) : skin_->FindElementByName(element);
  if (!found) return false;
  found->GetRect(rect);
  return true;
}

// The namespace qualifier is essential: without it the call would find this member and recurse.
uint32_t SkinView::AdjustColour(uint32_t colour, int32_t hue, int32_t saturation) {
  return orv::AdjustColour(colour, hue, saturation);
}

std::u16string SkinView::GetPackagePath() { return skin_ ? skin_->GetPath() : std::u16string(); }

bool SkinView::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool usePaintStruct) {
  return skin_ && skin_->HandleWindowMessage(window, message, wParam, lParam, usePaintStruct);
}

std::optional<std::u16string> SkinView::LoadPackageTextFile(std::u16string_view fileName) {
  return skin_ ? skin_->LoadPackageTextFile(fileName) : std::nullopt;
}

// ---- Title and stream values ---------------------------------------------------------------------------

void SkinView::SetSongTitle(const char16_t* title, int32_t index, int32_t count) {
  // A null title shows the stored one again and is never skipped as unchanged, but the index and
  // count are still replaced by the arguments. The index is zero-based and -1 means none: index 4
  // of 12 shows "5 of 12", while -1 leaves the index labels empty.
  if (!skin_) return;
  // Cut before the comparison, since title_ holds the cut form; otherwise an overlong title would
  // look new on every call.
  std::u16string_view given = title ? std::u16string_view(title).substr(0, kMaxTitle) : std::u16string_view();
  if (title && given == title_ && index == playlistIndex_ && count == playlistCount_) return;
  playlistIndex_ = index;
  playlistCount_ = count;
  if (title) title_.assign(given);

  SetLabelText(u"SONGTITLE", title_, true);
  if (HWND window = skin_->GetWindow()) {
    // The message is read after this call has returned, when title_ may already have changed, so
    // it carries its own copy.
    plat::text::Bstr copy = plat::text::SysAllocString(std::u16string_view(title_));
    // The receiver frees the copy; a post that did not go out leaves it with us.
    if (!plat::ui::PostMessage(window, WMU_TITLE_CHANGED, 0, reinterpret_cast<LPARAM>(copy)))
      plat::text::SysFreeString(copy);
  }
  SetLabelText(u"PLAYLISTINDEX", index >= 0 ? Format(u"%d", index + 1) : std::u16string(), true);
  SetLabelText(u"PLAYLISTCOUNT", count > 0 ? Format(u"%d", count) : std::u16string(), true);
  SetLabelText(u"PLAYLISTINDEXCOUNT",
               index >= 0 && count > 0 ? Format(u"%d of %d", index + 1, count) : std::u16string(), true);
}

void SkinView::SetBitrate(int32_t kbps) {
  if (!skin_) return;
  // -666 keeps the stored rate and only shows it again. A negative rate is stored with its sign
  // but displayed without it, so -128 shows as 128.
  if (kbps != -666) bitrate_ = kbps;
  // No stream (none loaded, or the list has ended) shows no rate rather than 0.
  SetLabelText(u"BITRATE",
               bitrate_ == 0 ? std::u16string()
                             : Format(u"%3d", bitrate_ < 0 ? -static_cast<int64_t>(bitrate_) : bitrate_));
}

void SkinView::SetSampleRate(int32_t khz) {
  if (!skin_) return;
  if (khz != -666) sampleRateKhz_ = khz;
  SetLabelText(u"KHZ", sampleRateKhz_ == 0 ? std::u16string() : Format(u"%d", sampleRateKhz_));
}

void SkinView::SetChannels(int32_t channels) {
  if (!skin_) return;
  if (channels != -666) {
    // Counts outside 0..2 change nothing. 0 is accepted and turns both MONO and STEREO off.
    if (channels < 0 || channels > 2) return;
    channels_ = channels;
  }
  SetOnOff(skin_.get(), u"MONO", channels_ == 1);
  SetOnOff(skin_.get(), u"STEREO", channels_ == 2);
}

// ---- Time ----------------------------------------------------------------------------------------------

void SkinView::SetTimeLabel(SkinLabel* label, char16_t sign, int32_t hours, int32_t minutes, int32_t seconds) {
  // The first character is the place of the sign. With a blank sign, 123 hours put the 1 there and
  // leave 23, giving "123:04:05" without widening the text; with a minus sign the hours are
  // printed whole.
  char16_t c = sign;
  int32_t h = hours;
  // Only a blank sign gives its place to the hundreds of hours.
  if (c == u' ' && h >= 100 && h <= 999) {
    c = static_cast<char16_t>(u'0' + h / 100);
    h %= 100;
  }
  std::u16string text = std::u16string(1, c) + Format(u"%02d:%02d:%02d", h, minutes, seconds);
  const HWND window = skin_->GetWindow();
  // The label itself measures the text in its own font, so the choice between the long and the
  // short form follows the skin.
  const LRESULT width =
      label->HandleMessage(window, WMU_ELEMENT_MEASURETEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  if (width > label->HandleMessage(window, WMU_ELEMENT_GETTEXTSPACE, 0, 0)) {
    // Starts from the original hours, since h may have lost its hundreds. 2:05:09 becomes 125
    // minutes: the 1 takes a blank sign's place and the text is "125:09", or "-125:09" with a
    // minus.
    int32_t totalMinutes = hours * 60 + minutes;
    c = sign;
    if (c == u' ' && totalMinutes >= 100 && totalMinutes <= 999) {
      c = static_cast<char16_t>(u'0' + totalMinutes / 100);
      totalMinutes %= 100;
    }
    text = std::u16string(1, c) + Format(u"%02d:%02d", totalMinutes, seconds);
  }
  label->HandleMessage(window, WMU_ELEMENT_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Spreads the time over separate labels. A unit whose label is missing is folded into the next
// smaller one: without TRACKVIEWH, 1:02:03 shows 62 minutes, and if TRACKVIEWM is missing too,
// 3723 seconds.
void SkinView::SetSplitTime(char16_t sign, int32_t hours, int32_t minutes, int32_t seconds) {
  Skin* skin = skin_.get();
  SetLabelText(u"TRACKVIEWSIGN", std::u16string(1, sign));
  int32_t h = hours;
  if (Label(skin, u"TRACKVIEW100H")) {
    SetLabelText(u"TRACKVIEW100H", Format(u"%01d", h / 100));
    // The hundreds are taken off only when they have a label of their own; otherwise TRACKVIEWH
    // shows all the hours, with three digits if needed.
    h %= 100;
  }
  int32_t m = minutes;
  if (Label(skin, u"TRACKVIEWH"))
    SetLabelText(u"TRACKVIEWH", TwoDigits(h));
  else
    m += hours * 60;
  int32_t s = seconds;
  if (Label(skin, u"TRACKVIEWM"))
    SetLabelText(u"TRACKVIEWM", TwoDigits(m));
  else
    s += m * 60;
  SetLabelText(u"TRACKVIEWS", TwoDigits(s));
}

void SkinView::UpdateTime(int32_t lengthSeconds, int32_t hours, int32_t minutes, int32_t seconds) {
  if (!skin_) return;
  int32_t length = lengthSeconds;
  bool notSeekable = false;
  // A length of -1 keeps the stored one. Zero or another negative number marks a stream that
  // cannot be sought, its magnitude being the length: -240 is 240 seconds with the slider's
  // maximum held at 0.
  if (length != -1 && length < 1) {
    // Negating INT32_MIN would overflow, so it is replaced by the largest length.
    length = length == INT32_MIN ? INT32_MAX : -length;
    notSeekable = true;
  }
  // The position is replaced only as a whole; a -1 in any part keeps the stored one.
  if (hours != -1 && minutes != -1 && seconds != -1) {
    posHours_ = hours;
    posMinutes_ = minutes;
    posSeconds_ = seconds;
  }
  if (length >= 0) lengthSeconds_ = length;

  int32_t h = posHours_, m = posMinutes_, s = posSeconds_;
  // While the thumb is held, the value packs its pixel position in the low 16 bits and the track
  // length in the high 16, as the slider's ValueWord does; -1 means it is not held.
  const int32_t heldRange = (heldTrackValue_ >> 16) & 0xFFFF;
  // A slider of no length (a zero-length track) previews nothing: the reported position stays.
  if (heldTrackValue_ != -1 && lengthSeconds_ > 0 && heldRange > 0) {
    // The held thumb stands in for the reported position: pixel 50 of 200 in a 300-second track
    // gives 75 seconds, 0:01:15. The product is taken in double because 16 bits times a long
    // length can exceed 32 bits.
    const auto at = static_cast<int64_t>(static_cast<double>(heldTrackValue_ & 0xFFFF) * lengthSeconds_ / heldRange);
    h = static_cast<int32_t>(at / 3600);
    m = static_cast<int32_t>(at / 60 % 60);
    s = static_cast<int32_t>(at % 60);
  }
  const int64_t position = int64_t{h} * 3600 + int64_t{m} * 60 + s;

  // A maximum of 0 tells the slider that there is no range to move over.
  const int32_t maximum = lengthSeconds_ == 0 || notSeekable ? 0 : lengthSeconds_;
  SetSliderValue(skin_.get(), u"TRACK", static_cast<int32_t>(position), maximum);

  if (SkinLabel* label = Label(skin_.get(), u"TRACKLENGTH")) {
    if (lengthSeconds_ >= 1)
      SetTimeLabel(label, u' ', h, m, s);
    else
      label->HandleMessage(skin_->GetWindow(), WMU_ELEMENT_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
  }

  char16_t sign = u' ';
  int32_t vh = h, vm = m, vs = s;
  if (!settings().showingElapsed && lengthSeconds_ > 0) {
    // A reported position can run past the length; the remaining time then stops at zero. At 75 of
    // 240 seconds, 165 remain and show as -0:02:45 in the split labels.
    const int64_t remaining = std::max<int64_t>(lengthSeconds_ - position, 0);
    sign = u'-';
    vh = static_cast<int32_t>(remaining / 3600);
    vm = static_cast<int32_t>(remaining / 60 % 60);
    vs = static_cast<int32_t>(remaining % 60);
  }
  if (SkinLabel* view = Label(skin_.get(), u"TRACKVIEW"))
    SetTimeLabel(view, sign, vh, vm, vs);
  else
    SetSplitTime(sign, vh, vm, vs);
}

// All sentinels: repeats the last length and position, picking up a changed time mode or held
// thumb.
void SkinView::RefreshTrackView() { UpdateTime(-1, -1, -1, -1); }

void SkinView::ToggleTimeMode() {
  SetShowingElapsed(!IsShowingElapsed());
  RefreshTrackView();
}

bool SkinView::IsShowingElapsed() const { return settings().showingElapsed != 0; }
void SkinView::SetShowingElapsed(bool on) { settings().showingElapsed = on ? 1 : 0; }
bool SkinView::IsManualPlaylistAdvance() const { return settings().manualPlaylistAdvance != 0; }
void SkinView::SetManualPlaylistAdvance(bool on) { settings().manualPlaylistAdvance = on ? 1 : 0; }

// ---- Player state --------------------------------------------------------------------------------------

int32_t SkinView::PlayState() const {
  // 0 is stopped or without a core, 1 playing, 2 paused. These numbers go straight to
  // PLAYPAUSESTATE and to the frame animation.
  if (!core_ || !core_->IsPlaying()) return 0;
  return core_->IsPaused() ? 2 : 1;
}

void SkinView::UpdatePlayState() {
  if (!skin_) return;
  const int32_t state = PlayState();
  SetOnOff(skin_.get(), u"PLAYPAUSE", state == 1);
  // 1 while playing something that can be paused, 2 while playing something that cannot, 0 when
  // paused or stopped. State 1 implies a core, so the pointer needs no test here.
  SetCount(u"PLAYPAUSESTOP", state == 1 ? (core_->CanPause() ? 1 : 2) : 0);
  SetCount(u"PLAYPAUSESTATE", state);
}

void SkinView::UpdateShuffleRepeat() {
  if (!skin_ || !core_) return;
  SetOnOff(skin_.get(), u"SHUFFLE", core_->IsShuffle());
  SetOnOff(skin_.get(), u"REPEAT", core_->IsRepeat());
}

// The percentage label keeps the real volume while muted, and only the slider drops to 0. 128
// shows as 50%, the division rounding down. The slider is set through event 7, which knows about
// reversed sliders.
void SkinView::UpdateVolume() {
  if (!skin_) return;
  const int32_t volume = core_ ? core_->GetVolume() : kVolumeMaximum;
  if (SkinLabel* label = Label(skin_.get(), u"VOLUMEPERCENT"))
    label->SetText(Format(u"%d%%", volume * 100 / kVolumeMaximum), false);
  // Most skins have no MUTE control: the volume slider standing at nothing is what shows the mute.
  OnEvent(7, core_ && core_->IsMuted() ? 0 : volume);
}

void SkinView::UpdateMute() {
  if (!skin_) return;
  SetOnOff(skin_.get(), u"MUTE", core_ && core_->IsMuted());
}

void SkinView::UpdateDsp() {
  if (!skin_) return;
  const Settings& s = settings();
  SetOnOff(skin_.get(), u"DSPTOGGLE", s.DSPEnabled != 0);
  SkinLabel* label = Label(skin_.get(), u"DSPNAME");
  if (!label) return;
  // The label has three outcomes: the description of a selected, enabled module, the "disabled"
  // text for a selected but disabled one, and the "off" text when there is no module or no chain.
  int32_t enabled = 0;
  DspModule* module = core_ && core_->GetDspChain() ? core_->GetDspChain()->GetSelectedDsp(&enabled) : nullptr;
  if (module && enabled)
    label->SetText(module->description ? module->description : u"", false);
  else
    label->SetText(CoreText(module ? kStrDspDisabled : kStrDspOff), false);
}

// Works on the main skin or a nested one. A null skin passes through harmlessly because the
// helpers test for it.
void SkinView::UpdateEqualizerIn(Skin* skin) {
  const Settings& s = settings();
  SetOnOff(skin, u"EQUALIZER", s.preampEnabled != 0);
  SetOnOff(skin, u"EQON", s.preampEnabled != 0);
  SetOnOff(skin, u"AUTOON", s.autoLoadEqEnabled != 0);
  // The band values are read as signed bytes, and the sliders are named EQUALIZER0 to EQUALIZER9.
  for (int32_t band = 0; band < 10; ++band)
    SetSliderValue(skin, Format(u"EQUALIZER%d", band), static_cast<int8_t>(s.eqValues[band]), kEqMaximum);
  SetSliderValue(skin, u"PREAMP", s.preampValue2, kEqMaximum);
  if (SkinLabel* label = Label(skin, u"EQNAME"))
    label->SetText(s.preampEnabled ? std::u16string(s.eqName) : CoreText(kStrEqOff), false);
}

void SkinView::UpdateEqualizer() {
  if (!skin_) return;
  UpdateEqualizerIn(skin_.get());
  if (auto* panel = static_cast<SkinPanel*>(skin_->FindElement(kSkinKindPanel, u"EQPANEL")))
    UpdateEqualizerIn(panel->GetNestedSkin());
}

// ---- Playlist scroll and track information -------------------------------------------------------------

bool SkinView::ShowPlaylistScroll(bool show) {
  // The result says whether the skin has at least one of the three controls, not whether their
  // visibility changed.
  if (!skin_) return false;
  bool any = false;
  for (std::u16string_view name : {u"PLAYLISTSCROLLBAR", u"PLAYLISTSCROLLUP", u"PLAYLISTSCROLLDOWN"}) {
    if (SkinElement* element = skin_->FindElementByName(name)) {
      any = true;
      element->SetVisible(show);
      element->Invalidate();
    }
  }
  return any;
}

void SkinView::SetPlaylistScroll(int32_t position, int32_t range) {
  SetSliderValue(skin_.get(), u"PLAYLISTSCROLLBAR", position, range);
}

void SkinView::ShowTrackInfo(bool show) {
  // show equal to !trackInfoHidden_ means the fields are already in the wanted state, so nothing
  // is repainted.
  if (!skin_ || show != trackInfoHidden_) return;
  auto apply = [show](SkinElement* element) {
    if (!element) return;
    element->SetVisible(show);
    element->Invalidate();
  };
  for (std::u16string_view name : kTrackInfoControls) apply(skin_->FindElementByName(name));
  // The tag labels differ from skin to skin, so they come from the list built by ShowTags rather
  // than from the fixed names.
  for (int32_t index : tagLabels_) apply(skin_->GetElement(index));
  trackInfoHidden_ = !show;
}

// ---- The display tick ----------------------------------------------------------------------------------

void SkinView::TickMarquees(bool run) {
  // With run false the marquees go back to their start instead of advancing.
  if (!skin_) return;
  auto step = [run](SkinLabel* label) {
    if (!label) return;
    if (run)
      label->Tick();
    else
      label->ResetMarquee();
  };
  step(Label(skin_.get(), u"SONGTITLE"));
  // The cast to a label holds because ShowTags records only elements of the label kind. Hidden tag
  // labels neither advance nor reset.
  for (int32_t index : tagLabels_)
    if (SkinElement* element = skin_->GetElement(index); element && element->IsVisible())
      step(static_cast<SkinLabel*>(element));
  step(Label(skin_.get(), u"EQNAME"));
  // Hidden track information animates as if stopped, even during playback.
  skin_->AnimateFrames(trackInfoHidden_ ? 0 : PlayState());
}

void SkinView::PeriodicRefresh(uint32_t now) {
  // Elapsed ticks are compared instead of absolute times, so calls within the interval return
  // before querying the battery or the clock.
  if (plat::time::TickElapsed(lastPeriodicRefresh_, now) <= kPeriodicRefreshMs) return;
  lastPeriodicRefresh_ = now;
  plat::power::PowerStatus status;
  const bool known = plat::power::GetSystemPowerStatus(&status);
  SetCount(u"BATTERY", BatteryState(known ? &status : nullptr));
  const plat::time::SystemTime local = plat::time::GetLocalTime();
  SetLabelText(u"CURRENTTIME", Format(u"%d:%02d", local.hour, local.minute), true);
}

void SkinView::RefreshAll() {
  if (!skin_) return;
  // Only the flag is reset, without touching any element; a stale true would make
  // ShowTrackInfo(false) return early on the new skin.
  trackInfoHidden_ = false;
  // Keeps the title but blanks the playlist index and count until the next title event supplies
  // them.
  SetSongTitle(nullptr, -1, 0);
  SetBitrate(-666);
  SetSampleRate(-666);
  SetChannels(-666);
  UpdateTime(-1, -1, -1, -1);
  UpdateShuffleRepeat();
  UpdateEqualizer();
  UpdatePlayState();
  UpdateVolume();
  UpdateMute();
  UpdateDsp();
  if (SkinLabel* label = Label(skin_.get(), u"EQNAME")) label->SetSeparator(u" / ");
  const uint32_t now = plat::time::GetTickCount();
  // Set back an hour so that the call below passes the interval test and fills BATTERY and
  // CURRENTTIME at once.
  lastPeriodicRefresh_ = now - 3600000;
  PeriodicRefresh(now);
  SetOnOff(skin_.get(), u"LOCKED", locked_);
}

// ---- Item tags and status ------------------------------------------------------------------------------

void SkinView::ShowTags(MediaItem* item) {
  // Rebuilds the list of tag labels while filling them. A null item still collects the labels but
  // sets them all to empty text. skin_ is not tested here; OnEvent has done so.
  tagLabels_.clear();
  const HWND window = skin_->GetWindow();
  for (int32_t index = 0; index < skin_->GetElementCount(); ++index) {
    SkinElement* element = skin_->GetElementOfKind(kSkinKindLabel, index);
    if (!element) continue;
    const std::u16string_view name = std::u16string_view(element->Name()).substr(0, kMaxLabelName);
    std::array<int32_t, kMaxTagNumbers> numbers{};
    const int32_t count = ParseTagNumbers(name, &numbers);
    // Two name forms are recognised: "TAG__" followed by a title format, and "TAG_5_9", a list of
    // tag numbers tried in order. Other labels are left alone.
    const bool formatted = count == 0 && name.substr(0, 5) == u"TAG__";
    if (count == 0 && !formatted) continue;
    std::u16string text;
    if (item && formatted) {
      const std::u16string format(name.substr(5));
      std::u16string out;
      if (FormatSongTitle(*item, format.c_str(), &out)) text = std::move(out);
    } else if (ComPtr<MediaItemEx> ex;
               item && Succeeded(item->QueryInterface(kIID_MediaItemEx, reinterpret_cast<void**>(ex.put()))) && ex) {
      // The first number that resolves to a tag and yields a string wins; a string read
      // successfully but empty also ends the search.
      for (int32_t i = 0; i < count; ++i) {
        TagId tag = 0;
        if (Failed(ex->GetTagIdByNumber(static_cast<uint32_t>(numbers[static_cast<size_t>(i)]) & 0xFFFF, &tag)))
          continue;
        Bstr value = nullptr;
        if (Succeeded(item->GetString(tag, &value))) {
          text.assign(plat::text::BstrView(value));
          plat::text::SysFreeString(value);
          break;
        }
        // A failed read may still leave the pointer null, which SysFreeString accepts.
        plat::text::SysFreeString(value);
      }
    }
    element->HandleMessage(window, WMU_ELEMENT_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // The index counts all elements, not just labels, since the list is later used with
    // GetElement.
    tagLabels_.push_back(index);
  }

  int32_t rating = 0;
  int32_t stars = 0;
  // Ratings map to 0 to 5 stars: 0 gives none, 1..24 one, 25..49 two, 50..74 three, 75..98 four,
  // and 99 five. An item without the tag shows none.
  if (item && ItemGetInt(*item, kTagRating, 0, &rating)) stars = rating == 99 ? 5 : rating == 0 ? 0 : rating / 25 + 1;
  SetCount(u"RATING", stars);
}

void SkinView::ShowStatus(const char16_t* text) {
  SkinLabel* status = Label(skin_.get(), u"STATUS");
  if (!status) return;
  // A status label may share its place with neighbours of the same group, which are swapped out
  // while a status shows. Group -1 means it has none, and the run stays empty.
  const int32_t group = status->GetGroup();
  // The run of consecutive elements of STATUS's group.
  std::vector<SkinElement*> run;
  if (group != -1) {
    for (int32_t index = 0; index < skin_->GetElementCount(); ++index) {
      SkinElement* element = skin_->GetElement(index);
      if (element->GetGroup() == group)
        run.push_back(element);
      else if (!run.empty())
        break;
    }
  }
  const HWND window = skin_->GetWindow();
  // An empty status hides the label and gives its place back to the first other element of the
  // run; the remaining ones are hidden, so just one shows.
  if (!text || !*text) {
    status->HandleMessage(window, WMU_ELEMENT_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
    status->SetVisible(false);
    status->Invalidate();
    bool shown = false;
    for (SkinElement* element : run) {
      if (element == status) continue;
      element->SetVisible(!shown);
      if (!shown) element->Invalidate();
      shown = true;
    }
    return;
  }
  // The neighbours are hidden first, so that the status label is the only one of the run left
  // visible.
  for (SkinElement* element : run)
    if (element != status) element->SetVisible(false);
  status->SetVisible(true);
  status->HandleMessage(window, WMU_ELEMENT_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  status->Invalidate();
}

// ---- Events --------------------------------------------------------------------------------------------

void SkinView::SetScroll(intptr_t argument) {
  // Each half is a signed 16-bit number, so a low word of 0xFFF6 is x = -10.
  const auto x = static_cast<int16_t>(argument & 0xFFFF);
  const auto y = static_cast<int16_t>((argument >> 16) & 0xFFFF);
  if (x == scrollX_ && y == scrollY_) return;
  skin_->SetScrollOrigin(x, y);
  // The core is told after the skin has moved, and receives the origin in the same packed form.
  if (core_) core_->ForwardSkinMessage(Window(), plat::ui::WM_SETTINGCHANGE, 0, argument);
  scrollX_ = x;
  scrollY_ = y;
}

intptr_t SkinView::PaintInto(gdi::HDC dc) {
  if (!dc) return 0;
  POINT previous{};
  gdi::GetViewportOrgEx(dc, &previous);
  // The scroll is added to the caller's origin rather than replacing it, and the old origin is
  // restored afterwards, so the DC comes back as it was given.
  gdi::SetViewportOrgEx(dc, previous.x + scrollX_, previous.y + scrollY_, nullptr);
  skin_->PaintAll(skin_->GetWindow(), dc);
  gdi::SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
  return 0;
}

intptr_t SkinView::PaintVisSmall(gdi::HDC dc) {
  auto* button = static_cast<SkinButton*>(skin_->FindElement(kSkinKindButton, u"VISSMALL"));
  if (!dc || !button) return 0;
  const POINT at = button->GetPosition();
  POINT previous{};
  gdi::GetViewportOrgEx(dc, &previous);
  // Moves the origin back by the button's position so that it lands at the caller's origin: a
  // button at (40, 10) is drawn at (0, 0).
  gdi::SetViewportOrgEx(dc, previous.x - at.x, previous.y - at.y, nullptr);
  button->Paint(skin_->GetWindow(), dc);
  gdi::SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
  // 1 tells the caller that the button was drawn; a missing button or DC gives 0.
  return 1;
}

intptr_t SkinView::SendToElement(const SkinElementCommand* command) {
  // The result is the element's own answer, so a 0 may also mean that no element has the name.
  if (!command || !command->name) return 0;
  SkinElement* element = skin_->FindElementByName(command->name);
  return element ? element->HandleMessage(command->window, command->message, command->wParam, command->lParam) : 0;
}

intptr_t SkinView::OnEvent(uint32_t event, intptr_t argument) {
  // The handlers below that use skin_ directly depend on this test.
  if (!skin_) return 0;
  switch (event) {
    case 0: RefreshAll(); return 0;
    case 1: TickMarquees(argument != 0); return 0;
    case 2: SetChannels(static_cast<int32_t>(argument)); return 0;
    case 3: SetSampleRate(static_cast<int32_t>(argument)); return 0;
    case 4: SetBitrate(static_cast<int32_t>(argument)); return 0;
    case 6:
      SetSongTitle(reinterpret_cast<const char16_t*>(argument), core_ ? core_->GetCurrentIndex() : -1,
                   core_ ? core_->GetEntryCount() : 0);
      return 0;
    case 7:
      if (SkinElement* slider = skin_->FindElement(kSkinKindSlider, u"VOLUME")) {
        const auto volume = static_cast<int32_t>(argument);
        // Orientation 2 is vertical, where the position grows downwards. The value is mirrored to
        // put full volume at the top: 200 is sent as 55.
        const bool reversed = slider->HandleMessage(skin_->GetWindow(), WMU_ELEMENT_GETORIENTATION, 0, 0) == 2;
        SetSliderValue(skin_.get(), u"VOLUME", reversed ? kVolumeMaximum - volume : volume, kVolumeMaximum);
      }
      return 0;
    case 8: skin_->InvalidateElement(reinterpret_cast<SkinElement*>(argument)); return 0;
    case 9: return PaintInto(reinterpret_cast<gdi::HDC>(argument));
    case 10:
      return argument
                 ? reinterpret_cast<intptr_t>(skin_->FindElementByName(reinterpret_cast<const char16_t*>(argument)))
                 : 0;
    case 11: ToggleTimeMode(); return 0;
    case 12: return skin_->GetPragmaValue(argument ? 7 : 2);
    case 13: SetScroll(argument); return 0;
    case 14: return (static_cast<intptr_t>(scrollY_) << 16) | (scrollX_ & 0xFFFF);
    // The inverse of SetScroll's packing. x is masked because the sign bits of a negative one
    // would overwrite y.
    case 15: return skin_->GetPragmaValue(1);
    case 16: return SendToElement(reinterpret_cast<const SkinElementCommand*>(argument));
    case 17: return skin_->GetPragmaValue(3);
    case 18: return PaintVisSmall(reinterpret_cast<gdi::HDC>(argument));
    case 19: return skin_->GetPragmaValue(4);
    case 21: ShowTags(reinterpret_cast<MediaItem*>(argument)); return 0;
    case 22: return skin_->HasElementArea(u"STOP") ? 1 : 0;
    case 23: return RunClickCommand(reinterpret_cast<const SkinClickCommand*>(argument));
    case 24:
      // The packed thumb position while the track slider is held, or -1 on release; the refresh
      // switches the time display between the preview and the reported position.
      heldTrackValue_ = static_cast<int32_t>(argument);
      RefreshTrackView();
      return 0;
    case 25: skin_->SetPaintingSuspended(argument != 0); return 0;
    case 27: PeriodicRefresh(static_cast<uint32_t>(argument)); return 0;
    case 28:
      locked_ = argument != 0;
      // The state is stored first so that RefreshAll can repeat it for another skin.
      SetOnOff(skin_.get(), u"LOCKED", locked_);
      return 0;
    case 29: ShowStatus(reinterpret_cast<const char16_t*>(argument)); return 0;
    case 30: return argument && skin_->HasElementArea(reinterpret_cast<const char16_t*>(argument)) ? 1 : 0;
    default: return 0;
  }
}

// ---- The core's factory --------------------------------------------------------------------------------

namespace {

// Replaces one product of another factory: CreateSkinView makes a SkinView, and the other calls go
// to the wrapped factory, which must therefore not be null.
class FactoryWithSkinView final : public CoreFactory {
 public:
  explicit FactoryWithSkinView(std::unique_ptr<CoreFactory> others) : others_(std::move(others)) {}
  std::unique_ptr<CoreJobScheduler> CreateJobScheduler() override { return others_->CreateJobScheduler(); }
  std::unique_ptr<CoreLibrary> CreateLibrary(void* instance, CoreJobScheduler* owner) override {
    return others_->CreateLibrary(instance, owner);
  }
  std::unique_ptr<CoreSkinView> CreateSkinView() override { return std::make_unique<SkinView>(); }
  std::unique_ptr<CoreStreamCache> CreateStreamCache(int32_t size) override { return others_->CreateStreamCache(size); }
  std::unique_ptr<VisPanel> CreateVisPanel() override { return others_->CreateVisPanel(); }
  std::unique_ptr<CoreEqDialogs> CreateEqDialogs() override { return others_->CreateEqDialogs(); }

 private:
  std::unique_ptr<CoreFactory> others_;
};

}  // namespace

// Takes ownership of the given factory, which lives as long as the returned one.
std::unique_ptr<CoreFactory> WithSkinView(std::unique_ptr<CoreFactory> others) {
  return std::make_unique<FactoryWithSkinView>(std::move(others));
}

}  // namespace orv
