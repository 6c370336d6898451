// The skin layout's free-standing pieces and the core's layout operations: where the visualization's
// rectangles lie, where the playlist's list window goes, and a classic skin's colours.
#include "core/vis_layout.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/player_core.h"
#include "foundation/named_events.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"
#include "playlist/color_scheme.h"

namespace orv {
namespace {

using plat::ui::POINT;
using plat::ui::RECT;

// Red goes into the lowest byte: Rgb(239, 49, 16) is 0x001031EF.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16; }

constexpr VisColorTable kDefaultVisColors = {
    Rgb(0, 0, 0),      Rgb(255, 255, 255), Rgb(239, 49, 16),   Rgb(206, 41, 16),   Rgb(214, 90, 0),
    Rgb(214, 102, 0),  Rgb(214, 115, 0),   Rgb(198, 123, 8),   Rgb(222, 165, 24),  Rgb(214, 181, 33),
    Rgb(189, 222, 41), Rgb(148, 222, 33),  Rgb(41, 206, 16),   Rgb(50, 190, 16),   Rgb(57, 181, 16),
    Rgb(49, 156, 8),   Rgb(41, 148, 0),    Rgb(24, 132, 8),    Rgb(255, 255, 255), Rgb(214, 214, 222),
    Rgb(181, 189, 189), Rgb(160, 170, 175), Rgb(148, 156, 165), Rgb(150, 150, 150)};

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\n'; }

// One "%d" as scanf reads it: blanks, a sign, at least one digit. Only the low byte is kept, so the
// value wraps instead of overflowing.
std::optional<uint32_t> ScanNumber(std::u16string_view line, size_t* at) {
  size_t i = *at;
  while (i < line.size() && IsSpace(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == u'-' || line[i] == u'+')) negative = line[i++] == u'-';
  const size_t first = i;
  // Unsigned arithmetic wraps modulo 2^32, a multiple of 256, so the low byte stays right however
  // many digits follow: "300" gives 44 and "-1" gives 255.
  uint32_t value = 0;
  while (i < line.size() && line[i] >= u'0' && line[i] <= u'9') value = value * 10 + (line[i++] - u'0');
  // Without a digit *at stays where it was, even if blanks or a sign were passed.
  if (i == first) return std::nullopt;
  *at = i;
  return (negative ? 0u - value : value) & 0xFF;
}

// "%d, %d, %d": the comma follows the number at once; blanks after it are skipped.
std::optional<uint32_t> ScanColour(std::u16string_view line) {
  size_t at = 0;
  uint32_t parts[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (at >= line.size() || line[at] != u',') return std::nullopt;
      ++at;
    }
    const std::optional<uint32_t> n = ScanNumber(line, &at);
    if (!n) return std::nullopt;
    parts[i] = *n;
  }
  // Whatever follows the third number is ignored, so a line may end in a remark.
  return Rgb(parts[0], parts[1], parts[2]);
}

RECT Offset(RECT r, POINT by) { return RECT{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y}; }

// The built-in skin is unpacked into the private temporary folder; only such a copy may be deleted.
bool IsPrivateTemporaryCopy(const std::u16string& path) {
  namespace fs = std::filesystem;
  const std::u16string temp = plat::folders::TempFolder();
  if (path.empty() || temp.empty()) return false;
  std::error_code error;
  const fs::path file(plat::text::Utf16ToUtf8(path));
  // symlink_status does not follow links, so a link placed in the temporary folder is not a
  // regular file here and is refused.
  if (!fs::is_regular_file(fs::symlink_status(file, error))) return false;
  const fs::path folder = fs::canonical(fs::path(plat::text::Utf16ToUtf8(temp)), error);
  if (error) return false;
  // Both folders are made canonical before they are compared, so links and ".." cannot make
  // another folder look like the temporary one. The file must lie directly in it, not in a
  // subfolder.
  const fs::path parent = fs::canonical(file.parent_path(), error);
  return !error && parent == folder;
}

}  // namespace

const VisColorTable& DefaultVisColors() { return kDefaultVisColors; }

// Entries past the returned count keep what the caller put there, which is how
// LoadClassicSkinColors gets defaults for a short file: ten good lines replace entries 0 to 9 and
// leave 10 to 23.
int32_t ReadVisColors(std::u16string_view text, VisColorTable* colors) {
  int32_t count = 0;
  while (!text.empty() && count < kVisColorCount) {
    const size_t end = text.find_first_of(u"\r\n");
    const std::u16string_view line = text.substr(0, end);
    if (const std::optional<uint32_t> colour = ScanColour(line)) (*colors)[static_cast<size_t>(count++)] = *colour;
    if (end == std::u16string_view::npos) break;
    // One separator is removed at a time, so "\r\n" yields an empty line in between; ScanColour
    // rejects it and the count is unaffected.
    text.remove_prefix(end + 1);
  }
  return count;
}

bool StripBeside(RECT* out, const RECT& a, const RECT* b, bool extend) {
  if (!b) {
    *out = a;
    return false;
  }
  // How far `a` reaches beyond `b` on each side; zero or negative means there is no strip there.
  // With a = (0, 0, 300, 200) and b = (100, 0, 300, 200) they are 100, 0, 0, 0, so the right edge
  // moves to 100 and the strip is (0, 0, 100, 200).
  const int32_t l = b->left - a.left, t = b->top - a.top, r = a.right - b->right, bottom = a.bottom - b->bottom;
  RECT result = a;
  if (l > 0 && l >= t && l > r && l >= bottom) result.right = b->left;
  if (t > 0 && t >= l && t >= r && t > bottom) result.bottom = b->top;
  if (r > 0 && r > l && r >= t && r >= bottom) result.left = b->right;
  if (bottom > 0 && bottom >= l && bottom > t && bottom >= r) result.top = b->bottom;
  // Here r is negative by the overhang. With a = (0, 0, 300, 200) and b = (0, 50, 320, 200), r is
  // -20 and the top strip grows from (0, 0, 300, 50) to (0, 0, 320, 50).
  if (extend && r < 0) result.right -= r;
  // An empty or inverted result becomes zeros, so a caller that ignores the answer, as
  // ToggleLargeVis does, still has a defined rectangle.
  if (result.right <= result.left || result.bottom <= result.top) {
    *out = RECT{0, 0, 0, 0};
    return false;
  }
  *out = result;
  return true;
}

// ---- The core's layout ---------------------------------------------------------------------------------

plat::ui::POINT PlayerCore::SkinOrigin() {
  // The answer packs x into the low 16 bits and y into the next 16. The casts to int16_t restore
  // the sign: 0x0064FFF0 is x = -16, y = 100.
  const intptr_t origin = SendPlayerEvent(14, 0);
  return POINT{static_cast<int16_t>(origin & 0xFFFF), static_cast<int16_t>((origin >> 16) & 0xFFFF)};
}

// The lock covers both the test of skinView_ and the call, so the view cannot be exchanged between
// them by a thread that takes the same lock.
bool PlayerCore::SkinElementRect(std::u16string_view name, int32_t kind, RECT* rect) {
  plat::sync::CriticalSectionLock lock(display_.SkinViewLock());
  return skinView_ && skinView_->GetElementRect(name, kind, rect);
}

bool PlayerCore::ShowSkinPlaylistScroll(bool show) {
  plat::sync::CriticalSectionLock lock(display_.SkinViewLock());
  return skinView_ && skinView_->ShowPlaylistScroll(show);
}

void PlayerCore::ShowSkinTrackInfo(bool show) {
  plat::sync::CriticalSectionLock lock(display_.SkinViewLock());
  if (skinView_) skinView_->ShowTrackInfo(show);
}

// The skin's scroll controls show; the list asks for a scroll bar of its own only when the skin has none.
void PlayerCore::ShowListWindowIn(const RECT& area) {
  // The skin is asked first because its answer decides whether the list window gets a scroll bar.
  const bool skinScrolls = ShowSkinPlaylistScroll(true);
  playlist_->ShowWindow(area, skinScrolls ? 0 : 1);
}

// Element rectangles are relative to the skin's origin and are shifted by it before use. Each one
// has a fallback: the small rectangle becomes a 16 x 16 square that ends at the origin, and the
// large one becomes the list's area or, failing that, the small rectangle.
void PlayerCore::LayoutVis() {
  const POINT origin = SkinOrigin();
  RECT small{};
  if (SkinElementRect(u"VISSMALL", 0, &small))
    small = Offset(small, origin);
  else
    small = RECT{origin.x - 16, origin.y - 16, origin.x, origin.y};
  RECT list{};
  const bool hasList = SkinElementRect(u"PLAYLISTLIST", 0, &list);
  list = Offset(list, origin);
  RECT large{};
  if (SkinElementRect(u"VISLARGE", kSkinElementButton, &large))
    large = Offset(large, origin);
  else if (SendPlayerEvent(12, 0) != 0 && hasList)
    large = list;
  else
    large = small;
  if (visPanel_) {
    visPanel_->SetSmallRect(small);
    visPanel_->SetLargeRect(large);
  }
  // The list window is destroyed and made anew, so it takes up the new area and the scroll bar
  // choice that ShowListWindowIn makes for it.
  if (hasList && playlist_) {
    playlist_->ShowWindow(Playlist::ListWindowCommand::Destroy);
    ShowListWindowIn(list);
  }
  ShowSkinTrackInfo(true);
  const std::u16string_view keep;
  LoadPlaylistColorScheme(playlist_.get(), &keep, -settings_.PlaylistFontSize());
}

// Works in one of two ways. In the first branch the large visualization and the list divide the
// list's area, so the list window is made again in the strip that is left, or in the full area
// when switched off. In the other branch the list window keeps its place and is just hidden or
// shown.
void PlayerCore::ToggleLargeVis(bool on, int32_t) {
  const bool fullScreen = settings_.visFullscreen != 0;
  if (SendPlayerEvent(12, 0) == 0 && !fullScreen) {
    RECT list{}, large{};
    // The tests run from left to right, and the list window is destroyed only after all have
    // passed; if a rectangle is lacking, the list stays as it was.
    if (SendPlayerEvent(12, 1) != 0 && SkinElementRect(u"PLAYLISTLIST", 0, &list) &&
        SkinElementRect(u"VISLARGE", kSkinElementButton, &large) && playlist_) {
      const POINT origin = SkinOrigin();
      list = Offset(list, origin);
      large = Offset(large, origin);
      playlist_->ShowWindow(Playlist::ListWindowCommand::Destroy);
      if (on) {
        RECT strip{};
        StripBeside(&strip, list, &large, true);
        // The skin's scroll controls are hidden, so the list scrolls by a bar of its own.
        playlist_->ShowWindow(strip, 1);
        ShowSkinPlaylistScroll(false);
      } else {
        ShowListWindowIn(list);
      }
    }
  } else {
    ShowSkinPlaylistScroll(!on);
    if (playlist_)
      playlist_->ShowWindow(on ? Playlist::ListWindowCommand::Hide : Playlist::ListWindowCommand::Show);
  }
  ShowSkinTrackInfo(!(on && fullScreen));
  if (IsPlaying()) DecoderControl(0x200B, nullptr, 0, nullptr, 0);
  SignalNamedEvent(kEventVisualizationToggled);
}

// Collects the package's texts first, then sets the visualization's colours, the playlist's
// colours and finally the layout. ForwardSkinMessage calls this while it holds the skin view lock,
// so that lock must admit the same thread again.
void PlayerCore::LoadClassicSkinColors(bool deleteSkinFile) {
  VisColorTable colors = kDefaultVisColors;
  std::optional<std::u16string> visText, playlistText;
  std::u16string packagePath;
  {
    // Texts and path are copied out under the lock and parsed after it is released. The view may
    // have changed by the next lock, hence the second test of skinView_ there.
    plat::sync::CriticalSectionLock lock(display_.SkinViewLock());
    if (skinView_) {
      visText = skinView_->LoadPackageTextFile(u"VISCOLOR.TXT");
      playlistText = skinView_->LoadPackageTextFile(u"PLEDIT.TXT");
      packagePath = skinView_->GetPackagePath();
    }
  }
  if (visText) ReadVisColors(*visText, &colors);
  if (settings_.adjustColors && (settings_.adjustColorsHue || settings_.adjustColorsSat)) {
    plat::sync::CriticalSectionLock lock(display_.SkinViewLock());
    if (skinView_)
      for (uint32_t& colour : colors)
        colour = skinView_->AdjustColour(colour, settings_.adjustColorsHue, settings_.adjustColorsSat);
  }
  if (visPanel_) {
    VisColorBlock block;
    std::copy(colors.begin(), colors.end(), block.colors);
    visPanel_->SetVisColors(block);
  }
  const int32_t fontSize = -settings_.PlaylistFontSize();
  // The call without text comes first, so that the lines of PLEDIT.TXT, when the package has one,
  // are applied over its result and not the other way round.
  LoadPlaylistColorScheme(playlist_.get(), nullptr, fontSize);
  if (playlistText) {
    const std::u16string_view lines(*playlistText);
    LoadPlaylistColorScheme(playlist_.get(), &lines, fontSize);
  }
  // Meant for the built-in skin's unpacked copy: a package the user chose is never deleted.
  if (deleteSkinFile && IsPrivateTemporaryCopy(packagePath)) {
    // The package's texts were copied above, so the file is no longer needed here. With an error
    // code remove does not throw, and a failed deletion is passed over.
    std::error_code error;
    std::filesystem::remove(std::filesystem::path(plat::text::Utf16ToUtf8(packagePath)), error);
  }
  SendPlayerEvent(21, reinterpret_cast<intptr_t>(currentItem_.get()));
  LayoutVis();
  if (visPanel_) visPanel_->Suspend(0);
}

}  // namespace orv
