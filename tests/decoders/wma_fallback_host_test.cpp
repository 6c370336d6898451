// The WMA decoder's fallback through the real Windows Media host decoder and its engine: a file the
// decoder kit refuses (an ASF file of MP3 audio) plays through the host, and every slot forwards there.
// Built only once the host decoder and the engine are in the tree (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "decoders/wma/wma_decoder.h"
#include "platform/text/utf.h"
#include "support/decoder_harness.h"
#include "support/test_dir.h"
#include "wma_support.h"

namespace decoders_wma_fallback_host_test {

namespace {

class WmaFallback : public dectest::DecoderTest<orv::GetWmaDecoderModule> {};

TEST_F(WmaFallback, AFileTheKitRefusesPlaysThroughTheHostAndPausesThere) {
  TestDir dir;
  const std::string asf = dir / "mp3.wma";
  ASSERT_TRUE(wmatest::Run("ffmpeg -v error -y -f lavfi -i 'sine=f=440:d=3' -c:a libmp3lame -f asf '" + asf + "'"));
  ASSERT_EQ(module_->play(plat::text::Utf8ToUtf16(asf).c_str()), 0);
  EXPECT_TRUE(orv::WmaIsFallback());
  module_->pause();
  EXPECT_EQ(module_->isPaused(), 1);
  module_->unpause();
  EXPECT_EQ(module_->isPaused(), 0);
  module_->stop();
  EXPECT_TRUE(orv::WmaIsFallback());  // until the next play
}

}  // namespace

}  // namespace decoders_wma_fallback_host_test
