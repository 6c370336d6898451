// The result header stands alone (plug-ins built outside the tree include nothing else), so it comes first.
#include "pluginapi/results.h"

#include <gtest/gtest.h>

namespace metadata_results_header_test {

namespace {

using orv::HostTagReadCode;
using orv::TagReadCode;

TEST(ResultCodes, TagReadAnswersComposeTheSharedNumbers) {
  struct Case {
    orv::HRESULT code;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {TagReadCode(orv::TAGFMT_ID3 | orv::TAGFMT_APE), 0x0C0F1011u},
      {TagReadCode(orv::TAGFMT_MP4), 0x0C0F1020u},
      {HostTagReadCode(orv::TAGFMT_ID3), 0x8C0F1001u},
      {HostTagReadCode(orv::TAGFMT_ASF | orv::TAGFMT_ID3), 0x8C0F1003u},
      {HostTagReadCode(orv::TAGFMT_VORBIS), 0x8C0F1004u},
      {HostTagReadCode(orv::TAGFMT_RIFF), 0x8C0F1008u},
      {HostTagReadCode(orv::TAGFMT_ID3 | orv::TAGFMT_APE), 0x8C0F1011u},
      {HostTagReadCode(orv::TAGFMT_MP4 | orv::TAGFMT_ID3), 0x8C0F1021u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(c.code), c.expected);
    EXPECT_TRUE(orv::IsTagReadCode(static_cast<std::uint32_t>(c.code)));
  }
  EXPECT_TRUE(orv::Failed(HostTagReadCode(orv::TAGFMT_ID3)));
  EXPECT_TRUE(orv::Succeeded(TagReadCode(orv::TAGFMT_MP4)));
  // A COM failure is no tag-read answer: the host runs no reader for it.
  EXPECT_FALSE(orv::IsTagReadCode(static_cast<std::uint32_t>(orv::E_FAIL)));
  EXPECT_EQ(static_cast<std::uint32_t>(orv::E_FAIL), 0x80004005u);
}

}  // namespace

}  // namespace metadata_results_header_test
