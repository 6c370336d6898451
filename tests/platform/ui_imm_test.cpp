// Input-method contexts: association with a window, open state, the strings a composition message reads,
// and escapes that no engine supports.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/imm.h"

namespace platform_ui_imm_test {

namespace {

using namespace plat::ui;

TEST(InputMethod, ContextsCarryTheirWindowOpenStateAndStrings) {
  auto* window = reinterpret_cast<HWND>(uintptr_t{0x1000});
  HIMC context = ImmCreateContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(ImmGetContext(window), nullptr);
  EXPECT_EQ(ImmAssociateContext(window, context), nullptr);
  EXPECT_EQ(ImmGetContext(window), context);
  EXPECT_TRUE(ImmSetOpenStatus(context, true));
  EXPECT_TRUE(ImmGetOpenStatus(context));
  EXPECT_EQ(ImmEscape(nullptr, context, 0x801, nullptr), 0);

  ASSERT_TRUE(ImmSetCompositionString(context, GCS_COMPSTR, u"kana", -1));
  EXPECT_EQ(ImmGetCompositionString(context, GCS_COMPSTR, nullptr, 0), 8);
  char16_t buffer[3] = {};
  // Only whole characters that fit are copied.
  EXPECT_EQ(ImmGetCompositionString(context, GCS_COMPSTR, buffer, 5), 4);
  EXPECT_EQ(std::u16string(buffer, 2), u"ka");
  EXPECT_EQ(ImmGetCompositionString(context, GCS_RESULTSTR, nullptr, 0), 0);
  EXPECT_LT(ImmGetCompositionString(context, 0x4, nullptr, 0), 0);

  // Destroying a context leaves its window without one; the handle is no longer accepted.
  EXPECT_TRUE(ImmDestroyContext(context));
  EXPECT_EQ(ImmGetContext(window), nullptr);
  EXPECT_FALSE(ImmDestroyContext(context));
  EXPECT_FALSE(ImmSetOpenStatus(context, false));
  EXPECT_LT(ImmGetCompositionString(context, GCS_COMPSTR, nullptr, 0), 0);
}

}  // namespace

}  // namespace platform_ui_imm_test
