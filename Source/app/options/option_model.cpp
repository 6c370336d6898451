#include "app/options/option_model.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/options/options_resources.h"
#include "controls/file_dialogs.h"
#include "core/core_resources.h"
#include "foundation/associations.h"
#include "foundation/known_folders.h"
#include "foundation/paths.h"
#include "platform/controls/message_box.h"
#include "platform/files/files.h"
#include "platform/resources/resources.h"
#include "platform/text/case.h"
#include "platform/text/format.h"

namespace orv {

namespace ui = plat::ui;
namespace ctl = plat::controls;

namespace {

constexpr uint32_t kStrProduct = 2;

template <size_t N>
void CopyText(std::u16string_view text, std::array<char16_t, N>& out) {
  const size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.begin(), n, out.begin());
  out[n] = 0;
}

template <size_t N>
void CopyToField(std::u16string_view text, char16_t (&field)[N]) {
  const size_t n = std::min(text.size(), N - 1);
  std::copy_n(text.begin(), n, field);
  field[n] = 0;
}

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

void Message(ui::HWND owner, uint32_t textId, uint32_t icon) {
  ctl::MessageBox(owner, OptionsString(textId).c_str(), OptionsString(kStrProduct).c_str(),
                  ctl::MB_OK | icon | ctl::MB_SETFOREGROUND);
}

// Stores a path into a location field; a path the field cannot hold whole is refused with a message, since
// a cut one names another place.
template <size_t N>
bool StoreLocation(ui::HWND owner, std::u16string_view path, char16_t (&field)[N]) {
  if (path.size() >= N) {
    Message(owner, kStrLocationTooLong, ctl::MB_ICONEXCLAMATION);
    return false;
  }
  CopyToField(path, field);
  return true;
}

bool SaveFileWithDialog(ui::HWND owner, std::u16string* path, const char16_t* title, const char16_t* filter) {
  // Room beyond the field's size, so that a longer choice reaches the check rather than being cut here.
  std::array<char16_t, 1024> file{};
  CopyText(*path, file);
  FileDialogRequest request;
  InitFileDialogRequest(owner, &request);
  request.file = file.data();
  request.fileSize = static_cast<uint32_t>(file.size());
  request.fileTitle = nullptr;
  request.fileTitleSize = 0;
  request.title = title;
  request.filter = filter;
  request.flags = OFN_OVERWRITEPROMPT;
  if (RunSaveDialog(&request) != 1) return false;
  *path = file.data();
  return true;
}

bool BrowseFolderWithDialog(ui::HWND owner, std::u16string* path, const char16_t* title) {
  std::array<char16_t, MAX_PATH> folder{};
  CopyText(*path, folder);
  if (ShowBrowseFolderDialog(owner, folder.data(), title) != 1) return false;
  *path = folder.data();
  return true;
}

OptionDialogs g_dialogs{&SaveFileWithDialog, &BrowseFolderWithDialog};

}  // namespace

void CopyToBuffer(std::u16string_view text, char16_t* buffer) {
  const size_t n = std::min(text.size(), kOptionTextCapacity - 1);
  std::copy_n(text.begin(), n, buffer);
  buffer[n] = 0;
}

std::u16string OptionsString(uint32_t id) {
  RegisterOptionsResources();
  RegisterCoreResources();
  const auto text = plat::resources::LoadString(plat::resources::kProgram, id);
  return text ? std::u16string(*text) : std::u16string();
}

OptionDialogs SetOptionDialogs(const OptionDialogs& dialogs) { return std::exchange(g_dialogs, dialogs); }

bool BrowseOptionFolder(ui::HWND owner, std::u16string* path, const char16_t* title) {
  return g_dialogs.browseFolder(owner, path, title);
}

// ---- Accessors ----------------------------------------------------------------------------------------

int32_t GetUiSpeed(const Settings& settings) { return settings.uiSpeed; }
void SetUiSpeed(Settings& settings, int32_t value) { settings.uiSpeed = std::clamp(value, 1, 10); }
int32_t GetUseOpenFolder(const Settings& settings) { return settings.useOpenFolder == 1 ? 1 : 0; }
void SetUseOpenFolder(Settings& settings, int32_t value) { settings.useOpenFolder = value != 0 ? 1 : 2; }

// ---- Numbers ------------------------------------------------------------------------------------------

std::optional<int32_t> ScanNumber(std::u16string_view text, std::u16string_view format) {
  size_t t = 0;
  for (size_t f = 0; f < format.size(); ++f) {
    const char16_t c = format[f];
    if (IsSpace(c)) {
      while (t < text.size() && IsSpace(text[t])) ++t;
      continue;
    }
    if (c == u'%' && f + 1 < format.size() && format[f + 1] == u'%') {
      if (t >= text.size() || text[t] != u'%') return std::nullopt;
      ++t, ++f;
      continue;
    }
    if (c == u'%' && f + 1 < format.size() && format[f + 1] == u'd') {
      while (t < text.size() && IsSpace(text[t])) ++t;
      bool negative = false;
      if (t < text.size() && (text[t] == u'-' || text[t] == u'+')) negative = text[t++] == u'-';
      int64_t value = 0;
      size_t digits = 0;
      for (; t < text.size() && text[t] >= u'0' && text[t] <= u'9'; ++t, ++digits)
        value = std::min<int64_t>(value * 10 + (text[t] - u'0'), int64_t{1} << 32);
      if (digits == 0) return std::nullopt;
      if (negative) value = -value;
      return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
    }
    if (t >= text.size() || text[t] != c) return std::nullopt;
    ++t;
  }
  return std::nullopt;
}

NumberOption::NumberOption(std::u16string_view format) { CopyText(format, format_); }

std::u16string NumberOption::Formatted(int32_t value) {
  const std::u16string text = plat::text::Format(std::u16string_view(format_.data()), value);
  CopyText(text, text_);
  return text_.data();
}

void NumberOption::SetTextAt(int32_t index, std::u16string_view text) {
  SetValueAt(index, ScanNumber(text, format_.data()).value_or(GetDefaultAt(index)));
}

void NumberOption::SetText(std::u16string_view text) {
  SetValue(ScanNumber(text, format_.data()).value_or(GetDefault()));
}

bool NumberOption::BeginEdit(ui::HWND tree, int32_t index, char16_t* buffer) {
  int32_t number = ScanNumber(buffer, format_.data()).value_or(0);
  OnBeginEdit(tree, index, &number);
  return false;
}

bool NumberOption::EndEdit(ui::HWND tree, int32_t index, char16_t* buffer) {
  int32_t number = GetDefaultAt(index);
  if (auto bare = ScanNumber(buffer, u"%d")) {
    number = *bare;
  } else if (auto formatted = ScanNumber(buffer, format_.data())) {
    number = *formatted;
  }
  OnEndEdit(tree, index, &number);
  CopyToBuffer(Formatted(number), buffer);
  return true;
}

BalanceOption::BalanceOption(ui::HWND owner) : NumberOption(u"%d"), owner_(owner) {}
int32_t BalanceOption::GetValue() { return GetSettings().panning; }
// The output scales each channel by (128 - |pan|) / 128: outside this range the volume wraps.
void BalanceOption::SetValue(int32_t value) { GetSettings().panning = std::clamp(value, -128, 128); }
int BalanceOption::OnEndEdit(ui::HWND, int32_t, int32_t* number) {
  *number = std::clamp(*number, -128, 128);
  return 0;
}

JumpOption::JumpOption(ui::HWND owner, int32_t defaultValue, int32_t Settings::*amount, int32_t Settings::*speed)
    : NumberOption(OptionsString(kStrSecondsFormat)), owner_(owner), default_(defaultValue), amount_(amount),
      speed_(speed) {}
int32_t JumpOption::GetValue() { return GetSettings().*amount_; }
void JumpOption::SetValue(int32_t value) {
  Settings& s = GetSettings();
  s.*amount_ = std::max(value, 0);
  s.*speed_ = std::max(value, 0);
}
// A negative amount would turn the jump around.
int JumpOption::OnEndEdit(ui::HWND, int32_t, int32_t* number) {
  *number = std::max(*number, 0);
  return 0;
}

JumpForwardOption::JumpForwardOption(ui::HWND owner) : JumpOption(owner, 10, &Settings::jumpAmount, &Settings::jumpSpeed) {}
JumpBackOption::JumpBackOption(ui::HWND owner)
    : JumpOption(owner, 5, &Settings::jumpAmountBack, &Settings::jumpSpeedBack) {}

// ---- Choices ------------------------------------------------------------------------------------------

ChoiceOption::ChoiceOption(ui::HWND owner, int32_t Settings::*field, std::array<uint32_t, 3> nameIds)
    : owner_(owner), field_(field) {
  for (size_t i = 0; i < names_.size(); ++i) names_[i] = OptionsString(nameIds[i]);
  current_ = std::clamp(GetSettings().*field_, 0, 2);
}

void ChoiceOption::SetText(std::u16string_view text) {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (plat::text::EqualsNoCase(names_[i], text)) {
      current_ = static_cast<int32_t>(i);
      GetSettings().*field_ = current_;
      return;
    }
  }
}

bool ChoiceOption::BeginEdit(ui::HWND, int32_t, char16_t* buffer) {
  current_ = (current_ + 1) % 3;
  CopyToBuffer(names_[static_cast<size_t>(current_)], buffer);
  return true;
}

ScopeModeOption::ScopeModeOption(ui::HWND owner)
    : ChoiceOption(owner, &Settings::visOscilloMode, {kStrDotScope, kStrLineScope, kStrSolidScope}) {}

SpectrumModeOption::SpectrumModeOption(ui::HWND owner)
    : ChoiceOption(owner, &Settings::visSpectrumMode,
                   {kStrNormalSpectrum, kStrFireSpectrum, kStrLineSpectrum}) {}

// ---- Checks -------------------------------------------------------------------------------------------

bool FlagCheckOption::IsChecked() { return (GetSettings().*word_ & mask_) != 0; }
void FlagCheckOption::SetChecked(bool on) {
  int32_t& word = GetSettings().*word_;
  word = (word & ~mask_) | (on ? mask_ : 0);
}

bool InvertedCheckOption::IsChecked() { return getter_(GetSettings()) == 0; }
void InvertedCheckOption::SetChecked(bool on) { setter_(GetSettings(), on ? 0 : 1); }

bool SmallFileFilterOption::IsChecked() { return GetSettings().minimumSizeAudioFile != 0; }
void SmallFileFilterOption::SetChecked(bool on) {
  int32_t& threshold = GetSettings().minimumSizeAudioFile;
  if (!on) {
    threshold = 0;
  } else if (threshold == 0) {
    threshold = kDefaultThreshold;
  }
}

bool LogFileOption::IsChecked() { return GetSettings().logfileLocation[0] != 0; }
void LogFileOption::SetChecked(bool on) {
  Settings& s = GetSettings();
  if (!on) {
    s.logfileLocation[0] = 0;
    return;
  }
  if (IsChecked()) return;
  std::u16string path;
  static constexpr char16_t kFilter[] = u"Text Files (*.txt)\0*.txt\0";
  const std::u16string title = OptionsString(kStrLogErrorsTo);
  if (!g_dialogs.saveFile(owner_, &path, title.c_str(), kFilter)) return;
  if (StoreLocation(owner_, path, s.logfileLocation)) Message(owner_, kStrRestartForChanges, 0);
}

AssociationOption::AssociationOption(std::u16string_view extension) { CopyText(extension, extension_); }
bool AssociationOption::IsChecked() { return IsExtensionOwned(extension_.data()); }
void AssociationOption::SetChecked(bool on) { GetSettings().SetAssociationListed(extension_.data(), on); }

// ---- Texts --------------------------------------------------------------------------------------------

std::u16string DefaultPlaylistFolder() {
  std::u16string folder = GetSpecialFolderPath(5);
  RemoveBackslash(folder);
  return folder;
}

PlaylistFolderOption::PlaylistFolderOption(ui::HWND owner) : defaultFolder_(DefaultPlaylistFolder()), owner_(owner) {}

std::u16string PlaylistFolderOption::GetText() {
  const Settings& s = GetSettings();
  return s.playlistLocation[0] != 0 ? std::u16string(s.playlistLocation) : defaultFolder_;
}

void PlaylistFolderOption::SetText(std::u16string_view text) {
  Settings& s = GetSettings();
  if (plat::text::EqualsNoCase(text, defaultFolder_)) {
    s.playlistLocation[0] = 0;
    return;
  }
  StoreLocation(owner_, text, s.playlistLocation);
}

bool PlaylistFolderOption::BeginEdit(ui::HWND, int32_t, char16_t* buffer) {
  const std::u16string before = buffer;
  const bool watchedBefore = IsPlaylistFolderWatched();
  std::u16string chosen = before;
  if (!g_dialogs.browseFolder(owner_, &chosen, nullptr)) chosen = before;
  if (chosen.size() > 1 && chosen.back() == u'/') chosen.pop_back();
  if (chosen.size() >= kOptionTextCapacity) {
    // The label (and the setting behind it) cannot hold it whole.
    Message(owner_, kStrLocationTooLong, ctl::MB_ICONEXCLAMATION);
    chosen = before;
  }
  CopyToBuffer(chosen, buffer);
  if (watchedBefore && !IsPathWatched(chosen)) Message(owner_, kStrPlaylistsNotWatched, ctl::MB_ICONEXCLAMATION);
  return true;
}

std::u16string SongTitleFormatOption::GetDefaultText() { return std::u16string(GetDefaultSongTitleFormat()); }
std::u16string SongTitleFormatOption::GetText() { return GetSettings().songTitleFormat; }
void SongTitleFormatOption::SetText(std::u16string_view text) { CopyToField(text, GetSettings().songTitleFormat); }
bool SongTitleFormatOption::EndEdit(ui::HWND, int32_t, char16_t* buffer) {
  if (buffer[0] == 0) CopyToBuffer(GetDefaultSongTitleFormat(), buffer);
  return true;
}

// ---- Watched folders ----------------------------------------------------------------------------------

bool IsPathWatched(std::u16string_view path) {
  const std::u16string folders = GetSettings().GetWatchFolders();
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(u'|', start);
    if (end == std::u16string::npos) end = folders.size();
    const std::u16string_view entry = std::u16string_view(folders).substr(start, end - start);
    if (!entry.empty() && plat::text::StartsWithNoCase(path, entry)) return true;
    start = end + 1;
  }
  return false;
}

bool IsPlaylistFolderWatched() {
  const Settings& s = GetSettings();
  if (s.playlistLocation[0] != 0 && plat::files::PathExists(s.playlistLocation))
    return IsPathWatched(s.playlistLocation);
  return IsPathWatched(DefaultPlaylistFolder());
}

}  // namespace orv
