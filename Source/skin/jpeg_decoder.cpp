/*
 * Decodes three-component baseline JPEG data to 24-bit BGR, at full size or keeping one pixel and
 * row in 2, 4 or 8, into a byte picture or a DIB section. A source object supplies bytes and takes
 * finished rows, and a JpegDecoder holds the state that the free functions share. ReadJpegHeaders
 * must succeed first: it fills the tables and leaves the input at the first entropy-coded byte.
 * DecodeJpeg continues from there, one MCU at a time: bits to coefficients, inverse transform into
 * small planes, colour conversion into a row buffer, then WriteRows for each MCU row. Running out
 * of data or meeting a malformed block is signalled by throwing JpegDataEnd, which DecodeJpeg
 * catches.
 */
#include "skin/jpeg_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>

#include "metadata/stream.h"
#include "platform/gdi/gdi.h"

namespace orv {

namespace {

constexpr std::size_t kInputBufferSize = 32768;

// T.81 figure A.6: the natural position of the k-th coefficient in zig-zag order. Sixteen extra entries
// let a corrupt run land harmlessly before the position check.
constexpr std::uint8_t kZigZag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The standard tables of T.81 annex K.3: counts per code length 1..16, then the symbols.
constexpr std::uint8_t kLumaDcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kChromaDcCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::uint8_t kLumaAcCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::uint8_t kLumaAcSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr std::uint8_t kChromaAcCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr std::uint8_t kChromaAcSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// The scale of each row and column in the Arai-Agui-Nakajima transform: cos(k pi / 16) * sqrt(2).
constexpr double kAanScale[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                 1.0, 0.785694958, 0.541196100, 0.275899379};

// Cannot collide with a real lookup entry: those hold a length of 1 to 9 in the high byte, so they
// stay at or below 0x09FF.
constexpr std::uint16_t kLongCode = 0xFFFF;

// The decoding path's way out when the data runs out or a block is malformed.
struct JpegDataEnd {};

// Decoding goes in two stages: codes of up to 9 bits are resolved by one index into lookup, longer
// ones by comparing against the code range of each length.
struct HuffmanTable {
  // By the next 9 bits: (code length << 8) | symbol, or kLongCode when the code is longer.
  std::uint16_t lookup[512];
  // Codes of 10 to 16 bits are consecutive per length: the first and last code and where their
  // symbols start.
  std::int32_t firstCode[17];
  std::int32_t lastCode[17];
  std::int32_t symbolStart[17];
  std::uint8_t symbols[256];
  // For AC tables, by the same 9 bits: when a code and its magnitude bits fit in them together,
  // (value << 16) | (run << 8) | bits used; else 0.
  std::int32_t shortAc[512];
};

// One colour component. Its block must be all zero before DecodeJpegBlock runs, because only the
// non-zero coefficients are stored; InverseDctBlock clears it again after use.
struct Component {
  int id = 0;
  int h = 1;
  int v = 1;
  // Index into JpegDecoder::quant; ReadFrame accepts 0 to 2.
  int quant = 0;
  int dcTable = 0;
  int acTable = 0;
  // The DC value of the previous block of this component. The stream codes DC as a difference from
  // it, so it goes back to 0 at the start of the scan and at each restart.
  std::int16_t prediction = 0;
  alignas(16) std::int16_t block[64] = {};
};

}  // namespace

// State for one picture, shared by the header readers and the scan decoder. It keeps a plain
// pointer to the source, which has to outlive the decoding.
struct JpegDecoder {
  int width = 0;
  int height = 0;
  int restartInterval = 0;
  // MCUs still to decode before the next restart marker; -1 when the picture has no restart
  // interval.
  int restartsLeft = -1;
  int expectedRestart = 0;
  // Counts restart markers that arrived with a number other than the expected one. DecodeJpeg uses
  // it to decide whether data that ran out early still counts as a picture.
  int resyncCount = 0;
  bool frameSeen = false;
  Component components[3];
  // Multipliers in natural, not zig-zag, order with 8 fraction bits, already containing the scale
  // factors of the transform.
  std::int32_t quant[4][64] = {};
  HuffmanTable dc[4];
  HuffmanTable ac[4];
  bool huffmanSeen = false;
  bool standardTables = false;

  // Input through our own buffer: `inputBase` is the source offset of input[0].
  JpegSource* source = nullptr;
  std::vector<std::uint8_t> input;
  // Stays within 0..inputLen; equal to inputLen means the next ReadByte refills.
  std::size_t inputPos = 0;
  std::size_t inputLen = 0;
  std::uint64_t inputBase = 0;
  // Where the last eight bytes that entered the bit buffer came from, so that a restart can give the
  // unused ones back to the input exactly (stuffing makes data and input bytes differ).
  std::uint64_t byteOffsets[8] = {};
  // Running count; its low three bits are the next slot in byteOffsets.
  unsigned bytesEntered = 0;

  // The lowest bitCount bits are the unread ones, the next bit to decode being the highest of
  // them. Anything above is already consumed and is masked off by PeekBits.
  std::uint64_t bitBuffer = 0;
  int bitCount = 0;

  // Room for one MCU: up to 2 x 2 luma blocks at a stride of 16, and one 8 x 8 block for each
  // chroma component.
  alignas(16) std::uint8_t lumaPlane[16 * 16] = {};
  alignas(16) std::uint8_t cbPlane[8 * 8] = {};
  alignas(16) std::uint8_t crPlane[8 * 8] = {};
  // One MCU row of BGR pixels, its width rounded up to whole MCUs.
  std::vector<std::uint8_t> rowBuffer;
  // 256 zeros, 0..255, 384 x 255, 384 zeros, 0..127, used from its 384th byte with a 10-bit index.
  std::array<std::uint8_t, 1408> rangeTable{};
  int reduction = 1;
};

namespace {

// ---- Input ---------------------------------------------------------------------------------------------

std::uint64_t Tell(const JpegDecoder& d) { return d.inputBase + d.inputPos; }

// The old buffer length is added to inputBase before it is overwritten, which keeps Tell right
// across refills. It relies on the source standing at inputBase + inputLen, the end of what was
// last read.
bool Refill(JpegDecoder& d) {
  d.inputBase += d.inputLen;
  d.inputPos = 0;
  d.inputLen = d.source->Read(d.input.data(), d.input.size());
  return d.inputLen > 0;
}

// -1 at the end of the data.
inline int ReadByte(JpegDecoder& d) {
  if (d.inputPos == d.inputLen && !Refill(d)) return -1;
  return d.input[d.inputPos++];
}

int ReadWord(JpegDecoder& d) {
  int hi = ReadByte(d);
  int lo = ReadByte(d);
  return hi < 0 || lo < 0 ? -1 : (hi << 8) | lo;
}

// A target inside the buffer, or just at its end, moves inputPos alone and leaves the source where
// it is. Otherwise the source seeks and the buffer is emptied, so that the next Refill adds 0 to
// the new inputBase. A failed seek leaves the buffer state as it was.
bool SeekTo(JpegDecoder& d, std::uint64_t offset) {
  if (offset >= d.inputBase && offset <= d.inputBase + d.inputLen) {
    d.inputPos = static_cast<std::size_t>(offset - d.inputBase);
    return true;
  }
  if (!d.source->Seek(offset)) return false;
  d.inputBase = offset;
  d.inputPos = d.inputLen = 0;
  return true;
}

// ---- Tables --------------------------------------------------------------------------------------------

// Canonical codes as T.81 annex C makes them. False when the counts describe more codes than their
// lengths can hold.
bool BuildHuffmanTable(HuffmanTable& t, const std::uint8_t counts[16], const std::uint8_t* symbols, int total) {
  std::fill(std::begin(t.lookup), std::end(t.lookup), kLongCode);
  std::fill(std::begin(t.firstCode), std::end(t.firstCode), 0);
  std::fill(std::begin(t.lastCode), std::end(t.lastCode), -1);
  std::fill(std::begin(t.symbolStart), std::end(t.symbolStart), 0);
  std::memcpy(t.symbols, symbols, static_cast<std::size_t>(total));
  int code = 0;
  int k = 0;
  for (int length = 1; length <= 16; ++length) {
    int n = counts[length - 1];
    // A length of n bits has room for 1 << n codes. Three codes of length 1, for example, fail
    // here as 0 + 3 > 2, which also keeps the index into lookup below 512.
    if (code + n > (1 << length)) return false;
    t.firstCode[length] = code;
    t.symbolStart[length] = k;
    for (int i = 0; i < n; ++i, ++code, ++k) {
      if (length <= 9) {
        int shift = 9 - length;
        std::uint16_t entry = static_cast<std::uint16_t>((length << 8) | symbols[k]);
        // A short code owns every 9-bit index that begins with it. Code 00 of length 2 fills
        // entries 0 to 127, and code 010 of length 3 fills 64 entries from 2 << 6 = 128.
        for (int j = 0; j < (1 << shift); ++j) t.lookup[(code << shift) | j] = entry;
      }
    }
    // For a length without codes this gives lastCode = firstCode - 1, an empty range that no code
    // matches.
    t.lastCode[length] = code - 1;
    code <<= 1;
  }
  for (int i = 0; i < 512; ++i) {
    std::uint16_t entry = t.lookup[i];
    int length = entry >> 8;
    int run = (entry >> 4) & 15;
    int size = entry & 15;
    t.shortAc[i] = 0;
    // Size 0 means end of block or a run of 16 zeros, which DecodeJpegBlock handles on its slow
    // path. Since a size above 0 never yields the value 0, an entry of 0 is free to mean "not
    // here".
    if (entry == kLongCode || size == 0 || length + size > 9) continue;
    // The magnitude bits follow the code directly. With code 00 for symbol 0x01 (run 0, size 1),
    // index 001xxxxxx has the bit 1 and value 1, stored as 0x10003 for 3 bits used; index
    // 000xxxxxx has the bit 0 and value 0 - 2 + 1 = -1.
    int bits = (i >> (9 - length - size)) & ((1 << size) - 1);
    int value = bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
    t.shortAc[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 16) | run << 8 | (length + size);
  }
  return true;
}

// Fills slots 0 (luma) and 1 (chroma). ReadJpegHeaders calls it when no Huffman table came before
// the scan, as is usual for Motion JPEG frames.
void InstallStandardTables(JpegDecoder& d) {
  BuildHuffmanTable(d.dc[0], kLumaDcCounts, kDcSymbols, 12);
  BuildHuffmanTable(d.ac[0], kLumaAcCounts, kLumaAcSymbols, 162);
  BuildHuffmanTable(d.dc[1], kChromaDcCounts, kDcSymbols, 12);
  BuildHuffmanTable(d.ac[1], kChromaAcCounts, kChromaAcSymbols, 162);
  d.standardTables = true;
}

// ---- Headers -------------------------------------------------------------------------------------------

bool ReadFrame(JpegDecoder& d, int length) {
  // The length counts its own two bytes: 8 fixed bytes and 3 for each of the three components make
  // 17.
  if (length < 8 + 3 * 3) return false;
  int precision = ReadByte(d);
  int height = ReadWord(d);
  int width = ReadWord(d);
  int count = ReadByte(d);
  if (precision != 8 || height <= 0 || width <= 0 || height > kJpegMaxSide || width > kJpegMaxSide) return false;
  if (count != 3) return false;
  for (Component& c : d.components) {
    c.id = ReadByte(d);
    int sampling = ReadByte(d);
    c.quant = ReadByte(d);
    if (c.id < 0 || sampling < 0 || c.quant < 0 || c.quant >= 3) return false;
    // The high nibble is horizontal and the low one vertical: 0x21 gives h = 2, v = 1. Values the
    // planes cannot hold are refused later by SamplingSupported.
    c.h = sampling >> 4;
    c.v = sampling & 15;
  }
  d.width = width;
  d.height = height;
  d.frameSeen = true;
  return true;
}

// One segment may carry several tables, so it reads until `end`. In the leading byte the high
// nibble picks DC (0) or AC (1) and the low nibble the slot: 0x11 is AC table 1. A slot defined
// twice keeps the later table.
bool ReadHuffmanTables(JpegDecoder& d, std::uint64_t end) {
  while (Tell(d) < end) {
    int classSlot = ReadByte(d);
    if (classSlot < 0 || (classSlot & 15) >= 4 || (classSlot >> 4) > 1) return false;
    std::uint8_t counts[16];
    int total = 0;
    for (std::uint8_t& n : counts) {
      int b = ReadByte(d);
      if (b < 0) return false;
      n = static_cast<std::uint8_t>(b);
      total += b;
    }
    // Keeps the symbols within the local array and within the segment before any of them is read.
    if (total >= 256 || Tell(d) + static_cast<std::uint64_t>(total) > end) return false;
    std::uint8_t symbols[256];
    for (int i = 0; i < total; ++i) {
      int b = ReadByte(d);
      if (b < 0) return false;
      symbols[i] = static_cast<std::uint8_t>(b);
    }
    HuffmanTable& t = (classSlot >> 4) ? d.ac[classSlot & 15] : d.dc[classSlot & 15];
    if (!BuildHuffmanTable(t, counts, symbols, total)) return false;
    d.huffmanSeen = true;
  }
  return true;
}

bool ReadQuantTables(JpegDecoder& d, std::uint64_t end) {
  while (Tell(d) < end) {
    int slot = ReadByte(d);
    // A non-zero high nibble announces 16-bit entries, which are refused; the loop below reads one
    // byte per entry.
    if (slot < 0 || (slot >> 4) != 0 || (slot & 4) != 0) return false;
    if (Tell(d) + 64 > end) return false;
    std::int32_t* table = d.quant[slot & 3];
    for (int k = 0; k < 64; ++k) {
      int value = ReadByte(d);
      if (value < 0) return false;
      int pos = kZigZag[k];
      // Folding the transform's row and column scales into the multiplier spares those
      // multiplications for each block. A table value of 16 at position 9 (row 1, column 1)
      // becomes 16 * 1.387039845 * 1.387039845 * 256 + 0.5, stored as 7880.
      double m = value * kAanScale[pos >> 3] * kAanScale[pos & 7] * 256.0 + 0.5;
      table[pos] = static_cast<std::int32_t>(m);
    }
  }
  return true;
}

// Accepts just a scan that holds all three components in the order of the frame header, since
// DecodeJpeg walks them interleaved in that order.
bool ReadScanHeader(JpegDecoder& d, int length) {
  if (!d.frameSeen || length < 6 + 2 * 3) return false;
  if (ReadByte(d) != 3) return false;
  for (Component& c : d.components) {
    int id = ReadByte(d);
    int tables = ReadByte(d);
    if (id < 0 || tables < 0 || id != c.id) return false;
    c.dcTable = tables >> 4;
    c.acTable = tables & 15;
    if (c.dcTable >= 4 || c.acTable >= 4) return false;
  }
  // Spectral selection and successive approximation mean nothing to a baseline scan.
  for (int i = 0; i < 3; ++i) {
    if (ReadByte(d) < 0) return false;
  }
  return true;
}

// Allows luma of 1 or 2 blocks each way with single chroma blocks, which is what the MCU planes
// have room for. DecodeJpeg depends on this having passed and takes its shifts from h - 1 and v -
// 1.
bool SamplingSupported(const JpegDecoder& d) {
  const Component& y = d.components[0];
  for (int i = 1; i < 3; ++i) {
    if (d.components[i].h != 1 || d.components[i].v != 1) return false;
  }
  return (y.h == 1 || y.h == 2) && (y.v == 1 || y.v == 2);
}

// ---- Entropy decoding ----------------------------------------------------------------------------------

// Tops the bit buffer up to more than 48 bits while data lasts (a marker adds two bytes at once, so
// 64 bits always hold them). A marker's bytes enter it like data.
inline void EnterByte(JpegDecoder& d, int b, std::uint64_t offset) {
  d.bitBuffer = (d.bitBuffer << 8) | static_cast<std::uint64_t>(b);
  d.bitCount += 8;
  d.byteOffsets[d.bytesEntered++ & 7] = offset;
}

inline void FillBits(JpegDecoder& d) {
  // At 48 bits there is still room for the two bytes of a marker, which makes exactly 64. At most
  // 8 whole bytes are ever buffered, so the eight slots of byteOffsets cover them.
  while (d.bitCount <= 48) {
    std::uint64_t offset = Tell(d);
    int b = ReadByte(d);
    if (b < 0) return;
    if (b == 0xFF) {
      int next = ReadByte(d);
      if (next < 0) return;
      // FF 00 stands for the data byte FF: the 00 is dropped and FF enters below with its own
      // offset. Input bytes therefore cannot be counted back from the number of buffered bits.
      if (next != 0) {
        EnterByte(d, 0xFF, offset);
        EnterByte(d, next, offset + 1);
        continue;
      }
    }
    EnterByte(d, b, offset);
  }
}

inline void NeedBits(JpegDecoder& d, int n) {
  if (d.bitCount < n) {
    FillBits(d);
    if (d.bitCount < n) throw JpegDataEnd{};
  }
}

// Needs n <= bitCount; it does not consume the bits.
inline int PeekBits(const JpegDecoder& d, int n) {
  return static_cast<int>((d.bitBuffer >> (d.bitCount - n)) & ((1u << n) - 1));
}

inline int ReceiveBits(JpegDecoder& d, int n) {
  if (n == 0) return 0;
  NeedBits(d, n);
  int v = PeekBits(d, n);
  d.bitCount -= n;
  return v;
}

// T.81 F.2.2.1 EXTEND: an n-bit magnitude category value to its signed value.
inline int Extend(int v, int n) { return n > 0 && v < (1 << (n - 1)) ? v - (1 << n) + 1 : v; }

// Reached when the next 9 bits match no short code, so the search starts at 10 bits. Canonical
// codes of one length are consecutive, so a range test finds the code, and its distance from
// firstCode gives the symbol.
int DecodeLongSymbol(JpegDecoder& d, const HuffmanTable& t) {
  for (int length = 10; length <= 16; ++length) {
    if (d.bitCount < length) break;
    int code = PeekBits(d, length);
    if (code >= t.firstCode[length] && code <= t.lastCode[length]) {
      d.bitCount -= length;
      return t.symbols[t.symbolStart[length] + code - t.firstCode[length]];
    }
  }
  // A code found nowhere decodes as 0.
  d.bitCount -= std::min(d.bitCount, 16);
  return 0;
}

inline int DecodeHuffmanSymbol(JpegDecoder& d, const HuffmanTable& t) {
  if (d.bitCount < 16) {
    FillBits(d);
    if (d.bitCount == 0) throw JpegDataEnd{};
  }
  // Near the end of the data fewer than 9 bits may be left; they are moved to the top of the index
  // with zeros below. Five bits 10110 become 101100000. The length check further down rejects a
  // match that used those added zeros.
  int index = d.bitCount >= 9 ? PeekBits(d, 9) : PeekBits(d, d.bitCount) << (9 - d.bitCount);
  std::uint16_t entry = t.lookup[index];
  if (entry == kLongCode) return DecodeLongSymbol(d, t);
  int length = entry >> 8;
  if (length > d.bitCount) throw JpegDataEnd{};
  d.bitCount -= length;
  return entry & 0xFF;
}

// Fills c.block in natural order, unscaled. The blocks of a component must be decoded in stream
// order because each DC value builds on the one before.
void DecodeJpegBlock(JpegDecoder& d, Component& c) {
  std::int16_t* block = c.block;
  int category = DecodeHuffmanSymbol(d, d.dc[c.dcTable]);
  if (category > 16) throw JpegDataEnd{};
  // Category 3 with the bits 010 gives 2 - 8 + 1 = -5, and with the bits 101 gives 5.
  int diff = Extend(ReceiveBits(d, category), category);
  c.prediction = static_cast<std::int16_t>(c.prediction + diff);
  block[0] = c.prediction;
  const HuffmanTable& ac = d.ac[c.acTable];
  for (int k = 1; k < 64;) {
    // Most coefficients are a short code with a few magnitude bits: both come from one lookup.
    if (d.bitCount < 16) FillBits(d);
    if (d.bitCount >= 9) {
      std::int32_t fast = ac.shortAc[PeekBits(d, 9)];
      if (fast != 0) {
        // The entry unpacks as run in bits 8 to 11, bits used in the low five, and the signed
        // value in the upper half.
        k += (fast >> 8) & 15;
        // A run from damaged data can pass the last coefficient; stopping here keeps the kZigZag
        // index within 0..63.
        if (k > 63) throw JpegDataEnd{};
        d.bitCount -= fast & 31;
        block[kZigZag[k]] = static_cast<std::int16_t>(fast >> 16);
        ++k;
        continue;
      }
    }
    int rs = DecodeHuffmanSymbol(d, ac);
    int run = rs >> 4;
    int size = rs & 15;
    if (size == 0) {
      // Run 15 with size 0 (0xF0) skips 16 zero coefficients. Any other run with size 0, normally
      // 0x00, ends the block and leaves the remaining coefficients zero.
      if (run != 15) break;
      k += 16;
      continue;
    }
    k += run;
    if (k > 63) throw JpegDataEnd{};
    block[kZigZag[k]] = static_cast<std::int16_t>(Extend(ReceiveBits(d, size), size));
    ++k;
  }
}

// ---- Inverse transform ---------------------------------------------------------------------------------

// Fixed point with 8 fraction bits; 64-bit so that hostile coefficients cannot overflow.
inline std::int64_t Mul(std::int64_t v, std::int64_t c) { return (v * c) >> 8; }

// The factors times 256, matching the shift in Mul: 1.414213562 * 256 is about 362.
constexpr std::int64_t kR2 = 362;   // 1.414213562
constexpr std::int64_t kC2 = 473;   // 1.847759065
constexpr std::int64_t kC6 = 277;   // 1.082392200
constexpr std::int64_t kC26 = 669;  // 2.613125930

// The eight outputs of the one-dimensional AAN transform of in[0], in[step], ... into out[0..7 * ostep].
template <typename In>
inline void Aan1D(const In* in, int step, std::int64_t* out, int ostep) {
  std::int64_t t0 = in[0], t1 = in[2 * step], t2 = in[4 * step], t3 = in[6 * step];
  std::int64_t t10 = t0 + t2, t11 = t0 - t2;
  std::int64_t t13 = t1 + t3, t12 = Mul(t1 - t3, kR2) - t13;
  t0 = t10 + t13;
  t3 = t10 - t13;
  t1 = t11 + t12;
  t2 = t11 - t12;

  std::int64_t t4 = in[step], t5 = in[3 * step], t6 = in[5 * step], t7 = in[7 * step];
  std::int64_t z13 = t6 + t5, z10 = t6 - t5, z11 = t4 + t7, z12 = t4 - t7;
  t7 = z11 + z13;
  std::int64_t o11 = Mul(z11 - z13, kR2);
  std::int64_t z5 = Mul(z10 + z12, kC2);
  std::int64_t o10 = Mul(z12, kC6) - z5;
  std::int64_t o12 = Mul(z10, -kC26) + z5;
  t6 = o12 - t7;
  t5 = o11 - t6;
  t4 = o10 + t5;

  out[0] = t0 + t7;
  out[7 * ostep] = t0 - t7;
  out[1 * ostep] = t1 + t6;
  out[6 * ostep] = t1 - t6;
  out[2 * ostep] = t2 + t5;
  out[5 * ostep] = t2 - t5;
  out[4 * ostep] = t3 + t4;
  out[3 * ostep] = t3 - t4;
}

// Transforms columns into ws, then rows into `out`, and clears the block for the next use. `quant`
// must hold the scaled multipliers that ReadQuantTables makes, since Aan1D leaves the scaling to
// them.
void InverseDctBlock(const JpegDecoder& d, std::int16_t* block, const std::int32_t* quant, std::uint8_t* out,
                     int stride) {
  std::int64_t ws[64];
  for (int col = 0; col < 8; ++col) {
    const std::int16_t* c = block + col;
    // With only the first coefficient set, the transform gives that value in all eight outputs, so
    // the column is filled directly. The row pass below has the same shortcut.
    if ((c[8] | c[16] | c[24] | c[32] | c[40] | c[48] | c[56]) == 0) {
      std::int64_t dc = static_cast<std::int64_t>(c[0]) * quant[col];
      for (int row = 0; row < 8; ++row) ws[row * 8 + col] = dc;
      continue;
    }
    std::int64_t in[8];
    for (int row = 0; row < 8; ++row) in[row] = static_cast<std::int64_t>(c[row * 8]) * quant[row * 8 + col];
    Aan1D(in, 1, ws + col, 8);
  }
  // Starting at byte 384 adds the level shift of 128: index 0 reads 128, index 127 reads 255, and
  // index 1023, which is -1, reads 127. Indexes 128 to 511 give 255 and 512 to 895 give 0, which
  // clamps moderate overshoot both ways.
  const std::uint8_t* range = d.rangeTable.data() + 384;
  for (int row = 0; row < 8; ++row) {
    std::int64_t* w = ws + row * 8;
    std::uint8_t* o = out + row * stride;
    std::int64_t res[8];
    if ((w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) == 0) {
      std::fill(res, res + 8, w[0]);
    } else {
      Aan1D(w, 1, res, 1);
    }
    // The result is a 10-bit value taken as its unsigned form: the table's layout maps both halves.
    for (int x = 0; x < 8; ++x) o[x] = range[(res[x] >> 11) & 1023];
  }
  std::memset(block, 0, 64 * sizeof(std::int16_t));
}

void BuildRangeTable(JpegDecoder& d) {
  std::uint8_t* t = d.rangeTable.data();
  std::memset(t, 0, 256);
  for (int i = 0; i < 256; ++i) t[256 + i] = static_cast<std::uint8_t>(i);
  std::memset(t + 512, 255, 384);
  std::memset(t + 896, 0, 384);
  for (int i = 0; i < 128; ++i) t[1280 + i] = static_cast<std::uint8_t>(i);
}

// ---- Colour --------------------------------------------------------------------------------------------

struct ColourTables {
  std::int32_t blueCb[256];
  std::int32_t greenCb[256];
  std::int32_t greenCr[256];
  std::int32_t redCr[256];
  ColourTables() {
    for (int i = 0; i < 256; ++i) {
      blueCb[i] = 1815 * (i - 128) + 512;
      greenCb[i] = -352 * (i - 128) + 512;
      greenCr[i] = -731 * (i - 128);
      redCr[i] = 1436 * (i - 128) + 512;
    }
  }
};

// Built on the first call and shared by all decoders; the language makes this initialisation
// thread-safe.
const ColourTables& Colours() {
  static const ColourTables tables;
  return tables;
}

inline std::uint8_t Clamp255(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Converts the MCU planes into the row buffer at column x0, every `step`-th sample in each direction.
void ConvertMcu(JpegDecoder& d, int x0, int mcuW, int mcuH, int hShift, int vShift, std::size_t rowBytes) {
  const ColourTables& ct = Colours();
  // MCU sides and x0 are multiples of 8, so stepping from the MCU's corner hits picture positions
  // that are multiples of the reduction. Pixels are written at their full-size places, where
  // CopyRows picks up the same ones; with step 4 and x0 = 16 these are columns 16, 20, 24 and 28.
  int step = d.reduction;
  for (int y = 0; y < mcuH; y += step) {
    const std::uint8_t* luma = d.lumaPlane + y * 16;
    const std::uint8_t* cb = d.cbPlane + (y >> vShift) * 8;
    const std::uint8_t* cr = d.crPlane + (y >> vShift) * 8;
    std::uint8_t* out = d.rowBuffer.data() + static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x0) * 3;
    for (int x = 0; x < mcuW; x += step) {
      std::int32_t yy = luma[x] << 10;
      // Chroma is repeated, not interpolated: with hShift 1, luma columns 6 and 7 both use chroma
      // column 3.
      int b = cb[x >> hShift];
      int r = cr[x >> hShift];
      std::uint8_t* px = out + x * 3;
      px[0] = Clamp255((yy + ct.blueCb[b]) >> 10);
      px[1] = Clamp255((yy + ct.greenCb[b] + ct.greenCr[r]) >> 10);
      px[2] = Clamp255((yy + ct.redCr[r]) >> 10);
    }
  }
}

// ---- Restarts ------------------------------------------------------------------------------------------

void SyncRestartMarker(JpegDecoder& d) {
  for (;;) {
    int b = ReadByte(d);
    if (b < 0) throw JpegDataEnd{};
    if (b != 0xFF) continue;
    do {
      b = ReadByte(d);
      if (b < 0) throw JpegDataEnd{};
    } while (b == 0xFF);
    if (b == 0xD0 + d.expectedRestart) {
      d.expectedRestart = (d.expectedRestart + 1) & 7;
      break;
    }
    // A different restart number means markers or data were lost. Decoding goes on from this one:
    // expecting 2 and finding D4 counts one resync and makes 5 the next expected number.
    if (b >= 0xD0 && b <= 0xD7) {
      ++d.resyncCount;
      d.expectedRestart = (b - 0xD0 + 1) & 7;
      break;
    }
    if (b == 0xD9) break;
  }
}

void Restart(JpegDecoder& d) {
  // Bits of a partly used byte are padding; the input goes back to the first whole byte still buffered,
  // where the marker search starts.
  unsigned whole = static_cast<unsigned>(d.bitCount / 8);
  // FillBits may have read past the marker already. With 19 bits left, 3 are padding and 2 bytes
  // are whole, so the input returns to the offset of the second-last byte entered. With no whole
  // byte left it already stands in the right place.
  if (whole > 0 && !SeekTo(d, d.byteOffsets[(d.bytesEntered - whole) & 7])) throw JpegDataEnd{};
  d.bitBuffer = 0;
  d.bitCount = 0;
  for (Component& c : d.components) c.prediction = 0;
  d.restartsLeft = d.restartInterval;
  SyncRestartMarker(d);
}

}  // namespace

// ---- Public operations ---------------------------------------------------------------------------------

JpegDecoder* CreateJpegDecoder() {
  JpegDecoder* d = new (std::nothrow) JpegDecoder();  // zero-initialised
  if (!d) return nullptr;
  BuildRangeTable(*d);
  // A table the file never defines must match no code. Left at zero, lookup would return symbol 0
  // with length 0, and lastCode 0 would match code 0; with these values DecodeLongSymbol consumes
  // up to 16 bits and answers 0.
  for (int i = 0; i < 4; ++i) {
    std::fill(std::begin(d->dc[i].lookup), std::end(d->dc[i].lookup), kLongCode);
    std::fill(std::begin(d->ac[i].lookup), std::end(d->ac[i].lookup), kLongCode);
    std::fill(std::begin(d->dc[i].lastCode), std::end(d->dc[i].lastCode), -1);
    std::fill(std::begin(d->ac[i].lastCode), std::end(d->ac[i].lastCode), -1);
  }
  return d;
}

void DestroyJpegDecoder(JpegDecoder* decoder) { delete decoder; }

int JpegWidth(const JpegDecoder* decoder) { return decoder->width; }
int JpegHeight(const JpegDecoder* decoder) { return decoder->height; }

// Returns 0 once a usable scan header has been read, -1 otherwise. Offsets count from the source's
// own start, where the first two bytes must be FF D8.
int ReadJpegHeaders(JpegDecoder* decoder, JpegSource* source) {
  JpegDecoder& d = *decoder;
  d.source = source;
  try {
    d.input.resize(kInputBufferSize);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  if (ReadByte(d) != 0xFF || ReadByte(d) != 0xD8) return -1;
  for (;;) {
    if (ReadByte(d) != 0xFF) return -1;
    int marker;
    // Any number of FF fill bytes may stand before the marker code.
    do {
      marker = ReadByte(d);
    } while (marker == 0xFF);
    if (marker < 0) return -1;
    int length = ReadWord(d);
    if (length < 2) return -1;
    // The stored length includes its own two bytes, already read here: a length of 17 puts the end
    // 15 bytes further on.
    std::uint64_t end = Tell(d) + static_cast<std::uint64_t>(length) - 2;
    bool ok = true;
    switch (marker) {
      case 0xC0: ok = ReadFrame(d, length); break;
      case 0xC4: ok = ReadHuffmanTables(d, end); break;
      case 0xDB: ok = ReadQuantTables(d, end); break;
      case 0xDD:
        if (length != 4) return -1;
        d.restartInterval = ReadWord(d);
        ok = d.restartInterval >= 0;
        break;
      case 0xDA:
        // Entropy-coded data starts right at the end of this header, so the position must be exact
        // before DecodeJpeg takes over.
        if (!ReadScanHeader(d, length) || !SeekTo(d, end)) return -1;
        if (!d.huffmanSeen) InstallStandardTables(d);
        return SamplingSupported(d) ? 0 : -1;
      // Unknown segments are skipped by the seek below. A progressive frame header (0xC2) is among
      // them, so a file with no other frame fails at its scan header because frameSeen is still
      // false.
      default: break;
    }
    if (!ok || Tell(d) > end) return -1;
    if (Tell(d) != end && !SeekTo(d, end)) return -1;
  }
}

// Needs a successful ReadJpegHeaders on the same decoder and a source that can take rows. It does
// not rewind the input but goes on from the end of the scan header. Returns 0 on success, -1 on
// failure.
int DecodeJpeg(JpegDecoder* decoder, int outputForm, int reduction) {
  JpegDecoder& d = *decoder;
  if (outputForm != kJpegBgr24 || (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8)) return -1;
  if (!d.frameSeen || !d.source) return -1;
  d.reduction = reduction;
  const Component& luma = d.components[0];
  int mcuW = 8 * luma.h;
  int mcuH = 8 * luma.v;
  int hShift = luma.h - 1;
  int vShift = luma.v - 1;
  // Rounds up to whole MCUs, as the stream codes them: a width of 100 with 16-pixel MCUs takes 7,
  // so rows are 112 pixels or 336 bytes long.
  int mcusPerRow = (d.width + mcuW - 1) / mcuW;
  int mcuRows = (d.height + mcuH - 1) / mcuH;
  std::size_t rowBytes = static_cast<std::size_t>(mcusPerRow) * mcuW * 3;
  try {
    d.rowBuffer.assign(rowBytes * mcuH, 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (Component& c : d.components) c.prediction = 0;
  d.bitBuffer = 0;
  d.bitCount = 0;
  d.restartsLeft = d.restartInterval > 0 ? d.restartInterval : -1;
  d.expectedRestart = 0;
  long long mcusDecoded = 0;
  try {
    for (int row = 0; row < mcuRows; ++row) {
      for (int col = 0; col < mcusPerRow; ++col) {
        for (int by = 0; by < luma.v; ++by) {
          for (int bx = 0; bx < luma.h; ++bx) {
            Component& y = d.components[0];
            DecodeJpegBlock(d, y);
            InverseDctBlock(d, y.block, d.quant[y.quant], d.lumaPlane + by * 8 * 16 + bx * 8, 16);
          }
        }
        Component& cb = d.components[1];
        DecodeJpegBlock(d, cb);
        InverseDctBlock(d, cb.block, d.quant[cb.quant], d.cbPlane, 8);
        Component& cr = d.components[2];
        DecodeJpegBlock(d, cr);
        InverseDctBlock(d, cr.block, d.quant[cr.quant], d.crPlane, 8);
        ConvertMcu(d, col * mcuW, mcuW, mcuH, hShift, vShift, rowBytes);
        ++mcusDecoded;
        bool last = row == mcuRows - 1 && col == mcusPerRow - 1;
        // No restart marker is looked for after the last MCU, where the data simply ends.
        if (d.restartsLeft > 0 && --d.restartsLeft == 0 && !last) Restart(d);
      }
      int first = row * mcuH;
      // The last MCU row can reach below the picture: with height 20 and 16-line MCUs it starts at
      // 16 and delivers 4 rows.
      int count = std::min(mcuH, d.height - first);
      // A source that answers false stops the decoding early, and that still counts as success.
      if (!d.source->WriteRows(first, count, d.rowBuffer.data(), rowBytes)) return 0;
    }
  } catch (const JpegDataEnd&) {
    // After a resync, MCUs are missing and the data is bound to run short, so the picture is
    // accepted with what was delivered. The MCU row in progress is not written, and the target
    // keeps its earlier contents there.
    return d.resyncCount > 0 && mcusDecoded > 0 ? 0 : -1;
  }
  return 0;
}

// Picks the largest of 1, 2, 4 and 8 that leaves the picture no smaller than the request on either
// side. For 1000 x 800 and a request of 200 x 200 it is 4, giving 250 x 200. A request side of 0
// or less means full size.
int ChooseJpegReduction(int width, int height, int requestWidth, int requestHeight) {
  if (requestWidth <= 0 || requestHeight <= 0) return 1;
  int s = 1;
  while (s < 8 && width >= 2 * s * requestWidth && height >= 2 * s * requestHeight) s *= 2;
  return s;
}

namespace {

// A top-down 24-bit target of (width / reduction) x (height / reduction) pixels, `stride` bytes per row.
// Rows whose number is a multiple of the reduction go to it, every reduction-th pixel of them; a
// trailing group of fewer rows is dropped.
struct JpegTarget {
  std::uint8_t* bits = nullptr;
  std::size_t stride = 0;
  int width = 0;   // of the full picture
  int height = 0;  // of the full picture
  int reduction = 1;
  void CopyRows(int firstRow, int rowCount, const std::uint8_t* rows, std::size_t rowBytes) const;
};

void JpegTarget::CopyRows(int firstRow, int rowCount, const std::uint8_t* rows, std::size_t rowBytes) const {
  int s = reduction;
  int outWidth = width / s;
  int outHeight = height / s;
  for (int i = 0; i < rowCount; ++i) {
    int r = firstRow + i;
    // With height 10 and reduction 4 the target has 2 rows, taken from rows 0 and 4; row 8 would
    // be the third and is left out.
    if (r % s != 0 || r / s >= outHeight) continue;
    const std::uint8_t* src = rows + static_cast<std::size_t>(i) * rowBytes;
    std::uint8_t* dst = bits + static_cast<std::size_t>(r / s) * stride;
    if (s == 1) {
      // Copies the picture's width alone, leaving out the columns that pad the last MCU.
      std::memcpy(dst, src, static_cast<std::size_t>(outWidth) * 3);
      continue;
    }
    for (int x = 0; x < outWidth; ++x) std::memcpy(dst + x * 3, src + static_cast<std::size_t>(x) * s * 3, 3);
  }
}

// A source that copies the rows into a target; the input side is the subclass's.
class TargetSource : public JpegSource {
 public:
  // Must be set before DecodeJpeg runs, since WriteRows copies straight into it. Reading the
  // headers does not touch it.
  JpegTarget target;
  bool WriteRows(int firstRow, int rowCount, const std::uint8_t* rows, std::size_t rowBytes) override {
    target.CopyRows(firstRow, rowCount, rows, rowBytes);
    return true;
  }
};

struct DecoderDeleter {
  void operator()(JpegDecoder* d) const { DestroyJpegDecoder(d); }
};

// Makes the target for (width, height); false when it cannot.
using JpegTargetMaker = std::function<bool(int width, int height, JpegTarget* target)>;

// Reads the headers, picks the reduction for the request and decodes into the target; when no target
// can be made, the reduction doubles while the picture still exceeds it and it is below 8.
bool DecodeInto(TargetSource& source, int requestWidth, int requestHeight, const JpegTargetMaker& makeTarget) {
  std::unique_ptr<JpegDecoder, DecoderDeleter> decoder(CreateJpegDecoder());
  if (!decoder || ReadJpegHeaders(decoder.get(), &source) != 0) return false;
  int w = decoder->width;
  int h = decoder->height;
  int s = ChooseJpegReduction(w, h, requestWidth, requestHeight);
  JpegTarget target;
  while (!makeTarget(w / s, h / s, &target)) {
    if (!(s < 8 && w > s && h > s)) return false;
    s *= 2;
  }
  // The maker receives reduced sizes and fills in bits and stride, while CopyRows divides by the
  // reduction itself and so needs the full sizes.
  target.width = w;
  target.height = h;
  target.reduction = s;
  source.target = target;
  return DecodeJpeg(decoder.get(), kJpegBgr24, s) == 0;
}

// Reads from bytes it does not own; they must outlive it. Seek keeps pos_ at or below the size, so
// the subtraction in Read cannot wrap.
class MemorySource final : public TargetSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> data) : data_(data) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    std::size_t n = std::min(count, data_.size() - pos_);
    if (n == 0) return 0;
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  bool Seek(std::uint64_t offset) override {
    if (offset > data_.size()) return false;
    pos_ = static_cast<std::size_t>(offset);
    return true;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// Offset 0 for the decoder is `start` in the stream, so a JPEG may begin in the middle of one. The
// stream is not owned.
class StreamSource final : public TargetSource {
 public:
  StreamSource(Stream* stream, std::uint64_t start) : stream_(stream), start_(start) {}
  std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
    std::size_t total = 0;
    // A stream may return fewer bytes than asked for before its end, so it keeps reading until the
    // buffer is full. An error is treated like the end, and the bytes already read are still
    // returned.
    while (total < count) {
      std::uint32_t want = static_cast<std::uint32_t>(std::min<std::size_t>(count - total, 1u << 30));
      std::uint32_t got = 0;
      if (Failed(stream_->Read(buffer + total, want, &got)) || got == 0) break;
      total += got;
    }
    return total;
  }
  bool Seek(std::uint64_t offset) override {
    std::uint64_t position = 0;
    return Succeeded(stream_->Seek(static_cast<std::int64_t>(start_ + offset), kSeekSet, &position)) &&
           position == start_ + offset;
  }

 private:
  Stream* stream_;
  std::uint64_t start_;
};

}  // namespace

// Decodes into a local picture and moves it to *out at the end, so a failure leaves *out
// unchanged. Rows are packed, w * 3 bytes each without padding.
bool DecodeJpegBytes(std::span<const std::uint8_t> data, int requestWidth, int requestHeight, JpegPicture* out) {
  MemorySource source(data);
  JpegPicture picture;
  bool ok = DecodeInto(source, requestWidth, requestHeight, [&](int w, int h, JpegTarget* target) {
    picture.width = w;
    picture.height = h;
    picture.stride = static_cast<std::size_t>(w) * 3;
    picture.bgr.assign(picture.stride * static_cast<std::size_t>(h), 0);
    target->bits = picture.bgr.data();
    target->stride = picture.stride;
    return true;
  });
  if (!ok) return false;
  *out = std::move(picture);
  return true;
}

// Decodes from the stream's current position. The caller owns the returned bitmap and frees it
// with DeleteObject; null means failure.
plat::gdi::HBITMAP LoadJpegBitmap(Stream* stream, int requestWidth, int requestHeight) {
  namespace gdi = plat::gdi;
  if (!stream) return nullptr;
  std::uint64_t start = 0;
  std::uint64_t check = 0;
  // Learns the current position, then seeks to it, so that a stream that cannot seek is turned
  // away before any data is consumed.
  if (Failed(stream->Seek(0, kSeekCur, &start)) ||
      Failed(stream->Seek(static_cast<std::int64_t>(start), kSeekSet, &check)) || check != start) {
    return nullptr;
  }
  StreamSource source(stream, start);
  gdi::HBITMAP bitmap = nullptr;
  bool ok = DecodeInto(source, requestWidth, requestHeight, [&](int w, int h, JpegTarget* target) {
    // A top-down 24-bit DIB section made on the screen DC.
    gdi::BITMAPINFO info{};
    info.bmiHeader.biWidth = w;
    // A negative height makes the DIB top-down, the row order in which CopyRows writes.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = gdi::BI_RGB;
    gdi::HDC screen = gdi::GetDC(nullptr);
    void* bits = nullptr;
    bitmap = gdi::CreateDIBSection(screen, &info, gdi::DIB_RGB_COLORS, &bits, nullptr, 0);
    gdi::ReleaseDC(nullptr, screen);
    if (bitmap && !bits) {
      gdi::DeleteObject(bitmap);
      bitmap = nullptr;
    }
    // Answering false lets DecodeInto try again at half the size; bitmap is null at this point, so
    // nothing is left over from the failed attempt.
    if (!bitmap) return false;
    target->bits = static_cast<std::uint8_t*>(bits);
    // DIB rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes and a stride of 16.
    target->stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t{3};
    return true;
  });
  if (!ok) {
    // The bitmap exists if decoding failed after the target was made, and has to be freed here.
    // The stream is then put back where it was found; after a success it stays wherever the
    // buffered reading ended, possibly beyond the JPEG data.
    if (bitmap) gdi::DeleteObject(bitmap);
    std::uint64_t ignored = 0;
    stream->Seek(static_cast<std::int64_t>(start), kSeekSet, &ignored);
    return nullptr;
  }
  return bitmap;
}

}  // namespace orv
