/*
 * Stands up a real window with a skin inside it and records what that window hears, so a test can
 * check both the controls a view writes and the messages it posts. ViewWindow builds the window
 * and skin and points a global at its log; ViewWindowProc finds the log there, offers each message
 * to the skin first, and records titles and button actions from what is left. Posted messages
 * reach the log only once the queue is pumped. The Add helpers put named controls into the skin,
 * and Text and State read them back by the same names.
 */
#pragma once
// A skin in a real window of the window manager, given to a SkinView, with helpers that add the field
// controls by name. The window frees the posted title copies and keeps their texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/text/bstr.h"
#include "platform/ui/ui.h"
#include "skin/skin.h"
#include "skin/skin_button.h"
#include "skin/skin_group.h"
#include "skin/skin_label.h"
#include "skin/skin_view.h"
#include "skin_core_support.h"

namespace skinview_test {

namespace ui = plat::ui;
using orv::Skin;
using orv::SkinElement;
using orv::SkinView;

// A slider as the view sees it through the element messages: it keeps the last value and maximum.
class TestSlider final : public SkinElement {
 public:
  TestSlider(Skin* skin, int32_t orientation) : SkinElement(skin), orientation_(orientation) {}
  orv::LRESULT HandleMessage(orv::HWND window, orv::UINT message, orv::WPARAM wParam, orv::LPARAM lParam) override {
    switch (message) {
      case orv::WMU_ELEMENT_GETKIND: return orv::AnswerSkinKind(lParam, orv::kSkinKindSlider);
      case orv::WMU_ELEMENT_SETVALUE:
        value = static_cast<int32_t>(wParam);
        maximum = static_cast<int32_t>(lParam);
        return 1;
      case orv::WMU_ELEMENT_GETORIENTATION: return orientation_;
      default: return SkinElement::HandleMessage(window, message, wParam, lParam);
    }
  }
  void Scale(int32_t, int32_t, int32_t) override {}
  void GetRect(orv::RECT* rect) override { *rect = region_.bounds(); }

  // Starts at -1, as the maximum does, so a slider that was never written to can be told from one
  // set to 0.
  int32_t value = -1;
  int32_t maximum = -1;

 private:
  int32_t orientation_;
};

// What the skin's window heard: the posted titles, the button actions and the skin notifications, which
// it hands to `view` when one is set.
struct WindowLog {
  std::vector<std::u16string> titles;
  std::vector<std::pair<orv::WPARAM, orv::LPARAM>> actions;
  // While this is null, skin notifications go on to DefWindowProc.
  SkinView* view = nullptr;
  Skin* skin = nullptr;
};
// The window procedure is a plain function with no object, so it reaches the log through this
// pointer. Only one ViewWindow may live at a time: a second would take the pointer over, and
// destroying either one clears it.
inline WindowLog* g_log = nullptr;

inline ui::LRESULT ViewWindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  WindowLog* log = g_log;
  // A message the skin handles ends here and never reaches the log.
  if (log && log->skin && log->skin->HandleWindowMessage(window, message, wParam, lParam, true)) return 0;
  if (message == orv::WMU_TITLE_CHANGED) {
    // lParam carries a string that this window now owns. The text is copied into the log before
    // the string is freed, and the free happens even when no log is set.
    auto title = reinterpret_cast<plat::text::Bstr>(lParam);
    if (log) log->titles.emplace_back(plat::text::BstrView(title));
    plat::text::SysFreeString(title);
    return 0;
  }
  if (log && message == orv::WMU_BUTTON_ACTION) {
    log->actions.emplace_back(wParam, lParam);
    return 0;
  }
  const bool notification = message == orv::WMU_SKIN_CLICKED || message == orv::WMU_SKIN_TOGGLED ||
                            message == orv::WMU_SKIN_LABELCLICKED || message == orv::WMU_SKIN_PRESSED ||
                            message == orv::WMU_SKIN_VALUECHANGING || message == orv::WMU_SKIN_VALUECHANGED;
  if (log && log->view && notification)
    return log->view->DispatchControlMessage(window, message, wParam, lParam);
  return ui::DefWindowProc(window, message, wParam, lParam);
}

// A 240x320 window with its skin; the skin is the view's when `view` is given.
class ViewWindow {
 public:
  ViewWindow() {
    ui::WNDCLASS wc;
    wc.lpfnWndProc = &ViewWindowProc;
    wc.lpszClassName = u"SkinViewTestWindow";
    ui::RegisterClass(&wc);
    window = ui::CreateWindowEx(0, u"SkinViewTestWindow", u"", ui::WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                nullptr, nullptr);
    skin = std::make_shared<Skin>(window, nullptr);
    log.skin = skin.get();
    // Set last, so messages sent while the window is being created find no log and no half-built
    // skin.
    g_log = &log;
  }
  ~ViewWindow() {
    // The posted titles are freed by the window that takes them.
    skincore_test::Pump();
    // Cleared before DestroyWindow, so the messages sent during destruction are neither given to
    // the skin nor logged.
    g_log = nullptr;
    // Null when a test has already destroyed the window and cleared the handle.
    if (window) ui::DestroyWindow(window);
    ui::UnregisterClass(u"SkinViewTestWindow", nullptr);
  }
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;

  orv::SkinLabel* AddLabel(std::u16string name, int32_t width = 200) {
    auto* label = new orv::SkinLabel(skin.get());
    label->SetName(name);
    orv::SkinRegion region;
    region.SetRect({0, 0, width, 16});
    label->SetRegion(region);
    skin->AddElementToCurrentGroup(label);
    return label;
  }
  TestSlider* AddSlider(std::u16string name, int32_t orientation = 1) {
    auto* slider = new TestSlider(skin.get(), orientation);
    slider->SetName(name);
    orv::SkinRegion region;
    region.SetRect({0, 20, 100, 30});
    slider->SetRegion(region);
    skin->AddElementToCurrentGroup(slider);
    return slider;
  }
  orv::SkinOnOff* AddOnOff(std::u16string name, int32_t x = 0, int32_t y = 40) {
    return static_cast<orv::SkinOnOff*>(
        skincore_test::Add(*skin, skincore_test::Describe(orv::kSkinKindOnOff, std::move(name),
                                                          {0, 0, 0, 0, x, y, 20, 20}, {x, y, x + 20, y + 20})));
  }
  // Builds the number list for a button of the given number of states: the count, 2 zeros per
  // state, the place as x, y, 20, 20, then 4 zeros per state. With 11 states that is 1 + 22 + 4 +
  // 44 = 71 numbers.
  orv::SkinCountButton* AddCount(std::u16string name, int32_t states, int32_t x = 0, int32_t y = 60) {
    // The braces make a list holding one number, the count; parentheses would make that many
    // zeros.
    std::vector<int32_t> values{states};
    values.resize(static_cast<size_t>(1 + 2 * states), 0);
    for (int32_t v : {x, y, 20, 20}) values.push_back(v);
    values.resize(values.size() + static_cast<size_t>(4 * states), 0);
    return static_cast<orv::SkinCountButton*>(skincore_test::Add(
        *skin, skincore_test::Describe(orv::kSkinKindCountButton, std::move(name), values, {x, y, x + 20, y + 20})));
  }
  SkinElement* AddButton(std::u16string name, int32_t x, int32_t y, int32_t w = 20, int32_t h = 20) {
    return skincore_test::AddButton(*skin, std::move(name), x, y, w, h);
  }
  std::u16string Text(std::u16string_view name) const {
    auto* label = static_cast<orv::SkinLabel*>(skin->FindElement(orv::kSkinKindLabel, name));
    return label ? label->GetText() : u"<none>";
  }
  // Looks for an on-off button of this name first, then a count button; -1 means the skin has
  // neither.
  int32_t State(std::u16string_view name) const {
    if (auto* onOff = static_cast<orv::SkinOnOff*>(skin->FindElement(orv::kSkinKindOnOff, name)))
      return onOff->GetState();
    if (auto* count = static_cast<orv::SkinCountButton*>(skin->FindElement(orv::kSkinKindCountButton, name)))
      return count->GetState();
    return -1;
  }

  ui::HWND window = nullptr;
  std::shared_ptr<Skin> skin;
  WindowLog log;
};

}  // namespace skinview_test
