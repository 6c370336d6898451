#pragma once
// GROUP: marks that the elements added after it belong to its group, until the next GROUP (number -1 ends
// grouping). An animation group keeps the time of its last change in its value.
#include <cstdint>

#include "skin/skin_element.h"

namespace orv {

class SkinGroup : public SkinElement {
 public:
  explicit SkinGroup(Skin* skin) : SkinElement(skin) {}

  void Scale(int32_t, int32_t, int32_t) override {}
  void GetRect(RECT* rect) override { *rect = RECT{0, 0, -1, -1}; }
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  void SetGroupNumber(int32_t number) { groupNumber_ = number; }
  int32_t GetGroupNumber() const { return groupNumber_; }
  void SetGroupValue(int32_t value) { groupValue_ = value; }
  int32_t GetGroupValue() const { return groupValue_; }

 private:
  int32_t groupNumber_ = -1;
  int32_t groupValue_ = 0;
};

// Writes `kind` to the answer word of WMU_ELEMENT_GETKIND when there is one; answers 1.
LRESULT AnswerSkinKind(LPARAM lParam, int32_t kind);

}  // namespace orv
