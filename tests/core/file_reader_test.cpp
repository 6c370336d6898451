// The file reader through its record: reads, seeks and the retained window, ring sizes and the kept
// ring, the read-ahead thread, files that shrink, vanish or sit on a failing card, 64-bit offsets.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/file_reader.h"
#include "metadata/com.h"
#include "platform/base/errors.h"
#include "platform/files/files.h"
#include "support/test_dir.h"

namespace core_file_reader_test {

namespace {

using namespace orv;
namespace files = plat::files;

constexpr std::size_t KB = 1024;

std::uint8_t PatternByte(std::uint64_t i) { return static_cast<std::uint8_t>((i * 2654435761u) >> 13); }

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> v(size);
  for (std::size_t i = 0; i < size; ++i) v[i] = PatternByte(i);
  return v;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Counts file reads and can make them fail like a card that powered down.
std::atomic<int> g_reads{0};
std::atomic<int> g_failNext{0};            // this many reads fail, then reads work again
std::atomic<std::int64_t> g_failFrom{-1};  // reads fail for good once this many bytes were delivered
std::atomic<std::int64_t> g_delivered{0};
std::atomic<std::uint32_t> g_failError{plat::ERROR_DEVICE_REMOVED};

bool TestRead(void* file, void* buffer, std::size_t count, std::size_t* read) {
  ++g_reads;
  if (g_failNext > 0) {
    --g_failNext;
    *read = 0;
    plat::SetLastError(g_failError);
    return false;
  }
  if (g_failFrom >= 0 && g_delivered >= g_failFrom) {
    *read = 0;
    plat::SetLastError(g_failError);
    return false;
  }
  if (g_failFrom >= 0) count = std::min<std::size_t>(count, static_cast<std::size_t>(g_failFrom - g_delivered));
  const bool ok = files::ReadFile(*static_cast<files::File*>(file), buffer, count, read);
  g_delivered += static_cast<std::int64_t>(*read);
  return ok;
}

class FileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_reads = 0;
    g_failNext = 0;
    g_failFrom = -1;
    g_delivered = 0;
    g_failError = plat::ERROR_DEVICE_REMOVED;
    SetFileReadFunctionForTest(&TestRead);
    UseSettings({});
  }
  void TearDown() override {
    for (ReaderRecord& r : readers_) CloseFileReader(&r);
    SetFileReadFunctionForTest(nullptr);
    SetFileReaderSettingsForTest(nullptr);
    files::SetShareFolders({});
    ReleaseSharedReadBuffer();
  }
  void UseSettings(FileReaderSettings s) {
    settings_ = s;
    SetFileReaderSettingsForTest(&settings_);
  }
  ReaderRecord* NewReader(std::uint32_t flags = 0) {
    readers_.push_back(FileReaderRecord);
    ReaderRecord* r = &readers_.back();
    r->init(r);
    r->openFlags = flags;
    return r;
  }
  // Opens path in a fresh reader copy; fails the test on error.
  ReaderRecord* Open(const std::u16string& path, std::uint32_t flags = 0) {
    ReaderRecord* r = NewReader(flags);
    EXPECT_EQ(r->open(r, path.c_str()), 0);
    r->openFlags &= ~READER_OPEN_QUICK;
    return r;
  }
  static std::vector<std::uint8_t> ReadAll(ReaderRecord* r, std::size_t chunk) {
    std::vector<std::uint8_t> out, buf(chunk);
    for (;;) {
      const std::int32_t n = r->read(r, buf.data(), 1, static_cast<std::int32_t>(chunk));
      if (n <= 0) break;
      out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
  }

  TestDir dir_;
  FileReaderSettings settings_;
  std::deque<ReaderRecord> readers_;
};

TEST(FileReaderRingSizeTest, SizesFollowTheSettings) {
  struct Case {
    std::int32_t fileCache, networkCache;
    std::int64_t length;
    bool quick, network;
    std::size_t ring;
  } cases[] = {
      {21, 128, 3000000, false, false, 3067904},  // the whole file plus 64 KB, rounded to 4 KB
      {64, 128, 3000000, false, false, 65536},
      {65, 128, 10, false, false, 69632},
      {64, 128, 10, true, false, 16384},        // tag reading
      {21, 128, 3000000, false, true, 131072},  // a network path takes the network size
      {64, 0, 3000000, false, true, 65536},     // ... unless that is 0
      {21, 0, std::int64_t{5} << 30, false, false, (std::size_t{5} << 30) + 65536},
  };
  for (const Case& c : cases) {
    FileReaderSettings s;
    s.fileCacheSize = c.fileCache;
    s.networkCacheSize = c.networkCache;
    EXPECT_EQ(FileReaderRingSize(s, c.length, c.quick, c.network), c.ring) << c.fileCache << " " << c.length;
  }
}

TEST(FileReaderRecordsTest, NotOpenAndBuiltInRecords) {
  ReaderRecord r = FileReaderRecord;
  EXPECT_EQ(ReaderVersion(r), 3u);
  r.init(&r);
  char buf[4];
  EXPECT_EQ(r.getLength(&r), 0);
  EXPECT_EQ(r.getPosition(&r), -1);
  EXPECT_EQ(r.seek(&r, 0, 0), -1);
  EXPECT_EQ(r.read(&r, buf, 1, 4), 0);
  EXPECT_EQ(r.canSeek(&r), 1);
  r.close(&r);

  ReaderRecord stub = StreamStubReaderRecord;
  EXPECT_EQ(ReaderCaps(stub), READER_CAP_OWN_TAGS | READER_CAP_LIVE);
  EXPECT_EQ(stub.open(&stub, u"rtsp://x/y"), 0);
  stub.openFlags = READER_OPEN_QUICK;
  EXPECT_EQ(stub.open(&stub, u"rtsp://x/y"), kStreamStubQuickOpenError);
  ReaderRecord null = NullReaderRecord;
  EXPECT_EQ(null.open(&null, u"anything"), 0);
  EXPECT_EQ(null.read(&null, buf, 1, 4), 0);
  EXPECT_EQ(null.canSeek(&null), 0);
  EXPECT_EQ(null.readTags(&null, u"x", nullptr), E_FAIL);
}

TEST(FileReaderRecordsTest, TitleIsTheNameWithoutExtension) {
  struct Case {
    const char16_t* path;
    const char16_t* title;
  } cases[] = {
      {u"/music/Artist/01 Song.mp3", u"01 Song"},
      {u"/music/a.b/noext", u"noext"},
      {u"/music/two.dots.ogg", u"two.dots"},
      {u"\\Storage Card\\x.wma", u"x"},
      {u"plain", u"plain"},
  };
  for (const Case& c : cases) {
    char16_t out[260] = u"junk";
    FileReaderGetTitle(nullptr, c.path, out);
    EXPECT_EQ(std::u16string(out), c.title);
  }
  char16_t out[260] = u"kept";
  FileReaderGetTitle(nullptr, nullptr, out);  // neither a path nor an open file: nothing
  EXPECT_EQ(std::u16string(out), u"kept");
}

// Every byte arrives in order whatever the ring, the read size and the read-ahead thread do.
TEST_F(FileReaderTest, WholeFileArrivesForEveryRingAndReadSize) {
  struct Case {
    std::size_t fileSize;
    std::int32_t cacheKb;
    bool aggressive, fill;
    std::size_t chunk;
  } cases[] = {
      {65536, 64, false, false, 4096},  // ends exactly at the ring's end
      {3 * 65536, 64, false, false, 1000},
      {1000, 64, false, false, 1},
      {3 * 65536 + 17, 64, false, false, 700},
      {200000, 64, false, false, 333},
      {200000, 64, false, true, 1500},
      {300000, 128, true, false, 1000},     // read-ahead; a small ring ends the thread when full
      {3 << 20, 1024, true, false, 50000},  // read-ahead with a large ring from virtual memory
      {3 << 20, 1024, true, true, 4096},
      {100000, 21, false, false, 65536},  // the whole file in the ring
      {0, 64, true, false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fileSize << " " << c.cacheKb << " " << c.aggressive << " " << c.chunk);
    const auto data = Pattern(c.fileSize);
    WriteBytes(dir_ / "f.bin", data);
    UseSettings({c.cacheKb, 128, c.fill ? 1 : 0, c.aggressive ? 1 : 0});
    ReaderRecord* r = Open(dir_.u("f.bin"));
    const FileReaderInfo info = InspectFileReader(r);
    EXPECT_EQ(info.readAheadStarted, c.aggressive && info.ringSize > 64 * KB);
    EXPECT_EQ(r->getLength(r), static_cast<std::int64_t>(c.fileSize));
    EXPECT_EQ(ReadAll(r, c.chunk), data);
    EXPECT_EQ(r->getPosition(r), static_cast<std::int64_t>(c.fileSize));
    char b;
    EXPECT_EQ(r->read(r, &b, 1, 1), 0);
    r->close(r);
    EXPECT_EQ(r->instance, nullptr);
    EXPECT_EQ(RunningReadAheadThreads(), 0);  // joined by close
  }
}

// Reads of mixed sizes and seeks from every origin against the file's bytes.
TEST_F(FileReaderTest, MixedReadsAndSeeksMatchTheFile) {
  const std::size_t size = 700000;
  const auto data = Pattern(size);
  WriteBytes(dir_ / "f.bin", data);
  for (bool aggressive : {false, true}) {
    SCOPED_TRACE(aggressive);
    UseSettings({aggressive ? 1024 : 64, 128, 0, aggressive ? 1 : 0});
    ReaderRecord* r = Open(dir_.u("f.bin"));
    std::mt19937 rng(42);
    std::int64_t pos = 0;
    std::vector<std::uint8_t> buf(70000);
    for (int step = 0; step < 400; ++step) {
      const int what = static_cast<int>(rng() % 10);
      if (what < 7) {
        const std::size_t sizes[] = {1, 4, 100, 700, 1024, 5000, 16384, 65000};
        const std::size_t n = sizes[rng() % 8];
        const std::int32_t got = r->read(r, buf.data(), 1, static_cast<std::int32_t>(n));
        const std::int64_t expect =
            std::max<std::int64_t>(0, std::min<std::int64_t>(n, static_cast<std::int64_t>(size) - pos));
        ASSERT_EQ(got, expect) << step;
        ASSERT_EQ(0, std::memcmp(buf.data(), data.data() + pos, static_cast<std::size_t>(got))) << step;
        pos += got;
      } else {
        const std::int32_t origin = static_cast<std::int32_t>(rng() % 3);
        const std::int64_t target = static_cast<std::int64_t>(rng() % size);
        const std::int64_t offset = origin == 0   ? target
                                    : origin == 1 ? target - pos
                                                  : target - static_cast<std::int64_t>(size);
        ASSERT_EQ(r->seek(r, origin, offset), 0);
        pos = target;
      }
      ASSERT_EQ(r->getPosition(r), pos) << step;
    }
    r->close(r);
  }
}

TEST_F(FileReaderTest, BackwardSeekInsideTheWindowDoesNotTouchTheFile) {
  const auto data = Pattern(200000);
  WriteBytes(dir_ / "f.bin", data);
  UseSettings({64, 128, 0, 0});
  ReaderRecord* r = Open(dir_.u("f.bin"));
  std::vector<std::uint8_t> buf(30000);
  ASSERT_EQ(r->read(r, buf.data(), 1, 30000), 30000);
  ASSERT_EQ(r->read(r, buf.data(), 1, 30000), 30000);  // the ring has wrapped: position 60000
  const int reads = g_reads;
  ASSERT_EQ(r->seek(r, 1, -20000), 0);
  ASSERT_EQ(r->read(r, buf.data(), 1, 1000), 1000);
  EXPECT_EQ(g_reads, reads);
  EXPECT_EQ(0, std::memcmp(buf.data(), data.data() + 40000, 1000));
  // Before the window: the file is positioned again and the ring emptied.
  // The ring (64 KB, one byte kept free) retains the 65535 bytes before position 65536.
  ASSERT_EQ(r->seek(r, 0, 1), 0);
  EXPECT_EQ(g_reads, reads);
  ASSERT_EQ(r->seek(r, 0, 0), 0);
  EXPECT_EQ(r->getPosition(r), 0);
  ASSERT_EQ(r->read(r, buf.data(), 1, 1000), 1000);
  EXPECT_GT(g_reads, reads);
  EXPECT_EQ(0, std::memcmp(buf.data(), data.data(), 1000));
}

TEST_F(FileReaderTest, SeekEdges) {
  const auto data = Pattern(5000);
  WriteBytes(dir_ / "f.bin", data);
  ReaderRecord* r = Open(dir_.u("f.bin"));
  char b[16];
  ASSERT_EQ(r->read(r, b, 1, 10), 10);
  EXPECT_EQ(r->seek(r, 1, -11), -1);  // before the start: refused, nothing moves
  EXPECT_EQ(r->getPosition(r), 10);
  ASSERT_EQ(r->read(r, b, 1, 1), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(b[0]), data[10]);
  EXPECT_EQ(r->seek(r, 7, 0), -1);   // no such origin
  EXPECT_EQ(r->seek(r, 2, 100), 0);  // past the end: allowed, and reads find the end
  EXPECT_EQ(r->getPosition(r), 5100);
  EXPECT_EQ(r->read(r, b, 1, 16), 0);
  EXPECT_EQ(r->seek(r, 2, -3), 0);
  EXPECT_EQ(r->read(r, b, 1, 16), 3);
  EXPECT_EQ(static_cast<std::uint8_t>(b[2]), data[4999]);
  EXPECT_EQ(r->read(r, b, 4, 1), 0);  // whole elements only
}

TEST_F(FileReaderTest, ElementsAndFillRequests) {
  const auto data = Pattern(10000);
  WriteBytes(dir_ / "f.bin", data);
  ReaderRecord* r = Open(dir_.u("f.bin"));
  EXPECT_EQ(r->read(r, nullptr, -4096, 0), 0);  // fill request: nothing handed out
  EXPECT_EQ(r->getPosition(r), 0);
  std::vector<std::uint8_t> buf(10000);
  EXPECT_EQ(r->read(r, buf.data(), 3, 3334), 3333);  // 9999 bytes = 3333 whole elements of 3
  EXPECT_EQ(r->read(r, buf.data(), 0, 5), 0);
  EXPECT_EQ(r->read(r, buf.data(), 1, -5), 0);
}

TEST_F(FileReaderTest, MissingFileFailsWithTheSystemError) {
  ReaderRecord* quick = NewReader(READER_OPEN_QUICK);
  EXPECT_EQ(quick->open(quick, dir_.u("missing.mp3").c_str()), -static_cast<std::int32_t>(plat::ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(quick->instance, nullptr);
  ReaderRecord* r = NewReader();  // retried three times (not on a card) before it gives up
  EXPECT_EQ(r->open(r, dir_.u("no/such/folder.mp3").c_str()), -static_cast<std::int32_t>(plat::ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(r->instance, nullptr);
}

TEST_F(FileReaderTest, QuickOpenAndTheKeptRing) {
  WriteBytes(dir_ / "a.bin", Pattern(1000));
  WriteBytes(dir_ / "b.bin", Pattern(1000));
  UseSettings({256, 128, 0, 0});
  ReaderRecord* a = Open(dir_.u("a.bin"));
  FileReaderInfo ia = InspectFileReader(a);
  EXPECT_EQ(ia.ringSize, 256 * KB);
  EXPECT_TRUE(ia.ringShared);
  ReaderRecord* b = Open(dir_.u("b.bin"));  // the kept ring is in use: b gets its own
  EXPECT_FALSE(InspectFileReader(b).ringShared);
  ReaderRecord* q = Open(dir_.u("b.bin"), READER_OPEN_QUICK);
  EXPECT_EQ(InspectFileReader(q).ringSize, 16 * KB);
  EXPECT_FALSE(InspectFileReader(q).ringShared);
  a->close(a);
  b->close(b);
  q->close(q);
  UseSettings({128, 128, 0, 0});  // a smaller need takes the larger kept ring
  ReaderRecord* c = Open(dir_.u("a.bin"));
  EXPECT_TRUE(InspectFileReader(c).ringShared);
  EXPECT_EQ(InspectFileReader(c).ringSize, 256 * KB);
  EXPECT_EQ(ReadAll(c, 100), Pattern(1000));
}

TEST_F(FileReaderTest, NetworkPathGetsTheNetworkSizeAndNoReadAhead) {
  ASSERT_TRUE(files::CreateDirectory(dir_.u("share")));
  WriteBytes(dir_ / "share/a.bin", Pattern(300000));
  files::SetShareFolders({dir_.u("share")});
  UseSettings({1024, 128, 0, 1});
  std::int32_t notConnected = 5;
  EXPECT_EQ(IsNetworkPath(dir_.u("share/a.bin").c_str(), &notConnected), 1);
  EXPECT_EQ(notConnected, 0);
  EXPECT_EQ(IsNetworkPath(dir_.u("share/gone/a.bin").c_str(), &notConnected), 1);
  EXPECT_EQ(notConnected, 1);
  EXPECT_EQ(IsNetworkPath(dir_.u("a.bin").c_str(), &notConnected), 0);
  EXPECT_EQ(notConnected, 0);
  ReaderRecord* r = Open(dir_.u("share/a.bin"));
  EXPECT_EQ(InspectFileReader(r).ringSize, 128 * KB);
  EXPECT_FALSE(InspectFileReader(r).readAheadStarted);
  EXPECT_EQ(ReadAll(r, 4096), Pattern(300000));
}

TEST_F(FileReaderTest, FileTruncatedWhileOpenEndsWhereItNowEnds) {
  const auto data = Pattern(256 * KB);
  WriteBytes(dir_ / "f.bin", data);
  UseSettings({64, 128, 0, 0});
  ReaderRecord* r = Open(dir_.u("f.bin"));
  std::vector<std::uint8_t> buf(100 * KB);
  ASSERT_EQ(r->read(r, buf.data(), 1, 100 * KB), static_cast<std::int32_t>(100 * KB));
  ASSERT_EQ(::truncate((dir_ / "f.bin").c_str(), 200 * KB), 0);  // beyond what the ring holds
  const auto rest = ReadAll(r, 8192);
  ASSERT_EQ(rest.size(), 100 * KB);
  EXPECT_EQ(0, std::memcmp(rest.data(), data.data() + 100 * KB, rest.size()));
  EXPECT_TRUE(InspectFileReader(r).atEnd);
  EXPECT_EQ(r->seek(r, 0, 0), 0);  // the reopened handle still serves seeks
  EXPECT_EQ(ReadAll(r, 8192).size(), 200 * KB);
}

// A small file read whole: the read that meets its end at the known length is the last one, and later
// reads ask the file nothing. A seek to where the file stands (no call needed) lets reads see what was
// appended since; the bytes are the file's.
TEST_F(FileReaderTest, EndAtTheKnownLengthIsReadOnceAndASeekThereSeesGrowth) {
  const auto data = Pattern(6000);
  WriteBytes(dir_ / "f.bin", std::vector<std::uint8_t>(data.begin(), data.begin() + 4136));
  for (const std::size_t chunk : {std::size_t{10}, std::size_t{4096}, std::size_t{16383}}) {
    SCOPED_TRACE(chunk);
    ReaderRecord* r = Open(dir_.u("f.bin"), READER_OPEN_QUICK);
    g_reads = 0;
    const auto all = ReadAll(r, chunk);
    ASSERT_EQ(all.size(), 4136u);
    EXPECT_EQ(0, std::memcmp(all.data(), data.data(), all.size()));
    EXPECT_EQ(g_reads, 1);
    EXPECT_TRUE(InspectFileReader(r).atEnd);
    char b[16];
    EXPECT_EQ(r->read(r, b, 1, 16), 0);
    EXPECT_EQ(g_reads, 1);
    r->close(r);
  }
  ReaderRecord* r = Open(dir_.u("f.bin"), READER_OPEN_QUICK);
  ASSERT_EQ(r->seek(r, 0, 0), 0);  // where a fresh file stands
  ASSERT_EQ(ReadAll(r, 1000).size(), 4136u);
  {
    files::File f = files::CreateFile(dir_.u("f.bin"), files::GENERIC_WRITE, 0, files::OPEN_EXISTING);
    ASSERT_TRUE(files::SetFilePointer(f, 0, files::FILE_END));
    ASSERT_TRUE(files::WriteFile(f, data.data() + 4136, data.size() - 4136, nullptr));
  }
  char b[16];
  EXPECT_EQ(r->read(r, b, 1, 16), 0);  // the end was seen; a seek looks again
  ASSERT_EQ(r->seek(r, 2, 0), 0);      // the known length, where the file stands
  ASSERT_EQ(r->getPosition(r), 4136);
  const auto more = ReadAll(r, 700);
  ASSERT_EQ(more.size(), data.size() - 4136);
  EXPECT_EQ(0, std::memcmp(more.data(), data.data() + 4136, more.size()));
  ASSERT_EQ(r->seek(r, 1, -100), 0);  // back inside the window
  ASSERT_EQ(r->read(r, b, 1, 16), 16);
  EXPECT_EQ(0, std::memcmp(b, data.data() + 5900, 16));
}

// A file that shrinks before it is read, so that the first read ends short of the known length: the
// reader still looks again as it does for a vanished card, and ends where the file now ends.
TEST_F(FileReaderTest, FileShrunkBeforeTheFirstReadEndsWhereItNowEnds) {
  const auto data = Pattern(6000);
  struct Case {
    std::uint32_t flags;
    off_t newSize;
  } cases[] = {{READER_OPEN_QUICK, 3000}, {READER_OPEN_QUICK, 0}, {0, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newSize);
    WriteBytes(dir_ / "f.bin", data);
    ReaderRecord* r = Open(dir_.u("f.bin"), c.flags);
    ASSERT_EQ(r->getLength(r), 6000);
    ASSERT_EQ(::truncate((dir_ / "f.bin").c_str(), c.newSize), 0);
    g_reads = 0;
    const auto all = ReadAll(r, 4096);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(c.newSize));
    EXPECT_TRUE(std::equal(all.begin(), all.end(), data.begin()));
    EXPECT_GT(g_reads, 1);  // the end below the known length was asked about again
    EXPECT_TRUE(InspectFileReader(r).atEnd);
    r->close(r);
  }
}

// When the recovery's reopen finds nothing, the reader has no file left: a seek fails, also one to
// where the file stood.
TEST_F(FileReaderTest, SeekFailsOnceTheFileIsGone) {
  WriteBytes(dir_ / "f.bin", Pattern(200000));
  UseSettings({64, 128, 0, 0});
  ReaderRecord* r = Open(dir_.u("f.bin"));
  std::vector<std::uint8_t> head(1000);
  ASSERT_EQ(r->read(r, head.data(), 1, 1000), 1000);
  ASSERT_EQ(::truncate((dir_ / "f.bin").c_str(), 0), 0);
  ASSERT_TRUE(files::DeleteFile(dir_.u("f.bin")));
  const auto rest = ReadAll(r, 4096);
  EXPECT_LT(rest.size() + 1000, 200000u);
  EXPECT_TRUE(InspectFileReader(r).atEnd);
  const std::int64_t at = r->getPosition(r);
  EXPECT_EQ(r->seek(r, 0, at), -1);
  EXPECT_EQ(r->seek(r, 2, 0), -1);
}

TEST_F(FileReaderTest, FileDeletedWhileOpenIsStillReadToTheEnd) {
  const auto data = Pattern(300000);
  WriteBytes(dir_ / "f.bin", data);
  UseSettings({64, 128, 0, 0});
  ReaderRecord* r = Open(dir_.u("f.bin"));
  std::vector<std::uint8_t> head(1000);
  ASSERT_EQ(r->read(r, head.data(), 1, 1000), 1000);
  ASSERT_TRUE(files::DeleteFile(dir_.u("f.bin")));
  auto all = ReadAll(r, 4096);
  all.insert(all.begin(), head.begin(), head.end());
  EXPECT_EQ(all, data);
}

TEST_F(FileReaderTest, CardThatComesBackWithinTheRetriesContinuesWhereItStopped) {
  const auto data = Pattern(200000);
  WriteBytes(dir_ / "f.bin", data);
  UseSettings({64, 128, 0, 0});
  ReaderRecord* r = Open(dir_.u("f.bin"));
  std::vector<std::uint8_t> head(50000);
  ASSERT_EQ(r->read(r, head.data(), 1, 50000), 50000);
  g_failNext = 2;  // the card answers again on the third attempt
  auto all = ReadAll(r, 4096);
  all.insert(all.begin(), head.begin(), head.end());
  EXPECT_EQ(all, data);
}

TEST_F(FileReaderTest, CardPulledOutYieldsWhatWasReadThenTheEnd) {
  const auto data = Pattern(200000);
  WriteBytes(dir_ / "f.bin", data);
  for (std::uint32_t error : {plat::ERROR_DEVICE_REMOVED, plat::ERROR_IO_DEVICE, plat::ERROR_ACCESS_DENIED}) {
    SCOPED_TRACE(error);
    g_failError = error;
    g_delivered = 0;
    g_failFrom = 40960;
    UseSettings({64, 128, 0, 0});
    ReaderRecord* r = Open(dir_.u("f.bin"));
    const auto got = ReadAll(r, 1000);
    ASSERT_EQ(got.size(), 40960u);
    EXPECT_EQ(0, std::memcmp(got.data(), data.data(), got.size()));
    EXPECT_TRUE(InspectFileReader(r).atEnd);
    r->close(r);
    g_failFrom = -1;
  }
}

TEST_F(FileReaderTest, ReadAheadThreadIsJoinedOnClose) {
  WriteBytes(dir_ / "f.bin", Pattern(4 << 20));
  UseSettings({2048, 128, 0, 1});
  for (int i = 0; i < 3; ++i) {
    ReaderRecord* r = Open(dir_.u("f.bin"));
    ASSERT_TRUE(InspectFileReader(r).readAheadStarted);
    char b[100];
    ASSERT_EQ(r->read(r, b, 1, 100), 100);
    r->close(r);  // while the thread is filling or waiting
    EXPECT_EQ(RunningReadAheadThreads(), 0);
  }
}

TEST_F(FileReaderTest, SixtyFourBitOffsetsInASparseFile) {
  const std::int64_t size = (std::int64_t{5} << 30) + 123;
  const std::int64_t mark = (std::int64_t{4} << 30) + 7;
  {
    files::File f = files::CreateFile(dir_.u("big.bin"), files::GENERIC_WRITE, 0, files::CREATE_ALWAYS);
    ASSERT_TRUE(f.IsValid());
    ASSERT_TRUE(files::SetFilePointer(f, mark, files::FILE_BEGIN));
    std::size_t w = 0;
    ASSERT_TRUE(files::WriteFile(f, "MARK", 4, &w));
    ASSERT_TRUE(files::SetFilePointer(f, size - 4, files::FILE_BEGIN));
    ASSERT_TRUE(files::WriteFile(f, "TAIL", 4, &w));
  }
  UseSettings({64, 128, 0, 1});
  ReaderRecord* r = Open(dir_.u("big.bin"));
  EXPECT_EQ(r->getLength(r), size);
  char b[8] = {};
  ASSERT_EQ(r->seek(r, 0, mark), 0);
  EXPECT_EQ(r->getPosition(r), mark);
  ASSERT_EQ(r->read(r, b, 1, 4), 4);
  EXPECT_EQ(std::string(b, 4), "MARK");
  ASSERT_EQ(r->seek(r, 2, -4), 0);
  EXPECT_EQ(r->getPosition(r), size - 4);
  ASSERT_EQ(r->read(r, b, 1, 8), 4);
  EXPECT_EQ(std::string(b, 4), "TAIL");
  ASSERT_EQ(r->seek(r, 1, -(size - mark)), 0);
  ASSERT_EQ(r->read(r, b, 2, 2), 2);
  EXPECT_EQ(std::string(b, 4), "MARK");
}

}  // namespace

}  // namespace core_file_reader_test
