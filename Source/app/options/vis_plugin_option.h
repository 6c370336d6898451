#pragma once
// The Vis page's "Active Plugin:" lines: the choice of the visualization module, stepped through by taps
// and stored when the page applies, and the line that opens the module shown there for configuration.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/options/option_model.h"

namespace orv {

class VisPluginConfigOption : public ValueOption {
 public:
  explicit VisPluginConfigOption(plat::ui::HWND owner);

  std::u16string GetDefaultText() override { return label_; }
  std::u16string GetText() override { return label_; }
  void SetText(std::u16string_view) override {}
  // Opens the configuration of the module it points at; never opens an editor.
  bool BeginEdit(plat::ui::HWND tree, int32_t index, char16_t* buffer) override;

  void Point(std::u16string_view file, int32_t index);
  const std::u16string& file() const { return file_; }
  int32_t index() const { return index_; }

 private:
  plat::ui::HWND owner_;
  std::u16string label_;
  std::u16string file_;
  int32_t index_ = 0;
};

class VisPluginOption : public ValueOption {
 public:
  explicit VisPluginOption(std::unique_ptr<VisPluginConfigOption> config);

  std::u16string GetDefaultText() override { return entries_.front().text; }
  std::u16string GetText() override;
  // Stores the choice of the entry with this text (ignoring case; empty: the first).
  void SetText(std::u16string_view text) override;
  // Steps to the next module; the stored choice changes only when the page applies.
  bool BeginEdit(plat::ui::HWND tree, int32_t index, char16_t* buffer) override;

  // -1 while no module is chosen.
  int32_t current() const { return current_; }
  VisPluginConfigOption* config() const { return config_.get(); }

 private:
  struct Entry {
    std::u16string text;
    int32_t index;  // the module's index in its library; -1 for "No plugins found"
  };

  std::unique_ptr<VisPluginConfigOption> config_;
  std::vector<Entry> entries_;
  int32_t current_ = -1;
};

}  // namespace orv
