/*
 * Offers the modules of all loaded visualization libraries as one choice line, with a second line
 * that opens the chosen module's own configuration. The choice owns the configuration option and
 * tells it through Point which module to address whenever the selection moves. Stepping through
 * the entries changes only this pair; the setting is written by SetText.
 */
#include "app/options/vis_plugin_option.h"

#include "app/options/plugin_modules.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "platform/text/case.h"

namespace orv {

namespace {

constexpr uint32_t kStrConfigurePlugin = 1617;
constexpr uint32_t kStrNoPlugins = 1618;

}  // namespace

VisPluginConfigOption::VisPluginConfigOption(plat::ui::HWND owner)
    : owner_(owner), label_(OptionsString(kStrConfigurePlugin)) {
  index_ = GetSettings().GetVisPlugin(&file_);
}

// An empty file or a negative index makes BeginEdit do nothing.
void VisPluginConfigOption::Point(std::u16string_view file, int32_t index) {
  file_ = file;
  index_ = index;
}

bool VisPluginConfigOption::BeginEdit(plat::ui::HWND, int32_t, char16_t*) {
  if (file_.empty() || index_ < 0) return true;
  const VisLibrary library = FindVisLibrary(file_);
  if (library.header == nullptr) return true;
  VisModule* module = library.header->getModule(index_);
  if (module == nullptr) return true;
  // Prepared as the visualization panel prepares a module it binds.
  if (library.header->version == 2) module->hostFeatures = 0;
  // Clearing the features of a version 2 module first means it never receives the host callback
  // here.
  if (module->hostFeatures & VIS_FEATURE_HOST_CALL) module->hostCall = &HostCall;
  module->hDllInstance = library.module;
  module->hwndParent = owner_;
  if (module->config != nullptr) module->config(module);
  return true;
}

// The stored choice matches on both module index and file name, ignoring case in the name.
VisPluginOption::VisPluginOption(std::unique_ptr<VisPluginConfigOption> config) : config_(std::move(config)) {
  std::u16string storedFile;
  const int32_t storedIndex = GetSettings().GetVisPlugin(&storedFile);
  for (const VisLibrary& library : LoadedVisLibraries()) {
    for (int32_t index = 0;; ++index) {
      const VisModule* module = library.header->getModule(index);
      if (module == nullptr) break;
      if (index == storedIndex && plat::text::EqualsNoCase(library.file, storedFile))
        current_ = static_cast<int32_t>(entries_.size());
      entries_.push_back({ModuleEntryText(module->description != nullptr ? module->description : u"", library.file),
                          index});
    }
  }
  if (entries_.empty()) {
    GetSettings().SetVisPlugin(u"", 0);
    // The placeholder keeps the list non-empty, so GetText can read entry 0 even when current_ is
    // -1.
    entries_.push_back({OptionsString(kStrNoPlugins), -1});
    current_ = -1;
  } else if (current_ < 0) {
    SetText(u"");
  }
}

std::u16string VisPluginOption::GetText() {
  return entries_[static_cast<size_t>(current_ >= 0 ? current_ : 0)].text;
}

// The stored choice is cleared first, so text that matches no entry leaves it cleared. Empty text
// selects the first entry.
void VisPluginOption::SetText(std::u16string_view text) {
  Settings& settings = GetSettings();
  settings.SetVisPlugin(u"", 0);
  config_->Point(u"", 0);
  size_t found = 0;
  if (!text.empty()) {
    while (found < entries_.size() && !plat::text::EqualsNoCase(entries_[found].text, text)) ++found;
    if (found == entries_.size()) return;
  }
  const Entry& entry = entries_[found];
  // "No plugins found" names no module: the choice stays cleared.
  if (entry.index < 0) return;
  current_ = static_cast<int32_t>(found);
  const std::u16string file = EntryTextFile(entry.text);
  settings.SetVisPlugin(file, entry.index);
  config_->Point(file, entry.index);
}

bool VisPluginOption::BeginEdit(plat::ui::HWND, int32_t, char16_t* buffer) {
  if (entries_.size() > 1) {
    // Steps to the next entry and wraps: with three entries, 2 goes to 3 % 3 = 0. A single entry
    // has nowhere to go.
    current_ = (current_ + 1) % static_cast<int32_t>(entries_.size());
    const Entry& entry = entries_[static_cast<size_t>(current_)];
    CopyToBuffer(entry.text, buffer);
    config_->Point(EntryTextFile(entry.text), entry.index);
  }
  return true;
}

}  // namespace orv
