// Decoder choice by extension, own test and content type; reader choice by the form of the path.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/decoder_choice.h"
#include "platform/registry/registry.h"
#include "support/env_guard.h"
#include "support/fifo_watch.h"

namespace core_decoder_choice_test {

namespace {

using namespace orv;
namespace reg = plat::registry;

// A private registry store, so MIME lookups see only what a test writes.
class Choice : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvanto-choice-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(reg::Open(dir_ + "/registry.db"), reg::ERROR_SUCCESS);
    // The system's table of media types is the test's own (none until a test writes it).
    env_.Set(kMimeTableVariable, MimeTable());
    mp3_.version = aac_.version = other_.version = 1;
    mp3_.typeFilter = u"*.MP3;*.MP2\0MPEG audio\0*.MPA\0MPEG audio (old)\0";
    aac_.typeFilter = u"*.m4a;*.AAC\0AAC\0";
    other_.typeFilter = u"*.mp3\0Another MP3 decoder\0";
    registry_.RegisterDecoderModule(&mp3_, nullptr, nullptr);
    registry_.RegisterDecoderModule(&aac_, nullptr, nullptr);
    registry_.RegisterDecoderModule(&other_, nullptr, nullptr);
  }
  void TearDown() override {
    reg::Close();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static void MapMime(const char16_t* type, const char16_t* ext) {
    reg::HKEY key{};
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CLASSES_ROOT,
                                  (std::u16string(u"MIME\\Database\\Content Type\\") + type).c_str(), &key),
              reg::ERROR_SUCCESS);
    reg::RegSetValueEx(key, u"Extension", reg::REG_SZ, ext,
                       static_cast<reg::DWORD>((std::u16string_view(ext).size() + 1) * 2));
    reg::RegCloseKey(key);
  }

  std::string MimeTable() const { return dir_ + "/mime.types"; }

  std::string dir_;
  EnvGuard env_;
  ModuleRegistry registry_;
  DecModule mp3_{}, aac_{}, other_{};
  ReaderRecord file_{}, http_{}, null_{}, stub_{};
  DecoderChooser chooser_{registry_, {&file_, &http_, &null_, &stub_}};
};

TEST_F(Choice, ExtensionFindsTheFirstDecoderInRegistrationOrder) {
  struct Case {
    const char16_t* path;
    DecModule* want;
  };
  const Case cases[] = {
      {u"/music/song.mp3", &mp3_},      // the first of two decoders claiming MP3
      {u"/music/SONG.Mp3", &mp3_},      // case-insensitive
      {u"/music/song.mpa", &mp3_},      // second pattern of the filter
      {u"/music/song.m4a", &aac_},      // filter written in lower case
      {u"/music/song.p3", &mp3_},       // only the character after the match is tested
      {u"/music/song.mp", nullptr},     // "MP" is followed by '3'
      {u"/music/a.mp3/song", nullptr},  // the last component has no '.'
      {u"C:\\music\\x.mp3", &mp3_},     // '\' separators of stored text
      {u"/m\\x.aac", &aac_},            // after the last '\' first
      {u"http://radio.example/live?ext=.mp3", &mp3_},
      {u"http://radio.example/live", nullptr},
      {u"/music/song.", nullptr},  // an empty extension claims nothing
      {u"a.mp3", nullptr},         // no separator at all
      {u".mp", nullptr},           // shorter than 4
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooser_.ChooseDecoder(c.path), c.want)
        << std::string(c.path, c.path + std::u16string_view(c.path).size());
  }
  EXPECT_EQ(chooser_.ChooseDecoder(nullptr), nullptr);
}

std::int32_t ClaimsStreams(const char16_t* path) { return std::u16string_view(path).starts_with(u"http://"); }

TEST_F(Choice, OwnTestDecidesWhenNoExtensionMatches) {
  DecModule stream{};
  stream.version = 1;
  stream.isOurFile = ClaimsStreams;  // empty filter: never chosen by extension
  registry_.RegisterDecoderModule(&stream, nullptr, nullptr);
  EXPECT_EQ(chooser_.ChooseDecoder(u"http://radio.example/live"), &stream);
  EXPECT_EQ(chooser_.ChooseDecoder(u"http://radio.example/x.aac"), &aac_);  // extension comes first
  EXPECT_EQ(chooser_.ChooseDecoder(u"/music/song.xyz"), nullptr);
}

// A loose look: claims every file holding an MPEG audio frame sync anywhere, and counts the files it opened.
int looks = 0;
std::int32_t ClaimsFrameSync(const char16_t* path) {
  ++looks;
  std::ifstream in(std::string(path, path + std::u16string_view(path).size()), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) == 0xFF && (static_cast<unsigned char>(bytes[i + 1]) & 0xE0) == 0xE0)
      return 1;
  return 0;
}

TEST_F(Choice, OnlyContainersOfSoundOrVideoAreLookedIntoAheadOfTheirExtension) {
  DecModule loose{}, wave{}, host{};
  loose.version = wave.version = host.version = 1;
  loose.isOurFile = ClaimsFrameSync;
  wave.typeFilter = u"*.WAV\0Wave files\0";
  host.typeFilter = u"*.MP4;*.M4V;*.3GP\0Media files\0";
  for (DecModule* d : {&loose, &wave, &host}) registry_.RegisterDecoderModule(d, nullptr, nullptr);

  const std::string frame("\xFF\xFB\x90\x00", 4);  // an MPEG-1 layer III header
  const std::string pcm = frame + std::string(60, '\0');
  const std::string wav = std::string("RIFF") + std::string("\x64\0\0\0", 4) + "WAVEfmt " +
                          std::string("\x10\0\0\0\x01\0\x01\0\x40\x1F\0\0\x80\x3E\0\0\x02\0\x10\0", 20) + "data" +
                          std::string("\x40\0\0\0", 4) + pcm;
  struct Case {
    const char* name;
    std::string bytes;
    DecModule* want;
    int looks;  // files the loose look opened
  };
  const Case cases[] = {
      {"sync.wav", wav, &wave, 0},           // the decoder listing the extension, unopened
      {"sound.mp4", pcm, &loose, 1},         // an earlier decoder claims the container's sound
      {"clip.3gp", std::string(64, 'v'), &host, 1},  // not claimed: the listing decoder
      {"sync.mp3", pcm, &mp3_, 0},           // the first decoder lists it: nobody earlier to ask
  };
  for (const Case& c : cases) {
    const std::string path = dir_ + "/" + c.name;
    std::ofstream(path, std::ios::binary) << c.bytes;
    looks = 0;
    const std::u16string path16(path.begin(), path.end());
    EXPECT_EQ(chooser_.ChooseDecoder(path16.c_str()), c.want) << c.name;
    EXPECT_EQ(looks, c.looks) << c.name;
  }
}

// A reader that takes every URL and reports the content type set by the test.
std::u16string reportedType;
int probes = 0;
std::int32_t ProbeAll(ReaderRecord*, const char16_t*) {
  ++probes;
  return 1;
}
std::int32_t ReportType(ReaderRecord*, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                        std::uint32_t outSize) {
  EXPECT_EQ(code, READER_CTL_CONTENT_TYPE);
  EXPECT_EQ(inSize, (std::u16string_view(static_cast<const char16_t*>(in)).size() + 1) * 2);
  EXPECT_EQ(outSize, kReaderContentTypeBytes);
  reportedType.copy(static_cast<char16_t*>(out), outSize / 2 - 1);
  return 0;
}
std::int32_t OggMime(std::int32_t index, char16_t* out, std::int32_t chars) {
  if (index > 1) return 0;
  std::u16string(index == 0 ? u"application/ogg" : u"audio/OGG").copy(out, chars - 1);
  return 1;
}

TEST_F(Choice, ContentTypeGoesThroughTheMimeDatabaseThenDecoderMimeLists) {
  DecModule ogg{};
  ogg.version = 1;
  ogg.getMimeType = OggMime;
  registry_.RegisterDecoderModule(&ogg, nullptr, nullptr);
  ReaderRecord probing{};
  probing.versionAndCaps = 2;
  probing.probe = ProbeAll;
  probing.control = ReportType;
  registry_.RegisterReaderRecord(&probing, nullptr, nullptr);

  MapMime(u"audio/mpeg", u".mp3");
  reportedType = u"audio/mpeg";
  EXPECT_EQ(chooser_.ChooseDecoder(u"http://radio.example/live"), &mp3_);
  reportedType = u"audio/ogg";  // no database entry: the decoders' lists, case-insensitive
  EXPECT_EQ(chooser_.ChooseDecoder(u"http://radio.example/live"), &ogg);
  reportedType = u"video/unknown";
  EXPECT_EQ(chooser_.ChooseDecoder(u"http://radio.example/live"), nullptr);
  reportedType.clear();
  EXPECT_EQ(chooser_.ChooseDecoder(u"http://radio.example/live"), nullptr);

  EXPECT_EQ(chooser_.ChooseDecoderByMime(u"AUDIO/OGG"), &ogg);
  // A version-1 reader is never asked.
  probing.versionAndCaps = 1;
  reportedType = u"audio/ogg";
  EXPECT_EQ(chooser_.ChooseDecoder(u"http://radio.example/live"), nullptr);
}

TEST_F(Choice, ContentTypeRecursionIsBounded) {
  // The database maps the type to an extension nobody claims, and the reader also answers for the
  // "\dummy" path of that lookup, with the same type.
  ReaderRecord probing{};
  probing.versionAndCaps = 3;
  probing.probe = ProbeAll;
  probing.control = ReportType;
  registry_.RegisterReaderRecord(&probing, nullptr, nullptr);
  MapMime(u"audio/x-loop", u".loop");
  reportedType = u"audio/x-loop";
  probes = 0;
  EXPECT_EQ(chooser_.ChooseDecoder(u"http://radio.example/live"), nullptr);
  EXPECT_EQ(probes, kMaxContentTypeDepth);
}

std::int32_t ListedMime(std::int32_t index, char16_t* out, std::int32_t chars) {
  if (index > 0) return 0;
  std::u16string(u"audio/x-listed").copy(out, chars - 1);
  return 1;
}

// After the registry's rows and the decoders' own lists, the system's table: the type's extensions are
// offered to the decoders in their registration order, so a format's own decoder comes before a later
// decoder that lists another of its names.
TEST_F(Choice, ContentTypeFallsBackToTheSystemsTableOfMediaTypes) {
  DecModule ogg{}, graph{}, listing{};
  ogg.version = graph.version = listing.version = 1;
  ogg.typeFilter = u"*.OGG\0Ogg Vorbis\0";
  graph.typeFilter = u"*.OGA;*.OPUS\0Graph\0";
  listing.getMimeType = ListedMime;
  for (DecModule* d : {&ogg, &graph, &listing}) registry_.RegisterDecoderModule(d, nullptr, nullptr);
  MapMime(u"audio/x-row", u".m4a");
  std::ofstream(MimeTable()) << "# audio/x-wav\t\twav\n"
                                "audio/ogg\t\t\t\t\toga ogg opus spx\n"
                                "  AUDIO/MPEG   mpga mpega mp1 mp2 mp3\r\n"
                                "audio/x-graph oga # opus\n"
                                "audio/x-bare\n"
                                "audio/x-row mp3\n"
                                "audio/x-listed mp3\n"
                                "audio/x-last m4a";
  struct Case {
    const char16_t* type;
    DecModule* want;
  };
  const Case cases[] = {
      {u"audio/ogg", &ogg},           // the own decoder, though the graph takes the first extension
      {u"audio/mpeg", &mp3_},         // case and blanks of the table do not matter
      {u"audio/x-graph", &graph},     // what follows '#' is no extension
      {u"audio/x-wav", nullptr},      // only in a comment
      {u"audio/x-bare", nullptr},     // a type without extensions
      {u"audio/x-row", &aac_},        // the registry's row comes first
      {u"audio/x-listed", &listing},  // so do the decoders' own lists
      {u"audio/x-last", &aac_},       // the last line, without its newline
      {u"audio/x-missing", nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooser_.ChooseDecoderByMime(c.type), c.want)
        << std::string(c.type, c.type + std::u16string_view(c.type).size());
  }
}

// The table is read only as a regular file of reasonable size: a pipe there never holds the choice.
TEST_F(Choice, ATableThatIsNoFileOrFarTooLargeGivesNothing) {
  const std::string row = "audio/x-wav wav mp3\n";
  std::ofstream(MimeTable()) << row;
  ASSERT_EQ(chooser_.ChooseDecoderByMime(u"audio/x-wav"), &mp3_) << "the table as a file";

  std::filesystem::remove(MimeTable());
  std::ofstream(MimeTable()) << row << std::string(2u << 20, '#');
  EXPECT_EQ(chooser_.ChooseDecoderByMime(u"audio/x-wav"), nullptr) << "2 MB";

  std::filesystem::remove(MimeTable());
  std::filesystem::create_directory(MimeTable());
  EXPECT_EQ(chooser_.ChooseDecoderByMime(u"audio/x-wav"), nullptr) << "a folder";

  std::filesystem::remove(MimeTable());
  ASSERT_EQ(mkfifo(MimeTable().c_str(), 0600), 0);
  FifoWatch watch(MimeTable());
  EXPECT_EQ(chooser_.ChooseDecoderByMime(u"audio/x-wav"), nullptr) << "a FIFO";
  EXPECT_TRUE(watch.Returned()) << "the choice opened the FIFO and waited for a writer";
}

// What a stream's reader looks its row up under: the address without the extension the choice appended.
TEST(UrlExtSuffix, OnlyTheAppendedExtensionIsTakenOff) {
  struct Case {
    std::u16string_view url, own;
  };
  const Case cases[] = {
      {u"http://radio.example/live?ext=.MP3", u"http://radio.example/live"},
      {u"http://h.example/q5.ogg?token=abc?ext=.OGG", u"http://h.example/q5.ogg?token=abc"},
      {u"http://h.example/get?ext=mp3", u"http://h.example/get?ext=mp3"},            // no dot: the address's own
      {u"http://h.example/get?ext=.mp3&x=1", u"http://h.example/get?ext=.mp3&x=1"},  // not at the end
      {u"http://h.example/get?ext=.", u"http://h.example/get?ext=."},
      {u"http://radio.example/live", u"http://radio.example/live"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutUrlExtSuffix(c.url), c.own) << std::string(c.url.begin(), c.url.end());
}

std::int32_t ClaimsFoo(ReaderRecord*, const char16_t* path) { return std::u16string_view(path).starts_with(u"foo:"); }

TEST_F(Choice, ReaderByFormOfThePath) {
  EXPECT_EQ(chooser_.ChooseReader(nullptr), &null_);
  EXPECT_EQ(chooser_.ChooseReader(u"/music/song.mp3"), &file_);
  EXPECT_EQ(chooser_.ChooseReader(u"/no/such/file"), &file_);
  EXPECT_EQ(chooser_.ChooseReader(u"HTTP://radio.example/"), &http_);
  EXPECT_EQ(chooser_.ChooseReader(u"mms://media.example/x"), &stub_);
  EXPECT_EQ(chooser_.ChooseReader(u"RTSP://media.example/x"), &stub_);
  EXPECT_EQ(chooser_.ChooseReader(u"foo:bar"), &http_);  // no reader claims it, no such file

  ReaderRecord foo{};
  foo.versionAndCaps = 3;
  foo.probe = ClaimsFoo;
  ReaderRecord old{};
  old.versionAndCaps = 2;  // too old to be probed here
  old.probe = ClaimsFoo;
  registry_.RegisterReaderRecord(&old, nullptr, nullptr);
  registry_.RegisterReaderRecord(&foo, nullptr, nullptr);
  EXPECT_EQ(chooser_.ChooseReader(u"foo:bar"), &foo);
  EXPECT_EQ(chooser_.ChooseReader(u"http://foo:bar"), &http_);

  // A relative name of an existing file goes to the file reader.
  std::filesystem::current_path(dir_);
  {
    std::FILE* f = std::fopen("exists.mp3", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  EXPECT_EQ(chooser_.ChooseReader(u"exists.mp3"), &file_);
  EXPECT_EQ(chooser_.ChooseReader(u"missing.mp3"), &http_);
  std::filesystem::current_path("/");
}

}  // namespace

}  // namespace core_decoder_choice_test
