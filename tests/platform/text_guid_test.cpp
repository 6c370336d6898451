#include "platform/text/guid.h"

#include <gtest/gtest.h>

#include <cstring>

namespace platform_text_guid_test {

using namespace plat::text;

namespace {
constexpr Guid kPlayer{0x6BF52A52, 0x394A, 0x11D3, {0xB1, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0xFA, 0xA6}};
}

TEST(TextGuid, TextFormRoundTrips) {
  EXPECT_EQ(ToString(kPlayer), u"{6BF52A52-394A-11D3-B153-00C04F79FAA6}");
  EXPECT_EQ(ToString(Guid{}), u"{00000000-0000-0000-0000-000000000000}");
  const Guid ones{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
  for (const Guid& g : {kPlayer, Guid{}, ones}) EXPECT_EQ(ParseGuid(ToString(g)), g);

  for (std::u16string_view text : {u"{6BF52A52-394A-11D3-B153-00C04F79FAA6}", u"6bf52a52-394a-11d3-b153-00c04f79faa6",
                                   u"{6bF52a52-394A-11d3-B153-00c04F79fAA6}"})
    EXPECT_EQ(ParseGuid(text), kPlayer) << std::string(text.begin(), text.end());

  // The fields keep their numeric values, so the byte layout is the platform's record layout.
  uint8_t raw[16];
  std::memcpy(raw, &kPlayer, 16);
  EXPECT_EQ(raw[0], 0x52);  // Data1 in little-endian order
  EXPECT_EQ(raw[8], 0xB1);  // Data4 as written
}

TEST(TextGuid, MalformedTextIsRejected) {
  for (std::u16string_view text : {
           u"",
           u"{}",
           u"{6BF52A52-394A-11D3-B153-00C04F79FAA6",    // missing closing brace
           u"6BF52A52-394A-11D3-B153-00C04F79FAA6}",    // lone closing brace
           u"(6BF52A52-394A-11D3-B153-00C04F79FAA6)",   // other brackets
           u"{6BF52A52-394A-11D3-B153-00C04F79FAA}",    // one digit short
           u"{6BF52A52-394A-11D3-B153-00C04F79FAA6A}",  // one digit long
           u"{6BF52A52394A-11D3-B153-00C04F79FAA6-}",   // hyphen moved
           u"{6BF52A52-394A-11D3-B15300C04F79FAA6}",
           u"{6BF52A5G-394A-11D3-B153-00C04F79FAA6}",  // not hexadecimal
           u"{ 6BF52A52-394A-11D3-B153-00C04F79FAA6}",
           u"{+BF52A52-394A-11D3-B153-00C04F79FAA6}",
           u"{6BF52A52-394A-11D3-B153-00C04F79FAA\uFF16}",  // full-width digit
           u"6BF52A52-394A-11D3-B153-00C04F79FAA6 ",
       })
    EXPECT_FALSE(ParseGuid(text).has_value()) << std::string(text.begin(), text.end());
}

}  // namespace platform_text_guid_test
