/*
 * Checks strings whose length is stored with the text, from allocation through viewing to freeing,
 * and that a null string counts as empty and may be freed.
 */
#include <gtest/gtest.h>

#include "platform/text/bstr.h"

namespace plat::text::platform_text_bstr_test {
namespace {

TEST(Bstr, LengthTravelsWithTheText) {
  BstrPtr s(SysAllocString(u"abc"));
  ASSERT_TRUE(s);
  EXPECT_EQ(SysStringLen(s.get()), 3u);
  EXPECT_EQ(s.get()[3], u'\0');
  // Embedded NULs are kept: the length, not the terminator, says where the text ends.
  BstrPtr nul(SysAllocString(std::u16string_view(u"a\0b", 3)));
  EXPECT_EQ(BstrView(nul.get()), std::u16string_view(u"a\0b", 3));
  BstrPtr empty(SysAllocString(static_cast<const char16_t*>(nullptr)));
  ASSERT_TRUE(empty);
  EXPECT_EQ(SysStringLen(empty.get()), 0u);
  BstrPtr zeroed(SysAllocStringLen(nullptr, 2));
  EXPECT_EQ(BstrView(zeroed.get()), std::u16string_view(u"\0\0", 2));
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(BstrView(nullptr), u"");
  SysFreeString(nullptr);
  // The count goes far beyond the one-unit source, so the call has to return null without copying
  // from it.
  EXPECT_EQ(SysAllocStringLen(u"x", 0xFFFFFFFFu), nullptr);
}

}  // namespace
}  // namespace plat::text::platform_text_bstr_test
