/*
 * Holds the JPEG decoder against libjpeg-turbo and against pictures built by hand. Most tests read
 * a fixture, some patch its segments with the help of FindSegment, and the result goes through
 * DecodeJpegBytes to be compared byte by byte or within a small tolerance. BytesSource drives the
 * lower interface directly, where a decoder is created, reads the headers, may decode and is
 * destroyed, in that order. DcOnlyPicture writes a complete tiny file bit by bit, so that its
 * sample values can be worked out on paper.
 */
#include "skin/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>

#include "metadata/stream.h"
#include "platform/gdi/gdi.h"
#include "test_paths.h"

namespace orv::skin_jpeg_decoder_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that does not open is reported here, but the function goes on and returns an empty
// vector.
Bytes ReadFixture(const std::string& name) {
  std::ifstream in(std::string(ORVANTO_FIXTURES) + "/jpeg/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// libjpeg-turbo's decode as blue, green, red rows, with the accurate integer transform and chroma
// repeated (not interpolated), as ours does.
JpegPicture ReferenceDecode(const Bytes& data) {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  // The error manager must be in place before the decompressor is created, since creation can
  // already report through it. The standard one ends the process on a fatal error, so a damaged
  // fixture stops the whole run.
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&info, TRUE);
  // These options go between reading the header, which sets the defaults, and starting the
  // decompression, which fixes them.
  info.dct_method = JDCT_ISLOW;
  info.do_fancy_upsampling = FALSE;
  info.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&info);
  JpegPicture p;
  p.width = static_cast<int>(info.output_width);
  p.height = static_cast<int>(info.output_height);
  // Rows are packed without padding: 61 pixels take 183 bytes.
  p.stride = static_cast<std::size_t>(p.width) * 3;
  p.bgr.resize(p.stride * p.height);
  // jpeg_read_scanlines advances output_scanline itself, so the loop needs no counter and the row
  // pointer is worked out anew each time.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = p.bgr.data() + info.output_scanline * p.stride;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return p;
}

// max catches a single bad sample, mean a small error spread over the whole picture.
struct Difference {
  int max = 0;
  double mean = 0;
};

// Our picture against the reference sampled at every reduction-th pixel.
Difference Compare(const JpegPicture& ours, const JpegPicture& ref, int reduction) {
  Difference d;
  long long sum = 0;
  for (int y = 0; y < ours.height; ++y) {
    for (int x = 0; x < ours.width * 3; ++x) {
      int a = ours.bgr[y * ours.stride + x];
      // x counts bytes, so x / 3 is the pixel and x % 3 the channel. With a reduction of 4, x = 7
      // is channel 1 of pixel 2 and is compared with byte 2 * 4 * 3 + 1 = 25 of the reference row.
      int b = ref.bgr[(y * reduction) * ref.stride + (x / 3) * reduction * 3 + x % 3];
      d.max = std::max(d.max, std::abs(a - b));
      sum += std::abs(a - b);
    }
  }
  d.mean = static_cast<double>(sum) / (ours.width * ours.height * 3);
  return d;
}

TEST(JpegDecoder, MatchesLibjpegTurboForEverySamplingAndRestartForm) {
  for (const char* name : {"s444.jpg", "s422.jpg", "s420.jpg", "s440.jpg", "s420_restart.jpg", "s444_restart_rows.jpg",
                           "s420_optimized.jpg"}) {
    SCOPED_TRACE(name);
    Bytes data = ReadFixture(name);
    JpegPicture ours;
    ASSERT_TRUE(DecodeJpegBytes(data, 0, 0, &ours));
    JpegPicture ref = ReferenceDecode(data);
    // 61 x 45 is a multiple of neither 8 nor 16, so the last blocks on the right and at the bottom
    // are only partly visible and must be cropped.
    ASSERT_EQ(ours.width, 61);
    ASSERT_EQ(ours.height, 45);
    ASSERT_EQ(ref.width, 61);
    Difference d = Compare(ours, ref, 1);
    EXPECT_LE(d.max, 6);
    EXPECT_LT(d.mean, 1.0);
  }
}

TEST(JpegDecoder, ReducesWhileDecodingToTheLargestFittingFactor) {
  struct Case {
    int requestW, requestH, reduction;
  };
  Bytes data = ReadFixture("s420_restart.jpg");
  JpegPicture ref = ReferenceDecode(data);
  // The factor is the largest of 1, 2, 4 and 8 that leaves both sides at least as large as asked.
  // 61 / 2 = 30 and 45 / 2 = 22 satisfy 30 x 22. A width of 31 rules out 2 although the height
  // would allow 8, and a side of 0 means no reduction.
  for (Case c : {Case{30, 22, 2}, Case{15, 11, 4}, Case{7, 5, 8}, Case{1, 1, 8}, Case{31, 5, 1}, Case{0, 10, 1}}) {
    SCOPED_TRACE(c.requestW * 100 + c.requestH);
    JpegPicture ours;
    ASSERT_TRUE(DecodeJpegBytes(data, c.requestW, c.requestH, &ours));
    EXPECT_EQ(ours.width, 61 / c.reduction);
    EXPECT_EQ(ours.height, 45 / c.reduction);
    EXPECT_LE(Compare(ours, ref, c.reduction).max, 6);
  }
  EXPECT_EQ(ChooseJpegReduction(1600, 1200, 100, 100), 8);
  // 199 / 2 is 99, one short of the 100 asked for, so the height keeps the factor at 1 although
  // the width would allow 8.
  EXPECT_EQ(ChooseJpegReduction(800, 199, 100, 100), 1);
}

// Segment surgery on a file: the offset of the first segment with `marker`, or npos.
std::size_t FindSegment(const Bytes& data, std::uint8_t marker) {
  // Starts after the two-byte start marker and steps from segment to segment. The stored length is
  // big-endian and counts its own two bytes but not the marker's, hence the extra 2.
  for (std::size_t i = 2; i + 3 < data.size();) {
    if (data[i] != 0xFF) return std::string::npos;
    if (data[i + 1] == marker) return i;
    // Coded data follows the scan header and has no segment lengths, so the walk ends here. The
    // test for the wanted marker comes first, so asking for 0xDA itself still finds it.
    if (data[i + 1] == 0xDA) return std::string::npos;
    i += 2 + (data[i + 2] << 8 | data[i + 3]);
  }
  return std::string::npos;
}

TEST(JpegDecoder, RefusesWhatItDoesNotHandle) {
  Bytes extended = ReadFixture("s420.jpg");
  std::size_t sof = FindSegment(extended, 0xC0);
  ASSERT_NE(sof, std::string::npos);
  // Only the frame marker changes, from baseline to extended sequential. The data would still
  // decode, so the refusal must come from the marker.
  extended[sof + 1] = 0xC1;
  Bytes truncated = ReadFixture("s420.jpg");
  truncated.resize(truncated.size() / 2);
  for (auto [name, data] :
       {std::pair{"progressive", ReadFixture("progressive.jpg")}, std::pair{"grey", ReadFixture("grey.jpg")},
        std::pair{"chroma 2x1", ReadFixture("chroma21.jpg")}, std::pair{"SOF1", extended},
        std::pair{"truncated", truncated}, std::pair{"not a JPEG", Bytes{'B', 'M', 0, 0}},
        std::pair{"empty", Bytes{}}}) {
    SCOPED_TRACE(name);
    JpegPicture ours;
    EXPECT_FALSE(DecodeJpegBytes(data, 0, 0, &ours));
  }
}

class BytesSource final : public JpegSource {
 public:
  explicit BytesSource(Bytes data) : data_(std::move(data)) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    // pos_ never passes the end because Seek refuses larger offsets, so this subtraction cannot
    // wrap. At the end it gives 0 bytes.
    std::size_t n = std::min(count, data_.size() - pos_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(pos_), n, buffer);
    pos_ += n;
    return n;
  }
  bool Seek(std::uint64_t offset) override {
    if (offset > data_.size()) return false;
    pos_ = offset;
    return true;
  }
  bool WriteRows(int, int rowCount, const std::uint8_t*, std::size_t) override {
    rows += rowCount;
    // Returning false asks the decoder to stop. The rows of the current call are counted before
    // that.
    return rows < stopAfter;
  }
  int rows = 0;
  int stopAfter = 1 << 30;

 private:
  Bytes data_;
  std::size_t pos_ = 0;
};

TEST(JpegDecoder, AcceptsSidesUpTo4096) {
  for (auto [w, h, result] :
       {std::tuple{4096, 4096, 0}, std::tuple{4097, 16, -1}, std::tuple{16, 4097, -1}, std::tuple{0, 16, -1}}) {
    Bytes data = ReadFixture("s444.jpg");
    std::size_t sof = FindSegment(data, 0xC0);
    // After the marker, the length and one byte of precision come the height at offset 5 and the
    // width at 7, both high byte first: 4097 is 10 01. Only the headers are read here, so the
    // coded data need not fit the new size.
    data[sof + 5] = static_cast<std::uint8_t>(h >> 8);
    data[sof + 6] = static_cast<std::uint8_t>(h);
    data[sof + 7] = static_cast<std::uint8_t>(w >> 8);
    data[sof + 8] = static_cast<std::uint8_t>(w);
    BytesSource source(data);
    JpegDecoder* decoder = CreateJpegDecoder();
    EXPECT_EQ(ReadJpegHeaders(decoder, &source), result) << w << "x" << h;
    DestroyJpegDecoder(decoder);
  }
}

TEST(JpegDecoder, StopsWhenTheRowWriterSaysSoAndReportsSuccess) {
  BytesSource source(ReadFixture("s420.jpg"));
  // This file is coded in units 16 rows high. The first 16 rows reach the limit, and a count still
  // at 16 afterwards shows that no further rows were delivered.
  source.stopAfter = 16;
  JpegDecoder* decoder = CreateJpegDecoder();
  ASSERT_EQ(ReadJpegHeaders(decoder, &source), 0);
  EXPECT_EQ(DecodeJpeg(decoder, kJpegBgr24, 1), 0);
  EXPECT_EQ(source.rows, 16);
  DestroyJpegDecoder(decoder);
}

TEST(JpegDecoder, FrameWithoutHuffmanTablesUsesTheStandardOnes) {
  // cjpeg codes with the standard tables unless asked to optimise: drop them, as motion JPEG frames do.
  Bytes full = ReadFixture("s420.jpg");
  Bytes stripped = full;
  // The search starts again from the front after each removal, because erasing moves every later
  // segment.
  for (std::size_t at; (at = FindSegment(stripped, 0xC4)) != std::string::npos;) {
    std::size_t length = 2 + (stripped[at + 2] << 8 | stripped[at + 3]);
    stripped.erase(stripped.begin() + static_cast<std::ptrdiff_t>(at),
                   stripped.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  // Guards the test itself: had no table been removed, the two decodes would agree without proving
  // anything.
  ASSERT_LT(stripped.size(), full.size());
  JpegPicture a, b;
  ASSERT_TRUE(DecodeJpegBytes(full, 0, 0, &a));
  ASSERT_TRUE(DecodeJpegBytes(stripped, 0, 0, &b));
  EXPECT_EQ(a.bgr, b.bgr);
}

// Offsets of the restart markers in the entropy-coded data.
std::vector<std::size_t> RestartMarkers(const Bytes& data) {
  std::vector<std::size_t> at;
  // A 0xFF in coded data is followed by a stuffed 0, so 0xFF with D0 to D7 can only be a restart
  // marker.
  for (std::size_t i = FindSegment(data, 0xDA); i + 1 < data.size(); ++i) {
    if (data[i] == 0xFF && data[i + 1] >= 0xD0 && data[i + 1] <= 0xD7) at.push_back(i);
  }
  return at;
}

TEST(JpegDecoder, DataEndingEarlyKeepsRowsOnlyAfterARestartResynchronisation) {
  Bytes data = ReadFixture("s420_restart.jpg");
  std::vector<std::size_t> markers = RestartMarkers(data);
  // 61 x 45 in MCUs of 16 x 16: three rows of four, a restart every two.
  ASSERT_EQ(markers.size(), 5u);
  // Cut before the last marker: the third MCU row never completes.
  Bytes cut(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(markers[4]));
  JpegPicture ours;
  // The cut leaves ten of the twelve units, so the last row has two of its four. With no
  // resynchronisation counted, the whole picture is refused.
  EXPECT_FALSE(DecodeJpegBytes(cut, 0, 0, &ours));

  // The first marker out of order (RST3 for RST0): counted as a resynchronisation, so the rows decoded
  // before the data ran out stand.
  cut[markers[0] + 1] = 0xD3;
  ASSERT_TRUE(DecodeJpegBytes(cut, 0, 0, &ours));
  JpegPicture ref = ReferenceDecode(data);
  // Lowering the height limits Compare to rows 0 to 31; the third unit row holds no complete data.
  ours.height = 32;  // the two whole MCU rows
  EXPECT_LE(Compare(ours, ref, 1).max, 6);
}

// A hand-made 8 x 8 picture whose blocks carry DC terms only, coded with the standard tables and every
// quantiser 16: a luma DC of d gives the sample 128 + 2d.
Bytes DcOnlyPicture(int lumaDc) {
  // The quantiser segment's length of 67 is its own two bytes, one byte of table number and the 64
  // values appended next.
  Bytes out = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  out.insert(out.end(), 64, 16);
  // Three components, each sampled 1 x 1 and all using quantiser table 0, so one block of each
  // makes the complete 8 x 8 picture.
  Bytes frame = {0xFF, 0xC0, 0, 17, 8, 0, 8, 0, 8, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0};
  Bytes scan = {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0};
  out.insert(out.end(), frame.begin(), frame.end());
  out.insert(out.end(), scan.begin(), scan.end());
  std::string bits;
  // The category is the number of bits the magnitude needs: 50 gives 6, because 32 <= 50 < 64, and
  // 0 gives 0 with no value bits at all.
  int magnitude = std::abs(lumaDc);
  int category = 0;
  while ((1 << category) <= magnitude) ++category;
  // Luma DC codes of categories 0-11 (T.81 table K.3).
  const char* dcCodes[] = {"00",   "010",   "011",    "100",     "101",      "110",
                           "1110", "11110", "111110", "1111110", "11111110", "111111110"};
  bits += dcCodes[category];
  // Negative values are stored offset by 2^category - 1, which makes their first bit 0: -50 in
  // category 6 becomes 13, written 001101.
  int value = lumaDc < 0 ? lumaDc + (1 << category) - 1 : lumaDc;
  for (int i = category - 1; i >= 0; --i) bits += (value >> i) & 1 ? '1' : '0';
  bits += "1010";  // luma end of block
  bits +=
      "0000"
      "0000";  // Cb and Cr: DC category 0, end of block
  while (bits.size() % 8) bits += '1';
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    std::uint8_t b = static_cast<std::uint8_t>(std::stoi(bits.substr(i, 8), nullptr, 2));
    out.push_back(b);
    // A data byte of 0xFF needs a 0 after it, or the decoder would take it for the start of a
    // marker.
    if (b == 0xFF) out.push_back(0);
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

TEST(JpegDecoder, SamplesFarOutOfRangeClampInsteadOfReadingOutsideTheRangeTable) {
  struct Case {
    int dc;
    std::uint8_t sample;
  };
  // -225 and -200 give -450 and -400 before the level shift: below the table's first byte when taken as
  // signed numbers.
  for (Case c : {Case{-225, 0}, Case{-200, 0}, Case{-64, 0}, Case{-50, 28}, Case{0, 128}, Case{50, 228}, Case{64, 255},
                 Case{225, 255}}) {
    SCOPED_TRACE(c.dc);
    JpegPicture p;
    ASSERT_TRUE(DecodeJpegBytes(DcOnlyPicture(c.dc), 0, 0, &p));
    ASSERT_EQ(p.width, 8);
    // Both chroma blocks are zero, so the picture is grey and blue, green and red all equal the
    // luma sample. For 64 that would be 128 + 128 = 256, one too many, and it is held at 255.
    for (std::uint8_t v : p.bgr) ASSERT_EQ(v, c.sample);
  }
}

TEST(JpegDecoder, LoadJpegBitmapMakesATopDownDibAndRestoresTheStreamOnRefusal) {
  namespace gdi = plat::gdi;
  Bytes data = ReadFixture("s422.jpg");
  Bytes prefixed = {'x', 'y', 'z'};
  prefixed.insert(prefixed.end(), data.begin(), data.end());
  ComPtr<MemoryStream> stream(MemoryStream::Create(prefixed));
  std::uint64_t pos = 0;
  // The picture begins after three foreign bytes, so the loader has to read from the stream's
  // position and not from its start.
  ASSERT_EQ(stream->Seek(3, kSeekSet, &pos), S_OK);
  gdi::HBITMAP bitmap = LoadJpegBitmap(stream.get(), 30, 20);
  ASSERT_NE(bitmap, nullptr);
  gdi::DIBSECTION section{};
  ASSERT_EQ(gdi::GetObject(bitmap, sizeof(section), &section), static_cast<int>(sizeof(section)));
  // 30 x 20 was asked for. Halving 61 x 45 gives 30 x 22, which still covers it, while a quarter
  // would not.
  EXPECT_EQ(section.dsBm.bmWidth, 30);
  EXPECT_EQ(section.dsBm.bmHeight, 22);
  EXPECT_EQ(section.dsBm.bmBitsPixel, 24);
  EXPECT_LT(section.dsBmih.biHeight, 0);
  JpegPicture expected;
  ASSERT_TRUE(DecodeJpegBytes(data, 30, 20, &expected));
  const auto* bits = static_cast<const std::uint8_t*>(section.dsBm.bmBits);
  for (int y = 0; y < 22; ++y) {
    // Each row is compared for 30 * 3 = 90 bytes. The section pads its rows to 92, so the two
    // pictures are walked with their own strides.
    ASSERT_EQ(0, std::memcmp(bits + y * section.dsBm.bmWidthBytes, expected.bgr.data() + y * expected.stride, 90));
  }
  gdi::DeleteObject(bitmap);

  Bytes refused = {'x', 'y', 'z'};
  Bytes progressive = ReadFixture("progressive.jpg");
  refused.insert(refused.end(), progressive.begin(), progressive.end());
  ComPtr<MemoryStream> other(MemoryStream::Create(refused));
  ASSERT_EQ(other->Seek(3, kSeekSet, &pos), S_OK);
  EXPECT_EQ(LoadJpegBitmap(other.get(), 0, 0), nullptr);
  ASSERT_EQ(other->Seek(0, kSeekCur, &pos), S_OK);
  // Back at 3 and not at 0: a caller can pass the stream to another decoder as if this attempt had
  // not happened.
  EXPECT_EQ(pos, 3u);
}

}  // namespace
}  // namespace orv::skin_jpeg_decoder_test
