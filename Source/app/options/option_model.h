#pragma once
// The objects behind the option trees' items: accessor pairs over one settings word, and option objects
// for settings that need more than a plain word (a bit of a flag word, an inverted or thresholded value,
// a number with units, a folder, a text, a three-way choice, a file-type association).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "controls/option_tree.h"
#include "foundation/settings.h"
#include "platform/ui/types.h"

namespace orv {

// ---- Accessor pairs ---------------------------------------------------------------------------------

template <int32_t Settings::*Field>
int32_t GetSettingWord(const Settings& settings) {
  return settings.*Field;
}
template <int32_t Settings::*Field>
void SetSettingWord(Settings& settings, int32_t value) {
  settings.*Field = value;
}

// The two words whose accessors are more than a load and a store.
int32_t GetUiSpeed(const Settings& settings);
void SetUiSpeed(Settings& settings, int32_t value);  // clamped to 1..10
int32_t GetUseOpenFolder(const Settings& settings);  // 1 when stored as 1, else 0
void SetUseOpenFolder(Settings& settings, int32_t value);  // 1 on, 2 off

// Puts `text` into an edit buffer of the option tree (kOptionTextCapacity characters), cut to fit.
void CopyToBuffer(std::u16string_view text, char16_t* buffer);

// ---- Option objects ---------------------------------------------------------------------------------

// Behind every check-box item bound to an object.
class CheckOption : public OptionItem {};

// Behind every value line; its tree label is the value's text. The texts a call returns stay valid until
// the object's next call. EndEdit answers true whenever the label is to show `buffer`: rewritten by the
// object, or still the typed text.
class ValueOption : public OptionValue {
 public:
  virtual std::u16string GetDefaultTextAt(int32_t /*index*/) { return GetDefaultText(); }
  virtual std::u16string GetDefaultText() = 0;
  virtual std::u16string GetTextAt(int32_t /*index*/) { return GetText(); }
  virtual std::u16string GetText() = 0;
  virtual void SetTextAt(int32_t /*index*/, std::u16string_view text) { SetText(text); }
  virtual void SetText(std::u16string_view text) = 0;

  std::u16string RestoreText(int32_t index) final { return GetDefaultTextAt(index); }
  std::u16string Text(int32_t index) final { return GetTextAt(index); }
  void StoreText(int32_t index, std::u16string_view text) final { SetTextAt(index, text); }
};

// The number read out of `text` with a printf-style `format` holding one "%d"; nullopt when the text
// does not match the format up to the number.
std::optional<int32_t> ScanNumber(std::u16string_view text, std::u16string_view format);

// A value line showing one integer through a format. Typing the bare number or the number with its
// unit both end as the formatted label; no range is enforced.
class NumberOption : public ValueOption {
 public:
  explicit NumberOption(std::u16string_view format);

  virtual int32_t GetDefaultAt(int32_t /*index*/) { return GetDefault(); }
  virtual int32_t GetDefault() = 0;
  virtual int32_t GetValueAt(int32_t /*index*/) { return GetValue(); }
  virtual int32_t GetValue() = 0;
  virtual void SetValueAt(int32_t /*index*/, int32_t value) { SetValue(value); }
  virtual void SetValue(int32_t value) = 0;
  virtual int OnBeginEdit(plat::ui::HWND /*tree*/, int32_t /*index*/, int32_t* /*number*/) { return 0; }
  virtual int OnEndEdit(plat::ui::HWND /*tree*/, int32_t /*index*/, int32_t* /*number*/) { return 0; }

  std::u16string GetDefaultTextAt(int32_t index) override { return Formatted(GetDefaultAt(index)); }
  std::u16string GetDefaultText() override { return Formatted(GetDefault()); }
  std::u16string GetTextAt(int32_t index) override { return Formatted(GetValueAt(index)); }
  std::u16string GetText() override { return Formatted(GetValue()); }
  void SetTextAt(int32_t index, std::u16string_view text) override;
  void SetText(std::u16string_view text) override;
  bool BeginEdit(plat::ui::HWND tree, int32_t index, char16_t* buffer) override;
  bool EndEdit(plat::ui::HWND tree, int32_t index, char16_t* buffer) override;

 protected:
  std::u16string Formatted(int32_t value);

 private:
  std::array<char16_t, 100> text_{};
  std::array<char16_t, 80> format_{};
};

// A value line that steps through three named choices, one per tap; the setting is written only when
// the page is applied.
class ChoiceOption : public ValueOption {
 public:
  ChoiceOption(plat::ui::HWND owner, int32_t Settings::*field, std::array<uint32_t, 3> nameIds);

  std::u16string GetDefaultText() override { return names_[0]; }
  std::u16string GetText() override { return names_[static_cast<size_t>(current_)]; }
  void SetText(std::u16string_view text) override;
  bool BeginEdit(plat::ui::HWND tree, int32_t index, char16_t* buffer) override;

  int32_t current() const { return current_; }

 private:
  plat::ui::HWND owner_;
  std::array<std::u16string, 3> names_;
  int32_t current_ = 0;
  int32_t Settings::*field_;
};

// One bit mask inside a flag word (`buttonFlags`, `libraryBehaviorFlags`, `playlistWindowFlags`,
// `visFlags`).
class FlagCheckOption : public CheckOption {
 public:
  FlagCheckOption(int32_t Settings::*word, int32_t mask) : word_(word), mask_(mask) {}
  bool IsChecked() override;
  void SetChecked(bool on) override;

 private:
  int32_t Settings::*word_;
  int32_t mask_;
};

// On while the word is 0.
class InvertedCheckOption : public CheckOption {
 public:
  InvertedCheckOption(OptionGetter getter, OptionSetter setter) : getter_(getter), setter_(setter) {}
  bool IsChecked() override;
  void SetChecked(bool on) override;

 private:
  OptionGetter getter_;
  OptionSetter setter_;
};

// `minimumSizeAudioFile`: checking it keeps a threshold already set, else sets 300 KB.
class SmallFileFilterOption : public CheckOption {
 public:
  static constexpr int32_t kDefaultThreshold = 307200;
  bool IsChecked() override;
  void SetChecked(bool on) override;
};

// `logfileLocation`: checking it asks for the file (the tree applies at the page's apply, so the dialog
// opens then).
class LogFileOption : public CheckOption {
 public:
  explicit LogFileOption(plat::ui::HWND owner) : owner_(owner) {}
  bool IsChecked() override;
  void SetChecked(bool on) override;

 private:
  plat::ui::HWND owner_;
};

// One file extension (without the dot, up to 32 characters); checking registers it at once.
class AssociationOption : public CheckOption {
 public:
  explicit AssociationOption(std::u16string_view extension);
  bool IsChecked() override;
  void SetChecked(bool on) override;

 private:
  std::array<char16_t, 33> extension_{};
};

class BalanceOption : public NumberOption {
 public:
  explicit BalanceOption(plat::ui::HWND owner);
  int32_t GetDefault() override { return 0; }
  int32_t GetValue() override;
  void SetValue(int32_t value) override;
  int OnEndEdit(plat::ui::HWND tree, int32_t index, int32_t* number) override;

 private:
  plat::ui::HWND owner_;
};

// A jump amount line: the value goes to the amount and to its speed.
class JumpOption : public NumberOption {
 public:
  int32_t GetDefault() override { return default_; }
  int32_t GetValue() override;
  void SetValue(int32_t value) override;
  int OnEndEdit(plat::ui::HWND tree, int32_t index, int32_t* number) override;

 protected:
  JumpOption(plat::ui::HWND owner, int32_t defaultValue, int32_t Settings::*amount, int32_t Settings::*speed);

 private:
  plat::ui::HWND owner_;
  int32_t default_;
  int32_t Settings::*amount_;
  int32_t Settings::*speed_;
};

class JumpForwardOption : public JumpOption {
 public:
  explicit JumpForwardOption(plat::ui::HWND owner);
};

class JumpBackOption : public JumpOption {
 public:
  explicit JumpBackOption(plat::ui::HWND owner);
};

// `playlistLocation`: the default folder (the documents folder) is stored as the empty text.
class PlaylistFolderOption : public ValueOption {
 public:
  explicit PlaylistFolderOption(plat::ui::HWND owner);
  std::u16string GetDefaultText() override { return defaultFolder_; }
  std::u16string GetText() override;
  void SetText(std::u16string_view text) override;
  bool BeginEdit(plat::ui::HWND tree, int32_t index, char16_t* buffer) override;

 private:
  std::u16string defaultFolder_;
  plat::ui::HWND owner_;
};

class SongTitleFormatOption : public ValueOption {
 public:
  std::u16string GetDefaultText() override;
  std::u16string GetText() override;
  void SetText(std::u16string_view text) override;
  bool EndEdit(plat::ui::HWND tree, int32_t index, char16_t* buffer) override;
};

class ScopeModeOption : public ChoiceOption {
 public:
  explicit ScopeModeOption(plat::ui::HWND owner);
};

class SpectrumModeOption : public ChoiceOption {
 public:
  explicit SpectrumModeOption(plat::ui::HWND owner);
};

// ---- Watched folders ----------------------------------------------------------------------------------

// Some watched folder is a prefix of `path` (ignoring case); the root "/" is a prefix of every absolute
// path.
bool IsPathWatched(std::u16string_view path);
// Whether the folder saved playlists go to lies in a watched folder.
bool IsPlaylistFolderWatched();
// The documents folder without its trailing separator.
std::u16string DefaultPlaylistFolder();

// ---- Dialogs the objects open -------------------------------------------------------------------------

// The file and folder choosers; true with the chosen path. Tests put their own in place.
struct OptionDialogs {
  bool (*saveFile)(plat::ui::HWND owner, std::u16string* path, const char16_t* title, const char16_t* filter);
  bool (*browseFolder)(plat::ui::HWND owner, std::u16string* path, const char16_t* title);
};
// Puts `dialogs` in place; answers the previous ones.
OptionDialogs SetOptionDialogs(const OptionDialogs& dialogs);
// The folder chooser in place, starting at `path` (null title: none); true with the chosen folder.
bool BrowseOptionFolder(plat::ui::HWND owner, std::u16string* path, const char16_t* title);

// A text of the program's string table (the options' own and the shared ones).
std::u16string OptionsString(uint32_t id);

}  // namespace orv
