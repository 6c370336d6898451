/*
 * Runs the equalizer, preset and EQF file dialogs over the main window whenever the core asks for
 * them through CoreEqDialogs. WithEqDialogs wraps an existing factory so that only its equalizer
 * dialogs are replaced. Both preset choosers fill in a NameListRequest and run the same name-list
 * dialog, which calls back to list, delete and save presets. Those callbacks reach the library
 * through a PresetContext on the chooser's stack, so the context and the request's strings must
 * stay alive until the dialog returns.
 */
#include "controls/eq_preset_dialogs.h"

#include <array>

#include "controls/file_dialogs.h"
#include "controls/name_list_dialog.h"
#include "core/core_resources.h"
#include "core/core_strings.h"
#include "core/eq_dialog.h"
#include "core/neighbours/main_window.h"
#include "foundation/paths.h"
#include "platform/controls/message_box.h"
#include "platform/resources/resources.h"

namespace orv {
namespace {

namespace ui = plat::ui;

constexpr uint32_t kStrProduct = 2, kStrDeleteQuestion = 221, kStrPresetsCaption = 222, kStrAddCaption = 223;

// Registers the core's resources before each lookup, so a dialog can be opened without any earlier
// setup.
std::u16string Text(uint32_t id) {
  RegisterCoreResources();
  return CoreText(id);
}

struct PresetContext {
  EqfLibrary* library;
  ui::HWND owner;
};

// Answers false when the library gives no name for `index`. A name longer than the dialog's buffer
// is cut to kNameListBufferSize - 1 units, leaving room for the zero.
bool FillName(void* context, int32_t index, char16_t* buffer) {
  std::u16string name;
  if (!GetEqPresetName(*static_cast<PresetContext*>(context)->library, index, &name)) return false;
  const size_t n = std::min(name.size(), kNameListBufferSize - 1);
  std::copy_n(name.begin(), n, buffer);
  buffer[n] = 0;
  return true;
}

bool DeletePreset(void* context, ui::HWND dialog, int32_t, const char16_t* name) {
  return ConfirmDeletePreset(*static_cast<PresetContext*>(context)->library, dialog, name) == 1;
}

bool SavePreset(void* context, ui::HWND, const char16_t* name) {
  return SaveCurrentAsPreset(*static_cast<PresetContext*>(context)->library, name) == 1;
}

// The request keeps the address of `context`, so the caller's object must outlive
// RunNameListDialog.
NameListRequest PresetRequest(PresetContext& context) {
  NameListRequest r;
  r.owner = context.owner;
  r.context = &context;
  r.fill = &FillName;
  r.onDelete = &DeletePreset;
  r.onSave = &SavePreset;
  r.listCaption = nullptr;
  return r;
}

class EqDialogs final : public CoreEqDialogs {
 public:
  int32_t ShowEqualizerDialog(uint32_t* on, uint8_t* preamp, uint8_t* bands, LiveCallback live,
                              void* context) override {
    // The dialog works on one array: the preamp at index 0 and the ten bands at 1 to 10. The
    // values are copied back whatever the answer, so the caller sees what the dialog left there
    // even after a cancel.
    std::array<uint8_t, 11> values{};
    values[0] = *preamp;
    std::copy_n(bands, 10, values.begin() + 1);
    // The orv:: is needed: inside the class the plain name finds this member, which takes other
    // arguments.
    const int32_t answer = orv::ShowEqualizerDialog(GetMainWindowHandle(), on, values.data(), live, context);
    *preamp = values[0];
    std::copy_n(values.begin() + 1, 10, bands);
    return answer;
  }
  std::optional<std::u16string> ShowPresetsDialog(EqfLibrary& library) override {
    return orv::ShowPresetsDialog(library, GetMainWindowHandle());
  }
  std::optional<std::u16string> ShowAddPresetDialog(EqfLibrary& library, const std::u16string& proposal) override {
    return orv::ShowAddPresetDialog(library, GetMainWindowHandle(), proposal);
  }
  std::optional<std::u16string> ShowOpenFileDialog(const std::u16string& title, const std::u16string& filter) override {
    std::array<char16_t, MAX_PATH> file{};
    const std::u16string pairs = FilterPairs(filter);
    // Only an answer of 1 counts as a chosen file; anything else is reported to the core as no
    // choice.
    if (orv::ShowOpenFileDialog(GetMainWindowHandle(), file.data(), title.c_str(), pairs.c_str()) != 1)
      return std::nullopt;
    return std::u16string(file.data());
  }
  std::optional<std::u16string> ShowSaveFileDialog(const std::u16string& title, const std::u16string& filter) override {
    std::array<char16_t, MAX_PATH> file{};
    const std::u16string pairs = FilterPairs(filter);
    if (orv::ShowSaveFileDialog(GetMainWindowHandle(), file.data(), title.c_str(), pairs.c_str()) != 1)
      return std::nullopt;
    return std::u16string(file.data());
  }

 private:
  // The core names the type by its text alone ("Equalizer Settings (*.EQF)"): the pattern is the part in
  // parentheses.
  static std::u16string FilterPairs(const std::u16string& filter) {
    // A filter that already contains a zero is taken to be in pair form and passes unchanged.
    if (filter.find(u'\0') != std::u16string::npos) return filter;
    // The last parentheses are used, so earlier ones may be part of the text. "Equalizer Settings
    // (*.EQF)" becomes that text, a zero, "*.EQF" and two zeros, the second ending the list.
    // Without an opening parenthesis the pattern is "*.*".
    const size_t open = filter.rfind(u'('), close = filter.rfind(u')');
    std::u16string pairs = filter;
    pairs += u'\0';
    pairs += open != std::u16string::npos && close > open ? filter.substr(open + 1, close - open - 1) : u"*.*";
    pairs += u'\0';
    pairs += u'\0';
    return pairs;
  }
};

// Owns the wrapped factory and forwards every call to it except CreateEqDialogs.
class FactoryWithEqDialogs final : public CoreFactory {
 public:
  explicit FactoryWithEqDialogs(std::unique_ptr<CoreFactory> others) : others_(std::move(others)) {}
  std::unique_ptr<CoreJobScheduler> CreateJobScheduler() override { return others_->CreateJobScheduler(); }
  std::unique_ptr<CoreLibrary> CreateLibrary(void* instance, CoreJobScheduler* owner) override {
    return others_->CreateLibrary(instance, owner);
  }
  std::unique_ptr<CoreSkinView> CreateSkinView() override { return others_->CreateSkinView(); }
  std::unique_ptr<CoreStreamCache> CreateStreamCache(int32_t size) override { return others_->CreateStreamCache(size); }
  std::unique_ptr<VisPanel> CreateVisPanel() override { return others_->CreateVisPanel(); }
  std::unique_ptr<CoreEqDialogs> CreateEqDialogs() override { return MakeEqDialogs(); }

 private:
  std::unique_ptr<CoreFactory> others_;
};

}  // namespace

int ConfirmDeletePreset(EqfLibrary& library, ui::HWND owner, std::u16string_view name) {
  const int answer = plat::controls::MessageBox(owner, Text(kStrDeleteQuestion).c_str(), Text(kStrProduct).c_str(),
                                                plat::controls::MB_YESNO | plat::controls::MB_ICONQUESTION);
  if (answer != plat::controls::IDYES) return 0;
  // Removal goes through AddEqPreset with a null pointer in place of the preset's values.
  AddEqPreset(library, name, 0, nullptr);
  return 1;
}

std::optional<std::u16string> ShowPresetsDialog(EqfLibrary& library, ui::HWND owner, const char16_t* initial) {
  PresetContext context{&library, owner};
  std::array<char16_t, kNameListBufferSize> chosen{}, added{};
  // A copy rather than a pointer into the library, so the text stays valid even if lastName
  // changes while the dialog is up.
  const std::u16string start = initial != nullptr ? std::u16string(initial) : library.lastName;
  NameListRequest r = PresetRequest(context);
  r.initialText = start.c_str();
  r.listName = chosen.data();
  r.addName = added.data();
  const std::u16string listCaption = Text(kStrPresetsCaption), addCaption = Text(kStrAddCaption);
  r.listCaption = listCaption.c_str();
  r.addCaption = addCaption.c_str();
  // Confirming with nothing chosen counts as a cancel and leaves lastName as it was.
  if (RunNameListDialog(r) != 1 || chosen[0] == 0) return std::nullopt;
  library.lastName = chosen.data();
  return std::u16string(chosen.data());
}

// The preset is stored by the SavePreset callback; what comes back here is just its name. Add mode
// offers no deletion, so onDelete is cleared, and lastName is not touched here.
std::optional<std::u16string> ShowAddPresetDialog(EqfLibrary& library, ui::HWND owner, const std::u16string& initial) {
  PresetContext context{&library, owner};
  std::array<char16_t, kNameListBufferSize> added{};
  NameListRequest r = PresetRequest(context);
  r.flags = NAMELIST_ADD_MODE;
  r.onDelete = nullptr;
  r.initialText = initial.c_str();
  r.addName = added.data();
  const std::u16string addCaption = Text(kStrAddCaption);
  r.addCaption = addCaption.c_str();
  if (RunNameListDialog(r) != 1) return std::nullopt;
  return std::u16string(added.data());
}

std::unique_ptr<CoreEqDialogs> MakeEqDialogs() { return std::make_unique<EqDialogs>(); }

std::unique_ptr<CoreFactory> WithEqDialogs(std::unique_ptr<CoreFactory> others) {
  return std::make_unique<FactoryWithEqDialogs>(std::move(others));
}

}  // namespace orv
