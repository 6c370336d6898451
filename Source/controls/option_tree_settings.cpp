// The option rows bound to the player's settings through a getter and a setter. Kept apart from the tree
// itself, which the general plug-ins build as well over their own values.
#include "controls/option_tree.h"
#include "foundation/settings.h"

namespace orv {
namespace {

class SettingAccessor final : public OptionItem {
 public:
  SettingAccessor(OptionGetter getter, OptionSetter setter) : getter_(getter), setter_(setter) {}
  bool IsChecked() override { return getter_(GetSettings()) != 0; }
  bool IsCheckedAt(int32_t value) override { return getter_(GetSettings()) == value; }
  void SetChecked(bool on) override { setter_(GetSettings(), on ? 1 : 0); }
  void SetCheckedAt(int32_t value, bool on) override {
    if (on) setter_(GetSettings(), value);
  }

 private:
  OptionGetter getter_;
  OptionSetter setter_;
};

}  // namespace

plat::controls::HTREEITEM AddOptionRadio(plat::ui::HWND tree, const char16_t* text, int32_t radioValue,
                                         OptionGetter getter, OptionSetter setter) {
  return AddOptionItemRadio(tree, text, radioValue, new SettingAccessor(getter, setter), true);
}

plat::controls::HTREEITEM AddOptionCheck(plat::ui::HWND tree, const char16_t* text, OptionGetter getter,
                                         OptionSetter setter) {
  return AddOptionBoundCheck(tree, text, new SettingAccessor(getter, setter), true);
}

plat::controls::HTREEITEM AddOptionCheckGroup(plat::ui::HWND tree, const char16_t* text, OptionGetter getter,
                                              OptionSetter setter) {
  return AddOptionBoundCheckGroup(tree, text, new SettingAccessor(getter, setter), true);
}

}  // namespace orv
